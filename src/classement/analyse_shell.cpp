#include "classement/analyse_shell.hpp"
#include "classement/comparaisons.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "classement/budget_jugement.hpp"

// A recursive-descent reader of the POSIX shell as dash reads it: a list
// of and-or lists of pipelines of commands, each command made of words,
// assignments and redirections, each word of quoted runs and expansions,
// here-document bodies read after the line that announces them. It keeps
// no syntax tree: every simple command is collected wherever it sits, as
// if every branch ran. Two ways out when the line is not read with
// certainty: `incertain` for what cannot be followed at all (the reading
// stops there), `douteux` for a construct that this shell and another
// read differently, or that makes later words mean something the line
// does not show (the reading goes on, the line stays uncertain).

namespace {

// Parentheses, substitutions and backticks nested deeper than this are not
// followed: the line is then uncertain. It also bounds the recursion, so a
// line of ten thousand '(' cannot exhaust the stack.
constexpr unsigned kNiveauMax = 32;
// Longer lines are not read at all.
constexpr std::size_t kTailleMax = 1 << 20;

bool blanc(char c) { return c == ' ' || c == '\t'; }
// Characters that end a word outside quotes.
bool fin_de_mot(char c) {
  return blanc(c) || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '<' || c == '>';
}
bool lettre(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool chiffre(char c) { return c >= '0' && c <= '9'; }

// The glob form is only kept once the word holds a wildcard: before that,
// every character of the text was literal and is escaped then.
// The marks of an expansion in a word's `gabarit` are escaped where they
// stand as text.
void ajouter_motif(Motif& motif, char c) {
  if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\' || c == '\x01' || c == '\x02') motif += '\\';
  motif += c;
}
void ajouter_litteral(MotShell& m, char c) {
  m.texte += c;
  if (m.glob) ajouter_motif(m.motif, c);
  if (m.expansion) ajouter_motif(m.gabarit, c);
}
void ajouter_joker(MotShell& m, char c) {
  if (!m.glob)
    for (char x : m.texte) ajouter_motif(m.motif, x);
  m.glob = true;
  m.texte += c;
  m.motif += c;
  if (m.expansion) m.gabarit += c;
}
void ajouter_litteral(MotShell& m, std::string_view t) {
  if (!m.glob && !m.expansion) {
    m.texte += t;
    return;
  }
  for (char c : t) ajouter_litteral(m, c);
}
// An unquoted ']' after a '[' that opened a class may close it: kept
// unescaped in the glob form, where a quoted one is a member.
void ajouter_crochet_fermant(MotShell& m) {
  m.texte += ']';
  if (m.glob) m.motif += ']';
  if (m.expansion) m.gabarit += ']';
}
// Before an expansion joins the word: its mark in the word's gabarit, made
// from the text so far at the first one. `nom` empty: not a plain variable.
void marquer_expansion(MotShell& m, std::string_view nom, bool cite) {
  if (!m.expansion) {
    if (m.glob) {
      m.gabarit = std::string_view(m.motif);
    } else {
      for (char x : m.texte) ajouter_motif(m.gabarit, x);
    }
  }
  m.gabarit += '\x01';
  if (nom.empty()) {
    m.gabarit += '?';
  } else {
    m.gabarit += cite ? '"' : ' ';
    m.gabarit += nom;
  }
  m.gabarit += '\x02';
}
// The text of an expansion as the word shows it: the shell removed every
// backslash-newline in it before reading it, but those in single quotes
// inside a command substitution.
void ajouter_expansion(std::string& texte, std::string_view brut) {
  bool simples = false, doubles = false;
  for (std::size_t k = 0; k < brut.size(); ++k) {
    const char c = brut[k];
    if (!simples && c == '\\' && k + 1 < brut.size()) {
      if (brut[k + 1] != '\n') texte.append(brut.substr(k, 2));
      ++k;
      continue;
    }
    if (c == '\'' && !doubles) simples = !simples;
    if (c == '"' && !simples) doubles = !doubles;
    texte += c;
  }
}

// NAME=value or NAME+=value as written (the name unquoted). The second is
// bash's (dash runs a program of that name): taken as an assignment, the
// words after it are judged as the command they are to bash.
bool affectation_brute(std::string_view brut) {
  std::size_t k = 0;
  if (brut.empty() || !lettre(brut[0])) return false;
  while (k < brut.size() && (lettre(brut[k]) || chiffre(brut[k]))) ++k;
  if (k < brut.size() && brut[k] == '+') ++k;
  return k < brut.size() && brut[k] == '=';
}

std::string sans_continuations(std::string_view brut);

struct HereDoc {
  std::string delimiteur;
  bool cite;  // a quoted delimiter: the body is not expanded
  bool tabs;  // <<-: leading tabs are removed from each line
  unsigned imbrication;
  std::size_t corps;  // where its body goes in `AnalyseShell::heredocs`
};

// Where a list ends: the end of the text, or the ')' of a subshell or of a
// command substitution.
enum class Fin : std::uint8_t { texte, parenthese };

struct Lecteur {
  std::string_view s;
  AnalyseShell& sortie;
  unsigned niveau;
  std::size_t i = 0;
  std::vector<HereDoc> heredocs;
  // ${…} and $((…)) open inside this reading, which nest without a
  // reading of their own (${x-${y-…}}): counted with the nesting.
  unsigned expansions = 0;

  // ---- The cursor: dash removes a backslash-newline before it looks at
  // a character, everywhere but in single quotes, comments and the body of
  // a quoted here-document.
  void sauter_continuations() {
    while (i + 1 < s.size() && s[i] == '\\' && s[i + 1] == '\n') i += 2;
  }
  char voir() {
    sauter_continuations();
    return i < s.size() ? s[i] : '\0';
  }
  bool fin() { return voir() == '\0'; }
  // The character after the current one, continuations skipped.
  char suivant() {
    sauter_continuations();
    std::size_t j = i + 1;
    while (j + 1 < s.size() && s[j] == '\\' && s[j + 1] == '\n') j += 2;
    return j < s.size() ? s[j] : '\0';
  }
  void incertain() {
    sortie.incertain = true;
    i = s.size() + 1;  // past the end: the reading stopped
  }
  void douteux() { sortie.incertain = true; }
  bool arrete() const { return i > s.size(); }
  // A backslash and the character it quotes (or the end).
  void sauter_deux() { i = std::min(i + 2, s.size()); }
  // Past the current character and the one after it, continuations between
  // them skipped (for a pair seen through `suivant`).
  void passer_paire() {
    ++i;
    voir();
    ++i;
  }

  // A nested reading one level deeper; false when that level is past the bound.
  bool descendre() {
    if (interieur() >= kNiveauMax) {
      incertain();
      return false;
    }
    return true;
  }
  // The level of a reading nested here.
  unsigned interieur() const { return niveau + expansions + 1; }
  // An expansion that nests within this reading, for as long as it lives.
  struct Expansion {
    Lecteur& l;
    bool ouverte;
    explicit Expansion(Lecteur& lecteur) : l(lecteur), ouverte(l.descendre()) {
      if (ouverte) ++l.expansions;
    }
    ~Expansion() {
      if (ouverte) --l.expansions;
    }
  };

  // A '[' opens a class only when a ']' closes it in the same word ([ -f x ]
  // is the test program). The end found is kept: a word of many '[' is
  // looked through once, not once per '['.
  std::size_t fin_crochet = 0;
  bool crochet_trouve = false;
  bool crochet_ferme() {
    if (i >= fin_crochet) {
      std::size_t j = i + 1;
      while (j < s.size() && ((s[j] == '\\' && j + 1 < s.size() && s[j + 1] == '\n') || !fin_de_mot(s[j])) &&
             s[j] != ']')
        j += s[j] == '\\' && j + 1 < s.size() && s[j + 1] == '\n' ? 2 : 1;
      fin_crochet = j;
      crochet_trouve = j < s.size() && s[j] == ']';
    }
    return crochet_trouve;
  }

  void liste(unsigned imbrication, Fin fin_liste, std::size_t garde = kAucun);
  void lire_mot(MotShell& m, unsigned imbrication);
  void guillemets_simples(MotShell& m);
  void guillemets_doubles(MotShell& m, unsigned imbrication);
  void dollar(MotShell& m, unsigned imbrication, bool cite);
  void parametre(unsigned imbrication, bool cite);
  void arithmetique(unsigned imbrication);
  void substitution(unsigned imbrication);
  void accent_grave(MotShell& m, unsigned imbrication, bool cite);
  void lire_heredocs();
  void corps_heredoc(const HereDoc& h);
  bool redirection(CommandeShell& commande, unsigned imbrication);
  std::string operateur_redirection();
  void delimiteur(CommandeShell& commande, const std::string& op, unsigned imbrication);
  MotShell substitution_processus(unsigned imbrication);
};

// A separate text (backtick contents, here-document body) read one level deeper.
void lire_texte_imbrique(std::string_view texte, AnalyseShell& sortie, unsigned niveau, unsigned imbrication) {
  Lecteur l{texte, sortie, niveau};
  l.liste(imbrication, Fin::texte);
  if (!l.heredocs.empty()) sortie.incertain = true;  // a here-document whose body is not in the text
}

// An unquoted here-document body: expanded like a double-quoted text whose
// quote never closes, so only $, backticks and backslashes matter.
void lire_corps_developpe(std::string_view texte, AnalyseShell& sortie, unsigned niveau, unsigned imbrication) {
  Lecteur l{texte, sortie, niveau};
  MotShell ignore;
  while (!l.fin()) {
    const char c = l.voir();
    if (c == '\\') {
      l.sauter_deux();
    } else if (c == '$') {
      l.dollar(ignore, imbrication, true);
    } else if (c == '`') {
      l.accent_grave(ignore, imbrication, true);
    } else {
      ++l.i;
    }
  }
}

// ---- Words ----

void Lecteur::lire_mot(MotShell& m, unsigned imbrication) {
  // Brace expansion ({a,b}, {1..3}) is bash's; dash keeps the word as it
  // is. Counted as an expansion either way: the word is not what bash runs.
  int accolades = 0;
  bool liste_accolades = false;
  for (char c = voir(); c != '\0' && !fin_de_mot(c); c = voir()) {
    if (c == '\\') {
      if (i + 1 < s.size()) ajouter_litteral(m, s[i + 1]);
      else ajouter_litteral(m, '\\');
      sauter_deux();
    } else if (c == '\'') {
      guillemets_simples(m);
    } else if (c == '"') {
      ++i;
      guillemets_doubles(m, imbrication);
    } else if (c == '$') {
      dollar(m, imbrication, false);
    } else if (c == '`') {
      accent_grave(m, imbrication, false);
    } else if (c == '*' || c == '?' || (c == '[' && crochet_ferme())) {
      ajouter_joker(m, c);
      ++i;
    } else {
      if (c == '{') ++accolades;
      if (accolades > 0 && (c == ',' || (c == '.' && suivant() == '.'))) liste_accolades = true;
      if (c == '}' && accolades > 0 && liste_accolades) {
        marquer_expansion(m, {}, false);
        m.expansion = m.non_citee = true;
      }
      if (c == ']')
        ajouter_crochet_fermant(m);
      else
        ajouter_litteral(m, c);
      ++i;
    }
  }
}

void Lecteur::guillemets_simples(MotShell& m) {
  const auto f = s.find('\'', i + 1);
  if (f == std::string_view::npos) return incertain();
  ajouter_litteral(m, s.substr(i + 1, f - i - 1));
  i = f + 1;
}

void Lecteur::guillemets_doubles(MotShell& m, unsigned imbrication) {
  // A single quote is a plain character here; a backslash quotes only
  // $ ` " \ (a backslash-newline was removed already).
  for (char c = voir(); c != '\0'; c = voir()) {
    if (c == '"') {
      ++i;
      return;
    }
    if (c == '\\' && i + 1 < s.size() && std::string_view("$`\"\\").find(s[i + 1]) != std::string_view::npos) {
      ajouter_litteral(m, s[i + 1]);
      i += 2;
    } else if (c == '$') {
      dollar(m, imbrication, true);
    } else if (c == '`') {
      accent_grave(m, imbrication, true);
    } else {
      ajouter_litteral(m, c);
      ++i;
    }
  }
  incertain();  // the quote never closes: sh refuses the line
}

// ${NAME%pattern}, ${NAME%%pattern}, ${NAME#pattern}, ${NAME##pattern}
// whose pattern is plain text and wildcards: the mark of the name, then
// "\x03", the operator and the pattern in glob form; "" for any other.
std::string marque_de_coupe(std::string_view dedans) {
  std::size_t k = 0;
  while (k < dedans.size() && (lettre(dedans[k]) || (k > 0 && chiffre(dedans[k])))) ++k;
  if (k == 0 || k == dedans.size() || (dedans[k] != '%' && dedans[k] != '#')) return {};
  std::size_t op = k + 1;
  if (op < dedans.size() && dedans[op] == dedans[k]) ++op;
  const std::string_view motif = dedans.substr(op);
  for (const char c : motif)
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("$`'\"\\{}").find(c) != std::string_view::npos)
      return {};
  std::string marque(dedans.substr(0, op));
  marque.insert(k, 1, '\x03');
  marque += motif;
  return marque;
}

void Lecteur::dollar(MotShell& m, unsigned imbrication, bool cite) {
  const std::size_t debut = i;
  ++i;
  const char c = voir();
  std::string nom;  // of $NAME or ${NAME}, "$" for $$; empty for any other expansion
  if (c == '(' && suivant() == '(') {
    passer_paire();
    arithmetique(imbrication);
  } else if (c == '(') {
    ++i;
    substitution(imbrication);
  } else if (c == '{') {
    ++i;
    const std::size_t d = i;
    parametre(imbrication, cite);
    if (!arrete() && i > d) {
      std::string dedans = sans_continuations(s.substr(d, i - 1 - d));
      if (nom_variable_shell(dedans) || dedans == "$") {
        nom = std::move(dedans);
      } else {
        nom = marque_de_coupe(dedans);
      }
    }
  } else if (lettre(c)) {
    const std::size_t d = i;
    while (lettre(voir()) || chiffre(voir())) ++i;
    nom = sans_continuations(s.substr(d, i - d));
  } else if (chiffre(c) || (c != '\0' && std::string_view("@*#?-$!").find(c) != std::string_view::npos)) {
    if (c == '$') nom = "$";
    ++i;
  } else {
    // $'…' and $"…" are bash's quotes; dash reads a plain '$' then a quote.
    if ((c == '\'' || c == '"') && !cite) douteux();
    ajouter_litteral(m, '$');
    return;
  }
  marquer_expansion(m, nom, cite);
  m.expansion = true;
  if (!cite) m.non_citee = true;
  ajouter_expansion(m.texte, s.substr(debut, std::min(i, s.size()) - debut));
}

void Lecteur::parametre(unsigned imbrication, bool cite) {
  // ${…} up to its '}': a bare '{' does not nest, only "${" does. Inside
  // double quotes a single quote is a plain character, and a double quote
  // is read differently from one shell to another.
  const Expansion garde(*this);
  if (!garde.ouverte) return;
  MotShell ignore;
  for (char c = voir(); c != '\0'; c = voir()) {
    if (c == '}') {
      ++i;
      return;
    }
    if (c == '\\') {
      sauter_deux();
    } else if (c == '\'' && !cite) {
      guillemets_simples(ignore);
    } else if (c == '"' && !cite) {
      ++i;
      guillemets_doubles(ignore, imbrication);
    } else if (c == '"') {
      douteux();
      ++i;
    } else if (c == '$') {
      dollar(ignore, imbrication, cite);
    } else if (c == '`') {
      accent_grave(ignore, imbrication, cite);
    } else {
      ++i;
    }
  }
  incertain();
}

void Lecteur::arithmetique(unsigned imbrication) {
  // $((…)) up to the "))" that closes it; expansions inside run. A quote
  // there is a plain character to dash, and an error to its arithmetic.
  const Expansion garde(*this);
  if (!garde.ouverte) return;
  MotShell ignore;
  int profondeur = 0;
  for (char c = voir(); c != '\0'; c = voir()) {
    if (c == '\'' || c == '"') {
      douteux();
      ++i;
    } else if (c == '\\') {
      sauter_deux();
    } else if (c == '$') {
      dollar(ignore, imbrication, true);
    } else if (c == '`') {
      accent_grave(ignore, imbrication, true);
    } else if (c == '(') {
      ++profondeur;
      ++i;
    } else if (c == ')' && profondeur > 0) {
      --profondeur;
      ++i;
    } else if (c == ')') {
      if (suivant() != ')') return incertain();  // $((a) b): bash reads a command, dash an error
      passer_paire();
      return;
    } else {
      ++i;
    }
  }
  incertain();
}

void Lecteur::substitution(unsigned imbrication) {
  // $(…): a list read to its ')', one level deeper.
  if (!descendre()) return;
  Lecteur interieur{s, sortie, this->interieur(), i};
  interieur.liste(imbrication + 1, Fin::parenthese);
  if (!interieur.heredocs.empty()) douteux();  // a body after the ')': shells differ
  i = interieur.i;
}

void Lecteur::accent_grave(MotShell& m, unsigned imbrication, bool cite) {
  // `…`: a backslash keeps its meaning except before $, ` and \ (and " inside
  // double quotes); the contents are then read as a command line.
  const std::size_t debut = i;
  std::string interieur;
  std::size_t j = i + 1;
  for (; j < s.size() && s[j] != '`'; ++j) {
    if (s[j] == '\\' && j + 1 < s.size() && s[j + 1] == '\n') {  // removed before the contents are read
      ++j;
      continue;
    }
    if (s[j] == '\\' && j + 1 < s.size() &&
        (s[j + 1] == '`' || s[j + 1] == '\\' || s[j + 1] == '$' || (cite && s[j + 1] == '"'))) {
      interieur += s[++j];
      continue;
    }
    interieur += s[j];
  }
  if (j >= s.size()) return incertain();
  i = j + 1;
  marquer_expansion(m, {}, cite);
  m.expansion = true;
  if (!cite) m.non_citee = true;
  for (std::size_t k = debut; k < i; ++k) {  // as written, but for the backslash-newlines
    if (s[k] == '\\' && k + 1 < i) {
      if (s[k + 1] != '\n') m.texte.append(s.substr(k, 2));
      ++k;
      continue;
    }
    m.texte += s[k];
  }
  if (descendre()) lire_texte_imbrique(interieur, sortie, this->interieur(), imbrication + 1);
}

// ---- Here-documents ----

void Lecteur::delimiteur(CommandeShell& commande, const std::string& op, unsigned imbrication) {
  // dash takes the delimiter literally but for quote removal: no
  // expansion, and a backslash-newline is removed, not a quote. A '$' or a
  // '`' there is read one way by dash and another by bash: uncertain.
  MotShell cible;
  bool cite = false;
  for (char c = voir(); c != '\0' && !fin_de_mot(c); c = voir()) {
    if (c == '\'') {
      cite = true;
      guillemets_simples(cible);
    } else if (c == '"') {
      cite = true;
      const auto f = s.find('"', i + 1);
      if (f == std::string_view::npos) return incertain();
      const std::string_view dedans = s.substr(i + 1, f - i - 1);
      if (dedans.find_first_of("$`\\") != std::string_view::npos) douteux();
      ajouter_litteral(cible, dedans);
      i = f + 1;
    } else if (c == '\\') {
      cite = true;
      if (i + 1 < s.size()) ajouter_litteral(cible, s[i + 1]);
      sauter_deux();
    } else {
      if (c == '$' || c == '`') douteux();
      ajouter_litteral(cible, c);
      ++i;
    }
  }
  const std::size_t corps = sortie.heredocs.size();
  sortie.heredocs.push_back({{}, cite});
  heredocs.push_back({cible.texte, cite, op == "<<-", imbrication, corps});
  commande.redirections.push_back({op, std::move(cible), corps});
}

// The line ends with an unescaped backslash: in an unquoted body it joins
// the next line, which is then never the delimiter.
bool continuee(std::string_view ligne) {
  std::size_t n = 0;
  while (n < ligne.size() && ligne[ligne.size() - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

void Lecteur::corps_heredoc(const HereDoc& h) {
  // The body runs to a line that is exactly the delimiter.
  const std::size_t debut = i;
  std::size_t fin_corps = s.size();
  bool jointe = false;
  // bash joins continued lines before it looks for the delimiter, dash
  // does not: a joined line equal to the delimiter ends the body for bash only.
  std::string jointes;
  while (i < s.size()) {
    std::size_t f = s.find('\n', i);
    if (f == std::string_view::npos) f = s.size();
    std::string_view ligne = s.substr(i, f - i);
    const std::size_t suite = std::min(f + 1, s.size());
    if (h.tabs)
      while (!ligne.empty() && ligne[0] == '\t') ligne.remove_prefix(1);
    if (ligne == h.delimiteur && !jointe) {
      fin_corps = i;
      i = suite;
      break;
    }
    if (!jointe) jointes.clear();
    jointes += ligne;
    if (jointe && jointes == h.delimiteur) douteux();
    jointe = !h.cite && continuee(ligne);
    if (jointe) jointes.pop_back();
    i = suite;
  }
  if (fin_corps > debut) sortie.heredocs[h.corps].texte = s.substr(debut, fin_corps - debut);
  if (!h.cite && fin_corps > debut && descendre())
    lire_corps_developpe(s.substr(debut, fin_corps - debut), sortie, interieur(), h.imbrication);
}

void Lecteur::lire_heredocs() {
  // The bodies follow the line that announced them, in order.
  auto attente = std::move(heredocs);
  heredocs.clear();
  for (const auto& h : attente) corps_heredoc(h);
}

// ---- Redirections ----

std::string Lecteur::operateur_redirection() {
  // The longest operator at '<' or '>' (continuations may split it).
  std::string op(1, voir());
  ++i;
  const char c = voir();
  if (op == "<" && (c == '<' || c == '>' || c == '&')) {
    op += c;
    ++i;
    if (op == "<<" && (voir() == '-' || voir() == '<')) {
      op += voir();
      ++i;
    }
  } else if (op == ">" && (c == '>' || c == '|' || c == '&')) {
    op += c;
    ++i;
  }
  return op;
}

MotShell Lecteur::substitution_processus(unsigned imbrication) {
  // <(…) or >(…): bash's, a syntax error to dash. Its contents are read
  // as a command line; the line stays uncertain.
  douteux();
  passer_paire();
  MotShell m;
  m.expansion = m.non_citee = m.processus = true;
  m.texte = "<(…)";
  substitution(imbrication);
  return m;
}

bool Lecteur::redirection(CommandeShell& commande, unsigned imbrication) {
  if ((voir() == '<' || voir() == '>') && suivant() == '(') {
    commande.mots.push_back(substitution_processus(imbrication));
    return true;
  }
  std::string op = operateur_redirection();
  while (blanc(voir())) ++i;
  if ((voir() == '<' || voir() == '>') && suivant() == '(') {  // done < <(find …)
    commande.redirections.push_back({op, substitution_processus(imbrication)});
    return true;
  }
  if (fin() || fin_de_mot(voir()) || voir() == '#') {
    incertain();  // a redirection without its target
    return false;
  }
  if (op == "<<<") douteux();  // a here-string: bash's
  if (op == "<<" || op == "<<-") {
    delimiteur(commande, op, imbrication);
    return true;
  }
  MotShell cible;
  lire_mot(cible, imbrication);
  // >&word and <&word take a descriptor: dash refuses anything else.
  if ((op == ">&" || op == "<&") &&
      !(cible.litteral() && (cible.texte == "-" || (!cible.texte.empty() &&
                                                    cible.texte.find_first_not_of("0123456789") == std::string::npos))))
    douteux();
  commande.redirections.push_back({std::move(op), std::move(cible)});
  return true;
}

// ---- Lists and commands ----

// The words after a keyword that names or matches rather than runs.
enum class Attente : std::uint8_t { commande, nom, nom_for, in_for, liste_for, sujet_case, in_case };

struct EtatListe {
  CommandeShell commande;
  // The `garde` of the command being read: set by "&&", kept along a
  // pipeline, dropped by every other separator.
  std::size_t garde = kAucun;
  bool negation = false;  // the pipeline being read began with "!"
  // A "||" stands earlier in the and-or list: what follows a later "&&"
  // may run though the command before it did not (a || cd D && c).
  bool ou = false;
  // Loops whose "do" is awaited (a for loop's index, kAucun for while and
  // until), and bodies open: the loop's index and its first command.
  std::vector<std::size_t> boucles_sans_corps;
  std::vector<std::pair<std::size_t, std::size_t>> corps_ouverts;
  Attente attente = Attente::commande;
  std::size_t boucle = 0;  // the for loop whose words are being read, in `boucles`
  std::vector<bool> motifs_case;  // one per open case: true while its patterns are read
  // After a pattern's '(' or '|' the next word is a pattern, even "esac":
  // dash looks for keywords only where a pattern list may begin.
  bool motif_suit = false;
  bool dans_motifs() const { return !motifs_case.empty() && motifs_case.back(); }
};

// The text dash recognises words in: it removes every backslash-newline
// first, so i\<newline>f is the keyword if, and x\<newline>=1 an assignment.
std::string sans_continuations(std::string_view brut) {
  std::string t;
  for (std::size_t k = 0; k < brut.size(); ++k) {
    if (brut[k] == '\\' && k + 1 < brut.size()) {
      if (brut[k + 1] != '\n') t += brut.substr(k, 2);
      ++k;
    } else {
      t += brut[k];
    }
  }
  return t;
}

// Ends the command being read; true when there was one, then the last of
// `sortie.commandes`.
bool terminer(AnalyseShell& sortie, EtatListe& e, unsigned imbrication) {
  auto& c = e.commande;
  const bool vide = c.mots.empty() && c.affectations.empty() && c.redirections.empty();
  // A pipe's right side may start after line feeds ("a |\n b").
  const bool alimentee = vide && c.alimentee;
  c.garde = e.garde;
  if (!vide) sortie.commandes.push_back(std::move(c));
  c = {};
  c.imbrication = imbrication;
  c.alimentee = alimentee;
  e.attente = Attente::commande;
  return !vide;
}

// A word where a command may begin: a keyword, an assignment, or a word of
// the command. False when it was consumed as something else.
bool mot_cle(std::string_view brut, EtatListe& e, AnalyseShell& sortie) {
  if (brut == "while" || brut == "until") e.boucles_sans_corps.push_back(kAucun);
  if (brut == "!") e.negation = true;
  if (brut == "do") {
    // The body of the loop whose header was read last, from here.
    std::size_t boucle = kAucun;
    if (!e.boucles_sans_corps.empty()) {
      boucle = e.boucles_sans_corps.back();
      e.boucles_sans_corps.pop_back();
    }
    e.corps_ouverts.emplace_back(boucle, sortie.commandes.size());
  }
  if (brut == "done" && !e.corps_ouverts.empty()) {
    const auto [boucle, debut] = e.corps_ouverts.back();
    e.corps_ouverts.pop_back();
    if (boucle != kAucun) {
      sortie.boucles[boucle].debut_corps = debut;
      sortie.boucles[boucle].fin_corps = sortie.commandes.size();
    }
  }
  if (parmi(brut, {"if", "then", "else", "elif", "fi", "do", "done", "while", "until", "!", "{", "}"})) return true;
  // bash's function, select and coproc are programs to dash: read as bash
  // reads them, every command inside is seen either way.
  if (brut == "coproc") return true;
  if (brut == "for" || brut == "select") {
    e.attente = Attente::nom_for;
    return true;
  }
  if (brut == "case") {
    e.attente = Attente::sujet_case;
    return true;
  }
  if (brut == "function") {
    e.attente = Attente::nom;
    return true;
  }
  // bash's test keyword: what follows is read differently by the two shells.
  if (brut == "[[") sortie.incertain = true;
  return false;
}

// The words of for and case: consumed (true) or a command word (false).
// A loop's variable and words are kept: what they hold is what the
// variable takes.
bool mot_attendu(std::string_view brut, bool nu, MotShell& m, EtatListe& e, AnalyseShell& sortie) {
  switch (e.attente) {
    case Attente::nom:
      e.attente = Attente::commande;
      return true;
    case Attente::nom_for:
      e.attente = Attente::in_for;
      e.boucle = sortie.boucles.size();
      sortie.boucles.push_back({std::string(brut), {}, false});
      sortie.boucles.back().garde = e.garde;
      e.boucles_sans_corps.push_back(e.boucle);
      return true;
    case Attente::in_for:
      e.attente = Attente::commande;
      if (nu && brut == "in") {
        e.attente = Attente::liste_for;
        sortie.boucles[e.boucle].liste = true;
        return true;
      }
      return false;
    case Attente::liste_for:
      // The words' substitutions were read; the words run nothing.
      sortie.boucles[e.boucle].mots.push_back(std::move(m));
      return true;
    case Attente::sujet_case:
      e.attente = Attente::in_case;
      return true;
    case Attente::in_case:
      e.attente = Attente::commande;
      if (nu && brut == "in") {
        e.motifs_case.push_back(true);
        return true;
      }
      return false;
    case Attente::commande:
      return false;
  }
  return false;
}

void Lecteur::liste(unsigned imbrication, Fin fin_liste, std::size_t garde) {
  if (niveau >= kNiveauMax) return incertain();
  EtatListe e;
  e.commande.imbrication = imbrication;
  e.garde = garde;
  auto separateur = [&] { return terminer(sortie, e, imbrication); };

  for (char c = voir(); c != '\0'; c = voir()) {
    if (blanc(c)) {
      ++i;
    } else if (c == '#') {  // a comment runs to the end of the line
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '\n') {
      ++i;
      // case WORD and for NAME may be followed by line feeds (and comments)
      // before their "in".
      const Attente attente = e.attente;
      separateur();
      e.garde = kAucun;
      e.negation = e.ou = false;
      if (attente == Attente::in_case || attente == Attente::in_for) e.attente = attente;
      lire_heredocs();
    } else if (c == ';') {
      ++i;
      if (voir() == ';' || voir() == '&') {  // ;; ends a case item; ;& and ;;& are bash's
        if (voir() == '&') douteux();
        ++i;
        if (voir() == '&') {
          douteux();
          ++i;
        }
        if (!e.motifs_case.empty()) e.motifs_case.back() = true;
      }
      separateur();
      e.garde = kAucun;
      e.negation = e.ou = false;
    } else if (c == '&' && suivant() == '>') {
      // bash's &>file; dash runs "cmd &" then ">file …". Both agree only
      // when nothing follows the target.
      const bool vide = e.commande.mots.empty() && e.commande.affectations.empty();
      const std::size_t avant = e.commande.redirections.size();
      ++i;
      if (!redirection(e.commande, imbrication)) break;
      // &>(…) is a process substitution to bash, a syntax error to dash:
      // no redirection was added then, and the line is uncertain.
      if (e.commande.redirections.size() == avant) continue;
      while (blanc(voir())) ++i;
      const char apres = voir();
      if (vide || !(apres == '\0' || apres == '\n' || apres == ';' || apres == '&' || apres == '|' || apres == ')'))
        douteux();
      e.commande.redirections.back().operateur.insert(0, "&");
    } else if (c == '&' || c == '|') {
      const bool tube = c == '|' && suivant() != '|' && suivant() != '&';
      ++i;
      const bool double_ = voir() == c;
      if (double_) {
        ++i;
      } else if (c == '|' && voir() == '&') {  // |& is bash's
        douteux();
        ++i;
      }
      if (e.dans_motifs()) {  // a|b) in a case pattern
        e.motif_suit = true;
      } else {
        const bool pousse = separateur();
        e.commande.alimentee = tube;
        if (c == '&' && double_) {
          // What follows runs where the command before left the shell, if
          // that command stood alone; after a pipeline, where it started.
          // After "! cd D", it runs when the move failed.
          const CommandeShell* avant = pousse && !e.negation && !e.ou ? &sortie.commandes.back() : nullptr;
          e.garde = !avant ? kAucun : avant->alimentee ? avant->garde : sortie.commandes.size() - 1;
        } else if (!tube) {
          e.garde = kAucun;
        }
        if (!tube) e.negation = false;
        if (c == '|' && double_) e.ou = true;
        if (c == '&' && !double_) e.ou = false;
      }
    } else if (c == '(') {
      ++i;
      if (e.dans_motifs() && e.commande.mots.empty()) {  // (pattern)
        e.motif_suit = true;
        continue;
      }
      separateur();
      if (!descendre()) break;
      Lecteur interieur{s, sortie, this->interieur(), i};
      interieur.liste(imbrication, Fin::parenthese, e.garde);
      i = interieur.i;
      heredocs.insert(heredocs.end(), interieur.heredocs.begin(), interieur.heredocs.end());
    } else if (c == ')') {
      ++i;
      if (e.dans_motifs()) {  // end of a case pattern: commands follow
        e.motifs_case.back() = false;
        e.motif_suit = false;
        e.commande = {};
        e.commande.imbrication = imbrication;
        continue;
      }
      separateur();
      if (fin_liste == Fin::parenthese) return;
      return incertain();  // a ')' that closes nothing
    } else if (c == '<' || c == '>') {
      if (!redirection(e.commande, imbrication)) break;
    } else {
      const std::size_t debut = i;
      MotShell m;
      lire_mot(m, imbrication);
      if (arrete()) break;
      const std::string brut = sans_continuations(s.substr(debut, i - debut));
      // 2>f: a single digit belongs to the redirection that follows (dash
      // reads 10>f as the word 10, then >f).
      if ((voir() == '<' || voir() == '>') && brut.size() == 1 && chiffre(brut[0])) continue;
      const bool nu = m.litteral() && brut == m.texte;  // written without quotes or escapes
      const bool debut_commande =
          e.commande.mots.empty() && e.commande.affectations.empty() && e.commande.redirections.empty();
      const bool motif_suit = std::exchange(e.motif_suit, false);
      if (nu && brut == "esac" && !e.motifs_case.empty() && !motif_suit && (debut_commande || e.dans_motifs())) {
        e.motifs_case.pop_back();
        continue;
      }
      if (e.dans_motifs() || mot_attendu(brut, nu, m, e, sortie)) continue;
      if (nu && debut_commande && mot_cle(brut, e, sortie)) continue;
      if (e.commande.mots.empty() && affectation_brute(brut)) {
        e.commande.affectations.push_back(std::move(m));
        continue;
      }
      if (e.commande.mots.empty()) e.commande.mots.reserve(mots_avant_separateur(s, debut, "\n;&|()`"));
      e.commande.mots.push_back(std::move(m));
    }
  }
  separateur();
  if (fin_liste == Fin::parenthese) incertain();  // a '(' or '$(' that never closes
}

}  // namespace

bool nom_variable_shell(std::string_view nom) {
  if (nom.empty() || !lettre(nom[0])) return false;
  for (char c : nom)
    if (!lettre(c) && !chiffre(c)) return false;
  return true;
}

AnalyseShell analyser_ligne_shell(std::string_view ligne) {
  AnalyseShell sortie;
  // Each reading of a text, nested ones included, counts against the
  // budget of the line being judged.
  if (ligne.size() > kTailleMax || ligne.find('\0') != std::string_view::npos || !depenser(ligne.size())) {
    sortie.incertain = true;
    return sortie;
  }
  // A command ends at one of these: about one command per separator
  // outside quotes (a quoted text read again, as sh -c's, reserves its own).
  // Reserved, a line of 130,000 commands is not grown a doubling at a time,
  // each step moving every command read so far.
  std::size_t separateurs = 1;
  for (std::size_t k = 0; k < ligne.size(); ++k) {
    const char c = ligne[k];
    if (c == '\'' || c == '"') {
      const std::size_t f = ligne.find(c, k + 1);
      if (f == std::string_view::npos) break;
      k = f;
    } else {
      separateurs += c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '`';
    }
  }
  sortie.commandes.reserve(std::min(separateurs, ligne.size() / 2 + 1));
  Lecteur l{ligne, sortie, 0};
  l.liste(0, Fin::texte);
  if (!l.heredocs.empty()) l.lire_heredocs();
  return sortie;
}

std::size_t mots_avant_separateur(std::string_view s, std::size_t debut, std::string_view separateurs) {
  // A table rather than a search of `separateurs` for each byte: the
  // search was a library call per byte of the line.
  std::array<bool, 256> separe{};
  for (const char c : separateurs) separe[static_cast<unsigned char>(c)] = true;
  std::size_t n = 1;
  for (std::size_t k = debut; k < s.size(); ++k) {
    const char c = s[k];
    if (separe[static_cast<unsigned char>(c)]) break;
    if (c == '\'' || c == '"') {
      const std::size_t f = s.find(c, k + 1);
      if (f == std::string_view::npos) break;
      k = f;
    } else if (blanc(c) && k + 1 < s.size() && !blanc(s[k + 1])) {
      ++n;
    }
  }
  return n;
}
