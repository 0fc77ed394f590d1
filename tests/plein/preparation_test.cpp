/*
 * Checks how raw text is made ready for the full-screen display. nettoyer_pour_affichage turns a
 * string with escape sequences into styled characters, and composer_lignes groups these into
 * segments of one style; the tests read the characters back as text and compare the styles.
 * Separate tables cover cutting a text to a number of columns and choosing the name shown for a
 * folder path under Windows or Posix rules.
 */
#include "plein/preparation.hpp"

#include <gtest/gtest.h>

#include "base/texte.hpp"

namespace {

// The characters back as text, and the style of each.
std::string texte_de(const std::vector<CaractereStyle>& cs) {
  std::string s;
  for (const auto& c : cs) ajouter_utf8(s, c.c);
  return s;
}

Style gras() {
  Style s;
  s.ajoutes = kGras;
  return s;
}

}  // namespace

TEST(PreparationPlein, SequencesDeStyle) {
  Style rouge;
  rouge.avant = couleur_index(1);
  Style marque = gras();
  marque.avant = couleur_rvb(215, 119, 87);
  Style index208;
  index208.avant = couleur_index(208);
  // Expected for the cut-short 38;2;10: no colour is set, and the 2 is then read on its own as the
  // faint code.
  Style pale;
  pale.ajoutes = kPale;
  Style fond_vif;  // bright backgrounds have no effect
  struct Cas {
    const char* nom;
    std::string entree;
    std::string texte;
    Style style_premier;
  } cas[] = {
      {"rouge", "\x1b[31mrouge\x1b[0m ok", "rouge ok", rouge},
      {"vraie couleur", "\x1b[1;38;2;215;119;87mX", "X", marque},
      {"index", "\x1b[38;5;208mX", "X", index208},
      {"vide = 0", "\x1b[1m\x1b[mX", "X", Style{}},
      {"vide puis gras", "\x1b[;1mX", "X", gras()},
      {"finale K", "\x1b[2KX", "X", Style{}},
      {"parametre ?", "\x1b[?25lX", "X", Style{}},
      {"38 incomplet", "\x1b[38;2;10mX", "X", pale},
      {"echappement seul", "\x1b(B", "(B", Style{}},
      {"sequence inachevee", "ab\x1b[12", "ab", Style{}},
      {"echappement final", "ab\x1b", "ab", Style{}},
      {"tabulation", "a\tb", "a    b", Style{}},
      {"controles retires", "a\r\n\xc2\x85" "b", "ab", Style{}},
      {"fond clair ignore", "\x1b[101mX", "X", fond_vif},
      {"trop grand = 0, puis +4", "\x1b[1;99999999999;+4mX", "X", [] {
         Style s;
         // 99999999999 is too large and counts as 0, which clears the bold set by 1; +4 then reads
         // as 4, so only the underline is left.
         s.ajoutes = kSouligne;
         return s;
       }()},
      {"22 retire gras", "\x1b[1;22mX", "X", [] {
         Style s;
         // Code 22 takes away bold and faint together, so both are marked as removed and the
         // earlier 1 leaves nothing added.
         s.retires = kGras | kPale;
         return s;
       }()},
  };
  for (const auto& c : cas) {
    auto r = nettoyer_pour_affichage(c.entree);
    EXPECT_EQ(texte_de(r), c.texte) << c.nom;
    // front() on an empty vector is undefined, so an empty result has to stop the test here.
    ASSERT_FALSE(r.empty()) << c.nom;
    EXPECT_EQ(r.front().style, c.style_premier) << c.nom;
  }
}

TEST(PreparationPlein, LeStyleNePassePasDUnTexteAuSuivant) {
  nettoyer_pour_affichage("\x1b[1mgras");
  auto r = nettoyer_pour_affichage("x");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].style, Style{});
}

TEST(PreparationPlein, ComposerParSuitesDeMemeStyle) {
  auto ligne = composer_lignes(nettoyer_pour_affichage("\x1b[31mrouge\x1b[0m ok"));
  ASSERT_EQ(ligne.segments.size(), 2u);
  EXPECT_EQ(ligne.segments[0].texte, "rouge");
  EXPECT_EQ(ligne.segments[1].texte, " ok");
  EXPECT_EQ(ligne.segments[1].style, Style{});
  EXPECT_TRUE(composer_lignes({}).segments.empty());
}

TEST(PreparationPlein, TronquerParColonnes) {
  // The limit counts columns, not bytes or characters: 日 and 本 take two each, so 3 columns hold
  // only 日 and the third stays unused.
  struct Cas {
    std::string texte;
    std::size_t colonnes;
    std::string attendu;
  } cas[] = {
      {"日本abc", 3, "日"},
      {"日本abc", 4, "日本"},
      {"日本abc", 0, ""},
      {"abc", 10, "abc"},
      {"e\xcc\x81t\xc3\xa9", 1, "e\xcc\x81"},  // a combining accent stays with its letter
      {"\xcc\x81x", 0, "\xcc\x81"},            // only leading zero-width characters fit in 0
      {"a\tb", 2, "a\tb"},                    // a control character takes no column
  };
  for (const auto& c : cas) EXPECT_EQ(tronquer_largeur(c.texte, c.colonnes), c.attendu) << c.texte << " " << c.colonnes;
}

TEST(PreparationPlein, NomAffecteAUnDossier) {
  // A trailing separator or /. is skipped to find the name. A root, or a path ending in .., gives
  // no name and comes back whole; a byte that is not valid UTF-8 becomes the replacement
  // character.
  struct Cas {
    std::string chemin;
    Syntaxe syntaxe;
    std::string attendu;
  } cas[] = {
      {"C:\\travail\\projet", Syntaxe::Windows, "projet"},
      {"C:\\", Syntaxe::Windows, "C:\\"},
      {"/home/moi/projet/", Syntaxe::Posix, "projet"},
      {"/home/moi/projet/.", Syntaxe::Posix, "projet"},
      {"/home/moi/..", Syntaxe::Posix, "/home/moi/.."},
      {"/", Syntaxe::Posix, "/"},
      {"/tmp/\xff", Syntaxe::Posix, "\xef\xbf\xbd"},
  };
  for (const auto& c : cas) EXPECT_EQ(texte_ou_valeur_selon(c.chemin, c.syntaxe), c.attendu) << c.chemin;
}
