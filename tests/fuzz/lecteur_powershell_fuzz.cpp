// The PowerShell reader and the judgements over it: what must hold of any
// text's reading and verdicts. Seeds in corpus-powershell/. See
// verifications.hpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/verifications.hpp"
#include "classement/jugement.hpp"
#include "classement/lecture_texte_powershell.hpp"

namespace {

std::string decrire(const LecturePs& l) {
  std::string d = l.incertain ? "?" : "";
  if (l.propre_a_powershell) d += "!";
  for (const auto& c : l.commandes) {
    d += "\n" + std::to_string(c.tube) + (c.alimentee ? "<" : " ");
    for (const auto& m : c.mots) d += " [" + m + "]";
    for (const auto& cible : c.cibles) d += " >" + cible;
  }
  return d;
}

void lire(std::string_view texte) {
  const LecturePs l = lire_texte_powershell(texte);
  FUZZ_VERIFIER(decrire(l) == decrire(lire_texte_powershell(texte)));
  std::size_t mots = 0;
  for (const auto& c : l.commandes) {
    FUZZ_VERIFIER(!c.mots.empty() || !c.cibles.empty());
    mots += c.mots.size() + c.cibles.size();
  }
  // Every word is read from text of its own.
  FUZZ_VERIFIER(mots <= texte.size());
  // A text the reader cannot follow is asked.
  const bool dangereuse = dangereuse_powershell(texte, 0);
  if (l.incertain) FUZZ_VERIFIER(dangereuse);
  // A statement before it leaves what the text runs as it was.
  if (dangereuse) FUZZ_VERIFIER(dangereuse_powershell("Get-Date; " + std::string(texte), 0));
  // As a line handed to the command tool: judged so only when it shows a
  // form only PowerShell has, and then as the text is.
  if (dangereuse_ligne_powershell(texte, 0)) FUZZ_VERIFIER(l.propre_a_powershell && dangereuse);
  if (secrets_ligne_powershell(texte)) FUZZ_VERIFIER(secrets_powershell(texte));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const fuzz::Entree entree(donnees, taille);
  if (entree.trop_longue) return -1;
  lire(entree.texte);
  return 0;
}
