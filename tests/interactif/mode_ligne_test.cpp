// The line mode: `nuvexo` with standard input piped, as a script or another
// program drives it. Each test checks what was printed, what the host
// received and the exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "interactif/commandes.hpp"
#include "interactif/session_commun.hpp"
#include "local/dossiers.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace session_test;

namespace {

// The leading line feed is part of the match, so a check with this string also proves that the
// prompt starts on a new line.
const std::string kInvite = "\nvous > ";

// Runs the program over the signed-in folders and fake host that Session sets up. A test that
// calls lancer several times keeps both, so the host's recorded requests add up from run to run.
struct ModeLigne : Session {
  // Returns once the program has ended. `pendant`, when given, receives the process id while the
  // program still runs, which is how a test can signal it mid-turn.
  Execution lancer(std::string entree, std::vector<std::string> arguments = {},
                   std::function<void(int)> pendant = {}) {
    OptionsExecution o;
    o.arguments = std::move(arguments);
    o.entree = std::move(entree);
    o.pendant = std::move(pendant);
    return lancer_nuvexo(d, o);
  }
  std::string hote_affiche() const { return hote.base().substr(std::string("http://").size()); }
};

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t compter(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(ModeLigne, TitreAideInviteEtUnTour) {
  hote.programmer_chat(reponse({"Bonjour ", "à toi\n"}));
  auto r = lancer("bonjour\r\n");
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_EQ(r.erreur, "");
  // Title and help carry their escapes even though the output is a pipe.
  const std::string debut = "\x1b[1mNuvexo CLI\x1b[0m \x1b[2mv0.1.8 - " + hote_affiche() + "\x1b[0m\n" + "\x1b[2m" +
                            std::string(TEXTE_AIDE) + "\x1b[0m\n" + kInvite;
  // Comparing the start, rather than searching, also proves that nothing is printed before the
  // title. Output that is too short fails the comparison without throwing, since substr stops at
  // the end.
  EXPECT_EQ(r.sortie.substr(0, debut.size()), debut) << r.sortie;
  // The host sent this text in two deltas, so finding it whole shows they are printed with nothing
  // between them.
  EXPECT_NE(r.sortie.find("Bonjour à toi"), std::string::npos) << r.sortie;
  // The end of input at the next prompt ends the session after a line feed.
  EXPECT_TRUE(r.sortie.ends_with(kInvite + "\n")) << r.sortie;
  // Fatal on purpose: texte_envoye reads the request with at(), which would throw if there were
  // none.
  ASSERT_EQ(chats().size(), 1u);
  EXPECT_EQ(texte_envoye(0), "bonjour") << "sent without its CR LF";
  // The conversation is remembered for the folder.
  auto retenues = lire_retenues(d.dossier_nuvexo_donnees() / "dossiers" / nom_fichier_dossier(d.travail));
  ASSERT_EQ(retenues.size(), 1u);
  // "c-1" is the default conversation of reponse(), so the id kept for the folder is the one given
  // by the host's answer.
  EXPECT_EQ(retenues[0].conversation_id, "c-1");
}

TEST_F(ModeLigne, LignesBlanchesIgnoreesEtLignesSuccessives) {
  hote.programmer_chat(reponse({"un\n"}, "c-1", "m-1"));
  hote.programmer_chat(reponse({"deux\n"}, "c-1", "m-2"));
  // Five lines, of which three are empty or hold only spaces and tabs. Each blank line must bring
  // the prompt back without sending anything.
  auto r = lancer("   \n\nun\n  \t \ndeux   \n");
  EXPECT_EQ(r.statut, 0) << r.erreur;
  ASSERT_EQ(chats().size(), 2u);
  EXPECT_EQ(texte_envoye(0), "un");
  // The trailing spaces of the piped line are gone.
  EXPECT_EQ(texte_envoye(1), "deux");
  // The second message continues the conversation that the first answer opened.
  EXPECT_EQ(json::parse(chats()[1].corps).value("conversation_id", ""), "c-1");
  // One prompt for each of the five lines, plus the one that meets the end of input.
  EXPECT_EQ(compter(r.sortie, kInvite), 6u) << r.sortie;
}

TEST_F(ModeLigne, UneQuestionLitSaReponseDansLeMemeFlux) {
  // A write in manual mode asks on a plain line; the answer is the next
  // piped line, and the line after it is the next message: no line is lost
  // between the prompt's reader and the question's.
  hote.programmer_chat(ReponseChat{
      "c-1", "m-1", std::nullopt,
      numeroter({debut("m-1"), appel_outil("a-1", "poste__ecrire_fichier", {{"chemin", "note.txt"}, {"contenu", "x\n"}}),
                 PasFlux{PasFlux::Genre::AttenteResultat, "a-1", std::nullopt, 10s}, delta("Écrit\n"), termine()})});
  hote.programmer_chat(reponse({"Suite\n"}, "c-1", "m-2"));
  auto r = lancer("écris\no\nsuite\n");
  EXPECT_EQ(r.statut, 0) << r.erreur;
  // The file exists only if "o" was taken as the answer to the question; sent as a message, it
  // would also have made a third chat request.
  EXPECT_EQ(lire_texte_fichier(d.travail / "note.txt"), "x\n");
  EXPECT_NE(r.sortie.find("? Confirmer"), std::string::npos) << r.sortie;
  ASSERT_EQ(chats().size(), 2u) << r.sortie;
  EXPECT_EQ(texte_envoye(1), "suite");
}

TEST_F(ModeLigne, CommandesGeneriques) {
  struct Cas {
    std::string ligne;
    std::string attendu;  // found in the output
  };
  // Names match exactly and in lower case: "/Quit" and "/resumer" are unknown. Spaces after the
  // slash or at the end are accepted, but a word after /init or /doctor makes the command unknown.
  const Cas cas[] = {
      {"/help", std::string(TEXTE_AIDE) + "\n"},
      {"/mode", "Mode actuel : manuel\n  manuel                   confirmer les modifications et les commandes\n"},
      {"/mode   ", "Mode actuel : manuel\n"},
      {"/mode plan", "\x1b[2mmode : plan (lecture seule : l'agent propose un plan)\x1b[0m\n"},
      {"/mode inconnu", "\x1b[33m! mode inconnu (manuel, accepter_modifications, plan, auto)\x1b[0m\n"},
      {"/new", "\x1b[2mnouvelle conversation\x1b[0m\n"},
      {"/Quit", "\x1b[33m! commande inconnue (/help)\x1b[0m\n"},
      {"/retry", "\x1b[33m! commande inconnue (/help)\x1b[0m\n"},
      {"/maj", "\x1b[33m! commande inconnue (/help)\x1b[0m\n"},
      {"/remote-control", "\x1b[33m! commande inconnue (/help)\x1b[0m\n"},
      {"/init maintenant", "\x1b[33m! commande inconnue (/help)\x1b[0m\n"},
      {"/resumer", "\x1b[33m! commande inconnue (/help)\x1b[0m\n"},
      {"/doctor extra", "\x1b[33m! commande inconnue (/help)\x1b[0m\n"},
      {"/ doctor", "Diagnostic en cours…"},
      {"/resume", "\x1b[2maucune conversation du CLI à reprendre\x1b[0m\n"},
  };
  for (const auto& k : cas) {
    auto r = lancer(k.ligne + "\n");
    EXPECT_EQ(r.statut, 0) << k.ligne;
    EXPECT_NE(r.sortie.find(k.attendu), std::string::npos) << k.ligne << "\n" << r.sortie;
  }
  // One check covers every case, since the host keeps the requests of all the runs: an unknown
  // command is never sent as a message.
  EXPECT_TRUE(chats().empty());
}

TEST_F(ModeLigne, QuitterEtFinDeSession) {
  // Unlike /init and /doctor, /quit still works with a word after it.
  for (std::string ligne : {"/quit", "/q", "/exit", "/quit maintenant"}) {
    auto r = lancer(ligne + "\nbonjour\n");
    EXPECT_EQ(r.statut, 0) << ligne;
    // Quitting adds no line feed after the prompt, whereas the end of input does.
    EXPECT_TRUE(r.sortie.ends_with(kInvite)) << ligne << ": nothing after the quit";
  }
  EXPECT_TRUE(chats().empty());
}

TEST_F(ModeLigne, ModeChangePuisEnvoye) {
  hote.programmer_chat(reponse({"ok\n"}));
  auto r = lancer("/mode auto\nvas-y\n");
  EXPECT_EQ(r.statut, 0) << r.erreur;
  ASSERT_EQ(chats().size(), 1u);
  EXPECT_EQ(mode_envoye(0), "auto");
}

TEST_F(ModeLigne, ReprendreParNumero) {
  // Both conversations carry the same date, so the numbers follow the host's order: 1 is c-7 and 2
  // is c-8.
  hote.regler([](ReglagesHote& h) {
    h.liste_conversations = {{"items",
                              {{{"id", "c-7"}, {"title", "Premier"}, {"updated_at", "2024-05-01T12:00:00Z"}},
                               {{"id", "c-8"}, {"title", "Second"}, {"updated_at", "2024-05-01T12:00:00Z"}}}}};
  });
  struct Cas {
    std::string argument;
    std::optional<std::string> reprise;  // none: the invalid-number warning
  };
  // With two entries, 0 and 3 fall just outside the range. A sign without digits, a trailing
  // letter and a number too large for 64 bits are refused as well, while "+1" counts as 1.
  const Cas cas[] = {{"0", {}}, {"-1", {}}, {"+", {}}, {"3", {}}, {"1x", {}}, {"99999999999999999999999", {}},
                     {"2", "c-8"}, {"+1", "c-7"}};
  for (const auto& k : cas) {
    hote.programmer_chat(reponse({"ok\n"}, "c-x", "m-x"));
    // Earlier cases have left their requests on the host, so this count is the index of the
    // request that this run will send.
    const auto avant = chats().size();
    auto r = lancer("/resume " + k.argument + "\nsuite\n");
    EXPECT_EQ(r.statut, 0) << k.argument;
    if (!k.reprise) {
      EXPECT_NE(r.sortie.find("\x1b[33m! numéro invalide : /resume pour voir la liste\x1b[0m\n"), std::string::npos)
          << k.argument << "\n" << r.sortie;
      // After a refused number the session goes on, and "suite" opens a new conversation.
      EXPECT_FALSE(json::parse(chats().at(avant).corps).contains("conversation_id")) << k.argument;
    } else {
      EXPECT_NE(r.sortie.find("Conversation reprise"), std::string::npos) << k.argument << "\n" << r.sortie;
      EXPECT_EQ(json::parse(chats().at(avant).corps).value("conversation_id", ""), *k.reprise) << k.argument;
    }
  }
  // Without a number the numbered list is printed.
  auto r = lancer("/resume\n");
  EXPECT_NE(r.sortie.find("Premier"), std::string::npos) << r.sortie;
  EXPECT_NE(r.sortie.find("Reprendre : /resume <numéro>"), std::string::npos) << r.sortie;
}

TEST_F(ModeLigne, PlanPuisExecutionDansLeModeChoisi) {
  hote.programmer_chat(reponse({"1. lire\n2. écrire\n"}, "c-1", "m-1"));
  hote.programmer_chat(reponse({"fait\n"}, "c-1", "m-2"));
  auto r = lancer("prévois\nauto\n", {"--mode", "plan"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_NE(r.sortie.find("\nExécuter ce plan ? (manuel / accepter / auto / non) : "), std::string::npos) << r.sortie;
  // "auto" answers the question about the plan. The second request is the one the program writes
  // itself to carry the plan out, in the mode just chosen.
  ASSERT_EQ(chats().size(), 2u) << r.sortie;
  EXPECT_EQ(mode_envoye(0), "plan");
  EXPECT_EQ(texte_envoye(1), "Exécute le plan");
  EXPECT_EQ(mode_envoye(1), "auto");
}

TEST_F(ModeLigne, CtrlCPendantUnTourInterromptEtContinue) {
  const std::string marque = "milieu";
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   numeroter({debut("m-1"), delta("Début\n"), pause_flux(500ms), marque_flux(marque),
                                              silence_flux(20s),
                                              termine()})});
  hote.programmer_chat(reponse({"après\n"}, "c-1", "m-2"));
  // The pause lets the client read the answer's start (its message id, which
  // the stop request names) before the interruption.
  auto r = lancer("long\nensuite\n", {}, [&](int pid) {
    // A failed ASSERT leaves only this lambda: no interruption would be sent, and the checks after
    // the run would still be made.
    ASSERT_TRUE(hote.attendre_marque(marque, 20s));
    interrompre_processus(pid);
  });
  // The interruption ends the turn, not the program, and the line still waiting in the pipe
  // becomes the next message.
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_NE(r.sortie.find("\x1b[33m! interrompu\x1b[0m\n"), std::string::npos) << r.sortie;
  EXPECT_TRUE(hote.attendre_requete([](const RequeteVue& v) { return v.chemin == "/api/v1/chat/stop/m-1"; }));
  ASSERT_EQ(chats().size(), 2u) << r.sortie;
  EXPECT_EQ(texte_envoye(1), "ensuite");
}

TEST_F(ModeLigne, SansIdentifiantsAucuneInvite) {
  // Undoes the sign-in written by SetUp.
  fs::remove(d.dossier_nuvexo_config() / "identifiants.json");
  auto r = lancer("bonjour\n");
  EXPECT_EQ(r.statut, 3) << r.sortie << r.erreur;
  // The piped line could have been read as the answer to a sign-in question, so none must be
  // asked.
  EXPECT_EQ(r.sortie.find("adresse"), std::string::npos) << r.sortie;
}

TEST_F(ModeLigne, ContinuerSansConversationRetenue) {
  auto r = lancer("", {"-c"});
  EXPECT_EQ(r.statut, 0);
  // Equality shows that this warning is all that reaches standard error; the session itself still
  // starts and ends with status 0.
  EXPECT_EQ(r.erreur, "\x1b[33m! aucune conversation enregistrée dans ce dossier : nouvelle conversation\x1b[0m\n");
}

TEST_F(ModeLigne, ModeInconnuEnOption) {
  auto r = lancer("", {"--mode", "nimporte"});
  // A wrong mode given as an option ends the program with an error, whereas "/mode inconnu" inside
  // a session only warns.
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreur.find("mode inconnu : nimporte"), std::string::npos) << r.erreur;
}
