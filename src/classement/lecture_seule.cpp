// Read-only: every command the line runs is a listed reader used harmlessly.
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
#include "classement/mots.hpp"
#include "classement/comparaisons.hpp"

// ---- Read-only ----

bool morceau_lecture(MotsShell mots, unsigned profondeur = 0);

bool option_interdite_lecture(std::string_view programme, std::string_view t) {
  const bool courte = t.size() >= 2 && t[0] == '-' && t[1] != '-';
  if (programme == "find") return est_exec_find(t) || t == "-delete" || commence(t, "-fprint") || t == "-fls";
  if (programme == "sort")
    return (courte && t.find('o') != std::string_view::npos) || longue_abregee(t, "--output") ||
           commence(t, "--output") || longue_abregee(t, "--compress-program") || commence(t, "--compress-program");
  if (programme == "rg") return t == "--pre" || commence(t, "--pre=");
  if (programme == "less" || programme == "more")
    // +!cmd and +|cmd run a shell command; -o, -O, -k and their long forms
    // write a log or load key bindings that can set LESSOPEN.
    return (commence(t, "+") && t.find_first_of("!|") != std::string_view::npos) ||
           (courte && t.find_first_of("oOk") != std::string_view::npos) || commence(t, "--log-file") ||
           commence(t, "--LOG-FILE") || commence(t, "--lesskey") || longue_abregee(t, "--log-file") ||
           longue_abregee(t, "--LOG-FILE") || longue_abregee(t, "--lesskey-file") ||
           longue_abregee(t, "--lesskey-src");
  if (programme == "git") return commence(t, "--output") || longue_abregee(t, "--output");
  if (programme == "date") {
    // -s sets the clock; after -I, -d, -f or -r the rest of the word is their value.
    if (courte)
      for (char c : t.substr(1)) {
        if (c == 's') return true;
        if (std::string_view("Idfr").find(c) != std::string_view::npos) break;
      }
    return longue_abregee(t, "--set");
  }
  return false;
}

// uniq IN OUT writes OUT.
bool uniq_ecrit(MotsShell a) {
  std::size_t operandes = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string& t = a[k].texte;
    if (a[k].litteral() && parmi(t, {"-f", "-s", "-w"})) {
      ++k;  // their value
      continue;
    }
    if (!a[k].litteral() || t == "-" || !commence(t, "-")) ++operandes;
  }
  return operandes >= 2;
}

// git branch and git remote that change the repository.
bool git_modifie(MotsShell a) {
  std::size_t i = 0;
  while (i < a.size() && commence(a[i].texte, "-")) ++i;
  if (i >= a.size()) return false;
  const std::string_view sous = a[i].texte;
  const MotsShell reste = a.subspan(i + 1);
  if (sous == "branch")
    for (const auto& m : reste) {
      const std::string_view t = m.texte;
      if (t.size() >= 2 && t[0] == '-' && t[1] != '-' && t.find_first_of("dDmMcCfu") != std::string_view::npos)
        return true;
      for (auto o : {"--delete", "--move", "--copy", "--force", "--set-upstream-to", "--unset-upstream",
                     "--edit-description", "--create-reflog", "--track"})
        if (longue_abregee(t, o)) return true;
    }
  if (sous == "remote")
    for (const auto& m : reste)
      if (!commence(m.texte, "-")) return !parmi(m.texte, {"show", "get-url"});
  return false;
}

// `profondeur`: how many env the piece runs under; past the bound it is not
// looked through, nor read-only (the danger rules ask then).
bool morceau_lecture(MotsShell mots, unsigned profondeur) {
  if (mots.empty() || !mots[0].litteral() || profondeur >= kProfondeurMax) return false;
  std::string_view programme = mots[0].texte;
  if (auto p = programme.rfind('/'); p != std::string_view::npos) programme.remove_prefix(p + 1);
  if (!programme_de_lecture(programme)) return false;
  const MotsShell a = mots.subspan(1);
  const bool options_comptent =
      parmi(programme, {"git", "find", "sort", "rg", "less", "more", "env", "printenv", "uniq", "date"});
  for (const auto& m : a) {
    if (!m.litteral()) {
      if (options_comptent && pourrait_etre_option(m)) return false;
      continue;
    }
    if (option_interdite_lecture(programme, m.texte)) return false;
  }
  if (programme == "uniq" && uniq_ecrit(a)) return false;
  if (programme == "git" && git_modifie(a)) return false;
  if (programme == "git") {
    // Only options that change nothing may come before the subcommand:
    // -c, --config-env, --exec-path and the like make git run programs.
    for (std::size_t i = 0; i < a.size() && commence(a[i].texte, "-"); ++i)
      if (!parmi(a[i].texte, {"--no-pager", "-P", "--paginate", "-p", "--no-optional-locks", "--literal-pathspecs",
                              "--glob-pathspecs", "--noglob-pathspecs", "--icase-pathspecs", "--no-replace-objects"}))
        return false;
  }
  if (programme == "env") {
    const Deballage d = deballer("env", a);
    for (const auto& m : d.affectations)
      if (variable_qui_lance(nom_affecte(m.texte))) return false;
    for (const auto& in : d.interieurs)
      if (in.sorte != Interieur::Sorte::commande || !morceau_lecture(in.mots(), profondeur + 1)) return false;
  }
  return true;
}

bool lecture_seule_shell(std::string_view ligne) {
  const auto lue = analyse_de(ligne);
  const AnalyseShell& analyse = *lue;
  if (analyse.incertain) return false;
  std::size_t examines = 0;
  for (const auto& c : analyse.commandes) {
    // Redirections write or read files, substitutions run commands of
    // their own, and a variable before the program can change what it runs.
    if (!c.redirections.empty() || c.imbrication > 0 || !c.affectations.empty() || c.mots.empty()) return false;
    if (!morceau_lecture(c.mots)) return false;
    ++examines;
  }
  return examines > 0;
}
