// The wrappers and shells, and how each reads its own options before the
// program it runs.
#include "classement/fiches.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/texte.hpp"
#include "classement/programmes.hpp"
#include "classement/comparaisons.hpp"

// ---- What wrappers and shells run ----

Interieur interieur_inconnu() { return {Interieur::Sorte::inconnu, {}, {}, {}}; }
Interieur interieur_ligne(const MotShell& m) {
  if (!m.litteral()) return interieur_inconnu();  // its text becomes code only once expanded
  return {Interieur::Sorte::ligne, {}, {}, m.texte};
}
Interieur interieur_commande(MotsShell mots) { return {Interieur::Sorte::commande, mots, {}, {}}; }
Deballage deballage_inconnu() {
  Deballage d;
  d.enveloppe = true;
  d.interieurs.push_back(interieur_inconnu());
  return d;
}
// The words joined by spaces, as watch, ssh and eval hand them to a shell.
Interieur interieur_joint(MotsShell mots) {
  std::string ligne;
  for (const auto& m : mots) {
    if (!m.litteral()) return interieur_inconnu();
    if (!ligne.empty()) ligne += ' ';
    ligne += m.texte;
  }
  return {Interieur::Sorte::ligne, {}, {}, std::move(ligne)};
}

constexpr std::string_view kAideVersion = " --help --version ";
constexpr std::string_view kSeulesSetarch = "vRFZLXBIST3";
constexpr std::string_view kDrapeauxSetarch =
    " --32bit --fdpic-funcptrs --short-inode --addr-compat-layout --addr-no-randomize --whole-seconds "
    "--sticky-timeouts --read-implies-exec --mmap-page-zero --3gb --4gb --uname-2.6 --verbose --list ";

// clang-format off
constexpr Fiche kFiches[] = {
    {.nom = "env", .courtes = "uCSa", .seules = "0iv", .longues = " --unset --chdir --split-string --argv0 ",
     .drapeaux = " --ignore-environment --null --block-signal --default-signal --ignore-signal --list-signal-handling --debug ",
     .interdites = "S", .longues_interdites = " --split-string ", .affectations = true},
    {.nom = "sudo", .courtes = "aCcDghpRrTtUu", .seules = "ABbEeHiKklNnPSsVv",
     .longues = " --auth-type --close-from --chdir --group --host --login-class --prompt --chroot --role --type "
                "--command-timeout --other-user --user ",
     .drapeaux = " --askpass --background --bell --preserve-env --edit --set-home --login --remove-timestamp "
                 "--reset-timestamp --list --non-interactive --preserve-groups --stdin --shell --validate ",
     .affectations = true},
    {.nom = "doas", .courtes = "uCa", .seules = "Lns"},
    {.nom = "su", .courtes = "cgGsw", .seules = "flmpPhV",
     .longues = " --command --session-command --group --supp-group --shell --whitelist-environment ",
     .drapeaux = " --login --preserve-environment --pty --fast ", .ligne = 'c',
     .longue_ligne = " --command --session-command ", .programme = false, .coquille = true},
    {.nom = "runuser", .courtes = "cgGsuw", .seules = "flmpPhV",
     .longues = " --command --session-command --group --supp-group --shell --user --whitelist-environment ",
     .drapeaux = " --login --preserve-environment --pty --fast ",
     .ligne = 'c', .longue_ligne = " --command --session-command ", .coquille = true, .permute = true},
    {.nom = "script", .courtes = "cEIOBTmo", .facultatives = "t", .seules = "aefqVh",
     .longues = " --command --echo --log-in --log-out --log-io --log-timing --logging-format --output-limit ",
     .drapeaux = " --append --flush --force --quiet --return --timing ",
     .ligne = 'c', .longue_ligne = " --command ", .programme = false, .coquille = true},
    {.nom = "flock", .courtes = "wEc", .seules = "sexnoFuhV", .longues = " --timeout --wait --conflict-exit-code --command ",
     .drapeaux = " --shared --exclusive --unlock --nonblock --nb --close --no-fork --verbose ", .ligne = 'c',
     .longue_ligne = " --command ", .positionnels = 1},
    // nice -5 and nice -+5 give the adjustment as an option.
    {.nom = "nice", .courtes = "n", .seules = "0123456789+", .longues = " --adjustment "},
    {.nom = "nohup"},
    {.nom = "time", .courtes = "fo", .seules = "apqvV", .longues = " --format --output ",
     .drapeaux = " --append --verbose --quiet --portability "},
    {.nom = "exec", .courtes = "a", .seules = "cl"},
    {.nom = "command", .seules = "pvV"},
    {.nom = "builtin"},
    {.nom = "stdbuf", .courtes = "ioe", .longues = " --input --output --error "},
    {.nom = "ionice", .courtes = "cnpPu", .seules = "tVh", .longues = " --class --classdata --pid --pgid --uid ", .drapeaux = " --ignore "},
    {.nom = "timeout", .courtes = "sk", .seules = "fpv", .longues = " --signal --kill-after ",
     .drapeaux = " --foreground --preserve-status --verbose ", .duree = true},
    {.nom = "xargs", .courtes = "adEILnPs", .facultatives = "eil", .seules = "0prtx",
     .longues = " --arg-file --delimiter --max-args --max-procs --max-chars --process-slot-var ",
     .drapeaux = " --null --eof --replace --max-lines --interactive --no-run-if-empty --open-tty --exit --verbose --show-limits ",
     .arguments_inconnus = true, .remplacement = true},
    {.nom = "setsid", .seules = "cfwhV", .drapeaux = " --ctty --fork --wait "},
    {.nom = "chroot", .longues = " --userspec --groups ", .drapeaux = " --skip-chdir ", .positionnels = 1,
     .coquille = true},
    {.nom = "taskset", .seules = "apchV", .drapeaux = " --all-tasks --pid --cpu-list ", .positionnels = 1},
    {.nom = "chrt", .courtes = "TPD", .seules = "abdfiomprRvhV", .longues = " --sched-runtime --sched-period --sched-deadline ",
     .drapeaux = " --all-tasks --batch --deadline --fifo --idle --other --rr --reset-on-fork --max --pid --verbose ",
     .positionnels = 1},
    {.nom = "pkexec", .courtes = "u", .longues = " --user ", .drapeaux = " --disable-internal-agent --keep-cwd "},
    {.nom = "fakeroot", .courtes = "lsib", .seules = "uvh", .longues = " --lib --faked --fd-base ", .drapeaux = " --unknown-is-real "},
    {.nom = "unshare", .courtes = "RwSG", .facultatives = "muinpUCT", .seules = "fhVrc",
     .longues = " --map-user --map-group --map-users --map-groups --propagation --setgroups --root --wd --setuid "
                "--setgid --monotonic --boottime ",
     .drapeaux = " --mount --uts --ipc --net --pid --user --cgroup --time --fork --map-root-user --map-current-user "
                 "--map-auto --kill-child --mount-proc --keep-caps ",
     .coquille = true},
    {.nom = "nsenter", .courtes = "tSGW", .facultatives = "muinpCUTrw", .seules = "ahVeFZ",
     .longues = " --target --setuid --setgid --wdns ",
     .drapeaux = " --all --mount --uts --ipc --net --pid --cgroup --user --time --preserve-credentials --root --wd "
                 "--no-fork --follow-context ",
     .coquille = true},
    {.nom = "setarch", .seules = kSeulesSetarch, .drapeaux = kDrapeauxSetarch, .architecture = true, .coquille = true},
    // setarch's links named after an architecture (linux32, x86_64…) take none.
    {.nom = "linux64", .seules = kSeulesSetarch, .drapeaux = kDrapeauxSetarch, .coquille = true},
    {.nom = "setpriv", .seules = "dhV",
     .longues = " --ambient-caps --inh-caps --bounding-set --ruid --euid --rgid --egid --reuid --regid --groups "
                "--securebits --pdeathsig --selinux-label --apparmor-profile ",
     .drapeaux = " --dump --nnp --no-new-privs --clear-groups --keep-groups --init-groups --reset-env "},
    // Resource limits: -n1024 or --nofile=1024, the value only attached.
    {.nom = "prlimit", .courtes = "po", .facultatives = "cdefilmnqrstuvxy", .seules = "hV", .longues = " --pid --output ",
     .drapeaux = " --noheadings --raw --verbose --core --data --nice --fsize --sigpending --memlock --rss --nofile "
                 "--msgqueue --rtprio --stack --cpu --nproc --as --locks --rttime "},
    {.nom = "choom", .courtes = "np", .seules = "hV", .longues = " --adjust --pid ", .permute = true},
    {.nom = "uclampset", .courtes = "mMp", .seules = "asRvhV", .longues = " --pid ",
     .drapeaux = " --all-tasks --system --reset-on-fork --verbose "},
    {.nom = "runcon", .courtes = "urtl", .seules = "chV", .longues = " --user --role --type --range ", .drapeaux = " --compute ",
     .contexte = true},
    {.nom = "sg", .courtes = "c", .ligne = 'c', .positionnels = 1, .jointe = true, .coquille = true},
    {.nom = "newgrp", .programme = false, .coquille = true},
    {.nom = "ssh-agent", .courtes = "aEOPt", .seules = "cDdks"},
    {.nom = "gpg-agent", .seules = "vqsc",
     .longues = " --options --homedir --log-file --debug-level --debug --scdaemon-program --pinentry-program "
                "--extra-socket --browser-socket --ssh-fingerprint-digest --default-cache-ttl --default-cache-ttl-ssh "
                "--max-cache-ttl --max-cache-ttl-ssh --min-passphrase-len --min-passphrase-nonalpha "
                "--check-passphrase-pattern --max-passphrase-days --pinentry-timeout ",
     .drapeaux = " --daemon --server --supervised --no-detach --sh --csh --verbose --quiet --disable-scdaemon "
                 "--keep-tty --keep-display --enable-ssh-support --batch --grab --no-grab "},
    {.nom = "dbus-run-session", .longues = " --config-file ", .longues_interdites = " --dbus-daemon "},
    // The program to start is a value (-x, -a), its arguments after "--".
    {.nom = "start-stop-daemon", .courtes = "pxnugcsardNPIkOR", .seules = "KTHVtoqvbCm",
     .longues = " --pid --ppid --pidfile --exec --name --user --group --chuid --signal --startas --chroot --chdir "
                "--nicelevel --procsched --iosched --umask --output --retry --notify-timeout ",
     .drapeaux = " --stop --status --background --notify-await --no-close --make-pidfile --remove-pidfile --test "
                 "--oknodo --quiet --verbose ",
     .interdites = "S", .longues_interdites = " --start ", .programme = false},
    {.nom = "systemd-run", .courtes = "HMupE", .seules = "qGtPrdh",
     .longues = " --host --machine --unit --property --description --slice --service-type --uid --gid --nice "
                "--working-directory --setenv --path-property --socket-property --on-active --on-boot --on-startup "
                "--on-unit-active --on-unit-inactive --on-calendar --timer-property ",
     .drapeaux = " --no-ask-password --user --system --scope --slice-inherit --no-block --remain-after-exit --wait "
                 "--send-sighup --same-dir --pty --pipe --quiet --collect --on-timezone-change --on-clock-change ",
     .interdites = "S", .longues_interdites = " --shell "},
    {.nom = "systemd-cat", .courtes = "tp", .seules = "h", .longues = " --identifier --priority --stderr-priority --level-prefix "},
    {.nom = "systemd-inhibit", .longues = " --what --who --why --mode ", .drapeaux = " --no-pager --no-legend --list "},
    {.nom = "systemd-socket-activate", .courtes = "lE", .seules = "ah", .longues = " --listen --setenv --fdname ",
     .drapeaux = " --datagram --seqpacket --accept --inetd "},
    // The dynamic loader runs the program it is given (ld.so, /lib64/ld-linux-x86-64.so.2).
    {.nom = "ld.so",
     .longues = " --library-path --glibc-hwcaps-prepend --glibc-hwcaps-mask --inhibit-rpath --audit --preload --argv0 ",
     .drapeaux = " --list --verify --inhibit-cache --list-tunables --list-diagnostics "},
    {.nom = "scriptlive", .courtes = "tTIBcdm", .seules = "hV",
     .longues = " --timing --log-timing --log-in --log-io --command --divisor --maxdelay ", .ligne = 'c',
     .longue_ligne = " --command ", .programme = false},
    {.nom = "strace", .courtes = "abeEIoOpPsSuUX", .seules = "ACDFHQRYZcdfhiknqrtTvVwxyz"},
    {.nom = "watch", .courtes = "nq", .seules = "bcdegptwChvrx", .longues = " --interval --equexit ",
     .drapeaux = " --differences --chgexit --errexit --beep --color --no-color --exec --no-title --no-wrap --precise ",
     .execution = 'x', .longue_execution = " --exec ", .jointe = true},
    {.nom = "ssh", .courtes = "BbcDEeFIiJLlmOopQRSWw", .seules = "1246AaCfGgKkMNnqsTtVvXxYy", .interdites = "F", .positionnels = 1, .jointe = true},
    {.nom = "busybox"},
    {.nom = "eatmydata"},
    {.nom = "numactl", .courtes = "ipPCNmcLoMISf", .seules = "abslHtuTdDhV",
     .longues = " --interleave --preferred --preferred-many --weighted-interleave --physcpubind --cpunodebind "
                "--membind --cpubind --length --offset --shmmode --shmid --shm --file ",
     .drapeaux = " --all --balancing --localalloc --show --hardware --strict --huge --touch --dump --dump-nodes "},
    {.nom = "cpulimit", .courtes = "pePlcs", .seules = "bfmqkrvzih",
     .longues = " --pid --exe --path --limit --cpu --signal ",
     .drapeaux = " --background --foreground --monitor-forks --quiet --kill --restore --verbose --lazy "
                 "--include-children ",
     .permute = true},
    {.nom = "ltrace", .courtes = "aADeFlnopsuxw", .seules = "bcCfhiLrStTV",
     .longues = " --align --debug --config --library --indent --output --where ",
     .drapeaux = " --no-signals --demangle --no-plt --no-demangle "},
    // perf's commands that start the program they measure; --pre and --post
    // are lines run around it.
    {.nom = "perf stat", .courtes = "eptCrxGoIMuTj", .seules = "aAcdnNvBSgqh",
     .longues = " --event --pid --tid --cpu --repeat --field-separator --cgroup --output --interval-print --metrics "
                "--delay --timeout --log-fd --for-each-cgroup --topdown --td-level --control --iostat --interval-count "
                "--post --pre ",
     .drapeaux = " --all-cpus --no-inherit --scale --detailed --null --verbose --big-num --no-big-num --sync --no-aggr "
                 "--per-socket --per-die --per-core --per-thread --per-node --metric-only --append --quiet "
                 "--transaction "
                 "--smi-cost --summary --no-merge --percore-show-thread --interval-clear --all-user --all-kernel ",
     .longue_ligne = " --pre --post "},
    {.nom = "perf record", .courtes = "eFcmpotCGjbUDIzrNwkLu", .seules = "aAdgnqRsSTPvBWhi",
     .longues = " --event --freq --count --mmap-pages --pid --output --tid --cpu --cgroup --branch-filter --call-graph "
                "--delay --realtime --uid --clockid --affinity --user-regs --intr-regs --switch-output --max-size "
                "--aux-sample --mmap-flush --compression-level --control --filter --exclude-perf --buildid-mmap ",
     .drapeaux = " --all-cpus --no-inherit --no-buffering --raw-samples --stat --data --phys-data --timestamp "
                 "--period --sample-cpu --no-samples --no-buildid --no-buildid-cache --quiet --verbose --branch-any "
                 "--weight --transaction --running-time --all-user --all-kernel --timestamp-filename --overwrite "
                 "--strict-freq --namespaces --all-cgroups --kcore --inherit-stat --no-bpf-event --tail-synthesize "
                 "--no-inherit-stat --snapshot --append --proc-map-timeout --sample-identifier ",
    },
    {.nom = "perf trace", .courtes = "eoptuCmFGD", .seules = "afhisSTvqP",
     .longues = " --event --expr --output --pid --tid --uid --cpu --mmap-pages --pf --duration --filter-pids "
                "--cgroup --max-events --max-stack --min-stack --sort-events --call-graph --kernel-syscall-graph "
                "--delay --proc-map-timeout --map-dump ",
     .drapeaux = " --all-cpus --no-inherit --summary --summary-only --sched --failure --time --comm --syscalls "
                 "--inherit --verbose --errno-summary ",
    },
};
// clang-format on

// What a long option word (its name, before any '=') is to a wrapper.
enum class SorteLongue : std::uint8_t { valeur, drapeau, ligne, execution, inconnue };

// The names of a " --a --b " list, one at a time.
template <class F>
void pour_chaque_nom(std::string_view liste, F f) {
  std::size_t p = 0;
  while ((p = liste.find("--", p)) != std::string_view::npos) {
    const std::size_t fin = std::min(liste.find(' ', p), liste.size());
    f(liste.substr(p, fin - p));
    p = fin;
  }
}

SorteLongue sorte_longue(const Fiche& f, std::string_view nom) {
  // The whole name first, else the one option the name begins.
  std::string_view trouve;
  std::vector<std::string_view> candidats;
  for (auto liste : {f.longues, f.drapeaux, f.longue_ligne, f.longues_interdites, f.longue_execution, kAideVersion})
    pour_chaque_nom(liste, [&](std::string_view option) {
      if (option == nom) trouve = option;
      if (commence(option, nom) && std::find(candidats.begin(), candidats.end(), option) == candidats.end())
        candidats.push_back(option);
    });
  if (trouve.empty()) {
    if (nom.size() < 3 || candidats.size() != 1) return SorteLongue::inconnue;
    trouve = candidats[0];
  }
  if (dans(f.longues_interdites, trouve)) return SorteLongue::inconnue;
  if (dans(f.longue_ligne, trouve)) return SorteLongue::ligne;
  if (dans(f.longue_execution, trouve)) return SorteLongue::execution;
  if (dans(f.longues, trouve)) return SorteLongue::valeur;
  return SorteLongue::drapeau;
}

const Fiche* fiche(std::string_view nom) {
  for (const auto& f : kFiches)
    if (f.nom == nom) return &f;
  return nullptr;
}

// env, sudo and cmake -E env take any word holding '=' for an assignment
// (a-b=1, =x, "a b=1"), not only those the shell would.
bool affectation_programme(std::string_view t) { return t.find('=') != std::string_view::npos; }

// The value of the option whose letter is at `k` in word `i`: the rest of
// the word, else the next word (`saut` then counts it).
std::optional<MotShell> valeur_courte(MotsShell a, std::size_t i, std::size_t k, std::size_t& saut) {
  const std::string& t = a[i].texte;
  if (k + 1 < t.size()) return mot_litteral(std::string_view(t).substr(k + 1));
  if (i + 1 < a.size()) {
    saut = 2;
    return a[i + 1];
  }
  return std::nullopt;
}

// `ordonne`: the words were already put in the order a permuting getopt
// reads them (its options, "--", the program and its arguments).
Deballage deballer_fiche(const Fiche& f, MotsShell a, bool ordonne) {
  Deballage d;
  d.enveloppe = true;
  bool execution = false;
  std::optional<std::string> remplace;  // xargs's replacement string
  // Reads one option word at i; false when it cannot be followed.
  // `stricte`: a letter the table does not know cannot be followed.
  auto option = [&](std::size_t i, std::size_t& saut, bool stricte) -> bool {
    const std::string_view t = a[i].texte;
    saut = 1;
    if (t[1] == '-') {
      const auto egal = t.find('=');
      const SorteLongue sorte = sorte_longue(f, t.substr(0, egal));
      if (sorte == SorteLongue::inconnue) return false;
      if (sorte == SorteLongue::execution) execution = true;
      if (sorte == SorteLongue::ligne) {
        if (egal != std::string_view::npos)
          d.interieurs.push_back(interieur_ligne(mot_litteral(t.substr(egal + 1))));
        else if (i + 1 < a.size())
          d.interieurs.push_back(interieur_ligne(a[i + 1]));
      }
      if (egal == std::string_view::npos && (sorte == SorteLongue::valeur || sorte == SorteLongue::ligne)) saut = 2;
      if (f.remplacement && longue_abregee(t, "--replace"))
        remplace = egal == std::string_view::npos ? "{}" : std::string(t.substr(egal + 1));
      return true;
    }
    for (std::size_t k = 1; k < t.size(); ++k) {
      const char c = t[k];
      if (f.interdites.find(c) != std::string_view::npos) return false;
      if (c == f.execution) execution = true;
      if (f.courtes.find(c) != std::string_view::npos) {
        auto valeur = valeur_courte(a, i, k, saut);
        if (valeur && c == f.ligne) d.interieurs.push_back(interieur_ligne(*valeur));
        if (f.remplacement && c == 'I') {
          if (!valeur || !valeur->litteral()) return false;
          remplace = valeur->texte;
        }
        // ssh runs ProxyCommand, LocalCommand… given with -o on this machine.
        if (valeur && f.nom == "ssh" && c == 'o' &&
            (!valeur->litteral() || minuscules(valeur->texte).find("command") != std::string::npos))
          return false;
        break;
      }
      if (f.facultatives.find(c) != std::string_view::npos) {
        if (f.remplacement && c == 'i') remplace = k + 1 < t.size() ? std::string(t.substr(k + 1)) : "{}";
        break;
      }
      // A letter the table does not know may take the next word as its
      // value, and that word would then be taken for the program.
      if (stricte && f.seules.find(c) == std::string_view::npos && c != f.execution) return false;
    }
    return true;
  };
  bool options_vues = false;

  if (f.permute && !ordonne) {
    // choom -n 0 timeout 5 -- rm x runs timeout 5 rm x: the "--" was
    // choom's, and choom -n 0 ls -la takes -l and -a for its own.
    std::vector<MotShell> options, operandes;
    bool fin = false;
    for (std::size_t j = 0; j < a.size(); ++j) {
      const MotShell& m = a[j];
      if (fin) {
        operandes.push_back(m);
      } else if (!m.litteral()) {
        if (pourrait_etre_option(m)) return deballage_inconnu();
        operandes.push_back(m);
      } else if (m.texte == "--") {
        fin = true;
      } else if (m.texte.size() >= 2 && m.texte[0] == '-') {
        std::size_t saut = 1;
        if (!option(j, saut, true)) return deballage_inconnu();
        for (std::size_t k = j; k < std::min(a.size(), j + saut); ++k) options.push_back(a[k]);
        j += saut - 1;
      } else {
        operandes.push_back(m);
      }
    }
    options.push_back(mot_litteral("--"));
    options.insert(options.end(), operandes.begin(), operandes.end());
    Deballage r = deballer_fiche(f, options, true);
    // What runs is copied out of the reordered words.
    for (auto& in : r.interieurs)
      if (in.sorte == Interieur::Sorte::commande && in.copie.empty()) in.copie.assign(in.vue.begin(), in.vue.end());
    for (auto& in : r.interieurs) in.vue = {};
    return r;
  }

  std::size_t i = 0;
  if (f.architecture && !a.empty() && !(a[0].litteral() && commence(a[0].texte, "-"))) i = 1;
  while (i < a.size()) {
    const MotShell& m = a[i];
    if (!m.litteral()) {
      if (pourrait_etre_option(m)) return deballage_inconnu();
      break;
    }
    const std::string_view t = m.texte;
    if (t == "--") {
      ++i;
      break;
    }
    if (f.nom == "env" && t == "-") {  // env - is env -i
      ++i;
      continue;
    }
    if (t.size() < 2 || t[0] != '-') break;
    std::size_t saut = 1;
    if (!option(i, saut, true)) return deballage_inconnu();
    options_vues = true;
    i += saut;
  }
  if (f.contexte && !options_vues && i < a.size()) ++i;
  // su, script and flock also take their -c after the user or the file;
  // what runs no program takes its options anywhere, as getopt permutes.
  // After a program, its own options are no wrapper's.
  if ((f.ligne || !f.programme) && !ordonne)
    for (std::size_t j = i; j < a.size(); ++j) {
      const MotShell& m = a[j];
      if (m.litteral() && m.texte.size() >= 2 && m.texte[0] == '-' && m.texte != "--") {
        std::size_t saut = 1;
        if (!option(j, saut, !f.programme)) return deballage_inconnu();
      }
    }
  // GNU timeout reads its duration with strtod (1e1, 0x5, +5, " 5", INF)
  // and runs nothing when it is not one: the word is passed over whatever
  // it looks like. A glob could stand for several words.
  if (f.duree && i < a.size()) {
    if (!a[i].litteral()) return deballage_inconnu();
    ++i;
  }
  i = std::min(a.size(), i + f.positionnels);
  if (f.affectations)
    while (i < a.size() && a[i].litteral() && affectation_programme(a[i].texte)) d.affectations.push_back(a[i++]);
  if (!f.programme || i >= a.size()) {
    // su, chroot, unshare… with nothing to run start a shell that reads
    // its commands from the line's standard input.
    if (f.coquille && d.interieurs.empty()) d.interieurs.push_back(interieur_inconnu());
    return d;
  }
  const MotsShell reste = a.subspan(i);
  if (f.jointe && !execution) {
    d.interieurs.push_back(interieur_joint(reste));
  } else {
    Interieur in = interieur_commande(reste);
    if (remplace) {
      // Each input line is spliced into these words: sh -c {} runs it.
      in.copie.assign(reste.begin(), reste.end());
      for (auto& m : in.copie)
        if (m.texte.find(*remplace) != std::string::npos) m = mot_inconnu();
    }
    if (f.arguments_inconnus) {
      // GNU xargs given no input still runs its command once, with no
      // words added: tmux new -d 'rm -rf x' then runs the line it is given.
      d.interieurs.push_back(in);
      in.ajouter_inconnu();
    }
    d.interieurs.push_back(std::move(in));
  }
  return d;
}

// sh -c, bash -lc, sh -ec 'script' name args…: the script is a line of its
// own; with no -c and no script file the shell reads its commands from its
// input, which the line does not show.
Deballage deballer_shell(MotsShell a) {
  Deballage d;
  d.enveloppe = true;
  bool c = false, entree = false;
  std::size_t i = 0;
  while (i < a.size()) {
    const MotShell& m = a[i];
    if (!m.litteral()) {
      if (pourrait_etre_option(m)) return deballage_inconnu();
      break;
    }
    const std::string_view t = m.texte;
    if (t == "--" || t == "-") {
      ++i;
      break;
    }
    if (commence(t, "--")) {
      const auto egal = t.find('=');
      const std::string_view nom = t.substr(0, egal);
      if (nom == "--command") {  // fish
        if (egal != std::string_view::npos) {
          d.interieurs.push_back(interieur_ligne(mot_litteral(t.substr(egal + 1))));
          return d;
        }
        c = true;
        ++i;
        continue;
      }
      // Any other long option (or an abbreviation) is not followed.
      const bool valeur = parmi(nom, {"--rcfile", "--init-file", "--init-command"});
      // bash --rcfile /dev/stdin -ic : reads its input as code.
      if (valeur && nom != "--init-command") {
        const auto fichier = egal != std::string_view::npos ? std::optional(mot_litteral(t.substr(egal + 1)))
                             : i + 1 < a.size()              ? std::optional(a[i + 1])
                                                             : std::nullopt;
        if (fichier && lit_un_descripteur(*fichier)) return deballage_inconnu();
      }
      if (!valeur && !parmi(nom, {"--norc", "--noprofile", "--login", "--posix", "--restricted", "--verbose",
                                  "--noediting", "--debugger", "--dump-strings", "--pretty-print", "--help",
                                  "--version"}))
        return deballage_inconnu();
      i += (egal == std::string_view::npos && valeur) ? 2 : 1;
      continue;
    }
    if (t.size() >= 2 && (t[0] == '-' || t[0] == '+')) {
      std::size_t saut = 1;
      for (char x : t.substr(1)) {
        if (x == 'c') c = true;
        if (x == 's') entree = true;
        if (x == 'o' || x == 'O') saut = 2;  // -o pipefail, -O extglob
      }
      i += saut;
      continue;
    }
    break;
  }
  if (c) {
    if (i < a.size()) {
      d.interieurs.push_back(interieur_ligne(a[i]));
      // The words after the script are its $0, $1…; read as one command
      // too, as the plain rule does (bash -c rm -rf / stays dangerous).
      if (a.size() - i >= 2) d.interieurs.push_back(interieur_commande(a.subspan(i)));
    }
    return d;
  }
  // sh /dev/stdin reads its input as sh -s does.
  if (entree || i >= a.size() || lit_un_descripteur(a[i])) d.interieurs.push_back(interieur_inconnu());
  return d;
}

// GNU parallel: options, the command up to ":::", its arguments after. The
// command is run through a shell with arguments the line may not show.
Deballage deballer_parallel(MotsShell a) {
  static constexpr std::string_view kDrapeaux =
      " --dry-run -k --keep-order --tag -v --verbose -0 --null --progress --bar --eta -u --ungroup --line-buffer "
      "--lb --group -q --quote --no-notice --will-cite -X --xargs -m -r --no-run-if-empty --shuf ";
  static constexpr std::string_view kValeurs =
      " -j --jobs -P --max-procs -S --sshlogin -a --arg-file -d --delimiter -E -I -n --max-args -N -L --max-lines "
      "-l -s --max-chars --colsep -C --results --joblog --tmpdir --workdir --wd --timeout --delay --retries --halt "
      "--load --memfree --tag-string --env --basefile --sshloginfile --slf ";
  std::size_t i = 0;
  while (i < a.size()) {
    const MotShell& m = a[i];
    if (!m.litteral()) return deballage_inconnu();
    const std::string_view t = m.texte;
    if (t == "--") {
      ++i;
      break;
    }
    if (t.size() < 2 || t[0] != '-' || commence(t, ":::")) break;
    const auto egal = t.find('=');
    if (dans(kDrapeaux, t) || egal != std::string_view::npos) {
      ++i;
    } else if (dans(kValeurs, t)) {
      i += 2;
    } else if (t[1] != '-' && dans(kValeurs, t.substr(0, 2))) {  // -j4
      ++i;
    } else {
      return deballage_inconnu();
    }
  }
  std::size_t fin = i;
  while (fin < a.size() && !(a[fin].litteral() && commence(a[fin].texte, ":::"))) ++fin;
  if (fin == i) return deballage_inconnu();  // the commands themselves come from the input
  Deballage d;
  d.enveloppe = true;
  const MotsShell commande = a.subspan(i, fin - i);
  Interieur in = interieur_commande(commande);
  in.ajouter_inconnu();
  d.interieurs.push_back(std::move(in));
  d.interieurs.push_back(interieur_joint(commande));
  return d;
}

// capsh … -- ARGS runs bash with ARGS; == runs capsh again and --shell=
// another program, not followed.
Deballage deballer_capsh(MotsShell a) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i].litteral()) return deballage_inconnu();
    const std::string_view t = a[i].texte;
    if (t == "--") return deballer_shell(a.subspan(i + 1));
    if (parmi(t, {"==", "-+", "=+"}) || commence(t, "--shell")) return deballage_inconnu();
  }
  return {};
}

// cmake -E: env, time and chdir run a command; rm and remove_directory are
// rm itself.
Deballage deballer_cmake(MotsShell a) {
  if (a.size() < 2 || !a[0].litteral() || a[0].texte != "-E") return {};
  if (!a[1].litteral()) return deballage_inconnu();
  const std::string_view sous = a[1].texte;
  MotsShell reste = a.subspan(2);
  Deballage d;
  d.enveloppe = true;
  if (sous == "env") {
    std::size_t i = 0;
    while (i < reste.size()) {
      const MotShell& m = reste[i];
      if (!m.litteral()) {
        if (pourrait_etre_option(m)) return deballage_inconnu();
        break;
      }
      if (m.texte == "--") {
        ++i;
        break;
      }
      if (commence(m.texte, "--unset=")) {
        ++i;
      } else if (commence(m.texte, "-")) {
        return deballage_inconnu();
      } else if (affectation_programme(m.texte)) {
        d.affectations.push_back(m);
        ++i;
      } else {
        break;
      }
    }
    reste = reste.subspan(i);
  } else if (sous == "chdir") {
    reste = reste.subspan(std::min<std::size_t>(1, reste.size()));
  } else if (parmi(sous, {"rm", "remove", "remove_directory"})) {
    Interieur in = interieur_commande(a.subspan(1));
    in.copie.assign(in.vue.begin(), in.vue.end());
    in.copie[0] = mot_litteral("rm");
    if (sous == "remove_directory") in.copie.insert(in.copie.begin() + 1, mot_litteral("-r"));
    d.interieurs.push_back(std::move(in));
    return d;
  } else if (sous != "time") {
    return {};
  }
  if (!reste.empty()) d.interieurs.push_back(interieur_commande(reste));
  return d;
}

// The names some programs are also run by: setarch's links named after an
// architecture, the dynamic loader's file (/lib64/ld-linux-x86-64.so.2),
// fakeroot's two flavours.
std::string_view nom_de_fiche(std::string_view nom) {
  if (parmi(nom, {"linux32", "i386", "i486", "i586", "i686", "x86_64", "uname26", "aarch64", "armv7l", "armv8l"}))
    return "linux64";
  if (commence(nom, "ld-linux") || commence(nom, "ld-musl") || commence(nom, "ld64.so")) return "ld.so";
  if (parmi(nom, {"fakeroot-sysv", "fakeroot-tcp"})) return "fakeroot";
  return nom;
}

Special special(std::string_view nom) {
  static const std::unordered_map<std::string_view, Special> table = [] {
    std::unordered_map<std::string_view, Special> t;
    for (auto n : {"sh", "bash", "rbash", "dash", "zsh", "ksh", "ksh93", "pdksh", "oksh", "loksh", "lksh", "ash",
                   "mksh", "posh", "yash", "fish", "csh", "tcsh", "elvish"})
      t[n] = Special::shell;
    for (const auto& f : kFiches) t[f.nom] = Special::fiche;
    for (auto n : {"eval", "trap", "alias", "parallel", "export", "declare", "typeset", "local", "readonly", "git",
                   "find", "rg", ".", "source", "capsh", "cmake", "valgrind", "gdb", "hyperfine", "tmux", "screen",
                   "bwrap", "perf"})
      t[n] = Special::autre;
    for (auto n : {"powershell", "pwsh"}) t[n] = Special::autre;
    return t;
  }();
  auto it = table.find(nom_de_fiche(nom));
  return it == table.end() ? Special::aucun : it->second;
}
