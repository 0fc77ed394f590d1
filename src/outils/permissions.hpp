// Remembered permissions of a working folder: after the answer "Toujours"
// the folder keeps a rule, and later calls that the rule covers run without
// a question. A rule allows the commands that begin with a prefix, or the
// writes and edits of one file or of every file under one sub-folder.
//
// The rules live only in the folder's permissions file (`chemin_permissions`,
// dossiers.hpp): nothing is cached, every test reads the file again and
// every change rewrites it whole through a temporary file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/echec.hpp"

struct Affichage;
struct EvaluationAppel;

enum class GenreRegle : std::uint8_t { commande, modification };

struct Regle {
  GenreRegle genre;
  /// `commande`: a prefix of one word, or two words and one space.
  /// `modification`: a path relative to the working folder, names joined by
  /// "/"; a trailing "/" names a sub-folder and every file under it.
  std::string motif;

  bool operator==(const Regle&) const = default;
};

/// The rules in creation order. A missing, unreadable or malformed file
/// (anything but an array of {"genre", "motif"}) reads as no rule.
std::vector<Regle> lire_permissions(const std::filesystem::path& fichier);
/// "[]" or the two-space pretty array, keys "genre" then "motif", no final
/// line feed.
std::string permissions_vers_json(const std::vector<Regle>& regles);
/// Replaces the file whole (folder created first). The error is the
/// system's wording; every caller ignores it.
Resultat<void> ecrire_permissions(const std::filesystem::path& fichier, const std::vector<Regle>& regles);

/// A tool's path relative to the working folder, names joined by "/";
/// absent outside the folder and for the folder itself.
std::optional<std::string> composants_relatifs(const std::filesystem::path& dossier, std::string_view chemin);

/// The text holds one of LF CR " $ & ' ( ) * ; < > ? \ ` { | } ~.
bool contient_meta_shell(std::string_view texte);

/// A remembered rule of the file covers the call. Never for a call flagged
/// outside the folder, dangerous or secret-bearing, and only for commands
/// (`poste__commande`) and file changes (`poste__ecrire_fichier`,
/// `poste__modifier_fichier`). `arguments` are the normalised arguments.
bool appel_autorise_par_regles(const std::optional<std::filesystem::path>& fichier, const EvaluationAppel& evaluation,
                               std::string_view nom, const nlohmann::json& arguments,
                               const std::filesystem::path& dossier);
/// Some `modification` rule names that file, or a sub-folder holding it.
bool regle_chemin_couvre(const std::vector<Regle>& regles, std::string_view relatif);

struct RegleProposee {
  Regle regle;
  std::string description;  // `decrire_regle` of the rule
};
/// The rule offered with a question about the call, when there is one.
std::optional<RegleProposee> proposer_regle(const EvaluationAppel& evaluation, std::string_view nom,
                                            const nlohmann::json& arguments, const std::filesystem::path& dossier);
/// "lancer les commandes « git status … »", "modifier des fichiers sous
/// docs/", "modifier le fichier README.md".
std::string decrire_regle(const Regle& regle);

/// A list number as the commands take it ("/permissions supprimer <n>",
/// "/resume <n>"): unsigned decimal, one optional leading "+", no other
/// character, no overflow.
std::optional<std::uint64_t> lire_numero(std::string_view texte);

/// Appends the rule to the folder's file unless an equal one is there.
/// Silent: without a data folder, or when the write fails, nothing happens.
void retenir_regle(const std::filesystem::path& dossier, const Regle& regle);

/// "/permissions" with the text after the command name: the list
/// (nothing or "liste"), "vider", or "supprimer"/"retirer"/"rm" and a
/// number. Prints through the handle and reports nothing.
void commande_permissions(const std::filesystem::path& dossier, const Affichage& affichage, std::string_view argument);
