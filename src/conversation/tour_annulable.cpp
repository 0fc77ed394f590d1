/*
 * Runs a chat turn as a separate coroutine and passes its outcome to the owner through a one-shot
 * channel that both sides share. Completion closes the channel, so a waiter wakes even when no
 * outcome was sent.
 */
#include "conversation/tour_annulable.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

asio::awaitable<void> tour_vers(const ContexteTour& contexte, Fil& fil, std::string texte,
                                std::shared_ptr<rt::UnCoup<Resultat<IssueTour>>> fin) {
  auto r = co_await executer_tour(contexte, fil, std::move(texte));
  fin->envoyer(std::move(r));
}

}  // namespace

TourAnnulable lancer_tour_annulable(rt::Executeur ex, const ContexteTour& contexte, Fil& fil, std::string texte) {
  // The signal lives on the heap, so the slot bound below stays valid when the struct is moved.
  TourAnnulable t{std::make_shared<rt::UnCoup<Resultat<IssueTour>>>(ex), std::make_unique<asio::cancellation_signal>()};
  auto fin = t.fin;
  // The completion handler holds its own reference to `fin`, so closing works even if the owner
  // has let go of its struct.
  asio::co_spawn(ex, tour_vers(contexte, fil, std::move(texte), fin),
                 asio::bind_cancellation_slot(t.arret->slot(), [fin](std::exception_ptr) { fin->fermer(); }));
  return t;
}

Resultat<IssueTour> issue_du_tour(std::optional<Resultat<IssueTour>> fin) {
  if (!fin) return echec("le tour s'est arrêté sur une erreur interne");
  return std::move(*fin);
}

asio::awaitable<void> abandonner_tour(TourAnnulable& tour) {
  // The signal comes first; waiting alone would last until the turn ended by itself.
  tour.arret->emit(asio::cancellation_type::all);
  co_await tour.fin->recevoir();
}
