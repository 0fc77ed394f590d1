// The pure pieces of the slash commands and of the session set-up.
#include "interactif/commandes.hpp"

#include <gtest/gtest.h>

#include "interactif/boucle.hpp"
#include "interactif/session.hpp"
#include "outils/permissions.hpp"


namespace fs = std::filesystem;

// Checks the small functions behind slash commands and session set-up by calling them directly,
// with no terminal or host. Most tests walk a table of inputs and expected results, and print the
// failing input so that a broken row can be found. The help text is checked by size and content,
// and the mode cycle by feeding each result back in. The tests share no state, so their order is
// free.
TEST(Commandes, TexteAide) {
  EXPECT_EQ(TEXTE_AIDE.size(), 1534u);
  EXPECT_FALSE(TEXTE_AIDE.ends_with('\n'));
  // Starts at one because the last line has no newline to count: eight lines means seven newlines.
  std::size_t lignes = 1;
  for (char c : TEXTE_AIDE) lignes += c == '\n';
  EXPECT_EQ(lignes, 8u);
  EXPECT_NE(TEXTE_AIDE.find("Nouvelle ligne : \\ puis Entrée"), std::string_view::npos);
  EXPECT_NE(TEXTE_AIDE.find("nuvexo -p \"question\" [--json]"), std::string_view::npos);
}

TEST(Commandes, CouperCommande) {
  struct Cas {
    std::string_view texte;
    std::string_view mot;
    std::optional<std::string_view> argument;
  };
  // No space gives no argument, while "mode " gives an empty one. Spaces around the argument are
  // dropped, but those inside it stay, as in "a b".
  const Cas cas[] = {
      {"mode", "mode", std::nullopt},
      {"mode plan", "mode", "plan"},
      {"mode   plan  ", "mode", "plan"},
      {"mode ", "mode", ""},
      {"export a b", "export", "a b"},
      {"mode\tplan", "mode\tplan", std::nullopt},  // only U+0020 cuts
      {"", "", std::nullopt},
  };
  for (const auto& k : cas) {
    auto m = couper_commande(k.texte);
    EXPECT_EQ(m.mot, k.mot) << k.texte;
    // Compares optionals, so an absent argument and an empty one are not equal.
    EXPECT_EQ(m.argument, k.argument) << k.texte;
  }
}

TEST(Commandes, NumeroDeListe) {
  struct Cas {
    std::string_view texte;
    std::optional<std::uint64_t> attendu;
  };
  // One leading plus and leading zeros are accepted. The largest 64-bit value passes, and one more
  // gives nothing instead of wrapping to 0.
  const Cas cas[] = {{"1", 1},
                     {"+2", 2},
                     {"007", 7},
                     {"0", 0},
                     {"18446744073709551615", 18446744073709551615ull},
                     {"18446744073709551616", std::nullopt},
                     {"+", std::nullopt},
                     {"-", std::nullopt},
                     {"-1", std::nullopt},
                     {"++1", std::nullopt},
                     {"1 ", std::nullopt},
                     {"١", std::nullopt},
                     {"", std::nullopt}};
  for (const auto& k : cas) EXPECT_EQ(lire_numero(k.texte), k.attendu) << k.texte;
}

TEST(Commandes, MotsDuFil) {
  for (auto mot : {"model", "modele", "modèle", "export", "context", "contexte"}) EXPECT_TRUE(est_mot_fil(mot)) << mot;
  // The match is exact: case, a plural or the wrong accent is enough to refuse a word.
  for (auto mot : {"Model", "models", "modéle", "exporter", ""}) EXPECT_FALSE(est_mot_fil(mot)) << mot;
}

TEST(Session, HoteSansSchema) {
  struct Cas {
    std::string_view hote;
    std::string_view attendu;
  };
  const Cas cas[] = {{"https://nuvexo.exemple.fr", "nuvexo.exemple.fr"},
                     {"http://127.0.0.1:8080", "127.0.0.1:8080"},
                     {"https://https://x", "x"},
                     {"https://http://x", "x"},
                     {"http://https://x", "https://x"},
                     {"https://", ""},
                     {"ftp://x", "ftp://x"}};
  for (const auto& k : cas) EXPECT_EQ(hote_sans_schema(k.hote), k.attendu) << k.hote;
}

TEST(Session, CheminAvecProfil) {
  struct Cas {
    std::string chemin;
    std::optional<std::string> profil;
    std::string attendu;
  };
  // The profile must match whole path components: "/home/anatole" begins with the characters of
  // "/home/ana" yet is not under it.
  const Cas cas[] = {{"/home/ana", "/home/ana", "~"},
                     {"/home/ana/", "/home/ana", "~"},
                     {"/home/ana/projet/sous", "/home/ana", "~/projet/sous"},
                     {"/home/ana/projet", "/home/ana/", "~/projet"},
                     {"/home/anatole/projet", "/home/ana", "/home/anatole/projet"},
                     {"/srv/projet", "/home/ana", "/srv/projet"},
                     {"/home/ana/projet", std::nullopt, "/home/ana/projet"}};
  for (const auto& k : cas) {
    std::optional<fs::path> profil;
    if (k.profil) profil = fs::path(*k.profil);
    // Under the profile, the rest is written with the system's separator.
    std::string attendu = k.attendu;
    // Paths outside the profile are expected back exactly as given, so their slashes are left
    // alone.
    if (attendu.starts_with("~")) std::replace(attendu.begin(), attendu.end(), '/', char(fs::path::preferred_separator));
    EXPECT_EQ(chemin_avec_profil_selon(k.chemin, profil), attendu) << k.chemin;
  }
}

TEST(Session, ModeSuivant) {
  ModePermission m = ModePermission::manuel;
  std::vector<std::string_view> vus;
  // Five steps over four modes: the fourth returns to manuel and the fifth shows the cycle
  // starting again.
  for (int i = 0; i < 5; ++i) {
    m = mode_suivant(m);
    vus.push_back(nom_mode(m));
  }
  EXPECT_EQ(vus, (std::vector<std::string_view>{"accepter_modifications", "plan", "auto", "manuel",
                                                "accepter_modifications"}));
}
