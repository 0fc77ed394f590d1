/*
 * Checks the coloured line listing that afficher_diff returns for two texts. Expected results come
 * from four sources: listings written by hand, a plain quadratic computation run on small, random
 * and boundary-sized pairs, the same computation on texts of 100000 lines, and the removal and
 * addition counts of the external diff command. The small builders at the top reproduce the escape
 * sequences and are shared by the hand-written listings and diff_de_reference, so a change of
 * layout has to be made there. Listings pass through en_clair before an assertion compares them,
 * which keeps failure messages readable.
 */
#include "outils/diff.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Two spaces stand where the other kinds have their sign, so the texts line up. Each line closes
// its own colour, so cutting the listing after any line leaves no style open.
std::string contexte(const std::string& l) { return "\x1b[2m  " + l + "\x1b[0m"; }
std::string moins(const std::string& l) { return "\x1b[31m- " + l + "\x1b[0m"; }
std::string plus(const std::string& l) { return "\x1b[32m+ " + l + "\x1b[0m"; }
const std::string SEPARATEUR = "\x1b[2m...\x1b[0m";
// n counts listing lines cut off after the 60th, separators included, not lines of the source
// texts.
std::string reste(int n) { return "\x1b[2m... (" + std::to_string(n) + " lignes de plus)\x1b[0m"; }

// No break follows the last line, unlike texte: {"a", "b"} gives "a\nb". An empty list and a list
// holding one empty line both give "".
std::string joindre(const std::vector<std::string>& lignes) {
  std::string texte;
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    if (i > 0) texte += '\n';
    texte += lignes[i];
  }
  return texte;
}

/// "<prefixe><premiere>" … "<prefixe><premiere + n - 1>".
std::vector<std::string> numerotees(const std::string& prefixe, int premiere, int n) {
  std::vector<std::string> lignes;
  for (int k = premiere; k < premiere + n; ++k) lignes.push_back(prefixe + std::to_string(k));
  return lignes;
}
// The last line ends with a break too, so couper finds one more, empty, line in the result. Two
// texts built this way share that empty line as a common suffix.
std::string texte(const std::vector<std::string>& lignes) {
  std::string t;
  for (const auto& l : lignes) t += l + "\n";
  return t;
}
// The fold over the comma runs from left to right, so the parts keep the order of the arguments.
template <class... V>
std::vector<std::string> concat(const V&... parties) {
  std::vector<std::string> tout;
  (tout.insert(tout.end(), parties.begin(), parties.end()), ...);
  return tout;
}
// Takes a plain function pointer: a lambda passed here must capture nothing, or it no longer
// converts.
std::vector<std::string> appliquer(const std::vector<std::string>& lignes,
                                   std::string (*f)(const std::string&)) {
  std::vector<std::string> r;
  for (const auto& l : lignes) r.push_back(f(l));
  return r;
}

// ---- The listing computed the plain way, line by line, as a reference ----

std::vector<std::string> couper(const std::string& t) {
  // Starts with one empty line, so the empty text is one line and not zero, and "a\n" is "a" then
  // "". This is why going from "" to "a\n" adds "a" and keeps an empty line as context.
  std::vector<std::string> lignes(1);
  for (char c : t) {
    if (c == '\n') lignes.emplace_back();
    else lignes.back() += c;
  }
  return lignes;
}

// Strips the common ends, aligns the middle with a longest-common-subsequence table, then renders
// the script with two lines of context around changes and cuts it at 60 lines. It favours evident
// steps over speed, since the listings of afficher_diff are held to its result down to the choice
// between equally short scripts.
std::string diff_de_reference(const std::string& ancien, const std::string& nouveau) {
  const auto a = couper(ancien);
  const auto b = couper(nouveau);
  enum G { E, S, I };
  std::vector<std::pair<G, std::string>> script;
  std::size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  // The suffix may use only what the prefix left on the shorter side, so no line is counted twice.
  // From "a\na" to "a\na\na" the prefix takes 2 lines, the suffix 0, and one "a" remains as added.
  std::size_t s = 0;
  while (s < std::min(a.size() - p, b.size() - p) && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
  for (std::size_t k = 0; k < p; ++k) script.push_back({E, a[k]});
  const std::size_t n = a.size() - p - s;
  const std::size_t m = b.size() - p - s;
  // Past 2000 middle lines on either side the alignment is given up: all old lines go, then all
  // new ones come. At exactly 2000 by 2000 the table is still built, 2001 × 2001 cells or about 16
  // MB.
  if (n > 2000 || m > 2000) {
    for (std::size_t k = 0; k < n; ++k) script.push_back({S, a[p + k]});
    for (std::size_t k = 0; k < m; ++k) script.push_back({I, b[p + k]});
  } else {
    // T(i, j) is the number of lines that can be kept between the old middle from i on and the new
    // middle from j on. The extra last row and column stay 0, for a side that is used up.
    std::vector<std::uint32_t> t((n + 1) * (m + 1), 0);
    auto T = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return t[i * (m + 1) + j]; };
    // Runs backwards because a cell reads its neighbours at i + 1 and j + 1. Testing before the
    // decrement lets the unsigned index stop at 0 without wrapping.
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        T(i, j) = a[p + i] == b[p + j] ? T(i + 1, j + 1) + 1 : std::max(T(i + 1, j), T(i, j + 1));
      }
    }
    std::size_t i = 0, j = 0;
    // Follows the table from the start and keeps equal lines as they meet. On a tie the removal
    // goes first: for "a\nb" to "b\na", T(1, 0) and T(0, 1) are both 1, so the script is -a, b,
    // +a.
    while (i < n || j < m) {
      if (i < n && j < m && a[p + i] == b[p + j]) {
        script.push_back({E, a[p + i]});
        ++i, ++j;
      } else if (i < n && (j == m || T(i + 1, j) >= T(i, j + 1))) {
        // Also taken when the new side is used up: j == m is tested before the table, so T(i, j +
        // 1) is not read past its row.
        script.push_back({S, a[p + i]});
        ++i;
      } else {
        script.push_back({I, b[p + j]});
        ++j;
      }
    }
  }
  for (std::size_t k = a.size() - s; k < a.size(); ++k) script.push_back({E, a[k]});

  // Marks each change and up to two script lines on both sides of it. Close windows merge: four
  // kept lines between two changes all show, five leave one hidden.
  std::vector<bool> visible(script.size(), false);
  for (std::size_t k = 0; k < script.size(); ++k) {
    if (script[k].first == E) continue;
    // The lower bound avoids wrapping below 0 for the first two lines, and the upper one stops at
    // the last script line.
    for (std::size_t v = k < 2 ? 0 : k - 2; v <= std::min(k + 2, script.size() - 1); ++v) visible[v] = true;
  }
  std::vector<std::string> lignes;
  // Set while lines are being skipped. A separator is written only when a later line shows and
  // something was shown before, so hidden lines at the start or the end of the script leave none.
  bool cache = false;
  for (std::size_t k = 0; k < script.size(); ++k) {
    if (!visible[k]) {
      cache = true;
      continue;
    }
    if (cache && !lignes.empty()) lignes.push_back(SEPARATEUR);
    cache = false;
    const auto& [g, l] = script[k];
    lignes.push_back(g == E ? contexte(l) : g == S ? moins(l) : plus(l));
  }
  // Separators count among the 60. The excess must be taken before the resize: 75 lines become 60
  // plus a line announcing 15.
  if (lignes.size() > 60) {
    const int en_trop = static_cast<int>(lignes.size() - 60);
    lignes.resize(60);
    lignes.push_back(reste(en_trop));
  }
  return joindre(lignes);
}

// ---- Random texts over a few short lines, so that many lines match ----

std::string texte_au_hasard(std::mt19937& alea, std::size_t max_lignes, bool saut_final_toujours) {
  // "a" and "a\r" differ only by the carriage return, "" makes blank lines, and the last word
  // holds a two-byte character.
  static const char* const mots[] = {"a", "b", "c", "", "a\r", "d\xC3\xA9"};
  std::uniform_int_distribution<std::size_t> nombre(0, max_lignes);
  std::uniform_int_distribution<int> mot(0, 5);
  const std::size_t n = nombre(alea);
  std::string t;
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) t += '\n';
    t += mots[mot(alea)];
  }
  // Zero lines stay the empty text even when a final break is asked for. The short circuit then
  // draws nothing from alea, so the flag also changes the numbers that follow.
  if (n > 0 && (saut_final_toujours || alea() % 2 == 0)) t += '\n';
  return t;
}

/// A few line edits of `t`, so that both texts share long ends.
std::string retouche(std::mt19937& alea, const std::string& t) {
  // The empty line after a final break is part of the list, so an edit can also remove or fill the
  // end of the text.
  auto lignes = couper(t);
  const int retouches = 1 + static_cast<int>(alea() % 3);
  for (int r = 0; r < retouches; ++r) {
    // k may be one past the end: an insertion then appends, while an erasure or a replacement does
    // nothing. The modulus is at least 1 even once all lines are gone.
    const std::size_t k = alea() % (lignes.size() + 1);
    switch (alea() % 3) {
      case 0: lignes.insert(lignes.begin() + static_cast<std::ptrdiff_t>(k), "x" + std::to_string(alea() % 4)); break;
      case 1: if (k < lignes.size()) lignes.erase(lignes.begin() + static_cast<std::ptrdiff_t>(k)); break;
      default: if (k < lignes.size()) lignes[k] = "y" + std::to_string(alea() % 4); break;
    }
  }
  return joindre(lignes);
}

// Spells out escapes and carriage returns, so a failure message does not colour the terminal and
// "a\r" can be told from "a".
std::string en_clair(std::string t) {
  std::string r;
  for (char c : t) {
    if (c == '\x1b') r += "<ESC>";
    else if (c == '\r') r += "<CR>";
    else r += c;
  }
  return r;
}

}  // namespace

TEST(Diff, Listings) {
  struct Cas {
    const char* nom;
    std::string ancien;
    std::string nouveau;
    std::vector<std::string> attendu;
  };
  const auto cent = numerotees("ligne ", 1, 100);
  // The numbers are those of the lines, from 1: change({10}) replaces element 9, "ligne 10", with
  // "autre 10".
  auto change = [&](std::vector<int> numeros) {
    auto l = cent;
    for (int k : numeros) l[static_cast<std::size_t>(k - 1)] = "autre " + std::to_string(k);
    return texte(l);
  };
  // A middle part of 2001 (or 2000) lines on the new side only, between a
  // common prefix and a common suffix: the limit decides whether the shared
  // line "y" is matched or removed and added again.
  const auto tete = numerotees("p", 1, 3);
  const auto queue = numerotees("s", 1, 3);
  const std::vector<std::string> xy = {"x", "y"};
  // Yields n lines in all: "y", then n1 to n(n - 1).
  auto milieu_neuf = [&](int n) { return concat(std::vector<std::string>{"y"}, numerotees("n", 1, n - 1)); };

  // An empty attendu joins to "", so identical texts must give no output at all. The empty line of
  // an empty text counts: against "a\nb" it is removed, against "a\n" it matches the last line.
  // The cut is reached by adding: -a, 58 lines and the final empty line make 60, and one more line
  // brings the remainder line.
  const Cas cas[] = {
      {"identiques", "a\nb\n", "a\nb\n", {}},
      {"deux textes vides", "", "", {}},
      {"création", "", "a\nb", {moins(""), plus("a"), plus("b")}},
      {"création avec saut final", "", "a\n", {plus("a"), contexte("")}},
      {"vidage", "a\nb", "", {moins("a"), moins("b"), plus("")}},
      {"saut final ajouté", "a\nb", "a\nb\n", {contexte("a"), contexte("b"), plus("")}},
      {"saut final retiré", "a\nb\n", "a\nb", {contexte("a"), contexte("b"), moins("")}},
      {"ligne 10 sur 100",
       texte(cent),
       change({10}),
       {contexte("ligne 8"), contexte("ligne 9"), moins("ligne 10"), plus("autre 10"), contexte("ligne 11"),
        contexte("ligne 12")}},
      {"deux changements à 10 lignes d'écart",
       texte(cent),
       change({10, 20}),
       {contexte("ligne 8"), contexte("ligne 9"), moins("ligne 10"), plus("autre 10"), contexte("ligne 11"),
        contexte("ligne 12"), SEPARATEUR, contexte("ligne 18"), contexte("ligne 19"), moins("ligne 20"),
        plus("autre 20"), contexte("ligne 21"), contexte("ligne 22")}},
      {"quatre lignes entre deux changements : aucune cachée",
       texte(cent),
       change({10, 15}),
       {contexte("ligne 8"), contexte("ligne 9"), moins("ligne 10"), plus("autre 10"), contexte("ligne 11"),
        contexte("ligne 12"), contexte("ligne 13"), contexte("ligne 14"), moins("ligne 15"), plus("autre 15"),
        contexte("ligne 16"), contexte("ligne 17")}},
      {"cinq lignes entre deux changements : une cachée",
       texte(cent),
       change({10, 16}),
       {contexte("ligne 8"), contexte("ligne 9"), moins("ligne 10"), plus("autre 10"), contexte("ligne 11"),
        contexte("ligne 12"), SEPARATEUR, contexte("ligne 14"), contexte("ligne 15"), moins("ligne 16"),
        plus("autre 16"), contexte("ligne 17"), contexte("ligne 18")}},
      {"changement en première ligne", "a\nb\nc\nd\ne", "z\nb\nc\nd\ne",
       {moins("a"), plus("z"), contexte("b"), contexte("c")}},
      {"changement en dernière ligne", "a\nb\nc\nd\ne", "a\nb\nc\nd\nz",
       {contexte("c"), contexte("d"), moins("e"), plus("z")}},
      {"insertion seule", "a\nb\nc\nd\ne\nf\ng\n", "a\nb\nc\nX\nd\ne\nf\ng\n",
       {contexte("b"), contexte("c"), plus("X"), contexte("d"), contexte("e")}},
      {"suppression seule", "a\nb\nc\nX\nd\ne\nf\ng\n", "a\nb\nc\nd\ne\nf\ng\n",
       {contexte("b"), contexte("c"), moins("X"), contexte("d"), contexte("e")}},
      {"à égalité, la suppression d'abord", "a\nb", "b\na", {moins("a"), contexte("b"), plus("a")}},
      {"ligne commune gardée au milieu", "a\nm\nb", "c\nm\nd",
       {moins("a"), plus("c"), contexte("m"), moins("b"), plus("d")}},
      {"retour chariot gardé", "x\r\ny", "x\r\nz", {contexte("x\r"), moins("y"), plus("z")}},
      {"CR LF contre LF : chaque ligne diffère", "a\r\nb\r\n", "a\nb\n",
       {moins("a\r"), moins("b\r"), plus("a"), plus("b"), contexte("")}},
      {"60 lignes : pas de ligne de reste", "a", texte(numerotees("b", 1, 58)),
       concat(std::vector<std::string>{moins("a")}, appliquer(numerotees("b", 1, 58), [](const std::string& l) { return plus(l); }),
              std::vector<std::string>{plus("")})},
      {"61 lignes : une de plus", "a", texte(numerotees("b", 1, 59)),
       concat(std::vector<std::string>{moins("a")}, appliquer(numerotees("b", 1, 59), [](const std::string& l) { return plus(l); }),
              std::vector<std::string>{reste(1)})},
      {"75 lignes : 60 montrées et 15 de plus", "a", joindre(numerotees("b", 1, 74)),
       concat(std::vector<std::string>{moins("a")}, appliquer(numerotees("b", 1, 59), [](const std::string& l) { return plus(l); }),
              std::vector<std::string>{reste(15)})},
      {"2000 lignes au milieu : la ligne commune est trouvée",
       texte(concat(tete, xy, queue)),
       texte(concat(tete, milieu_neuf(2000), queue)),
       concat(std::vector<std::string>{contexte("p2"), contexte("p3"), moins("x"), contexte("y")},
              appliquer(numerotees("n", 1, 56), [](const std::string& l) { return plus(l); }),
              // p2 p3, -x, y, +n1 … +n1999, s1 s2: 2005 emitted.
              std::vector<std::string>{reste(2005 - 60)})},
      {"2001 lignes au milieu : tout l'ancien retiré puis tout le nouveau ajouté",
       texte(concat(tete, xy, queue)),
       texte(concat(tete, milieu_neuf(2001), queue)),
       concat(std::vector<std::string>{contexte("p2"), contexte("p3"), moins("x"), moins("y"), plus("y")},
              appliquer(numerotees("n", 1, 55), [](const std::string& l) { return plus(l); }),
              // p2 p3, -x -y, +y +n1 … +n2000, s1 s2: 2007 emitted.
              std::vector<std::string>{reste(2007 - 60)})},
  };
  for (const auto& c : cas) {
    const std::string obtenu = afficher_diff(c.ancien, c.nouveau);
    EXPECT_EQ(en_clair(obtenu), en_clair(joindre(c.attendu))) << c.nom;
  }
}

TEST(Diff, MemeListingQueLeCalculLigneALigne) {
  // Random pairs (some sharing long ends, some sized around the 64-line word
  // boundaries of the bit-parallel table) against the plain table walk.
  std::mt19937 alea(20240611);
  int essais = 0;
  // A fatal assertion leaves only this lambda, so the loops below go on to the next pair.
  auto comparer = [&](const std::string& a, const std::string& b) {
    ++essais;
    const std::string attendu = diff_de_reference(a, b);
    const std::string obtenu = afficher_diff(a, b);
    ASSERT_EQ(en_clair(obtenu), en_clair(attendu)) << "ancien:\n" << en_clair(a) << "\nnouveau:\n" << en_clair(b);
  };
  // Every pair of short texts over "a", "b" and the line feed: each way the
  // common bytes can end inside, at or past a line boundary.
  std::vector<std::string> courts = {""};
  // The list grows while it is read, so it is walked by index: a push_back would invalidate
  // iterators. Texts of 5 characters are not extended.
  for (std::size_t debut = 0; debut < courts.size(); ++debut) {
    if (courts[debut].size() == 5) continue;
    for (char c : {'a', 'b', '\n'}) courts.push_back(courts[debut] + c);
  }
  // 1 + 3 + 9 + 27 + 81 + 243 texts, for lengths 0 to 5.
  ASSERT_EQ(courts.size(), 364u);
  for (const auto& a : courts) {
    for (const auto& b : courts) {
      // 132496 pairs are compared directly, and comparer is called only on a difference, to report
      // it. Matching pairs therefore do not count in essais.
      if (afficher_diff(a, b) != diff_de_reference(a, b)) comparer(a, b);
    }
  }
  for (int k = 0; k < 3000; ++k) {
    const std::string a = texte_au_hasard(alea, 12, false);
    comparer(a, alea() % 2 == 0 ? texte_au_hasard(alea, 12, false) : retouche(alea, a));
  }
  // taille is the largest line count that may be drawn, not the count itself, so each size is
  // tried with several seeds of length.
  for (std::size_t taille : {63u, 64u, 65u, 127u, 128u, 129u, 300u}) {
    for (int k = 0; k < 20; ++k) {
      const std::string a = texte_au_hasard(alea, taille, false);
      comparer(a, texte_au_hasard(alea, taille, false));
      comparer(a, retouche(alea, a));
    }
  }
  // At the limit, with everything differing in a different way on each side.
  std::string a, b;
  // The final empty line is common to both sides, which leaves at most 2000 lines in the middle:
  // the table is still used.
  for (int k = 0; k < 2000; ++k) {
    a += "abc"[alea() % 3];
    a += '\n';
    b += "abd"[alea() % 3];
    b += '\n';
  }
  comparer(a, b);
  EXPECT_GT(essais, 3000);
}

TEST(Diff, GrandsFichiers) {
  // Long common ends are compared by blocks of bytes: changes near and far
  // from block edges, against the plain computation.
  const auto lignes = numerotees("une ligne assez longue pour remplir des blocs, numéro ", 0, 100000);
  // About 6 MB of text. Numbering starts at 0, so the number in a line is also its index.
  const std::string ancien = texte(lignes);
  struct Cas {
    const char* nom;
    std::string nouveau;
  };
  auto avec = [&](std::vector<std::pair<std::size_t, std::string>> changements, const std::string& fin) {
    auto l = lignes;
    for (const auto& [k, t] : changements) l[k] = t;
    return texte(l) + fin;
  };
  const Cas cas[] = {
      {"une ligne au milieu", avec({{50000, "changée"}}, "")},
      {"une ligne de plus à la fin", avec({}, "dernière")},
      {"un caractère de moins à la fin", ancien.substr(0, ancien.size() - 2) + "\n"},
      {"première et dernière lignes : au-delà de la limite", avec({{0, "début"}, {99999, "fin"}}, "")},
      {"deux lignes à 1500 lignes d'écart", avec({{40000, "x"}, {41500, "y"}}, "")},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(en_clair(afficher_diff(ancien, c.nouveau)), en_clair(diff_de_reference(ancien, c.nouveau))) << c.nom;
  }
}

// Minimal scripts may choose different lines, but the number kept is the same for all of them,
// hence the removals and additions too. Only these counts are compared.
TEST(Diff, AutantDeLignesRetireesEtAjouteesQueDiffMinimal) {
#ifdef _WIN32
  GTEST_SKIP() << "GNU diff, la référence, n'existe pas sous Windows : couvert par les tests Linux";
#endif
  namespace fs = std::filesystem;
  const fs::path dossier = fs::temp_directory_path() / ("nuvexo_diff_test_" + std::to_string(std::random_device{}()));
  fs::create_directories(dossier);
  // Binary mode keeps "\r" and "\n" as they are. The stream closes when the lambda returns, so the
  // file is complete before diff opens it.
  auto ecrire = [](const fs::path& chemin, const std::string& t) {
    std::ofstream f(chemin, std::ios::binary);
    f << t;
  };
  // Counts the lines that begin with debut. The sign is searched with its colour sequence, so a
  // text line that starts with "- " is not taken for a removal.
  auto compter = [](const std::string& listing, const std::string& debut) {
    int n = 0;
    for (std::size_t pos = 0; pos <= listing.size();) {
      std::size_t fin = listing.find('\n', pos);
      if (fin == std::string::npos) fin = listing.size();
      if (listing.compare(pos, debut.size(), debut) == 0) ++n;
      pos = fin + 1;
    }
    return n;
  };

  std::mt19937 alea(7);
  for (int k = 0; k < 300; ++k) {
    // Both files end with a line feed: GNU diff then sees the same lines
    // as ours, less the common empty last one.
    const std::string a = texte_au_hasard(alea, 14, true);
    const std::string b = alea() % 3 == 0 ? texte_au_hasard(alea, 14, true) : retouche(alea, a) + "\n";
    const fs::path fa = dossier / "a";
    const fs::path fb = dossier / "b";
    ecrire(fa, a);
    ecrire(fb, b);
    const std::string commande = "diff --minimal '" + fa.string() + "' '" + fb.string() + "'";
    FILE* tube = popen(commande.c_str(), "r");
    ASSERT_NE(tube, nullptr);
    int retires = 0, ajoutes = 0;
    // '<' and '>' count only in the first column, where diff marks old and new lines. The same
    // characters further on belong to the text.
    bool debut_de_ligne = true;
    for (int c; (c = std::fgetc(tube)) != EOF;) {
      if (debut_de_ligne && c == '<') ++retires;
      if (debut_de_ligne && c == '>') ++ajoutes;
      debut_de_ligne = c == '\n';
    }
    pclose(tube);

    const std::string listing = afficher_diff(a, b);
    // A cut listing would lack some changes and give counts that are too low, so it is reported as
    // such first.
    ASSERT_EQ(listing.find("lignes de plus"), std::string::npos) << "listing coupé, cas trop grand";
    EXPECT_EQ(compter(listing, "\x1b[31m- "), retires) << "ancien:\n" << en_clair(a) << "\nnouveau:\n" << en_clair(b);
    EXPECT_EQ(compter(listing, "\x1b[32m+ "), ajoutes) << "ancien:\n" << en_clair(a) << "\nnouveau:\n" << en_clair(b);
  }
  fs::remove_all(dossier);
}
