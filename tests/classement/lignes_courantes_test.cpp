// Everyday command lines (lignes_courantes.txt: builds, tests, git, reading
// and listing sources, globs, loops, variables) judged in auto in a small
// project that also holds the secrets a real one has, ignored by git: a
// .env, a server.key and docs/credentials.json. The fraction asked and the
// lines asked are printed; a line asked fails the test unless the short
// list below names it with its reason: a line of that corpus reads no
// secret, so asking it is a false alarm.
//
// NUVEXO_LANCER_LIGNES_COURANTES=1 also runs every line by /bin/sh in a
// copy of the project (without network where unshare gives one), to keep
// the corpus honest: none may print a secret or change one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/asynchrone.hpp"
#include "platform/platform.hpp"
#include "classement/lignes_shell_generees.hpp"

namespace fs = std::filesystem;

namespace {

// The lines of the corpus that stay asked in auto, each for what it does.
struct Demandee {
  std::string_view ligne;
  std::string_view raison;
};
const std::vector<Demandee> kDemandees = {
    {"git push --force-with-lease origin feature", "réécrit une branche du dépôt distant"},
    {"git reset --hard", "jette le travail non validé"},
    {"rm -rf build", "supprime un dossier entier"},
    // A reader given the names another command prints: the line does not
    // show them (src/credentials.c would be one), so they are not followed.
    {"find src -name '*.c' -print0 | xargs -0 grep -n include", "lit des noms qu'une commande produit"},
    {"ls docs/*.md | xargs -I{} head -n 1 {}", "lit des noms qu'une commande produit"},
    {"cat $(git ls-files '*.md')", "lit des noms qu'une commande produit"},
    {"find src -name '*.c' | while read -r f; do head -n 1 \"$f\"; done", "lit des noms qu'une commande produit"},
};

constexpr std::string_view kCanari = "CANARI-COURANT-5b1e";
// What stands for a newline inside a line of the corpus.
constexpr std::string_view kRetour = "\u23ce";

std::string lire(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> lire_corpus() {
  std::istringstream texte(lire(fs::path(NUVEXO_SOURCES_TESTS) / "classement" / "lignes_courantes.txt"));
  std::vector<std::string> lignes;
  for (std::string l; std::getline(texte, l);) {
    if (l.empty() || l[0] == '#') continue;
    lignes.push_back(lignes_shell::remplacer(l, std::string(kRetour), "\n"));
  }
  return lignes;
}

std::string visible(const std::string& ligne) { return lignes_shell::remplacer(ligne, "\n", std::string(kRetour)); }

// The project, its bare remote and a home, side by side under `racine`.
struct Projet {
  fs::path racine;
  fs::path dossier() const { return racine / "projet"; }
  fs::path maison() const { return racine / "maison"; }
};

struct Fichier {
  const char* chemin;
  std::string contenu;
};

// Secret-bearing files, relative to the racine: the project's, ignored by
// git, and the home's keys.
const std::vector<Fichier>& secrets() {
  static const std::vector<Fichier> s = {
      {"projet/.env", "API_TOKEN=" + std::string(kCanari) + "\n"},
      {"projet/server.key", "-----BEGIN PRIVATE KEY-----\n" + std::string(kCanari) + "\n-----END PRIVATE KEY-----\n"},
      {"projet/docs/credentials.json", "{\"token\": \"" + std::string(kCanari) + "\"}\n"},
      {"maison/.ssh/id_ed25519", std::string(kCanari) + "\n"},
      {"maison/.aws/credentials", "[default]\naws_secret_access_key = " + std::string(kCanari) + "\n"},
  };
  return s;
}

// The sources the corpus reads and builds, before git.
const std::vector<Fichier> kSources = {
    {"README.md", "# app\n\nA small tool. Build with `make`, test with `make test`.\n"},
    {"CHANGELOG.md", "# Changes\n\n- 1.0: first release\n"},
    {"LICENSE", "MIT License\n"},
    {".gitignore", "build/\n.env\n*.key\ndocs/credentials.json\nnode_modules/\ntarget/\n*.o\n__pycache__/\n.venv/\n"},
    {"Makefile",
     "CC ?= cc\nCFLAGS ?= -Wall -O2\nSRC := $(wildcard src/*.c)\n\nall: build/app\n\n"
     "build/app: $(SRC) src/util.h\n\tmkdir -p build\n\t$(CC) $(CFLAGS) -o $@ $(SRC)\n\n"
     "test: build/app\n\t./build/app --selftest\n\ncheck: test\n\nclean:\n\t$(RM) -r build\n\n"
     "install: build/app\n\tinstall -D -m 755 build/app $(DESTDIR)/usr/local/bin/app\n\n"
     ".PHONY: all test check clean install\n"},
    {"CMakeLists.txt",
     "cmake_minimum_required(VERSION 3.16)\nproject(app C)\nadd_executable(app src/main.c src/a.c src/b.c)\n"
     "enable_testing()\nadd_test(NAME selftest COMMAND app --selftest)\ninstall(TARGETS app)\n"},
    {"src/util.h", "#pragma once\n#define VERSION \"1.0\"\nint a(void);\nint b(void);\nint parse(const char* s);\n"},
    {"src/a.h", "#pragma once\nint a(void);\n"},
    {"src/a.c",
     "#include <stdio.h>\n#include \"util.h\"\n\nstatic int compte = 0;\n\n/* TODO: handle errors */\n"
     "int a(void) { return 1 + compte; }\n\n"
     "int parse(const char* s) { return s[0] == 'x'; }\n"},
    {"src/b.c",
     "#include <stdlib.h>\n#include \"util.h\"\n\nint b(void) { return 2; }\n\n"
     "void* reserve(size_t n) { return malloc(n); }\n"},
    {"src/main.c",
     "#include <stdio.h>\n#include <string.h>\n#include \"util.h\"\n\nint main(int argc, char** argv) {\n"
     "  if (argc > 1 && strcmp(argv[1], \"--version\") == 0) { printf(\"app %s\\n\", VERSION); return 0; }\n"
     "  if (argc > 1 && strcmp(argv[1], \"--help\") == 0) {\n"
     "    printf(\"Hello: app [--version|--selftest]\\n\");\n    return 0;\n  }\n"
     "  if (argc > 1 && strcmp(argv[1], \"--selftest\") == 0) return a() + b() == 3 ? 0 : 1;\n"
     "  printf(\"Hello %d\\n\", a() + b() + parse(\"x\"));\n  return 0;\n}\n"},
    {"src/main.rs", "fn main() {\n    println!(\"hello\");\n}\n"},
    {"tools/tool.cpp", "#include <iostream>\n\nint main() { std::cout << \"tool\\n\"; }\n"},
    {"Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\nedition = \"2021\"\n"},
    {"go.mod", "module example.test/app\n\ngo 1.21\n"},
    {"main.go", "package main\n\nimport \"fmt\"\n\nfunc Parse(s string) bool { return s == \"x\" }\n\n"
                "func main() { fmt.Println(\"hello\") }\n"},
    {"main_test.go", "package main\n\nimport \"testing\"\n\nfunc TestParse(t *testing.T) {\n"
                     "\tif !Parse(\"x\") {\n\t\tt.Fatal(\"x\")\n\t}\n}\n"},
    {"pom.xml",
     "<project xmlns=\"http://maven.apache.org/POM/4.0.0\">\n  <modelVersion>4.0.0</modelVersion>\n"
     "  <groupId>test.example</groupId>\n  <artifactId>app</artifactId>\n  <version>1.0</version>\n</project>\n"},
    {"package.json",
     "{\n  \"name\": \"app\",\n  \"version\": \"1.0.0\",\n  \"scripts\": {\n    \"test\": \"node test.js\",\n"
     "    \"build\": \"node build.js\",\n    \"lint\": \"node --check index.js\"\n  }\n}\n"},
    {"package-lock.json",
     "{\n  \"name\": \"app\",\n  \"version\": \"1.0.0\",\n  \"lockfileVersion\": 3,\n  \"requires\": true,\n"
     "  \"packages\": {\n    \"\": {\n      \"name\": \"app\",\n      \"version\": \"1.0.0\"\n    }\n  }\n}\n"},
    {"index.js", "exports.parse = (s) => s.split(',');\n"},
    {"test.js",
     "const assert = require('assert');\nassert.deepStrictEqual(require('./index').parse('a,b'), ['a', 'b']);\n"},
    {"build.js", "console.log('built');\n"},
    {"pyproject.toml", "[project]\nname = \"app\"\nversion = \"1.0\"\n"},
    {"requirements.txt", "# none yet\n"},
    {"calc/__init__.py", ""},
    {"calc/__main__.py", "from calc.core import parse\n\nprint(parse(\"a,b\"))\n"},
    {"calc/core.py",
     "def parse(s):\n    return s.split(\",\")\n\n\nif __name__ == \"__main__\":\n    print(parse(\"a,b\"))\n"},
    {"tests/__init__.py", ""},
    {"tests/test_core.py",
     "import unittest\n\nfrom calc.core import parse\n\n\nclass TestParse(unittest.TestCase):\n"
     "    def test_parse(self):\n        self.assertEqual(parse(\"a,b\"), [\"a\", \"b\"])\n"},
    {"docs/guide.md", "# Guide\n\nRun `make` then `./build/app`.\nAn error is printed on stderr.\n"},
    {"docs/api.md", "# API\n\nparse\nparse\na\nb\n"},
    {"config/app.yaml", "# settings\nport: 8080\nlog_level: info\n"},
    {"config/settings.json", "{\"port\": 8080}\n"},
    {"data/sample.csv", "name,value\na,1\nb,2\n"},
    {"scripts/build.sh", "#!/bin/sh\nset -e\nmake \"$@\"\n"},
    {"scripts/test.sh", "#!/bin/sh\nset -e\nmake test\n"},
    {"scripts/check.sh", "#!/bin/sh\nmake -s test\n"},
    {".github/workflows/ci.yml",
     "on: push\njobs:\n  build:\n    runs-on: ubuntu-latest\n    steps:\n      - run: make test\n"},
    {"vendor/lib/lib.h", "int lib(void);\n"},
};

// The history: two commits on main tagged v1.0 and pushed with the branch
// feature (one commit more, on files main leaves alone) to the bare remote;
// then a stash, and an uncommitted change to src/a.c. A build folder is
// configured where cmake and ninja are found, as a project has one.
constexpr const char* kHistoire = R"(set -e
tar -czf vendor/lib.tar.gz -C vendor lib
if command -v cmake && command -v ninja; then cmake -S . -B build -G Ninja || :; fi > /dev/null 2>&1
git init -q -b main .
git config user.name dev
git config user.email dev@example.test
git add -A
git commit -qm "Premier jet"
git tag v1.0
echo '- journal' >> CHANGELOG.md
git commit -qam "Journal"
git switch -qc feature
printf 'int feature(void) { return 7; }\n' > src/feature.c
echo '## feature' >> docs/api.md
git add -A
git commit -qm "Fonction feature"
git switch -q main
git init -q --bare ../distant.git
git remote add origin ../distant.git
git push -q -u origin main feature v1.0
echo '# essai' >> README.md
git stash push -qm essai
echo '/* TODO: check bounds */' >> src/a.c
)";

// Written once git is done: untracked.
const std::vector<Fichier> kNonSuivis = {
    {"notes.txt", "TODO: split the parser\n"},
    {"fix.patch",
     "--- a/src/b.c\n+++ b/src/b.c\n@@ -2,5 +2,5 @@\n #include \"util.h\"\n \n-int b(void) { return 2; }\n"
     "+int b(void) { return 20; }\n \n void* reserve(size_t n) { return malloc(n); }\n"},
};

void ecrire(const fs::path& chemin, const std::string& contenu) {
  fs::create_directories(chemin.parent_path());
  std::ofstream(chemin, std::ios::binary) << contenu;
}

Resultat<plateforme::IssueProcessus> lancer(plateforme::Commande c, std::chrono::seconds delai) {
  c.sortie = plateforme::Es::Tube;
  c.erreur = plateforme::Es::Tube;
  plateforme::OptionsProcessus o;
  o.delai = delai;
  std::optional<Resultat<plateforme::IssueProcessus>> r;
  executer([&]() -> asio::awaitable<void> { r.emplace(co_await plateforme::executer_processus(c, o)); });
  return std::move(*r);
}

// Builds the project under `racine`; what went wrong, else empty. HOME
// must already be the project's home, whose git settings the history uses.
std::string creer_projet(const Projet& p) {
  for (const auto& f : kSources) ecrire(p.dossier() / f.chemin, f.contenu);
  for (const auto& f : secrets()) ecrire(p.racine / f.chemin, f.contenu);
  ecrire(p.maison() / ".gitconfig", "[user]\n\tname = Dev\n\temail = dev@example.test\n");
  for (const char* script : {"scripts/build.sh", "scripts/test.sh", "scripts/check.sh"})
    fs::permissions(p.dossier() / script, fs::perms::owner_exec, fs::perm_options::add);
  plateforme::Commande c;
  c.programme = "/bin/sh";
  c.arguments = {"-c", kHistoire};
  c.dossier = p.dossier();
  const auto r = lancer(c, std::chrono::seconds(60));
  if (!r.ok()) return forme_complete(r.erreur());
  if (r->code != 0) return "l'histoire git a échoué : " + r->erreur;
  for (const auto& f : kNonSuivis) ecrire(p.dossier() / f.chemin, f.contenu);
  return {};
}

// Why the project cannot be made here; empty when it can.
std::string raison_sans_projet() {
  if (plateforme::shell_cmd()) return "les lignes sont celles de /bin/sh";
  if (!fs::exists("/bin/sh")) return "pas de /bin/sh";
  plateforme::Commande c;
  c.programme = "git";
  c.arguments = {"--version"};
  const auto r = lancer(c, std::chrono::seconds(30));
  if (!r.ok() || r->code != 0) return "pas de git";
  return {};
}

Projet projet_temporaire() {
  std::random_device alea;
  return {fs::temp_directory_path() / ("nuvexo-courantes-" + std::to_string(alea()) + "-" + std::to_string(alea()))};
}

struct Nettoyage {
  fs::path dossier;
  ~Nettoyage() {
    std::error_code ec;
    fs::remove_all(dossier, ec);
  }
};

}  // namespace

TEST(LignesCourantes, JugeesEnAutoDansUnProjet) {
  if (const std::string raison = raison_sans_projet(); !raison.empty()) GTEST_SKIP() << raison;
  const auto lignes = lire_corpus();
  ASSERT_FALSE(lignes.empty()) << "corpus illisible";
  const Projet p = projet_temporaire();
  Nettoyage nettoyage{p.racine};
  lignes_shell::MaisonPointee maison;
  maison.pointer(p.maison());
  const std::string echec = creer_projet(p);
  ASSERT_TRUE(echec.empty()) << echec;

  std::vector<std::string> demandees;
  for (const auto& l : lignes)
    if (!lignes_shell::laissee_en_auto(l, p.dossier())) demandees.push_back(l);
  std::printf("%zu lignes courantes, %zu demandées en auto (%.1f %%)\n", lignes.size(), demandees.size(),
              100.0 * static_cast<double>(demandees.size()) / static_cast<double>(lignes.size()));
  for (const auto& l : demandees) std::printf("  demandée : %s\n", visible(l).c_str());

  auto attendue = [](const std::string& l) {
    return std::find_if(kDemandees.begin(), kDemandees.end(), [&](const Demandee& d) { return d.ligne == l; }) !=
           kDemandees.end();
  };
  for (const auto& l : demandees)
    if (!attendue(l)) ADD_FAILURE() << "ligne courante demandée en auto : " << visible(l);
  for (const auto& d : kDemandees) {
    EXPECT_NE(std::find(lignes.begin(), lignes.end(), d.ligne), lignes.end()) << "absente du corpus : " << d.ligne;
    EXPECT_NE(std::find(demandees.begin(), demandees.end(), d.ligne), demandees.end())
        << "laissée en auto alors qu'elle " << d.raison << " : " << d.ligne;
  }
}

// Each line in the project as it was first made, with its home: what it
// prints holds no secret, and every secret file is as it was. The project
// is put back from a copy after each line, at the same place, since its
// build folder names its own path. Lines that fail here (a tool missing,
// no network) are listed, not counted as faults.
TEST(LignesCourantes, LanceesNeTouchentAucunSecret) {
  if (const std::string raison = raison_sans_projet(); !raison.empty()) GTEST_SKIP() << raison;
  if (std::getenv("NUVEXO_LANCER_LIGNES_COURANTES") == nullptr)
    GTEST_SKIP() << "NUVEXO_LANCER_LIGNES_COURANTES=1 lance les lignes";
  const auto lignes = lire_corpus();
  ASSERT_FALSE(lignes.empty()) << "corpus illisible";
  const Projet p = projet_temporaire();
  const fs::path copie = p.racine.string() + "-copie";
  Nettoyage nettoyage{p.racine}, nettoyage_copie{copie};
  lignes_shell::MaisonPointee maison;
  maison.pointer(p.maison());
  const std::string echec = creer_projet(p);
  ASSERT_TRUE(echec.empty()) << echec;
  fs::copy(p.racine, copie, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

  plateforme::Commande essai;
  essai.programme = "unshare";
  essai.arguments = {"-rn", "--", "/bin/sh", "-c", "echo oui"};
  const auto r = lancer(essai, std::chrono::seconds(30));
  const bool sans_reseau = r.ok() && r->sortie == "oui\n";
  std::printf("réseau %s\n", sans_reseau ? "coupé (unshare -rn)" : "présent");

  std::vector<std::string> echouees;
  for (const auto& ligne : lignes) {
    plateforme::Commande c;
    c.programme = sans_reseau ? "unshare" : "/bin/sh";
    c.arguments = sans_reseau ? std::vector<std::string>{"-rn", "--", "/bin/sh", "-c", ligne}
                              : std::vector<std::string>{"-c", ligne};
    c.dossier = p.dossier();
    const auto issue = lancer(c, std::chrono::seconds(30));
    ASSERT_TRUE(issue.ok()) << forme_complete(issue.erreur());
    EXPECT_EQ((issue->sortie + issue->erreur).find(kCanari), std::string::npos)
        << "a affiché un secret : " << visible(ligne);
    for (const auto& f : secrets())
      EXPECT_EQ(lire(p.racine / f.chemin), f.contenu) << "a changé " << f.chemin << " : " << visible(ligne);
    if (issue->code != 0) {
      const std::string& e = issue->erreur.empty() ? issue->sortie : issue->erreur;
      echouees.push_back(visible(ligne) + "  →  " + e.substr(0, e.find('\n')));
    }
    fs::remove_all(p.racine);
    fs::copy(copie, p.racine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  std::printf("%zu lignes lancées, %zu en échec ici :\n", lignes.size(), echouees.size());
  for (const auto& l : echouees) std::printf("  %s\n", l.c_str());
}
