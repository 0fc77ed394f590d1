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

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A word and where it stands in the text it was cut from.
struct Mot {
  std::size_t debut, fin;  // in the text, quotes included
  std::string valeur;      // quotes removed
  bool cite = false;       // held a quote
};

// The names under which cmd could run the first word: the letters before
// the first other character ("rd" of rd/s/q, "rd" of rd.), and the file
// name without its folder and without an extension of the default PATHEXT.
struct Programme {
  std::string court;         // the leading run of name characters, lower case
  std::size_t longueur = 0;  // of that run in the word's text
  std::string fichier;       // the file name, lower case, extension off
};
struct CommandeCmd {
  /// The command as cmd hands it on: carets taken off outside quotes,
  /// quotes kept, each redirection replaced by a space.
  std::string texte;
  /// Redirection targets, quotes removed ("<", ">", ">>"; not "2>&1").
  std::vector<std::string> cibles;
  /// How many second readings lead to it: 0 for what the line runs itself.
  unsigned niveau = 0;
  /// Its input comes from a pipe or a '<'.
  bool alimentee = false;
  /// Its first word (`premier_mot_cmd` of the text) and the names cmd could
  /// run it by, as the reader found them: every question about the command
  /// starts there. No word for a text without one or a budget spent.
  std::optional<Mot> premier;
  Programme programme;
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

// ---- Shared with the judgements of cmd lines ----

/// Words at cmd's delimiters, or at blanks only (as a program's C runtime
/// splits its command line). Quotes group and are removed.
std::vector<Mot> decouper(std::string_view t, bool tous_delimiteurs);
/// The first word of `decouper(t, true)`, counted against the budget as
/// that call is: most readers of a command look at its program alone, and
/// a command of 260,000 words was split whole at each of them.
std::optional<Mot> premier_mot_cmd(std::string_view t);
/// `decouper(t, true)` once `premier_mot_cmd(t)` gave a word: that call
/// counted the text against the budget already.
std::vector<Mot> mots_apres_premier_cmd(std::string_view t);

Programme programme_de(const Mot& premier);
bool nomme(const Programme& p, std::string_view nom);
/// Where the short name ends in the text: what follows is its arguments.
std::size_t fin_du_nom(std::string_view texte, const Mot& premier, const Programme& p);
