#include "outils/analyse_shell.hpp"

#include <cstddef>
#include <utility>

namespace {

// Parentheses, substitutions and backticks nested deeper than this are not
// followed: the line is then uncertain. It also bounds the recursion, so a
// line of ten thousand '(' cannot exhaust the stack.
constexpr unsigned kNiveauMax = 32;

bool blanc(char c) { return c == ' ' || c == '\t'; }
// Characters that end a word outside quotes.
bool fin_de_mot(char c) {
  return blanc(c) || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '<' || c == '>';
}
bool lettre(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool chiffre(char c) { return c >= '0' && c <= '9'; }

// The glob form is only kept once the word holds a wildcard: before that,
// every character of the text was literal and is escaped then.
void ajouter_motif(std::string& motif, char c) {
  if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') motif += '\\';
  motif += c;
}
void ajouter_litteral(MotShell& m, char c) {
  m.texte += c;
  if (m.glob) ajouter_motif(m.motif, c);
}
void ajouter_joker(MotShell& m, char c) {
  if (!m.glob)
    for (char x : m.texte) ajouter_motif(m.motif, x);
  m.glob = true;
  m.texte += c;
  m.motif += c;
}
void ajouter_litteral(MotShell& m, std::string_view t) {
  for (char c : t) ajouter_litteral(m, c);
}

// NAME=value or NAME+=value as written (the name unquoted).
bool affectation_brute(std::string_view brut) {
  std::size_t k = 0;
  if (brut.empty() || !lettre(brut[0])) return false;
  while (k < brut.size() && (lettre(brut[k]) || chiffre(brut[k]))) ++k;
  if (k < brut.size() && brut[k] == '+') ++k;
  return k < brut.size() && brut[k] == '=';
}

struct HereDoc {
  std::string delimiteur;
  bool cite;    // a quoted delimiter: the body is not expanded
  bool tabs;    // <<-: leading tabs are removed from each line
  unsigned imbrication;
};

struct Lecteur {
  std::string_view s;
  AnalyseShell& sortie;
  unsigned niveau;
  std::size_t i = 0;
  std::vector<HereDoc> heredocs;

  bool fin() const { return i >= s.size(); }
  // A '[' opens a class only when a ']' closes it in the same word ([ -f x ]
  // is the test program). The end found is kept: a word of many '[' is
  // looked through once, not once per '['.
  std::size_t fin_crochet = 0;
  bool crochet_trouve = false;
  bool crochet_ferme() {
    if (i >= fin_crochet) {
      std::size_t j = i + 1;
      while (j < s.size() && !fin_de_mot(s[j]) && s[j] != ']') ++j;
      fin_crochet = j;
      crochet_trouve = j < s.size() && s[j] == ']';
    }
    return crochet_trouve;
  }
  char suivant(std::size_t d = 1) const { return i + d < s.size() ? s[i + d] : '\0'; }
  void incertain() {
    sortie.incertain = true;
    i = s.size();
  }

  // A nested reading (substitution, backtick, here-document body) one
  // level deeper; false when that level is past the bound.
  bool descendre() {
    if (niveau + 1 >= kNiveauMax) {
      incertain();
      return false;
    }
    return true;
  }

  void liste(unsigned imbrication, bool parenthese);
  void lire_mot(MotShell& m, unsigned imbrication);
  void guillemets_doubles(MotShell& m, unsigned imbrication);
  void dollar(MotShell& m, unsigned imbrication, bool cite);
  void accent_grave(MotShell& m, unsigned imbrication, bool cite);
  void jusqu_a_fermeture(unsigned imbrication, char ouvrant, char fermant, bool double_fermant);
  void lire_heredocs();
  bool redirection(CommandeShell& commande, unsigned imbrication);
  MotShell substitution_processus(unsigned imbrication);
};

// A separate text (backtick contents, here-document body) read one level deeper.
void lire_texte_imbrique(std::string_view texte, AnalyseShell& sortie, unsigned niveau, unsigned imbrication,
                         bool corps_heredoc) {
  Lecteur l{texte, sortie, niveau};
  if (!corps_heredoc) {
    l.liste(imbrication, false);
    return;
  }
  // An unquoted here-document body is expanded like a double-quoted text
  // whose quote never closes: only $ and backticks matter.
  MotShell ignore;
  while (!l.fin()) {
    const char c = l.s[l.i];
    if (c == '\\') {
      l.i += 2;
    } else if (c == '$') {
      l.dollar(ignore, imbrication, true);
    } else if (c == '`') {
      l.accent_grave(ignore, imbrication, true);
    } else {
      ++l.i;
    }
  }
}

void Lecteur::dollar(MotShell& m, unsigned imbrication, bool cite) {
  const std::size_t debut = i;
  const char c = suivant();
  bool inconnu = true;
  if (c == '(' && suivant(2) == '(') {
    i += 3;
    jusqu_a_fermeture(imbrication, '(', ')', true);
  } else if (c == '(') {
    i += 2;
    if (descendre()) {
      Lecteur interieur{s, sortie, niveau + 1, i};
      interieur.liste(imbrication + 1, true);
      i = interieur.i;
    }
  } else if (c == '{') {
    i += 2;
    jusqu_a_fermeture(imbrication, '{', '}', false);
  } else if (c == '\'' && !cite) {  // $'…': escapes decoded by the shell, value not worked out here
    std::size_t j = i + 2;
    while (j < s.size() && s[j] != '\'') j += s[j] == '\\' ? 2 : 1;
    if (j >= s.size()) return incertain();
    i = j + 1;
  } else if (c == '"' && !cite) {  // $"…": a translated string, read as the quoted text
    ++i;
    m.expansion = true;
    return;
  } else if (lettre(c)) {
    i += 2;
    while (!fin() && (lettre(s[i]) || chiffre(s[i]))) ++i;
  } else if (chiffre(c) || (c != '\0' && std::string_view("@*#?-$!").find(c) != std::string_view::npos)) {
    i += 2;
  } else {
    ajouter_litteral(m, '$');
    ++i;
    inconnu = false;
  }
  if (inconnu) {
    m.expansion = true;
    if (!cite) m.non_citee = true;
    if (debut < s.size()) m.texte.append(s.substr(debut, std::min(i, s.size()) - debut));
  }
}

void Lecteur::jusqu_a_fermeture(unsigned imbrication, char ouvrant, char fermant, bool double_fermant) {
  // ${…} (ended by '}') and $((…)) (ended by "))"): not commands, but they
  // may hold quotes, nested brackets and substitutions that run
  // (${x:-$(cmd)}, $((1 + $(cmd)))).
  int profondeur = 0;
  MotShell ignore;
  while (!fin()) {
    const char c = s[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '\'') {
      auto f = s.find('\'', i + 1);
      if (f == std::string_view::npos) return incertain();
      i = f + 1;
    } else if (c == '"') {
      ++i;
      guillemets_doubles(ignore, imbrication);
    } else if (c == '$') {
      dollar(ignore, imbrication, true);
    } else if (c == '`') {
      accent_grave(ignore, imbrication, true);
    } else if (c == ouvrant) {
      ++profondeur;
      ++i;
    } else if (c == fermant && profondeur > 0) {
      --profondeur;
      ++i;
    } else if (c == fermant) {
      if (!double_fermant) {
        ++i;
        return;
      }
      if (suivant() != fermant) return incertain();  // $((a) b): neither arithmetic nor a command
      i += 2;
      return;
    } else {
      ++i;
    }
  }
  incertain();
}

void Lecteur::accent_grave(MotShell& m, unsigned imbrication, bool cite) {
  // `…`: a backslash keeps its meaning except before $, ` and \ (and " inside
  // double quotes); the contents are then read as a command line.
  const std::size_t debut = i;
  std::string interieur;
  std::size_t j = i + 1;
  for (; j < s.size() && s[j] != '`'; ++j) {
    if (s[j] == '\\' && j + 1 < s.size() &&
        (s[j + 1] == '`' || s[j + 1] == '\\' || s[j + 1] == '$' || (cite && s[j + 1] == '"'))) {
      interieur += s[++j];
      continue;
    }
    interieur += s[j];
  }
  if (j >= s.size()) return incertain();
  i = j + 1;
  m.expansion = true;
  if (!cite) m.non_citee = true;
  m.texte.append(s.substr(debut, i - debut));
  if (descendre()) lire_texte_imbrique(interieur, sortie, niveau + 1, imbrication + 1, false);
}

void Lecteur::guillemets_doubles(MotShell& m, unsigned imbrication) {
  while (!fin()) {
    const char c = s[i];
    if (c == '"') {
      ++i;
      return;
    }
    if (c == '\\' && i + 1 < s.size() && std::string_view("$`\"\\\n").find(s[i + 1]) != std::string_view::npos) {
      if (s[i + 1] != '\n') ajouter_litteral(m, s[i + 1]);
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

void Lecteur::lire_mot(MotShell& m, unsigned imbrication) {
  // Brace expansion ({a,b}, {1..3}) is done by bash, not by sh; counted as
  // an expansion either way, since the line may run under bash -c.
  int accolades = 0;
  bool liste_accolades = false;
  while (!fin() && !fin_de_mot(s[i])) {
    const char c = s[i];
    if (c == '\\') {
      if (i + 1 >= s.size()) {
        ajouter_litteral(m, '\\');
        ++i;
      } else {
        if (s[i + 1] != '\n') ajouter_litteral(m, s[i + 1]);  // backslash-newline joins lines
        i += 2;
      }
    } else if (c == '\'') {
      auto f = s.find('\'', i + 1);
      if (f == std::string_view::npos) return incertain();
      ajouter_litteral(m, s.substr(i + 1, f - i - 1));
      i = f + 1;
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
      if (c == '}' && accolades > 0 && liste_accolades) m.expansion = m.non_citee = true;
      ajouter_litteral(m, c);
      ++i;
    }
  }
}

void Lecteur::lire_heredocs() {
  // The bodies follow the line that announced them, in order.
  auto attente = std::move(heredocs);
  heredocs.clear();
  for (const auto& h : attente) {
    const std::size_t debut = i;
    std::size_t fin_corps = s.size();
    while (!fin()) {
      std::size_t f = s.find('\n', i);
      if (f == std::string_view::npos) f = s.size();
      std::string_view ligne = s.substr(i, f - i);
      if (h.tabs)
        while (!ligne.empty() && ligne[0] == '\t') ligne.remove_prefix(1);
      if (ligne == h.delimiteur) {
        fin_corps = i;
        i = std::min(f + 1, s.size());
        break;
      }
      i = std::min(f + 1, s.size());
    }
    if (!h.cite && fin_corps > debut && descendre())
      lire_texte_imbrique(s.substr(debut, fin_corps - debut), sortie, niveau + 1, h.imbrication, true);
  }
}

MotShell Lecteur::substitution_processus(unsigned imbrication) {
  // <(…) or >(…): a word naming a pipe; its contents run as a command line.
  i += 2;
  MotShell m;
  m.expansion = m.non_citee = m.processus = true;
  m.texte = "<(…)";
  if (descendre()) {
    Lecteur interieur{s, sortie, niveau + 1, i};
    interieur.liste(imbrication + 1, true);
    i = interieur.i;
  }
  return m;
}

bool Lecteur::redirection(CommandeShell& commande, unsigned imbrication) {
  // At '<', '>' or "&>": the operator, then its target word.
  static constexpr std::string_view kOperateurs[] = {"&>>", "&>", "<<<", "<<-", "<<", "<>", "<&", ">>",
                                                     ">|",  ">&", "<",   ">"};
  if ((s[i] == '<' || s[i] == '>') && suivant() == '(') {
    commande.mots.push_back(substitution_processus(imbrication));
    return true;
  }
  std::string_view op;
  for (auto o : kOperateurs)
    if (s.substr(i, o.size()) == o) {
      op = o;
      break;
    }
  i += op.size();
  while (!fin() && blanc(s[i])) ++i;
  if (!fin() && (s[i] == '<' || s[i] == '>') && suivant() == '(') {  // done < <(find …)
    commande.redirections.push_back({std::string(op), substitution_processus(imbrication)});
    return true;
  }
  if (fin() || fin_de_mot(s[i])) {
    incertain();  // a redirection without its target
    return false;
  }
  const std::size_t debut = i;
  MotShell cible;
  lire_mot(cible, imbrication);
  if (op == "<<" || op == "<<-") {
    const std::string_view brut = s.substr(debut, i - debut);
    const bool cite = brut.find_first_of("'\"\\") != std::string_view::npos;
    heredocs.push_back({cible.texte, cite, op == "<<-", imbrication});
  }
  commande.redirections.push_back({std::string(op), std::move(cible)});
  return true;
}

void Lecteur::liste(unsigned imbrication, bool parenthese) {
  if (niveau >= kNiveauMax) return incertain();
  CommandeShell commande;
  commande.imbrication = imbrication;
  // What the next words are, after a keyword that is followed by names or
  // patterns rather than by a command.
  enum class Attente { commande, nom, nom_for, in_for, liste_for, sujet_case, in_case };
  Attente attente = Attente::commande;
  std::vector<bool> motifs_case;  // one per open case: true while its patterns are read

  auto terminer = [&] {
    if (!commande.mots.empty() || !commande.affectations.empty() || !commande.redirections.empty())
      sortie.commandes.push_back(std::move(commande));
    commande = {};
    commande.imbrication = imbrication;
  };
  auto separateur = [&] {
    terminer();
    if (attente != Attente::commande) attente = Attente::commande;
  };
  auto dans_motifs = [&] { return !motifs_case.empty() && motifs_case.back(); };

  while (!fin()) {
    const char c = s[i];
    if (blanc(c)) {
      ++i;
      continue;
    }
    if (c == '\\' && suivant() == '\n') {
      i += 2;
      continue;
    }
    if (c == '#') {  // a comment runs to the end of the line
      while (!fin() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '\n') {
      ++i;
      separateur();
      lire_heredocs();
      continue;
    }
    if (c == ';') {
      ++i;
      if (!fin() && (s[i] == ';' || s[i] == '&')) {  // ;; ;& ;;& end a case item
        ++i;
        if (!fin() && s[i] == '&') ++i;
        if (!motifs_case.empty()) motifs_case.back() = true;
      }
      separateur();
      continue;
    }
    if (c == '&' && suivant() == '>') {
      if (!redirection(commande, imbrication)) break;
      continue;
    }
    if (c == '&' || c == '|') {
      i += (suivant() == c || (c == '|' && suivant() == '&')) ? 2 : 1;
      if (dans_motifs()) continue;  // a|b) in a case pattern
      separateur();
      continue;
    }
    if (c == '(') {
      ++i;
      if (dans_motifs() && commande.mots.empty()) continue;  // (pattern)
      separateur();
      if (!descendre()) break;
      Lecteur interieur{s, sortie, niveau + 1, i};
      interieur.liste(imbrication, true);
      i = interieur.i;
      heredocs.insert(heredocs.end(), interieur.heredocs.begin(), interieur.heredocs.end());
      continue;
    }
    if (c == ')') {
      ++i;
      if (dans_motifs()) {  // end of a case pattern: commands follow
        motifs_case.back() = false;
        commande = {};
        commande.imbrication = imbrication;
        continue;
      }
      separateur();
      if (parenthese) return;
      return incertain();  // a ')' that closes nothing
    }
    if (c == '<' || c == '>') {
      if (!redirection(commande, imbrication)) break;
      continue;
    }

    const std::size_t debut = i;
    MotShell m;
    lire_mot(m, imbrication);
    if (sortie.incertain) break;
    if (i == debut) {  // cannot happen (the character does not end a word); never loop
      ++i;
      continue;
    }
    const std::string_view brut = s.substr(debut, i - debut);
    // 2>f, {fd}>f: the number or name belongs to the redirection that follows.
    if (!fin() && (s[i] == '<' || s[i] == '>') &&
        (brut.find_first_not_of("0123456789") == std::string_view::npos ||
         (brut.size() > 2 && brut.front() == '{' && brut.back() == '}')))
      continue;
    const bool nu = m.litteral() && brut == m.texte;  // written without quotes or escapes
    const bool debut_commande = commande.mots.empty() && commande.affectations.empty();
    if (nu && brut == "esac" && !motifs_case.empty() && (debut_commande || dans_motifs())) {
      motifs_case.pop_back();
      continue;
    }
    if (dans_motifs()) continue;
    switch (attente) {
      case Attente::nom:
        attente = Attente::commande;
        continue;
      case Attente::nom_for:
        attente = Attente::in_for;
        continue;
      case Attente::in_for:
        attente = Attente::commande;
        if (nu && brut == "in") {
          attente = Attente::liste_for;
          continue;
        }
        break;
      case Attente::liste_for:
        continue;  // the words' substitutions were read; the words run nothing
      case Attente::sujet_case:
        attente = Attente::in_case;
        continue;
      case Attente::in_case:
        attente = Attente::commande;
        if (nu && brut == "in") {
          motifs_case.push_back(true);
          continue;
        }
        break;
      case Attente::commande:
        break;
    }
    if (nu && debut_commande && commande.redirections.empty()) {
      static constexpr std::string_view kMotsCles[] = {"if", "then", "else", "elif", "fi",     "do",
                                                       "done", "while", "until", "!", "{", "}", "coproc"};
      bool cle = false;
      for (auto k : kMotsCles) cle = cle || brut == k;
      if (cle) continue;
      if (brut == "for" || brut == "select") {
        attente = Attente::nom_for;
        continue;
      }
      if (brut == "case") {
        attente = Attente::sujet_case;
        continue;
      }
      if (brut == "function") {
        attente = Attente::nom;
        continue;
      }
    }
    if (commande.mots.empty() && affectation_brute(brut)) {
      commande.affectations.push_back(std::move(m));
      continue;
    }
    commande.mots.push_back(std::move(m));
  }
  terminer();
  if (parenthese) incertain();  // a '(' or '$(' that never closes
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
  Lecteur l{ligne, sortie, 0};
  l.liste(0, false);
  return sortie;
}
