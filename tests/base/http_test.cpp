/*
 * Checks an asynchronous HTTP client against servers that the tests start on the loopback
 * interface. A test registers its routes, starts the server, then runs a coroutine that builds a
 * client, sends requests and compares the answers with what the handlers noted. Handlers of the
 * cpp-httplib server run on that server's threads, so what they share with the test goes through a
 * mutex, an atomic or a stepped wait. The bare TCP server is a coroutine on the client's own
 * runtime instead, and has to be awaited together with the request. Inside coroutines the checks
 * are EXPECT followed by co_return, because ASSERT expands to a plain return, which a coroutine
 * refuses.
 */
#include "base/http.hpp"
#include "base/runtime.hpp"

#include <gtest/gtest.h>

#include "commun/asynchrone.hpp"
#include "commun/hote_factice.hpp"
#include <httplib.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>

using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

namespace {

constexpr const char* kAgent = "nuvexo-cli/0.1.8";
// Bound of the whole answers read below: far above any of them.
constexpr std::size_t kCorpsTest = 64 * 1024 * 1024;



// Binds the client to the executor of the coroutine that awaits this. The return type has no room
// for an error, so a failed construction is thrown with its full message.
rt::awaitable<ClientHttp> nouveau_client() {
  auto client = construire_client_http(co_await asio::this_coro::executor, kAgent);
  if (!client) throw std::runtime_error(forme_complete(client.erreur()));
  // Hands out a copy of the handle; copies share their connections, as a test below checks.
  co_return *client;
}

// A cpp-httplib server on 127.0.0.1, on a port of the system's choice.
struct ServeurLocal {
  // Held through the base class so that the certificate test can put a TLS server here. That has
  // to happen before routes are added, since they are stored in the server object.
  std::unique_ptr<httplib::Server> srv = std::make_unique<httplib::Server>();
  std::string schema = "http";
  // Zero until demarrer() has bound the socket, so url() gives a usable address after that call.
  int port = 0;
  std::thread fil;

  // Binds on the calling thread, so that the port is known on return, and leaves the accept loop
  // to a thread of its own. Routes are registered before this call, because that thread reads them
  // without a lock.
  void demarrer() {
    port = srv->bind_to_any_port("127.0.0.1");
    fil = std::thread([this] { srv->listen_after_bind(); });
    // stop() before the loop runs would leave the loop running for good.
    while (!srv->is_running()) std::this_thread::sleep_for(1ms);
  }
  // The order matters: stop() ends the accept loop, and without it join() would wait for good. A
  // server that was not started has no thread to join.
  ~ServeurLocal() {
    srv->stop();
    if (fil.joinable()) fil.join();
  }
  // The path follows the port directly, so it must begin with a slash.
  std::string url(std::string_view chemin) const {
    return schema + "://127.0.0.1:" + std::to_string(port) + std::string(chemin);
  }
};

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// A TLS server whose certificate is signed by itself, which no system
// store trusts.
std::unique_ptr<httplib::Server> serveur_tls_autosigne() {
  EVP_PKEY* cle = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The version field counts from zero: 2 means an X.509 v3 certificate.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour ago to an hour from now, so that a refusal comes from the missing trust and
  // not from the dates.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, cle);
  X509_NAME* nom = X509_get_subject_name(cert);
  // The name is the host that the test contacts; it then serves as issuer too, which is what makes
  // the certificate self-signed.
  X509_NAME_add_entry_by_txt(nom, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, nom);
  X509_sign(cert, cle, EVP_sha256());
  auto srv = std::make_unique<httplib::SSLServer>(cert, cle);  // keeps its own references
  X509_free(cert);
  EVP_PKEY_free(cle);
  return srv;
}
#endif

// What a handler saw, for the test thread.
struct Vu {
  // Guards the fields below, written on a server thread and read by the test. The test must
  // release it before awaiting the next request, whose handler takes it as well.
  std::mutex m;
  // Keyed by header name in most handlers, but by request path in the form and JSON test.
  std::map<std::string, std::string> en_tetes;
  std::string corps;
  int requetes = 0;
};

// Steps that a streaming handler waits for, set by the test.
struct Etapes {
  std::mutex m;
  std::condition_variable cv;
  // Grows by one per avancer() and is not reset, so a step made before the handler starts waiting
  // is not lost.
  int etape = 0;
  void avancer() {
    {
      // The change is made under the mutex so that it cannot fall between a waiter's test of the
      // condition and its sleep, which would lose the wake-up.
      std::lock_guard l(m);
      ++etape;
    }
    cv.notify_all();
  }
  // Returns true once step n is reached, false after five seconds. The limit frees the server
  // thread when the test gave up early, so that stopping the server does not hang.
  bool attendre(int n) {
    std::unique_lock l(m);
    return cv.wait_for(l, 5s, [&] { return etape >= n; });
  }
};

// A bare TCP server for what cpp-httplib cannot show: it reads one request,
// writes what it is given, and notes when the client closes the connection.
struct ServeurBrut {
  // Port 0 lets the system choose. The acceptor listens from construction on, so a client may
  // connect before servir() has run: the connection waits in the queue.
  explicit ServeurBrut(asio::any_io_executor ex) : accepteur(ex, {asio::ip::make_address("127.0.0.1"), 0}) {}
  asio::ip::tcp::acceptor accepteur;
  // Set when the last read of servir_sans_garde() ends in an error or end of stream. It stays
  // empty if the client keeps the connection open until the five seconds are over.
  std::optional<Horloge::time_point> fermeture;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(accepteur.local_endpoint().port()) + "/"; }

  // Serves one connection, then closes the acceptor. The strings are taken by value because the
  // coroutine outlives the full expression that may have built them.
  rt::awaitable<void> servir(std::string reponse, rt::Notification* suite = nullptr, std::string reponse_suite = {}) {
    // The race bounds the wait: if the client does not close, the timer wins and cancels the
    // server, and the test fails on an empty fermeture instead of hanging.
    co_await (servir_sans_garde(std::move(reponse), suite, std::move(reponse_suite)) || dormir(5s));
    accepteur.close();
  }

  rt::awaitable<void> servir_sans_garde(std::string reponse, rt::Notification* suite, std::string reponse_suite) {
    auto s = co_await accepteur.async_accept(asio::use_awaitable);
    std::string lu;
    // Reads up to the blank line that ends the headers, which is enough for the requests without a
    // body sent here.
    co_await asio::async_read_until(s, asio::dynamic_buffer(lu), "\r\n\r\n", asio::use_awaitable);
    // An empty answer sends nothing: the client stays waiting, which is how the time limit and
    // race tests get a silent host.
    if (!reponse.empty()) co_await asio::async_write(s, asio::buffer(reponse), asio::use_awaitable);
    // With a notification, the second part is held back until the test signals, so that the stream
    // is known to be stalled in between.
    if (suite) {
      co_await suite->attendre();
      co_await asio::async_write(s, asio::buffer(reponse_suite), asio::use_awaitable);
    }
    char octet;
    // With nothing more expected from the client, this read completes when the connection closes.
    // The as_tuple form returns the error as a value; thrown, it would leave the coroutine before
    // the time is noted.
    auto [ec, n] = co_await s.async_read_some(asio::buffer(&octet, 1), asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) fermeture = Horloge::now();
  }
};

// A request with the five-second limit used by the ordinary tests. Those that need a stream or a
// request without a limit build a RequeteHttp themselves.
RequeteHttp get(std::string url) {
  RequeteHttp r;
  r.url = std::move(url);
  r.limite = 5s;
  return r;
}

}  // namespace

TEST(Http, GetEnvoieLesEnTetesEtLitLaReponse) {
  ServeurLocal serveur;
  Vu vu;
  serveur.srv->Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard l(vu.m);
    vu.requetes++;
    for (const char* nom : {"User-Agent", "Accept", "X-Essai"}) {
      vu.en_tetes[nom] = req.get_header_value(nom);
      // The value alone would not show a header sent twice, since get_header_value() returns the
      // first one; the count does.
      vu.en_tetes[std::string(nom) + " (nombre)"] = std::to_string(req.get_header_value_count(nom));
    }
    res.set_header("X-Reponse", "oui");
    res.set_content("bonjour", "text/plain");
  });
  serveur.demarrer();
  executer([&]() -> rt::awaitable<void> {
    auto client = co_await nouveau_client();
    auto requete = get(serveur.url("/echo"));
    // A tab is allowed inside a value, unlike the control characters refused in a later test.
    requete.en_tetes.push_back({"X-Essai", "a\tb"});
    auto r = co_await envoyer_requete(client, requete, kCorpsTest);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : forme_complete(r.erreur()));
    if (!r) co_return;
    EXPECT_EQ(r->statut, 200);
    EXPECT_EQ(r->corps, "bonjour");
    // Looked up in another case than the server sent: header names compare without regard to case.
    EXPECT_EQ(valeur_en_tete(r->en_tetes, "x-REPONSE"), std::optional<std::string_view>("oui"));
    EXPECT_EQ(valeur_en_tete(r->en_tetes, "Absent"), std::nullopt);
    {
      // The inner scope gives the mutex back before the next request. Held across that await, it
      // would block the handler, and the request would run into its time limit.
      std::lock_guard l(vu.m);
      EXPECT_EQ(vu.en_tetes["User-Agent"], kAgent);
      EXPECT_EQ(vu.en_tetes["Accept"], "*/*");
      EXPECT_EQ(vu.en_tetes["X-Essai"], "a\tb");
    }
    // An Accept of the request replaces the default one.
    requete.en_tetes.push_back({"Accept", "application/json"});
    r = co_await envoyer_requete(client, requete, kCorpsTest);
    EXPECT_TRUE(r.ok());
    std::lock_guard l(vu.m);
    EXPECT_EQ(vu.en_tetes["Accept"], "application/json");
    // A count of one shows that the default Accept was replaced and not sent beside the new one.
    EXPECT_EQ(vu.en_tetes["Accept (nombre)"], "1");
  });
}

TEST(Http, PostFormulaireEtJson) {
  ServeurLocal serveur;
  Vu vu;
  // One pattern serves both paths; the content type is stored under the path, so the two requests
  // do not overwrite each other's entry.
  serveur.srv->Post(R"(/(form|json))", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard l(vu.m);
    vu.en_tetes[req.path] = req.get_header_value("Content-Type");
    vu.corps = req.body;
    res.status = 201;
    res.set_content("{}", "application/json");
  });
  serveur.demarrer();
  executer([&]() -> rt::awaitable<void> {
    auto client = co_await nouveau_client();
    auto requete = get(serveur.url("/form"));
    requete.methode = "POST";
    // The values hold characters that need encoding: a colon becomes %3A, a space becomes +, and
    // the two bytes of é become %C3%A9.
    corps_formulaire(requete, {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                               {"texte", "deux mots \xC3\xA9&=+"}});
    auto r = co_await envoyer_requete(client, requete, kCorpsTest);
    EXPECT_TRUE(r.ok());
    if (r) {
      EXPECT_EQ(texte_statut(r->statut), "201 Created");
    }
    {
      std::lock_guard l(vu.m);
      EXPECT_EQ(vu.en_tetes["/form"], "application/x-www-form-urlencoded");
      EXPECT_EQ(vu.corps, "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"
                          "&texte=deux+mots+%C3%A9%26%3D%2B");
    }
    auto json = get(serveur.url("/json"));
    json.methode = "POST";
    json.en_tetes.push_back({"content-type", "text/plain"});  // replaced by the helper
    corps_json(json, R"({"messages":[],"é":1})");
    r = co_await envoyer_requete(client, json, kCorpsTest);
    EXPECT_TRUE(r.ok());
    std::lock_guard l(vu.m);
    EXPECT_EQ(vu.en_tetes["/json"], "application/json");
    // The JSON text arrives byte for byte, with é left as UTF-8 and not escaped.
    EXPECT_EQ(vu.corps, R"({"messages":[],"é":1})");
  });
}

TEST(Http, LesCopiesPartagentLesConnexionsEtLesRequetesSimultanees) {
  ServeurLocal serveur;
  std::mutex m;
  // The client's source ports as the server sees them: two requests over one connection add a
  // single entry.
  std::set<int> ports;
  serveur.srv->Get("/n", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard l(m);
      ports.insert(req.remote_port);
    }
    res.set_content(req.get_param_value("i"), "text/plain");
  });
  serveur.demarrer();
  executer([&]() -> rt::awaitable<void> {
    auto client = co_await nouveau_client();
    ClientHttp copie = client;
    // The two requests run one after the other, so the first connection is idle again when the
    // copy needs one. Started together, they could not share it.
    auto a = co_await envoyer_requete(client, get(serveur.url("/n?i=1")), kCorpsTest);
    auto b = co_await envoyer_requete(copie, get(serveur.url("/n?i=2")), kCorpsTest);
    EXPECT_TRUE(a.ok() && b.ok());
    {
      std::lock_guard l(m);
      EXPECT_EQ(ports.size(), 1u) << "the second request should reuse the connection";
    }
    // Many at once, from coroutines of their own.
    auto ex = co_await asio::this_coro::executor;
    // The state is shared by pointer because the coroutines below are detached: each holds its own
    // reference, whichever ends last.
    auto restants = std::make_shared<rt::UnCoup<bool>>(ex);
    auto justes = std::make_shared<std::atomic<int>>(0);
    auto finis = std::make_shared<std::atomic<int>>(0);
    constexpr int kNombre = 6;  // below the server's thread count
    for (int i = 0; i < kNombre; ++i) {
      asio::co_spawn(
          ex,
          [=, &serveur]() -> rt::awaitable<void> {
            auto r = co_await envoyer_requete(copie, get(serveur.url("/n?i=" + std::to_string(i))), kCorpsTest);
            if (r && r->corps == std::to_string(i)) ++*justes;
            // The atomic increment gives each coroutine a different number, so exactly one of them
            // sees 6 and signals the end. The good answers are counted before that, so the total
            // is complete when the test reads it.
            if (++*finis == kNombre) restants->envoyer(true);
          },
          asio::detached);
    }
    co_await restants->recevoir();
    EXPECT_EQ(justes->load(), kNombre);
  });
}

TEST(Http, FluxLivreChaqueMorceauAvantLaFin) {
  ServeurLocal serveur;
  Etapes etapes;
  serveur.srv->Get("/flux", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& sink) {
      // Each piece waits for the test to have read the previous one.
      sink.write("data: un\n\n", 10);
      // A false return makes the server drop the connection, so a test that stops reading shows up
      // as a cut stream.
      if (!etapes.attendre(1)) return false;
      sink.write("data: deux\n\n", 12);
      if (!etapes.attendre(2)) return false;
      sink.write("data: trois\n\n", 13);
      sink.done();
      return true;
    });
  });
  serveur.demarrer();
  executer([&]() -> rt::awaitable<void> {
    auto client = co_await nouveau_client();
    RequeteHttp requete;  // no time limit, as for the chat answer
    requete.url = serveur.url("/flux");
    auto flux = co_await ouvrir_flux(client, requete);
    EXPECT_TRUE(flux.ok());
    if (!flux) co_return;
    EXPECT_EQ(flux->statut, 200);
    EXPECT_EQ(valeur_en_tete(flux->en_tetes, "content-type"), std::optional<std::string_view>("text/event-stream"));
    const char* attendus[] = {"data: un\n\n", "data: deux\n\n", "data: trois\n\n"};
    for (const char* attendu : attendus) {
      auto morceau = co_await lire_morceau(*flux);
      EXPECT_TRUE(morceau.ok() && *morceau) << attendu;
      if (!morceau || !*morceau) co_return;
      // Exact equality is possible because the server does not write the next piece before
      // avancer(): two pieces cannot arrive merged into one.
      EXPECT_EQ(**morceau, attendu);
      etapes.avancer();
    }
    // After the last chunk the result is a success holding an empty optional, which is how a
    // reader tells the end from an error.
    auto fin = co_await lire_morceau(*flux);
    EXPECT_TRUE(fin.ok() && !*fin) << "a clean end is no piece and no error";
  });
}

TEST(Http, ContrePressionBorneLesOctetsNonLus) {
  constexpr std::size_t kMorceau = 64 * 1024;
  constexpr std::size_t kTotal = 8 * 1024 * 1024;
  ServeurLocal serveur;
  serveur.srv->Get("/gros", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      std::string morceau(kMorceau, '\0');
      // Each byte depends on its position in the whole body. As 65536 % 251 is 25, the second
      // block starts with 25 and not 0, so a lost, repeated or swapped block shows.
      for (std::size_t i = 0; i < kMorceau; ++i) morceau[i] = static_cast<char>((offset + i) % 251);
      if (!sink.write(morceau.data(), morceau.size())) return false;
      // The provider is called again until done(): with 64 KiB blocks and 8 MiB in total, that is
      // the 128th call.
      if (offset + kMorceau >= kTotal) sink.done();
      return true;
    });
  });
  serveur.demarrer();
  // Pieces kept by the reader, and pieces given back so that their memory
  // receives the next bytes: the same bytes either way.
  for (bool rendre : {false, true}) {
    executer([&]() -> rt::awaitable<void> {
      auto client = co_await nouveau_client();
      auto flux = co_await ouvrir_flux(client, get(serveur.url("/gros")));
      EXPECT_TRUE(flux.ok());
      if (!flux) co_return;
      // Gives the server time to send far ahead of the reader, so that the size of the pieces read
      // afterwards shows how much the client let pile up.
      co_await dormir(200ms);  // the server is far faster than this reader
      std::size_t recu = 0;
      std::size_t plus_gros = 0;
      bool contenu_juste = true;
      for (;;) {
        auto morceau = co_await lire_morceau(*flux);
        EXPECT_TRUE(morceau.ok());
        if (!morceau || !*morceau) break;
        plus_gros = std::max(plus_gros, (*morceau)->size());
        // The position advances inside the comparison, and && skips it after a first mismatch. A
        // wrong total below can therefore also come from wrong content.
        for (char c : **morceau) contenu_juste = contenu_juste && c == static_cast<char>(recu++ % 251);
        // Comes last in the loop: the piece is moved away, so its size and bytes have to be read
        // before.
        if (rendre) rendre_morceau(*flux, std::move(**morceau));
      }
      EXPECT_EQ(recu, kTotal) << rendre;
      EXPECT_TRUE(contenu_juste) << rendre;
      // The allowance over 1 MiB is one more block of 64 KiB; without back-pressure, a piece could
      // approach the 8 MiB that the server has ready.
      EXPECT_LE(plus_gros, std::size_t{1024 * 1024 + 64 * 1024}) << "unread bytes should stay near 1 MiB";
    });
  }
}

TEST(Http, RafaleSuivieDUnSilenceLueEnEntier) {
  // Far more than curl reads per call: the bytes left in the socket after
  // each call must still be read although no new data comes to wake Asio.
  constexpr std::size_t kTaille = 512 * 1024;
  executer([&]() -> rt::awaitable<void> {
    ServeurBrut serveur(co_await asio::this_coro::executor);
    auto client = co_await nouveau_client();
    // Starts as an error, so that a request that did not complete cannot pass for a success.
    Resultat<ReponseHttp> r = echec("pas encore");
    auto demande = [&]() -> rt::awaitable<void> {
      auto requete = get(serveur.url());
      requete.limite = 3s;
      r = co_await envoyer_requete(client, requete, kCorpsTest);
      client = ClientHttp{};  // closes the pooled connection: the server stops waiting
    };
    std::string reponse = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTaille) + "\r\n\r\n";
    reponse += std::string(kTaille, 'r');
    // Both sides share one runtime and must progress together. Awaited first, the server would
    // wait for a client that has not yet been started.
    co_await (serveur.servir(reponse) && demande());
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : forme_complete(r.erreur()));
    if (r) {
      EXPECT_EQ(r->corps.size(), kTaille);
    }
    EXPECT_TRUE(serveur.fermeture.has_value()) << "dropping the last client handle closes its connections";
  });
}

TEST(Http, LimiteDeTempsAtteinte) {
  executer([&]() -> rt::awaitable<void> {
    ServeurBrut muet(co_await asio::this_coro::executor);
    auto client = co_await nouveau_client();
    auto requete = get(muet.url());
    requete.limite = 150ms;
    auto debut = Horloge::now();
    Resultat<ReponseHttp> r = echec("pas encore");
    auto demande = [&]() -> rt::awaitable<void> { r = co_await envoyer_requete(client, requete, kCorpsTest); };
    // The empty answer keeps the server silent after it has read the request, so the client's own
    // limit is what ends the exchange.
    co_await (muet.servir("") && demande());
    // Taken once both sides have ended, so it includes the time the server needed to see the
    // connection close.
    auto duree = Horloge::now() - debut;
    EXPECT_FALSE(r.ok());
    if (!r) {
      EXPECT_TRUE(est_delai_depasse(r.erreur())) << forme_complete(r.erreur());
    }
    // The lower bound leaves 10 ms for timer rounding. The upper one stays under the server's
    // five-second cap, so the two ways of ending cannot be confused.
    EXPECT_GE(duree, 140ms);
    EXPECT_LT(duree, 3s);
    EXPECT_TRUE(muet.fermeture.has_value()) << "the connection should be closed at the time limit";
  });
}

TEST(Http, RequetePerdantUneCourseEstRetireeAussitot) {
  executer([&]() -> rt::awaitable<void> {
    ServeurBrut muet(co_await asio::this_coro::executor);
    auto client = co_await nouveau_client();
    Horloge::time_point abandon;
    auto demande = [&]() -> rt::awaitable<void> {
      RequeteHttp requete;  // no time limit: only the race can end it
      requete.url = muet.url();
      // The result's index names the winner: 0 for the request, 1 for the timer. The operator
      // cancels the loser and waits for it to finish before going on.
      auto r = co_await (envoyer_requete(client, requete, kCorpsTest) || dormir(100ms));
      EXPECT_EQ(r.index(), 1u);
      abandon = Horloge::now();
    };
    co_await (muet.servir("") && demande());
    EXPECT_TRUE(muet.fermeture.has_value()) << "the server should see the connection closed";
    if (muet.fermeture) {
      // The server may note the close just before abandon is taken; the difference is then
      // negative and still passes.
      EXPECT_LT(*muet.fermeture - abandon, 1s);
    }
  });
}

TEST(Http, FluxBloqueCourseContreUnMinuteurPuisAbandon) {
  executer([&]() -> rt::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    ServeurBrut serveur(ex);
    rt::Notification suite(ex);
    auto client = co_await nouveau_client();
    Horloge::time_point abandon;
    auto lecteur = [&]() -> rt::awaitable<void> {
      RequeteHttp requete;
      requete.url = serveur.url();
      auto flux = co_await ouvrir_flux(client, requete);
      EXPECT_TRUE(flux.ok());
      if (!flux) co_return;
      auto premier = co_await lire_morceau(*flux);
      EXPECT_TRUE(premier.ok() && *premier && **premier == "debut");
      // The stream is stalled: the timer wins, and the stream stays usable.
      auto course = co_await (lire_morceau(*flux) || dormir(50ms));
      // The timer has to win, since the server holds the second piece until the notification
      // below.
      EXPECT_EQ(course.index(), 1u);
      suite.notifier();
      auto second = co_await lire_morceau(*flux);
      // The cancelled read must not have taken anything with it: the next one receives the second
      // piece whole.
      EXPECT_TRUE(second.ok() && *second && **second == "suite");
      // Dropping the stream ends the transfer.
      abandon = Horloge::now();
      // Dropped by hand while flux is still in scope, so that the close happens right after the
      // time noted above.
      flux->lien.reset();
    };
    // One chunk of five bytes and no closing chunk: the body stays open, and the client has to
    // wait for more.
    std::string entete =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n5\r\ndebut\r\n";
    co_await (serveur.servir(entete, &suite, "5\r\nsuite\r\n") && lecteur());
    EXPECT_TRUE(serveur.fermeture.has_value()) << "the server should see the connection closed";
    if (serveur.fermeture) {
      EXPECT_LT(*serveur.fermeture - abandon, 1s);
    }
  });
}

TEST(Http, RedirectionSuivie) {
  ServeurLocal serveur;
  serveur.srv->Get("/ancien", [](const httplib::Request&, httplib::Response& res) {
    // This answer carries a body and a Location header of its own, so that the checks below can
    // tell whether either leaks into the final answer.
    res.set_redirect("/nouveau");
    res.set_content("corps de la redirection", "text/plain");
  });
  serveur.srv->Get("/nouveau", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Final", "oui");
    res.set_content("arrivé", "text/plain");
  });
  serveur.demarrer();
  executer([&]() -> rt::awaitable<void> {
    auto client = co_await nouveau_client();
    auto r = co_await envoyer_requete(client, get(serveur.url("/ancien")), kCorpsTest);
    EXPECT_TRUE(r.ok());
    if (!r) co_return;
    EXPECT_EQ(r->statut, 200);
    EXPECT_EQ(r->corps, "arrivé");
    EXPECT_EQ(valeur_en_tete(r->en_tetes, "X-Final"), std::optional<std::string_view>("oui"));
    EXPECT_EQ(valeur_en_tete(r->en_tetes, "Location"), std::nullopt);
  });
}

TEST(Http, SeulsHttpEtHttpsSontSuivis) {
  auto fichier = std::filesystem::temp_directory_path() / ("nuvexo-http-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".txt");
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // client could try to read it.
  std::ofstream(fichier) << "secret local";
  ServeurLocal serveur;
  serveur.srv->Get("/vers-fichier", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file://" + fichier.string());
  });
  serveur.demarrer();
  executer([&]() -> rt::awaitable<void> {
    auto client = co_await nouveau_client();
    auto direct = co_await envoyer_requete(client, get("file://" + fichier.string()), kCorpsTest);
    EXPECT_FALSE(direct.ok());
    // The second way to a local file: the first address is accepted HTTP, and the refusal has to
    // come when the redirection is followed.
    auto redirige = co_await envoyer_requete(client, get(serveur.url("/vers-fichier")), kCorpsTest);
    EXPECT_FALSE(redirige.ok());
    if (redirige) {
      EXPECT_EQ(redirige->corps.find("secret"), std::string::npos);
    }
  });
  std::filesystem::remove(fichier);
}

TEST(Http, EnTeteAvecCaractereDeControleRefuseAvantEnvoi) {
  ServeurLocal serveur;
  std::atomic<int> requetes = 0;
  serveur.srv->Get("/", [&](const httplib::Request&, httplib::Response& res) {
    ++requetes;
    res.set_content("ok", "text/plain");
  });
  serveur.demarrer();
  struct Cas {
    EnTeteHttp en_tete;
  };
  // A CR LF would end the header and start another one. The NUL case gives its length, since a
  // plain literal would stop after the a. The last case puts the line feed in the name instead of
  // the value.
  const Cas cas[] = {
      {{"Last-Event-ID", "42\r\nX-Injecte: 1"}},
      {{"X-Essai", std::string("a\0b", 3)}},
      {{"X-Essai", "a\x7f"}},
      {{"X\nY", "v"}},
  };
  executer([&]() -> rt::awaitable<void> {
    auto client = co_await nouveau_client();
    for (const auto& c : cas) {
      auto requete = get(serveur.url("/"));
      requete.en_tetes.push_back(c.en_tete);
      auto r = co_await envoyer_requete(client, requete, kCorpsTest);
      EXPECT_FALSE(r.ok()) << c.en_tete.nom;
    }
    // The server received nothing of them: the next request is its first.
    auto r = co_await envoyer_requete(client, get(serveur.url("/")), kCorpsTest);
    EXPECT_TRUE(r.ok());
  });
  // Four refused requests and one valid one: a count above 1 would mean that a refused one had
  // been sent.
  EXPECT_EQ(requetes.load(), 1);
}

TEST(Http, CorpsCoupeParLeServeurEstUneErreur) {
  ServeurLocal serveur;
  serveur.srv->Get("/coupe", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
      sink.write("partiel", 7);
      return false;  // closes the connection without the last chunk
    });
  });
  serveur.demarrer();
  executer([&]() -> rt::awaitable<void> {
    auto client = co_await nouveau_client();
    auto flux = co_await ouvrir_flux(client, get(serveur.url("/coupe")));
    EXPECT_TRUE(flux.ok());
    if (!flux) co_return;
    std::string recu;
    bool erreur = false;
    for (;;) {
      auto morceau = co_await lire_morceau(*flux);
      // The cut must end the loop here, as an error, and not through the empty piece that marks a
      // clean end. What arrived before the cut is still delivered.
      if (!morceau) {
        erreur = true;
        break;
      }
      if (!*morceau) break;
      recu += **morceau;
    }
    EXPECT_EQ(recu, "partiel");
    EXPECT_TRUE(erreur) << "a cut body is not a clean end";
    // Read whole, the same answer is an error and not a shortened body that a caller could take
    // for complete.
    auto entier = co_await envoyer_requete(client, get(serveur.url("/coupe")), kCorpsTest);
    EXPECT_FALSE(entier.ok());
  });
}

TEST(Http, PortFermeEstUneErreurDeTransport) {
  executer([&]() -> rt::awaitable<void> {
    std::string url;
    {
      // Opened to obtain a free port, then destroyed at the end of the scope, so that nothing
      // listens there when the client connects.
      ServeurBrut ferme(co_await asio::this_coro::executor);
      url = ferme.url();
    }
    auto client = co_await nouveau_client();
    auto r = co_await envoyer_requete(client, get(url), kCorpsTest);
    EXPECT_FALSE(r.ok());
    if (r) co_return;
    EXPECT_FALSE(est_delai_depasse(r.erreur()));
    // Tells a failed connection by the word in the message, after the line above has ruled out a
    // time-out.
    EXPECT_NE(forme_complete(r.erreur()).find("connect"), std::string::npos) << forme_complete(r.erreur());
  });
}

// The name lookup runs on curl's own thread, whose end must reach the
// runtime: a lookup that fails ends the request then, not its time limit
// (left long here, so that a lookup nobody watches shows as a time-out).
TEST(Http, NomIntrouvableEchoueSansAttendreLaLimite) {
  executer([&]() -> rt::awaitable<void> {
    auto client = co_await nouveau_client();
    // Names under .invalid are reserved and do not resolve, so the failure does not depend on the
    // machine's network.
    for (const char* url : {"http://nowhere.invalid/", "https://hote.inexistant.invalid:8443/api"}) {
      auto requete = get(url);
      requete.limite = 60s;
      auto r = co_await envoyer_requete(client, requete, kCorpsTest);
      EXPECT_FALSE(r.ok()) << url;
      if (r) continue;
      EXPECT_FALSE(est_delai_depasse(r.erreur())) << url << " : " << forme_complete(r.erreur());
      EXPECT_NE(forme_complete(r.erreur()).find("resolve"), std::string::npos) << forme_complete(r.erreur());
    }
  });
}

TEST(Http, CertificatRefuseSeDitDansLErreur) {
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
  GTEST_SKIP() << "serveur TLS de test sans OpenSSL ; et le Schannel de wine accepte un certificat autosigné : "
                  "seul un vrai Windows peut répondre";
#else
  ServeurLocal serveur;
  // Replaces the plain server before the route is added and before the start; the URL scheme has
  // to follow.
  serveur.srv = serveur_tls_autosigne();
  serveur.schema = "https";
  serveur.srv->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("non", "text/plain"); });
  serveur.demarrer();
  executer([&]() -> rt::awaitable<void> {
    auto client = co_await nouveau_client();
    auto r = co_await envoyer_requete(client, get(serveur.url("/")), kCorpsTest);
    EXPECT_FALSE(r.ok());
    if (r) co_return;
    std::string texte = forme_complete(r.erreur());
    // Lower-cased because the wording and its capitals depend on the TLS library. The cast to
    // unsigned char is needed: std::tolower is undefined for negative values, which non-ASCII
    // bytes give where char is signed.
    for (char& c : texte) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // What callers test to tell a refused certificate from a host that is down.
    EXPECT_NE(texte.find("certificate"), std::string::npos) << texte;
  });
#endif
}

TEST(Http, GrosCorpsEnvoyeSansExpect) {
  ServeurLocal serveur;
  Vu vu;
  serveur.srv->Post("/gros", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard l(vu.m);
    // The marker separates a missing header from one sent empty. curl may add Expect by itself to
    // a large body and then wait for the server's go-ahead.
    vu.en_tetes["Expect"] = req.has_header("Expect") ? req.get_header_value("Expect") : "(absent)";
    vu.corps = req.body;
    res.set_content("reçu", "text/plain");
  });
  serveur.demarrer();
  std::string corps(3 * 1024 * 1024, 'x');
  // Puts a letter that varies with the position every 1000 bytes, for example m at 1000 since 1000
  // % 26 is 12, so that a shifted or repeated part shows.
  for (std::size_t i = 0; i < corps.size(); i += 1000) corps[i] = static_cast<char>('a' + i % 26);
  executer([&]() -> rt::awaitable<void> {
    auto client = co_await nouveau_client();
    auto requete = get(serveur.url("/gros"));
    requete.methode = "POST";
    requete.en_tetes.push_back({"Content-Type", "application/octet-stream"});
    requete.corps = corps;
    auto r = co_await envoyer_requete(client, requete, kCorpsTest);
    EXPECT_TRUE(r.ok());
    if (r) {
      EXPECT_EQ(r->statut, 200);
      EXPECT_EQ(r->corps, "reçu");
    }
  });
  std::lock_guard l(vu.m);
  EXPECT_EQ(vu.en_tetes["Expect"], "(absent)");
  // Compared inside EXPECT_TRUE so that a failure prints the size and not two bodies of 3 MiB.
  EXPECT_TRUE(vu.corps == corps) << "body of " << vu.corps.size() << " bytes";
}

TEST(Http, TexteDecodeSelonLeCharset) {
  ServeurLocal serveur;
  serveur.srv->Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("caf\xE9 \x80", "text/plain; charset=ISO-8859-1");
  });
  serveur.demarrer();
  executer([&]() -> rt::awaitable<void> {
    auto client = co_await nouveau_client();
    auto r = co_await envoyer_requete(client, get(serveur.url("/latin1")), kCorpsTest);
    EXPECT_TRUE(r.ok());
    if (r) {
      // The declared charset is ISO-8859-1, yet byte 0x80 must give €: the label is read as
      // windows-1252, where that byte has a meaning.
      EXPECT_EQ(texte_reponse(*r), "café €");
    }
  });
}

TEST(Http, DecodageDesCharsets) {
  struct Cas {
    std::string type;
    std::string octets;
    std::string attendu;
  };
  // Without a charset, or with an unknown one, the bytes are read as UTF-8, and an invalid or cut
  // sequence becomes U+FFFD. The charset name is accepted in either case, quoted, or after another
  // parameter. Byte 0x81, which windows-1252 leaves undefined, becomes the character of the same
  // number.
  const Cas cas[] = {
      {"", "\xC3\xA9t\xC3\xA9", "été"},
      {"application/json", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"text/plain; charset=utf-8", "\xC3\xA9", "é"},
      {"text/plain;charset=\"UTF-8\"", "\xC3", "\xEF\xBF\xBD"},
      {"text/html; charset=iso-8859-1", "\xE9t\xE9", "été"},
      {"text/html; CHARSET=Latin1", "\xE0", "à"},
      {"text/plain; format=flowed; charset=windows-1252", "\x93x\x94", "“x”"},
      {"text/plain; charset=cp1252", "\x80\x81", "€\xC2\x81"},
      {"text/plain; charset=x-inconnu", "\xE9", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cas) EXPECT_EQ(decoder_texte(c.type, c.octets), c.attendu) << c.type;
}

TEST(Http, EncodagesDeFormulaireEtDeSegment) {
  struct Cas {
    std::string entree;
    std::string formulaire;
    std::string segment;
    std::string pourcent;  // a query value: "." and ".." stay
  };
  // A form writes a space as +, encodes ~ and keeps *; a path segment does the opposite for the
  // three. A segment that is just . or .. is encoded too, as it would otherwise move within the
  // path, while ../../me needs only its slashes encoded.
  const Cas cas[] = {
      {"abc-123_x.y", "abc-123_x.y", "abc-123_x.y", "abc-123_x.y"},
      {"d9b2c0e4-7f1a-4c3e-9b1d-2a6f8e0c1b5d", "d9b2c0e4-7f1a-4c3e-9b1d-2a6f8e0c1b5d",
       "d9b2c0e4-7f1a-4c3e-9b1d-2a6f8e0c1b5d", "d9b2c0e4-7f1a-4c3e-9b1d-2a6f8e0c1b5d"},
      {"../../me", "..%2F..%2Fme", "..%2F..%2Fme", "..%2F..%2Fme"},
      {"..", "..", "%2E%2E", ".."},
      {".", ".", "%2E", "."},
      {"a b", "a+b", "a%20b", "a%20b"},
      {"~*", "%7E*", "~%2A", "~%2A"},
      {"é?#&=+", "%C3%A9%3F%23%26%3D%2B", "%C3%A9%3F%23%26%3D%2B", "%C3%A9%3F%23%26%3D%2B"},
      {std::string("\x00\x7f\xff", 3), "%00%7F%FF", "%00%7F%FF", "%00%7F%FF"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(encoder_formulaire({{"k", c.entree}}), "k=" + c.formulaire) << c.entree;
    EXPECT_EQ(encoder_segment(c.entree), c.segment) << c.entree;
    EXPECT_EQ(encoder_pourcent(c.entree), c.pourcent) << c.entree;
  }
  // An empty value keeps its equals sign, names are encoded like values, and an empty list gives
  // an empty text.
  EXPECT_EQ(encoder_formulaire({{"a", "1"}, {"b c", ""}}), "a=1&b+c=");
  EXPECT_EQ(encoder_formulaire({}), "");
}

TEST(Http, TexteDesStatuts) {
  struct Cas {
    int code;
    std::string attendu;
  };
  // Codes without a known reason still give a text, with a fixed phrase after the number.
  const Cas cas[] = {
      {200, "200 OK"},
      {401, "401 Unauthorized"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& c : cas) EXPECT_EQ(texte_statut(c.code), c.attendu) << c.code;
  EXPECT_EQ(raison_statut(422), "Unprocessable Content");
  // The success range is 200 to 299: 199 and 300 are the neighbours that must stay out.
  for (int code : {199, 200, 204, 299, 300, 404}) EXPECT_EQ(statut_succes(code), code >= 200 && code < 300) << code;
}

TEST(Http, CorpsBorneCompteApresDecompression) {
  ServeurLocal serveur;
  const std::string& gzip = bombe_gzip(4u << 20);  // 4 MiB of zeros, a few KiB sent
  serveur.srv->Get("/gzip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(gzip, "application/octet-stream");
  });
  serveur.srv->Get("/sans-fin", [](const httplib::Request&, httplib::Response& res) {
    repondre_sans_fin(res, 200, "abcdefgh", "text/plain");
  });
  const std::string& bombe = bombe_gzip(std::uint64_t{256} << 20);  // 256 KiB sent
  serveur.srv->Get("/bombe", [&](const httplib::Request&, httplib::Response& res) { repondre_gzip(res, 200, bombe); });
  serveur.demarrer();
  struct Cas {
    std::string nom;
    std::string chemin;
    std::size_t borne;
    std::optional<std::size_t> taille;  // read whole; none: "trop longue"
  };
  // The bound applies to the inflated size and is inclusive: 4 MiB of zeros pass a bound of 4 MiB
  // and fail one of 1 MiB, though just a few KiB travel. The endless body has no size to announce,
  // so it can be refused only by counting.
  const Cas cas[] = {
      {"gzip sous la borne", "/gzip", 8u << 20, 4u << 20},
      {"gzip au ras de la borne", "/gzip", 4u << 20, 4u << 20},
      {"gzip au-delà de la borne", "/gzip", 1u << 20, std::nullopt},
      {"corps sans fin", "/sans-fin", 1u << 20, std::nullopt},
  };
  // The bound is tested, not the speed: a sanitizer build on a busy machine
  // takes seconds to inflate these bodies, so the time limit is far away.
  auto sans_hate = [&](const std::string& chemin) {
    RequeteHttp r = get(serveur.url(chemin));
    r.limite = 60s;
    return r;
  };
  executer([&]() -> rt::awaitable<void> {
    auto client = co_await nouveau_client();
    for (const auto& c : cas) {
      auto r = co_await envoyer_requete(client, sans_hate(c.chemin), c.borne);
      if (c.taille) {
        EXPECT_TRUE(r.ok()) << c.nom << " : " << (r ? "" : forme_complete(r.erreur()));
        if (r) {
          // The whole content is compared, which also checks that the body came out inflated and
          // not as the gzip bytes sent.
          EXPECT_EQ(r->corps, std::string(*c.taille, '\0')) << c.nom;
        }
      } else {
        EXPECT_FALSE(r.ok()) << c.nom;
        if (r) continue;
        EXPECT_EQ(forme_complete(r.erreur()), "réponse trop longue (plus de " + std::to_string(c.borne) + " octets)")
            << c.nom;
      }
    }
    // A reader slower than the host: while the transfer waits for it, the
    // library inflates each read it has taken in whole, and gives up once
    // that passes what it keeps for a paused transfer. The body is then known
    // to be far longer than any bound below that: the bound is what is said.
    // Read piece by piece, without a bound, the failure says what happened.
    for (bool borne : {true, false}) {
      auto flux = co_await ouvrir_flux(client, sans_hate("/bombe"));
      EXPECT_TRUE(flux.ok());
      if (!flux) continue;
      // Leaves the opened stream unread for a while, so that the transfer has to pause with
      // compressed data already taken in.
      co_await dormir(300ms);
      std::optional<Echec> erreur;
      if (borne) {
        auto r = co_await lire_reste(*flux, 1u << 20);
        if (!r) erreur = r.erreur();
      } else {
        for (;;) {
          auto morceau = co_await lire_morceau(*flux);
          if (!morceau) erreur = morceau.erreur();
          // Leaves on an error, noted just above, or on a clean end. In the second case erreur
          // stays empty and the check after the loop fails.
          if (!morceau || !*morceau) break;
          co_await dormir(20ms);
        }
      }
      EXPECT_TRUE(erreur.has_value()) << borne;
      if (!erreur) continue;
      EXPECT_EQ(forme_complete(*erreur), borne ? "réponse trop longue (plus de 1048576 octets)"
                                               : "réponse démesurée : un morceau compressé dépasse 64 Mio une fois décompressé");
    }
    // An error answer only needs its start: exactly that much, the rest
    // never read, even from a body without end.
    for (const char* chemin : {"/gzip", "/sans-fin"}) {
      auto flux = co_await ouvrir_flux(client, sans_hate(chemin));
      EXPECT_TRUE(flux.ok()) << chemin;
      if (!flux) continue;
      auto debut = co_await lire_debut(*flux, kCorpsErreurMax);
      EXPECT_TRUE(debut.ok()) << chemin;
      if (!debut) continue;
      // Both bodies are longer than the limit, so the start must fill it exactly; a read that
      // stopped at the first piece could return less.
      EXPECT_EQ(debut->size(), kCorpsErreurMax) << chemin;
      // The start is counted after inflation: for the gzip body it is zeros, not the header of the
      // compressed data.
      EXPECT_EQ(debut->substr(0, 8), std::string(chemin) == "/gzip" ? std::string(8, '\0') : "abcdefgh") << chemin;
    }
  });
}
