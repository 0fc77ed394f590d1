#include "classement/lecture_cmd.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "base/texte.hpp"
#include "classement/budget_jugement.hpp"
#include "classement/analyse_shell.hpp"
#include "classement/chemins_sensibles.hpp"

namespace {

// Second readings (call, start, cmd /C, pipes) per line. Each may start
// two more; past this budget the line is uncertain rather than slow.
constexpr unsigned kRelecturesMax = 64;
// Blocks nested deeper than this are not followed (this also bounds the
// recursion on a line of ten thousand '(').
constexpr unsigned kBlocsMax = 32;

bool blanc(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
// What separates the arguments of cmd's own commands (rd, del, if…).
bool delimiteur(char c) { return blanc(c) || c == ',' || c == ';' || c == '='; }
bool nom_car(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}



// The first /C, /K or /R of a cmd command's arguments, glued or not: what
// follows it is the command line the new cmd runs.
std::optional<std::size_t> apres_slash_c(std::string_view arguments, bool guillemets) {
  bool guillemet = false;
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (guillemets && arguments[i] == '"') guillemet = !guillemet;
    if (guillemet || arguments[i] != '/') continue;
    const char l = static_cast<char>(arguments[i + 1] | 0x20);
    if (l == 'c' || l == 'k' || l == 'r') return i + 2;
  }
  return std::nullopt;
}

// call reads its command again: quoted carets are doubled first, so a
// quoted "^" stays as it was.
std::string doubler_carets_cites(std::string_view t) {
  std::string s;
  bool guillemet = false;
  for (char c : t) {
    if (c == '"') guillemet = !guillemet;
    if (guillemet && c == '^') s += '^';
    s += c;
  }
  return s;
}

bool special_hors_guillemets(std::string_view t) {
  bool guillemet = false;
  for (char c : t) {
    if (c == '"') guillemet = !guillemet;
    if (!guillemet && (c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')')) return true;
  }
  return false;
}

struct Lecteur {
  std::string_view s;
  LectureCmd& sortie;
  unsigned niveau;
  unsigned& budget;
  std::size_t i = 0;
  unsigned blocs = 0;
  unsigned conditions = 0;  // ifs being read, each inside the one before (if a if b if c …)

  bool fin() const { return i >= s.size(); }
  char c() const { return s[i]; }
  void incertain() { sortie.incertain = true; }
  // Where a command ends: & and | always, a line feed, and ')' inside a block.
  bool fin_de_commande() const {
    return fin() || c() == '&' || c() == '|' || c() == '\n' || (c() == ')' && blocs > 0);
  }

  void passer_delimiteurs() {
    while (!fin() && (delimiteur(c()) || c() == '@')) ++i;
  }

  // list: pipelines joined by &, &&, || and line feeds.
  void liste() {
    for (;;) {
      passer_delimiteurs();
      if (fin()) return;
      if (c() == ')') {
        if (blocs > 0) return;
        incertain();  // a stray ')' at the start of a command
        ++i;
        continue;
      }
      if (c() == '&' || c() == '|' || c() == '\n') {  // an empty command: cmd refuses the line
        ++i;
        continue;
      }
      pipeline();
      if (fin()) return;
      if (c() == '&' || c() == '\n') {
        ++i;
        if (!fin() && s[i] == '&') ++i;
      } else if (c() == '|' && i + 1 < s.size() && s[i + 1] == '|') {
        i += 2;
      } else if (c() != ')') {
        ++i;
      }
    }
  }

  // pipeline: commands joined by a single '|'. cmd runs each side in a new
  // cmd /C, which reads its text once more.
  void pipeline() {
    std::vector<std::optional<std::size_t>> cotes;  // index of a simple command, or none for a block or an if
    for (;;) {
      cotes.push_back(commande());
      if (!fin() && c() == '|' && !(i + 1 < s.size() && s[i + 1] == '|')) {
        ++i;
        continue;
      }
      break;
    }
    if (cotes.size() < 2) return;
    for (std::size_t k = 0; k < cotes.size(); ++k) {
      const auto& cote = cotes[k];
      if (!cote) {
        incertain();
        continue;
      }
      // Read again only where a second reading can differ from the first:
      // a caret left, an escaped special character, a variable.
      const std::string texte = sortie.commandes[*cote].texte;
      const std::size_t avant = sortie.commandes.size();
      if (static constexpr Octets kSpeciaux{"^&|<>()%!"}; contient_parmi(texte, kSpeciaux)) relire(texte);
      const std::size_t apres = sortie.commandes.size();
      if (k == 0) continue;
      // Every command of this side reads what the side before writes.
      const auto ecrit = cotes[k - 1] ? texte_d_echo(sortie.commandes[*cotes[k - 1]].texte) : std::nullopt;
      alimenter(*cote, ecrit);
      for (std::size_t j = avant; j < apres; ++j) alimenter(j, ecrit);
    }
  }

  // What `echo` writes when the command is one whose text the pipe's new
  // cmd reads as this reading does (no caret, variable or special
  // character left); none otherwise.
  static std::optional<std::string> texte_d_echo(std::string_view texte) {
    const auto premier = premier_mot_cmd(texte);
    if (!premier || premier->cite || minuscules(premier->valeur) != "echo") return std::nullopt;
    if (static constexpr Octets kSpeciaux{"^&|<>()%!\""}; contient_parmi(texte, kSpeciaux)) return std::nullopt;
    // echo drops the one delimiter after its name.
    return std::string(texte.substr(std::min(premier->fin + 1, texte.size())));
  }

  // A command fed by a pipe or by '<'. cmd with no /C, /K or /R runs what
  // it reads: its input is read as a line when the line shows it (an echo
  // before the pipe); any other input is not followed.
  void alimenter(std::size_t indice, const std::optional<std::string>& ecrit) {
    sortie.commandes[indice].alimentee = true;
    const std::string texte = sortie.commandes[indice].texte;
    const auto premier = premier_mot_cmd(texte);
    if (!premier) return;
    const Programme p = programme_de(*premier);
    if (nomme(p, "cmd")) {
      const std::size_t apres_nom = p.court == "cmd" ? fin_du_nom(texte, *premier, p) : premier->fin;
      const std::string_view arguments = std::string_view(texte).substr(apres_nom);
      if (apres_slash_c(arguments, true) || apres_slash_c(arguments, false)) return;
      if (ecrit)
        relire(*ecrit);
      else
        incertain();
    }
  }

  // One command: a block, an if, or a simple command; the index of a simple
  // command in the output.
  std::optional<std::size_t> commande() {
    passer_delimiteurs();
    if (fin_de_commande()) return std::nullopt;
    if (c() == '(') {
      bloc(false);
      return std::nullopt;
    }
    if (mot_cle("if")) {
      si();
      return std::nullopt;
    }
    std::size_t apres = i;
    if (mot_cle("for", &apres)) {
      // for [/d /r /l /f …] %v in (…) do …: a variable or a switch must
      // follow; otherwise cmd refuses the statement and runs none of it
      // (a for written for sh). A real for is not followed.
      std::size_t k = apres;
      while (k < s.size() && (delimiteur(s[k]) || s[k] == '^')) ++k;
      if (k < s.size() && s[k] != '/' && s[k] != '%') {
        passer_instruction();
        return std::nullopt;
      }
      incertain();
    }
    if (mot_cle("else")) incertain();
    return simple();
  }

  // A statement that cmd refuses: nothing of it runs, and reading goes on
  // after it.
  void passer_instruction() {
    bool guillemet = false;
    while (!fin() && c() != '\n') {
      if (c() == '"') guillemet = !guillemet;
      if (!guillemet && (c() == '&' || c() == '|' || (c() == ')' && blocs > 0))) return;
      if (!guillemet && c() == '^' && i + 1 < s.size()) ++i;  // a caret at the very end quotes nothing
      ++i;
    }
  }

  // The keyword at i, in any case and with carets taken off (cmd reads
  // ^i^f as if), followed by something that is no name character; where
  // it ends goes to `fin`.
  bool mot_cle(std::string_view mot, std::size_t* fin = nullptr) const {
    std::string lu;
    std::size_t j = i;
    while (j < s.size() && lu.size() <= mot.size()) {
      const std::size_t k = s[j] == '^' && j + 1 < s.size() ? j + 1 : j;
      if (!nom_car(s[k])) break;
      lu += (s[k] >= 'A' && s[k] <= 'Z') ? static_cast<char>(s[k] | 0x20) : s[k];
      j = k + 1;
    }
    if (lu != mot) return false;
    if (fin) *fin = j;
    return true;
  }

  // A block; `si_alors`: the block of an if, which an else may follow.
  void bloc(bool si_alors) {
    ++i;  // (
    if (blocs + conditions >= kBlocsMax) {
      incertain();
      i = s.size();
      return;
    }
    ++blocs;
    liste();
    --blocs;
    if (fin()) {
      incertain();  // unclosed
      return;
    }
    ++i;  // )
    // Redirections of the block, then the end of the command.
    CommandeCmd redirections{{}, {}, niveau};
    while (!fin()) {
      while (!fin() && blanc(c())) ++i;
      if (fin() || (c() != '<' && c() != '>' && !(c() >= '0' && c() <= '9'))) break;
      std::string ignore;
      if (!redirection(redirections, ignore)) break;
      if (refusee) incertain();
    }
    if (!redirections.cibles.empty()) sortie.commandes.push_back(std::move(redirections));
    if (!fin_de_commande() && !(si_alors && mot_cle("else"))) {
      incertain();  // text glued after a block
      simple();
    }
  }

  // A word of an if condition: up to a delimiter or a special character,
  // quotes grouping, carets escaping. The character that ended it stays.
  std::string jeton() {
    while (!fin() && blanc(c())) ++i;
    std::string t;
    bool guillemet = false;
    while (!fin()) {
      const char x = c();
      if (x == '\n') break;
      if (x == '"') guillemet = !guillemet;
      if (!guillemet) {
        if (delimiteur(x) || x == '&' || x == '|' || x == '<' || x == '>' || x == '(' || x == ')') break;
        if (x == '^') {
          if (i + 1 >= s.size() || s[i + 1] == '\n') {
            incertain();
            ++i;
            break;
          }
          t += s[i + 1];
          i += 2;
          continue;
        }
      }
      t += x;
      ++i;
    }
    return t;
  }

  // if [/i] [not] (exist X | defined X | errorlevel N | cmdextversion N |
  // A==B | A op B) command [else command]. Only the plain forms are read;
  // a condition written otherwise makes the line uncertain, since where its
  // command starts is then not known.
  void si() {
    // An if's command may be another if: nested as blocks are, and bounded
    // with them.
    if (blocs + conditions >= kBlocsMax) {
      incertain();
      i = s.size();
      return;
    }
    ++conditions;
    si_lu();
    --conditions;
  }
  void si_lu() {
    mot_cle("if", &i);
    std::string t = minuscules(jeton());
    if (t == "/i") t = minuscules(jeton());
    if (t == "not") t = minuscules(jeton());
    if (t == "exist" || t == "defined" || t == "errorlevel" || t == "cmdextversion") {
      if (jeton().empty()) incertain();
    } else {
      if (t.empty() || (!fin() && c() != '=' && !blanc(c()))) incertain();
      while (!fin() && blanc(c())) ++i;
      if (i + 1 < s.size() && s[i] == '=' && s[i + 1] == '=') {
        i += 2;
      } else {
        const std::string op = minuscules(jeton());
        if (op != "equ" && op != "neq" && op != "lss" && op != "leq" && op != "gtr" && op != "geq") {
          passer_instruction();  // no comparison: cmd refuses the if (one written for sh)
          return;
        }
      }
      if (!fin() && c() == '=') incertain();
      if (jeton().empty()) incertain();
    }
    if (fin() || !blanc(c())) incertain();  // the condition must end at a blank
    passer_delimiteurs();
    if (fin_de_commande()) {
      incertain();  // no command
      return;
    }
    if (c() != '(') {
      commande();
      return;
    }
    bloc(true);
    while (!fin() && blanc(c())) ++i;
    if (mot_cle("else", &i)) commande();
  }

  // A redirection at i (an optional handle digit already checked by the
  // caller), its target added to the command. False when i holds none.
  // Without a target (or before another '<', as in sh's <<EOF) cmd refuses
  // the statement: `refusee` is then set. A target that begins with one of
  // ( ) , ; = is not one the word reader reads: cmd passes over , ; = and
  // writes to a file named "(" (seen under wine: `rd /s /q x >,f` and
  // `rd /s /q x >(` run rd), so the line is uncertain.
  bool refusee = false;
  bool entree_lue = false;  // a '<' gave the command its input
  bool redirection(CommandeCmd& commande, std::string& texte) {
    std::size_t j = i;
    if (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j >= s.size() || (s[j] != '<' && s[j] != '>')) return false;
    const char sens = s[j++];
    if (sens == '>' && j < s.size() && s[j] == '>') ++j;
    i = j;
    if (!fin() && c() == '&') {  // 2>&1: a handle, no file
      ++i;
      if (fin() || !(c() >= '0' && c() <= '9')) incertain();
      while (!fin() && c() >= '0' && c() <= '9') ++i;
      texte += ' ';
      return true;
    }
    std::string cible = jeton();
    if (cible.empty() && !fin_de_commande() && c() != '<' && c() != '>') {
      incertain();
      for (; !fin() && !fin_de_commande() && (delimiteur(c()) || c() == '(' || c() == ')'); ++i)
        if (!delimiteur(c())) cible += c();
      cible += jeton();
    } else if (!cible.empty() && std::string_view("(),;=").find(cible[0]) != std::string_view::npos) {
      incertain();  // ^, or ^( : the caret made plain what cmd passes over
    }
    std::string sans;
    for (char x : cible)
      if (x != '"') sans += x;
    if (cible.empty()) refusee = true;
    if (sens == '<') entree_lue = true;
    commande.cibles.push_back(std::move(sans));
    texte += ' ';
    return true;
  }

  // Where the simple command at i ends, quotes and carets read as
  // `simple` reads them and redirections taken as text: its text is no
  // longer than what stands before.
  std::size_t fin_de_simple() const {
    bool guillemet = false;
    std::size_t j = i;
    for (; j < s.size() && s[j] != '\n'; ++j) {
      if (s[j] == '"') guillemet = !guillemet;
      if (guillemet) continue;
      if (s[j] == '&' || s[j] == '|' || (s[j] == ')' && blocs > 0)) break;
      if (s[j] == '^') ++j;
    }
    return std::min(j, s.size());
  }

  // A simple command up to its end: carets off, redirections out.
  std::optional<std::size_t> simple() {
    CommandeCmd commande{{}, {}, niveau};
    refusee = false;
    entree_lue = false;
    std::string& t = commande.texte;
    // Reserved to where the command ends: a command of half a megabyte
    // grown a doubling at a time touched twice its memory.
    t.reserve(fin_de_simple() - i);
    bool guillemet = false;
    while (!fin()) {
      const char x = c();
      if (x == '\n') break;
      if (guillemet) {
        if (x == '"') guillemet = false;
        t += x;
        ++i;
        continue;
      }
      if (fin_de_commande()) break;
      if (x == '"') {
        guillemet = true;
        t += x;
        ++i;
        continue;
      }
      if (x == '^') {
        if (i + 1 >= s.size()) {
          ++i;
          continue;
        }
        if (s[i + 1] == '\n') {
          incertain();  // a caret before a line break joins the lines in ways not followed
          i += 2;
          continue;
        }
        t += s[i + 1];
        i += 2;
        continue;
      }
      if (x == '<' || x == '>') {
        redirection(commande, t);
        if (refusee) break;
        continue;
      }
      if (x >= '0' && x <= '9' && i + 1 < s.size() && (s[i + 1] == '<' || s[i + 1] == '>') &&
          (t.empty() || delimiteur(t.back()))) {
        redirection(commande, t);  // 2>x: the digit is the handle
        if (refusee) break;
        continue;
      }
      t += x;
      ++i;
    }
    if (refusee) {
      passer_instruction();
      return std::nullopt;
    }
    sortie.commandes.push_back(std::move(commande));
    const std::size_t indice = sortie.commandes.size() - 1;
    const bool entree = entree_lue;
    secondes_lectures(indice);
    // call and start hand the input on to the command they run.
    if (entree)
      for (std::size_t j = indice, fin = sortie.commandes.size(); j < fin; ++j) alimenter(j, std::nullopt);
    return indice;
  }

  // call, start and cmd hand their command to a second reading.
  void secondes_lectures(std::size_t indice) {
    const auto premier = premier_mot_cmd(sortie.commandes[indice].texte);
    if (!premier) return;
    const Programme p = programme_de(*premier);
    sortie.commandes[indice].premier = premier;
    sortie.commandes[indice].programme = p;
    if (p.court != "call" && p.court != "start" && !nomme(p, "forfiles") && !nomme(p, "cmd")) return;
    // The second readings add commands to the output, which may move this
    // one's text: they read a copy.
    const std::string texte = sortie.commandes[indice].texte;
    const std::size_t apres_nom = fin_du_nom(texte, *premier, p);
    // The other words only for the programs that read them.
    const std::vector<Mot> mots =
        p.court == "start" || nomme(p, "forfiles") ? mots_apres_premier_cmd(texte) : std::vector<Mot>{*premier};
    const std::string_view reste = std::string_view(texte).substr(apres_nom);
    if (p.court == "call") {
      // call reads its text once more (carets, variables); separators and
      // redirections that an escape had made plain are not followed then.
      if (special_hors_guillemets(reste)) {
        incertain();
      } else {
        const std::string doublee = doubler_carets_cites(reste);
        relire(doublee);
        // Not every cmd doubles them (wine's does not): the quoted carets
        // then go at the next reading, and what they hid shows.
        if (doublee.size() != reste.size()) relire(reste);
      }
    } else if (p.court == "start") {
      // start [title] [switches] command: an internal command runs in a new
      // cmd, which reads it again. A quoted first word may be the title or
      // the command; a switch may take the next word as its value.
      std::size_t k = 1;
      if (k < mots.size() && mots[k].cite) {
        relire(std::string_view(texte).substr(mots[k].debut));
        ++k;
      }
      bool valeur = false;
      for (; k < mots.size(); ++k) {
        if (mots[k].valeur.starts_with("/")) {
          const std::string sw = minuscules(mots[k].valeur);
          valeur = sw == "/d" || sw == "/node" || sw == "/affinity" || sw == "/machine";
          continue;
        }
        relire(std::string_view(texte).substr(mots[k].debut));
        if (!valeur) break;
        valeur = false;  // that word may have been the switch's value
      }
    }
    if (nomme(p, "forfiles")) {
      // forfiles /c "command": run for each file, after its own
      // replacements (@file…, and 0xHH for any character).
      for (std::size_t k = 1; k < mots.size(); ++k) {
        const std::string sw = minuscules(mots[k].valeur);
        if (!sw.starts_with("/c")) continue;
        const std::string commande = sw.size() > 2 ? mots[k].valeur.substr(2)
                                     : k + 1 < mots.size() ? mots[k + 1].valeur : std::string();
        if (minuscules(commande).find("0x") != std::string::npos)
          incertain();
        else
          relire(commande);
      }
    }
    if (nomme(p, "cmd")) {
      const std::string_view arguments = std::string_view(texte).substr(p.court == "cmd" ? apres_nom : mots[0].fin);
      // The switch as cmd finds it, and the first one whatever the quotes.
      const auto cite = apres_slash_c(arguments, true), brut = apres_slash_c(arguments, false);
      if (cite) relire_apres_cmd(arguments.substr(*cite));
      if (brut && brut != cite) relire_apres_cmd(arguments.substr(*brut));
    }
  }

  // cmd /C drops the first and the last quote of its command in most
  // cases and keeps them in a few: both readings are taken.
  void relire_apres_cmd(std::string_view commande) {
    relire(commande);
    std::size_t debut = 0;
    while (debut < commande.size() && blanc(commande[debut])) ++debut;
    if (debut < commande.size() && commande[debut] == '"') {
      std::string sans(commande.substr(debut + 1));
      if (auto dernier = sans.rfind('"'); dernier != std::string::npos) sans.erase(dernier, 1);
      relire(sans);
    }
  }

  void relire(std::string_view texte);
};

void lire(std::string_view texte, LectureCmd& sortie, unsigned niveau, unsigned& budget) {
  // Each second reading counts against the judged line's budget too: a
  // line whose readings nest cannot make the reader go over it again and
  // again.
  if (niveau >= kProfondeurMax || texte_long_trop_profond(texte, niveau) || !depenser(texte.size())) {
    sortie.incertain = true;  // not followed
    return;
  }
  // cmd expands %NAME% before it reads the line (an unset name stays as it
  // is, and call expands it once more), and !NAME! when delayed expansion
  // is on, which the registry can turn on for every cmd: a value the
  // reader does not know could hold any command. A carriage return is
  // dropped before reading.
  // The text is read where it stands unless it holds a carriage return.
  std::string sans_retours;
  std::string_view ligne = texte;
  if (texte.find('\r') != std::string_view::npos) {
    sans_retours.reserve(texte.size());
    for (char c : texte)
      if (c != '\r') sans_retours += c;
    ligne = sans_retours;
  }
  if (ligne.find('!') != std::string_view::npos) sortie.incertain = true;
  if (std::count(ligne.begin(), ligne.end(), '%') >= 2) sortie.incertain = true;
  // cmd never receives a NUL: the line is handed to it as a string that
  // ends there, so only the text before it runs, and that text may read
  // otherwise than the whole (type .env, a NUL, then .example). Such a
  // line is not followed, as the shell reading follows none.
  if (ligne.find('\0') != std::string_view::npos) sortie.incertain = true;
  Lecteur l{ligne, sortie, niveau, budget};
  l.liste();
}

void Lecteur::relire(std::string_view texte) {
  if (budget == 0) {
    sortie.incertain = true;
    return;
  }
  --budget;
  lire(texte, sortie, niveau + 1, budget);
}

bool separe_les_mots(char c, bool tous_delimiteurs) { return tous_delimiteurs ? delimiteur(c) : blanc(c); }

}  // namespace

// Words at cmd's delimiters (and U+00A0, which the console's code page
// writes as its blank 0xFF), or at blanks only, as a program's C runtime
// splits its command line. Quotes group and are removed. The words up to
// `limite` of them, without counting against the budget.
namespace {

std::vector<Mot> decouper_sans_budget(std::string_view t, bool tous_delimiteurs, std::size_t limite) {
  std::vector<Mot> mots;
  // About one word per separator run: reserved at once, since growing a
  // command of 260,000 words a doubling at a time moved each word twice.
  std::size_t separations = 1;
  for (std::size_t i = 0; i + 1 < t.size() && separations < limite; ++i)
    if (separe_les_mots(t[i], tous_delimiteurs) && !separe_les_mots(t[i + 1], tous_delimiteurs)) ++separations;
  mots.reserve(separations);
  std::optional<Mot> m;
  bool guillemet = false;
  // The length of the separator at i outside quotes, 0 when there is none.
  auto separateur = [&](std::size_t i) -> std::size_t {
    if (separe_les_mots(t[i], tous_delimiteurs)) return 1;
    return tous_delimiteurs && t[i] == '\xC2' && i + 1 < t.size() && t[i + 1] == '\xA0' ? 2 : 0;
  };
  auto finir = [&](std::size_t i) {
    if (!m) return;
    m->fin = i;
    mots.push_back(std::move(*m));
    m.reset();
  };
  for (std::size_t i = 0; i < t.size() && mots.size() < limite;) {
    std::size_t n = guillemet ? 0 : separateur(i);
    if (n) {
      finir(i);
      i += n;
      continue;
    }
    if (!m) m = Mot{i, i, {}, false};
    if (t[i] == '"') {
      guillemet = !guillemet;
      m->cite = true;
      ++i;
      continue;
    }
    // The word's characters up to the next quote or separator at once,
    // and that separator.
    const std::size_t debut = i;
    for (++i; i < t.size() && t[i] != '"' && (guillemet || (n = separateur(i)) == 0);) ++i;
    if (i - debut == 1)
      m->valeur += t[debut];
    else
      m->valeur.append(t.substr(debut, i - debut));
    if (n) {
      finir(i);
      i += n;
    }
  }
  if (m && mots.size() < limite) {
    m->fin = t.size();
    mots.push_back(std::move(*m));
  }
  return mots;
}

}  // namespace

std::vector<Mot> decouper(std::string_view t, bool tous_delimiteurs) {
  if (!depenser(t.size())) return {};  // the line is judged uncertain as a whole
  return decouper_sans_budget(t, tous_delimiteurs, SIZE_MAX);
}

std::optional<Mot> premier_mot_cmd(std::string_view t) {
  if (!depenser(t.size())) return std::nullopt;
  auto mots = decouper_sans_budget(t, true, 1);
  if (mots.empty()) return std::nullopt;
  return std::move(mots[0]);
}

std::vector<Mot> mots_apres_premier_cmd(std::string_view t) { return decouper_sans_budget(t, true, SIZE_MAX); }

Programme programme_de(const Mot& premier) {
  Programme p;
  const std::string& v = premier.valeur;
  while (p.longueur < v.size() && nom_car(v[p.longueur])) ++p.longueur;
  // The word lowered once: its leading run of name characters is ASCII,
  // and stays where it was.
  std::string bas = minuscules(v);
  p.court = bas.substr(0, p.longueur);
  p.fichier = normaliser_separateurs_minuscule(std::move(bas));
  for (std::string_view ext : {".com", ".bat", ".cmd"})
    if (p.fichier.size() > ext.size() && p.fichier.ends_with(ext)) p.fichier.resize(p.fichier.size() - ext.size());
  return p;
}

bool nomme(const Programme& p, std::string_view nom) { return p.court == nom || p.fichier == nom; }

// Where the short name ends in the text: what follows is its arguments
// (the whole word when a quote stands inside the name).
std::size_t fin_du_nom(std::string_view texte, const Mot& premier, const Programme& p) {
  const std::string_view brut = texte.substr(premier.debut, premier.fin - premier.debut);
  if (brut.substr(0, p.longueur) == std::string_view(premier.valeur).substr(0, p.longueur))
    return premier.debut + p.longueur;
  return premier.fin;
}

LectureCmd lire_ligne_cmd(std::string_view ligne) {
  LectureCmd sortie;
  // Reserved from the separators, an upper bound outside quotes: a line of
  // a quarter of a million commands grown a doubling at a time moved each
  // command again at every doubling.
  std::size_t separateurs = 0;
  for (const char c : ligne) separateurs += c == '\n' || c == '&' || c == '|';
  sortie.commandes.reserve(std::min(separateurs, ligne.size() / 2) + 1);
  unsigned budget = kRelecturesMax;
  lire(ligne, sortie, 0, budget);
  return sortie;
}

std::vector<std::string> mots_cmd(std::string_view texte) {
  std::vector<std::string> mots;
  for (auto& m : decouper(texte, true)) mots.push_back(std::move(m.valeur));
  return mots;
}
