#include "classement/lecture_texte_powershell.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <utility>

#include "base/texte.hpp"
#include "classement/budget_jugement.hpp"
#include "classement/chemins_sensibles.hpp"

namespace {

// Past this size the text is not read: uncertain, as the other readers do.
constexpr std::size_t kTailleMax = std::size_t{1} << 20;

bool parmi(std::string_view mot, std::initializer_list<std::string_view> liste) {
  return std::find(liste.begin(), liste.end(), mot) != liste.end();
}

bool lettre_ascii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A parameter: '-' or the en dash, em dash or horizontal bar that
// PowerShell takes alike, then a letter. The length of the dash, else 0.
std::size_t tiret(std::string_view m) {
  std::size_t n = 0;
  if (m.starts_with("-"))
    n = 1;
  else
    for (std::string_view t : {"\u2013", "\u2014", "\u2015"})
      if (m.starts_with(t)) n = t.size();
  return n && n < m.size() && (lettre_ascii(m[n]) || m[n] == '?') ? n : 0;
}

// Statements whose body is a block or a condition, which this reading
// does not model.
bool mot_cle(std::string_view m) {
  return parmi(m, {"if", "elseif", "else", "switch", "foreach", "for", "while", "do", "until", "try", "catch",
                   "finally", "trap", "function", "filter", "workflow", "param", "begin", "process", "end",
                   "dynamicparam", "class", "enum", "data", "using", "configuration", "parallel", "sequence",
                   "inlinescript"});
}

// Names that only PowerShell gives a command: its aliases that are no
// program of the POSIX shell or of cmd, and Verb-Noun with one of its
// verbs (update-, add- and use- are left out: update-grub,
// add-apt-repository…).
bool nom_propre_a_powershell(std::string_view nom) {
  if (parmi(nom, {"%", "?", "gc", "gci", "gi", "gcm", "gps", "iex", "icm", "ii", "ri", "rni", "mi", "cpi", "ni",
                  "ac", "saps", "sajb", "spps", "sls", "foreach"}))
    return true;
  const auto tiret_pos = nom.find('-');
  if (tiret_pos == std::string_view::npos || tiret_pos == 0 || tiret_pos + 1 >= nom.size()) return false;
  const std::string_view verbe = nom.substr(0, tiret_pos), reste = nom.substr(tiret_pos + 1);
  if (!std::all_of(reste.begin(), reste.end(), [](char c) { return lettre_ascii(c) || (c >= '0' && c <= '9'); }))
    return false;
  return parmi(verbe, {"get",      "set",       "new",        "remove",      "invoke",  "start",   "stop",
                       "copy",     "move",      "rename",     "write",       "read",    "out",     "foreach",
                       "where",    "select",    "sort",       "measure",     "wait",    "test",    "clear",
                       "import",   "export",    "convertto",  "convertfrom", "format",  "enter",   "exit",
                       "resolve",  "split",     "join",       "push",        "pop",     "register", "unregister",
                       "expand",   "compress",  "receive",    "send",        "restart", "group",   "compare",
                       "tee",      "suspend",   "resume"});
}

// The characters that go into the word being read as they are: ASCII, and
// neither a blank, an end of command, a quote, an escape nor a '$'.
constexpr auto kSimplesDansUnMot = [] {
  std::array<bool, 256> t{};
  for (std::size_t c = 0; c < 0x80; ++c) t[c] = true;
  for (const char c : std::string_view(" \t\f\v\r\n;|&{}()<,'\"`$")) t[static_cast<unsigned char>(c)] = false;
  return t;
}();

bool simple_dans_un_mot(char c) { return kSimplesDansUnMot[static_cast<unsigned char>(c)]; }

struct Lecteur {
  std::string_view s;
  LecturePs& sortie;
  // False: only what the text is (uncertain, a form of PowerShell's own)
  // is wanted, and the commands' words are not kept.
  bool garder_mots = true;
  std::size_t i = 0;
  std::size_t tube = 0;
  CommandePs commande;
  // The current command's words and targets so far, kept or not.
  std::size_t mots_vus = 0;
  std::size_t cibles_vues = 0;
  std::string mot;       // the word being read, its buffer reused from word to word
  bool en_mot = false;   // a character or a quote has started a word
  bool nu = true;        // the word so far holds no quote nor escape
  bool cible = false;    // the next word is a redirection target
  // Where the current command's words start in the reading's, and where
  // each command kept starts.
  std::size_t debut = 0;
  std::vector<std::size_t> debuts;

  void incertain() { sortie.incertain = true; }
  std::string& mot_courant() {
    if (!en_mot) {
      en_mot = true;
      mot.clear();
    }
    return mot;
  }

  void garder(std::string_view m) { sortie.mots.emplace_back(m); }

  void finir_mot() {
    if (!en_mot) return;
    en_mot = false;
    const std::string_view m = mot;
    const bool etait_nu = std::exchange(nu, true);
    if (cible) {
      cible = false;
      ++cibles_vues;
      if (garder_mots) commande.cibles.emplace_back(m);
      return;
    }
    const bool premier = mots_vus == 0;
    std::string minuscule;  // the first word in lower case, when it is read as a name
    if (premier && etait_nu) {
      minuscule = minuscules(m);
      if (mot_cle(minuscule)) {
        incertain();
        if (minuscule == "try") sortie.propre_a_powershell = true;
      }
      if (minuscule == ".") {
        incertain();  // the dot operator runs its operand in this scope
        std::size_t j = i;
        while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
        if (j < s.size() && s[j] == '{') sortie.propre_a_powershell = true;
      }
      if (m.starts_with("$")) incertain();  // an expression or an assignment, not a command
    }
    // -Path:x hands x to -Path.
    std::size_t deux_points = std::string_view::npos;
    if (tiret(m) && etait_nu)
      if (deux_points = m.find(':'); deux_points != std::string_view::npos && deux_points + 1 >= m.size())
        deux_points = std::string_view::npos;
    const bool coupe = deux_points != std::string_view::npos;
    mots_vus += coupe ? 2 : 1;
    if (premier && (etait_nu || garder_mots)) {
      std::string nom = normaliser_separateurs_minuscule(etait_nu ? std::move(minuscule) : minuscules(m));
      if (etait_nu && nom_propre_a_powershell(nom)) sortie.propre_a_powershell = true;
      // The program's name is that of its first word, "-Path" of -Path:x.
      if (coupe) nom = normaliser_separateurs(m.substr(0, deux_points));
      if (garder_mots) commande.nom = std::move(nom);
    }
    if (!garder_mots) return;
    if (coupe) {
      garder(m.substr(0, deux_points));
      garder(m.substr(deux_points + 1));
      return;
    }
    garder(m);
  }

  // The end of a command; `tube_suit`: a '|' feeds the next one.
  void finir_commande(bool tube_suit) {
    finir_mot();
    if (cible) {
      incertain();  // a redirection without a target
      cible = false;
    }
    const bool vide = mots_vus == 0 && cibles_vues == 0;
    if (vide && (tube_suit || commande.alimentee)) incertain();  // "| x", "x |": not a pipeline it reads
    if (!vide && garder_mots) {
      sortie.commandes.push_back(std::move(commande));
      debuts.push_back(debut);
    }
    debut = sortie.mots.size();
    if (!tube_suit) ++tube;
    commande = {};
    commande.tube = tube;
    commande.alimentee = tube_suit;
    mots_vus = cibles_vues = 0;
  }

  // >, >>, 2>, *>, 3>>, 2>&1 at the start of a word. False when there is none.
  bool redirection() {
    std::size_t j = i;
    if (j < s.size() && ((s[j] >= '1' && s[j] <= '9') || s[j] == '*')) ++j;
    if (j >= s.size() || s[j] != '>') return false;
    ++j;
    if (j < s.size() && s[j] == '>') ++j;
    if (j + 1 < s.size() && s[j] == '&' && s[j + 1] >= '1' && s[j + 1] <= '9') {
      i = j + 2;  // into another stream: no file
      return true;
    }
    i = j;
    cible = true;
    return true;
  }

  // Appends s[i, …) up to the next character `arret` stops at (or the end)
  // to `m`, and moves i there: the characters between the few that mean
  // something inside quotes, at once.
  template <typename Arret>
  void jusqua(std::string& m, Arret arret) {
    const std::size_t debut = i;
    while (i < s.size() && !arret(s[i])) ++i;
    m.append(s.substr(debut, i - debut));
  }

  // At the quote `q` that closes a quoted part: doubled, it is a quote of
  // the word and the part goes on (false); alone, it ends the part (true).
  bool fin_de_citation(std::string& m, char q) {
    if (i + 1 < s.size() && s[i + 1] == q) {
      m += q;
      i += 2;
      return false;
    }
    ++i;
    return true;
  }

  // '…': nothing inside is special but '' for a quote.
  void apostrophes() {
    std::string& m = mot_courant();
    nu = false;
    for (++i;;) {
      jusqua(m, [](char c) { return c == '\''; });
      if (i >= s.size()) break;
      if (fin_de_citation(m, '\'')) return;
    }
    incertain();  // unclosed
  }

  // "…": ` escapes, "" is a quote, $(…) runs a command.
  void guillemets() {
    std::string& m = mot_courant();
    nu = false;
    for (++i;;) {
      jusqua(m, [](char c) { return c == '`' || c == '"' || c == '$'; });
      if (i >= s.size()) break;
      const char c = s[i];
      if (c == '`') {
        if (i + 1 < s.size()) {
          m += s[i + 1];
          i += 2;
        } else {
          m += c;  // a last ` stands for itself
          ++i;
        }
        continue;
      }
      if (c == '"') {
        if (fin_de_citation(m, '"')) return;
        continue;
      }
      if (i + 1 < s.size() && (s[i + 1] == '(' || s[i + 1] == '{')) incertain();  // $(…), ${…}
      m += c;
      ++i;
    }
    incertain();  // unclosed
  }

  void lire() {
    while (i < s.size()) {
      const char c = s[i];
      if (static_cast<unsigned char>(c) >= 0x80) {
        const auto l = lire_caractere(s, i);
        if (est_espace_unicode(l.c)) {
          finir_mot();
        } else {
          // Curly quotes are quotes to PowerShell: not followed.
          if (l.c >= 0x2018 && l.c <= 0x201E) incertain();
          mot_courant().append(s.substr(i, l.longueur));
        }
        i += l.longueur;
        continue;
      }
      switch (c) {
        case ' ':
        case '\t':
        case '\f':
        case '\v':
        case '\r':
          finir_mot();
          ++i;
          continue;
        case '\n':
        case ';':
          finir_commande(false);
          ++i;
          continue;
        case '|':
          finir_commande(!(i + 1 < s.size() && s[i + 1] == '|'));
          i += (i + 1 < s.size() && s[i + 1] == '|') ? 2 : 1;
          continue;
        case '&':
          if (i + 1 < s.size() && s[i + 1] == '&') {
            finir_commande(false);
            i += 2;
            continue;
          }
          // The call operator at the start of a command, a background job
          // at its end.
          incertain();
          if (!en_mot && mots_vus == 0) sortie.propre_a_powershell = true;
          finir_commande(false);
          ++i;
          continue;
        case '{':
        case '}':
        case '(':
        case ')':
          // Script blocks, hash tables, expressions: the commands inside
          // are still listed.
          incertain();
          finir_commande(false);
          ++i;
          continue;
        case '<':
          incertain();  // a block comment, or the reserved input redirection
          finir_mot();
          ++i;
          continue;
        case ',':
          finir_mot();  // an array: each element is an argument
          ++i;
          continue;
        case '#':
          if (!en_mot) {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
          }
          break;
        case '\'':
          apostrophes();
          continue;
        case '"':
          guillemets();
          continue;
        case '`':
          if (i + 1 < s.size() && s[i + 1] == '\n') {  // a continued line
            i += 2;
            continue;
          }
          if (i + 1 < s.size()) {
            nu = false;
            mot_courant() += s[i + 1];
            i += 2;
            continue;
          }
          ++i;
          continue;
        case '$':
          if (i + 1 < s.size() && (s[i + 1] == '(' || s[i + 1] == '{')) incertain();  // $(…), ${…}
          break;
        case '@':
          if (!en_mot) incertain();  // @(…), @{…}, @splat
          break;
        default:
          if (!en_mot && redirection()) continue;
          break;
      }
      // --% hands the rest of the line on as it is written.
      if (!en_mot && c == '-' && i + 2 < s.size() && s[i + 1] == '-' && s[i + 2] == '%') incertain();
      // With the rest of a run of plain characters at once: inside a word
      // they are the word's, whatever starts it.
      const std::size_t debut_suite = i++;
      while (i < s.size() && simple_dans_un_mot(s[i])) ++i;
      if (i - debut_suite == 1)
        mot_courant() += c;
      else
        mot_courant().append(s.substr(debut_suite, i - debut_suite));
    }
    finir_commande(false);
  }
};

LecturePs lire(std::string_view texte, bool garder_mots) {
  LecturePs l;
  if (texte.size() > kTailleMax) {
    l.incertain = true;
    return l;
  }
  Lecteur lecteur{texte, l, garder_mots};
  if (garder_mots) {
    // Sizes to reserve, not counts: at most one command more than the
    // characters that can end one, and about a word per run of characters
    // between blanks and those (a quoted blank or -Path:x make it off by a
    // few). A pipeline of 100,000 commands, or a command of 260,000 words,
    // grown a doubling at a time moved each twice and touched twice its
    // memory.
    std::size_t fins = 0, mots = 0;
    bool dans_un_mot = false;
    for (const char c : texte) {
      const bool fin = c == '\n' || c == ';' || c == '|' || c == '&' || c == '{' || c == '}' || c == '(' || c == ')';
      const bool blanc = fin || c == ' ' || c == '\t' || c == ',';
      fins += fin;
      mots += !blanc && !dans_un_mot;
      dans_un_mot = !blanc;
    }
    l.commandes.reserve(fins + 1);
    lecteur.debuts.reserve(fins + 1);
    l.mots.reserve(mots + 1);
  }
  lecteur.lire();
  // The words are all read: each command views its own, up to the next's.
  for (std::size_t k = 0; k < l.commandes.size(); ++k) {
    const std::size_t fin = k + 1 < l.commandes.size() ? lecteur.debuts[k + 1] : l.mots.size();
    l.commandes[k].mots = std::span<const std::string>(l.mots).subspan(lecteur.debuts[k], fin - lecteur.debuts[k]);
  }
  return l;
}

}  // namespace

LecturePs lire_texte_powershell(std::string_view texte) { return lire(texte, true); }

// The last texts read with their words, most recent first, and the last
// read without. A line's own question (without words) comes between the
// questions on the texts nested in it, and cmd /c "pwsh …" asks of two or
// three nested texts in turn: each is read once.
struct LecturesPowerShell {
  struct Gardee {
    std::string texte;
    std::shared_ptr<const LecturePs> lecture;
  };
  std::array<Gardee, 3> avec;
  Gardee sans;
};

std::shared_ptr<const LecturePs> lecture_powershell_de(std::string_view texte, bool commandes) {
  // Kept for the line being judged, under its budget. The reading draws
  // nothing on the budget and does not look at it: a reading kept is the
  // one the same text would give again, whatever was spent since.
  BudgetJugement* budget = budget_ouvert();
  if (!budget) return std::make_shared<const LecturePs>(lire(texte, commandes));
  if (!budget->lectures_powershell) budget->lectures_powershell = std::make_shared<LecturesPowerShell>();
  auto& avec = budget->lectures_powershell->avec;
  auto& sans = budget->lectures_powershell->sans;
  const auto trouvee = std::find_if(avec.begin(), avec.end(), [&](const LecturesPowerShell::Gardee& g) {
    return g.lecture && g.texte == texte;
  });
  if (trouvee != avec.end()) {
    std::rotate(avec.begin(), trouvee, trouvee + 1);
    return avec.front().lecture;
  }
  if (!commandes && sans.lecture && sans.texte == texte) return sans.lecture;
  // A caller still holds the reading it was given when a nested question
  // replaces it here.
  auto lecture = std::make_shared<const LecturePs>(lire(texte, commandes));
  auto& g = commandes ? avec.back() : sans;  // the oldest with words makes room
  g.lecture = lecture;
  g.texte.assign(texte);
  if (commandes) std::rotate(avec.begin(), avec.end() - 1, avec.end());
  return lecture;
}
