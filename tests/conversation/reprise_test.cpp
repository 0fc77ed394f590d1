// Listing conversations to resume: the host's list or the folder's own
// memory, the dates and ages, the list text, and the announcement.
#include "conversation/reprise.hpp"
#include "commun/client_factice.hpp"

#include <gtest/gtest.h>

#include "commun/asynchrone.hpp"
#include "local/config.hpp"
#include "local/dossiers.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "commun/hote_factice.hpp"
#include "commun/sortie_capturee.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

// 0 stands for any date that cannot be used: unreadable, incomplete, or before 1970. A date alone
// means midnight, 43200 seconds below the noon of the first row, and "12:30" without seconds adds
// 1800 to that noon. The fraction and the offset in the second row leave the result unchanged. The
// last row checks a leap day.
TEST(Reprise, Dates) {
  struct Cas {
    std::string entree;
    std::uint64_t attendu;
  };
  const Cas cas[] = {
      {"2024-05-01T12:00:00Z", 1714564800},
      {"2024-05-01T12:00:00.123+02:00", 1714564800},
      {"2024-05-01", 1714521600},
      {"2024-05-01 12:30", 1714566600},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", 0},
      {"2024-05", 0},
      {"hier", 0},
      {"", 0},
      {"2024-02-29T00:00:01", 1709164801},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_date_conversation(c.entree), c.attendu) << c.entree;
}

// Each unit starts exactly at its limit and the division drops the rest: 3599 / 60 gives 59 min,
// 3600 gives 1 h, 86399 / 3600 gives 23 h. Days are the largest unit tested, so 864000 seconds
// read as 10 j.
TEST(Reprise, Ages) {
  struct Cas {
    std::uint64_t secondes;
    std::string attendu;
  };
  const Cas cas[] = {{0, "à l'instant"},     {59, "à l'instant"},   {60, "il y a 1 min"},
                     {3599, "il y a 59 min"}, {3600, "il y a 1 h"},  {86399, "il y a 23 h"},
                     {86400, "il y a 1 j"},   {864000, "il y a 10 j"}};
  for (const auto& c : cas) EXPECT_EQ(age_conversation(c.secondes), c.attendu) << c.secondes;
}

TEST(Reprise, ElementsDuServeur) {
  // Three elements are unusable: a number, an object without an id, and an id that is not a
  // string. In "a" the blank title and the empty folder count as absent. In "b" the title keeps
  // its spaces and the numeric date becomes 0.
  const json items = {5,
                      {{"title", "sans id"}},
                      {{"id", "a"}, {"title", "  "}, {"poste_dossier", ""}, {"updated_at", "2024-05-01"}},
                      {{"id", "b"}, {"title", " T "}, {"poste_dossier", "/p"}, {"updated_at", 3}},
                      {{"id", 7}}};
  // The reader moves this index itself, past the element it returns and the unusable ones before
  // it, so each call resumes where the last one stopped.
  std::size_t position = 0;
  std::vector<EntreeConversation> lues;
  while (auto e = lire_conversations_serveur(items, position)) lues.push_back(*e);
  const std::vector<EntreeConversation> attendues = {{"a", "(sans titre)", std::nullopt, 1714521600},
                                                     {"b", " T ", "/p", 0}};
  EXPECT_EQ(lues, attendues);
  // The last element is unusable, so the call that returns nothing must still have stepped over it
  // to the end.
  EXPECT_EQ(position, items.size());
}

// Folders under the home folder are shown with "~", so the test sets a home folder of its own and
// puts the former one back at the end.
TEST(Reprise, LignesEtListe) {
#ifdef _WIN32
  plateforme::substituer_dossiers_connus(plateforme::DossiersConnus{std::nullopt, std::nullopt, "/home/ana"});
#else
  const char* avant = std::getenv("HOME");
  // The value is copied before setenv, which may invalidate the pointer getenv returned.
  const std::optional<std::string> home_avant = avant ? std::optional<std::string>(avant) : std::nullopt;
  ::setenv("HOME", "/home/ana", 1);
#endif
  const std::string code = "~/code";
  const std::uint64_t maintenant = 1714564800;
  // "a" is 3600 seconds old, hence 1 h. "d" lies 50 seconds in the future: an unsigned subtraction
  // would wrap to a huge age, but "à l'instant" is expected. A date of 0 gives no age.
  std::vector<EntreeConversation> entrees = {
      {"a", "Projet", "/home/ana/code", maintenant - 3600},
      {"b", "Ailleurs\x1b[2J", "/srv", 0},
      {"c", "(sans titre)", std::nullopt, 0},
      {"d", "Futur", std::nullopt, maintenant + 50},
  };
  // Title, then detail: folder and age are joined by a dot only when both are known, and "c" has
  // neither, so its detail is empty and the list prints no parentheses. The escape byte in a title
  // becomes a visible symbol and no longer acts on the terminal.
  const std::vector<std::pair<std::string, std::string>> lignes = {
      {"Projet", code + " · il y a 1 h"},
      {"Ailleurs\xE2\x90\x9B[2J", "/srv"},
      {"(sans titre)", ""},
      {"Futur", "à l'instant"},
  };
  EXPECT_EQ(ligne_conversation(entrees, maintenant), lignes);
  EXPECT_EQ(afficher_liste_reprise(entrees, maintenant),
            "   1. Projet  (" + code + " · il y a 1 h)\n   2. Ailleurs\xE2\x90\x9B[2J  (/srv)\n   3. (sans titre)\n"
            "   4. Futur  (à l'instant)\nReprendre : /resume <numéro>");
  // Six more entries make ten, the first number with two digits. Numbers are right-aligned, so 9
  // gets three leading spaces and 10 gets two.
  for (int i = 0; i < 6; ++i) entrees.push_back({"x", "n", std::nullopt, 0});
  const std::string dix = afficher_liste_reprise(entrees, maintenant);
  EXPECT_NE(dix.find("\n   9. n\n  10. n\n"), std::string::npos) << dix;
  EXPECT_EQ(afficher_liste_reprise({}, maintenant), "Reprendre : /resume <numéro>");
#ifdef _WIN32
  // A folder as Windows writes it.
  plateforme::substituer_dossiers_connus(plateforme::DossiersConnus{std::nullopt, std::nullopt, "C:\\Users\\ana"});
  EXPECT_EQ(ligne_conversation({{"a", "P", "C:\\Users\\ana\\code", 0}}, maintenant).front().second, "~\\code");
  plateforme::substituer_dossiers_connus(std::nullopt);
#else
  // A HOME that was not set is removed again, not left as an empty string.
  if (home_avant)
    ::setenv("HOME", home_avant->c_str(), 1);
  else
    ::unsetenv("HOME");
#endif
}

namespace {

// A fake host with its tokens and an empty project folder, made anew for each test under the
// temporary root.
struct RepriseHote : DossiersTemporaires {
  HoteFactice hote;
  JetonsFactices jetons;
  fs::path projet;

  void SetUp() override {
    DossiersTemporaires::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked here
    // before racine is used.
    if (IsSkipped()) return;
    jetons = hote.emettre_jetons();
    projet = racine / "projet";
    fs::create_directories(projet);
  }

  ClientApi client(asio::any_io_executor ex) {
    return client_api_factice(ex, hote, jetons);
  }

  // The client needs the executor of the running coroutine, so it is built inside and lives in the
  // coroutine's frame until the list has arrived.
  std::vector<EntreeConversation> lister() {
    std::vector<EntreeConversation> entrees;
    executer([&]() -> asio::awaitable<void> {
      auto api = client(co_await asio::this_coro::executor);
      entrees = co_await lister_conversations_cli(api, projet);
    });
    return entrees;
  }
};

}  // namespace

TEST_F(RepriseHote, ListeDuServeur) {
  hote.regler([](ReglagesHote& g) {
    g.liste_conversations = {{"items", {{{"id", "c-2"}, {"title", "Deux"}}, {{"id", "c-1"}, {"updated_at", "2024-05-01"}}}}};
  });
  // This local conversation must not appear in the result: once the host gives usable entries,
  // they are the whole list, in the order sent.
  ASSERT_TRUE(enregistrer_retenue(projet, retenue_du_moment("c-local", hote.base(), "Local")));
  const std::vector<EntreeConversation> attendues = {{"c-2", "Deux", std::nullopt, 0},
                                                     {"c-1", "(sans titre)", std::nullopt, 1714521600}};
  EXPECT_EQ(lister(), attendues);
  auto requetes = hote.requetes("GET", "/api/v1/conversations");
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].cible, "/api/v1/conversations?origine=cli&per_page=20");
}

TEST_F(RepriseHote, RepliSurLesConversationsDuDossier) {
  ASSERT_TRUE(enregistrer_retenue(projet, retenue_du_moment("c-local", hote.base(), "Local")));
  // Recorded for the same folder but under another host, so each case below must leave it out.
  ASSERT_TRUE(enregistrer_retenue(projet, retenue_du_moment("c-autre-hote", "https://autre", "Autre")));
  struct Cas {
    std::string nom;
    std::function<void()> preparer;
  };
  // Each row changes the host and the change stays for the next ones; the first relies on the fake
  // host's initial list. Empty, unusable, misshapen and failing answers all lead to the folder's
  // own memory.
  const Cas cas[] = {
      {"liste vide", [] {}},
      {"aucun élément utilisable",
       [&] { hote.regler([](ReglagesHote& g) { g.liste_conversations = {{"items", {{{"title", "sans id"}}}}}; }); }},
      {"réponse d'une autre forme", [&] { hote.regler([](ReglagesHote& g) { g.liste_conversations = json::array(); }); }},
      {"erreur du serveur", [&] { hote.fixer("GET", "/api/v1/conversations", reponse_json(500, {})); }},
  };
  for (const auto& c : cas) {
    c.preparer();
    auto entrees = lister();
    ASSERT_EQ(entrees.size(), 1u) << c.nom;
    EXPECT_EQ(entrees[0].id, "c-local") << c.nom;
    EXPECT_EQ(entrees[0].title, "Local") << c.nom;
    EXPECT_EQ(entrees[0].poste_dossier, projet.string()) << c.nom;
    EXPECT_NE(entrees[0].updated_at, 0u) << c.nom;
  }
  // The host still answers 500 from the last row. With the stored data gone too, the result is an
  // empty list and not an error.
  fs::remove_all(racine / "donnees");
  EXPECT_TRUE(lister().empty());
}

TEST(Reprise, Annonce) {
  SortieCapturee capture;
  ClientApi api{"https://h.exemple", {}, {}, nullptr};
  ContexteTour c = nouveau_contexte_tour(capture.ctx.get_executor(), api, "/tmp", capture.affichage(false, false),
                                         ModePermission::manuel, true, false);
  Fil fil;
  // Leftovers of an earlier exchange: the announcement must clear them while it sets the new id
  // and title, or the resumed thread would keep the state of another conversation.
  fil.message_id = "m-1";
  fil.dernier_texte = "x";
  annoncer_reprise(c, fil, "c-7", "Mon titre");
  EXPECT_EQ(capture->sortie,
            "\nConversation reprise : Mon titre\n  \x1b[2mhttps://h.exemple/chat?conversation_id=c-7\x1b[0m\n");
  EXPECT_EQ(fil.conversation_id, "c-7");
  EXPECT_EQ(fil.titre, "Mon titre");
  EXPECT_EQ(fil.message_id, std::nullopt);
  EXPECT_EQ(fil.dernier_texte, std::nullopt);
}
