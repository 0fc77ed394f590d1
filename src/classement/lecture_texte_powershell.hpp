// A command text read the way PowerShell reads it, for the permission
// logic. PowerShell is a whole language; this reading follows only simple
// commands, pipelines, chains (; && || line feeds), parameters and
// literal or variable arguments. Anything else it meets (a script block,
// a subexpression, a parenthesised expression, the call and dot operators,
// a statement keyword, splatting, curly quotes, an unclosed quote…) sets
// `incertain`, and the callers then judge the text as they judge the worst
// case. Pure: nothing is run, nothing is expanded.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CommandePs {
  /// Program first, quotes and escapes removed; a parameter's attached
  /// value (-Path:x) is a word of its own, and so is each element of a
  /// comma list (a,b). A run of the reading's `mots`.
  std::span<const std::string> mots;
  /// The program's name as the path rules take it: the first word in
  /// lower case, after its last separator, without ".exe".
  std::string nom;
  /// Redirection targets (>, >>, 2>…), quotes removed.
  std::vector<std::string> cibles;
  /// The pipeline it belongs to, counted from 0 in reading order.
  std::size_t tube = 0;
  /// Fed by the command before it in its pipeline.
  bool alimentee = false;
};

/// Moved, never copied: its commands view its words.
struct LecturePs {
  LecturePs() = default;
  LecturePs(LecturePs&&) = default;
  LecturePs& operator=(LecturePs&&) = default;
  LecturePs(const LecturePs&) = delete;
  LecturePs& operator=(const LecturePs&) = delete;

  std::vector<CommandePs> commandes;
  /// Every command's words in reading order, held once for the whole text
  /// rather than an array per command.
  std::vector<std::string> mots;
  bool incertain = false;
  /// A form only PowerShell has: a program named as only PowerShell names
  /// one (Get-ChildItem, gci, iex, %…), `try`, or the call or dot
  /// operator at the start of a command.
  bool propre_a_powershell = false;
};

LecturePs lire_texte_powershell(std::string_view texte);

/// The text read once for the questions asked of it while a line is judged
/// (the line's danger and secrets, a nested text reached by several
/// readings): kept under the open budget, read afresh when none is open.
/// `commandes`: the commands' words are wanted; without them the reading
/// tells only `incertain` and `propre_a_powershell`, which most lines need
/// alone, and keeps no word.
std::shared_ptr<const LecturePs> lecture_powershell_de(std::string_view texte, bool commandes);
