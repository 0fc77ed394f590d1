// The lock file of the credentials refresh: one holder at a time (two
// opens exclude each other even inside one process), released with its
// record, and never taken through a link planted at its name.
#include "platform/verrou_fichier.hpp"

#include <gtest/gtest.h>

#include "commun/dossiers_temporaires.hpp"

namespace fs = std::filesystem;
using namespace plateforme;

namespace {

const char* nom(IssueVerrou i) {
  switch (i) {
    case IssueVerrou::Pris: return "Pris";
    case IssueVerrou::Occupe: return "Occupe";
    case IssueVerrou::Impossible: return "Impossible";
  }
  return "?";
}

struct VerrouDeFichier : DossiersTemporaires {};

}  // namespace

TEST_F(VerrouDeFichier, UnSeulDetenteur) {
  const fs::path chemin = racine / "identifiants.json.verrou";
  auto premier = essayer_verrou_fichier(chemin);
  ASSERT_STREQ(nom(premier.issue), "Pris");
  EXPECT_TRUE(premier.verrou.pris());
  auto second = essayer_verrou_fichier(chemin);
  EXPECT_STREQ(nom(second.issue), "Occupe");
  EXPECT_FALSE(second.verrou.pris());

  // Moved, the lock stays held; released, it can be taken again.
  VerrouFichier garde = std::move(premier.verrou);
  EXPECT_FALSE(premier.verrou.pris());
  EXPECT_STREQ(nom(essayer_verrou_fichier(chemin).issue), "Occupe");
  garde.liberer();
  auto troisieme = essayer_verrou_fichier(chemin);
  EXPECT_STREQ(nom(troisieme.issue), "Pris");
  EXPECT_TRUE(fs::exists(chemin));  // left in place

  // No folder to hold it: nothing is created.
  EXPECT_STREQ(nom(essayer_verrou_fichier(racine / "absent" / "x.verrou").issue), "Impossible");
  EXPECT_FALSE(fs::exists(racine / "absent"));
}

TEST_F(VerrouDeFichier, LienPlanteNonSuivi) {
#ifdef _WIN32
  GTEST_SKIP() << "pas de liens symboliques sous wine : couvert par les tests Linux";
#endif
  fs::create_symlink(racine / "cible", racine / "lien.verrou");
  EXPECT_STREQ(nom(essayer_verrou_fichier(racine / "lien.verrou").issue), "Impossible");
  EXPECT_FALSE(fs::exists(racine / "cible"));
}
