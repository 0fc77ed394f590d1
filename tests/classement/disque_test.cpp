// Globs expanded on disk where the line runs: against dash itself, which
// runs the lines on Linux, word by word in a folder of awkward names; and
// the wildcards Windows programs expand themselves, by a table.
#include "classement/disque.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "classement/analyse_shell.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;

namespace {

void creer(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x\n";
}

// Names a folder may hold that the rules of a pattern treat apart: hidden
// ones, capitals, wildcard characters, blanks, bytes outside ASCII, an
// invalid byte, links to a folder and to nothing.
fs::path remplir(const fs::path& d) {
  for (const char* n : {"a.c", "b.c", "A.C", ".env", ".cache/x", "server.key", "x y", "[ab]", "a*b", "a-b", "-n",
                        "c]d", "!x", "\xC3\xA9.txt", "\xFF.bin", "dir/x.c", "dir/.y", "dir/sous/z.c", "a.h"})
    creer(d / n);
  fs::create_directory_symlink("dir", d / "lien");
  fs::create_symlink("nulle-part", d / "casse");
  return d;
}

// The words sh makes of one word written unquoted or not on a line.
MotShell mot_de(const std::string& ecrit) {
  const AnalyseShell a = analyser_ligne_shell("printf %s " + ecrit);
  if (a.commandes.size() != 1 || a.commandes[0].mots.size() != 3) return {};
  return a.commandes[0].mots[2];
}

std::vector<std::string> nos_mots(const fs::path& d, const std::string& ecrit) {
  const MotShell m = mot_de(ecrit);
  if (!m.glob || m.expansion) return {m.texte};
  const auto mots = developper_glob(d, static_cast<const std::string&>(m.motif), Jokers::sh);
  if (!mots) return {"<non suivi>"};
  if (mots->empty()) return {m.texte};
  return *mots;
}

std::vector<std::string> mots_de_dash(const fs::path& d, const std::string& ecrit) {
  const fs::path sortie = d.parent_path() / "sortie-dash";
  const std::string script = "cd '" + d.string() + "' && for w in " + ecrit + "; do printf '%s\\0' \"$w\"; done > '" +
                             sortie.string() + "'";
  const fs::path fichier = d.parent_path() / "script-dash";
  std::ofstream(fichier) << script;
  if (std::system(("dash '" + fichier.string() + "'").c_str()) != 0) return {"<échec de dash>"};
  std::ifstream f(sortie, std::ios::binary);
  std::vector<std::string> mots;
  for (std::string m; std::getline(f, m, '\0');) mots.push_back(m);
  return mots;
}

struct Disque : DossiersTemporaires {};

}  // namespace

TEST_F(Disque, GlobsDeveloppesCommeDashLesDeveloppe) {
#ifdef _WIN32
  GTEST_SKIP() << "dash";
#endif
  if (std::system("command -v dash >/dev/null 2>&1") != 0) GTEST_SKIP() << "pas de dash";
  const fs::path d = remplir(racine / "f");
  const PorteeDisque portee(d, "");
  const std::string motifs[] = {
      "*", ".*", "*.c", "?.c", "[ab].c", "[!a].c", "[^a].c", "[]a].c", "[a-c]*", "[[:alpha:]]*", "[[:upper:]]*",
      "[[:alpha:]", "[[:nope:]]*", "*/", "*/*.c", "d*/x.c", "dir/*", "dir/.*", "l*/x*", "\\*", "'*'", "a\\*b", "'a*'b",
      "*[", "[", "x\\ y", "'x y'", "?", "??", "*\\.c", "\xC3\xA9*", "?.txt", "??.txt", "[\xC3\xA9].txt", "*.C",
      "cas*", "casse", "./*.c", "*/../*.c", "dir//*.c", "*.[ch]", "[a-]*", "[!-]*", "[[]ab]*", "[\\]]*", "c[]]d",
      "*.bin", "[!.]*", ".[!.]*", "*/sous/*", "*/*/*.c", "\"dir\"/*", "d'i'r/*.c", "[d]ir/[x].c", "a[*]b", "!*",
      "-*", "*y", "*b", "l*/", "nothing*", "dir/nothing*", "*/.*", ".c*/*", "[A-Z]*", "[[:lower:]].?", "***.c",
      "*.c*", "[!ab]*.c", "[[:digit:][:alpha:]]*", "[z-a]*", "\xFF*", "*\\[ab\\]", "[[]*",
  };
  for (const std::string& m : motifs) EXPECT_EQ(nos_mots(d, m), mots_de_dash(d, m)) << m;
}

TEST_F(Disque, SansDossierOuvertRienNEstLu) {
#ifdef _WIN32
  GTEST_SKIP() << "noms que Windows refuse (a*b, c]d…)";
#endif
  const fs::path d = remplir(racine / "f");
  EXPECT_FALSE(disque_ouvert());
  EXPECT_EQ(developper_glob(d, "*.c", Jokers::sh), std::nullopt);
  EXPECT_EQ(existe_sur_disque(d, "a.c"), std::nullopt);
  const PorteeDisque portee(d, "");
  EXPECT_EQ(existe_sur_disque(d, "a.c"), true);
  EXPECT_EQ(existe_sur_disque(d, "casse"), true);  // a link, even to nothing
  EXPECT_EQ(existe_sur_disque(d, "z.c"), false);
}

// Windows programs expand their own wildcards: case ignored, a leading dot
// matched, cmd's only in the last component, PowerShell's brackets too.
TEST_F(Disque, JokersDesProgrammesWindows) {
#ifdef _WIN32
  GTEST_SKIP() << "noms que Windows refuse (a*b, c]d…) ; sous Windows, le test de LectureCmd sur le disque";
#endif
  const fs::path d = remplir(racine / "f");
  const PorteeDisque portee(d, "");
  struct Cas {
    Jokers jokers;
    std::string motif;
    std::optional<std::vector<std::string>> attendu;
  };
  using V = std::vector<std::string>;
  const Cas cas[] = {
      {Jokers::cmd, "*.c", V{"A.C", "a.c", "b.c"}},
      {Jokers::cmd, ".e*", V{".env"}},
      {Jokers::cmd, "SERVER.*", V{"server.key"}},
      {Jokers::cmd, "dir\\*.c", V{"dir\\x.c"}},
      {Jokers::cmd, "dir/*", V{"dir/.y", "dir/sous", "dir/x.c"}},
      {Jokers::cmd, "d*\\x.c", std::nullopt},
      {Jokers::cmd, "[ab].c", V{}},
      {Jokers::cmd, "?.h", V{"a.h"}},
      {Jokers::powershell, "d*\\x.c", V{"dir\\x.c"}},
      {Jokers::powershell, "[ab].c", V{"A.C", "a.c", "b.c"}},
      {Jokers::powershell, "[a-b].?", V{"A.C", "a.c", "a.h", "b.c"}},
      {Jokers::powershell, "*\\sous\\*", V{"dir\\sous\\z.c", "lien\\sous\\z.c"}},
      {Jokers::powershell, "rien*", V{}},
  };
  for (const auto& c : cas) EXPECT_EQ(developper_glob(d, c.motif, c.jokers), c.attendu) << c.motif;
}

// Each entry read or tested counts: a line's allowance runs out on a
// folder of many entries, and what it named is then not followed.
TEST_F(Disque, EntreesBorneesParLaLigne) {
  const fs::path d = racine / "f";
  for (int k = 0; k < 3000; ++k) creer(d / ("n" + std::to_string(k)));
  const PorteeDisque portee(d, "");
  std::size_t suivis = 0;
  for (int k = 0; k < 40; ++k) {
    const auto mots = developper_glob(d, "n" + std::to_string(k) + "*", Jokers::sh);
    if (!mots) break;
    ++suivis;
  }
  EXPECT_GT(suivis, 0u);
  EXPECT_LT(suivis, 40u);  // each glob tests every entry again; the folder is read once
}
