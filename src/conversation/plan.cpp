/*
 * Turns the user's answer about a plan into a permission mode. The list picker and the typed line
 * both end in one text judged by `mode_du_plan`, so a picker entry meant as a yes must keep a name
 * accepted there. The context's mode is written only after that check.
 */
#include "conversation/plan.hpp"

#include "affichage/selecteur.hpp"
#include "base/runtime.hpp"
#include "base/texte.hpp"

std::vector<EntreeListe> choix_plan() {
  return {
      {"manuel", "exécuter en confirmant chaque modification et commande"},
      {"accepter_modifications", "modifications automatiques, commandes confirmées"},
      {"auto", "tout automatique (commandes dangereuses confirmées)"},
      {"non", "rester en mode plan"},
  };
}

std::optional<ModePermission> mode_du_plan(std::string_view reponse) {
  const std::string r = minuscules(rogner(reponse));
  // Only these four: the looser readings of a typed mode name ("manual",
  // "accept"…) would turn a hesitant answer into a yes here.
  if (r != "manuel" && r != "accepter_modifications" && r != "accepter" && r != "auto") return std::nullopt;
  return mode_depuis_texte(r);
}

asio::awaitable<std::optional<std::string>> confirmer_plan_en_ligne(const Affichage& affichage) {
  // Tested before the prompt is written, so no question appears that nothing can read an answer
  // to; calling an empty `std::function` would throw.
  if (!affichage.lire_entree) co_return std::nullopt;
  ecrire_au_dessus(affichage, kInvitePlan);
  try {
    co_return co_await affichage.lire_entree();
  } catch (const asio::system_error& e) {
    if (e.code() == asio::error::operation_aborted) throw;  // the caller dropped the wait
    co_return std::nullopt;  // a failed read counts as no
  }
}

asio::awaitable<std::optional<std::string>> approuver_plan(ContexteTour& contexte,
                                                           std::shared_ptr<plateforme::CanalEvenements> evenements) {
  std::optional<std::string> reponse;
  if (evenements) {
    auto entrees = choix_plan();
    std::string titre(kTitrePlan);
    const auto choisi = co_await choisir_dans_liste(contexte.affichage, std::move(evenements), std::move(titre), entrees, 0);
    // The index is bounds-checked, then reduced to the entry's name: index 3 gives "non", which
    // `mode_du_plan` maps to no mode, so refusal needs no branch of its own.
    if (choisi && *choisi < entrees.size()) reponse = entrees[*choisi].nom;
  } else {
    reponse = co_await confirmer_plan_en_ligne(contexte.affichage);
  }
  if (!reponse) co_return std::nullopt;
  const auto mode = mode_du_plan(*reponse);
  if (!mode) co_return std::nullopt;
  contexte.mode = *mode;
  co_return std::string(kMessagePlan);
}
