// The API client: request builders, status check, the authenticated call
// pattern against the fake company host, and the opening of the handle.
#include "hote/api.hpp"
#include "commun/client_factice.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "commun/asynchrone.hpp"
#include "local/config.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "commun/hote_factice.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Holds no credentials, only a null pointer, so it suits the tests of the request builders alone:
// those are handed their token as an argument and send nothing.
ClientApi client_avec_base(std::string base_api) {
  Decouverte d{"c", "d", "t", std::move(base_api), std::nullopt};
  return ClientApi{"https://h", d, ClientHttp{}, nullptr};
}

// The client is tied to the executor it is given, so it has to be built inside the run that uses
// it. Each call wraps `id` in a new shared object; copies of one client share their credentials,
// two clients built here do not.
ClientApi client_sur(asio::any_io_executor ex, const HoteFactice& hote, Identifiants id) {
  Decouverte d{"nuvexo-cli", hote.url("/oauth/device"), hote.url("/oauth/token"), hote.api(), std::nullopt};
  return ClientApi{hote.base(), d, client_http(ex), std::make_shared<IdentifiantsPartages>(ex, std::move(id))};
}

// Reduces an outcome to one word for comparison. The absent mark is looked for before the
// connection cause, and an error with neither is "simple", as are ordinary server errors.
std::string type_erreur(const Resultat<FluxHttp>& r) {
  if (r) return "succès";
  if (porte_absente(r.erreur())) return "Absente";
  if (const auto* c = cause_connexion(r.erreur()))
    return c->genre == GenreConnexion::NonConnecte ? "NonConnecte" : "Injoignable";
  return "simple";
}

}  // namespace

// Checks the builders without any network. `corps` is written with b before a but expected as a
// before b, because nlohmann::json keeps its keys sorted; the session creation takes an
// ordered_json, whose z must stay ahead of a.
TEST(Constructeurs, MethodesAdressesLimitesEtCorps) {
  const auto api = client_avec_base("https://h.exemple/api/v1");
  const json corps = {{"b", 1}, {"a", "é"}};
  // An empty `limite` means that the request must carry no time limit, as for the two streaming
  // calls, chat and resume. An empty `corps` means that no body text is compared.
  struct Cas {
    std::string nom;
    RequeteHttp requete;
    std::string methode;
    std::string url;
    std::optional<std::chrono::milliseconds> limite;
    std::optional<std::string> corps;
  };
  const std::string b = "https://h.exemple/api/v1";
  // The limit of a commands request is the wait asked of the server plus 15 s, so that the client
  // does not give up first: 25 gives 40 s. With UINT32_MAX the sum is 4294967310 s, which needs
  // more than 32 bits; in 32 bits it would wrap round to 14 s.
  const Cas cas[] = {
      {"profil", requete_profil(api, "J"), "GET", b + "/me", 20s, std::nullopt},
      {"chat", requete_chat(api, "J", corps), "POST", b + "/chat", std::nullopt, R"({"a":"é","b":1})"},
      {"stop", requete_stop(api, "m-1", "J"), "POST", b + "/chat/stop/m-1", 15s, std::nullopt},
      {"reprise", requete_reprise_flux(api, "m-1", std::nullopt, "J"), "GET", b + "/chat/resume/m-1", std::nullopt,
       std::nullopt},
      {"get", requete_get(api, "/conversations?origine=cli&per_page=20", "J"), "GET",
       b + "/conversations?origine=cli&per_page=20", 20s, std::nullopt},
      {"post", requete_post(api, "/chat/messages/m/outils-clients/a", "J", corps), "POST",
       b + "/chat/messages/m/outils-clients/a", 30s, R"({"a":"é","b":1})"},
      {"créer session", requete_creer_session(api, "J", nlohmann::ordered_json{{"z", 1}, {"a", 2}}), "POST",
       b + "/code/sessions", 15s, R"({"z":1,"a":2})"},
      {"événements", requete_evenements_session(api, "s-1", "J", corps), "POST", b + "/code/sessions/s-1/evenements",
       15s, R"({"a":"é","b":1})"},
      {"commandes", requete_commandes_session(api, "s-1", "c-9", 25, "J"), "GET",
       b + "/code/sessions/s-1/commandes?apres=c-9&attente=25", 40s, std::nullopt},
      {"commandes, attente maximale", requete_commandes_session(api, "s", "", UINT32_MAX, "J"), "GET",
       b + "/code/sessions/s/commandes?apres=&attente=4294967295", std::chrono::seconds(4294967295ULL + 15),
       std::nullopt},
      {"fermer", requete_fermer_session(api, "s-1", "J"), "DELETE", b + "/code/sessions/s-1", 10s, std::nullopt},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(c.requete.methode, c.methode) << c.nom;
    EXPECT_EQ(c.requete.url, c.url) << c.nom;
    EXPECT_EQ(c.requete.limite, c.limite) << c.nom;
    EXPECT_EQ(valeur_en_tete(c.requete.en_tetes, "Authorization"), "Bearer J") << c.nom;
    // The stop request is a POST with no expected body, so it goes through neither branch: whether
    // it sends an empty body or none is left open here.
    if (c.corps) {
      EXPECT_EQ(c.requete.corps, c.corps) << c.nom;
      EXPECT_EQ(valeur_en_tete(c.requete.en_tetes, "Content-Type"), "application/json") << c.nom;
    } else if (c.methode == "GET" || c.methode == "DELETE") {
      EXPECT_EQ(c.requete.corps, std::nullopt) << c.nom;
    }
  }
}

// From none to three final slashes, the base must give the same address, with a single slash
// before the route.
TEST(Constructeurs, BaseAvecBarresFinales) {
  for (std::string base : {"https://h/api", "https://h/api/", "https://h/api//", "https://h/api///"}) {
    auto api = client_avec_base(base);
    EXPECT_EQ(requete_profil(api, "J").url, "https://h/api/me") << base;
    EXPECT_EQ(requete_fermer_session(api, "s", "J").url, "https://h/api/code/sessions/s") << base;
  }
}

// Identifiers and cursors come from outside the builder and must stay inside the path segment or
// query value they are put in, whatever characters they hold.
TEST(Constructeurs, IdentifiantsEtCurseurEncodes) {
  const auto api = client_avec_base("https://h/api");
  struct Cas {
    std::string nom, url, attendu;
  };
  // Letters, digits and -._~ pass unchanged and the rest is escaped byte by byte, so é, two bytes
  // in UTF-8, gives %C3%A9. A session named .. becomes %2E%2E, since a bare .. segment would climb
  // one level; as a query value it has no such effect and stays. In ../../me, escaping the slashes
  // is enough, as what remains is one segment.
  const Cas cas[] = {
      {"curseur", requete_commandes_session(api, "s", "a b/é", 25, "J").url,
       "https://h/api/code/sessions/s/commandes?apres=a%20b%2F%C3%A9&attente=25"},
      {"curseur gardé", requete_commandes_session(api, "s", "Az09-._~", 1, "J").url,
       "https://h/api/code/sessions/s/commandes?apres=Az09-._~&attente=1"},
      {"curseur réservé", requete_commandes_session(api, "s", "&attente=0#?+%", 1, "J").url,
       "https://h/api/code/sessions/s/commandes?apres=%26attente%3D0%23%3F%2B%25&attente=1"},
      {"curseur points", requete_commandes_session(api, "s", "..", 1, "J").url,
       "https://h/api/code/sessions/s/commandes?apres=..&attente=1"},
      {"session remontante", requete_evenements_session(api, "../../me", "J", json::object()).url,
       "https://h/api/code/sessions/..%2F..%2Fme/evenements"},
      {"session ..", requete_fermer_session(api, "..", "J").url, "https://h/api/code/sessions/%2E%2E"},
      {"message avec requête", requete_stop(api, "m?x=1#f", "J").url, "https://h/api/chat/stop/m%3Fx%3D1%23f"},
      {"reprise", requete_reprise_flux(api, "a/b", std::nullopt, "J").url, "https://h/api/chat/resume/a%2Fb"},
      {"commandes, session", requete_commandes_session(api, "x/y", "c", 1, "J").url,
       "https://h/api/code/sessions/x%2Fy/commandes?apres=c&attente=1"},
  };
  for (const auto& c : cas) EXPECT_EQ(c.url, c.attendu) << c.nom;
}

TEST(Verification, MessagesDesStatuts) {
  const std::string long_texte = [] {
    std::string s;
    for (int i = 0; i < 400; ++i) s += "é";
    return s;
  }();
  // é takes two bytes in UTF-8, so these 600 bytes are 300 characters. The message must be cut by
  // characters: a cut at 300 bytes would keep only 150 of them.
  const std::string trois_cents = long_texte.substr(0, 600);
  struct Cas {
    std::string nom;
    int statut;
    std::string corps;
    std::string message;
    std::string cause;
  };
  const Cas cas[] = {
      {"500 détail texte", 500, R"({"detail":"base en panne"})", "erreur du serveur (500 Internal Server Error) : base en panne",
       "simple"},
      {"500 détail objet", 500, R"({"detail":{"z":1,"a":[true,null]}})",
       R"(erreur du serveur (500 Internal Server Error) : {"a":[true,null],"z":1})", "simple"},
      {"422 détail nombre", 422, R"({"detail":42})", "erreur du serveur (422 Unprocessable Content) : 42", "simple"},
      {"détail booléen", 400, R"({"detail":false})", "erreur du serveur (400 Bad Request) : false", "simple"},
      {"détail null", 502, R"({"detail":null})", R"(erreur du serveur (502 Bad Gateway) : {"detail":null})", "simple"},
      {"sans détail", 503, R"({"message":"x"})", R"(erreur du serveur (503 Service Unavailable) : {"message":"x"})",
       "simple"},
      {"tableau", 500, R"(["detail"])", R"(erreur du serveur (500 Internal Server Error) : ["detail"])", "simple"},
      {"HTML", 502, "<html>\n<b>Bad</b></html>", "erreur du serveur (502 Bad Gateway) : <html>␊<b>Bad</b></html>",
       "simple"},
      {"vide", 500, "", "erreur du serveur (500 Internal Server Error) : ", "simple"},
      {"300 caractères", 500, long_texte, "erreur du serveur (500 Internal Server Error) : " + trois_cents, "simple"},
      {"statut inconnu", 599, "x", "erreur du serveur (599 <unknown status code>) : x", "simple"},
      {"contrôles du détail", 500, "{\"detail\":\"a\\u001b[2Jb\"}",
       "erreur du serveur (500 Internal Server Error) : a␛[2Jb", "simple"},
      {"401", 401, R"({"detail":"jeton expiré"})", "accès refusé (401 Unauthorized) : relancer `nuvexo login` (jeton expiré)",
       "NonConnecte"},
      {"403", 403, "", "accès refusé (403 Forbidden) : relancer `nuvexo login` ()", "NonConnecte"},
      {"429", 429, R"({"detail":"doucement"})", "trop de requêtes, réessayer dans un instant", "simple"},
  };
  for (const auto& c : cas) {
    Echec e = echec_statut(c.statut, c.corps);
    EXPECT_EQ(forme_complete(e), c.message) << c.nom;
    const auto* cause = cause_connexion(e);
    EXPECT_EQ(cause ? "NonConnecte" : "simple", c.cause) << c.nom;
    // The typed cause repeats the message, so code that holds only the cause can still show the
    // same text.
    if (cause) {
      EXPECT_EQ(cause->message, c.message) << c.nom;
    }
  }
}

TEST(Verification, ErreursTypees) {
  // The two links given are joined by ": " behind the prefix, and the result also carries a typed
  // cause. The exit code follows from the kind of error: 4 for an unreachable server, 3 for a
  // missing login.
  Echec injoignable = erreur_injoignable(Echec{{"Couldn't connect to server", "Failed to connect"}, {}});
  EXPECT_EQ(forme_complete(injoignable), "serveur injoignable : Couldn't connect to server: Failed to connect");
  ASSERT_NE(cause_connexion(injoignable), nullptr);
  EXPECT_EQ(cause_connexion(injoignable)->genre, GenreConnexion::Injoignable);
  EXPECT_EQ(code_de_sortie(injoignable), 4);

  Echec non_connecte = erreur_non_connecte();
  EXPECT_EQ(forme_complete(non_connecte), "pas connecté : lancer `nuvexo login <hôte>`");
  EXPECT_EQ(code_de_sortie(non_connecte), 3);

  Echec absente = erreur_absente();
  EXPECT_TRUE(porte_absente(absente));
  EXPECT_EQ(forme_complete(absente), "contrôle à distance non activé sur ce serveur");
}

TEST(Profil, Identite) {
  struct Cas {
    std::string nom;
    json profil;
    std::string attendu;
  };
  // A missing email, or one that is not a string, gives "?". A missing or null tenant drops the
  // parentheses too, and a profile that is not an object is treated as one with neither. Control
  // characters are made visible here as well, since the text is meant for a terminal.
  const Cas cas[] = {
      {"complet", {{"email", "ana@exemple.fr"}, {"tenant_name", "Exemple SA"}}, "ana@exemple.fr (Exemple SA)"},
      {"sans email", {{"tenant_name", "Exemple SA"}}, "? (Exemple SA)"},
      {"email nombre sans tenant", {{"email", 3}}, "?"},
      {"tenant null", {{"email", "a@b"}, {"tenant_name", nullptr}}, "a@b"},
      {"pas un objet", json::array({"email"}), "?"},
      {"null", nullptr, "?"},
      {"contrôles", {{"email", "a\x1b[31m@b"}, {"tenant_name", "T\n"}}, "a␛[31m@b (T␊)"},
  };
  for (const auto& c : cas) EXPECT_EQ(identite_profil(c.profil), c.attendu) << c.nom;
}

// ---- Against the fake host ----

struct AppelsAuthentifies : DossiersTemporaires {
  HoteFactice hote;
  JetonsFactices jetons;
  // What each client of the fixture starts from. A test may change it before its first call, as
  // the one with an expired token does.
  Identifiants id;

  void SetUp() override {
    DossiersTemporaires::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be tested here before
    // going on.
    if (IsSkipped()) return;
    jetons = hote.emettre_jetons();
    // One hour of validity left, so that no call refreshes the token on its own account: a refresh
    // seen by a test then comes from the server's answer.
    id = {hote.base(), jetons.acces, jetons.rafraichissement, secondes_depuis_1970() + 3600};
  }

  template <class F>
  auto avec_client(F f) {
    // The return type is spelled out because a coroutine lambda cannot deduce it. The client lives
    // in this coroutine's frame and `f` is awaited there, so the reference `f` receives holds
    // until its result is ready. A client is built for each call, from `id`.
    return executer_async([&]() -> decltype(f(std::declval<ClientApi&>())) {
      auto ex = co_await asio::this_coro::executor;
      auto api = client_sur(ex, hote, id);
      co_return co_await f(api);
    });
  }

  Resultat<Profil> lire_profil() {
    return avec_client([](ClientApi& api) { return profil(api); });
  }
};

TEST_F(AppelsAuthentifies, ProfilAvecLeJetonValide) {
  auto p = lire_profil();
  ASSERT_TRUE(p.ok()) << forme_complete(p.erreur());
  EXPECT_EQ((*p)["email"], "ana.martin@exemple.fr");
  auto me = hote.requetes("GET", "/api/v1/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_EQ(me[0].en_tete("Authorization"), "Bearer " + jetons.acces);
  EXPECT_TRUE(hote.requetes("POST", "/oauth/token").empty());
}

TEST_F(AppelsAuthentifies, Un401RafraichitEtRenvoieUneFois) {
  // `programmer` queues answers that are used up one by one; after this single 401 the host goes
  // back to its ordinary answer, which the second request gets.
  hote.programmer("GET", "/api/v1/me", {reponse_json(401, {{"detail", "expiré"}})});
  auto p = lire_profil();
  ASSERT_TRUE(p.ok()) << forme_complete(p.erreur());
  auto me = hote.requetes("GET", "/api/v1/me");
  ASSERT_EQ(me.size(), 2u);
  EXPECT_EQ(hote.requetes("POST", "/oauth/token").size(), 1u);
  EXPECT_EQ(me[0].en_tete("Authorization"), "Bearer " + jetons.acces);
  EXPECT_EQ(me[1].en_tete("Authorization"), "Bearer " + hote.jetons_emis().back());
  // Without this check the one before it would prove nothing: had the host issued the same token
  // again, resending the old one would pass.
  EXPECT_NE(hote.jetons_emis().back(), jetons.acces);
}

TEST_F(AppelsAuthentifies, Deux401DeSuiteRefusent) {
  // `fixer` sets an answer that stays, unlike `programmer`, so the request sent after the refresh
  // is refused too. Two reads and one refresh show that the retry happens once and does not loop.
  hote.fixer("GET", "/api/v1/me", reponse_json(401, {{"detail", "non"}}));
  auto p = lire_profil();
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(forme_complete(p.erreur()), "accès refusé (401 Unauthorized) : relancer `nuvexo login` (non)");
  EXPECT_EQ(code_de_sortie(p.erreur()), 3);
  EXPECT_EQ(hote.requetes("GET", "/api/v1/me").size(), 2u);
  EXPECT_EQ(hote.requetes("POST", "/oauth/token").size(), 1u);
}

TEST_F(AppelsAuthentifies, Un403NEstPasRenvoye) {
  hote.fixer("GET", "/api/v1/me", reponse_json(403, {{"detail", "interdit"}}));
  auto p = lire_profil();
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(forme_complete(p.erreur()), "accès refusé (403 Forbidden) : relancer `nuvexo login` (interdit)");
  EXPECT_EQ(code_de_sortie(p.erreur()), 3);
  // A 403 ends the call at once: the token was understood and a new one would change nothing, so
  // there is neither a refresh nor a second request, though the exit code is the same as for a
  // 401.
  EXPECT_EQ(hote.requetes("GET", "/api/v1/me").size(), 1u);
  EXPECT_TRUE(hote.requetes("POST", "/oauth/token").empty());
}

TEST_F(AppelsAuthentifies, RafraichissementRefuseApres401) {
  hote.programmer("GET", "/api/v1/me", {reponse_json(401, {})});
  // The refresh itself is refused. Its error takes the place of the 401, naming the host to log in
  // to, and the profile request is not sent again.
  hote.programmer("POST", "/oauth/token", {reponse_json(400, {{"error", "invalid_grant"}})});
  auto p = lire_profil();
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(forme_complete(p.erreur()), "session expirée ou révoquée : relancer `nuvexo login " + hote.base() + "`");
  EXPECT_EQ(code_de_sortie(p.erreur()), 3);
  EXPECT_EQ(hote.requetes("GET", "/api/v1/me").size(), 1u);
}

TEST_F(AppelsAuthentifies, CorpsIllisibles) {
  hote.programmer("GET", "/api/v1/me", {ReponseFactice{200, "<html>", "text/html"}});
  auto p = lire_profil();
  ASSERT_FALSE(p.ok());
  // The chain runs from the outermost context to the cause: `profil` puts its own heading in front
  // of the decoding failure.
  EXPECT_EQ(p.erreur().chaine.at(0), "profil illisible");
  EXPECT_EQ(p.erreur().chaine.at(1), "décodage du corps de la réponse impossible");

  hote.programmer("GET", "/api/v1/conversations/c1", {ReponseFactice{200, "{", "application/json"}});
  auto v = avec_client([](ClientApi& api) { return lire_json(api, "/conversations/c1"); });
  ASSERT_FALSE(v.ok());
  // The body is the single character {, so the text ends at column 2, one past it.
  EXPECT_EQ(forme_complete(v.erreur()),
            "réponse illisible: décodage du corps de la réponse impossible: fin de texte inattendue à la ligne 1, colonne 2");

  hote.programmer("GET", "/api/v1/conversations", {reponse_json(200, {{"items", json::array()}})});
  auto liste = avec_client([](ClientApi& api) { return lire_json(api, "/conversations?origine=cli&per_page=20"); });
  ASSERT_TRUE(liste.ok());
  EXPECT_EQ(*liste, (json{{"items", json::array()}}));
  // The host files requests by path alone and keeps the query apart, which is why the lookup
  // leaves it out.
  EXPECT_EQ(hote.requetes("GET", "/api/v1/conversations").at(0).requete, "origine=cli&per_page=20");
}

TEST_F(AppelsAuthentifies, ErreursDuServeur) {
  // The body is decoded by the charset of its Content-Type.
  hote.programmer("GET", "/api/v1/me", {ReponseFactice{500, "<h1>Panne \xE9lectrique</h1>", "text/html; charset=iso-8859-1"}});
  auto p = lire_profil();
  ASSERT_FALSE(p.ok());
  // The body holds é as the single byte E9, which is not valid UTF-8 by itself; it must come out
  // as the two-byte form. A body that is not JSON is quoted as it stands.
  EXPECT_EQ(forme_complete(p.erreur()), "erreur du serveur (500 Internal Server Error) : <h1>Panne électrique</h1>");
  EXPECT_EQ(code_de_sortie(p.erreur()), 1);

  hote.programmer("GET", "/api/v1/me", {ReponseFactice{429, "", ""}});
  p = lire_profil();
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(forme_complete(p.erreur()), "trop de requêtes, réessayer dans un instant");

  // A 404 on /me is a server error, not an absent remote control.
  hote.programmer("GET", "/api/v1/me", {reponse_json(404, {{"detail", "route inconnue"}})});
  p = lire_profil();
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(forme_complete(p.erreur()), "erreur du serveur (404 Not Found) : route inconnue");
}

TEST_F(AppelsAuthentifies, RoutesDeSessionEt404) {
  hote.programmer("POST", "/api/v1/code/sessions", {reponse_json(404, {{"detail", "pas ici"}})});
  auto r = avec_client([](ClientApi& api) { return creer_session_distance(api, {{"titre", "t"}}); });
  ASSERT_FALSE(r.ok());
  // On the session routes a 404 means that the server does not offer remote control, so it gets
  // the absent mark and the server's detail is not what matters.
  EXPECT_TRUE(porte_absente(r.erreur()));

  hote.programmer("POST", "/api/v1/code/sessions", {reponse_json(201, {{"session_id", "s-1"}, {"url", "https://x"}})});
  r = avec_client([](ClientApi& api) { return creer_session_distance(api, {{"titre", "t"}}); });
  ASSERT_TRUE(r.ok()) << forme_complete(r.erreur());
  EXPECT_EQ((*r)["session_id"], "s-1");
  auto vues = hote.requetes("POST", "/api/v1/code/sessions");
  // The host's record covers the whole test, so the refused call above is entry 0 and the accepted
  // one is entry 1.
  ASSERT_EQ(vues.size(), 2u);
  EXPECT_EQ(vues[1].corps, R"({"titre":"t"})");
  EXPECT_EQ(vues[1].en_tete("Content-Type"), "application/json");

  hote.programmer("POST", "/api/v1/code/sessions", {ReponseFactice{200, "non", "text/plain"}});
  r = avec_client([](ClientApi& api) { return creer_session_distance(api, json::object()); });
  ASSERT_FALSE(r.ok());
  // A success status with a body that is not JSON still fails, and here the decoding failure comes
  // first in the chain, with no heading before it, unlike the profile and `lire_json`.
  EXPECT_EQ(r.erreur().chaine.at(0), "décodage du corps de la réponse impossible");
}

TEST_F(AppelsAuthentifies, HoteInjoignable) {
  auto r = executer_async([&]() -> asio::awaitable<Resultat<Profil>> {
    auto ex = co_await asio::this_coro::executor;
    auto api = client_sur(ex, hote, id);
    // Only the API address is replaced, after the client is built, so the credentials and the
    // token address remain those of the running host and the failure can only come from the call
    // itself.
    api.decouverte.api = HoteFactice::adresse_fermee() + "/api/v1";
    co_return co_await profil(api);
  });
  ASSERT_FALSE(r.ok());
  // The transport's own chain is flattened into one link. Only its beginning is compared, because
  // the rest is worded by the transport layer.
  EXPECT_EQ(r.erreur().chaine.size(), 1u);
  EXPECT_EQ(r.erreur().chaine[0].rfind("serveur injoignable : ", 0), 0u) << forme_complete(r.erreur());
  EXPECT_EQ(code_de_sortie(r.erreur()), 4);
}

TEST_F(AppelsAuthentifies, RepriseEtLastEventId) {
  hote.route("GET", "/api/v1/chat/resume/.*", [](const RequeteVue&, const httplib::Request&, httplib::Response& res) {
    res.set_content("data: [DONE]\n\n", "text/event-stream");
  });
  // `dernier` and the lambda are captured by reference, which holds because `avec_client` returns
  // only once the coroutine is over.
  auto lire = [&](std::optional<std::string> dernier) {
    return avec_client([&](ClientApi& api) -> asio::awaitable<Resultat<std::string>> {
      auto flux = co_await reprendre_flux(api, "m-1", dernier);
      if (!flux) co_return std::move(flux).erreur();
      // The stream is read to its end while the client is still alive, under a size bound.
      co_return co_await lire_reste(*flux, kTailleJsonMax);
    });
  };
  auto avec = lire("42");
  ASSERT_TRUE(avec.ok()) << forme_complete(avec.erreur());
  EXPECT_EQ(*avec, "data: [DONE]\n\n");
  auto sans = lire(std::nullopt);
  ASSERT_TRUE(sans.ok());
  auto vues = hote.requetes("GET", "/api/v1/chat/resume/m-1");
  ASSERT_EQ(vues.size(), 2u);
  EXPECT_EQ(vues[0].en_tete("Last-Event-ID"), "42");
  // With no event to resume from, the header must be absent altogether, not sent empty.
  EXPECT_EQ(vues[1].en_tete("Last-Event-ID"), std::nullopt);

  // A control character would start a header of its own: never sent, and
  // the call fails as a transport failure does.
  for (const std::string& mauvais : {std::string("1\r\nX-Injecte: oui"), std::string("1\0", 2), std::string("a\x7f")}) {
    // The NUL case is built with an explicit length of 2, as the plain constructor would stop at
    // the NUL and leave a valid "1".
    auto r = lire(mauvais);
    ASSERT_FALSE(r.ok());
    ASSERT_NE(cause_connexion(r.erreur()), nullptr);
    EXPECT_EQ(cause_connexion(r.erreur())->genre, GenreConnexion::Injoignable);
    EXPECT_EQ(code_de_sortie(r.erreur()), 4);
  }
  // Still the two requests from before: none of the three refused values reached the host. The
  // journal is then searched whole, in case one had arrived under another route.
  EXPECT_EQ(hote.requetes("GET", "/api/v1/chat/resume/m-1").size(), 2u);
  for (const auto& v : hote.journal()) EXPECT_EQ(v.en_tete("X-Injecte"), std::nullopt);
}

TEST_F(AppelsAuthentifies, IdentifiantsNeRemontentPasLesRoutes) {
  // `appel_authentifie` takes a function from token to request, not a ready request, so that it
  // can build the request again with a new token after a refresh.
  auto r = avec_client([](ClientApi& api) {
    return appel_authentifie(api, [&api](const std::string& j) { return requete_stop(api, "../../me", j); });
  });
  auto s = avec_client([](ClientApi& api) {
    return appel_authentifie(api, [&api](const std::string& j) { return requete_fermer_session(api, "..", j); },
                             Controle::Session);
  });
  // Both land on unknown routes of the host, never on another route.
  EXPECT_EQ(type_erreur(r), "simple");
  // Both calls get a 404; only the one made with `Controle::Session` reads it as remote control
  // being absent.
  EXPECT_EQ(type_erreur(s), "Absente");
  // Left unescaped, ../../me under /api/v1/chat/stop/ would resolve to /api/v1/me. The exact
  // targets below show that the escapes reach the host undecoded.
  EXPECT_TRUE(hote.requetes("GET", "/api/v1/me").empty());
  auto journal = hote.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].methode, "POST");
  EXPECT_EQ(journal[0].cible, "/api/v1/chat/stop/..%2F..%2Fme");
  EXPECT_EQ(journal[1].methode, "DELETE");
  EXPECT_EQ(journal[1].cible, "/api/v1/code/sessions/%2E%2E");
}

TEST_F(AppelsAuthentifies, JetonJamaisEnvoyeAUnAutreHoteApresRedirection) {
  HoteFactice autre;
  hote.fixer("GET", "/api/v1/me",
             ReponseFactice{302, "", "", {{"Location", autre.url("/api/v1/me")}}});
  auto p = lire_profil();
  EXPECT_FALSE(p.ok());
  auto vues = autre.requetes("GET", "/api/v1/me");
  // Shows that the redirect was followed. With an empty list the loop below would pass without
  // checking anything.
  ASSERT_FALSE(vues.empty());
  for (const auto& v : vues) EXPECT_EQ(v.en_tete("Authorization"), std::nullopt);
  // The host itself saw the token, as it should.
  EXPECT_EQ(hote.requetes("GET", "/api/v1/me").at(0).en_tete("Authorization"), "Bearer " + jetons.acces);
}

TEST_F(AppelsAuthentifies, CopiesPartagentLesIdentifiants) {
  // Already expired, so the first call must refresh before it sends its request.
  id.expire_a = 0;
  auto r = executer_async([&]() -> asio::awaitable<std::pair<Resultat<Profil>, Resultat<Profil>>> {
    auto ex = co_await asio::this_coro::executor;
    auto api = client_sur(ex, hote, id);
    auto copie = cloner_client_api(api);
    // The copy goes first and refreshes; the original, used after it, must find the new token in
    // the shared credentials. Had each its own, there would be two refreshes, and the two requests
    // would carry different tokens.
    auto a = co_await profil(copie);
    auto b = co_await profil(api);
    co_return std::pair{std::move(a), std::move(b)};
  });
  ASSERT_TRUE(r.first.ok() && r.second.ok());
  EXPECT_EQ(hote.requetes("POST", "/oauth/token").size(), 1u);
  auto me = hote.requetes("GET", "/api/v1/me");
  ASSERT_EQ(me.size(), 2u);
  EXPECT_EQ(me[0].en_tete("Authorization"), me[1].en_tete("Authorization"));
}

// ---- Opening ----

struct Ouverture : DossiersTemporaires {
  HoteFactice hote;

  /// The host and API base of the opened client: the client itself holds
  /// a lock bound to the test's runtime and must not outlive it.
  Resultat<std::pair<std::string, std::string>> ouvrir() {
    return executer_async([&]() -> asio::awaitable<Resultat<std::pair<std::string, std::string>>> {
      auto ex = co_await asio::this_coro::executor;
      auto api = co_await ouvrir_api(client_http(ex));
      if (!api) co_return std::move(api).erreur();
      co_return std::pair{api->hote, api->decouverte.api};
    });
  }
  void connecter(const std::string& base) {
    auto j = hote.emettre_jetons();
    // The tokens come from the fake host even when `base` is some other address. A failed ASSERT
    // here only leaves this helper, not the test that called it.
    ASSERT_TRUE(ecrire_identifiants({base, j.acces, j.rafraichissement, secondes_depuis_1970() + 3600}).ok());
  }
};

TEST_F(Ouverture, SansIdentifiants) {
  auto r = ouvrir();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(forme_complete(r.erreur()), "pas connecté : lancer `nuvexo login <hôte>`");
  EXPECT_EQ(code_de_sortie(r.erreur()), 3);
  // The missing login is found locally, before any request goes out.
  EXPECT_TRUE(hote.journal().empty());
}

TEST_F(Ouverture, VersionMinimale) {
  connecter(hote.base());
  struct Cas {
    std::optional<std::string> minimum;
    bool accepte;
  };
  // The client is at 0.1.8, and a minimum equal to it is accepted. Numbers are compared field by
  // field from the left: 0.0.99 is lower despite its 99. Surrounding spaces are ignored, but
  // "v0.2.0" and "0.2" are not three plain numbers and so set no minimum, although both would
  // otherwise refuse this client.
  const Cas cas[] = {
      {"0.2.0", false}, {"0.1.9", false}, {"1.0.0", false}, {" 0.2.0 ", false}, {"0.1.8", true},
      {"0.1.7", true},  {"0.0.99", true}, {"v0.2.0", true}, {"0.2", true},      {std::nullopt, true},
  };
  for (const auto& c : cas) {
    hote.regler([&](ReglagesHote& g) { g.version_min_cli = c.minimum; });
    auto r = ouvrir();
    const std::string nom = c.minimum.value_or("absent");
    ASSERT_EQ(r.ok(), c.accepte) << nom;
    if (r) {
      EXPECT_EQ(r->first, hote.base()) << nom;
      EXPECT_EQ(r->second, hote.api()) << nom;
    } else {
      // The minimum is quoted as the server sent it, spaces included. Reading `*c.minimum` is
      // allowed here because the case with no minimum is expected to be accepted, and the ASSERT
      // above ends the test if it is not.
      EXPECT_EQ(forme_complete(r.erreur()), "cette version du CLI (0.1.8) est trop ancienne pour ce serveur (minimum " +
                                                *c.minimum + ") : lancer `nuvexo update`")
          << nom;
      EXPECT_EQ(code_de_sortie(r.erreur()), 1) << nom;
    }
  }
}

TEST_F(Ouverture, DecouverteEchoueeInjoignable) {
  // A closed port, and a name that no lookup resolves.
  for (const std::string& adresse : {HoteFactice::adresse_fermee(), std::string("http://nowhere.invalid")}) {
    connecter(adresse);
    auto r = ouvrir();
    ASSERT_FALSE(r.ok()) << adresse;
    EXPECT_EQ(forme_complete(r.erreur()), adresse.substr(7) + " est injoignable (réseau, VPN ?)");
    EXPECT_EQ(code_de_sortie(r.erreur()), 4) << adresse;
  }

  connecter(hote.base());
  // The host answers with valid JSON of the wrong shape, an array instead of an object. The error
  // says what could not be read, yet the exit code is still 4, as for a host that does not answer.
  hote.programmer("GET", "/api/v1/cli/configuration", {ReponseFactice{200, "[]", "application/json"}});
  auto r = ouvrir();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().chaine.size(), 1u);  // the chain is flattened into the message
  EXPECT_EQ(forme_complete(r.erreur()),
            "réponse de découverte illisible: décodage du corps de la réponse impossible: "
            "invalid length 0, expected struct Decouverte with 5 elements à la ligne 1, colonne 2");
  EXPECT_EQ(code_de_sortie(r.erreur()), 4);
}
