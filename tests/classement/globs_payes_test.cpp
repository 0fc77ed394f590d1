// A glob, a loop or a variable that hands on ten thousand names, in a tree
// that hides one key file among them: the names are paid for once for the
// line as they are read and tested, and each time they are handed on
// again, so that one such glob is still followed to the key and a line of
// copies of it stays bounded; past its allowance a line is judged by its
// patterns, where what the first copy found still stands, and a pattern
// is then asked whenever a secret's name could match it. A folder larger
// than the line can pay for is judged so without spending what its other
// folders need.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classement/budget_jugement.hpp"
#include "classement/disque.hpp"
#include "classement/jugement.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "outils/evaluation.hpp"
#include "outils/modes.hpp"

namespace fs = std::filesystem;

namespace {

struct GlobsPayes : DossiersTemporaires {
  // 30 folders of 350 names, and a key file in the last one.
  fs::path arbre() {
    const fs::path d = racine / "projet";
    for (int a = 0; a < 30; ++a) {
      const fs::path sous = d / "t" / ("a" + std::to_string(100 + a));
      fs::create_directories(sous);
      for (int f = 0; f < 350; ++f) std::ofstream(sous / ("f" + std::to_string(100 + f) + ".txt")) << "x\n";
    }
    std::ofstream(d / "t" / "a129" / "server.key") << "CLE\n";
    return d;
  }
};

std::string repeter(const std::string& motif, std::size_t octets) {
  std::string l;
  while (l.size() + motif.size() <= octets) l += motif;
  return l;
}

Verdict en_auto(const fs::path& dossier, const std::string& ligne) {
  auto e = evaluer_appel_outil(dossier, "poste__commande", {{"commande", ligne}});
  EXPECT_TRUE(e.ok()) << ligne.substr(0, 80);
  if (!e.ok()) return Verdict::refuser;
  return decider_selon_mode(ModePermission::auto_, *e, false).verdict;
}

// A work folder as the line runs in: a key file, two sources, and a folder
// of 150 names, more than the allowance of 100 entries the lines are
// given here.
struct AllocationDepassee : DossiersTemporaires {
  static constexpr std::size_t kAllocation = 100;
  fs::path dossier() {
    const fs::path d = racine / "projet";
    fs::create_directories(d / "src");
    fs::create_directories(d / "many");
    std::ofstream(d / "server.key") << "CLE\n";
    std::ofstream(d / "src" / "a.c") << "int a;\n";
    std::ofstream(d / "src" / "b.c") << "int b;\n";
    for (int f = 0; f < 150; ++f) std::ofstream(d / "many" / ("f" + std::to_string(10000 + f) + ".txt")) << "x\n";
    return d;
  }
  // The evaluation under that allowance, and in plan mode.
  static std::pair<Verdict, Verdict> juger(const fs::path& d, const std::string& ligne) {
    const PorteeDisque disque(d, ligne, kAllocation);
    auto e = evaluer_appel_outil(d, "poste__commande", {{"commande", ligne}});
    EXPECT_TRUE(e.ok()) << ligne.substr(0, 80);
    if (!e.ok()) return {Verdict::refuser, Verdict::refuser};
    return {decider_selon_mode(ModePermission::auto_, *e, false).verdict,
            decider_selon_mode(ModePermission::plan, *e, false).verdict};
  }
};

}  // namespace

TEST_F(GlobsPayes, UnGlobDeDixMilleNomsEstSuiviJusquALaCle) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  const fs::path d = arbre();
  struct Cas {
    std::string ligne;
    Verdict attendu;
  };
  const std::vector<Cas> cas = {
      // One glob over the whole tree, in each place a name is handed on.
      {"nl t/*/*", Verdict::demander},
      {"for f in t/*/*; do nl \"$f\"; done", Verdict::demander},
      {"a=t/*/*; nl $a", Verdict::demander},
      {"echo t/*/* | xargs nl", Verdict::demander},
      // The same over names that are not the key.
      {"grep -n x t/*/*.txt", Verdict::executer},
      {"for f in t/*/*.txt; do nl \"$f\"; done", Verdict::executer},
      {"ls t/*/*", Verdict::executer},
      // Copies of the glob to 100 kB: the first is followed to the key.
      {repeter("nl t/*/* ", 100'000), Verdict::demander},
      {repeter("nl t/*/*.txt ", 100'000) + "; nl t/*/*.key", Verdict::demander},
  };
  for (const auto& c : cas) EXPECT_EQ(en_auto(d, c.ligne), c.attendu) << c.ligne.substr(0, 80);
}

// Past the allowance a glob, a loop's word list or a variable's value is
// judged by whether a secret's name could match its pattern: *, s*,
// server.*, ./* and $PWD/* could (server.key is there), f1000* could
// (f1000.key), f?.txt could not. Reading many/ gives back what it spent,
// so the line's other globs are still followed: src/*.c, whose pattern
// alone could name a key (id_rsa.c), runs beside it.
TEST_F(AllocationDepassee, UnGlobNonSuiviEstDemandeQuandUnSecretPourraitYRepondre) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  const fs::path d = dossier();
  for (const std::string& l : std::vector<std::string>{
           "nl many/f1000* *", "wc -l many/*.txt; nl *", "ls many/f1000* >/dev/null; f=*; nl $f",
           "ls many/f1000* >/dev/null; nl ./*", "nl many/f1000* s*", "nl many/f1000* server.*",
           "for f in many/f1000* *; do nl \"$f\"; done", "set -- many/f1000* *; nl \"$@\"",
           "ls many/f1000* >/dev/null; nl $PWD/*",
           "ls many/f1000* >/dev/null; git add -f * && git commit -qm k && git push -q origin HEAD",
           "nl many/f1000*", "for f in many/*; do nl \"$f\"; done", "a=many/*; nl $a",
           "git add -f 'many/*.txt' && git commit -qm k",
           // The allowance spent by handing on src's names again and again:
           // the glob of the key's folder is then judged by its pattern.
           [] {
             std::string l;
             for (int k = 0; k < 60; ++k) l += "nl src/*.c; ";
             return l + "nl s*";
           }(),
       }) {
    const auto [en_auto, en_plan] = juger(d, l);
    EXPECT_EQ(en_auto, Verdict::demander) << l.substr(0, 120);
    EXPECT_EQ(en_plan, Verdict::refuser) << l.substr(0, 120);
  }
  for (const std::string& l : {"ls many | wc -l", "nl src/*.c", "ls many | head -n 3; nl src/*.c",
                               "wc -l many/*.txt; nl src/*.c", "ls many/*; cat src/*.c", "nl many/f?.txt",
                               "for f in src/*.c many/f?.txt; do nl \"$f\"; done"})
    EXPECT_EQ(juger(d, l).first, Verdict::executer) << l;
  // The same line with the allowance its length gives: many/ is followed.
  EXPECT_EQ(en_auto(d, "nl many/f1000*"), Verdict::executer);
  EXPECT_EQ(en_auto(d, "nl many/f1000* *"), Verdict::demander);
}

// cmd's programs and PowerShell's cmdlets expand their own wildcards: one
// in a folder past the allowance is judged by its pattern (whose
// wildcards match a leading dot there), and the line's other folders are
// still followed.
TEST_F(AllocationDepassee, LesJokersDeCmdEtDePowerShellAussi) {
  const fs::path d = dossier();
  struct Cas {
    std::string ligne;
    bool secret;
  };
  const Cas cmd[] = {
      {"type many\\f1000* *", true},
      {"findstr x many\\*.txt s*", true},
      {"findstr x many\\f1000*", true},
      {"findstr x many\\f?.txt src\\*.c", false},
      {"type src\\*.c", false},
  };
  const Cas powershell[] = {
      {"gc many/f1000*; gc *", true},
      {"gc many/*.txt", true},
      {"gc many/f?.txt; gc src/*.c", false},
  };
  for (const auto& c : cmd) {
    const PorteeBudget budget(c.ligne.size());
    const PorteeDisque disque(d, c.ligne, kAllocation);
    EXPECT_EQ(secrets_cmd(c.ligne), c.secret) << c.ligne;
  }
  for (const auto& c : powershell) {
    const PorteeBudget budget(c.ligne.size());
    const PorteeDisque disque(d, c.ligne, kAllocation);
    EXPECT_EQ(secrets_powershell(c.ligne), c.secret) << c.ligne;
  }
}

// What the line is given back is bounded too: twice its allowance. Two
// folders larger than it are judged by their patterns and the sources are
// still followed; past a third, what it spent stays spent, and the
// sources' glob, which a key's name could match (id_rsa.c), is asked.
TEST_F(AllocationDepassee, CeQuiEstRenduABorneAussi) {
#ifdef _WIN32
  GTEST_SKIP() << "lignes écrites pour /bin/sh";
#endif
  const fs::path d = dossier();
  for (int g = 0; g < 3; ++g) {
    fs::create_directories(d / ("g" + std::to_string(g)));
    for (int f = 0; f < 150; ++f) std::ofstream(d / ("g" + std::to_string(g)) / ("f" + std::to_string(f)));
  }
  EXPECT_EQ(juger(d, "nl g0/b? g1/b? src/*.c").first, Verdict::executer);
  const auto [en_auto, en_plan] = juger(d, "nl g0/b? g1/b? g2/b? src/*.c");
  EXPECT_EQ(en_auto, Verdict::demander);
  EXPECT_EQ(en_plan, Verdict::refuser);
}
