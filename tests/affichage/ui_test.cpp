/*
 * Checks where printed text goes and the exact bytes it becomes. Depending on the display's state,
 * a print goes straight out, is drawn above the inline input zone, is kept in the transcript of a
 * full-screen session, or becomes a JSON line. The tests set that state by hand, call the print or
 * setting functions, then compare the captured output, the number of writes and the state left
 * behind. Display copies and tests work on the same shared state, so a change made by drawing is
 * seen through it.
 */
#include "affichage/ui.hpp"

#include <gtest/gtest.h>

#include "local/console.hpp"
#include "base/texte.hpp"
#include "commun/sortie_capturee.hpp"

namespace {

const std::string kDebutZone = "\x1b[?2026h\x1b[?25l";  // synchronized update, cursor hidden
// The cursor is shown again before the synchronized update ends, so it is part of the frame the
// terminal then displays.
const std::string kFinZone = "\x1b[?25h\x1b[?2026l";

}  // namespace

TEST(Affichage, NouvelAffichage) {
  asio::io_context ctx;
  auto a = nouvel_affichage(ctx.get_executor(), true);
  EXPECT_TRUE(a.interactif);
  EXPECT_FALSE(a.json);
  EXPECT_EQ(a.etat_plein, nullptr);
  ASSERT_NE(a.etat_en_ligne, nullptr);
  EXPECT_FALSE(a.etat_en_ligne->etat.zone_visible);
  EXPECT_EQ(a.etat_en_ligne->etat.sorties, a.sorties);
  EXPECT_EQ(a.sorties, sorties_standard());

  // Both ends of one key channel.
  EvenementTouche t{Cle::Caractere, U'o'};
  ASSERT_TRUE(a.envoi_touches->envoyer(t));
  EXPECT_EQ(a.reception_touches->canal->essayer_recevoir(), t);

  // A copy prints to the same place.
  Affichage copie = a;
  // The pointers are equal, not just the contents: both copies must agree on how many rows of zone
  // are on the screen, or one would erase the wrong number.
  EXPECT_EQ(copie.etat_en_ligne, a.etat_en_ligne);
}

TEST(Affichage, SansZoneLeTexteSortTelQuel) {
  SortieCapturee c;
  auto a = c.affichage(false, false);
  ecrire_au_dessus(a, "a\nb");
  ecrire_au_dessus(a, "");
  ecrire_au_dessus(a, "c\r\n");
  // Without a zone no line end is added or converted: "b" and "c" from separate calls join on one
  // line, and the bare LF and the CR LF both stay as given.
  EXPECT_EQ(c->sortie, "a\nbc\r\n");
  EXPECT_EQ(c->erreur, "");
  EXPECT_EQ(c->ecritures, 2u);  // the empty text writes nothing
}

TEST(Affichage, AuDessusDeLaZoneEnLigne) {
  struct Cas {
    const char* nom;
    std::uint16_t hauteur;
    std::string texte;
    std::string avant_la_zone;  // "" : nothing written at all
  };
  // The zone height is the number of rows to climb before erasing: 3 gives "\x1b[3A", and 0 gives
  // no move at all. Each LF goes out as CR LF, and a missing final line end is added so that the
  // zone starts on a row of its own.
  const Cas cas[] = {
      {"sans saut final", 0, "texte", kDebutZone + "\r\x1b[J" + "texte\r\n"},
      {"deux lignes", 3, "a\nb\n", kDebutZone + "\x1b[3A\r\x1b[J" + "a\r\nb\r\n"},
      {"texte vide", 2, "", ""},
  };
  for (const auto& k : cas) {
    SortieCapturee c;
    auto a = c.affichage(true, true);
    a.etat_en_ligne->etat.zone_visible = true;
    a.etat_en_ligne->etat.hauteur_zone = k.hauteur;
    // The zone as it will be drawn again under the text, whole.
    auto copie = a.etat_en_ligne->etat;
    std::string zone;
    // The expected zone comes from the drawing function itself, run on a copy of the state before
    // the print. The test thus checks what surrounds the zone without fixing its content, and the
    // state under test is left untouched.
    dessiner_zone_saisie(zone, copie);
    ecrire_au_dessus(a, k.texte);
    EXPECT_EQ(c->sortie, k.avant_la_zone.empty() ? "" : k.avant_la_zone + zone + kFinZone) << k.nom;
    // At most one write, since the empty text makes none.
    EXPECT_LE(c->ecritures, 1u) << k.nom << " : one piece, never interleaved";
  }
}

// Inside a batch the prints wait and go out as one frame: one erase, the
// texts in order with CR LF ends, one redraw of the zone. What forces a
// redraw first (the zone changes, the ticker) takes the waiting text with
// it; a batch that grows past its bound goes out at once.
TEST(Affichage, LotDImpressionsEnUneImage) {
  SortieCapturee c;
  auto a = c.affichage(true, true);
  auto& etat = a.etat_en_ligne->etat;
  etat.zone_visible = true;
  etat.hauteur_zone = 2;
  auto copie = etat;
  copie.hauteur_zone = 0;
  std::string zone;
  dessiner_zone_saisie(zone, copie);

  ouvrir_lot(a);
  ecrire_au_dessus(a, "un\n");
  // This call adds its own line end, while "trois" below has none and gets it when the batch is
  // drawn.
  afficher_ligne(a, "deux");
  ecrire_au_dessus(a, "trois");
  EXPECT_EQ(c->sortie, "") << "nothing before the batch ends";
  fermer_lot(a);
  EXPECT_EQ(c->sortie, kDebutZone + "\x1b[2A\r\x1b[J" + "un\r\ndeux\r\ntrois\r\n" + zone + kFinZone);
  EXPECT_EQ(c->ecritures, 1u);
  // The waiting text has to be emptied once drawn, or the next frame would print it again.
  EXPECT_EQ(etat.texte_en_attente, "");

  // Closed: each print is drawn at once again.
  c->sortie.clear();
  ecrire_au_dessus(a, "quatre\n");
  // Only the text is looked for here: the height set by hand no longer holds after a redraw, so
  // the erase sequence is not spelled out.
  EXPECT_NE(c->sortie.find("quatre\r\n"), std::string::npos);

  // A change of the zone during a batch draws the waiting text above it.
  c->sortie.clear();
  ouvrir_lot(a);
  ecrire_au_dessus(a, "cinq\n");
  regler_texte_affichage(a, "Recherche");
  const std::string s = c->sortie;
  ASSERT_NE(s.find("cinq\r\n"), std::string::npos) << s;
  EXPECT_LT(s.find("cinq\r\n"), s.find("Recherche")) << s;
  // Clearing the captured text does not reset the count of writes: one for the first batch, one
  // for "quatre" and one for this redraw.
  EXPECT_EQ(c->ecritures, 3u);
  c->sortie.clear();
  fermer_lot(a);
  EXPECT_EQ(c->sortie, "") << "nothing left to draw";

  // Past its bound, a batch is drawn without waiting for its end.
  ouvrir_lot(a);
  const std::string ligne(1000, 'x');
  // This is about 200,000 bytes. More than half must be out before the batch is closed, yet the
  // total stays under ten writes, three of them made earlier, so the lines go out in large groups
  // and not one by one.
  for (int i = 0; i < 200; ++i) afficher_ligne(a, ligne);
  EXPECT_GT(c->sortie.size(), 100u * 1000u);
  EXPECT_LT(c->ecritures, 10u);
  fermer_lot(a);
  std::size_t lignes = 0;
  // Each match moves the search past the whole run of "x", so a line counts once. The total of 200
  // shows that no line was lost or repeated where the batch was cut.
  for (std::size_t p = 0; (p = c->sortie.find(ligne + "\r\n", p)) != std::string::npos; p += ligne.size()) ++lignes;
  EXPECT_EQ(lignes, 200u);

  // Outside the inline zone a batch changes nothing.
  SortieCapturee plain;
  auto b = plain.affichage(false, false);
  ouvrir_lot(b);
  ecrire_au_dessus(b, "tel quel\n");
  // Compared before the batch is closed: the text did not wait.
  EXPECT_EQ(plain->sortie, "tel quel\n");
  fermer_lot(b);
}

TEST(Affichage, TranscriptionPleinEcran) {
  SortieCapturee c;
  auto a = c.affichage(false, true);
  // Setting this state is what sends the prints below to the transcript.
  a.etat_plein = std::make_shared<Verrouille<EtatSessionPlein>>();
  auto& s = a.etat_plein->etat;

  // Text without a line feed waits in the current line: "a" is held until "b\n" completes it,
  // giving the single line "ab".
  ecrire_au_dessus(a, "a");
  ecrire_au_dessus(a, "b\n");
  EXPECT_EQ(s.lignes, std::deque<std::string>{"ab"});
  EXPECT_EQ(s.ligne_en_cours, "");

  // The CR before a LF is dropped from the stored line, and what follows the LF becomes the new
  // current line.
  ecrire_au_dessus(a, "x\r\ny");
  EXPECT_EQ(s.lignes, (std::deque<std::string>{"ab", "x"}));
  EXPECT_EQ(s.ligne_en_cours, "y");

  s.lignes.clear();
  s.ligne_en_cours.clear();
  std::string beaucoup;
  // The bound is included, so this makes 5001 complete lines, one more than is kept. Line "0" is
  // dropped and "1" comes first; the unfinished "reste" is held apart and does not count.
  for (int i = 0; i <= 5000; ++i) beaucoup += std::to_string(i) + "\n";
  beaucoup += "reste";
  ecrire_au_dessus(a, beaucoup);
  ASSERT_EQ(s.lignes.size(), 5000u);
  EXPECT_EQ(s.lignes.front(), "1");
  EXPECT_EQ(s.lignes.back(), "5000");
  EXPECT_EQ(s.ligne_en_cours, "reste");

  afficher_avertissement(a, "attention");
  // The warning continues the line in progress, because nothing ends that line first. Its colours
  // are stored along with the text.
  EXPECT_EQ(s.lignes.back(), "reste\x1b[33m! attention\x1b[0m");
  EXPECT_EQ(c->sortie, "") << "a session's writers never touch the terminal";
}

TEST(Affichage, LignesAvertissementsEtCitations) {
  struct Cas {
    const char* nom;
    void (*ecrire)(const Affichage&, std::string_view);
    // Some literals below are split right after a hex escape because such an escape takes in every
    // hex digit that follows: "\x07b" would be read as one character, unlike "\x07" "b".
    std::string texte;
    std::string attendu;
  };
  // A control character in the text is replaced by its Unicode control picture, for instance ESC
  // by U+241B and DEL by U+2421, while the C1 control U+009B becomes U+FFFD. Only the colours
  // added by the function itself stay real sequences. A citation starts with an empty line, marks
  // its first line and indents the next ones by two columns to line up with it.
  const Cas cas[] = {
      {"ligne", afficher_ligne, "bonjour", "bonjour\n"},
      {"avertissement sans couleurs", afficher_avertissement, "attention", "\x1b[33m! attention\x1b[0m\n"},
      // An escape sequence from the host is shown, not obeyed.
      {"avertissement du serveur", afficher_avertissement, "erreur\x1b[2J\x1b[H",
       "\x1b[33m! erreur\xE2\x90\x9B[2J\xE2\x90\x9B[H\x1b[0m\n"},
      {"citation", afficher_citation, "un\ndeux", "\n\x1b[2m\xE2\x80\xBA un\n  deux\x1b[0m\n"},
      // A pasted or remote line is echoed with its controls shown: no
      // window title, clipboard write, cleared screen or colour reaches
      // the terminal; only the line feeds act.
      {"citation avec titre et presse-papiers", afficher_citation,
       "a\x1b]0;titre\x07" "b\x1b]52;c;eA==\x07\nc\x1b[2J\x1b[31md",
       "\n\x1b[2m\xE2\x80\xBA a\xE2\x90\x9B]0;titre\xE2\x90\x87" "b\xE2\x90\x9B]52;c;eA==\xE2\x90\x87\n  "
       "c\xE2\x90\x9B[2J\xE2\x90\x9B[31md\x1b[0m\n"},
      {"citation avec DEL, C1, tabulation et retour", afficher_citation, "x\x7F\xC2\x9B" "2J\ty\rz",
       "\n\x1b[2m\xE2\x80\xBA x\xE2\x90\xA1\xEF\xBF\xBD" "2J\xE2\x90\x89y\xE2\x90\x8Dz\x1b[0m\n"},
  };
  for (const auto& k : cas) {
    SortieCapturee c;
    auto a = c.affichage(false, false);
    k.ecrire(a, k.texte);
    EXPECT_EQ(c->sortie, k.attendu) << k.nom;
  }
}

TEST(Affichage, ReglagesEtRedessin) {
  SortieCapturee c;
  auto a = c.affichage(true, true);
  auto& etat = a.etat_en_ligne->etat;
  // A redraw: one synchronized update that shows what changed.
  auto redessine_avec = [&](const std::string& vu) {
    // Controls are removed before looking for the words, since colour changes may fall between
    // them; the frame's start and end are checked on the raw bytes.
    const std::string s = nettoyer_controle(c->sortie);
    return c->sortie.starts_with(kDebutZone) && c->sortie.ends_with(kFinZone) && s.find(vu) != std::string::npos;
  };

  // No zone on the screen: stored, nothing drawn.
  regler_texte_affichage(a, "Recherche");
  EXPECT_EQ(etat.texte_activite, "Recherche");
  EXPECT_EQ(c->sortie, "");

  etat.zone_visible = true;
  etat.hauteur_zone = 2;
  // Removing the activity text is a change too: the two rows set above are erased and the help
  // hint is visible in the redrawn zone.
  regler_texte_affichage(a, std::nullopt);
  EXPECT_EQ(etat.texte_activite, std::nullopt);
  EXPECT_TRUE(c->sortie.starts_with(kDebutZone + "\x1b[2A\r\x1b[J")) << "the first redraw erases the zone";
  EXPECT_TRUE(redessine_avec("? pour l'aide")) << c->sortie;

  c->sortie.clear();
  regler_drapeau_affichage(a, false);  // already false
  // Setting the value already held causes no redraw.
  EXPECT_EQ(c->sortie, "");
  regler_drapeau_affichage(a, true);
  EXPECT_TRUE(etat.marque_distance);
  EXPECT_TRUE(redessine_avec("contrôle à distance")) << c->sortie;

  c->sortie.clear();
  regler_mode_affiche(*a.etat_en_ligne, "plan", "\x1b[36m");
  EXPECT_EQ(etat.mode_affiche, (std::pair<std::string, std::string>{"plan", "\x1b[36m"}));
  EXPECT_TRUE(redessine_avec("mode plan")) << c->sortie;

  // A full-screen session stores and never draws.
  c->sortie.clear();
  // The inline state is still there with its zone marked visible, so this also shows that the
  // full-screen state takes precedence over it.
  a.etat_plein = std::make_shared<Verrouille<EtatSessionPlein>>();
  regler_texte_affichage(a, "Réflexion");
  regler_drapeau_affichage(a, true);
  EXPECT_EQ(a.etat_plein->etat.texte_activite, "Réflexion");
  EXPECT_TRUE(a.etat_plein->etat.marque_distance);
  EXPECT_EQ(c->sortie, "");
}

TEST(Affichage, LignesJson) {
  struct Cas {
    LigneJson ligne;
    std::string attendu;
  };
  // Keys come out in alphabetical order, hence "texte" before "type". The conversation id depends
  // on the status: an error without one writes null, whereas an interruption leaves the key out
  // even when an id is given. The line feed stands in a separate literal because a raw string does
  // not interpret escapes.
  const Cas cas[] = {
      {LigneMessage{GenreLigne::Texte, "a \"b\" \\ c\nd"}, R"({"texte":"a \"b\" \\ c\nd","type":"texte"})"
                                                           "\n"},
      {LigneMessage{GenreLigne::Trace, "étape"}, "{\"texte\":\"étape\",\"type\":\"trace\"}\n"},
      {LigneMessage{GenreLigne::Avertissement, "x\x1b[1m"}, R"({"texte":"x\u001b[1m","type":"avertissement"})"
                                                            "\n"},
      {LigneMessage{GenreLigne::Erreur, "question vide"}, R"({"texte":"question vide","type":"erreur"})"
                                                          "\n"},
      // Invalid UTF-8 never throws: it is written as U+FFFD.
      {LigneMessage{GenreLigne::Texte, "a\xFF"}, "{\"texte\":\"a\xEF\xBF\xBD\",\"type\":\"texte\"}\n"},
      {LigneFin{StatutFin::Ok, "c-1"}, R"({"conversation_id":"c-1","statut":"ok","type":"fin"})"
                                       "\n"},
      {LigneFin{StatutFin::Erreur, std::nullopt}, R"({"conversation_id":null,"statut":"erreur","type":"fin"})"
                                                  "\n"},
      {LigneFin{StatutFin::Interrompu, "c-1"}, R"({"statut":"interrompu","type":"fin"})"
                                               "\n"},
  };
  for (const auto& k : cas) {
    EXPECT_EQ(texte_ligne_json(k.ligne), k.attendu) << k.attendu;
    SortieCapturee c;
    // The same line is then sent through a display, to check that it reaches standard output with
    // nothing added.
    ecrire_ligne_json(c.affichage(false, false), k.ligne);
    EXPECT_EQ(c->sortie, k.attendu) << "on standard output: " << k.attendu;
  }
}

TEST(Affichage, TracesEtAvertissementsSelonLeMode) {
  enum class Mode { Json, NonInteractif, Interface };
  struct Cas {
    const char* nom;
    Mode mode;
    bool avertissement;
    std::string texte;
    std::string sortie;
    std::string erreur;
  };
  // In JSON mode both kinds go to standard output as lines of their own. In non-interactive text
  // mode they go to the error output, which keeps them out of standard output. Traces are trimmed
  // but warnings are not: " lent " keeps its spaces, so two follow the "!". JSON needs no control
  // pictures, as ESC is written there as an escape.
  const Cas cas[] = {
      {"trace json", Mode::Json, false, "  étape 1 \n", "{\"texte\":\"étape 1\",\"type\":\"trace\"}\n", ""},
      {"trace texte", Mode::NonInteractif, false, "  étape 1 ", "", "  étape 1 \n"},
      {"trace interface", Mode::Interface, false, "  étape 1 ", "  étape 1 \n", ""},
      {"avertissement json", Mode::Json, true, " lent ", "{\"texte\":\" lent \",\"type\":\"avertissement\"}\n", ""},
      {"avertissement texte", Mode::NonInteractif, true, " lent ", "", "\x1b[33m!  lent \x1b[0m\n"},
      {"avertissement interface", Mode::Interface, true, " lent ", "\x1b[33m!  lent \x1b[0m\n", ""},
      {"avertissement texte du serveur", Mode::NonInteractif, true, "a\x1b[1Ab", "",
       "\x1b[33m! a\xE2\x90\x9B[1Ab\x1b[0m\n"},
      {"avertissement json du serveur", Mode::Json, true, "a\x1b[1Ab",
       "{\"texte\":\"a\\u001b[1Ab\",\"type\":\"avertissement\"}\n", ""},
  };
  for (const auto& k : cas) {
    SortieCapturee c;
    auto a = c.affichage(false, false);
    a.json = k.mode == Mode::Json;
    // JSON mode also counts as non-interactive here, so its rows check that the JSON flag wins
    // over the error output.
    const bool non_interactif = k.mode != Mode::Interface;
    if (k.avertissement)
      emettre_avertissement(a, non_interactif, k.texte);
    else
      emettre_trace(a, non_interactif, k.texte);
    EXPECT_EQ(c->sortie, k.sortie) << k.nom;
    EXPECT_EQ(c->erreur, k.erreur) << k.nom;
  }
}

TEST(Affichage, EnJsonRienNeSortBrut) {
  SortieCapturee c;
  auto a = c.affichage(false, false);
  a.json = true;
  // A text that is blank once trimmed gives no JSON line at all, so only the two calls below show
  // up in the output.
  ecrire_au_dessus(a, "\n");
  afficher_ligne(a, "  suite ");
  afficher_avertissement(a, "attention");
  EXPECT_EQ(c->sortie,
            "{\"texte\":\"suite\",\"type\":\"trace\"}\n"
            "{\"texte\":\"attention\",\"type\":\"avertissement\"}\n");
}

TEST(Affichage, CouleursFixes) {
  struct Cas {
    std::string (*couleur)();
    const char* vraies;
    const char* index;
  };
  const Cas cas[] = {
      {couleur_marque, "\x1b[38;2;215;119;87m", "\x1b[38;5;173m"},
      {couleur_accent, "\x1b[38;2;230;180;120m", "\x1b[38;5;180m"},
      {couleur_info, "\x1b[38;2;120;190;255m", "\x1b[38;5;111m"},
  };
  // The expected form follows the same colour detection as the code, so the test holds on a
  // terminal with 24-bit colours and on one limited to the 256-colour palette.
  for (const auto& k : cas) EXPECT_EQ(k.couleur(), couleurs_24_bits() ? k.vraies : k.index) << k.index;
}

// Answer lines are written without building a JSON value: the bytes are
// those the generic writer gives, whatever the text.
TEST(LignesJson, CommeLeRedacteurGenerique) {
  // The pieces mix characters JSON must escape, others it leaves alone, multi-byte characters and
  // invalid bytes. None starts with a UTF-8 continuation byte, so "\xC3" stays a cut sequence
  // whatever piece comes next.
  const std::string morceaux[] = {"a", "é", "\"", "\\", "\n", "\r", "\t", "\b", "\f", "\x01", "\x1f", "\x7f",
                                  "/", "\xE2\x97\x8F", "\xF0\x9F\x98\x80", "\xC3", "\xFF", " ", "u"};
  // A fixed seed gives the same texts on every run, so a failure can be reproduced.
  std::uint32_t graine = 7;
  // The multiplication wraps modulo 2^32, which is well defined for an unsigned type. The result
  // uses bits 16 to 30, because the low bits of such a generator repeat after very short cycles.
  auto hasard = [&] { return graine = graine * 1103515245u + 12345u, (graine >> 16) & 0x7FFF; };
  for (int n = 0; n < 5000; ++n) {
    std::string t;
    // Zero to nine pieces, so the empty text is covered as well.
    for (int i = static_cast<int>(hasard() % 10); i > 0; --i) t += morceaux[hasard() % std::size(morceaux)];
    for (auto genre : {GenreLigne::Texte, GenreLigne::Trace, GenreLigne::Avertissement, GenreLigne::Erreur}) {
      nlohmann::json objet = {{"texte", t}, {"type", genre == GenreLigne::Texte ? "texte" : genre == GenreLigne::Trace ? "trace" : genre == GenreLigne::Avertissement ? "avertissement" : "erreur"}};
      // The reference is compact, keeps non-ASCII characters as UTF-8 and replaces invalid bytes;
      // with the library's default error handler, dump would throw on them. The failure message
      // makes the text valid and its controls visible, so that it can be printed.
      ASSERT_EQ(texte_ligne_json(LigneMessage{genre, t}),
                objet.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n")
          << controles_visibles(utf8_valide(t), false);
    }
  }
}
