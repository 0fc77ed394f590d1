/*
 * Answers a client tool call without running it: the user sees a warning, then the host gets an
 * error text for that call. The first coroutine builds the outcome and awaits the second, which
 * posts it. A failed post ends as a warning here, so no error value goes back to the caller.
 */
#include "agent.hpp"

#include "api.hpp"
#include "http.hpp"

asio::awaitable<void> executer_appel_outil(const ContexteTour& contexte, const Fil& fil, AppelOutil appel) {
  // Placeholder until the tool pipeline lands (see the header): nothing is
  // evaluated or run.
  emettre_avertissement(contexte.affichage, contexte.non_interactif,
                        "outil " + appel.nom +
                            " non exécuté : les outils du poste ne sont pas encore disponibles dans cette version");
  const IssueAppel issue{IssueAppel::Genre::Resultat,
                         "Erreur : les outils du poste ne sont pas encore disponibles dans cette version de nuvexo"};
  co_await envoyer_resultat_outil(contexte, fil, appel, issue);
}

asio::awaitable<void> envoyer_resultat_outil(const ContexteTour& contexte, const Fil& fil, const AppelOutil& appel,
                                             const IssueAppel& issue) {
  const auto avertir = [&](std::string_view texte) {
    emettre_avertissement(contexte.affichage, contexte.non_interactif, texte);
  };
  // Tested before the path is built, since the id is dereferenced there.
  if (!fil.message_id) co_return avertir("résultat d'outil impossible à envoyer : message inconnu");

  nlohmann::json corps = nlohmann::json::object();
  // Any kind but Refus goes under "resultat", so the outcome built above is sent as {"resultat":
  // "Erreur : …"}.
  corps[issue.genre == IssueAppel::Genre::Refus ? "refus" : "resultat"] = issue.texte;
  // The ids come from the host: as path segments, "../.." cannot reach
  // another route.
  const std::string chemin = "/chat/messages/" + encoder_segment(*fil.message_id) + "/outils-clients/" +
                             encoder_segment(appel.appel_id);
  const CorpsJson texte_corps(corps);
  const ClientApi& api = contexte.client_api;
  // The lambda refers to locals of this coroutine, which live in its frame until the co_await
  // below completes; a detached send could outlive them.
  ConstructeurRequete construire = [&api, &chemin, &texte_corps](const std::string& jeton) {
    return requete_post(api, chemin, jeton, texte_corps);
  };
  auto reponse = co_await envoyer_authentifie(api, std::move(construire));
  // Stays empty on success and on 409, which skips verifier_reponse and so gives no warning.
  std::optional<Echec> erreur;
  if (!reponse) {
    erreur = std::move(reponse).erreur();
  } else if (reponse->statut == 404) {
    erreur = echec("appel d'outil inconnu du serveur (404)");
  } else if (reponse->statut != 409) {
    auto verifiee = co_await verifier_reponse(std::move(*reponse));
    if (!verifiee) erreur = std::move(verifiee).erreur();
  }
  if (erreur) avertir("résultat de " + appel.nom + " non transmis : " + forme_complete(*erreur));
}
