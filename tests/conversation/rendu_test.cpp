#include "conversation/rendu.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/texte.hpp"
#include "commun/sortie_capturee.hpp"

namespace {

const std::string F = "\x1b[0m";   // reset
const std::string G = "\x1b[1m";   // bold
const std::string D = "\x1b[2m";   // dim
const std::string It = "\x1b[3m";  // italic
const std::string I = couleur_info();
const std::string A = couleur_accent();
const std::string M = I + "\xE2\x97\x8F" + F + " ";  // the block marker with colours
const std::string Mp = "\xE2\x97\x8F ";              // and without

std::string repete(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// One step of a turn: an answer piece, or a flush (with or without reset).
struct Etape {
  enum Genre { Pousser, Vider, ViderReinit } genre;
  std::string texte;
};
Etape p(std::string t) { return {Etape::Pousser, std::move(t)}; }
const Etape vider{Etape::Vider, ""};
const Etape reinit{Etape::ViderReinit, ""};

// The "texte" of each JSON line of an output, read by the general reader.
std::vector<std::string> textes_json(const std::string& sortie) {
  std::vector<std::string> textes;
  std::size_t debut = 0;
  for (auto fin = sortie.find('\n'); fin != std::string::npos; debut = fin + 1, fin = sortie.find('\n', debut)) {
    const auto ligne = nlohmann::json::parse(sortie.substr(debut, fin - debut), nullptr, false);
    if (ligne.is_discarded() || ligne.value("type", "") != "texte") {
      textes.push_back("<illisible>");
      continue;
    }
    textes.push_back(ligne.value("texte", "<absent>"));
  }
  if (debut != sortie.size()) textes.push_back("<ligne inachevée>");
  return textes;
}

void jouer(RenduFlux& r, const std::vector<Etape>& etapes) {
  for (const auto& e : etapes) {
    if (e.genre == Etape::Pousser)
      pousser_texte_flux(r, e.texte);
    else
      vider_texte_flux(r, e.genre == Etape::ViderReinit);
  }
}

}  // namespace

TEST(Rendu, MarkdownEnLigne) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  const Cas cas[] = {
      {"a `code` b", "a " + A + "code" + F + " b"},
      {"``", A + F},
      {"un ` seul *x*", "un ` seul " + It + "x" + F},
      {"**gras _it_ fin**", G + "gras " + It + "it" + F + " fin" + F},
      {"__a__", G + "a" + F},
      {"****", "****"},
      {"** sans fin", "** sans fin"},
      {"**", "**"},
      {"snake_case_name", "snake_case_name"},
      {"\xC3\xA9_x_", "\xC3\xA9_x_"},  // after a letter of another alphabet
      {"2*3*4", "2*3*4"},
      {"* puce", "* puce"},
      {"_it_ et *it*", It + "it" + F + " et " + It + "it" + F},
      {"x **", "x **"},
      {"[lien](https://x.fr) fin", I + "lien" + F + " " + D + "(https://x.fr)" + F + " fin"},
      {"[pas un lien] (x)", "[pas un lien] (x)"},
      {"[a](b", "[a](b"},
      {"[a [b](c) [d", I + "a [b" + F + " " + D + "(c)" + F + " [d"},
      {"[x [y](z [w", "[x [y](z [w"},
      {"\xFF*a*", "\xFF" + It + "a" + F},  // stray bytes are copied as they are
  };
  for (const auto& c : cas) EXPECT_EQ(rendre_markdown_ligne(c.entree), c.attendu) << c.entree;
}

TEST(Rendu, TexteEnFlux) {
  struct Cas {
    const char* nom;
    bool couleurs;
    std::vector<Etape> etapes;
    std::string attendu;
  };
  const std::vector<Cas> cas = {
      {"mot coupé en deux", false, {p("Bon"), p("jour\nsui"), p("te"), reinit}, "\n" + Mp + "Bonjour\n  suite\n"},
      {"caractère coupé", false, {p("caf\xC3"), p("\xA9\n")}, "\n" + Mp + "caf\xC3\xA9\n"},
      {"fins de ligne CR LF", false, {p("a\r\nb\r\n")}, "\n" + Mp + "a\n  b\n"},
      {"lignes vides", false, {p("\n  \nx\n\ny\n")}, "\n" + Mp + "x\n  \n  y\n"},
      {"sans couleurs le Markdown reste", false, {p("# Titre\n**gras**\n```py\n- a\n")},
       "\n" + Mp + "# Titre\n  **gras**\n  ```py\n  - a\n"},
      {"titre", true, {p("# Titre `x`\n####### non\n")},
       "\n" + M + G + I + "Titre " + A + "x" + F + F + "\n  ####### non\n"},
      {"bloc sans langue", true, {p("```\ncode\n```\nfin\n")}, "\n\n" + M + A + "  code" + F + "\n  fin\n"},
      {"bloc avec langue", true, {p("```json\n  {\"a\": 1}\n```\n")},
       "\n" + M + D + "json" + F + "\n  " + A + "    {\"a\": 1}" + F + "\n"},
      {"listes", true, {p("- un\n  * deux\n1. trois\n3.5 kg\na. b\n2. \n")},
       "\n" + M + I + "\xE2\x80\xA2" + F + " un\n" +  //
           "  " + "  " + I + "\xE2\x80\xA2" + F + " deux\n" +  //
           "  " + I + "1." + F + " trois\n" +                  //
           "  3.5 kg\n" +                                      //
           "  a. b\n" +                                        //
           "  " + I + "2." + F + " \n"},
      {"citation et règle", true, {p("> cite **g**\n  ---\n")},
       "\n" + M + D + "\xE2\x94\x82" + F + " " + It + "cite " + G + "g" + F + F + "\n" +  //
           "  " + D + repete("\xE2\x94\x80", 40) + F + "\n"},
      {"tableau", true, {p("| a | b |\n|---|---|\n")},
       "\n" + M + D + "\xE2\x94\x82" + F + " a " + D + "\xE2\x94\x82" + F + " b " + D + "\xE2\x94\x82" + F + "\n" +
           "  " + D + repete("\xE2\x94\x80", 9) + F + "\n"},
      {"échappements de l'hôte", false, {p("a\x1b[2Jb\x07\n")}, "\n" + Mp + "a\xE2\x90\x9B[2Jb\xE2\x90\x87\n"},
      {"échappements de l'hôte en couleurs", true, {p("`\x1b]0;t\x07`\n")},
       "\n" + M + A + "\xE2\x90\x9B]0;t\xE2\x90\x87" + F + "\n"},
      {"vidage sans remise à zéro", false, {p("abc"), vider, p("def\n")}, "\n" + Mp + "abc\n  def\n"},
      {"vidage avec remise à zéro", false, {p("abc"), reinit, p("def\n")}, "\n" + Mp + "abc\n\n" + Mp + "def\n"},
      {"bloc fermé par la remise à zéro", true, {p("```py\nx\n"), reinit, p("y\n")},
       "\n" + M + D + "py" + F + "\n  " + A + "  x" + F + "\n\n" + M + "y\n"},
      {"rien à vider", false, {reinit, vider}, ""},
  };
  for (const auto& k : cas) {
    SortieCapturee c;
    auto a = c.affichage(false, k.couleurs);
    RenduFlux r{{}, a};
    jouer(r, k.etapes);
    EXPECT_EQ(c->sortie, k.attendu) << k.nom;
    EXPECT_EQ(c->erreur, "") << k.nom;
  }
}

TEST(Rendu, LignesJson) {
  SortieCapturee c;
  auto a = c.affichage(false, false);
  a.json = true;
  RenduFlux r{{}, a};
  jouer(r, {p("\n  \nun \"deux\"\n"), p("\n\x1b[1mtr"), p("ois"), reinit, p("\n")});
  // Blank lines before the block are dropped, later ones kept; the host's
  // text is written unchanged (JSON escapes it); no marker, no prefix.
  EXPECT_EQ(c->sortie,
            "{\"texte\":\"un \\\"deux\\\"\",\"type\":\"texte\"}\n"
            "{\"texte\":\"\",\"type\":\"texte\"}\n"
            "{\"texte\":\"\\u001b[1mtrois\",\"type\":\"texte\"}\n");
  EXPECT_EQ(c->erreur, "");
}

TEST(Rendu, AuDessusDeLaZoneEnLigne) {
  SortieCapturee c;
  auto a = c.affichage(true, false);
  a.etat_en_ligne->etat.zone_visible = true;
  RenduFlux r{{}, a};
  pousser_texte_flux(r, "a\nb\n");
  // Each piece goes between the erase and the redrawn zone.
  const std::string debut = "\x1b[?2026h\x1b[?25l";
  const std::string zone_effacee = "\r\x1b[J";
  const std::string effacee_plus_haut = "\x1b[2A\r\x1b[J";  // the cursor on the input line
  const std::string s = c->sortie;
  EXPECT_TRUE(s.starts_with(debut + zone_effacee + "\r\n")) << s;
  EXPECT_NE(s.find(debut + effacee_plus_haut + Mp + "a\r\n"), std::string::npos) << s;
  EXPECT_NE(s.find(debut + effacee_plus_haut + "  b\r\n"), std::string::npos) << s;
  EXPECT_TRUE(s.ends_with("\x1b[?25h\x1b[?2026l")) << s;
}

// A line of any length comes out the same whatever the pieces it arrives
// in: one piece, pieces cutting characters and CR LF pairs, a line of a
// megabyte in the small pieces a host sends.
TEST(Rendu, LesMorceauxNeChangentPasLesLignes) {
  std::string longue;
  for (int i = 0; longue.size() < (1u << 20); ++i) longue += i % 5 ? "abcdefgh+/" : "é`x`\x1b_";
  const std::string texte = "\n# Titre\n" + longue + "\r\nsuite **g**\n\n```py\ncode\n```\n" + longue + "\nfin";
  enum class Mode { Simple, Couleurs, Json };
  auto rendre = [&](Mode mode, std::size_t taille) {
    SortieCapturee c;
    auto a = c.affichage(false, mode == Mode::Couleurs);
    a.json = mode == Mode::Json;
    RenduFlux r{{}, a};
    for (std::size_t i = 0; i < texte.size(); i += taille)
      pousser_texte_flux(r, std::string_view(texte).substr(i, taille));
    vider_texte_flux(r, true);
    return c->sortie;
  };
  for (auto mode : {Mode::Simple, Mode::Couleurs, Mode::Json}) {
    const std::string entier = rendre(mode, texte.size());
    for (std::size_t taille : {1u, 2u, 7u, 64u, 4096u, 1u << 19})
      EXPECT_EQ(rendre(mode, taille), entier) << static_cast<int>(mode) << " par " << taille;
  }
  // And it is the line itself, once, with control characters shown; in
  // JSON, each line read back is the line sent.
  const std::string visible = controles_visibles(longue, true);
  EXPECT_EQ(rendre(Mode::Simple, 64), "\n" + Mp + "# Titre\n  " + visible + "\n  suite **g**\n  \n  ```py\n  code\n  ```\n  " +
                                           visible + "\n  fin\n");
  EXPECT_EQ(textes_json(rendre(Mode::Json, 64)),
            (std::vector<std::string>{"# Titre", longue, "suite **g**", "", "```py", "code", "```", longue, "fin"}));
}

// The lines one piece completes leave in one write when nothing is drawn
// under them; a long line leaves in bounded pieces (it is never copied
// whole), cut between characters, with the same bytes as a whole line.
TEST(Rendu, LignesGroupeesEtLongueLigneEnMorceaux) {
  for (bool json : {false, true}) {
    SortieCapturee c;
    auto a = c.affichage(false, false);
    a.json = json;
    RenduFlux r{{}, a};
    pousser_texte_flux(r, "a\nb\nc\nsuite");
    EXPECT_EQ(c->ecritures, 1u) << json;
    EXPECT_EQ(c->sortie, json ? "{\"texte\":\"a\",\"type\":\"texte\"}\n{\"texte\":\"b\",\"type\":\"texte\"}\n"
                                "{\"texte\":\"c\",\"type\":\"texte\"}\n"
                              : "\n" + Mp + "a\n  b\n  c\n");
  }
  // Around the place of each cut: a three-byte character, a C1 control,
  // a run of stray continuation bytes, at every offset of the cut.
  const std::string autour[] = {"\xE2\x82\xAC", "\xC2\x9B", "\x80\x80\x80\x80\x80", "\xF0\x9F\x98\x80"};
  for (const auto& motif : autour) {
    for (std::size_t decalage = 0; decalage < 5; ++decalage) {
      std::string ligne;
      while (ligne.size() < (1u << 20)) {
        ligne.append(64 * 1024 - decalage - (ligne.empty() ? 0 : motif.size()), 'x');
        ligne += motif;
      }
      ligne += "\x1b[2J fin";
      for (bool json : {false, true}) {
        SortieCapturee c;
        auto a = c.affichage(false, false);
        a.json = json;
        RenduFlux r{{}, a};
        pousser_texte_flux(r, "debut\n");
        for (std::size_t i = 0; i < ligne.size(); i += 100000)
          pousser_texte_flux(r, std::string_view(ligne).substr(i, 100000));
        pousser_texte_flux(r, "\nreste");
        vider_texte_flux(r, true);
        if (json)
          EXPECT_EQ(textes_json(c->sortie), (std::vector<std::string>{"debut", utf8_valide(ligne), "reste"}))
              << decalage;
        else
          EXPECT_EQ(c->sortie, "\n" + Mp + "debut\n  " + controles_visibles(ligne, true) + "\n  reste\n") << decalage;
        if (est_utf8_valide(ligne))
          EXPECT_LT(c->plus_grande, 256u * 1024) << json << " " << decalage << " : written in pieces";
      }
    }
  }
}
