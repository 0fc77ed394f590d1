// The inline zone: its rows for given states, cut to the width, and what
// reaches the terminal when it is drawn, redrawn and printed above.
#include "affichage/zone.hpp"

#include <gtest/gtest.h>

#include "affichage/activite.hpp"
#include "affichage/editeur.hpp"
#include "base/texte.hpp"
#include "commun/sortie_capturee.hpp"
#include "commun/terminal_virtuel.hpp"
#include "local/console.hpp"

namespace {

const std::string kFin = "\x1b[0m";
const std::string kAttenue = "\x1b[2m";

std::string regle(int largeur) {
  std::string s = kAttenue;
  for (int i = 0; i < largeur; ++i) s += "─";
  return s + kFin;
}

std::string invite(bool riches) { return couleur_marque() + (riches ? "❯" : ">") + kFin + " "; }

EtatEnLigne etat_avec(std::u32string texte, std::size_t curseur) {
  EtatEnLigne e;
  e.editeur.texte = std::move(texte);
  e.editeur.curseur = curseur;
  e.editeur.suggestion = 1;
  return e;
}

std::string gris() { return couleur_avant_plan({150, 150, 150}); }

}  // namespace

TEST(Zone, LignesDeSaisie) {
  struct Cas {
    std::string nom;
    EtatEnLigne etat;
    int largeur;
    std::vector<std::string> saisie;  // the lines between the two rules
    std::size_t ligne_curseur;
    int colonne_curseur;
  };
  std::vector<Cas> cas;
  cas.push_back({"vide : indice", etat_avec(U"", 0), 60,
                 {invite(false) + kAttenue + "Essaie \"explique ce dossier\"" + kFin}, 1, 2});
  {
    auto e = etat_avec(U"", 0);
    e.editeur.suggestion = 4;
    cas.push_back({"indice coupé à largeur - 3", std::move(e), 20,
                   {invite(false) + kAttenue + "Essaie \"cherche o" + kFin}, 1, 2});
  }
  cas.push_back({"texte court", etat_avec(U"bonjour", 3), 60, {invite(false) + "bonjour"}, 1, 5});
  cas.push_back({"texte qui remplit la largeur", etat_avec(std::u32string(18, U'x'), 18), 20,
                 {invite(false) + std::string(18, 'x'), "  "}, 2, 2});
  cas.push_back({"large qui passe à la ligne", etat_avec(std::u32string(17, U'a') + U"界b", 19), 20,
                 {invite(false) + std::string(17, 'a'), "  界b"}, 2, 5});
  cas.push_back({"saut de ligne, curseur dessus", etat_avec(U"ab\ncd", 2), 60,
                 {invite(false) + "ab", "  cd"}, 1, 4});
  cas.push_back({"contrôles montrés, jamais bruts", etat_avec(U"a\x1b[2Jb\tc", 7), 60,
                 {invite(false) + "a␛[2Jb␉c"}, 1, 9});
  {
    auto e = etat_avec(U"voir [Texte collé #1 +4 lignes] ok", 0);
    e.editeur.collages.push_back(Collage{"1\n2\n3\n4\n"});
    cas.push_back({"étiquette de collage inversée", std::move(e), 60,
                   {invite(false) + "voir \x1b[7m[Texte collé #1 +4 lignes]\x1b[27m ok"}, 1, 2});
  }
  for (const auto& k : cas) {
    const auto d = dessiner_saisie(k.etat, k.largeur, false);
    ASSERT_GE(d.lignes.size(), 3u) << k.nom;
    EXPECT_EQ(d.lignes.front(), regle(k.largeur)) << k.nom;
    const std::vector<std::string> saisie(d.lignes.begin() + 1, d.lignes.begin() + 1 + static_cast<long>(k.saisie.size()));
    EXPECT_EQ(saisie, k.saisie) << k.nom;
    EXPECT_EQ(d.lignes[1 + k.saisie.size()], regle(k.largeur)) << k.nom;
    EXPECT_EQ(d.ligne_curseur, k.ligne_curseur) << k.nom;
    EXPECT_EQ(d.colonne_curseur, k.colonne_curseur) << k.nom;
  }
}

TEST(Zone, LigneDeStatut) {
  struct Cas {
    std::string nom;
    EtatEnLigne etat;
    int largeur;
    bool riches;
    std::vector<std::string> statut;
  };
  std::vector<Cas> cas;
  auto avec_mode = [](std::string mode, std::uint64_t attente, bool distance) {
    auto e = etat_avec(U"x", 1);
    e.mode_affiche = std::pair{std::move(mode), std::string("\x1b[38;5;1m")};
    e.en_attente = attente;
    e.marque_distance = distance;
    return e;
  };
  cas.push_back({"sans mode", etat_avec(U"x", 1), 79, false,
                 {gris() + "? pour l'aide · maj+tab pour changer de mode" + kFin}});
  cas.push_back({"manuel", avec_mode("manuel", 0, false), 79, true,
                 {"\x1b[38;5;1m? pour l'aide · maj+tab pour changer de mode" + kFin}});
  cas.push_back({"accepter, riche", avec_mode("accepter_modifications", 2, false), 79, true,
                 {"\x1b[38;5;1m⏵⏵ modifications acceptées (maj+tab pour changer) · 2 en attente" + kFin}});
  cas.push_back({"plan, simple, étroit", avec_mode("plan", 0, false), 25, false,
                 {"\x1b[38;5;1m|| mode plan (maj+tab)" + kFin}});
  cas.push_back({"auto, distance", avec_mode("auto", 0, true), 79, true,
                 {"\x1b[38;5;1m◉ mode auto activé (maj+tab pour changer) · ◉ contrôle à distance" + kFin}});
  cas.push_back({"distance, étroit : repli", avec_mode("auto", 3, true), 30, true,
                 {"\x1b[38;5;1m◉ mode auto (maj+tab) · ◉" + kFin}});
  cas.push_back({"distance, trop étroit : coupé", avec_mode("accepter_modifications", 0, true), 19, false,
                 {"\x1b[38;5;1m>> modifs acceptées" + kFin}});
  {
    auto e = etat_avec(U"", 0);
    e.editeur.ctrl_c_arme = true;
    cas.push_back({"Ctrl-C armé", std::move(e), 60, false,
                   {couleur_marque() + "  Appuyer a nouveau sur Ctrl-C pour quitter" + kFin}});
  }
  {
    auto e = etat_avec(U"/re", 3);
    e.editeur.selection = 4;  // modulo the three rows
    const std::string r1 = "  /remote-control ouvrir le contrôle à distance (off pour fermer)";
    cas.push_back({"menu", std::move(e), 60, false,
                   {kAttenue + premiers_caracteres(r1, 60) + kFin,
                    "\x1b[1m" + couleur_marque() + "  /retry     renvoyer le dernier message" + kFin,
                    kAttenue + "  /resume    reprendre une conversation de ce dossier" + kFin}});
  }
  {
    auto e = etat_avec(U"", 0);
    e.editeur.recherche = RechercheHistorique{.requete = "gi\x1b", .trouve = 2};
    cas.push_back({"recherche", std::move(e), 120, false,
                   {couleur_marque() + "  recherche dans l'historique : gi␛" + kFin + " " + kAttenue +
                    "(Ctrl+R : plus ancien · Entree garder · Echap annuler)" + kFin}});
  }
  for (const auto& k : cas) {
    const auto d = dessiner_saisie(k.etat, k.largeur, k.riches);
    // Rule, the input line(s), rule, then the status area.
    std::size_t regles = 0, i = 0;
    for (; i < d.lignes.size() && regles < 2; ++i)
      if (d.lignes[i] == regle(k.largeur)) ++regles;
    const std::vector<std::string> statut(d.lignes.begin() + static_cast<long>(i), d.lignes.end());
    EXPECT_EQ(statut, k.statut) << k.nom;
  }
}

TEST(Zone, SelecteurDefileEtCompte) {
  SelecteurListe s{"Reprendre une conversation", {}, 19};
  for (int i = 1; i <= 25; ++i) s.entrees.push_back({"entrée " + std::to_string(i), "desc " + std::to_string(i)});
  const auto d = dessiner_selecteur(s, 60, false);
  ASSERT_EQ(d.lignes.size(), 14u);  // rule, title, 10 rows, rule, hint
  EXPECT_EQ(d.lignes[1], "\x1b[1mReprendre une conversation" + kFin);
  EXPECT_EQ(d.lignes[2], "  entrée 11  " + kAttenue + "desc 11" + kFin);
  const std::string nom = "\x1b[1m" + couleur_marque() + "entrée 20" + kFin;
  EXPECT_EQ(d.lignes[11], couleur_marque() + "›" + kFin + " " + nom + "  " + kAttenue + "desc 20" + kFin);
  EXPECT_EQ(d.ligne_choisie, 11u);
  EXPECT_EQ(d.lignes[13], kAttenue + "  ↑/↓ choisir · Entree valider · Echap annuler · 20/25" + kFin);

  // An empty list: the title between the rules and no row; a description
  // without room is left out.
  const auto vide = dessiner_selecteur(SelecteurListe{"Choisir un mode", {}, 0}, 60, false);
  EXPECT_EQ(vide.lignes.size(), 4u);
  const auto serre = dessiner_selecteur(SelecteurListe{"t", {{"un nom assez long", "d"}}, 0}, 30, false);
  EXPECT_EQ(serre.lignes[2].find("  \x1b[2md"), std::string::npos) << serre.lignes[2];
}

TEST(Zone, AucuneLigneNeDepasseLaLargeur) {
  // States whose rows overflow unless cut: a long tool label, wide
  // characters in a title, a long picker entry, a narrow terminal.
  std::vector<EtatEnLigne> etats;
  {
    auto e = etat_avec(std::u32string(300, U'界'), 300);
    e.texte_activite = "Outil " + std::string(200, 'o');
    e.avis_affiche = "mise à jour prête";
    etats.push_back(std::move(e));
  }
  {
    auto e = etat_avec(U"", 0);
    e.selecteur = SelecteurListe{std::string(50, 'T') + "界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界",
                                 {{std::string(200, 'n'), "界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界"}}, 0};
    etats.push_back(std::move(e));
  }
  {
    auto e = etat_avec(U"", 0);
    e.texte_activite = "Reflexion";
    e.question_en_attente = QuestionConfirmation{"Exécuter " + std::string(100, 'x'), "界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界",
                                                 {"界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界界"}, std::nullopt, "界界界界界界界界界界界界界界界界界界界界界界界界界"};
    etats.push_back(std::move(e));
  }
  for (int largeur : {1, 5, 14, 19, 59, 119}) {
    for (std::size_t i = 0; i < etats.size(); ++i) {
      for (bool riches : {false, true}) {
        const auto z = composer_zone(etats[i], largeur, riches);
        for (const auto& l : z.lignes)
          EXPECT_LE(largeur_visible(l), largeur) << "état " << i << ", largeur " << largeur << " : " << l;
      }
    }
  }
}

TEST(Zone, LargeurDuTerminal) {
  EXPECT_EQ(largeur_zone_selon(std::nullopt), 79);
  EXPECT_EQ(largeur_zone_selon(120), 119);
  EXPECT_EQ(largeur_zone_selon(60), 59);
  EXPECT_EQ(largeur_zone_selon(20), 19);
  // Narrower terminals: the zone is laid out for their real width, so that
  // none of its rows wraps.
  EXPECT_EQ(largeur_zone_selon(15), 14);
  EXPECT_EQ(largeur_zone_selon(5), 4);
  EXPECT_EQ(largeur_zone_selon(1), 1);
  EXPECT_EQ(largeur_zone_selon(0), 1);
}

// How far the erase goes up once the terminal rewrapped a zone drawn for
// 120 columns to a narrower width: each row above the cursor's takes as
// many rows as its visible width needs (escapes take none), and the cursor
// follows its column within its own row.
TEST(Zone, RangeesJusquAuCurseurApresUnRetour) {
  struct Cas {
    const char* nom;
    int colonnes;
    std::uint16_t colonne_curseur;
    std::size_t attendu;
  };
  EtatEnLigne etat;
  const std::string activite = couleur_marque() + std::string(56, 'a') + kFin;  // 56 columns
  etat.lignes_zone = {activite, regle(119), invite(false) + std::string(60, 'x'), regle(119), gris() + "mode" + kFin};
  etat.hauteur_zone = 2;
  const Cas cas[] = {
      {"même largeur", 120, 2, 2},
      {"plus large", 200, 2, 2},
      {"60 colonnes", 60, 2, 1 + 2},
      {"40 colonnes", 40, 2, 2 + 3},
      {"40 colonnes, curseur sur la 2e rangée", 40, 45, 2 + 3 + 1},
      {"un caractère", 1, 0, 56 + 119},
  };
  for (const auto& c : cas) {
    etat.colonne_curseur = c.colonne_curseur;
    EXPECT_EQ(rangees_jusqu_au_curseur(etat, c.colonnes), c.attendu) << c.nom;
  }
  // Nothing known of the screen: the recorded height.
  etat.lignes_zone.clear();
  EXPECT_EQ(rangees_jusqu_au_curseur(etat, 40), 2u);
}

TEST(Zone, JamaisPlusHauteQueLeTerminal) {
  // The slash menu (18 rows in all), the confirmation box and the picker,
  // on terminals of a few rows: the rows from the top that still show the
  // cursor's row are kept, the cursor stays on its own row.
  auto menu = etat_avec(U"/", 1);
  auto question = etat_avec(U"", 0);
  question.question_en_attente = QuestionConfirmation{"Exécuter", "ls", {}, std::nullopt, std::nullopt};
  auto liste = etat_avec(U"", 0);
  SelecteurListe s;
  s.titre = "Choisir";
  for (int i = 0; i < 12; ++i) s.entrees.push_back({"entrée " + std::to_string(i), ""});
  s.choisi = 7;
  liste.selecteur = s;
  for (const EtatEnLigne* e : {&menu, &question, &liste}) {
    const auto entiere = composer_zone(*e, 40, false);
    ASSERT_GT(entiere.lignes.size(), 5u);
    for (std::size_t hauteur : {1u, 2u, 5u}) {
      const auto z = composer_zone(*e, 40, false, hauteur);
      ASSERT_EQ(z.lignes.size(), hauteur);
      ASSERT_LT(z.ligne_curseur, hauteur);
      EXPECT_EQ(z.lignes[z.ligne_curseur], entiere.lignes[entiere.ligne_curseur]) << hauteur;
      EXPECT_EQ(z.colonne_curseur, entiere.colonne_curseur);
      // A window of the whole zone, starting at its top when the cursor allows.
      const std::size_t debut = entiere.ligne_curseur - z.ligne_curseur;
      EXPECT_EQ(debut, entiere.ligne_curseur >= hauteur ? entiere.ligne_curseur + 1 - hauteur : 0u);
      for (std::size_t i = 0; i < hauteur; ++i) EXPECT_EQ(z.lignes[i], entiere.lignes[debut + i]);
    }
    // A terminal tall enough changes nothing.
    EXPECT_EQ(composer_zone(*e, 40, false, entiere.lignes.size()).lignes, entiere.lignes);
  }
}

namespace {

// A captured handle whose zone is shown; the terminal's width is the
// zone's plus one, as the zone reads it.
struct ZoneAffichee {
  SortieCapturee capture;
  Affichage a = capture.affichage(true, true);
  int largeur = largeur_zone();
  TerminalVirtuel terminal{largeur + 1, 40};

  EtatEnLigne& etat() { return a.etat_en_ligne->etat; }
  // Writes what was captured since the last call on the virtual terminal.
  std::string vider() {
    std::string s = std::exchange(capture->sortie, {});
    terminal.ecrire(s);
    return s;
  }
  void montrer() {
    std::lock_guard l(a.etat_en_ligne->verrou);
    etat().zone_visible = true;
    std::string s;
    dessiner_zone_saisie(s, etat());
    etat().sorties->sortie(s);
    vider();
  }
};

// The screen a whole drawing of the state would give after `avant` was
// printed: what a redraw by difference must equal.
std::vector<std::string> ecran_attendu(const std::string& avant, EtatEnLigne etat, int largeur) {
  TerminalVirtuel t(largeur + 1, 40);
  t.ecrire(avant);
  std::string s;
  etat.lignes_zone.clear();
  dessiner_zone_saisie(s, etat);
  t.ecrire(s);
  return t.texte();
}

}  // namespace

TEST(Zone, UneImpressionAuDessusDeLaZone) {
  ZoneAffichee z;
  z.montrer();
  {
    std::lock_guard l(z.a.etat_en_ligne->verrou);
    z.etat().editeur.texte = U"ab\ncd";
    z.etat().editeur.curseur = 5;
  }
  {
    std::lock_guard l(z.a.etat_en_ligne->verrou);
    redessiner(z.etat());
  }
  z.vider();
  const auto hauteur = z.etat().hauteur_zone;
  ASSERT_EQ(hauteur, 3u);  // activity, rule, "ab", "cd": the cursor on "cd"

  ecrire_au_dessus(z.a, "texte");
  const std::string octets = z.capture->sortie;
  const std::string debut = "\x1b[?2026h\x1b[?25l\x1b[3A\r\x1b[Jtexte\r\n";
  EXPECT_EQ(octets.substr(0, debut.size()), debut);
  EXPECT_TRUE(octets.ends_with("\x1b[?25h\x1b[?2026l")) << octets;
  // The zone drawn again under the text, whole, ending on the cursor's line.
  const std::string zone = octets.substr(debut.size(), octets.size() - debut.size() - 16);
  EXPECT_NE(zone.find("ab\r\n  cd"), std::string::npos) << zone;
  z.vider();
  EXPECT_EQ(z.terminal.texte(), ecran_attendu("texte\r\n", z.etat(), z.largeur));

  // Line feeds become CR LF; an empty text writes nothing at all.
  ecrire_au_dessus(z.a, "a\nb\n");
  EXPECT_NE(z.capture->sortie.find("\x1b[Ja\r\nb\r\n"), std::string::npos);
  z.vider();
  ecrire_au_dessus(z.a, "");
  EXPECT_EQ(z.capture->sortie, "");

  // Without the zone the text goes out unchanged.
  {
    std::lock_guard l(z.a.etat_en_ligne->verrou);
    z.etat().zone_visible = false;
  }
  ecrire_au_dessus(z.a, "a\nb");
  EXPECT_EQ(z.capture->sortie, "a\nb");
}

TEST(Zone, RedessinNeReecritQueLesLignesChangees) {
  ZoneAffichee z;
  z.montrer();
  std::string avant;  // nothing printed above the zone
  struct Pas {
    std::string nom;
    std::function<void(EtatEnLigne&)> changer;
  };
  const Pas pas[] = {
      {"une lettre", [](EtatEnLigne& e) { e.editeur.texte = U"b"; e.editeur.curseur = 1; }},
      {"une autre", [](EtatEnLigne& e) { e.editeur.texte = U"bo"; e.editeur.curseur = 2; }},
      {"trois lignes", [](EtatEnLigne& e) { e.editeur.texte = U"bo\nn\nj"; e.editeur.curseur = 3; }},
      {"menu ouvert", [](EtatEnLigne& e) { e.editeur.texte = U"/"; e.editeur.curseur = 1; }},
      {"menu fermé", [](EtatEnLigne& e) { e.editeur.texte = U"/x"; e.editeur.curseur = 2; }},
      {"activité", [](EtatEnLigne& e) { e.texte_activite = "Reflexion"; }},
      {"question", [](EtatEnLigne& e) { e.question_en_attente = QuestionConfirmation{"Exécuter", "ls", {}, {}, {}}; }},
      {"question finie", [](EtatEnLigne& e) { e.question_en_attente.reset(); }},
      {"sélecteur", [](EtatEnLigne& e) { e.selecteur = SelecteurListe{"Choisir un mode", {{"manuel", ""}, {"plan", ""}}, 1}; }},
      {"sélecteur fermé", [](EtatEnLigne& e) { e.selecteur.reset(); e.editeur.texte.clear(); e.editeur.curseur = 0; }},
      {"curseur seul", [](EtatEnLigne& e) { e.texte_activite.reset(); e.editeur.texte = U"abc"; e.editeur.curseur = 1; }},
  };
  for (const auto& p : pas) {
    {
      std::lock_guard l(z.a.etat_en_ligne->verrou);
      p.changer(z.etat());
      redessiner(z.etat());
    }
    z.vider();
    EXPECT_EQ(z.terminal.texte(), ecran_attendu(avant, z.etat(), z.largeur)) << p.nom;
    EXPECT_EQ(z.terminal.ligne, z.etat().hauteur_zone) << p.nom;  // the zone starts on the first row
    EXPECT_EQ(z.terminal.colonne, z.etat().colonne_curseur) << p.nom;
  }
  // Typing one character rewrites its line only.
  {
    std::lock_guard l(z.a.etat_en_ligne->verrou);
    z.etat().editeur.texte = U"abcd";
    z.etat().editeur.curseur = 4;
    redessiner(z.etat());
  }
  const std::string octets = z.vider();
  EXPECT_EQ(octets.find("─"), std::string::npos) << octets;
  EXPECT_NE(octets.find("abcd\x1b[K"), std::string::npos) << octets;
  // Nothing changed: nothing written.
  {
    std::lock_guard l(z.a.etat_en_ligne->verrou);
    redessiner(z.etat());
  }
  EXPECT_EQ(z.capture->sortie, "");
}
