// What judging a line may cost: a line longer than the readers take, or
// one whose judgement runs out of its budget, is asked as a line that could
// not be followed; the long lines within budget keep their verdicts. The
// speed itself is measured by bench/evaluation_commande.
#include "platform/platform.hpp"
#include "classement/budget_jugement.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "classement/jugement.hpp"
#include "classement/verdicts_commande.hpp"

namespace {

constexpr std::size_t kMio = std::size_t{1} << 20;

// `debut`, then `motif` as often as it fits, then blanks: `octets` bytes.
std::string de_taille(const std::string& debut, const std::string& motif, std::size_t octets) {
  std::string s = debut;
  while (s.size() + motif.size() <= octets) s += motif;
  s.append(octets - s.size(), ' ');
  return s;
}

// A line longer than the readers take is asked at once, under the POSIX
// judgement and as cmd reads it; just under that size, the plain line keeps
// its verdict.
TEST(LignesHorsBudget, LigneTropLonguePourEtreLueDemandee) {
  struct Cas {
    const char* nom;
    std::string ligne;
    bool demandee;
  };
  const std::vector<Cas> cas = {
      {"ls a a …, 1 Mio", de_taille("ls ", "a ", kMio), false},
      {"cat README.md …, 1 Mio", de_taille("cat ", "README.md ", kMio), false},
      {"ls a a …, 1 Mio + 1", de_taille("ls ", "a ", kMio + 1), true},
      {"ls a a …, 1 Mio + 1 ko", de_taille("ls ", "a ", kMio + 1024), true},
      {"cat README.md …, 2 Mio", de_taille("cat ", "README.md ", 2 * kMio), true},
      {"pwd et des blancs, 2 Mio", de_taille("pwd", " ", 2 * kMio), true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    ASSERT_EQ(c.ligne.size() > kMio, c.demandee);
    // Longer than the shell takes: the command tool refuses it unjudged.
    ASSERT_TRUE(plus_longue_que_le_shell(c.ligne));
    const Classee v = classer_ligne(c.ligne);
    EXPECT_EQ(v.dangereux, c.demandee);
    EXPECT_EQ(v.sensible, c.demandee);
    EXPECT_EQ(v.lecture_seule, !c.demandee);
    EXPECT_EQ(dangereuse_cmd(c.ligne, 0), c.demandee);
    EXPECT_EQ(secrets_cmd(c.ligne), c.demandee);
  }
}

// Judged inside the judgement of a short text, a long line draws on that
// text's budget and runs out of it: it is asked, as a line that could not
// be followed, by every question and as cmd reads it. Judged on its own,
// the same line keeps its verdict: run unasked, not read-only.
TEST(LignesHorsBudget, AuDelaDuBudgetLaLigneEstDemandee) {
  // The verdicts expected here are those of lines run by /bin/sh; where cmd
  // runs them, its quotes and nesting read these lines otherwise.
  if (plateforme::shell_cmd()) GTEST_SKIP() << "lignes écrites pour /bin/sh";
  const std::vector<std::string> lignes = {
      de_taille("sh -c \"sh -c 'ls ", "a ", kMio / 2 - 3) + "'\"",
      de_taille("eval eval ", "ls ", kMio / 2),
  };
  for (const auto& l : lignes) {
    SCOPED_TRACE(l.substr(0, 30) + "… (" + std::to_string(l.size()) + " octets)");
    {
      const PorteeBudget courte(1);
      EXPECT_TRUE(classer_ligne(l).dangereux);
      EXPECT_TRUE(budget_epuise());
      EXPECT_TRUE(classer_programme(l));
      EXPECT_TRUE(dangereuse_cmd(l, 0));
      EXPECT_TRUE(secrets_cmd(l));
      EXPECT_FALSE(lecture_seule_cmd(l));
    }
    EXPECT_FALSE(budget_epuise());
    const Classee v = classer_ligne(l);
    EXPECT_FALSE(v.dangereux);
    EXPECT_FALSE(v.lecture_seule);
    EXPECT_FALSE(classer_programme(l));
    EXPECT_FALSE(dangereuse_cmd(l, 0));
    EXPECT_FALSE(secrets_cmd(l));
  }
}

// Each level of nesting reads its text whole again, with every reader: a
// long text is followed two levels down, not three (a wrapper counts as a
// level). Deeper, the line is asked as one that could not be followed, by
// every question and as cmd reads it; a short text is followed to the
// nesting bound, and a long one at two levels keeps its verdict.
TEST(LignesHorsBudget, TexteLongTroisNiveauxPlusBasDemande) {
  if (plateforme::shell_cmd()) GTEST_SKIP() << "lignes écrites pour /bin/sh";
  struct Cas {
    std::string debut, fin;
    bool demandee;
  };
  const std::vector<Cas> cas = {
      {"sh -c \"sh -c 'sh -c \\\"ls ", "\\\"'\"", true},
      {"eval eval eval ls ", "", true},
      {"sudo timeout 5 sh -c 'ls ", "'", true},
      {"cmd /c \"pwsh -c \\\"bash -c 'ls ", "'\\\"\"", true},
      {"sh -c \"sh -c 'ls ", "'\"", false},
      {"eval eval ls ", "", false},
      {"timeout 5 sh -c 'ls ", "'", false},
      {"powershell -c \"ls ", "\"", false},
  };
  for (const auto& c : cas)
    for (const std::size_t octets : {std::size_t{200}, std::size_t{kTexteLong + 100}, kMio / 2}) {
      const std::string l = de_taille(c.debut, "a ", octets - c.fin.size()) + c.fin;
      SCOPED_TRACE(l.substr(0, 30) + "… (" + std::to_string(l.size()) + " octets)");
      const bool demandee = c.demandee && octets > kTexteLong;
      // cmd's questions under the evaluation's budget, as the Windows
      // build asks them.
      const PorteeBudget portee(l.size());
      const Classee e = classer_ligne(l);
      EXPECT_EQ(e.dangereux, demandee);
      EXPECT_EQ(e.sensible, demandee);
      EXPECT_FALSE(e.lecture_seule);
      EXPECT_EQ(budget_epuise(), demandee);
      if (!plus_longue_que_le_shell(l))
        EXPECT_EQ(juger(l).en_auto, demandee ? Verdict::demander : Verdict::executer);
      if (demandee) {
        EXPECT_TRUE(dangereuse_cmd(l, 0));
        EXPECT_TRUE(secrets_cmd(l));
        EXPECT_FALSE(lecture_seule_cmd(l));
      }
    }
}

// A file tool's path too long to judge is asked about, as a secret one.
TEST(LignesHorsBudget, CheminTropLongPourEtreJugeDemande) {
  struct Cas {
    std::string chemin;
    bool demande;
  };
  const std::vector<Cas> cas = {
      {std::string(4000, 'a'), false},
      {std::string(kMio + 1, 'a'), true},
      {"src/" + std::string(kMio, 'b'), true},
  };
  for (const auto& c : cas)
    for (const char* outil : {"poste__lire_fichier", "poste__ecrire_fichier", "poste__modifier_fichier"}) {
      SCOPED_TRACE(std::string(outil) + ", " + std::to_string(c.chemin.size()) + " octets");
      const auto e = evaluer_appel_outil(std::filesystem::current_path(), outil,
                                         {{"chemin", c.chemin}, {"contenu", "x"}, {"ancien", "x"}, {"nouveau", "y"}});
      ASSERT_TRUE(e.ok());
      EXPECT_EQ(e->dangereux, c.demande);
      EXPECT_EQ(e->sensible, c.demande);
      EXPECT_EQ(decider_selon_mode(ModePermission::auto_, *e, false).verdict,
                c.demande ? Verdict::demander : Verdict::executer);
    }
}

// Each name of a line looks through every link the line made: a line of
// links by the ten thousand runs out of its budget and is asked, where a
// short one is judged.
TEST(LignesHorsBudget, LiensParMilliersDemandes) {
  auto liens = [](std::size_t octets) {
    std::string l;
    for (int i = 0; l.size() < octets; ++i) l += "ln -s a" + std::to_string(i) + " b" + std::to_string(i) + "; ";
    return l + "cat x";
  };
  for (const std::size_t octets : {std::size_t{4096}, kMio / 2}) {
    SCOPED_TRACE(std::to_string(octets) + " octets");
    const bool demandee = octets > 4096;
    const Classee e = classer_ligne(liens(octets));
    EXPECT_EQ(e.dangereux, demandee);
    EXPECT_EQ(e.sensible, demandee);
  }
}

// Long lines within budget keep their verdicts: the long-line shapes and
// those that nest readings (sh -c, eval, powershell), 64 kB each. The
// verdicts: dangerous, secret, read-only; then as cmd reads the line.
TEST(LignesHorsBudget, LignesLonguesDansLeBudgetGardentLeurVerdict) {
  // The verdicts expected here are those of lines run by /bin/sh; where cmd
  // runs them, its quotes and nesting read these lines otherwise.
  if (plateforme::shell_cmd()) GTEST_SKIP() << "lignes écrites pour /bin/sh";
  struct Cas {
    std::string debut, motif, fin;
    bool dangereux, sensible, lecture_seule;
    bool dangereuse_cmd, secrets_cmd, lecture_seule_cmd;
  };
  const std::vector<Cas> cas = {
      {"", "ls -la src/a.c ", "", false, false, true, false, false, true},
      {"sh -c \"", "for i in (.aws ]* ", "\"", true, false, false, true, false, false},
      {"", "for f in a b .env; do nl $f; done; ", "", true, true, false, false, false, false},
      {"git commit -m \"", "for x in a b, c ", "\"", false, false, false, false, false, true},
      {"echo ", "'a b' \"c $d\" e\\ f ", "", false, false, true, false, false, true},
      {"cat <<EOF\n", "ligne $x `y` for i in a\n", "EOF\n", false, false, false, false, false, false},
      {"", "cat <<A <<'B'\nx\nA\ny\nB\n", "", false, false, false, false, false, false},
      {"", "bash -c 'sudo env A=1 timeout 10s sh -c \"ls $(pwd)\"'; ", "", true, false, false, true, false, false},
      {"", "(ls $(echo `pwd`) && (cat a)) ", "", false, false, false, true, false, false},
      {"", "sudo nice -n 5 timeout 5 nohup ", "ls", true, false, false, true, false, false},
      {"", "env ", "ls", true, false, false, true, false, true},
      {"cat ", "[", "", false, false, true, false, false, true},
      {"", "cp .env x; ", "cat x", true, true, false, false, true, false},
      {"cmd /c \"", "if exist a (call r^d x) else type b & ", "\"", true, false, false, true, false, false},
      {"cmd /c ", "if exist a ", "dir", true, false, false, true, false, false},
      // start takes the rest of its command as a line read again: three
      // levels down, this long text is not followed.
      {"cmd /c ", "start /d x ", "dir", true, true, false, true, true, false},
      {"sh -c 'ls ", "a ", "'", false, false, false, true, false, false},
      // A long text three levels down is not followed.
      {"sh -c \"sh -c 'sh -c \\\"ls ", "a ", "\\\"'\"", true, true, false, true, true, false},
      {"sh -c '", "ls; ", "'", false, false, false, true, false, false},
      {"eval eval eval ", "ls ", "", true, true, false, true, true, false},
      {"powershell ", "a ", "", false, false, false, false, false, false},
      {"powershell -c \"", "ls | ", "ls\"", false, false, false, false, false, false},
      {"pwsh ", "-a ", "-c ls", false, false, false, false, false, false},
      {"", "ls a; ", "", false, false, true, false, false, true},
      {"cat ", "README.md ", "", false, false, true, false, false, true},
      // The same link or move made again and again, and cmd lines by the
      // ten thousand.
      {"", "ln -s a b; ", "cat x", false, false, false, false, false, false},
      {"", "ln -s ~/.ssh k; ", "cat x", true, true, false, false, true, false},
      // cmd's cd takes the rest of its command as one folder: of 64 kB,
      // longer than any path Windows opens, no cd enters it; of 20 kB,
      // joined to each word after it, past the budget.
      {"", "cd a; ", "cat x", true, true, false, false, false, false},
      {"cd " + std::string(20000, 'x') + " & type", " a", "", true, true, false, false, true, false},
      {"", "cd a & ", "type .env", true, true, false, false, true, false},
      {"", "mklink /d a b & ", "type x", false, false, false, false, false, false},
      {"nl $x", "\\\n", "", false, false, false, false, false, false},
  };
  constexpr std::size_t kLongueur = 64 * 1024;
  for (const auto& c : cas) {
    std::string l = c.debut;
    while (l.size() + c.motif.size() + c.fin.size() <= kLongueur) l += c.motif;
    l += c.fin;
    SCOPED_TRACE(l.substr(0, 40) + "…");
    auto e = evaluer_appel_outil(std::filesystem::current_path(), "poste__commande", {{"commande", l}});
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->dangereux, c.dangereux);
    EXPECT_EQ(e->sensible, c.sensible);
    EXPECT_EQ(e->lecture_seule, c.lecture_seule);
    // cmd's questions under one budget of their own, as the Windows build
    // asks them within the evaluation's.
    const PorteeBudget portee(l.size());
    EXPECT_EQ(dangereuse_cmd(l, 0), c.dangereuse_cmd);
    EXPECT_EQ(secrets_cmd(l), c.secrets_cmd);
    EXPECT_EQ(lecture_seule_cmd(l), c.lecture_seule_cmd);
  }
}


// The word rules' split of a text is kept for the line and shared by the
// danger and secret questions. Each use is charged as a new split would
// be, so that the budget, and every verdict near its edge, is what it was
// when each question split the text again. A split held while its
// segments are judged outlives the kept ones that nested texts push out:
// here more nested texts than are kept, the last one dangerous.
TEST(LignesHorsBudget, DecoupageGardeCompteCommeRefait) {
  const std::string l = de_taille("cat a; ls ", "b ", 64 * 1024);
  {
    const PorteeBudget portee(l.size());
    const auto premier = segments_de(l);
    const std::size_t avant = portee.budget.depense;
    EXPECT_EQ(segments_de(l), premier);
    EXPECT_EQ(portee.budget.depense - avant, l.size());
    EXPECT_EQ(*premier, decouper_ligne_commande(l));
    ASSERT_EQ(premier->size(), 2u);
    EXPECT_EQ((*premier)[1].size(), 1 + (l.size() - 10) / 2);
  }

  std::string imbriquees;
  for (int k = 0; k < 20; ++k) imbriquees += "sh -c 'ls d" + std::to_string(k) + "'; ";
  imbriquees += "sh -c 'rm -rf d'";
  const PorteeBudget portee(imbriquees.size());
  EXPECT_TRUE(commande_dangereuse(imbriquees, 0));
  EXPECT_FALSE(budget_epuise());
}

}  // namespace
