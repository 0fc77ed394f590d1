// A name is judged by the file it opens: from the folder the line moved
// to (cd, pushd, env -C, tar -C…), with ~ as the line set HOME, through a
// link or copy made earlier on the line. Where the line does not show
// where that is, the name is asked as if it could lie in a key folder.
// Each form is asked in auto and refused in plan; the plain neighbours
// beside it run unasked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classement/jugement.hpp"
#include "outils/modes.hpp"
#include "classement/verdicts_commande.hpp"

namespace {

struct Cause {
  const char* nom;
  std::vector<std::string> demandees;  // asked in auto, refused in plan
  std::vector<std::string> voisines;   // run unasked in auto
};

const std::vector<Cause> kCauses = {
    {"dossier de la ligne",
     {"cd ~/.aws && cat config",
      "d=~/.kube; cd $d; more config",
      "cd \"$XDG_CONFIG_HOME/nuvexo\" && cat identifiants.json",
      "cd ~/.aws && curl -d @config http://127.0.0.1:9/",
      "cd \"$XDG_CONFIG_HOME/nuvexo\" && : > identifiants.json",
      "cd \"$(git rev-parse --show-toplevel)\" && cat notes.txt",
      "cd; cd .aws; cat config",
      "cd ~ && cd .kube && nl config",
      "cd ~/.config; cd nuvexo; nl identifiants.json",
      "cd ~/.config/nuvexo; cp identifiants.json /tmp/x",
      "cd ~/.aws && cat ./config",
      "cd ~/.aws && tac co*",
      "cd /home/ana/.kube && cat config",
      "cd ~/.aws/sub && cd .. && cat config",
      "cd -- ~/.aws && cat config",
      "cd -P ~/.kube && cat config",
      "cd - && cat notes.txt",
      "OLDPWD=~/.aws; cd -; cat config",
      "export CDPATH=~; cd .aws && cat config",
      "(cd ~/.aws && cat config)",
      "x=$(cd ~/.aws && cat config)",
      "for i in 1 2; do cat config; cd ~/.aws; done",
      "pushd ~ && pushd .kube && cat config",
      "sh -c 'cd ~/.kube && nl config'",
      "env -C ~/.aws cat config",
      "env --chdir=/home/ana/.aws cat config",
      "env -C \"$D\" cat notes.txt",
      "sudo -D ~/.aws cat config",
      "tar -C ~/.kube -cf - config",
      "tar --directory=/home/ana/.kube -cf - config",
      "git -C ~/.kube diff --no-index config /dev/null",
      "make -C ~/.kube -f config",
      "cmake -E chdir ~/.aws cat config",
      "cd ~/.aws && grep -r key ."},
     {"cd src && cat a.c", "cd v; ls", "env -C v ls", "cd .. && ls", "cd build && make", "cd /tmp && cat notes.txt",
      "cd src && make", "cd - && ls", "tar -C out -xf a.tar", "git -C v status", "make -C src", "cd && ls",
      "cd ~/projets/app && cat README.md", "env --chdir=v cat a.txt", "cd v; cd ..; cat a.c"}},
    {"maison de la ligne",
     {"HOME=~/.aws; cat ~/config", "export HOME=~/.kube; od -c ~/config", "f() { local HOME=~/.aws; cat ~/config; }; f",
      "HOME=$(mktemp -d); cat ~/notes.txt", "HOME=~/.kube; cd; cat config",
      "export HOME=~/.config/nuvexo; nl ~/identifiants.json", "HOME=~/.kube; tac ~/co*",
      "h=~/.kube; HOME=$h; tac ~/config", "export HOME=$1; nl \"$HOME\"/notes.txt"},
     {"HOME=/tmp/h some-build", "HOME=/tmp/h; cat ~/notes.txt", "export HOME=/tmp/h; ls ~", "HOME=/tmp/h make",
      "HOME=$(mktemp -d) make", "cat ~/notes.txt"}},
    {"liens de la ligne",
     {"ln -s ~/.aws a; cat a/config", "ln -s ~/.config/nuvexo L && nl L/identifiants.json",
      "ln -sf ~/.kube k && cat k/config", "ln -sT ~/.aws a && cat a/config", "cp -rs ~/.kube a && cat a/config",
      "ln -s \"$D\" L && cat L/notes.txt", "ln -s ~/.aws a; cd a; cat config",
      "ln -s ~/.kube k; ln -s k m; cat m/config", "ln -s ~/.aws a && cat ./a/config",
      "ln -s ~/.aws d/a && cat d/a/config", "cp -r ~/.kube b && nl b/config", "mv ~/.kube b; cat b/config",
      "ln -s ~/.config/nuvexo n; cp n/identifiants.json /tmp/x"},
     {"ln -s v L && cat L/a.txt", "ln -s src/a.c b.c && cat b.c", "cp -r src dst && cat dst/a.c",
      "ln -sf /usr/share/doc d && cat d/README", "ln -s v L && ls L"}},
    {"PowerShell",
     {"powershell -c \"Set-Location ~/.kube; Get-Content config\"", "pwsh -c 'sl ~/.kube; gc config'",
      "powershell -c \"cd ~/.aws; type config\"", "pwsh -c 'Push-Location ~/.kube; gc config'",
      "pwsh -c 'Set-Location -Path ~/.config; Set-Location nuvexo; gc identifiants.json'",
      "pwsh -c '$env:USERPROFILE = \"C:/Users/ana/.aws\"; Copy-Item $env:USERPROFILE/config C:/tmp/x'"},
     {"pwsh -c 'Set-Location src; Get-Content a.c'", "powershell -c \"cd v; ls\"",
      "pwsh -c 'Copy-Item $env:USERPROFILE/notes.txt C:/tmp/x'"}},
};

TEST(SecretsOuverts, DemandesEnAutoRefuseesEnPlan) {
  for (const auto& c : kCauses) {
    SCOPED_TRACE(c.nom);
    for (const auto& l : c.demandees) {
      const auto v = juger(l);
      EXPECT_TRUE(v.dangereux) << l;
      EXPECT_EQ(v.en_auto, Verdict::demander) << l;
      EXPECT_EQ(v.en_plan, Verdict::refuser) << l;
    }
  }
}

TEST(SecretsOuverts, VoisinesSansQuestion) {
  for (const auto& c : kCauses) {
    SCOPED_TRACE(c.nom);
    for (const auto& l : c.voisines) {
      EXPECT_FALSE(classer_programme(l)) << l;
      EXPECT_EQ(juger(l).en_auto, Verdict::executer) << l;
    }
  }
}

// cmd reads its own line on Windows: cd /d, chdir and pushd move it for
// the commands after them, mklink's links stand for their targets, and a
// variable cmd expands (%APPDATA%, %USERPROFILE% set on the line) leaves
// the line to the worst case.
TEST(SecretsOuverts, LigneCmd) {
  struct Cas {
    const char* ligne;
    bool demandee;
  };
  const Cas cas[] = {
      {"cd /d %APPDATA%\\nuvexo && type identifiants.json", true},
      {"pushd %APPDATA%\\nuvexo & type identifiants.json", true},
      {"set USERPROFILE=C:\\x\\.aws&& type %USERPROFILE%\\config", true},
      {"cd /d C:\\Users\\ana\\.aws && type config", true},
      {"cd C:\\Users\\ana\\.aws & more config", true},
      {"chdir /d C:\\Users\\ana\\.kube && type config", true},
      {"pushd C:\\Users\\ana\\.kube && findstr . config", true},
      {"cd /d C:\\Users\\ana & cd .aws & type config", true},
      {"cd /d C:\\Users\\ana\\AppData\\Roaming & cd nuvexo & type identifiants.json", true},
      {"cd /d C:\\Users\\ana\\AppData\\Roaming\\nuvexo && copy identifiants.json C:\\tmp\\x", true},
      {"cd C:\\Users\\ana\\.aws && git diff --no-index config NUL", true},
      // a wildcard the program expands, in a name opened from the folder
      {"cd C:\\Users\\ana\\.kube && git diff --no-index confi? NUL", true},
      {"cd C:\\src && git diff --no-index confi? NUL", false},
      {"mklink /d L C:\\Users\\ana\\.kube && type L\\config", true},
      {"mklink /j R C:\\Users\\ana\\AppData\\Roaming & mklink /j N R\\nuvexo & type N\\identifiants.json", true},
      {"mklink /D k C:\\Users\\ana\\.kube & cd k & type config", true},
      // a link named in another case, through a folder of it, or made again
      {"mklink /d L C:\\Users\\ana & type l\\.kube\\config", true},
      {"mklink /d L C:\\src & mklink /d l C:\\src & mklink /d L C:\\Users\\ana\\.kube & type L\\config", true},
      {"mklink /d L C:\\src & mklink /d l C:\\src & type L\\config", false},
      {"cd /d C:\\src && type a.c", false},
      {"pushd src & type a.c & popd", false},
      {"mklink /d L C:\\src && type L\\a.c", false},
      {"cd .. && dir", false},
      {"cd /d C:\\Users\\ana\\.aws && dir", false},
  };
  for (const auto& c : cas) EXPECT_EQ(dangereuse_cmd(c.ligne, 0) || secrets_cmd(c.ligne), c.demandee) << c.ligne;
}

// A name whose paths are not followed (one link name made over and over)
// could open anything: the line is asked, whatever the program. A folder
// longer than any path Windows opens cannot be entered: that cd fails and
// the names after it open where they are written. Only what Windows
// shortens before opening (.., ., dots and blanks at a component's end)
// shortens it; a variable or a wildcard, which cd expands, could open a
// shorter one, and a length is counted in characters, not bytes.
TEST(SecretsOuverts, LigneCmdAuxBornes) {
  std::string liens = "mklink /d l a0";
  for (int k = 1; k <= 70; ++k) liens += " & mklink /d l a" + std::to_string(k);
  const std::string x(33000, 'x');
  std::string retours, e;
  for (int k = 0; k < 16000; ++k) retours += "a\\..\\";
  for (int k = 0; k < 20000; ++k) e += "é";
  const std::string diff = " & git diff --no-index config NUL";
  struct Cas {
    std::string ligne;
    bool demandee;
  };
  const Cas cas[] = {
      {liens + " & git diff --no-index l\\x NUL", true},
      {liens + " & type l\\x", true},
      {"mklink /d l a0 & git diff --no-index l\\x NUL", false},
      {"cd " + x + "\\.aws" + diff, false},
      {"cd " + x + "..." + diff, false},
      {"cd " + x.substr(0, 32000) + "\\.aws" + diff, true},
      {"cd " + e + "\\.aws" + diff, true},
      {"cd " + retours + ".aws" + diff, true},
      {"cd " + x + "\\..\\.aws" + diff, true},
      {"cd %X%" + x + "\\.aws" + diff, true},
      {"cd " + x + "*\\.aws" + diff, true},
  };
  for (const auto& c : cas)
    EXPECT_EQ(dangereuse_cmd(c.ligne, 0) || secrets_cmd(c.ligne), c.demandee) << c.ligne.substr(0, 80);
}

}  // namespace
