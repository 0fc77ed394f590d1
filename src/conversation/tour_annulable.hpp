// A turn run beside the loop that owns it (the inline interface loop, the
// task of a full-screen session): the loop waits for its end among its
// other sources, and stopping it is dropping it, that is cancelling it and
// waiting until it has unwound (its tool processes end with it).
#pragma once

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include <memory>
#include <optional>
#include <string>

#include "base/echec.hpp"
#include "base/runtime.hpp"
#include "conversation/chat.hpp"

struct TourAnnulable {
  /// Gets the turn's outcome; closed without one when the turn threw or
  /// was cancelled.
  std::shared_ptr<rt::UnCoup<Resultat<IssueTour>>> fin;
  std::unique_ptr<asio::cancellation_signal> arret;
};

/// Starts `executer_tour` on `ex` (the caller's strand: the turn and its
/// loop never touch the thread or the context at once). `contexte` and
/// `fil` must outlive the turn.
TourAnnulable lancer_tour_annulable(rt::Executeur ex, const ContexteTour& contexte, Fil& fil, std::string texte);

/// The outcome from what `fin` gave: nothing (the turn ended on an
/// exception) is an internal error.
Resultat<IssueTour> issue_du_tour(std::optional<Resultat<IssueTour>> fin);

/// Drops the turn: cancels it, then waits until it has let go of the thread.
asio::awaitable<void> abandonner_tour(TourAnnulable& tour);
