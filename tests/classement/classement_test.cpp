/*
 * Feeds literal command lines to the functions that split them into words, spot a dangerous
 * command and recognise one that only reads. Each test holds a table of inputs with the expected
 * answer and loops over it, streaming the label or the input so a failure names its row; EXPECT
 * rather than ASSERT lets the remaining rows run. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "classement/jugement.hpp"
#include "outils/modes.hpp"
#include "platform/platform.hpp"

namespace {

// Segments as «word» lists separated by " | ", to compare in one string.
std::string decrire(const std::vector<std::vector<std::string>>& segments) {
  std::string out;
  for (const auto& s : segments) {
    // The separator depends on the text so far, not on the segment's index, so an empty segment in
    // front leaves no trace: {{}, {a}} prints as «a», whereas {{a}, {}} prints as «a» followed by
    // a bare bar.
    if (!out.empty()) out += " | ";
    // The inner parentheses make a std::string first; without them two character pointers would be
    // added, which does not compile. An empty word still prints as «», which keeps it distinct
    // from no word.
    for (std::size_t i = 0; i < s.size(); ++i) out += (i ? " " : "") + ("«" + s[i] + "»");
  }
  // No segments and a single empty segment both give an empty string, so the blank-line row cannot
  // tell them apart.
  return out;
}

}  // namespace

TEST(Classement, DecoupageDUneLigne) {
  struct Cas {
    std::string nom;
    std::string ligne;
    std::string attendu;
  };
  const Cas cas[] = {
      // quotes
      {"guillemets", "echo \"a;b\" 'c d'", "«echo» «a;b» «c d»"},
      {"mot vide cité", "echo '' \"\"", "«echo» «» «»"},
      {"guillemets collés", "a\"b c\"d", "«ab cd»"},
      {"guillemet non fermé", "echo 'a b", "«echo» «a b»"},
      {"échappements entre doubles", R"(echo "a\"b\\c\d")", R"(«echo» «a"b\c\d»)"},
      {"rien d'échappé entre simples", R"(echo 'a\'b)", R"(«echo» «a\b»)"},
      // escapes
      {"espace échappée", R"(cat a\ b)", "«cat» «a b»"},
      {"séparateur échappé", R"(find . -exec rm {} \;)", "«find» «.» «-exec» «rm» «{}» «;»"},
      {"chemin Windows", R"(type C:\Users\x)", R"(«type» «C:\Users\x»)"},
      {"antislash final", "echo a\\", R"(«echo» «a\»)"},
      // separators
      {"et", "a && b", "«a» | «b»"},
      {"point-virgule vide", "ls; ; pwd", "«ls» | «pwd»"},
      {"barres", "a || b | c", "«a» | «b» | «c»"},
      {"saut de ligne", "a\nb", "«a» | «b»"},
      {"séparateur en tête", "; ls", "«ls»"},
      {"redirection 2>&1", "make 2>&1 | tee log", "«make» «2>» «1» | «tee» «log»"},
      // white space
      {"blancs Unicode", "a\tb\u00a0c\u3000d\re", "«a» «b» «c» «d» «e»"},
      {"autres caractères", "echo $(id) <f >g `x`", "«echo» «$(id)» «<f» «>g» «`x`»"},
      {"ligne vide", "   ", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(decrire(decouper_ligne_commande(c.ligne)), c.attendu) << c.nom;
}

TEST(Classement, OptionRecursive) {
  struct Cas {
    std::string mot;
    bool attendu;
  };
  // Short options may be clustered in either case, but one character that is not a letter rejects
  // the word: -rf passes, -r1 does not. The long form must be complete, so --r fails.
  const Cas cas[] = {
      {"-r", true},  {"-rf", true},   {"-fR", true},  {"--recursive", true}, {"--RECURSIVE", true},
      {"-r1", false}, {"--r", false}, {"-", false},   {"-f", false},         {"r", false},
  };
  for (const auto& c : cas) EXPECT_EQ(option_recursive(c.mot), c.attendu) << c.mot;
}

TEST(Classement, CommandesDangereuses) {
  struct Cas {
    std::string ligne;
    bool attendu;
  };
  // Rows come in near pairs that differ by the one word deciding the answer: format D: against
  // format x, or -comm, a prefix of -Command, against -commandx, which is not. A quoted rm is
  // harmless as an argument of echo but counts after bash -c, where the word is itself a command
  // line. Git push without force is false here, yet it is not read-only either.
  const Cas cas[] = {
      // rm, chmod, chown, chgrp
      {"rm -rf build", true},
      {"rm -R x", true},
      {"rm --recursive x", true},
      {"rm -f x", false},
      {"RM.EXE -Rf x", true},
      {"chmod -R 777 /", true},
      {"chown --recursive a /x", true},
      {"chgrp -r g x", true},
      {"chmod 600 f", false},
      // rd, rmdir, del, erase
      {"rd /s /q C:\\x", true},
      {"rmdir -Recurse x", true},
      {"del /S x", true},
      {"erase x", false},
      // ri, remove-item
      {"Remove-Item -Recurse x", true},
      {"ri -rec x", true},
      {"Remove-Item -r x", true},  // -r is a prefix of -Recurse
      {"Remove-Item -r -Force x", true},
      {"ri -r -fo x", true},
      // dd
      {"dd", false},
      {"dd if=a of=b", true},
      {"dd --help", false},
      // format, cipher, vssadmin
      {"format D:", true},
      {"format x", false},
      {"cipher /w:C", true},
      {"cipher /e x", false},
      {"vssadmin delete shadows /all", true},
      {"vssadmin shadows delete", true},
      {"vssadmin list shadows", false},
      // always
      {"diskpart", true},
      {"bcdedit /set x", true},
      {"shutdown -h now", true},
      {"poweroff", true},
      {"reboot", true},
      {"halt", true},
      {"mkfs.ext4 /dev/sda1", true},
      {"mkfs", true},
      {"mkf", false},
      // git
      {"git push origin main", false},
      {"git push -f", true},
      {"git push --force-with-lease", true},
      {"git reset --hard", true},
      {"git reset HEAD~1", false},
      // find
      {"find . -delete", true},
      {"find . -exec rm -rf {} \\;", true},
      {"find . -exec rm -rf {} \\; -name x", true},
      {"find . -exec echo {} + -name x", false},
      {"find . -name x", false},
      // wrappers
      {"sudo -E rm -rf /", true},
      {"sudo -u root rm -rf /", true},  // sudo's own option values are skipped (the plain rule took root as the program)
      {"timeout 30s rm -rf x", true},
      {"timeout 1.5 rm -rf x", true},
      {"timeout --signal=KILL 10 rm -rf x", true},
      {"env FOO=1 rm -r x", true},
      {"env rm -rf /", true},
      {"nice rm -rf x", true},
      {"xargs rm -rf", true},
      {"command rm -r x", true},
      {"stdbuf -o0 rm -r x", true},
      {"builtin exec nohup doas rm -r x", true},
      {"time ls", false},
      // shells
      {"bash -c 'rm -rf /'", true},
      {"bash -c rm -rf /", true},
      {"bash -lc 'rm -rf /'", true},  // combined shell flags holding c (the plain rule saw only an exact -c)
      {"sh -c 'ls; rm -rf x'", true},
      {"zsh -c 'ls'", false},
      {"bash -c", false},
      {"cmd /c \"rd /s /q x\"", true},
      {"cmd /c del /s x", true},
      {"cmd /C rd /s x", true},
      {"cmd /c", false},
      {"cmd /q dir", false},
      {"powershell -Command 'Remove-Item -Recurse C:\\x'", true},
      {"pwsh -c rm -r x", true},
      {"pwsh -comm 'ri -rec x'", true},
      {"powershell -commandx 'ri -rec x'", false},
      // several segments
      {"ls && rm -rf x", true},
      {"echo 'rm -rf /'", false},
      {"", false},
  };
  // The 0 is the nesting depth at which judging starts.
  for (const auto& c : cas) EXPECT_EQ(commande_dangereuse(c.ligne, 0), c.attendu) << c.ligne;
}

// What wrappers and shells nest past the classifier's depth is not looked
// at: it counts as dangerous rather than harmless.
TEST(Classement, ProfondeurMaximale) {
  struct Cas {
    std::string ligne;
    bool attendu;
  };
  // Each wrapper or shell adds one level, starting from 0. In the last row three bash and one sh
  // put ls at depth 4, still within reach once each layer of quotes is removed. These rows spell
  // the limit out, so changing kProfondeurMax means rewriting them; the checks after the loop
  // follow the constant.
  const Cas cas[] = {
      {"sudo sudo sudo sudo rm -rf /", true},
      {"sudo sudo sudo sudo ls", false},       // ls seen at depth 4
      {"sudo sudo sudo sudo sudo rm -rf /", true},
      {"sudo sudo sudo sudo sudo ls", true},   // ls at depth 5 is not seen
      {"sudo sudo sudo sudo sudo", false},     // nothing left past the last wrapper
      {"bash -c \"bash -c 'bash -c \\\"sh -c ls\\\"'\"", false},
  };
  // Just the last row contains a ', so the sudo rows are checked on every platform.
  for (const auto& c : cas) {
    // cmd takes no ' for a quote: on Windows the program gets a word with a
    // stray quote, which cannot be followed, and the line is asked.
    if (plateforme::shell_cmd() && c.ligne.find('\'') != std::string::npos) continue;
    EXPECT_EQ(commande_dangereuse(c.ligne, 0), c.attendu) << c.ligne;
  }
  const std::vector<std::string> ls = {"ls"};
  // The limit is exclusive: the same harmless word is judged one level below it and counts as
  // dangerous on reaching it.
  EXPECT_FALSE(classer_commande(ls, kProfondeurMax - 1));
  EXPECT_TRUE(classer_commande(ls, kProfondeurMax));
  // Emptiness has to be tested before depth, otherwise five bare sudo would be reported as
  // dangerous.
  EXPECT_FALSE(classer_commande(std::vector<std::string>{}, kProfondeurMax));
  EXPECT_FALSE(commande_dangereuse("", kProfondeurMax));
}

TEST(Classement, SuiteApresLeMarqueur) {
  struct Cas {
    std::string nom;
    std::vector<std::string> arguments;
    std::size_t marqueur;
    bool attendu;
  };
  // The marker is the index of /c or -c among the arguments, program name excluded, and only what
  // follows it is judged. A single word after it is a whole line still to be split; several are
  // the command's own words. With {"/c"} and marker 0 nothing follows, which must give false. The
  // upper-case row requires the function to ignore case itself.
  const Cas cas[] = {
      {"une ligne citée", {"/c", "del /s x"}, 0, true},
      {"une ligne citée inoffensive", {"/c", "dir /s"}, 0, false},
      {"plusieurs mots", {"/c", "del", "/s", "x"}, 0, true},
      {"rien après", {"/c"}, 0, false},
      {"marqueur plus loin", {"-l", "-c", "rm -rf x"}, 1, true},
      {"mots tels que tapés", {"-c", "RM", "-RF", "x"}, 0, true},
  };
  for (const auto& c : cas) EXPECT_EQ(classer_suite_commande(c.arguments, c.marqueur, 0), c.attendu) << c.nom;
}

TEST(Classement, LectureSeule) {
  struct Cas {
    std::string ligne;
    bool attendu;
  };
  // False means not known to be read-only, which is weaker than dangerous. Every segment must
  // qualify and there must be at least one: empty ones in ls ;; pwd & are skipped, but a lone ;
  // fails. Redirections, substitutions and newlines reject the line. Unlike the danger check, case
  // counts, so LS fails. A directory before / is ignored, while the Windows path is refused.
  const Cas cas[] = {
      {"ls -la | grep x", true},
      {"git status", true},
      {"git -C . status", false},
      {"git log --oneline", true},
      {"git", false},
      {"git push", false},
      {"git branch -a", true},
      {"git branch -D x", false},
      {"git config --get user.name", true},
      {"git config user.name y", false},
      {"find . -name x", true},
      {"find . -fprintf f x", false},
      {"find . -exec cat {} ;", false},
      {"find . -okdir x", false},
      {"sort -o f x", false},
      {"sort --output=f x", false},
      {"sort -r x", true},
      {"env", true},
      {"env FOO=1", false},
      {"printenv HOME", true},
      {"printenv A=1", false},
      {"cat a > b", false},
      {"cat < a", false},
      {"echo `id`", false},
      {"echo $(id)", false},
      {"echo ${HOME}", false},
      {"ls\npwd", false},
      {"LS", false},
      {"/usr/bin/ls", true},
      {"C:\\bin\\ls.exe", false},
      {"ls; rm x", false},
      {";", false},
      {"  ", false},
      {"ls ;; pwd &", true},
      {"echo 'a | rm -rf x'", false},  // quotes are not considered here
      // env runs what follows it
      {"env rm -rf /", false},
      {"env FOO=1 ls", true},
      {"env -i FOO=1 git status", true},
      {"env -u FOO ls", false},  // FOO is taken as the program
      {"env env ls", true},
  };
  for (const auto& c : cas) EXPECT_EQ(commande_lecture_seule(c.ligne), c.attendu) << c.ligne;
}

TEST(Classement, ProgrammesDeLecture) {
  // A name dropped from the classifier's list fails here, but one added to it goes unnoticed until
  // it is added here too.
  const char* noms[] = {"ls",   "cat",   "head",     "tail", "grep",     "egrep",   "fgrep",    "rg",
                        "find", "pwd",   "wc",       "tree", "du",       "df",      "file",     "stat",
                        "which", "whoami", "date",   "uname", "id",      "hostname", "sort",    "uniq",
                        "cut",  "nl",    "diff",     "basename", "dirname", "realpath", "readlink", "echo",
                        "printf", "true", "less",    "more", "env",      "printenv", "ps"};
  // env is judged by the program it runs (ls here), the others by themselves.
  for (const std::string n : noms) EXPECT_TRUE(commande_lecture_seule(n + (n == "env" ? " ls" : " x"))) << n;
  // These can write files or start other programs, so even a harmless-looking argument must not
  // make them read-only.
  for (const char* n : {"rm", "cp", "mv", "python", "curl", "tee", "sed", "awk", "xargs"})
    EXPECT_FALSE(commande_lecture_seule(std::string(n) + " x")) << n;
}
