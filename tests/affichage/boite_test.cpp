// The confirmation box as drawn in the zone: its rows for given questions,
// every row as wide as the box, and the model's text shown, never obeyed.
#include "affichage/boite.hpp"

#include <gtest/gtest.h>

#include "base/texte.hpp"
#include "local/console.hpp"

namespace {
const std::string kFin = "\x1b[0m";
// The highlighted answer's row. The width is measured before the escapes are added, because they
// take no cell, and w - 4 leaves out both borders and the blank beside each. With w = 30, "> 1.
// Oui" takes 8 of the 26 cells and 18 blanks follow.
std::string choisie(const std::string& texte, int w, bool riches = false) {
  const std::string c = std::string(riches ? "›" : ">") + " " + texte;
  return std::string(riches ? "│" : "|") + " \x1b[1m" + couleur_marque() + c + kFin +
         std::string(static_cast<std::size_t>(w - 4 - largeur_visible(c)), ' ') + " " + (riches ? "│" : "|");
}
// Appends whole strings because the box-drawing characters take several bytes, which the fill
// constructor of std::string cannot repeat.
std::string repete(const std::string& g, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += g;
  return s;
}
// A plain ASCII row. The text must fit in w - 4 cells: a longer one makes the count negative and
// its cast to size_t huge.
std::string rangee(const std::string& texte, int w) {
  return "| " + texte + std::string(static_cast<std::size_t>(w - 4 - largeur_visible(texte)), ' ') + " |";
}
}  // namespace

TEST(Boite, Lignes) {
  const int w = 30;
  QuestionConfirmation q{"Exécuter", "ls -la", {}, std::nullopt, std::nullopt};
  // The title row adds up to the 30 cells of the box: 3 before the title, 8 for it, a blank, 17
  // dashes and the corner.
  std::vector<std::string> attendu = {
      "+- \x1b[1m" + couleur_marque() + "Exécuter" + kFin + " " + std::string(17, '-') + "+",
      rangee("ls -la", w),
      choisie("1. Oui", w),
      rangee("  2. Non", w),
      "+" + std::string(28, '-') + "+",
  };
  EXPECT_EQ(dessiner_confirmation(q, choix_initial(q), w, false), attendu);

  // Two warnings: "2. Non" highlighted first; a rule offers a third answer.
  q.raisons = {"DANGEREUX", "hors du dossier"};
  q.regle = "ls";
  const std::string orange = couleur_avant_plan({240, 140, 70});
  // The third answer is longer than the 26 cells inside the box, so it is cut at exactly 26,
  // without a mark.
  attendu = {
      "┌─ \x1b[1m" + couleur_marque() + "Exécuter" + kFin + " " + repete("─", 17) + "┐",
      "│ ls -la" + std::string(20, ' ') + " │",
      "│ " + orange + "⚠ DANGEREUX" + kFin + std::string(15, ' ') + " │",
      "│ " + orange + "⚠ hors du dossier" + kFin + std::string(9, ' ') + " │",
      "│   1. Oui" + std::string(18, ' ') + " │",
      choisie("2. Non", w, true),
      "│ " + std::string("  3. Toujours pour ce doss") + " │",
      "└" + repete("─", 28) + "┘",
  };
  // The first question had no reason and started on index 0; the reasons move the start to index
  // 1, where an immediate Enter refuses.
  EXPECT_EQ(choix_initial(q), 1u);
  EXPECT_EQ(nombre_choix(q), 3u);
  EXPECT_EQ(dessiner_confirmation(q, 1, w, true), attendu);
}

TEST(Boite, DetailsCoupesEtColores) {
  std::string diff;
  // Even rows bring their own red escape and all rows end in CR LF. The expected rows hold only
  // the box's colours, so both must be gone when the diff is drawn.
  for (int i = 0; i < 12; ++i) diff += (i % 2 ? "+ a" : "\x1b[31m- b\x1b[0m") + std::string("\r\n");
  QuestionConfirmation q{"Modifier", "f.txt", {}, diff, std::nullopt};
  const auto l = dessiner_confirmation(q, 0, 40, false);
  // Top, target, six diff rows, the count, two answers, bottom.
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(l[2], "| " + couleur_avant_plan({230, 100, 100}) + "- b" + kFin + std::string(33, ' ') + " |");
  EXPECT_EQ(l[3], "| " + couleur_avant_plan({110, 200, 130}) + "+ a" + kFin + std::string(33, ' ') + " |");
  // Six of twelve rows are shown, which leaves 6 to count. The text takes 11 of the 36 inner
  // cells, hence 25 blanks.
  EXPECT_EQ(l[8], "| \x1b[2m… +6 lignes" + kFin + std::string(25, ' ') + " |");
  // Eight rows are shown whole.
  QuestionConfirmation huit{"Modifier", "f.txt", {}, "1\n2\n3\n4\n5\n6\n7\n", std::nullopt};
  // The last line feed opens no further row: top, target, seven rows, two answers and bottom make
  // 12.
  EXPECT_EQ(dessiner_confirmation(huit, 0, 40, false).size(), 12u);
  EXPECT_EQ(dessiner_confirmation(huit, 0, 40, false)[8], rangee("7", 40));
}

TEST(Boite, ToujoursLaLargeurDeLaBoite) {
  const std::string longue = std::string(80, 'T');
  // Each question strains the width differently: an overlong title, two-cell characters that may
  // not fill an odd remainder, and control characters whose shown form differs in width from their
  // bytes.
  const QuestionConfirmation questions[] = {
      {longue, "rm -rf /tmp/x", {}, std::nullopt, std::nullopt},
      {"Exécuter", "界界界界界界界界界界界界界界界界界界界界界界界界界界界界界", {"界界界界界界界界界界界界界界界界界界界界界"}, "+界界界界界界界界界界界界界界界界界界界", "界界界界界界界界界"},
      {"t\x1b[2J", "a\tb\x1b[31m\n\x07", {}, std::nullopt, std::nullopt},
  };
  for (const auto& q : questions)
    for (int largeur : {5, 20, 59, 119})
      for (bool riches : {false, true}) {
        // A box is never narrower than 20 cells, so the width 5 is expected to give rows of 20.
        const auto lignes = dessiner_confirmation(q, 0, largeur, riches);
        for (const auto& l : lignes)
          EXPECT_EQ(largeur_visible(l), std::max(largeur, 20)) << q.titre << " " << largeur << " : " << l;
      }
}

TEST(Boite, TexteDuModeleMontreTelQuel) {
  // A right-to-left override would show "rm -rf ~" as something else; an
  // escape sequence could clear the screen or recolour the box.
  QuestionConfirmation q{"Exécuter \x1b[2J", "echo \xE2\x80\xAE" "fr- mr\x1b[1A", {}, std::nullopt, "echo \xE2\x81\xA6x"};
  const auto lignes = dessiner_confirmation(q, 0, 80, false);
  std::string tout;
  for (const auto& l : lignes) tout += l + "\n";
  EXPECT_NE(tout.find("echo <U+202E>fr- mr␛[1A"), std::string::npos) << tout;
  EXPECT_NE(tout.find("Exécuter ␛[2J"), std::string::npos) << tout;
  EXPECT_NE(tout.find("echo <U+2066>x"), std::string::npos) << tout;
  EXPECT_EQ(tout.find("\xE2\x80\xAE"), std::string::npos);
  EXPECT_EQ(tout.find("\x1b[2J"), std::string::npos);
  // The echo is cleaned like the box: its only raw escapes are its own dim and reset. The rule
  // does not appear in it, even for Toujours.
  EXPECT_EQ(ligne_echo_confirmation(q, ReponseConfirmation::Toujours),
            "  \x1b[2m? Exécuter ␛[2J : echo <U+202E>fr- mr␛[1A : oui, toujours pour ce dossier\x1b[0m\n");
}

TEST(Boite, PremiereLigne) {
  struct Cas {
    QuestionConfirmation q;
    std::string attendu;
  };
  // Without a target the separator goes too. A target stops at its first line break and at 80
  // characters, not bytes: 79 "a" and two "é" keep one "é".
  const Cas cas[] = {
      {{"Lire", "", {}, {}, {}}, "Lire"},
      {{"Exécuter", "ls\r\nrm x", {}, {}, {}}, "Exécuter : ls"},
      {{"Écrire", std::string(79, 'a') + "éé", {}, {}, {}}, "Écrire : " + std::string(79, 'a') + "é"},
  };
  for (const auto& k : cas) EXPECT_EQ(premiere_ligne(k.q), k.attendu);
}
