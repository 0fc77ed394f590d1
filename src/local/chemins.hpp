// Tool paths and file access: the one normal form of a path, a tool's path
// resolved against the working folder, and the file reads and folder walks
// of the client tools.
//
// The path rules are written for both syntaxes (Windows drives, UNC shares,
// verbatim \\?\ forms; POSIX roots) so that the Windows rules are tested on
// every build; the running system's syntax is the one used for real paths.
// Paths are handled as text: UTF-8 (possibly ill-formed) bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/echec.hpp"
#include "platform/fichiers.hpp"

enum class Syntaxe : std::uint8_t { Posix, Windows };
/// The syntax of the running system.
Syntaxe syntaxe_systeme();

// ---- Components ----

enum class GenrePrefixe : std::uint8_t {
  Lecteur,          // C:
  Unc,              // \\serveur\partage
  Verbatim,         // \\?\nom
  VerbatimLecteur,  // \\?\C:
  VerbatimUnc       // \\?\UNC\serveur\partage
};
struct Prefixe {
  GenrePrefixe genre;
  std::string texte;    // as written, kept in the normal form
  std::string premier;  // drive letter, server or verbatim name
  std::string second;   // share (UNC kinds)
};
struct Racine {};
struct Parent {};
struct Nom {
  std::string texte;
};
using Composant = std::variant<Prefixe, Racine, Parent, Nom>;

/// '\' and '/' both separate on Windows; repeated and trailing separators
/// and every "." vanish.
std::vector<Composant> decouper_chemin(std::string_view chemin, Syntaxe syntaxe);
/// Windows: a prefix and either a root or a non-drive prefix. POSIX: a root.
bool est_absolu(std::string_view chemin, Syntaxe syntaxe);
/// Same component, with drive letters compared without regard to case.
bool meme_composant(const Composant& a, const Composant& b);

// ---- The file-system seam of the normal form ----

using plateforme::GenreEntree;
struct AccesFichiers {
  /// The entry's own kind, links not followed; nothing when unreadable.
  std::function<std::optional<GenreEntree>(const std::string& chemin)> genre_sans_suivre;
  /// The stored target of a link; nothing when it cannot be read.
  std::function<std::optional<std::string>(const std::string& chemin)> lire_lien;
};
/// The running system's files.
const AccesFichiers& acces_reel();

// ---- Normal form and tool paths ----

/// More links than this in one normalisation end it (a cycle).
constexpr int kLiensMax = 40;

struct CheminNormalise {
  std::string chemin;
  /// False when the walk stopped on the link limit or an unreadable link.
  bool complet;
};
CheminNormalise normaliser_texte(std::string_view chemin, Syntaxe syntaxe, const AccesFichiers& acces);

struct ResolutionTexte {
  std::string chemin;
  bool hors_dossier;
};
/// `profil` is the folder "~" stands for; nothing leaves "~" unexpanded.
ResolutionTexte resoudre_texte(std::string_view dossier, std::string_view chemin,
                               const std::optional<std::string>& profil, Syntaxe syntaxe,
                               const AccesFichiers& acces);

/// Path bytes as text (UTF-8 on Windows) and back; on Windows an
/// ill-formed byte of the text becomes U+FFFD.
std::string texte_chemin(const std::filesystem::path& chemin);
std::filesystem::path chemin_texte(std::string_view texte);
/// The path as shown in messages: ill-formed parts replaced by U+FFFD.
std::string chemin_affiche(const std::filesystem::path& chemin);

/// The running system's normal form; never fails.
std::filesystem::path normaliser_chemin(const std::filesystem::path& chemin);

struct CheminOutil {
  std::filesystem::path chemin;
  bool hors_dossier;
};
/// A tool's path against the working folder; "~" is the profile folder.
CheminOutil resoudre_chemin_outil(const std::filesystem::path& dossier, std::string_view chemin);

/// Why `texte` cannot name a path of that syntax exactly, or nothing: a NUL
/// byte (every system call would stop at it and reach another file than
/// the one judged), and on Windows ill-formed UTF-8 (no UTF-16 path holds
/// it).
std::optional<std::string> defaut_de_chemin(std::string_view texte, Syntaxe syntaxe);

/// The "chemin" argument when it holds a non-blank string (returned
/// untrimmed), else the default, else "argument 'chemin' manquant". A
/// string the system cannot take as a path is refused, default or not:
/// "argument 'chemin' invalide : …".
Resultat<std::string> argument_chemin(const nlohmann::json& arguments,
                                      std::optional<std::string_view> defaut = std::nullopt);

// ---- Reading and walking ----

constexpr std::uintmax_t kTailleLectureMax = 10485760;
/// The file as text (ill-formed UTF-8 replaced), or the message shown to
/// the model. Never holds more than the limit plus one byte in memory.
Resultat<std::string> lire_fichier_texte(const std::filesystem::path& chemin);
/// The same refusals, the bytes as they are (an edit must not rewrite the
/// ill-formed sequences it does not touch).
Resultat<std::string> lire_fichier_octets(const std::filesystem::path& chemin);

/// The display name of the next entry ("nom/" for a folder, links
/// followed), or nothing at the end of the listing.
std::optional<std::string> lister_entrees(std::filesystem::directory_iterator& listage);

/// A file the walk found: anything that is neither a folder nor a link.
struct FichierParcouru {
  std::filesystem::path chemin;
  bool regulier = false;  // the listing showed a regular file (no need to look again by the path)
  bool operator==(const FichierParcouru&) const = default;
};
/// Appends the files under `chemin` (depth first, in listing order), never
/// following links, skipping bulky folders, reading folders down to depth 30.
/// Each entry's kind comes from its folder's listing: no call per entry
/// where the file system gives it.
void parcourir_dossier(const std::filesystem::path& chemin, std::vector<FichierParcouru>& fichiers,
                       unsigned profondeur);

/// At most `maximum` characters, then "\n[… tronqué]" when cut.
std::string tronquer_sortie(std::string_view texte, std::size_t maximum);
