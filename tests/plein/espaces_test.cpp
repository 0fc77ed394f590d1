/*
 * Checks the list of recent folders kept as a JSON array of paths, and the path comparison that
 * finds duplicates in it. The comparison is tested on plain strings, without creating any folder.
 * The other tests work on real folders under a temporary root: they write the list raw or add to
 * it one folder at a time, then read it back parsed, to check order and length, or as bytes, to
 * check the exact form on disk.
 */
#include "plein/espaces.hpp"

#include <gtest/gtest.h>

#include "commun/dossiers_temporaires.hpp"

namespace fs = std::filesystem;

// Slash and backslash compare equal, and so do both cases of a drive letter, but the rest of the
// path keeps its case. A doubled or final separator and an inner "." are ignored, while a leading
// "./" still counts.
TEST(Espaces, MemeDossier) {
  struct Cas {
    const char* a;
    const char* b;
    bool egaux;
  } cas[] = {
      {"C:\\projet", "c:\\projet\\", true},
      {"C:\\Projet", "C:\\projet", false},
      {"/home/moi//projet/", "/home/moi/projet", true},
      {"/home/moi/./projet", "/home/moi/projet", true},
      {"/home/moi/projet", "\\home\\moi\\projet", true},
      {"./a", "a", false},
      {"/a/b/..", "/a", false},  // no look-up: ".." stays a component
      {"/a", "/a/b", false},
  };
  for (const auto& c : cas) EXPECT_EQ(meme_dossier(c.a, c.b), c.egaux) << c.a << " ~ " << c.b;
}

struct EspacesFichier : DossiersTemporaires {
  fs::path fichier() const { return racine / "donnees" / "nuvexo" / "espaces.json"; }
  // The folder has to exist on disk, because reading the list drops paths that are absent.
  std::string dossier(const std::string& nom) const {
    fs::create_directories(racine / nom);
    return (racine / nom).string();
  }
  std::string contenu() const {
    std::ifstream f(fichier(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(EspacesFichier, LectureTolerantMaisToutOuRien) {
#ifdef _WIN32
  GTEST_SKIP() << "attendus écrits avec des chemins POSIX (« / », UTF-8 dans des std::string) : couvert par les tests Linux";
#endif
  std::string a = dossier("a"), b = dossier("b");
  struct Cas {
    std::string contenu;
    std::vector<std::string> attendu;
  } cas[] = {
      {" [ \"" + a + "\" ,\n \"" + b + "\" , \"" + a + "\" ] ", {a, b, a}},  // white space, duplicates kept
      {"42", {}},
      {"[\"" + a + "\", 3]", {}},
      {"[\"" + a + "\"] x", {}},
      {"[\"" + a + "\", \"" + (racine / "absent").string() + "\"]", {a}},
  };
  // One element that is not a string, or text after the array, empties the whole result, whereas
  // an absent folder only loses its own entry.
  for (const auto& c : cas) {
    ecrire(fichier(), c.contenu);
    EXPECT_EQ(lire_espaces(fichier()), c.attendu) << c.contenu;
  }
  fs::remove(fichier());
  EXPECT_TRUE(lire_espaces(fichier()).empty());
}

TEST_F(EspacesFichier, LeDernierOuvertPasseEnTeteEtOnEnGardeDix) {
  std::vector<std::string> d;
  for (int i = 0; i < 11; ++i) d.push_back(dossier("d" + std::to_string(i)));
  for (const auto& x : d) ASSERT_TRUE(ajouter_espace_recent(fichier(), x).ok());
  // Eleven additions went in, each at the head, so the list runs from d10 down to d1 and d0 has
  // dropped off.
  auto liste = lire_espaces(fichier());
  ASSERT_EQ(liste.size(), 10u);
  EXPECT_EQ(liste.front(), d[10]);
  EXPECT_EQ(liste.back(), d[1]);  // the oldest one went out

  ASSERT_TRUE(ajouter_espace_recent(fichier(), d[5] + "/").ok());  // an equal spelling replaces it
  liste = lire_espaces(fichier());
  ASSERT_EQ(liste.size(), 10u);
  EXPECT_EQ(liste.front(), d[5] + "/");
  EXPECT_EQ(std::count_if(liste.begin(), liste.end(), [&](const std::string& x) { return meme_dossier(x, d[5]); }), 1);
  EXPECT_EQ(contenu().find_first_of(" \n"), std::string::npos);  // compact form
}

TEST_F(EspacesFichier, UnFichierInvalideEstRemplaceParLeSeulDossier) {
#ifdef _WIN32
  GTEST_SKIP() << "attendus écrits avec des chemins POSIX (« / », UTF-8 dans des std::string) : couvert par les tests Linux";
#endif
  std::string a = dossier("été"), b = dossier("b");
  // The path stays usable as text once its folder is gone.
  fs::remove_all(b);
  ecrire(fichier(), "[\"" + b + "\", 1]");
  ASSERT_TRUE(ajouter_espace_recent(fichier(), a).ok());
  EXPECT_EQ(contenu(), "[\"" + a + "\"]");  // accented letters written as they are

  ecrire(fichier(), "[\"" + b + "\"]");  // a folder deleted since: not kept
  ASSERT_TRUE(ajouter_espace_recent(fichier(), a).ok());
  EXPECT_EQ(lire_espaces(fichier()), std::vector<std::string>{a});
  EXPECT_EQ(contenu(), "[\"" + a + "\"]");
}

TEST_F(EspacesFichier, CheminNonUtf8RefuseSansRienEcrire) {
#ifdef _WIN32
  GTEST_SKIP() << "attendus écrits avec des chemins POSIX (« / », UTF-8 dans des std::string) : couvert par les tests Linux";
#endif
  std::string a = dossier("a");
  ASSERT_TRUE(ajouter_espace_recent(fichier(), a).ok());
  // The byte 0xff never occurs in UTF-8. The entry added just before shows that a refusal leaves
  // the existing list untouched.
  auto r = ajouter_espace_recent(fichier(), "/tmp/\xff");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(forme_complete(r.erreur()), "path contains invalid UTF-8 characters");
  EXPECT_EQ(contenu(), "[\"" + a + "\"]");
}
