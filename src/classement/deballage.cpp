// What a wrapper, shell or runner runs, read from its words.
#include "classement/deballage.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/texte.hpp"
#include "classement/lanceurs.hpp"
#include "classement/lecture_powershell.hpp"
#include "classement/programmes.hpp"
#include "classement/comparaisons.hpp"

// powershell and pwsh: the command text they run, read as a line, and the
// script files they run, read as a reader reads them.
Deballage deballer_powershell(MotsShell a) {
  const LancementPowerShell l = lire_powershell(a);
  if (l.inconnu) return deballage_inconnu();
  Deballage d;
  d.enveloppe = true;
  for (const std::size_t i : l.commandes) {
    Interieur in = i + 1 == a.size() ? interieur_ligne(a[i]) : interieur_joint(a.subspan(i));
    if (in.sorte == Interieur::Sorte::ligne) in.sorte = Interieur::Sorte::powershell;
    d.interieurs.push_back(std::move(in));
  }
  for (const std::size_t i : l.scripts) {
    Interieur in = interieur_commande(a.subspan(i, 1));
    in.copie = {mot_litteral("get-content"), a[i]};
    d.interieurs.push_back(std::move(in));
  }
  return d;
}

Deballage deballer(std::string_view nom, MotsShell a) {
  const Special genre = special(nom);
  if (genre == Special::aucun) return {};
  if (genre == Special::shell) return deballer_shell(a);
  if (genre == Special::fiche) return deballer_fiche(*fiche(nom_de_fiche(nom)), a);
  Deballage d;
  if (nom == "eval") {
    d.enveloppe = true;
    if (!a.empty()) d.interieurs.push_back(interieur_joint(a));
  } else if (nom == "trap") {  // trap 'command' SIGNAL: the command runs later
    d.enveloppe = true;
    std::size_t i = 0;
    while (i < a.size() && a[i].litteral() && commence(a[i].texte, "-") && a[i].texte != "-") ++i;
    if (i < a.size()) d.interieurs.push_back(interieur_ligne(a[i]));
  } else if (nom == "alias") {
    // dash expands aliases in -c lines too: a defined name, used later on
    // the line or nested, runs its value spliced into words of its own.
    // Not followed.
    d.enveloppe = true;
    for (const auto& m : a)
      if (!m.litteral() || m.texte.find('=') != std::string::npos) return deballage_inconnu();
  } else if (nom == "parallel") {
    return deballer_parallel(a);
  } else if (nom == "." || nom == "source") {
    const std::size_t i = !a.empty() && a[0].litteral() && a[0].texte == "--" ? 1 : 0;
    if (i < a.size() && lit_un_descripteur(a[i])) return deballage_inconnu();
  } else if (nom == "capsh") {
    return deballer_capsh(a);
  } else if (nom == "cmake") {
    return deballer_cmake(a);
  } else if (nom == "powershell" || nom == "pwsh") {
    return deballer_powershell(a);
  } else if (nom == "valgrind") {
    return deballer_valgrind(a);
  } else if (nom == "gdb") {
    return deballer_gdb(a);
  } else if (nom == "hyperfine") {
    return deballer_hyperfine(a);
  } else if (nom == "tmux") {
    return deballer_tmux(a);
  } else if (nom == "screen") {
    return deballer_screen(a);
  } else if (nom == "bwrap") {
    return deballer_bwrap(a);
  } else if (nom == "perf") {
    return deballer_perf(a);
  }
  return d;
}
