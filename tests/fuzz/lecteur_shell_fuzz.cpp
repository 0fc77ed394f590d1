// The POSIX shell reader and the classifiers over it, under the sanitizers,
// on mutants of the corpus in corpus-shell/ and of the differential test's
// generated lines. See mutations.hpp.
#include <random>
#include <string>

#include "fuzz/mutations.hpp"
#include "outils/analyse_shell.hpp"
#include "outils/classement_shell.hpp"
#include "outils/lignes_shell_generees.hpp"

namespace {

// The reading in full, for comparing two readings of the same line.
std::string decrire(const AnalyseShell& a) {
  std::string d = a.incertain ? "?" : "";
  for (const auto& c : a.commandes) {
    d += "\n" + std::to_string(c.imbrication);
    for (const auto& m : c.affectations) d += " =" + m.texte;
    for (const auto& m : c.mots) d += " " + m.texte + (m.litteral() ? "" : "*") + (m.glob ? m.motif : "");
    for (const auto& r : c.redirections) d += " " + r.operateur + r.cible.texte;
  }
  return d;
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
