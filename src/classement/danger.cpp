// Danger: some command the line could run may destroy data.
#include "classement/jugement.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/texte.hpp"
#include "classement/git.hpp"
#include "classement/deballage.hpp"
#include "classement/lecture_git.hpp"
#include "classement/lecture_powershell.hpp"
#include "classement/mots.hpp"

namespace {

bool commence(std::string_view mot, std::string_view debut) { return mot.substr(0, debut.size()) == debut; }
bool finit(std::string_view mot, std::string_view fin) {
  return mot.size() >= fin.size() && mot.substr(mot.size() - fin.size()) == fin;
}
bool parmi(std::string_view mot, std::initializer_list<std::string_view> liste) {
  return std::find(liste.begin(), liste.end(), mot) != liste.end();
}
// `liste` is written " --a --b ": a name is looked up with its spaces.
bool dans(std::string_view liste, std::string_view nom) {
  if (nom.empty()) return false;
  for (std::size_t p = liste.find(nom); p != std::string_view::npos; p = liste.find(nom, p + 1))
    if (p > 0 && liste[p - 1] == ' ' && p + nom.size() < liste.size() && liste[p + nom.size()] == ' ') return true;
  return false;
}
bool chiffres(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool affectation_dangereuse(const MotShell& a, unsigned profondeur) {
  const std::string_view nom = nom_affecte(a.texte);
  if (commence(nom, "GIT_CONFIG")) {
    MotShell valeur = a;
    valeur.texte.erase(0, a.texte.find('=') + 1);
    return variable_config_git_dangereuse(nom, valeur);
  }
  if (variable_expansee(nom)) {
    // PS4='$(…)': the quotes keep the substitution for later. A value
    // known only once expanded could hold one too.
    if (!a.litteral()) return true;
    if (a.texte.find("$(") != std::string::npos || a.texte.find('`') != std::string::npos) return true;
    // ENV=/dev/stdin sh -ic : runs what the input holds, as sh -s does.
    const auto lue = affectation_lue(a);
    return lue && parmi(nom, {"ENV", "BASH_ENV"}) && lit_un_descripteur(lue->second);
  }
  if (!variable_commande(nom)) return false;
  if (!a.litteral()) return true;
  std::string_view valeur = std::string_view(a.texte).substr(a.texte.find('=') + 1);
  while (!valeur.empty() && (valeur[0] == '|' || valeur[0] == '-')) valeur.remove_prefix(1);  // LESSOPEN="|cmd %s"
  return commande_dangereuse(valeur, profondeur + 1);
}

// ---- Danger ----

bool dangereux(MotsShell mots, unsigned profondeur);

bool interieurs_dangereux(const Deballage& d, unsigned profondeur) {
  for (const auto& a : d.affectations)
    if (affectation_dangereuse(a, profondeur)) return true;
  for (const auto& in : d.interieurs) switch (in.sorte) {
      case Interieur::Sorte::inconnu:
        return true;
      case Interieur::Sorte::commande:
        if (dangereux(in.mots(), profondeur + 1)) return true;
        break;
      case Interieur::Sorte::ligne:
        if (commande_dangereuse(in.ligne, profondeur + 1)) return true;
        break;
      case Interieur::Sorte::powershell:
        // Also a line for the other readings: what they find counts too.
        if (commande_dangereuse(in.ligne, profondeur + 1) || dangereuse_powershell(in.ligne, profondeur + 1))
          return true;
        break;
    }
  return false;
}

bool git_dangereux(MotsShell a, unsigned profondeur) {
  const Git g = lire_git(a);
  Deballage d;
  d.interieurs = g.lances;
  if (interieurs_dangereux(d, profondeur)) return true;
  const Mots arguments = g.arguments;
  if (g.sous == "push" || g.sous == "clean")
    if (arg_force(arguments) || un_abrege(g.arguments, "--force")) return true;
  if (g.sous == "reset" && (arg_hard(arguments) || un_abrege(g.arguments, "--hard"))) return true;
  return git_destructeur(g.sous, g.mots);
}

bool find_dangereux(MotsShell a, unsigned profondeur) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    const MotShell& m = a[k];
    if (!m.litteral()) {
      if (pourrait_etre_option(m)) return true;
      continue;
    }
    const std::string t = minuscules(m.texte);
    if (t == "-delete") return true;
    if (!est_exec_find(t)) continue;
    // Every -exec runs its own command, up to ";" or "+".
    std::size_t fin = k + 1;
    while (fin < a.size() && !(a[fin].litteral() && (a[fin].texte == ";" || a[fin].texte == "+"))) ++fin;
    MarcheArbre marche;
    if (dangereux(a.subspan(k + 1, fin - k - 1), profondeur + 1)) return true;
    k = fin;
  }
  return false;
}

bool dangereux(MotsShell mots, unsigned profondeur) {
  if (mots.empty()) return false;
  if (profondeur >= kProfondeurMax) return true;  // nested past what is looked at
  if (!mots[0].litteral()) return true;           // the program is only known once expanded
  const std::string nom = nom_programme(mots[0].texte);
  const MotsShell a = mots.subspan(1);
  if (special(nom) == Special::aucun && !programme_classe(nom)) return false;  // most commands
  const Deballage d = deballer(nom, a);
  if (d.enveloppe) {
    // xargs and parallel run their command on every name their input
    // lists: a walk, as find -exec is.
    std::optional<MarcheArbre> marche;
    if (nom == "xargs" || nom == "parallel") marche.emplace();
    return interieurs_dangereux(d, profondeur);
  }
  if (parmi(nom, {"export", "declare", "typeset", "local", "readonly"})) {
    for (const auto& m : a)
      if (affectation_dangereuse(m, profondeur)) return true;
    return false;
  }
  if (nom == "git") return git_dangereux(a, profondeur);
  if (nom == "find") return find_dangereux(a, profondeur);
  if (nom == "rg") {
    // --pre runs a program on every file searched.
    for (const auto& m : a)
      if (!m.litteral() ? pourrait_etre_option(m) : (m.texte == "--pre" || commence(m.texte, "--pre=")))
        return true;
    return false;
  }
  if (!programme_classe(nom)) return false;  // the plain rules call every other program harmless
  // A word expanded later could be the option that makes it dangerous
  // (none makes unlink, mv or tee so). The options of archivers are long
  // or rare: only a word that starts with the expansion could be one (not
  // backup-$(date).tar, nor the names xargs adds).
  for (std::size_t k = 0; k < a.size() && !detruit_en_marche_seulement(nom); ++k) {
    if (a[k].litteral() || !pourrait_etre_option(a[k])) {
      if (nom == "dd" && k == 0 && !a[k].litteral()) return true;
      continue;
    }
    if (!archiveur(nom) || !a[k].expansion) return true;
    if (commence(a[k].texte, "$") || commence(a[k].texte, "`")) return true;
  }
  std::vector<std::string> textes;
  for (const auto& m : mots) textes.push_back(m.texte);
  // rm --rec: the programs take a prefix of --recursive for the whole.
  if (parmi(nom, {"rm", "chmod", "chown", "chgrp"}))
    for (const auto& m : a)
      if (longue_abregee(minuscules(m.texte), "--recursive")) return true;
  return classer_commande(textes, profondeur);
}

bool dangereuse_mots_programme(std::span<const std::string> mots, unsigned profondeur) {
  std::vector<MotShell> m;
  m.reserve(mots.size());
  for (const auto& t : mots) m.push_back(mot_litteral(t));
  return dangereux(m, profondeur);
}


// f=/dev/stdin; sh $f: a shell or '.' whose script is a variable assigned
// a name of standard input on the line.
bool script_par_variable(const AnalyseShell& analyse) {
  std::vector<std::string> noms;
  for (const auto& c : analyse.commandes)
    for (const auto& a : c.affectations)
      if (auto lue = affectation_lue(a); lue && lit_un_descripteur(lue->second)) noms.push_back(lue->first);
  if (noms.empty()) return false;
  for (const auto& c : analyse.commandes) {
    if (c.mots.empty() || !c.mots[0].litteral()) continue;
    const std::string nom = nom_programme(c.mots[0].texte);
    if (special(nom) != Special::shell && nom != "." && nom != "source") continue;
    for (const auto& m : MotsShell(c.mots).subspan(1))
      for (const auto& lu : morceaux(m, {}).noms)
        if (std::find(noms.begin(), noms.end(), lu) != noms.end()) return true;
  }
  return false;
}



bool lit_une_variable(const MotShell& m, const std::vector<std::string>& noms) {
  for (const auto& nom : morceaux(m, {}).noms)
    if (std::find(noms.begin(), noms.end(), nom) != noms.end()) return true;
  return false;
}

// The variables a read on the line sets, and those assigned from them: a
// loop fed by read hands them one name after another, as xargs does. The
// reader gives no loops, so a command that uses one is judged as run by a
// walk wherever it sits (read f <liste; gzip "$f" too).
std::vector<std::string> variables_lues(const AnalyseShell& analyse) {
  std::vector<std::string> noms;
  for (const auto& c : analyse.commandes) {
    MotsShell mots = c.mots;
    while (!mots.empty() && mots[0].litteral() && parmi(nom_programme(mots[0].texte), {"command", "builtin"}))
      mots = mots.subspan(1);
    if (mots.empty() || !mots[0].litteral() || nom_programme(mots[0].texte) != "read") continue;
    noms.emplace_back("REPLY");  // read without a name
    for (const auto& m : mots.subspan(1))
      if (m.litteral() && nom_variable_shell(m.texte)) noms.push_back(m.texte);  // -p's prompt too: no harm
  }
  for (bool ajout = !noms.empty(); ajout;) {
    ajout = false;
    for (const auto& c : analyse.commandes)
      for (const auto& a : c.affectations)
        if (auto lue = affectation_lue(a);
            lue && std::find(noms.begin(), noms.end(), lue->first) == noms.end() && lit_une_variable(a, noms)) {
          noms.push_back(lue->first);
          ajout = true;
        }
  }
  return noms;
}

namespace {

// powershell or pwsh with nothing to run of its own, fed by a pipe or by
// a redirection of its input: it runs what it reads, which the line does
// not show as code (sh reading its input is judged so too).
bool powershell_sur_son_entree(const CommandeShell& c) {
  if (c.mots.empty() || !c.mots[0].litteral()) return false;
  const std::string nom = nom_programme(c.mots[0].texte);
  if (nom != "powershell" && nom != "pwsh") return false;
  const bool entree = c.alimentee || std::any_of(c.redirections.begin(), c.redirections.end(),
                                                 [](const RedirectionShell& r) { return commence(r.operateur, "<"); });
  if (!entree) return false;
  std::vector<std::string> arguments;
  for (std::size_t k = 1; k < c.mots.size(); ++k) arguments.push_back(c.mots[k].texte);
  return powershell_lit_son_entree(arguments);
}

}  // namespace

bool dangereuse_shell(std::string_view ligne, unsigned profondeur) {
  const auto lue = analyse_de(ligne);
  const AnalyseShell& analyse = *lue;
  if (analyse.incertain || script_par_variable(analyse)) return true;
  const auto lues = variables_lues(analyse);
  for (const auto& c : analyse.commandes) {
    const unsigned p = profondeur + c.imbrication;
    for (const auto& a : c.affectations)
      if (affectation_dangereuse(a, p)) return true;
    std::optional<MarcheArbre> marche;
    if (!lues.empty() && std::any_of(c.mots.begin(), c.mots.end(),
                                     [&](const MotShell& m) { return lit_une_variable(m, lues); }))
      marche.emplace();
    if (powershell_sur_son_entree(c) || dangereux(c.mots, p)) return true;
  }
  return false;
}
