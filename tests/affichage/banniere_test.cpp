/*
 * Checks the banner's text and its left-to-right gradient in both colour modes, 24-bit and
 * 256-colour. The helper cuts the output at its line feeds, then the test compares the first
 * colour, the closing reset and the number of colour escapes of each of the five rows.
 */
#include "affichage/banniere.hpp"

#include <gtest/gtest.h>

#include "base/texte.hpp"

namespace {
std::vector<std::string> lignes(const std::string& s) {
  std::vector<std::string> sortie;
  std::size_t debut = 0;
  for (auto n = s.find('\n'); n != std::string::npos; n = s.find('\n', debut)) {
    sortie.push_back(s.substr(debut, n - debut));
    debut = n + 1;
  }
  EXPECT_EQ(debut, s.size()) << "the banner ends with a line feed";
  return sortie;
}
}  // namespace

TEST(Banniere, DegradeParCaractere) {
  struct Cas {
    bool vingt_quatre_bits;
    std::string gauche;  // the colour of column 0
    std::string droite;  // the colour of column 42, u = 42/43
  };
  const Cas cas[] = {
      {true, "\x1b[38;2;15;77;69m", "\x1b[38;2;212;137;61m"},
      {false, "\x1b[38;5;23m", "\x1b[38;5;173m"},
  };
  for (const auto& k : cas) {
    const auto l = lignes(banniere_selon(k.vingt_quatre_bits));
    ASSERT_EQ(l.size(), 5u);
    for (std::size_t i = 0; i < l.size(); ++i) {
      EXPECT_TRUE(l[i].starts_with(k.gauche)) << i;
      EXPECT_TRUE(l[i].ends_with("\x1b[0m")) << i;
      // Every character has its own escape, spaces included.
      EXPECT_EQ(nettoyer_controle(l[i]).size(), i < 4 ? 43u : 42u) << i;
      std::size_t escapes = 0;
      for (std::size_t p = l[i].find("\x1b[38;"); p != std::string::npos; p = l[i].find("\x1b[38;", p + 1)) ++escapes;
      EXPECT_EQ(escapes, i < 4 ? 43u : 42u) << i;
    }
    // Column 42 exists only in the rows that are 43 cells wide, so row 0 serves here. The blank
    // and the reset after the colour show that it belongs to the last cell.
    EXPECT_NE(l[0].find(k.droite + " \x1b[0m"), std::string::npos) << l[0];
    EXPECT_EQ(nettoyer_controle(l[1]), "| \\ | | _   _ __   __  ___ __  __  ___     ");
  }
}
