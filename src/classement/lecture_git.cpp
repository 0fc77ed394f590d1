// What a git command runs, read from its words: the programs its settings
// and options name.
#include "classement/lecture_git.hpp"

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
#include "classement/programmes.hpp"
#include "classement/comparaisons.hpp"

namespace {

// git's options whose value is a command line it runs, by subcommand; the
// short letter, if any, takes the rest of its word or the next word, or
// with `facultative` only the rest (grep -O alone opens the usual pager).
// git takes a long option by any unambiguous prefix.
struct OptionCommandeGit {
  std::string_view sous, longue;
  char courte;
  bool facultative;
};
constexpr OptionCommandeGit kOptionsCommandeGit[] = {
    {"difftool", "--extcmd", 'x', false},
    {"grep", "--open-files-in-pager", 'O', true},
    {"rebase", "--exec", 'x', false},
    {"clone", "--upload-pack", 'u', false},
    {"fetch", "--upload-pack", 0, false},
    {"pull", "--upload-pack", 0, false},
    {"ls-remote", "--upload-pack", 0, false},
    {"push", "--receive-pack", 0, false},
    {"push", "--exec", 0, false},
    {"send-pack", "--receive-pack", 0, false},
    {"send-pack", "--exec", 0, false},
    {"archive", "--exec", 0, false},
    {"send-email", "--sendmail-cmd", 0, false},
    {"send-email", "--smtp-server", 0, false},
};

// The value of one of those options in reste[k], written whole, by a
// prefix, or as a short letter in a run of them (-yx cmd, -O'cmd').
std::optional<MotShell> valeur_commande_git(std::string_view sous, MotsShell reste, std::size_t k) {
  if (!reste[k].litteral()) return std::nullopt;
  const std::string_view t = reste[k].texte;
  if (t.size() < 2 || t[0] != '-') return std::nullopt;
  for (const auto& o : kOptionsCommandeGit) {
    if (o.sous != sous) continue;
    if (t[1] == '-') {
      if (!longue_abregee(t, o.longue)) continue;
      const auto egal = t.find('=');
      if (egal != std::string_view::npos) return mot_litteral(t.substr(egal + 1));
      if (!o.facultative && k + 1 < reste.size()) return reste[k + 1];
      continue;
    }
    const auto p = t.find(o.courte, 1);
    if (o.courte == 0 || p == std::string_view::npos) continue;
    if (p + 1 < t.size()) return mot_litteral(t.substr(p + 1));
    if (!o.facultative && k + 1 < reste.size()) return reste[k + 1];
  }
  return std::nullopt;
}

}  // namespace

// What a git setting makes git run: nothing, a command line, or something
// the line does not show.
void configuration_git(std::string_view cle, const MotShell* valeur, std::vector<Interieur>& lances) {
  const auto effet = effet_reglage_git(cle, valeur);
  if (effet.sorte == EffetReglageGit::Sorte::inconnu) lances.push_back(interieur_inconnu());
  if (effet.sorte == EffetReglageGit::Sorte::ligne) lances.push_back({Interieur::Sorte::ligne, {}, {}, effet.ligne});
}
// -c key=value as one word.
void configuration_git(const MotShell& kv, std::vector<Interieur>& lances) {
  if (!kv.litteral()) return lances.push_back(interieur_inconnu());
  const auto egal = kv.texte.find('=');
  if (egal == std::string::npos) return configuration_git(kv.texte, nullptr, lances);
  const MotShell valeur = mot_litteral(std::string_view(kv.texte).substr(egal + 1));
  configuration_git(std::string_view(kv.texte).substr(0, egal), &valeur, lances);
}

Git lire_git(MotsShell a) {
  Git g;
  std::size_t i = 0;
  // Global options before the subcommand: skipped, or judged when they
  // name a program to run.
  while (i < a.size()) {
    const MotShell& m = a[i];
    if (!m.litteral()) {
      g.lances.push_back(interieur_inconnu());
      return g;
    }
    const std::string_view t = m.texte;
    if (t == "-C" || parmi(t, {"--git-dir", "--work-tree", "--namespace", "--super-prefix", "--attr-source",
                                "--list-cmds"})) {
      i += 2;
    } else if (t == "-c") {
      if (i + 1 < a.size()) {
        configuration_git(a[i + 1], g.lances);
        const MotShell& kv = a[i + 1];
        const auto egal = kv.texte.find('=');
        const MotShell valeur = mot_litteral(egal == std::string::npos ? "" : kv.texte.substr(egal + 1));
        if (!kv.litteral() ||
            reglage_elague(std::string_view(kv.texte).substr(0, egal), egal == std::string::npos ? nullptr : &valeur))
          g.elague = true;
      }
      i += 2;
    } else if (commence(t, "--config-env") || commence(t, "--exec-path=")) {
      // A value read from the environment, or git's programs taken from elsewhere.
      g.lances.push_back(interieur_inconnu());
      ++i;
    } else if (commence(t, "-")) {
      ++i;
    } else {
      break;
    }
  }
  if (i >= a.size()) return g;
  if (!a[i].litteral()) {
    g.lances.push_back(interieur_inconnu());
    return g;
  }
  g.sous = minuscules(a[i].texte);
  const MotsShell reste = a.subspan(i + 1);
  g.mots = reste;
  // Another name may be an alias, or with help.autocorrect the command it
  // resembles (rset runs reset): what it runs is not on the line.
  if (!sous_commande_git_connue(g.sous)) g.lances.push_back(interieur_inconnu());
  // git config writes settings that later git commands run.
  if (g.sous == "config") {
    const ReglagesGit r = reglages_config_git(reste);
    if (r.inconnu) g.lances.push_back(interieur_inconnu());
    for (const auto& [cle, valeur] : r.reglages) configuration_git(cle.texte, &valeur, g.lances);
  }
  const bool options_lancent =
      parmi(g.sous, {"push", "reset", "clean", "fetch", "pull", "clone", "ls-remote", "archive", "rebase", "submodule",
                     "bisect", "send-email", "filter-branch", "difftool", "mergetool"});
  for (const auto& m : reste) {
    // A word expanded later could be --force or --upload-pack=….
    if (!m.litteral() && pourrait_etre_option(m) && options_lancent) g.lances.push_back(interieur_inconnu());
    g.arguments.push_back(minuscules(m.texte));
  }
  for (std::size_t k = 0; k < reste.size(); ++k) {
    const std::string& t = g.arguments[k];
    const MotShell* valeur = k + 1 < reste.size() ? &reste[k + 1] : nullptr;
    for (auto o : {"--upload-pack", "--receive-pack", "--exec", "--extcmd", "--tree-filter", "--index-filter",
                   "--msg-filter", "--env-filter", "--commit-filter", "--parent-filter", "--tag-name-filter",
                   "--sendmail-cmd", "--smtp-server"}) {
      const std::string_view option = o;
      if (t == option && valeur) g.lances.push_back(interieur_ligne(*valeur));
      if (commence(t, std::string(option) + "="))
        g.lances.push_back(interieur_ligne(mot_litteral(std::string_view(reste[k].texte).substr(option.size() + 1))));
    }
    if (auto v = valeur_commande_git(g.sous, reste, k)) g.lances.push_back(interieur_ligne(*v));
    if (g.sous == "clone" && (t == "-c" || t == "--config") && valeur) configuration_git(*valeur, g.lances);
    if (g.sous == "submodule" && t == "foreach") {
      std::size_t j = k + 1;
      while (j < reste.size() && commence(g.arguments[j], "-")) ++j;
      g.lances.push_back(interieur_joint(reste.subspan(j)));
    }
    if (g.sous == "bisect" && t == "run") g.lances.push_back(interieur_commande(reste.subspan(k + 1)));
  }
  return g;
}
