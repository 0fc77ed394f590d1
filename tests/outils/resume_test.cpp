/*
 * Pins the exact texts produced when tool arguments, tool output and file diffs are cut, escaped
 * and condensed for display. All tests but one hold a table of named cases, call the function on
 * each row and compare the whole result, so a changed separator, limit or ellipsis shows at once.
 * Lengths count characters and not bytes, which is why accented and wide characters appear beside
 * plain ASCII. The tests share only the repeat helper and can run in any order.
 */
#include "outils/resume.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "outils/evaluation.hpp"
#include "base/texte.hpp"

using nlohmann::json;

namespace {

// Builds inputs whose length is easy to work out: fois("é", 40) is 40 characters but 80 bytes. A
// zero or negative n gives an empty string.
std::string fois(std::string_view motif, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += motif;
  return s;
}

}  // namespace

TEST(Resume, Tronquer) {
  struct Cas {
    std::string nom;
    std::string texte;
    std::size_t maximum;
    std::string attendu;
  };
  // The ellipsis comes on top of the limit: 41 letters cut at 40 give 40 letters plus "…". Text
  // that just fits gets none, and empty text stays empty, while a limit of zero leaves only "…" of
  // a non-empty text.
  const Cas cas[] = {
      {"41 caractères à 40", fois("a", 41), 40, fois("a", 40) + "…"},
      {"40 caractères à 40", fois("a", 40), 40, fois("a", 40)},
      {"40 lettres accentuées ne sont pas coupées", fois("é", 40), 40, fois("é", 40)},
      {"41 lettres accentuées", fois("é", 41), 40, fois("é", 40) + "…"},
      {"caractères larges entiers", fois("日", 3), 2, "日日…"},
      {"texte vide", "", 5, ""},
      {"maximum nul", "a", 0, "…"},
  };
  for (const auto& c : cas) EXPECT_EQ(tronquer(c.texte, c.maximum), c.attendu) << c.nom;
}

TEST(Resume, ApercusDesArguments) {
  struct Cas {
    std::string nom;
    json arguments;
    std::string lignes;  // lignes_appel_outil
    std::string resume;  // resume_appel_outil
  };
  // Keys come out sorted because a default nlohmann object is an ordered map. Line breaks are
  // replaced before the cut: 25 times "a\n" is 50 characters with spaces, cut to 20 pairs (40),
  // but 75 once each break is written as two characters, cut to 20 triples (60). The limit covers
  // the value alone, never the key. The literal "a\x1b" "b" is split because b is a hex digit and
  // would join the escape.
  const Cas cas[] = {
      {"ordre des clés", {{"commande", "ls"}, {"chemin", "a"}}, "chemin=a commande=ls", "chemin=a, commande=ls"},
      {"trois arguments : deux en ligne, tous en résumé", {{"a", 1}, {"b", 2}, {"c", 3}}, "a=1 b=2", "a=1, b=2, c=3"},
      {"saut de ligne", {{"contenu", "a\nb"}}, "contenu=a b", "contenu=a\\nb"},
      {"nombre et booléens", {{"debut", 5}, {"x", true}}, "debut=5 x=true", "debut=5, x=true"},
      {"null, tableau, objet en JSON compact", {{"n", nullptr}, {"t", {1, 2}}, {"o", {{"b", 1}, {"a", "é"}}}},
       "n=null o={\"a\":\"é\",\"b\":1}", "n=null, o={\"a\":\"é\",\"b\":1}, t=[1,2]"},
      {"saut de ligne dans une valeur JSON", {{"t", {"a\nb"}}}, "t=[\"a\\nb\"]", "t=[\"a\\nb\"]"},
      {"chaîne seule", "abc", "", "\"abc\""},
      {"tableau seul", {1, "a"}, "", "[1,\"a\"]"},
      {"null", nullptr, "", ""},
      {"objet vide", json::object(), "", ""},
      {"valeur de 41 caractères", {{"k", fois("x", 41)}}, "k=" + fois("x", 40) + "…", "k=" + fois("x", 41)},
      {"valeur de 61 caractères", {{"k", fois("x", 61)}}, "k=" + fois("x", 40) + "…", "k=" + fois("x", 60) + "…"},
      {"les sauts comptent double en résumé", {{"k", fois("a\n", 25)}}, "k=" + fois("a ", 20) + "…",
       "k=" + fois("a\\n", 20) + "…"},
      {"la clé n'est jamais coupée", {{fois("c", 50), "v"}}, fois("c", 50) + "=v", fois("c", 50) + "=v"},
      {"valeur longue accentuée", {{"k", fois("é", 45)}}, "k=" + fois("é", 40) + "…", "k=" + fois("é", 45)},
      // Control characters are shown, not obeyed; tabs stay.
      {"retour chariot et échappement", {{"commande", "ls\r\x1b[2Krm -rf /"}}, "commande=ls\u240d\u241b[2Krm -rf /",
       "commande=ls\u240d\u241b[2Krm -rf /"},
      {"tabulation gardée", {{"t", "a\tb"}}, "t=a\tb", "t=a\tb"},
      {"contrôle dans une clé", {{"a\x1b" "b", 1}}, "a\u241bb=1", "a\u241bb=1"},
      {"suppression dans du JSON", {{"x", {"\x7f"}}}, "x=[\"\u2421\"]", "x=[\"\u2421\"]"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(lignes_appel_outil(c.arguments), c.lignes) << c.nom;
    EXPECT_EQ(resume_appel_outil(c.arguments), c.resume) << c.nom;
  }
}

TEST(Resume, ResumeCoupeA140) {
  json arguments = json::object();
  // Five parts of 52 characters and four separators of 2 make 268, well past the total limit of
  // 140, while each value of 50 stays under its own limit of 60.
  for (char k = 'a'; k <= 'e'; ++k) arguments[std::string(1, k)] = fois("v", 50);
  const std::string r = resume_appel_outil(arguments);
  EXPECT_EQ(nombre_caracteres(r), 141u);
  // Three parts are enough to build the expected prefix: 3 × 52 + 2 × 2 = 160 characters. The cut
  // falls inside the third value, after 30 of its letters.
  EXPECT_EQ(r, premiers_caracteres("a=" + fois("v", 50) + ", b=" + fois("v", 50) + ", c=" + fois("v", 50), 140) + "…");
}

TEST(Resume, ResumeDUnResultat) {
  struct Cas {
    std::string nom;
    std::string sortie;
    std::string attendu;
  };
  // The summary is the first line with content, then the number of further lines, then the last
  // return code unless it is 0. Code lines, the [stderr] marker and blank lines are not counted:
  // "a\nb\nc" gives +2, but "boom" after [stderr] gets no count. A code marker that is not
  // complete stays ordinary text. The first line is cut at 160 characters.
  const Cas cas[] = {
      {"une ligne et le code 0", "ok\n\n[code retour : 0]\n", "ok"},
      {"erreur et code 1", "\n[stderr]\nboom\n[code retour : 1]", "boom · code 1"},
      {"trois lignes", "a\nb\nc", "a (+2 lignes)"},
      {"trois lignes et le code 2", "l1\r\nl2\r\nl3\r\n[code retour : 2]\r\n", "l1 (+2 lignes) · code 2"},
      {"vide", "", "(vide)"},
      {"rien que des blancs", " \n\t\n", "(vide)"},
      {"rien qu'un code nul", "[code retour : 0]", "(vide)"},
      {"rien qu'un code non nul", "[code retour : -1]", "(vide) · code -1"},
      {"le dernier code l'emporte", "x\n[code retour : 3]\n[code retour : 0]", "x"},
      {"blancs autour", "  \u3000 x  \r\n", "x"},
      {"[stderr] entouré de blancs", "  [stderr]  \nmessage", "message"},
      {"début de code sans fin", "[code retour :", "[code retour :"},
      {"code sans crochet fermant", "[code retour : 1", "[code retour : 1"},
      {"première ligne longue", fois("é", 170) + "\nsuite", fois("é", 160) + "… (+1 lignes)"},
      {"échappements visibles", "\x1b[31mrouge\x1b[0m\n", "\u241b[31mrouge\u241b[0m"},
      {"tabulation intérieure gardée", "a\tb", "a\tb"},
  };
  for (const auto& c : cas) EXPECT_EQ(resume_resultat_outil(c.sortie), c.attendu) << c.nom;
}

TEST(Resume, LignesDeTrace) {
  struct Cas {
    std::string nom;
    EvaluationAppel evaluation;
    std::vector<std::string> attendu;
  };
  // The aggregates are filled by position, so reordering the fields of EvaluationAppel would
  // silently change these cases. The diff mixes "\r\n" and "\n" on purpose: the carriage return
  // must go, while the trailing space of "- " must stay.
  EvaluationAppel ecriture{"Créer a.txt (2 lignes)", "- \n+ x\r\n+ y", false, false, false, false, CategorieAppel::fichier};
  EvaluationAppel sans_diff{"Modifier b", std::nullopt, false, false, false, false, CategorieAppel::fichier};
  EvaluationAppel diff_vide{"Remplacer c (1 lignes)", "", false, false, false, false, CategorieAppel::fichier};
  EvaluationAppel commande{"Exécuter : ls", std::nullopt, false, false, false, true, CategorieAppel::commande};
  EvaluationAppel lecture{"Lire a", std::nullopt, false, false, false, false, CategorieAppel::autre};
  // Only the fichier category leaves a trace: its title indented by two spaces, then each diff
  // line by four. An empty diff gives the same result as no diff, without a stray blank line.
  const Cas cas[] = {
      {"écriture avec un diff de trois lignes", ecriture, {"  Créer a.txt (2 lignes)", "    - ", "    + x", "    + y"}},
      {"modification sans diff", sans_diff, {"  Modifier b"}},
      {"diff vide", diff_vide, {"  Remplacer c (1 lignes)"}},
      {"commande : rien", commande, {}},
      {"lecture : rien", lecture, {}},
  };
  for (const auto& c : cas) EXPECT_EQ(lignes_trace_appel(c.evaluation), c.attendu) << c.nom;
}
