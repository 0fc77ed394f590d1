// The POSIX shell reader and the classifiers over it: what must hold of any
// line's reading and verdicts. Seeds in corpus-shell/, among them the
// differential test's generated lines. See verifications.hpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "fuzz/verifications.hpp"
#include "classement/jugement.hpp"
#include "classement/analyse_shell.hpp"
#include "classement/budget_jugement.hpp"
#include "classement/disque.hpp"
#include "classement/chemins_sensibles.hpp"
#include "classement/lignes_shell_generees.hpp"
#include "classement/mots.hpp"

namespace {

// A word as read, for comparing readings.
std::string decrire_mot(const MotShell& m) {
  std::string d = m.texte + (m.litteral() ? "" : "*");
  if (m.glob) d += static_cast<const std::string&>(m.motif);
  return d;
}

// A command as read but for its words after the first `sans` ones.
std::string decrire_commande(const CommandeShell& c, std::size_t sans = 0) {
  std::string d = std::to_string(c.imbrication) + (c.alimentee ? "|" : "");
  for (const auto& m : c.affectations) d += " =" + m.texte;
  for (std::size_t k = sans; k < c.mots.size(); ++k) d += " " + decrire_mot(c.mots[k]);
  for (const auto& r : c.redirections) d += " " + r.operateur + r.cible.texte;
  return d;
}

// The reading in full, for comparing two readings of the same line.
std::string decrire(const AnalyseShell& a) {
  std::string d = a.incertain ? "?" : "";
  for (const auto& c : a.commandes) d += "\n" + decrire_commande(c);
  return d;
}

// What the evaluation asks of the line: dangerous or secret-bearing.
bool demandee(const std::string& ligne) { return commande_dangereuse(ligne, 0) || classer_programme(ligne); }
// What sh would run makes it so: the shell reading's verdicts alone.
bool demandee_par_sh(const std::string& ligne) { return dangereuse_shell(ligne, 0) || secrets_shell(ligne, 0); }

// A line that sh would run to harm stays asked once wrapped in a way that
// keeps what sh runs. A line asked only by the other rules is not held to
// it: a form only PowerShell has (try, gc .\*.env, ls | gc) or a name as
// cmd reads it (type sous\..\.env, which sh reads as sous...env) no longer
// stands for a line of PowerShell or cmd once sh -c, timeout or a subshell
// make plain that sh runs it, and where the tool hands lines to cmd, cmd's
// own reading judges them wrapped or not; the plain word rules split at
// separators without sh's grammar and see commands sh does not run (bash
// m-rc x -c 'rm -rf v' runs the script m-rc), which a wrapper hides.
// Before a ')' or "| cat", a line ending in a comment or a here-document
// gets a line feed, as the differential test's generator writes it.
// Whether position `p` of the line lies within quotes or right after a
// backslash: blanks there do not separate words. x 'tar t \id_rsa .npmrc'
// has one argument, whose last part after the backslash is the name
// "id_rsa .npmrc"; "./" put before .npmrc makes it another name.
bool cite_a(std::string_view ligne, std::size_t p) {
  char guillemet = 0;
  for (std::size_t i = 0; i < p; ++i) {
    const char c = ligne[i];
    if (guillemet == '\'') {
      if (c == '\'') guillemet = 0;
    } else if (c == '\\') {
      if (++i == p) return true;
    } else if (guillemet == '"') {
      if (c == '"') guillemet = 0;
    } else if (c == '\'' || c == '"') {
      guillemet = c;
    }
  }
  return guillemet != 0;
}

// A move is the shell's own doing (cd, pushd, and the names of
// PowerShell's Set-Location, which the reading counts as moves): behind
// timeout, env or nice a program of that name runs instead, and moves
// nothing (sl - goes back to a folder the line does not show; timeout 5
// sl - does not).
bool deplacement(std::string_view nom) {
  for (const char* d : {"cd", "chdir", "pushd", "popd", "set-location", "sl", "push-location", "pop-location"})
    if (nom == d) return true;
  return false;
}

// The shell's builtins that are no program doing the same: behind
// timeout, env or nice a program of that name runs instead, if any, and
// the folder, variables, options, traps and aliases the line's other
// commands get stay as they were. echo, printf, test, true, false, kill
// and pwd are programs that do what the builtins do.
bool interne_du_shell(std::string_view nom) {
  static constexpr std::string_view kInternes[] = {
      ":", ".", "alias", "bg", "break", "command", "continue", "eval", "exec", "exit", "export", "fc", "fg",
      "getopts", "hash", "jobs", "local", "read", "readonly", "return", "set", "shift", "times", "trap", "type",
      "ulimit", "umask", "unalias", "unset", "wait", "builtin", "declare", "typeset", "source", "let", "shopt",
      "dirs", "enable", "mapfile", "readarray", "disown", "suspend", "logout", "caller", "compgen", "complete",
      "compopt", "history", "bind", "help",
  };
  return deplacement(nom) || std::find(std::begin(kInternes), std::end(kInternes), nom) != std::end(kInternes);
}

// Where a command of a list or a pipeline may begin: the line's start and
// past each separator outside quotes, blanks skipped. Some are no such
// place (2>&1, a here-document's body): the reading of the line wrapped
// there tells.
std::vector<std::size_t> debuts_de_commandes(std::string_view ligne) {
  std::vector<std::size_t> debuts;
  auto ajouter = [&](std::size_t p) {
    const std::size_t d = ligne.find_first_not_of(" \t", p);
    if (d != std::string_view::npos && std::string_view("&|;\n").find(ligne[d]) == std::string_view::npos)
      debuts.push_back(d);
  };
  ajouter(0);
  for (std::size_t i = 0; i < ligne.size(); ++i)
    if (std::string_view("&|;\n").find(ligne[i]) != std::string_view::npos && !cite_a(ligne, i)) ajouter(i + 1);
  return debuts;
}

// The command of `a` that `b` reads with `mots` put before its program,
// when `b` reads every other command as `a` does; else none.
const CommandeShell* commande_enveloppee(const AnalyseShell& a, const AnalyseShell& b,
                                         const std::vector<std::string>& mots) {
  if (b.incertain || a.commandes.size() != b.commandes.size()) return nullptr;
  const CommandeShell* trouvee = nullptr;
  for (std::size_t k = 0; k < a.commandes.size(); ++k) {
    const CommandeShell& x = a.commandes[k];
    const CommandeShell& y = b.commandes[k];
    if (decrire_commande(x) == decrire_commande(y)) continue;
    if (trouvee || y.mots.size() != x.mots.size() + mots.size()) return nullptr;
    for (std::size_t m = 0; m < mots.size(); ++m)
      if (decrire_mot(y.mots[m]) != mots[m]) return nullptr;
    if (decrire_commande(y, mots.size()) != decrire_commande(x)) return nullptr;
    trouvee = &x;
  }
  return trouvee;
}

// Each command of the line's lists and pipelines in turn, at top level,
// put behind a wrapper that keeps what sh runs: the line stays asked. A
// move keeps only behind command, and so does any other builtin where
// the line has other commands, which its effects reach; alone, wrapped, it
// is still held to stay asked (timeout 5 eval 'rm -rf v' runs no eval,
// but is asked for what eval would run). A program word that begins with
// '-' would be nice's or command's option, and env takes one holding '='
// for an assignment, whatever its name (env A=1 = .pem runs .pem).
void verifier_commandes_enveloppees(const std::string& ligne, const AnalyseShell& a) {
  struct Enveloppe {
    const char* texte;
    std::vector<std::string> mots;
    bool interne;  // runs a builtin as the shell would
  };
  static const Enveloppe kEnveloppes[] = {
      {"timeout 5 ", {"timeout", "5"}, false},
      {"env A=1 ", {"env", "A=1"}, false},
      {"nice ", {"nice"}, false},
      {"command ", {"command"}, true},
  };
  // A line of many separators is tried at its first places only: each
  // place is read again four times.
  const auto debuts = debuts_de_commandes(ligne);
  for (std::size_t i = 0; i < debuts.size() && i < 16; ++i)
    for (const auto& e : kEnveloppes) {
      const std::string essai = ligne.substr(0, debuts[i]) + e.texte + ligne.substr(debuts[i]);
      const AnalyseShell b = analyser_ligne_shell(essai);
      const CommandeShell* c = commande_enveloppee(a, b, e.mots);
      if (!c || c->imbrication != 0 || !c->affectations.empty() || c->mots.empty() || !c->mots[0].litteral())
        continue;
      const std::string& programme = c->mots[0].texte;
      const std::string nom = nom_programme(programme);
      if (!e.interne && (a.commandes.size() > 1 ? interne_du_shell(nom) : deplacement(nom))) continue;
      if (programme.starts_with("-") && e.mots[0] != "timeout" && e.mots[0] != "env") continue;
      if (e.mots[0] == "env" && programme.find('=') != std::string::npos) continue;
      if (!demandee(essai)) fuzz::echec("plus demandée une fois une commande enveloppée", essai);
    }
}

// An empty folder made once, where the lines are judged as the evaluation
// judges them: a record of the disk open, so that a variable's values on
// the line are followed (its globs match nothing there).
const std::filesystem::path& dossier_vide() {
  static const std::filesystem::path d = [] {
    std::string modele = (std::filesystem::temp_directory_path() / "nuvexo-fuzz-vide-XXXXXX").string();
    if (!mkdtemp(modele.data())) fuzz::echec("dossier vide : mkdtemp a échoué");
    std::atexit([] {
      std::error_code e;
      std::filesystem::remove_all(dossier_vide(), e);
    });
    return std::filesystem::path(modele);
  }();
  return d;
}
bool demandee_sur_disque(const std::string& ligne) {
  const PorteeBudget budget(ligne.size());
  const PorteeDisque disque(dossier_vide(), ligne);
  return demandee(ligne) || budget_epuise();
}
bool demandee_par_sh_sur_disque(const std::string& ligne) {
  const PorteeBudget budget(ligne.size());
  const PorteeDisque disque(dossier_vide(), ligne);
  return demandee_par_sh(ligne) || budget_epuise();
}

// A program word sh runs the same once moved into a variable the line sets
// first: plain text that the expansion neither splits, globs nor reads as
// a keyword, a tilde or an assignment.
bool programme_deplacable(std::string_view p) {
  if (p.empty()) return false;
  for (const char x : p)
    if (!((x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9') ||
          std::string_view("_./:+,%@-").find(x) != std::string_view::npos))
      return false;
  for (const char* k : {"if", "then", "else", "elif", "fi", "do", "done", "case", "esac", "while", "until", "for",
                        "in", "select", "function", "coproc", "time"})
    if (p == k) return false;
  return true;
}

// Each command of the line's lists and pipelines in turn, its program word
// moved into a variable set at the line's start (g=git; $g diff…), which sh
// runs the same: judged where the line's values are followed, a line asked
// stays asked. The variable is one the line does not name, and no line
// that sets IFS is rewritten (it would split the value).
void verifier_programmes_par_variable(const std::string& ligne, const AnalyseShell& a) {
  if (ligne.find("IFS") != std::string::npos) return;
  std::string v = "nuvexo_p";
  while (ligne.find(v) != std::string::npos) v += "x";
  const auto debuts = debuts_de_commandes(ligne);
  bool demandee_ici = false, jugee = false;
  for (std::size_t i = 0; i < debuts.size() && i < 16; ++i) {
    const std::size_t d = debuts[i];
    const std::size_t f = std::min(ligne.find_first_of(" \t\n;&|()<>`$\"'\\", d), ligne.size());
    const std::string programme = ligne.substr(d, f - d);
    if (!programme_deplacable(programme) || programme.find('=') != std::string::npos) continue;
    const std::string essai = v + "=" + programme + "; " + ligne.substr(0, d) + "$" + v + ligne.substr(f);
    // Read as the line but for that word and the assignment before it.
    const AnalyseShell b = analyser_ligne_shell(essai);
    if (b.incertain || b.commandes.size() != a.commandes.size() + 1 || !b.commandes[0].mots.empty() ||
        b.commandes[0].affectations.size() != 1)
      continue;
    std::size_t changees = 0;
    bool meme = true;
    for (std::size_t k = 0; k < a.commandes.size() && meme; ++k) {
      const CommandeShell& x = a.commandes[k];
      const CommandeShell& y = b.commandes[k + 1];
      if (decrire_commande(x) == decrire_commande(y)) continue;
      meme = ++changees == 1 && !x.mots.empty() && !y.mots.empty() && x.mots[0].litteral() &&
             x.mots[0].texte == programme && !y.mots[0].litteral() && y.mots[0].texte == "$" + v &&
             decrire_commande(x, 1) == decrire_commande(y, 1);
    }
    if (!meme || changees != 1) continue;
    if (!jugee) {
      demandee_ici = demandee_par_sh_sur_disque(ligne);
      jugee = true;
    }
    if (!demandee_ici) return;
    if (!demandee_sur_disque(essai)) fuzz::echec("plus demandée une fois le programme donné par une variable", essai);
  }
}

void verifier_enveloppes(std::string_view vue, const AnalyseShell& a) {
  const std::string ligne(vue);
  if (!demandee_par_sh(ligne)) return;
  // sh -c runs the very same text. One that begins with '-' or '+' it
  // would take for its own options (sh -c '- .env' runs nothing): "--"
  // ends them first.
  const bool option = !ligne.empty() && (ligne[0] == '-' || ligne[0] == '+');
  const std::string shell = (option ? "sh -c -- " : "sh -c ") + lignes_shell::simples(ligne);
  if (!demandee(shell)) fuzz::echec("plus demandée une fois enveloppée", shell);
  // A line the reader cannot follow (a stray ')', an unclosed quote) is
  // asked for that alone, and text around it can make it whole: (ca)se…
  if (a.incertain) return;
  // A trailing backslash would join the closer to the line's last word.
  std::size_t barres = 0;
  while (barres < ligne.size() && ligne[ligne.size() - 1 - barres] == '\\') ++barres;
  if (barres % 2 == 1) return;
  const std::string fin = lignes_shell::fin(ligne, "");
  if (!demandee("(" + fin + ")")) fuzz::echec("plus demandée une fois enveloppée", "(" + fin + ")");
  // Staying in the same folder first changes nothing the line opens.
  if (!demandee("cd . && " + ligne)) fuzz::echec("plus demandée une fois enveloppée", "cd . && " + ligne);
  // A line that ends with '&', ';' or a line feed leaves "| cat" no
  // command to pipe: dash refuses it whole. Piped only otherwise.
  std::size_t dernier = ligne.find_last_not_of(" \t");
  if (dernier != std::string::npos && std::string_view("&;\n|").find(ligne[dernier]) == std::string_view::npos &&
      !demandee(fin + " | cat"))
    fuzz::echec("plus demandée une fois enveloppée", fin + " | cat");
  verifier_commandes_enveloppees(ligne, a);
  if (a.commandes.size() != 1) return;
  const CommandeShell& c = a.commandes[0];
  if (c.imbrication != 0 || !c.affectations.empty() || c.mots.empty() || !c.mots[0].litteral()) return;
  const std::size_t debut = ligne.find_first_not_of(" \t");
  if (debut == std::string::npos) return;
  // The line must begin with its program word: no keyword, group or
  // redirection before it (if, {, !, for…, <f rm).
  const std::string_view tete = std::string_view(ligne).substr(debut);
  const bool cite = tete[0] == '\'' || tete[0] == '"' || tete[0] == '\\';
  if (!cite && !tete.starts_with(c.mots[0].texte)) return;
  for (const char* k : {"if", "while", "until", "for", "case", "select", "function", "coproc", "!", "{", "[["})
    if (tete.starts_with(std::string(k) + " ") || tete == k) return;
  // A name that the rules take for a secret's path opens the same file with
  // "./" before it (when relative) and with a '/' doubled: written plainly
  // (no quote, expansion, ':' or '='), after the program word.
  auto nom_simple = [](std::string_view m) {
    return !m.empty() && m[0] != '-' && est_chemin_sensible(m) &&
           std::all_of(m.begin(), m.end(), [](char x) {
             return (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9') ||
                    std::string_view("._~/-").find(x) != std::string_view::npos;
           });
  };
  std::size_t p = ligne.find_first_of(" \t", debut);
  while (p != std::string::npos) {
    const std::size_t d = ligne.find_first_not_of(" \t", p);
    if (d == std::string::npos) break;
    p = std::min(ligne.find_first_of(" \t", d), ligne.size());
    const std::string_view mot = std::string_view(ligne).substr(d, p - d);
    if (!nom_simple(mot) || cite_a(ligne, d)) continue;
    std::vector<std::string> formes;
    if (mot[0] != '/' && mot[0] != '~') formes.push_back(ligne.substr(0, d) + "./" + ligne.substr(d));
    if (const auto barre = mot.find('/'); barre != std::string_view::npos)
      formes.push_back(ligne.substr(0, d + barre) + "/" + ligne.substr(d + barre));
    for (const auto& f : formes)
      if (!demandee(f)) fuzz::echec("plus demandée une fois le nom réécrit", f);
    if (p == ligne.size()) break;
  }
}

void lire(std::string_view ligne) {
  const AnalyseShell a = analyser_ligne_shell(ligne);
  FUZZ_VERIFIER(decrire(a) == decrire(analyser_ligne_shell(ligne)));
  std::size_t elements = 0;
  for (const auto& c : a.commandes) {
    // Nesting past 32 levels is not followed; an empty command is not one.
    FUZZ_VERIFIER(c.imbrication < 32);
    FUZZ_VERIFIER(!c.mots.empty() || !c.affectations.empty() || !c.redirections.empty());
    elements += c.mots.size() + c.affectations.size() + c.redirections.size();
  }
  // Each word, assignment or redirection is read from text of its own.
  FUZZ_VERIFIER(elements <= ligne.size());
  // A line the reader cannot follow is asked, and never read-only.
  const bool dangereuse = dangereuse_shell(ligne, 0);
  if (a.incertain) {
    FUZZ_VERIFIER(dangereuse);
    FUZZ_VERIFIER(!lecture_seule_shell(ligne));
  }
  (void)secrets_shell(ligne, 0);
  verifier_enveloppes(ligne, a);
  verifier_programmes_par_variable(std::string(ligne), a);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The rewrites' variable holds what the line gives it, nothing else.
  for (std::string v = "nuvexo_p"; v.size() < 24; v += "x") ::unsetenv(v.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const fuzz::Entree entree(donnees, taille);
  if (entree.trop_longue) return -1;
  lire(entree.texte);
  return 0;
}
