// The two per-user folders, `config.json`, and the one way local files are
// replaced: written whole to a temporary file beside them, then renamed over
// them, so a reader sees the old content or the new one, never a part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/echec.hpp"

/// "nuvexo" in the per-user configuration root; absent when that root cannot
/// be found. Looked up at every call and never created here.
std::optional<std::filesystem::path> dossier_configuration();
/// "nuvexo" in the per-user local data root; same rules.
std::optional<std::filesystem::path> dossier_donnees();
/// "identifiants.json" in `dossier_configuration`.
std::optional<std::filesystem::path> chemin_identifiants();

struct Config {
  std::optional<std::string> dist_url;
  std::optional<bool> maj_auto;  // read also from "auto_update"
  std::optional<std::uint64_t> derniere_verif_maj;
  std::optional<std::string> dernier_hote;
  std::optional<bool> souris;

  bool operator==(const Config&) const = default;
};

/// Object or array form; the error is the reader's message with its position.
Resultat<Config> config_depuis_json(std::string_view octets);
/// Two-space pretty form, present fields only, "{}" when none, no final
/// line break.
std::string config_vers_json(const Config& config);

/// All fields absent when the folder or the file is missing. Errors:
/// "lecture de {}" (unreadable) or "{} invalide" (malformed), path in place.
Resultat<Config> charger_config();

/// Who may read a file written here. `Prive` (the credentials): the file is
/// readable by its owner only, and its folder, when created by the write,
/// is open to its owner only (0600 in 0700 on POSIX; on Windows the
/// per-user folder's own access list already does this).
enum class Confidentialite : std::uint8_t { Ordinaire, Prive };

/// Replaces a file whole. Errors: "creation de {}" (the folder),
/// "ecriture de {}" (the temporary file, then the file for the rename).
/// On failure the file keeps its old content.
Resultat<void> ecrire_fichier_donnees(const std::filesystem::path& chemin, std::string_view octets,
                                      Confidentialite acces = Confidentialite::Ordinaire);

/// Stores the host as `dernier_hote`, the other fields as loaded. A
/// `config.json` that cannot be loaded is left untouched and its load error
/// returned. Nothing happens without a configuration folder.
Resultat<void> memoriser_dernier_hote(const std::string& hote);

// ---- Shared by the writers of the other local files ----

enum class EtapeEcriture : std::uint8_t { Creation, Ecriture, Renommage };
struct EchecRemplacement {
  EtapeEcriture etape;
  std::filesystem::path chemin;  // the folder, the temporary file, or the file
  std::string cause;             // the system's own wording
};
/// The steps of `ecrire_fichier_donnees` with the failure left raw, for
/// writers that word their errors differently. Every writer has a temporary
/// file of its own, and writers of one path in this process take turns.
/// `acces`: a private file is made owner-only (and a folder made for it too).
/// `garder_permissions`: the replaced file keeps the permission bits of the
/// one it replaces (else it gets the defaults of a new file).
std::optional<EchecRemplacement> remplacer_fichier(const std::filesystem::path& chemin, std::string_view octets,
                                                   Confidentialite acces = Confidentialite::Ordinaire,
                                                   bool garder_permissions = false);

/// Largest local file read (configuration, credentials, per-folder files):
/// far above what the program writes, far below what would hurt.
constexpr std::uintmax_t kTailleFichierLocalMax = 16u << 20;

/// The whole file; absent (not an error) when it does not exist. Only a
/// regular file is read (a FIFO or a device in its place is an error, and
/// never blocks), and never more than `limite` bytes. Other failures carry
/// the system's wording.
Resultat<std::optional<std::string>> lire_fichier(const std::filesystem::path& chemin,
                                                  std::uintmax_t limite = kTailleFichierLocalMax);

/// Seconds since 1970-01-01 UTC by the system clock; 0 before 1970.
std::uint64_t secondes_depuis_1970();
