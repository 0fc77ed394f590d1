// The judgements of a PowerShell text (lecture_texte_powershell.hpp), and
// of a line written for PowerShell.
#include "classement/jugement.hpp"

#include <algorithm>
#include <initializer_list>
#include <span>

#include "base/texte.hpp"
#include "classement/analyse_shell.hpp"
#include "classement/budget_jugement.hpp"
#include "classement/chemins_sensibles.hpp"
#include "classement/disque.hpp"
#include "classement/lecture_powershell.hpp"
#include "classement/lecture_texte_powershell.hpp"
#include "classement/mots.hpp"
#include "classement/programmes.hpp"

namespace {

bool parmi(std::string_view mot, std::initializer_list<std::string_view> liste) {
  return std::find(liste.begin(), liste.end(), mot) != liste.end();
}

bool lanceur(std::string_view nom) {
  return parmi(nom, {"iex", "invoke-expression", "icm", "invoke-command", "start-job", "sajb", "start-process",
                     "saps", "start"});
}
// A name given a new meaning for the rest of the text: an alias defined
// (Set-Alias x Remove-Item; x -r cible), loaded from a file, or an item
// written on the alias: or function: drive. What the name then runs is
// not followed, as a shell alias is not.
bool definit_un_nom(const CommandePs& c) {
  if (parmi(c.nom, {"set-alias", "sal", "new-alias", "nal", "import-alias", "ipal"})) return true;
  if (!parmi(c.nom, {"set-item", "si", "new-item", "ni", "copy-item", "cpi", "copy", "cp", "move-item", "mi", "move",
                     "mv", "rename-item", "rni", "ren"}))
    return false;
  return std::any_of(c.mots.begin() + 1, c.mots.end(), [](const std::string& a) {
    const std::string m = minuscules(a);
    return m.starts_with("alias:") || m.starts_with("function:");
  });
}
bool liste_des_fichiers(std::string_view nom) {
  return parmi(nom, {"get-childitem", "gci", "ls", "dir", "get-item", "gi"});
}
bool detruit_ce_qu_il_recoit(std::string_view nom) {
  return parmi(nom, {"remove-item", "ri", "rm", "del", "erase", "rd", "rmdir"});
}
// They empty or overwrite each file that reaches them by the pipe (sc is
// Set-Content in Windows PowerShell).
bool vide_ce_qu_il_recoit(std::string_view nom) { return parmi(nom, {"clear-content", "clc", "set-content", "sc"}); }
// ForEach-Object given a member's name rather than a script block calls
// that member on each item (gci -r cible | % Delete): a member this
// reading does not follow, as it does not follow (gi cible).Delete().
bool appelle_un_membre(std::string_view nom) { return parmi(nom, {"foreach-object", "%", "foreach"}); }
// The readers and copiers among the cmdlets and their aliases: every path
// they are given is read (or written, for a copy's destination).
bool lit_ou_copie(std::string_view nom) {
  return parmi(nom, {"get-content", "gc", "cat", "type", "copy-item", "cpi", "copy", "cp", "select-string", "sls"});
}
// The copiers and movers, which take the paths a pipe sends them as they
// come, strings included ('.env' | Copy-Item -Destination x).
bool copie_ou_deplace(std::string_view nom) {
  return parmi(nom, {"copy-item", "cpi", "copy", "cp", "move-item", "mi", "move", "mv"});
}

// powershell, pwsh or cmd with nothing to run of their own, fed by a pipe:
// they run their input, which this reading does not show.
bool interprete_alimente(const CommandePs& c, std::string_view nom) {
  if (!c.alimentee) return false;
  const std::span<const std::string> arguments = std::span(c.mots).subspan(1);
  if (nom == "powershell" || nom == "pwsh") return powershell_lit_son_entree(arguments);
  if (nom != "cmd") return false;
  // Its /C, /K or /R, however glued (/q/c).
  return std::none_of(arguments.begin(), arguments.end(), [](const std::string& a) {
    const std::string m = minuscules(a);
    return m.find("/c") != std::string::npos || m.find("/k") != std::string::npos ||
           m.find("/r") != std::string::npos;
  });
}

bool danger(const LecturePs& l, unsigned profondeur) {
  if (l.incertain || profondeur >= kProfondeurMax) return true;
  bool liste = false;  // a listing stands earlier in the current pipeline
  for (std::size_t k = 0; k < l.commandes.size(); ++k) {
    const CommandePs& c = l.commandes[k];
    if (k == 0 || l.commandes[k - 1].tube != c.tube) liste = false;
    if (c.mots.empty()) continue;
    const std::string& nom = c.nom;
    if (lanceur(nom) || interprete_alimente(c, nom) || definit_un_nom(c) || appelle_un_membre(nom)) return true;
    // Each item a listing sends down the pipeline is removed, or emptied:
    // a walk feeding a destroyer.
    if (liste && c.alimentee && (detruit_ce_qu_il_recoit(nom) || vide_ce_qu_il_recoit(nom))) return true;
    liste = liste || liste_des_fichiers(nom);
    if (dangereuse_mots_programme(c.mots, profondeur)) return true;
  }
  return false;
}

// A path a cmdlet is given; '*', '?' and '[…]' are its wildcards, '\' and
// '/' its separators. Where the text stays in the line's folder (`ici`), a
// wildcard is judged by what it matches there, as the cmdlet expands it:
// the names, or the path as written where it matches none. Elsewhere, or
// with a variable in it, by its pattern.
bool chemin_secret(const std::string& t, bool ici) {
  if (static constexpr Octets kJokers{"*?["}; !contient_parmi(t, kJokers)) {
    if (est_chemin_sensible(t)) return true;
    // In the line's folder, a name is judged where a link on its way leads.
    const auto cible = ici && t.find('$') == std::string::npos ? cible_texte_sur_disque(t) : std::nullopt;
    return cible && est_chemin_sensible(*cible);
  }
  if (ici && t.find('$') == std::string::npos)
    if (const auto dossier = dossier_sur_disque(""))
      if (const auto noms = developper_glob(*dossier, t, Jokers::powershell)) {
        if (noms->empty()) return est_chemin_sensible(t);
        return std::any_of(noms->begin(), noms->end(), [&](const std::string& n) {
          const auto cible = cible_texte_par_un_lien(*dossier, n);
          return est_chemin_sensible(n) || (cible && est_chemin_sensible(*cible));
        });
      }
  MotShell m;
  m.texte = t;
  m.glob = true;
  for (char c : t) m.motif += c == '\\' ? '/' : c;
  return pourrait_nommer_secret(m);
}

bool secrets(const LecturePs& l, bool ici) {
  auto secret = [ici](const std::string& t) { return chemin_secret(t, ici); };
  bool liste = false;  // a listing stands earlier in the current pipeline
  for (std::size_t k = 0; k < l.commandes.size(); ++k) {
    const CommandePs& c = l.commandes[k];
    if (k == 0 || l.commandes[k - 1].tube != c.tube) liste = false;
    if (std::any_of(c.cibles.begin(), c.cibles.end(), secret)) return true;
    if (c.mots.empty()) continue;
    // Fed by a pipe, a reader opens each file a listing sends it
    // (gci | Get-Content), and a copier or mover takes whatever paths come:
    // names the line does not show, as with find | xargs cat.
    if (c.alimentee && ((liste && lit_ou_copie(c.nom)) || copie_ou_deplace(c.nom))) return true;
    liste = liste || liste_des_fichiers(c.nom);
    if (lit_ou_copie(c.nom)) {
      if (std::any_of(c.mots.begin() + 1, c.mots.end(),
                      [&](const std::string& m) { return !tiret_powershell(m) && secret(m); }))
        return true;
      continue;
    }
    if (secrets_mots_programme(c.mots, 0)) return true;
  }
  return false;
}

}  // namespace

// The same text is reached by several readings of one line (the shell's
// and cmd's both open powershell -c): its verdicts are kept for the line,
// as those of other nested texts are, under keys of their own (a NUL
// first, which no depth gives). Danger also depends on the depth and on a
// walk around the text; an environment handed down is not in the key, and
// the text is then judged each time.
//
// Each reading is held here while it is judged: a nested question may
// replace the one kept for the next question.
bool dangereuse_powershell(std::string_view texte, unsigned profondeur) {
  auto juger = [&] {
    const auto l = lecture_powershell_de(texte, true);
    return danger(*l, profondeur);
  };
  if (environnement_herite()) return juger();
  const char contexte[] = {'\0', 'd', static_cast<char>(profondeur), sous_une_marche() ? 'm' : '-'};
  return verdict_garde(cle_de_verdict({contexte, 4}, texte), juger);
}

bool secrets_powershell(std::string_view texte) {
  return verdict_garde(cle_de_verdict({"\0s", 2}, texte), [&] {
    const auto l = lecture_powershell_de(texte, true);
    return secrets(*l, !texte_change_de_dossier(texte));
  });
}

// Most lines show no form of PowerShell's own: their words are not kept.
bool dangereuse_ligne_powershell(std::string_view ligne, unsigned profondeur) {
  if (!lecture_powershell_de(ligne, false)->propre_a_powershell) return false;
  const auto l = lecture_powershell_de(ligne, true);
  return danger(*l, profondeur);
}

bool secrets_ligne_powershell(std::string_view ligne) {
  if (!lecture_powershell_de(ligne, false)->propre_a_powershell) return false;
  const auto l = lecture_powershell_de(ligne, true);
  return secrets(*l, !texte_change_de_dossier(ligne));
}
