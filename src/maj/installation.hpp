// Installing a newer published executable in place of the running one:
// download, digest check, probe run, then the swap, with the previous
// executable set aside so that a failed swap can be undone. The running
// process keeps its old code; the new version takes effect at the next start.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "base/echec.hpp"
#include "base/http.hpp"
#include "maj/manifeste.hpp"

/// The published version is not newer than the running one (or does not parse).
struct AJour {};
/// The new executable is in place.
struct Installee {
  std::string version;
};
/// A newer version exists but was not installed; `raison` in French.
struct Impossible {
  std::string version;
  std::string raison;
};
using IssueMiseAJour = std::variant<AJour, Installee, Impossible>;

/// What the installation takes from its surroundings; tests change them.
struct OptionsInstallation {
  std::string version_courante = NUVEXO_VERSION;
  std::string cle_plateforme;  // empty: the platform's own key
  /// The probe run is ended (its whole process group) past this.
  std::chrono::milliseconds delai_sonde = std::chrono::seconds(30);
};

/// Newer version only: download "<base>/releases/<version>/<nom>" (both
/// percent-encoded as path segments), compare its SHA-256 before anything
/// is written, write it beside the executable, run it with "--version",
/// then put it in place. Hard failures (download, digest, a `nom` that is
/// not a plain file name) are errors; from the write on, failures are
/// `Impossible`.
asio::awaitable<Resultat<IssueMiseAJour>> installer_mise_a_jour(Manifeste manifeste, const ClientHttp& client,
                                                                std::string adresse,
                                                                std::filesystem::path executable,
                                                                OptionsInstallation options);
// Coroutines here take no default argument (g++ 12 frees such temporaries
// twice): the short forms are plain functions that pass the defaults on.
inline asio::awaitable<Resultat<IssueMiseAJour>> installer_mise_a_jour(Manifeste manifeste, const ClientHttp& client,
                                                                       std::string adresse,
                                                                       std::filesystem::path executable) {
  return installer_mise_a_jour(std::move(manifeste), client, std::move(adresse), std::move(executable),
                               OptionsInstallation{});
}

/// True when a file could be created in the folder (it is deleted again).
bool sonde_ecriture(const std::filesystem::path& dossier);

/// The path's text followed by the suffix, nothing added or reinterpreted.
std::filesystem::path concatener(const std::filesystem::path& chemin, std::string_view suffixe);

/// 64 lower-case hexadecimal digits.
std::string somme_sha256(std::string_view octets);

/// Whether `nom` may name a file in the release folder: not empty, not "."
/// or "..", no "/" or "\" and no control character.
bool nom_fichier_valide(std::string_view nom);
