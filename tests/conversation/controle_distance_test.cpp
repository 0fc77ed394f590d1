// Remote control as a session loop uses it: a real turn context whose
// output handle writes to captured sinks, the fake host, and the five
// meeting points (command, the two deferred openings, the two closings),
// with the events that turns, tool calls, confirmations and mode changes
// post, and the commands and decisions that come back from the site.
#include "conversation/controle_distance.hpp"

#include <gtest/gtest.h>

#include "commun/asynchrone.hpp"
#include "commun/client_factice.hpp"
#include "commun/distance_factice.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "commun/hote_factice.hpp"
#include "commun/sortie_capturee.hpp"
#include "conversation/agent.hpp"
#include "conversation/chat.hpp"
#include "distance/qr.hpp"
#include "local/chemins.hpp"
#include "platform/platform.hpp"

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Plain notes are dim and warnings yellow with a "!"; the tests compare these sequences exactly,
// which also tells the two kinds apart.
const std::string kAttenue = "\x1b[2m";
const std::string kFin = "\x1b[0m\n";
std::string avertissement(const std::string& t) { return "\x1b[33m! " + t + "\x1b[0m\n"; }

// A working folder, a fake host and a captured terminal shared by the tests. Contexts are built
// inside the coroutine, on its executor; the helpers below then read back what the host received.
struct ControleDistance : DossiersTemporaires {
  HoteFactice hote;
  SortieCapturee capture;
  JetonsFactices jetons;
  fs::path travail;
  // Lines typed at the terminal, none by default. contexte() puts this value into the display, so
  // a test that needs answers must set it before calling contexte().
  LectureLigne lecture = lignes_scriptees({});

  void SetUp() override {
    DossiersTemporaires::SetUp();
    if (IsSkipped()) return;
    ::unsetenv("HOSTNAME");
    ::unsetenv("COMPUTERNAME");
    jetons = hote.emettre_jetons();
    fs::create_directories(racine / "travail" / ".git");
    // The same spelling goes to the context and into the expected "dossier" field, so the path is
    // normalised once here.
    travail = normaliser_chemin(racine / "travail");
  }

  /// An interactive line-mode context without colours.
  ContexteTour contexte(asio::any_io_executor ex, ModePermission mode = ModePermission::manuel) {
    auto a = capture.affichage(true, false);
    a.lire_entree = lecture;
    return nouveau_contexte_tour(ex, client_api_factice(ex, hote, jetons), travail, a, mode, true, false);
  }

  // The whole creation body, as text. "machine" is "poste" because SetUp removes the two
  // environment variables that could name the computer; dump() sorts the keys, which makes the
  // text comparable.
  std::string creation_attendue(const std::string& conversation, const std::string& mode = "manuel") const {
    return json{{"conversation_id", conversation},
                {"dossier", travail.string()},
                {"machine", "poste"},
                {"mode", mode},
                {"systeme", plateforme::nom_systeme()}}
        .dump();
  }
  std::vector<std::string> creations() const {
    std::vector<std::string> v;
    for (const auto& r : hote.requetes("POST", "/api/v1/code/sessions")) v.push_back(r.corps);
    return v;
  }
  // Bodies of the events posted for a session, in the order the host lists them; tests compare
  // both content and order.
  std::vector<std::string> evenements(const std::string& id = "s-1") const {
    std::vector<std::string> v;
    for (const auto& r : hote.requetes("POST", "/api/v1/code/sessions/" + id + "/evenements")) v.push_back(r.corps);
    return v;
  }
  // The display state is shared, so its lock is held while the marker is read.
  bool marque(const ContexteTour& c) const {
    std::lock_guard l(c.affichage.etat_en_ligne->verrou);
    return c.affichage.etat_en_ligne->etat.marque_distance;
  }
  std::string bloc(const std::string& id = "s-1") const { return texte_controle_distance(hote.url("/code/" + id), false); }
};

// A complete short answer. Leaving out the message id makes the turn's events carry a null
// message_id.
ReponseChat reponse_simple(std::optional<std::string> conversation, std::optional<std::string> message) {
  std::vector<PasFlux> pas{evenement_flux({{"type", "text-delta"}, {"delta", "Bonjour\n"}}),
                           evenement_flux({{"type", "finish"}}), fin_flux()};
  return ReponseChat{std::move(conversation), std::move(message), std::nullopt, std::move(pas)};
}

}  // namespace

TEST_F(ControleDistance, OuvrirMontrerFermer) {
  std::string apres_ouverture, apres_rappel;
  // Each flag starts at the opposite of what is expected, so a coroutine that stops early cannot
  // pass the checks made after it.
  bool marque_ouverte = false, marque_fermee = true, recepteur_vide = false;
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    Fil fil = nouveau_fil("c-1", "titre");
    EmplacementRecepteur recepteur;
    co_await commande_controle_distance(c, fil, "", recepteur);
    // Copied now so that the text printed by the second command can be separated from it by
    // length.
    apres_ouverture = capture->sortie;
    marque_ouverte = marque(c);
    EXPECT_TRUE(recepteur);
    EXPECT_TRUE(session_distance(c));
    // The host holds the first poll before the session is closed: requests
    // on separate connections may reach it in any order, and a poll still
    // on its way as the session is deleted says nothing of the stop.
    while (hote.requetes("GET", "/api/v1/code/sessions/s-1/commandes").empty()) co_await dormir(5ms);
    // Typed again while open: the same link and code, nothing created.
    co_await commande_controle_distance(c, fil, "", recepteur);
    apres_rappel = capture->sortie.substr(apres_ouverture.size());
    co_await commande_controle_distance(c, fil, "off", recepteur);
    marque_fermee = marque(c);
    recepteur_vide = !recepteur;
    EXPECT_FALSE(session_distance(c));
    // With the session already closed this prints a note and sends nothing: a single DELETE is
    // counted below.
    co_await commande_controle_distance(c, fil, "off", recepteur);
  });
  EXPECT_EQ(creations(), std::vector<std::string>{creation_attendue("c-1")});
  EXPECT_EQ(apres_ouverture, bloc());
  EXPECT_EQ(apres_rappel, bloc());
  EXPECT_TRUE(marque_ouverte);
  EXPECT_FALSE(marque_fermee);
  EXPECT_TRUE(recepteur_vide);
  EXPECT_EQ(capture->sortie, bloc() + bloc() + kAttenue + "contrôle à distance fermé" + kFin + kAttenue +
                                 "contrôle à distance non ouvert" + kFin);
  EXPECT_EQ(hote.requetes("DELETE", "/api/v1/code/sessions/s-1").size(), 1u);
  EXPECT_TRUE(hote.sessions_distance().empty());
  // The poller was stopped: no poll after the deletion.
  const auto journal = hote.journal();
  // The search starts at the DELETE and runs to the end of the journal. If none were found, the
  // check would hold for an empty range, which is why the DELETE is counted first.
  auto suppression = std::find_if(journal.begin(), journal.end(), [](const RequeteVue& r) { return r.methode == "DELETE"; });
  EXPECT_TRUE(std::none_of(suppression, journal.end(), [](const RequeteVue& r) { return r.methode == "GET"; }));
}

TEST_F(ControleDistance, UsageEtAnnulation) {
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    Fil fil;  // no conversation yet
    EmplacementRecepteur recepteur;
    // The argument is compared with its case: "OFF" gets the usage warning just like an unknown
    // word.
    co_await commande_controle_distance(c, fil, "OFF", recepteur);
    co_await commande_controle_distance(c, fil, "ouvrir", recepteur);
    // Without a conversation there is nothing to attach a session to, so the command raises a
    // waiting flag instead of asking the host. The same command with "off" then cancels the wait
    // rather than closing a session.
    co_await commande_controle_distance(c, fil, "", recepteur);
    EXPECT_TRUE(c.ouverture_distance_attendue->load());
    co_await commande_controle_distance(c, fil, "off", recepteur);
    EXPECT_FALSE(c.ouverture_distance_attendue->load());
    // Nothing waits any more: the end of a turn opens nothing.
    co_await ouvrir_controle_distance_differe(c, nouveau_fil("c-1", ""), recepteur);
    EXPECT_FALSE(recepteur);
  });
  EXPECT_EQ(capture->sortie, avertissement("usage : /remote-control [off]") + avertissement("usage : /remote-control [off]") +
                                 kAttenue + "contrôle à distance : ouverture dès que la conversation est créée" + kFin +
                                 kAttenue + "ouverture du contrôle à distance annulée" + kFin);
  // Usage errors, waiting and cancelling are all settled locally: the host saw no request.
  EXPECT_TRUE(hote.journal().empty());
}

TEST_F(ControleDistance, OuvertureQuandLaConversationEstCreee) {
  hote.programmer_chat(reponse_simple("c-9", "m-1"));
  std::string sortie_avant;
  executer([&]() -> asio::awaitable<void> {
    // Plan mode is chosen so that the creation body shows the context's own mode and not a
    // default.
    auto c = contexte(co_await asio::this_coro::executor, ModePermission::plan);
    Fil fil;
    EmplacementRecepteur recepteur;
    co_await commande_controle_distance(c, fil, "", recepteur);
    // Raised before the id exists: nothing happens, the wait goes on.
    co_await ouvrir_distance_conversation_creee(c, recepteur);
    EXPECT_FALSE(recepteur);
    sortie_avant = capture->sortie;
    auto issue = co_await executer_tour(c, fil, "bonjour");
    EXPECT_TRUE(issue);
    // The loop reacts to the notification the turn raised.
    EXPECT_TRUE(co_await c.conversation_creee->attendre());
    co_await ouvrir_distance_conversation_creee(c, recepteur);
    EXPECT_TRUE(recepteur);
    EXPECT_FALSE(c.ouverture_distance_attendue->load());
    // The end of the turn finds nothing waiting any more.
    co_await ouvrir_controle_distance_differe(c, fil, recepteur);
    co_await arreter_controle_distance(c);
  });
  EXPECT_EQ(creations(), std::vector<std::string>{creation_attendue("c-9", "plan")});
  // The output begins with the waiting note and the turn's text, so only its end is compared with
  // the link block.
  EXPECT_TRUE(capture->sortie.ends_with(bloc())) << capture->sortie;
}

// The end of a turn settles the wait either way. With a thread that still has no conversation it
// warns and lowers the flag; asked again, with c-2 known, it opens the session.
TEST_F(ControleDistance, OuvertureDiffereeApresLeTour) {
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    EmplacementRecepteur recepteur;
    Fil sans;
    co_await commande_controle_distance(c, sans, "", recepteur);
    co_await ouvrir_controle_distance_differe(c, sans, recepteur);
    EXPECT_FALSE(c.ouverture_distance_attendue->load());
    co_await commande_controle_distance(c, sans, "", recepteur);
    co_await ouvrir_controle_distance_differe(c, nouveau_fil("c-2", ""), recepteur);
    EXPECT_TRUE(recepteur);
    co_await arreter_controle_distance(c);
  });
  const std::string attente = kAttenue + "contrôle à distance : ouverture dès que la conversation est créée" + kFin;
  EXPECT_EQ(capture->sortie,
            attente + avertissement("contrôle à distance non ouvert : la conversation n'a pas été créée") + attente + bloc());
  EXPECT_EQ(creations(), std::vector<std::string>{creation_attendue("c-2")});
}

TEST_F(ControleDistance, EchecsDeCreation) {
  struct Cas {
    std::string nom;
    std::function<void(HoteFactice&)> regler;
    std::string sortie;
    // Number of creation requests expected: a 422 is tried a second time, the other failures are
    // not.
    std::size_t creations;
  };
  const Cas cas[] = {
      {"non activé", [](HoteFactice& h) { h.regler([](ReglagesHote& g) { g.controle_distance = false; }); },
       avertissement("contrôle à distance non activé sur ce serveur"), 1},
      {"panne", [](HoteFactice& h) { h.programmer("POST", "/api/v1/code/sessions", {reponse_json(500, {{"detail", "panne"}})}); },
       avertissement("erreur du serveur (500 Internal Server Error) : panne"), 1},
      {"422 deux fois",
       [](HoteFactice& h) {
         // Different details tell the two answers apart: "b" in the warning shows that the second
         // failure is the one reported.
         h.programmer("POST", "/api/v1/code/sessions",
                      {reponse_json(422, {{"detail", "a"}}), reponse_json(422, {{"detail", "b"}})});
       },
       avertissement("erreur du serveur (422 Unprocessable Content) : b"), 2},
      {"sans identifiant", [](HoteFactice& h) { h.regler([](ReglagesHote& g) { g.reponse_creation = json{{"url", "https://x"}}; }); },
       avertissement("contrôle à distance non ouvert : réponse du serveur sans identifiant de session"), 1},
      {"identifiant vide",
       [](HoteFactice& h) { h.regler([](ReglagesHote& g) { g.reponse_creation = json{{"session_id", ""}, {"url", "https://x"}}; }); },
       avertissement("contrôle à distance non ouvert : réponse du serveur sans identifiant de session"), 1},
      {"pas du JSON", [](HoteFactice& h) { h.programmer("POST", "/api/v1/code/sessions", {ReponseFactice{200, "<html>", "text/html"}}); },
       "", 1},
  };
  for (const auto& cas_ : cas) {
    // A new host for each case, so that counts and journal start empty; tokens belong to a host
    // and are issued again.
    HoteFactice autre;
    jetons = autre.emettre_jetons();
    cas_.regler(autre);
    SortieCapturee sortie;
    bool marque_allumee = true, slot_vide = false, recepteur_garde = false;
    executer([&]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      auto a = sortie.affichage(true, false);
      auto c = nouveau_contexte_tour(ex, client_api_factice(ex, autre, jetons), travail, a, ModePermission::manuel, true, false);
      // A receiver already in the slot stays as it was.
      EmplacementRecepteur recepteur(std::in_place, std::make_shared<CanalCommandes>(ex));
      // Kept to compare identity: a failed opening must leave the same channel in the slot, not an
      // equivalent one.
      auto avant = recepteur->canal;
      co_await commande_controle_distance(c, nouveau_fil("c-1", ""), "", recepteur);
      marque_allumee = c.affichage.etat_en_ligne->etat.marque_distance;
      slot_vide = !c.distance->session;
      recepteur_garde = recepteur && recepteur->canal == avant;
    });
    // The JSON parser's wording is not fixed here, so that case has an empty expected text and is
    // checked just for a warning's prefix.
    if (!cas_.sortie.empty()) EXPECT_EQ(sortie->sortie, cas_.sortie) << cas_.nom;
    else EXPECT_TRUE(sortie->sortie.starts_with("\x1b[33m! ")) << cas_.nom << sortie->sortie;
    EXPECT_EQ(autre.requetes("POST", "/api/v1/code/sessions").size(), cas_.creations) << cas_.nom;
    EXPECT_FALSE(marque_allumee) << cas_.nom;
    EXPECT_TRUE(slot_vide) << cas_.nom;
    EXPECT_TRUE(recepteur_garde) << cas_.nom;
    // Nothing was stored: no request names a session.
    for (const auto& r : autre.journal()) EXPECT_FALSE(r.chemin.starts_with("/api/v1/code/sessions/")) << cas_.nom << r.cible;
  }
}

// The host refuses a body with "systeme". The client then repeats the creation without that key
// and the session opens, with no warning displayed.
TEST_F(ControleDistance, Creation422RelanceeSansSysteme) {
  hote.regler([](ReglagesHote& g) { g.refuser_systeme = true; });
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    EmplacementRecepteur recepteur;
    co_await commande_controle_distance(c, nouveau_fil("c-1", ""), "", recepteur);
    EXPECT_TRUE(recepteur);
    co_await arreter_controle_distance(c);
  });
  // The second body must be the first one minus a single key, so it is derived from it instead of
  // being written out again.
  auto sans_systeme = json::parse(creation_attendue("c-1"));
  sans_systeme.erase("systeme");
  EXPECT_EQ(creations(), (std::vector<std::string>{creation_attendue("c-1"), sans_systeme.dump()}));
  EXPECT_EQ(capture->sortie, bloc());
}

TEST_F(ControleDistance, LienParDefautEtControlesRetires) {
  // The answer has an id but no link: the client builds one from the host's base address, "/code/"
  // and the id.
  hote.regler([](ReglagesHote& g) { g.reponse_creation = json{{"session_id", "s-1"}}; });
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    EmplacementRecepteur recepteur;
    co_await commande_controle_distance(c, nouveau_fil("c-1", ""), "", recepteur);
    co_await arreter_controle_distance(c);
  });
  EXPECT_EQ(capture->sortie, texte_controle_distance(hote.base() + "/code/s-1", false));

  HoteFactice autre;
  jetons = autre.emettre_jetons();
  // A link holding ESC, BEL and CR, which a terminal would obey if they were printed as they are.
  const std::string lien = "https://site/\x1b]0;titre\x07s-1\r";
  autre.regler([&](ReglagesHote& g) { g.reponse_creation = json{{"session_id", "s-1"}, {"url", lien}}; });
  SortieCapturee sortie;
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto c = nouveau_contexte_tour(ex, client_api_factice(ex, autre, jetons), travail, sortie.affichage(true, true),
                                   ModePermission::manuel, true, false);
    EmplacementRecepteur recepteur;
    co_await commande_controle_distance(c, nouveau_fil("c-1", ""), "", recepteur);
    co_await arreter_controle_distance(c);
  });
  // The three control characters are gone from the displayed link and the printable ones stay,
  // which is why "]0;titre" remains in the middle.
  EXPECT_TRUE(sortie->sortie.starts_with("\n  Contrôle à distance ouvert : https://site/]0;titres-1\n")) << sortie->sortie;
  // The code is the link as received.
  EXPECT_EQ(sortie->sortie, texte_controle_distance(lien, true));
}

TEST_F(ControleDistance, EvenementsDUnTourEtDuMode) {
  hote.programmer_chat(reponse_simple("c-1", "m-1"));
  // This second answer names no message, so its two events are expected with a null message_id.
  hote.programmer_chat(reponse_simple("c-1", std::nullopt));
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    Fil fil = nouveau_fil("c-1", "");
    EmplacementRecepteur recepteur;
    co_await commande_controle_distance(c, fil, "", recepteur);
    EXPECT_TRUE(co_await executer_tour(c, fil, "bonjour"));
    // Changing the mode posts an event while a session is open; it must fall between the events of
    // the two turns, as the list below shows.
    co_await changer_mode(c, ModePermission::plan);
    EXPECT_EQ(c.mode, ModePermission::plan);
    EXPECT_TRUE(co_await executer_tour(c, fil, "encore"));
    EXPECT_FALSE(fil.tour_annonce);
    co_await arreter_controle_distance(c);
    // Closed: nothing more is posted.
    co_await changer_mode(c, ModePermission::auto_);
    EXPECT_EQ(c.mode, ModePermission::auto_);
  });
  // Five events in the order they happened. The later change to auto_ is not among them because
  // the session was already closed, although the mode did change locally.
  EXPECT_EQ(evenements(), (std::vector<std::string>{R"({"etat":"debut","message_id":"m-1","type":"tour"})",
                                                    R"({"etat":"fin","message_id":"m-1","type":"tour"})",
                                                    R"({"mode":"plan","type":"mode"})",
                                                    R"({"etat":"debut","message_id":null,"type":"tour"})",
                                                    R"({"etat":"fin","message_id":null,"type":"tour"})"}));
}

TEST_F(ControleDistance, CommandesJusquALaBoucle) {
  std::vector<std::string> recues;
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    EmplacementRecepteur recepteur;
    co_await commande_controle_distance(c, nouveau_fil("c-1", ""), "", recepteur);
    // One batch of three kinds of command. Each must reach the loop as its own item, in the order
    // pushed.
    hote.pousser_commandes_distance("s-1", {{{"id", "1"}, {"type", "message"}, {"texte", "liste les fichiers"}},
                                            {{"id", "2"}, {"type", "mode"}, {"mode", "auto"}},
                                            {{"id", "3"}, {"type", "interrompre"}}});
    // Exactly as many receptions as commands: a further one would wait, since the session is still
    // open.
    for (int i = 0; i < 3; ++i) recues.push_back(nom_commande(co_await recepteur->recevoir()));
    co_await arreter_controle_distance(c);
  });
  EXPECT_EQ(recues, (std::vector<std::string>{"Texte(liste les fichiers)", "Mode(auto)", "Interrompre"}));
}

TEST_F(ControleDistance, SessionExpireeSurLeServeur) {
  std::string fin;
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    EmplacementRecepteur recepteur;
    co_await commande_controle_distance(c, nouveau_fil("c-1", ""), "", recepteur);
    // Position in the output after opening, so that the closing text is compared on its own.
    const auto avant = capture->sortie.size();
    hote.oublier_session_distance("s-1");
    // The poller learns that the session is gone and reports it through the channel as "Fermee";
    // it does not touch the display, which is left to the loop's call just after.
    auto commande = co_await recepteur->recevoir();
    EXPECT_EQ(nom_commande(commande), "Fermee");
    // Closing on the loop's side empties the receiver, clears the marker and forgets the session,
    // then prints the warning.
    fermer_controle_distance(c, recepteur);
    EXPECT_FALSE(recepteur);
    EXPECT_FALSE(marque(c));
    EXPECT_FALSE(c.distance->session);
    fin = capture->sortie.substr(avant);
    // Leaving the loop afterwards sends nothing.
    co_await arreter_controle_distance(c);
  });
  EXPECT_EQ(fin, avertissement("contrôle à distance fermé (session fermée ou expirée)"));
  // The server had already dropped the session, so nothing is left to delete.
  EXPECT_TRUE(hote.requetes("DELETE", "/api/v1/code/sessions/s-1").empty());
}

TEST_F(ControleDistance, EvenementRefuse404) {
  bool marque_apres_404 = true, ferme = false;
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    EmplacementRecepteur recepteur;
    co_await commande_controle_distance(c, nouveau_fil("c-1", ""), "", recepteur);
    // A single programmed 404: it meets the mode event below, while the polls of the same session
    // continue normally.
    hote.programmer("POST", "/api/v1/code/sessions/s-1/evenements", {reponse_json(404, {})});
    co_await changer_mode(c, ModePermission::plan);
    // Not handed out any more: the next event is not sent, the marker is off.
    EXPECT_FALSE(session_distance(c));
    marque_apres_404 = marque(c);
    // The mode changes locally but no event goes out, since the session is no longer handed out.
    co_await changer_mode(c, ModePermission::auto_);
    // The poller ends after its current poll; the loop sees the channel closed.
    hote.pousser_commandes_distance("s-1", {{{"type", "interrompre"}}});
    EXPECT_EQ(nom_commande(co_await recepteur->recevoir()), "Interrompre");
    // An empty reception means a closed channel, which canal_distance_ferme then turns into an
    // empty receiver.
    ferme = !(co_await recepteur->recevoir());
    canal_distance_ferme(c, recepteur);
    EXPECT_FALSE(recepteur);
    // "/remote-control" opens a new session in place of the dead one.
    co_await commande_controle_distance(c, nouveau_fil("c-1", ""), "", recepteur);
    EXPECT_TRUE(marque(c));
    co_await arreter_controle_distance(c);
  });
  EXPECT_FALSE(marque_apres_404);
  EXPECT_TRUE(ferme);
  // One event in total: the one that received the 404. The second mode change never reached the
  // host.
  EXPECT_EQ(evenements(), std::vector<std::string>{R"({"mode":"plan","type":"mode"})"});
  EXPECT_EQ(hote.requetes("POST", "/api/v1/code/sessions").size(), 2u);
}

TEST_F(ControleDistance, ArretSansSession) {
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    // The marker is raised by hand, with no session behind it, to show that stopping clears it
    // regardless, without a request or a message.
    regler_drapeau_affichage(c.affichage, true);
    co_await arreter_controle_distance(c);
    EXPECT_FALSE(marque(c));
  });
  EXPECT_TRUE(hote.journal().empty());
  EXPECT_EQ(capture->sortie, "");
}

// ---- A tool call asked on both sides ----

namespace {

// An answer that asks the client to run a command. It waits for the result of a-1 before
// finishing, so the tool's events come before the end of the turn.
ReponseChat reponse_avec_commande(const std::string& commande) {
  std::vector<PasFlux> pas{
      evenement_flux({{"type", "start"}, {"messageId", "m-1"}}, "1"),
      evenement_flux({{"type", "data-outil-client"},
                      {"data", {{"appel_id", "a-1"}, {"nom", "poste__commande"}, {"arguments", {{"commande", commande}}}}}}),
      attente_resultat_flux("a-1"),
      evenement_flux({{"type", "finish"}}),
      fin_flux()};
  return ReponseChat{"c-1", "m-1", std::nullopt, std::move(pas)};
}

}  // namespace

TEST_F(ControleDistance, LeSiteDecideAvantLeTerminal) {
#ifdef _WIN32
  GTEST_SKIP() << "commande ou script écrit pour /bin/sh : couvert par les tests Linux";
#endif
  // Requests are numbered from 1 within a session and prefixed with "d" and the process id: in
  // process 4711 the first is "d4711-1".
  const std::string id = "d" + std::to_string(plateforme::identifiant_processus()) + "-1";
  // A terminal that gives no answer, so the decision can come from the site alone.
  TerminalMuet terminal;
  lecture = terminal.lecture();
  hote.programmer_chat(reponse_avec_commande("printf ok"));
  // The site answers the request as soon as it sees it; a decision naming
  // another request first answers nothing.
  std::thread site([&] {
    // The wait is bounded, so the thread ends even if the request never comes.
    if (!hote.attendre_requete([](const RequeteVue& r) { return r.corps.find(R"("type":"demande")") != std::string::npos; },
                               20s))
      return;
    // The first decision refuses "d4711-10", which merely begins like the real id. Were ids
    // matched by prefix, the command would be refused; the second one, with the exact id, accepts
    // it.
    hote.pousser_commandes_distance("s-1", {{{"type", "decision"}, {"demande_id", id + "0"}, {"accepter", false}},
                                            {{"type", "decision"}, {"demande_id", id}, {"accepter", true}}});
  });
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    Fil fil = nouveau_fil("c-1", "");
    EmplacementRecepteur recepteur;
    co_await commande_controle_distance(c, fil, "", recepteur);
    EXPECT_TRUE(co_await executer_tour(c, fil, "lance"));
    co_await arreter_controle_distance(c);
    // Ends the terminal's read, which was left without an answer once the site had decided.
    terminal.liberer();
  });
  // Joined before the assertions: ASSERT_EQ may return from the test, and destroying a thread
  // still joinable would end the program.
  site.join();
  const auto e = evenements();
  // Turn start, tool start, request, tool end, turn end. There is no "decision" event, because the
  // site itself gave the answer.
  ASSERT_EQ(e.size(), 5u) << testing::PrintToString(e);
  EXPECT_EQ(e[0], R"({"etat":"debut","message_id":"m-1","type":"tour"})");
  EXPECT_EQ(e[1], R"({"appel_id":"a-1","nom":"poste__commande","resume":"commande=printf ok","type":"outil_demarre"})");
  // Compared as JSON, with "resume" taken from the event itself: its wording is not checked here,
  // just that the key is there.
  EXPECT_EQ(json::parse(e[2]),
            json({{"type", "demande"}, {"demande_id", id}, {"appel_id", "a-1"}, {"categorie", "commande"},
                  {"outil", "poste__commande"}, {"resume", json::parse(e[2])["resume"]}, {"dangereux", false},
                  {"commande", "printf ok"}}));
  EXPECT_EQ(e[3], R"({"appel_id":"a-1","nom":"poste__commande","resume":"commande=printf ok","sortie":"ok\n[code retour : 0]","statut":"ok","type":"outil_termine"})");
  EXPECT_EQ(e[4], R"({"etat":"fin","message_id":"m-1","type":"tour"})");
  // The host receives the same output as the event shows, return code included.
  EXPECT_EQ(hote.requetes("POST", "/api/v1/chat/messages/m-1/outils-clients/a-1").at(0).corps,
            R"({"resultat":"ok\n[code retour : 0]"})");
}

TEST_F(ControleDistance, LeTerminalDecideAvantLeSite) {
  const std::string id = "d" + std::to_string(plateforme::identifiant_processus()) + "-1";
  // The user's single answer at the prompt is a refusal.
  lecture = lignes_scriptees({"n"});
  hote.programmer_chat(reponse_avec_commande("printf ok"));
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    Fil fil = nouveau_fil("c-1", "");
    EmplacementRecepteur recepteur;
    co_await commande_controle_distance(c, fil, "", recepteur);
    EXPECT_TRUE(co_await executer_tour(c, fil, "lance"));
    // The site's late decision finds no question: the call stays refused.
    auto session = session_distance(c);
    // The request was closed when the terminal answered, so a decision with the right id is turned
    // down and false says so.
    EXPECT_FALSE(repondre_demande(*session, id, true));
    co_await arreter_controle_distance(c);
  });
  const auto e = evenements();
  // One event more than when the site decides: the terminal's choice is posted so that the site
  // learns its question is settled.
  ASSERT_EQ(e.size(), 6u) << testing::PrintToString(e);
  EXPECT_EQ(e[3], R"({"accepter":false,"demande_id":")" + id + R"(","type":"decision"})");
  // A refused call ends with the status "refus" and no "sortie", since nothing was run.
  EXPECT_EQ(e[4], R"({"appel_id":"a-1","nom":"poste__commande","resume":"commande=printf ok","statut":"refus","type":"outil_termine"})");
  EXPECT_EQ(hote.requetes("POST", "/api/v1/chat/messages/m-1/outils-clients/a-1").at(0).corps,
            R"({"refus":"l'utilisateur a refusé"})");
}

TEST_F(ControleDistance, ChaqueSessionSesCommandesEtSesDecisions) {
  // Two full-screen sessions, each with its own context and remote session.
  std::vector<std::string> recues1, recues2;
  std::optional<bool> question1;
  bool question2_en_attente = false;
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto c1 = contexte(ex);
    auto c2 = contexte(ex);
    EmplacementRecepteur r1, r2;
    co_await commande_controle_distance(c1, nouveau_fil("c-1", ""), "", r1);
    co_await commande_controle_distance(c2, nouveau_fil("c-2", ""), "", r2);
    // Opens one request in each session directly, without a turn or a tool call.
    auto d1 = ouvrir_demande_distance(c1, ex);
    auto d2 = ouvrir_demande_distance(c2, ex);
    EXPECT_EQ(d1->demande_id, d2->demande_id);  // numbered per session
    // The two items take different ways: the message goes to the loop's channel, the decision to
    // the waiting request.
    hote.pousser_commandes_distance("s-1", {{{"type", "message"}, {"texte", "pour un"}},
                                            {{"type", "decision"}, {"demande_id", d1->demande_id}, {"accepter", true}}});
    recues1.push_back(nom_commande(co_await r1->recevoir()));
    question1 = co_await d1->reponse->recevoir();
    hote.pousser_commandes_distance("s-2", {{{"type", "interrompre"}}});
    recues2.push_back(nom_commande(co_await r2->recevoir()));
    // Both requests have the same id, so this holds only if a decision is looked up within the
    // session it arrived on.
    question2_en_attente = !d2->reponse->fini();
    co_await arreter_controle_distance(c1);
    co_await arreter_controle_distance(c2);
    // The next thing after the message is the closed channel: the decision was never queued for
    // the loop.
    recues1.push_back(nom_commande(co_await r1->recevoir()));
  });
  EXPECT_EQ(recues1, (std::vector<std::string>{"Texte(pour un)", "fermé"}));
  EXPECT_EQ(recues2, std::vector<std::string>{"Interrompre"});
  EXPECT_EQ(question1, true);
  EXPECT_TRUE(question2_en_attente);
}
