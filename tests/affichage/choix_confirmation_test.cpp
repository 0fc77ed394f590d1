/*
 * Tests what one key press does to the answers of a confirmation question. touche_choix moves the
 * highlighted index through its reference and returns an index only when the key decides, so each
 * row gives the index before and after along with the expected decision.
 */
#include "affichage/choix_confirmation.hpp"

#include <gtest/gtest.h>

TEST(ChoixConfirmation, Touches) {
  auto t = [](Cle c) { return EvenementTouche{.cle = c}; };
  auto c = [](char32_t x) { return EvenementTouche{.cle = Cle::Caractere, .caractere = x}; };
  struct Cas {
    const char* nom;
    EvenementTouche touche;
    std::uint64_t choix;
    std::size_t nombre;
    std::uint64_t choix_apres;
    std::optional<std::size_t> decision;
  };
  // Letters and digits decide without moving the highlight: "1" pressed on index 1 returns 0 and
  // leaves 1. Arrows stop at the ends. An index past the list is brought back into it: with two
  // answers and index 2, Down sets 1, while Enter returns 1 but leaves the index at 2.
  const Cas cas[] = {
      {"Haut", t(Cle::Haut), 1, 2, 0, std::nullopt},
      {"Haut en haut", t(Cle::Haut), 0, 3, 0, std::nullopt},
      {"Bas", t(Cle::Bas), 0, 2, 1, std::nullopt},
      {"Bas en bas", t(Cle::Bas), 1, 2, 1, std::nullopt},
      {"Bas jusqu'au troisième", t(Cle::Bas), 1, 3, 2, std::nullopt},
      {"Bas ramène dans la liste", t(Cle::Bas), 2, 2, 1, std::nullopt},
      {"Entrée sur Oui", t(Cle::Entree), 0, 2, 0, 0},
      {"Entrée sur Non", t(Cle::Entree), 1, 3, 1, 1},
      {"Entrée sur Toujours", t(Cle::Entree), 2, 3, 2, 2},
      {"Entrée sur un troisième absent", t(Cle::Entree), 2, 2, 2, 1},
      {"1", c(U'1'), 1, 2, 1, 0}, {"o", c(U'o'), 1, 2, 1, 0}, {"O", c(U'O'), 1, 2, 1, 0},
      {"y", c(U'y'), 1, 2, 1, 0}, {"Y", c(U'Y'), 1, 2, 1, 0},
      {"2", c(U'2'), 0, 2, 0, 1}, {"n", c(U'n'), 0, 2, 0, 1}, {"N", c(U'N'), 0, 2, 0, 1},
      {"3 avec trois", c(U'3'), 0, 3, 0, 2}, {"t avec trois", c(U't'), 0, 3, 0, 2}, {"T avec trois", c(U'T'), 0, 3, 0, 2},
      {"t avec deux", c(U't'), 0, 2, 0, std::nullopt}, {"3 avec deux", c(U'3'), 0, 2, 0, std::nullopt},
      {"autre lettre", c(U'x'), 1, 2, 1, std::nullopt},
      {"Tab", t(Cle::Tab), 0, 2, 0, std::nullopt},
  };
  for (const auto& k : cas) {
    std::uint64_t choix = k.choix;
    EXPECT_EQ(touche_choix(k.touche, choix, k.nombre), k.decision) << k.nom;
    EXPECT_EQ(choix, k.choix_apres) << k.nom;
  }
}
