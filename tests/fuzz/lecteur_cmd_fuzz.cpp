// The cmd /C reader and the classifiers over it, under the sanitizers, on
// mutants of the corpus in corpus-cmd/. See mutations.hpp.
#include <string>

#include "fuzz/mutations.hpp"
#include "outils/lecture_cmd.hpp"
#include "outils/modes.hpp"

namespace {

std::string decrire(const LectureCmd& l) {
  std::string d = l.incertain ? "?" : "";
  for (const auto& c : l.commandes) {
    d += "\n" + std::to_string(c.niveau) + " " + c.texte;
    for (const auto& cible : c.cibles) d += " >" + cible;
  }
  return d;
}

std::uint64_t lire(std::string_view ligne) {
  const LectureCmd l = lire_ligne_cmd(ligne);
  FUZZ_VERIFIER(decrire(l) == decrire(lire_ligne_cmd(ligne)));
  std::uint64_t forme = l.incertain;
  std::size_t directes = 0;
  for (const auto& c : l.commandes) {
    FUZZ_VERIFIER(c.niveau < kProfondeurMax);  // second readings are followed so deep, no deeper
    if (c.niveau == 0) ++directes;
    forme = fuzz::melanger(forme, c.niveau * 64 + c.cibles.size());
    forme = fuzz::melanger(forme, mots_cmd(c.texte).size());
  }
  // Each command the line runs itself is read from text of its own.
  FUZZ_VERIFIER(directes <= ligne.size());
  // A line the reader cannot follow is asked, and never read-only.
  const bool dangereuse = dangereuse_cmd(ligne, 0);
  if (l.incertain) {
    FUZZ_VERIFIER(dangereuse);
    FUZZ_VERIFIER(!lecture_seule_cmd(ligne));
  }
  (void)secrets_cmd(ligne);
  return forme;
}

}  // namespace

int main(int argc, char** argv) {
  return fuzz::lancer(argc, argv, lire, {},
                      {"^", "^^", "^\n", "\"", "%", "%x%", "!", "&", "&&", "||", "|", "(", ")", "<", ">", ">>",
                       "2>&1", "2>", "@", ",", ";", "=", "if ", "if not ", "exist ", "==", " equ ", "else ", "for ",
                       "call ", "start ", "start \"\" /b ", "cmd /c ", "/c", "forfiles /c ", "0x", "\n", " ",
                       "rd /s /q T", "\xC2\xA0"});
}
