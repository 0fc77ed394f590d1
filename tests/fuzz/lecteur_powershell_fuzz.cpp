// The PowerShell reader and the judgements over it, under the sanitizers,
// on mutants of the corpus in corpus-powershell/. See mutations.hpp.
#include <string>
#include <string_view>

#include "fuzz/mutations.hpp"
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

std::uint64_t lire(std::string_view texte) {
  const LecturePs l = lire_texte_powershell(texte);
  FUZZ_VERIFIER(decrire(l) == decrire(lire_texte_powershell(texte)));
  std::uint64_t forme = l.incertain * 2 + l.propre_a_powershell;
  std::size_t mots = 0;
  for (const auto& c : l.commandes) {
    FUZZ_VERIFIER(!c.mots.empty() || !c.cibles.empty());
    mots += c.mots.size() + c.cibles.size();
    forme = fuzz::melanger(forme, c.mots.size() * 64 + c.cibles.size() * 2 + c.alimentee);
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
  return forme;
}

}  // namespace

int main(int argc, char** argv) {
  return fuzz::lancer(argc, argv, lire, {},
                      {"{", "}", "(", ")", "$(", "@(", "@{", "@a", "$x", "&", "&&", "||", "|", ";", "\n", "'",
                       "''", "\"", "`", "`\n", "#", "<#", "#>", ">", ">>", "2>&1", "*>", ",", ":", "-Path:", " ",
                       "Remove-Item -Recurse T", "gci -r T | rm", "iex ", "gc .\\*.env", "cmd", "powershell",
                       "pwsh -c ", "\xE2\x80\x98", "\xE2\x80\x93", "\xC2\xA0", "--%", ". ", "try ", "% "});
}
