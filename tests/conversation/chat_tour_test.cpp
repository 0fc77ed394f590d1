// One chat turn against the fake company host, whose silences the test ends
// itself (when the host has gone quiet) so the stall rules can be seen
// without waiting two minutes, and without a slow machine looking silent;
// and what each answer event does to the display and the thread.
#include "conversation/chat.hpp"
#include "commun/client_factice.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <thread>

#include "commun/asynchrone.hpp"
#include "local/config.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "commun/hote_factice.hpp"
#include "outils/resume.hpp"
#include "commun/sortie_capturee.hpp"

using nlohmann::json;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

// The message names 120 s although no test waits that long: veille() hands over kDelaiSilence as
// the delay and replaces just the wait itself.
const std::string kSilence = "Le serveur ne répond plus (120 s sans données) ; Échap pour abandonner ou /retry";
const std::string kAvertissementSilence =
    "\x1b[33m! aucune donnée du serveur depuis un moment, reprise du flux\x1b[0m\n";
// Longer than any test: the host stays silent until the client gives up.
constexpr std::chrono::milliseconds kSilenceHote{60000};

// An event given no id does not move the point a resumed answer starts from, so the host delivers
// it again after a cut. Tests leave the id out on purpose to get that.
PasFlux ev(const json& donnees, std::optional<std::string> id = std::nullopt) {
  return evenement_flux(donnees, std::move(id));
}
json debut(const std::string& id) { return {{"type", "start"}, {"messageId", id}}; }
json delta(const std::string& t) { return {{"type", "text-delta"}, {"delta", t}}; }
const json kFin = {{"type", "finish"}};

// Ties together the fake host, the captured output and a silence watch driven by hand. A test
// programs an answer, calls silence_apres() if the answer holds a silence, then runs tour() and
// looks at the output, the thread and the host's requests.
struct TourUnitaire : DossiersTemporaires {
  HoteFactice hote;
  SortieCapturee capture;
  JetonsFactices jetons;
  // Each permit ends one wait of the turn's silence watch; none comes by
  // itself. Taken only by a wait that ends with it: a wait dropped because
  // data came first leaves it for the next one.
  std::atomic<int> permis{0};
  // One thread per test: assigning a new one while this is still joinable would end the program,
  // so silence_apres() is called at most once and takes all its texts together.
  std::thread declencheur;

  void SetUp() override {
    DossiersTemporaires::SetUp();
    // A skip raised in the base SetUp returns from that function alone, so it has to be looked at
    // again here before the host is used.
    if (IsSkipped()) return;
    jetons = hote.emettre_jetons();
  }
  void TearDown() override {
    // The thread reads capture and writes permis, so it is joined while both still exist;
    // destroying a joinable std::thread would also end the program.
    if (declencheur.joinable()) declencheur.join();
    DossiersTemporaires::TearDown();
  }

  /// The host goes silent after each of `textes`: once the turn has shown
  /// it (everything sent before the silence is read), its wait for more
  /// data ends as a silence.
  void silence_apres(std::vector<std::string> textes) {
    // The texts are moved into the lambda because the thread outlives this call.
    declencheur = std::thread([this, textes = std::move(textes)] {
      for (const auto& t : textes) {
        if (!capture->attendre_sortie(t)) {
          // The failure is recorded without stopping the test, since this runs off the main
          // thread; the early return then withholds the permits that were to follow.
          ADD_FAILURE() << "jamais affiché : " << t;
          return;
        }
        // One permit per text, given after that text was displayed. With {"A\n", "B\n"} the first
        // wait ends after A and the second after B, never both after A.
        ++permis;
      }
    });
  }

  VeilleSilence veille() {
    return VeilleSilence{kDelaiSilence, [this]() -> asio::awaitable<void> {
                           asio::steady_timer pause(co_await asio::this_coro::executor);
                           for (;;) {
                             int n = permis.load();
                             // The exchange takes a permit only if the count is still the one just
                             // read; otherwise the loop sleeps and reads again. There is no
                             // suspension between taking the permit and co_return, so a cancelled
                             // wait cannot carry one away.
                             if (n > 0 && permis.compare_exchange_strong(n, n - 1)) co_return;
                             pause.expires_after(5ms);
                             // This is where a wait that lost its race is cancelled: the timer's
                             // error leaves the coroutine by exception, with permis untouched.
                             co_await pause.async_wait(asio::use_awaitable);
                           }
                         }};
  }

  /// A print-mode context on the fake host; the HTTP client lives on the
  /// test's runtime.
  ContexteTour contexte(asio::any_io_executor ex) {
    ClientApi api = client_api_factice(ex, hote, jetons);
    return nouveau_contexte_tour(ex, api, racine, capture.affichage(false, false), ModePermission::manuel, false, true);
  }

  /// Runs `f` on one strand of the test runtime, as the program runs its
  /// turns: the silence watch's wait and the read it races then never run
  /// at once, and the loser is always cancelled.
  template <class F>
  void sur_un_brin(F f) {
    executer([&]() -> asio::awaitable<void> {
      // f() runs with the strand as its executor, so the context that a test builds from
      // this_coro::executor puts its client and timers on that same strand.
      co_await asio::co_spawn(asio::make_strand(co_await asio::this_coro::executor), f(), asio::use_awaitable);
    });
  }

  /// Runs one turn with the short silence delay.
  Resultat<IssueTour> tour(Fil& fil) {
    // Filled inside the coroutine and read after it, which relies on executer() running the turn
    // to its end before returning.
    std::optional<Resultat<IssueTour>> r;
    sur_un_brin([&]() -> asio::awaitable<void> {
      auto c = contexte(co_await asio::this_coro::executor);
      r.emplace(co_await executer_tour(c, fil, "question", veille()));
    });
    return std::move(*r);
  }

  // Counts how often the client came back for an answer, and gives access to the Last-Event-ID
  // header it sent.
  std::vector<RequeteVue> reprises(const std::string& id) const {
    return hote.requetes("GET", "/api/v1/chat/resume/" + id);
  }
};

}  // namespace

// The silence falls between events 2 and 3. The client gives up the mute connection, warns, asks
// for the answer again, and the host goes on with B.
TEST_F(TourUnitaire, SilenceRepriseUneFois) {
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   {ev(debut("m-1"), "1"), ev(delta("A\n"), "2"), silence_flux(kSilenceHote),
                                    ev(delta("B\n"), "3"), ev(kFin, "4")}});
  silence_apres({"A\n"});
  Fil fil;
  auto r = tour(fil);
  ASSERT_TRUE(r) << forme_complete(r.erreur());
  EXPECT_TRUE(r->texte_recu);
  // One bullet for both lines: text received after the resumption continues the block already
  // open, so B is indented instead of starting a new one.
  EXPECT_EQ(capture->sortie, "\n● A\n  B\n");
  EXPECT_EQ(capture->erreur, kAvertissementSilence);
  ASSERT_EQ(reprises("m-1").size(), 1u);
  // "2" is the id of the last event received, the one that carried A. Sending "1" would bring A a
  // second time.
  EXPECT_EQ(reprises("m-1")[0].en_tete("Last-Event-ID"), "2");
}

// One resumption is allowed for silences. The second one ends the turn with an error, so the
// warning and the GET each appear once, and B, received in between, stays displayed.
TEST_F(TourUnitaire, DeuxiemeSilenceEchoue) {
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   {ev(debut("m-1"), "1"), ev(delta("A\n"), "2"), silence_flux(kSilenceHote),
                                    ev(delta("B\n"), "3"), silence_flux(kSilenceHote), ev(kFin, "4")}});
  silence_apres({"A\n", "B\n"});
  Fil fil;
  auto r = tour(fil);
  ASSERT_FALSE(r);
  EXPECT_EQ(forme_complete(r.erreur()), kSilence);
  EXPECT_EQ(capture->sortie, "\n● A\n  B\n");
  EXPECT_EQ(capture->erreur, kAvertissementSilence);
  EXPECT_EQ(reprises("m-1").size(), 1u);
}

// Neither the headers nor a start event give an answer id here, so there is nothing to resume: the
// first silence is already the error, and no resumption warning is printed.
TEST_F(TourUnitaire, SilenceSansIdentifiantEchoue) {
  hote.programmer_chat(ReponseChat{"c-1", std::nullopt, std::nullopt,
                                   {ev(delta("A\n"), "1"), silence_flux(kSilenceHote), ev(kFin, "2")}});
  silence_apres({"A\n"});
  Fil fil;
  auto r = tour(fil);
  ASSERT_FALSE(r);
  EXPECT_EQ(forme_complete(r.erreur()), kSilence);
  EXPECT_EQ(capture->erreur, "");
}

// The watch starts with the request: a host that never sends its headers
// does not hang the turn (had the wait for them been left unwatched, the
// late headers would bring a whole answer).
TEST_F(TourUnitaire, SilenceAvantLesEnTetes) {
  ReponseChat lente{"c-1", "m-1", std::nullopt, {ev(kFin)}};
  lente.delai_en_tetes = 10s;
  hote.programmer_chat(lente);
  // The empty text is found in any output, so the permit is given before anything is displayed and
  // the wait for the headers is the one it ends.
  silence_apres({""});
  Fil fil;
  auto r = tour(fil);
  ASSERT_FALSE(r);
  EXPECT_EQ(forme_complete(r.erreur()), kSilence);
  // Without headers the turn was never announced and no answer id was learnt, hence no resumption
  // either, even though the host knows the answer as m-1.
  EXPECT_FALSE(fil.tour_annonce);
  EXPECT_EQ(fil.message_id, std::nullopt);
  EXPECT_TRUE(reprises("m-1").empty());
}

// The second event is written as raw bytes to slip a CR into its id. Its text is still used, but
// the id is dropped, so the resumption after the cut names the previous one, "1".
TEST_F(TourUnitaire, IdentifiantDeControleJamaisRenvoye) {
  // A lone CR survives line cutting: sent back, it would start a header line.
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   {ev(debut("m-1"), "1"), octets_flux("id: x\ry\ndata: " + delta("A\n").dump() + "\n\n"),
                                    coupure_flux(), ev(kFin, "3")}});
  Fil fil;
  auto r = tour(fil);
  ASSERT_TRUE(r) << forme_complete(r.erreur());
  ASSERT_EQ(reprises("m-1").size(), 1u);
  EXPECT_EQ(reprises("m-1")[0].en_tete("Last-Event-ID"), "1");
}

// The answer id belongs to its turn: a turn whose headers carry none takes
// the one of its "start" event, never the previous turn's.
TEST_F(TourUnitaire, IdentifiantDuTourPrisDeSonDebut) {
  ReponseChat sans_entete{"c-1", std::nullopt, "m-2",
                          {ev(debut("m-2"), "1"), ev(delta("A\n"), "2"), coupure_flux(), ev(delta("B\n"), "3"),
                           ev(kFin, "4")}};
  hote.programmer_chat(sans_entete);
  Fil fil;
  // Left over from an earlier turn. If it were used, the resumption would ask for an old answer
  // and show its text in this turn.
  fil.message_id = "ancien";
  auto r = tour(fil);
  ASSERT_TRUE(r) << forme_complete(r.erreur());
  EXPECT_EQ(fil.message_id, "m-2");
  EXPECT_EQ(reprises("m-2").size(), 1u);
  EXPECT_TRUE(reprises("ancien").empty());
  EXPECT_EQ(capture->sortie, "\n● A\n  B\n");
}

// Same leftover id, but this answer has no start event to replace it. The cut therefore ends the
// turn with an error rather than a request for "ancien".
TEST_F(TourUnitaire, SansIdentifiantDuTourRienNEstRepris) {
  hote.programmer_chat(ReponseChat{"c-1", std::nullopt, std::nullopt, {ev(delta("A\n"), "1"), coupure_flux()}});
  Fil fil;
  fil.message_id = "ancien";
  auto r = tour(fil);
  ASSERT_FALSE(r);
  EXPECT_EQ(forme_complete(r.erreur()), "flux interrompu et reprise impossible");
  EXPECT_TRUE(reprises("ancien").empty());
}

// The cut comes after the host received the result of a-1, so the call has already run when it is
// replayed. The client must recognise it and neither run it nor post its result again.
TEST_F(TourUnitaire, AppelOutilUneSeuleFoisApresReprise) {
  const json appel = {{"type", "data-outil-client"},
                      {"data", {{"id", "a-1"}, {"nom", "poste__commande"}, {"arguments", "{\"cmd\":\"ls\"}"}}}};
  // The call has no event id: the resumed answer delivers it again.
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   {ev(debut("m-1"), "1"), ev(appel), attente_resultat_flux("a-1"), coupure_flux(),
                                    ev(delta("Fini\n"), "2"), ev(kFin, "3")}});
  Fil fil;
  auto r = tour(fil);
  ASSERT_TRUE(r) << forme_complete(r.erreur());
  EXPECT_EQ(hote.requetes("POST", "/api/v1/chat/messages/m-1/outils-clients/a-1").size(), 1u);
  // The key is the pair of answer id and call id. The call id alone would not do, because another
  // answer may reuse it.
  EXPECT_EQ(fil.appels_executes, (std::set<std::pair<std::string, std::string>>{{"m-1", "a-1"}}));
  EXPECT_EQ(reprises("m-1").size(), 1u);
}

TEST_F(TourUnitaire, MemeAppelDansUneReponseSuivante) {
  // The same call id is sent twice in each of two answers: four deliveries, of which two are run,
  // one for m-1 and one for m-2.
  const json appel = {{"type", "data-outil-client"}, {"data", {{"id", "a-1"}, {"nom", "poste__lister"}}}};
  for (const std::string m : {"m-1", "m-2"})
    hote.programmer_chat(
        ReponseChat{"c-1", m, std::nullopt, {ev(debut(m), "1"), ev(appel, "2"), ev(appel, "3"), ev(kFin, "4")}});
  Fil fil;
  for (int i = 0; i < 2; ++i) {
    auto r = tour(fil);
    ASSERT_TRUE(r) << forme_complete(r.erreur());
  }
  // Handed twice inside one answer: run once; handed again by the next
  // answer: run and posted to that answer.
  EXPECT_EQ(hote.requetes("POST", "/api/v1/chat/messages/m-1/outils-clients/a-1").size(), 1u);
  EXPECT_EQ(hote.requetes("POST", "/api/v1/chat/messages/m-2/outils-clients/a-1").size(), 1u);
}

// A result the host refuses costs a warning, not the turn. The call is named by "appel_id" here
// and by "id" in the tests above; both spellings are accepted.
TEST_F(TourUnitaire, ResultatDOutilRefuse) {
  hote.regler([](ReglagesHote& g) { g.statut_resultat_outil = 404; });
  const json appel = {{"type", "data-outil-client"}, {"data", {{"appel_id", "a-1"}, {"nom", "poste__lister"}}}};
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt, {ev(debut("m-1"), "1"), ev(appel, "2"), ev(kFin, "3")}});
  Fil fil;
  auto r = tour(fil);
  ASSERT_TRUE(r) << forme_complete(r.erreur());
  EXPECT_NE(capture->erreur.find("\x1b[33m! résultat de poste__lister non transmis : appel d'outil inconnu du serveur "
                                 "(404)\x1b[0m\n"),
            std::string::npos)
      << capture->erreur;
}

TEST_F(TourUnitaire, ConversationPublieeEtTourAnnonce) {
  hote.programmer_chat(ReponseChat{"c-9", "m-1", std::nullopt, {ev(debut("m-1"), "1"), ev(kFin, "2")}});
  Fil fil;
  sur_un_brin([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    // The message has the init marker, a line break and runs of spaces: the title gets single
    // spaces and keeps the marker, while dernier_texte keeps the text exactly as given.
    auto r = co_await executer_tour(c, fil, "[/init] Un titre\n  de   tour", veille());
    EXPECT_TRUE(r);
    EXPECT_EQ(lire_partage_texte(*c.conversation_partagee), "c-9");
    // The publication left its permit.
    auto prise = co_await (c.conversation_creee->attendre() || dormir(2000ms));
    EXPECT_EQ(prise.index(), 0u);
  });
  EXPECT_EQ(fil.conversation_id, "c-9");
  EXPECT_EQ(fil.titre, "[/init] Un titre de tour");
  EXPECT_EQ(fil.dernier_texte, "[/init] Un titre\n  de   tour");
  EXPECT_TRUE(fil.init_en_cours);
  EXPECT_FALSE(fil.tour_annonce);
}

TEST_F(TourUnitaire, UnEchecAvantLesEnTetesGardeLeTexte) {
  hote.programmer("POST", "/api/v1/chat", {reponse_json(500, {{"detail", "panne"}})});
  Fil fil;
  // A thread that already has a title keeps it; "question" does not replace it.
  fil.titre = "déjà";
  auto r = tour(fil);
  ASSERT_FALSE(r);
  EXPECT_EQ(forme_complete(r.erreur()), "erreur du serveur (500 Internal Server Error) : panne");
  // The text is stored before the request can fail, so it is still there to be sent again.
  EXPECT_EQ(fil.dernier_texte, "question");
  EXPECT_EQ(fil.titre, "déjà");
  EXPECT_FALSE(fil.tour_annonce);
}

// Without an answer id there is nothing to name to the host: the flag is cleared and no request
// leaves. With an id, each call posts a stop, even for the same answer.
TEST_F(TourUnitaire, ArretDuTour) {
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    Fil sans;
    sans.tour_annonce = true;
    co_await arreter_tour(c, sans);
    EXPECT_FALSE(sans.tour_annonce);
    Fil avec;
    // The slash and the space check the encoding: the id must stay a single path segment,
    // "..%2Fm%201", or it would lead to another route.
    avec.message_id = "../m 1";
    co_await arreter_tour(c, avec);
    co_await arreter_tour(c, avec);  // the same answer again
  });
  // The lookup uses the decoded path; the raw target, as sent, is compared below.
  auto stops = hote.requetes("POST", "/api/v1/chat/stop/../m 1");
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0].cible, "/api/v1/chat/stop/..%2Fm%201");
  // Two requests in the whole journal, both accounted for by the stops, so the thread without an
  // id sent none.
  EXPECT_EQ(hote.journal().size(), 2u);
}

TEST(PartageTexte, AbsentNeSignaleRien) {
  executer([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    PartageTexte slot;
    rt::Notification n(ex);
    ecrire_partage_texte(slot, n, "c-1");
    ecrire_partage_texte(slot, n, std::nullopt);
    EXPECT_EQ(lire_partage_texte(slot), std::nullopt);
    // One permit from the first write, none from the second.
    auto premiere = co_await (n.attendre() || dormir(1000ms));
    EXPECT_EQ(premiere.index(), 0u);
    // No permit is expected, so this wait runs to its end on success; that is why it is much
    // shorter than the previous one.
    auto seconde = co_await (n.attendre() || dormir(100ms));
    EXPECT_EQ(seconde.index(), 1u);
  });
}

// ---- What each event does ----

namespace {

// The fields after the events have defaults, so a row can stop early: one that ends at erreur
// expects no text received and no server error.
struct CasEvenements {
  std::string nom;
  std::vector<EvenementFlux> evenements;
  bool json = false;
  std::string sortie;
  std::string erreur;
  bool texte_recu = false;
  bool erreur_serveur = false;
};

// Feeds events straight to traiter_evenement, with no stream or host, then closes the turn and
// compares both outputs and both flags.
void jouer(const CasEvenements& c) {
  SortieCapturee capture;
  auto a = capture.affichage(false, false);
  if (c.json) a.json = true;
  // The address is never contacted by these events; it shows up in the link of the propositions
  // case, together with the c-1 set on the thread below.
  ClientApi api{"https://h", {}, {}, nullptr};
  ContexteTour ctx = nouveau_contexte_tour(capture.ctx.get_executor(), api, "/tmp", a, ModePermission::manuel, false, true);
  Fil fil;
  fil.conversation_id = "c-1";
  IssueTour issue;
  executer([&]() -> asio::awaitable<void> {
    Affichage copie = ctx.affichage;
    RenduFlux rendu{{}, copie};
    for (const auto& e : c.evenements) co_await traiter_evenement(ctx, fil, rendu, issue, e);
    // Must come after the last event. The row with a lone "a" has no FinTexte yet expects "a\n",
    // and the line cannot be ended earlier, since "Bon" and "jour" have to stay one word.
    conclure_tour(ctx, fil, rendu);
  });
  EXPECT_EQ(capture->sortie, c.sortie) << c.nom;
  EXPECT_EQ(capture->erreur, c.erreur) << c.nom;
  EXPECT_EQ(issue.texte_recu, c.texte_recu) << c.nom;
  EXPECT_EQ(issue.erreur_serveur, c.erreur_serveur) << c.nom;
}

}  // namespace

TEST(EvenementsDuTour, Affichage) {
  using namespace flux;
  const std::string M = "\xE2\x97\x8F";  // "●"
  // Leading blanks are held back until a visible character comes, so an answer of blanks displays
  // nothing and does not count as text. Tool names are split at the first separator: "a.b.c" gives
  // "a · b.c". Control characters become visible symbols on the terminal, while the JSON form
  // keeps them and lets dump() escape them. Among the four propositions data, BROUILLON_mail and
  // workflow make the count of 2; document_edition has its own line and researchX displays
  // nothing.
  const std::vector<CasEvenements> cas = {
      {"mot coupé entre deux morceaux",
       {DeltaTexte{"Bon"}, DeltaTexte{"jour\nsuite"}, FinTexte{}},
       false,
       "\n" + M + " Bonjour\n  suite\n",
       "",
       true},
      {"blancs seuls", {DeltaTexte{" \n"}, DeltaTexte{"\t"}}, false, "", "", false},
      {"blancs, puis une lettre", {DeltaTexte{" \n"}, DeltaTexte{"a"}}, false, "\n" + M + " a\n", "", true},
      {"outil du serveur",
       {DeltaTexte{"avant"}, EntreeOutil{"web__recherche", {{"q", "météo"}}}, SortieOutil{"Il fait beau\nsuite"},
        ErreurOutil{"boom"}, DeltaTexte{"après\n"}},
       false,
       "\n" + M + " avant\n\n" + M + " après\n",
       "\n" + M + " web · recherche  q=météo\n  └ " + resume_resultat_outil("Il fait beau\nsuite") +
           "\n  └ erreur : boom\n",
       true},
      {"noms d'outils", {EntreeOutil{"__seul", nullptr}, EntreeOutil{"a.b.c", json::object()}}, false, "",
       "\n" + M + " seul\n\n" + M + " a · b.c\n"},
      {"nom d'outil et erreur avec des contrôles", {EntreeOutil{"x\x1b[2J", nullptr}, ErreurOutil{"\x07"}}, false, "",
       "\n" + M + " x\xE2\x90\x9B[2J\n  └ erreur : \xE2\x90\x87\n"},
      {"même chose en JSON", {EntreeOutil{"x\x1b[2J", nullptr}, ErreurOutil{"\x07"}}, true,
       json{{"texte", M + " x\x1b[2J"}, {"type", "trace"}}.dump() + "\n" +
           json{{"texte", "└ erreur : \x07"}, {"type", "trace"}}.dump() + "\n",
       ""},
      {"sources",
       {Source{"https://x.fr", "https://x.fr"}, Source{"Doc", std::nullopt},
        Donnees{"citation", {{"titre", "Cité"}, {"url", "https://c"}}}, Donnees{"source_x", 3}},
       false, "", "\nSources :\n  · https://x.fr (https://x.fr)\n  · Doc\n  · Cité (https://c)\n  · source_x\n"},
      {"propositions",
       {Donnees{"BROUILLON_mail", json::object()}, Donnees{"workflow", {{"objet", "Envoyer"}}}, Donnees{"researchX", 1},
        Donnees{"document_edition", 1}},
       false, "",
       M + " À valider dans Nuvexo (BROUILLON_mail)\n" + M + " À valider dans Nuvexo : Envoyer\n" +
           "  document de travail modifié (visible dans Nuvexo)\n\n" + M +
           " 2 proposition(s) à valider dans Nuvexo (elles ne s'exécutent jamais depuis le terminal) : "
           "https://h/chat?conversation_id=c-1\n"},
      {"erreur sans texte",
       {DeltaTexte{"début"}, Erreur{""}},
       false,
       "\n" + M + " début\n",
       "\x1b[33m! erreur du serveur : inconnue\x1b[0m\n",
       true,
       true},
  };
  for (const auto& c : cas) jouer(c);
}

TEST(EvenementsDuTour, Etiquettes) {
  struct Cas {
    json entree;
    std::optional<std::string> attendu;
  };
  const std::string cent(100, 'a');
  // The order of preference is the function's, not that of the keys: "nom" wins over
  // "description". A value that is not a string, such as the 3, is passed over for the next key.
  // 101 characters are cut to 100 plus an ellipsis, and input that is not an object gives nothing.
  const Cas cas[] = {
      {{{"description", "d"}, {"nom", "n"}}, "n"},
      {{{"titre", 3}, {"objet", "o"}}, "o"},
      {{{"label", cent + "b"}}, cent + "…"},
      {{{"autre", "x"}}, std::nullopt},
      {"titre", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(etiquette_arguments(c.entree), c.attendu) << c.entree.dump();
}

TEST(EvenementsDuTour, EnTetes) {
  struct Cas {
    std::string valeur;
    std::optional<std::string> attendu;
  };
  const Cas cas[] = {
      {"c-123", "c-123"}, {"", ""}, {"a\tb", "a\tb"}, {"a\x01", std::nullopt}, {"é", std::nullopt}, {"a\x7f", std::nullopt},
  };
  for (const auto& c : cas) {
    // Names are compared without regard to case and the first match decides. When its value is
    // refused for a control or non-ASCII byte, the result is nullopt and not "second"; a tab is
    // accepted.
    EnTetesHttp en_tetes = {{"Autre", "x"}, {"X-Nuvexo-Message-Id", c.valeur}, {"x-nuvexo-message-id", "second"}};
    EXPECT_EQ(valeur_entete(en_tetes, "x-nuvexo-message-id"), c.attendu) << c.valeur;
  }
  EXPECT_EQ(valeur_entete({}, "x-nuvexo-message-id"), std::nullopt);
}
