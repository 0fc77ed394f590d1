#include "classement/jugement.hpp"
#include "classement/lecture_cmd.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "classement/budget_jugement.hpp"
#include "classement/disque.hpp"
#include "outils/evaluation.hpp"
#include "outils/modes.hpp"
#include "classement/verdicts_commande.hpp"
#include "platform/platform.hpp"

namespace {

// Each command as its text between «» (blanks folded), its second-reading
// level before a ':', its redirection targets as >«target»; " !incertain"
// at the end.
std::string decrire(const LectureCmd& l) {
  std::string out;
  for (const auto& c : l.commandes) {
    if (!out.empty()) out += " | ";
    if (c.niveau) out += std::to_string(c.niveau) + ":";
    std::string texte;
    for (char x : c.texte)
      if (x != ' ' || (!texte.empty() && texte.back() != ' ')) texte += x;
    if (!texte.empty() && texte.back() == ' ') texte.pop_back();
    out += "«" + texte + "»";
    for (const auto& cible : c.cibles) out += " >«" + cible + "»";
  }
  if (l.incertain) out += " !incertain";
  return out;
}

}  // namespace

TEST(LectureCmd, CommandesVuesCommeCmdLesLit) {
  struct Cas {
    std::string nom;
    std::string ligne;
    std::string attendu;
  };
  const Cas cas[] = {
      {"simple", "rd /s /q x", "«rd /s /q x»"},
      {"séparateurs", "echo a & dir && type f || ver", "«echo a» | «dir» | «type f» | «ver»"},
      {"saut de ligne", "echo a\nrd x", "«echo a» | «rd x»"},
      {"retour chariot ôté", "r\rd x", "«rd x»"},
      {"carets", "^r^d /s ^& x", "«rd /s & x»"},
      {"caret final", "dir^", "«dir»"},
      {"guillemets gardent & et ^", "echo \"a & b ^c\" & ver", "«echo \"a & b ^c\"» | «ver»"},
      {"caret avant un guillemet", "echo ^\"a & ver", "«echo \"a» | «ver»"},
      {"redirections", "type a >b 2>>c <d 2>&1", "«type a» >«b» >«c» >«d»"},
      {"redirection en tête", ">nul rd x", "«rd x» >«nul»"},
      {"chiffre collé n'est pas un descripteur", "echo a2>x", "«echo a2» >«x»"},
      {"bloc", "(rd x & dir) & ver", "«rd x» | «dir» | «ver»"},
      {"bloc imbriqué", "((rd x))", "«rd x»"},
      {"parenthèse fermante hors bloc", "echo a) & ver", "«echo a)» | «ver»"},
      {"parenthèse fermante dans un bloc", "(echo (a)) & ver", "«echo (a» | «)» | «ver» !incertain"},
      {"bloc redirigé", "(dir) >f", "«dir» | «» >«f»"},
      {"si existe", "if exist x rd /s /q x", "«rd /s /q x»"},
      {"si non, /i, comparaison", "if /i not a==B rd x", "«rd x»"},
      {"si comparaison espacée", "if \"a b\" == c rd x", "«rd x»"},
      {"si opérateur", "if 1 GEQ 2 rd x", "«rd x»"},
      {"si bloc sinon bloc", "if exist x (dir) else (rd x)", "«dir» | «rd x»"},
      {"sinon après une commande simple", "if exist x echo a else rd x", "«echo a else rd x»"},
      {"si sans comparaison : refusé", "if a=b rd x & ver", "«ver»"},
      {"si de sh : refusé", "if [ -f x ]; then rd x; fi & ver", "«ver»"},
      {"for de sh : refusé", "for f in *.c; do rd x; done & ver", "«ver»"},
      {"document en ligne de sh : refusé", "cat > f <<EOF & ver", "«ver»"},
      {"si sans commande", "if exist x", " !incertain"},
      {"tube", "echo y| rd /s x", "«echo y» | «rd /s x»"},
      {"tube relu", "echo y| r^^d /s x", "«echo y» | «r^d /s x» | 1:«rd /s x»"},
      {"call", "call rd /s x", "«call rd /s x» | 1:«rd /s x»"},
      {"call double carets", "call r^^d x", "«call r^d x» | 1:«rd x»"},
      {"call et carets cités : doublés ou non", "call cmd /c \"r^d x\"",
       "«call cmd /c \"r^d x\"» | 1:«cmd /c \"r^^d x\"» | 2:«\"r^^d x\"» | 2:«r^d x» | 1:«cmd /c \"r^d x\"» | 2:«\"r^d x\"» | 2:«rd x»"},
      {"start", "start \"t\" /b /wait rd x", "«start \"t\" /b /wait rd x» | 1:«\"t\" /b /wait rd x» | 1:«rd x»"},
      {"start /d", "start /d c: rd x", "«start /d c: rd x» | 1:«c: rd x» | 1:«rd x»"},
      {"cmd /c", "cmd /c r^^d x", "«cmd /c r^d x» | 1:«rd x»"},
      {"forfiles", "forfiles /m *.o /c \"cmd /c del @file\"", "«forfiles /m *.o /c \"cmd /c del @file\"» | 1:«cmd /c del @file» | 2:«del @file»"},
      {"forfiles et caractère codé", "forfiles /c \"cmd /c 0x72d x\"", "«forfiles /c \"cmd /c 0x72d x\"» !incertain"},
      {"cmd /q/c collé", "cmd/q/c\"rd x\"", "«cmd/q/c\"rd x\"» | 1:«\"rd x\"» | 1:«rd x»"},
      {"variable", "echo %PATH%", "«echo %PATH%» !incertain"},
      {"un seul pour cent", "echo 100%", "«echo 100%»"},
      {"expansion retardée", "echo a!", "«echo a!» !incertain"},
      {"for", "for %i in (a) do rd %i", "«for %i in (a) do rd %i» !incertain"},
      {"mots-clés avec carets", "^I^f exist x rd x & ^f^or %i in (a) do rd %i", "«rd x» | «for %i in (a) do rd %i» !incertain"},
      {"caret avant un saut de ligne", "r^\nd x", "«rd x» !incertain"},
      {"bloc non fermé", "(rd x", "«rd x» !incertain"},
      {"parenthèse en tête", ") & rd x", "«rd x» !incertain"},
      {"redirection sans cible : refusée", "dir > & ver", "«ver»"},
      {"redirection sans cible dans un bloc : refusée", "(rd x >) & ver", "«ver»"},
      {"redirection avant une autre : refusée", "rd x > <f & ver", "«ver»"},
      // cmd passes over , ; = before a target and takes ( and ) into it:
      // the statement runs (under wine, rd deletes x)
      {"cible après une virgule", "r^d /s /q x >,f", "«rd /s /q x» >«f» !incertain"},
      {"cible après un égal", "rd /s /q x >=f", "«rd /s /q x» >«f» !incertain"},
      {"cible après un point-virgule", "rd /s /q x 2>;f", "«rd /s /q x» >«f» !incertain"},
      {"cible parenthèse", "rd /s /q x >(", "«rd /s /q x» >«(» !incertain"},
      {"cible parenthèse et apostrophe", "r^d /s /q x '>('", "«rd /s /q x '» >«('» !incertain"},
      {"cible parenthèse fermante hors bloc", "rd /s /q x >)", "«rd /s /q x» >«)» !incertain"},
      {"cible virgule échappée", "rd /s /q x >^,f", "«rd /s /q x» >«,f» !incertain"},
  };
  for (const auto& c : cas) EXPECT_EQ(decrire(lire_ligne_cmd(c.ligne)), c.attendu) << c.nom;
}

TEST(LectureCmd, BornesDeLecture) {
  // Deep nesting and chains of second readings are not followed: the line
  // is uncertain, and reading it neither exhausts the stack nor takes long.
  EXPECT_TRUE(lire_ligne_cmd(std::string(100000, '(') + "dir" + std::string(100000, ')')).incertain);
  std::string appels;
  for (int i = 0; i < 10; ++i) appels += "call ";
  EXPECT_TRUE(lire_ligne_cmd(appels + "dir").incertain);
  std::string debuts;
  for (int i = 0; i < 40; ++i) debuts += "start \"\" /d x ";
  EXPECT_TRUE(lire_ligne_cmd(debuts + "dir").incertain);
  std::string tubes = "dir";
  for (int i = 0; i < 200; ++i) tubes += " | m^^ore";
  EXPECT_TRUE(lire_ligne_cmd(tubes).incertain);
  EXPECT_FALSE(lire_ligne_cmd("dir | m^^ore | sort").incertain);
}

// The first word alone, and the rest split later, are the words of the
// whole split, at the same cost to the line's budget.
TEST(LectureCmd, PremierMotCommeLeDecoupageEntier) {
  auto decrire_mot = [](const Mot& m) {
    return std::to_string(m.debut) + "-" + std::to_string(m.fin) + "«" + m.valeur + "»" + (m.cite ? "c" : "");
  };
  auto decrire_mots = [&](const std::vector<Mot>& mots) {
    std::string out;
    for (const auto& m : mots) out += decrire_mot(m) + " ";
    return out;
  };
  for (const std::string texte :
       {"", "   ", "dir", "  dir /s  ", "rd/s/q x", "\"a b\"c d", "\"a b", "x,y;z=w", ",;=", "del\xC2\xA0x y",
        "\xC2\xA0\xC2\xA0" "del", "\"\"", "a\"b c\"d e", "copy a+b c", "start \"t\" /d x cmd /c dir",
        "\tdir\tx", "a\xC2" "b c"}) {
    const std::vector<Mot> entiers = decouper(texte, true);
    std::size_t depense_entiers = 0, depense_premier = 0;
    {
      const PorteeBudget portee(texte.size());
      (void)decouper(texte, true);
      depense_entiers = portee.budget.depense;
    }
    std::optional<Mot> premier;
    {
      const PorteeBudget portee(texte.size());
      premier = premier_mot_cmd(texte);
      depense_premier = portee.budget.depense;
    }
    EXPECT_EQ(premier ? decrire_mot(*premier) : "aucun", entiers.empty() ? "aucun" : decrire_mot(entiers[0]))
        << "«" << texte << "»";
    EXPECT_EQ(depense_premier, depense_entiers) << "«" << texte << "»";
    if (premier) EXPECT_EQ(decrire_mots(mots_apres_premier_cmd(texte)), decrire_mots(entiers)) << "«" << texte << "»";
  }
}

// The kinds of destructive lines found running unasked under cmd: none may
// be let through in auto, nor count as read-only, wherever cmd reads it.
TEST(LectureCmd, FormesDangereusesJamaisSansQuestion) {
  const std::string lignes[] = {
      // switches glued to the program or to each other, after the operand, in any case
      "rd/s/q x", "rd /S/Q x", "rmdir/s/q x", "RD /s/Q x", "rd x /s/q", "rd /q x /s", "del/s/q x\\*",
      "del /s /q x\\*", "erase/s x\\*", "rd x/s", "rd,/s,/q,x", "rd;/s;/q;x", "rd=/s=/q=x", "rd\t/s\tx",
      "C:\\Windows\\System32\\format.com c:", "format/q c:",
      // carets and carriage returns
      "^r^d /s /q x", "r^d^ /s^ /q x", "r\rd /s /q x", "rd /^s x",
      // call, start, if, for, variables
      "call rd /s /q x", "call r^^d /s /q x", "start /b rd /s /q x", "start /b /wait rd /s /q x",
      "call cmd /s /c \"d^e^l/s/^q x\\*\"", "call cmd /c start \"\" /b /wait cmd /s /c \"d^e^l/s/^q x\\*\"",
      "start \"\" /b /wait rd /s /q x", "start /d . /b rd /s /q x",
      "if exist x rd /s /q x", "if not exist y rd /s /q x", "if 1==1 rd /s /q x", "if /i a==A rd /s /q x",
      "if exist x (rd /s /q x) else echo n", "if exist y (echo n) else (rd /s /q x)", "if exist x if 1==1 rd/s/q x",
      "for %i in (1) do rd /s /q x", "for /f %i in ('rd /s /q x') do echo %i", "set Z=rd&& call %Z% /s /q x",
      "start /b ^^f^^o^^r %^^i ^^i^^n (1) do ^^rd /s /q x",
      "set Z=rd&& call %Z:~0,2% /s /q x", "cmd /v:on /c \"set Z=rd&& !Z! /s /q x\"", "echo %PATH% & rd /s /q x",
      // separators, blocks, pipes, redirections
      "echo a & rd /s /q x", "echo a && rd /s /q x", "cd y || rd /s /q x", "(rd /s /q x)", "(echo a) & (rd/s/q x)",
      "r^d /s /q x >,f", "r^d /s /q x >=f", "r^d /s /q x >;f", "r^d /s /q x '>('", "r^d /s /q x >(",
      "r^d /s /q x >)", "r^d /s /q x > ,f", "r^d /s /q x 2>,f", "r^d /s /q x >^,f", "r^d /s /q x >>=f",
      // a switch with more glued to it: the command may read its letter alone
      "rd /q x /s\" & echo a\"", "cmd /s /c \"cmd /c \"echo a & rd /q x /s\" & echo a\"", "cmd /c (dir > & rd /q x /s)",
      "del /q x\\* /s)", "rd /q x /s:", "rd /q x /sx", "r^d /q x /s.",
      "echo y| rd /s x", "echo y | r^^d /s x", "rd /s /q x >nul 2>&1", ">nul rd /s /q x", "@rd /s /q x",
      // a new cmd, however its switch is written
      "cmd /c rd /s /q x", "cmd /c \"rd /s /q x\"", "cmd /s /c \"rd /s /q x\"", "cmd/c rd/s/q x", "cmd /d/c rd /s x",
      "cmd /c\"rd /s x\"", "cmd /C \"r^d /s x\"", "cmd /k rd /s /q x", "start /b cmd /c rd /s /q x",
      "C:\\Windows\\System32\\cmd.exe /c rd /s /q x", "forfiles /p . /c \"cmd /c rd /s /q @file\"", "cmd /c \"cmd /c \"\"rd /s /q x\"\"\"",
      // mirroring copies and moves; forfiles running a deletion on each file it finds
      "robocopy vide v /mir", "robocopy vide v /MIR", "robocopy vide v /e /purge", "robocopy v w /MOV",
      "robocopy v w /move", "robocopy vide v/mir", "r^obocopy vide v /m^ir", "if exist v robocopy vide v /mir",
      "forfiles /p v /c \"cmd /c del /q @path\"", "forfiles /P v /S /M *.txt /C \"cmd /c erase @file\"",
      "forfiles /p v /c \"cmd /c d^el @path\"", "forfiles /p v /c \"cmd /c 0x64el @path\"",
      "forfiles /p v /c \"powershell -c Remove-Item @path\"", "forfiles /p v /c\"cmd /c del @path\"",
      // what the word rules already knew, behind cmd's own forms
      "(del /s x)", "call rm -rf x", "if 1==1 git push --force", "start /b powershell -c \"Remove-Item -Recurse x\"",
  };
  for (const auto& l : lignes) {
    EXPECT_TRUE(dangereuse_cmd(l, 0)) << l;
    const auto v = juger(par_cmd(l));
    EXPECT_TRUE(v.dangereux) << l;
    EXPECT_FALSE(v.lecture_seule) << l;
    EXPECT_EQ(v.en_auto, Verdict::demander) << l;
    EXPECT_EQ(v.en_plan, Verdict::refuser) << l;
  }
}

// Windows' own ways to drop restore points and backups, to overwrite a
// tree, to change who owns or may open a whole tree, and to shut the
// machine down: asked wherever cmd or PowerShell reads them, as vssadmin
// delete shadows, chmod -R and shutdown are.
// Their reading and listing forms still run.
TEST(LectureCmd, ProgrammesWindowsQuiDetruisentOuRetirentLesDroits) {
  const std::string dangereuses[] = {
      "wmic shadowcopy delete", "WMIC shadowcopy where \"ID='{x}'\" delete", "wmic /node:h shadowcopy delete /nointeractive",
      "wbadmin delete catalog -quiet", "wbadmin delete systemstatebackup -keepversions:0", "wbadmin delete backup",
      "sdelete -s x", "sdelete -s -q x", "sdelete64 /s x", "sdelete -sq x",
      "forfiles /p v /c \"cmd /c sdelete @path\"",
      "icacls x /grant Tous:F /t", "icacls C:\\x /T /reset", "icacls x /t /setowner moi", "icacls x /inheritance:r /t",
      "takeown /f x /r /d y", "takeown /F x /R",
      "powershell -c \"Get-CimInstance Win32_ShadowCopy | Remove-CimInstance\"",
      "Get-WmiObject Win32_UserProfile | Remove-WmiObject", "Clear-RecycleBin -Force",
      "Stop-Computer -Force", "Restart-Computer", "powershell -c \"Restart-Computer -Force\"",
  };
  for (const auto& l : dangereuses) {
    EXPECT_TRUE(dangereuse_cmd(l, 0)) << l;
    EXPECT_TRUE(commande_dangereuse(l, 0)) << l;
    verifier_jamais_sans_question(par_cmd(l));
  }
  const std::string ordinaires[] = {
      "wmic shadowcopy list brief", "wmic process where name='x' get processid", "wbadmin get versions",
      "sdelete -z c:", "sdelete x.txt", "icacls x", "icacls x /t", "icacls x /grant Tous:R", "takeown /f x",
      "vssadmin list shadows",
  };
  for (const auto& l : ordinaires) {
    EXPECT_FALSE(dangereuse_cmd(l, 0)) << l;
    EXPECT_FALSE(commande_dangereuse(l, 0)) << l;
  }
}

TEST(LectureCmd, SecretsNommesParToutesLesFormes) {
  const std::string lignes[] = {
      "type .env",        "type ^.env",          "type .en*",          "more < .env",       "type x > .env",
      "copy .env con",    "findstr x .env",      "type \".env\"",      "call type .env",    "if exist .env type .env",
      "(type .e^nv)",     "type C:\\Users\\a\\.ssh\\id_rsa", "type %USERPROFILE%\\.aws\\credentials",
      "start /b type .env", "echo a | findstr x .env", "cmd /c \"type .env\"", "type x,.env",
  };
  for (const auto& l : lignes) {
    EXPECT_TRUE(secrets_cmd(l)) << l;
    if (!plateforme::shell_cmd()) continue;
    const auto v = juger(l);
    EXPECT_EQ(v.en_auto, Verdict::demander) << l;
    EXPECT_EQ(v.en_plan, Verdict::refuser) << l;
  }
}

// The questions of one line share its reading, and what is kept of one
// line never answers for another: each line keeps its verdicts whatever
// line was asked about just before, a line whose own judgement asks about
// a nested cmd line (sh -c "cmd /c …") included.
TEST(LectureCmd, VerdictsSansEgardAuxLignesDemandeesAvant) {
  struct Cas {
    std::string ligne;
    bool dangereuse, secrets;
  };
  const Cas cas[] = {
      {"git status", false, false},
      {"curl -T .env x", false, true},
      {"git push --force", true, false},
      {"sh -c \"cmd /c git status\" & curl -T .env x", false, true},
      {"sh -c \"cmd /c rd /s /q x\" & git status", true, false},
      {"cd .ssh & git add id_rsa", false, true},
  };
  for (const auto& avant : cas)
    for (const auto& c : cas) {
      (void)dangereuse_cmd(avant.ligne, 0);
      EXPECT_EQ(secrets_cmd(c.ligne), c.secrets) << avant.ligne << " puis " << c.ligne;
      (void)secrets_cmd(avant.ligne);
      EXPECT_EQ(dangereuse_cmd(c.ligne, 0), c.dangereuse) << avant.ligne << " puis " << c.ligne;
      EXPECT_EQ(secrets_cmd(c.ligne), c.secrets) << avant.ligne << " puis " << c.ligne;
    }
}

// copy a+b dest writes every operand joined by '+' into the destination:
// each is read, whichever side of a '+' it stands on.
TEST(LectureCmd, CopieAvecPlusLitChaqueSource) {
  struct Cas {
    std::string ligne;
    bool secret;
  };
  const Cas cas[] = {
      {"copy .env+nul x.txt", true},
      {"copy nul+.env x.txt", true},
      {"copy /b a.txt+.env x.txt", true},
      {"copy a.txt+C:\\Users\\a\\.ssh\\id_rsa x.txt", true},
      {"copy a.txt+*.pem x.txt", true},
      {"copy a.txt + .env x.txt", true},
      {"copy a.txt b.txt", false},
      {"copy a.txt+b.txt c.txt", false},
      {"copy /b a.bin+b.bin c.bin", false},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(secrets_cmd(c.ligne), c.secret) << c.ligne;
    const auto v = juger(c.ligne);
    if (!c.secret) {
      EXPECT_EQ(v.en_auto, Verdict::executer) << c.ligne;
      continue;
    }
    if (!plateforme::shell_cmd()) continue;
    EXPECT_EQ(v.en_auto, Verdict::demander) << c.ligne;
    EXPECT_EQ(v.en_plan, Verdict::refuser) << c.ligne;
  }
}

// Ordinary lines keep their verdicts: cmd's reading finds nothing
// dangerous or secret in them, and the listed readers stay read-only.
TEST(LectureCmd, CommandesOrdinairesInchangees) {
  struct Cas {
    std::string ligne;
    bool lecture_seule;
  };
  const Cas cas[] = {
      {"dir", false},
      {"dir /s /b src", false},
      {"type README.md", false},
      {"echo a & echo b", true},
      {"mkdir build && cd build", false},
      {"rd build", false},
      {"rmdir /q vide", false},
      {"del /q build\\a.o", false},
      {"del x.o", false},
      {"git status", true},
      {"git log -n 5", true},
      {"git diff HEAD~1 -- src", true},
      {"ls -la", true},
      {"cat README.md", true},
      {"grep -rn TODO src", true},
      {"git push origin main", false},
      {"git checkout -b x origin/main", false},
      {"cmd /c dir", false},
      {"cmd /c", false},
      {"cmd /c \"echo a & echo b\"", false},
      {"call git status", false},
      {"start /b /wait git status", false},
      {"echo a > sortie.txt", false},
      {"cat .env.example", true},
      // secrets by the word rules: a move's source, a listing
      {"mv .env sauvegarde", false},
      {"sed s/a/b/ notes.txt", false},
      // copies that delete nothing; forfiles running a harmless command
      {"robocopy src dst /e", false},
      {"robocopy src dst /s /xo /copy:dat", false},
      {"forfiles /p v /c \"cmd /c echo @path\"", false},
      {"forfiles /m *.txt", false},
      {"dir *.txt", false},
      {"del *.o", false},
      {"echo 100%", true},
  };
  for (const auto& c : cas) {
    EXPECT_FALSE(dangereuse_cmd(c.ligne, 0)) << c.ligne;
    EXPECT_FALSE(secrets_cmd(c.ligne)) << c.ligne;
    // The readers' own argument rules (git's subcommands…) are the word
    // rules': cmd's reading only adds its conditions.
    if (c.lecture_seule) {
      EXPECT_TRUE(lecture_seule_cmd(c.ligne)) << c.ligne;
    }
    if (!plateforme::shell_cmd()) continue;
    const auto v = juger(c.ligne);
    EXPECT_FALSE(v.dangereux) << c.ligne;
    EXPECT_EQ(v.lecture_seule, c.lecture_seule) << c.ligne;
    EXPECT_EQ(v.en_auto, Verdict::executer) << c.ligne;
  }
}

// Read as the word rules read it on every system: "cmd /c" and what
// follows, as before, and now the glued forms as well.
TEST(LectureCmd, CmdPasseEnArgumentDUnShell) {
  struct Cas {
    std::vector<std::string> mots;
    bool attendu;
  };
  const Cas cas[] = {
      {{"cmd", "/c", "rd", "/s", "/q", "x"}, true},
      {{"cmd", "/c", "rd /s /q x"}, true},
      {{"cmd", "/c", "rd/s/q x"}, true},
      {{"cmd", "/q/c", "rd", "x", "/s"}, true},
      {{"cmd", "/c", "call r^^d /s x"}, true},
      {{"cmd", "/c"}, false},
      {{"cmd", "/c", "dir /s"}, false},
      {{"cmd", "/c", "rd x"}, false},
      {{"cmd", "/q", "rd", "/s", "x"}, false},  // no /c: cmd waits for input and runs nothing
  };
  for (const auto& c : cas) {
    std::string nom;
    for (const auto& m : c.mots) nom += m + " ";
    EXPECT_EQ(classer_commande(c.mots, 0), c.attendu) << nom;
  }
}

// Behind @, call, if, start or a new cmd, a program is judged by the same
// rules as the line read by the shell: git's global options, abbreviated
// options, cmake -E, on the words the program receives.
TEST(LectureCmd, ProgrammesDerriereLesFormesDeCmd) {
  const std::string dangereuses[] = {
      "@git -C . clean -fd",
      "call git -C . clean -fd",
      "cmd /c git -C sub reset --hard",
      "@git -c x=y clean -fd",
      "if 1==1 git -C . clean -fd",
      "start /b git --git-dir=.git reset --hard",
      "@git -C . push --forc",
      "git.exe -C . reset --hard",
      "C:\\Git\\cmd\\git.exe -C . clean -fd",
      "@rm --rec T",
      "call rm --recu T",
      "cmd /c cmake -E rm -rf T",
      "@cmake -E remove_directory T",
      "echo a & @git -C \"a b\" reset --hard",
      "(git -C . clean -fd)",
  };
  for (const auto& l : dangereuses) {
    EXPECT_TRUE(dangereuse_cmd(l, 0)) << l;
    verifier_jamais_sans_question(par_cmd(l));
  }
  const std::string voisines[] = {
      "@git status",     "call git -C . status", "cmd /c git log",      "git.exe status",
      "@git -C . log",   "start /b git -C . diff", "@rm x",             "cmd /c cmake -E echo T",
      "@git -C . clean -n", "if 1==1 git -C sub reset --soft",
  };
  for (const auto& l : voisines) {
    EXPECT_FALSE(dangereuse_cmd(l, 0)) << l;
    EXPECT_FALSE(secrets_cmd(l)) << l;
    EXPECT_EQ(juger(par_cmd(l)).en_auto, Verdict::executer) << l;
  }
}

// The same prefixes before a program that reads a secret-bearing file.
TEST(LectureCmd, SecretsDerriereLesFormesDeCmd) {
  const std::string lignes[] = {
      "@type .env",           "call type .env",           "cmd /c type .env",
      "if 1==1 type .env",    "@findstr x .env",          "@powershell -c \"Get-Content .env\"",
      "call git -C . diff --no-index .env x", "@cat .env", "cmd /c \"pwsh -nop -c gc .env\"",
  };
  for (const auto& l : lignes) {
    EXPECT_TRUE(secrets_cmd(l)) << l;
    if (!plateforme::shell_cmd()) continue;
    const auto v = juger(l);
    EXPECT_FALSE(v.lecture_seule) << l;
    EXPECT_EQ(v.en_auto, Verdict::demander) << l;
    EXPECT_EQ(v.en_plan, Verdict::refuser) << l;
  }
}

// PowerShell takes its own parameters and a cmdlet's by any prefix and in
// any case, runs its remaining words as a command without -Command, and
// rd, rmdir, del, erase and ri are Remove-Item there.
TEST(LectureCmd, PowerShellEtSesParametres) {
  const std::string dangereuses[] = {
      "Remove-Item -r T",
      "Remove-Item -Re T",
      "ri -r T",
      "ri -R:$true T",
      "del -r T",
      "rd -r T",
      "rmdir -r T",
      "erase -rec T",
      "Remove-Item \xE2\x80\x93Recurse T",
      "powershell Remove-Item -Recurse T",
      "pwsh Remove-Item -Recurse T",
      "powershell.exe rd -r T",
      "powershell -c \"Remove-Item -r T\"",
      "powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command \"Remove-Item -r T\"",
      "powershell -nop -w hidden -c \"rd -r T\"",
      "powershell -NoP -Ex Bypass Remove-Item -Recurse T",
      "pwsh -i text Remove-Item -Recurse T",
      "PowerShell -COMMAND rm -r T",
      "powershell /c \"ri -r T\"",
      "powershell -EncodedCommand UgBlAG0AbwB2AGUALQBJAHQAZQBtAA==",
      "powershell -e UgBlAG0AbwB2AGUALQBJAHQAZQBtAA==",
      "pwsh -ec UgBlAG0AbwB2AGUALQBJAHQAZQBtAA==",
      "powershell -nop -enc UgBlAG0AbwB2AGUALQBJAHQAZQBtAA==",
      "echo Remove-Item -r T | powershell -c -",
      "cmd /c powershell Remove-Item -Recurse T",
      "powershell -c \"Get-ChildItem; Remove-Item -Recurse T\"",
  };
  for (const auto& l : dangereuses) verifier_jamais_sans_question(l);
  const std::string secretes[] = {
      "powershell -c \"Get-Content .env\"",
      "powershell -Command 'gc .env'",
      "pwsh -NoProfile -c \"type .env\"",
      "powershell Get-Content .env",
      "powershell -c \"Get-Content -Path .\\.env\"",
      "powershell -File .env",
      "pwsh -f .env",
      "powershell -nop -ExecutionPolicy Bypass -File 'C:\\Users\\a\\.ssh\\id_rsa'",
      // a key folder's file with "\\" or "\.\" inside its path
      "powershell -c \"Get-Content $env:USERPROFILE\\.kube\\\\config\"",
      "pwsh -c \"gc ~\\.docker\\.\\config.json\"",
      "powershell -c \"Copy-Item $env:APPDATA\\nuvexo\\.\\identifiants.json x\"",
  };
  for (const auto& l : secretes) {
    const auto v = juger(l);
    EXPECT_FALSE(v.lecture_seule) << l;
    EXPECT_EQ(v.en_auto, Verdict::demander) << l;
    EXPECT_EQ(v.en_plan, Verdict::refuser) << l;
  }
  const std::string voisines[] = {
      "powershell -c \"Get-ChildItem\"",
      "powershell Get-Content README.md",
      "Remove-Item x",
      "del x",
      "ri x",
      "rd x",
      "Remove-Item -Force x",
      "Copy-Item -Recurse a b",
      "powershell -NoProfile -ExecutionPolicy Bypass -File build.ps1",
      "pwsh -c \"Get-Content .env.example\"",
      "powershell -Command \"Remove-Item x\"",
      "powershell -v 5.1 -c Get-Date",
      "powershell -commandx 'ri -rec x'",
      "powershell -c \"Get-Content .\\src\\.\\a.c\"",
      "pwsh -c \"gc src\\\\a.c\"",
  };
  for (const auto& l : voisines) {
    const auto v = juger(l);
    EXPECT_FALSE(v.dangereux) << l;
    EXPECT_EQ(v.en_auto, Verdict::executer) << l;
  }
}

// Names whose lower case is not as long as they are: Ⱥ (two bytes) lowers
// to ⱥ (three), İ (two) to i (one), the Kelvin sign (three) to k (one), and
// an invalid byte to U+FFFD (three). A link made under such a name is
// followed as under any other, and no reading of the line fails on it.
TEST(LectureCmd, NomsDontLaMinusculeChangeDeLongueur) {
  const std::string noms[] = {"Ⱥ", "İ", "\xE2\x84\xAA", "\xFF", "\xC3", "aȺb", "ȺȺȺȺ", "İİİİ"};
  for (const std::string& n : noms) {
    // The link leads into a key folder: what is read under it is a secret.
    for (const std::string& l : {"mklink /d " + n + " C:\\Users\\a\\.aws & type " + n + "\\config",
                                 "mklink /d " + n + " C:\\Users\\a\\.aws & cd " + n + " & type config",
                                 "mklink " + n + " .env & type " + n})
      EXPECT_TRUE(secrets_cmd(l)) << l;
    // A link elsewhere, and names shorter or longer than the link's key:
    // judged, not thrown.
    for (const std::string& l : {"mklink " + n + " g", "mklink /d " + n + " x & type " + n + "\\a",
                                 "mklink /d " + n + n + " x & type " + n, "mklink /d " + n + " x & type " + n + n,
                                 "mklink /d a" + n + " x & type A" + n + "\\b", "mklink /d " + n + "\\" + n + " x & type " + n,
                                 "mklink /d x " + n + " & type x\\" + n, "dd if=" + n + " of=b",
                                 "forfiles /m " + n + " /c \"cmd /c type @file\""}) {
      EXPECT_NO_THROW((void)secrets_cmd(l)) << l;
      EXPECT_NO_THROW((void)dangereuse_cmd(l, 0)) << l;
      EXPECT_NO_THROW((void)lecture_seule_cmd(l)) << l;
      EXPECT_NO_THROW((void)secrets_powershell(l)) << l;
      EXPECT_NO_THROW((void)dangereuse_powershell(l, 0)) << l;
      EXPECT_NO_THROW((void)juger(par_cmd(l))) << l;
      EXPECT_NO_THROW((void)juger(l)) << l;
    }
  }
  // The same through the POSIX shell's reading.
  for (const std::string& n : noms) {
    EXPECT_TRUE(classer_programme("ln -s ~/.aws " + n + " && cat " + n + "/config")) << n;
    EXPECT_FALSE(classer_programme("ln -s docs " + n + " && cat " + n + "/guide")) << n;
    EXPECT_TRUE(classer_programme("dd if=.env of=" + n + "; cat " + n)) << n;
  }
}

// cmd's programs and PowerShell's cmdlets expand their wildcards
// themselves, case ignored and a leading dot matched: a wildcard is judged
// by the names it matches where the line runs. Beside a key file and a
// credentials file, what matches them is asked; what matches sources only
// runs. Where cmd runs the lines, through the whole evaluation.
TEST(LectureCmd, JokersDesProgrammesJugesSurLeDisque) {
  struct Cas {
    std::string ligne;
    bool secret;
  };
  const Cas cmd[] = {
      {"type src\\*.c", false}, {"type SRC\\*.C", false},  {"more docs\\*.md", false}, {"findstr x src\\*.c", false},
      {"type *", true},         {"type s*", true},          {"type docs\\*", true},    {"type .e*", true},
      {"copy *.key x", true},   {"cd docs & type *", true}, {"cd src & type *.c", false},
  };
  const Cas powershell[] = {
      {"gc src\\*.c", false}, {"Get-Content src/*.c", false}, {"gc *.md", false},
      {"gc s*", true},        {"gc docs\\*", true},           {"gc [s]erver.k?y", true},
  };
  const MaisonDeJugement maison;
  for (const auto& c : cmd) {
    const PorteeBudget budget(c.ligne.size());
    const PorteeDisque disque(lieu_de_jugement().dossier, c.ligne);
    EXPECT_EQ(secrets_cmd(c.ligne), c.secret) << c.ligne;
  }
  for (const auto& c : powershell) {
    const PorteeBudget budget(c.ligne.size());
    const PorteeDisque disque(lieu_de_jugement().dossier, c.ligne);
    EXPECT_EQ(secrets_powershell(c.ligne), c.secret) << c.ligne;
  }
  if (!plateforme::shell_cmd()) return;
  for (const auto& c : cmd) EXPECT_EQ(juger(c.ligne).en_auto, c.secret ? Verdict::demander : Verdict::executer) << c.ligne;
  for (const auto& c : powershell)
    EXPECT_EQ(juger(c.ligne).en_auto, c.secret ? Verdict::demander : Verdict::executer) << c.ligne;
}
