/*
 * Places a list picker in the shared inline state, then feeds terminal events one by one to
 * `touche_ligne` until one of them yields a choice or a cancellation.
 */
#include "affichage/selecteur.hpp"

#include <algorithm>

#include "affichage/editeur.hpp"

rt::awaitable<std::optional<std::size_t>> choisir_dans_liste(Affichage affichage,
                                                              std::shared_ptr<plateforme::CanalEvenements> evenements,
                                                              std::string titre, std::vector<EntreeListe> entrees,
                                                              std::size_t initial) {
  {
    // The block frees this mutex before the first `co_await`: held while the user thinks, it would
    // stall every print and redraw.
    std::lock_guard l(affichage.etat_en_ligne->verrou);
    auto& etat = affichage.etat_en_ligne->etat;
    // With 3 entries, an `initial` of 7 becomes 2; the empty case is apart because `size() - 1`
    // would wrap around.
    const std::size_t choisi = entrees.empty() ? 0 : std::min(initial, entrees.size() - 1);
    etat.selecteur = SelecteurListe{std::move(titre), std::move(entrees), choisi};
    redessiner(etat);
  }
  for (;;) {
    auto evenement = co_await evenements->recevoir();
    if (!evenement) co_return std::nullopt;
    const auto action = touche_ligne(affichage, *evenement, false);
    switch (action.genre) {
      case ActionTouche::Genre::Choix: co_return action.index;
      case ActionTouche::Genre::Annule:
      case ActionTouche::Genre::Quitter: co_return std::nullopt;
      default: break;  // a submitted line or anything else: the picker stays
    }
  }
}
