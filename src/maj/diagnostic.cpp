/*
 * Runs a series of checks on the connection, version, access, updates and configuration, and
 * renders them as lines with a closing tally. The checks run one after another, and a failure they
 * meet becomes an entry in the list instead of ending the run. The connection step comes first
 * because the server's minimum version, learnt there, feeds the version check. Rendering and the
 * final verdict read only the finished list. One entry point reuses an open API client and writes
 * above the display; the other starts without one, writes to standard output and returns the
 * verdict.
 */
#include "maj/diagnostic.hpp"

#include <algorithm>

#include "base/texte.hpp"
#include "base/version.hpp"
#include "hote/auth.hpp"
#include "local/config.hpp"
#include "local/console.hpp"
#include "maj/installation.hpp"
#include "maj/manifeste.hpp"
#include "maj/verification.hpp"

namespace fs = std::filesystem;

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

constexpr const char* kVersion = NUVEXO_VERSION;
constexpr std::size_t kLargeurNom = 14;

struct Marque {
  const char* signe;
  const char* couleur;  // SGR code
};
Marque marque(StatutVerification s) {
  switch (s) {
    case StatutVerification::EnOrdre: return {"✓", "32"};
    case StatutVerification::ASurveiller: return {"!", "33"};
    case StatutVerification::Probleme: return {"✗", "31"};
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a status is added and not handled above.
  return {"?", "0"};
}

// The server's minimum is tested before the manifest, so a version too old for the server is a
// problem even when the latest version cannot be fetched. Without a minimum, or with one that does
// not parse, the manifest alone decides.
Verification version(const std::optional<std::string>& minimum, const Resultat<Manifeste>& manifeste) {
  auto courante = analyser_version(kVersion);
  if (minimum) {
    auto min = analyser_version(*minimum);
    if (min && courante && *courante < *min)
      return {std::string(kVersion) + " est trop ancienne pour ce serveur (minimum " + *minimum +
                  ") : lancer `nuvexo update`",
              "Version", StatutVerification::Probleme};
  }
  if (!manifeste)
    return {std::string(kVersion) + " (dernière version introuvable : " + forme_complete(manifeste.erreur()) + ")",
            "Version", StatutVerification::ASurveiller};
  auto publiee = analyser_version(manifeste->version);
  // The comparison is strict, so a build newer than the published version counts as up to date.
  if (publiee && courante && *publiee > *courante)
    return {std::string(kVersion) + ", la " + manifeste->version + " est disponible : `nuvexo update` (ou /maj)",
            "Version", StatutVerification::ASurveiller};
  return {std::string(kVersion) + ", à jour", "Version", StatutVerification::EnOrdre};
}

Verification acces(const Resultat<Profil>& p) {
  if (!p) return {forme_complete(p.erreur()), "Accès", StatutVerification::Probleme};
  // A missing field or one that is not a string gives nothing, which changes the wording but not
  // the status: without "email" the line reads "connecté comme ?".
  auto texte_de = [&](const char* cle) -> std::optional<std::string> {
    if (!p->is_object()) return std::nullopt;
    auto it = p->find(cle);
    if (it == p->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  std::string detail = "connecté comme " + texte_de("email").value_or("?");
  if (auto t = texte_de("tenant_name")) detail += " (" + *t + ")";
  return {detail, "Accès", StatutVerification::EnOrdre};
}

Verification mise_a_jour(const std::optional<fs::path>& executable) {
  auto config = charger_config();
  // `maj_auto` is optional, and an absent value does not equal false, so only an explicit false in
  // the file turns updates off. A file that fails to load does not count as turning them off;
  // `configuration` reports it on its own line.
  bool desactivee = (config && config->maj_auto == false) || maj_auto_desactivee();
  std::string mode = desactivee ? "automatique désactivée (maj_auto=false ou NUVEXO_NO_AUTO_UPDATE)" : "automatique";
  // A bare name such as "nuvexo" has no parent path, which leaves no folder to probe.
  if (!executable || !executable->has_parent_path())
    return {"dossier de l'exécutable introuvable", "Mise à jour", StatutVerification::ASurveiller};
  const fs::path dossier = executable->parent_path();
  if (sonde_ecriture(dossier))
    return {dossier.string() + " est modifiable, " + mode, "Mise à jour", StatutVerification::EnOrdre};
  return {"écriture impossible dans " + dossier.string() +
              " : la mise à jour automatique est impossible, relancer `nuvexo update` avec les droits nécessaires",
          "Mise à jour", StatutVerification::ASurveiller};
}

// Reads the file itself instead of calling `charger_config`, which returns absent fields for a
// missing file as it does for an empty object. Here a missing file has its own wording and is in
// order, while an unreadable or malformed one is a problem.
Verification configuration() {
  auto dossier = dossier_configuration();
  if (!dossier) return {"dossier de configuration introuvable", "Configuration", StatutVerification::ASurveiller};
  const fs::path chemin = *dossier / "config.json";
  auto contenu = lire_fichier(chemin);
  if (!contenu)
    return {"lecture de " + chemin.string() + " impossible : " + forme_complete(contenu.erreur()), "Configuration",
            StatutVerification::Probleme};
  if (!*contenu)
    return {"aucun fichier (" + chemin.string() + "), réglages par défaut", "Configuration",
            StatutVerification::EnOrdre};
  auto config = config_depuis_json(**contenu);
  if (!config)
    return {chemin.string() + " invalide : " + forme_complete(config.erreur()), "Configuration",
            StatutVerification::Probleme};
  return {chemin.string() + " lisible", "Configuration", StatutVerification::EnOrdre};
}

}  // namespace

// The parameters are taken by value, so the coroutine frame owns them across each wait, whatever
// the caller does with its own objects. The order of the pushes is the order of the displayed
// lines.
asio::awaitable<std::vector<Verification>> diagnostiquer(ClientHttp client, std::string adresse,
                                                         std::optional<ClientApi> api,
                                                         std::optional<fs::path> executable) {
  std::vector<Verification> liste;

  // g++ 12 destroys twice what a `co_await` inside a condition declares:
  // each wait below is a statement of its own.
  std::optional<std::string> minimum;
  const auto id = lire_identifiants();
  if (!id) {
    liste.push_back({"pas connecté : lancer `nuvexo login <hôte>`", "Connexion", StatutVerification::Probleme});
  } else {
    const std::string hote = id->hote;
    auto d = co_await decouvrir(hote, client);
    if (!d) {
      liste.push_back({hote + " injoignable : " + forme_complete(d.erreur()), "Connexion", StatutVerification::Probleme});
    } else {
      liste.push_back({hote + " répond (API " + d->api + ")", "Connexion", StatutVerification::EnOrdre});
      // Set only when the host has answered; otherwise `version` has just the manifest to go by.
      minimum = d->version_min_cli;
    }
  }

  auto manifeste = co_await lire_manifeste(std::chrono::seconds(10), client, adresse);
  liste.push_back(version(minimum, manifeste));

  if (!api) {
    // No Accès line then: the Connexion line already says why.
    auto ouverte = co_await ouvrir_api(client);
    if (ouverte) api = std::move(*ouverte);
  }
  if (api) {
    auto p = co_await profil(*api);
    liste.push_back(acces(p));
  }

  // These two need nothing from the steps above, so they are listed even when no host answers.
  liste.push_back(mise_a_jour(executable));
  liste.push_back(configuration());
  co_return liste;
}

std::string afficher_diagnostic(const std::vector<Verification>& verifications, bool couleurs) {
  std::string texte;
  std::size_t problemes = 0;
  std::size_t avertissements = 0;
  for (const auto& v : verifications) {
    Marque m = marque(v.statut);
    texte += couleurs ? std::string("\x1b[") + m.couleur + "m" + m.signe + "\x1b[0m" : std::string(m.signe);
    texte += ' ';
    texte += v.nom;
    // The min keeps the unsigned subtraction from wrapping on a name longer than the column.
    // "Version", with 7 characters, gets 7 spaces here and then the separating one.
    texte.append(kLargeurNom - std::min(kLargeurNom, nombre_caracteres(v.nom)), ' ');
    texte += ' ';
    // The details quote the hosts' answers and their errors.
    texte += controles_visibles(v.detail, false);
    texte += '\n';
    problemes += v.statut == StatutVerification::Probleme;
    avertissements += v.statut == StatutVerification::ASurveiller;
  }
  // Problems take precedence: with 1 problem and 2 warnings, the tally mentions only the problem.
  // The text ends without a line break, which both callers add.
  if (problemes > 0)
    texte += std::to_string(problemes) + " problème(s) à corriger.";
  else if (avertissements > 0)
    texte += std::to_string(avertissements) + " point(s) à surveiller, rien de bloquant.";
  else
    texte += "Tout est en ordre.";
  return texte;
}

// Points to watch do not count, so a list holding only warnings gives false, as does an empty one.
bool a_un_probleme(const std::vector<Verification>& verifications) {
  return std::any_of(verifications.begin(), verifications.end(),
                     [](const Verification& v) { return v.statut == StatutVerification::Probleme; });
}

asio::awaitable<void> commande_doctor(ClientApi api, Affichage affichage) {
  const std::string annonce = "Diagnostic en cours…";
  ecrire_au_dessus(affichage, (affichage.couleurs ? attenue(annonce) : annonce) + "\n");
  // Copied in its own statement because `api` is moved in the call below: function arguments are
  // initialised in no fixed order, so reading `api.http` there could find it already moved from.
  ClientHttp client = api.http;
  std::string adresse = url_distribution();
  auto liste = co_await diagnostiquer(std::move(client), std::move(adresse), std::move(api));
  ecrire_au_dessus(affichage, afficher_diagnostic(liste, affichage.couleurs) + "\n");
}

// Passes no API client, so `diagnostiquer` tries to open one itself. The result is true when a
// problem was found, not when all went well. Colours depend on standard output being a terminal,
// which keeps the colour escapes out of redirected output.
asio::awaitable<bool> rapport_doctor(ClientHttp client, std::string adresse) {
  auto liste = co_await diagnostiquer(std::move(client), std::move(adresse), std::nullopt);
  ecrire_sortie_standard(afficher_diagnostic(liste, plateforme::est_terminal(plateforme::Flux::Sortie)) + "\n");
  co_return a_un_probleme(liste);
}
