// `nuvexo -p` and `nuvexo ask` as a script or a user runs them: the built
// binary, isolated folders, credentials in its configuration folder, and
// the fake company host streaming scripted answers. Each test checks the
// exact standard output, standard error and exit status, and the requests
// as the host logged them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "hote/auth.hpp"
#include "commun/binaire.hpp"
#include "local/chemins.hpp"
#include "affichage/colle.hpp"
#include "local/config.hpp"
#include "commun/hote_factice.hpp"
#include "base/jsonlocal.hpp"
#include "demarrage/noninteractif.hpp"
#include "conversation/schemas.hpp"
#include "base/texte.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Each prefix goes with `kFin`, which resets the colour and ends the line. `kJaune + text + kFin`
// is therefore one whole warning line, and the sums below spell out a stream byte for byte.
const std::string kJaune = "\x1b[33m! ";
const std::string kRouge = "\x1b[31mErreur : ";
const std::string kFin = "\x1b[0m\n";

/// An answer event, numbered by `numeroter`.
PasFlux ev(const json& donnees) { return PasFlux{PasFlux::Genre::Octets, donnees.dump(), "?"}; }
PasFlux debut(const std::string& id) { return ev({{"type", "start"}, {"messageId", id}}); }
PasFlux delta(const std::string& t) { return ev({{"type", "text-delta"}, {"delta", t}}); }
PasFlux fin_texte() { return ev({{"type", "text-end"}}); }
PasFlux termine() { return ev({{"type", "finish"}}); }

/// The answer's events numbered 1, 2, … as their ids, then "[DONE]".
std::vector<PasFlux> numeroter(std::vector<PasFlux> pas) {
  int n = 0;
  // Steps holding the placeholder id "?" take the next number; any other step passes through
  // unchanged and uses none up. In {start, delta, cut, delta, finish} the events get 1, 2, 3 and
  // 4, so a client cut after the first delta has last seen id 2.
  for (auto& p : pas)
    if (p.id == "?") p = evenement_flux(json::parse(p.texte), std::to_string(++n));
  // Appended after the loop, so the closing step never takes part in the numbering.
  pas.push_back(fin_flux());
  return pas;
}

/// A whole answer: start, the deltas, the end of the text and "finish".
ReponseChat reponse(const std::vector<std::string>& deltas, std::string conversation = "c-1",
                    std::string message = "m-1") {
  // The same message id goes into the start event and into the `ReponseChat` itself. A test that
  // wants an answer without an id has to leave out both.
  std::vector<PasFlux> e{debut(message)};
  for (const auto& d : deltas) e.push_back(delta(d));
  e.push_back(fin_texte());
  e.push_back(termine());
  return ReponseChat{conversation, message, std::nullopt, numeroter(e)};
}

// nlohmann::json keeps object keys sorted and `dump()` adds no spaces, so this gives
// {"texte":"Bonjour","type":"texte"} and a newline, exactly as the program must write it.
std::string ligne(const std::string& type, const std::string& texte) {
  return json{{"texte", texte}, {"type", type}}.dump() + "\n";
}
std::string fin_ok(const std::string& conversation = "c-1") {
  return json{{"conversation_id", conversation}, {"statut", "ok"}, {"type", "fin"}}.dump() + "\n";
}
// An interrupted turn's last line carries no conversation id, unlike the "ok" and "erreur" ones.
const std::string kFinInterrompu = R"({"statut":"interrompu","type":"fin"})" "\n";

// GoogleTest builds a new fixture for each test, so the folders and the host's log start empty and
// request counts can be absolute. Runs inside one test share both: a later run sees what an
// earlier one stored, and the log keeps growing.
struct Tour : ::testing::Test {
  DossiersIsoles d;
  HoteFactice hote;

  void SetUp() override {
    auto jetons = hote.emettre_jetons();
    // The expiry lies an hour ahead, so a refresh seen in a test comes from a 401 answer and not
    // from the clock.
    Identifiants id{hote.base(), jetons.acces, jetons.rafraichissement, secondes_depuis_1970() + 3600};
    ecrire_texte_fichier(d.dossier_nuvexo_config() / "identifiants.json", identifiants_vers_json(id));
    // The project's root: the instructions file is not looked for above it.
    fs::create_directories(d.travail / ".git");
  }

  // Runs the binary once in the fixture's folders. `pendant` receives the process id while the
  // program is running, which is how the Ctrl-C tests interrupt it midway.
  Execution lancer(std::vector<std::string> arguments, std::optional<std::string> entree = std::nullopt,
                   std::function<void(int)> pendant = {}) {
    OptionsExecution o;
    o.arguments = std::move(arguments);
    o.entree = std::move(entree);
    o.pendant = std::move(pendant);
    return lancer_nuvexo(d, o);
  }

  std::vector<RequeteVue> chats() const { return hote.requetes("POST", "/api/v1/chat"); }
  // Text of the i-th chat request since the test began, counting every run. `at` throws when there
  // are fewer requests, and a body without this text makes `get` throw, so a wrong index fails the
  // test instead of reading past the end.
  std::string texte_envoye(std::size_t i = 0) const {
    return json::parse(chats().at(i).corps)["messages"][0]["parts"][0]["text"].get<std::string>();
  }

  /// The body the host should receive, written out: sorted keys, compact.
  std::string corps_attendu(const std::string& texte, const std::string& mode,
                            const std::optional<std::string>& conversation) const {
    // The tool list comes from `schemas_outils`, so an edited schema does not break every body
    // comparison. Any mode other than "plan" gets the manual list, which suits the two modes used
    // below.
    const auto outils = json_compact(schemas_outils(mode == "plan" ? ModePermission::plan : ModePermission::manuel));
    std::string c = "{";
    // For a new conversation the key is left out altogether, not sent as null. When present it
    // comes first, since "conversation_id" sorts before "messages" and "outils_clients".
    if (conversation) c += "\"conversation_id\":" + json(*conversation).dump() + ",";
    // The question and the folder go through `dump()` to get JSON quoting and escaping; a line
    // break in the text, for instance, becomes \n inside the string.
    c += "\"messages\":[{\"parts\":[{\"text\":" + json(texte).dump() +
         ",\"type\":\"text\"}],\"role\":\"user\"}],\"outils_clients\":{\"client\":\"nuvexo-cli/0.1.8\",\"dossier\":" +
         json(texte_chemin(d.travail)).dump() + ",\"mode\":\"" + mode + "\",\"outils\":" + outils +
         ",\"systeme\":\"linux\"}}";
    return c;
  }
};

}  // namespace

// ---- Answers ----

TEST_F(Tour, ReponseSimple) {
  // Neither delta ends with a newline, so the line is still pending when the text ends and has to
  // be written out then.
  hote.programmer_chat(reponse({"Bonjour", " !"}));
  auto r = lancer({"-p", "  Salut ?  "});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_EQ(r.sortie, "\n● Bonjour !\n\n");
  EXPECT_EQ(r.erreur, "");
  ASSERT_EQ(chats().size(), 1u);
  // The spaces around the question are trimmed before sending.
  EXPECT_EQ(chats()[0].corps, corps_attendu("Salut ?", "manuel", std::nullopt));
  EXPECT_EQ(chats()[0].en_tete("Content-Type"), "application/json");
  // `rfind(prefix, 0)` looks at position 0 alone, so a result of 0 means "starts with". A missing
  // header becomes an empty string, which gives npos and fails the check instead of throwing.
  EXPECT_EQ(chats()[0].en_tete("Authorization").value_or("").rfind("Bearer acces-", 0), 0u);
}

TEST_F(Tour, ReponseSimpleJson) {
  hote.programmer_chat(reponse({"Bonjour", " !"}));
  auto r = lancer({"-p", "Salut ?", "--json"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  // JSON lines follow lines of text, not deltas: two deltas without a newline make one "texte"
  // line.
  EXPECT_EQ(r.sortie, ligne("texte", "Bonjour !") + fin_ok());
  EXPECT_EQ(r.erreur, "");
}

TEST_F(Tour, AskPlusieursLignes) {
  // The deltas break in the middle of a word: "Deux" has to wait for "ième **ligne**\n" before the
  // second line can be written. The last line has no newline and comes out at the end of the text.
  const std::vector<std::string> deltas = {"Première ligne\nDeux", "ième **ligne**\nTroisième"};
  // Each run uses up one scripted answer, so two are queued for the two runs.
  hote.programmer_chat(reponse(deltas));
  hote.programmer_chat(reponse(deltas));
  auto texte = lancer({"ask", "Trois lignes ?"});
  EXPECT_EQ(texte.statut, 0) << texte.erreur;
  // Not a terminal: no styling, Markdown signs kept, marker and indentation still there.
  EXPECT_EQ(texte.sortie, "\n● Première ligne\n  Deuxième **ligne**\n  Troisième\n\n");
  EXPECT_EQ(texte.erreur, "");

  auto j = lancer({"ask", "Trois lignes ?", "--json"});
  EXPECT_EQ(j.statut, 0) << j.erreur;
  EXPECT_EQ(j.sortie, ligne("texte", "Première ligne") + ligne("texte", "Deuxième **ligne**") +
                          ligne("texte", "Troisième") + fin_ok());
  EXPECT_EQ(j.erreur, "");
  ASSERT_EQ(chats().size(), 2u);
  // Index 1 is the --json run: the output format changes nothing in the request.
  EXPECT_EQ(chats()[1].corps, corps_attendu("Trois lignes ?", "manuel", std::nullopt));
}

TEST_F(Tour, EvenementErreur) {
  // The error event is followed by a normal "finish". The stream thus ends properly and the
  // failure comes from the event alone.
  auto script = [] {
    return ReponseChat{"c-1", "m-1", std::nullopt,
                       numeroter({debut("m-1"), delta("Début\n"),
                                  ev({{"type", "error"}, {"errorText", "quota dépassé"}}), termine()})};
  };
  hote.programmer_chat(script());
  hote.programmer_chat(script());
  auto texte = lancer({"-p", "x"});
  EXPECT_EQ(texte.statut, 1);
  // The empty closing line is there because the turn reached its end; a turn that is cut or
  // interrupted stops without it.
  EXPECT_EQ(texte.sortie, "\n● Début\n\n");
  EXPECT_EQ(texte.erreur,
            kJaune + "erreur du serveur : quota dépassé" + kFin + kRouge + "le serveur a signalé une erreur" + kFin);

  auto j = lancer({"-p", "x", "--json"});
  EXPECT_EQ(j.statut, 1);
  // With --json the warning moves to standard output as a line of its own. The "fin" line still
  // gives the conversation id, with the status "erreur", and the fatal error comes last; its red
  // line stays on standard error as well.
  EXPECT_EQ(j.sortie, ligne("texte", "Début") + ligne("avertissement", "erreur du serveur : quota dépassé") +
                          R"({"conversation_id":"c-1","statut":"erreur","type":"fin"})" "\n" +
                          ligne("erreur", "le serveur a signalé une erreur"));
  EXPECT_EQ(j.erreur, kRouge + "le serveur a signalé une erreur" + kFin);
}

TEST_F(Tour, StatutsHttp) {
  struct Cas {
    std::string nom;
    std::vector<ReponseFactice> reponses;
    int statut;
    std::string message;
    // Number of POST requests one run must make: 2 when it retries, 1 when it gives up at once.
    std::size_t envois;
  };
  // A 401 is tried again once, so two are scripted and the second is final; the other statuses are
  // not retried. The server's detail appears in the message except for 429. In the last case the
  // escape byte comes out as the visible symbol U+241B, so server text cannot clear the user's
  // screen.
  const std::vector<Cas> cas = {
      {"401 deux fois", {reponse_json(401, {{"detail", "jeton refusé"}}), reponse_json(401, {{"detail", "jeton refusé"}})},
       3, "accès refusé (401 Unauthorized) : relancer `nuvexo login` (jeton refusé)", 2},
      {"403", {reponse_json(403, {{"detail", "interdit"}})}, 3,
       "accès refusé (403 Forbidden) : relancer `nuvexo login` (interdit)", 1},
      {"429", {reponse_json(429, {{"detail", "doucement"}})}, 1, "trop de requêtes, réessayer dans un instant", 1},
      {"500", {reponse_json(500, {{"detail", "panne\x1b[2J"}})}, 1,
       "erreur du serveur (500 Internal Server Error) : panne\xE2\x90\x9B[2J", 1},
  };
  // Requests logged before the current run. The log is never emptied, so each run is checked by
  // its difference: the 401 case brings the total to 2 and then 4, the 403 case to 5 and then 6.
  std::size_t deja = 0;
  for (const auto& c : cas) {
    for (bool en_json : {false, true}) {
      // Scripted again for each run, because the run before has used up its answers.
      hote.programmer("POST", "/api/v1/chat", c.reponses);
      std::vector<std::string> args = {"-p", "x"};
      if (en_json) args.push_back("--json");
      auto r = lancer(args);
      const std::string nom = c.nom + (en_json ? " (json)" : "");
      EXPECT_EQ(r.statut, c.statut) << nom;
      EXPECT_EQ(r.sortie, en_json ? ligne("erreur", c.message) : "") << nom;
      EXPECT_EQ(r.erreur, kRouge + c.message + kFin) << nom;
      EXPECT_EQ(chats().size(), deja + c.envois) << nom;
      // Taken from the real count and not from the expected one, so a case that sends too many
      // requests does not make the following ones fail too.
      deja = chats().size();
    }
  }
}

TEST_F(Tour, Un401EstRejoueApresRafraichissement) {
  // Answers are served in the order they were queued: the first POST meets the 401, the replay
  // gets the stream.
  hote.programmer("POST", "/api/v1/chat", {reponse_json(401, {{"detail", "expiré"}})});
  hote.programmer_chat(reponse({"Bonjour\n"}));
  auto r = lancer({"-p", "x"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_EQ(r.sortie, "\n● Bonjour\n\n");
  ASSERT_EQ(chats().size(), 2u);
  // The replay must carry the same body byte for byte; the new token changes nothing in it.
  EXPECT_EQ(chats()[0].corps, chats()[1].corps);
  EXPECT_EQ(hote.requetes("POST", "/oauth/token").size(), 1u);
}

TEST_F(Tour, ApiInjoignable) {
  // Only the API address is moved to a closed one. The stored credentials stay valid, so the
  // failure is status 4 (unreachable) and not 3 (access refused).
  hote.regler([](ReglagesHote& g) { g.api = HoteFactice::adresse_fermee() + "/api/v1"; });
  for (bool en_json : {false, true}) {
    std::vector<std::string> args = {"-p", "x"};
    if (en_json) args.push_back("--json");
    auto r = lancer(args);
    EXPECT_EQ(r.statut, 4) << r.erreur;
    // Only the beginning is compared, since the rest of the message describes the connection
    // failure and can vary.
    EXPECT_EQ(r.erreur.rfind(kRouge + "serveur injoignable : ", 0), 0u) << r.erreur;
    if (en_json)
      EXPECT_EQ(r.sortie.rfind(R"({"texte":"serveur injoignable : )", 0), 0u) << r.sortie;
    else
      EXPECT_EQ(r.sortie, "");
  }
}

// ---- Broken and silent streams ----

TEST_F(Tour, FluxCoupeUneFoisEstRepris) {
  auto script = [] {
    return ReponseChat{"c-1", "m-1", std::nullopt,
                       numeroter({debut("m-1"), delta("Bonjour\n"), coupure_flux(), delta("Suite\n"), termine()})};
  };
  // Start is event 1 and "Bonjour" event 2; then comes the cut, and "Suite" is event 3.
  hote.programmer_chat(script());
  auto r = lancer({"-p", "x"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  // The resumed text continues the same block: it is indented under the first line and gets no
  // second marker.
  EXPECT_EQ(r.sortie, "\n● Bonjour\n  Suite\n\n");
  EXPECT_EQ(r.erreur, kJaune + "flux interrompu, reprise (1/3)" + kFin);
  auto reprises = hote.requetes("GET", "/api/v1/chat/resume/m-1");
  ASSERT_EQ(reprises.size(), 1u);
  // The resume names the last event received, here 2, so the host goes on with 3 and "Bonjour" is
  // not printed twice.
  EXPECT_EQ(reprises[0].en_tete("Last-Event-ID"), "2");

  hote.programmer_chat(script());
  auto j = lancer({"-p", "x", "--json"});
  EXPECT_EQ(j.statut, 0) << j.erreur;
  // The same warning goes to standard output here, between the two text lines it separates, and
  // leaves standard error empty.
  EXPECT_EQ(j.sortie, ligne("texte", "Bonjour") + ligne("avertissement", "flux interrompu, reprise (1/3)") +
                          ligne("texte", "Suite") + fin_ok());
  EXPECT_EQ(j.erreur, "");
}

TEST_F(Tour, FluxCoupeQuatreFoisEchoue) {
  // The first cut ends the original stream and the next three end one resume each. At the fourth,
  // the three attempts are spent, so "Suite" is never reached.
  auto script = [] {
    return ReponseChat{"c-1", "m-1", std::nullopt,
                       numeroter({debut("m-1"), delta("Bonjour\n"), coupure_flux(), coupure_flux(), coupure_flux(),
                                  coupure_flux(), delta("Suite\n"), termine()})};
  };
  hote.programmer_chat(script());
  auto r = lancer({"-p", "x"});
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.sortie, "\n● Bonjour\n");
  EXPECT_EQ(r.erreur, kJaune + "flux interrompu, reprise (1/3)" + kFin + kJaune + "flux interrompu, reprise (2/3)" +
                          kFin + kJaune + "flux interrompu, reprise (3/3)" + kFin + kRouge +
                          "flux interrompu et reprise impossible" + kFin);
  auto reprises = hote.requetes("GET", "/api/v1/chat/resume/m-1");
  ASSERT_EQ(reprises.size(), 3u);
  // No event arrives between the cuts, so all three resumes ask from the same place.
  for (const auto& q : reprises) EXPECT_EQ(q.en_tete("Last-Event-ID"), "2");

  hote.programmer_chat(script());
  auto j = lancer({"-p", "x", "--json"});
  EXPECT_EQ(j.statut, 1);
  // There is no "fin" line: a script reading the output can tell a lost stream from a turn that
  // the server ended with an error.
  EXPECT_EQ(j.sortie, ligne("texte", "Bonjour") + ligne("avertissement", "flux interrompu, reprise (1/3)") +
                          ligne("avertissement", "flux interrompu, reprise (2/3)") +
                          ligne("avertissement", "flux interrompu, reprise (3/3)") +
                          ligne("erreur", "flux interrompu et reprise impossible"));
  EXPECT_EQ(j.erreur, kRouge + "flux interrompu et reprise impossible" + kFin);
}

// Without an answer id nothing can be resumed: a cut answer must not pass
// for a complete one ("statut":"ok", status 0).
TEST_F(Tour, FluxCoupeSansIdentifiantEchoue) {
  for (bool en_json : {false, true}) {
    // The id is missing from the answer and there is no start event either, so the client cannot
    // learn it from one or the other.
    hote.programmer_chat(
        ReponseChat{"c-1", std::nullopt, std::nullopt, numeroter({delta("Bonjour\n"), coupure_flux(), termine()})});
    std::vector<std::string> args = {"-p", "x"};
    if (en_json) args.push_back("--json");
    auto r = lancer(args);
    EXPECT_EQ(r.statut, 1);
    EXPECT_EQ(r.sortie, en_json ? ligne("texte", "Bonjour") + ligne("erreur", "flux interrompu et reprise impossible")
                                : "\n● Bonjour\n");
    EXPECT_EQ(r.erreur, kRouge + "flux interrompu et reprise impossible" + kFin);
  }
  // Checked once after both runs, since the log covers the whole test.
  EXPECT_TRUE(hote.requetes("GET", "/api/v1/chat/resume/m-1").empty());
}

TEST_F(Tour, CorpsFermeApresUneErreurFinitNormalement) {
  // Once an error event has come, a body that closes before "finish" counts as the end of the
  // turn. The result is the usual "fin" line with the status "erreur", without any resume or
  // message about an interrupted stream.
  hote.programmer_chat(ReponseChat{
      "c-1", "m-1", std::nullopt,
      numeroter({debut("m-1"), ev({{"type", "error"}, {"errorText", "coupé"}}), fermeture_flux(), termine()})});
  auto r = lancer({"-p", "x", "--json"});
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.sortie, ligne("avertissement", "erreur du serveur : coupé") +
                          R"({"conversation_id":"c-1","statut":"erreur","type":"fin"})" "\n" +
                          ligne("erreur", "le serveur a signalé une erreur"));
  EXPECT_TRUE(hote.requetes("GET", "/api/v1/chat/resume/m-1").empty());
}

TEST_F(Tour, SilenceCourteSurvit) {
  // One and a half seconds without data is not a cut: the client keeps the connection, prints no
  // warning and asks for no resume.
  hote.programmer_chat(ReponseChat{
      "c-1", "m-1", std::nullopt,
      numeroter({debut("m-1"), delta("Bonjour\n"), silence_flux(1500ms), delta("Suite\n"), termine()})});
  auto r = lancer({"-p", "x"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_EQ(r.sortie, "\n● Bonjour\n  Suite\n\n");
  EXPECT_EQ(r.erreur, "");
  EXPECT_TRUE(hote.requetes("GET", "/api/v1/chat/resume/m-1").empty());
}

// ---- Ctrl-C ----

TEST_F(Tour, CtrlCAvantLesEnTetes) {
  for (bool en_json : {false, true}) {
    auto script = reponse({"trop tard"});
    // The headers come long after the interruption, so the client has received no answer at all
    // when the signal arrives.
    script.delai_en_tetes = 20s;
    hote.programmer_chat(script);
    // The question differs between the two passes because the log still holds the first pass's
    // request. Waiting on the path alone would return at once in the second pass and interrupt the
    // program too early.
    const std::string question = en_json ? "question-json" : "question-texte";
    std::vector<std::string> args = {"-p", question};
    if (en_json) args.push_back("--json");
    auto debut_execution = std::chrono::steady_clock::now();
    auto r = lancer(args, std::nullopt, [&](int pid) {
      hote.attendre_requete([&](const RequeteVue& q) {
        return q.chemin == "/api/v1/chat" && q.corps.find(question) != std::string::npos;
      });
      // The host has the request; this pause lets the client settle into waiting for the reply
      // before the signal.
      std::this_thread::sleep_for(300ms);
      interrompre_processus(pid);
    });
    // Well under the scripted 20 seconds, which proves that the signal ended the wait and not the
    // arrival of the headers.
    EXPECT_LT(std::chrono::steady_clock::now() - debut_execution, 10s);
    // 130 is the shell convention for a process stopped by SIGINT: 128 + 2.
    EXPECT_EQ(r.statut, 130);
    EXPECT_EQ(r.sortie, en_json ? kFinInterrompu + ligne("erreur", "interrompu") : "");
    EXPECT_EQ(r.erreur, kRouge + "interrompu" + kFin);
  }
  // A new conversation has no answer id yet: nothing to stop.
  EXPECT_TRUE(hote.requetes("POST", "/api/v1/chat/stop/m-1").empty());
}

TEST_F(Tour, CtrlCApresLesEnTetes) {
  for (bool en_json : {false, true}) {
    // A separate mark for each pass, so that the second wait cannot be satisfied by the first
    // pass's mark.
    const std::string marque = en_json ? "envoye-json" : "envoye";
    // The delta leaves one full line and one partial line. The mark tells the test that the host
    // has got this far, and the long silence then keeps the answer open until the signal.
    hote.programmer_chat(ReponseChat{
        "c-1", "m-1", std::nullopt,
        numeroter({debut("m-1"), delta("Bonjour\nà moi"), marque_flux(marque), silence_flux(20s), termine()})});
    std::vector<std::string> args = {"-p", "x"};
    if (en_json) args.push_back("--json");
    auto r = lancer(args, std::nullopt, [&](int pid) {
      hote.attendre_marque(marque);
      // The mark is reached on the host's side; the client may still have to read and print
      // "Bonjour".
      std::this_thread::sleep_for(300ms);
      interrompre_processus(pid);
    });
    EXPECT_EQ(r.statut, 130);
    // The pending partial line ("à moi") is dropped with the turn.
    EXPECT_EQ(r.sortie, en_json ? ligne("texte", "Bonjour") + kFinInterrompu + ligne("erreur", "interrompu")
                                : "\n● Bonjour\n");
    EXPECT_EQ(r.erreur, kRouge + "interrompu" + kFin);
  }
  auto stops = hote.requetes("POST", "/api/v1/chat/stop/m-1");
  // One stop per run. Unlike an interruption before the headers, the answer id is known here, so
  // the host is told to stop.
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_TRUE(hote.autorise(stops[0]));
  // Nothing was remembered: a later --continue starts afresh.
  hote.programmer_chat(reponse({"ok"}));
  auto suite = lancer({"-c", "-p", "x"});
  EXPECT_EQ(suite.erreur, kJaune + "aucune conversation enregistrée dans ce dossier : nouvelle conversation" + kFin);
}

// ---- Continuing the folder's conversation ----

TEST_F(Tour, ContinuerLaConversationDuDossier) {
  // "c-42" differs from the default "c-1", so the second request can match only if the id was
  // stored by the first run and read back.
  hote.programmer_chat(reponse({"Un\n"}, "c-42", "m-1"));
  ASSERT_EQ(lancer({"-p", "Première"}).statut, 0);
  // Instructions found now would be sent only with a conversation's first message.
  ecrire_texte_fichier(d.travail / "NUVEXO.md", "Réponds en français.\n");
  hote.programmer_chat(reponse({"Deux\n"}, "c-42", "m-2"));
  auto r = lancer({"--continue", "-p", "Et ensuite ?", "--json"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_EQ(r.sortie, ligne("texte", "Deux") + fin_ok("c-42"));
  EXPECT_EQ(r.erreur, "");
  ASSERT_EQ(chats().size(), 2u);
  EXPECT_EQ(chats()[1].corps, corps_attendu("Et ensuite ?", "manuel", "c-42"));
}

TEST_F(Tour, ContinuerSansConversationEnregistree) {
  for (bool en_json : {false, true}) {
    // The run before remembered its conversation: forget it.
    fs::remove_all(d.dossier_nuvexo_donnees());
    hote.programmer_chat(reponse({"Bonjour\n"}));
    std::vector<std::string> args = {"-c", "-p", "x"};
    if (en_json) args.push_back("--json");
    auto r = lancer(args);
    EXPECT_EQ(r.statut, 0) << r.erreur;
    EXPECT_EQ(r.sortie, en_json ? ligne("texte", "Bonjour") + fin_ok() : "\n● Bonjour\n\n");
    // On standard error even with --json.
    EXPECT_EQ(r.erreur, kJaune + "aucune conversation enregistrée dans ce dossier : nouvelle conversation" + kFin);
  }
  ASSERT_EQ(chats().size(), 2u);
  // Without a stored conversation the request is that of a new one, with no conversation id.
  for (const auto& c : chats()) EXPECT_EQ(c.corps, corps_attendu("x", "manuel", std::nullopt));
}

// ---- The question ----

TEST_F(Tour, ModePlanEtModeInconnu) {
  // The mode is accepted with a capital and sent in its lower-case form.
  hote.programmer_chat(reponse({"Plan\n"}));
  auto r = lancer({"--mode", "Plan", "-p", "x"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  ASSERT_EQ(chats().size(), 1u);
  EXPECT_EQ(chats()[0].corps, corps_attendu("x", "plan", std::nullopt));
  // `corps_attendu` takes its tools from `schemas_outils`, so comparing bodies would not notice a
  // list that changed on both sides. These fixed counts do: 3 tools in plan mode, 6 in manual.
  EXPECT_EQ(json::parse(chats()[0].corps)["outils_clients"]["outils"].size(), 3u);
  EXPECT_EQ(json::parse(corps_attendu("x", "manuel", std::nullopt))["outils_clients"]["outils"].size(), 6u);

  auto inconnu = lancer({"--mode", "turbo", "-p", "x"});
  EXPECT_EQ(inconnu.statut, 1);
  EXPECT_EQ(inconnu.erreur, kRouge + "mode inconnu : turbo (manuel, accepter_modifications, plan, auto)" + kFin);
  // Still the one request of the first run: an unknown mode is refused before anything is sent.
  EXPECT_EQ(chats().size(), 1u);
}

TEST_F(Tour, EntreeStandard) {
  // The block's id changes from run to run, so it is matched by shape, and \1 demands the same id
  // in the closing tag. The raw strings need the `re` delimiter because the pattern itself
  // contains a parenthesis followed by a quote.
  const std::regex bloc(R"re(<texte_colle id="([0-9a-f]{8})" titre="entrée standard">\n)re"
                        R"re(contenu\nsur deux lignes\n</texte_colle id="\1">)re");
  // Blank piped text is ignored.
  hote.programmer_chat(reponse({"a\n"}));
  EXPECT_EQ(lancer({"-p", "Salut"}, " \n\n\t\n").statut, 0);
  EXPECT_EQ(texte_envoye(0), "Salut");
  // The piped text alone, wrapped.
  hote.programmer_chat(reponse({"a\n"}));
  // The line ends after the text, "\n\r\n", are removed before wrapping, and the block adds its
  // own newline. This input and the next one, which has no final newline, therefore give the same
  // block.
  EXPECT_EQ(lancer({"-p"}, "contenu\nsur deux lignes\n\r\n").statut, 0);
  EXPECT_TRUE(std::regex_match(texte_envoye(1), bloc)) << texte_envoye(1);
  // The question, then the wrapped text after an empty line.
  hote.programmer_chat(reponse({"a\n"}));
  EXPECT_EQ(lancer({"ask", " Résume "}, "contenu\nsur deux lignes").statut, 0);
  const std::string t = texte_envoye(2);
  EXPECT_EQ(t.rfind("Résume\n\n", 0), 0u) << t;
  EXPECT_TRUE(std::regex_match(t.substr(std::string("Résume\n\n").size()), bloc)) << t;

  // Nothing to ask: no request at all.
  auto vide = lancer({"-p"});
  EXPECT_EQ(vide.statut, 1);
  EXPECT_EQ(vide.erreur, kRouge + "question vide" + kFin);
  // A blank question with blank piped text counts as nothing to ask, just like no question at all.
  auto vide_json = lancer({"-p", "  ", "--json"}, "\n");
  EXPECT_EQ(vide_json.sortie, ligne("erreur", "question vide"));
  // The question itself is valid here. Piped text that is not UTF-8 stops the run instead of being
  // dropped or sent altered.
  auto illisible = lancer({"-p", "x"}, "\xff\xfe");
  EXPECT_EQ(illisible.statut, 1);
  EXPECT_EQ(illisible.erreur, kRouge + "lecture de l'entrée standard: texte non valide en UTF-8" + kFin);
  // Three answered runs made three requests; the three refused ones sent nothing.
  EXPECT_EQ(chats().size(), 3u);
}

TEST_F(Tour, LongueurMaximaleDeLaQuestion) {
  // The limit counts characters of the question once the piped text is
  // wrapped, tags included.
  const std::size_t enveloppe = nombre_caracteres(envelopper_collage("00000000", "entrée standard", ""));
  // Filled so that the text plus its envelope is exactly the maximum. The newline added at the
  // call below is stripped before counting, so it does not push the text over.
  const std::string juste(kQuestionMax - enveloppe, 'e');
  hote.programmer_chat(reponse({"a\n"}));
  auto r = lancer({"-p"}, juste + "\n");
  EXPECT_EQ(r.statut, 0) << r.erreur;
  ASSERT_EQ(chats().size(), 1u);
  EXPECT_EQ(nombre_caracteres(texte_envoye(0)), kQuestionMax);

  // "é" takes two bytes in UTF-8 but counts as one character, hence 500001 and not 500002.
  auto trop = lancer({"-p"}, juste + "é\n");
  EXPECT_EQ(trop.statut, 1);
  EXPECT_EQ(trop.erreur, kRouge + "message trop long (500001 caractères, maximum 500000)" + kFin);
  EXPECT_EQ(chats().size(), 1u);
}

TEST_F(Tour, FichiersMentionnes) {
  // The empty line at the end is dropped, which is why the trace announces 2 lines and the block
  // ends right after "ligne 2".
  ecrire_texte_fichier(d.travail / "notes.txt", "ligne 1\nligne 2\n\n");
  // This file lies outside the working folder, so joining it needs a confirmation that nobody can
  // give without a terminal.
  ecrire_texte_fichier(d.accueil / "secret.txt", "ailleurs\n");
  const std::string question = "Lis @notes.txt, puis @../accueil/secret.txt.";
  // The joined file takes the place of its mention, set apart by empty lines, while the refused
  // mention stays in the question as typed. The comma and the final full stop are not taken as
  // part of the paths.
  const std::regex envoye(R"re(Lis\n\n<texte_colle id="([0-9a-f]{8})" titre="notes.txt">\nligne 1\nligne 2\n)re"
                          R"re(</texte_colle id="\1">\n\n, puis @../accueil/secret.txt.)re");
  const std::string refus = "@../accueil/secret.txt : confirmation impossible sans terminal, fichier non joint";

  hote.programmer_chat(reponse({"Lu\n"}));
  auto r = lancer({"-p", question});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  // Traces and warnings about joined files go to standard output before the answer, whereas the
  // warnings about a cut stream go to standard error.
  EXPECT_EQ(r.sortie, "  [Fichier notes.txt +2 lignes]\n" + kJaune + refus + kFin + "\n● Lu\n\n");
  EXPECT_EQ(r.erreur, "");
  EXPECT_TRUE(std::regex_match(texte_envoye(0), envoye)) << texte_envoye(0);

  // With --json nothing goes raw on standard output.
  hote.programmer_chat(reponse({"Lu\n"}));
  auto j = lancer({"-p", question, "--json"});
  EXPECT_EQ(j.statut, 0) << j.erreur;
  EXPECT_EQ(j.sortie, ligne("trace", "[Fichier notes.txt +2 lignes]") + ligne("avertissement", refus) +
                          ligne("texte", "Lu") + fin_ok());
  EXPECT_TRUE(std::regex_match(texte_envoye(1), envoye)) << texte_envoye(1);
}

TEST_F(Tour, ConsignesDuProjet) {
  ecrire_texte_fichier(d.travail / "NUVEXO.md", "Réponds en français.\n");
  // The instructions come before the question. They keep their own last newline and the block adds
  // another, so an empty line stands before the closing tag; piped and mentioned texts lose
  // theirs.
  const std::regex envoye(R"re(Consignes du projet \(fichier NUVEXO.md\) :\n\n<texte_colle id="([0-9a-f]{8})" )re"
                          R"re(titre="NUVEXO.md">\nRéponds en français.\n\n</texte_colle id="\1">\n\nSalut)re");
  // The trace shows the full path, while the block sent to the server is titled with the file name
  // alone.
  const std::string chemin = texte_chemin(d.travail / "NUVEXO.md");

  hote.programmer_chat(reponse({"Oui\n"}));
  auto r = lancer({"-p", "Salut"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_EQ(r.sortie, "  [" + chemin + " joint]\n\n● Oui\n\n");
  EXPECT_TRUE(std::regex_match(texte_envoye(0), envoye)) << texte_envoye(0);

  // Without --continue this run opens a new conversation, so the instructions are joined and
  // announced again.
  hote.programmer_chat(reponse({"Oui\n"}));
  auto j = lancer({"-p", "Salut", "--json"});
  EXPECT_EQ(j.statut, 0) << j.erreur;
  EXPECT_EQ(j.sortie, ligne("trace", "[" + chemin + " joint]") + ligne("texte", "Oui") + fin_ok());
}

// ---- Client tool calls ----

TEST_F(Tour, AppelOutilClientRecoitUnResultat) {
  ecrire_texte_fichier(d.travail / "x", "contenu\n");
  // The call id holds dots, a slash and a space on purpose, to see how it is placed in the
  // result's address.
  const json appel = {{"type", "data-outil-client"},
                      {"data", {{"appel_id", "../a 1"}, {"nom", "poste__lire_fichier"}, {"arguments", {{"chemin", "x"}}}}}};
  hote.programmer_chat(ReponseChat{
      "c-1", "m-1", std::nullopt,
      numeroter({debut("m-1"), delta("Je regarde"), ev(appel), attente_resultat_flux("../a 1"), delta("Fini\n"), termine()})});
  auto r = lancer({"-p", "x"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  // The call closes the pending text "Je regarde" although it has no newline, and the text that
  // follows opens a new block with its own marker.
  EXPECT_EQ(r.sortie, "\n● Je regarde\n\n● Fini\n\n");
  // The tool's display goes to standard error, which leaves the answer alone on standard output.
  // The line number loses its padding here but keeps it in the result sent to the host.
  EXPECT_EQ(r.erreur, "\n● Lire  x\n  └ 1\tcontenu\n");
  std::vector<RequeteVue> resultats;
  // The whole log is searched by a piece of the path, so a result posted to an unexpected address
  // would still be found and then compared exactly.
  for (const auto& q : hote.journal())
    if (q.methode == "POST" && q.chemin.find("/outils-clients/") != std::string::npos) resultats.push_back(q);
  ASSERT_EQ(resultats.size(), 1u);
  // The ids go as path segments: "../" cannot climb to another route.
  EXPECT_EQ(resultats[0].cible, "/api/v1/chat/messages/m-1/outils-clients/..%2Fa%201");
  EXPECT_EQ(resultats[0].corps, R"({"resultat":"    1\tcontenu\n"})");
  EXPECT_TRUE(hote.autorise(resultats[0]));
}

// ---- The question, as a pure function ----

TEST(QuestionAEnvoyer, Cas) {
  struct Cas {
    std::string nom;
    std::string question;
    std::optional<std::string> entree;
    std::optional<std::string> attendu;  // absent: the error below
    std::string erreur;
  };
  const std::string limite(kQuestionMax, 'q');
  // The table covers the exact outcomes: trimming, blank piped text treated as absent, and both
  // sides of the limit, where 500000 characters pass and 500001 do not. Wrapped text is tested
  // after the loop because its id varies.
  const Cas cas[] = {
      {"question rognée", "  Salut ?\n", std::nullopt, "Salut ?", ""},
      {"entrée blanche ignorée", "Salut", " \n\t", "Salut", ""},
      {"rien", " ", std::nullopt, std::nullopt, "question vide"},
      {"rien, entrée blanche", "", "\n\n", std::nullopt, "question vide"},
      {"à la limite", limite, std::nullopt, limite, ""},
      {"un caractère de trop", limite + "é", std::nullopt, std::nullopt,
       "message trop long (500001 caractères, maximum 500000)"},
  };
  for (const auto& c : cas) {
    auto r = question_a_envoyer(c.question, c.entree);
    if (c.attendu) {
      // ASSERT rather than EXPECT, because the next line dereferences the result.
      ASSERT_TRUE(r) << c.nom << ": " << forme_complete(r.erreur());
      EXPECT_EQ(*r, *c.attendu) << c.nom;
    } else {
      ASSERT_FALSE(r) << c.nom;
      EXPECT_EQ(forme_complete(r.erreur()), c.erreur) << c.nom;
    }
  }
  // Inner line breaks stay, and the "\r\n\n" at the end is removed: "a\nb\r\n\n" becomes "a\nb"
  // before the block adds its newline.
  auto avec = question_a_envoyer(" Résume ", "a\nb\r\n\n");
  ASSERT_TRUE(avec);
  EXPECT_TRUE(std::regex_match(*avec, std::regex(R"re(Résume\n\n<texte_colle id="([0-9a-f]{8})" titre="entrée standard">\na\nb\n</texte_colle id="\1">)re")))
      << *avec;
}
