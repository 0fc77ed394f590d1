/*
 * Drives the line editor through BancEditeur, which sends events at chosen times and exposes the
 * text, the cursor, the returned action and the number of writes. Keys come one second apart by
 * default, so that they count as typing; the tests on fast input pass their own gaps. The same
 * keys act on a picker, a pending question, a history search or a menu when one is open, and
 * otherwise edit the text. History, stored pastes and an armed Ctrl+C persist between keys, so
 * independent cases each get a fresh bench while sequences share one.
 */
#include "affichage/choix_confirmation.hpp"
#include "affichage/editeur.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "affichage/banc_editeur.hpp"
#include "affichage/commandes_barre.hpp"

namespace {

using G = ActionTouche::Genre;
using ms = std::chrono::milliseconds;

// Fields not named here keep their defaults, so the result is a complete action to compare with.
ActionTouche ligne(std::string t) { return {.genre = G::Ligne, .texte = std::move(t)}; }
ActionTouche genre(G g) { return {.genre = g}; }

const EvenementTerminal kEntree = touche(Cle::Entree);
const EvenementTerminal kGauche = touche(Cle::Gauche);

}  // namespace

TEST(Editeur, ToucheParTouche) {
  struct Cas {
    const char* nom;
    std::vector<EvenementTerminal> touches;
    bool occupe;
    // A submit takes the text out of the editor, hence the empty strings. A backslash just before
    // Enter is replaced by a line feed instead: "a\" becomes "a" and a break, with the cursor at
    // 2.
    std::string texte;  // after the keys
    std::size_t curseur;
    // envoyer returns the action of the last key only; those of the earlier keys are not checked
    // here.
    ActionTouche derniere;
  };
  // An empty action asks nothing of the caller. The cursor counts characters, not bytes: after
  // "é€𝄞", Left and Backspace remove the whole € and leave it at 1. Ctrl+W removes the blanks
  // before the cursor, then the word up to the previous blank: in "un deux trois" with the cursor
  // at 11 it takes "tro" and stops at 8.
  const Cas cas[] = {
      {"saisie puis Entrée", suite({tape("abc"), {kEntree}}), false, "", 0, ligne("abc")},
      {"insertion au curseur", suite({tape("ab"), {kGauche}, tape("X")}), false, "aXb", 2, {}},
      {"Gauche au début", suite({tape("a"), {kGauche, kGauche}}), false, "a", 0, {}},
      {"Droite à la fin", suite({tape("ab"), {touche(Cle::Droite)}}), false, "ab", 2, {}},
      {"Début", suite({tape("abc"), {touche(Cle::Debut)}, tape("X")}), false, "Xabc", 1, {}},
      {"Ctrl+A", suite({tape("abc"), {ctrl(U'a')}, tape("X")}), false, "Xabc", 1, {}},
      {"Fin", suite({tape("abc"), {touche(Cle::Debut), touche(Cle::Fin)}, tape("X")}), false, "abcX", 4, {}},
      {"Ctrl+E", suite({tape("abc"), {touche(Cle::Debut), ctrl(U'e')}}), false, "abc", 3, {}},
      {"Effacement", suite({tape("abc"), {kGauche, touche(Cle::Effacement)}}), false, "ac", 1, {}},
      {"Effacement au début", suite({tape("a"), {touche(Cle::Debut), touche(Cle::Effacement)}}), false, "a", 0, {}},
      {"Suppression", suite({tape("abc"), {kGauche, kGauche, touche(Cle::Supprimer)}}), false, "ac", 1, {}},
      {"Suppression à la fin", suite({tape("ab"), {touche(Cle::Supprimer)}}), false, "ab", 2, {}},
      {"caractères larges", suite({tape("é€𝄞"), {kGauche, touche(Cle::Effacement)}}), false, "é𝄞", 1, {}},
      {"Ctrl+U", suite({tape("abc"), {kGauche, ctrl(U'u')}}), false, "c", 0, {}},
      {"Ctrl+W après des blancs", suite({tape("un deux  "), {ctrl(U'w')}}), false, "un ", 3, {}},
      {"Ctrl+W au milieu", suite({tape("un deux trois"), {kGauche, kGauche, ctrl(U'w')}}), false, "un deux is", 8, {}},
      {"Ctrl+W sans blanc", suite({tape("mot"), {ctrl(U'w')}}), false, "", 0, {}},
      {"barre oblique inverse puis Entrée", suite({tape("a\\"), {kEntree}}), false, "a\n", 2, {}},
      {"Alt+Entrée", suite({tape("a"), {touche(Cle::Entree, {.alt = true})}, tape("b")}), false, "a\nb", 3, {}},
      {"Maj+Entrée", suite({tape("a"), {touche(Cle::Entree, {.maj = true})}}), false, "a\n", 2, {}},
      {"retour chariot tapé", suite({tape("a"), {car(U'\r'), car(U'\n', {.ctrl = true})}}), false, "a\n\n", 3, {}},
      {"Ctrl+J sans effet", suite({tape("a"), {ctrl(U'j')}}), false, "a", 1, {}},
      {"blancs seuls", suite({tape("   "), {kEntree}}), false, "", 0, ligne("")},
      {"texte rogné", suite({tape("  x y  "), {kEntree}}), false, "", 0, ligne("x y")},
      {"Echap au repos vide", suite({tape("abc"), {touche(Cle::Echap)}}), false, "", 0, {}},
      {"Echap pendant un tour", suite({tape("abc"), {touche(Cle::Echap)}}), true, "abc", 3, genre(G::Interrompre)},
      {"Ctrl+D ligne vide", {ctrl(U'd')}, false, "", 0, genre(G::Quitter)},
      {"Ctrl+D avec du texte", suite({tape("a"), {ctrl(U'd')}}), false, "a", 1, {}},
      {"Ctrl+D pendant un tour", {ctrl(U'd')}, true, "", 0, {}},
      {"Ctrl+C vide le texte", suite({tape("abc"), {ctrl(U'c')}}), false, "", 0, {}},
      {"Ctrl+C deux fois", {ctrl(U'c'), ctrl(U'c')}, false, "", 0, genre(G::Quitter)},
      {"Ctrl+C désarmé par une touche", {ctrl(U'c'), touche(Cle::Gauche), ctrl(U'c')}, false, "", 0, {}},
      {"Ctrl+C pendant un tour", {ctrl(U'c')}, true, "", 0, genre(G::Interrompre)},
      {"Maj+Tab", suite({tape("a"), {touche(Cle::TabArriere)}}), false, "a", 1, genre(G::CycleMode)},
      {"autre Ctrl", suite({tape("a"), {ctrl(U'z'), ctrl(U'k')}}), false, "a", 1, {}},
      {"touches sans effet", suite({tape("a"), {touche(Cle::PageHaut), touche(Cle::Inserer), touche(Cle::Nul)}}),
       false, "a", 1, {}},
      {"relâchement ignoré",
       suite({tape("a"), {EvenementTouche{.cle = Cle::Caractere, .caractere = U'b', .genre = GenreTouche::Relachement}}}),
       false, "a", 1, {}},
      {"répétition tapée",
       suite({tape("a"), {EvenementTouche{.cle = Cle::Caractere, .caractere = U'b', .genre = GenreTouche::Repetition}}}),
       false, "ab", 2, {}},
      {"souris et focus sans effet", suite({tape("a"), {EvenementSouris{}, ChangementFocus{true}}}), false, "a", 1, {}},
      {"Alt+lettre tapée", {car(U'x', {.alt = true})}, false, "x", 1, {}},
  };
  for (const auto& c : cas) {
    BancEditeur b;
    // occupe holds for every key of the case. Typing still works during a turn, but Esc then keeps
    // the text and asks for an interruption, Ctrl+C interrupts instead of arming, and Ctrl+D on an
    // empty line no longer quits.
    ActionTouche derniere = b.envoyer(c.touches, c.occupe);
    EXPECT_EQ(b.texte(), c.texte) << c.nom;
    EXPECT_EQ(b.editeur().curseur, c.curseur) << c.nom;
    EXPECT_EQ(derniere, c.derniere) << c.nom;
  }
}

TEST(Editeur, RedessinSeulementQuandQuelqueChoseChange) {
  struct Cas {
    const char* nom;
    std::vector<EvenementTerminal> avant;
    EvenementTerminal touche;
    bool occupe;
    bool redessin;
  };
  // A key that changes neither the text nor the cursor must write nothing, even when it returns an
  // action, as Shift+Tab does. A resize is the opposite case: it redraws with nothing edited.
  const Cas cas[] = {
      {"caractère", {}, car(U'a'), false, true},
      {"Gauche au début", {}, kGauche, false, false},
      {"Effacement au début", {}, touche(Cle::Effacement), false, false},
      {"Haut sans historique", {}, touche(Cle::Haut), false, false},
      {"Maj+Tab", {}, touche(Cle::TabArriere), false, false},
      {"Echap pendant un tour", tape("a"), touche(Cle::Echap), true, false},
      {"Page suivante", {}, touche(Cle::PageBas), false, false},
      {"autre Ctrl", tape("a"), ctrl(U'z'), false, false},
      {"redimensionnement", {}, Redimensionnement{80, 24}, false, true},
      {"souris", {}, EvenementSouris{}, false, false},
      // The hint to press Ctrl-C again goes with the key that disarms it.
      {"désarmement", {ctrl(U'c')}, touche(Cle::PageBas), false, true},
  };
  for (const auto& c : cas) {
    BancEditeur b;
    b.envoyer(c.avant);
    // Taken after the preparing keys, so that the difference holds the writes of the tested key
    // alone.
    const auto avant = b.redessins();
    b.envoyer(c.touche, c.occupe);
    EXPECT_EQ(b.redessins() - avant, c.redessin ? 1u : 0u) << c.nom;
  }
}

// The effect of Ctrl+C depends on the state: with text it empties the line and stays unarmed, on
// an empty line it arms, and once armed it quits and disarms. After "x" it therefore takes three
// presses to quit.
TEST(Editeur, CtrlCArmeEtDesarme) {
  BancEditeur b;
  EXPECT_EQ(b.envoyer(ctrl(U'c')), ActionTouche{});
  EXPECT_TRUE(b.editeur().ctrl_c_arme);
  b.envoyer(car(U'x'));
  EXPECT_FALSE(b.editeur().ctrl_c_arme);
  b.envoyer(ctrl(U'c'));  // empties "x": not armed
  EXPECT_FALSE(b.editeur().ctrl_c_arme);
  b.envoyer(ctrl(U'c'));
  EXPECT_TRUE(b.editeur().ctrl_c_arme);
  EXPECT_EQ(b.envoyer(ctrl(U'c')), genre(G::Quitter));
  EXPECT_FALSE(b.editeur().ctrl_c_arme);
}

TEST(Editeur, MenuDesCommandes) {
  struct Cas {
    const char* nom;
    std::vector<EvenementTerminal> touches;
    std::string texte;
    ActionTouche derniere;
  };
  // Enter submits a command that takes no argument and only fills in one that does, with a blank
  // after it. "/mo" lists /mode then /model: one Down and Enter send "/model", while a second Down
  // wraps round to /mode. Up from the first row of "/" wraps to the last, /quit. Tab fills in the
  // row without submitting.
  const Cas cas[] = {
      {"une seule ligne soumise", suite({tape("/n"), {kEntree}}), "", ligne("/new")},
      {"commande à argument remplie", suite({tape("/mo"), {kEntree}}), "/mode ", {}},
      {"Bas choisit la suivante", suite({tape("/mo"), {touche(Cle::Bas), kEntree}}), "", ligne("/model")},
      {"Bas revient en haut", suite({tape("/mo"), {touche(Cle::Bas), touche(Cle::Bas), kEntree}}), "/mode ", {}},
      {"Haut depuis la première", suite({tape("/"), {touche(Cle::Haut), kEntree}}), "", ligne("/quit")},
      {"Tab remplit sans soumettre", suite({tape("/h"), {touche(Cle::Tab)}}), "/help", {}},
      {"Tab avec argument", suite({tape("/ex"), {touche(Cle::Tab)}}), "/export ", {}},
      {"une saisie remet la sélection", suite({tape("/re"), {touche(Cle::Bas)}, tape("s"), {kEntree}}), "",
       ligne("/resume")},
      {"menu fermé après un blanc", suite({tape("/mode plan"), {kEntree}}), "", ligne("/mode plan")},
      {"commande inconnue soumise", suite({tape("/zz"), {kEntree}}), "", ligne("/zz")},
  };
  for (const auto& c : cas) {
    BancEditeur b;
    // Typing has to reset the selection: Down after "/re" selects index 1, but the "s" that
    // follows leaves /resume as the only row, at index 0.
    EXPECT_EQ(b.envoyer(c.touches), c.derniere) << c.nom;
    EXPECT_EQ(b.texte(), c.texte) << c.nom;
    // Filling in a command also moves the cursor to the end, so its argument can be typed at once.
    EXPECT_EQ(b.editeur().curseur, b.editeur().texte.size()) << c.nom;
  }
}

TEST(Editeur, CommandeDuMenuNEntrePasDansLHistorique) {
  BancEditeur b;
  b.envoyer(suite({tape("bonjour"), {kEntree}}));
  // Cleared by hand, so that a value left by "bonjour" cannot be taken for one set by the menu
  // command.
  b.editeur().ligne_brute.reset();
  EXPECT_EQ(b.envoyer(suite({tape("/n"), {kEntree}})), ligne("/new"));
  EXPECT_EQ(b.editeur().lignes_historique, std::vector<std::string>{"bonjour"});
  EXPECT_FALSE(b.editeur().ligne_brute.has_value());
}

TEST(Editeur, MenuDesCommandesFiltre) {
  auto noms = [](std::u32string_view t) {
    std::vector<std::string> n;
    // The menu holds pointers to commands; the names are copied out to compare both the rows and
    // their order.
    for (const auto* c : menu_commandes(t)) n.emplace_back(c->nom);
    return n;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(noms(U"/").size(), 14u);
  // The order is not alphabetical, as /retry comes before /resume. It matters, since Enter without
  // an arrow key takes the first row.
  EXPECT_EQ(noms(U"/re"), (V{"/remote-control", "/retry", "/resume"}));
  EXPECT_EQ(noms(U"/mode"), (V{"/mode", "/model"}));
  EXPECT_EQ(noms(U"/model"), (V{"/model"}));
  // The menu needs a leading slash and a prefix in the exact case, and any blank closes it. A word
  // with no command of that prefix, such as "/exit", gives no row, and Enter then submits it as
  // typed.
  EXPECT_EQ(noms(U""), V{});
  EXPECT_EQ(noms(U"/ "), V{});
  EXPECT_EQ(noms(U"/mode\u00a0"), V{});  // any Unicode blank closes it
  EXPECT_EQ(noms(U"/q"), (V{"/quit"}));
  EXPECT_EQ(noms(U"/exit"), V{});
  EXPECT_EQ(noms(U"/Quit"), V{});
  EXPECT_EQ(noms(U"new"), V{});
  // MenuDesCommandes relies on both ends of this table: /mode comes first and takes an argument,
  // and /quit is where Up from the first row arrives.
  EXPECT_EQ(COMMANDES_BARRE[0].nom, "/mode");
  EXPECT_TRUE(COMMANDES_BARRE[0].prend_argument);
  EXPECT_EQ(COMMANDES_BARRE[13].nom, "/quit");
}

TEST(Editeur, Historique) {
  BancEditeur b;
  b.envoyer(touche(Cle::Haut));
  EXPECT_EQ(b.texte(), "");  // nothing to browse
  // The repeated "b" is recorded once and the blank line not at all, so four submits leave two
  // entries.
  b.envoyer(suite({tape("a"), {kEntree}, tape("b"), {kEntree}, tape("b"), {kEntree}, tape("   "), {kEntree}}));
  EXPECT_EQ(b.editeur().lignes_historique, (std::vector<std::string>{"a", "b"}));
  b.envoyer(tape("brouillon"));
  // Up stops at the oldest entry and Down past the newest gives an empty line. Neither end wraps
  // round, and the draft typed before browsing does not come back.
  const std::pair<EvenementTerminal, std::string> pas[] = {
      {touche(Cle::Haut), "b"}, {touche(Cle::Haut), "a"},  {touche(Cle::Haut), "a"},
      {touche(Cle::Bas), "b"},  {touche(Cle::Bas), ""},    {touche(Cle::Bas), ""},
  };
  for (const auto& [t, attendu] : pas) {
    b.envoyer(t);
    EXPECT_EQ(b.texte(), attendu);
    EXPECT_EQ(b.editeur().curseur, b.editeur().texte.size());
  }
  // A line taken from the history and sent again is not recorded twice.
  b.envoyer(touche(Cle::Haut));
  EXPECT_EQ(b.envoyer(kEntree), ligne("b"));
  EXPECT_EQ(b.editeur().lignes_historique.size(), 2u);
  // 2 is the size of the history, the position past the newest entry: the next Up starts again
  // from "b".
  EXPECT_EQ(b.editeur().position_historique, 2u);
}

TEST(Editeur, RechercheDansLHistorique) {
  BancEditeur b;
  b.editeur().lignes_historique = {"Bonjour", "abc", "encore B", "zzz"};
  // The entries are put in directly, so the position has to be set with them. Equal to the size,
  // it means that no entry is being browsed.
  b.editeur().position_historique = 4;
  // Left puts the cursor at 8 of 9, which lets the end of the search show that the cursor is
  // restored and not just sent to the end.
  b.envoyer(suite({tape("brouillon"), {kGauche}}));

  struct Pas {
    EvenementTerminal touche;
    std::string texte;
    std::optional<std::size_t> trouve;  // none: the search has ended
    // Whether the search is still open after the key. While it is, trouve is compared too, and
    // none then means that the query matches nothing.
    bool en_cours;
  };
  // Typing searches from the current match towards older entries and Ctrl+R goes to the next older
  // one, but Backspace starts over from the newest. That is why shortening "bo" to "b" jumps from
  // index 0 to index 2 instead of staying on "Bonjour", which also matches.
  const Pas pas[] = {
      {ctrl(U'r'), "brouillon", std::nullopt, true},
      {car(U'b'), "encore B", 2, true},            // newest containing "b", any case
      {ctrl(U'r'), "abc", 1, true},                // next older
      {ctrl(U'r'), "Bonjour", 0, true},
      {ctrl(U'r'), "Bonjour", 0, true},            // nothing older: the match stays
      {car(U'o'), "Bonjour", 0, true},             // "bo" from the match itself
      {car(U'x'), "brouillon", std::nullopt, true},  // "box": no match, the typed text shows
      {touche(Cle::Effacement), "Bonjour", 0, true},   // "bo" again: from the newest
      {touche(Cle::Effacement), "encore B", 2, true},  // "b"
      {touche(Cle::Effacement), "zzz", 3, true},     // empty query: the newest entry
      {touche(Cle::Effacement), "zzz", 3, true},     // nothing left to remove
      {touche(Cle::Echap), "brouillon", std::nullopt, false},
  };
  for (std::size_t i = 0; i < std::size(pas); ++i) {
    EXPECT_EQ(b.envoyer(pas[i].touche), ActionTouche{}) << i;
    EXPECT_EQ(b.texte(), pas[i].texte) << i;
    // Must stop the test on failure, because the next check dereferences recherche.
    ASSERT_EQ(b.editeur().recherche.has_value(), pas[i].en_cours) << i;
    if (pas[i].en_cours) {
      EXPECT_EQ(b.editeur().recherche->trouve, pas[i].trouve) << i;
    }
  }
  EXPECT_EQ(b.editeur().curseur, 8u);  // Esc puts the cursor back too

  // Enter keeps the match in the text without sending it; Ctrl+G and
  // Ctrl+C cancel like Esc.
  b.envoyer(suite({{ctrl(U'r')}, tape("abc")}));
  // This Enter ends the search alone; it takes another one to send the line.
  EXPECT_EQ(b.envoyer(kEntree), ActionTouche{});
  EXPECT_EQ(b.texte(), "abc");
  EXPECT_FALSE(b.editeur().recherche);
  // Accepting a match does not count as browsing: the position stays past the newest entry, so Up
  // still begins there.
  EXPECT_EQ(b.editeur().position_historique, 4u);
  // The text to come back to is now "abc", the match accepted above. "zz" finds "zzz" first, so
  // that cancelling has something to undo.
  for (auto annule : {ctrl(U'g'), ctrl(U'c')}) {
    b.envoyer(suite({{ctrl(U'r')}, tape("zz")}));
    EXPECT_EQ(b.texte(), "zzz");
    b.envoyer(annule);
    EXPECT_EQ(b.texte(), "abc");
    EXPECT_FALSE(b.editeur().recherche);
  }
  // "r", "c" and "g" typed without Ctrl are part of the query.
  b.envoyer(suite({{ctrl(U'r')}, tape("rc")}));
  EXPECT_EQ(b.editeur().recherche->requete, "rc");
  EXPECT_EQ(b.texte(), "abc");  // no match: the text as it was
  // Backspace shortens "rc" to "r" and the "g" is added to it, giving "rg": a failed match does
  // not clear the query.
  b.envoyer(touche(Cle::Effacement));
  b.envoyer(tape("g"));
  EXPECT_EQ(b.editeur().recherche->requete, "rg");
}

TEST(Editeur, RechercheSurHistoriqueVide) {
  BancEditeur b;
  // Without entries every step has to cope with finding nothing: the letter, the request for an
  // older match, and the empty query, which would otherwise show the newest entry.
  b.envoyer(suite({tape("x"), {ctrl(U'r')}, tape("q"), {ctrl(U'r'), touche(Cle::Effacement)}}));
  EXPECT_EQ(b.texte(), "x");
  ASSERT_TRUE(b.editeur().recherche);
  EXPECT_FALSE(b.editeur().recherche->trouve);
}

TEST(Editeur, CtrlLEffaceLEcran) {
  BancEditeur b;
  // Gives the zone a height before the first draw. The height is read again afterwards for the
  // expected bytes, since drawing may change it.
  b.etat().hauteur_zone = 3;
  b.envoyer(tape("a"));
  const auto avant = b.capture->sortie.size();
  // Erased from the cursor's row down, then row by row upwards: never
  // an erase to the end of the screen from its top-left corner.
  ASSERT_NE(b.etat().hauteur_zone, 0);
  std::string effacement = "\r\x1b[J";
  for (int i = 0; i < b.etat().hauteur_zone; ++i) effacement += "\x1b[A\x1b[2K";
  EXPECT_EQ(b.envoyer(ctrl(U'l')), genre(G::Effacer));
  const std::string ecrit = b.capture->sortie.substr(avant);
  // The zone is erased before the clear, so a terminal that keeps the
  // cleared screen in its scrollback gets no copy of it.
  EXPECT_TRUE(ecrit.starts_with(effacement + "\x1b[2J\x1b[H")) << ecrit;
  // The zone is then drawn from the top of the cleared screen: its erase
  // does not go back up the rows of the zone that was there.
  const std::string apres = ecrit.substr(ecrit.find("\x1b[2J\x1b[H"));
  // The pattern is the end of an upward move followed by an erase downwards. After the clear the
  // cursor is at the top, so a redraw that still used the old height would show it.
  EXPECT_EQ(apres.find("A\r\x1b[J"), std::string::npos) << ecrit;
  EXPECT_EQ(b.texte(), "a");

  // Without the zone on the screen nothing is written.
  BancEditeur sans;
  sans.etat().zone_visible = false;
  // The caller still gets Effacer; only the writing depends on the zone being shown.
  EXPECT_EQ(sans.envoyer(ctrl(U'l')), genre(G::Effacer));
  EXPECT_EQ(sans.capture->sortie, "");
}

TEST(Editeur, SelecteurDeListe) {
  // Builds entries named "e0", "e1" and so on, with the given index selected.
  auto selecteur = [](std::size_t n, std::size_t choisi) {
    SelecteurListe s{.titre = "Choisir"};
    for (std::size_t i = 0; i < n; ++i) s.entrees.push_back({"e" + std::to_string(i), ""});
    s.choisi = choisi;
    return s;
  };
  struct Cas {
    const char* nom;
    std::size_t n, choisi;
    EvenementTerminal touche;
    std::optional<std::size_t> apres;  // none: the picker is closed
    ActionTouche action;
  };
  // Arrows wrap round: with three entries, Up from 0 gives 2 and Down from 2 gives 0. An empty
  // list has to keep index 0, because a last index computed as size minus one would underflow in
  // an unsigned type. "q" closes the picker with or without Alt, whereas "c" needs Ctrl.
  const Cas cas[] = {
      {"Entrée", 3, 1, kEntree, std::nullopt, {.genre = G::Choix, .index = 1}},
      {"Haut", 3, 1, touche(Cle::Haut), 0, {}},
      {"Haut fait le tour", 3, 0, touche(Cle::Haut), 2, {}},
      {"Bas fait le tour", 3, 2, touche(Cle::Bas), 0, {}},
      {"Tab", 3, 0, touche(Cle::Tab), 1, {}},
      {"Début", 3, 2, touche(Cle::Debut), 0, {}},
      {"Fin", 3, 0, touche(Cle::Fin), 2, {}},
      {"liste vide", 0, 0, touche(Cle::Bas), 0, {}},
      {"Fin d'une liste vide", 0, 0, touche(Cle::Fin), 0, {}},
      {"Echap", 3, 1, touche(Cle::Echap), std::nullopt, genre(G::Annule)},
      {"Ctrl+C", 3, 1, ctrl(U'c'), std::nullopt, genre(G::Annule)},
      {"q", 3, 1, car(U'q'), std::nullopt, genre(G::Annule)},
      {"Alt+q", 3, 1, car(U'q', {.alt = true}), std::nullopt, genre(G::Annule)},
      {"c sans Ctrl", 3, 1, car(U'c'), 1, {}},
      {"Ctrl+D ne quitte pas", 3, 1, ctrl(U'd'), 1, {}},
  };
  for (const auto& c : cas) {
    BancEditeur b;
    b.etat().selecteur = selecteur(c.n, c.choisi);
    EXPECT_EQ(b.envoyer(c.touche), c.action) << c.nom;
    // Choosing and cancelling both close the picker, and other keys leave it open. The check must
    // stop the test on failure, as the selected index is read next.
    ASSERT_EQ(b.etat().selecteur.has_value(), c.apres.has_value()) << c.nom;
    if (c.apres) {
      EXPECT_EQ(b.etat().selecteur->choisi, *c.apres) << c.nom;
    }
    EXPECT_EQ(b.texte(), "") << c.nom;  // the picker's keys never reach the text
  }
}

TEST(Editeur, QuestionEnAttente) {
  struct Cas {
    const char* nom;
    bool regle;
    std::vector<EvenementTerminal> touches;
    // The characters the channel receives. An answer travels this way and not in the returned
    // action, which stays empty.
    std::vector<char32_t> envoyees;
    std::uint64_t choix;
    ActionTouche action;
  };
  // Each answer has one letter, whatever key chose it: "y" arrives as "o", "T" as "t", and Enter
  // sends the letter of the highlighted row. "t" without a rule sends nothing, as there is no
  // third answer. With three answers, Down three times goes 1, 2, 2 and Up then gives 1.
  const Cas cas[] = {
      {"y", false, {car(U'y')}, {U'o'}, 0, {}},
      {"n", false, {car(U'n')}, {U'n'}, 0, {}},
      {"t sans règle", false, {car(U't')}, {}, 0, {}},
      {"t avec règle", true, {car(U'T')}, {U't'}, 0, {}},
      {"flèches seules", true, {touche(Cle::Bas), touche(Cle::Bas), touche(Cle::Bas), touche(Cle::Haut)}, {}, 1, {}},
      {"Entrée sur Non", false, {touche(Cle::Bas), kEntree}, {U'n'}, 1, {}},
      {"Entrée sur Toujours", true, {touche(Cle::Bas), touche(Cle::Bas), kEntree}, {U't'}, 2, {}},
      {"Echap", false, {touche(Cle::Echap)}, {}, 0, genre(G::Interrompre)},
      {"Ctrl+C", true, {ctrl(U'c')}, {}, 0, genre(G::Interrompre)},
      {"Ctrl+R ne cherche pas", false, {ctrl(U'r')}, {}, 0, {}},
      {"Ctrl+L n'efface pas", false, {ctrl(U'l')}, {}, 0, {}},
  };
  for (const auto& c : cas) {
    BancEditeur b;
    QuestionConfirmation q{.titre = "Exécuter ?", .cible = "ls"};
    if (c.regle) q.regle = "ls";
    b.etat().question_en_attente = q;
    const ActionTouche derniere = b.envoyer(c.touches);
    EXPECT_EQ(derniere, c.action) << c.nom;
    std::vector<char32_t> recues;
    // Empties the channel without waiting; the loop ends when nothing is left to receive.
    while (auto t = b.a.reception_touches->canal->essayer_recevoir()) {
      EXPECT_EQ(t->cle, Cle::Caractere) << c.nom;
      // The receiver gets a plain character without modifiers, even when the answer was chosen
      // with Enter.
      EXPECT_EQ(t->modificateurs, Modificateurs{}) << c.nom;
      recues.push_back(t->caractere);
    }
    EXPECT_EQ(recues, c.envoyees) << c.nom;
    EXPECT_EQ(b.etat().choix, c.choix) << c.nom;
    // While the question is pending its keys must not leak into the line, nor may Ctrl+R open a
    // search behind the box.
    EXPECT_EQ(b.texte(), "") << c.nom;
    EXPECT_FALSE(b.editeur().recherche) << c.nom;
  }
}

// A key read before the question's box was drawn (its rank in the
// terminal's events at most the count noted then) was typed for the input
// line: it edits the line as if no question were pending. The next one
// answers.
TEST(Editeur, ToucheLueAvantLaBoiteVaALaSaisie) {
  BancEditeur b;
  b.etat().question_en_attente = QuestionConfirmation{.titre = "Exécuter ?", .cible = "ls"};
  // Events up to rank 7 were read before the box: 6 and 7 go to the line, 8 is the first that can
  // answer.
  b.etat().evenements_avant_question = 7;
  // Passes the rank, which the bench's own envoyer does not take, with a turn running and one
  // second between keys so that no burst begins.
  const auto envoyer = [&](const EvenementTerminal& e, std::uint64_t numero) {
    b.maintenant += std::chrono::seconds(1);
    return touche_ligne_a(b.a, e, true, b.maintenant, numero);
  };
  // Each call empties the channel, so a check sees only the answers sent since the previous one.
  const auto reponses = [&] {
    std::vector<char32_t> r;
    while (auto t = b.a.reception_touches->canal->essayer_recevoir()) r.push_back(t->caractere);
    return r;
  };
  EXPECT_EQ(envoyer(car(U'o'), 6), ActionTouche{});
  EXPECT_EQ(envoyer(car(U'k'), 7), ActionTouche{});
  EXPECT_EQ(b.texte(), "ok");
  EXPECT_TRUE(reponses().empty());
  EXPECT_TRUE(b.etat().question_en_attente);
  EXPECT_EQ(envoyer(car(U'o'), 8), ActionTouche{});
  EXPECT_EQ(reponses(), std::vector<char32_t>{U'o'});
  EXPECT_EQ(b.texte(), "ok");
  // Without a rank (a caller that cannot tell) the key may answer.
  EXPECT_EQ(touche_ligne_a(b.a, car(U'n'), true, b.maintenant), ActionTouche{});
  EXPECT_EQ(reponses(), std::vector<char32_t>{U'n'});

  // Read after the box, but sooner than anyone reads it: still the line's.
  b.etat().question_montree_a = b.maintenant;
  EXPECT_EQ(touche_ligne_a(b.a, car(U'y'), true, b.maintenant + kDelaiLectureQuestion - std::chrono::milliseconds(1), 9),
            ActionTouche{});
  EXPECT_TRUE(reponses().empty());
  EXPECT_EQ(b.texte(), "oky");
  EXPECT_EQ(touche_ligne_a(b.a, car(U'o'), true, b.maintenant + kDelaiLectureQuestion, 10), ActionTouche{});
  EXPECT_EQ(reponses(), std::vector<char32_t>{U'o'});
  EXPECT_EQ(b.texte(), "oky");
}

TEST(Editeur, EntreeRapideInsereUnSaut) {
  BancEditeur b;
  b.envoyer(car(U'a'));
  // 10 ms after the "a", Enter counts as part of fast input and adds a line break instead of
  // submitting.
  EXPECT_EQ(b.envoyer(kEntree, false, ms(10)), ActionTouche{});
  EXPECT_EQ(b.texte(), "a\n");
  // At typing speed the same Enter submits.
  EXPECT_EQ(b.envoyer(kEntree, false, ms(200)), ligne("a"));
  // A fast Enter on an empty line still submits (nothing to keep).
  EXPECT_EQ(b.envoyer(kEntree, false, ms(5)), ligne(""));
}

TEST(Editeur, RafaleDeToucheDevientUnCollage) {
  // 320 characters at 2 ms apart, as a terminal without bracketed paste
  // delivers a paste, after "voici " typed by hand.
  BancEditeur b;
  b.envoyer(tape("voici "));
  const std::string colle(320, 'x');
  // This key comes a full second after the previous one, and only the next, 2 ms later, reveals a
  // burst. The burst must then reach back to it: it starts at 6, after "voici ", and holds 1 + 320
  // = 321 characters.
  b.envoyer(car(U'y'));
  b.envoyer(tape(colle), false, ms(2));
  ASSERT_TRUE(rafale_en_cours(*b.a.etat_en_ligne));
  EXPECT_EQ(b.editeur().rafale, 6u);  // where the burst's first key was typed

  // Not quiet long enough yet.
  tic_rafale_a(*b.a.etat_en_ligne, b.maintenant + ms(59));
  EXPECT_TRUE(rafale_en_cours(*b.a.etat_en_ligne));
  // A reading older than the last key is not quiet either.
  tic_rafale_a(*b.a.etat_en_ligne, b.maintenant - ms(500));
  EXPECT_TRUE(rafale_en_cours(*b.a.etat_en_ligne));

  const auto avant = b.redessins();
  tic_rafale_a(*b.a.etat_en_ligne, b.maintenant + ms(60));
  EXPECT_FALSE(rafale_en_cours(*b.a.etat_en_ligne));
  // The whole burst is swapped for its placeholder in a single write.
  EXPECT_EQ(b.redessins() - avant, 1u);
  EXPECT_EQ(b.texte(), "voici [Texte collé #1 321 caractères]");
  ASSERT_EQ(b.editeur().collages.size(), 1u);
  EXPECT_EQ(b.editeur().collages[0].texte, "y" + colle);
  EXPECT_EQ(b.editeur().curseur, b.editeur().texte.size());
}

TEST(Editeur, CourteRafaleResteTapee) {
  BancEditeur b;
  b.envoyer(car(U'a'));
  // Three fast keys already make a burst, although it is far below 300 characters and 4 lines. The
  // size is judged only when the burst closes.
  b.envoyer(tape("bc"), false, ms(10));
  EXPECT_TRUE(rafale_en_cours(*b.a.etat_en_ligne));
  // The next key at typing speed closes the burst; short, it stays typed.
  b.envoyer(car(U'd'), false, ms(100));
  EXPECT_FALSE(rafale_en_cours(*b.a.etat_en_ligne));
  EXPECT_EQ(b.texte(), "abcd");
  EXPECT_TRUE(b.editeur().collages.empty());
}

TEST(Editeur, RafaleDeLignesFermeeParUneTouche) {
  // Five lines typed as keys: the fast Enter keys keep the line breaks and
  // the first slow key closes the burst into a stored paste.
  BancEditeur b;
  b.envoyer(car(U'1'));
  b.envoyer(suite({{kEntree}, tape("2"), {kEntree}, tape("3"), {kEntree}, tape("4"), {kEntree}, tape("5")}), false,
            ms(3));
  EXPECT_EQ(b.texte(), "1\n2\n3\n4\n5");
  // 80 ms is past the quiet limit, so the burst closes before Left is applied. Its text has only 9
  // characters, but its five lines are enough to store it.
  b.envoyer(kGauche, false, ms(80));
  EXPECT_EQ(b.texte(), "[Texte collé #1 +5 lignes]");
  EXPECT_EQ(b.editeur().collages.at(0).texte, "1\n2\n3\n4\n5");
  // The closing key is still applied after the burst became a paste.
  EXPECT_EQ(b.editeur().curseur, b.editeur().texte.size() - 1);
}

TEST(Editeur, MenuOuvert) {
  struct Cas {
    std::string texte;
    std::size_t curseur;
    bool ouvert;
  };
  // The cursor decides, not the text alone: in "voir @sr" the menu is open at 8, behind the
  // mention, and closed at 5, just before the "@". A command closes its menu as soon as a blank
  // follows it.
  const Cas cas[] = {
      {"/re", 3, true}, {"/re x", 5, false}, {"", 0, false}, {"voir @sr", 8, true}, {"voir @sr", 5, false},
      {"bonjour", 7, false},
  };
  for (const auto& c : cas) {
    BancEditeur b;
    b.editeur().texte = decoder_utf8(c.texte);
    b.editeur().curseur = c.curseur;
    EXPECT_EQ(menu_ouvert(*b.a.etat_en_ligne), c.ouvert) << c.texte << " @" << c.curseur;
  }
}

TEST(Editeur, TabHorsMenuEtMentionRemetLaSelection) {
  BancEditeur b;
  b.envoyer(tape("bonjour"));
  // A leftover index with no menu open. Tab must set it back to 0, or the next menu would start on
  // a row it may not have, and must leave the text alone.
  b.editeur().selection = 5;
  const auto avant = b.redessins();
  b.envoyer(touche(Cle::Tab));
  EXPECT_EQ(b.editeur().selection, 0u);
  EXPECT_EQ(b.texte(), "bonjour");
  // The redraw asked for shows nothing new: only changed zone lines are written.
  EXPECT_LE(b.redessins() - avant, 1u);
}

TEST(Editeur, CaractereAffiche) {
  // Low control codes become their Unicode pictures, 0x2400 plus the code: tab 0x09 gives 0x2409
  // and escape 0x1b gives 0x241b. Delete 0x7f has its own picture, 0x2421, and 0x9b becomes the
  // replacement character. A line feed is kept, since it really breaks the line, and 0x202e passes
  // through unchanged.
  const std::pair<char32_t, char32_t> cas[] = {
      {U'a', U'a'},       {U'\n', U'\n'},     {U'\t', 0x2409},   {0x1b, 0x241b},   {0x7f, 0x2421},
      {0x9b, 0xfffd},     {0x00, 0x2400},     {U'é', U'é'},      {0x202e, 0x202e},
  };
  for (const auto& [c, attendu] : cas) EXPECT_EQ(caractere_affiche(c), attendu) << static_cast<unsigned>(c);
}

TEST(Editeur, CollagesCrochetes) {
  const std::string x300(300, 'x');
  struct Cas {
    const char* nom;
    std::string colle;
    std::string texte;  // the editor's text after "a" and the paste
    std::vector<std::string> gardes;
  };
  // The paste is normalised before it is measured: "1\r\n2\r3\n4\n" has four lines and is stored
  // with line feeds only, its last one included. A byte that is not valid UTF-8 becomes U+FFFD,
  // while an escape character stays in the text as it came.
  const Cas cas[] = {
      {"court tapé", std::string(299, 'y'), "a" + std::string(299, 'y'), {}},
      {"long gardé", x300, "a[Texte collé #1 300 caractères]", {x300}},
      {"trois lignes tapées", "1\n2\n3", "a1\n2\n3", {}},
      {"quatre lignes gardées", "1\r\n2\r3\n4\n", "a[Texte collé #1 +4 lignes]", {"1\n2\n3\n4\n"}},
      {"UTF-8 invalide remplacé", "\xff" "b", "a\xef\xbf\xbd" "b", {}},
      {"contrôles gardés tels quels", "\x1b[31m", "a\x1b[31m", {}},
  };
  for (const auto& c : cas) {
    BancEditeur b;
    b.envoyer(car(U'a'));
    const auto avant = b.redessins();
    // A bracketed paste is a single event, so none of its line breaks submits the line, and it
    // costs one redraw whatever its length.
    EXPECT_EQ(b.envoyer(EvenementCollage{c.colle}), ActionTouche{}) << c.nom;
    EXPECT_EQ(b.redessins() - avant, 1u) << c.nom;
    EXPECT_EQ(b.texte(), c.texte) << c.nom;
    EXPECT_EQ(b.editeur().curseur, b.editeur().texte.size()) << c.nom;
    std::vector<std::string> gardes;
    for (const auto& g : b.editeur().collages) gardes.push_back(g.texte);
    EXPECT_EQ(gardes, c.gardes) << c.nom;
  }
}

TEST(Editeur, CollageEnvoyeEtLigneBrute) {
  BancEditeur b;
  b.envoyer(tape("voici "));
  b.envoyer(EvenementCollage{"l1\nl2\nl3\nl4\n"});
  b.envoyer(tape(" merci"));
  const ActionTouche a = b.envoyer(kEntree);
  ASSERT_EQ(a.genre, G::Ligne);
  // The identifier is random, so the sent text is matched by pattern, with \1 requiring the same
  // one in both tags. The line feed that ended the paste is absent from the block, and blank lines
  // replace the blanks around the placeholder.
  const std::regex forme(
      "voici\n\n<texte_colle id=\"([0-9a-f]{8})\" titre=\"Texte collé #1\">\nl1\nl2\nl3\nl4\n</texte_colle id=\"\\1\">\n\nmerci");
  EXPECT_TRUE(std::regex_match(a.texte, forme)) << a.texte;
  // The echo and the history keep the line as the user saw it.
  EXPECT_EQ(b.editeur().ligne_brute, "voici [Texte collé #1 +4 lignes] merci");
  EXPECT_EQ(b.editeur().lignes_historique.back(), "voici [Texte collé #1 +4 lignes] merci");
  EXPECT_TRUE(b.editeur().collages.empty());
  // After a submit the next paste is #1 again.
  b.envoyer(EvenementCollage{std::string(300, 'z')});
  EXPECT_EQ(b.texte(), "[Texte collé #1 300 caractères]");
}

TEST(Editeur, NumerosDesCollagesDUneLigne) {
  BancEditeur b;
  // One paste for each threshold: the first is long by its four lines, the second by its 310
  // characters, so both forms of label appear.
  const std::string long1 = "1\n2\n3\n4", long2(310, 'b');
  b.envoyer(EvenementCollage{long1});
  b.envoyer(EvenementCollage{long2});
  EXPECT_EQ(b.texte(), "[Texte collé #1 +4 lignes][Texte collé #2 310 caractères]");
  // Esc empties the text but the pastes stay until a submit: the next
  // paste of the line is #3.
  b.envoyer(touche(Cle::Echap));
  EXPECT_EQ(b.texte(), "");
  b.envoyer(EvenementCollage{std::string(300, 'c')});
  EXPECT_EQ(b.texte(), "[Texte collé #3 300 caractères]");
  const ActionTouche a = b.envoyer(kEntree);
  // The number is the place in the list of stored pastes, which Esc does not shorten. At the
  // submit, a paste is sent only if its placeholder is still in the line.
  EXPECT_NE(a.texte.find("titre=\"Texte collé #3\""), std::string::npos);
  EXPECT_EQ(a.texte.find("Texte collé #1"), std::string::npos);  // dropped with the text
}

TEST(Editeur, EffacementDUneEtiquette) {
  BancEditeur b;
  b.envoyer(tape("ab"));
  b.envoyer(EvenementCollage{"1\n2\n3\n4"});
  b.envoyer(tape("cd"));
  const std::string etiquette = "[Texte collé #1 +4 lignes]";
  EXPECT_EQ(b.texte(), "ab" + etiquette + "cd");

  // Backspace right after the placeholder removes it whole; the next one
  // removes one character.
  b.envoyer({kGauche, kGauche, touche(Cle::Effacement)});
  EXPECT_EQ(b.texte(), "abcd");
  EXPECT_EQ(b.editeur().curseur, 2u);
  b.envoyer(touche(Cle::Effacement));
  EXPECT_EQ(b.texte(), "acd");

  // Delete right before it removes it whole too.
  BancEditeur d;
  d.envoyer(EvenementCollage{"1\n2\n3\n4"});
  d.envoyer(tape("x"));
  // Begin puts the cursor right before the placeholder, so Delete takes all of it and the cursor
  // stays at 0.
  d.envoyer({touche(Cle::Debut), touche(Cle::Supprimer)});
  EXPECT_EQ(d.texte(), "x");
  EXPECT_EQ(d.editeur().curseur, 0u);
  d.envoyer(touche(Cle::Supprimer));
  EXPECT_EQ(d.texte(), "");

  // Inside a placeholder, Backspace removes one character only.
  BancEditeur m;
  m.envoyer(EvenementCollage{"1\n2\n3\n4"});
  // Left stops before the closing bracket and Backspace takes the "s". What remains no longer
  // equals the label of the stored paste, so it is ordinary text from then on.
  m.envoyer({kGauche, touche(Cle::Effacement)});
  EXPECT_EQ(m.texte(), "[Texte collé #1 +4 ligne]");
}
