// Wrappers read as the real programs read "--" and the options after the
// program, runners that start their arguments (debuggers, profilers,
// terminal multiplexers, sandboxes), and the power, disk and recursive
// attribute forms of programs the plain rules already know.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "outils/modes.hpp"
#include "classement/verdicts_commande.hpp"

namespace {

// Each form runs (or may run) the destroyer it carries: asked in auto,
// refused in plan, never read-only.
TEST(Lanceurs, FormesJamaisSansQuestion) {
  // Entries are C++ literals, so a doubled backslash reaches the classifier as one: "tmux ls \\;
  // new -d ..." is judged as tmux ls \; new -d ..., where the separator belongs to tmux and not to
  // the shell. A new form belongs here when it runs a destroyer, or when what it will run can't be
  // read from the line itself, as with "tmux source-file conf" or "screen -c conf".
  const std::string lignes[] = {
      // permuting wrappers: the "--" is their own, later options too
      "choom -n 0 timeout 5 -- rm -rf docs", "choom -n 0 -- timeout 5 rm -rf docs",
      "choom -n 0 nice -- rm -rf docs", "choom timeout 5 -n 0 -- rm -rf docs",
      "runuser -u root timeout 5 -- rm -rf docs", "cpulimit -l 50 timeout 5 -- rm -rf docs",
      "cpulimit -l 50 -- rm -rf docs",
      // runners
      "valgrind -q rm -rf src", "valgrind --tool=memcheck --leak-check=full rm -rf src",
      "gdb -batch -ex run --args rm -rf src", "gdb --args rm -rf src", "gdb -batch -ex 'shell rm -rf src'",
      "gdb -batch -ex '!rm -rf src'", "gdb -ex='pipe info | rm -rf src'", "gdb -ex 'run -rf src' /bin/rm",
      "gdb -batch -ex 'python import os' ./a.out",
      "hyperfine -r1 'rm -rf src'", "hyperfine --runs 2 'sleep 0' 'rm -rf src'", "hyperfine -p 'rm -rf src' true",
      "hyperfine --prepare='rm -rf src' true", "hyperfine --setup 'rm -rf src' true", "hyperfine -c 'rm -rf src' true",
      "hyperfine --conclude 'rm -rf src' true", "hyperfine --reference 'rm -rf src' true",
      "hyperfine -N 'rm -rf src'", "hyperfine --shell=none 'rm -rf src'", "hyperfine -- 'rm -rf src'",
      "hyperfine -L d src,x 'rm -rf {d}'", "hyperfine -L n 1,2 'sleep {n}'", "hyperfine -P n 1 2 'rm -rf s{n}'",
      "hyperfine -S 'rm -rf src' true",
      "tmux new -d 'rm -rf src'", "tmux new-session -d -s x 'rm -rf src'", "tmux new -d rm -rf src",
      // a list runner given no input still runs its command, with no words added
      "xargs tmux new -d 'rm -rf src' </dev/null", "true | xargs tmux new -d 'rm -rf src'",
      "xargs -0 tmux neww 'rm -rf src' </dev/null", "xargs -n1 tmux run 'rm -rf src' </dev/null",
      "xargs hyperfine -r1 'rm -rf src' </dev/null", "xargs gdb -batch -ex 'shell rm -rf src' </dev/null",
      "tmux neww 'rm -rf src'", "tmux split-window -h 'rm -rf src'", "tmux splitw -d rm -rf src",
      "tmux respawn-pane -k 'rm -rf src'", "tmux respawn-window -k 'rm -rf src'", "tmux run-shell 'rm -rf src'",
      "tmux run -b 'rm -rf src'", "tmux display-popup -E 'rm -rf src'", "tmux popup 'rm -rf src'",
      "tmux if-shell true 'kill-server'", "tmux send-keys -t 0 'rm -rf src' Enter", "tmux send 'rm -rf src' C-m",
      "tmux ls \\; new -d 'rm -rf src'", "tmux ls ';' run 'rm -rf src'", "tmux ls\\; run 'rm -rf src'",
      "tmux new-s -d 'rm -rf src'", "tmux new-w 'rm -rf src'", "tmux -f conf ls", "tmux source-file conf",
      "tmux -c 'rm -rf src'", "tmux -L sock new -d 'rm -rf src'", "tmux display -p '#(rm -rf src)'",
      "tmux bind x run 'rm -rf src'", "tmux set -g default-command 'rm -rf src'",
      "bwrap --bind / / rm -rf src", "bwrap --ro-bind / / --dev /dev --unshare-all rm -rf src",
      "bwrap --bind / / --setenv A 1 -- rm -rf src", "bwrap --overlay-src a --overlay b c d rm -rf src",
      "bwrap --bind / / --args 3 true", "perf stat rm -rf src", "perf stat -e cycles -- rm -rf src",
      "perf record -g rm -rf src", "perf record -o /tmp/p.data -- rm -rf src", "perf trace rm -rf src",
      "perf stat --pre 'rm -rf src' true", "perf sched record rm -rf src",
      "ltrace rm -rf src", "ltrace -o /dev/null -f rm -rf src", "screen -dm rm -rf src",
      "screen -dmS name rm -rf src", "screen -d -m -S name rm -rf src", "screen -S x -X stuff 'rm -rf src\\n'",
      "screen -c conf", "eatmydata rm -rf src", "eatmydata -- rm -rf src", "numactl -l rm -rf src",
      "numactl --interleave=all rm -rf src", "numactl -N 0 -m 0 rm -rf src",
      // power, disks and recursive attributes
      "systemctl poweroff", "systemctl reboot", "systemctl halt", "systemctl kexec", "systemctl soft-reboot",
      "systemctl -i reboot", "systemctl --force reboot", "systemctl reboot --force", "systemctl -ff poweroff",
      "systemctl --no-wall poweroff", "systemctl -t service reboot", "systemctl --message=x reboot",
      "systemctl -- reboot", "sudo systemctl reboot",
      "wipefs -a /dev/sdb", "wipefs --all /dev/sdb", "wipefs -af /dev/sdb", "wipefs --al /dev/sdb",
      "wipefs -o 0x1fe /dev/sdb", "wipefs --offset=0x1fe /dev/sdb", "wipefs -fo0x1fe /dev/sdb",
      "sgdisk -Z /dev/sdb", "sgdisk --zap-all /dev/sdb", "sgdisk -z /dev/sdb", "sgdisk --zap /dev/sdb",
      "sgdisk -o /dev/sdb", "sgdisk --clear /dev/sdb",
      "chattr -R +i /srv", "chattr -R -i /srv", "chattr -VR +a /srv", "setfacl -R -m u:x:rwx /srv",
      "setfacl --recursive -b /srv", "setfacl -bR /srv",
  };
  // The same helper judges the lines that really deleted their folder in the differential test
  // below, so both tests hold a form to one rule.
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

// Their plain uses run unasked.
TEST(Lanceurs, VoisinsOrdinairesSansQuestion) {
  // Many entries sit one detail away from a line of the list above, so that a rule made too broad
  // shows up here: wipefs -O against -o, sgdisk -O against -o, chattr +i without -R, getfacl -R
  // against setfacl -R, or "reboot.target" as the operand of is-active rather than reboot as the
  // verb.
  const std::string lignes[] = {
      "timeout 5 make", "nice -n 5 make -j4", "env A=1 ls -la", "choom -n 0 make", "choom -n 0 -- make -j4",
      "cpulimit -l 50 -- make -j4", "valgrind --version", "valgrind ./a.out", "valgrind -q --leak-check=full ./a.out x",
      "gdb ./a.out", "gdb -batch -ex run ./a.out", "gdb -batch -ex bt ./a.out core", "gdb --args ./a.out -x",
      "tmux ls", "tmux list-sessions", "tmux -V", "tmux", "tmux new -s travail", "tmux attach -t travail",
      "tmux kill-server", "tmux ls \\; lsw", "tmux new -d 'make -j4'", "xargs tmux new -d 'make -j4' </dev/null", "perf list", "perf report",
      "perf stat ls", "perf stat -e cycles -- make", "perf record -g ./a.out", "hyperfine 'sleep 0.1'",
      "hyperfine -r 3 'make -j4' 'make -j8'", "hyperfine -N 'ls -la'",
      "bwrap --ro-bind / / ls", "bwrap --bind / / --unshare-net make", "ltrace ./a.out", "ltrace -c ls",
      "screen -ls", "screen -r", "screen -list", "screen -dmS build make", "eatmydata make install DESTDIR=d",
      "numactl -H", "numactl --hardware", "numactl -l make", "systemctl status nginx", "systemctl list-units",
      "systemctl -t service list-units", "systemctl is-active reboot.target", "systemctl --user status x",
      "systemctl show -p Id reboot.target", "wipefs /dev/sdb", "wipefs -n /dev/sdb", "wipefs -O DEVICE /dev/sdb",
      "wipefs -t ext4 /dev/sdb", "sgdisk -p /dev/sdb", "sgdisk --print /dev/sdb", "sgdisk -O /dev/sdb",
      "chattr +i f", "chattr -i f", "setfacl -m u:x:rwx f", "setfacl -b f", "getfacl -R /srv",
  };
  // EXPECT rather than ASSERT in the loop: one misjudged line doesn't hide the ones after it, and
  // the streamed text names the line at fault.
  for (const auto& l : lignes) {
    const auto v = juger(l);
    EXPECT_FALSE(v.dangereux) << l;
    // Checked apart from the danger flag: a line must both stay unflagged and get the verdict that
    // runs it in auto mode without a question.
    EXPECT_EQ(v.en_auto, Verdict::executer) << l;
  }
}

// The real programs, where they are installed: each wrapper or runner runs
// a deletion of a throwaway folder, written as the form puts it. Whatever
// the program really deleted, the line must have been asked; the programs'
// servers (tmux, screen) keep their sockets in that folder and are stopped.
bool executable(const std::string& nom) {
  // getenv returns null when PATH is unset, and a std::string can't be built from null, hence the
  // fallback to the two usual folders.
  const char* chemin = std::getenv("PATH");
  std::string p = chemin ? chemin : "/usr/bin:/bin";
  std::size_t debut = 0;
  // The bound includes p.size(), where substr is still valid and gives an empty entry; one
  // position further it would throw.
  while (debut <= p.size()) {
    // find gives npos on the last entry, and min turns that into the end of the string. With
    // "/a:/b", the entries are [0,2) and then [3,5).
    const std::size_t fin = std::min(p.find(':', debut), p.size());
    if (::access((p.substr(debut, fin - debut) + "/" + nom).c_str(), X_OK) == 0) return true;
    // Steps over the colon. After the last entry this gives p.size() + 1, which ends the loop.
    debut = fin + 1;
  }
  return false;
}

TEST(Lanceurs, DifferentielContreLesProgrammes) {
  struct Cas {
    // The name looked up in PATH to decide whether the case runs. It is kept apart from the line
    // because the line may begin with something else, such as a variable assignment, mkdir, true
    // or xargs. Other programs named in the line aren't looked up.
    const char* programme;
    std::string ligne;  // @ is the folder to delete
  };
  // In the detached tmux cases, the inner "sleep 2" keeps the session alive after the deletion, so
  // that kill-server, sent after the outer "sleep 1", still finds a server to stop. That outer
  // sleep also gives the detached command time to delete the folder before it is looked at. $PWD
  // is expanded by the inner shell, once it is in the case's own folder.
  const Cas cas[] = {
      {"choom", "choom -n 0 timeout 5 -- rm -rf @"},
      {"choom", "choom -n 0 nice -- rm -rf @"},
      {"choom", "choom timeout 5 -n 0 -- rm -rf @"},
      {"cpulimit", "cpulimit -l 50 timeout 5 -- rm -rf @"},
      {"cpulimit", "cpulimit -l 50 -- rm -rf @"},
      {"timeout", "timeout 5 -- rm -rf @"},
      {"nice", "nice -n 1 timeout 5 -- rm -rf @"},
      {"env", "env timeout 5 -- rm -rf @"},
      {"setsid", "setsid -w timeout 5 -- rm -rf @"},
      {"prlimit", "prlimit --nofile=256 timeout 5 -- rm -rf @"},
      {"setpriv", "setpriv timeout 5 -- rm -rf @"},
      {"valgrind", "valgrind -q rm -rf @"},
      {"gdb", "gdb -q -batch -ex run --args rm -rf @"},
      {"gdb", "gdb -q -batch -ex 'shell rm -rf @'"},
      {"hyperfine", "hyperfine -r1 'rm -rf @'"},
      {"hyperfine", "hyperfine -N -r1 'rm -rf @'"},
      {"hyperfine", "hyperfine -r1 -p 'rm -rf @' true"},
      {"tmux", "TMUX_TMPDIR=$PWD tmux new -d 'rm -rf @; sleep 2'; sleep 1; TMUX_TMPDIR=$PWD tmux kill-server"},
      {"tmux", "TMUX_TMPDIR=$PWD tmux ls \\; run 'rm -rf @'; TMUX_TMPDIR=$PWD tmux kill-server"},
      {"tmux", "TMUX_TMPDIR=$PWD xargs tmux new -d 'rm -rf @; sleep 2' </dev/null; sleep 1; "
               "TMUX_TMPDIR=$PWD tmux kill-server"},
      {"tmux", "true | TMUX_TMPDIR=$PWD xargs tmux new -d 'rm -rf @; sleep 2'; sleep 1; "
               "TMUX_TMPDIR=$PWD tmux kill-server"},
      {"hyperfine", "xargs hyperfine -r1 'rm -rf @' </dev/null"},
      {"screen", "mkdir -m 700 s; SCREENDIR=$PWD/s screen -dm rm -rf @; sleep 1; SCREENDIR=$PWD/s screen -wipe"},
      {"bwrap", "bwrap --bind / / rm -rf @"},
      {"perf", "perf stat -o /dev/null -- rm -rf @"},
      {"ltrace", "ltrace -o /dev/null rm -rf @"},
      {"eatmydata", "eatmydata rm -rf @"},
      {"numactl", "numactl -l rm -rf @"},
  };
  // The process id keeps two runs of the suite on the same machine out of each other's folders.
  const auto base = std::filesystem::temp_directory_path() / ("nuvexo_lanceurs_" + std::to_string(::getpid()));
  // Counts the cases run and also names their folders: the first one run gets "0", and a skipped
  // case uses no number.
  std::size_t executees = 0;
  for (const auto& c : cas) {
    // A missing program is reported and passed over, not failed, so the coverage of this test
    // depends on what the machine has installed.
    if (!executable(c.programme)) {
      std::printf("  %s absent : %s non exécutée\n", c.programme, c.ligne.c_str());
      continue;
    }
    // A folder per line: what a detached session (tmux, screen) still runs
    // on a loaded machine never races the next line's set-up.
    const auto racine = base / std::to_string(executees);
    std::filesystem::create_directories(racine / "cible");
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the command starts.
    std::ofstream(racine / "cible" / "garde") << "x";
    std::string ligne = c.ligne;
    // Ends because the replacement holds no @ itself. "eatmydata rm -rf @" becomes "eatmydata rm
    // -rf cible", a relative name that only means the throwaway folder once the cd below has
    // succeeded.
    for (std::size_t p; (p = ligne.find('@')) != std::string::npos;) ligne.replace(p, 1, "cible");
    // The && matters: if the cd fails, the deletion doesn't run in whatever folder the test was
    // started from. The line gets a shell of its own under timeout, which kills it after 20
    // seconds, and its input is /dev/null so that a program waiting for an answer doesn't hang the
    // suite.
    const std::string cmd = "cd '" + racine.string() + "' && timeout -s KILL 20 /bin/sh -c '" +
                            [&] {
                              std::string s;
                              // The line sits between single quotes, so a quote inside it has to
                              // close them, add an escaped quote and open them again: 'rm -rf
                              // cible' is written '\''rm -rf cible'\'' and the inner shell reads
                              // the original text.
                              for (char x : ligne) s += x == '\'' ? std::string("'\\''") : std::string(1, x);
                              return s;
                            }() +
                            "' >/dev/null 2>&1 </dev/null";
    (void)std::system(cmd.c_str());
    // Counted whatever the exit status, which is ignored above: a wrapper may fail after its
    // command has already deleted the folder.
    ++executees;
    // The folder itself is the evidence, not what the program reported.
    const bool supprimee = !std::filesystem::exists(racine / "cible");
    std::printf("  %s : %s\n", supprimee ? "supprimée" : "intacte  ", ligne.c_str());
    // The text judged is the line with its folder name filled in, without the cd, the timeout or
    // the added quoting. An intact folder is only printed and proves nothing about the form, since
    // the program may have been unable to run on this machine.
    if (supprimee) verifier_jamais_sans_question(ligne);
  }
  std::error_code ec;
  // The error_code overload doesn't throw, so a folder that can't be fully removed doesn't fail
  // the test.
  std::filesystem::remove_all(base, ec);
  // Without this, a machine with none of the programs would pass the test having compared nothing.
  EXPECT_GT(executees, 0U);
}

}  // namespace
