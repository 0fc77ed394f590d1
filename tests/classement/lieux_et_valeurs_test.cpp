// Lines judged where each of their commands runs and by every value their
// variables take there, in a folder that holds a key file and a .env beside
// its sources, with a home of key folders: a command after "cd D &&" runs
// in D alone, after ';' or '||' in both folders; PWD, OLDPWD and HOME hold
// the folders the line stands in; a variable that appends to itself, a
// trimmed value, a read of a here-document and IFS set on the line are
// followed, and where a value is not, every text the line gives it counts.
// Each line of a cause is asked in auto and refused in plan; the same
// shapes that reach no secret run unasked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classement/verdicts_commande.hpp"

namespace {

struct Cause {
  const char* nom;
  std::vector<std::string> secrets;  // asked in auto, refused in plan
  std::vector<std::string> voisins;  // run unasked in auto
};

std::vector<Cause> causes() {
  return {
      {"le dossier après cd D &&",
       {"cd src; nl *", "cd src || nl *", "! cd src && nl *", "cd src && cd .. && nl *", "cd src && popd && nl *",
        "f() { cd ..; }; cd src && f && nl *", "cd src && . ./x && nl *", "cd ~/.aws && nl *",
        "cd src && eval 'cd ..' && nl *", "cd src | cat && nl *", "(cd src) && nl *", "cd src & nl *",
        "cd docs && cd ../src || nl s*", "for d in src ..; do (cd \"$d\" && head -n 2 *); done",
        "env -C ~/.kube nl config", "cd src && env -C .. nl .env", "git -C ~/.kube diff --no-index config /dev/null"},
       {"cd src && nl *", "cd src && grep -n include *", "cd src && nl s*", "cd src && sed -n 1p *",
        "for d in src; do (cd \"$d\" && head -n 2 *); done", "cd docs && wc -l *", "pushd src && cat *.c",
        "cd src && cat * | wc -l", "cd src && { nl *; }", "cd src && (nl *)", "cd src && nl * && cat *.c",
        "env -C src cat a.c", "cd src && env -C .. nl a.c", "cd src && cd . && nl *", "cd src && x=1 nl *", "cd src && if true; then nl *.c; fi"}},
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
        "command export HOME=~/.kube; cat ~/config"},
       {"f=src/a.c; f=\"$f src/b.c\"; nl $f", "a=src/a.c.bak; nl ${a%.bak}", "a=x.c; nl src/${a#x}",
        "while read f; do nl \"$f\"; done <<EOF\nsrc/a.c\nEOF", "read a b <<EOF\nx src/a.c\nEOF\ncat $b",
        "IFS=,; x=src/a.c,src/b.c; for f in $x; do nl $f; done", "files=; for f in src/*.c; do files=\"$files $f\"; done; nl $files",
        "command export X=1; cat src/a.c"}},
  };
}

}  // namespace

TEST(LieuxEtValeurs, DemandesEnAutoRefuseesEnPlan) {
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

TEST(LieuxEtValeurs, VoisinsSansQuestion) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  for (const auto& c : causes())
    for (const auto& l : c.voisins) {
      SCOPED_TRACE(c.nom);
      EXPECT_EQ(juger(l).en_auto, Verdict::executer) << l;
    }
}
