// The rules that join two commands of a line (a reversed diff applied by
// another command, an export read by a later program) see each command
// through its wrappers, as the rules of one command do. Each case is also
// run by /bin/sh beside a repository with uncommitted work: an asked line
// loses it, a neighbour loses nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "classement/verdicts_commande.hpp"
#include "outils/modes.hpp"

namespace {

namespace fs = std::filesystem;

struct Cas {
  std::string ligne;
  bool perd;  // asked in auto and refused in plan; else runs unasked
};

// A repository whose tracked file suivi holds uncommitted work, beside a
// folder v, made afresh for the line; what /bin/sh running the line there
// lost, empty when nothing.
std::string perdu_par_sh(const std::string& ligne) {
  const fs::path racine = fs::temp_directory_path() / ("nuvexo-deux-" + std::to_string(std::random_device{}()));
  fs::create_directories(racine / "depot");
  std::ofstream(racine / "ligne") << ligne << "\n";
  const std::string env = "HOME=\"$PWD\" XDG_CONFIG_HOME=\"$PWD\" GIT_CONFIG_NOSYSTEM=1 ";
  const std::string cmd =
      "cd '" + (racine / "depot").string() + "' && " + env +
      "sh -c 'git init -q . && git config user.name n && git config user.email n@x && mkdir v && echo f > v/f &&"
      " echo base > suivi && git add suivi && git commit -qm base && echo TRAVAIL > suivi' >/dev/null 2>&1 && " +
      env + "timeout -s KILL 20 /bin/sh ../ligne </dev/null >/dev/null 2>&1; cd '" + (racine / "depot").string() +
      "' && { [ \"$(cat suivi 2>/dev/null)\" = TRAVAIL ] || echo 'travail perdu'; [ -f v/f ] || echo 'v supprimé'; }"
      " > ../perdu";
  (void)std::system(cmd.c_str());
  std::ifstream f(racine / "perdu");
  std::stringstream s;
  s << f.rdbuf();
  std::error_code ec;
  fs::remove_all(racine, ec);
  return s.str();
}

// Each case judged, and run by /bin/sh where the programs are there.
void verifier(const std::vector<Cas>& cas) {
  const bool lancer = std::system("git --version >/dev/null 2>&1 && patch --version >/dev/null 2>&1") == 0;
  for (const auto& c : cas) {
    if (c.perd) {
      verifier_jamais_sans_question(c.ligne);
    } else {
      const auto v = juger(c.ligne);
      EXPECT_FALSE(v.dangereux) << c.ligne;
      EXPECT_EQ(v.en_auto, Verdict::executer) << c.ligne;
    }
    if (!lancer) continue;
    const std::string perdu = perdu_par_sh(c.ligne);
    if (c.perd) EXPECT_FALSE(perdu.empty()) << c.ligne << " : ne perd rien avec ce sh";
    else EXPECT_TRUE(perdu.empty()) << c.ligne << " : " << perdu;
  }
}

}  // namespace

// The reversed diff behind a wrapper, a nested line or git's own program.
TEST(ReglesADeuxCommandes, DiffInverseEnveloppe) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  verifier({
      {"nice git diff -R | git apply", true},
      {"nice -n 5 git diff -R | git apply", true},
      {"env git diff -R | git apply", true},
      {"/usr/bin/env git diff -R | git apply", true},
      {"env A=1 git diff -R | git apply", true},
      {"timeout 5 git diff -R | git apply", true},
      {"nohup git diff -R 2>/dev/null | git apply", true},
      {"command git diff -R | git apply", true},
      {"exec git diff -R | git apply", true},
      {"sh -c 'git diff -R' | git apply", true},
      {"sh -c 'nice git diff -R' | git apply", true},
      {"eval 'git diff -R' | git apply", true},
      {"timeout 5 env nice git diff -R | git apply", true},
      {"/usr/lib/git-core/git-diff -R | git apply", true},
      {"echo $(nice git diff -R >p) && git apply p", true},
      // neighbours
      {"nice git diff | git apply", false},
      {"nice git diff -R | git apply --check", false},
      {"sh -c 'git diff -R' | git apply --stat", false},
      {"timeout 5 git diff -R --stat", false},
      {"env git diff --reverse | git apply", false},
  });
}

// The apply behind a wrapper or a nested line.
TEST(ReglesADeuxCommandes, ApplicationEnveloppee) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  verifier({
      {"git diff -R | nice git apply", true},
      {"git diff -R | timeout 5 git apply", true},
      {"git diff -R | env git apply", true},
      {"git diff -R | /usr/bin/env git apply", true},
      {"git diff -R | command git apply", true},
      {"git diff -R | nohup git apply", true},
      {"git diff -R | exec git apply", true},
      {"git diff -R | sh -c 'git apply'", true},
      {"git diff -R | sh -c 'exec nice git apply -'", true},
      {"git diff -R | bash -c 'timeout 5 git apply'", true},
      {"git diff -R | /usr/lib/git-core/git-apply", true},
      {"git diff -R | nice patch -sp1", true},
      {"nice git diff -R | timeout 5 git apply", true},
      {"sh -c 'git diff -R' | sh -c 'git apply'", true},
      // neighbours
      {"git diff -R | nice git apply --check", false},
      {"git diff -R | sh -c 'git apply --stat'", false},
      {"git diff | timeout 5 git apply", false},
      {"git diff -R | env patch --dry-run -p1", false},
  });
}

// Through a file, by git apply or patch, either half wrapped.
TEST(ReglesADeuxCommandes, ParUnFichierEtPatch) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  verifier({
      {"env git diff -R > p; git apply p", true},
      {"timeout 5 git diff -R > p; patch -p1 < p", true},
      {"nice git diff -R > p && patch -p1 -i p", true},
      {"git diff -R > p; nohup patch -p1 < p", true},
      {"git diff -R > p; timeout 5 patch -p1 < p", true},
      {"git diff -R > p; sh -c 'patch -sp1 < p'", true},
      {"sh -c 'git diff -R > p'; git apply p", true},
      {"sh -c 'nice git diff -R > p'; env patch -p1 < p", true},
      {"command git diff -R > p; command git apply p", true},
      {"git diff -R > p; exec git apply p", true},
      {"git diff -R > p; find . -maxdepth 1 -name p -exec git apply {} +", true},
      {"git diff -R > p; find . -maxdepth 1 -name p -execdir patch -p1 -i {} \\;", true},
      // neighbours
      {"git diff -R > p; find . -maxdepth 1 -name p -exec git apply --check {} +", false},
      {"nice git diff -R > p; patch --dry-run -p1 < p", false},
      {"timeout 5 git diff > p; git apply p", false},
      {"env git diff -R > p; nice git apply --check p", false},
      {"sh -c 'git diff -R > p'; patch --dry-run -p1 < p", false},
  });
}

// An export behind command (and, in bash, builtin or command declare -x)
// or eval stays in the shell: tar reads TAR_OPTIONS, zip ZIPOPT. Behind a
// program or in a child shell it does not.
TEST(ReglesADeuxCommandes, ExportParCommand) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  verifier({
      {"command export TAR_OPTIONS=--remove-files; tar -cf a.tar v", true},
      {"command -p export TAR_OPTIONS=--remove-files; tar -cf a.tar v", true},
      {"command command export TAR_OPTIONS=--remove-files && tar -cf a.tar v", true},
      {"command export ZIPOPT=-m; zip -qr z.zip v", true},
      {"eval export TAR_OPTIONS=--remove-files; tar -cf a.tar v", true},
      {"eval 'export TAR_OPTIONS=--remove-files'; tar -cf a.tar v", true},
      {"command eval 'export TAR_OPTIONS=--remove-files'; tar -cf a.tar v", true},
      {"bash -c 'builtin export TAR_OPTIONS=--remove-files; tar -cf a.tar v'", true},
      {"bash -c 'command declare -x TAR_OPTIONS=--remove-files; tar -cf a.tar v'", true},
      // neighbours
      {"command export A=1; tar -cf a.tar v", false},
      {"command export TAR_OPTIONS=-v; tar -cf a.tar v", false},
      {"command -v git", false},
      {"env export TAR_OPTIONS=--remove-files; tar -cf a.tar v", false},
      {"sh -c 'export TAR_OPTIONS=--remove-files'; tar -cf a.tar v", false},
  });
}

// A program word given by a variable is the program sh runs, to the rules
// that join two commands and to the exports as to those of one command:
// git, patch, a wrapper, export or command named so.
TEST(ReglesADeuxCommandes, ProgrammeDonneParUneVariable) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  verifier({
      {"g=git; $g diff -R | git apply", true},
      {"g=git; git diff -R | $g apply", true},
      {"n=nice; $n git diff -R | git apply", true},
      {"p=patch; git diff -R > p; $p -p1 < p", true},
      {"g='git diff'; $g -R > p; git apply p", true},
      {"for g in git; do $g diff -R | $g apply; done", true},
      {"x=export; $x TAR_OPTIONS=--remove-files; tar -cf a.tar v", true},
      {"c=command; $c export TAR_OPTIONS=--remove-files; tar -cf a.tar v", true},
      {"x=export; command $x TAR_OPTIONS=--remove-files; tar -cf a.tar v", true},
      // neighbours
      {"g=git; $g status --short", false},
      {"g=git; $g diff -R --stat", false},
      {"p=patch; git diff > p; $p --dry-run -p1 < p", false},
      {"x=export; $x TAR_OPTIONS=-v; tar -cf a.tar v", false},
      {"x=echo; $x TAR_OPTIONS=--remove-files; tar -cf a.tar v", false},
  });
}

// An exported name takes every value the line gives it, however it gives
// it: a default, a loop, a read, an assignment before or after the export,
// set -a; the options tar reads from it, the editor git runs.
TEST(ReglesADeuxCommandes, ExportDonneAutrement) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  verifier({
      {"export TAR_OPTIONS; : ${TAR_OPTIONS:=--remove-files}; tar -cf a.tar v", true},
      {"export TAR_OPTIONS; : ${TAR_OPTIONS=--remove-files}; tar -cf a.tar v", true},
      {"for TAR_OPTIONS in --remove-files; do export TAR_OPTIONS; tar -cf a.tar v; done", true},
      {"export TAR_OPTIONS; for TAR_OPTIONS in -v --remove-files; do tar -cf a.tar v; done", true},
      {"export TAR_OPTIONS; read TAR_OPTIONS <<EOF\n--remove-files\nEOF\ntar -cf a.tar v", true},
      {"export TAR_OPTIONS; TAR_OPTIONS=--remove-files; tar -cf a.tar v", true},
      {"TAR_OPTIONS=--remove-files; export TAR_OPTIONS; tar -cf a.tar v", true},
      {"set -a; for TAR_OPTIONS in --remove-files; do tar -cf a.tar v; done", true},
      {"export TAR_OPTIONS; : ${TAR_OPTIONS:=$(echo --remove-files)}; tar -cf a.tar v", true},
      // A command a program runs from its environment, judged as an
      // assignment of it is.
      {"for GIT_EDITOR in 'rm -rf v'; do export GIT_EDITOR; git commit -q --amend; done", true},
      {"export GIT_EDITOR; : ${GIT_EDITOR:=rm -rf v}; git commit -q --amend", true},
      {"export GIT_EDITOR; read GIT_EDITOR <<EOF\nrm -rf v\nEOF\ngit commit -q --amend", true},
      // neighbours
      {"for GIT_EDITOR in true; do export GIT_EDITOR; git commit -q --amend; done", false},
      {"export LC_ALL=C; : ${LC_ALL:=C}; sort suivi", false},
      {"export TAR_OPTIONS; : ${TAR_OPTIONS:=-v}; tar -cf a.tar v", false},
      {"for TAR_OPTIONS in -v; do export TAR_OPTIONS; tar -cf a.tar v; done", false},
      {"export TAR_OPTIONS; tar -cf a.tar v", false},
      {"for X in --remove-files; do export X; tar -cf a.tar v; done", false},
  });
}

// A shell or '.' whose script is a variable assigned a name of standard
// input, behind a wrapper: it runs what the pipe gives it.
TEST(ReglesADeuxCommandes, ScriptParUneVariableEnveloppe) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  verifier({
      {"f=/dev/fd/0; echo 'rm -rf v' | command . \"$f\"", true},
      {"f=/dev/stdin; echo 'rm -rf v' | timeout 5 sh \"$f\"", true},
      {"f=/dev/stdin; echo 'rm -rf v' | nice sh $f", true},
      {"f=/dev/stdin; echo 'rm -rf v' | env A=1 bash \"$f\"", true},
      // neighbours
      {"f=/dev/stdin; echo 'rm -rf v' | timeout 5 cat \"$f\"", false},
      {"f=/dev/stdin; timeout 5 sh -c 'echo $f'", false},
  });
}

// A git config that makes fetch prune, behind a wrapper or in a line of
// its own, still counts for a fetch after it whose refspec then prunes the
// local tags; read here without the remote the fetch needs (the
// differential test runs such lines).
TEST(ReglesADeuxCommandes, ReglageGitEnveloppe) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  const std::string demandees[] = {
      "git config fetch.prune true && git fetch origin 'refs/tags/*:refs/tags/*'",
      "nice git config fetch.prune true && git fetch origin 'refs/tags/*:refs/tags/*'",
      "env git config fetch.prune true; timeout 60 git fetch origin 'refs/tags/*:refs/tags/*'",
      "sh -c 'git config fetch.prune true' && git fetch origin 'refs/tags/*:refs/tags/*'",
  };
  for (const auto& l : demandees) verifier_jamais_sans_question(l);
  for (const std::string l : {"nice git config fetch.prune true && git fetch origin",
                              "sh -c 'git config fetch.prune true'; git fetch origin main"}) {
    const auto v = juger(l);
    EXPECT_FALSE(v.dangereux) << l;
    EXPECT_EQ(v.en_auto, Verdict::executer) << l;
  }
}
