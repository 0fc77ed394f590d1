// Reading and creating files without being fooled by what sits at a path:
// a FIFO (opening it waits for a writer), a device that never ends
// (/dev/zero), a link planted where a new file is about to be created.
// Every kind is judged on the opened descriptor, not only by the path, so
// a swap between a check and the open changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plateforme {

// ---- Links ----

/// An entry's own kind. A link is a symbolic link, or on Windows any
/// name-surrogate reparse point (junctions too); other reparse points are
/// the files or folders they hold.
enum class GenreEntree : std::uint8_t { Lien, Dossier, Autre };
/// Read without following a link; nothing when the entry cannot be read.
std::optional<GenreEntree> genre_sans_suivre(const std::filesystem::path& chemin);
/// One entry of a folder listing, its kind as the listing gives it where
/// the system says (no call per entry), else read like `genre_sans_suivre`.
struct EntreeDossier {
  std::filesystem::path chemin;
  GenreEntree genre = GenreEntree::Autre;
  bool regulier = false;  // known to be a regular file (never for a link)
};
/// The entries of `dossier` ("." and ".." left out), in listing order;
/// those whose kind cannot be read are left out. A listing that breaks
/// down ends with what was read.
std::vector<EntreeDossier> lister_dossier(const std::filesystem::path& dossier);
/// The names in `dossier` ("." and ".." left out), in listing order, each
/// as UTF-8 text with its kind (as `genre_sans_suivre` tells it), handed to
/// `chaque` until it returns false: no call per entry where the listing
/// says, and no path made of each. What matches a pattern against many
/// names reads them so. False when the folder cannot be read.
bool lister_noms(const std::filesystem::path& dossier,
                 const std::function<bool(std::string_view nom, GenreEntree genre)>& chaque);
/// The target a link stores, as stored (Windows: the substitute name, which
/// may be in the system's \??\ form); nothing when it cannot be read.
std::optional<std::filesystem::path> lire_lien(const std::filesystem::path& chemin);

// ---- Reading and creating ----

enum class IssueLecture : std::uint8_t {
  Lu,
  Absent,        // nothing at the path
  Dossier,
  PasUnFichier,  // a FIFO, a device, a socket…
  TropGros,
  Erreur
};
struct LectureFichier {
  IssueLecture issue;
  std::string octets;         // Lu: the whole content
  std::uintmax_t taille = 0;  // TropGros: the size the system gave, 0 when only the read went past
  std::string erreur;         // Absent, Erreur: the system's wording
};
/// What a read does with a file longer than its limit.
enum class AuDela : std::uint8_t {
  refuser,  // `TropGros`, whatever size the system reported
  couper    // `Lu` with the first `limite` bytes; the rest is never read
};
/// A regular file read whole, never more than `limite` bytes.
/// `deja_vu_regulier`: the caller saw a regular file there (a listing's
/// entry), so the look by the path is skipped; the check on the opened file
/// stays.
LectureFichier lire_fichier_regulier(const std::filesystem::path& chemin, std::uintmax_t limite,
                                     AuDela au_dela = AuDela::refuser, bool deja_vu_regulier = false);

enum class IssueCible : std::uint8_t { Absente, Reguliere, Dossier, PasUnFichier, Erreur };
struct CibleEcriture {
  IssueCible issue;
  std::string erreur;  // Erreur: the system's wording (a file we may not write, say)
};
/// What a write that replaces the file at `chemin` would replace: nothing
/// (also when a folder on the way is missing: the write says why), or a
/// regular file this process may write, or something it must not touch.
CibleEcriture examiner_cible_ecriture(const std::filesystem::path& chemin);

enum class IssueCreation : std::uint8_t {
  Cree,
  Existe,  // something, a link included, already has that name: nothing was done
  Erreur   // nothing is left at the name by this call
};
struct CreationFichier {
  IssueCreation issue;
  std::string erreur;
};
/// Creates `chemin` as a new file, never over an existing entry nor through
/// a link, gives it `permissions` before its first byte (the defaults of a
/// new file when absent), writes `octets` and closes it.
CreationFichier creer_fichier_neuf(const std::filesystem::path& chemin, std::string_view octets,
                                   std::optional<std::filesystem::perms> permissions);

}  // namespace plateforme
