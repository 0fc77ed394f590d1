// The permission modes of a session and what the permission logic knows
// of a path or a command line before a tool runs: secret-bearing paths and
// programs, the argument predicates and patterns, and the classification
// of command lines (dangerous, read-only). All pure functions of text:
// nothing is run, no file is read. modes.cpp holds the modes, paths,
// predicates and patterns, classement.cpp the command splitter and
// classifiers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "local/console.hpp"
#include "base/echec.hpp"
#include "outils/expression.hpp"

struct EvaluationAppel;

// ---- Permission modes ----

/// One byte; the values are the order of every list of modes. `auto` is a
/// C++ keyword, hence `auto_`; its name is still "auto".
enum class ModePermission : std::uint8_t { manuel = 0, accepter_modifications = 1, plan = 2, auto_ = 3 };
inline constexpr ModePermission kModes[] = {ModePermission::manuel, ModePermission::accepter_modifications,
                                            ModePermission::plan, ModePermission::auto_};

/// "manuel", "accepter_modifications", "plan", "auto": the one text form
/// (command line, chat request, remote control, screen).
std::string_view nom_mode(ModePermission mode);
/// "confirmer les modifications et les commandes", … (without accents).
std::string_view description_mode(ModePermission mode);
/// A typed name, trimmed, lower-cased and with "-" read as "_"; also
/// "manual", "accepter", "accept" and "modifications".
std::optional<ModePermission> mode_depuis_texte(std::string_view texte);
/// The `--mode` option: absent gives `manuel`; an unknown name fails with
/// "mode inconnu : <as typed> (manuel, accepter_modifications, plan, auto)".
Resultat<ModePermission> lire_option_mode(const std::optional<std::string>& option);
/// Four lines "  <name padded to 24> <description>", no final line feed.
std::string decrire_modes();
Rvb rvb_mode(ModePermission mode);
/// The foreground escape of the mode's colour (24-bit or 256-colour).
std::string couleur_mode(ModePermission mode);
/// style + texte + "\x1b[0m" when colours are on, else the text alone.
std::string styliser(bool couleurs, std::string_view style, std::string_view texte);

/// What the mode does with an evaluated tool call before any remembered
/// rule is looked at.
enum class Verdict : std::uint8_t { executer, demander, refuser };
struct DecisionMode {
  Verdict verdict;
  /// The refusal text sent to the server; empty unless refused.
  std::string_view refus;
};
/// The mode table. During a project-instructions turn (`init_en_cours`) a
/// file change the table would run is asked about instead (and the caller
/// then consults no remembered rule for any call).
DecisionMode decider_selon_mode(ModePermission mode, const EvaluationAppel& evaluation, bool init_en_cours);

// ---- Secret-bearing paths and programs ----

/// The bare program name of a command word: lower case, after the last
/// '/' or '\', without ".exe".
std::string normaliser_separateurs(std::string_view mot);
/// Key folders, key and certificate files, credential and .env files.
bool est_chemin_sensible(std::string_view chemin);
/// On a lower-cased line: it names .ssh or .gnupg and redirects or runs a
/// program that writes files.
bool chemin_sensible(std::string_view ligne_minuscule);
/// The line reads or writes a secret-bearing path (readers, writers,
/// copies, moves, sed in place, dd of=, redirections), by the plain word
/// rules or as the shell reads it: through wrappers, shells and
/// substitutions, and for globs and variables that could name one.
bool classer_programme(std::string_view ligne);

// ---- Argument predicates ----
// They take the words after the program name; from `arg_force` to
// `position_exec` already lower-cased by the classifier.

using Mots = std::span<const std::string>;

bool arg_force(Mots arguments);
bool arg_hard(Mots arguments);
bool arg_delete_find(Mots arguments);
bool arg_slash_s(Mots arguments);
bool arg_recurse(Mots arguments);
bool arg_lecteur(Mots arguments);
bool arg_slash_w(Mots arguments);
bool arg_delete(Mots arguments);
bool arg_shadows(Mots arguments);
/// Index of the first "/c", "/k" or "/r".
std::optional<std::size_t> position_slash_c(Mots arguments);
/// Index of the first "-exec" or "-execdir".
std::optional<std::size_t> position_exec(Mots arguments);
bool cible_dd(Mots arguments);
bool sed_en_place(Mots arguments);
bool git_branch_modifie(Mots arguments);
bool git_config_lecture(Mots arguments);
/// NAME=value with a non-empty NAME of Unicode letters, digits and '_'.
bool est_affectation(std::string_view mot);

// ---- Patterns, compiled once on first use, shared by every thread ----

/// A download piped into a shell; a shell running a download through -c
/// and $(…); a shell reading a download through <(…).
const std::array<Expression, 3>& regex_telechargement_shell();
/// A word-bounded program that can write files.
const Expression& regex_commandes_ssh();
/// True on a match, and also when the engine gave up: a line too costly
/// to judge counts as matching, so it is asked about rather than let through.
bool motif_present(const Expression& expression, std::string_view texte);

// ---- Command lines ----

/// Segments between separators, each a non-empty list of words.
std::vector<std::vector<std::string>> decouper_ligne_commande(std::string_view ligne);

/// Wrappers and shells are looked through this many levels deep; a command
/// still nested at this depth is dangerous, since it was not seen.
constexpr unsigned kProfondeurMax = 5;

/// Some segment of the line is dangerous for `classer_commande`, or some
/// command the shell would run is (analyse_shell.hpp, classement_shell.hpp);
/// a line the shell reading cannot follow counts as dangerous.
bool commande_dangereuse(std::string_view ligne, unsigned profondeur);
/// One command's words, program first (an empty list is not dangerous).
bool classer_commande(Mots mots, unsigned profondeur);
/// What follows the marker word of a shell ("-c", "/c", "-command"…):
/// one word is a whole command line, several words are one command.
bool classer_suite_commande(Mots arguments, std::size_t marqueur, unsigned profondeur);
bool option_recursive(std::string_view mot);
/// Every piece of the line runs a listed reading program harmlessly, by the
/// plain word rules and as the shell reads it.
bool commande_lecture_seule(std::string_view ligne);
