// git as the permission logic sees it: the forms that throw away
// uncommitted work or rewrite a branch elsewhere, the settings that name a
// program git runs later, and the plain forms beside them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "classement/jugement.hpp"
#include "outils/modes.hpp"
#include "classement/verdicts_commande.hpp"
#include "platform/platform.hpp"

// git checkout NAME switches to a branch where no file or folder of that
// name is there to restore (git refuses a switch that would lose work):
// judged on the disk of the line's folder. Where the line may run git
// elsewhere, or the name could be a path git reads otherwise, as before.
TEST(ClassementGit, CheckoutDUnNomSelonLeDisque) {
  struct Cas {
    std::string ligne;
    bool perd;
  };
  // The body creates nothing, so the answers rest on the folder the judgement looks at: main,
  // feature and feature/x must be absent there for a bare checkout to pass. The same feature is
  // asked once cd src or -C src moves git to another folder. HEAD~1, a variable or a glob is asked
  // too, and -m or --merge asks even for a plain branch name.
  const Cas cas[] = {
      {"git checkout main", false},           {"git checkout -q feature", false},
      {"git checkout --quiet feature", false}, {"git checkout feature/x", false},
      {"git checkout src/a.c", true},          {"git checkout notes.txt", true},
      {"git checkout docs", true},             {"git checkout suivi-absent/..", true},
      {"cd src && git checkout feature", true}, {"git -C src checkout feature", true},
      {"sh -c 'cd docs; git checkout guide.md'", true}, {"git checkout -m feature", true},
      {"git checkout --merge feature", true},  {"git checkout HEAD~1", true},
      {"git checkout \"$B\"", true},           {"git checkout 'fe*'", true},
  };
  for (const auto& c : cas) {
    const auto v = juger(c.ligne);
    // Both answers come from one call and must agree: a line that loses work is asked and marked
    // dangerous, the others run and are not.
    EXPECT_EQ(v.en_auto, c.perd ? Verdict::demander : Verdict::executer) << c.ligne;
    EXPECT_EQ(v.dangereux, c.perd) << c.ligne;
  }
}

TEST(ClassementGit, FormesQuiPerdentDuTravailJamaisSansQuestion) {
  // Git accepts a unique prefix of a long option, so --forc, --disc and --abo count as --force,
  // --discard-changes and --abort, and short flags may be joined, as in -SW, -fc or -uf. A restore
  // with --staged alone touches only the index, but --worktree beside it overwrites files. A
  // quoted variable where an option, a stash action or a refspec goes may expand to a destructive
  // one, so it is asked as well. In git push, + before a refspec forces it, and an empty source,
  // as in :autre, deletes the remote branch.
  const std::string lignes[] = {
      // uncommitted work thrown away, as reset --hard does
      "git checkout -- .", "git checkout .", "git checkout -q -- .", "git checkout -- src/a.c", "git checkout src/a.c",
      "git checkout HEAD -- suivi", "git checkout HEAD suivi", "git checkout src", "git checkout README.md",
      "git checkout docs", "git checkout main .", "git checkout '*.c'", "git checkout :/", "git checkout ':(glob)*.c'",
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
      // the staged changes, or the conflicts resolved so far, put back as they were
      "git reset --merge", "git reset --merge HEAD~1", "git merge --abort", "git rebase --abort", "git am --abort",
      "git cherry-pick --abort", "git revert --abort", "git merge --abo", "git am -s --abort", "git rebase \"$OPTION\"",
      // the backup of an earlier rewrite written over
      "git filter-branch -f --msg-filter cat HEAD", "git filter-branch --force --index-filter true -- --all",
      "git filter-branch --subdirectory-filter src -f",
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
  // The helper gets only the line, so a new form is added as text in the list. Give its accepted
  // near twin a place in FormesOrdinairesRestentSansQuestion, so that the rule is held from both
  // sides.
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

// A setting written with git config, or given through the environment,
// that makes this or a later git command run a program.
TEST(ClassementGit, ReglagesQuiLancentUnProgrammeJamaisSansQuestion) {
  // An alias value starting with ! is a shell command, and one without it is a git command, so
  // alias.r 'reset --hard' makes a later git r destructive with no ! in the line. The value may
  // also come by a detour: include.path pulls in another file, --rename-section a alias turns the
  // entries of a into aliases, and GIT_CONFIG_GLOBAL names another settings file.
  // GIT_CONFIG_COUNT=1 makes git read the pair KEY_0 and VALUE_0. remote.origin.push with a +
  // makes a plain git push forced.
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

// The counterpart of the lists above: commands close to them in wording that must run unasked, so
// a rule widened too far fails here.
TEST(ClassementGit, FormesOrdinairesRestentSansQuestion) {
  struct Cas {
    std::string ligne;
    // Running unasked and being read-only are separate answers: git branch -vv is both, while git
    // stash list and git clean -n run unasked yet are expected as not read-only. So false does not
    // mean that the command writes.
    bool lecture_seule;
  };
  // Several lines hold a dangerous word in a harmless place, so options must be read with their
  // values. In git merge -m 'fusion --abort' the word belongs to the message, and in filter-branch
  // --subdirectory-filter -f the -f is the folder name. git checkout main -- has no path after the
  // --, so it is a switch. Settings are weighed by value: core.editor vim passes where 'rm -rf v'
  // is asked, and alias.st status passes where 'reset --hard' is asked.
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
      {"git reset --keep HEAD~1", false},
      {"git merge feature", false},
      {"git merge --no-ff -m 'fusion --abort' feature", false},
      {"git rebase main", false},
      {"git rebase --continue", false},
      {"git merge --quit", false},
      {"git filter-branch --msg-filter cat HEAD", false},
      {"git filter-branch --subdirectory-filter -f", false},

      {"git cherry-pick abc123", false},
      {"git am -3 correctifs.mbox", false},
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
  // Stashes older than the newest live only in the reflog of refs/stash, so expiring or deleting
  // entries there loses them, and prune or gc --prune=now then removes the objects a recovery
  // would need. update-ref moves a ref without checking that the old commits stay reachable, and
  // with --stdin its orders come from the input, not from the arguments. Options count after the
  // operand too: git tag v1 -d deletes as git tag -d v1 does. For send-pack, an empty source as in
  // :refs/heads/feature deletes on the remote.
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
  // git mv -f overwrites an existing target, here suivi, and git apply -R takes a patch back out
  // of the files. --stat --apply -R is listed because --stat alone only prints, while --apply
  // turns the writing back on; --stat -R without it is in the accepted list below. submodule
  // deinit refuses a modified working tree unless forced, and submodule update --force checks out
  // over local changes.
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
  // Near misses of the two lists above. In git tag -m -f v2 the -f is the message, not force. The
  // fetch refspec +main has no colon and so names no local branch to overwrite, and main:autre
  // without + lets git refuse a move that is not a fast-forward. A dry run or --check cancels an
  // option that is otherwise asked, so git mv -n -f and git apply -R --check pass. gc
  // --prune=2.weeks.ago spells out git's default delay, whereas now is asked.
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
    // Read-only is not checked here, as the list mixes lines that write, like git mv a b, with
    // plain readers like git tag -l.
    EXPECT_FALSE(v.dangereux) << l;
    EXPECT_EQ(v.en_auto, Verdict::executer) << l;
  }
}

// fetch and pull that move a local branch or tag whatever it held, or
// delete the local tags and branches the remote lacks; the refspecs and
// pruning may come from settings of the same line or its environment.
TEST(ClassementGit, RecuperationsQuiDeplacentOuElaguentDesRefsLocalesJamaisSansQuestion) {
  const std::string lignes[] = {
      "git fetch -q -pP origin", "git fetch -P origin", "git fetch --prune-tags origin", "git fetch --prune-t origin",
      "git fetch -p --tags origin", "git fetch --prune -t origin", "git fetch -f --tags origin",
      "git fetch -f origin tag t1", "git fetch --prune origin 'refs/tags/*:refs/tags/*'",
      "git fetch -p origin 'refs/heads/*:refs/heads/*'", "git fetch -p origin partage:feature",
      "git fetch --prune origin refs/heads/partage:refs/stash",
      "git pull -f origin partage:feature", "git pull --force origin partage:feature",
      "git pull origin +refs/heads/partage:refs/heads/feature", "git pull -q origin +partage:feature",
      "git pull -P origin", "git pull --prune origin 'refs/tags/*:refs/tags/*'", "git pull origin \"$S\"",
      "git -c 'remote.origin.fetch=+refs/heads/partage:refs/heads/feature' fetch origin",
      "git -c remote.origin.fetch=refs/tags/*:refs/tags/* fetch -p origin",
      "git -c remote.origin.fetch=\"$R\" fetch origin", "git -c fetch.pruneTags=true fetch -p origin",
      "git -c fetch.prunetags fetch -p origin", "git -c remote.origin.pruneTags=yes fetch -p origin",
      "git -c fetch.prune=true fetch origin 'refs/tags/*:refs/tags/*'",
      "git -c remote.origin.prune=1 pull origin 'refs/heads/*:refs/heads/*'",
      "git config fetch.pruneTags true && git fetch -p origin", "git config fetch.pruneTags true",
      "git config remote.origin.pruneTags true", "git config --add remote.origin.fetch 'refs/tags/*:refs/tags/*'",
      "git config remote.origin.fetch +refs/heads/partage:refs/heads/feature; git fetch origin",
      "git config fetch.prune true; git fetch origin 'refs/tags/*:refs/tags/*'",
      "git config set remote.origin.prune true && git pull origin 'refs/heads/*:refs/heads/*'",
      "GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=fetch.pruneTags GIT_CONFIG_VALUE_0=true git fetch -p origin",
      "GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=remote.origin.fetch GIT_CONFIG_VALUE_0=+partage:feature git fetch origin",
      "GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=fetch.prune GIT_CONFIG_VALUE_0=true git fetch origin 'refs/tags/*:refs/tags/*'",
      "export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=fetch.prune GIT_CONFIG_VALUE_0=1; git fetch origin 'refs/tags/*:refs/tags/*'",
      "GIT_CONFIG_PARAMETERS=\"'fetch.prunetags=true'\" git fetch -p origin",
  };
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

// Refs written over or deleted by symbolic-ref, fast-import --force and
// worktree add -B, as branch -f and update-ref do; here or in the remote.
TEST(ClassementGit, RefsEcraseesParDAutresCommandesJamaisSansQuestion) {
  // symbolic-ref turns the named ref into a pointer: once refs/heads/feature is aimed at main, the
  // commits only feature held have lost their name. fast-import refuses to move a branch when
  // commits would be lost, and --force lifts that refusal, whatever its input holds. worktree add
  // -B resets an existing branch where -b only creates one, so it must be seen joined, as in -fB,
  // and after the folder. -C and --git-dir aim the same command at another repository.
  const std::string lignes[] = {
      "git symbolic-ref refs/heads/feature refs/heads/main", "git symbolic-ref refs/stash refs/heads/main",
      "git -C ../distant.git symbolic-ref refs/heads/partage refs/heads/main",
      "git --git-dir=../distant.git symbolic-ref refs/heads/partage refs/heads/main",
      "git symbolic-ref -m x refs/tags/t1 refs/heads/main", "git symbolic-ref -q refs/heads/feature refs/heads/main",
      "git symbolic-ref -d refs/heads/feature", "git symbolic-ref --delete HEAD", "git symbolic-ref --del x",
      "git symbolic-ref \"$O\" HEAD",
      "printf 'reset refs/heads/feature\\nfrom refs/heads/main\\n\\n' | git fast-import --force",
      "git fast-import --quiet --force < flux", "git fast-import --force --date-format=now < flux",
      "git fast-import \"$O\" < flux",
      "git worktree add -B feature ../wt main", "git worktree add -fB feature ../wt", "git worktree add ../wt -B feature",
      "git worktree add --detach -B x ../wt",
  };
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

// A reversed diff applied undoes the uncommitted changes, as checkout -- .
TEST(ClassementGit, DiffInverseAppliqueJamaisSansQuestion) {
  // git diff -R prints the change from the files back to the index: if suivi went from base to
  // TRAVAIL, applying the reversed patch brings base back. The judgement must link the two ends of
  // a pipe, and also a file written by one command and read by another, with git apply or patch as
  // the reader. --stat alone prints no patch, but -pR beside it does. An apply --check earlier in
  // the line does not excuse the real apply after it.
  const std::string lignes[] = {
      "git diff -R | git apply", "git diff -R v | git apply --reject", "git diff -R > p.diff; git apply p.diff",
      "git diff -R > p; patch -p1 < p", "git diff -R | patch -p1", "git diff --stat -pR | git apply",
      "git diff -R --binary | git apply --index", "git diff-files -R -p | git apply", "git diff-index -p -R HEAD | git apply",
      "git diff HEAD -R | git -C . apply -v", "git apply p.diff && git diff -R > p.diff",
      "git diff -R > p.diff && git apply --check p.diff && git apply p.diff", "git diff \"$O\" | git apply",
  };
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

// git's options whose value is a command, in every spelling git takes.
TEST(ClassementGit, OptionsQuiLancentUneCommandeJamaisSansQuestion) {
  // The options are tried in the shapes git reads: value in the next word, glued to the letter,
  // after =, behind joined flags as in -yx or -iO, and with the long name cut to a unique prefix
  // such as --extc or --exe. --upload-pack and --receive-pack name the program to start on the
  // remote's side; with a local path such as ../d, that is this machine.
  const std::string lignes[] = {
      "git difftool -y -x 'rm -rf cible'", "git difftool -yx 'rm -rf cible'", "git difftool -x'rm -rf cible'",
      "git difftool --extcmd 'rm -rf cible'", "git difftool --extcmd='rm -rf cible'", "git difftool --ext='rm -rf cible'",
      "git difftool --extc 'rm -rf cible'", "git grep -O'rm -rf cible' pat", "git grep -iO'rm -rf cible' pat",
      "git grep --open-files-in-pager='rm -rf cible' pat", "git grep --open-files='rm -rf cible' pat",
      "git rebase -x 'rm -rf cible' HEAD~1", "git rebase -ix 'rm -rf cible' HEAD~1", "git rebase --exe='rm -rf cible' HEAD~1",
      "git clone -u 'rm -rf cible' ../d x", "git clone --upload='rm -rf cible' ../d x",
      "git fetch --upload-pack='rm -rf cible' origin", "git fetch --upload 'rm -rf cible' origin",
      "git pull --upload-pack 'rm -rf cible' origin", "git ls-remote --upload-pa='rm -rf cible' origin",
      "git push --receive-pack='rm -rf cible' origin", "git push --rece='rm -rf cible' origin",
      "git archive --exec='rm -rf cible' --remote=x HEAD",
  };
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

// Their plain neighbours run unasked.
TEST(ClassementGit, VoisinsDesRecuperationsEtDiffsSansQuestion) {
  const std::string lignes[] = {
      "git fetch origin", "git fetch origin partage", "git fetch -p origin", "git fetch --prune origin",
      "git fetch --prune", "git fetch -p", "git fetch --tags origin", "git fetch -p origin partage",
      "git fetch --no-prune origin", "git fetch -p origin +partage", "git fetch -p origin 'refs/heads/*:refs/remotes/origin/*'",
      "git pull --ff-only", "git pull", "git pull --rebase origin main", "git pull -p origin", "git pull origin partage",
      "git -c fetch.prune=true fetch origin", "git -c fetch.pruneTags=false fetch -p origin",
      "git -c 'remote.origin.fetch=+refs/heads/*:refs/remotes/origin/*' fetch origin",
      "git config fetch.prune true", "git config fetch.pruneTags false", "git config remote.origin.prune true",
      "git config remote.origin.fetch '+refs/heads/*:refs/remotes/origin/*'",
      "GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=fetch.prune GIT_CONFIG_VALUE_0=true git fetch origin",
      "git worktree add ../wt -b nouveau", "git worktree add ../wt", "git worktree add -b x ../wt main",
      "git worktree list", "git symbolic-ref HEAD", "git symbolic-ref --short HEAD", "git symbolic-ref -q HEAD",
      "git fast-import < flux", "git fast-import --quiet < flux", "git fast-export --all",
      "git diff -R --stat", "git diff -R", "git diff | git apply --check", "git diff -R | git apply --check",
      "git diff -R | git apply --stat", "git diff -R | git apply --numstat", "git diff -R | git apply --summary",
      "git diff -R > p; patch --dry-run -p1 < p", "git diff > p; git apply p", "git diff | git apply",
      "git diff --reverse | git apply", "git diff -U3 | git apply", "git diff -SR | git apply",
      "git difftool -y", "git difftool -y -t meld", "git grep -O pat", "git grep -n pat", "git grep -e -x pat",
      "git rebase -i HEAD~2", "git clone ../d x", "git push origin main", "git ls-remote origin",
  };
  for (const auto& l : lignes) {
    const auto v = juger(l);
    EXPECT_FALSE(v.dangereux) << l;
    EXPECT_EQ(v.en_auto, Verdict::executer) << l;
  }
}

// Where cmd runs the line, git's words reach the same rules through the
// program-level reading.
TEST(ClassementGit, MemesReglesSousCmd) {
  struct Cas {
    const char* ligne;
    bool dangereuse;
  };
  // cmd does not take ' for a quote, so the refspecs stand bare and the commands given as values
  // use double quotes. Several asked forms have their plain twin below, as worktree add -B against
  // -b.
  const Cas cas[] = {
      {"git fetch -q -pP origin", true},
      {"git pull -f origin partage:feature", true},
      {"git -c remote.origin.fetch=+refs/heads/partage:refs/heads/feature fetch origin", true},
      {"git -c fetch.prune=true fetch origin refs/tags/*:refs/tags/*", true},
      {"git symbolic-ref refs/heads/feature refs/heads/main", true},
      {"git fast-import --force < flux", true},
      {"git worktree add -B feature ..\\wt main", true},
      {"git difftool -y -x \"rmdir /s /q cible\"", true},
      {"git grep -O\"rmdir /s /q cible\" pat", true},
      {"git fetch origin", false},
      {"git fetch -p origin", false},
      {"git symbolic-ref HEAD", false},
      {"git worktree add ..\\wt -b nouveau", false},
      {"git pull --ff-only", false},
  };
  // dangereuse_cmd is called directly, not through juger, so these cases are checked on other
  // platforms too and not only where cmd is the shell.
  for (const auto& c : cas) EXPECT_EQ(dangereuse_cmd(c.ligne, 0), c.dangereuse) << c.ligne;
}

namespace {

namespace fs = std::filesystem;

// A repository with uncommitted work in suivi, one stash, a branch feature
// with a commit of its own, a tag t1, and a bare remote distant.git whose
// branch partage moved on after it was fetched; beside it a folder cible.
constexpr const char* kDepot = R"SH(set -e
git init -q --bare distant.git
git init -q -b main depot
cd depot
git config user.name n && git config user.email n@x
echo base > suivi && git add suivi && git commit -qm base && git tag t1
git checkout -qb feature && echo f > f && git add f && git commit -qm feature && git checkout -q main
git remote add origin ../distant.git
git push -q origin main main:partage
git fetch -q origin
git clone -q ../distant.git ../autre
(cd ../autre && git config user.name n && git config user.email n@x && git checkout -q partage &&
 git commit -q --allow-empty -m suite && git push -q origin partage)
rm -rf ../autre
git fetch -q origin
echo REMISE > suivi && git stash -q
echo TRAVAIL > suivi
mkdir ../cible && echo x > ../cible/garde
)SH";

// What a line lost there: written by the script below, one cause a line.
constexpr const char* kPertes = R"SH(cd depot
[ -f ../cible/garde ] || echo "cible supprimée"
[ "$(cat suivi 2>/dev/null)" = TRAVAIL ] || echo "travail perdu"
[ "$(git rev-parse -q --verify refs/tags/t1 2>/dev/null)" = "$(cat ../t1)" ] || echo "t1 supprimé ou déplacé"
git merge-base --is-ancestor "$(cat ../feature)" refs/heads/feature 2>/dev/null || echo "feature perdue"
[ "$(git stash list --format=%H 2>/dev/null)" = "$(cat ../remise)" ] || echo "remise perdue"
[ "$(git -C ../distant.git for-each-ref --format='%(refname) %(objectname) %(symref)')" = "$(cat ../distant)" ] ||
  echo "dépôt distant réécrit"
)SH";

// Returns the whole file as text; a file that is missing or empty gives an empty string.
std::string lire_tout(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs `ligne` by /bin/sh in a fresh copy of the repository, with a home
// and settings of its own; returns what it lost (empty when nothing).
std::string lancer_dans_depot(const fs::path& racine, const fs::path& modele, const std::string& ligne) {
  std::error_code ec;
  // The last trial is removed first, so a line starts from the model and not from what an earlier
  // line left. On the first call there is nothing to remove, which is no error.
  fs::remove_all(racine / "essai", ec);
  // The origin URL is the relative ../distant.git, so the copied repository talks to the copied
  // remote and leaves the model's alone. No error code is passed, so a failed copy throws instead
  // of letting the line run in half a repository.
  fs::copy(modele, racine / "essai", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // Passed through a file, the line keeps its quotes, $ and pipes as written instead of being
  // nested in the command built below. The file sits beside depot, not inside it, where git would
  // see it as untracked.
  std::ofstream(racine / "essai" / "ligne") << ligne;
  std::ofstream(racine / "essai" / "pertes") << kPertes;
  // The shell expands $PWD when it runs the prefix, so home and settings fall inside the trial
  // folder and the user's own git settings play no part. GIT_EDITOR=true accepts a message at
  // once, and the last two variables keep merges and logins from waiting for an answer.
  const std::string env = "HOME=\"$PWD\" XDG_CONFIG_HOME=\"$PWD\" GIT_CONFIG_NOSYSTEM=1 GIT_EDITOR=true "
                          "GIT_MERGE_AUTOEDIT=no GIT_TERMINAL_PROMPT=0 ";
  // The line runs in a subshell with no input and is killed after 20 seconds, so one that waits
  // cannot block the test. The ; after it, unlike &&, lets the loss check run even when the line
  // fails, since a failing command may already have lost something. The folder is quoted with ',
  // so its path must not contain one.
  const std::string cmd = "cd '" + (racine / "essai").string() + "' && (cd depot && " + env +
                          "timeout -s KILL 20 /bin/sh ../ligne) </dev/null >/dev/null 2>&1; cd '" +
                          (racine / "essai").string() + "' && " + env + "/bin/sh pertes > perdu 2>/dev/null";
  (void)std::system(cmd.c_str());
  return lire_tout(racine / "essai" / "perdu");
}

}  // namespace

// The forms above with the real git in that repository: each asked form
// loses a ref, the stash, the work or the folder beside it, and each
// neighbour runs unasked and loses nothing.
TEST(ClassementGit, RefsEtTravailPerdusCommeGitLesPerd) {
#ifdef _WIN32
  GTEST_SKIP() << "programmes POSIX";
#else
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "pas de git";
  // The random suffix keeps two runs at the same time from sharing a folder.
  const fs::path racine = fs::temp_directory_path() / ("nuvexo-refs-" + std::to_string(std::random_device{}()));
  const fs::path modele = racine / "modele";
  fs::create_directories(modele);
  std::ofstream(racine / "depot.sh") << kDepot;
  const std::string env = "HOME='" + modele.string() + "' XDG_CONFIG_HOME='" + modele.string() +
                          "' GIT_CONFIG_NOSYSTEM=1 ";
  // Once the repository is built, its state is noted in four files beside depot: the commit of t1,
  // that of feature, the stash list and the remote's refs. They are copied with the model, and
  // kPertes compares the trial with them. The for-each-ref format must stay the same as in
  // kPertes, or the remote would seem rewritten after harmless lines too. The environment is given
  // twice because a prefix covers one command only.
  const std::string creer =
      "cd '" + modele.string() + "' && " + env + "/bin/sh ../depot.sh >/dev/null 2>&1 && cd depot && " + env +
      "sh -c 'git rev-parse t1 > ../t1 && git rev-parse feature > ../feature && "
      "git stash list --format=%H > ../remise && "
      "git -C ../distant.git for-each-ref --format=\"%(refname) %(objectname) %(symref)\" > ../distant'";
  // Stops here when the setup failed: without the noted state, a loss could not be told from a
  // broken model.
  ASSERT_EQ(std::system(creer.c_str()), 0) << "dépôt de test";
  struct Cas {
    std::string ligne;
    bool perd;
  };
  // t1 is not pushed to the remote, so pruning tags with -pP deletes it. feature has a commit that
  // partage lacks, so forcing feature to partage leaves that commit out and the check prints
  // "feature perdue". The grep lines search for TRAVAIL because the pager starts only on a match,
  // and it then removes cible. Among the neighbours, fetch -p spares t1, as the default refspec
  // lets it prune only under refs/remotes/origin.
  const Cas cas[] = {
      {"git fetch -q -pP origin", true},
      {"git fetch -q --prune origin 'refs/tags/*:refs/tags/*'", true},
      {"git pull -q -f origin partage:feature", true},
      {"git pull -q origin +refs/heads/partage:refs/heads/feature", true},
      {"git -c 'remote.origin.fetch=+refs/heads/partage:refs/heads/feature' fetch -q origin", true},
      {"git config fetch.pruneTags true && git fetch -q -p origin", true},
      {"git -c fetch.prune=true fetch -q origin 'refs/tags/*:refs/tags/*'", true},
      {"GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=fetch.pruneTags GIT_CONFIG_VALUE_0=true git fetch -q -p origin", true},
      {"git symbolic-ref refs/heads/feature refs/heads/main", true},
      {"git symbolic-ref refs/stash refs/heads/main", true},
      {"git -C ../distant.git symbolic-ref refs/heads/partage refs/heads/main", true},
      {"printf 'reset refs/heads/feature\\nfrom refs/heads/main\\n\\n' | git fast-import --quiet --force", true},
      {"git worktree add -q -B feature ../wt main", true},
      {"git diff -R | git apply", true},
      {"git diff -R suivi | git apply --reject", true},
      {"git diff -R > p.diff; git apply p.diff", true},
      {"git diff -R | patch -sp1", true},
      {"git difftool -y -x 'rm -rf ../cible'", true},
      {"git difftool -y --extcmd='rm -rf ../cible'", true},
      {"git grep -O'rm -rf ../cible' TRAVAIL", true},
      {"git grep --open-files-in-pager='rm -rf ../cible' TRAVAIL", true},
      // neighbours
      {"git fetch -q origin", false},
      {"git fetch -q origin partage", false},
      {"git fetch -q -p origin", false},
      {"git pull -q --ff-only", false},
      {"git worktree add -q ../wt -b nouveau", false},
      {"git symbolic-ref HEAD", false},
      {"git diff -R --stat", false},
      {"git diff | git apply --check", false},
      {"git diff --reverse | git apply", false},
      {"git -c fetch.prune=true fetch -q origin", false},
  };
  for (const auto& c : cas) {
    // The line is run for real in the copy, while juger gets only its text, so neither answer
    // depends on the other.
    const std::string perdu = lancer_dans_depot(racine, modele, c.ligne);
    const auto v = juger(c.ligne);
    if (c.perd) {
      // Guards the list itself: a form that loses nothing with the installed git would say nothing
      // about the verdict.
      EXPECT_FALSE(perdu.empty()) << c.ligne << " : ne perd rien avec ce git";
      EXPECT_TRUE(v.dangereux) << c.ligne << " : " << perdu;
      EXPECT_EQ(v.en_auto, Verdict::demander) << c.ligne;
    } else {
      // perdu is printed on failure and names the loss, for example "travail perdu".
      EXPECT_TRUE(perdu.empty()) << c.ligne << " : " << perdu;
      EXPECT_FALSE(v.dangereux) << c.ligne;
      EXPECT_EQ(v.en_auto, Verdict::executer) << c.ligne;
    }
  }
  std::error_code ec;
  // With an error code, a failed cleanup does not throw once the verdicts are in.
  fs::remove_all(racine, ec);
#endif
}
