// The agent task of a full-screen session against the fake company host:
// a message's round trip into the transcript with its label, texts and
// commands sent during a turn, a question answered through the session's
// answer channel, a tool call whose evaluation throws (answered, not run,
// the turn going on), and closing a busy session (stop request sent, the
// tool's child process ended), several sessions closed together. Each test
// closes its sessions before it ends.
#include "plein/session_agent.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "commun/asynchrone.hpp"
#include "commun/client_factice.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "commun/hote_factice.hpp"
#include "plein/banc_plein.hpp"
#include "plein/etat_session.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

PasFlux ev(const json& donnees, int id) { return evenement_flux(donnees, std::to_string(id)); }

// A whole turn in one short reply: start, one piece of text, finish, end of stream. The message id
// goes both in the reply and in its start event, and the conversation is c-1 each time, so
// successive replies continue the same one.
ReponseChat reponse_texte(const std::string& texte, const std::string& message) {
  return ReponseChat{"c-1", message, std::nullopt,
                     {ev({{"type", "start"}, {"messageId", message}}, 1), ev({{"type", "text-delta"}, {"delta", texte}}, 2),
                      ev({{"type", "finish"}}, 3), fin_flux()}};
}

std::string transcription(SessionPlein& s) {
  // The lines are copied under the session's lock, which is released on return, so a caller can
  // search the text and suspend without holding it. The unfinished line comes last, without a
  // newline, so text still being streamed can be found too.
  std::lock_guard l(s.etat->verrou);
  std::string t;
  for (const auto& ligne : s.etat->etat.lignes) t += ligne + "\n";
  return t + s.etat->etat.ligne_en_cours;
}

/// Waits (20 s at most) until the condition holds.
asio::awaitable<bool> attendre_que(const std::function<bool()>& condition) {
  // 1000 rounds of 20 ms make the 20 s. Each sleep suspends the coroutine instead of blocking its
  // thread, which lets the session's own work go on between two checks. The condition is held by
  // reference across these suspensions, so it has to outlive the wait; the tests keep it in a
  // named local.
  for (int i = 0; i < 1000; ++i) {
    if (condition()) co_return true;
    co_await dormir(20ms);
  }
  // One last check, for a condition that came true during the final sleep.
  co_return condition();
}

// Takes the sessions out of the state before the first suspension, so nothing that looks at the
// state meanwhile finds one half closed. They are then closed one after the other. A reference to
// an element of etat.sessions taken earlier is no longer usable after this call.
asio::awaitable<void> fermer_toutes(EtatPleinEcran& etat) {
  auto sessions = std::move(etat.sessions);
  etat.sessions.clear();
  for (auto& s : sessions) co_await fermer_session_plein(std::move(s));
}

// Shared ground for the session tests: a fake host, tokens it has issued, and a project folder
// under the temporary root. The base SetUp has to run first, since the project path is built from
// racine.
struct SessionAgent : DossiersTemporaires {
  HoteFactice hote;
  JetonsFactices jetons;
  fs::path projet;

  void SetUp() override {
    DossiersTemporaires::SetUp();
    jetons = hote.emettre_jetons();
    projet = racine / "projet";
    fs::create_directories(projet / ".git");
  }

  // Builds a state whose client talks to the fake host, then opens a session in it so that the
  // tests can use sessions[0]. The state is returned by value: take references to its sessions
  // from the caller's variable.
  EtatPleinEcran etat(asio::any_io_executor ex, ModePermission mode) {
    EtatPleinEcran e = etat_initial(ex, client_api_factice(ex, hote, jetons), mode, projet, std::nullopt, sorties_muettes());
    nouvelle_session(e, std::nullopt);
    return e;
  }
};

}  // namespace

TEST_F(SessionAgent, MessageEtFilesPendantLeTour) {
  // The first turn prints a line, reaches the mark, then stays open for 600 ms. That pause is the
  // window in which the test sends its other messages, so they arrive while the turn is still
  // running.
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   {ev({{"type", "start"}, {"messageId", "m-1"}}, 1),
                                    ev({{"type", "text-delta"}, {"delta", "Bonjour !\n"}}, 2), marque_flux("tenue"),
                                    pause_flux(600ms), ev({{"type", "finish"}}, 3), fin_flux()}});
  hote.programmer_chat(reponse_texte("Deuxième\n", "m-2"));
  hote.programmer_chat(reponse_texte("Troisième\n", "m-3"));
  executer([&]() -> asio::awaitable<void> {
    auto e = etat(co_await asio::this_coro::executor, ModePermission::manuel);
    auto& s = e.sessions[0];
    s.canal->envoyer(MessageTexte{"  bonjour   le   monde  ", "  bonjour   le   monde  ", true});
    // A direct call rather than a co_await: it returns once the host has reached the mark, or
    // gives up after 10 s. Past this point the finish event is still to come, hence the Reflechit
    // state expected next.
    EXPECT_TRUE(hote.attendre_marque("tenue", 10s));
    EXPECT_EQ(etat_activite_session(*s.etat), ActiviteSession::Reflechit);
    // During the turn: two texts, a command that waits, one that acts now.
    s.canal->envoyer(MessageTexte{"deux", "deux", true});
    s.canal->envoyer(MessageCommande{"/Model"});
    s.canal->envoyer(MessageTexte{"trois", "trois", true});
    s.canal->envoyer(MessageCommande{"/mode plan"});
    const std::function<bool()> condition1 = [&] { return transcription(s).find("Troisième") != std::string::npos; };
    const bool fini = co_await attendre_que(condition1);
    EXPECT_TRUE(fini) << transcription(s);
    // Seeing the last text is not enough: the finish event comes after it, and the plan hint is
    // only written once the turn is over.
    const std::function<bool()> condition2 = [&] { return etat_activite_session(*s.etat) == ActiviteSession::Termine; };
    const bool vu_condition2 = co_await attendre_que(condition2);

    EXPECT_TRUE(vu_condition2);
    // Still the first text sent, not "deux" or "trois", with its outer spaces removed and each
    // inner run of spaces reduced to one.
    EXPECT_EQ(dernier_message(*s.etat), "bonjour le monde");
    EXPECT_EQ(s.contexte->mode, ModePermission::plan);
    const std::string t = transcription(s);
    const auto attente = t.find("/Model : en attente de la fin de la réponse");
    const auto inconnue = t.find("commande inconnue : /Model");
    const auto deux = t.find("Deuxième");
    const auto trois = t.find("Troisième");
    // The notice that /Model is waiting comes during the first turn, its refusal after that turn
    // and before the second one's text. A text that is not found gives npos, the largest value, so
    // a missing one among the first three breaks the chain; the fourth was already awaited above.
    EXPECT_TRUE(attente < inconnue && inconnue < deux && deux < trois) << t;
    // Three turns, in the order sent, each typed one relayed as its text.
    const auto chats = hote.requetes("POST", "/api/v1/chat");
    EXPECT_EQ(chats.size(), 3u);
    // EXPECT_EQ does not stop the test, and ASSERT_EQ cannot be used in a coroutine because it
    // expands to a plain return. The size is therefore tested again before indexing.
    if (chats.size() == 3) {
      EXPECT_EQ(json::parse(chats[1].corps)["messages"][0]["parts"][0]["text"], "deux");
      EXPECT_EQ(json::parse(chats[2].corps)["messages"][0]["parts"][0]["text"], "trois");
    }
    // The plan hint follows the last turn, which ran in plan mode.
    EXPECT_NE(t.find("Plan proposé : passe en mode manuel ou auto"), std::string::npos);
    co_await fermer_toutes(e);
  });
}

TEST_F(SessionAgent, CommandesDeSession) {
  struct Cas {
    std::string ligne;
    std::string attendu;
  } cas[] = {
      {"/retry", "rien à relancer"},
      {"/retry encore", "rien à relancer"},
      {"/mode inconnu", "mode inconnu (manuel, accepter_modifications, plan, auto)"},
      {"/Model", "commande inconnue : /Model"},
      {"/resume", "aucune conversation du CLI à reprendre"},
      {"/help", "Commandes : /mode [nom]  /remote-control [off]  /resume  /espace <chemin>  /souris  /maj  /new  /help  /quit\n/resume [n]"},
  };
  executer([&]() -> asio::awaitable<void> {
    auto e = etat(co_await asio::this_coro::executor, ModePermission::manuel);
    auto& s = e.sessions[0];
    for (const auto& c : cas) {
      // Each case starts from an empty transcript. Without this, "/retry encore" would pass at
      // once on the answer left by "/retry", since both expect the same text.
      vider_sortie_session(*s.etat);
      s.canal->envoyer(MessageCommande{c.ligne});
      const std::function<bool()> condition3 = [&] { return transcription(s).find(c.attendu) != std::string::npos; };
      const bool vu = co_await attendre_que(condition3);
      EXPECT_TRUE(vu) << c.ligne << " → " << transcription(s);
    }
    // None of these commands may start a turn, so the host must have seen no chat request at all.
    EXPECT_TRUE(hote.requetes("POST", "/api/v1/chat").empty());
    co_await fermer_toutes(e);
  });
}

TEST_F(SessionAgent, QuestionRepondueParLeCanalDeLaSession) {
  // In manual mode the command needs a confirmation. The stream stops at the wait for the result
  // of a-1, so the turn cannot finish until the question is answered and the command has run.
  hote.programmer_chat(ReponseChat{
      "c-1", "m-1", std::nullopt,
      {ev({{"type", "start"}, {"messageId", "m-1"}}, 1),
       evenement_flux({{"type", "data-outil-client"},
                       {"data", {{"appel_id", "a-1"}, {"nom", "poste__commande"}, {"arguments", {{"commande", "printf ok > fait.txt"}}}}}}),
       attente_resultat_flux("a-1"), ev({{"type", "finish"}}, 2), fin_flux()}});
  executer([&]() -> asio::awaitable<void> {
    auto e = etat(co_await asio::this_coro::executor, ModePermission::manuel);
    auto& s = e.sessions[0];
    s.canal->envoyer(MessageTexte{"lance", "lance", true});
    const std::function<bool()> condition4 = [&] { return titre_question_en_attente(*s.etat).has_value(); };
    const bool vu_condition4 = co_await attendre_que(condition4);

    EXPECT_TRUE(vu_condition4);
    EXPECT_EQ(etat_activite_session(*s.etat), ActiviteSession::AttendReponse);
    // True means that a question was there to take the answer. The same call after the turn must
    // return false.
    EXPECT_TRUE(repondre_confirmation(*s.etat, true));
    const std::function<bool()> condition5 = [&] { return etat_activite_session(*s.etat) == ActiviteSession::Termine; };
    const bool vu_condition5 = co_await attendre_que(condition5);

    EXPECT_TRUE(vu_condition5);
    // The command writes to a relative path, so finding the file here also shows that it ran in
    // the project folder.
    EXPECT_TRUE(fs::exists(projet / "fait.txt"));
    // After the turn: nothing left to answer.
    EXPECT_FALSE(repondre_confirmation(*s.etat, true));
    co_await fermer_toutes(e);
  });
}

TEST_F(SessionAgent, FermerUneSessionOccupee) {
  // The turn runs a command that would outlive the session if nothing
  // ended it.
  hote.programmer_chat(ReponseChat{
      "c-1", "m-1", std::nullopt,
      {ev({{"type", "start"}, {"messageId", "m-1"}}, 1),
       evenement_flux({{"type", "data-outil-client"},
                       {"data", {{"appel_id", "a-1"}, {"nom", "poste__commande"}, {"arguments", {{"commande", "echo $$ > pid.txt; exec sleep 60"}}}}}}),
       attente_resultat_flux("a-1", 60s), ev({{"type", "finish"}}, 2), fin_flux()}});
  executer([&]() -> asio::awaitable<void> {
    // Auto mode runs the command without asking, so no answer has to be given before the process
    // starts.
    auto e = etat(co_await asio::this_coro::executor, ModePermission::auto_);
    auto& s = e.sessions[0];
    s.canal->envoyer(MessageTexte{"dors", "dors", true});
    // The shell creates pid.txt before echo writes to it, so the file existing proves nothing; a
    // positive number must be readable. As exec replaces the shell with sleep and keeps its
    // process id, the number written is that of the sleep itself.
    const std::function<bool()> pid_ecrit = [&] {
      std::ifstream f(projet / "pid.txt");
      int pid = 0;
      return static_cast<bool>(f >> pid) && pid > 0;
    };
    const bool lance = co_await attendre_que(pid_ecrit);
    EXPECT_TRUE(lance);
    // Without a process id the rest would mean nothing: kill with pid 0 addresses the test's own
    // process group and would succeed every time. The sessions are still closed before leaving.
    if (!lance) {
      co_await fermer_toutes(e);
      co_return;
    }
    int pid = 0;
    std::ifstream(projet / "pid.txt") >> pid;
    // The end signal and the state are copied out first, because s refers to an element that is
    // moved from and then destroyed by the clear below.
    auto fin = s.tache.fin;
    auto etat_session = s.etat;
    auto session = std::move(e.sessions[0]);
    e.sessions.clear();
    co_await fermer_session_plein(std::move(session));
    // Checked without waiting: closing must not return before the session's task has ended.
    EXPECT_TRUE(fin->fini());
    // The stop request reached the host, the command's process is gone.
    EXPECT_EQ(hote.requetes("POST", "/api/v1/chat/stop/m-1").size(), 1u);
    // Signal 0 delivers nothing and only tests whether the process exists. A child that has died
    // but has not been reaped still counts as existing, which is why this is polled rather than
    // checked once.
    const std::function<bool()> condition6 = [&] { return ::kill(pid, 0) != 0; };
    const bool vu_condition6 = co_await attendre_que(condition6);

    EXPECT_TRUE(vu_condition6) << "pid " << pid;
    EXPECT_EQ(etat_activite_session(*etat_session), ActiviteSession::Termine);
  });
}

TEST_F(SessionAgent, FermetureArreteLeTourAvantLeControleADistance) {
  // The 30 s pause keeps the answer running for the rest of the test, so the closing has a turn to
  // stop as well as a remote session to close.
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   {ev({{"type", "start"}, {"messageId", "m-1"}}, 1),
                                    ev({{"type", "text-delta"}, {"delta", "Je réfléchis\n"}}, 2), marque_flux("tenue"),
                                    pause_flux(30s), ev({{"type", "finish"}}, 3), fin_flux()}});
  executer([&]() -> asio::awaitable<void> {
    auto e = etat(co_await asio::this_coro::executor, ModePermission::manuel);
    auto& s = e.sessions[0];
    s.canal->envoyer(MessageTexte{"longue question", "longue question", true});
    EXPECT_TRUE(hote.attendre_marque("tenue", 10s));
    // Asked during the turn: opened as soon as the conversation exists.
    s.canal->envoyer(MessageCommande{"/remote-control"});
    const std::function<bool()> condition7 = [&] { return hote.sessions_distance().size() == 1; };
    const bool ouvert = co_await attendre_que(condition7);
    EXPECT_TRUE(ouvert) << transcription(s);
    auto session = std::move(e.sessions[0]);
    e.sessions.clear();
    co_await fermer_session_plein(std::move(session));
    // The answer was stopped before the remote session was closed.
    std::optional<std::size_t> arret, fermeture;
    // The journal lists the requests in the order the host received them, so comparing two
    // positions compares two moments. Both must have been found before they are dereferenced,
    // which the && below ensures.
    const auto journal = hote.journal();
    for (std::size_t i = 0; i < journal.size(); ++i) {
      if (journal[i].methode == "POST" && journal[i].chemin == "/api/v1/chat/stop/m-1") arret = i;
      if (journal[i].methode == "DELETE" && journal[i].chemin.starts_with("/api/v1/code/sessions/")) fermeture = i;
    }
    EXPECT_TRUE(arret && fermeture && *arret < *fermeture);
    EXPECT_TRUE(hote.sessions_distance().empty());
  });
}

// A full-screen session opened to the site: its messages run as turns in
// that session, its mode is applied, and its interruption stops the turn.
TEST_F(SessionAgent, CommandesDuSiteDansLaSession) {
  hote.programmer_chat(reponse_texte("Prêt\n", "m-1"));
  hote.programmer_chat(reponse_texte("Réponse au site\n", "m-2"));
  // The third answer stays open for 30 s after its mark, long enough for the interruption from the
  // site to reach a running turn.
  hote.programmer_chat(ReponseChat{"c-1", "m-3", std::nullopt,
                                   {ev({{"type", "start"}, {"messageId", "m-3"}}, 1),
                                    ev({{"type", "text-delta"}, {"delta", "Long\n"}}, 2), pause_flux(500ms),
                                    marque_flux("long"), pause_flux(30s), ev({{"type", "finish"}}, 3), fin_flux()}});
  executer([&]() -> asio::awaitable<void> {
    auto e = etat(co_await asio::this_coro::executor, ModePermission::manuel);
    auto& s = e.sessions[0];
    s.canal->envoyer(MessageTexte{"bonjour", "bonjour", true});
    const std::function<bool()> pret = [&] { return transcription(s).find("Prêt") != std::string::npos; };
    const bool vu1 = co_await attendre_que(pret);
    EXPECT_TRUE(vu1) << transcription(s);
    s.canal->envoyer(MessageCommande{"/remote-control"});
    const std::function<bool()> ouverte = [&] { return hote.sessions_distance().size() == 1; };
    const bool vu2 = co_await attendre_que(ouverte);
    EXPECT_TRUE(vu2) << transcription(s);
    // front() needs at least one session. If the opening failed, the test closes what it has and
    // leaves.
    if (hote.sessions_distance().empty()) {
      co_await fermer_toutes(e);
      co_return;
    }
    const std::string id = hote.sessions_distance().front();

    // The command is queued on the host as if typed on the site; the session has to fetch it and
    // run it as an ordinary turn, which uses up the second programmed answer.
    hote.pousser_commandes_distance(id, {{{"id", "1"}, {"type", "message"}, {"texte", "depuis le site"}}});
    const std::function<bool()> repondu = [&] {
      return transcription(s).find("Réponse au site") != std::string::npos;
    };
    const bool vu3 = co_await attendre_que(repondu);
    EXPECT_TRUE(vu3) << transcription(s);
    const auto chats = hote.requetes("POST", "/api/v1/chat");
    EXPECT_EQ(chats.size(), 2u);
    if (chats.size() >= 2)
      EXPECT_EQ(json::parse(chats[1].corps)["messages"][0]["parts"][0]["text"], "depuis le site");
    // Not sent back to the site it came from.
    for (const auto& ev_site : hote.evenements_distance(id))
      EXPECT_FALSE(ev_site.value("type", "") == "message_utilisateur" && ev_site.value("texte", "") == "depuis le site");

    hote.pousser_commandes_distance(id, {{{"id", "2"}, {"type", "mode"}, {"mode", "plan"}}});
    // Waits for the session to report the new mode back to the site. Only then is the next message
    // sent, so that its request is sure to carry plan mode, as checked further down.
    const std::function<bool()> mode_plan = [&] {
      for (const auto& ev_site : hote.evenements_distance(id))
        if (ev_site.value("type", "") == "mode" && ev_site.value("mode", "") == "plan") return true;
      return false;
    };
    const bool vu4 = co_await attendre_que(mode_plan);
    EXPECT_TRUE(vu4);

    s.canal->envoyer(MessageTexte{"longue", "longue", true});
    // Interrupting before the answer has started would leave no m-3 to stop. The mark comes 500 ms
    // after the first text, so the turn is well under way.
    EXPECT_TRUE(hote.attendre_marque("long", 10s));
    hote.pousser_commandes_distance(id, {{{"id", "3"}, {"type", "interrompre"}}});
    const std::function<bool()> arrete = [&] {
      return !hote.requetes("POST", "/api/v1/chat/stop/m-3").empty();
    };
    const bool vu5 = co_await attendre_que(arrete);
    EXPECT_TRUE(vu5) << transcription(s);
    const auto troisieme = hote.requetes("POST", "/api/v1/chat");
    if (troisieme.size() >= 3) EXPECT_EQ(json::parse(troisieme[2].corps)["outils_clients"]["mode"], "plan");
    co_await fermer_toutes(e);
    EXPECT_TRUE(hote.sessions_distance().empty());
  });
}

// The session's context holds an evaluation that throws for file writes:
// the write is answered with its error or refusal and never runs, the
// turn's next call is still served, the turn ends and the session takes
// the next message.
TEST_F(SessionAgent, EvaluationQuiEchoue) {
  // The exception's text holds a raw escape byte, and the expected text has a printable character
  // in its place. The error thus reaches both the host and the transcript without being able to
  // act on the terminal.
  const std::string verification =
      "vérification de l'appel impossible, rien n'a été exécuté : classement en panne \xE2\x90\x9B[2J";
  struct Cas {
    ModePermission mode;  // both would write the file unasked
    std::string attendu;
  };
  const Cas cas[] = {
      {ModePermission::accepter_modifications, json{{"resultat", "Erreur : " + verification}}.dump()},
      {ModePermission::auto_, json{{"refus", verification}}.dump()},
  };
  ecrire(projet / "lu.txt", "bonjour\n");
  // Builds the event by which the host asks for a tool call; the id is the one the stream then
  // waits on and the one in the result's address.
  auto appel = [](const std::string& id, const std::string& nom, const json& arguments) {
    return evenement_flux(
        {{"type", "data-outil-client"}, {"data", {{"appel_id", id}, {"nom", nom}, {"arguments", arguments}}}});
  };
  // The last body posted as the result of this call, or an empty string if none came. Empty
  // differs from each expected answer, so a missing result fails the comparison.
  auto resultat = [this](const std::string& message, const std::string& id) {
    auto r = hote.requetes("POST", "/api/v1/chat/messages/" + message + "/outils-clients/" + id);
    return r.empty() ? std::string() : r.back().corps;
  };
  for (const auto& c : cas) {
    const std::string nom(nom_mode(c.mode));
    // Both rounds use the same host, which keeps the requests of the first. Putting the mode in
    // the message id keeps the second round from reading the first one's results.
    const std::string message = "m-" + nom;
    hote.programmer_chat(ReponseChat{
        "c-1", message, std::nullopt,
        {ev({{"type", "start"}, {"messageId", message}}, 1),
         appel("ecrire", "poste__ecrire_fichier", {{"chemin", "ecrit.txt"}, {"contenu", "x"}}),
         attente_resultat_flux("ecrire"), appel("lire", "poste__lire_fichier", {{"chemin", "lu.txt"}}),
         attente_resultat_flux("lire"), ev({{"type", "text-delta"}, {"delta", "Fini\n"}}, 2),
         ev({{"type", "finish"}}, 3), fin_flux()}});
    hote.programmer_chat(reponse_texte("Toujours là\n", "m-suite-" + nom));
    executer([&]() -> asio::awaitable<void> {
      auto e = etat(co_await asio::this_coro::executor, c.mode);
      auto& s = e.sessions[0];
      // Replaced before the first message is sent, so the turn already meets it. Only file writes
      // throw; other tools go to the real evaluation, which lets the read that follows succeed.
      s.contexte->evaluer = [](const fs::path& dossier, std::string_view outil, const json& arguments) {
        if (outil == "poste__ecrire_fichier") throw std::runtime_error("classement en panne \x1b[2J");
        return evaluer_appel_outil(dossier, outil, arguments);
      };
      s.canal->envoyer(MessageTexte{"range", "range", true});
      // Sent right behind the first message. Its answer can only appear if the session survived
      // the exception and went on to its next message.
      s.canal->envoyer(MessageTexte{"encore", "encore", true});
      const std::function<bool()> suite_vue = [&] {
        return transcription(s).find("Toujours là") != std::string::npos &&
               etat_activite_session(*s.etat) == ActiviteSession::Termine;
      };
      const bool fini = co_await attendre_que(suite_vue);
      EXPECT_TRUE(fini) << nom << "\n" << transcription(s);

      EXPECT_EQ(resultat(message, "ecrire"), c.attendu) << nom;
      EXPECT_FALSE(fs::exists(projet / "ecrit.txt")) << nom;
      // The file comes back with its line number in front. In this raw string, \t and \n are JSON
      // escapes compared as written, not real tabs or newlines.
      EXPECT_EQ(resultat(message, "lire"), R"({"resultat":"    1\tbonjour\n"})") << nom;
      const std::string t = transcription(s);
      EXPECT_NE(t.find(verification), std::string::npos) << nom << "\n" << t;
      EXPECT_NE(t.find("Fini"), std::string::npos) << nom << "\n" << t;
      co_await fermer_toutes(e);
    });
  }
}

TEST(FermetureDesSessions, ToutesEnMemeTemps) {
  // Three sessions whose tasks never start (their runtime is never run):
  // none stops by itself, each closing would wait its full delay.
  const auto dossier = fs::temp_directory_path();
  // The bench already holds one session: with the two opened below, that makes the three checked
  // before the test goes on.
  BancPlein banc(dossier);
  nouvelle_session(banc.etat, std::nullopt);
  nouvelle_session(banc.etat, std::nullopt);
  std::vector<SessionPlein> sessions = std::move(banc.etat.sessions);
  banc.etat.sessions.clear();
  ASSERT_EQ(sessions.size(), 3u);
  std::vector<std::shared_ptr<CanalSession>> canaux;
  std::vector<std::shared_ptr<rt::UnCoup<bool>>> fins;
  bool tous_fermes_ensemble = false;
  bool fini = false;
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    // The sessions are about to be moved away, so their channels are kept here. Each end signal is
    // replaced by one on the running executor, which the test fires itself in place of the task
    // that never starts.
    for (auto& s : sessions) {
      canaux.push_back(s.canal);
      s.tache.fin = std::make_shared<rt::UnCoup<bool>>(ex);
      fins.push_back(s.tache.fin);
    }
    auto fermeture = std::make_shared<rt::UnCoup<bool>>(ex);
    // The closing is started alongside rather than awaited, because the test has to read the
    // channels and fire the end signals while it is in progress.
    asio::co_spawn(ex, fermer_sessions_plein(std::move(sessions)),
                   [fermeture](const std::exception_ptr&) { fermeture->envoyer(true); });
    // Every session is told to close before any of them has ended: one
    // closing does not wait for the one before it.
    std::vector<bool> fermer_recu(canaux.size(), false);
    // Reading a channel removes its messages, so a close request seen in one check is gone at the
    // next; fermer_recu, kept outside the lambda, remembers it from one check to the next.
    const std::function<bool()> tous = [&] {
      for (std::size_t i = 0; i < canaux.size(); ++i)
        while (auto m = canaux[i]->essayer_recevoir())
          if (std::holds_alternative<MessageFermer>(*m)) fermer_recu[i] = true;
      return std::all_of(fermer_recu.begin(), fermer_recu.end(), [](bool b) { return b; });
    };
    tous_fermes_ensemble = co_await attendre_que(tous);
    // Fired only after the wait above. A closing that took the sessions one at a time would have
    // been held at the first, whose end had not yet been signalled.
    for (auto& f : fins) f->envoyer(true);
    // recevoir may come back without a value, which counts here as not finished.
    fini = (co_await fermeture->recevoir()).value_or(false);
  });
  EXPECT_TRUE(tous_fermes_ensemble);
  EXPECT_TRUE(fini);
  // Each task was then cut off: its channel is closed.
  for (auto& c : canaux) EXPECT_FALSE(c->envoyer(MessageInterrompre{}));
}
