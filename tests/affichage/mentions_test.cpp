/*
 * Checks the completion of "@" path mentions in three stages: finding the mention that ends at the
 * cursor, choosing candidates from a folder listing, and rewriting an editor line against files on
 * disk. The first two work on literal data. The last needs the fixture, which changes the current
 * folder of the whole process because relative mentions are resolved from there.
 */
#include "affichage/mentions.hpp"

#include <gtest/gtest.h>

#include "base/texte.hpp"
#include "commun/dossiers_temporaires.hpp"

namespace fs = std::filesystem;

namespace {

/// A temporary working folder made current for the test, with a profile
/// folder for "~".
struct CompletionMention : DossiersTemporaires {
  fs::path avant;
  fs::path travail;

  void SetUp() override {
    DossiersTemporaires::SetUp();
    // A skip in the base set-up only returns from that function, so it has to be tested here
    // before any folder is created under the root.
    if (IsSkipped()) return;
    travail = racine / "travail";
    fs::create_directories(travail / "src");
    ecrire(travail / "src" / "main.c", "");
    ecrire(travail / "srv.txt", "");
    ecrire(travail / "script.ps1", "");
    ecrire(travail / "script.sh", "");
    ecrire(travail / ".gitignore", "");
    ecrire(racine / "home" / "notes.md", "");
    avant = fs::current_path();
    fs::current_path(travail);
  }
  void TearDown() override {
    // Leave the temporary folder before the base class tears down: Windows refuses to delete a
    // folder that is a process's current one.
    fs::current_path(avant);
    DossiersTemporaires::TearDown();
  }

  /// The text and cursor after Tab with the cursor at `curseur` (the end by default).
  static std::pair<std::string, std::size_t> tab(std::string texte, std::optional<std::size_t> curseur = {},
                                                std::uint64_t selection = 0) {
    EditeurLigne e;
    e.texte = decoder_utf8(texte);
    // The cursor counts code points of the decoded text, not UTF-8 bytes, so an "é" before it
    // counts for one.
    e.curseur = curseur.value_or(e.texte.size());
    e.selection = selection;
    completer_mention(e);
    return {encoder_utf8(e.texte), e.curseur};
  }
};

}  // namespace

TEST(MentionCurseur, AuCurseur) {
  struct Cas {
    std::u32string texte;
    std::size_t curseur;
    std::optional<MentionCurseur> attendu;
  };
  // A result holds the index of the "@" and the text between it and the cursor: in "voir @sr" the
  // "@" is at 5, so cursor 8 gives "sr" and cursor 7 only "s". What follows the cursor plays no
  // part, but a "<" before it rules the mention out.
  const Cas cas[] = {
      {U"voir @sr", 8, MentionCurseur{5, U"sr"}},
      {U"@", 1, MentionCurseur{0, U""}},
      {U"voir @src/ma suite", 12, MentionCurseur{5, U"src/ma"}},
      {U"voir @sr", 5, std::nullopt},   // just before the "@"
      {U"voir @sr", 7, MentionCurseur{5, U"s"}},
      {U"@a<b", 4, std::nullopt},
      {U"@a>b", 2, MentionCurseur{0, U"a"}},   // the ">" lies after the cursor
      {U"mail@x", 6, std::nullopt},     // the word does not start with "@"
      {U"x\u3000@é", 4, MentionCurseur{2, U"é"}},  // any Unicode blank ends a word
      {U"x\n@y", 4, MentionCurseur{2, U"y"}},
      {U"", 0, std::nullopt},
  };
  for (const auto& c : cas)
    EXPECT_EQ(mention_au_curseur(c.texte, c.curseur), c.attendu) << encoder_utf8(c.texte) << " @" << c.curseur;
}

TEST(MentionCurseur, Candidats) {
  const std::vector<EntreeDossier> entrees = {{"src", true}, {"srv.txt", false}, {".git", true}, {"Src2", false}};
  using V = std::vector<std::string>;
  // Case counts: "Src2" does not match "sr", and below "S" matches nothing else.
  EXPECT_EQ(completer_chemin(entrees, "sr", ""), (V{"src/", "srv.txt"}));
  // The folder part is put back before each name, folders get a final "/", and the order of the
  // listing is kept. Names starting with "." come up only when the typed part starts with one.
  EXPECT_EQ(completer_chemin(entrees, "", "a/"), (V{"a/src/", "a/srv.txt", "a/Src2"}));
  EXPECT_EQ(completer_chemin(entrees, ".", ""), V{".git/"});
  EXPECT_EQ(completer_chemin(entrees, "S", ""), V{"Src2"});
  EXPECT_EQ(completer_chemin(entrees, "x", ""), V{});
}

TEST_F(CompletionMention, Completion) {
  struct Cas {
    const char* nom;
    std::string texte;
    std::optional<std::size_t> curseur;
    std::string attendu;
  };
  // The candidates' common prefix is inserted when it is longer than what was typed: "sc" matches
  // script.ps1 and script.sh and becomes "script.". When it is no longer, as "sr" for src/ and
  // srv.txt, the first candidate is taken whole.
  const Cas cas[] = {
      {"préfixe commun pas plus long", "voir @sr", {}, "voir @src/"},
      {"préfixe commun plus long", "@sc", {}, "@script."},
      {"caché laissé de côté", "@", {}, "@s"},
      {"un seul candidat", "@src/ma", {}, "@src/main.c"},
      {"dossier gardé dans le résultat", "@src/", {}, "@src/main.c"},
      {"caché demandé", "@.", {}, "@.gitignore"},
      {"suite du texte gardée", "voir @srv et", 9, "voir @srv.txt et"},
      {"dossier inexistant", "@absent/x", {}, "@absent/x"},
      {"aucun candidat", "@zzz", {}, "@zzz"},
      {"pas de mention", "voir sr", {}, "voir sr"},
      {"profil", "@~/no", {}, "@~/notes.md"},
      // Only "/" separates in a mention, on Windows too.
      {"chemin absolu", "@" + (fs::path(travail) / "sr").generic_string(), {}, "@" + (fs::path(travail) / "sr").generic_string() + "c/"},
  };
  for (const auto& c : cas) {
    const auto [texte, curseur] = tab(c.texte, c.curseur);
    EXPECT_EQ(texte, c.attendu) << c.nom;
    // The cursor ends after the completed mention.
    const auto fin_mention = decoder_utf8(c.attendu).size() - decoder_utf8(c.texte).size() +
                             c.curseur.value_or(decoder_utf8(c.texte).size());
    // The cursor moves by as much as the text grows. For "voir @srv et" at 9 the text goes from 12
    // to 16 code points, so the cursor ends at 13, before " et". Where nothing is completed it
    // stays put.
    EXPECT_EQ(curseur, fin_mention) << c.nom;
  }
}

TEST_F(CompletionMention, CandidatsParcourusAvecLaSelection) {
  // "@script." is already the common prefix: Tab goes through the
  // candidates in sorted order as the selection grows.
  EXPECT_EQ(tab("@script.", {}, 0).first, "@script.ps1");
  EXPECT_EQ(tab("@script.", {}, 1).first, "@script.sh");
  EXPECT_EQ(tab("@script.", {}, 2).first, "@script.ps1");
  // Four names start with "s": script.ps1, script.sh, src/ and srv.txt. The selection is taken
  // modulo that count, so 4 comes back to the first.
  EXPECT_EQ(tab("@s", {}, 0).first, "@script.ps1");
  EXPECT_EQ(tab("@s", {}, 2).first, "@src/");
  EXPECT_EQ(tab("@s", {}, 3).first, "@srv.txt");
  EXPECT_EQ(tab("@s", {}, 4).first, "@script.ps1");
}
