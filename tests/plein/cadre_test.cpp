// Frames of the full-screen interface checked as cells: the layout at
// several sizes, the size message, the cutting of transcript lines (wide
// characters included), what control characters become, the scroll limit,
// and a pending question's box and buttons.
#include "plein/cadre.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <tuple>
#include <utility>

#include "base/texte.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "base/texte.hpp"
#include "plein/banc_plein.hpp"
#include "plein/clavier.hpp"
#include "plein/plein_ecran.hpp"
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

namespace {

/// The transcript rows as the view must show them, cut from the whole
/// lines at every frame (the cost the kept cuts save): the display lines
/// [defilement, defilement + T) counted from the newest, the scroll value
/// brought back within the transcript.
Tampon transcription_attendue(Verrouille<EtatSessionPlein>& etat, std::uint16_t w, std::uint16_t h,
                              std::uint64_t defilement, std::uint16_t hauteur_saisie) {
  const std::uint16_t L = std::max<std::uint16_t>(24, static_cast<std::uint16_t>(w * 22 / 100));
  const std::uint16_t Rd = static_cast<std::uint16_t>(w - L - 1);
  const std::size_t T = static_cast<std::size_t>(h - hauteur_saisie - 2);
  std::vector<LigneStylee> toutes;
  {
    std::lock_guard l(etat.verrou);
    std::vector<std::string> lignes(etat.etat.lignes.begin(), etat.etat.lignes.end());
    if (!etat.etat.ligne_en_cours.empty()) lignes.push_back(etat.etat.ligne_en_cours);
    for (const auto& ligne : lignes)
      for (auto& m : couper_en_lignes(ligne, Rd)) toutes.push_back(std::move(m));
  }
  const std::size_t N = toutes.size();
  const std::size_t bas = std::min<std::size_t>(defilement, N > T ? N - T : 0);
  const std::size_t haut = std::min(N, bas + T);
  std::vector<LigneStylee> vue(toutes.begin() + static_cast<std::ptrdiff_t>(N - haut),
                               toutes.begin() + static_cast<std::ptrdiff_t>(N - bas));
  Tampon t = tampon_vide(w, h);
  dessiner_paragraphe(t, Rect{static_cast<std::uint16_t>(L + 1), 1, Rd, static_cast<std::uint16_t>(T)}, vue);
  return t;
}

/// The frame's transcript cells equal the expected ones, cell by cell.
void meme_transcription(const Tampon& image, const Tampon& attendu, std::uint16_t hauteur_saisie,
                        const std::string& contexte) {
  const std::uint16_t w = image.zone.largeur, h = image.zone.hauteur;
  const std::uint16_t L = std::max<std::uint16_t>(24, static_cast<std::uint16_t>(w * 22 / 100));
  for (std::uint16_t y = 1; y + hauteur_saisie + 1 < h; ++y)
    for (std::uint16_t x = static_cast<std::uint16_t>(L + 1); x < w; ++x)
      if (!(cellule(image, x, y) == cellule(attendu, x, y))) {
        ADD_FAILURE() << contexte << " : cell " << x << "," << y << " shows « " << std::string_view(cellule(image, x, y).symbole)
                      << " », expected « " << std::string_view(cellule(attendu, x, y).symbole) << " »\nrow: " << rangee(image, y)
                      << "\nexpected: " << rangee(attendu, y);
        return;
      }
}

}  // namespace

// The view keeps where each transcript line's display lines start from one
// frame to the next. Whatever happened between two frames (a line arriving
// in pieces that cut characters and escapes, its carriage return dropped at
// its end, a resize, a scroll, a clear, old lines dropped past the
// transcript's limit), the frame shows what cutting every line afresh shows.
TEST_F(CadrePlein, CoupesGardeesMemeImageQueSansCoupes) {
  BancPlein b(projet);
  auto& session = b.etat.sessions[0];
  auto& etat = *session.etat;
  vider_sortie_session(etat);
  std::string longue;  // tabs at every alignment, styles across the edges, wide and combining characters
  for (int i = 0; i < 300; ++i) {
    longue += std::string(static_cast<std::size_t>(i % 7), 'x') + "\t";
    if (i % 11 == 0) longue += "\x1b[3" + std::to_string(i % 8) + ";1m";
    if (i % 13 == 0) longue += "漢字é";
    if (i % 3 == 0) longue += "e\u0301";  // a combining mark: no column of its own
    if (i % 17 == 0) longue += "\x1b[0m";
  }
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> tailles = {{80, 24}, {121, 40}, {97, 17}};
  const std::vector<std::uint64_t> defilements = {0, 1, 7, 60, 100000};
  int etape = 0;
  std::optional<std::tuple<std::uint16_t, std::uint16_t, std::uint64_t>> derniere;
  auto verifier = [&](const std::string& quoi, bool une_taille = false) {
    ++etape;
    for (auto [w, h] : tailles)
      for (auto d : defilements) {
        if (une_taille && (w != 80 || d > 1)) continue;
        if (derniere) {
          // First at the size and scroll of the frame before: only the
          // transcript's content changed since.
          auto [w0, h0, d0] = *std::exchange(derniere, std::nullopt);
          session.defilement = d0;
          const Image image = b.dessiner(w0, h0);
          const auto H = b.etat.zones.zone_saisie.hauteur;
          meme_transcription(image.tampon, transcription_attendue(etat, w0, h0, d0, H), H,
                             quoi + " (étape " + std::to_string(etape) + ", taille et défilement d'avant)");
        }
        derniere = std::make_tuple(w, h, d);
        session.defilement = d;
        const Image image = b.dessiner(w, h);
        const auto H = b.etat.zones.zone_saisie.hauteur;
        const std::string contexte = quoi + " (étape " + std::to_string(etape) + ", " + std::to_string(w) + "x" +
                                     std::to_string(h) + ", défilement " + std::to_string(d) + ")";
        const Tampon attendu = transcription_attendue(etat, w, h, d, H);
        meme_transcription(image.tampon, attendu, H, contexte);
        // Drawn again with nothing changed: the view's cells are put back.
        meme_transcription(b.dessiner(w, h).tampon, attendu, H, contexte + " (remise)");
        if (HasFailure()) return;
      }
  };
  b.ecrire(0, "première ligne\n" + longue + "\n");
  verifier("lignes complètes");
  // The same line arriving 1 to 3 bytes at a time (characters and escapes
  // cut anywhere), drawn after each piece at one width (its cut then only grows), at
  // every size now and then, then ended by a carriage return and a line
  // feed.
  for (std::size_t i = 0, n = 1; i < longue.size() && !HasFailure(); i += n, n = n % 3 + 1) {
    b.ecrire(0, longue.substr(i, n));
    verifier("ligne en cours", i % 50 != 0);
  }
  b.ecrire(0, "\r\n");
  verifier("ligne terminée");
  vider_sortie_session(etat);
  verifier("transcription vidée");
  b.ecrire(0, "après\tle vidage\n" + longue.substr(0, 500));
  verifier("après le vidage");
  // Past the transcript's limit the oldest lines go; the numbers of the kept
  // ones stay theirs.
  for (std::size_t i = 0; i < kLignesTranscript + 10; ++i) b.ecrire(0, "l" + std::to_string(i) + (i % 100 == 0 ? longue : "") + "\n");
  verifier("lignes anciennes retirées");
}

// The input area's rows are put back from the frame before while their
// text is the same. Through keys that change one row, paste rows, scroll
// the area, bring a menu and take it away, open and close the folder
// opener, and resizes, each frame sends the bytes that drawing the area
// afresh sends (the same state drawn for a second screen with nothing kept).
TEST_F(CadrePlein, RangeesDeSaisieRemisesCommeRedessinees) {
  BancPlein b(projet);
  EcranAffiche ecran_gardee, ecran_neuve;
  std::optional<EmpreinteImage> montree_gardee, montree_neuve;
  std::uint16_t w = 120, h = 40;
  auto appliquer = [&](const std::vector<EvenementTerminal>& evenements) {
    for (const auto& e : evenements) appliquer_evenement(b.etat, e);
  };
  struct Etape {
    const char* nom;
    std::function<void()> faire;
  };
  const Etape etapes[] = {
      {"premier dessin", [] {}},
      {"rien", [] {}},
      {"un caractère", [&] { appliquer({caractere(U'a')}); }},
      {"un autre, large", [&] { appliquer({caractere(U'漢')}); }},
      {"effacé", [&] { appliquer({touche(Cle::Effacement)}); }},
      {"lignes collées", [&] { appliquer({EvenementCollage{"un\ndeux\ntrois\nquatre\ncinq"}}); }},
      {"plus de lignes que la zone", [&] { appliquer({EvenementCollage{std::string(40, '\n') + "fin"}}); }},
      {"curseur remonté", [&] { appliquer(std::vector<EvenementTerminal>(30, touche(Cle::Haut))); }},
      {"redimensionné", [&] { w = 90, h = 24; }},
      {"rien à la nouvelle taille", [] {}},
      {"saisie vidée", [&] { appliquer({caractere(U'u', kCtrl), caractere(U'u', kCtrl), caractere(U'u', kCtrl)}); }},
      {"menu des commandes", [&] { appliquer({caractere(U'/')}); }},
      {"menu filtré", [&] { appliquer({caractere(U'q')}); }},
      {"menu fermé", [&] { appliquer({touche(Cle::Effacement), touche(Cle::Effacement)}); }},
      {"ouvreur", [&] { appliquer({caractere(U'o', kCtrl)}); }},
      {"ouvreur, une lettre", [&] { appliquer({caractere(U'x')}); }},
      {"ouvreur fermé", [&] { appliquer({touche(Cle::Echap)}); }},
      {"retour à la première taille", [&] { w = 120, h = 40; }},
      {"un caractère encore", [&] { appliquer({caractere(U'b')}); }},
  };
  std::size_t remises = 0;
  for (const auto& e : etapes) {
    std::vector<std::uint64_t> avant;
    for (const auto& r : b.etat.saisie_gardee) avant.push_back(r.cellules.numero);
    e.faire();
    const std::string octets = image_suivante(b.etat, ecran_gardee, montree_gardee, true, w, h);
    for (std::size_t r = 0; r < avant.size() && r < b.etat.saisie_gardee.size(); ++r)
      remises += avant[r] != 0 && avant[r] == b.etat.saisie_gardee[r].cellules.numero;
    auto gardees = std::exchange(b.etat.saisie_gardee, {});
    EXPECT_EQ(octets, image_suivante(b.etat, ecran_neuve, montree_neuve, true, w, h)) << e.nom;
    b.etat.saisie_gardee = std::move(gardees);
  }
  // Rows were put back, not only drawn.
  EXPECT_GT(remises, std::size(etapes));
}

// More input lines than the input area shows (20 lines on a 12-row
// terminal, whose area shows 9 rows): the area scrolls to keep the cursor's
// line in view, and the cursor never leaves the frame.
TEST_F(CadrePlein, ZoneDeSaisieSuitLeCurseur) {
  BancPlein b(projet);
  std::u32string texte;
  std::vector<std::size_t> debuts;  // where each input line starts in the text
  for (int i = 0; i < 20; ++i) {
    if (i > 0) texte += U'\n';
    debuts.push_back(texte.size());
    texte += decoder_utf8("ligne " + std::to_string(i));
  }
  auto placer = [&](std::size_t curseur) {
    auto& v = *b.etat.saisie.etat_en_ligne;
    std::lock_guard l(v.verrou);
    v.etat.editeur.texte = texte;
    v.etat.editeur.curseur = curseur;
  };
  struct Cas {
    const char* nom;
    std::size_t ligne;  // of the input where the cursor stands
  } cas[] = {
      {"fin du texte", 19}, {"milieu, en remontant", 10}, {"début", 0},
      {"milieu, en descendant", 12}, {"avant-dernière", 18}, {"fin à nouveau", 19},
  };
  for (const auto& c : cas) {
    placer(debuts[c.ligne] + 3);
    const Image image = b.dessiner(80, 12);
    const Rect zone = b.etat.zones.zone_saisie;
    EXPECT_EQ(zone.hauteur, 9u) << c.nom;
    ASSERT_TRUE(image.curseur) << c.nom;
    const auto [cx, cy] = *image.curseur;
    EXPECT_GE(cy, zone.y) << c.nom;
    EXPECT_LT(cy, zone.y + zone.hauteur) << c.nom;
    const std::string ici = rangee(image.tampon, cy);
    EXPECT_NE(ici.find("ligne " + std::to_string(c.ligne) + " "), std::string::npos) << c.nom << "\n" << ici;
    // The cursor stands on the line's fourth character.
    EXPECT_EQ(morceau(image.tampon, cx, cy, 1), "n") << c.nom << "\n" << ici;
    // Nine consecutive input lines are shown, in order.
    std::vector<int> montrees;
    for (std::uint16_t y = zone.y; y < zone.y + zone.hauteur; ++y) {
      const std::string r = rangee(image.tampon, y);
      const auto p = r.find("ligne ");
      if (p != std::string::npos) montrees.push_back(std::stoi(r.substr(p + 6)));
    }
    ASSERT_FALSE(montrees.empty()) << c.nom;
    for (std::size_t i = 1; i < montrees.size(); ++i) EXPECT_EQ(montrees[i], montrees[i - 1] + 1) << c.nom;
  }
}
