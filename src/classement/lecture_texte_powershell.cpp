#include "classement/lecture_texte_powershell.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include "base/texte.hpp"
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

struct Lecteur {
  std::string_view s;
  LecturePs& sortie;
  std::size_t i = 0;
  std::size_t tube = 0;
  CommandePs commande;
  std::optional<std::string> mot;  // absent until a character or a quote starts it
  bool nu = true;                  // the word so far holds no quote nor escape
  bool cible = false;              // the next word is a redirection target

  void incertain() { sortie.incertain = true; }
  std::string& mot_courant() {
    if (!mot) mot.emplace();
    return *mot;
  }

  void finir_mot() {
    if (!mot) return;
    std::string m = std::move(*mot);
    mot.reset();
    const bool etait_nu = std::exchange(nu, true);
    if (cible) {
      cible = false;
      commande.cibles.push_back(std::move(m));
      return;
    }
    if (commande.mots.empty() && etait_nu) {
      const std::string nom = minuscules(m);
      if (mot_cle(nom)) {
        incertain();
        if (nom == "try") sortie.propre_a_powershell = true;
      }
      if (nom == ".") {
        incertain();  // the dot operator runs its operand in this scope
        std::size_t j = i;
        while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
        if (j < s.size() && s[j] == '{') sortie.propre_a_powershell = true;
      }
      if (m.starts_with("$")) incertain();  // an expression or an assignment, not a command
      if (nom_propre_a_powershell(normaliser_separateurs(m))) sortie.propre_a_powershell = true;
    }
    // -Path:x hands x to -Path.
    if (const std::size_t t = tiret(m); t && etait_nu) {
      if (const auto deux_points = m.find(':'); deux_points != std::string::npos && deux_points + 1 < m.size()) {
        commande.mots.push_back(m.substr(0, deux_points));
        commande.mots.push_back(m.substr(deux_points + 1));
        return;
      }
    }
    if (commande.mots.empty()) commande.mots.reserve(mots_restants());
    commande.mots.push_back(std::move(m));
  }

  // How many words the command may still hold from here: one more than
  // the blank runs before the next character that could end it. Only a
  // size to reserve: a command of 260,000 words grown a doubling at a
  // time moved each word twice.
  std::size_t mots_restants() const {
    std::size_t n = 1;
    for (std::size_t k = i; k < s.size(); ++k) {
      const char c = s[k];
      if (c == '\n' || c == ';' || c == '|' || c == '&' || c == '{' || c == '}' || c == '(' || c == ')') break;
      if ((c == ' ' || c == '\t') && k + 1 < s.size() && s[k + 1] != ' ' && s[k + 1] != '\t') ++n;
    }
    return n;
  }

  // The end of a command; `tube_suit`: a '|' feeds the next one.
  void finir_commande(bool tube_suit) {
    finir_mot();
    if (cible) {
      incertain();  // a redirection without a target
      cible = false;
    }
    const bool vide = commande.mots.empty() && commande.cibles.empty();
    if (vide && (tube_suit || commande.alimentee)) incertain();  // "| x", "x |": not a pipeline it reads
    if (!vide) sortie.commandes.push_back(std::move(commande));
    if (!tube_suit) ++tube;
    commande = {};
    commande.tube = tube;
    commande.alimentee = tube_suit;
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

  // '…': nothing inside is special but '' for a quote.
  void apostrophes() {
    std::string& m = mot_courant();
    nu = false;
    for (++i; i < s.size(); ++i) {
      if (s[i] == '\'') {
        if (i + 1 < s.size() && s[i + 1] == '\'') {
          m += '\'';
          ++i;
          continue;
        }
        ++i;
        return;
      }
      m += s[i];
    }
    incertain();  // unclosed
  }

  // "…": ` escapes, "" is a quote, $(…) runs a command.
  void guillemets() {
    std::string& m = mot_courant();
    nu = false;
    for (++i; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '`' && i + 1 < s.size()) {
        m += s[++i];
        continue;
      }
      if (c == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') {
          m += '"';
          ++i;
          continue;
        }
        ++i;
        return;
      }
      if (c == '$' && i + 1 < s.size() && (s[i + 1] == '(' || s[i + 1] == '{')) incertain();
      m += c;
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
          if (!mot && commande.mots.empty()) sortie.propre_a_powershell = true;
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
          if (!mot) {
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
          if (!mot) incertain();  // @(…), @{…}, @splat
          break;
        default:
          if (!mot && redirection()) continue;
          break;
      }
      // --% hands the rest of the line on as it is written.
      if (!mot && c == '-' && i + 2 < s.size() && s[i + 1] == '-' && s[i + 2] == '%') incertain();
      mot_courant() += c;
      ++i;
    }
    finir_commande(false);
  }
};

}  // namespace

LecturePs lire_texte_powershell(std::string_view texte) {
  LecturePs l;
  if (texte.size() > kTailleMax) {
    l.incertain = true;
    return l;
  }
  Lecteur lecteur{texte, l};
  lecteur.lire();
  return l;
}
