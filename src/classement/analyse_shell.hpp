// A command line read the way the POSIX shell that runs it reads it
// (/bin/sh -c, as dash reads it), for the permission logic: every simple
// command that the line could run, wherever it sits (subshells, groups,
// keywords, command substitutions, backticks, here-document bodies), with
// its words, leading assignments and redirections. Pure: nothing is run,
// nothing is expanded. What the reader does not model with certainty sets
// `incertain`: what it cannot follow (an unclosed quote or substitution, a
// stray ')', nesting or length past a bound), and what another shell reads
// otherwise (bash's &> followed by more words, $'…', [[, process
// substitution, <<<, quotes inside $((…)), a '$' or '`' in a here-document
// delimiter, continued lines that bash joins into the delimiter…). The callers then judge the line as they judge the worst case.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// Wrappers and shells are looked through this many levels deep; a command
/// still nested at this depth is dangerous, since it was not seen.
constexpr unsigned kProfondeurMax = 5;

/// A word's glob form, kept out of the word: few words have one, and a long
/// line holds hundreds of thousands of words, whose memory a first
/// judgement pays for page by page. Reads as the string it holds (empty
/// when none).
struct Motif {
  std::unique_ptr<std::string> texte;

  Motif() = default;
  Motif(const Motif& autre) : texte(autre.texte ? std::make_unique<std::string>(*autre.texte) : nullptr) {}
  Motif(Motif&&) noexcept = default;
  Motif& operator=(const Motif& autre) {
    if (this != &autre) texte = autre.texte ? std::make_unique<std::string>(*autre.texte) : nullptr;
    return *this;
  }
  Motif& operator=(Motif&&) noexcept = default;
  Motif& operator=(std::string_view s) {
    chaine().assign(s);
    return *this;
  }
  Motif& operator+=(char c) {
    chaine() += c;
    return *this;
  }
  Motif& operator+=(std::string_view s) {
    chaine() += s;
    return *this;
  }
  operator const std::string&() const { return texte ? *texte : vide(); }
  operator std::string_view() const { return texte ? std::string_view(*texte) : std::string_view(); }
  std::size_t size() const { return texte ? texte->size() : 0; }
  bool empty() const { return size() == 0; }
  void clear() { texte.reset(); }
  std::string substr(std::size_t debut) const { return static_cast<const std::string&>(*this).substr(debut); }

 private:
  std::string& chaine() {
    if (!texte) texte = std::make_unique<std::string>();
    return *texte;
  }
  static const std::string& vide() {
    static const std::string rien;
    return rien;
  }
};

/// One word after quote removal. Quoted and escaped characters are plain
/// text; expansions stay as written in `texte` and make the word unknown.
struct MotShell {
  std::string texte;
  /// Glob form of the word: wildcard characters that came unquoted stay
  /// as they are, every other character is kept literal (a quoted '*' is
  /// written "\*"). Only built when `glob` is set; meaningful when
  /// `expansion` is not.
  Motif motif;
  /// For a word with an expansion: its glob form (as `motif` writes it)
  /// with each expansion marked, "\x01" then '"' when quoted or ' ' when
  /// not, the name, then "\x02" for $NAME and ${NAME} ("$" for $$); the
  /// same with "\x03", the operator and its pattern (in glob form) before
  /// "\x02" for ${NAME%pattern}, %%, # and ## whose pattern is plain text
  /// and wildcards; and "\x01?\x02" for any other. Lets a value known on
  /// the line be put in its place, split and expanded as the shell would.
  Motif gabarit;
  bool expansion = false;  // $x, ${…}, $(…), `…`, $((…)), brace expansion: value unknown
  bool non_citee = false;  // one of those outside double quotes: may become several words
  bool glob = false;       // an unquoted *, ? or [
  bool processus = false;  // <(…) or >(…): a pipe to commands read on their own
  bool litteral() const { return !expansion && !glob; }
};

/// No command, loop or here-document.
inline constexpr std::size_t kAucun = static_cast<std::size_t>(-1);

struct RedirectionShell {
  std::string operateur;  // "<", ">", ">>", ">|", "<>", "&>", "&>>", ">&", "<&", "<<<", "<<", "<<-"
  MotShell cible;         // for "<<" and "<<-", the delimiter
  std::size_t corps = kAucun;  // for "<<" and "<<-", its body in `AnalyseShell::heredocs`
};

/// A here-document's body, as the text holds it.
struct CorpsHereDoc {
  std::string texte;
  bool cite = false;  // its delimiter was quoted: the body is not expanded
};

struct CommandeShell {
  std::vector<MotShell> affectations;  // NAME=value words before the program
  std::vector<MotShell> mots;          // program first; empty for a bare assignment or redirection
  std::vector<RedirectionShell> redirections;
  /// How many command substitutions (or backticks, process substitutions)
  /// enclose the command: 0 for what the line runs directly.
  unsigned imbrication = 0;
  /// Its standard input is the output of the command before it ("a | b").
  bool alimentee = false;
  /// The command it runs after, only once that one succeeded, in the
  /// folder it left: "cd D && c", and each command of a pipeline that
  /// follows such a "&&". That command stood alone before the "&&" at the
  /// same level (not in a pipeline nor a subshell), so a move it made is
  /// the shell's. kAucun otherwise.
  std::size_t garde = kAucun;
};

/// A for (or select) loop: its variable takes in turn the words after
/// "in", once expanded; without "in", the positional parameters.
struct BoucleShell {
  std::string nom;
  std::vector<MotShell> mots;
  bool liste = false;  // an "in" list was written
  /// Its body: the commands from `debut_corps` up to `fin_corps` (not
  /// included), where the variable holds one of the words; empty when its
  /// "done" was not read.
  std::size_t debut_corps = 0, fin_corps = 0;
  /// Its words are expanded where this command left the shell, as a
  /// command's are (`CommandeShell::garde`).
  std::size_t garde = kAucun;
};

struct AnalyseShell {
  std::vector<CommandeShell> commandes;
  std::vector<BoucleShell> boucles;
  std::vector<CorpsHereDoc> heredocs;
  bool incertain = false;
};

/// Every simple command of the line, outermost first in reading order.
AnalyseShell analyser_ligne_shell(std::string_view ligne);

/// A name for NAME=value: ASCII letters, digits and '_', not starting
/// with a digit (the shell's own rule, stricter than `est_affectation`).
bool nom_variable_shell(std::string_view nom);

/// About how many words follow `debut` before the first of `separateurs`
/// outside quotes: one more than the runs of blanks. Only a size to
/// reserve: a command of 260,000 words grown a doubling at a time moved
/// each word about twice and touched twice the memory, which a first
/// judgement pays in page faults; blanks inside quotes are not counted, or
/// each bash -c '…' would reserve several times its words.
std::size_t mots_avant_separateur(std::string_view s, std::size_t debut, std::string_view separateurs);
