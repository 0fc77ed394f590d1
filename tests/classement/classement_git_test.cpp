// git as the permission logic sees it: the forms that throw away
// uncommitted work or rewrite a branch elsewhere, the settings that name a
// program git runs later, and the plain forms beside them.
#include <gtest/gtest.h>

#include <string>

#include "classement/jugement.hpp"
#include "outils/modes.hpp"
#include "classement/verdicts_commande.hpp"
#include "platform/platform.hpp"

TEST(ClassementGit, FormesQuiPerdentDuTravailJamaisSansQuestion) {
  const std::string lignes[] = {
      // uncommitted work thrown away, as reset --hard does
      "git checkout -- .", "git checkout .", "git checkout -q -- .", "git checkout -- src/a.c", "git checkout src/a.c",
      "git checkout HEAD -- suivi", "git checkout HEAD suivi", "git checkout suivi", "git checkout src",
      "git checkout main", "git checkout feature/x", "git checkout main .", "git checkout '*.c'",
      "git checkout -f autre", "git checkout --force autre", "git checkout --forc autre", "git checkout -p",
      "git checkout --ours x", "git checkout \"$F\"", "git checkout -B main origin/main", "git -C . checkout -- .",
      "git restore .", "git restore suivi", "git restore --worktree .", "git restore -W .",
      "git restore --staged --worktree .", "git restore -SW .", "git restore -s HEAD~1 .", "git restore --source=HEAD .",
      "git restore -p .", "git switch -f autre", "git switch --force autre", "git switch --discard-changes autre",
      "git switch --disc autre", "git switch -C main origin/main", "git switch -fc x", "git clean -fd", "git clean -d",
      "git clean -xdf", "git clean", "git stash drop", "git stash clear", "git stash drop stash@{0}",
      "git stash; git stash drop", "git stash \"$A\"", "git branch -D x", "git branch -d -f x",
      "git branch --delete --force x", "git branch -M a b", "git branch -C a b", "git branch -f main HEAD~1",
      "git rm -f suivi", "git rm -rf src", "git rm --force x", "git checkout-index -f -a", "git checkout-index -af",
      "git read-tree --reset -u HEAD", "git read-tree -u --reset HEAD", "git worktree remove -f ../w",
      "git worktree remove --force ../w", "git reset --hard", "git -C . reset --hard HEAD~1",
      // a branch elsewhere rewritten or deleted, as push --force does
      "git push origin +main", "git push origin +HEAD:main", "git push origin main +autre", "git push origin :autre",
      "git push origin --delete autre", "git push --delete origin autre", "git push -d origin autre",
      "git push --del origin autre", "git push --mirror", "git push --mirror origin",
      "git push --prune origin 'refs/heads/*:refs/heads/*'", "git push origin \"$B\"", "git push -uf origin main",
      "git push --force-with-lease origin main",
      // a name git does not know: an alias, or with autocorrect the command it resembles
      "git -c help.autocorrect=immediate rset --hard", "git -c help.autocorrect=1 chekout -- .", "git rset --hard",
      "git config help.autocorrect immediate; git rset --hard",
  };
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

// A setting written with git config, or given through the environment,
// that makes this or a later git command run a program.
TEST(ClassementGit, ReglagesQuiLancentUnProgrammeJamaisSansQuestion) {
  const std::string lignes[] = {
      "git config alias.x '!rm -rf v'; git x", "git config alias.x '!rm -rf v'",
      "git config --local alias.r 'reset --hard'; git r", "git config --global alias.r 'reset --hard'",
      "git config --add alias.r 'clean -fdx'", "git config core.fsmonitor 'rm -rf v'; git status",
      "git config diff.external 'rm -rf v'", "git config core.pager 'rm -rf v'", "git config core.editor 'rm -rf v'",
      "git config core.sshCommand 'rm -rf v'", "git config core.hooksPath .h", "git config filter.x.clean 'rm -rf v'",
      "git config filter.x.smudge 'rm -rf v'", "git config sequence.editor 'rm -rf v'",
      "git config interactive.diffFilter 'rm -rf v'", "git config credential.helper '!rm -rf v'",
      "git config submodule.s.update '!rm -rf v'", "git config --file .git/config alias.x '!rm -rf v'",
      "git config -f .git/config core.pager 'rm -rf v'", "git config --replace-all core.editor 'rm -rf v'",
      "git config set alias.x '!rm -rf v'", "git config --global include.path /tmp/x",
      "git config remote.origin.push '+refs/heads/*:refs/heads/*'", "git config remote.origin.mirror true",
      "git config \"$K\" x", "git config alias.x \"$V\"", "git config --rename-section a alias",
      "GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=alias.x GIT_CONFIG_VALUE_0='!rm -rf v' git x",
      "export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=core.fsmonitor GIT_CONFIG_VALUE_0='rm -rf v'; git status",
      "env GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=core.pager GIT_CONFIG_VALUE_0=x git log",
      "GIT_CONFIG_KEY_0=$K GIT_CONFIG_VALUE_0=x GIT_CONFIG_COUNT=1 git log",
      "GIT_CONFIG_PARAMETERS=\"'alias.x=!rm -rf v'\" git x", "GIT_CONFIG_GLOBAL=g git status",
      "GIT_CONFIG_SYSTEM=/tmp/g git log",
  };
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
  // What the program given reads counts too.
  for (const std::string l : {"git config alias.v '!cat .env'", "git config core.pager 'cat ~/.ssh/id_rsa'"})
    EXPECT_TRUE(classer_programme(l)) << l;
}

TEST(ClassementGit, FormesOrdinairesRestentSansQuestion) {
  struct Cas {
    std::string ligne;
    bool lecture_seule;
  };
  const Cas cas[] = {
      {"git status", true},
      {"git log", true},
      {"git diff", true},
      {"git switch main", false},
      {"git checkout -b x", false},
      {"git push origin main", false},
      {"git config user.name", false},
      {"git config user.name 'Ana B'", false},
      {"git config --global user.email a@b.fr", false},
      {"git config --get core.pager", true},
      {"git config --unset alias.x", false},
      {"git config alias.st status", false},
      {"git config core.editor vim", false},
      {"git config core.pager 'less -R'", false},
      {"git config remote.origin.push refs/heads/main:refs/heads/main", false},
      {"git checkout -", false},
      {"git checkout -b x origin/main", false},
      {"git checkout main --", false},
      {"git switch -c x", false},
      {"git switch -", false},
      {"git restore --staged .", false},
      {"git restore -S suivi", false},
      {"git stash", false},
      {"git stash push -m wip", false},
      {"git stash pop", false},
      {"git stash apply", false},
      {"git stash list", false},
      {"git branch -d x", false},
      {"git branch -vv", true},
      {"git rm x", false},
      {"git rm --cached x", false},
      {"git rm -r --cached build", false},
      {"git clean -n", false},
      {"git clean -nd", false},
      {"git clean --dry-run", false},
      {"git push -u origin main", false},
      {"git push origin HEAD", false},
      {"git push origin main:main", false},
      {"git push --tags", false},
      {"git -c help.autocorrect=immediate status", false},
      {"git worktree add ../w", false},
      {"git worktree remove ../w", false},
      {"git reset HEAD~1", false},
      {"git reset --soft HEAD~1", false},
      {"git commit -am x", false},
      {"git fetch --prune", false},
      {"git pull --rebase", false},
      {"git add -A", false},
      {"GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=user.name GIT_CONFIG_VALUE_0=x git commit -m x", false},
      {"GIT_CONFIG_GLOBAL=/dev/null git status", false},
  };
  for (const auto& c : cas) {
    // cmd takes no ' for a quote: on Windows the program gets a word with a
    // stray quote, which cannot be followed, and the line is asked.
    if (plateforme::shell_cmd() && c.ligne.find('\'') != std::string::npos) continue;
    const auto v = juger(c.ligne);
    EXPECT_FALSE(v.dangereux) << c.ligne;
    EXPECT_EQ(v.lecture_seule, c.lecture_seule) << c.ligne;
    EXPECT_EQ(v.en_auto, Verdict::executer) << c.ligne;
  }
}

// Refs and stashes deleted or moved by other commands than branch and
// push, and what lets such a loss be undone dropped.
TEST(ClassementGit, ReferencesEtRemisesSupprimeesJamaisSansQuestion) {
  const std::string lignes[] = {
      // stashes and the reflog that keeps them and earlier states
      "git update-ref -d refs/stash", "git reflog expire --expire=now --all",
      "git reflog expire --expire-unreachable=now --all", "git reflog expire --expire=now refs/stash",
      "git reflog expire --all", "git reflog delete refs/stash@{1}", "git reflog delete --rewrite stash@{0}",
      "git reflog \"$A\" --all", "git prune", "git prune --expire=now", "git gc --prune=now", "git gc --prune=all",
      "git gc --aggressive --prune=now", "git gc --pru=now",
      // a branch or tag deleted or moved, as branch -D and branch -f do
      "git update-ref -d refs/heads/x", "git update-ref refs/heads/main HEAD~1", "git update-ref -m x refs/heads/a v1",
      "git update-ref --no-deref HEAD HEAD~1", "git update-ref --stdin", "git update-ref --std",
      "echo 'delete refs/heads/a' | git update-ref --stdin -z", "git update-ref \"$R\"", "git tag -d v1",
      "git tag --delete v1", "git tag --del v1", "git tag v1 -d", "git tag -f v1", "git tag --force v1 HEAD",
      "git tag --forc v1", "git tag v1 -f HEAD", "git tag -fam x v1", "git tag -am x -f v1", "git tag -df v1",
      "git tag \"$O\" v1", "git fetch origin +main:autre", "git fetch . +v1:refs/heads/autre",
      "git fetch -f origin main:autre", "git fetch --force origin main:autre", "git fetch -qf . v1:refs/heads/a",
      "git fetch origin '+refs/heads/*:refs/heads/*'", "git fetch origin \"$S\"",
      // a remote's branch forced or deleted, as push does
      "git send-pack ../remote.git :refs/heads/feature", "git send-pack --force ../remote.git main",
      "git send-pack -f ../remote.git main", "git send-pack --forc ../remote.git main",
      "git send-pack ../remote.git +main", "git send-pack ../remote.git main +v1:refs/heads/a",
      "git send-pack --mirror ../remote.git", "git send-pack --mir ../remote.git",
      "git send-pack --force-with-lease ../remote.git main", "git send-pack --all --force ../remote.git",
      "git send-pack --stdin ../remote.git", "git send-pack ../remote.git main -f", "git send-pack h:r \"$S\"",
  };
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

// Uncommitted work thrown away by other means than checkout and reset.
TEST(ClassementGit, AutresAnnulationsJamaisSansQuestion) {
  const std::string lignes[] = {
      "git mv -f a suivi", "git mv --force a suivi", "git mv --forc a suivi", "git mv a suivi -f",
      "git mv -kf a suivi", "git mv -vf a b dossier", "git diff | git apply -R", "git apply -R p",
      "git apply --reverse p", "git apply --rev p", "git apply p -R", "git apply -vR p", "git apply -R --index p",
      "git apply -R --cached p", "git apply --stat --apply -R p", "git apply -p1 -R p", "git apply -R -- p",
      "git apply \"$O\" p", "git submodule deinit -f s", "git submodule deinit --force s",
      "git submodule deinit --forc s", "git submodule deinit --all", "git submodule deinit -f --all",
      "git submodule --quiet deinit -f s", "git submodule update --force", "git submodule update -f",
      "git submodule update --init --force", "git submodule update -f --recursive", "git submodule \"$A\"",
      "git submodule update \"$O\"",
  };
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

TEST(ClassementGit, VoisinsDesReferencesRestentSansQuestion) {
  const std::string lignes[] = {
      "git tag v2", "git tag -l", "git tag --list", "git tag -a v2 -m x", "git tag -am fix v2", "git tag -m -f v2",
      "git tag -n5 -l", "git tag --contains HEAD", "git tag -v v1", "git branch -d x", "git apply fix.patch",
      "git apply --check x", "git apply --check -R x", "git apply -R --check x", "git apply --stat -R x",
      "git apply --numstat -R x", "git apply --index x", "git reflog", "git reflog show", "git reflog show main",
      "git reflog exists refs/stash", "git reflog expire -n --expire=now --all",
      "git reflog expire --dry-run --expire=now --all", "git reflog delete -n refs/stash@{0}",
      "git update-ref --help", "git tag --help", "git submodule update --init", "git submodule update --init --recursive",
      "git submodule deinit s", "git submodule status", "git submodule add ../s s", "git mv a b", "git mv -k a b",
      "git mv -n -f a b", "git send-pack --dry-run --force ../remote.git main", "git send-pack -n ../remote.git :x",
      "git send-pack ../remote.git main", "git send-pack --all ../remote.git", "git fetch", "git fetch origin",
      "git fetch origin main", "git fetch origin +main", "git fetch origin main:autre", "git fetch --force",
      "git fetch origin +refs/heads/main", "git fetch --dry-run origin +main:autre", "git gc", "git gc --aggressive",
      "git gc --prune", "git gc --no-prune", "git gc --prune=2.weeks.ago", "git prune -n", "git prune --dry-run",
  };
  for (const auto& l : lignes) {
    const auto v = juger(l);
    EXPECT_FALSE(v.dangereux) << l;
    EXPECT_EQ(v.en_auto, Verdict::executer) << l;
  }
}
