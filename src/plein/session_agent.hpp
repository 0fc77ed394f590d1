// The agent task of one full-screen session: it owns the session's
// conversation thread, runs its turns one at a time and prints everything
// into the session's transcript through its output handle. The interface
// never waits for it: it sends `MessageSession`s over an unbounded channel
// and redraws from the session's display state.
#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/runtime.hpp"
#include "conversation/fil.hpp"
#include "distance/session.hpp"

/// A submitted text: `texte` has the pastes expanded, `ligne` is the line as
/// typed (its echo); `relayer`: reported to a live remote-control site.
struct MessageTexte {
  std::string texte;
  std::string ligne;
  bool relayer = true;
};
/// Stop the running turn (nothing when idle).
struct MessageInterrompre {};
struct MessageMode {
  ModePermission mode = ModePermission::manuel;
};
/// A slash line the interface does not handle itself.
struct MessageCommande {
  std::string ligne;
};
/// The session is being closed: a running turn is stopped as an
/// interruption would stop it (the host asked to stop, the tools' child
/// processes ended), then the task ends.
struct MessageFermer {};
using MessageSession = std::variant<MessageTexte, MessageInterrompre, MessageMode, MessageCommande, MessageFermer>;
using CanalSession = rt::CanalIllimite<MessageSession>;

/// The task's whole life: ends when the channel is closed (a running turn
/// is then dropped without a stop request) or at `MessageFermer`.
asio::awaitable<void> boucle_session_agent(Fil fil, std::shared_ptr<ContexteTour> contexte,
                                           std::shared_ptr<CanalSession> canal);

/// One slash line between turns: mode, init, help, retry, resume, the
/// thread words, doctor, permissions, remote-control; any other word is
/// answered "commande inconnue : /{}". Never fails.
asio::awaitable<void> executer_commande_session(ContexteTour& contexte, Fil& fil, std::string ligne,
                                                EmplacementRecepteur& recepteur);

/// The full-screen help: six lines, no final line feed.
extern const std::string_view TEXTE_AIDE_PLEIN;

/// The session label, copied under the state's lock.
std::string dernier_message(Verrouille<EtatSessionPlein>& etat);
void memoriser_dernier_message(Verrouille<EtatSessionPlein>& etat, std::string libelle);
/// The label a first text gives: its words joined by single spaces, cut to
/// 24 characters with "…" when longer.
std::string libelle_depuis_texte(std::string_view texte);
