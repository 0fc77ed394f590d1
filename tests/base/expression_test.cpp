#include "base/expression.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(Expression, RechercheUnicode) {
  std::string emballement(41, 'a');
  emballement.back() = '!';  // (a+)+$ then tries every split of the a's
  struct Cas {
    std::string_view motif;
    std::string_view texte;
    std::optional<bool> attendu;
  };
  const Cas cas[] = {
      {R"(\bcurl\b)", "écurl x", false},         // é is a letter: no word boundary
      {R"(\bcurl\b)", "x curl", true},
      {R"(a\sb)", "a\u00a0b", true},             // no-break space is white space
      {R"(a\sb)", "a\u3000b", true},
      {R"(a\sb)", "a\vb", true},
      {R"(^x$)", "ax", false},                   // unanchored, but ^ still anchors
      {R"(b)", "a\xFF" "b", true},               // invalid UTF-8 is searched, not refused
      {R"((a+)+$)", emballement, std::nullopt},  // runaway: the limit stops it
  };
  for (const auto& c : cas) {
    auto e = compiler_expression(c.motif);
    ASSERT_TRUE(e.ok()) << c.motif;
    EXPECT_EQ(chercher(*e, c.texte), c.attendu) << c.motif << " / " << c.texte;
  }
}

TEST(Expression, ErreurDeCompilation) {
  auto e = compiler_expression("a(b");
  ASSERT_FALSE(e.ok());
  EXPECT_NE(forme_complete(e.erreur()).find("position 3"), std::string::npos) << forme_complete(e.erreur());
}

TEST(Expression, PartageeEntreFils) {
  auto e = compiler_expression(R"(\bx+y\b)");
  ASSERT_TRUE(e.ok());
  std::vector<std::thread> fils;
  std::vector<int> trouves(8, 0);
  for (int f = 0; f < 8; ++f)
    fils.emplace_back([&, f] {
      for (int i = 0; i < 500; ++i) trouves[f] += (chercher(*e, i % 2 ? "a xxy b" : "a xx b") == true);
    });
  for (auto& t : fils) t.join();
  for (int f = 0; f < 8; ++f) EXPECT_EQ(trouves[f], 250) << "fil " << f;
}
