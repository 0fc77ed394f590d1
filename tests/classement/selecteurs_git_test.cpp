// git's pathspecs, expanded on disk as git expands them: against git
// itself, which lists what each pattern names in a small repository of
// tracked, untracked and ignored files, hidden ones, nested folders, links
// and names that look like patterns; the magic read by a table; and the
// walk bounded by the line's allowance.
#include "classement/selecteurs_git.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "classement/disque.hpp"
#include "commun/dossiers_temporaires.hpp"

namespace fs = std::filesystem;

namespace {

void creer(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x\n";
}

// The output of a command, or none when it fails.
std::optional<std::string> sortie(const std::string& commande) {
  std::FILE* f = ::popen(commande.c_str(), "r");
  if (!f) return std::nullopt;
  std::string s;
  char tampon[4096];
  for (std::size_t n; (n = std::fread(tampon, 1, sizeof tampon, f)) > 0;) s.append(tampon, n);
  if (::pclose(f) != 0) return std::nullopt;
  return s;
}

std::string cite(const std::string& t) {
  std::string r = "'";
  for (char c : t) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// The files of the repository, tracked or not.
const std::vector<std::string> kFichiers = {
    ".env", ".env.local", "server.key", "Server.KEY", "a.c", "b.h", "src/a.c", "src/b.c", "src/.cache",
    "sub/.env", "sub/deep/a.key", "sub/deep/.ssh/id_rsa", ".hid/x", "[ab].c", "x*y", "xzy", "q?", "a\\b", "a b.txt",
    "Maj/Fichier.TXT", "docs/guide.md", "-n", "trace.log", "sub/trace.log", "ab/c.c", "a/bc.c",
};

// The repository: some files tracked, the rest not, *.log ignored, a link
// to a file and one to a folder.
bool remplir_depot(const fs::path& depot) {
  for (const auto& f : kFichiers) creer(depot / f);
  std::ofstream(depot / ".gitignore") << "*.log\n";
  fs::create_symlink("server.key", depot / "cle");
  fs::create_directory_symlink("sub", depot / "lien");
  const std::string git = "git -C " + cite(depot.string()) + " ";
  return sortie(git + "init -q . && " + git + "add a.c src docs .gitignore cle && " + git +
                "-c user.name=n -c user.email=n@x commit -qm un")
      .has_value();
}

struct PathspecsGit : DossiersTemporaires {};

// What git lists for each pattern run in a folder of the repository
// ("" for its top), each path from the top; none where git refuses the
// pattern. One shell runs them all, git once for each.
std::vector<std::optional<std::vector<std::string>>> selon_git(
    const fs::path& depot, const std::vector<std::pair<std::string, std::string>>& demandes) {
  const fs::path script = depot.parent_path() / "pathspecs.sh";
  {
    std::ofstream f(script, std::ios::binary);
    for (const auto& [ici, motif] : demandes)
      f << "git -C " << cite((depot / ici).string()) << " ls-files -co --full-name -z -- " << cite(motif)
        << " 2>/dev/null || printf '\\002'; printf '\\001'\n";
  }
  const auto s = sortie("sh " + cite(script.string()));
  std::vector<std::optional<std::vector<std::string>>> r;
  if (!s) return r;
  for (std::size_t d = 0; d < s->size();) {
    const std::size_t fin = s->find('\1', d);
    if (fin == std::string::npos) break;
    const std::string_view bloc = std::string_view(*s).substr(d, fin - d);
    d = fin + 1;
    if (!bloc.empty() && bloc.back() == '\2') {
      r.emplace_back();
      continue;
    }
    std::vector<std::string> noms;
    for (std::size_t i = 0; i < bloc.size();) {
      const std::size_t f = bloc.find('\0', i);
      noms.emplace_back(bloc.substr(i, f - i));
      i = f + 1;
    }
    std::sort(noms.begin(), noms.end());
    r.emplace_back(std::move(noms));
  }
  return r;
}

std::optional<std::vector<std::string>> selon_nous(const fs::path& depot, const std::string& ici,
                                                   const std::string& motif) {
  const auto noms = noms_du_pathspec(ici.empty() ? depot : depot / ici, motif);
  if (!noms) return std::nullopt;
  const auto p = lire_pathspec(motif);
  std::vector<std::string> r;
  for (const auto& n : *noms) r.push_back(ici.empty() || p->racine ? n : ici + "/" + n);
  std::sort(r.begin(), r.end());
  return r;
}

// Patterns written for the rules git reads apart, run from the top and from
// a folder; then patterns made of the repository's names: each with a
// wildcard in place of a part of it, a set around one byte, its case
// changed under :(icase), its folders under :(glob); then patterns drawn
// from the characters git reads apart. Exclusions and attr: are left out:
// an excluded pattern names nothing to judge, and attr: only narrows what
// its pattern names.
std::vector<std::string> motifs_ecrits() {
  return {
      "*", "*.c", "?.c", "*key", ".e*", "*.env", "s*", "su?", "sub", "sub/", "su*/", "s*/.env", "*/a.key", "[ab].c",
      "[!s]*", "[^s]*", "[]ab].c", "[a-c].[ch]", "x*y", "x\\*y", "q\\?", "a\\\\b", "a\\b", "*[", "[", "x[", "\\",
      "*\\", "*/", "./*.c", "src//*.c", ".", "./src", ":(icase)*KEY", ":(icase)S*", ":(icase)[S]erver.key",
      ":(icase)[A-Z]*.c", ":(glob)*key", ":(glob)**/*key", ":(glob)sub/**", ":(glob)**", ":(glob)a**/c.c",
      ":(glob)*/*.c", ":(glob)**/.ssh/*", ":(literal)x*y", ":(literal)[ab].c", ":(literal)sub", ":/*.c", ":/:*key",
      ":(top)s*", ":(top,icase)*KEY", ":*.c", ":/", "[[:upper:]]*", "[[:alpha:]]*", "[[:space:]]*", "*[[:space:]]*",
      "[[:punct:]]*", "[[:nope:]]*", "[[:digit:]", "*.[!c]",
      "l*", "lien/*", "c?e", "-*", "*.log", "[a-]*", "[--]*", "*\\.c", "[\\]]*", "a?b*",
  };
}
std::vector<std::string> motifs_generes() {
  std::vector<std::string> m;
  for (const auto& f : kFichiers) {
    const std::size_t barre = f.rfind('/');
    const std::string nom = barre == std::string::npos ? f : f.substr(barre + 1);
    m.push_back("*" + f.substr(f.size() - std::min<std::size_t>(3, f.size())));
    m.push_back(f.substr(0, 2) + "*");
    m.push_back(f.substr(0, 1) + "?" + f.substr(std::min<std::size_t>(2, f.size())));
    m.push_back("[" + f.substr(0, 1) + "]" + f.substr(1));
    std::string haut = f;
    for (char& c : haut) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    m.push_back(":(icase)" + haut);
    m.push_back(":(glob)**/" + nom);
  }
  std::mt19937 alea(20240611);
  const std::string kCaracteres = "*?[]!^-./\\ekasbcE:";
  for (int k = 0; k < 150; ++k) {
    std::string t;
    const int n = 1 + static_cast<int>(alea() % 6);
    for (int i = 0; i < n; ++i) t += kCaracteres[alea() % kCaracteres.size()];
    if (t.find("..") != std::string::npos || t[0] == '/' || t[0] == ':') continue;  // not followed, by design
    m.push_back(t);
  }
  return m;
}

}  // namespace

TEST_F(PathspecsGit, CommeGitLesListe) {
#ifdef _WIN32
  GTEST_SKIP() << "noms que Windows refuse (x*y, q?…)";
#endif
  if (!sortie("git --version >/dev/null 2>&1")) GTEST_SKIP() << "pas de git";
  const fs::path depot = racine / "depot";
  ASSERT_TRUE(remplir_depot(depot));
  const PorteeDisque portee(depot, std::string(1 << 20, ' '));  // an allowance no pattern here reaches
  std::vector<std::pair<std::string, std::string>> demandes;
  for (const std::string& motif : motifs_ecrits())
    for (const std::string ici : {"", "sub"}) demandes.emplace_back(ici, motif);
  for (const std::string& motif : motifs_generes()) demandes.emplace_back("", motif);
  const auto git = selon_git(depot, demandes);
  ASSERT_EQ(git.size(), demandes.size());
  for (std::size_t k = 0; k < demandes.size(); ++k) {
    const auto& [ici, motif] = demandes[k];
    const auto nous = selon_nous(depot, ici, motif);
    // git refuses what this reading does not follow (an unknown magic),
    // and takes every pattern this reading follows.
    if (!git[k]) {
      EXPECT_EQ(nous, std::nullopt) << motif << " depuis " << ici;
      continue;
    }
    ASSERT_NE(nous, std::nullopt) << motif << " depuis " << ici;
    EXPECT_EQ(*nous, *git[k]) << motif << " depuis " << ici;
  }
}

// The magic as git reads it, and the pattern it leaves from the command's
// folder.
TEST(LirePathspec, MagieEtForme) {
  struct Attendu {
    std::string motif;
    bool exclu = false, racine = false, casse = false, composant = false, litteral = false;
  };
  struct Cas {
    std::string mot;
    std::optional<Attendu> attendu;
  };
  const Cas cas[] = {
      {"*.c", Attendu{"*.c"}},
      {"./src//*.c", Attendu{"src/*.c"}},
      {"sub/", Attendu{"sub/"}},
      {".", Attendu{""}},
      {":(top,icase)x*", Attendu{"x*", false, true, true}},
      {":/./x", Attendu{"./x", false, true}},  // from the top, as written
      {":/", Attendu{"", false, true}},
      {":!*.c", Attendu{"*.c", true}},
      {":^*.c", Attendu{"*.c", true}},
      {":/!:x", Attendu{"x", true, true}},
      {":.env", Attendu{".env"}},
      {":(exclude,glob)**/x", Attendu{"**/x", true, false, false, true}},
      {":(literal)*", Attendu{"*", false, false, false, false, true}},
      {":(attr:binary)*.c", Attendu{"*.c"}},
      {":(literal,glob)x", std::nullopt},
      {":(inconnue)x", std::nullopt},
      {":(icase", std::nullopt},
      {":#x", std::nullopt},
      {":(prefix:2)x", std::nullopt},
      {"../x*", std::nullopt},
      {"a/../x*", std::nullopt},
      {"/tmp/x*", std::nullopt},
  };
  for (const auto& c : cas) {
    const auto p = lire_pathspec(c.mot);
    ASSERT_EQ(p.has_value(), c.attendu.has_value()) << c.mot;
    if (!p) continue;
    EXPECT_EQ(p->motif.motif, c.attendu->motif) << c.mot;
    EXPECT_EQ(p->exclu, c.attendu->exclu) << c.mot;
    EXPECT_EQ(p->racine, c.attendu->racine) << c.mot;
    EXPECT_EQ(p->motif.casse_ignoree, c.attendu->casse) << c.mot;
    EXPECT_EQ(p->motif.par_composant, c.attendu->composant) << c.mot;
    EXPECT_EQ(p->motif.litteral, c.attendu->litteral) << c.mot;
  }
}

// Each entry read or tested counts against the line's allowance, as a
// glob's do: a tree of many files is walked for a few patterns, then not
// followed.
TEST_F(PathspecsGit, ParcoursBorneParLaLigne) {
  const fs::path depot = racine / "depot";
  for (int k = 0; k < 3000; ++k) creer(depot / "n" / ("f" + std::to_string(k)));
  EXPECT_EQ(developper_pathspec(depot, MotifGit{"*"}), std::nullopt);  // no record: nothing is read
  const PorteeDisque portee(depot, "");
  std::size_t suivis = 0;
  for (int k = 0; k < 40; ++k) {
    if (!developper_pathspec(depot, MotifGit{"*" + std::to_string(k) + "*"})) break;
    ++suivis;
  }
  EXPECT_GT(suivis, 0u);
  EXPECT_LT(suivis, 40u);
}
