// A glob, a loop or a variable that hands on ten thousand names, in a tree
// that hides one key file among them: the names are paid for once for the
// line as they are read and tested, and each time they are handed on
// again, so that one such glob is still followed to the key and a line of
// copies of it stays bounded; past its allowance a line is judged by its
// patterns, where what the first copy found still stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
