/*
 * Pins down the chat request body and the two text rules applied to a user's message. Expected
 * bodies are written out as text and compared with the compact dump of corps_chat, so a changed
 * key, order or escape shows at once. The tool list is computed with schemas_outils rather than
 * copied, and its size per mode is checked on its own. The last tests cover how a title is cut and
 * when a message counts as an init turn.
 */
#include <gtest/gtest.h>

#include "conversation/chat.hpp"
#include "base/jsonlocal.hpp"
#include "platform/platform.hpp"
#include "conversation/schemas.hpp"

TEST(ChatRequete, CorpsExact) {
  const std::string outils_complets = json_compact(schemas_outils(ModePermission::auto_));
  const std::string outils_plan = json_compact(schemas_outils(ModePermission::plan));
  // Tail shared by the rows: it follows the tool list, adds the platform's name, then closes
  // outils_clients and the body with the two braces.
  const std::string fin = R"j(,"systeme":")j" + plateforme::nom_systeme() + R"j("}})j";
  struct Cas {
    std::string nom;
    std::string texte;
    std::string dossier;
    ModePermission mode;
    std::optional<std::string> conversation_id;
    std::string attendu;
  };
  // The optional id decides whether the key exists: nullopt leaves conversation_id out, while an
  // empty string is still sent as "". The byte 0xff in a folder name comes out as the replacement
  // character, so the body stays valid JSON.
  const Cas cas[] = {
      {"première question, sans conversation", "bonjour", "/tmp/projet", ModePermission::manuel, std::nullopt,
       R"j({"messages":[{"parts":[{"text":"bonjour","type":"text"}],"role":"user"}],"outils_clients":{"client":"nuvexo-cli/0.1.8","dossier":"/tmp/projet","mode":"manuel","outils":)j" +
           outils_complets + fin},
      {"suite de conversation, mode plan", "et \"ensuite\" ?\n", "/tmp/p", ModePermission::plan, std::string("c-42"),
       R"j({"conversation_id":"c-42","messages":[{"parts":[{"text":"et \"ensuite\" ?\n","type":"text"}],"role":"user"}],"outils_clients":{"client":"nuvexo-cli/0.1.8","dossier":"/tmp/p","mode":"plan","outils":)j" +
           outils_plan + fin},
      {"dossier mal formé", "x", "/tmp/\xff", ModePermission::accepter_modifications, std::nullopt,
       R"j({"messages":[{"parts":[{"text":"x","type":"text"}],"role":"user"}],"outils_clients":{"client":"nuvexo-cli/0.1.8","dossier":"/tmp/�","mode":"accepter_modifications","outils":)j" +
           outils_complets + fin},
      {"identifiant vide mais connu", "x", "/", ModePermission::auto_, std::string(),
       R"j({"conversation_id":"","messages":[{"parts":[{"text":"x","type":"text"}],"role":"user"}],"outils_clients":{"client":"nuvexo-cli/0.1.8","dossier":"/","mode":"auto","outils":)j" +
           outils_complets + fin},
  };
  for (const auto& c : cas) {
#ifdef _WIN32
    // A Windows path is UTF-16: it is never ill-formed.
    if (c.nom == "dossier mal formé") continue;
#endif
    EXPECT_EQ(json_compact(corps_chat(c.texte, c.dossier, c.mode, c.conversation_id)), c.attendu) << c.nom;
  }
}

TEST(ChatRequete, OutilsSelonLeMode) {
  for (auto mode : kModes) {
    const auto corps = corps_chat("x", "/tmp", mode, std::nullopt);
    EXPECT_EQ(corps["outils_clients"]["outils"].size(), mode == ModePermission::plan ? 3u : 6u) << nom_mode(mode);
  }
}

// The host is told the system this build runs on, not a fixed "windows".
TEST(ChatRequete, SystemeDeLaPlateforme) {
  const auto corps = corps_chat("x", "/tmp", ModePermission::manuel, std::nullopt);
  EXPECT_EQ(corps["outils_clients"]["systeme"], plateforme::nom_systeme());
#if defined(__linux__)
  EXPECT_EQ(corps["outils_clients"]["systeme"], "linux");
#endif
}

TEST(ChatRequete, Titre) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  // The limit is 70 characters, not bytes: 75 letters lose 5 and gain an ellipsis, 70 stay whole.
  // c69 plus " é" is 71 characters, so the cut falls after the space, which is kept before the
  // ellipsis.
  const std::string a75(75, 'a'), a70(70, 'a'), b70(70, 'b'), c69(69, 'c');
  const std::string a70_coupe = a70 + "…", c69_e = c69 + " é", c69_coupe = c69 + " …";
  const Cas cas[] = {
      {"  corrige   le\nbug \t vite ", "corrige le bug vite"},
      {"mot\u00a0insécable\u3000ici", "mot insécable ici"},
      {" \n\t ", ""},
      {"", ""},
      {a75, a70_coupe},
      {b70, b70},
      {c69_e, c69_coupe},
  };
  for (const auto& c : cas) EXPECT_EQ(titre_depuis_texte(c.entree), c.attendu) << c.entree;
}

TEST(ChatRequete, TourInit) {
  struct Cas {
    std::string entree;
    bool attendu;
  };
  // The marker has to open the text, in lower case and with its closing bracket; one leading space
  // is enough to make it an ordinary message.
  const Cas cas[] = {{"[/init]\nCrée le fichier", true},
                     {"[/init]", true},
                     {" [/init]", false},
                     {"[/INIT]", false},
                     {"[/init", false},
                     {"/init", false}};
  for (const auto& c : cas) EXPECT_EQ(est_tour_init(c.entree), c.attendu) << c.entree;
}
