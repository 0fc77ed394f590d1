/*
 * Feeds hand-built console key and mouse records to the translator and compares the terminal
 * events that come out with the expected ones. Both sides are turned into text by liste first, so
 * a mismatch prints as readable events. What the translator remembers between records lives in a
 * TraducteurConsole that the caller passes in. The key table takes a fresh one for each row, while
 * the surrogate and mouse tests keep one across their calls, whose order therefore matters.
 */
#include "platform/enregistrements_console.hpp"

#include <gtest/gtest.h>

#include "commun/description_evenements.hpp"

using plateforme::SourisConsole;
using plateforme::ToucheConsole;
using plateforme::TraducteurConsole;

namespace {

// Control-key bits and virtual-key codes as the console reports them.
constexpr std::uint32_t kAltD = 0x01, kAltG = 0x02, kCtrlG = 0x08, kMaj = 0x10;

EvenementTerminal touche(Cle cle, Modificateurs m = {}) { return EvenementTouche{.cle = cle, .modificateurs = m}; }
// The modifiers stay apart from the character: Ctrl+C is expected as 'c' with ctrl set, not as the
// control code 0x03.
EvenementTerminal car(char32_t c, Modificateurs m = {}) {
  return EvenementTouche{.cle = Cle::Caractere, .caractere = c, .modificateurs = m};
}

// An empty vector must come out as an empty string, since the mouse test compares with
// std::string() to mean that no event was produced.
std::string liste(const std::vector<EvenementTerminal>& v) { return decrire(v); }

}  // namespace

// Each key record gives the event the byte decoder gives for the same key
// on a POSIX terminal, so the interfaces above see no difference.
TEST(EnregistrementsConsole, ToucheCommeLeDecodeur) {
  struct Cas {
    const char* nom;
    ToucheConsole touche;
    std::vector<EvenementTerminal> attendu;
  };
  // Shift is dropped where the character already shows it ('A') but kept on keys without one
  // (Maj+Fin). Control codes go back to their letter: 0x03 + 0x60 is 0x63, 'c'. AltGr arrives as
  // right Alt plus left Ctrl, 0x01 | 0x08, and must leave no modifier on the €. Function keys
  // count from 0x70, so 0x74 gives F5. An empty expected list means that the record is swallowed.
  const Cas cas[] = {
      {"lettre", {.code_virtuel = 0x41, .unite = u'a'}, {car(U'a')}},
      {"majuscule porte Maj", {.code_virtuel = 0x41, .unite = u'A', .etat_controle = kMaj}, {car(U'A')}},
      {"accent", {.code_virtuel = 0xDE, .unite = u'é'}, {car(U'é')}},
      {"Ctrl+C est une touche", {.code_virtuel = 0x43, .unite = 0x03, .etat_controle = kCtrlG}, {car(U'c', {.ctrl = true})}},
      {"Ctrl+Maj+A comme Ctrl+A", {.code_virtuel = 0x41, .unite = 0x01, .etat_controle = kCtrlG | kMaj},
       {car(U'a', {.ctrl = true})}},
      {"Alt+x", {.code_virtuel = 0x58, .unite = u'x', .etat_controle = kAltG}, {car(U'x', {.alt = true})}},
      {"AltGr+E donne €", {.code_virtuel = 0x45, .unite = u'€', .etat_controle = kAltD | kCtrlG}, {car(U'€')}},
      {"Ctrl+Espace", {.code_virtuel = 0x20, .unite = u' ', .etat_controle = kCtrlG}, {touche(Cle::Nul)}},
      {"Ctrl+[ est Échap", {.code_virtuel = 0xDB, .unite = 0x1B, .etat_controle = kCtrlG}, {touche(Cle::Echap)}},
      {"Entrée", {.code_virtuel = 0x0D, .unite = u'\r'}, {touche(Cle::Entree)}},
      {"Échap", {.code_virtuel = 0x1B, .unite = 0x1B}, {touche(Cle::Echap)}},
      {"Retour arrière", {.code_virtuel = 0x08, .unite = 0x08}, {touche(Cle::Effacement)}},
      {"Tab", {.code_virtuel = 0x09, .unite = u'\t'}, {touche(Cle::Tab)}},
      {"Maj+Tab", {.code_virtuel = 0x09, .unite = u'\t', .etat_controle = kMaj}, {touche(Cle::TabArriere)}},
      {"Ctrl+Gauche", {.code_virtuel = 0x25, .etat_controle = kCtrlG}, {touche(Cle::Gauche, {.ctrl = true})}},
      {"Maj+Fin", {.code_virtuel = 0x23, .etat_controle = kMaj}, {touche(Cle::Fin, {.maj = true})}},
      {"Suppr", {.code_virtuel = 0x2E}, {touche(Cle::Supprimer)}},
      {"Page bas", {.code_virtuel = 0x22}, {touche(Cle::PageBas)}},
      {"F5", {.code_virtuel = 0x74}, {EvenementTouche{.cle = Cle::F, .numero = 5}}},
      {"répétée trois fois", {.repetitions = 3, .code_virtuel = 0x26}, {touche(Cle::Haut), touche(Cle::Haut), touche(Cle::Haut)}},
      {"Maj seule", {.code_virtuel = 0x10, .etat_controle = kMaj}, {}},
      {"relâchement", {.enfoncee = false, .code_virtuel = 0x41, .unite = u'a'}, {}},
      {"Alt+pavé numérique, au relâchement d'Alt", {.enfoncee = false, .code_virtuel = 0x12, .unite = u'ç'}, {car(U'ç')}},
  };
  for (const auto& c : cas) {
    // A new state for each row keeps one record from influencing the next.
    TraducteurConsole etat;
    EXPECT_EQ(liste(plateforme::traduire_touche(etat, c.touche)), liste(c.attendu)) << c.nom;
  }
}

TEST(EnregistrementsConsole, PaireDeSubstitutionSurDeuxEnregistrements) {
  TraducteurConsole etat;
  // The high half alone gives nothing yet; it waits in etat for the next record.
  EXPECT_TRUE(plateforme::traduire_touche(etat, {.code_virtuel = 0, .unite = 0xD83D}).empty());
  // The halves join as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. This also uses up the stored
  // half, which the next check depends on.
  EXPECT_EQ(liste(plateforme::traduire_touche(etat, {.code_virtuel = 0, .unite = 0xDE00})), liste({car(U'😀')}));
  // A low half without its high half is no character.
  EXPECT_EQ(liste(plateforme::traduire_touche(etat, {.code_virtuel = 0, .unite = 0xDE00})), liste({car(U'\uFFFD')}));
}

// Presses, releases and drags are told apart by the buttons held before;
// rows count from the window's top, not the buffer's.
TEST(EnregistrementsConsole, SourisCommeLesRapportsSgr) {
  TraducteurConsole etat;
  // Captures etat by reference, so each call starts from the buttons left by the one before;
  // moving or removing a call changes the later results.
  auto souris = [&](SourisConsole s) { return liste(plateforme::traduire_souris(etat, s)); };
  auto evenement = [](GenreSouris g, BoutonSouris b, std::uint16_t col, std::uint16_t lig, Modificateurs m = {}) {
    return liste({EvenementSouris{.genre = g, .bouton = b, .colonne = col, .ligne = lig, .modificateurs = m}});
  };
  // The row is 102 - 100 = 2; the column is taken as it is.
  EXPECT_EQ(souris({.x = 4, .y = 102, .boutons = 0x1, .haut_fenetre = 100}),
            evenement(GenreSouris::Appui, BoutonSouris::Gauche, 4, 2));
  // Flag 0x1 marks a move. With the left button still held, it becomes a drag and not a second
  // press.
  EXPECT_EQ(souris({.x = 6, .y = 103, .boutons = 0x1, .drapeaux = 0x1, .haut_fenetre = 100}),
            evenement(GenreSouris::Glisse, BoutonSouris::Gauche, 6, 3));
  // The record only says that no button is down; that it was the left one comes from the stored
  // state.
  EXPECT_EQ(souris({.x = 6, .y = 103, .boutons = 0, .haut_fenetre = 100}),
            evenement(GenreSouris::Relachement, BoutonSouris::Gauche, 6, 3));
  // A move with no button is not reported.
  EXPECT_EQ(souris({.x = 7, .y = 103, .boutons = 0, .drapeaux = 0x1, .haut_fenetre = 100}), std::string());
  // The window's top is left out here, and the row comes out equal to y.
  EXPECT_EQ(souris({.x = 1, .y = 1, .boutons = 0x2, .etat_controle = kCtrlG}),
            evenement(GenreSouris::Appui, BoutonSouris::Droit, 1, 1, {.ctrl = true}));
  EXPECT_EQ(souris({.x = 1, .y = 1, .boutons = 0}), evenement(GenreSouris::Relachement, BoutonSouris::Droit, 1, 1));
  // The wheel's signed delta is in the high word.
  EXPECT_EQ(souris({.x = 2, .y = 5, .boutons = 120u << 16, .drapeaux = 0x4}),
            evenement(GenreSouris::MoletteHaut, BoutonSouris::Aucun, 2, 5));
  // The high word 0xFF88, read as a signed 16-bit number, is -120: the sign alone turns the wheel
  // event from up to down.
  EXPECT_EQ(souris({.x = 2, .y = 5, .boutons = 0xFF880000u, .drapeaux = 0x4}),
            evenement(GenreSouris::MoletteBas, BoutonSouris::Aucun, 2, 5));
  // The same positive delta as the upward turn, but flag 0x8 makes it horizontal.
  EXPECT_EQ(souris({.x = 2, .y = 5, .boutons = 120u << 16, .drapeaux = 0x8}),
            evenement(GenreSouris::MoletteDroite, BoutonSouris::Aucun, 2, 5));
}
