// The thread, its remembered conversation, and the thread commands (model,
// export, context) against the fake company host.
#include "conversation/fil.hpp"
#include "commun/client_factice.hpp"

#include <gtest/gtest.h>

#include "commun/asynchrone.hpp"
#include "local/chemins.hpp"
#include "local/config.hpp"
#include "local/dossiers.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "commun/hote_factice.hpp"
#include "commun/sortie_capturee.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

// The source thread gets a value in the fields checked below, so one carried over by mistake would
// show. The conversation id and the title must pass into the fresh thread; the rest starts again
// from its defaults.
TEST(Fil, Constructeurs) {
  Fil plein = nouveau_fil("c-1", "Titre");
  EXPECT_EQ(plein.conversation_id, "c-1");
  EXPECT_EQ(plein.titre, "Titre");
  EXPECT_EQ(plein.message_id, std::nullopt);
  plein.message_id = "m-1";
  plein.dernier_texte = "x";
  plein.appels_executes.emplace("m-1", "a");
  plein.propositions = 2;
  plein.tour_annonce = true;
  const Fil vierge = fil_vierge_depuis(plein);
  EXPECT_EQ(vierge.conversation_id, "c-1");
  EXPECT_EQ(vierge.titre, "Titre");
  EXPECT_EQ(vierge.message_id, std::nullopt);
  EXPECT_EQ(vierge.dernier_texte, std::nullopt);
  EXPECT_TRUE(vierge.appels_executes.empty());
  EXPECT_EQ(vierge.propositions, 0u);
  EXPECT_FALSE(vierge.tour_annonce);

  Fil titre_seul;
  titre_seul.titre = "seul";
  EXPECT_EQ(fil_vierge_depuis(titre_seul).conversation_id, std::nullopt);
  EXPECT_EQ(fil_vierge_depuis(titre_seul).titre, "seul");
}

TEST(CommandesFil, FormaterJetons) {
  struct Cas {
    std::uint64_t entree;
    std::string attendu;
  };
  // Below 1000 the number is shown as it is; from there on it is in thousands with one decimal
  // after a comma, dropped when it is zero. 12345 is 12.345 thousand, so 12,3k. 1999999 is
  // 1999.999 thousand, which rounds up to 2000.0 and shows as 2000k.
  const Cas cas[] = {{0, "0"},        {999, "999"},          {1000, "1k"},           {12345, "12,3k"},
                     {200000, "200k"}, {1999999, "2000k"}, {128500, "128,5k"}};
  for (const auto& c : cas) EXPECT_EQ(formater_jetons(c.entree), c.attendu) << c.entree;
}

TEST(CommandesFil, NomExport) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  // Letters are lowercased, accents and other scripts kept, and a run of other characters becomes
  // one hyphen, trimmed at both ends. The cut at 40 characters comes after the trimming: four
  // groups of nine letters and four hyphens make 40, so that name keeps its last hyphen.
  const Cas cas[] = {
      {"Résumé du projet ?", "résumé-du-projet"},
      {"!!! ... ???", "conversation"},
      {"", "conversation"},
      {"--a  --  b--", "a-b"},
      {"Ünïcode 漢字 x²", "ünïcode-漢字-x²"},
      {"aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeee", "aaaaaaaaa-bbbbbbbbb-ccccccccc-ddddddddd-"},
      {"0123456789012345678901234567890123456789XYZ", "0123456789012345678901234567890123456789"},
  };
  for (const auto& c : cas) EXPECT_EQ(nom_export(c.entree), c.attendu) << c.entree;
}

TEST(CommandesFil, TexteExport) {
  // Three of the six entries are written out: blank content, a missing role and a bare number are
  // skipped without an error. In the dates the T becomes a space and the text is cut at the dot,
  // so 09:30:00.123Z loses its Z while 09:31:00Z keeps it.
  const json conversation = {
      {"title", "  Projet  "},
      {"poste_dossier", "/p"},
      {"messages",
       {{{"role", "user"}, {"content", "Bonjour"}, {"created_at", "2024-05-01T09:30:00.123Z"}},
        {{"role", "assistant"}, {"content", "  Réponse\n\n"}, {"created_at", "2024-05-01T09:31:00Z"}},
        {{"role", "system"}, {"content", "note"}},
        {{"role", "user"}, {"content", " \n "}},
        {{"content", "sans rôle"}},
        5}}};
  EXPECT_EQ(texte_export(conversation),
            "# Projet\n\n_Dossier : /p_\n\n## Vous (2024-05-01 09:30:00)\n\nBonjour\n\n"
            "## Nuvexo (2024-05-01 09:31:00Z)\n\nRéponse\n\n## system\n\nnote\n\n");
  EXPECT_EQ(texte_export(json{{"title", " "}, {"poste_dossier", ""}}), "# Conversation Nuvexo\n\n");
}

TEST(CommandesFil, LigneContexte) {
  struct Cas {
    json entree;
    std::string attendu;
  };
  const std::string sans = "Contexte : le serveur n'a pas encore de mesure pour cette conversation.";
  // The percentage is rounded down: 12345 of 200000 is 6.17, shown as 6, and 999 of 1000 is 99.9,
  // shown as 99, so a nearly full window does not read as full. A zero window, by which nothing
  // can be divided, and a fractional, negative or missing count give the sentence without a
  // measure.
  const Cas cas[] = {
      {{{"context_tokens", 12345}, {"context_window", 200000}, {"context_model", "grand"}},
       "Contexte : 12,3k / 200k jetons (6 %) · grand"},
      {{{"context_tokens", 999}, {"context_window", 1000}}, "Contexte : 999 / 1k jetons (99 %)"},
      {{{"context_tokens", 10}, {"context_window", 0}}, sans},
      {{{"context_tokens", 12.5}, {"context_window", 100}}, sans},
      {{{"context_tokens", -1}, {"context_window", 100}}, sans},
      {{{"context_window", 100}}, sans},
  };
  for (const auto& c : cas) EXPECT_EQ(ligne_contexte(c.entree), c.attendu) << c.entree.dump();
}

TEST(CommandesFil, TexteModele) {
  const std::string fin =
      "Le serveur ne permet pas de choisir le modèle pour une seule session : le choix se fait dans les réglages du "
      "compte, sur le site.\n";
  // The three models cover the optional parts. The window of 128500 is cut to whole thousands
  // here, giving 128k where formater_jetons gives 128,5k. An empty description brings no dash, and
  // an entry without a usable label or id still gets its line, as a question mark.
  const json profil = {{"chat_model", "std"},
                       {"chat_models",
                        {{{"id", "std"}, {"label", "Standard"}, {"context_window", 128500}, {"description", "rapide"}},
                         {{"id", "pro"}, {"label", "Pro"}, {"description", ""}},
                         {{"label", 3}}}}};
  // The answer shown is the last assistant message with a non-empty model: the user message and
  // the assistant one with an empty model are passed over, which leaves pro and its fallback
  // notice.
  const json conversation = {
      {"messages",
       {{{"role", "assistant"}, {"model", "std"}},
        {{"role", "assistant"}, {"model", "pro"}, {"model_label", "Pro"}, {"model_fallback", true}},
        {{"role", "assistant"}, {"model", ""}},
        {{"role", "user"}, {"model", "x"}}}}};
  EXPECT_EQ(texte_modele(profil, conversation),
            "Dernière réponse : Pro (pro) — repli, ce n'est pas le modèle choisi\n"
            "Modèles proposés :\n  › Standard · fenêtre 128k — rapide\n    Pro\n    ?\n› = modèle de votre compte. " +
                fin);
  EXPECT_EQ(texte_modele(json{{"chat_models", json::array()}}, std::nullopt),
            "Dernière réponse : aucune pour l'instant.\n" + fin);
  // The escape character is shown as the visible symbol U+241B instead of starting a control
  // sequence in the terminal. The label equals the id, so the id is not repeated in brackets.
  EXPECT_EQ(texte_modele(json::object(), json{{"messages", {{{"role", "assistant"}, {"model", "m\x1b"}, {"model_label", "m\x1b"}}}}}),
            "Dernière réponse : m\xE2\x90\x9B\n" + fin);
}

namespace {

// Runs thread commands in a temporary project folder against the fake host. The host's request log
// and the captured output add up over successive calls of commandes within a test.
struct CommandesFilHote : DossiersTemporaires {
  HoteFactice hote;
  SortieCapturee capture;
  JetonsFactices jetons;
  fs::path projet;

  void SetUp() override {
    DossiersTemporaires::SetUp();
    // A skip raised in the base SetUp returns from that function alone, so it has to be tested
    // here before the folders are used.
    if (IsSkipped()) return;
    jetons = hote.emettre_jetons();
    projet = racine / "projet";
    fs::create_directories(projet);
  }

  ContexteTour contexte(asio::any_io_executor ex) {
    ClientApi api = client_api_factice(ex, hote, jetons);
    return nouveau_contexte_tour(ex, api, projet, capture.affichage(false, false), ModePermission::manuel, true, false);
  }

  /// Runs the commands one after the other; their results in order.
  std::vector<bool> commandes(const Fil& fil, const std::vector<std::pair<std::string, std::string>>& lignes) {
    std::vector<bool> resultats;
    executer([&]() -> asio::awaitable<void> {
      // The context needs an executor, so it is built inside the coroutine; one context then
      // serves all the lines.
      auto c = contexte(co_await asio::this_coro::executor);
      for (const auto& [mot, argument] : lignes) resultats.push_back(co_await commande_fil(c, fil, mot, argument));
    });
    return resultats;
  }
};

const std::string kJaune = "\x1b[33m! ";
const std::string kFin = "\x1b[0m\n";

}  // namespace

TEST_F(CommandesFilHote, Export) {
#ifdef _WIN32
  GTEST_SKIP() << "attendus écrits avec des chemins POSIX (« / », UTF-8 dans des std::string) : couvert par les tests Linux";
#endif
  hote.regler([](ReglagesHote& g) {
    g.conversations["c-1"] = {{"title", "Résumé du projet ?"},
                              {"messages", {{{"role", "user"}, {"content", "Bonjour"}}}}};
  });
  DossiersTemporaires::ecrire(projet / "deja.md", "garder");
  const fs::path absolu = racine / "ailleurs.md";
  const Fil fil = nouveau_fil("c-1", "ignoré");
  // Without a name, the file is named after the title held by the host, not the thread's own, and
  // the second export takes the suffix -2 rather than overwrite. A given name is trimmed, placed
  // in the project folder and refused if it exists; an absolute path is taken as it is.
  auto r = commandes(fil, {{"export", ""}, {"export", ""}, {"export", " deja.md "}, {"export", absolu.string()}});
  // The result tells that the word was a thread command, not that it succeeded: the refused export
  // gives true as well.
  EXPECT_EQ(r, std::vector<bool>(4, true));
  const std::string contenu = "# Résumé du projet ?\n\n## Vous\n\nBonjour\n\n";
  EXPECT_EQ(lire(projet / "résumé-du-projet.md"), contenu);
  EXPECT_EQ(lire(projet / "résumé-du-projet-2.md"), contenu);
  EXPECT_EQ(lire(projet / "deja.md"), "garder");
  EXPECT_EQ(lire(absolu), contenu);
  EXPECT_EQ(capture->sortie, "Conversation exportée : " + texte_chemin(projet / "résumé-du-projet.md") + "\n" +
                                 "Conversation exportée : " + texte_chemin(projet / "résumé-du-projet-2.md") + "\n" +
                                 kJaune + texte_chemin(projet / "deja.md") + " existe déjà : choisir un autre nom" +
                                 kFin + "Conversation exportée : " + texte_chemin(absolu) + "\n");
  EXPECT_EQ(hote.requetes("GET", "/api/v1/conversations/c-1").size(), 4u);
}

TEST_F(CommandesFilHote, ExportSansTitreNiConversation) {
  hote.regler([](ReglagesHote& g) { g.conversations["c/1"] = json::object(); });
  auto r = commandes(nouveau_fil("c/1", "!!!"), {{"export", ""}});
  EXPECT_EQ(r, std::vector<bool>{true});
  EXPECT_EQ(lire(projet / "conversation.md"), "# Conversation Nuvexo\n\n");
  ASSERT_EQ(hote.requetes("GET", "/api/v1/conversations/c/1").size(), 1u);
  // The raw target must carry %2F: a bare slash would split the id into two path segments.
  EXPECT_EQ(hote.requetes("GET", "/api/v1/conversations/c/1")[0].cible, "/api/v1/conversations/c%2F1");

  capture->sortie.clear();
  EXPECT_EQ(commandes(Fil{}, {{"export", ""}, {"contexte", ""}}), (std::vector<bool>{true, true}));
  const std::string sans = kJaune + "pas encore de conversation : envoyer d'abord un message" + kFin;
  EXPECT_EQ(capture->sortie, sans + sans);
  // Still the one request of the first export: without a conversation id the commands warn and
  // send nothing.
  EXPECT_EQ(hote.journal().size(), 1u);
}

TEST_F(CommandesFilHote, ContexteEtModele) {
  hote.regler([](ReglagesHote& g) {
    g.conversations["c-1"] = {{"context_tokens", 12345},
                              {"context_window", 200000},
                              {"messages", {{{"role", "assistant"}, {"model", "nuvexo-standard"}}}}};
    g.profil["chat_models"] = {{{"id", "nuvexo-standard"}, {"label", "Standard"}}};
  });
  const Fil fil = nouveau_fil("c-1", "t");
  auto r = commandes(fil, {{"context", ""}, {"modèle", ""}, {"models", ""}});
  EXPECT_EQ(r, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(capture->sortie,
            "Contexte : 12,3k / 200k jetons (6 %)\n"
            "Dernière réponse : nuvexo-standard\nModèles proposés :\n  › Standard\n› = modèle de votre compte. "
            "Le serveur ne permet pas de choisir le modèle pour une seule session : le choix se fait dans les réglages "
            "du compte, sur le site.\n");
}

TEST_F(CommandesFilHote, ConversationIntrouvable) {
  // The missing conversation is an error for contexte, which has nothing to show without it, while
  // modele carries on and reports that there is no answer yet.
  auto r = commandes(nouveau_fil("inconnue", "t"), {{"contexte", ""}, {"modele", ""}});
  EXPECT_EQ(r, (std::vector<bool>{true, true}));
  EXPECT_EQ(capture->sortie,
            kJaune + "erreur du serveur (404 Not Found) : conversation introuvable" + kFin +
                "Dernière réponse : aucune pour l'instant.\nLe serveur ne permet pas de choisir le modèle pour une "
                "seule session : le choix se fait dans les réglages du compte, sur le site.\n");
}

TEST_F(CommandesFilHote, MemoriserLaConversation) {
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    memoriser_retenue(c, Fil{});  // no conversation: nothing
    EXPECT_TRUE(charger_retenues(projet, hote.base()).empty());
    Fil fil;
    fil.conversation_id = "c-1";
    memoriser_retenue(c, fil);
    auto retenues = charger_retenues(projet, hote.base());
    EXPECT_EQ(retenues.size(), 1u);
    // A plain if guards the index here: the ASSERT macros contain a bare return, which does not
    // compile in a coroutine.
    if (!retenues.empty()) {
      EXPECT_EQ(retenues[0].conversation_id, "c-1");
      EXPECT_EQ(retenues[0].titre, "conversation");
    }
    EXPECT_EQ(capture->sortie, "");

    // A data folder that cannot be created: one warning.
    fs::remove_all(racine / "donnees");
    DossiersTemporaires::ecrire(racine / "donnees" / "nuvexo", "un fichier");
    memoriser_retenue(c, fil);
    // rfind from position 0 tests the beginning alone; the rest of the message is left open and
    // printed on failure.
    EXPECT_EQ(capture->sortie.rfind(kJaune + "mémorisation de la conversation impossible : création de ", 0), 0u)
        << capture->sortie;
    co_return;
  });
}
