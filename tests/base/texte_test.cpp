#include "base/texte.hpp"

#include <gtest/gtest.h>
#include <utf8proc.h>

TEST(Texte, DecodageRemplaceLesSequencesInvalides) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  const Cas cas[] = {
      {"abc", "abc"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                  // cut at the end
      {"\xE2\x82", "\xEF\xBF\xBD"},              // cut at the end
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD"},          // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cas) EXPECT_EQ(utf8_valide(c.entree), c.attendu) << c.entree;
  EXPECT_TRUE(est_utf8_valide("\xEF\xBF\xBD"));
  EXPECT_FALSE(est_utf8_valide("\xC3"));
}

TEST(Texte, CaracteresEtColonnes) {
  EXPECT_EQ(nombre_caracteres("été"), 3u);
  // Characters as the decoder reads them, whatever lies on either side of
  // a run of ASCII (an invalid byte counts as one replaced character).
  std::vector<std::string> textes = {"0123456789abcdef", "0123456é89abcdefghij", "\xff" "abcdefghijk\xC3",
                                     "\xE2\x82" "abcdefgh\xF0\x9F\x98\x80" "abcdefgh"};
  textes.emplace_back(1000, 'a').append("日本");
  for (const auto& texte : textes) {
    std::size_t attendu = 0;
    for (std::size_t i = 0; i < texte.size(); i += lire_caractere(texte, i).longueur) ++attendu;
    EXPECT_EQ(nombre_caracteres(texte), attendu) << texte;
  }
  EXPECT_EQ(premiers_caracteres("été!", 2), "ét");
  EXPECT_EQ(coupure_octets("été", 2), 2u);  // "é" is two bytes
  EXPECT_EQ(coupure_octets("été", 1), 0u);
  EXPECT_EQ(largeur_affichage("abc"), 3);
  EXPECT_EQ(largeur_affichage("日本"), 4);
  EXPECT_EQ(largeur_affichage("e\xCC\x81"), 1);  // combining acute
  EXPECT_EQ(largeur_affichage("─❯"), 2);
  EXPECT_EQ(largeur_affichage("\x1b"), 0);
}

TEST(Texte, RognageUnicode) {
  EXPECT_EQ(rogner("\xC2\xA0 x y\xE3\x80\x80\n"), "x y");
  EXPECT_EQ(rogner("   "), "");
}

TEST(Texte, MotsEntreEspacesUnicode) {
  struct Cas {
    std::string entree;
    std::vector<std::string_view> attendu;
  };
  const Cas cas[] = {
      {"", {}},
      {" \t ", {}},
      {"git status", {"git", "status"}},
      {"  a\xC2\xA0\xC2\xA0" "b\xE3\x80\x80" "c  ", {"a", "b", "c"}},
      {"x\xFFy z", {"x\xFFy", "z"}},  // an invalid byte is no space
  };
  for (const auto& k : cas) EXPECT_EQ(decouper_mots(k.entree), k.attendu) << k.entree;
}

TEST(Texte, LettresEtChiffresDeToutesLesEcritures) {
  for (char32_t c : {U'a', U'Z', U'7', U'é', U'ж', U'日', U'٣', U'Ⅻ'}) EXPECT_TRUE(lettre_ou_chiffre(c)) << int(c);
  for (char32_t c : {U'-', U'_', U' ', U'\u00A0', U'€', U'\u0301', U'\x1b'}) EXPECT_FALSE(lettre_ou_chiffre(c)) << int(c);
}

TEST(Texte, ControlesRendusVisibles) {
  EXPECT_EQ(controles_visibles("a\x1b[2Jb", false), "a\xE2\x90\x9B[2Jb");
  EXPECT_EQ(controles_visibles("l1\nl2\t\r", true), "l1\nl2\t\xE2\x90\x8D");
  EXPECT_EQ(controles_visibles("x\xC2\x9B" "1m", true), "x\xEF\xBF\xBD" "1m");
}

namespace {

// The plain forms of the scans that texte.cpp speeds up: decode every
// character from the start.
bool utf8_valide_reference(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto l = lire_caractere(s, i);
    if (l.c == 0xFFFD && !(l.longueur == 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) return false;
    i += l.longueur;
  }
  return true;
}

std::string_view rogner_reference(std::string_view s) {
  std::size_t debut = 0;
  while (debut < s.size()) {
    auto l = lire_caractere(s, debut);
    if (!est_espace_unicode(l.c)) break;
    debut += l.longueur;
  }
  std::size_t fin = debut;
  for (std::size_t i = debut; i < s.size();) {
    auto l = lire_caractere(s, i);
    i += l.longueur;
    if (!est_espace_unicode(l.c)) fin = i;
  }
  return s.substr(debut, fin - debut);
}

// Character by character: each one lowered by the Unicode tables, an
// invalid sequence giving U+FFFD.
std::string minuscules_reference(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    auto l = lire_caractere(s, i);
    ajouter_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(l.c))));
    i += l.longueur;
  }
  return out;
}

// Character by character, as `controles_visibles` is specified.
std::string controles_visibles_reference(std::string_view s, bool garder) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    auto l = lire_caractere(s, i);
    if (garder && (l.c == '\n' || l.c == '\t'))
      out += static_cast<char>(l.c);
    else if (l.c == 0xFFFD || caractere_visible(l.c) != l.c)
      ajouter_utf8(out, caractere_visible(l.c));
    else
      out.append(s.substr(i, l.longueur));
    i += l.longueur;
  }
  return out;
}

}  // namespace

// Random texts made of ASCII, blanks (ASCII and not), valid and broken
// sequences: the fast scans agree with the plain ones on every one.
TEST(Texte, ParcoursRapidesCommeLesParcoursSimples) {
  const std::string morceaux[] = {"a",  "bcdefghij", " ",    "\t",   "\n",       "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8",
                                  "é",  "\xF0\x9F\x98\x80", "\xC3", "\x80",  "\xBF\xBD", "\xEF\xBF\xBD", "\xE2\x80",  "\xFF",
                                  "\x1b", "\x7f",    "\xC2\x9B", "\xED\xA0\x80", "\xC0\xAF"};
  std::uint32_t graine = 12345;
  auto hasard = [&] { return graine = graine * 1103515245u + 12345u, (graine >> 16) & 0x7FFF; };
  for (int n = 0; n < 20000; ++n) {
    std::string t;
    const int longueur = static_cast<int>(hasard() % 12);
    for (int i = 0; i < longueur; ++i) t += morceaux[hasard() % std::size(morceaux)];
    ASSERT_EQ(est_utf8_valide(t), utf8_valide_reference(t)) << controles_visibles(utf8_valide(t), false);
    ASSERT_EQ(rogner(t), rogner_reference(t)) << controles_visibles(utf8_valide(t), false);
    ASSERT_EQ(minuscules(t), minuscules_reference(t)) << controles_visibles(utf8_valide(t), false);
    for (bool garder : {false, true}) {
      ASSERT_EQ(controles_visibles(t, garder), controles_visibles_reference(t, garder))
          << controles_visibles(utf8_valide(t), false);
      // Added after a text already there, which stays as it was.
      std::string suite = "déjà\n";
      ajouter_controles_visibles(suite, t, garder);
      ASSERT_EQ(suite, "déjà\n" + controles_visibles_reference(t, garder)) << controles_visibles(utf8_valide(t), false);
    }
  }
}

// The scans that skip eight bytes at a time, or a two-byte character at
// once: every byte value at every place of a block, every pair of bytes
// between ASCII runs, give what the plain scans give.
TEST(Texte, ParcoursRapidesOctetParOctet) {
  for (int octet = 0; octet < 256; ++octet) {
    for (std::size_t place = 0; place < 24; ++place) {
      std::string t(24, 'x');
      t[place] = static_cast<char>(octet);
      ASSERT_EQ(est_utf8_valide(t), utf8_valide_reference(t)) << octet << " en " << place;
      ASSERT_EQ(minuscules(t), minuscules_reference(t)) << octet << " en " << place;
      for (bool garder : {false, true})
        ASSERT_EQ(controles_visibles(t, garder), controles_visibles_reference(t, garder)) << octet << " en " << place;
    }
  }
  for (int premier = 0x80; premier < 256; ++premier) {
    for (int second = 0; second < 256; ++second) {
      const std::string t = std::string(9, 'a') + static_cast<char>(premier) + static_cast<char>(second) + "bcdefghij";
      ASSERT_EQ(est_utf8_valide(t), utf8_valide_reference(t)) << premier << " " << second;
      ASSERT_EQ(controles_visibles(t, true), controles_visibles_reference(t, true)) << premier << " " << second;
      ASSERT_EQ(minuscules(t), minuscules_reference(t)) << premier << " " << second;
      const std::string fin = std::string(9, 'a') + static_cast<char>(premier);
      ASSERT_EQ(est_utf8_valide(fin), utf8_valide_reference(fin)) << premier << " en fin";
    }
  }
}

TEST(Texte, Minuscules) {
  EXPECT_EQ(minuscules("CAT .ENV"), "cat .env");
  EXPECT_EQ(minuscules("Écrire À ÇA"), "écrire à ça");
  EXPECT_EQ(minuscules("\xE2\x84\xAA\xC4\xB0" "D_RSA"), "kid_rsa");  // the Kelvin sign, the dotted capital I
  EXPECT_EQ(minuscules("A\xFF\xFE" "B\xC3"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(minuscules(""), "");
}

TEST(Texte, ControlesVisiblesSurUnLongTexte) {
  const std::string ascii(1000, 'a');
  EXPECT_EQ(controles_visibles(ascii + "\x1b" + ascii + "\x7f\n", true), ascii + "\xE2\x90\x9B" + ascii + "\xE2\x90\xA1\n");
  EXPECT_EQ(controles_visibles("~\x7f", false), "~\xE2\x90\xA1");
  // Long texts where invalid bytes, sequences or controls come back every
  // few bytes, at every offset of the eight-byte words.
  for (const std::string motif : {"pwsh -no \"\xff\xfe ", "\\\n", "a\xC3\xA9\x80", "\xE2\x82\xAC\x1b[0m\xC3", "\xF0\x9F"})
    for (std::size_t decalage = 0; decalage < 8; ++decalage) {
      std::string t(decalage, 'x');
      while (t.size() < 5000) t += motif;
      for (bool garder : {false, true}) EXPECT_EQ(controles_visibles(t, garder), controles_visibles_reference(t, garder));
    }
}

TEST(Texte, SequencesDEchappementRetirees) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  const Cas cas[] = {
      {"\x1b[32m+ nouveau\x1b[0m", "+ nouveau"},
      {"a\x1b[2Jb", "ab"},
      {"\x1b]0;titre\x07reste", "itre\x07reste"},  // up to the first letter only
      {"été \x1b[1mgras", "été gras"},
      {"fin\x1b[", "fin"},  // cut sequence: dropped to the end
      {"sans rien", "sans rien"},
  };
  for (const auto& c : cas) EXPECT_EQ(nettoyer_controle(c.entree), c.attendu) << c.entree;
}

TEST(Texte, LargeurVisibleEtCoupe) {
  struct Cas {
    std::string ligne;
    int colonnes;
    int largeur;          // largeur_visible of the line
    std::string coupee;   // couper_visible to `colonnes`
  };
  const Cas cas[] = {
      {"abc", 5, 3, "abc"},
      {"abcdef", 3, 6, "abc"},
      {"\x1b[1mabc\x1b[0m", 2, 3, "\x1b[1mab\x1b[0m"},
      {"\x1b[1mab\x1b[0m", 2, 2, "\x1b[1mab\x1b[0m"},
      {"a界b", 2, 4, "a"},
      {"a界b", 3, 4, "a界"},
      {"\x1b[38;2;1;2;3m界界\x1b[0m", 3, 4, "\x1b[38;2;1;2;3m界\x1b[0m"},
      {"e\xCC\x81t\xC3\xA9", 2, 3, "e\xCC\x81t"},  // a combining mark takes no column
      {"ab\x1b[3", 5, 2, "ab\x1b[3"},              // an unended sequence counts nothing
      {"", 0, 0, ""},
      {"x", 0, 1, ""},
  };
  for (const auto& k : cas) {
    EXPECT_EQ(largeur_visible(k.ligne), k.largeur) << k.ligne;
    EXPECT_EQ(couper_visible(k.ligne, k.colonnes), k.coupee) << k.ligne;
    EXPECT_LE(largeur_visible(couper_visible(k.ligne, k.colonnes)), k.colonnes) << k.ligne;
  }
}

TEST(Texte, BidiRendusVisibles) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  const Cas cas[] = {
      {"rm \xE2\x80\xAE" "fr-", "rm <U+202E>fr-"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "<U+202A><U+202B><U+202C><U+202D>"},
      {"\xE2\x81\xA6x\xE2\x81\xA9", "<U+2066>x<U+2069>"},
      {"\xE2\x80\xA9\xE2\x81\xAA", "\xE2\x80\xA9\xE2\x81\xAA"},  // U+2029 and U+206A are not overrides
      {"été", "été"},
  };
  for (const auto& k : cas) EXPECT_EQ(bidi_visibles(k.entree), k.attendu) << k.entree;
}

// The byte sets stand in for find_first_of and find_first_not_of where the
// judgement scans lines: the same answer at every position, for sets and
// texts with bytes outside ASCII and NUL (a signed char used as an index
// would read before the table).
TEST(Texte, EnsemblesDOctetsCommeFindFirstOf) {
  using namespace std::string_literals;
  const std::string ensembles[] = {" \t\r\n;|&()<>'\"`=,", "*?[", ""s, "\xE9\xFF"s, "a\0b"s};
  const std::string textes[] = {"",        "ls -la src/a.c; cat .env",  "  ;;  ", "\xC3\xA9t\xC3\xA9 *x?",
                                "a\0b c"s, "\xFF\xE9\x80 ab", "[[:a:]]"};
  for (const auto& liste : ensembles) {
    const Octets e(liste);
    for (const auto& t : textes) {
      const std::string_view v(t);
      for (std::size_t debut = 0; debut <= t.size() + 1; ++debut) {
        EXPECT_EQ(premier_parmi(v, e, debut), v.find_first_of(liste, debut)) << t << " @" << debut;
        EXPECT_EQ(premier_hors(v, e, debut), v.find_first_not_of(liste, debut)) << t << " @" << debut;
      }
      EXPECT_EQ(contient_parmi(v, e), v.find_first_of(liste) != std::string_view::npos);
    }
  }
}
