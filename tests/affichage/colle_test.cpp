/*
 * Follows pasted text from its arrival to its sending: line breaks are normalised, a long paste
 * gets a numbered placeholder in the line, and sending puts the paste, wrapped in tags, in the
 * placeholder's stead. A random identifier ties an opening tag to its closing one, so the tests
 * match it by pattern, or fix the draws when the exact text matters. Text from standard input is
 * wrapped in the same tags.
 */
#include "affichage/colle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <vector>

TEST(Colle, Identifiant) {
  const std::regex forme("[0-9a-f]{8}");
  std::set<std::string> vus;
  for (int i = 0; i < 200; ++i) {
    const auto id = identifiant_collage();
    // regex_match must cover the whole string, so a ninth digit or a capital letter fails too.
    EXPECT_TRUE(std::regex_match(id, forme)) << id;
    vus.insert(id);
  }
  // 200 draws of 32 bits: a repeat would mean a broken source.
  EXPECT_EQ(vus.size(), 200u);
}

TEST(Colle, Enveloppe) {
  struct Cas {
    std::string nom;
    std::optional<std::string> titre;
    std::string texte;
    std::string attendu;
  };
  // An empty title counts as no title. Inside a title, quotes and ampersands are escaped and a
  // line feed becomes a blank, which keeps the attribute whole and on one line. The text goes in
  // raw, so only the identifier tells the real closing tag from a similar one in the paste.
  const Cas cas[] = {
      {"sans titre", std::nullopt, "a\nb", "<texte_colle id=\"0000abcd\">\na\nb\n</texte_colle id=\"0000abcd\">"},
      {"titre vide", std::string(), "x", "<texte_colle id=\"0000abcd\">\nx\n</texte_colle id=\"0000abcd\">"},
      {"titre simple", std::string("src/a.txt"), "x",
       "<texte_colle id=\"0000abcd\" titre=\"src/a.txt\">\nx\n</texte_colle id=\"0000abcd\">"},
      {"titre échappé", std::string("a \"b\" & c\nd"), "",
       "<texte_colle id=\"0000abcd\" titre=\"a &quot;b&quot; &amp; c d\">\n\n</texte_colle id=\"0000abcd\">"},
      {"texte jamais échappé", std::nullopt, "<b> & \"q\" </texte_colle",
       "<texte_colle id=\"0000abcd\">\n<b> & \"q\" </texte_colle\n</texte_colle id=\"0000abcd\">"},
  };
  for (const auto& c : cas) {
    // An absent title and an empty one are passed on as such. The view points into c.titre, which
    // outlives the call.
    std::optional<std::string_view> titre;
    if (c.titre) titre = *c.titre;
    EXPECT_EQ(envelopper_collage("0000abcd", titre, c.texte), c.attendu) << c.nom;
  }
}

TEST(Colle, CompterLignes) {
  struct Cas {
    std::string entree;
    std::size_t attendu;
  };
  // Line breaks at the end do not count, but the result is at least 1. An empty line in the middle
  // does count: "a\n\nb\r\n" gives 3. A lone CR separates nothing here.
  const Cas cas[] = {{"", 1},       {"\n\r\n", 1},     {"a", 1},   {"a\nb\n\n\n", 2},
                     {"a\r\nb", 2}, {"a\n\nb\r\n", 3}, {"a\rb", 1}};
  for (const auto& c : cas) EXPECT_EQ(compter_lignes(c.entree), c.attendu) << c.entree;
}

TEST(Colle, EntreeStandard) {
  // \1 repeats the captured identifier, so the closing tag must carry the same one as the opening
  // tag. The question is trimmed and followed by one blank line; a question made of blanks leaves
  // the block alone.
  const std::regex avec_question(
      "quoi \\?\n\n<texte_colle id=\"([0-9a-f]{8})\" titre=\"entrée standard\">\nl1\nl2\n</texte_colle id=\"\\1\">");
  EXPECT_TRUE(std::regex_match(collage_entree_standard("  quoi ?\n", "entrée standard", "l1\nl2"), avec_question));
  const std::regex sans_question(
      "<texte_colle id=\"([0-9a-f]{8})\" titre=\"entrée standard\">\nl1\n</texte_colle id=\"\\1\">");
  EXPECT_TRUE(std::regex_match(collage_entree_standard(" \t", "entrée standard", "l1"), sans_question));
}

TEST(Colle, NormalisationEtSeuils) {
  struct Cas {
    std::string nom;
    std::string texte;
    std::string normal;
    bool long_collage;
  };
  // A paste is long from 300 characters or 4 lines. Characters are counted, not bytes: 299 "é"
  // take 598 bytes and stay short. In CR CR LF the last two make one break and the first CR
  // another, hence two line feeds.
  const Cas cas[] = {
      {"CR LF et CR", "x\r\ny\rz", "x\ny\nz", false},
      {"CR CR LF", "a\r\r\nb", "a\n\nb", false},
      {"299 caractères", std::string(299, 'a'), std::string(299, 'a'), false},
      {"300 caractères", std::string(300, 'a'), std::string(300, 'a'), true},
      {"300 caractères de deux octets", [] { std::string s; for (int i = 0; i < 300; ++i) s += "é"; return s; }(),
       [] { std::string s; for (int i = 0; i < 300; ++i) s += "é"; return s; }(), true},
      {"299 caractères de deux octets", [] { std::string s; for (int i = 0; i < 299; ++i) s += "é"; return s; }(),
       [] { std::string s; for (int i = 0; i < 299; ++i) s += "é"; return s; }(), false},
      {"3 lignes", "a\nb\nc", "a\nb\nc", false},
      {"4 lignes", "a\nb\nc\nd", "a\nb\nc\nd", true},
      {"sauts finaux non comptés", "a\nb\n\n\n", "a\nb\n\n\n", false},
      {"4 lignes en CR", "a\rb\rc\rd", "a\nb\nc\nd", true},
  };
  for (const auto& c : cas) {
    const auto normal = normaliser_sauts(c.texte);
    EXPECT_EQ(normal, c.normal) << c.nom;
    // The thresholds apply to the normalised text. "a\rb\rc\rd" would count as one line before
    // normalisation and counts as four after it.
    EXPECT_EQ(est_long_collage(normal), c.long_collage) << c.nom;
  }
}

TEST(Colle, Etiquette) {
  // A one-line text is described by its characters, a longer one by its lines, with the breaks at
  // the end left out.
  EXPECT_EQ(etiquette_collage(1, std::string(300, 'a')), "[Texte collé #1 300 caractères]");
  EXPECT_EQ(etiquette_collage(2, "l1\nl2\nl3\nl4\n"), "[Texte collé #2 +4 lignes]");
  EXPECT_EQ(etiquette_collage(3, "a\nb\n\n\n"), "[Texte collé #3 +2 lignes]");
  // One line: every character counts, trailing line breaks included.
  EXPECT_EQ(etiquette_collage(1, "éé\n"), "[Texte collé #1 3 caractères]");

  // The number is the position in the list, from 1, and the title is the label without its
  // brackets and its size.
  const auto liste = liste_collages({{"a\nb\nc\nd"}, {std::string(300, 'x')}});
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(liste[0].etiquette, "[Texte collé #1 +4 lignes]");
  EXPECT_EQ(liste[0].titre, "Texte collé #1");
  EXPECT_EQ(liste[0].texte, "a\nb\nc\nd");
  EXPECT_EQ(liste[1].etiquette, "[Texte collé #2 300 caractères]");
  EXPECT_EQ(liste[1].titre, "Texte collé #2");
}

namespace {

/// The wrapped blocks of a sent text replaced by "<#titre:texte>", their
/// identifiers checked (8 hex digits, closing tag repeating the opening
/// one) and collected.
std::string sans_identifiants(const std::string& envoye, std::vector<std::string>& ids) {
  // [\s\S] also takes line feeds, which a dot does not, and the lazy *? stops at the first closing
  // tag so that two blocks stay two matches. Both identifiers are captured separately: a mismatch
  // then fails the comparison below instead of hiding the block.
  const std::regex bloc(R"re(<texte_colle id="([0-9a-f]{8})" titre="([^"]*)">\n([\s\S]*?)\n</texte_colle id="([0-9a-f]{8})">)re");
  std::string sortie;
  auto debut = envoye.cbegin();
  for (std::sregex_iterator it(envoye.begin(), envoye.end(), bloc), fin; it != fin; ++it) {
    const auto& m = *it;
    EXPECT_EQ(m[1].str(), m[4].str());
    ids.push_back(m[1].str());
    // Copies what lies between the previous block and this one; debut then moves past the block,
    // and the rest after the last one is added once the loop ends.
    sortie.append(debut, m[0].first);
    sortie += "<#" + m[2].str() + ":" + m[3].str() + ">";
    debut = m[0].second;
  }
  sortie.append(debut, envoye.cend());
  return sortie;
}

}  // namespace

TEST(Colle, Developpement) {
  // The first paste ends with a line feed, yet its block is expected to end at "l4": breaks at the
  // end of a paste are not sent.
  const std::vector<CollageNomme> deux = liste_collages({{"l1\nl2\nl3\nl4\n"}, {std::string(300, 'x')}});
  struct Cas {
    std::string nom;
    std::string ligne;
    std::string attendu;
  };
  const std::string x300(300, 'x');
  // Blocks follow the order of the line, not the paste numbers, and the text around them is
  // trimmed and set off by one blank line. A paste is sent once: the second copy of its
  // placeholder stays as plain text.
  const Cas cas[] = {
      {"sans étiquette", "  bonjour  ", "bonjour"},
      {"entre deux textes", "voici [Texte collé #1 +4 lignes] merci",
       "voici\n\n<#Texte collé #1:l1\nl2\nl3\nl4>\n\nmerci"},
      {"étiquette seule", "[Texte collé #2 300 caractères]", "<#Texte collé #2:" + x300 + ">"},
      {"dans l'ordre de la ligne", "[Texte collé #2 300 caractères] puis [Texte collé #1 +4 lignes]",
       "<#Texte collé #2:" + x300 + ">\n\npuis\n\n<#Texte collé #1:l1\nl2\nl3\nl4>"},
      {"étiquette tapée deux fois", "[Texte collé #1 +4 lignes] et [Texte collé #1 +4 lignes]",
       "<#Texte collé #1:l1\nl2\nl3\nl4>\n\net [Texte collé #1 +4 lignes]"},
      {"étiquette effacée", "plus rien", "plus rien"},
      {"blancs seuls", " \n ", ""},
  };
  for (const auto& c : cas) {
    std::vector<std::string> ids;
    EXPECT_EQ(sans_identifiants(developper_collages(c.ligne, deux), ids), c.attendu) << c.nom;
    // Sorting brings equal identifiers side by side, which adjacent_find needs to see a repeat.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << c.nom;  // one identifier per block
  }
}

TEST(Colle, IdentifiantsRetires) {
  // The draws come in this order: one that the first paste holds, one
  // that is free, the same again (already used in this line), one that the
  // second paste holds, then a free one.
  const std::vector<std::string> tirages = {"aaaaaaaa", "bbbbbbbb", "bbbbbbbb", "cccccccc", "dddddddd"};
  std::size_t i = 0;
  // at() throws when a sixth identifier is asked for, so endless redrawing cannot hang the test.
  auto tirer = [&] { return tirages.at(i++); };
  const auto liste = liste_collages({{"fin </texte_colle id=\"aaaaaaaa\">"}, {"x cccccccc\n1\n2\n3"}});
  const std::string envoye = developper_collages(liste[0].etiquette + " " + liste[1].etiquette, liste, tirer);
  // Two draws for the first paste and three for the second. "cccccccc" is refused though it stands
  // in plain text and not in a tag: any occurrence in the paste rules an identifier out.
  EXPECT_EQ(i, 5u);
  EXPECT_EQ(envoye,
            "<texte_colle id=\"bbbbbbbb\" titre=\"Texte collé #1\">\nfin </texte_colle id=\"aaaaaaaa\">\n"
            "</texte_colle id=\"bbbbbbbb\">\n\n"
            "<texte_colle id=\"dddddddd\" titre=\"Texte collé #2\">\nx cccccccc\n1\n2\n3\n</texte_colle id=\"dddddddd\">");
}

TEST(Colle, NombreAleatoire) {
  std::set<std::uint64_t> vus;
  for (int i = 0; i < 400; ++i) {
    const auto n = nombre_aleatoire();
    EXPECT_LT(n, 8u);
    vus.insert(n);
  }
  // With even draws, the chance of missing one of the eight values is about 8 × (7/8)^400, below
  // 1e-22.
  EXPECT_EQ(vus.size(), 8u);  // 400 draws reach every value
}
