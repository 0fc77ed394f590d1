#include "classement/git.hpp"

#include <algorithm>
#include <initializer_list>

#include "base/texte.hpp"
#include "classement/comparaisons.hpp"
#include "classement/disque.hpp"
#include "classement/mots.hpp"

namespace {

using Mots = std::span<const MotShell>;

// A long option word naming `option` whole or by a prefix, as git's option
// parser accepts ("--forc" for "--force", "--dry" for "--dry-run").
bool abrege(std::string_view t, std::string_view option) {
  const std::string_view nom = t.substr(0, t.find('='));
  return nom.size() >= 3 && commence(nom, "--") && commence(option, nom);
}

// A boolean setting's value that git reads as false.
bool faux(std::string_view valeur) { return parmi(minuscules(valeur), {"false", "no", "off", "0", ""}); }

// A git subcommand's words sorted as its option parser sorts them.
struct Lu {
  std::vector<const MotShell*> operandes;
  std::vector<std::string_view> longues;  // as written, value included
  std::string courtes;                    // every short option letter seen
  bool tiret = false;                     // "--" ends the options
  bool apres_tiret = false;               // an operand came after "--": a path
  bool inconnu = false;                   // a word expanded later stands where an option may
  bool courte(char c) const { return courtes.find(c) != std::string::npos; }
  bool longue(std::string_view option) const {
    return std::any_of(longues.begin(), longues.end(), [&](std::string_view t) { return abrege(t, option); });
  }
};

// `courtes_valeur`: short options whose value is the rest of the word or the
// next word; `longues_valeur`: long options whose value may be the next word.
Lu lire(Mots a, std::string_view courtes_valeur, std::initializer_list<std::string_view> longues_valeur) {
  Lu l;
  bool fin = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const MotShell& m = a[i];
    const std::string_view t = m.texte;
    if (!fin && !m.litteral() && pourrait_etre_option(m)) l.inconnu = true;
    if (fin || !m.litteral() || t.size() < 2 || t[0] != '-') {
      l.operandes.push_back(&m);
      l.apres_tiret = l.apres_tiret || fin;
      continue;
    }
    if (t == "--") {
      fin = l.tiret = true;
      continue;
    }
    if (t[1] == '-') {
      l.longues.push_back(t);
      if (t.find('=') == std::string_view::npos &&
          std::any_of(longues_valeur.begin(), longues_valeur.end(), [&](std::string_view o) { return abrege(t, o); }))
        ++i;
      continue;
    }
    for (std::size_t k = 1; k < t.size(); ++k) {
      l.courtes += t[k];
      if (courtes_valeur.find(t[k]) != std::string_view::npos) {
        if (k + 1 == t.size()) ++i;
        break;
      }
    }
  }
  return l;
}

// A word git could take for a branch, and that no path of the folder
// answers to: no pathspec magic (:/ restores every file), no wildcard, none
// of what a ref name may not hold (git check-ref-format).
bool nom_de_branche(std::string_view t) {
  if (t.empty() || t[0] == '-' || t[0] == '.' || t[0] == '/' || t.back() == '/' || t.back() == '.') return false;
  if (t.find("..") != std::string_view::npos || t.find("@{") != std::string_view::npos ||
      t.find("/.") != std::string_view::npos || finit(t, ".lock") || t == "@")
    return false;
  return std::none_of(t.begin(), t.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == 0x7f || std::string_view(":?*[\\^~").find(c) != std::string_view::npos;
  });
}

// `git checkout X` switches to X when it names a commit and restores the
// file or folder X, throwing its changes away, otherwise. Where the line
// runs in its folder and X names nothing there, it is a switch, which git
// refuses when it would lose work. Elsewhere (src, Makefile and main look
// alike), only `-` (the previous branch) and `X --` (a commit, no paths)
// are taken as a switch. git switch says the same thing without the doubt.
bool checkout_perd(Mots a) {
  const Lu l = lire(a, "bB", {"--orphan", "--conflict", "--pathspec-from-file"});
  if (l.inconnu || l.apres_tiret || l.courte('f') || l.courte('p') || l.courte('B')) return true;
  for (auto o : {"--force", "--patch", "--ours", "--theirs", "--pathspec-from-file"})
    if (l.longue(o)) return true;
  // -b NEW [START]: the operand is where the new branch starts.
  if (l.courte('b') || l.longue("--orphan")) return l.operandes.size() > 1;
  if (l.operandes.size() >= 2) return true;  // a commit, then paths
  if (l.operandes.size() != 1 || l.operandes[0]->texte == "-" || l.tiret) return false;
  const MotShell& nom = *l.operandes[0];
  if (!nom.litteral() || !nom_de_branche(nom.texte)) return true;
  // Only -q, --quiet and --[no-]progress besides: the others (--merge,
  // --overlay, -t…) keep the doubt.
  if (l.courtes.find_first_not_of('q') != std::string::npos) return true;
  for (const std::string_view t : l.longues)
    if (!abrege(t, "--quiet") && !abrege(t, "--progress") && !abrege(t, "--no-progress")) return true;
  const auto ligne = ligne_sur_disque();
  if (!ligne || texte_change_de_dossier(*ligne)) return true;
  const auto dossier = dossier_sur_disque("");
  const auto existe = dossier ? existe_sur_disque(*dossier, nom.texte) : std::nullopt;
  return !existe || *existe;
}

// A refspec that forces (+src:dst) or deletes (:dst); a word whose first
// character is known only once expanded could be either.
bool refspec_destructrice(const MotShell& m) {
  const std::string_view t = m.texte;
  if (!m.litteral() && (commence(t, "$") || commence(t, "`"))) return true;
  return commence(t, "+") || (commence(t, ":") && t.size() > 1);
}

bool push_destructeur(Mots a) {
  const Lu l = lire(a, "o", {"--repo", "--push-option", "--receive-pack", "--exec"});
  if (l.inconnu || l.courte('f') || l.courte('d')) return true;
  // --force-with-lease and --force-if-includes begin as --force does.
  for (auto o : {"--force", "--delete", "--mirror", "--prune"})
    if (l.longue(o)) return true;
  return std::any_of(l.operandes.begin(), l.operandes.end(), [](const MotShell* m) { return refspec_destructrice(*m); });
}

// git send-pack pushes as git push does, with its own options: the first
// operand is the repository, the others refspecs. --stdin reads the
// refspecs from the input, which the line does not show.
bool send_pack_destructeur(Mots a) {
  const Lu l = lire(a, "", {"--receive-pack", "--exec", "--remote", "--push-option"});
  if (l.inconnu) return true;
  if (l.courte('n') || l.longue("--dry-run")) return false;
  for (auto o : {"--force", "--mirror", "--stdin", "--force-with-lease"})
    if (l.longue(o)) return true;
  if (l.courte('f')) return true;
  return std::any_of(l.operandes.begin() + std::min<std::size_t>(1, l.operandes.size()), l.operandes.end(),
                     [](const MotShell* m) { return refspec_destructrice(*m); });
}

// The local ref a fetch refspec writes: anything but a remote-tracking
// ref (a branch, a tag, the stash; a short name is a branch). Empty when
// the refspec names no destination.
std::string_view destination_locale(std::string_view refspec) {
  const auto deux_points = refspec.find(':');
  if (deux_points == std::string_view::npos) return {};
  const std::string_view dst = refspec.substr(deux_points + 1);
  return commence(dst, "refs/remotes/") ? std::string_view() : dst;
}

// What a fetch, or the fetch a pull makes, does to local refs: a refspec
// forced into a named destination (+src:dst, or -f with src:dst) moves
// that ref whatever it held; -P deletes the local tags the remote lacks;
// --prune deletes what the remote lacks under each refspec's destination,
// which spares local refs only when that is a remote-tracking one
// (git fetch -p origin alone prunes refs/remotes/origin/*).
bool fetch_detruit(Mots a, bool pull) {
  const Lu l = pull ? lire(a, "sXoj", {"--upload-pack", "--depth", "--deepen", "--shallow-since", "--shallow-exclude",
                                       "--refmap", "--server-option", "--jobs", "--negotiation-tip", "--filter",
                                       "--strategy", "--strategy-option", "--cleanup"})
                    : lire(a, "oj", {"--upload-pack", "--depth", "--deepen", "--shallow-since", "--shallow-exclude",
                                     "--refmap", "--server-option", "--jobs", "--negotiation-tip", "--filter"});
  if (l.inconnu) return true;
  if (!pull && l.longue("--dry-run")) return false;
  // --prune names itself whole; a longer prefix of --prune-tags is that.
  const auto nom = [](std::string_view t) { return t.substr(0, t.find('=')); };
  if (l.courte('P') || std::any_of(l.longues.begin(), l.longues.end(), [&](std::string_view t) {
        return abrege(t, "--prune-tags") && nom(t).size() > std::string_view("--prune").size();
      }))
    return true;
  const bool force = l.courte('f') || l.longue("--force");
  const bool elague = l.courte('p') || std::any_of(l.longues.begin(), l.longues.end(), [&](std::string_view t) {
                        return abrege(t, "--prune") && nom(t) != "--prune-tags";
                      });
  // --tags is refs/tags/*:refs/tags/*.
  if ((force || elague) && (l.courte('t') || l.longue("--tags"))) return true;
  for (std::size_t k = 1; k < l.operandes.size(); ++k) {
    const MotShell& m = *l.operandes[k];
    if (!m.litteral()) return true;
    const std::string_view t = m.texte;
    // tag NAME is refs/tags/NAME:refs/tags/NAME.
    if (t == "tag" && (force || elague)) return true;
    const auto deux_points = t.find(':');
    if (deux_points == std::string_view::npos || deux_points + 1 == t.size()) continue;
    if (force || commence(t, "+")) return true;
    if (elague && !destination_locale(t).empty()) return true;
  }
  return false;
}

// git update-ref writes or deletes whatever ref it is given: a branch, a
// tag, the stash.
bool update_ref_destructeur(Mots a) {
  const Lu l = lire(a, "m", {});
  return l.inconnu || l.courte('d') || l.longue("--stdin") || !l.operandes.empty();
}

// The subcommand's first word alone: git shows its manual and runs nothing.
bool aide_seule(Mots a) { return !a.empty() && a[0].litteral() && a[0].texte == "--help"; }

}  // namespace

bool git_destructeur(std::string_view sous, std::span<const MotShell> a) {
  if (aide_seule(a)) return false;
  if (sous == "checkout") return checkout_perd(a);
  if (sous == "push") return push_destructeur(a);
  if (sous == "restore") {
    // Only --staged alone leaves the files as they are.
    const Lu l = lire(a, "s", {"--source", "--pathspec-from-file", "--conflict"});
    const bool index = l.courte('S') || l.longue("--staged");
    const bool arbre = l.courte('W') || l.longue("--worktree");
    return l.inconnu || !index || arbre;
  }
  if (sous == "switch") {
    const Lu l = lire(a, "cC", {"--create", "--force-create", "--orphan", "--conflict"});
    return l.inconnu || l.courte('f') || l.courte('C') || l.longue("--force") || l.longue("--force-create") ||
           l.longue("--discard-changes");
  }
  if (sous == "clean") {
    // Without -f git refuses only while clean.requireForce holds, which
    // the line does not show: anything but a dry run may delete.
    const Lu l = lire(a, "e", {"--exclude"});
    return l.inconnu || !(l.courte('n') || l.longue("--dry-run"));
  }
  if (sous == "reset") {
    // --merge puts back every file that differs from the commit and has no
    // unstaged change: what was staged is lost.
    const Lu l = lire(a, "", {"--pathspec-from-file"});
    return l.inconnu || l.longue("--hard") || l.longue("--merge");
  }
  if (parmi(sous, {"merge", "rebase", "am", "cherry-pick", "revert"})) {
    // --abort is reset --merge back to where the operation started: the
    // conflicts resolved in the working tree since are lost. No option is
    // taken to hold the next word: the five commands do not agree on which
    // do (am's -s takes none), and a word --abort is looked for wherever.
    const Lu l = lire(a, "", {});
    return l.inconnu || l.longue("--abort");
  }
  if (sous == "filter-branch") {
    // The branches it rewrites keep their old heads under refs/original;
    // -f writes over a backup left there by an earlier run, the only one.
    const Lu l = lire(a, "d", {"--env-filter", "--tree-filter", "--index-filter", "--parent-filter", "--msg-filter",
                               "--commit-filter", "--tag-name-filter", "--subdirectory-filter", "--original",
                               "--state-branch"});
    return l.inconnu || l.courte('f') || l.longue("--force");
  }
  if (sous == "stash") {
    // drop and clear lose the work set aside; push, pop and apply keep it.
    const Lu l = lire(a, "m", {"--message", "--pathspec-from-file"});
    if (l.inconnu) return true;
    if (l.operandes.empty()) return false;
    const MotShell& action = *l.operandes[0];
    return !action.litteral() || parmi(action.texte, {"drop", "clear"});
  }
  if (sous == "branch") {
    // -D deletes a branch whose commits are nowhere else, -M and -C replace
    // one, -f moves one: each may leave commits unreachable. -d refuses
    // an unmerged branch.
    const Lu l = lire(a, "u", {"--set-upstream-to", "--contains", "--no-contains", "--merged", "--no-merged",
                               "--points-at", "--format", "--sort"});
    return l.inconnu || l.courte('D') || l.courte('M') || l.courte('C') || l.courte('f') || l.longue("--force");
  }
  if (sous == "rm") {
    // Without -f git refuses to remove a file with changes not committed.
    const Lu l = lire(a, "", {"--pathspec-from-file"});
    return l.inconnu || ((l.courte('f') || l.longue("--force")) && !l.longue("--cached"));
  }
  if (sous == "checkout-index") {
    const Lu l = lire(a, "", {});
    return l.inconnu || l.courte('f') || l.longue("--force");
  }
  if (sous == "read-tree") {
    const Lu l = lire(a, "", {});
    return l.inconnu || (l.courte('u') && l.longue("--reset"));
  }
  if (sous == "worktree") {
    const Lu l = lire(a, "bB", {"--reason"});
    if (l.inconnu) return true;
    const std::string_view action = l.operandes.empty() ? std::string_view() : l.operandes[0]->texte;
    // add -B NAME resets the branch NAME to the start point, as branch -f.
    if (action == "add") return l.courte('B');
    return action == "remove" && (l.courte('f') || l.longue("--force"));
  }
  if (sous == "send-pack") return send_pack_destructeur(a);
  if (sous == "fetch" || sous == "pull") return fetch_detruit(a, sous == "pull");
  if (sous == "symbolic-ref") {
    // NAME REF writes NAME whatever it held (a branch, a tag, the stash);
    // -d deletes it. NAME alone reads.
    const Lu l = lire(a, "m", {});
    return l.inconnu || l.courte('d') || l.longue("--delete") || l.operandes.size() >= 2;
  }
  if (sous == "fast-import") {
    // --force lets a stream's reset and commit commands move any branch;
    // fast-import takes its options by their whole name only.
    return std::any_of(a.begin(), a.end(), [](const MotShell& m) {
      return !m.litteral() ? pourrait_etre_option(m) : m.texte == "--force";
    });
  }
  if (sous == "update-ref") return update_ref_destructeur(a);
  if (sous == "tag") {
    // -d deletes a tag, -f moves one that exists; a plain tag is refused
    // when the name is taken.
    const Lu l = lire(a, "mFu", {"--message", "--file", "--local-user", "--cleanup", "--contains", "--no-contains",
                                 "--merged", "--no-merged", "--sort", "--points-at", "--format", "--trailer"});
    return l.inconnu || l.courte('d') || l.courte('f') || l.longue("--delete") || l.longue("--force");
  }
  if (sous == "reflog") {
    // expire and delete drop the entries that keep stashes and earlier
    // states of each branch; show, exists and list only read.
    const Lu l = lire(a, "", {});
    if (l.inconnu) return true;
    if (l.operandes.empty() || l.courte('n') || l.longue("--dry-run")) return false;
    const MotShell& action = *l.operandes[0];
    return !action.litteral() || parmi(action.texte, {"expire", "delete"});
  }
  if (sous == "mv") {
    // Without -f git refuses to move over a file that exists.
    const Lu l = lire(a, "", {});
    return l.inconnu || ((l.courte('f') || l.longue("--force")) && !(l.courte('n') || l.longue("--dry-run")));
  }
  if (sous == "apply") {
    // A patch taken back out of the files: git diff | git apply -R undoes
    // every uncommitted change. --check and the summaries change nothing.
    const Lu l = lire(a, "pC", {"--exclude", "--include", "--directory", "--build-fake-ancestor", "--whitespace"});
    if (l.inconnu) return true;
    if (!(l.courte('R') || l.longue("--reverse"))) return false;
    const bool resume = l.longue("--stat") || l.longue("--numstat") || l.longue("--summary");
    return !(l.longue("--check") || (resume && !l.longue("--apply")));
  }
  if (sous == "submodule") {
    // deinit -f and update -f drop the submodules' own uncommitted work;
    // deinit --all takes every submodule's files away.
    const Lu l = lire(a, "bj", {"--reference", "--depth", "--jobs", "--filter", "--name", "--branch"});
    if (l.inconnu) return true;
    if (l.operandes.empty()) return false;
    const MotShell& action = *l.operandes[0];
    if (!action.litteral()) return true;
    const bool force = l.courte('f') || l.longue("--force");
    if (action.texte == "deinit") return force || l.longue("--all");
    return action.texte == "update" && force;
  }
  if (sous == "prune") {
    // Unreachable commits, such as a dropped stash, can be found again
    // until they are pruned: git prune removes them whatever their age.
    const Lu l = lire(a, "", {"--expire"});
    return l.inconnu || !(l.courte('n') || l.longue("--dry-run"));
  }
  if (sous == "gc") {
    // gc keeps unreachable objects for two weeks unless told otherwise.
    const Lu l = lire(a, "", {});
    if (l.inconnu) return true;
    return std::any_of(l.longues.begin(), l.longues.end(), [](std::string_view t) {
      const auto egal = t.find('=');
      return egal != std::string_view::npos && abrege(t, "--prune") && parmi(t.substr(egal + 1), {"now", "all"});
    });
  }
  return false;
}

EffetReglageGit effet_reglage_git(std::string_view cle_ecrite, const MotShell* valeur) {
  using Sorte = EffetReglageGit::Sorte;
  const std::string cle = minuscules(cle_ecrite);
  const bool connue = valeur == nullptr || valeur->litteral();
  const std::string_view texte = valeur ? std::string_view(valeur->texte) : std::string_view("true");
  // Files and folders of configuration or hooks, and transports that run
  // commands: what they run is not on the line.
  for (auto p : {"include", "url.", "protocol.", "core.hookspath", "init.templatedir", "core.worktree"})
    if (commence(cle, p)) return {Sorte::inconnu, {}};
  // A remote's own push refspecs and mirror setting make a later plain
  // git push force or delete.
  if (commence(cle, "remote.") && finit(cle, ".push"))
    return connue && !commence(texte, "+") && !commence(texte, ":") ? EffetReglageGit{} : EffetReglageGit{Sorte::inconnu, {}};
  // A remote's fetch refspecs are what a plain git fetch or git pull
  // writes, and with pruning deletes: one into local branches or tags
  // (refs/tags/*:refs/tags/*, +a:refs/heads/b) makes them move or drop
  // those. Pruning tags drops the local tags the remote lacks at the next
  // pruning fetch (git fetch -p, which alone prunes remote-tracking refs).
  if (commence(cle, "remote.") && finit(cle, ".fetch"))
    return connue && destination_locale(texte).empty() ? EffetReglageGit{} : EffetReglageGit{Sorte::inconnu, {}};
  if (cle == "fetch.prunetags" || (commence(cle, "remote.") && finit(cle, ".prunetags")))
    return connue && faux(texte) ? EffetReglageGit{} : EffetReglageGit{Sorte::inconnu, {}};
  if (commence(cle, "remote.") && finit(cle, ".mirror"))
    return connue && faux(texte) ? EffetReglageGit{} : EffetReglageGit{Sorte::inconnu, {}};
  bool programme = commence(cle, "alias.") || commence(cle, "pager.") || commence(cle, "filter.");
  for (auto x : {"command", "cmd", "program", "editor", "pager", "helper", "askpass", "textconv", "external", "driver",
                 "hook", "uploadpack", "receivepack", "fsmonitor", "gitproxy", "filter", "tunnel", "smtpserver",
                 "httpd"})
    programme = programme || finit(cle, x);
  // A tool's program named by its path (difftool.<tool>.path…).
  for (auto p : {"difftool.", "mergetool.", "man.", "browser."})
    programme = programme || (commence(cle, p) && finit(cle, ".path"));
  // submodule.<name>.update runs a command when it begins with '!'.
  const bool sous_module = commence(cle, "submodule.") && finit(cle, ".update");
  if (!programme && !sous_module) return {};
  if (!connue) return {Sorte::inconnu, {}};
  if (sous_module && !commence(texte, "!")) return {};
  // An alias without '!' is more git arguments.
  if (commence(cle, "alias.") && !commence(texte, "!")) return {Sorte::ligne, "git " + std::string(texte)};
  return {Sorte::ligne, std::string(commence(texte, "!") ? texte.substr(1) : texte)};
}

ReglagesGit reglages_config_git(std::span<const MotShell> a) {
  ReglagesGit r;
  const Lu l = lire(a, "f", {"--file", "--blob", "--type", "--default", "--comment", "--value"});
  if (l.longue("--rename-section")) r.inconnu = true;
  bool lecture = l.courte('l') || l.courte('e');
  for (auto o : {"--get", "--get-all", "--get-regexp", "--get-urlmatch", "--get-color", "--get-colorbool", "--list",
                 "--unset", "--unset-all", "--remove-section", "--edit"})
    lecture = lecture || l.longue(o);
  std::span<const MotShell* const> operandes = l.operandes;
  // Newer git's subcommands: git config set KEY VALUE, get, list…
  if (!operandes.empty() && operandes[0]->litteral() &&
      parmi(operandes[0]->texte, {"set", "get", "list", "unset", "remove-section", "rename-section", "edit"})) {
    const std::string_view action = operandes[0]->texte;
    if (action == "rename-section") r.inconnu = true;
    lecture = lecture || action != "set";
    operandes = operandes.subspan(1);
  }
  // KEY alone reads it; KEY VALUE [PATTERN] writes it.
  if (lecture || operandes.size() < 2) return r;
  if (!operandes[0]->litteral()) {
    r.inconnu = true;
    return r;
  }
  r.reglages.emplace_back(*operandes[0], *operandes[1]);
  return r;
}

bool variable_config_git_dangereuse(std::string_view nom, const MotShell& valeur) {
  const bool vide = valeur.litteral() && valeur.texte.empty();
  // Settings in git's own quoting, and whole configuration files.
  if (nom == "GIT_CONFIG_PARAMETERS") return !vide;
  if (parmi(nom, {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG"}))
    return !vide && !(valeur.litteral() && valeur.texte == "/dev/null");
  // GIT_CONFIG_KEY_n names a key whose value is in GIT_CONFIG_VALUE_n,
  // which may be set anywhere: a key that runs something is enough.
  if (commence(nom, "GIT_CONFIG_KEY_")) {
    if (!valeur.litteral()) return true;
    MotShell inconnue;
    inconnue.texte = "$GIT_CONFIG_VALUE";
    inconnue.expansion = true;
    return effet_reglage_git(valeur.texte, &inconnue).sorte != EffetReglageGit::Sorte::rien;
  }
  return false;
}

bool reglage_elague(std::string_view cle_ecrite, const MotShell* valeur) {
  const std::string cle = minuscules(cle_ecrite);
  if (cle != "fetch.prune" && !(commence(cle, "remote.") && finit(cle, ".prune"))) return false;
  return valeur == nullptr || !valeur->litteral() || !faux(valeur->texte);
}

bool sous_commande_git_connue(std::string_view sous) {
  // git --list-cmds=main, and the commands of newer versions.
  static constexpr std::string_view kCommandes[] = {
      "add", "add--interactive", "am", "annotate", "apply", "archimport", "archive", "backfill", "bisect",
      "bisect--helper", "blame", "branch", "bugreport", "bundle", "cat-file", "check-attr", "check-ignore",
      "check-mailmap", "check-ref-format", "checkout", "checkout--worker", "checkout-index", "cherry", "cherry-pick",
      "citool", "clean", "clone", "column", "commit", "commit-graph", "commit-tree", "config", "count-objects",
      "credential", "credential-cache", "credential-cache--daemon", "credential-store", "cvsexportcommit", "cvsimport",
      "cvsserver", "daemon", "describe", "diagnose", "diff", "diff-files", "diff-index", "diff-tree", "difftool",
      "difftool--helper", "env--helper", "fast-export", "fast-import", "fetch", "fetch-pack", "filter-branch",
      "fmt-merge-msg", "for-each-ref", "for-each-repo", "format-patch", "fsck", "fsck-objects", "fsmonitor--daemon",
      "gc", "get-tar-commit-id", "grep", "gui", "hash-object", "help", "hook", "http-backend", "http-fetch",
      "http-push", "imap-send", "index-pack", "init", "init-db", "instaweb", "interpret-trailers", "last-modified",
      "log", "ls-files", "ls-remote", "ls-tree", "mailinfo", "mailsplit", "maintenance", "merge", "merge-base",
      "merge-file", "merge-index", "merge-octopus", "merge-one-file", "merge-ours", "merge-recursive",
      "merge-recursive-ours", "merge-recursive-theirs", "merge-resolve", "merge-subtree", "merge-tree", "mergetool",
      "mktag", "mktree", "multi-pack-index", "mv", "name-rev", "notes", "p4", "pack-objects", "pack-redundant",
      "pack-refs", "patch-id", "pickaxe", "prune", "prune-packed", "pull", "push", "quiltimport", "range-diff",
      "read-tree", "rebase", "receive-pack", "reflog", "refs", "remote", "remote-ext", "remote-fd", "remote-ftp",
      "remote-ftps", "remote-http", "remote-https", "repack", "replace", "replay", "repo", "request-pull", "rerere",
      "reset", "restore", "rev-list", "rev-parse", "revert", "rm", "send-email", "send-pack", "sh-i18n--envsubst",
      "shell", "shortlog", "show", "show-branch", "show-index", "show-ref", "sparse-checkout", "stage", "stash",
      "status", "stripspace", "submodule", "submodule--helper", "subtree", "svn", "switch", "symbolic-ref", "tag",
      "unpack-file", "unpack-objects", "update-index", "update-ref", "update-server-info", "upload-archive",
      "upload-archive--writer", "upload-pack", "var", "verify-commit", "verify-pack", "verify-tag", "version",
      "web--browse", "whatchanged", "worktree", "write-tree",
  };
  return std::find(std::begin(kCommandes), std::end(kCommandes), sous) != std::end(kCommandes);
}

std::optional<std::string> sous_commande_du_programme(std::string_view nom) {
  if (!commence(nom, "git-")) return std::nullopt;
  const std::string_view sous = nom.substr(4);
  if (!sous_commande_git_connue(sous)) return std::nullopt;
  return std::string(sous);
}
