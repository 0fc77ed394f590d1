/*
 * Takes the per-folder history of the line editor from typed keys to its file and back. A folder
 * gives a file path, loading that folder fills the editor's lines and puts the position one past
 * the last of them, and each entry kept is appended to the file. The fixture's tests use folders
 * under a temporary root. The last test runs the backward search alone on a literal list.
 */
#include "affichage/historique.hpp"

#include <gtest/gtest.h>

#include "affichage/banc_editeur.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "local/dossiers.hpp"

namespace {

struct HistoriqueDossier : DossiersTemporaires {};

const EvenementTerminal kEntree = touche(Cle::Entree);

}  // namespace

TEST_F(HistoriqueDossier, AllerRetourParLeFichier) {
  const auto dossier = racine / "projet";
  const auto fichier = chemin_historique(dossier);
  ASSERT_TRUE(fichier);
  {
    BancEditeur b;
    charger_historique_dossier(*b.a.etat_en_ligne, dossier);
    EXPECT_EQ(b.editeur().fichier_historique, fichier);
    EXPECT_TRUE(b.editeur().lignes_historique.empty());
    EXPECT_FALSE(std::filesystem::exists(*fichier));  // a folder never used: no file yet
    // Of these three entries only one reaches the file: a repeat of the entry just before it and a
    // blank entry are both dropped.
    b.envoyer(suite({tape("première"), {kEntree}, tape("première"), {kEntree}, tape("  "), {kEntree}}));
    b.envoyer(suite({tape("avec [Texte"), {kEntree}}));
    // A backslash before Enter continues the entry, so these two lines are stored and recalled as
    // one, with a line feed in place of the backslash.
    b.envoyer(suite({tape("ligne\\"), {kEntree}, tape("suite"), {kEntree}}));
  }
  EXPECT_EQ(lire_historique(*fichier), (std::vector<std::string>{"première", "avec [Texte", "ligne\nsuite"}));

  // A later session on the same folder browses them.
  BancEditeur b;
  charger_historique_dossier(*b.a.etat_en_ligne, dossier);
  // Three entries give position 3, one past the last, so the first Up shows index 2.
  EXPECT_EQ(b.editeur().position_historique, 3u);
  b.envoyer(touche(Cle::Haut));
  EXPECT_EQ(b.texte(), "ligne\nsuite");
  b.envoyer(touche(Cle::Haut));
  EXPECT_EQ(b.texte(), "avec [Texte");
}

TEST_F(HistoriqueDossier, MemeDossierNeRechargePas) {
  const auto a = racine / "a", autre = racine / "b";
  ajouter_historique(*chemin_historique(a), "a1");
  ajouter_historique(*chemin_historique(a), "a2");
  ajouter_historique(*chemin_historique(autre), "b1");

  BancEditeur b;
  charger_historique_dossier(*b.a.etat_en_ligne, a);
  b.envoyer(touche(Cle::Haut));
  EXPECT_EQ(b.editeur().position_historique, 1u);
  // Another session appends meanwhile: the same folder keeps what is
  // loaded and where the user is.
  ajouter_historique(*chemin_historique(a), "a3");
  charger_historique_dossier(*b.a.etat_en_ligne, a);
  EXPECT_EQ(b.editeur().lignes_historique, (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(b.editeur().position_historique, 1u);

  charger_historique_dossier(*b.a.etat_en_ligne, autre);
  EXPECT_EQ(b.editeur().lignes_historique, std::vector<std::string>{"b1"});
  EXPECT_EQ(b.editeur().position_historique, 1u);
  // Coming back from another folder does read the file again: "a3" appears and the position moves
  // from 1 to the new end, 3.
  charger_historique_dossier(*b.a.etat_en_ligne, a);
  EXPECT_EQ(b.editeur().lignes_historique, (std::vector<std::string>{"a1", "a2", "a3"}));
  EXPECT_EQ(b.editeur().position_historique, 3u);
}

TEST_F(HistoriqueDossier, CinqCentsEntreesAuPlus) {
  const auto dossier = racine / "p";
  BancEditeur b;
  charger_historique_dossier(*b.a.etat_en_ligne, dossier);
  // The entries run from "l0" to "l504"; keeping 500 of 505 drops the five oldest, so "l5" comes
  // first.
  for (int i = 0; i < 505; ++i) b.envoyer(suite({tape("l" + std::to_string(i)), {kEntree}}));
  const auto lignes = lire_historique(*chemin_historique(dossier));
  ASSERT_EQ(lignes.size(), 500u);
  EXPECT_EQ(lignes.front(), "l5");
  EXPECT_EQ(lignes.back(), "l504");
}

TEST_F(HistoriqueDossier, SansDossierDeDonneesEnMemoireSeulement) {
  sans_dossiers();
  BancEditeur b;
  b.editeur().lignes_historique = {"ancienne"};
  charger_historique_dossier(*b.a.etat_en_ligne, racine / "p");
  EXPECT_FALSE(b.editeur().fichier_historique);
  EXPECT_TRUE(b.editeur().lignes_historique.empty());
  b.envoyer(suite({tape("x"), {kEntree}, {touche(Cle::Haut)}}));
  EXPECT_EQ(b.texte(), "x");
}

TEST(Historique, Chercher) {
  const std::vector<std::string> lignes = {"Alpha", "beta", "ÉTÉ", "alphabet"};
  struct Cas {
    std::string requete;
    std::size_t debut;
    std::optional<std::size_t> attendu;
  };
  // The start is an exclusive upper bound and the search goes backward: "alpha" from 4 finds index
  // 3, from 3 it finds index 0. A start past the end, such as 99, acts like the size, and 0 leaves
  // nothing to search. Case is ignored beyond ASCII too, and an empty query matches the entry just
  // before the start.
  const Cas cas[] = {
      {"alpha", 4, 3}, {"alpha", 3, 0}, {"ALPHA", 3, 0}, {"été", 4, 2}, {"beta", 0, std::nullopt},
      {"", 4, 3},      {"", 2, 1},      {"zz", 4, std::nullopt}, {"alpha", 99, 3}, {"a", 1, 0},
  };
  for (const auto& c : cas)
    EXPECT_EQ(chercher_historique(lignes, c.requete, c.debut), c.attendu) << c.requete << " " << c.debut;
}
