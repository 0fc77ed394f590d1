// The PowerShell reader and the judgements over it: what must hold of any
// text's reading and verdicts. Seeds in corpus-powershell/. See
// verifications.hpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/verifications.hpp"
#include "classement/budget_jugement.hpp"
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

// Each judgement as the evaluation of a call makes it: under the budget of
// its text, which also keeps the readings of the texts nested in it for
// the questions asked of the same text. Without it, a text that nests
// pwsh -c '…' a few dozen times is read again at every level, for seconds.
template <class Question>
bool juger(std::string_view texte, Question question) {
  const PorteeBudget portee(texte.size());
  return question(texte);
}

bool dangereuse(std::string_view t) { return dangereuse_powershell(t, 0); }
bool dangereuse_ligne(std::string_view t) { return dangereuse_ligne_powershell(t, 0); }
bool secrets_ligne(std::string_view t) { return secrets_ligne_powershell(t); }
bool secrets(std::string_view t) { return secrets_powershell(t); }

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
  const bool demandee = juger(texte, dangereuse);
  if (l.incertain) FUZZ_VERIFIER(demandee);
  // A statement before it leaves what the text runs as it was.
  if (demandee) FUZZ_VERIFIER(juger("Get-Date; " + std::string(texte), dangereuse));
  // As a line handed to the command tool: judged so only when it shows a
  // form only PowerShell has, and then as the text is.
  if (juger(texte, dangereuse_ligne)) FUZZ_VERIFIER(l.propre_a_powershell && demandee);
  if (juger(texte, secrets_ligne)) FUZZ_VERIFIER(juger(texte, secrets));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const fuzz::Entree entree(donnees, taille);
  if (entree.trop_longue) return -1;
  lire(entree.texte);
  return 0;
}
