// The judgements of a command line for the permission logic: may it destroy
// data, does it read or write a secret-bearing path, is it read-only. Each
// combines the plain word rules with the line as the POSIX shell reads it
// (and, where lines run through cmd, as cmd reads it), so a verdict only
// ever gets more careful: dangerous or secret-bearing when either says so,
// read-only when both do. The judgements recurse into each other through
// what a line nests (sh -c, cmd /c, env…); a line the readers cannot follow
// counts as dangerous. All pure functions of text: nothing is run.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classement/analyse_shell.hpp"
#include "classement/programmes.hpp"

// ---- The plain word rules ----

/// Segments between separators, each a non-empty list of words.
using Segments = std::vector<std::vector<std::string>>;
Segments decouper_ligne_commande(std::string_view ligne);
/// The same split, kept for the open budget's line: the danger and secret
/// questions split the same texts. The budget is charged each time, as for
/// a split made again, so that it runs out where it did when each question
/// split the text itself.
std::shared_ptr<const Segments> segments_de(std::string_view ligne);
/// The line with every backslash-newline outside single quotes removed, as
/// the POSIX shell joins lines before it splits words.
std::string joindre_continuations(std::string_view ligne);

/// Some segment of the line is dangerous for `classer_commande`, or some
/// command the shell would run is (analyse_shell.hpp);
/// a line the shell reading cannot follow counts as dangerous.
bool commande_dangereuse(std::string_view ligne, unsigned profondeur);
/// One command's words, program first (an empty list is not dangerous).
bool classer_commande(Mots mots, unsigned profondeur);
/// What follows the marker word of a shell ("-c", "/c", "-command"…):
/// one word is a whole command line, several words are one command.
bool classer_suite_commande(Mots arguments, std::size_t marqueur, unsigned profondeur);
/// Every piece of the line runs a listed reading program harmlessly, by the
/// plain word rules and as the shell reads it.
bool commande_lecture_seule(std::string_view ligne);
/// The line reads or writes a secret-bearing path (readers, writers,
/// copies, moves, sed in place, dd of=, redirections), by the plain word
/// rules or as the shell reads it: through wrappers, shells and
/// substitutions, and for globs and variables that could name one.
bool classer_programme(std::string_view ligne);
/// The secret test of the plain word rules alone, without nesting.
bool secrets_mots_simples(std::string_view ligne);

// ---- As the POSIX shell reads the line ----

/// The command being judged inherits variables or git settings from
/// earlier on the line (export TAR_OPTIONS=…; sh -c '…'): its verdict then
/// depends on more than its text.
bool environnement_herite();

/// Some command the line could run may destroy data; also true when the
/// line cannot be followed (the call is then asked, never run unasked).
bool dangereuse_shell(std::string_view ligne, unsigned profondeur);
/// Some command reads or writes a path that is, or could be, secret-bearing.
/// What cannot be followed is left to `dangereuse_shell`, which says so.
bool secrets_shell(std::string_view ligne, unsigned profondeur);
/// Every command the line runs is a listed reader used harmlessly: no
/// redirection, no program-running option or variable, nothing unknown.
bool lecture_seule_shell(std::string_view ligne);

/// A command given as the words its program receives, program name first
/// (on Windows a program splits its own command line): judged by this
/// reading's program rules (git's global options, wrappers, abbreviated
/// options, cmake -E…). Nothing in the words is expanded.
bool dangereuse_mots_programme(std::span<const std::string> mots, unsigned profondeur);
/// The program this word names is one that `dangereuse_mots_programme`
/// judges by its words; any other is harmless whatever words it is given.
bool programme_juge_par_ses_mots(std::string_view mot);
/// The same words: the program reads or writes a path that is, or could
/// be, secret-bearing; a '*' or '?' is a wildcard the program expands.
bool secrets_mots_programme(std::span<const std::string> mots, unsigned profondeur);
/// One such word as those rules take it: a '*' or '?' makes it a pattern
/// in which a backslash separates and brackets are plain.
MotShell mot_programme(std::string texte);
/// The same, on words already made by `mot_programme`.
bool secrets_mots_programme(std::span<const MotShell> mots, unsigned profondeur);

// ---- As cmd reads the line ----

/// Some command the line could run may destroy data (the word rules of
/// `classer_commande`, with switches read wherever they stand and however
/// glued); true also when the line cannot be followed.
bool dangereuse_cmd(std::string_view ligne, unsigned profondeur);
/// Some command reads or writes a secret-bearing path: a redirection
/// target, an operand of a program that reads or writes its operands (a
/// wildcard, which such a program expands itself, when it could match
/// one), or by the word rules of the other programs, on cmd's words.
bool secrets_cmd(std::string_view ligne);
/// The line is read with certainty and each command it runs is a listed
/// reading program with no redirection and no second reading.
bool lecture_seule_cmd(std::string_view ligne);

/// The arguments of a `cmd` command (as split by another reader): what
/// follows its first /C, /K or /R switch, glued or not, read as cmd reads
/// it, one level deeper.
bool dangereuse_apres_cmd(std::span<const std::string> arguments, unsigned profondeur);

// ---- PowerShell ----

/// Some command the text could run as PowerShell may destroy data: by the
/// program rules, a command that runs code this reading does not see
/// (Invoke-Expression, Invoke-Command, Start-Job, Start-Process and their
/// aliases, ForEach-Object calling a member by name), a listing piped to
/// Remove-Item, Clear-Content or Set-Content, an interpreter reading its
/// input, a name given a new meaning (Set-Alias, an item of the alias: or
/// function: drive); true also when the text cannot be followed.
bool dangereuse_powershell(std::string_view texte, unsigned profondeur);
/// Some command reads or writes a secret-bearing path; a wildcard, which
/// the cmdlets expand themselves, counts in any component of a path.
bool secrets_powershell(std::string_view texte);

/// The same for a line handed to the command tool: judged as PowerShell
/// only when it shows a form only PowerShell has, since the same text is
/// also a line for the POSIX shell or cmd, judged by their own readings.
bool dangereuse_ligne_powershell(std::string_view ligne, unsigned profondeur);
bool secrets_ligne_powershell(std::string_view ligne);
