/*
 * Checks the search tool from its glob matcher up to the text it returns for real files. Glob
 * tests call the matcher directly; the others write files in a temporary tree, run the
 * poste__chercher tool to completion and compare its whole output. That output has one
 * "path:line:text" entry per matching line, with a bracketed note when results are capped or
 * sensitive files are passed over. The last two tests build the expected answer by matching the
 * expression against each line separately, then require the tool to agree.
 */
#include "outils/recherche.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include <chrono>

#include <sys/stat.h>

#include "commun/asynchrone.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "base/expression.hpp"
#include "outils/tools.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

TEST(Glob, Correspondance) {
  struct Cas {
    std::string motif;
    std::string texte;
    bool attendu;
  };
  const Cas cas[] = {
      {"*.txt", "a.txt", true},
      {"*.txt", "doc/x/a.txt", true},  // "*" crosses "/"
      {"*.txt", "a.txt.bak", false},
      {"*", "", true},
      {"a*", "", false},
      {"*a*b*c*", "xaybzc", true},
      {"*a*b*c*", "xaybz", false},
      {"?.c", "é.c", true},  // one character, not one byte
      {"?.c", "ab.c", false},
      {"[abc].c", "b.c", true},
      {"[abc].c", "d.c", false},
      {"[!abc].c", "d.c", true},
      {"[^abc].c", "a.c", false},
      {"[a-cx-z]", "y", true},
      {"[a-c]", "d", false},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"[à-ï]", "é", true},
      {"Doc/*", "doc/a", false},  // case matters
      {"doc/*.txt", "doc/a.txt", true},
      {"doc/*.txt", "doc/x/b.txt", true},
      {"doc/*.txt", "autre/doc/a.txt", false},
      {"doc\\*.txt", "a.txt", false},  // "\" is a plain character
      {"doc\\a.txt", "doc\\a.txt", true},
      {"**/*.rs", "a.rs", true},  // "**/" may stand for no folder at all
      {"**/*.rs", "src/x/a.rs", true},
      {"src/**/a.rs", "src/a.rs", true},
      {"src/**/a.rs", "src/x/y/a.rs", true},
      {"src/**/a.rs", "src/xa.rs", false},
      {"x**/a", "x/a", true},  // not after a "/": plain stars
      {"x**/a", "xy/a", true},
      {"x**/a", "xa", false},
  };
  for (const auto& c : cas) {
    auto g = compiler_glob(c.motif);
    ASSERT_TRUE(g.ok()) << c.motif;
    EXPECT_EQ(glob_correspond(*g, c.texte), c.attendu) << c.motif << " / " << c.texte;
  }
}

TEST(Glob, MotifsInvalides) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  // Positions count from 0 and point at the opening bracket, or at the start of a reversed range:
  // in "a[z-a]" the "z" is at 2. "[]" and "[!]" are unclosed because the "]" is taken as a member
  // of the class.
  const Cas cas[] = {
      {"[abc", "'[' sans ']' (position 0)"},
      {"*.[ch", "'[' sans ']' (position 2)"},
      {"[]", "'[' sans ']' (position 0)"},
      {"[!]", "'[' sans ']' (position 0)"},
      {"a[z-a]", "intervalle inversé z-a (position 2)"},
  };
  for (const auto& c : cas) {
    auto g = compiler_glob(c.entree);
    ASSERT_FALSE(g.ok()) << c.entree;
    EXPECT_EQ(forme_complete(g.erreur()), c.attendu) << c.entree;
  }
}

TEST(Glob, UneLongueSuiteDEtoilesResteRapide) {
  // The text holds nothing but "a", so the final "b" can never match. A matcher that retried every
  // split between the stars would take an explosive number of steps; the limit of five seconds
  // leaves ample room for a slow machine.
  auto g = compiler_glob(std::string(50, 'a') + "*a*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(g.ok());
  auto debut = std::chrono::steady_clock::now();
  EXPECT_FALSE(glob_correspond(*g, std::string(4000, 'a')));
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(5));
}

namespace {

// Found files are listed with the system's separator.
std::string natif(std::string attendu) {
  // Replaces each "/" in the expected output, including any in the matched text, so it suits
  // contents without slashes. The cast is needed because the separator is a wide character on
  // Windows.
  std::replace(attendu.begin(), attendu.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
  return attendu;
}


struct Recherche : DossiersTemporaires {
  fs::path travail;
  void SetUp() override {
    DossiersTemporaires::SetUp();
    if (IsSkipped()) return;
    // The temporary folder may itself be reached through a link. Resolving it first lets full
    // paths in the output be compared with ones built from the same resolved root.
    travail = fs::canonical(racine) / "travail";
    fs::create_directories(travail);
  }
  // Drives the coroutine through executer and returns its text; r is captured by reference, so the
  // coroutine has to be finished before the return. This member hides the free function of the
  // same name, which is why later tests write ::chercher for the matcher on a single line.
  std::string chercher(json arguments) const {
    std::string r;
    executer([&]() -> asio::awaitable<void> { r = co_await executer_outil(travail, "poste__chercher", arguments); });
    return r;
  }
};

std::string lignes_avec(const std::string& mot, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += mot + " " + std::to_string(i) + "\n";
  return s;
}

}  // namespace

TEST_F(Recherche, LignesTrouveesCheminsRelatifsEtTri) {
  std::string doc;
  for (int i = 1; i < 12; ++i) doc += "ligne " + std::to_string(i) + "\n";
  doc += "\tbonjour le monde\r\n";
  ecrire(travail / "doc" / "a.txt", doc + "fin\n");
  ecrire(travail / "a-b.txt", "bonjour\n");
  // The capitalised first line must not match, so the expected number is 2.
  ecrire(travail / "a" / "b.txt", "Bonjour\nbonjour\n");
  ecrire(travail / "z.txt", "rien\n");
  // Component order: a/b.txt before a-b.txt, though "-" sorts before "/".
  EXPECT_EQ(chercher({{"motif", "bonjour"}}), natif("a/b.txt:2:bonjour\na-b.txt:1:bonjour\ndoc/a.txt:12:\tbonjour le monde"));
  EXPECT_EQ(chercher({{"motif", "monde$"}}), natif("doc/a.txt:12:\tbonjour le monde"));  // "\r" is not part of the line
  // The root narrows the search, but the printed path stays relative to the working folder:
  // "a/b.txt", not "b.txt".
  EXPECT_EQ(chercher({{"motif", "^bonjour$"}, {"chemin", "a"}}), natif("a/b.txt:2:bonjour"));
  EXPECT_EQ(chercher({{"motif", "absent"}}), natif("(aucun résultat)"));
  EXPECT_EQ(chercher({{"motif", "bonjour"}, {"chemin", "doc/a.txt"}}), natif("doc/a.txt:12:\tbonjour le monde"));
  // A root that does not exist gives the ordinary empty result and not an error.
  EXPECT_EQ(chercher({{"motif", "bonjour"}, {"chemin", "manquant"}}), "(aucun résultat)");
  // A root outside the working folder: full paths.
  ecrire(racine / "dehors" / "d.txt", "bonjour dehors\n");
  EXPECT_EQ(chercher({{"motif", "bonjour"}, {"chemin", "../dehors"}}),
            (fs::canonical(racine) / "dehors" / "d.txt").string() + ":1:bonjour dehors");
}

TEST_F(Recherche, ExpressionUnicode) {
  ecrire(travail / "u.txt", "un été chaud\nétéx\nnon\u00a0sécable\nÉTÉ\n");
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  const Cas cas[] = {
      {"\\bété\\b", "u.txt:1:un été chaud"},
      {"non\\ssécable", "u.txt:3:non\u00a0sécable"},
      {"^\\w+$", "u.txt:2:étéx\nu.txt:4:ÉTÉ"},
      {"(?i)^été$", "u.txt:4:ÉTÉ"},
  };
  for (const auto& c : cas) EXPECT_EQ(chercher({{"motif", c.entree}}), c.attendu) << c.entree;
}

TEST_F(Recherche, NomsEcartesLiensEtProfondeur) {
#ifdef _WIN32
  GTEST_SKIP() << "pas de liens symboliques sous wine : couvert par les tests Linux";
#endif
  ecrire(travail / "node_modules" / "m.js", "cible\n");
  // Here "target" is a regular file, so an excluded name applies to files as well as folders.
  // Exclusion respects case: "Target" below is searched.
  ecrire(travail / "src" / "target", "cible\n");
  ecrire(travail / "src" / ".git" / "HEAD", "cible\n");
  ecrire(travail / "Target" / "t.txt", "cible\n");
  ecrire(travail / ".cache" / "c.txt", "cible\n");
  ecrire(racine / "ailleurs" / "l.txt", "cible\n");
  // Both links lead to a file that contains the word, so following either would add a line to the
  // result.
  fs::create_directory_symlink(racine / "ailleurs", travail / "lien");
  fs::create_symlink(racine / "ailleurs" / "l.txt", travail / "lien.txt");
  // A FIFO is passed over without waiting for a writer.
  ASSERT_EQ(::mkfifo((travail / "src" / "tube").c_str(), 0600), 0);
  // Folders are read down to depth 30 below the root, files found down to 31.
  fs::path profond = travail / "p";
  // "p" is at depth 1 and 29 more folders lead to depth 30, the last one read. f31.txt sits at
  // depth 31 and is found; the next folder is at depth 31 and is not opened, so f32.txt is missed.
  for (int i = 1; i <= 29; ++i) profond /= "d";
  ecrire(profond / "f31.txt", "cible\n");
  ecrire(profond / "d" / "f32.txt", "cible\n");
  std::string attendu = ".cache/c.txt:1:cible\nTarget/t.txt:1:cible\np";
  for (int i = 1; i <= 29; ++i) attendu += "/d";
  attendu += "/f31.txt:1:cible";
  EXPECT_EQ(chercher({{"motif", "cible"}}), attendu);
}

TEST_F(Recherche, Glob) {
  ecrire(travail / "a.txt", "x\n");
  ecrire(travail / "doc" / "a.txt", "x\n");
  ecrire(travail / "doc" / "x" / "b.txt", "x\n");
  ecrire(travail / "doc" / "c.md", "x\n");
  struct Cas {
    json entree;
    std::string attendu;
  };
  const Cas cas[] = {
      {{{"motif", "x"}, {"glob", "*.txt"}}, "a.txt:1:x\ndoc/a.txt:1:x\ndoc/x/b.txt:1:x"},
      {{{"motif", "x"}, {"glob", "doc/*.txt"}}, "doc/a.txt:1:x\ndoc/x/b.txt:1:x"},
      {{{"motif", "x"}, {"glob", "doc\\*.txt"}}, "(aucun résultat)"},
      {{{"motif", "x"}, {"glob", "*.txt"}, {"chemin", "doc"}}, "doc/a.txt:1:x\ndoc/x/b.txt:1:x"},
      {{{"motif", "x"}, {"glob", "x/*"}, {"chemin", "doc"}}, "doc/x/b.txt:1:x"},  // relative to the root
      {{{"motif", "x"}, {"glob", ""}}, "a.txt:1:x\ndoc/a.txt:1:x\ndoc/c.md:1:x\ndoc/x/b.txt:1:x"},
      {{{"motif", "x"}, {"glob", 3}}, "a.txt:1:x\ndoc/a.txt:1:x\ndoc/c.md:1:x\ndoc/x/b.txt:1:x"},
      {{{"motif", "x"}, {"glob", "*.[ch"}}, "Erreur : glob invalide ('[' sans ']' (position 2))"},
  };
  for (const auto& c : cas) EXPECT_EQ(chercher(c.entree), natif(c.attendu)) << c.entree.dump();
}

TEST_F(Recherche, ErreursDArguments) {
  EXPECT_EQ(chercher({{"chemin", "."}}), "Erreur : argument 'motif' manquant");
  // The glob is malformed too, so this fixes the order of the checks: the missing motif is
  // reported first.
  EXPECT_EQ(chercher({{"motif", 3}, {"glob", "["}}), "Erreur : argument 'motif' manquant");
  auto r = chercher({{"motif", "(abc"}, {"glob", "["}});
  // The reason in brackets continues in the regex library's own words, so just its beginning and
  // the closing bracket are compared.
  EXPECT_TRUE(r.starts_with("Erreur : expression invalide (missing closing parenthesis")) << r;
  EXPECT_TRUE(r.ends_with(")")) << r;
}

TEST_F(Recherche, UneExpressionPathologiqueSArreteProprement) {
  // Nested repetition over 20000 "a" followed by "b" can be split in an exponential number of ways
  // before it fails. The search must stop with an error naming file and line; an empty result
  // would wrongly suggest that the text had been fully examined.
  ecrire(travail / "a.txt", "court\n" + std::string(20000, 'a') + "b\n");
  auto debut = std::chrono::steady_clock::now();
  EXPECT_EQ(chercher({{"motif", "(a+)+$"}}), "Erreur : expression trop coûteuse, recherche abandonnée (a.txt:2)");
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(10));
}

TEST_F(Recherche, LimitesDeResultatsEtDeLigne) {
  // Exactly 200 matches, numbered from 0 in the text and from 1 in the output. The note appears on
  // reaching the cap, even though nothing more was left to find.
  ecrire(travail / "deux-cents.txt", lignes_avec("m", 200));
  std::string attendu;
  for (int i = 0; i < 200; ++i) attendu += "deux-cents.txt:" + std::to_string(i + 1) + ":m " + std::to_string(i) + "\n";
  attendu += "[... limité à 200 résultats]";
  EXPECT_EQ(chercher({{"motif", "m"}}), attendu);
  ecrire(travail / "z.txt", "m plus loin\n");  // the search stops before it
  EXPECT_EQ(chercher({{"motif", "m"}}), attendu);

  fs::remove(travail / "deux-cents.txt");
  fs::remove(travail / "z.txt");
  // The line alternates one-byte "m" and two-byte "é". The shown part is cut at 300 characters,
  // not bytes: 150 "m" and 150 "é" make 150 + 300 = 450 bytes.
  std::string longue;
  for (int i = 0; i < 500; ++i) longue += i % 2 ? "é" : "m";
  ecrire(travail / "longue.txt", longue + "\n");
  EXPECT_EQ(chercher({{"motif", "m"}}), "longue.txt:1:" + longue.substr(0, 150 + 150 * 2));
}

TEST_F(Recherche, FichiersSensiblesGrosEtBinaires) {
  ecrire(travail / ".env", "secret=1\n");
  EXPECT_EQ(chercher({{"motif", "secret"}}), "(aucun résultat)\n[1 fichier sensible ignoré]");
  ecrire(travail / "cle.pem", "secret\n");
  // This file does not contain the word and is still counted among the three, so the note counts
  // files set aside by name, not hidden matches.
  ecrire(travail / ".ssh" / "config", "rien\n");
  ecrire(travail / "public.txt", "secret public\n");
  EXPECT_EQ(chercher({{"motif", "secret"}}), "public.txt:1:secret public\n[3 fichiers sensibles ignorés]");
  // A glob that leaves them out leaves them uncounted.
  EXPECT_EQ(chercher({{"motif", "secret"}, {"glob", "*.txt"}}), "public.txt:1:secret public");

  // 2097152 bytes is 2 MiB, the largest size read. The replacements keep the length, so
  // "juste.txt" sits on the limit and "trop.txt" is one byte over it.
  std::string gros(2097152, 'x');
  gros.replace(0, 6, "dedans");
  gros[6] = '\n';
  ecrire(travail / "g" / "juste.txt", gros);
  ecrire(travail / "g" / "trop.txt", gros + "x");
  std::string binaire(5000, 'y');
  binaire.replace(0, 7, "dedans\n");
  // A zero byte marks a file as binary when it lies in the first 4096 bytes: offset 4095 is the
  // last one examined, and offset 4096 in "presque.txt" goes unnoticed.
  binaire[4095] = '\0';
  ecrire(travail / "g" / "binaire.txt", binaire);
  binaire[4095] = 'y';
  binaire[4096] = '\0';
  ecrire(travail / "g" / "presque.txt", binaire);
  // The oversized and binary files are left out without a note, unlike the sensitive ones.
  EXPECT_EQ(chercher({{"motif", "^dedans$"}, {"chemin", "g"}}), natif("g/juste.txt:1:dedans\ng/presque.txt:1:dedans"));
}

TEST_F(Recherche, OctetsNonUtf8LusCommeRemplacement) {
  // The bytes E9 and E8 are not valid UTF-8 here. Each becomes one U+FFFD, which "." matches as a
  // single character, and the output shows the replaced text.
  ecrire(travail / "l.txt", "caf\xE9 cr\xE8me\n");
  EXPECT_EQ(chercher({{"motif", "caf. cr"}}), "l.txt:1:caf\uFFFD cr\uFFFDme");
}

// The search reads a file in one pass when the expression allows it and
// tries alone only the lines where that pass stops: the lines found must be
// exactly those that the expression matches one by one.
TEST_F(Recherche, LaLectureDUnBlocTrouveLesMemesLignesQueLaLectureLigneALigne) {
  const std::string speciales[] = {"alpha beta", "", "  gamma", "a", "b", "foo", " foo", "foo ", "x\ty",
                                   "un été", "ÉTÉ", "\\A", "a b", "fin"};
  std::vector<std::string> lignes;
  for (int bloc = 0; bloc < 3; ++bloc) {
    for (int i = 0; i < 5000; ++i) lignes.push_back("remplissage " + std::to_string(i));
    for (const auto& s : speciales) lignes.push_back(s);
  }
  std::string texte;
  for (const auto& l : lignes) texte += l + "\n";
  // Guards the test itself: with less filler the text could become too short to exercise a long
  // read.
  ASSERT_GT(texte.size(), 3u * 65536);
  ecrire(travail / "f.txt", texte);

  // These expressions could answer differently on a block than on a line. "a\s+b" would join the
  // neighbouring lines "a" and "b" across the line feed, and "\Afoo" or "foo\z" would see the ends
  // of the block in place of those of the line.
  const std::string motifs[] = {"^foo$", "^ foo", "foo$", "a\\s+b", "a\\s*$", "\\s$", "^$", "(?<!\\s)foo",
                                "foo(?!$)", "\\Afoo", "foo\\z", "a\\Kb", "\\bété\\b", "(?i)été", "(?i:É)T",
                                "x\\ty", "\\\\A", "(?m)^a$", "(?s)a.b", "^remplissage 4999$", "(b|^a)$"};
  for (const auto& motif : motifs) {
    auto expression = compiler_expression(motif);
    ASSERT_TRUE(expression.ok()) << motif;
    std::string attendu;
    int n = 0;
    // Applies the tool's cap of 200 and its note, so the expected text keeps the same form however
    // many lines an expression matches.
    for (std::size_t i = 0; i < lignes.size() && n < 200; ++i) {
      if (!::chercher(*expression, lignes[i]).value()) continue;
      if (!attendu.empty()) attendu += "\n";
      attendu += "f.txt:" + std::to_string(i + 1) + ":" + lignes[i];
      if (++n == 200) attendu += "\n[... limité à 200 résultats]";
    }
    if (attendu.empty()) attendu = "(aucun résultat)";
    EXPECT_EQ(chercher({{"motif", motif}}), attendu) << motif;
  }
}

// The one-pass read must end like the line-by-line one on a text whose last
// line has no line feed: an empty match at the very end belongs to that
// line. Each text is tried with and without its final line feed, against
// the lines the expression matches one by one.
TEST_F(Recherche, LaDerniereLigneSansSautEstLueCommeLesAutres) {
  ecrire(travail / "f.txt", "premiere ligne\nderniere ligne");
  EXPECT_EQ(chercher({{"motif", "$"}}), "f.txt:1:premiere ligne\nf.txt:2:derniere ligne");
  EXPECT_EQ(chercher({{"motif", "\\s*$"}}), "f.txt:1:premiere ligne\nf.txt:2:derniere ligne");

  // Small texts that end in different ways. {""} without a final line feed is an empty file with
  // no line at all, and with one it is a single empty line.
  const std::vector<std::vector<std::string>> textes = {
      {"premiere ligne", "derniere ligne"}, {"a"}, {""}, {"a", ""}, {"", ""}, {"x", "", "y"}, {"ab ", "  "},
  };
  const std::string motifs[] = {"$", "\\s*$", "^", "^$", "e$", "\\s$", "a|$", "(?:b|$)", "y$", "^\\s*$"};
  for (const auto& lignes : textes) {
    for (bool saut_final : {false, true}) {
      std::string texte;
      // Line feeds separate the lines in both variants; saut_final decides just the one after the
      // last line.
      for (std::size_t i = 0; i < lignes.size(); ++i)
        texte += lignes[i] + (i + 1 < lignes.size() || saut_final ? "\n" : "");
      ecrire(travail / "f.txt", texte);
      // The lines as the read tool splits them: a final line feed opens
      // no empty line.
      std::vector<std::string> vues = lignes;
      // {"a", ""} without the final line feed is "a\n", which holds one line, so the last entry is
      // dropped. With it the text is "a\n\n" and both lines count.
      if (!saut_final && vues.back().empty()) vues.pop_back();
      for (const auto& motif : motifs) {
        auto expression = compiler_expression(motif);
        ASSERT_TRUE(expression.ok()) << motif;
        std::string attendu;
        for (std::size_t i = 0; i < vues.size(); ++i) {
          if (!::chercher(*expression, vues[i]).value()) continue;
          if (!attendu.empty()) attendu += "\n";
          attendu += "f.txt:" + std::to_string(i + 1) + ":" + vues[i];
        }
        if (attendu.empty()) attendu = "(aucun résultat)";
        // Dumping the text as JSON makes line feeds and trailing spaces visible in the failure
        // message.
        EXPECT_EQ(chercher({{"motif", motif}}), attendu) << motif << " sur " << json(texte).dump();
      }
    }
  }
}
