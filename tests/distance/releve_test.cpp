// The remote-control session against the fake host: the commands of one
// poll answer as the loop receives them, the poller's requests (cursor,
// retry, 404, stop during a token refresh), the events it posts and the
// permission requests the site answers.
#include "distance/releve.hpp"

#include <gtest/gtest.h>

#include "commun/asynchrone.hpp"
#include "commun/client_factice.hpp"
#include "commun/distance_factice.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "commun/hote_factice.hpp"
#include "platform/platform.hpp"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Drains the channel without waiting: essayer_recevoir gives an empty result once nothing is
// queued, and that ends the loop. Commands come out in the order they were put in, each turned
// into the short text the tests compare, such as "Texte(avant)".
std::vector<std::string> vider(CanalCommandes& canal) {
  std::vector<std::string> recues;
  while (auto c = canal.essayer_recevoir()) recues.push_back(nom_commande(c));
  return recues;
}

/// A session that is never posted to: for the handling of poll answers.
std::shared_ptr<SessionDistance> session_locale() {
  // The client is a default one with no host set up, which is enough because these tests pass the
  // answers in by hand. Each call gives a fresh session, with its own pending requests and its own
  // request counter.
  return nouvelle_session_distance(ClientApi{}, "s-1", "https://h/code/s-1");
}

}  // namespace

// Feeds one decoded answer at a time to traiter_commandes and checks both of its outputs: the
// commands put in the channel and the cursor changed in place.
TEST(CommandesDistance, UneReponseDeReleve) {
  struct Cas {
    std::string nom;
    json corps;
    std::vector<std::string> attendues;
    std::string curseur;  // after the answer; it starts at "0"
  };
  // nlohmann reads a braced list of pairs that begin with a text as an object, so {{"id", "a"}} is
  // an object where an array is expected. The cursor follows the ids, not the commands: in
  // "messages", ids 1, 3 and 4 give no command (blank, numeric and absent text), yet the cursor
  // ends at "4". A numeric id leaves it alone, while an empty text id does replace it. Mode names
  // are accepted with spaces around them and in capitals, and "manual" gives manuel.
  const Cas cas[] = {
      {"vide", {{"commandes", json::array()}}, {}, "0"},
      {"sans commandes", json::object(), {}, "0"},
      {"commandes pas un tableau", {{"commandes", {{"id", "a"}}}}, {}, "0"},
      {"pas un objet", json::array({1, 2}), {}, "0"},
      {"type inconnu puis interrompre",
       {{"commandes", {{{"id", "a"}, {"type", "sonner"}}, {{"id", "b"}, {"type", "interrompre"}}}}},
       {"Interrompre"},
       "b"},
      {"id nombre", {{"commandes", {{{"id", 7}, {"type", "interrompre"}}}}}, {"Interrompre"}, "0"},
      {"id vide", {{"commandes", {{{"id", ""}, {"type", "interrompre"}}}}}, {"Interrompre"}, ""},
      {"éléments qui ne sont pas des objets", {{"commandes", {1, "x", nullptr, {{"type", "interrompre"}}}}},
       {"Interrompre"}, "0"},
      {"messages",
       {{"commandes",
         {{{"id", "1"}, {"type", "message"}, {"texte", "   "}},
          {{"id", "2"}, {"type", "message"}, {"texte", "  salut "}},
          {{"id", "3"}, {"type", "message"}, {"texte", 5}},
          {{"id", "4"}, {"type", "message"}}}}},
       {"Texte(  salut )"},
       "4"},
      {"modes",
       {{"commandes",
         {{{"type", "mode"}, {"mode", " ACCEPTER-MODIFICATIONS "}},
          {{"type", "mode"}, {"mode", "turbo"}},
          {{"type", "mode"}, {"mode", 3}},
          {{"type", "mode"}, {"mode", "manual"}}}}},
       {"Mode(accepter_modifications)", "Mode(manuel)"},
       "0"},
      {"type pas un texte", {{"commandes", {{{"id", "z"}, {"type", 1}}}}}, {}, "z"},
      // An id too long to be sent back as the cursor: the command is
      // ignored whole, those around it are not.
      {"id de 1024 octets", {{"commandes", {{{"id", std::string(1024, 'x')}, {"type", "interrompre"}}}}},
       {"Interrompre"}, std::string(1024, 'x')},
      {"id démesuré entre deux",
       {{"commandes",
         {{{"id", "a"}, {"type", "message"}, {"texte", "avant"}},
          {{"id", std::string(1025, 'x')}, {"type", "message"}, {"texte", "ignoré"}},
          {{"id", std::string(4 << 20, '9')}, {"type", "interrompre"}}}}},
       {"Texte(avant)"},
       "a"},
  };
  // The context is never run. The channel needs an executor to be built, but everything here is
  // queued and read back without waiting.
  asio::io_context ctx;
  for (const auto& c : cas) {
    auto session = session_locale();
    CanalCommandes canal(ctx.get_executor());
    std::string curseur = "0";
    // True even for malformed answers: bad content is skipped, not reported. False is what
    // RecepteurParti gets, when nobody is left to read the channel.
    EXPECT_TRUE(traiter_commandes(*session, canal, c.corps, curseur)) << c.nom;
    EXPECT_EQ(vider(canal), c.attendues) << c.nom;
    EXPECT_EQ(curseur, c.curseur) << c.nom;
  }
}

// Three requests are registered and five decisions arrive, of which only the first two name a
// registered request. The unknown, numeric and absent demande_id must neither fail the call nor
// touch d1-3.
TEST(CommandesDistance, DecisionsDuSite) {
  asio::io_context ctx;
  auto session = session_locale();
  auto oui = inscrire_demande(*session, "d1-1", ctx.get_executor());
  auto texte = inscrire_demande(*session, "d1-2", ctx.get_executor());
  auto attend = inscrire_demande(*session, "d1-3", ctx.get_executor());
  CanalCommandes canal(ctx.get_executor());
  std::string curseur = "0";
  const json corps = {{"commandes",
                       {{{"type", "decision"}, {"demande_id", "d1-1"}, {"accepter", true}},
                        {{"type", "decision"}, {"demande_id", "d1-2"}, {"accepter", "true"}},
                        {{"type", "decision"}, {"demande_id", "inconnue"}, {"accepter", true}},
                        {{"type", "decision"}, {"demande_id", 3}, {"accepter", true}},
                        {{"type", "decision"}, {"accepter", true}}}}};
  ASSERT_TRUE(traiter_commandes(*session, canal, corps, curseur));
  // Decisions never reach the loop's channel.
  EXPECT_TRUE(vider(canal).empty());
  // Both answers are already there when traiter_commandes returns, before any coroutine has run,
  // so the recevoir calls below have nothing to wait for.
  ASSERT_TRUE(oui->fini());
  ASSERT_TRUE(texte->fini());
  EXPECT_FALSE(attend->fini());
  std::optional<bool> r1, r2;
  executer([&]() -> asio::awaitable<void> {
    r1 = (co_await oui->recevoir());
    r2 = (co_await texte->recevoir());
  });
  EXPECT_EQ(r1, true);
  EXPECT_EQ(r2, false);  // "accepter" given as a text is no
  // The map of pending requests is shared state of the session and is read under its lock, which
  // is held here until the test ends.
  std::lock_guard l(session->verrou_demandes);
  // An answered request leaves the map, whether the answer was yes or no: 3 registered less 2
  // answered leaves d1-3.
  EXPECT_EQ(session->demandes.size(), 1u);
  EXPECT_TRUE(session->demandes.count("d1-3"));
}

TEST(CommandesDistance, RecepteurParti) {
  asio::io_context ctx;
  auto session = session_locale();
  auto attend = inscrire_demande(*session, "d1-1", ctx.get_executor());
  // The test keeps its own reference, so the channel outlives the receiver destroyed on the next
  // line and can still be handed to traiter_commandes.
  auto canal = std::make_shared<CanalCommandes>(ctx.get_executor());
  { RecepteurDistance parti(canal); }
  std::string curseur = "0";
  const json corps = {{"commandes",
                       {{{"id", "a"}, {"type", "interrompre"}},
                        {{"id", "b"}, {"type", "decision"}, {"demande_id", "d1-1"}, {"accepter", true}}}}};
  // The rest of the array is left unread: the decision after it too.
  EXPECT_FALSE(traiter_commandes(*session, *canal, corps, curseur));
  // The interrupt comes first and cannot be delivered, so reading stops there. With the two
  // commands swapped, the decision would have been handled before the failure.
  EXPECT_FALSE(attend->fini());
}

// An id is "d", the process number, then a counter that belongs to the session. Two sessions of
// one process therefore both start at "-1": an id is unique only within its session.
TEST(CommandesDistance, NumerosDesDemandes) {
  const std::string pid = std::to_string(plateforme::identifiant_processus());
  auto s = session_locale();
  EXPECT_EQ(prochain_id_demande(*s), "d" + pid + "-1");
  EXPECT_EQ(prochain_id_demande(*s), "d" + pid + "-2");
  EXPECT_EQ(prochain_id_demande(*session_locale()), "d" + pid + "-1");
}

TEST(CommandesDistance, CorpsEtReponseDeCreation) {
  ::unsetenv("HOSTNAME");
  ::setenv("COMPUTERNAME", "pc-ana", 1);
  // The whole text can be compared because nlohmann::json keeps object keys sorted, whatever order
  // they were set in. HOSTNAME is unset at this point, so the machine name comes from
  // COMPUTERNAME.
  EXPECT_EQ(corps_creation_session("c-1", "/tmp/projet", ModePermission::plan).dump(),
            R"({"conversation_id":"c-1","dossier":"/tmp/projet","machine":"pc-ana","mode":"plan","systeme":")" +
                plateforme::nom_systeme() + "\"}");
  ::setenv("HOSTNAME", "poste-7", 1);
  // COMPUTERNAME is still "pc-ana" here: HOSTNAME wins when both are usable.
  EXPECT_EQ(corps_creation_session("c-1", "/tmp/p", ModePermission::auto_)["machine"], "poste-7");
#ifndef _WIN32
  // Windows keeps its environment in UTF-16: a name there is never ill-formed.
  ::setenv("HOSTNAME", "\xff", 1);  // not UTF-8
  // An ill-formed name is passed over like an absent one, and the next variable is tried. Kept in
  // the body, it would make nlohmann's dump() throw, since by default it refuses text that is not
  // UTF-8.
  EXPECT_EQ(corps_creation_session("c-1", "/tmp/p", ModePermission::auto_)["machine"], "pc-ana");
#endif
  ::unsetenv("HOSTNAME");
  ::unsetenv("COMPUTERNAME");
  // With neither variable set, the fixed name "poste" is used, so the field is still filled.
  EXPECT_EQ(corps_creation_session("c-1", "/tmp/p", ModePermission::manuel)["machine"], "poste");

  struct Cas {
    json reponse;
    std::optional<std::pair<std::string, std::string>> attendu;
  };
  const Cas cas[] = {
      {{{"session_id", "s-1"}, {"url", "https://site/x"}}, std::pair{std::string("s-1"), std::string("https://site/x")}},
      {{{"session_id", "s-1"}}, std::pair{std::string("s-1"), std::string("https://h/code/s-1")}},
      {{{"session_id", "a/b"}, {"url", 3}}, std::pair{std::string("a/b"), std::string("https://h/code/a%2Fb")}},
      {{{"session_id", ""}, {"url", "https://site/x"}}, std::nullopt},
      {{{"session_id", 12}}, std::nullopt},
      {{{"url", "https://site/x"}}, std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_creation_session(c.reponse, "https://h"), c.attendu) << c.reponse;
}

// ---- Against the host ----

namespace {

// Each test gets its own fake host and tokens. The host's journal of requests is the main
// evidence: the tests read from it how often the poller asked, with which cursor, and whether it
// stopped.
struct Releve : DossiersTemporaires {
  HoteFactice hote;
  JetonsFactices jetons;

  void SetUp() override {
    DossiersTemporaires::SetUp();
    // A skip raised in the base SetUp only returns from that function, so without this check the
    // rest of the set-up would still run.
    if (IsSkipped()) return;
    jetons = hote.emettre_jetons();
  }

  /// A session the host knows, for a client of its own.
  asio::awaitable<std::shared_ptr<SessionDistance>> ouvrir(ClientApi api) {
    json corps = {{"conversation_id", "c-1"}};
    auto r = co_await creer_session_distance(api, std::move(corps));
    // An EXPECT, because the ASSERT macros contain a plain return, which a coroutine does not
    // allow.
    EXPECT_TRUE(r) << forme_complete(r.erreur());
    auto lue = lire_creation_session(*r, api.hote);
    auto s = nouvelle_session_distance(api, lue->first, lue->second);
    // Shortens the pause after a failed poll, so that the tests with failing answers reach the
    // next poll quickly.
    s->delai_reprise = 50ms;
    co_return s;
  }

  /// Starts the session's poller; the loop's end of its channel is returned.
  static RecepteurDistance lancer(asio::any_io_executor ex, const std::shared_ptr<SessionDistance>& session) {
    // The poller and the receiver share this one channel. The caller must keep the returned
    // receiver for as long as it expects commands: once it is destroyed, nothing more can be
    // delivered.
    auto canal = std::make_shared<CanalCommandes>(ex);
    lancer_releve(ex, session, canal);
    return RecepteurDistance(canal);
  }

  std::vector<RequeteVue> releves(const std::string& id = "s-1") const {
    std::vector<RequeteVue> v;
    // Compares the path without its query, so polls match whatever their cursor; the tests then
    // check the query through cible.
    for (auto& r : hote.journal())
      if (r.methode == "GET" && r.chemin == "/api/v1/code/sessions/" + id + "/commandes") v.push_back(r);
    return v;
  }
};

/// The next command, or "fermé" once the channel is closed and empty.
asio::awaitable<std::string> suivante(RecepteurDistance& recepteur) {
  co_return nom_commande(co_await recepteur.recevoir());
}

}  // namespace

TEST_F(Releve, CommandesLivreesEtCurseur) {
  std::vector<std::string> recues;
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto session = co_await ouvrir(client_api_factice(ex, hote, jetons));
    auto recepteur = lancer(ex, session);
    // Both commands travel together but only the first has an id, so the next poll must still ask
    // for what follows "a b/c".
    hote.pousser_commandes_distance("s-1", {{{"id", "a b/c"}, {"type", "message"}, {"texte", "bonjour"}},
                                            {{"type", "mode"}, {"mode", "plan"}}});
    recues.push_back(co_await suivante(recepteur));
    recues.push_back(co_await suivante(recepteur));
    hote.pousser_commandes_distance("s-1", {{{"id", "c2"}, {"type", "interrompre"}}});
    recues.push_back(co_await suivante(recepteur));
    while (releves().size() < 3) co_await dormir(10ms);
    // Closing here stops the poller in its long poll.
    session->actif = false;
    // The order matters: with actif already false, the poller has no reason to start again once
    // its waiting request is cut short. The channel then closes, and the last read gives "fermé".
    arreter_releve(*session);
    recues.push_back(co_await suivante(recepteur));
  });
  EXPECT_EQ(recues, (std::vector<std::string>{"Texte(bonjour)", "Mode(plan)", "Interrompre", "fermé"}));
  const auto r = releves();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].cible, "/api/v1/code/sessions/s-1/commandes?apres=0&attente=25");
  // The cursor is the last textual id, encoded in the query.
  EXPECT_EQ(r[1].cible, "/api/v1/code/sessions/s-1/commandes?apres=a%20b%2Fc&attente=25");
  EXPECT_EQ(r.back().cible, "/api/v1/code/sessions/s-1/commandes?apres=c2&attente=25");
  EXPECT_EQ(r[0].en_tete("Authorization"), "Bearer " + jetons.acces);
}

// The id is 1,048,576 spaces, each of which would become "%20" in the query. The command is
// dropped whole, so "x" never arrives, and the poller goes on with its earlier cursor.
TEST_F(Releve, UnIdDemesureNArretePasLeReleve) {
  std::vector<std::string> recues;
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto session = co_await ouvrir(client_api_factice(ex, hote, jetons));
    auto recepteur = lancer(ex, session);
    // A megabyte of spaces: three as the encoded cursor.
    hote.pousser_commandes_distance("s-1", {{{"id", std::string(1 << 20, ' ')}, {"type", "message"}, {"texte", "x"}}});
    while (releves().size() < 2) co_await dormir(10ms);
    // Pushed only after the second poll was seen, which proves that the answer with the huge id
    // was handled and did not end the task.
    hote.pousser_commandes_distance("s-1", {{{"id", "b"}, {"type", "message"}, {"texte", "après"}}});
    recues.push_back(co_await suivante(recepteur));
    session->actif = false;
    arreter_releve(*session);
    recues.push_back(co_await suivante(recepteur));
  });
  EXPECT_EQ(recues, (std::vector<std::string>{"Texte(après)", "fermé"}));
  const auto r = releves();
  // At least two, not exactly: a further poll may leave between the delivery of "b" and the stop.
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[1].cible, "/api/v1/code/sessions/s-1/commandes?apres=0&attente=25");
}

TEST_F(Releve, ErreurPuisSessionOubliee) {
  // One failure of each kind: an error status, then a 200 whose body is not JSON. Both must lead
  // to a new poll after the pause, not to the end of the session.
  hote.programmer("GET", "/api/v1/code/sessions/s-1/commandes",
                  {ReponseFactice{500, R"({"detail":"panne"})"}, ReponseFactice{200, "pas du json", "text/plain"}});
  std::vector<std::string> recues;
  std::shared_ptr<SessionDistance> session;
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    session = co_await ouvrir(client_api_factice(ex, hote, jetons));
    auto recepteur = lancer(ex, session);
    // Two failed polls, each followed by another after the pause, then a
    // poll that waits until the host forgets the session.
    while (releves().size() < 3) co_await dormir(10ms);
    hote.oublier_session_distance("s-1");
    recues.push_back(co_await suivante(recepteur));
    recues.push_back(co_await suivante(recepteur));
  });
  EXPECT_EQ(recues, (std::vector<std::string>{"Fermee", "fermé"}));
  // Set by the poller itself on the 404, since the test never touches it. The loop is told by a
  // "Fermee" command before the channel closes. No DELETE follows, as the host no longer knows the
  // session.
  EXPECT_FALSE(session->actif);
  EXPECT_EQ(releves().size(), 3u);  // none after the 404
  EXPECT_TRUE(hote.requetes("DELETE", "/api/v1/code/sessions/s-1").empty());
}

TEST_F(Releve, FinQuandLaSessionEstInactive) {
  std::vector<std::string> recues;
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto session = co_await ouvrir(client_api_factice(ex, hote, jetons));
    auto recepteur = lancer(ex, session);
    while (releves().empty()) co_await dormir(10ms);
    // The poll in flight still delivers its commands, then the task ends.
    session->actif = false;
    // Unlike the other tests, arreter_releve is not called: clearing actif does not cut the
    // waiting request, it only prevents the one after it. Hence one command delivered and a single
    // poll in the journal.
    hote.pousser_commandes_distance("s-1", {{{"id", "1"}, {"type", "interrompre"}}});
    recues.push_back(co_await suivante(recepteur));
    recues.push_back(co_await suivante(recepteur));
  });
  EXPECT_EQ(recues, (std::vector<std::string>{"Interrompre", "fermé"}));
  EXPECT_EQ(releves().size(), 1u);
}

TEST_F(Releve, ArretPendantUnRafraichissement) {
  // The access token has expired: the first poll starts with a refresh,
  // which the host answers slowly, replacing the refresh token.
  hote.regler([](ReglagesHote& g) { g.delai_jetons = 400ms; });
  std::shared_ptr<IdentifiantsPartages> identifiants;
  std::string recu;
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto api = client_api_factice(ex, hote, jetons);
    auto session = co_await ouvrir(api);
    // Set after ouvrir, so the creation request still goes out with a valid token. The credentials
    // are behind a shared pointer, so the change also reaches the session, which was opened with a
    // copy of api.
    api.identifiants->valeur.expire_a = 1;
    identifiants = api.identifiants;
    auto recepteur = lancer(ex, session);
    while (hote.requetes("POST", "/oauth/token").empty()) co_await dormir(5ms);
    // Called once the host has received the token request but, with its 400 ms delay, most likely
    // before it answers. The stop must end the poller without abandoning the refresh.
    arreter_releve(*session);
    recu = co_await suivante(recepteur);
  });
  // The runtime ran until the refresh ended: its answer is stored.
  EXPECT_EQ(recu, "fermé");
  // Were the answer lost, the client would be left with a refresh token that the host has already
  // replaced.
  EXPECT_NE(identifiants->valeur.refresh_token, jetons.rafraichissement);
  EXPECT_EQ(identifiants->valeur.access_token, hote.jetons_emis().back());
  EXPECT_TRUE(releves().empty());  // the stopped poller sent nothing more
}

TEST_F(Releve, Evenements) {
  std::shared_ptr<SessionDistance> session;
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    session = co_await ouvrir(client_api_factice(ex, hote, jetons));
    json mode_plan = {{"type", "mode"}, {"mode", "plan"}};
    co_await envoyer_evenement_session(*session, mode_plan);
    // A 401 is followed by a refresh and one resend.
    hote.programmer("POST", "/api/v1/code/sessions/s-1/evenements", {reponse_json(401, {{"detail", "expiré"}})});
    json tour = {{"type", "tour"}, {"etat", "debut"}, {"message_id", nullptr}};
    co_await envoyer_evenement_session(*session, tour);
    // The host forgot the session: it goes inactive and receives nothing more.
    hote.programmer("POST", "/api/v1/code/sessions/s-1/evenements", {reponse_json(404, {})});
    json mode_auto = {{"type", "mode"}, {"mode", "auto"}};
    co_await envoyer_evenement_session(*session, mode_auto);
    EXPECT_FALSE(session->actif);
    json mode_manuel = {{"type", "mode"}, {"mode", "manuel"}};
    co_await envoyer_evenement_session(*session, mode_manuel);
  });
  std::vector<std::string> corps;
  for (const auto& r : hote.requetes("POST", "/api/v1/code/sessions/s-1/evenements")) corps.push_back(r.corps);
  // Four requests for four events sent: "tour" appears twice because of its 401, and "manuel" is
  // absent because the session was already inactive. The order is fixed, as each send is awaited
  // before the next.
  EXPECT_EQ(corps, (std::vector<std::string>{R"({"mode":"plan","type":"mode"})",
                                             R"({"etat":"debut","message_id":null,"type":"tour"})",
                                             R"({"etat":"debut","message_id":null,"type":"tour"})",
                                             R"({"mode":"auto","type":"mode"})"}));
  EXPECT_EQ(hote.requetes("POST", "/oauth/token").size(), 1u);
}

TEST_F(Releve, IdentifiantEncodeDansChaqueRoute) {
  // Placed raw in a path, this id would climb out of its route: /api/v1/code/sessions/../../me
  // resolves to /api/v1/me. Encoded, its slashes become %2F and it stays a single segment.
  hote.regler([](ReglagesHote& g) { g.prochain_session_id = "../../me"; });
  std::vector<std::string> recues;
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto session = co_await ouvrir(client_api_factice(ex, hote, jetons));
    EXPECT_EQ(session->session_id, "../../me");
    json mode_plan = {{"type", "mode"}, {"mode", "plan"}};
    co_await envoyer_evenement_session(*session, mode_plan);
    auto recepteur = lancer(ex, session);
    hote.pousser_commandes_distance("../../me", {{{"type", "interrompre"}}});
    recues.push_back(co_await suivante(recepteur));
    session->actif = false;
    arreter_releve(*session);
    // The deletion is still sent although actif is false: that flag holds back events and polls,
    // not this request.
    co_await supprimer_session_hote(*session);
  });
  EXPECT_EQ(recues, std::vector<std::string>{"Interrompre"});
  EXPECT_EQ(hote.evenements_distance("../../me"), std::vector<json>{json({{"mode", "plan"}, {"type", "mode"}})});
  // Lists targets as sent, query included. The slash that ends the prefix keeps the creation
  // request out, so the POST list holds the event alone.
  const auto cibles = [&](const std::string& methode) {
    std::vector<std::string> v;
    for (const auto& r : hote.journal())
      if (r.methode == methode && r.cible.starts_with("/api/v1/code/sessions/")) v.push_back(r.cible);
    return v;
  };
  EXPECT_EQ(cibles("POST"), std::vector<std::string>{"/api/v1/code/sessions/..%2F..%2Fme/evenements"});
  EXPECT_EQ(cibles("DELETE"), std::vector<std::string>{"/api/v1/code/sessions/..%2F..%2Fme"});
  // The number of polls is not fixed, since a second one may or may not have left before the stop,
  // so only the first is checked.
  ASSERT_FALSE(cibles("GET").empty());
  EXPECT_TRUE(cibles("GET")[0].starts_with("/api/v1/code/sessions/..%2F..%2Fme/commandes?")) << cibles("GET")[0];
  EXPECT_TRUE(hote.sessions_distance().empty());
}
