// The command classifiers over a line read as the POSIX shell reads it
// (analyse_shell.hpp): what wrappers, shells and program-running options
// run, leading assignments, redirections, and words whose value is not
// known until the shell expands them. modes.hpp's public classifiers
// combine these with the plain word rules, so a verdict only ever gets
// more careful: dangerous or secret-bearing when either says so,
// read-only when both do.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "outils/analyse_shell.hpp"

/// Some command the line could run may destroy data; also true when the
/// line cannot be followed (the call is then asked, never run unasked).
bool dangereuse_shell(std::string_view ligne, unsigned profondeur);
/// Some command reads or writes a path that is, or could be, secret-bearing.
/// What cannot be followed is left to `dangereuse_shell`, which says so.
bool secrets_shell(std::string_view ligne, unsigned profondeur);
/// Every command the line runs is a listed reader used harmlessly: no
/// redirection, no program-running option or variable, nothing unknown.
bool lecture_seule_shell(std::string_view ligne);

/// The word could name a secret-bearing path once the shell expands it: a
/// glob that could match one (.en?, ~/.ss*/id_r*), or any other expansion.
bool pourrait_nommer_secret(const MotShell& mot);
/// The word could turn out to be an option (begin with '-').
bool pourrait_etre_option(const MotShell& mot);

/// A command given as the words its program receives, program name first
/// (on Windows a program splits its own command line): judged by this
/// reading's program rules (git's global options, wrappers, abbreviated
/// options, cmake -E…). Nothing in the words is expanded.
bool dangereuse_mots_programme(std::span<const std::string> mots, unsigned profondeur);
/// The same words: the program reads or writes a path that is, or could
/// be, secret-bearing; a '*' or '?' is a wildcard the program expands.
bool secrets_mots_programme(std::span<const std::string> mots, unsigned profondeur);

// ---- Shared with the plain word rules (modes.cpp, classement.cpp) ----

/// How `classer_programme` judges a program by the paths it names.
enum class GroupeSecret : std::uint8_t {
  Enveloppe,  // looked through, with its options
  Lecteur,    // every operand is read
  Ecrivain,   // every operand is written
  Sed,        // every operand, when editing in place
  Copieur,    // the sources, then the destination
  Deplaceur,  // the destination only
  Dd,         // the of= arguments
};
std::optional<GroupeSecret> groupe_secret(std::string_view nom);
/// The plain word rules of `classer_commande` judge this program by its
/// arguments (rm, dd, format…).
bool programme_classe(std::string_view nom);
/// Programs that destroy only the files a walk hands them (unlink, shred,
/// truncate, tee, mv, cp): no option makes them dangerous on their own.
bool detruit_en_marche_seulement(std::string_view nom);
/// Archivers and compressors, dangerous when told to remove what they read.
bool archiveur(std::string_view nom);
/// The text of a word a program receives that the line does not show
/// (what xargs adds).
inline constexpr std::string_view kMotInconnu = "…";
/// One of the listed reading programs (exact, case-sensitive name).
bool programme_de_lecture(std::string_view nom);
/// The secret test of the plain word rules alone, without nesting.
bool secrets_mots_simples(std::string_view ligne);
/// What powershell or pwsh runs, read from its arguments (lower case, the
/// program name excluded). Its own parameters are taken in any letter case
/// and by any prefix; where a prefix names parameters of different kinds
/// (or the two programs read it differently) every reading counts.
struct LancementPowerShell {
  /// Where a command text could start: after -Command, or at the first
  /// word that is no parameter (powershell's default is -Command; pwsh's is
  /// -File, read as a command too).
  std::vector<std::size_t> commandes;
  /// Script files it could run (-File, or that first word).
  std::vector<std::size_t> scripts;
  /// What it runs is not shown: -EncodedCommand, or "-" (standard input).
  bool inconnu = false;
};
/// `inconnus`: words whose text the line does not show (may be empty).
LancementPowerShell lire_powershell(std::span<const std::string> arguments, const std::vector<bool>& inconnus = {});
/// While one lives, this thread judges the command that a walk runs on
/// each file it finds (find -exec, forfiles /c, xargs, parallel, a loop fed
/// by read): a program that deletes, empties, moves or replaces the files
/// it is given (rm, del, shred, truncate, tee, mv, gzip…) destroys the tree.
struct MarcheArbre {
  MarcheArbre();
  ~MarcheArbre();
  MarcheArbre(const MarcheArbre&) = delete;
  MarcheArbre& operator=(const MarcheArbre&) = delete;
};
