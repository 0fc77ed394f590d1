#include "affichage/colle.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

TEST(Colle, Identifiant) {
  const std::regex forme("[0-9a-f]{8}");
  std::set<std::string> vus;
  for (int i = 0; i < 200; ++i) {
    const auto id = identifiant_collage();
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
  const Cas cas[] = {{"", 1},       {"\n\r\n", 1},     {"a", 1},   {"a\nb\n\n\n", 2},
                     {"a\r\nb", 2}, {"a\n\nb\r\n", 3}, {"a\rb", 1}};
  for (const auto& c : cas) EXPECT_EQ(compter_lignes(c.entree), c.attendu) << c.entree;
}

TEST(Colle, EntreeStandard) {
  const std::regex avec_question(
      "quoi \\?\n\n<texte_colle id=\"([0-9a-f]{8})\" titre=\"entrée standard\">\nl1\nl2\n</texte_colle id=\"\\1\">");
  EXPECT_TRUE(std::regex_match(collage_entree_standard("  quoi ?\n", "entrée standard", "l1\nl2"), avec_question));
  const std::regex sans_question(
      "<texte_colle id=\"([0-9a-f]{8})\" titre=\"entrée standard\">\nl1\n</texte_colle id=\"\\1\">");
  EXPECT_TRUE(std::regex_match(collage_entree_standard(" \t", "entrée standard", "l1"), sans_question));
}
