/*
 * Checks that a version text is read as three unsigned numbers or refused whole with nullopt, and
 * that two versions compare field by field from the left.
 */
#include "base/version.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(Version, Analyse) {
  struct Cas {
    std::string entree;
    std::optional<NumeroVersion> attendu;
  };
  // 18446744073709551615 is UINT64_MAX and still fits; one more must give nullopt instead of
  // wrapping to 0.
  const Cas cas[] = {
      {"0.1.8", NumeroVersion{0, 1, 8}},
      {" \t0.2.0\n", NumeroVersion{0, 2, 0}},
      {"\u00a010.20.30\u3000", NumeroVersion{10, 20, 30}},
      {"+1.+2.+3", NumeroVersion{1, 2, 3}},
      {"007.0.0", NumeroVersion{7, 0, 0}},
      {"18446744073709551615.0.1", NumeroVersion{UINT64_MAX, 0, 1}},
      {"18446744073709551616.0.1", std::nullopt},
      {"0.1", std::nullopt},
      {"0.1.8.1", std::nullopt},
      {"v0.1.8", std::nullopt},
      {"0.1.8-beta", std::nullopt},
      {"0..8", std::nullopt},
      {"0.1.", std::nullopt},
      {"++1.2.3", std::nullopt},
      {"-0.1.2", std::nullopt},
      {"0. 1.2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(analyser_version(c.entree), c.attendu) << c.entree;
}

TEST(Version, OrdreMajeurMineurCorrectif) {
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_LT((NumeroVersion{0, 1, 8}), (NumeroVersion{0, 2, 0}));
  EXPECT_LT((NumeroVersion{0, 9, 9}), (NumeroVersion{1, 0, 0}));
  EXPECT_LT((NumeroVersion{0, 1, 8}), (NumeroVersion{0, 1, 9}));
  EXPECT_EQ((NumeroVersion{0, 1, 8}), (NumeroVersion{0, 1, 8}));
  // 10 comes after 9 because fields compare as numbers, not as text.
  EXPECT_GT((NumeroVersion{0, 1, 10}), (NumeroVersion{0, 1, 9}));
}
