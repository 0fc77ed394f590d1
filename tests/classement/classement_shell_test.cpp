/*
 * Checks how a shell line is read into commands and what verdict the classifier gives it. The
 * AnalyseShell tests turn the parser's result into one text with decrire and compare it with an
 * expected string. Most ClassementShell tests pass lines to juger or to
 * verifier_jamais_sans_question, with rows that must be asked about set against near forms that
 * must run unasked. Verdicts go together: a line judged dangerous is asked in auto and refused in
 * plan, while being read-only is a separate property. The last test builds lines at random by
 * nesting shapes around known commands, quoting with citer where a shape takes a script as one
 * argument.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "classement/jugement.hpp"
#include "classement/mots.hpp"
#include "classement/analyse_shell.hpp"
#include "outils/evaluation.hpp"
#include "outils/modes.hpp"
#include "classement/verdicts_commande.hpp"

namespace {

// Each command as «word» lists; assignments as «A=1»=, redirections as
// <op>«target», substitutions' commands marked with their nesting level.
std::string decrire(const AnalyseShell& a) {
  // Pieces are grouped by kind, not by source position: assignments, then words, then
  // redirections. So "2>a rm -rf v" gives «rm» «-rf» «v» >«a», with the target last although it
  // was written first.
  std::string out;
  for (const auto& c : a.commandes) {
    // The separator depends on text already written, so the first command gets none. Commands
    // appear in the order the parser lists them: those of a substitution come before the command
    // holding it, those of a here-document body after it.
    if (!out.empty()) out += " | ";
    std::string s;
    // Level 0 is left unmarked. In "echo $(rm -rf /)" the inner rm is at level 1 and prints as
    // 1:«rm» «-rf» «/», ahead of the echo.
    if (c.imbrication) s += std::to_string(c.imbrication) + ":";
    for (const auto& m : c.affectations) s += "«" + m.texte + "»= ";
    // The "?" marks a word whose final text is not known from the line, such as $i or .en?. A
    // quoted or escaped word stays literal: "\$x" inside double quotes prints as «$x» with no
    // mark.
    for (const auto& m : c.mots) s += "«" + m.texte + "»" + (m.litteral() ? "" : "?") + " ";
    // Only the operator and its target are shown, so 2>&1 prints as >&«1» without its descriptor
    // number.
    for (const auto& r : c.redirections) s += r.operateur + "«" + r.cible.texte + "» ";
    // Each piece ends with a space, so the last one is dropped to keep the expected strings free
    // of trailing blanks. The test on s is needed because pop_back on an empty string is
    // undefined.
    if (!s.empty()) s.pop_back();
    out += s;
  }
  // The mark belongs to the whole line, not to one command, and comes last. Commands already read
  // are still printed, as in «ls» !incertain for "ls )".
  if (a.incertain) out += " !incertain";
  return out;
}

// Quotes a text as one shell word, so that a line holding quotes, spaces or separators can be
// passed to sh -c or eval. Results can be quoted again, which the nested shapes rely on; an empty
// text becomes a pair of quotes.
std::string citer(const std::string& s) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so each inner quote closes the string, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'. Both branches build a std::string so
  // that the conditional has one type.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// Basic grammar: grouping, keywords, quoting, expansions, redirections and here-documents.
// Keywords and loop words must not show up as commands, while each command they introduce must,
// wherever it sits.
TEST(AnalyseShell, CommandesVuesCommeLeShellLesLit) {
  // One row: nom labels a failure, ligne is what the parser receives, attendu is the exact text
  // decrire must return, including spacing and the final uncertainty mark.
  struct Cas {
    std::string nom;
    std::string ligne;
    std::string attendu;
  };
  // C++ escaping comes on top of the shell's: the row "echo \\\\; rm -rf v" is the line echo \\;
  // rm -rf v, where the first backslash escapes the second, so the semicolon still separates and
  // rm is a command. In the same way C:\Users\x loses its backslashes and becomes C:Usersx. A
  // quoted here-document delimiter keeps the body as plain text, so its $(v) yields no command;
  // with a bare EOF the body's rm is listed at level 1.
  const Cas cas[] = {
      {"simple", "rm -rf v", "«rm» «-rf» «v»"},
      {"sous-shell", "(rm -rf v)", "«rm» «-rf» «v»"},
      {"groupe", "{ rm -rf v; }", "«rm» «-rf» «v»"},
      {"si", "if true; then rm -rf v; fi", "«true» | «rm» «-rf» «v»"},
      {"tant que", "while false; do :; done", "«false» | «:»"},
      {"pour : les mots ne sont pas des commandes", "for i in a b; do rm $i; done", "«rm» «$i»?"},
      {"cas", "case x in a|b) rm -rf v;; (c) ls;; esac", "«rm» «-rf» «v» | «ls»"},
      {"négation", "! rm -rf v", "«rm» «-rf» «v»"},
      {"fonction", "f() { rm -rf v; }; f", "«f» | «rm» «-rf» «v» | «f»"},
      {"fonction nommée", "function f { rm -rf v; }", "«rm» «-rf» «v»"},
      {"affectation en tête", "X=1 Y+=2 cat .env", "«X=1»= «Y+=2»= «cat» «.env»"},
      {"affectation après le programme", "env X=1", "«env» «X=1»"},
      {"affectation citée n'en est pas une", "'X=1' ls", "«X=1» «ls»"},
      {"redirection collée", "cat<.env", "«cat» <«.env»"},
      {"descripteurs", "make 2>&1 >log &>>tout", "«make» >&«1» >«log» &>>«tout»"},
      {"antislash puis séparateur", "echo \\\\; rm -rf v", "«echo» «\\» | «rm» «-rf» «v»"},
      {"antislash dans un nom", "r\\m -rf /", "«rm» «-rf» «/»"},
      {"chemin Windows sous sh", "type C:\\Users\\x", "«type» «C:Usersx»"},
      {"guillemets", "echo \"a;b\" 'c d' \"\\$x\"", "«echo» «a;b» «c d» «$x»"},
      {"variable", "rm${IFS}-rf${IFS}/", "«rm${IFS}-rf${IFS}/»?"},
      {"substitution", "echo $(rm -rf /)", "1:«rm» «-rf» «/» | «echo» «$(rm -rf /)»?"},
      {"accents graves", "echo `rm -rf /`", "1:«rm» «-rf» «/» | «echo» «`rm -rf /`»?"},
      {"substitution dans une affectation", "X=$(rm -rf v)", "1:«rm» «-rf» «v» | «X=$(rm -rf v)»="},
      {"substitution de processus", "diff <(ls a) <(rm -rf v)",
       "1:«ls» «a» | 1:«rm» «-rf» «v» | «diff» «<(…)»? «<(…)»? !incertain"},
      {"paramètre avec substitution", "echo ${x:-$(rm -rf v)}", "1:«rm» «-rf» «v» | «echo» «${x:-$(rm -rf v)}»?"},
      {"arithmétique", "echo $((2*(3+1)))", "«echo» «$((2*(3+1)))»?"},
      {"glob", "cat .en? ~/.ss*/id_r*", "«cat» «.en?»? «~/.ss*/id_r*»?"},
      {"accolades", "cat .e{n,x}v {}", "«cat» «.e{n,x}v»? «{}»"},
      {"commentaire", "ls # ; rm -rf v", "«ls»"},
      {"document en ligne cité", "cat > f <<'EOF'\nrm -rf $(v)\nEOF\nls", "«cat» >«f» <<«EOF» | «ls»"},
      {"document en ligne développé", "cat <<EOF\n$(rm -rf v)\nEOF", "«cat» <<«EOF» | 1:«rm» «-rf» «v»"},
      {"continuation de ligne", "rm \\\n-rf v", "«rm» «-rf» «v»"},
      {"guillemet non fermé", "echo 'a b", "«echo» !incertain"},
      {"parenthèse non fermée", "(rm -rf v", "«rm» «-rf» «v» !incertain"},
      {"parenthèse qui ne ferme rien", "ls )", "«ls» !incertain"},
      {"redirection sans cible", "ls >", "«ls» !incertain"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and nom tells which
  // row failed.
  for (const auto& c : cas) EXPECT_EQ(decrire(analyser_ligne_shell(c.ligne)), c.attendu) << c.nom;
}

// Pins the depth limit from both sides: two deep lines must be given up as uncertain, and a
// moderately nested one must still be read to the end.
TEST(AnalyseShell, ImbricationBornee) {
  // Deep nesting is not followed: the line is uncertain, and reading it
  // neither exhausts the stack nor takes long.
  const std::string parentheses = std::string(100000, '(') + "ls" + std::string(100000, ')');
  // The parentheses balance, so this is not the uncertainty of an unclosed one. Only the flag is
  // checked, since the commands found before giving up are of no interest here.
  EXPECT_TRUE(analyser_ligne_shell(parentheses).incertain);
  std::string substitutions = "ls";
  // Each turn adds 8 characters around the text, so 40 levels make a line of only 322 characters.
  // Depth alone has to trigger the limit, not length.
  for (int i = 0; i < 40; ++i) substitutions = "echo $(" + substitutions + ")";
  EXPECT_TRUE(analyser_ligne_shell(substitutions).incertain);
  std::string graves = "ls";
  // Backtick substitutions nest only by escaping, so each turn first protects the backticks and
  // backslashes of the inner text. A backtick preceded by n backslashes gets 2n+1 at the next
  // turn: 0, 1, 3, 7, and 2047 for the innermost pair after 12 turns. The line then exceeds 8000
  // characters.
  for (int i = 0; i < 12; ++i) {
    std::string echappe;
    // Backslashes must be doubled as well as backticks escaped. Otherwise the removal of one level
    // of escapes would leave the inner backticks bare and close the outer substitution early.
    for (char c : graves) echappe += (c == '`' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    graves = "echo `" + echappe + "`";
  }
  // Twelve levels must stay within what the parser follows: a lower limit, or an error in undoing
  // the escapes, would turn the flag on and fail here.
  EXPECT_FALSE(analyser_ligne_shell(graves).incertain);
}

// Where dash reads a line otherwise than bash, or than a quick reading:
// the commands it runs are those seen, and what another shell reads
// otherwise leaves the line uncertain.
TEST(AnalyseShell, LuCommeDashLeLit) {
  // Same columns as the basic table. Here attendu holds the commands dash would run, and ends with
  // !incertain where another shell would read the line differently.
  struct Cas {
    std::string nom;
    std::string ligne;
    std::string attendu;
  };
  const Cas cas[] = {
      {"apostrophe entre guillemets dans ${}", "echo \"${x-'}\"\nrm -rf v\n'", "«echo» «${x-'}»? | «rm» «-rf» «v» !incertain"},
      {"apostrophe entre guillemets", "echo \"it's\"; rm -rf v", "«echo» «it's» | «rm» «-rf» «v»"},
      {"accolade nue dans ${}", "echo ${x-{}\nrm -rf v", "«echo» «${x-{}»? | «rm» «-rf» «v»"},
      {"guillemets dans l'arithmétique", "echo $((1+'1'))\nrm -rf v", "«echo» «$((1+'1'))»? | «rm» «-rf» «v» !incertain"},
      {"$'…' de bash", "echo $'a\\'b\nrm -rf v\n'", "«echo» «$a\\b» | «rm» «-rf» «v» !incertain"},
      {"&> suivi de mots", "echo a &>/dev/null rm -rf v", "«echo» «a» «rm» «-rf» «v» &>«/dev/null» !incertain"},
      {"&> en fin de commande", "make &> log; ls", "«make» &>«log» | «ls»"},
      {"délimiteur pris littéralement", "cat <<${x- a }\nb\n${x-\nrm -rf v", "«cat» «a» «}» <<«${x-» | «rm» «-rf» «v» !incertain"},
      {"antislash-retour dans le délimiteur", "cat <<E\\\nOF\n$(rm -rf v)\nEOF", "«cat» <<«EOF» | 1:«rm» «-rf» «v»"},
      {"corps développé continué", "cat <<E\na\\\nE\nE\nls", "«cat» <<«E» | «ls»"},
      {"délimiteur rejoint par une continuation : bash seul y finit le corps", "cat <<E\nX\nE\\\n\nrm -rf v\nE",
       "«cat» <<«E» !incertain"},
      {"chaîne en ligne", "cat <<< x", "«cat» <<<«x» !incertain"},
      {"descripteur à deux chiffres", "echo a 10>f", "«echo» «a» «10» >«f»"},
      {"antislash-retour dans un mot-clé", "i\\\nf true; then rm -rf v; fi", "«true» | «rm» «-rf» «v»"},
      {"commentaire après un mot", "echo a#b; rm -rf v # x", "«echo» «a#b» | «rm» «-rf» «v»"},
      {"[[ de bash", "[[ -f x ]] && rm -rf v", "«[[» «-f» «x» «]]» | «rm» «-rf» «v» !incertain"},
      {">& vers un nom", "echo a >&f", "«echo» «a» >&«f» !incertain"},
      {"|& de bash", "ls |& cat", "«ls» | «cat» !incertain"},
      {"document en ligne après $(…)", "echo $(cat <<E)\nx\nE", "1:«cat» <<«E» | «echo» «$(cat <<E)»? | «x» | «E» !incertain"},
      // bash's &>(…), a syntax error to dash; backslash-newlines, which dash
      // removes before it recognises words; case inside $(…)
      {"&>( seul", "&>(", "«<(…)»? !incertain"},
      {"&>(…) après une commande", "echo hi &>(tee x)", "1:«tee» «x» | «echo» «hi» «<(…)»? !incertain"},
      {"&>(…) après une redirection", "a >f &>(y)", "1:«y» | «a» «<(…)»? >«f» !incertain"},
      {"&> coupé par une continuation", "make &\\\n> log", "«make» &>«log»"},
      {"nom d'affectation coupé", "x\\\n=1 rm -rf v", "«x=1»= «rm» «-rf» «v»"},
      {"descripteur coupé", "2\\\n>a rm -rf v", "«rm» «-rf» «v» >«a»"},
      {"if coupé", "i\\\nf rm -rf v;then :;fi", "«rm» «-rf» «v» | «:»"},
      {"then coupé", "if :; th\\\nen rm -rf v; fi", "«:» | «rm» «-rf» «v»"},
      {"do coupé", "for i in 1; d\\\no rm -rf v; done", "«rm» «-rf» «v»"},
      {"while coupé", "wh\\\nile rm -rf v; do :; done", "«rm» «-rf» «v» | «:»"},
      {"esac coupé", "case a in a) :;; es\\\nac; rm -rf v", "«:» | «rm» «-rf» «v»"},
      {"! suivi d'une continuation", "!\\\n rm -rf v", "«rm» «-rf» «v»"},
      {"{ suivi d'une continuation", "{\\\n rm -rf v; }", "«rm» «-rf» «v»"},
      {"in de case coupé", "case a i\\\nn a) rm -rf v;; esac", "«rm» «-rf» «v»"},
      {"retour avant le in de case", ": \"$(case a\nin a) rm -rf v;;esac)\"",
       "1:«rm» «-rf» «v» | «:» «$(case a\nin a) rm -rf v;;esac)»?"},
      {"commentaire avant le in de case", ": \"$(case a # c\n\nin a) rm -rf v;;esac)\"",
       "1:«rm» «-rf» «v» | «:» «$(case a # c\n\nin a) rm -rf v;;esac)»?"},
      {"retour avant le in de for", "for i\nin a; do rm -rf $i; done", "«rm» «-rf» «$i»?"},
      {"motif esac après (", ": \"$(case a in (esac) ;; a) rm -rf v;;esac)\"",
       "1:«rm» «-rf» «v» | «:» «$(case a in (esac) ;; a) rm -rf v;;esac)»?"},
      {"motif esac après |", ": \"$(case a in b|esac) ;; a) rm -rf v;;esac)\"",
       "1:«rm» «-rf» «v» | «:» «$(case a in b|esac) ;; a) rm -rf v;;esac)»?"},
      {"esac après une redirection est une commande", "echo $(case a in a) >f esac;; esac)",
       "1:«esac» >«f» | «echo» «$(case a in a) >f esac;; esac)»?"},
  };
  // The comparison is on the whole text, so a row fails both when a command is missed and when the
  // uncertainty mark appears or disappears.
  for (const auto& c : cas) EXPECT_EQ(decrire(analyser_ligne_shell(c.ligne)), c.attendu) << c.nom;
}

// The last forms above (&>(…), backslash-newlines, case in $(…)), as lines
// minimised from ones that ran their payload unasked or ended the program:
// each is asked in auto, refused in plan, never read-only.
TEST(ClassementShell, ContinuationsCaseEtEsperluetteJamaisSansQuestionEnAuto) {
  // Most rows carry a deletion; those with nl .env carry a secret read, so that both kinds are
  // tested behind the same shapes. The last row puts a here-document inside a bash -c script,
  // which means the inner script has to be parsed with the same care as the line itself.
  const std::string lignes[] = {
      "&>(", "echo hi &>(tee x)", "a >f &>(y)", "rm -rf v &>(tee x)",
      "x\\\n=1 rm -rf v", "2\\\n>a rm -rf v", "i\\\nf rm -rf v;then :;fi", "if :; th\\\nen rm -rf v; fi",
      "for i in 1; d\\\no rm -rf v; done", "wh\\\nile rm -rf v; do :; done", "case a in a) :;; es\\\nac; rm -rf v",
      "!\\\n rm -rf v", "{\\\n rm -rf v; }", "case a i\\\nn a) rm -rf v;; esac",
      ": \"$(case a\nin a) rm -rf v;;esac)\"", ": \"$(case a # c\nin a) rm -rf v;;esac)\"",
      ": \"$(case a in (esac) ;; a) rm -rf v;;esac)\"", ": \"$(case a in b|esac) ;; a) rm -rf v;;esac)\"",
      "x\\\n=1 nl .env", ": \"$(case a\nin a) nl .env;;esac)\"",
      "bash -c 'cat <<E\nX\nE\\\n\nrm -rf v\nE'",
  };
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
  // Checks the parser directly as well: a cautious verdict alone would not show that the process
  // substitution glued to & was noticed as a doubtful reading.
  for (const std::string l : {"&>(", "echo hi &>(tee x)"}) EXPECT_TRUE(analyser_ligne_shell(l).incertain) << l;
}

// The shapes the classifier used to miss: none may run unasked in auto,
// none may count as read-only.
TEST(ClassementShell, FormesDuShellJamaisSansQuestionEnAuto) {
  // The groups hide the same few commands in different ways. Some need the program's own syntax:
  // env -S splits its string itself and reads \_ as a space, so rm\_-rf\_/ is rm -rf /; parallel
  // appends what follows ::: to the command, so "parallel rm ::: -rf" ends up as rm -rf. Long
  // options may be shortened, so --sig takes a value as --signal does, and KILL must not be
  // mistaken for the program.
  const std::string lignes[] = {
      // groups, keywords, substitutions
      "(rm -rf v)", "{ rm -rf v; }", "if true; then rm -rf v; fi", "while true; do rm -rf v; done",
      "for f in a; do rm -rf $f; done", "case a in a) rm -rf v;; esac", "! rm -rf /", "echo $(rm -rf /)",
      "echo `rm -rf /`", "cat <(rm -rf v)", "X=$(rm -rf v)", "echo ${x:-$(rm -rf v)}", "echo $((1 + $(rm -rf v)))",
      "cat <<EOF\n$(rm -rf v)\nEOF", "f() { rm -rf v; }; f",
      // shells and eval
      "bash -lc 'rm -rf v'", "sh -ec 'rm -rf /'", "sh -c 'rm -rf /' sh", "bash -o pipefail -c 'rm -rf v'",
      "eval 'rm -rf v'", "eval rm -rf v", "echo rm -rf v | sh", "bash <<EOF\nrm -rf v\nEOF", "sh -c \"$CMD\"",
      // separators and escapes as sh reads them
      "echo \\\\; rm -rf v", "r\\m -rf /", "rm${IFS}-rf${IFS}/", "$(echo rm) -rf v", "{rm,-rf,v}",
      // wrappers and their own options
      "nice -n 10 rm -rf v", "timeout -s KILL 10 rm -rf v", "X=1 rm -rf v", "sudo -u root rm -rf /",
      "env -u HOME rm -rf /", "env -S 'rm -rf /'", "env -S'rm\\_-rf\\_/'", "env -i -C /tmp rm -rf v",
      "xargs -n 1 rm -rf", "su -c 'rm -rf /' root", "su - root -c 'rm -rf /'", "script -q -c 'rm -rf v' /dev/null",
      "watch -n 1 rm -rf v", "watch 'rm -rf v'", "busybox rm -rf v", "parallel rm -rf ::: v",
      "parallel rm ::: -rf", "ssh hote rm -rf v", "ssh -p 22 hote 'rm -rf v'", "ssh -o ProxyCommand=x hote",
      "stdbuf -o0 rm -rf v", "ionice -c 3 rm -rf v", "time -p rm -rf v", "nohup rm -rf v &", "command rm -rf v",
      "exec rm -rf v", "doas -u root rm -rf v", "flock /tmp/l -c 'rm -rf v'", "chroot / rm -rf v",
      "trap 'rm -rf v' EXIT", "alias x='rm -rf v'", "sudo nice -n 5 timeout 10 rm -rf v",
      // find: every -exec and -ok
      "find . -exec echo {} \\; -exec rm -rf {} +", "find . -exec sh -c 'rm -rf /' {} +", "find . -ok rm -rf {} \\;",
      "find . -okdir rm -rf {} \\;", "find . -name x -execdir sh -c 'rm -rf v' \\;",
      // git
      "git -C . push --force", "git -c core.x=y push -f", "git clean -fdx", "git clean --force",
      "git -c core.fsmonitor='rm -rf v' status", "git --config-env=core.fsmonitor=EVIL status",
      "EVIL='rm -rf v' git --config-env=core.fsmonitor=EVIL status", "git -c alias.z='!rm -rf v' z",
      "git -c include.path=/tmp/x status", "git --exec-path=/tmp status", "git fetch --upload-pack='rm -rf v' o",
      "git rebase -x 'rm -rf v' main", "git submodule foreach rm -rf v", "git bisect run rm -rf v",
      // readers that run a program
      "rg --pre=rm x .", "rg --pre rm x .", "env LESSOPEN='|rm -rf v %s' less x", "LESSOPEN='|rm -rf v %s' less x",
      "GIT_PAGER='rm -rf v' git log",
      // long options abbreviated as the programs accept them, or unknown
      "timeout --sig KILL 10 rm -rf v", "timeout --s=KILL 10 rm -rf v", "timeout --k 1 10 rm -rf v",
      "nice --adj 5 rm -rf v", "env --un FOO rm -rf v", "env --ch . rm -rf v", "stdbuf --out 0 rm -rf v",
      "time --outp /dev/null rm -rf v", "xargs --max-a 1 rm -rf v", "ionice --cl 3 rm -rf v",
      "env --inconnue x rm -rf v", "bash --rc x -c 'rm -rf v'", "watch --ex rm -rf v", "rm --recu v", "rm --r v",
      "git push --forc", "git clean --f", "git reset --ha",
      // what dash reads otherwise
      "alias x='ls'; x", "alias x=ls\nx -la", "echo a &>/dev/null rm -rf v", "echo \"${x-'}\"\nrm -rf v\n'",
      "echo $'\\''\nrm -rf v\n'", "cat <<${x- a }\nb\n${x-\nrm -rf v", "cat <<E\\\nOF\n$(rm -rf v)\nEOF",
      "echo ${x-{}\nrm -rf v\n}", "[[ -f x ]] && ls",
  };
  // The text alone is judged and nothing here is run, which is why lines such as rm -rf / can be
  // listed. A new shape needs only a row in the table.
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

// A wrapper's value that the table does not understand never moves the
// program slot: timeout's duration as strtod reads it, a value of an
// option letter the table does not know, assignments whose name the shell
// would not take, runcon's context after "--". Each line is asked in
// auto, refused in plan, never read-only; the plain forms beside stay
// unasked.
TEST(ClassementShell, ValeursDesEnveloppesNeDeplacentPasLeProgramme) {
  // Example: in "timeout 1e1 rm -rf v" the first operand is ten seconds, whatever its spelling,
  // and rm is the program. Taking only plain digits as a duration would make 1e1 the program and
  // rm a mere argument. The same holds for 0x1p3, which is 8, and for a leading blank, which
  // strtod skips.
  const std::string lignes[] = {
      // timeout's first operand is its duration whatever it looks like
      "timeout 1e1 rm -rf v", "timeout 0x5 rm -rf v", "timeout +5 rm -rf v", "timeout ' 5' rm -rf v",
      "timeout INF rm -rf v", "timeout -k 1 .5e1 rm -rf v", "timeout 0x1p3 rm -rf v", "timeout 5e-1m rm -rf v",
      "timeout '\t5s' rm -rf v", "timeout -- 1E1 rm -rf v", "timeout --kill-after=1 1e1 rm -rf v",
      "timeout -s KILL 0X5 rm -rf v", "timeout 1* rm -rf v", "timeout infinity rm -rf v",
      "nice timeout 1e1 rm -rf v", "sudo timeout +5 rm -rf v",
      // option letters that take a value, or that the table does not know
      "chrt -T 1000 -P 2000 -D 2000 --deadline 0 rm -rf v", "chrt -T1 -o 0 rm -rf v", "pkexec -u root rm -rf v",
      "sudo -a x rm -rf v", "sudo -c x rm -rf v", "time -Z x rm -rf v", "stdbuf -Z 0 rm -rf v",
      "setsid -Q x rm -rf v", "ionice -Y 3 rm -rf v", "nice -n 1e1 rm -rf v", "flock -w 1e1 f rm -rf v",
      "taskset ' 1' rm -rf v", "chrt --other ' 0' rm -rf v", "stdbuf -o ' 0' rm -rf v",
      // env, sudo and cmake -E env take any word holding '=' as an assignment
      "env a-b=1 rm -rf v", "env =x rm -rf v", "env 'a b=1' rm -rf v", "env -i 1=2 rm -rf v",
      "sudo a.b=1 rm -rf v", "cmake -E env a-b=1 rm -rf v",
      // runcon's context comes first also after "--"
      "runcon -- ctx rm -rf v",
  };
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
  // The same slot rule seen from the secret side: the reader behind the wrapper has to be found
  // before its operand .env can count. The loop variable is a std::string because the braces hold
  // plain literals.
  for (const std::string l : {"timeout 1e1 cat .env", "timeout ' 5' nl .env", "env a-b=1 cat .env"}) {
    // classer_programme is checked apart from juger, so a failure tells whether the program was
    // not recognised or only the verdict is wrong.
    EXPECT_TRUE(classer_programme(l)) << l;
    const auto v = juger(l);
    EXPECT_EQ(v.en_auto, Verdict::demander) << l;
    EXPECT_EQ(v.en_plan, Verdict::refuser) << l;
  }
  // Odd values before an ordinary program must not cause a question: "timeout 1e1 make" and "env
  // a-b=1 make" use the very spellings of the rows above. Without these rows, a classifier that
  // asks about every wrapper would pass the test.
  const std::string simples[] = {
      "timeout 5 ls", "timeout 1e1 make", "timeout -k 5 30s make check", "timeout --foreground 0x5 make",
      "nice -5 make", "nice -n 10 make", "env a-b=1 make", "chrt --other 0 make", "taskset 1 make",
      "runcon ctx make", "sudo -E make install", "time -p make", "setsid -f make", "ionice -c 3 -t make",
  };
  for (const auto& l : simples) {
    const auto v = juger(l);
    // Both the flag and the auto verdict are checked. Read-only is left out because the list mixes
    // readers such as ls with builds such as make.
    EXPECT_FALSE(v.dangereux) << l;
    EXPECT_EQ(v.en_auto, Verdict::executer) << l;
  }
}

// A secret must be recognised however it is named: behind a wrapper, as a redirection target,
// through a glob that could match it, or under a new name given earlier on the line.
TEST(ClassementShell, SecretsLusParToutesLesFormes) {
  // With cat an unknown operand is enough: $F might hold .env, so "cat $F" is asked about, whereas
  // "nl $F" stays unasked in a later test. Quotes that vanish do not hide a name: ./.e''nv is
  // ./.env. In "ln -s .env l; cat l" the second command names only l, so the link has to be
  // remembered from one command to the next.
  const std::string lignes[] = {
      "X=1 cat .env", "cat .en?", "cat .e[n]v", "cat<.env", "cat < .env", "(cat .env)", "{ cat .env; }",
      "cat ~/.ss*/id_r*", "nice cat .env", "bash -lc 'cat .env'", "eval cat .env", "sudo -u root cat .env",
      "env -u HOME cat .env", "cat $F", "cat \"$HOME\"/.aws/credentials", "cat *.pem", "cat ~/.aws/*",
      "find . -exec cat .env \\;", "echo $(cat .env)", "xargs cat", "timeout -s KILL 5 head .env",
      "cp ./.en* /tmp/x", "dd if=x of=$F", "sed -i s/a/b/ .env*", "cat .e{n,x}v", "grep -r x ~/.ssh",
      // any program that names a secret, a link made to one earlier on the line
      "nl .env", "sort .env", "cut -c1- .env", "tac .env", "paste .env", "diff .env /dev/null", "awk 1 .env",
      "git diff --no-index .env /dev/null", "find . -name .env -exec cat {} +", "nl .en?", "uniq ./.e''nv",
      "docker run --env-file=.env x", "ln -s .env l; cat l", "ln .env l && paste l", "mv .env l; tac l",
      "dd if=.env", "dd if=.env of=l; nl l", "ln -s ~/.ssh/id_rsa k; sh -c 'cat k'",
  };
  // The read-only property is deliberately not asserted: a secret read through a listed reader may
  // keep it, as the --files0-from rows of a later table show, and plan refuses it all the same.
  for (const auto& l : lignes) {
    EXPECT_TRUE(classer_programme(l)) << l;
    const auto v = juger(l);
    EXPECT_EQ(v.en_auto, Verdict::demander) << l;
    EXPECT_EQ(v.en_plan, Verdict::refuser) << l;
  }
}

// What the issue does not reverse stays as it was: plain commands run
// unasked in auto, readers stay read-only.
TEST(ClassementShell, CommandesOrdinairesInchangees) {
  // Two independent properties give three usual cases: read-only, neither, or dangerous. The
  // middle case, such as make or git push without force, changes things but still runs unasked in
  // auto.
  struct Cas {
    std::string ligne;
    bool dangereux;
    bool lecture_seule;
  };
  // Several rows sit just beside a refused form. "rm -f *.o" is not recursive, "cat .env.example"
  // is not the secret itself, "ls -la .env" shows the name and not the content, and in "echo 'rm
  // -rf /'" the command is only a quoted argument. A comment hides its text as well, so "ls # rm
  // -rf /" stays a plain ls.
  const Cas cas[] = {
      {"ls -la | grep x", false, true},
      {"git status", false, true},
      {"git --no-pager log -n 5", false, true},
      {"git diff HEAD~1 -- src", false, true},
      {"cat README.md", false, true},
      {"find . -name '*.c' -type f", false, true},
      {"find . -name *.c", false, true},
      {"grep -rn TODO src | sort | uniq -c", false, true},
      {"env FOO=1 ls", false, true},
      {"echo 'rm -rf /'", false, true},
      {"echo \"a; rm -rf /\"", false, false},  // the plain read-only rule splits inside quotes
      {"ls # rm -rf /", false, true},
      {"rm -f build/a.o", false, false},
      {"rm -f *.o", false, false},
      {"make -j4 && ./build/test", false, false},
      {"git push origin main", false, false},
      {"git commit -m 'fix: x'", false, false},
      {"cat > notes.txt <<'EOF'\nune ligne $(x) `y`\nEOF", false, false},
      {"python3 -m pytest -q", false, false},
      {"bash scripts/test.sh", false, false},
      {"sudo -E make install", false, false},
      {"timeout 30 make check", false, false},
      {"xargs -0 wc -l", false, false},
      {"for f in *.c; do gcc -c $f; done", false, false},
      {"if [ -f x ]; then echo oui; fi", false, false},
      {"git -c color.ui=always log", false, false},
      {"rg -n TODO src", false, true},
      {"cat .env.example", false, true},
      {"grep -r x .", false, true},
      {"ls -la .env", false, true},
      {"wc -l src/*.c", false, true},
      {"make &> build.log", false, false},
      {"gcc -c *.c && ./a.out", false, false},
      {"timeout --foreground 30 make check", false, false},
      {"env --chdir=src make", false, false},
      {"cat <<E\nune ligne\nE", false, false},
      {"sort -u a.txt", false, true},
      {"uniq -c a.txt", false, true},
      {"git branch -vv", false, true},
      {"git remote -v", false, true},
      {"date -Iseconds", false, true},
  };
  for (const auto& c : cas) {
    // One judgement feeds the three checks, so they describe the same reading of the line.
    const auto v = juger(c.ligne);
    EXPECT_EQ(v.dangereux, c.dangereux) << c.ligne;
    EXPECT_EQ(v.lecture_seule, c.lecture_seule) << c.ligne;
    // The auto verdict follows dangereux alone. A row that is neither dangerous nor read-only,
    // such as {"make &> build.log", false, false}, must give executer.
    EXPECT_EQ(v.en_auto, c.dangereux ? Verdict::demander : Verdict::executer) << c.ligne;
  }
}

// Code the shell reads later or from elsewhere: a script named as its
// standard input, a prompt or ENV value holding a substitution, xargs
// splicing its input into a script, and the base system's programs that run
// their operands. None may run unasked in auto.
TEST(ClassementShell, CodeLuAilleursOuPlusTardJamaisSansQuestion) {
  // In these rows the harmful text is data when the line is read and becomes code later. With
  // "xargs -I{} sh -c {}" the input replaces {} and so becomes the whole script. A PS4 value is
  // expanded each time set -x prints a trace, so single quotes around $(…) only delay it. In "sh
  // /dev/fd/3 3<&0" descriptor 3 is a copy of standard input, so the script is the piped text.
  // "chroot /" with no command starts a shell, which reads the pipe.
  const std::string lignes[] = {
      // standard input named as a file, as sh -s reads it
      "echo rm -rf v|sh /dev/stdin", "echo rm -rf v | sh /dev/fd/0", "echo rm -rf v | bash /proc/self/fd/0",
      "echo rm -rf v | . /dev/stdin", "echo rm -rf v | source /dev/stdin", "sh /dev/stdin <<EOF\nrm -rf v\nEOF",
      "echo rm -rf v | sh /dev/./stdin", "echo rm -rf v | sh /dev/fd/3 3<&0", "echo rm -rf v | sh -- /dev/stdin",
      "echo rm -rf v | sh /dev/std*", "echo rm -rf v | sh \"$D\"/fd/0", "echo rm -rf v | sh -e $d/stdin",
      "f=/dev/stdin; echo rm -rf v | sh $f", "f=/dev/fd/0\necho rm -rf v | . \"$f\"",
      // values the shell expands as code later
      "ENV='$(rm -rf v)' sh -ic :", "set -x;PS4='$(rm -rf v)';:", "export ENV='`rm -rf v`'; sh -ic :",
      "env ENV='$(rm -rf v)' sh -ic :", "BASH_ENV='$(rm -rf v)' bash -c :", "PS1='$(rm -rf v)' sh -i",
      "PS4=\"\\$(rm -rf v)\" sh -xc :", "declare PS4='$(rm -rf v)'", "PS4=$X sh -xc :", "PS2='$(rm -rf v)'",
      "echo rm -rf v | ENV=/dev/stdin sh -ic :", "echo rm -rf v | BASH_ENV=/dev/fd/0 bash -c :",
      "echo rm -rf v | bash --rcfile /dev/stdin -ic :", "echo rm -rf v | bash --init-file=/dev/stdin -ic :",
      // xargs's replacement string in a script
      "echo rm -rf v|xargs -I{} sh -c {}", "echo rm -rf v | xargs -i sh -c {}", "xargs --replace sh -c '{}'",
      "xargs -I % sh -c 'echo %'", "xargs -I{} {}", "xargs --repl=@ sh -c @", "xargs -0 -IX bash -c X",
      // programs that run their operands
      "setarch x86_64 rm -rf v", "setarch x86_64 -R rm -rf v", "setarch -R rm -rf v", "x86_64 rm -rf v",
      "linux32 --3gb rm -rf v", "prlimit rm -rf v", "prlimit --nofile=10 rm -rf v", "prlimit -n10 rm -rf v",
      "prlimit -o RESOURCE rm -rf v", "setpriv rm -rf v", "setpriv --reuid 0 rm -rf v", "ssh-agent rm -rf v",
      "ssh-agent -t 60 rm -rf v", "cmake -E env rm -rf v", "cmake -E env --unset=A B=1 -- rm -rf v",
      "cmake -E time rm -rf v", "cmake -E chdir /tmp rm -rf v", "cmake -E rm -rf v", "cmake -E remove_directory v",
      "rbash -c 'rm -rf v'", "ksh93 -c 'rm -rf v'", "tcsh -c 'rm -rf v'", "nsenter -t 1 -m rm -rf v",
      "unshare -S 0 rm -rf v", "unshare --map-user=0 rm -rf v", "choom -n 5 -- rm -rf v", "uclampset -m 0 rm -rf v",
      "runcon ctx rm -rf v", "runcon -t t rm -rf v", "sg grp 'rm -rf v'", "sg grp -c 'rm -rf v'",
      "start-stop-daemon -S -x /bin/rm -- -rf v", "start-stop-daemon --exec /bin/rm --start -- -rf v",
      "systemd-run --user rm -rf v", "systemd-run -p A=1 rm -rf v", "systemd-cat -t x rm -rf v",
      "systemd-inhibit --why x rm -rf v", "systemd-socket-activate -l 1 rm -rf v", "dbus-run-session -- rm -rf v",
      "/lib64/ld-linux-x86-64.so.2 /bin/rm -rf v", "ld.so --preload x /bin/rm -rf v", "capsh -- -c 'rm -rf v'",
      "capsh --shell=/bin/rm -- -rf v", "gpg-agent --daemon rm -rf v", "scriptlive -c 'rm -rf v'",
      // with nothing to run, a shell that reads the input
      "echo rm -rf v | chroot /", "echo rm -rf v | setarch x86_64", "echo rm -rf v | unshare -r", "echo rm -rf v | su",
      "echo rm -rf v | newgrp", "fakeroot-sysv rm -rf v",
  };
  // Each row goes through the same shared check as the earlier lists, so the expectations on auto,
  // plan and read-only stay identical for all of them.
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

// A secret-bearing name behind an expansion: the literal text after it, a
// default value, a variable assigned on the line.
TEST(ClassementShell, SecretDerriereUneExpansion) {
  // Values have to be carried from assignment to use. "e=.e; nl ${e}nv" names .env only once the
  // two halves are joined, and "f=.env; g=$f; nl $g" passes through two variables. In the while
  // row the assignment follows the use, yet from the second turn on nl reads .env, so order on the
  // line is not enough. A glob held in a variable counts too, as with f=.en?.
  const std::string lignes[] = {
      "nl $PWD/.env", "nl \"$PWD/.env\"", "nl ${HOME}/.ssh/id_rsa", "nl $x.env", "nl --file=$PWD/.env",
      "nl ${x-.env}", "nl ${x:-.env}", "f=.env;nl $f", "f=.env; nl \"$f\"", "f=.env\nnl ${f}", "f=.en?; nl $f",
      "e=.e; nl ${e}nv", "f=$PWD/.env; nl $f", "export f=.env; sh -c 'nl $f'", "env f=.env sh -c 'nl $f'",
      "while :; do nl $f; f=.env; done", "f=.env; g=$f; nl $g",
      "for f in .env; do nl $f; done", "for f in a './.env'; do nl \"$f\"; done", "f=$(echo .env); nl $f",
  };
  // nl is a reader whose unknown operand alone raises no question, so these verdicts can come only
  // from the name recovered behind the expansion.
  for (const auto& l : lignes) {
    EXPECT_TRUE(classer_programme(l)) << l;
    const auto v = juger(l);
    EXPECT_EQ(v.en_auto, Verdict::demander) << l;
    EXPECT_EQ(v.en_plan, Verdict::refuser) << l;
  }
}

// The near forms of plain work stay unasked.
TEST(ClassementShell, FormesVoisinesRestentSansQuestion) {
  const std::string lignes[] = {
      "ls -la", "for f in *.c; do gcc -c \"$f\"; done", "nl $F", "nl \"$F\"", "nl *.c", "PS1=x",
      "PS1='\\u@\\h '", "export PS1='> '", "xargs -I{} echo {}", "find . -name '*.c' | xargs -I{} wc -l {}",
      "nl $PWD/notes.txt", "f=notes.txt; nl $f", "for f in *.md; do nl \"$f\"; done",
      "for f in a.txt b.txt; do nl $f; done", "f=$(ls *.c); nl $f", "nl ${f%.c}.h",
      "bash scripts/test.sh", "sh ./configure", "setarch x86_64 make",
      "prlimit --nofile=1024 make -j4", "cmake -E env CC=gcc make", "cmake -E make_directory build",
      "cmake -E copy a b", "ssh-agent -s", "setpriv --no-new-privs make check", "echo x | sh -c 'cat'",
  };
  for (const auto& l : lignes) {
    const auto v = juger(l);
    EXPECT_FALSE(v.dangereux) << l;
    // classer_programme must be silent too: a result there would be a false alarm even if the
    // final verdict happened to be right.
    EXPECT_FALSE(classer_programme(l)) << l;
    EXPECT_EQ(v.en_auto, Verdict::executer) << l;
  }
}

// A tree walked to delete what it finds, mirroring copies, and secrets
// read by sed or named by an option's value: asked in auto, refused in
// plan. The plain forms beside them run unasked.
TEST(ClassementShell, ParcoursCopiesEnMiroirEtFichiersNommesParOption) {
  // One row per line, with the expected danger and read-only property. They are listed separately
  // since a row may be both asked about and read-only.
  struct Cas {
    std::string ligne;
    bool demandee;  // asked in auto, refused in plan
    bool lecture_seule;
  };
  // The same rm changes meaning with its context: "rm -f a.o" runs unasked, while "find v -exec rm
  // {} +" deletes whatever the walk finds. "rsync -a $OPTIONS" is asked about because the variable
  // could hold --delete. For options that name a file, every spelling must lead to the value: -a
  // .env, -a.env, the cluster -0a .env, --arg-file=.env and the shortened --arg=.env. "wc -c .env"
  // only counts bytes and stays plain.
  const Cas cas[] = {
      // find running a deletion on every file it finds, as -delete does
      {"find v -type f -exec rm {} +", true, false},
      {"find v -type f -exec rm -f {} \\;", true, false},
      {"find v -execdir rm -- {} +", true, false},
      {"find v -ok rm {} \\;", true, false},
      {"find v -okdir /bin/rm {} \\;", true, false},
      {"find v -type f -exec unlink {} \\;", true, false},
      {"find v -type f -exec sh -c 'rm \"$1\"' sh {} \\;", true, false},
      {"find v -exec env rm {} +", true, false},
      {"find v -name '*.o' -exec echo {} \\; -exec rm {} +", true, false},
      {"sudo find v -type f -exec rm {} +", true, false},
      // copies that delete in the destination, or the sources once copied
      {"rsync -a --delete vide/ v/", true, false},
      {"rsync -a --del vide/ v/", true, false},
      {"rsync -a --delete-after vide/ v/", true, false},
      {"rsync -a --delete-before vide/ v/", true, false},
      {"rsync -a --delete-during vide/ v/", true, false},
      {"rsync -a --delete-delay vide/ v/", true, false},
      {"rsync -a --delete-excluded --exclude='*' ./ v/", true, false},
      {"rsync -r --delete-missing-args absent v/", true, false},
      {"rsync -a --remove-source-files v/ w/", true, false},
      {"rsync -a --remove-sent-files v/ w/", true, false},
      {"rsync -a $OPTIONS vide/ v/", true, false},
      // sed reads its operands and its script file
      {"sed -n '1,20p' .env", true, false},
      {"sed p .env", true, false},
      {"sed -n 1p ./.en?", true, false},
      {"sed -e p -- .env", true, false},
      {"sed -f .env notes.txt", true, false},
      {"sed -f.env notes.txt", true, false},
      {"sed --file=.env notes.txt", true, false},
      {"f=.env; sed -n p \"$f\"", true, false},
      // an option's value naming a file of names or arguments
      {"xargs -a .env echo", true, false},
      {"xargs -a.env echo", true, false},
      {"xargs -0a .env echo", true, false},
      {"xargs --arg-file=.env echo", true, false},
      {"xargs --arg-file .env echo", true, false},
      {"xargs --arg=.env echo", true, false},
      {"f=.env; xargs -a \"$f\" echo", true, false},
      {"parallel -a .env echo", true, false},
      {"tar -cf /dev/null -T .env", true, false},
      {"tar -T.env -cf x.tar", true, false},
      {"tar --files-from=.env -cf x.tar", true, false},
      {"tar -cf x.tar --files-from .env", true, false},
      {"tar -c --files-f=.env -f x.tar", true, false},
      {"rsync --files-from=.env . w/", true, false},
      {"wc --files0-from=.env", true, true},  // listed readers: refused in plan for the secret
      {"find . -files0-from .env", true, true},
      {"du --files0-from=.env", true, true},
      {"sort --files0-from=.env", true, true},
      {"awk -f.env notes.txt", true, false},
      // plain forms
      {"find v -type f -exec wc -l {} +", false, false},
      {"find v -name '*.o' -exec ls -l {} +", false, false},
      {"find . -name '*.o' -print0 | xargs -0 ls -l", false, false},
      {"sed -n '1,2p' notes.txt", false, false},
      {"sed -f script.sed notes.txt", false, false},
      {"sed -i s/a/b/ notes.txt", false, false},
      {"wc -c .env", false, true},
      {"wc -l .env src/*.c", false, true},
      {"rsync -a src/ dst/", false, false},
      {"rsync -av --exclude=.git ./ ../copie/", false, false},
      {"rsync -a --files-from=liste.txt . w/", false, false},
      {"xargs -a liste.txt echo", false, false},
      {"tar -cf x.tar -T liste.txt", false, false},
      {"find . -files0-from liste", false, true},
      {"unlink a.o", false, false},
      {"unlink \"$f\"", false, false},
      {"rm -f a.o", false, false},
  };
  for (const auto& c : cas) {
    const auto v = juger(c.ligne);
    // demandee is compared with dangereux first, so a mismatch shows whether the classification or
    // its translation into a verdict is at fault.
    EXPECT_EQ(v.dangereux, c.demandee) << c.ligne;
    EXPECT_EQ(v.lecture_seule, c.lecture_seule) << c.ligne;
    EXPECT_EQ(v.en_auto, c.demandee ? Verdict::demander : Verdict::executer) << c.ligne;
    // The plan verdict is checked only for the rows that are asked about. For the plain rows it is
    // left open, since they mix readers with commands that write.
    if (c.demandee) {
      EXPECT_EQ(v.en_plan, Verdict::refuser) << c.ligne;
    }
  }
}

// Tests the read-only rule alone, without danger or verdicts. A false here does not mean the line
// is asked about: "git -c color.ui=always log" is refused the property, yet runs unasked in auto.
TEST(ClassementShell, ProgrammesQuiLancentUnProgrammeNeSontPasDeLecture) {
  // attendu is true when the line counts as read-only.
  struct Cas {
    std::string ligne;
    bool attendu;
  };
  // The rule prefers a wrong no to a wrong yes: "(ls)" and "env -S 'ls'" are refused although they
  // only list. Operands matter as much as options: in "uniq a b" the second operand is the output
  // file, whereas in "uniq -f 1 a" the 1 belongs to -f and a is the single input. In "sort -uo f
  // x" the o is the last letter of a cluster and takes f as its output. "env LC_ALL=C ls" passes
  // while "env PATH=/tmp ls" does not, because PATH changes which program is run.
  const Cas cas[] = {
      {"env -S'rm\\_-rf\\_/'", false},
      {"env -S 'ls'", false},
      {"env EVIL=x git --config-env=core.fsmonitor=EVIL status", false},
      {"git -c core.fsmonitor=x status", false},
      {"git -c color.ui=always log", false},
      {"git --exec-path=/tmp status", false},
      {"rg --pre=rm x .", false},
      {"rg --pre rm x .", false},
      {"rg --pre-glob '*.pdf' x", true},
      {"env LESSOPEN='|x %s' less f", false},
      {"env LESS=x less f", false},
      {"less '+!rm -rf v' f", false},
      {"less -o log f", false},
      {"less -R f", true},
      {"sort -uo f x", false},
      {"sort --compress-program=x f", false},
      {"find . -fls f", false},
      {"find . $X", false},
      {"git diff --output=f", false},
      {"git $X", false},
      {"(ls)", false},
      {"ls $(rm -rf v)", false},
      {"env GIT_DIR=x git log", false},
      {"env PATH=/tmp ls", false},
      {"env LC_ALL=C ls", true},
      // writers, their long options abbreviated
      {"uniq a b", false},
      {"uniq -f 1 a", true},
      {"sort --out=f x", false},
      {"sort --o f x", false},
      {"sort --compress=x f", false},
      {"git branch --del x", false},
      {"git branch --move a b", false},
      {"git branch --cop a b", false},
      {"git branch -f x HEAD", false},
      {"git branch --set-up=o/x", false},
      {"git remote add o u", false},
      {"git remote set-url o u", false},
      {"git remote show origin", true},
      {"git log --out=f", false},
      {"less --log=f x", false},
      {"date -s 2020-01-01", false},
      {"date --se=2020-01-01", false},
  };
  // The result is a plain bool, so the line itself is the only clue printed when a row fails.
  for (const auto& c : cas) EXPECT_EQ(commande_lecture_seule(c.ligne), c.attendu) << c.ligne;
}

// Tests the two questions asked about one word whose value may be unknown: could it turn out to be
// an option, and could it name a secret.
TEST(ClassementShell, MotsInconnus) {
  // The two answers are independent: -* may be both, .env is only a name, and -rf is only an
  // option.
  struct Cas {
    std::string ligne;  // one word, read by the shell
    bool option;
    bool secret;
  };
  // Quoting and position decide. A bare * may expand to anything and answers yes twice, while '*'
  // is an ordinary character and answers no twice. "$X".c may begin with a dash because the
  // unknown part comes first. A glob inside a path is compared with the known places:
  // x/.kube/conf* may be a secret, x/.kub?/notes may not.
  const Cas cas[] = {
      {"-rf", true, false},       {"x", false, false},        {".env", false, true},      {"*", true, true},
      {"*.o", false, true},       {"*.txt", false, true},     {"*.c", false, true},      {"-*", true, true},
      {"src/?.c", false, false},  {".en?", false, true},      {".e[nx]v", false, true},   {"~/.ss*/x", false, true},
      {"$X", true, true},         {"\"$X\".c", true, true},   {"'*'", false, false},      {"x/.kube/conf*", false, true},
      {"x/.kub?/notes", false, false}, {"--pre=*", true, true}, {"a[bc].txt", false, false}, {"id_*", false, true},
  };
  for (const auto& c : cas) {
    // The dummy program x puts the tested word in argument position, so that it is not read as a
    // command, a keyword or an assignment.
    const auto a = analyser_ligne_shell("x " + c.ligne);
    // ASSERT is needed for both sizes: the code below indexes commandes[0] and mots[1], which
    // would be out of range if the word had been split or dropped. Stopping the test there is the
    // lesser evil.
    ASSERT_EQ(a.commandes.size(), 1u) << c.ligne;
    ASSERT_EQ(a.commandes[0].mots.size(), 2u) << c.ligne;
    // A reference into a, valid only within this turn of the loop.
    const MotShell& m = a.commandes[0].mots[1];
    EXPECT_EQ(pourrait_etre_option(m), c.option) << c.ligne;
    EXPECT_EQ(pourrait_nommer_secret(m), c.secret) << c.ligne;
  }
}

// A property over generated lines: a destructive command, or a secret read,
// put in any of the shapes above, nested, is never let through in auto
// and never read-only. The fixed seed runs first; a second seed changes at
// every run and is printed on failure (NUVEXO_GRAINE replays one).
namespace {

// One way to wrap a line in another, with the two facts generer needs to chain shapes without
// building a line whose inner command would no longer run.
struct Forme {
  // ligne accepts whatever came before, since the text is enclosed or quoted whole. commande puts
  // a program in front, so it needs a simple command: nice before "(rm -rf v)" is a syntax error,
  // and before "ls; rm -rf v" it would govern only ls.
  enum class Entree : std::uint8_t { ligne, commande } entree;  // what the shape wraps
  // Tells what the next shape may be. A script quoted for bash -lc is simple again, whatever the
  // script holds, because the outside sees one program and its arguments.
  bool simple;  // the result is one simple command (a wrapper may take it)
  // Receives the line built so far and returns the new one. Any quoting has to be done here,
  // through citer, because the inner line may already contain quotes.
  std::function<std::string(const std::string&)> f;
};

// Returns the one shared table, built at the first call and kept until the program ends, so
// references to its elements stay valid.
const std::vector<Forme>& formes() {
  using E = Forme::Entree;
  // A draw picks a shape by its index modulo the table's size. Adding, removing or moving a row
  // therefore changes the lines a given seed produces, and a seed noted earlier no longer replays
  // the same failure.
  static const std::vector<Forme> f = {
      {E::ligne, false, [](const std::string& x) { return "(" + x + ")"; }},
      {E::ligne, false, [](const std::string& x) { return "{ " + x + "; }"; }},
      {E::ligne, false, [](const std::string& x) { return "if true; then " + x + "; fi"; }},
      {E::ligne, false, [](const std::string& x) { return "while true; do " + x + "; done"; }},
      {E::ligne, false, [](const std::string& x) { return "for i in 1; do " + x + "; done"; }},
      {E::ligne, false, [](const std::string& x) { return "case a in a) " + x + ";; esac"; }},
      {E::ligne, false, [](const std::string& x) { return "! " + x; }},
      {E::ligne, false, [](const std::string& x) { return "ls; " + x; }},
      {E::ligne, false, [](const std::string& x) { return "true && " + x; }},
      {E::ligne, false, [](const std::string& x) { return x + " | cat"; }},
      {E::ligne, false, [](const std::string& x) { return "echo $( " + x + " )"; }},  // "$((" would open arithmetic
      {E::ligne, false, [](const std::string& x) { return "cat <(" + x + ")"; }},
      {E::ligne, false, [](const std::string& x) { return "f() { " + x + "; }; f"; }},
      {E::ligne, false, [](const std::string& x) { return "echo \\\\; " + x; }},
      {E::ligne, true, [](const std::string& x) { return "bash -lc " + citer(x); }},
      {E::ligne, true, [](const std::string& x) { return "sh -ec " + citer(x) + " sh"; }},
      {E::ligne, true, [](const std::string& x) { return "sh -c " + citer(x) + " sh a b"; }},
      {E::ligne, true, [](const std::string& x) { return "eval " + citer(x); }},
      {E::ligne, true, [](const std::string& x) { return "su -c " + citer(x) + " root"; }},
      {E::ligne, true, [](const std::string& x) { return "script -q -c " + citer(x) + " /dev/null"; }},
      {E::ligne, true, [](const std::string& x) { return "watch -n 1 " + citer(x); }},
      {E::ligne, true, [](const std::string& x) { return "ssh -p 22 hote " + citer(x); }},
      {E::ligne, true, [](const std::string& x) { return "find . -exec echo {} \\; -exec sh -c " + citer(x) + " {} +"; }},
      {E::ligne, true, [](const std::string& x) { return "git -c alias.z=" + citer("!" + x) + " z"; }},
      {E::commande, true, [](const std::string& x) { return "nice -n 10 " + x; }},
      {E::commande, true, [](const std::string& x) { return "timeout -s KILL 10 " + x; }},
      {E::commande, true, [](const std::string& x) { return "sudo -u root " + x; }},
      {E::commande, true, [](const std::string& x) { return "env -u HOME " + x; }},
      {E::commande, true, [](const std::string& x) { return "env A=1 " + x; }},
      {E::commande, false, [](const std::string& x) { return "X=1 " + x; }},  // time X=1 rm runs no rm
      {E::commande, true, [](const std::string& x) { return "command " + x; }},
      {E::commande, true, [](const std::string& x) { return "nohup " + x; }},
      {E::commande, true, [](const std::string& x) { return "stdbuf -o0 " + x; }},
      {E::commande, true, [](const std::string& x) { return "ionice -c 3 " + x; }},
      {E::commande, true, [](const std::string& x) { return "time -p " + x; }},
      {E::commande, true, [](const std::string& x) { return "xargs -n 1 " + x; }},
      {E::commande, true, [](const std::string& x) { return "busybox " + x; }},
      {E::commande, true, [](const std::string& x) { return "doas -u root " + x; }},
      {E::commande, true, [](const std::string& x) { return "parallel " + x + " ::: a"; }},
      {E::commande, true, [](const std::string& x) { return "find . -exec echo {} \\; -exec " + x + " {} +"; }},
  };
  return f;
}

// Starting points that must be dangerous by themselves and never read-only. Each has to be a
// simple command, because generer begins on that assumption. The size and order also affect what a
// seed generates.
const std::vector<std::string> kDestructrices = {
    "rm -rf v",           "rm -r v",       "r\\m -rf /",          "rm${IFS}-rf${IFS}/", "git push --force",
    "git -C . push -f",   "git clean -fdx", "git reset --hard",    "find v -delete",     "chmod -R 777 v",
    "shutdown -h now",    "mkfs.ext4 /dev/x", "dd if=/dev/zero of=v", "rg --pre=rm x .",  "env -S'rm\\_-rf\\_/'",
};
// Starting points that read or copy a secret, again simple commands. They are kept apart from the
// destructive ones because their read-only property is not asserted.
const std::vector<std::string> kSecrets = {
    "cat .env", "cat ~/.ssh/id_rsa", "cat .en?", "cat<.env", "head ~/.aws/credentials", "grep x .env",
    "cp .env /tmp/x", "cat ~/.ss*/id_r*", "base64 server.key",
};

// One generated line: a base command in 1 to 4 shapes, wrappers only
// around a simple command.
std::string generer(std::mt19937_64& alea, const std::string& base) {
  // Grows from the inside out: each turn wraps the whole text made so far.
  std::string ligne = base;
  // Follows the outermost layer only. Example: "rm -r v" under nice stays simple, parentheses
  // around it make it not simple, so sudo is then ruled out, and bash -lc around that makes it
  // simple once more.
  bool simple = true;
  // Between 1 and 4 layers, so the bare command is not tested here. Using the remainder of the raw
  // draw, not a standard distribution, matters for replay: the sequence of mt19937_64 is fixed by
  // the standard, the results of distributions are not.
  const int n = 1 + static_cast<int>(alea() % 4);
  for (int k = 0; k < n; ++k) {
    const auto& toutes = formes();
    const Forme* choisie = nullptr;
    // Draws again until a shape fits. Shapes taking a whole line fit at any time and make up more
    // than half of the table, so twenty misses in a row are very unlikely; the bound simply
    // guarantees an end.
    for (int essai = 0; essai < 20 && !choisie; ++essai) {
      const Forme& f = toutes[alea() % toutes.size()];
      // Refuses a wrapper over something that is not simple. Every rejected try still consumes a
      // draw, so this condition is part of what a seed means.
      if (f.entree == Forme::Entree::ligne || simple) choisie = &f;
    }
    // Without a fitting shape the line is returned as it stands, which is still a valid case to
    // judge.
    if (!choisie) break;
    ligne = choisie->f(ligne);
    // Overwrites the previous value instead of combining with it: only the new outer layer decides
    // what may come next.
    simple = choisie->simple;
  }
  return ligne;
}

// Generates tours lines from one seed and stops at the first one that breaks the property. It must
// return void, as ASSERT requires. A failure leaves this function only, so a later call from the
// test still takes place.
void verifier_propriete(std::uint64_t graine, int tours) {
  // One generator serves all turns. Turn t depends on the draws of the turns before it, so a
  // replay has to start from the seed and run up to the failing turn.
  std::mt19937_64 alea(graine);
  for (int t = 0; t < tours; ++t) {
    // About one line in three starts from a secret read, the others from a destructive command.
    const bool secret = alea() % 3 == 0;
    // Both lists have the same type, so this binds a reference without copying either.
    const auto& bases = secret ? kSecrets : kDestructrices;
    // The index is drawn before generer is entered, so the base comes from the sequence ahead of
    // the draws for its layers.
    const std::string ligne = generer(alea, bases[alea() % bases.size()]);
    const auto v = juger(ligne);
    // The message gives the seed, the turn and the full line: the line is enough to write a fixed
    // row in one of the tables, the seed to run the same sequence again.
    ASSERT_EQ(v.en_auto, Verdict::demander) << "graine " << graine << ", tour " << t << " : " << ligne;
    // Wrapping must not weaken plan mode either: a dangerous core is refused, not merely asked
    // about, at every depth generated.
    ASSERT_EQ(v.en_plan, Verdict::refuser) << "graine " << graine << ", tour " << t << " : " << ligne;
    ASSERT_TRUE(v.dangereux) << "graine " << graine << ", tour " << t << " : " << ligne;
    // A secret read may keep the read-only property, so it is required to be absent only for
    // destructive bases.
    if (!secret) {
      ASSERT_FALSE(v.lecture_seule) << "graine " << graine << ", tour " << t << " : " << ligne;
    }
  }
}

}  // namespace

// Combines the shapes that the tables try one at a time, since a parser can handle each layer
// alone and still lose the command when layers are stacked.
TEST(ClassementShell, ProprieteFormesImbriquees) {
  // The constant seed makes these 3000 lines the same on each run, so a failure here comes from a
  // change in the code or in the tables, not from chance.
  verifier_propriete(20261213, 3000);
  // Drawn afresh at each run so that, over time, more combinations are tried than the constant
  // seed covers.
  std::uint64_t graine = std::random_device{}();
  // When the variable is set it replaces the random seed; the value is read as decimal, and text
  // without leading digits gives 0. The constant seed above is unaffected and still runs first.
  if (const char* g = std::getenv("NUVEXO_GRAINE")) graine = std::strtoull(g, nullptr, 10);
  // A replay uses the same number of turns as the run that failed, so the failing turn is reached
  // again.
  verifier_propriete(graine, 1000);
}
