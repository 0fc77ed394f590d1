/*
 * Checks how project instructions are found, read and first requested. trouver_consignes_projet
 * climbs from a folder towards the root and stops at a repository's top, lire_consignes reads the
 * file found up to a size limit, and preparer_init builds the message that asks for the file to be
 * written, unless the search already finds one. The tests build small trees under the temporary
 * root and compare whole results, so the order of listings and the exact cuts matter.
 */
#include "conversation/consignes.hpp"

#include <gtest/gtest.h>

#include "commun/dossiers_temporaires.hpp"

namespace fs = std::filesystem;

namespace {

using Consignes = DossiersTemporaires;

// Fixed beginning of the init message. The marker comes first because a turn is recognised as an
// init turn by the very start of its text; the blank line at the end separates the request from
// the folder's description.
const std::string kDebutInit =
    "[/init]\nCrée le fichier NUVEXO.md à la racine du dossier de travail avec l'outil d'écriture de fichier. Il "
    "guidera les prochaines sessions : à quoi sert le projet, comment le construire et le tester (commandes "
    "exactes), l'organisation du code, les conventions à respecter. Reste concis (60 lignes au plus), sans rien "
    "inventer : lis les fichiers clés avec les outils si besoin avant d'écrire. N'écris le fichier qu'une seule "
    "fois.\n\n";

}  // namespace

TEST_F(Consignes, RechercheVersLeHaut) {
#ifdef _WIN32
  GTEST_SKIP() << "attendus écrits avec des chemins POSIX (« / », UTF-8 dans des std::string) : couvert par les tests Linux";
#endif
  struct Cas {
    std::string nom;
    std::vector<std::string> fichiers;  // relative to the root; a trailing "/" makes a folder
    std::string dossier;                // where the search starts
    std::string attendu;                // relative path found, or "" for none
  };
  // The folder holding .git is itself searched, then the climb ends, whether .git is a folder or a
  // file. A folder named NUVEXO.md is passed over and the search goes on above it.
  const Cas cas[] = {
      {"dans le dossier", {"p/.git/", "p/NUVEXO.md"}, "p", "p/NUVEXO.md"},
      {"dans un parent sans dépôt", {".git/", "NUVEXO.md", "p/q/"}, "p/q", "NUVEXO.md"},
      {"à la racine du dépôt", {"p/.git/", "p/NUVEXO.md", "p/src/"}, "p/src", "p/NUVEXO.md"},
      {"pas au-dessus du dépôt", {"NUVEXO.md", "p/.git/", "p/src/"}, "p/src", ""},
      {".git fichier (arbre de travail)", {"NUVEXO.md", "p/.git"}, "p", ""},
      {"un dossier NUVEXO.md ne compte pas", {".git/", "NUVEXO.md", "p/NUVEXO.md/"}, "p", "NUVEXO.md"},
      {"le plus proche d'abord", {".git/", "NUVEXO.md", "p/NUVEXO.md"}, "p", "p/NUVEXO.md"},
      // No .git anywhere: up to the system's root, where there is none.
      {"jusqu'à la racine", {"p/q/"}, "p/q", ""},
  };
  for (const auto& c : cas) {
    // The row's index names its folder, so files of one case cannot be found by another.
    const fs::path base = racine / ("cas" + std::to_string(&c - cas));
    fs::create_directories(base);
    for (const auto& f : c.fichiers) {
      if (f.ends_with('/'))
        fs::create_directories(base / f);
      else
        ecrire(base / f, "x");
    }
    auto trouve = trouver_consignes_projet(base / c.dossier);
    // Made relative to the case's folder to compare with the row; an empty string stands for
    // nothing found.
    EXPECT_EQ(trouve ? fs::relative(*trouve, base).string() : "", c.attendu) << c.nom;
  }
}

TEST_F(Consignes, LienVersUnFichierSuivi) {
#ifdef _WIN32
  GTEST_SKIP() << "pas de liens symboliques sous wine : couvert par les tests Linux";
#endif
  ecrire(racine / "vrai.md", "x");
  fs::create_directories(racine / "p" / ".git");
  fs::create_symlink(racine / "vrai.md", racine / "p" / "NUVEXO.md");
  // A link to a regular file counts as the file, and the path returned is the link's own, not that
  // of vrai.md.
  EXPECT_EQ(trouver_consignes_projet(racine / "p"), racine / "p" / "NUVEXO.md");
  // A broken link named .git still marks the top of a repository.
  fs::create_directories(racine / "q" / "r");
  ecrire(racine / "q" / "NUVEXO.md", "x");
  fs::create_symlink(racine / "absent", racine / "q" / "r" / ".git");
  EXPECT_EQ(trouver_consignes_projet(racine / "q" / "r"), std::nullopt);
}

TEST_F(Consignes, LimiteDeLecture) {
  struct Cas {
    std::string nom;
    std::string contenu;
    std::string attendu;
  };
  // 20480 bytes is the limit, and a file of exactly that size has no truncation note. With 20479
  // letters and a two-byte é, the cut would fall inside the character, so its first byte is
  // dropped too and 20479 bytes remain. Invalid bytes in the middle become the replacement
  // character; at the end they are dropped without a note.
  const std::string a20480(20480, 'a');
  const std::string e = "\xc3\xa9";  // é
  const Cas cas[] = {
      {"court", "# Projet\nrègles\n", "# Projet\nrègles\n"},
      {"exactement la limite", a20480, a20480},
      {"30000 octets", std::string(30000, 'b'), std::string(20480, 'b') + "\n[… tronqué]"},
      {"caractère coupé par la limite", std::string(20479, 'c') + e, std::string(20479, 'c') + "\n[… tronqué]"},
      {"UTF-8 invalide au milieu",
       "a\xff"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"UTF-8 invalide à la fin", "ab\xff\xfe", "ab"},
  };
  for (const auto& c : cas) {
    ecrire(racine / "NUVEXO.md", c.contenu);
    EXPECT_EQ(lire_consignes(racine / "NUVEXO.md"), c.attendu) << c.nom;
  }
  // A file that cannot be found gives no value, which differs from an empty text.
  EXPECT_EQ(lire_consignes(racine / "absent.md"), std::nullopt);
}

TEST_F(Consignes, InitDossierVide) {
  fs::create_directories(racine / "p" / ".git");
  auto m = preparer_init(racine / "p");
  ASSERT_TRUE(m.ok());
  // .git is not listed, so this folder counts as empty; the "Contenu" line is still written, with
  // nothing after the colon.
  EXPECT_EQ(*m, kDebutInit + "Contenu du dossier : \n");
}

TEST_F(Consignes, InitLangagesEntreesEtReadme) {
  const fs::path p = racine / "p";
  fs::create_directories(p / ".git");
  fs::create_directories(p / "src");
  fs::create_directories(p / "target");
  fs::create_directories(p / "build");
  ecrire(p / "Cargo.toml", "[package]");
  ecrire(p / ".env", "x");
  ecrire(p / "requirements.txt", "x");
  ecrire(p / "pyproject.toml", "x");
  fs::create_directories(p / "go.mod");  // a folder is no marker
  ecrire(p / "README.md", "\n\n  # Titre\n\nDu texte.\n\n");
  auto m = preparer_init(p);
  ASSERT_TRUE(m.ok());
  // Each marker file adds its language, so requirements.txt and pyproject.toml give Python twice.
  // The listing leaves out .git, .env, target and build, and gives folders a final slash. The
  // README is trimmed of blanks at both ends.
  EXPECT_EQ(*m, kDebutInit +
                    "Langages détectés : Rust, Python, Python.\n"
                    "Contenu du dossier : Cargo.toml, README.md, go.mod/, pyproject.toml, requirements.txt, src/\n"
                    "\nDébut du README :\n# Titre\n\nDu texte.\n");
}

// 61 files for a limit of 60: the 31 "G" names and the first 29 "f" names fit, and f129 is
// dropped.
TEST_F(Consignes, InitSoixanteEntreesAuPlus) {
  const fs::path p = racine / "p";
  fs::create_directories(p / ".git");
  std::vector<std::string> noms;
  for (int i = 0; i < 30; ++i) noms.push_back("f" + std::to_string(100 + i));
  for (int i = 0; i < 31; ++i) noms.push_back("G" + std::to_string(100 + i));
  for (const auto& n : noms) ecrire(p / n, "");
  auto m = preparer_init(p);
  ASSERT_TRUE(m.ok());
  // Byte order: capitals first, so the last "f" name is the one left out.
  std::string attendu = "Contenu du dossier : ";
  for (int i = 0; i < 31; ++i) attendu += "G" + std::to_string(100 + i) + ", ";
  // f128, at index 28, is the last name kept, so it takes the line end instead of a comma.
  for (int i = 0; i < 29; ++i) attendu += "f" + std::to_string(100 + i) + (i < 28 ? ", " : "\n");
  EXPECT_EQ(*m, kDebutInit + attendu);
}

TEST_F(Consignes, InitReadme) {
#ifdef _WIN32
  GTEST_SKIP() << "système de fichiers insensible à la casse : couvert par les tests Linux";
#endif
  struct Cas {
    std::string nom;
    std::vector<std::pair<std::string, std::string>> fichiers;
    std::string attendu;  // README section, "" for none
  };
  const std::string e = "\xc3\xa9";
  // The README is cut at 3000 bytes: after 2999 letters the é would be split, so it goes entirely,
  // and no truncation note is added. A README of blanks gives no section at all. README.md is
  // preferred to README, which is preferred to readme.md.
  const Cas cas[] = {
      {"coupé dans un caractère",
       {{"README.md", std::string(2999, 'r') + e + "fin"}},
       "\nDébut du README :\n" + std::string(2999, 'r') + "\n"},
      {"blanc seulement", {{"README.md", "\n \n\t\n"}}, ""},
      {"README.md avant README", {{"README.md", "premier"}, {"README", "second"}}, "\nDébut du README :\npremier\n"},
      {"README si pas de README.md",
       {{"README", "second"}, {"readme.md", "troisième"}},
       "\nDébut du README :\nsecond\n"},
  };
  for (const auto& c : cas) {
    const fs::path p = racine / ("cas" + std::to_string(&c - cas));
    fs::create_directories(p / ".git");
    std::string liste;
    std::vector<std::string> noms;
    for (const auto& [nom, contenu] : c.fichiers) {
      ecrire(p / nom, contenu);
      noms.push_back(nom);
    }
    // The listing is in byte order while the rows are in order of preference, so the names are
    // sorted before being joined.
    std::sort(noms.begin(), noms.end());
    for (const auto& n : noms) liste += (liste.empty() ? "" : ", ") + n;
    auto m = preparer_init(p);
    ASSERT_TRUE(m.ok()) << c.nom;
    EXPECT_EQ(*m, kDebutInit + "Contenu du dossier : " + liste + "\n" + c.attendu) << c.nom;
  }
}

TEST_F(Consignes, InitRefusee) {
  // Instructions in a parent folder of a project without .git: refused.
  fs::create_directories(racine / "haut" / ".git");
  ecrire(racine / "haut" / "NUVEXO.md", "x");
  // Without its own .git this folder belongs to the repository above, so the search reaches the
  // parent's instructions and init refuses, naming that file.
  fs::create_directories(racine / "haut" / "projet");
  auto m = preparer_init(racine / "haut" / "projet");
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(forme_complete(m.erreur()),
            (racine / "haut" / "NUVEXO.md").string() + " existe déjà : le modifier à la main, /init ne l'écrase pas");
  // With .git in the project, the parent's file is neither found nor blocking.
  fs::create_directories(racine / "haut" / "projet" / ".git");
  EXPECT_TRUE(preparer_init(racine / "haut" / "projet").ok());
  // A folder named NUVEXO.md does not block.
  fs::create_directories(racine / "haut" / "projet" / "NUVEXO.md");
  EXPECT_TRUE(preparer_init(racine / "haut" / "projet").ok());
  // A folder that cannot be listed.
  auto absent = preparer_init(racine / "absent");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(forme_complete(absent.erreur()), "lecture du dossier impossible : No such file or directory");
}
