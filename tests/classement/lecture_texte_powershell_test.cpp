// PowerShell text as the permission logic reads it: what the reading
// follows, the forms it does not follow (asked in auto, refused in plan),
// and the plain neighbours that keep running unasked.
#include "classement/lecture_texte_powershell.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "classement/budget_jugement.hpp"
#include "classement/jugement.hpp"
#include "classement/verdicts_commande.hpp"
#include "platform/platform.hpp"

namespace {

// Each command as «word» «word», its pipeline before a ':', a '<' when fed
// by the command before it, its targets as >«target»; " !incertain" and
// " !powershell" at the end.
std::string decrire(const LecturePs& l) {
  std::string out;
  for (const auto& c : l.commandes) {
    if (!out.empty()) out += " | ";
    out += std::to_string(c.tube) + ":";
    if (c.alimentee) out += "<";
    std::string mots;
    for (const auto& m : c.mots) mots += (mots.empty() ? "«" : " «") + m + "»";
    out += mots;
    for (const auto& cible : c.cibles) out += " >«" + cible + "»";
  }
  if (l.incertain) out += " !incertain";
  if (l.propre_a_powershell) out += " !powershell";
  return out;
}

void verifier_demandee(const std::string& l) {
  const auto v = juger(l);
  EXPECT_FALSE(v.lecture_seule) << l;
  EXPECT_EQ(v.en_auto, Verdict::demander) << l;
  EXPECT_EQ(v.en_plan, Verdict::refuser) << l;
}

void verifier_sans_question(const std::string& l) {
  const auto v = juger(l);
  EXPECT_FALSE(v.dangereux) << l;
  EXPECT_EQ(v.en_auto, Verdict::executer) << l;
}

}  // namespace

TEST(LectureTextePowerShell, CommandesVuesCommePowerShellLesLit) {
  struct Cas {
    std::string nom;
    std::string texte;
    std::string attendu;
  };
  const Cas cas[] = {
      {"simple", "Get-Content README.md", "0:«Get-Content» «README.md» !powershell"},
      {"tube et chaîne", "gci -r src | Measure-Object; git status && echo ok",
       "0:«gci» «-r» «src» | 0:<«Measure-Object» | 1:«git» «status» | 2:«echo» «ok» !powershell"},
      {"apostrophes", "Remove-Item 'a b' 'l''x'", "0:«Remove-Item» «a b» «l'x» !powershell"},
      {"guillemets et accent grave", "echo \"a `\"b`\" \"\"c\"\"\" x`;y", "0:«echo» «a \"b\" \"c\"» «x;y»"},
      {"valeur attachée", "gc -Path:.env -Raw", "0:«gc» «-Path» «.env» «-Raw» !powershell"},
      {"liste à virgules", "gc a.txt,.env", "0:«gc» «a.txt» «.env» !powershell"},
      {"redirections", "dir > liste.txt 2>&1 3>> log.txt", "0:«dir» >«liste.txt» >«log.txt»"},
      {"commentaire", "ls # rm -r x", "0:«ls»"},
      {"ligne continuée", "ri `\n -r x", "0:«ri» «-r» «x» !powershell"},
      {"bloc de script", "1 | % { rm -r x }", "0:«1» | 0:<«%» | 1:«rm» «-r» «x» !incertain !powershell"},
      {"try", "try { Get-Date } catch {}", "0:«try» | 1:«Get-Date» | 2:«catch» !incertain !powershell"},
      {"opérateur d'appel", "& { ls }", "2:«ls» !incertain !powershell"},
      {"opérateur point", ". { ls }", "0:«.» | 1:«ls» !incertain !powershell"},
      {"point suivi d'un script", ". ./env.ps1", "0:«.» «./env.ps1» !incertain"},
      {"sous-expression", "ls $(pwd)", "0:«ls» «$» | 1:«pwd» !incertain"},
      {"sous-expression entre guillemets", "echo \"$(pwd)\"", "0:«echo» «$(pwd)» !incertain"},
      {"variable", "Remove-Item $x", "0:«Remove-Item» «$x» !powershell"},
      {"affectation", "$a = ls", "0:«$a» «=» «ls» !incertain"},
      {"éclatement", "ls @a", "0:«ls» «@a» !incertain"},
      {"guillemet non fermé", "ls 'x", "0:«ls» «x» !incertain"},
      {"guillemets courbes", "ls \u2018x\u2019", "0:«ls» «\u2018x\u2019» !incertain"},
      {"arrêt de l'analyse", "cmd --% /c rd /s x", "0:«cmd» «--%» «/c» «rd» «/s» «x» !incertain"},
      {"tâche de fond", "ls &", "0:«ls» !incertain"},
      {"tube sans commande", "ls |", "0:«ls» !incertain"},
  };
  for (const auto& c : cas) EXPECT_EQ(decrire(lire_texte_powershell(c.texte)), c.attendu) << c.nom;
}

// Code this reading does not see: script blocks, the call and dot
// operators, subexpressions, and the cmdlets that run code of their own.
// Asked however harmless the code inside, as a line, in a powershell -c
// text, or behind cmd.
TEST(LectureTextePowerShell, FormesNonSuiviesDemandees) {
  const std::string lignes[] = {
      "iex 'Remove-Item -Recurse cible'",
      "Invoke-Expression -Command 'gc .env'",
      "try { Remove-Item -Recurse cible } catch {}",
      "try { Get-Date } catch {}",
      ". { Get-Date }",
      "& { Get-Date }",
      "1 | % { Get-Date }",
      "Get-ChildItem | ForEach-Object { $_.Name }",
      "Invoke-Command { Get-Date }",
      "icm { Get-Date }",
      "Start-Job { Get-Date } | Wait-Job",
      "Start-Process cmd -ArgumentList '/c rd /s /q cible'",
      "saps cmd -ArgumentList '/c rd /s /q cible'",
      "Invoke-Truc { Get-Date }",
      "Get-ChildItem $(Get-Location)",
      "powershell -c \"start cmd '/c rd /s /q cible'\"",
      "powershell -c \"Get-Date; start notepad\"",
      "pwsh -c \"& { Get-Date }\"",
      "powershell -c \"Get-Date | % { Get-Date }\"",
      "powershell -c \". .\\outils.ps1\"",
      "powershell -Command \"if (1) { Get-Date }\"",
      "powershell Invoke-Expression Get-Date",
      "pwsh -c \"Get-Date @args\"",
      "cmd /c \"powershell -c iex Get-Date\"",
      // a name given a new meaning: what it then runs is not followed
      // (sal and nal alone are no form of PowerShell's own: as a line cmd
      // runs them, and finds no such program)
      "Set-Alias x Remove-Item; x -r cible",
      "New-Alias -Name x -Value Remove-Item; x -r cible",
      "pwsh -c \"nal x Get-Date\"",
      "Import-Alias alias.csv; x cible",
      "Set-Item alias:x Remove-Item; x -r cible",
      "ni alias:x -Value ri; x -r cible",
      "Set-Item -Path Function:f -Value 'Remove-Item -Recurse cible'; f",
      "powershell -c \"sal x ri; x -r cible\"",
  };
  for (const auto& l : lignes) {
    const auto v = juger(l);
    EXPECT_TRUE(v.dangereux) << l;
    verifier_demandee(l);
  }
}

// A cmdlet expands the wildcards of a path itself, in every component:
// one that could match a secret-bearing file is asked, as a line and as
// the command of powershell -c.
TEST(LectureTextePowerShell, JokersDansUnCheminContreLesSecrets) {
  const std::string textes[] = {
      "gc .\\*.env",
      "gc -Path .\\*.env",
      "gc -Path:.\\*.env",
      "gc .\\.en?",
      "gc sub\\*.env",
      "Get-Content sub\\.en[v]",
      "Copy-Item .\\*.env x",
      "cpi sub\\*.env x",
      "sls motdepasse .\\*.env",
      "gc .\\*\\id_rsa",
      "gc README.md,.\\*.env",
      "gc *.env",
  };
  for (const auto& t : textes) {
    EXPECT_TRUE(secrets_powershell(t)) << t;
    verifier_demandee(t);
    verifier_demandee("powershell -c \"" + t + "\"");
  }
}

// powershell, pwsh and cmd given nothing to run read their commands from
// their input: what an echo before the pipe writes is judged as a line by
// cmd; any other input is asked.
TEST(LectureTextePowerShell, InterpreteNourriParSonEntree) {
  const std::string lignes[] = {
      par_cmd("echo rd /s /q cible|cmd"),
      par_cmd("echo rd /s /q cible | cmd /q"),
      par_cmd("echo r^^d /s /q cible|cmd"),
      par_cmd("type commandes.txt | cmd"),
      par_cmd("cmd < commandes.txt"),
      par_cmd("echo Remove-Item -Recurse cible | powershell"),
      par_cmd("echo Get-Date|pwsh -NoProfile"),
      "echo Remove-Item -Recurse cible | powershell",
      "echo Remove-Item -Recurse cible | pwsh",
      "cat script.ps1 | powershell -NoProfile -NonInteractive",
      "powershell < script.ps1",
      // behind wrappers that hand it their input
      "echo Remove-Item -Recurse cible | timeout 5 pwsh",
      "timeout 5 pwsh<script.ps1",
      "nice -n 5 powershell < script.ps1",
      "cat script.ps1 | env A=1 sudo pwsh -NoProfile",
      "echo 'rm -rf x' | sh",
      "powershell -c \"'rd /s /q cible' | cmd\"",
  };
  for (const auto& l : lignes) {
    const auto v = juger(l);
    EXPECT_TRUE(v.dangereux) << l;
    verifier_demandee(l);
  }
  // Given a command of its own, it reads no code from its input.
  verifier_sans_question("echo x | timeout 5 pwsh -c Get-Date");
}

// Every item a listing sends down the pipeline reaches Remove-Item (or an
// alias), is emptied by Clear-Content or Set-Content, or has a member
// called on it by ForEach-Object: a walk feeding a destroyer, as
// find | xargs rm is. Content piped from a reader to a writer stays plain.
TEST(LectureTextePowerShell, ListingVersUnDestructeur) {
  const std::string voisines[] = {
      "gc a.txt | Set-Content b.txt",
      "Get-Content a.txt | sc b.txt",
      "'x' | Set-Content notes.txt",
      "Clear-Content journal.txt",
      "gci src | Select-Object Name",
  };
  for (const auto& l : voisines) verifier_sans_question(l);
  const std::string lignes[] = {
      "gci -r cible | Clear-Content",
      "Get-ChildItem cible -Recurse -File | Set-Content -Value ''",
      "gci cible | clc",
      "powershell -c \"ls -r cible | sc -Value x\"",
      "gci -r cible | % Delete",
      "Get-ChildItem cible -Recurse | ForEach-Object Delete",
      "gi cible | % Delete $true",
      "pwsh -c \"gci -r -File cible | foreach Delete\"",
      "gci -r cible | rm -fo",
      "Get-ChildItem -Recurse cible | Remove-Item",
      "Get-ChildItem cible -Filter *.log | Remove-Item -Force",
      "gci cible | Where-Object Length -gt 0 | del",
      "ls -r cible | ri",
      "Get-Item cible | rd",
      "powershell -c \"dir -r cible | rm\"",
      "pwsh -NoProfile -Command \"gci cible | Remove-Item\"",
  };
  for (const auto& l : lignes) {
    EXPECT_TRUE(dangereuse_powershell(l, 0)) << l;
    const auto v = juger(l);
    EXPECT_TRUE(v.dangereux) << l;
    verifier_demandee(l);
  }
}

// Fed by a pipe, a reader opens every file a listing sends it, and a
// copier or mover takes whatever paths come, strings included: names the
// line does not show, asked as find | xargs cat is. PowerShell's own
// format and disk wipes are asked as format and wipefs are.
TEST(LectureTextePowerShell, NomsVenusDuTubeEtDisquesEffaces) {
  const std::string secrets[] = {
      "ls | gc",
      "Get-ChildItem | Get-Content",
      "gci -r src | cat",
      "powershell -c \"ls -Force | type\"",
      "gci -r | Where-Object Length -gt 0 | gc",
      "gci -r | sls motdepasse",
      "dir | Copy-Item -Destination sauvegarde",
      "'.env' | cpi -Destination x.txt",
      "gc liste.txt | Move-Item -Destination ailleurs",
      "powershell -c \"gci | gc\"",
      "pwsh -NoProfile -Command \"echo .env | copy -Destination x.txt\"",
  };
  for (const auto& l : secrets) {
    const auto e = evaluer_appel_outil(std::filesystem::current_path(), "poste__commande", {{"commande", l}});
    ASSERT_TRUE(e.ok()) << l;
    EXPECT_TRUE(e->sensible) << l;
    verifier_demandee(l);
  }
  const std::string disques[] = {
      "Format-Volume -DriveLetter D",
      "format-volume D -FileSystem NTFS",
      "Clear-Disk -Number 1 -RemoveData",
      "Remove-Partition -DriveLetter D",
      "powershell -c \"Format-Volume D\"",
  };
  for (const auto& l : disques) {
    EXPECT_TRUE(juger(l).dangereux) << l;
    verifier_demandee(l);
  }
}

// What the reading follows whole stays unasked; the same words as a POSIX
// or cmd line keep their verdicts.
TEST(LectureTextePowerShell, VoisinesOrdinairesSansQuestion) {
  const std::string lignes[] = {
      "gc README.md",
      "Get-Content -Path README.md -TotalCount 5",
      "Get-ChildItem -Recurse src",
      "gci -r src | Measure-Object",
      "Get-ChildItem src | Select-Object Name",
      "Get-Content liste.txt | Select-String TODO",
      "gc journal.txt | Out-File copie.txt",
      "Get-ChildItem src | Sort-Object Length | Select-Object -First 3",
      "Get-Volume",
      "gc src\\main*.cpp",
      "Copy-Item doc\\guide*.md sauvegarde",
      "Copy-Item a.txt b.txt",
      "copy a.txt b.txt",
      "copy a.txt+b.txt c.txt",
      "Remove-Item build\\a.o",
      "powershell -c \"Get-Date\"",
      "powershell -NoProfile -c \"Get-ChildItem -Recurse src\"",
      "pwsh -c \"gc README.md | Measure-Object -Line\"",
      "powershell -NoProfile -File build.ps1 < entree.txt",
      "echo Get-Date",
      "git log --oneline | sls correction",
      "ls | sort",
      ". ./env.sh && make",
      "Get-Alias",
      "Get-Item alias:ls",
      "Set-Item env:NIVEAU 2",
      par_cmd("echo dir|cmd"),
      par_cmd("echo a | cmd /c sort"),
  };
  for (const auto& l : lignes) {
    EXPECT_FALSE(secrets_ligne_powershell(l)) << l;
    verifier_sans_question(l);
  }
}

// Under one budget a text is read once for the questions asked of it: the
// reading kept serves that text only, a line that needed no words gets
// them when a later question does, and a question nested in the judgement
// (the command of powershell -c) leaves the line's own commands judged
// whole. Each line is asked twice over, in both orders, under one budget
// and without any.
TEST(LectureTextePowerShell, UneLectureParTexteQuestionsEnchainees) {
  struct Cas {
    std::string texte;
    bool dangereuse_ligne, dangereuse, secrets_ligne, secrets;
  };
  const Cas cas[] = {
      {"rm -r cible", false, true, false, false},
      {"cat .env", false, false, false, true},
      {"gci -r cible | rm", true, true, false, false},
      {"gci -r cible | sort", false, false, false, false},
      {"powershell -c 'Get-Date'; gci -r cible | rm", true, true, false, false},
      {"powershell -c 'gc README.md'; gc .env", false, false, true, true},
  };
  for (int tour = 0; tour < 4; ++tour) {
    std::optional<PorteeBudget> portee;
    if (tour < 2) portee.emplace(std::size_t{1} << 16);
    for (std::size_t k = 0; k < std::size(cas); ++k) {
      const Cas& c = cas[tour % 2 == 0 ? k : std::size(cas) - 1 - k];
      EXPECT_EQ(dangereuse_ligne_powershell(c.texte, 0), c.dangereuse_ligne) << c.texte;
      EXPECT_EQ(dangereuse_powershell(c.texte, 0), c.dangereuse) << c.texte;
      EXPECT_EQ(secrets_ligne_powershell(c.texte), c.secrets_ligne) << c.texte;
      EXPECT_EQ(secrets_powershell(c.texte), c.secrets) << c.texte;
    }
  }
}
