// Runners that start the programs named in their arguments or their own
// command language: valgrind, gdb, hyperfine, tmux, screen, bwrap, perf.
#include "classement/lanceurs.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/texte.hpp"
#include "classement/programmes.hpp"
#include "classement/comparaisons.hpp"

namespace {

// How many words one of a runner's option words takes with it, itself
// included; 0 when it starts the program instead; none when this reading
// does not follow it.
using MotsPris = std::optional<std::size_t>;

// The index of the first word after a runner's own options (it may lie past
// the end), or none when one of them is not followed, or when a word that
// the shell's expansion could turn into an option comes among them. With
// `double_tiret`, "--" ends them and is not the program.
template <class Option>
std::optional<std::size_t> fin_des_options(MotsShell a, bool double_tiret, Option&& option) {
  std::size_t i = 0;
  while (i < a.size()) {
    if (!a[i].litteral()) {
      if (pourrait_etre_option(a[i])) return std::nullopt;
      break;
    }
    const std::string_view t = a[i].texte;
    if (double_tiret && t == "--") return i + 1;
    if (!commence(t, "-")) break;
    const MotsPris n = option(t);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    i += *n;
  }
  return i;
}

// A run of one-letter options glued after a "-": a letter of `avec_valeur`
// takes the rest of the word, or the next word when it ends the run; the
// letters of `sans_valeur` take none; any other is not followed.
MotsPris lettres(std::string_view t, std::string_view avec_valeur, std::string_view sans_valeur) {
  for (std::size_t k = 1; k < t.size(); ++k) {
    const char c = t[k];
    if (avec_valeur.find(c) != std::string_view::npos) return k + 1 == t.size() ? 2 : 1;
    if (sans_valeur.find(c) == std::string_view::npos) return std::nullopt;
  }
  return 1;
}

// The runner's program and its arguments, from `debut`: an envelope that
// runs nothing when they are missing.
Deballage programme_apres(MotsShell a, std::optional<std::size_t> debut) {
  if (!debut) return deballage_inconnu();
  Deballage d;
  d.enveloppe = true;
  if (*debut < a.size()) d.interieurs.push_back(interieur_commande(a.subspan(*debut)));
  return d;
}

}  // namespace

// valgrind's own options are single words (--tool=memcheck, -q); the first
// other word is the program it runs.
Deballage deballer_valgrind(MotsShell a) {
  return programme_apres(a, fin_des_options(a, false, [](std::string_view) -> MotsPris { return 1; }));
}

// gdb runs what follows --args, and its -ex commands: shell, !, pipe run a
// line; python can run anything; run with arguments starts the program
// with words the reading does not split.
Deballage deballer_gdb(MotsShell a) {
  Deballage d;
  d.enveloppe = true;
  auto commande_gdb = [&](const MotShell& m) -> bool {
    if (!m.litteral()) return false;
    std::string_view c = m.texte;
    while (!c.empty() && (c.front() == ' ' || c.front() == '\t')) c.remove_prefix(1);
    const std::string_view mot = c.substr(0, std::min(c.find_first_of(" \t"), c.size()));
    const std::string_view reste = c.substr(mot.size());
    if (commence(c, "!") || commence(c, "|")) {
      d.interieurs.push_back(interieur_ligne(mot_litteral(c.substr(1))));
    } else if (parmi(mot, {"shell", "pipe"})) {
      d.interieurs.push_back(interieur_ligne(mot_litteral(reste)));
    } else if (parmi(mot, {"python", "py", "python-interactive", "pi", "guile", "gu", "source", "so", "define"}) ||
               (parmi(mot, {"r", "ru", "run", "start", "starti"}) &&
                reste.find_first_not_of(" \t") != std::string_view::npos)) {
      return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i].litteral()) {
      if (pourrait_etre_option(a[i])) return deballage_inconnu();
      continue;
    }
    std::string_view t = a[i].texte;
    if (!commence(t, "-")) continue;
    if (commence(t, "--")) t.remove_prefix(1);
    const auto egal = t.find('=');
    const std::string_view nom = t.substr(0, egal);
    if (nom == "-args") {
      if (i + 1 < a.size()) d.interieurs.push_back(interieur_commande(a.subspan(i + 1)));
      return d;
    }
    const bool commande = parmi(nom, {"-ex", "-eval-command", "-iex", "-init-eval-command"});
    const bool valeur = commande || parmi(nom, {"-x", "-command", "-ix", "-init-command", "-p", "-pid", "-c", "-core",
                                                "-d", "-directory", "-cd", "-D", "-data-directory", "-se", "-s",
                                                "-symbols", "-e", "-exec", "-b", "-l", "-tty", "-t", "-i",
                                                "-interpreter"});
    if (!valeur) continue;
    if (egal != std::string_view::npos) {
      if (commande && !commande_gdb(mot_litteral(t.substr(egal + 1)))) return deballage_inconnu();
      continue;
    }
    if (i + 1 < a.size() && commande && !commande_gdb(a[i + 1])) return deballage_inconnu();
    ++i;
  }
  return d;
}

// hyperfine: each command operand, and the values of the options that run
// around them, is a shell line; -L and -P fill {name} in them.
Deballage deballer_hyperfine(MotsShell a) {
  Deballage d;
  d.enveloppe = true;
  std::vector<const MotShell*> lignes;
  bool parametres = false, fin = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const MotShell& m = a[i];
    if (!m.litteral()) {
      if (!fin && pourrait_etre_option(m)) return deballage_inconnu();
      lignes.push_back(&m);
      continue;
    }
    const std::string_view t = m.texte;
    if (fin || t.size() < 2 || t[0] != '-') {
      if (t == "-") return deballage_inconnu();
      lignes.push_back(&m);
      continue;
    }
    if (t == "--") {
      fin = true;
      continue;
    }
    // Its long options by their whole name only; short ones glued (-r1).
    const auto egal = t.find('=');
    std::string_view nom = t.substr(0, egal);
    std::string_view colle;
    if (nom[1] != '-') {
      colle = t.substr(2);
      nom = t.substr(0, 2);
      if (!colle.empty() && parmi(nom, {"-N", "-i", "-h", "-V"})) return deballage_inconnu();  // -Ni
    }
    const bool attache = egal != std::string_view::npos || !colle.empty();
    std::size_t valeurs = 0;
    bool ligne = false, shell = false;
    if (parmi(nom, {"-N", "-i", "--ignore-failure", "--show-output", "-h", "--help", "-V", "--version"})) {
      valeurs = 0;
    } else if (parmi(nom, {"-p", "--prepare", "-s", "--setup", "-c", "--cleanup", "--conclude", "--reference"})) {
      valeurs = 1;
      ligne = true;
    } else if (parmi(nom, {"-S", "--shell"})) {
      valeurs = 1;
      shell = true;
    } else if (parmi(nom, {"-L", "--parameter-list"})) {
      valeurs = 2;
      parametres = true;
    } else if (parmi(nom, {"-P", "--parameter-scan"})) {
      valeurs = 3;
      parametres = true;
    } else if (parmi(nom, {"-w", "--warmup", "-m", "--min-runs", "-M", "--max-runs", "-r", "--runs", "-D",
                           "--parameter-step-size", "--style", "--sort", "-u", "--time-unit", "--export-asciidoc",
                           "--export-csv", "--export-json", "--export-markdown", "--export-orgmode", "--output",
                           "-n", "--command-name", "--input"})) {
      valeurs = 1;
    } else {
      return deballage_inconnu();
    }
    const MotShell* premiere = nullptr;
    if (valeurs > 0) {
      if (attache) {
        --valeurs;
      } else if (i + 1 < a.size()) {
        premiere = &a[i + 1];
      }
      const std::size_t saut = std::min(valeurs, a.size() - 1 - i);
      if (attache && (ligne || shell)) {
        const MotShell v = mot_litteral(egal != std::string_view::npos ? t.substr(egal + 1) : colle);
        if (ligne) d.interieurs.push_back(interieur_ligne(v));
        if (shell && !parmi(v.texte, {"none", "sh", "bash", "dash", "zsh", "fish"})) return deballage_inconnu();
      } else if (premiere && ligne) {
        d.interieurs.push_back(interieur_ligne(*premiere));
      } else if (premiere && shell &&
                 !(premiere->litteral() && parmi(premiere->texte, {"none", "sh", "bash", "dash", "zsh", "fish"}))) {
        return deballage_inconnu();
      }
      i += saut;
    }
  }
  for (const MotShell* m : lignes) {
    if (parametres && (!m->litteral() || m->texte.find('{') != std::string::npos)) return deballage_inconnu();
    d.interieurs.push_back(interieur_ligne(*m));
  }
  if (parametres)
    for (const auto& in : d.interieurs)
      if (in.sorte == Interieur::Sorte::ligne && in.ligne.find('{') != std::string::npos) return deballage_inconnu();
  return d;
}

// tmux: its commands by whole name, alias or unique prefix, in sequences
// cut by ";". Those that start a shell command have it judged; those that
// only read stay plain; any other (send-keys, if-shell, source-file,
// bind-key, set-option…) can run or type something later: not followed.
Deballage deballer_tmux(MotsShell a) {
  struct CommandeTmux {
    std::string_view nom, alias;
    std::string_view valeurs;  // letters whose option takes a value
    std::string_view seules;   // letters without one
    enum class Sorte : std::uint8_t { lecture, lance, ligne } sorte;
  };
  using S = CommandeTmux::Sorte;
  static constexpr CommandeTmux kCommandes[] = {
      {"new-session", "new", "cefFnsStxy", "AdDEPX", S::lance},
      {"new-window", "neww", "cenFt", "abdkPS", S::lance},
      {"split-window", "splitw", "celpFt", "bdfhIvPZ", S::lance},
      {"respawn-pane", "respawnp", "cet", "k", S::lance},
      {"respawn-window", "respawnw", "cet", "k", S::lance},
      {"display-popup", "popup", "bcdehsStTwxy", "BCEk", S::lance},
      {"run-shell", "run", "cdt", "bE", S::ligne},
      {"list-sessions", "ls", "fF", "", S::lecture},
      {"list-windows", "lsw", "fFt", "a", S::lecture},
      {"list-panes", "lsp", "fFt", "as", S::lecture},
      {"list-clients", "lsc", "fFt", "", S::lecture},
      {"list-buffers", "lsb", "fF", "", S::lecture},
      {"list-commands", "lscm", "F", "", S::lecture},
      {"list-keys", "lsk", "PT", "1aN", S::lecture},
      {"has-session", "has", "t", "", S::lecture},
      {"show-options", "show", "t", "AgHpqsvw", S::lecture},
      {"show-window-options", "showw", "t", "gv", S::lecture},
      {"show-environment", "showenv", "t", "ghs", S::lecture},
      {"show-buffer", "showb", "b", "", S::lecture},
      {"show-messages", "showmsgs", "t", "JT", S::lecture},
      {"show-hooks", "", "t", "gpw", S::lecture},
      {"server-info", "info", "", "", S::lecture},
      {"start-server", "start", "", "", S::lecture},
      {"kill-server", "", "", "", S::lecture},
      {"kill-session", "", "t", "aC", S::lecture},
      {"attach-session", "attach", "cft", "dErx", S::lecture},
      {"detach-client", "detach", "Est", "aP", S::lecture},
  };
  // All of tmux's command names, for the prefixes it accepts.
  static constexpr std::string_view kAutres[] = {
      "bind-key", "break-pane", "capture-pane", "choose-buffer", "choose-client", "choose-tree", "clear-history",
      "clear-prompt-history", "clock-mode", "command-prompt", "confirm-before", "copy-mode", "customize-mode",
      "delete-buffer", "display-menu", "display-message", "display-panes", "find-window", "if-shell", "join-pane",
      "kill-pane", "kill-window", "last-pane", "last-window", "link-window", "load-buffer", "lock-client",
      "lock-server", "lock-session", "move-pane", "move-window", "next-layout", "next-window", "paste-buffer",
      "pipe-pane", "previous-layout", "previous-window", "refresh-client", "rename-session", "rename-window",
      "resize-pane", "resize-window", "rotate-window", "save-buffer", "select-layout", "select-pane",
      "select-window", "send-keys", "send-prefix", "set-buffer", "set-environment", "set-hook", "set-option",
      "set-window-option", "show-prompt-history", "source-file", "suspend-client", "swap-pane", "swap-window",
      "switch-client", "unbind-key", "unlink-window", "wait-for",
  };
  Deballage d;
  d.enveloppe = true;
  // Its own options; -c (a line to run) and -f (a file of commands) are not
  // followed.
  const auto apres = fin_des_options(a, true, [](std::string_view t) -> MotsPris {
    if (t.size() < 2) return 0;
    return lettres(t, "LST", "2CDlNuvV");
  });
  if (!apres) return deballage_inconnu();
  std::size_t i = *apres;
  // The words, cut into commands at ";" (or a word ending in one).
  while (i < a.size()) {
    std::vector<MotShell> mots;
    for (; i < a.size(); ++i) {
      if (!a[i].litteral()) {
        if (mots.empty()) return deballage_inconnu();
        mots.push_back(a[i]);
        continue;
      }
      const std::string& t = a[i].texte;
      if (t.find("#(") != std::string::npos) return deballage_inconnu();  // a format that runs a line
      if (t == ";") {
        ++i;
        break;
      }
      if (t.size() > 1 && t.back() == ';' && t[t.size() - 2] != '\\') {
        mots.push_back(mot_litteral(std::string_view(t).substr(0, t.size() - 1)));
        ++i;
        break;
      }
      mots.push_back(a[i]);
    }
    if (mots.empty()) continue;
    const std::string_view nom = mots[0].texte;
    const CommandeTmux* trouve = nullptr;
    for (const auto& c : kCommandes)
      if (c.nom == nom || (!c.alias.empty() && c.alias == nom)) trouve = &c;
    if (!trouve) {  // a unique prefix of a command's name
      std::size_t prefixes = 0;
      for (const auto& c : kCommandes)
        if (commence(c.nom, nom)) {
          trouve = &c;
          ++prefixes;
        }
      for (auto autre : kAutres)
        if (commence(autre, nom)) ++prefixes;
      if (prefixes != 1 || !trouve || nom.empty()) return deballage_inconnu();
    }
    std::size_t j = 1;
    while (j < mots.size()) {
      const std::string_view t = mots[j].texte;
      if (!mots[j].litteral()) return deballage_inconnu();
      if (t == "--") {
        ++j;
        break;
      }
      if (t.size() < 2 || t[0] != '-') break;
      // run-shell -C (its line is a tmux command) is among the letters not
      // followed.
      const MotsPris n = lettres(t, trouve->valeurs, trouve->seules);
      if (!n) return deballage_inconnu();
      j += *n;
    }
    if (j >= mots.size() || trouve->sorte == S::lecture) continue;
    if (trouve->sorte == S::ligne || mots.size() - j == 1) {
      d.interieurs.push_back(interieur_ligne(mots[j]));
    } else {
      // Several words are the program and its arguments, run as given.
      Interieur in = interieur_commande({});
      in.copie.assign(mots.begin() + static_cast<std::ptrdiff_t>(j), mots.end());
      d.interieurs.push_back(std::move(in));
    }
  }
  return d;
}

// screen [options] [program args…]: -X sends a command to a running
// session (stuff types into it), -c reads a file of commands, -s names
// the shell of its windows: not followed.
Deballage deballer_screen(MotsShell a) {
  return programme_apres(a, fin_des_options(a, false, [](std::string_view t) -> MotsPris {
                           if (t.size() < 2) return 0;
                           if (parmi(t, {"-ls", "-list", "-wipe", "-fn", "-fa", "-ln", "-Logfile"}))
                             return t == "-Logfile" ? 2 : 1;
                           return lettres(t, "SptTeh", "aAdDrRmqQUilOfLxv");
                         }));
}

// bwrap: each option takes a fixed number of words; --args reads more of
// them from a descriptor.
Deballage deballer_bwrap(MotsShell a) {
  static constexpr std::string_view kUne =
      " --argv0 --userns --userns2 --pidns --uid --gid --hostname --chdir --unsetenv --lock-file --sync-fd "
      "--remount-ro --exec-label --file-label --proc --dev --tmpfs --mqueue --dir --seccomp --add-seccomp-fd "
      "--info-fd --json-status-fd --block-fd --userns-block-fd --cap-add --cap-drop --perms --size --tmp-overlay "
      "--ro-overlay --overlay-src ";
  static constexpr std::string_view kDeux =
      " --setenv --bind --bind-try --dev-bind --dev-bind-try --ro-bind --ro-bind-try --bind-fd --ro-bind-fd "
      "--symlink --chmod --file --bind-data --ro-bind-data ";
  static constexpr std::string_view kSans =
      " --unshare-user --unshare-user-try --unshare-ipc --unshare-pid --unshare-net --unshare-uts --unshare-cgroup "
      "--unshare-cgroup-try --unshare-all --share-net --die-with-parent --as-pid-1 --new-session --clearenv "
      "--disable-userns --assert-userns-disabled --help --version --level-prefix ";
  return programme_apres(a, fin_des_options(a, true, [](std::string_view t) -> MotsPris {
                           if (dans(kSans, t)) return 1;
                           if (dans(kUne, t)) return 2;
                           if (dans(kDeux, t)) return 3;
                           if (t == "--overlay") return 4;
                           return std::nullopt;  // --args, or an option this reading does not know
                         }));
}

// perf stat, record and trace run the program after their options; the
// record of perf's other commands (sched record, mem record…) too.
Deballage deballer_perf(MotsShell a) {
  std::size_t i = 0;
  while (i < a.size() && a[i].litteral() && commence(a[i].texte, "-")) {
    if (parmi(a[i].texte, {"-v", "--version", "-h", "--help", "--list-cmds", "--list-opts"})) return {};
    if (!commence(a[i].texte, "--") || a[i].texte.find('=') == std::string::npos) return deballage_inconnu();
    ++i;
  }
  if (i >= a.size()) return {};
  if (!a[i].litteral()) return deballage_inconnu();
  const std::string_view sous = a[i].texte;
  if (parmi(sous, {"stat", "record", "trace"}))
    return deballer_fiche(*fiche(std::string("perf ") + std::string(sous)), a.subspan(i + 1));
  for (std::size_t j = i + 1; j < a.size(); ++j)
    if (!a[j].litteral() || a[j].texte == "record") return deballage_inconnu();
  return {};
}
