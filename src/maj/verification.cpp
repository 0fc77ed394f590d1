/*
 * Fetches the release manifest, hands it to the installer and turns the outcome into text. The
 * background check, the full-screen /maj and the inline one all pass through
 * `verifier_mise_a_jour`, which stamps config.json and leaves its text in the mutex-guarded
 * `AvisMaj` slot. `commande_update` runs the same two network steps on its own, but writes to
 * standard output and returns its errors, using neither the slot nor the time stamp. The
 * configuration is read again at each use, not kept in memory.
 */
#include "maj/verification.hpp"

#include <cstdlib>

#include "base/texte.hpp"
#include "local/config.hpp"
#include "local/console.hpp"
#include "maj/manifeste.hpp"

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// 21600 seconds. With a check recorded at 100000, a background check at 121599 is skipped and one
// at 121600 runs.
constexpr std::uint64_t kPeriodeSecondes = 6 * 60 * 60;

std::string echec_verification(const Echec& e) {
  return "Vérification de la mise à jour impossible : " + forme_complete(e);
}

/// The notice of an outcome; nothing for those a background check keeps quiet.
std::optional<std::string> avis_issue(const Resultat<IssueMiseAJour>& issue, bool force) {
  if (!issue) return force ? std::optional(echec_verification(issue.erreur())) : std::nullopt;
  if (std::holds_alternative<AJour>(*issue))
    return force ? std::optional(std::string("✔ Nuvexo est à jour (" NUVEXO_VERSION ")")) : std::nullopt;
  if (const auto* i = std::get_if<Installee>(&*issue))
    return "⬆ Nuvexo " + i->version + " installée — relance nuvexo pour l'utiliser";
  // The two tests above leave this alternative alone; with a new one in the variant, std::get
  // would throw here.
  const auto& p = std::get<Impossible>(*issue);
  return "⬆ Nuvexo " + p.version + " disponible — mise à jour automatique impossible (" + p.raison +
         ") ; réinstalle avec install.sh / install.ps1";
}

void noter_sur(AvisMaj& avis, const std::string& texte) {
  // The version and the reasons come from the server: the interfaces
  // print the notice as it is.
  noter_avis_maj(avis, controles_visibles(texte, false));
}

// Takes the time from the caller, so the stamp is when the check began, not when the installation
// ended.
void enregistrer_verification(std::uint64_t maintenant) {
  auto dossier = dossier_configuration();
  if (!dossier) return;
  // Loaded afresh rather than passed in: the download may have taken a while, and settings saved
  // meanwhile would be lost if an older copy were written back.
  auto config = charger_config();
  // Writing over a file that could not be read would replace the user's
  // settings with a file holding this time stamp alone.
  if (!config) return;
  // The whole configuration is written back with this one field changed. A failed write is
  // ignored: the next check then goes by the older stamp.
  config->derniere_verif_maj = maintenant;
  (void)ecrire_fichier_donnees(*dossier / "config.json", config_vers_json(*config));
}

}  // namespace

std::shared_ptr<AvisMaj> nouvel_avis_maj() { return std::make_shared<AvisMaj>(); }

void noter_avis_maj(AvisMaj& avis, std::string texte) {
  std::lock_guard l(avis.verrou);
  avis.texte = std::move(texte);
}

std::optional<std::string> prendre_avis_maj(AvisMaj& avis) {
  std::lock_guard l(avis.verrou);
  // The exchange empties the slot, so a notice is handed out once. Moving from the optional would
  // leave it engaged, and the next call would return a leftover string.
  return std::exchange(avis.texte, std::nullopt);
}

bool maj_auto_desactivee() {
  // A value that is not valid UTF-8 counts as unset here, and the second variable still decides.
  if (const char* v = std::getenv("NUVEXO_NO_AUTO_UPDATE"); v != nullptr && est_utf8_valide(v)) {
    std::string_view s(v);
    if (!s.empty() && s != "0") return true;
  }
  return std::getenv("NUVEXO_DISABLE_AUTOUPDATE") != nullptr;
}

std::string url_distribution() {
  auto config = charger_config();
  // An unreadable config.json falls back to the built-in address just as a missing `dist_url`
  // does.
  if (config && config->dist_url) return *config->dist_url;
  return kAdresseDistribution;
}

// The parameters are taken by value because a detached check outlives the function that started
// it; the coroutine frame keeps them alive across each co_await.
asio::awaitable<void> verifier_mise_a_jour(ClientHttp client, std::string adresse, std::shared_ptr<AvisMaj> avis,
                                           bool force, CibleMaj cible) {
  if (!cible.executable) co_return;
  auto config = charger_config();
  std::optional<std::uint64_t> derniere = config ? config->derniere_verif_maj : std::nullopt;
  const std::uint64_t maintenant = secondes_depuis_1970();
  const auto limite = force ? std::chrono::seconds(10) : std::chrono::seconds(5);
  // A time in the future (a clock set back) does not hold the check off.
  if (!force && derniere && maintenant >= *derniere && maintenant - *derniere < kPeriodeSecondes) co_return;

  auto manifeste = co_await lire_manifeste(limite, client, adresse);
  // Returns before the stamp is written, so a check that failed here does not delay the next
  // background one.
  if (!manifeste) {
    if (force) noter_sur(*avis, echec_verification(manifeste.erreur()));
    co_return;
  }
  auto issue =
      co_await installer_mise_a_jour(std::move(*manifeste), client, adresse, *cible.executable, cible.options);
  // Runs whether the installation succeeded or not: a failing one is not tried again in the
  // background until the period has passed.
  enregistrer_verification(maintenant);
  if (auto texte = avis_issue(issue, force)) noter_sur(*avis, *texte);
}

bool lancer_verif_maj_fond(rt::Executeur ex, ClientHttp client, std::string adresse, std::shared_ptr<AvisMaj> avis,
                           std::optional<bool> maj_auto, CibleMaj cible) {
  // An unset `maj_auto` compares unequal to false, so the check is on by default.
  if (maj_auto_desactivee() || maj_auto == false) return false;
  asio::co_spawn(ex, verifier_mise_a_jour(std::move(client), std::move(adresse), std::move(avis), false, std::move(cible)),
                 asio::detached);
  return true;
}

void lancer_verif_maj_forcee(rt::Executeur ex, ClientHttp client, std::string adresse, std::shared_ptr<AvisMaj> avis,
                             CibleMaj cible) {
  asio::co_spawn(ex, verifier_mise_a_jour(std::move(client), std::move(adresse), std::move(avis), true, std::move(cible)),
                 asio::detached);
}

asio::awaitable<void> commande_maj(Affichage affichage, ClientHttp client, std::shared_ptr<AvisMaj> avis,
                                   CibleMaj cible) {
  const std::string annonce = "Vérification de la mise à jour…";
  afficher_ligne(affichage, affichage.couleurs ? attenue(annonce) : annonce);
  std::string adresse = url_distribution();
  co_await verifier_mise_a_jour(std::move(client), std::move(adresse), std::move(avis), true, std::move(cible));
}

std::string texte_issue_update(const IssueMiseAJour& issue) {
  if (std::holds_alternative<AJour>(issue)) return "Déjà à jour.";
  if (const auto* i = std::get_if<Installee>(&issue))
    return "Nuvexo CLI " + controles_visibles(i->version, false) + " installe (" NUVEXO_VERSION " -> " +
           controles_visibles(i->version, false) + ") : redemarrer nuvexo pour l'appliquer.";
  const auto& p = std::get<Impossible>(issue);
  return "Nuvexo CLI " + controles_visibles(p.version, false) + " disponible (mise a jour automatique impossible : " +
         controles_visibles(p.raison, false) + "). Reinstaller avec install.sh / install.ps1.";
}

asio::awaitable<Resultat<void>> commande_update(ClientHttp client, std::string adresse, CibleMaj cible) {
  ecrire_sortie_standard("Version actuelle : " NUVEXO_VERSION "\n");
  auto manifeste = co_await lire_manifeste(std::chrono::seconds(10), client, adresse);
  if (!manifeste) co_return std::move(manifeste).erreur();
  // Tested after the manifest is read, so a server error is reported ahead of a missing path.
  if (!cible.executable) co_return echec("chemin de l'exécutable introuvable");
  auto issue =
      co_await installer_mise_a_jour(std::move(*manifeste), client, adresse, *cible.executable, cible.options);
  if (!issue) co_return std::move(issue).erreur();
  // An `Impossible` outcome is printed here too and ends the command as a success; only a failed
  // `Resultat` becomes its error.
  ecrire_sortie_standard(texte_issue_update(*issue) + "\n");
  co_return Resultat<void>{};
}
