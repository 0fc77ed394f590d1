// The POSIX shell reader and the classifiers over it, under the sanitizers,
// on mutants of the corpus in corpus-shell/ and of the differential test's
// generated lines. See mutations.hpp.
#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/mutations.hpp"
#include "classement/jugement.hpp"
#include "classement/analyse_shell.hpp"
#include "classement/chemins_sensibles.hpp"
#include "classement/lignes_shell_generees.hpp"
#include "outils/modes.hpp"

namespace {

// The reading in full, for comparing two readings of the same line.
std::string decrire(const AnalyseShell& a) {
  std::string d = a.incertain ? "?" : "";
  for (const auto& c : a.commandes) {
    d += "\n" + std::to_string(c.imbrication);
    for (const auto& m : c.affectations) d += " =" + m.texte;
    for (const auto& m : c.mots) {
      d += " " + m.texte + (m.litteral() ? "" : "*");
      if (m.glob) d += static_cast<const std::string&>(m.motif);
    }
    for (const auto& r : c.redirections) d += " " + r.operateur + r.cible.texte;
  }
  return d;
}

// What the evaluation asks of the line: dangerous or secret-bearing.
bool demandee(const std::string& ligne) { return commande_dangereuse(ligne, 0) || classer_programme(ligne); }

// A line that is asked stays asked once wrapped in a way that keeps what it
// runs. The words put before it (timeout 5, env A=1) only keep it when the
// line is one plain command: before a keyword, a group, an assignment or a
// second command they would change what runs. Before a ')' or "| cat", a
// line ending in a comment or a here-document gets a line feed, as the
// differential test's generator writes it.
void verifier_enveloppes(std::string_view vue, const AnalyseShell& a) {
  const std::string ligne(vue);
  if (!demandee(ligne)) return;
  // sh -c runs the very same text.
  const std::string shell = "sh -c " + lignes_shell::simples(ligne);
  if (!demandee(shell)) fuzz::echec(("plus demandée une fois enveloppée : " + shell).c_str());
  // A line the reader cannot follow (a stray ')', an unclosed quote) is
  // asked for that alone, and text around it can make it whole: (ca)se…
  if (a.incertain) return;
  // A trailing backslash would join the closer to the line's last word.
  std::size_t barres = 0;
  while (barres < ligne.size() && ligne[ligne.size() - 1 - barres] == '\\') ++barres;
  if (barres % 2 == 1) return;
  const std::string fin = lignes_shell::fin(ligne, "");
  if (!demandee("(" + fin + ")")) fuzz::echec(("plus demandée une fois enveloppée : (" + fin + ")").c_str());
  // Staying in the same folder first changes nothing the line opens.
  if (!demandee("cd . && " + ligne)) fuzz::echec(("plus demandée une fois enveloppée : cd . && " + ligne).c_str());
  // A line that ends with '&', ';' or a line feed leaves "| cat" no
  // command to pipe: dash refuses it whole. Piped only otherwise.
  std::size_t dernier = ligne.find_last_not_of(" \t");
  if (dernier != std::string::npos && std::string_view("&;\n|").find(ligne[dernier]) == std::string_view::npos &&
      !demandee(fin + " | cat"))
    fuzz::echec(("plus demandée une fois enveloppée : " + fin + " | cat").c_str());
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
  for (const std::string& e : {"timeout 5 " + ligne, "env A=1 " + ligne})
    if (!demandee(e)) fuzz::echec(("plus demandée une fois enveloppée : " + e).c_str());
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
    if (!nom_simple(mot)) continue;
    std::vector<std::string> formes;
    if (mot[0] != '/' && mot[0] != '~') formes.push_back(ligne.substr(0, d) + "./" + ligne.substr(d));
    if (const auto barre = mot.find('/'); barre != std::string_view::npos)
      formes.push_back(ligne.substr(0, d + barre) + "/" + ligne.substr(d + barre));
    for (const auto& f : formes)
      if (!demandee(f)) fuzz::echec(("plus demandée une fois le nom réécrit : " + f).c_str());
    if (p == ligne.size()) break;
  }
}

std::uint64_t lire(std::string_view ligne) {
  const AnalyseShell a = analyser_ligne_shell(ligne);
  FUZZ_VERIFIER(decrire(a) == decrire(analyser_ligne_shell(ligne)));
  std::uint64_t forme = a.incertain;
  std::size_t elements = 0;
  for (const auto& c : a.commandes) {
    // Nesting past 32 levels is not followed; an empty command is not one.
    FUZZ_VERIFIER(c.imbrication < 32);
    FUZZ_VERIFIER(!c.mots.empty() || !c.affectations.empty() || !c.redirections.empty());
    elements += c.mots.size() + c.affectations.size() + c.redirections.size();
    forme = fuzz::melanger(forme, c.imbrication);
    forme = fuzz::melanger(forme, c.mots.size() * 64 + c.affectations.size() * 8 + c.redirections.size());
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
  return forme;
}

}  // namespace

int main(int argc, char** argv) {
  // The differential test's lines: payloads nested in every shape it knows.
  std::vector<std::string> graines;
  lignes_shell::Alea a{std::mt19937_64(20261215)};
  for (std::size_t n = 0; n < 200; ++n) graines.push_back(lignes_shell::generer(a, a.parmi(lignes_shell::kFamilles), n));
  return fuzz::lancer(argc, argv, lire, std::move(graines),
                      {"\\\n", "\n", "'", "\"", "`", "$(", "$((", "${", "}", ")", "(", "))", "<<", "<<-", "<<<",
                       "&>", "&>(", ">(", "<(", ">&", "|", "||", "&&", ";;", ";&", "#", " ", "\\", "case ", " in ",
                       "esac", "(esac)", "if ", "then ", "fi", "for ", "do ", "done", "while ", "{ ", " }", "! ",
                       "x=1 ", "2>", "EOF\n", "[[", "$'", "rm -rf v"});
}
