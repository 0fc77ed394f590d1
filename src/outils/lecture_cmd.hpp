// A command line read the way Windows' command interpreter reads it
// (cmd /C, which runs the command tool's lines on Windows), for the
// permission logic: every command the line could run, with its text after
// cmd's own reading (carets taken off, redirections taken out) and its
// redirection targets; also what a second reading runs (call, start, a
// nested cmd /C, each side of a pipe, which cmd hands to a new cmd).
// Pure: nothing is run, nothing is expanded. What the reader cannot follow
// with certainty (a variable that cmd may expand before reading the line,
// `for`, a caret before a line break, an unbalanced parenthesis, an `if`
// whose condition it does not parse, nesting or size past its bounds)
// sets `incertain`, and the callers then judge the line as they judge the
// worst case.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CommandeCmd {
  /// The command as cmd hands it on: carets taken off outside quotes,
  /// quotes kept, each redirection replaced by a space.
  std::string texte;
  /// Redirection targets, quotes removed ("<", ">", ">>"; not "2>&1").
  std::vector<std::string> cibles;
  /// How many second readings lead to it: 0 for what the line runs itself.
  unsigned niveau = 0;
};

struct LectureCmd {
  std::vector<CommandeCmd> commandes;
  bool incertain = false;
};

/// Every command of the line, in reading order, second readings after the
/// command that makes them.
LectureCmd lire_ligne_cmd(std::string_view ligne);

/// The words of a command's text as cmd's own commands split their
/// arguments (blanks, ',', ';', '='), quotes removed.
std::vector<std::string> mots_cmd(std::string_view texte);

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
