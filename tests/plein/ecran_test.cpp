#include "plein/ecran.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of a frame as text, continuation cells left out.
std::string rangee(const Tampon& t, std::uint16_t y) {
  std::string s;
  for (std::uint16_t x = t.zone.x; x < t.zone.x + t.zone.largeur; ++x)
    if (!cellule(t, x, y).suite) s += cellule(t, x, y).symbole;
  return s;
}

Style avec_avant(Couleur c) {
  Style s;
  s.avant = c;
  return s;
}

std::string repeter(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

std::size_t occurrences(const std::string& s, const std::string& motif) {
  std::size_t n = 0;
  for (auto p = s.find(motif); p != std::string::npos; p = s.find(motif, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(EcranPlein, TexteCoupeALaLargeurEtAuCadre) {
  struct Cas {
    const char* nom;
    std::uint16_t x;
    std::string texte;
    std::uint16_t largeur_max;
    std::string rangee;
    std::uint16_t ecrit;
  } cas[] = {
      {"simple", 0, "abc", 10, "abc   ", 3},
      {"coupe a la limite", 1, "abcdef", 3, " abc  ", 3},
      {"coupe au bord du cadre", 4, "abcdef", 50, "    ab", 2},
      {"large entier", 0, "日本", 10, "日本  ", 4},
      {"large qui ne tient pas", 0, "a日", 2, "a     ", 1},
      {"large au dernier colonne", 5, "日", 5, "      ", 0},
      {"accent combinant", 0, "e\xcc\x81!", 10, "e\xcc\x81!    ", 2},
      // A cell holds 15 bytes: marks past them are left out, never half of one.
      {"marques au-dela d'une cellule", 0, "e" + repeter("\u0301", 9) + "!", 10, "e" + repeter("\u0301", 7) + "!    ", 2},
      {"marques sur un large", 0, "\U0001F600" + repeter("\u20DD", 4) + "b", 10,
       "\U0001F600" + repeter("\u20DD", 3) + "b   ", 3},
      {"controles visibles", 0, "a\x1b[2Jb", 10, "a\xe2\x90\x9b[2Jb", 6},
      {"inversion de sens visible", 0, "a\xe2\x80\xae" "b", 10, "a\xef\xbf\xbd" "b   ", 3},
  };
  for (const auto& c : cas) {
    Tampon t = tampon_vide(6, 1);
    EXPECT_EQ(ecrire_texte(t, c.x, 0, c.texte, Style{}, c.largeur_max), c.ecrit) << c.nom;
    EXPECT_EQ(rangee(t, 0), c.rangee) << c.nom;
  }
}

TEST(EcranPlein, UnCaractereLargeRecouvertLaisseUneGrilleEntiere) {
  Tampon t = tampon_vide(4, 1);
  ecrire_texte(t, 0, 0, "日本", Style{}, 4);
  ecrire_texte(t, 1, 0, "x", Style{}, 1);  // on the right half of 日
  EXPECT_EQ(rangee(t, 0), " x本");
  ecrire_texte(t, 2, 0, "y", Style{}, 1);  // on the left half of 本
  EXPECT_EQ(rangee(t, 0), " xy ");
  for (std::uint16_t x = 0; x < 4; ++x) EXPECT_FALSE(cellule(t, x, 0).suite) << x;
}

TEST(EcranPlein, StylesSuperposes) {
  Style dessous;
  dessous.avant = couleur_index(1);
  dessous.ajoutes = kGras | kSouligne;
  Style dessus;
  dessus.fond = couleur_index(4);
  dessus.retires = kGras;
  dessus.ajoutes = kPale;
  Style r = combiner(dessous, dessus);
  EXPECT_EQ(r.avant, couleur_index(1));
  EXPECT_EQ(r.fond, couleur_index(4));
  EXPECT_EQ(r.ajoutes, kSouligne | kPale);
}

TEST(EcranPlein, ParagrapheEtBloc) {
  Tampon t = tampon_vide(8, 4);
  Rect interieur = dessiner_bloc(t, Rect{0, 0, 8, 4}, kToutesBordures, Style{});
  EXPECT_EQ(interieur, (Rect{1, 1, 6, 2}));
  dessiner_paragraphe(t, interieur,
                      {LigneStylee{{{"un", Style{}}, {"-deux-trois", Style{}}}, Style{}}, LigneStylee{{{"2", Style{}}}, {}},
                       LigneStylee{{{"jamais", Style{}}}, {}}});
  EXPECT_EQ(rangee(t, 0), "┌──────┐");
  EXPECT_EQ(rangee(t, 1), "│un-deu│");
  EXPECT_EQ(rangee(t, 2), "│2     │");
  EXPECT_EQ(rangee(t, 3), "└──────┘");

  Tampon colonne = tampon_vide(5, 2);
  Rect reste = dessiner_bloc(colonne, Rect{0, 0, 3, 2}, Bordures{false, true, false, false}, Style{});
  EXPECT_EQ(reste, (Rect{0, 0, 2, 2}));
  EXPECT_EQ(rangee(colonne, 0), "  │  ");
  EXPECT_EQ(rangee(colonne, 1), "  │  ");
}

TEST(EcranPlein, RectanglesSatures) {
  EXPECT_EQ(somme_saturee(65000, 1000), 65535);
  EXPECT_EQ(difference_saturee(3, 5), 0);
  Rect r{65530, 0, 10, 1};
  EXPECT_TRUE(contient(r, 65534, 0));
  EXPECT_FALSE(contient(Rect{2, 2, 0, 5}, 2, 2));
  EXPECT_EQ(intersection(Rect{0, 0, 10, 10}, Rect{5, 5, 10, 10}), (Rect{5, 5, 5, 5}));
}

TEST(EcranPlein, SeulesLesCellulesChangeesSontEcrites) {
  EcranAffiche ecran;
  Image image{tampon_vide(20, 3), std::nullopt};
  ecrire_texte(image.tampon, 0, 0, "bonjour", Style{}, 20);

  std::string premier = rendre_difference(ecran, image, true);
  EXPECT_NE(premier.find("\x1b[2J"), std::string::npos);  // a first frame starts from a clear screen
  EXPECT_NE(premier.find("bonjour"), std::string::npos);
  EXPECT_EQ(premier.rfind("\x1b[?2026h", 0), 0u);
  EXPECT_EQ(premier.substr(premier.size() - 8), "\x1b[?2026l");

  // Idle: the same frame costs nothing at all.
  EXPECT_EQ(rendre_difference(ecran, image, true), "");

  // One changed cell: one move, one character; nothing of the rest.
  ecrire_texte(image.tampon, 3, 0, "J", Style{}, 1);
  std::string un = rendre_difference(ecran, image, true);
  EXPECT_NE(un.find("\x1b[1;4HJ"), std::string::npos) << un;
  EXPECT_EQ(un.find("bon"), std::string::npos);
  EXPECT_EQ(un.find("\x1b[2J"), std::string::npos);

  // Two neighbouring changes on a row: the second needs no move.
  ecrire_texte(image.tampon, 10, 2, "ab", Style{}, 2);
  std::string deux = rendre_difference(ecran, image, true);
  EXPECT_NE(deux.find("\x1b[3;11Hab"), std::string::npos) << deux;
  EXPECT_EQ(occurrences(deux, "H"), 1u);
}

TEST(EcranPlein, StylesEcritsSeulementQuandIlsChangent) {
  EcranAffiche ecran;
  Image image{tampon_vide(10, 1), std::nullopt};
  ecrire_texte(image.tampon, 0, 0, "ab", avec_avant(couleur_rvb(215, 119, 87)), 10);
  ecrire_texte(image.tampon, 2, 0, "c", avec_avant(couleur_index(9)), 10);
  std::string vraies = rendre_difference(ecran, image, true);
  EXPECT_EQ(occurrences(vraies, "38;2;215;119;87"), 1u) << vraies;
  EXPECT_NE(vraies.find(";91mc"), std::string::npos) << vraies;

  EcranAffiche autre;
  std::string index = rendre_difference(autre, image, false);
  EXPECT_NE(index.find("38;5;173"), std::string::npos) << index;  // 16 + 36*4 + 6*2 + 1
}

TEST(EcranPlein, CurseurEtTailleNouvelle) {
  EcranAffiche ecran;
  Image image{tampon_vide(10, 2), std::pair<std::uint16_t, std::uint16_t>{4, 1}};
  std::string s = rendre_difference(ecran, image, true);
  EXPECT_NE(s.find("\x1b[2;5H\x1b[?25h"), std::string::npos);

  image.curseur.reset();  // only the cursor changes: it is hidden, no cell written
  std::string cache = rendre_difference(ecran, image, true);
  EXPECT_EQ(cache, "\x1b[?2026h\x1b[?25l\x1b[?2026l");

  Image plus_grande{tampon_vide(12, 2), std::nullopt};
  ecrire_texte(plus_grande.tampon, 0, 0, "x", Style{}, 1);
  std::string tout = rendre_difference(ecran, plus_grande, true);
  EXPECT_NE(tout.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(tout.find("x"), std::string::npos);
}

TEST(EcranPlein, CaractereLargeRemplaceParDeuxEtroits) {
  EcranAffiche ecran;
  Image image{tampon_vide(4, 1), std::nullopt};
  ecrire_texte(image.tampon, 0, 0, "日", Style{}, 4);
  rendre_difference(ecran, image, true);
  image.tampon = tampon_vide(4, 1);
  ecrire_texte(image.tampon, 0, 0, "ab", Style{}, 4);
  std::string s = rendre_difference(ecran, image, true);
  EXPECT_NE(s.find("\x1b[1;1Hab"), std::string::npos) << s;
}

TEST(EcranPlein, ChaqueDifferenceDeCelluleEstEcrite) {
  // Each case changes one cell in one way only: every one of them must
  // reach the terminal, and nothing else.
  struct Cas {
    const char* nom;
    const char* avant;
    Style style_avant;
    const char* apres;
    Style style_apres;
    const char* attendu;  // what is written for the cell
  };
  const Style rouge = avec_avant(couleur_index(1));
  const Cas cas[] = {
      {"même premier octet", "é", {}, "è", {}, "è"},
      {"marque ajoutée", "e", {}, "e\u0301", {}, "e\u0301"},
      {"marque retirée", "e\u0301", {}, "e", {}, "e"},
      {"style seul", "a", {}, "a", rouge, ";31ma"},
      {"style retiré", "a", rouge, "a", {}, "\x1b[1;3Ha"},  // every frame ends in the default style
      {"large devient étroit", "日", {}, "a", {}, "a "},
  };
  for (const auto& c : cas) {
    EcranAffiche ecran;
    Image image{tampon_vierge(ecran, 6, 1), std::nullopt};
    ecrire_texte(image.tampon, 2, 0, c.avant, c.style_avant, 4);
    rendre_difference(ecran, std::move(image), true);
    Image suivante{tampon_vierge(ecran, 6, 1), std::nullopt};
    ecrire_texte(suivante.tampon, 2, 0, c.apres, c.style_apres, 4);
    const std::string s = rendre_difference(ecran, std::move(suivante), true);
    EXPECT_NE(s.find("\x1b[1;3H"), std::string::npos) << c.nom << " : " << s;
    EXPECT_NE(s.find(c.attendu), std::string::npos) << c.nom << " : " << s;
    EXPECT_EQ(occurrences(s, "H"), 1u) << c.nom << " : " << s;
  }
}

TEST(EcranPlein, CellulesReprisesCommeNeuves) {
  // Frames drawn in the cells of the frame before the last give the same
  // bytes as frames drawn on new blank cells, whatever those cells held.
  const std::vector<std::vector<std::pair<const char*, Style>>> images = {
      {{"日本 é\u0301 texte", avec_avant(couleur_rvb(215, 119, 87))}, {"bas", {}}},
      {{"", {}}, {"日日日日日日日日", avec_avant(couleur_index(3))}},
      {{"a", {}}, {"", {}}},
      {{"", {}}, {"", {}}},
      {{"xyz", avec_avant(couleur_index(9))}, {"日 e\u0301", {}}},
      {{"xyz", {}}, {"日 e", {}}},
  };
  EcranAffiche reprises, neuves;
  for (std::size_t i = 0; i < images.size(); ++i) {
    Image a{tampon_vierge(reprises, 12, 2), std::nullopt};
    Image b{tampon_vide(12, 2), std::nullopt};
    for (std::uint16_t y = 0; y < 2; ++y) {
      const auto& [texte, style] = images[i][y];
      ecrire_texte(a.tampon, static_cast<std::uint16_t>(y), y, texte, style, 12);
      ecrire_texte(b.tampon, static_cast<std::uint16_t>(y), y, texte, style, 12);
    }
    for (std::uint16_t y = 0; y < 2; ++y) EXPECT_EQ(rangee(a.tampon, y), rangee(b.tampon, y)) << i;
    // The new cells are compared whole, without the record of what was written.
    b.tampon.ecrites.clear();
    EXPECT_EQ(rendre_difference(reprises, std::move(a), true), rendre_difference(neuves, b, true)) << i;
  }
}

TEST(EcranPlein, RectangleRemisCommeRedessine) {
  // A rectangle's cells kept and put back give, frame after frame, the same
  // bytes as drawing its text again, whatever is written on or next to it
  // afterwards, compared with frames compared whole. Frames alternate
  // between two sets of cells, so a copy left from the frame before last
  // must vanish wherever this frame does not put it back, also from the
  // cells of another view kept over it.
  const Rect r{3, 1, 8, 3};
  const std::vector<LigneStylee> texte = {
      {{Segment{"日本 ab", avec_avant(couleur_index(2))}}, {}},
      {{Segment{"e\u0301 xyz", {}}, Segment{"!", avec_avant(couleur_rvb(1, 2, 3))}}, {}},
      {{Segment{"", {}}}, {}},
  };
  const std::vector<LigneStylee> autre = {{{Segment{"autre", {}}}, {}}};
  enum class Vue { Texte, Remise, Autre, AutreGardee, Rien };
  struct Etape {
    const char* nom;
    Vue vue;
    std::uint16_t x, y;  // then written there, unless y is 99
    const char* par_dessus;
  };
  const Etape etapes[] = {
      {"dessinée", Vue::Texte, 0, 99, ""},
      {"remise", Vue::Remise, 0, 99, ""},
      {"remise encore", Vue::Remise, 0, 99, ""},
      {"écrite dessus", Vue::Remise, 5, 2, "X"},
      {"remise après", Vue::Remise, 0, 99, ""},
      {"large à cheval sur le bord", Vue::Remise, 2, 1, "漢"},
      {"remise après le large", Vue::Remise, 0, 99, ""},
      {"écrite juste à droite", Vue::Remise, 11, 2, "y"},
      {"une autre vue", Vue::Autre, 0, 99, ""},
      {"remise après l'autre", Vue::Remise, 0, 99, ""},
      {"remise, la même des deux côtés", Vue::Remise, 0, 99, ""},
      {"rien dans le rectangle", Vue::Rien, 0, 99, ""},
      {"remise après rien", Vue::Remise, 0, 99, ""},
      {"remise encore après rien", Vue::Remise, 0, 99, ""},
      {"une autre vue gardée", Vue::AutreGardee, 0, 99, ""},
      {"l'autre remise", Vue::Remise, 0, 99, ""},
      {"l'autre remise encore", Vue::Remise, 0, 99, ""},
      {"écrite sous l'autre", Vue::Remise, 4, 3, "Z"},
  };
  EcranAffiche suivi, entier;
  std::optional<Morceau> garde;
  bool garde_autre = false;  // the kept cells are those of the other view
  for (const auto& e : etapes) {
    Image a{tampon_vierge(suivi, 14, 5), std::nullopt};
    Image b{tampon_vide(14, 5), std::nullopt};
    dessiner_bloc(a.tampon, Rect{0, 0, 14, 5}, kToutesBordures, {});
    dessiner_bloc(b.tampon, Rect{0, 0, 14, 5}, kToutesBordures, {});
    const bool l_autre = e.vue == Vue::Autre || e.vue == Vue::AutreGardee || (e.vue == Vue::Remise && garde_autre);
    if (e.vue == Vue::Remise) {
      ASSERT_TRUE(garde.has_value());
      poser_morceau(a.tampon, *garde);
    } else if (e.vue != Vue::Rien) {
      dessiner_paragraphe(a.tampon, r, e.vue == Vue::Texte ? texte : autre);
      if (e.vue != Vue::Autre) {
        garde = prendre_morceau(a.tampon, r);
        garde_autre = e.vue == Vue::AutreGardee;
      }
    }
    if (e.vue != Vue::Rien) dessiner_paragraphe(b.tampon, r, l_autre ? autre : texte);
    if (e.y != 99) {
      ecrire_texte(a.tampon, e.x, e.y, e.par_dessus, {}, 2);
      ecrire_texte(b.tampon, e.x, e.y, e.par_dessus, {}, 2);
    }
    for (std::uint16_t y = 0; y < 5; ++y) EXPECT_EQ(rangee(a.tampon, y), rangee(b.tampon, y)) << e.nom;
    b.tampon.ecrites.clear();
    b.tampon.copies.clear();
    EXPECT_EQ(rendre_difference(suivi, std::move(a), true), rendre_difference(entier, b, true)) << e.nom;
  }
}
