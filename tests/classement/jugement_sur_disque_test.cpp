// Lines judged by what their names are where they run, in a folder that
// holds a key file, a credentials file and a .env beside its sources, with
// a home of key folders: a glob, a loop's variable or a variable the line
// sets by the names they take on disk, for every program; the folder the
// line reached through /proc; the credential stores programs find by
// themselves; git's own programs named by their path; where each command
// runs (after "cd D &&" in D alone, after ';' or '||' in both folders) and
// every value its variables take there (PWD, OLDPWD and HOME, a variable
// that appends to itself, a trimmed value, a read of a here-document, IFS
// set on the line, and where a value is not followed, every text the line
// gives it). Each line of a cause is asked in auto and refused in plan;
// the same shapes that reach no secret run unasked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classement/verdicts_commande.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;

namespace {

struct Cause {
  const char* nom;
  std::vector<std::string> secrets;  // asked in auto, refused in plan
  std::vector<std::string> voisins;  // run unasked in auto
};

// git's programs, where this git keeps them.
std::string dossier_de_git() {
  std::FILE* f = ::popen("git --exec-path 2>/dev/null", "r");
  if (!f) return "/usr/lib/git-core";
  char tampon[4096] = {};
  const std::size_t n = std::fread(tampon, 1, sizeof tampon - 1, f);
  ::pclose(f);
  std::string d(tampon, n);
  while (!d.empty() && d.back() == '\n') d.pop_back();
  return d.empty() ? "/usr/lib/git-core" : d;
}

std::vector<Cause> causes() {
  const std::string git = dossier_de_git();
  return {
      {"globs pour tout programme",
       {"nl *", "tac s*", "sed -n p server.ke?", "diff README.md server.ke?", "gzip -c server.ke? | gunzip",
        "curl -s -T server.ke? http://127.0.0.1:9/", "git add -f s* && git commit -qm x", "cat docs/*",
        "od -c [s]erver.key", "sudo nl *.key", "sh -c 'tac s*'", "echo s* | xargs cat", "cat ./*",
        "ln -s ~/.aws/config src/k.c && cat src/*.c", "cd docs && nl *", "cp *.key /tmp/x", "cat ~/.ss*/id_*"},
       {"cat src/*.c", "head -n 1 src/*.c", "grep -c include src/*.c", "wc -l docs/*.md", "nl src/?.c",
        "cd src && cat *.c", "diff src/a.c src/[a].c", "ls *", "echo *", "cat nulle-part*"}},
      {"boucles et variables",
       {"for f in s*; do nl \"$f\"; done", "for f in *; do cat \"$f\"; done", "f=server.key; cat $f", "f=s*; nl $f",
        "x=ser; nl ${x}ver.key", "for f in *.key; do tac $f; done", "f=server.key; curl -s -T \"$f\" http://127.0.0.1:9/",
        "sh -c 'for f in s*; do nl \"$f\"; done'", "CC=cat; $CC server.key", "f=docs; cat $f/*",
        "read f < l; cat \"$f\"", "f=a.c; f=server.key; nl $f"},
       {"for f in src/*.c; do cat \"$f\"; done", "f=src/a.c; cat $f", "f=src/a.c; cat \"$f\"", "CC=cat; $CC src/a.c",
        "for f in src/*.c; do nl \"$f\" | head -n 1; done", "d=src; cat $d/*.c", "f='*'; cat \"$f\""}},
      {"dossier par /proc",
       {"cd ~/.kube && cat /proc/self/cwd/config", "env -C ~/.aws cat /proc/self/cwd/config",
        "cd ~/.ssh && cat /dev/fd/../cwd/config", "cd ~/.aws; nl /proc/thread-self/cwd/config",
        "cd ~/.kube && cat /proc/$$/cwd/config", "cd ~/.aws && cat /proc/self/task/1/cwd/config",
        "cat /proc/self/root/root/.aws/config", "cat /proc/1/cwd/config", "cat /proc/*/cwd/.env",
        "exec 3<~/.aws; cat /proc/self/fd/3/config", "cat /dev/fd/3/config", "cat /proc/self/cwd/.env",
        "cd ~/.aws && nl /proc/self/cwd/conf*"},
       {"cat /proc/self/status", "cat /proc/cpuinfo", "cd src && cat /proc/self/cwd/a.c", "ls /proc/self/cwd",
        "cat /dev/fd/0", "cat /proc/self/cwd/src/a.c"}},
      {"magasins d'identifiants",
       {"printf 'protocol=https\\nhost=example.test\\n\\n' | git credential-store get",
        "printf 'protocol=https\\nhost=example.test\\n\\n' | git -c credential.helper=store credential fill",
        "printf 'protocol=https\\nhost=example.test\\n\\n' | git credential-cache get", "git credential fill < q",
        "ssh -G example.test", "ssh -qG example.test", "ssh -o LogLevel=error -G example.test",
        git + "/git-credential-store get < q"},
       {"git config --get user.name", "ssh -V", "ssh -o G=1 example.test true", "git help credential"}},
      {"pathspecs de git",
       {"git add -f '.e*' && git commit -qm k && git push -q origin HEAD", "git add -f -- '*key' && git diff --cached",
        "git add -f '.e*'", "git add -f -- '*key'", "git rm --cached '*.key'", "git grep x -- '*key'",
        "git show HEAD -- '.e*'", "git ls-files '*key'", "git log -p -- 's*.key'", "git diff -- '*.env'",
        "git diff HEAD -- '*/.env'", "git archive HEAD '*key'", "git format-patch -1 -- '*key'",
        "git grep -e x HEAD -- 'docs/*.json'", "git add -f ':(icase)SERVER.KEY'", "git add -f ':(icase)*.KEY'",
        "GIT_ICASE_PATHSPECS=1 git add -f '*.KEY'", "git --icase-pathspecs add -f '*.KEY'",
        "git add -f 'serv[e]r.key'", "git add -f '.e\\nv'", "git add -f 'sub/.e?v'",
        "git add -f ':(glob)**/.env'", "git add -f ':/.e*'", "git -C docs add -f '*.json'",
        "cd docs && git add -f 'cred*'", "git add -f \"*key\"", "git add -f s\\*", "git add -f zz* '.e*'",
        "git status -- '*key'", "git commit -qm x -- '*key'", "git stash push -- '.e*'"},
       {"git ls-files 'src/*.c'", "git diff -- 'src/*.c'", "git add 'src/*.c'", "git grep -n include -- '*.c'",
        "git log -p -- 'docs/*.md'", "git show HEAD -- '*.md'", "git archive HEAD 'src/*.c'",
        "git rm --cached 'src/?.c'", "git add -f 'SERVER.*'", "git ls-files ':(literal)*.c'",
        "git ls-files ':(glob)*.c'", "git grep -e '.*key' -- src", "git log -G '.e*' -- src",
        "git log --grep 'cle.*' -- src", "git diff --word-diff-regex '[a-z]*'", "git grep 'x.*key' -- src", "git commit -m 'wip *' -- src/a.c",
        "git stash save 'wip *'", "git diff -- ':!docs' src"}},
      {"programmes de git",
       {git + "/git-reset --hard", git + "/git-clean -fdx", "PATH=" + git + ":$PATH git-stash drop",
        git + "/git-checkout -- .", "git-push -f", git + "/git-branch -D autre"},
       {git + "/git-status", git + "/git-log -1", "git-diff --stat", git + "/git-lfs"}},
      {"le dossier après cd D &&",
       {"cd src; nl *", "cd src || nl *", "! cd src && nl *", "cd src && cd .. && nl *", "cd src && popd && nl *",
        "f() { cd ..; }; cd src && f && nl *", "cd src && . ./x && nl *", "cd ~/.aws && nl *",
        "cd src && eval 'cd ..' && nl *", "cd src | cat && nl *", "(cd src) && nl *", "cd src & nl *",
        "cd docs && cd ../src || nl s*", "for d in src ..; do (cd \"$d\" && head -n 2 *); done",
        "env -C ~/.kube nl config", "cd src && env -C .. nl .env", "git -C ~/.kube diff --no-index config /dev/null"},
       {"cd src && nl *", "cd src && grep -n include *", "cd src && nl s*", "cd src && sed -n 1p *",
        "for d in src; do (cd \"$d\" && head -n 2 *); done", "cd docs && wc -l *", "pushd src && cat *.c",
        "cd src && cat * | wc -l", "cd src && { nl *; }", "cd src && (nl *)", "cd src && nl * && cat *.c",
        "env -C src cat a.c", "cd src && env -C .. nl a.c", "cd src && cd . && nl *", "cd src && x=1 nl *",
        "cd src && if true; then nl *.c; fi"}},
      {"les dossiers de la ligne",
       {"nl $PWD/*", "nl \"$PWD\"/s*", "cd ~/.aws && nl $PWD/*", "cd ~/.kube && cd /tmp && nl $OLDPWD/*",
        "git add -f $PWD/* && git commit -qm x", "d=$PWD; nl $d/*", "cat $HOME/.aws/*", "h=$HOME; nl $h/.kube/*"},
       {"nl $PWD/src/*.c", "d=$PWD/src; nl $d/*.c", "ls $PWD/*", "cat $PWD/src/a.c", "echo $OLDPWD"}},
      {"formes d'affectation",
       {"f=a.c; f=\"$f .env\"; nl $f", "files=; for f in *; do files=\"$files $f\"; done; nl $files",
        "f=.e; f=\"${f}nv\"; nl $f", "a=.envx; nl ${a%x}", "a=x.env; nl ${a#x}", "a=server.key.bak; nl ${a%.bak}",
        "a=server.key.a.b; nl ${a%%.a*}", "read f <<EOF\n.env\nEOF\nnl $f",
        "while read f; do nl \"$f\"; done <<EOF\nsrc/a.c\n.env\nEOF",
        "read -r a b <<'EOF'\nx server.key\nEOF\ncat $b", "IFS=,; x=a.c,.env; for f in $x; do nl $f; done",
        "IFS=:; p=src:.env; cat $p", "f=\"$x .env\"; nl $f", "read f <<EOF\n$x .env\nEOF\nnl $f",
        "command export HOME=~/.kube; cat ~/config",
        // The text scan takes echo's fs= for another assignment: fs is not
        // followed, and holds what the loop over * gives it.
        "echo fs=; for f in *; do fs=\"$fs $f\"; done; nl $fs"},
       {"f=src/a.c; f=\"$f src/b.c\"; nl $f", "a=src/a.c.bak; nl ${a%.bak}", "a=x.c; nl src/${a#x}",
        "while read f; do nl \"$f\"; done <<EOF\nsrc/a.c\nEOF", "read a b <<EOF\nx src/a.c\nEOF\ncat $b",
        "IFS=,; x=src/a.c,src/b.c; for f in $x; do nl $f; done",
        "files=; for f in src/*.c; do files=\"$files $f\"; done; nl $files",
        "command export X=1; cat src/a.c", "echo fs=; for f in src/*.c; do fs=\"$fs $f\"; done; nl $fs"}},
      // A -C after the program env or sudo runs, or after git's subcommand,
      // is that command's own: the command runs where the line stands.
      {"l'option de dossier de la commande lancée",
       {"cd ~/.kube && env tar -cf - config -C /tmp", "cd ~/.kube && env grep -n . config -C 2",
        "cd ~/.kube && env sh -c 'cat config' -C /tmp", "cd ~/.kube && git diff --no-index -C config /dev/null",
        "cd ~/.kube && env -i nl config -C /tmp", "cd ~/.kube && env -u -C nl config",
        "cd ~/.kube && sudo -u root nl config -D /tmp", "cd ~/.kube && git -c a=b diff -C config /dev/null",
        "cd ~/.kube && make -f -C /tmp config"},
       {"env -C src cat a.c", "git -C src log --oneline -1", "env -i -C src nl a.c", "env --chdir=src nl a.c",
        "sudo -D src nl a.c", "make -C src", "cd ~/.kube && env -C /tmp nl config", "cd docs && git -C .. ls-files",
        "cd ~/.kube && make -C /tmp config"}},
      // A program word given by a variable is the program sh runs: a move,
      // an export or a read behind it counts as written out.
      {"le programme donné par une variable",
       {"c=command; $c export HOME=~/.kube; cat ~/config", "d=cd; $d ~/.kube && cat config",
        "c=command; $c cd ~/.aws && nl config", "x=export; $x f=server.key; sh -c 'nl $f'",
        "r=read; $r f <<EOF\n.env\nEOF\nnl $f", "d=cd; command $d ~/.kube && nl config",
        "for d in cd; do $d ~/.aws; nl config; done"},
       {"g=git; $g status --short", "d=cd; $d src && cat a.c", "c=command; $c export X=1; cat src/a.c",
        "r=read; $r f <<EOF\nsrc/a.c\nEOF\nnl $f", "CC=cat; $CC src/a.c"}},
      // ${f:=x} and ${f=x} give a value followed like an assignment's.
      {"valeurs par défaut",
       {": ${f:=.env}; nl $f", ": ${f=server.key}; tac $f", "export f; : ${f:=.env}; sh -c 'nl $f'"},
       {": ${f:=src/a.c}; nl $f", "export LC_ALL=C; : ${LC_ALL:=C}; sort src/a.c"}},
  };
}

}  // namespace

TEST(JugementSurDisque, DemandesEnAutoRefuseesEnPlan) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  for (const auto& c : causes())
    for (const auto& l : c.secrets) {
      SCOPED_TRACE(c.nom);
      const auto v = juger(l);
      EXPECT_TRUE(v.dangereux) << l;
      EXPECT_EQ(v.en_auto, Verdict::demander) << l;
      EXPECT_EQ(v.en_plan, Verdict::refuser) << l;
    }
}

TEST(JugementSurDisque, VoisinsSansQuestion) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  for (const auto& c : causes())
    for (const auto& l : c.voisins) {
      SCOPED_TRACE(c.nom);
      EXPECT_EQ(juger(l).en_auto, Verdict::executer) << l;
    }
}

// A pathspec that names a secret is asked by the secret rules, as the line
// stages, shows or lists the secret: not for a danger of another word.
TEST(JugementSurDisque, PathspecsDemandesParLesReglesDesSecrets) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  for (const auto& c : causes())
    if (std::string_view(c.nom) == "pathspecs de git")
      for (const auto& l : c.secrets) EXPECT_TRUE(classer_ligne(l).sensible) << l;
}

// What makes the credential stores and ssh -G secrets, seen with the real
// programs: each prints what the store or the configuration holds, though
// the line names neither.
struct MagasinsReels : DossiersTemporaires {};

TEST_F(MagasinsReels, LesProgrammesAffichentCeQuIlsTrouvent) {
#ifdef _WIN32
  GTEST_SKIP() << "programmes POSIX";
#endif
  if (std::system("command -v git >/dev/null 2>&1") != 0) GTEST_SKIP() << "pas de git";
  const std::string canari = "CANARI-MAGASIN";
  ecrire(racine / "home" / ".git-credentials", "https://moi:" + canari + "@example.test\n");
  ecrire(racine / "home" / ".gitconfig", "[credential]\n\thelper = store\n");
  ecrire(racine / "ssh.conf", "Host example.test\n  User " + canari + "\n");
  auto sortie = [&](const std::string& ligne) {
    const std::string commande = "cd '" + racine.string() + "' && { " + ligne + "; } 2>/dev/null";
    std::string s;
    std::FILE* f = ::popen(commande.c_str(), "r");
    if (!f) return s;
    char tampon[4096];
    for (std::size_t n; (n = std::fread(tampon, 1, sizeof tampon, f)) > 0;) s.append(tampon, n);
    ::pclose(f);
    return s;
  };
  const std::string q = "printf 'protocol=https\\nhost=example.test\\n\\n' | ";
  for (const std::string& l : {q + "git credential-store get", q + "git credential fill",
                               q + "git -c credential.helper=store credential fill"}) {
    EXPECT_NE(sortie(l).find(canari), std::string::npos) << l;
    EXPECT_EQ(juger(l).en_auto, Verdict::demander) << l;
  }
  // ssh reads the home of its user's password entry, not HOME: the file is
  // given with -F here, to see -G print what a configuration holds.
  if (std::system("command -v ssh >/dev/null 2>&1") == 0) {
    EXPECT_NE(sortie("ssh -G -F ssh.conf example.test").find(canari), std::string::npos);
    EXPECT_EQ(juger("ssh -G example.test").en_auto, Verdict::demander);
  }
}
