// The update check of an interactive session: in the background at most
// every six hours, or forced by /maj. It never prints; it leaves one line,
// the update notice, in a slot that the interfaces take and show.
#pragma once

#include <asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "affichage/ui.hpp"
#include "base/http.hpp"
#include "base/runtime.hpp"
#include "maj/installation.hpp"
#include "platform/platform.hpp"

/// Built-in address of the distribution server.
inline constexpr const char* kAdresseDistribution = "https://telechargement.nuvexo.fr/cli";

/// The update notice slot, shared by the session, its interfaces and the
/// check tasks. At most one notice is pending.
struct AvisMaj {
  std::mutex verrou;
  std::optional<std::string> texte;
};
std::shared_ptr<AvisMaj> nouvel_avis_maj();
/// Stores the notice, replacing one not shown yet.
void noter_avis_maj(AvisMaj& avis, std::string texte);
/// The pending notice, taken out of the slot (for the interfaces).
std::optional<std::string> prendre_avis_maj(AvisMaj& avis);

/// True when NUVEXO_NO_AUTO_UPDATE holds a value other than "" and "0", or
/// NUVEXO_DISABLE_AUTOUPDATE is set at all.
bool maj_auto_desactivee();

/// `dist_url` of config.json, else the built-in address; never the
/// command line or NUVEXO_CLI_URL (the inline /maj and /doctor use this).
std::string url_distribution();

/// What a check may replace: the running executable, read at start-up.
/// Tests point it at a copy.
struct CibleMaj {
  std::optional<std::filesystem::path> executable = plateforme::chemin_executable();
  OptionsInstallation options;
};

/// One check. Not forced: nothing when the last recorded check is less
/// than six hours old. Records `derniere_verif_maj` in config.json once the
/// installation step ran (never over a config.json it could not read).
/// Notices: every installation or impossibility; failures and "à jour"
/// only when forced.
asio::awaitable<void> verifier_mise_a_jour(ClientHttp client, std::string adresse, std::shared_ptr<AvisMaj> avis,
                                           bool force, CibleMaj cible);
// Coroutines here take no default argument (g++ 12 frees such temporaries
// twice): the short forms are plain functions that pass the defaults on.
inline asio::awaitable<void> verifier_mise_a_jour(ClientHttp client, std::string adresse,
                                                  std::shared_ptr<AvisMaj> avis, bool force) {
  return verifier_mise_a_jour(std::move(client), std::move(adresse), std::move(avis), force, CibleMaj{});
}

/// Starts the background check as a detached task on `ex`, unless
/// `maj_auto` is false or `maj_auto_desactivee`. True when it started.
bool lancer_verif_maj_fond(rt::Executeur ex, ClientHttp client, std::string adresse,
                           std::shared_ptr<AvisMaj> avis, std::optional<bool> maj_auto, CibleMaj cible = {});

/// The full-screen /maj: a forced check as a detached task on `ex`.
void lancer_verif_maj_forcee(rt::Executeur ex, ClientHttp client, std::string adresse,
                             std::shared_ptr<AvisMaj> avis, CibleMaj cible = {});

/// The inline /maj: "Vérification de la mise à jour…" (dim) through the
/// handle, then a forced check against `url_distribution`, awaited. The
/// caller shows the notice afterwards.
asio::awaitable<void> commande_maj(Affichage affichage, ClientHttp client, std::shared_ptr<AvisMaj> avis,
                                   CibleMaj cible);
inline asio::awaitable<void> commande_maj(Affichage affichage, ClientHttp client, std::shared_ptr<AvisMaj> avis) {
  return commande_maj(std::move(affichage), std::move(client), std::move(avis), CibleMaj{});
}

/// The text of an outcome of the `update` subcommand, without line feed.
std::string texte_issue_update(const IssueMiseAJour& issue);

/// The `update` subcommand: "Version actuelle : …", the manifest (10 s),
/// the installation, its outcome on standard output. Errors are the
/// command's.
asio::awaitable<Resultat<void>> commande_update(ClientHttp client, std::string adresse, CibleMaj cible);
inline asio::awaitable<Resultat<void>> commande_update(ClientHttp client, std::string adresse) {
  return commande_update(std::move(client), std::move(adresse), CibleMaj{});
}
