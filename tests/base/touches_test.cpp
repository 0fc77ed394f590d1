#include "base/touches.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "commun/description_evenements.hpp"

using namespace std::string_literals;

// Adjacent literals stop a hex escape from eating the next character.
#define ESC "\x1b"

namespace {

struct Cas {
  std::string entree;
  std::string attendu;  // events as `decrire` writes them
  bool pause = false;
  std::size_t reste = 0;  // bytes left for the next read
};

void verifier_cas(const std::vector<Cas>& cas) {
  for (const auto& c : cas) {
    Decodage d = decoder_evenements(c.entree, c.pause);
    std::string nom = controles_visibles(c.entree, false) + (c.pause ? " (pause)" : "");
    EXPECT_EQ(decrire(d.evenements), c.attendu) << nom;
    EXPECT_EQ(d.consommes, c.entree.size() - c.reste) << nom;
  }
}

}  // namespace

TEST(Touches, CaracteresEtTouchesDeControle) {
  verifier_cas({
      {"a", "a"},
      {"aZ 9", "a Z   9"},
      {"\xc3\xa9t\xc3\xa9", "é t é"},
      {"\xe6\x97\xa5\xf0\x9f\x98\x80", "日 😀"},
      {"\x01", "Ctrl+a"},
      {"\x03", "Ctrl+c"},
      {"\x1a", "Ctrl+z"},
      {"\x1c\x1f", "Ctrl+\\ Ctrl+_"},
      {"\r", "Entree"},
      {"\n", "Entree"},
      {"\x7f", "Effacement"},
      {"\x08", "Effacement"},
      {"\t", "Tab"},
      {"\x00"s, "Nul"},
      // Invalid bytes become U+FFFD, one per broken sequence; C1 controls vanish.
      {"\xff" "a", "\xef\xbf\xbd a"},
      {"a\xc3(", "a \xef\xbf\xbd ("},
      {"\xc2\x9b" "x", "x"},
  });
}

TEST(Touches, AltEtEchapSeul) {
  verifier_cas({
      // tmux sends M-Enter as ESC CR.
      {ESC "\r", "Alt+Entree"},
      {ESC "x", "Alt+x"},
      {ESC "\xc3\xa9", "Alt+é"},
      {ESC "\x7f", "Alt+Effacement"},
      {ESC "\x03", "Ctrl+Alt+c"},
      // A lone Esc waits for the pause that tells it from a sequence.
      {ESC, "", false, 1},
      {ESC, "Echap", true},
      {"a" ESC, "a", false, 1},
      {ESC ESC, "Echap", false, 1},
      {ESC ESC, "Echap Echap", true},
      {ESC "[", "", false, 2},
      {ESC "[", "Alt+[", true},
      {ESC "O", "", false, 2},
      {ESC "O", "Alt+O", true},
      // A sequence cut by a pause is dropped, not typed.
      {ESC "[1;5", "", false, 5},
      {ESC "[1;5", "", true},
  });
}

TEST(Touches, SequencesCsiEtSs3) {
  verifier_cas({
      {ESC "[A" ESC "[B" ESC "[C" ESC "[D", "Haut Bas Droite Gauche"},
      {ESC "OA" ESC "OB" ESC "OC" ESC "OD", "Haut Bas Droite Gauche"},
      {ESC "[1;5A", "Ctrl+Haut"},
      {ESC "[1;2D", "Maj+Gauche"},
      {ESC "[1;3C", "Alt+Droite"},
      {ESC "[1;6B", "Ctrl+Maj+Bas"},
      // Home and End: tmux, xterm, application mode, rxvt.
      {ESC "[1~" ESC "[4~", "Debut Fin"},
      {ESC "[H" ESC "[F", "Debut Fin"},
      {ESC "OH" ESC "OF", "Debut Fin"},
      {ESC "[7~" ESC "[8~", "Debut Fin"},
      {ESC "[1;5H", "Ctrl+Debut"},
      {ESC "[2~" ESC "[3~", "Inserer Supprimer"},
      {ESC "[3;5~", "Ctrl+Supprimer"},
      {ESC "[5~" ESC "[6~", "PageHaut PageBas"},
      {ESC "[Z", "TabArriere"},
      {ESC "OP" ESC "OQ" ESC "OR" ESC "OS", "F1 F2 F3 F4"},
      {ESC "[1;2P", "Maj+F1"},
      {ESC "[11~" ESC "[15~" ESC "[17~" ESC "[21~" ESC "[23~" ESC "[24~", "F1 F5 F6 F10 F11 F12"},
      {ESC "[24;5~", "Ctrl+F12"},
      {ESC "[[A" ESC "[[E", "F1 F5"},
      // Keys the legacy encoding cannot tell apart.
      {ESC "[13;2u", "Maj+Entree"},
      {ESC "[27;2;13~", "Maj+Entree"},
      {ESC "[99;5u", "Ctrl+c"},
      {ESC "[9;2u", "TabArriere"},
      {ESC "[27u", "Echap"},
      {ESC "[97;5:3u", "Ctrl+a(relachement)"},
      {ESC "[97;1:2u", "a(repetition)"},
      {ESC "[I" ESC "[O", "FocusGagne FocusPerdu"},
      {"ab" ESC "[Ac", "a b Haut c"},
  });
}

TEST(Touches, SequencesInconnuesIgnorees) {
  verifier_cas({
      {"x" ESC "[99Xy", "x y"},
      {ESC "[?1;2c", ""},
      {ESC "[>0;1;2c", ""},
      {ESC "[2 q", ""},
      {ESC "[99~", ""},
      {ESC "Ox", ""},
      {ESC "[57399u", ""},
      {ESC "[[Zx", "x"},
      {ESC "[[", "", false, 3},
      {ESC "[[\r", "Entree"},
      // A paste end without its start.
      {ESC "[201~z", "z"},
      // A broken sequence is dropped up to the byte that broke it.
      {ESC "[12\rb", "Entree b"},
      {ESC "[\r", "Alt+[ Entree"},
  });
}

TEST(Touches, SourisSgr) {
  verifier_cas({
      {ESC "[<0;10;5M", "Souris(Appui Gauche 9,4)"},
      {ESC "[<0;10;5m", "Souris(Relachement Gauche 9,4)"},
      {ESC "[<2;1;1M", "Souris(Appui Droit 0,0)"},
      {ESC "[<1;1;1M", "Souris(Appui Milieu 0,0)"},
      {ESC "[<64;3;4M", "Souris(MoletteHaut 2,3)"},
      {ESC "[<65;3;4M", "Souris(MoletteBas 2,3)"},
      {ESC "[<66;3;4M" ESC "[<67;3;4M", "Souris(MoletteGauche 2,3) Souris(MoletteDroite 2,3)"},
      {ESC "[<32;7;8M", "Souris(Glisse Gauche 6,7)"},
      {ESC "[<35;7;8M", "Souris(Deplacement 6,7)"},
      {ESC "[<16;2;2M", "Souris(Ctrl+Appui Gauche 1,1)"},
      {ESC "[<4;300;2M", "Souris(Maj+Appui Gauche 299,1)"},
      {ESC "[<0;10M", ""},
      {ESC "[<0;10;5", "", false, 9},
  });
}

TEST(Touches, CollagesCrochets) {
  verifier_cas({
      {ESC "[200~abc" ESC "[201~", "Collage(abc)"},
      {"x" ESC "[200~" ESC "[201~y", "x Collage() y"},
      // Nothing inside a paste is a key, and it waits for its end even after a pause.
      {ESC "[200~abc", "", true, 9},
      {"a" ESC "[200~b", "a", false, 7},
      {ESC "[20", "", false, 4},
  });
  // The content is kept byte for byte: line ends, escapes, invalid UTF-8.
  const std::string contenu = "l1\r\nl2\rl3\n" ESC "[A" ESC "[201\xff\x03";
  Decodage d = decoder_evenements(ESC "[200~" + contenu + ESC "[201~" "q", false);
  ASSERT_EQ(d.evenements.size(), 2u);
  EXPECT_EQ(d.evenements[0], EvenementTerminal(EvenementCollage{contenu}));
  EXPECT_EQ(d.evenements[1], EvenementTerminal(EvenementTouche{.cle = Cle::Caractere, .caractere = U'q'}));
}

TEST(Touches, ChampsDesEvenements) {
  // The descriptions above hide nothing: the records themselves.
  struct CasExact {
    std::string entree;
    EvenementTerminal attendu;
  };
  const CasExact cas[] = {
      {"\x03", EvenementTouche{.cle = Cle::Caractere, .caractere = U'c', .modificateurs = {.ctrl = true}}},
      {ESC "[1;5A", EvenementTouche{.cle = Cle::Haut, .modificateurs = {.ctrl = true}}},
      {ESC "[15;2~", EvenementTouche{.cle = Cle::F, .numero = 5, .modificateurs = {.maj = true}}},
      {ESC "[<0;1;2M", EvenementSouris{.genre = GenreSouris::Appui, .bouton = BoutonSouris::Gauche, .ligne = 1}},
  };
  for (const auto& c : cas) {
    Decodage d = decoder_evenements(c.entree, false);
    ASSERT_EQ(d.evenements.size(), 1u) << controles_visibles(c.entree, false);
    EXPECT_EQ(d.evenements[0], c.attendu) << controles_visibles(c.entree, false);
  }
}

TEST(Touches, LecturesMorcelees) {
  // What the reader does: keep the unconsumed bytes, add the next read.
  struct CasMorceaux {
    std::vector<std::string> lectures;
    std::string attendu;
  };
  const CasMorceaux cas[] = {
      {{"\xc3", "\xa9"}, "é"},
      {{"a\xf0\x9f", "\x98", "\x80" "b"}, "a 😀 b"},
      {{ESC, "[1;5", "A"}, "Ctrl+Haut"},
      {{ESC, "\r"}, "Alt+Entree"},
      {{ESC "[20", "0~l1\r\n", "l2" ESC "[2", "01~x"}, "Collage(l1\xe2\x90\x8d\xe2\x90\x8al2) x"},
      {{ESC "[<0;1", "0;5M"}, "Souris(Appui Gauche 9,4)"},
  };
  for (const auto& c : cas) {
    std::string tampon;
    std::vector<EvenementTerminal> recus;
    std::string nom;
    for (const auto& lecture : c.lectures) {
      tampon += lecture;
      nom += "[" + controles_visibles(lecture, false) + "]";
      Decodage d = decoder_evenements(tampon, false);
      recus.insert(recus.end(), d.evenements.begin(), d.evenements.end());
      tampon.erase(0, d.consommes);
    }
    EXPECT_EQ(decrire(recus), c.attendu) << nom;
    EXPECT_EQ(tampon, "") << nom;
  }
}

TEST(Touches, LeDecoupageDesLecturesNeChangeRien) {
  // Whatever the reads' boundaries, the reader gets the events of the whole
  // input: an incomplete sequence waits instead of being guessed. Inputs are
  // drawn from the pieces that make sequences, so that most are near misses.
  const std::string morceaux[] = {ESC, "[", "O", "<", "1", "2", "0", ";", "5", "~", "A", "M", "m", "u", "q",
                                  "\r", "\x7f", "\xc3", "\xa9", "\xe6\x97", "\xf0", "\x9f", "\xff", " ",
                                  ESC "[200~", ESC "[201~", ESC "[<0;3;4"};
  std::uint32_t graine = 12345;
  auto hasard = [&](std::uint32_t n) {
    graine = graine * 1103515245u + 12345u;
    return (graine >> 16) % n;
  };
  for (int essai = 0; essai < 2000; ++essai) {
    std::string entree;
    for (std::uint32_t i = 0, n = 1 + hasard(12); i < n; ++i) entree += morceaux[hasard(std::size(morceaux))];
    std::vector<std::size_t> coupures;
    for (std::uint32_t i = 0, n = hasard(4); i < n; ++i) coupures.push_back(hasard(entree.size() + 1));
    std::sort(coupures.begin(), coupures.end());
    coupures.push_back(entree.size());

    std::string tampon;
    std::vector<EvenementTerminal> recus;
    std::size_t debut = 0;
    for (std::size_t coupure : coupures) {
      tampon += entree.substr(debut, coupure - debut);
      debut = coupure;
      Decodage d = decoder_evenements(tampon, false);
      ASSERT_LE(d.consommes, tampon.size());
      recus.insert(recus.end(), d.evenements.begin(), d.evenements.end());
      tampon.erase(0, d.consommes);
    }
    Decodage fin = decoder_evenements(tampon, true);
    recus.insert(recus.end(), fin.evenements.begin(), fin.evenements.end());

    Decodage entier = decoder_evenements(entree, true);
    EXPECT_EQ(decrire(recus), decrire(entier.evenements)) << controles_visibles(entree, false);
    EXPECT_EQ(fin.consommes + (entree.size() - tampon.size()), entier.consommes) << controles_visibles(entree, false);
  }
}
