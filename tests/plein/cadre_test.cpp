// Frames of the full-screen interface checked as cells: the layout at
// several sizes, the size message, the cutting of transcript lines (wide
// characters included), what control characters become, the scroll limit,
// and a pending question's box and buttons.
#include "plein/cadre.hpp"

#include <gtest/gtest.h>

#include "base/texte.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "base/texte.hpp"
#include "plein/banc_plein.hpp"
#include "plein/preparation.hpp"
#include "plein/etat_session.hpp"

namespace fs = std::filesystem;

namespace {

struct CadrePlein : ProjetTemporaire {};

/// No cell holds a C0 or C1 control, DEL, or a direction override/isolate.
void sans_controles(const Tampon& t) {
  for (std::uint16_t y = 0; y < t.zone.hauteur; ++y)
    for (std::uint16_t x = 0; x < t.zone.largeur; ++x) {
      for (char32_t c : decoder_utf8(cellule(t, x, y).symbole)) {
        const bool controle = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        const bool bidi = (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        EXPECT_FALSE(controle || bidi) << "cell " << x << "," << y << " holds U+" << std::hex
                                       << static_cast<std::uint32_t>(c);
      }
    }
}

}  // namespace

TEST_F(CadrePlein, DispositionAPlusieursTailles) {
  GlyphesRiches riches;
  struct Cas {
    std::uint16_t w, h, L, hauteur_saisie;
  } cas[] = {{80, 12, 24, 4}, {80, 24, 24, 4}, {113, 30, 24, 4}, {114, 30, 25, 4}, {120, 40, 26, 4}, {200, 60, 44, 4}};
  for (const auto& c : cas) {
    BancPlein b(projet);
    const Image image = b.dessiner(c.w, c.h);
    const Tampon& t = image.tampon;
    const std::string nom = std::to_string(c.w) + "x" + std::to_string(c.h);
    const std::uint16_t moitie = c.h / 2;
    // The separator runs down the left column's last column.
    for (std::uint16_t y = 0; y < c.h; ++y) EXPECT_EQ(cellule(t, c.L - 1, y).symbole, "│") << nom << " row " << y;
    EXPECT_EQ(sans_blancs_finaux(morceau(t, 0, 0, c.L - 1)), " Espaces") << nom;
    EXPECT_EQ(sans_blancs_finaux(morceau(t, 0, 1, c.L - 1)), " ● projet") << nom;
    EXPECT_EQ(sans_blancs_finaux(morceau(t, 0, moitie - 1, c.L - 1)), " ＋ Ouvrir un dossier…") << nom;
    EXPECT_EQ(morceau(t, 0, moitie, c.L - 1), [&] {
      std::string s;
      for (int i = 0; i < c.L - 1; ++i) s += "─";
      return s;
    }()) << nom;
    EXPECT_EQ(sans_blancs_finaux(morceau(t, 0, moitie + 1, c.L - 1)), " Agents") << nom;
    EXPECT_EQ(sans_blancs_finaux(morceau(t, 0, moitie + 2, c.L - 1)), " ▸ nouvelle session") << nom;
    EXPECT_EQ(sans_blancs_finaux(morceau(t, 0, moitie + 3, c.L - 1)), "   projet · ○ prêt") << nom;
    const std::string nouvelle = c.L >= 31 ? " ＋ Nouvelle session (Ctrl+N)" : " ＋ Nouvelle (Ctrl+N)";
    EXPECT_EQ(sans_blancs_finaux(morceau(t, 0, c.h - 1, c.L - 1)), nouvelle) << nom;
    // Header, transcript, input area.
    // The folder's path is cut to what the header has left.
    const std::size_t reste = c.w - c.L - 1 - (6 + 6);
    EXPECT_EQ(sans_blancs_finaux(morceau(t, c.L + 1, 0, c.w)), "▣ projet  " + tronquer_largeur(texte_chemin(projet), reste))
        << nom;
    EXPECT_TRUE(morceau(t, c.L + 1, 1, c.w).starts_with("Nouvelle session · ")) << nom;
    const std::uint16_t yS = c.h - c.hauteur_saisie;
    EXPECT_TRUE(morceau(t, c.L, yS, 3) == "───") << nom << ": " << rangee(t, yS);
    ASSERT_TRUE(image.curseur) << nom;
    EXPECT_EQ(image.curseur->second, yS + 1) << nom;
    // Recorded for the mouse.
    EXPECT_EQ(b.etat.zones.zone_saisie, (Rect{c.L, yS, static_cast<std::uint16_t>(c.w - c.L), c.hauteur_saisie}))
        << nom;
    EXPECT_EQ(b.etat.zones.panneau_agents, (Rect{0, moitie, c.L, static_cast<std::uint16_t>(c.h - moitie)})) << nom;
    ASSERT_EQ(b.etat.zones.rangees_agents.size(), 2u) << nom;
    EXPECT_EQ(b.etat.zones.rangees_agents[0].first, (Rect{0, static_cast<std::uint16_t>(moitie + 2), c.L, 2})) << nom;
    sans_controles(t);
  }
}

TEST_F(CadrePlein, MessageDeTailleSousQuatreVingtColonnes) {
  const std::string message = "Terminal trop étroit pour l'interface plein écran (80 colonnes minimum).";
  BancPlein b(projet);
  (void)b.dessiner(80, 24);
  const ZonesCliquables avant = b.etat.zones;
  for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{79, 24}, {80, 11}, {40, 5}}) {
    const Image image = b.dessiner(w, h);
    EXPECT_EQ(sans_blancs_finaux(rangee(image.tampon, 0)), tronquer_largeur(message, w)) << w << "x" << h;
    for (std::uint16_t y = 1; y < h; ++y) EXPECT_EQ(sans_blancs_finaux(rangee(image.tampon, y)), "") << w << "x" << h;
    EXPECT_FALSE(image.curseur);
    EXPECT_EQ(b.etat.zones.zone_saisie, avant.zone_saisie);
  }
  // A click where the last full frame had the "＋" row of the Agents panel
  // does nothing while the message is shown.
  const auto plus = b.etat.zones.rangees_agents.back().first;
  appliquer_evenement(b.etat, EvenementSouris{GenreSouris::Appui, BoutonSouris::Gauche, plus.x, plus.y, {}});
  EXPECT_EQ(b.etat.sessions.size(), 1u);
  // Back to 80 columns: the layout again, and the same click now works.
  (void)b.dessiner(80, 24);
  appliquer_evenement(b.etat, EvenementSouris{GenreSouris::Appui, BoutonSouris::Gauche, plus.x, plus.y, {}});
  EXPECT_EQ(b.etat.sessions.size(), 2u);
}

TEST_F(CadrePlein, LignesDeTranscriptionCoupeesParLargeur) {
  struct Cas {
    const char* nom;
    std::string ligne;
    std::vector<std::size_t> largeurs;  // columns of each display line
  } cas[] = {
      {"ascii", std::string(200, 'a'), {80, 80, 40}},
      {"vide", "", {0}},
      {"larges", [] {
         std::string s;
         for (int i = 0; i < 41; ++i) s += "漢";
         return s;
       }(), {80, 2}},
      // A wide character that would pass the edge starts the next line.
      {"large au bord", std::string(79, 'b') + "漢c", {79, 3}},
      {"styles", "\x1b[31mrouge\x1b[0m", {5}},
  };
  for (const auto& c : cas) {
    const auto lignes = couper_en_lignes(c.ligne, 80);
    std::vector<std::size_t> largeurs;
    for (const auto& l : lignes) {
      std::size_t w = 0;
      for (const auto& s : l.segments) w += static_cast<std::size_t>(largeur_affichage(s.texte));
      largeurs.push_back(w);
    }
    EXPECT_EQ(largeurs, c.largeurs) << c.nom;
    // The count the frame uses below the view agrees with the cut.
    EXPECT_EQ(nombre_lignes_vue(c.ligne, 80), c.largeurs.size()) << c.nom;
  }
  // Drawn: a right side of 81 columns (105 wide) shows the three pieces.
  BancPlein b(projet);
  vider_sortie_session(*b.etat.sessions[0].etat);
  b.ecrire(0, std::string(200, 'a') + "\n");
  const Image image = b.dessiner(105, 24);
  EXPECT_EQ(sans_blancs_finaux(morceau(image.tampon, 25, 1, 80)), std::string(80, 'a'));
  EXPECT_EQ(sans_blancs_finaux(morceau(image.tampon, 25, 2, 80)), std::string(80, 'a'));
  EXPECT_EQ(sans_blancs_finaux(morceau(image.tampon, 25, 3, 80)), std::string(40, 'a'));
}

TEST_F(CadrePlein, CaracteresDeControleJamaisDansUneCellule) {
  GlyphesRiches riches;
  BancPlein b(projet);
  // A workspace whose name, a session label and transcript lines carry
  // escapes, bells, C1 controls and direction overrides.
  b.etat.espaces.push_back("/tmp/x\x1b[31my\x07z");
  memoriser_dernier_message(*b.etat.sessions[0].etat, "titre\x1b]0;pris\x07\xc2\x9b" "31m\u202Eevil");
  b.ecrire(0, "a\x1b]0;titre\x07" "b\rc\x08" "d\u202Eefg\u2066h\xc2\x85i\x7f\n");
  b.ecrire(0, "\t\x1b[2Jfin\n");
  QuestionConfirmation q{"Commande", "rm -rf /\x1b[8m cache\u202E", {}, std::nullopt, std::nullopt};
  {
    std::lock_guard l(b.etat.sessions[0].etat->verrou);
    b.etat.sessions[0].etat->etat.question_en_attente = q;
  }
  for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{80, 24}, {120, 40}}) {
    const Image image = b.dessiner(w, h);
    sans_controles(image.tampon);
  }
  // The overrides are made visible rather than dropped.
  const Image image = b.dessiner(120, 40);
  bool visible = false;
  for (std::uint16_t y = 0; y < 40; ++y) visible = visible || rangee(image.tampon, y).find("d�efg") != std::string::npos;
  EXPECT_TRUE(visible);
}

TEST_F(CadrePlein, DefilementBorneALaTranscription) {
  BancPlein b(projet);
  vider_sortie_session(*b.etat.sessions[0].etat);
  for (int i = 0; i < 30; ++i) b.ecrire(0, "ligne " + std::to_string(i) + "\n");
  // 80×24: the transcript has 24 − 4 − 2 = 18 rows, 12 lines are hidden.
  b.etat.sessions[0].defilement = 5;
  Image image = b.dessiner(80, 24);
  EXPECT_EQ(sans_blancs_finaux(morceau(image.tampon, 25, 1, 55)), "ligne 7");
  EXPECT_TRUE(rangee(image.tampon, 19).find("↓ 5 lignes plus bas (PgDn)") != std::string::npos) << rangee(image.tampon, 19);
  // PgUp far past the top: the view stops at the first line and the value
  // is brought back to the hidden count, so one PgDn moves at once.
  for (int i = 0; i < 10; ++i) appliquer_evenement(b.etat, touche(Cle::PageHaut));
  image = b.dessiner(80, 24);
  EXPECT_EQ(sans_blancs_finaux(morceau(image.tampon, 25, 1, 55)), "ligne 0");
  EXPECT_EQ(b.etat.sessions[0].defilement, 12u);
  EXPECT_TRUE(rangee(image.tampon, 19).find("↓ 12 lignes plus bas (PgDn)") != std::string::npos);
  appliquer_evenement(b.etat, touche(Cle::PageBas));
  image = b.dessiner(80, 24);
  EXPECT_EQ(sans_blancs_finaux(morceau(image.tampon, 25, 1, 55)), "ligne 10");
}

TEST_F(CadrePlein, QuestionEnAttenteDansLaZoneDeSaisie) {
  BancPlein b(projet);
  auto& s = *b.etat.sessions[0].etat;
  for (bool toujours : {false, true}) {
    QuestionConfirmation q{"Commande", "ls -la", {}, std::nullopt, std::nullopt};
    if (toujours) q.regle = "ls *";
    {
      std::lock_guard l(s.verrou);
      s.etat.question_en_attente = q;
      s.etat.reponse = std::make_shared<rt::UnCoup<bool>>(b.runtime.get_executor());
    }
    const Image image = b.dessiner(120, 40);
    EXPECT_FALSE(image.curseur) << toujours;
    const auto& boutons = b.etat.zones.boutons_question;
    ASSERT_EQ(boutons.size(), 2u) << toujours;
    EXPECT_TRUE(rangee(image.tampon, boutons[0].first.y).find("1. Oui") != std::string::npos) << toujours;
    EXPECT_TRUE(rangee(image.tampon, boutons[1].first.y).find("2. Non") != std::string::npos) << toujours;
    EXPECT_EQ(boutons[1].first.y, boutons[0].first.y + 1);
    // The status row carries the question's title.
    EXPECT_TRUE(rangee(image.tampon, b.etat.zones.zone_saisie.y - 1).find("? Commande : ls -la") != std::string::npos);
  }
}
