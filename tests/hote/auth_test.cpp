// Discovery, stored credentials, token answers and the refresh, against
// real temporary folders and the fake company host.
#include "hote/auth.hpp"
#include "commun/client_factice.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "hote/api.hpp"
#include "commun/asynchrone.hpp"
#include "local/config.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "commun/hote_factice.hpp"
#include "base/jsonlocal.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Runs the discovery coroutine to its end, so the tests below can stay plain synchronous code. The
// lambda captures the address by reference, which holds because executer_async hands back the
// finished result before this function returns. The HTTP client is built inside the coroutine
// because it needs the executor running it.
Resultat<Decouverte> decouvrir_sur(const std::string& hote) {
  return executer_async([&]() -> asio::awaitable<Resultat<Decouverte>> {
    auto ex = co_await asio::this_coro::executor;
    co_return co_await decouvrir(hote, client_http(ex));
  });
}

// With a start position of 0, rfind can match only at the very beginning, so this is a prefix test
// that does not search the rest of the text. An empty prefix matches any text.
bool commence_par(const std::string& texte, const std::string& debut) { return texte.rfind(debut, 0) == 0; }

/// A client on the fake host with the given credentials, without going
/// through the credentials file.
ClientApi client_sur(asio::any_io_executor ex, const HoteFactice& hote, Identifiants id) {
  // The endpoints come straight from the fake host, so no discovery request is made and the host's
  // journal holds just what the test itself triggers. The last member is the minimum version,
  // absent here.
  Decouverte d{"nuvexo-cli", hote.url("/oauth/device"), hote.url("/oauth/token"), hote.api(), std::nullopt};
  // The credentials sit behind a shared pointer together with the executor, and the tests read
  // them back through `api.identifiants->valeur` after a call to see what the refresh left in
  // memory.
  return ClientApi{hote.base(), d, client_http(ex), std::make_shared<IdentifiantsPartages>(ex, std::move(id))};
}

}  // namespace

TEST(Decouverte, LectureDuCorps) {
  const Decouverte complete{"cli", "https://h/device", "https://h/token", "https://h/api", "0.1.0"};
  const Decouverte sans_minimum{"cli", "https://h/device", "https://h/token", "https://h/api", std::nullopt};
  struct Cas {
    std::string nom;
    std::string corps;
    // A value means the body must be read and match field by field; nullopt means the read must
    // fail with the message below.
    std::optional<Decouverte> attendu;
    std::string message;  // start of the reader's message, before its position
  };
  // The four required keys without the surrounding braces, so that a case can add keys after them
  // or put text around the object.
  const std::string quatre = R"("client_id":"cli","device_authorization_endpoint":"https://h/device",)"
                             R"("token_endpoint":"https://h/token","api":"https://h/api")";
  // The object form may omit `version_min_cli` or give it as null, and skips unknown keys even
  // when they repeat or hold repeated keys. A known key given twice is refused. The array form
  // takes the values by position and needs exactly five: four or six fail on the length, so the
  // missing minimum has to be written as null. When both `client_id` and `api` are missing, the
  // first one is reported.
  const Cas cas[] = {
      {"complète", "{" + quatre + R"(,"version_min_cli":"0.1.0"})", complete, ""},
      {"sans minimum", "{" + quatre + "}", sans_minimum, ""},
      {"minimum null", "{" + quatre + R"(,"version_min_cli":null})", sans_minimum, ""},
      {"clés en plus", "{" + quatre + R"(,"autre":{"a":[1]},"n":4.5})", sans_minimum, ""},
      {"clé en plus répétée", "{" + quatre + R"(,"autre":1,"autre":{"b":2,"b":3}})", sans_minimum, ""},
      {"blancs autour", " \n{" + quatre + "}\r\n", sans_minimum, ""},
      {"tableau", R"(["cli","https://h/device","https://h/token","https://h/api",null])", sans_minimum, ""},
      {"sans api", R"({"client_id":"cli","device_authorization_endpoint":"d","token_endpoint":"t"})", std::nullopt,
       "missing field `api`"},
      {"sans client_id ni api", R"({"device_authorization_endpoint":"d","token_endpoint":"t"})", std::nullopt,
       "missing field `client_id`"},
      {"token_endpoint deux fois", "{" + quatre + R"(,"token_endpoint":"x"})", std::nullopt,
       "duplicate field `token_endpoint`"},
      {"tableau de quatre", R"(["cli","d","t","a"])", std::nullopt,
       "invalid length 4, expected struct Decouverte with 5 elements"},
      {"tableau de six", R"(["cli","d","t","a",null,1])", std::nullopt,
       "invalid length 6, expected struct Decouverte with 5 elements"},
      {"api nombre", R"({"client_id":"cli","device_authorization_endpoint":"d","token_endpoint":"t","api":3})",
       std::nullopt, "type invalide : entier `3`, chaîne attendue"},
      {"minimum nombre", "{" + quatre + R"(,"version_min_cli":2})", std::nullopt, "type invalide"},
      {"vide", "", std::nullopt, "fin de texte inattendue"},
      {"texte après", "{" + quatre + "} x", std::nullopt, "caractères en trop après la valeur"},
  };
  for (const auto& c : cas) {
    auto r = decouverte_depuis_json(c.corps);
    if (c.attendu) {
      // A fatal assertion, because the lines after it dereference the result, which holds no value
      // on failure.
      ASSERT_TRUE(r.ok()) << c.nom << " : " << forme_complete(r.erreur());
      EXPECT_EQ(r->client_id, c.attendu->client_id) << c.nom;
      EXPECT_EQ(r->device_authorization_endpoint, c.attendu->device_authorization_endpoint) << c.nom;
      EXPECT_EQ(r->token_endpoint, c.attendu->token_endpoint) << c.nom;
      EXPECT_EQ(r->api, c.attendu->api) << c.nom;
      EXPECT_EQ(r->version_min_cli, c.attendu->version_min_cli) << c.nom;
    } else {
      ASSERT_FALSE(r.ok()) << c.nom;
      EXPECT_TRUE(commence_par(forme_complete(r.erreur()), c.message + " à la ligne 1, colonne") ||
                  commence_par(forme_complete(r.erreur()), c.message))
          << c.nom << " : " << forme_complete(r.erreur());
      // Whatever the kind of failure, the message must give a position, even for the empty body,
      // where the text ends at once.
      EXPECT_NE(forme_complete(r.erreur()).find(" à la ligne "), std::string::npos) << c.nom;
    }
  }
}

// The wording is chosen from the text of the failure chain alone, without a network. The cases put
// the telling word in the first or the second entry and vary its letter case, so the whole chain
// has to be looked at. With no sign of a certificate problem, the host is reported as unreachable.
TEST(Decouverte, MessagesDeTransport) {
  struct Cas {
    std::string hote;
    std::vector<std::string> chaine;  // the transport failure
    std::string attendu;
  };
  const Cas cas[] = {
      {"https://nuvexo.exemple.fr", {"Couldn't resolve host name", "Could not resolve host: nuvexo.exemple.fr"},
       "nuvexo.exemple.fr est injoignable (réseau, VPN ?)"},
      {"http://127.0.0.1:8080", {"Couldn't connect to server"}, "127.0.0.1:8080 est injoignable (réseau, VPN ?)"},
      {"https://h", {"Timeout was reached"}, "h est injoignable (réseau, VPN ?)"},
      {"https://h",
       {"SSL peer certificate or SSH remote key was not OK", "SSL certificate problem: self-signed certificate"},
       "certificat refusé pour h"},
      {"https://h", {"erreur TLS", "UnknownIssuer"}, "certificat refusé pour h"},
      {"https://h", {"TLS: INVALID PEER certificate"}, "certificat refusé pour h"},
      {"https://h", {"échec", "Certificat révoqué"}, "certificat refusé pour h"},
      // A certificate word in a quoted address still counts.
      {"https://h", {"Couldn't connect", "Failed to connect to https://certificate.exemple/"},
       "certificat refusé pour h"},
      {"h-sans-schema", {"échec"}, "h-sans-schema est injoignable (réseau, VPN ?)"},
  };
  for (const auto& c : cas) {
    // The failure carries only its chain of texts and no typed cause, so the message can depend on
    // nothing else.
    Echec e{c.chaine, {}};
    EXPECT_EQ(message_transport_decouverte(c.hote, e), c.attendu) << c.chaine.back();
  }
}

TEST(Decouverte, ReponsesDeLHote) {
  HoteFactice hote;
  const std::string affiche = hote.base().substr(7);
  // Expected for both 404 and 401: either answer is taken to mean that the host does not offer the
  // command line tool. Other error statuses, such as 403 and 502 below, keep their number in the
  // message.
  const std::string pas_de_cli =
      "Ce serveur ne propose pas encore le CLI Nuvexo (fonction pas activée ou mise à jour en cours). "
      "Vérifie l'adresse : " +
      affiche + ".";
  struct Cas {
    std::string nom;
    std::optional<ReponseFactice> reponse;  // none: the host's own answer
    std::string message;                     // empty: success
  };
  // The columns can be checked by hand. An empty body ends at column 1. `{"client_id":` is 13
  // characters long, so its end is met at column 14. The compact object without `api` is 74
  // characters long, and the missing field is noticed at its closing brace, hence column 74.
  // Changing a key or value in that case moves the number.
  const Cas cas[] = {
      {"réponse normale", std::nullopt, ""},
      {"404", reponse_json(404, {{"detail", "x"}}), pas_de_cli},
      {"401", ReponseFactice{401, "", ""}, pas_de_cli},
      {"403", ReponseFactice{403, "<html>interdit</html>", "text/html"},
       affiche + " a répondu une erreur inattendue (HTTP 403)."},
      {"502", ReponseFactice{502, "", ""}, affiche + " a répondu une erreur inattendue (HTTP 502)."},
      {"corps vide", ReponseFactice{200, "", "application/json"},
       "réponse de découverte illisible: décodage du corps de la réponse impossible: "
       "fin de texte inattendue à la ligne 1, colonne 1"},
      {"sans api", reponse_json(200, {{"client_id", "c"}, {"device_authorization_endpoint", "d"}, {"token_endpoint", "t"}}),
       "réponse de découverte illisible: décodage du corps de la réponse impossible: missing field `api` à la ligne 1, "
       "colonne 74"},
      {"JSON mal formé", ReponseFactice{200, "{\"client_id\":", "application/json"},
       "réponse de découverte illisible: décodage du corps de la réponse impossible: "
       "fin de texte inattendue à la ligne 1, colonne 14"},
  };
  for (const auto& c : cas) {
    // One answer is queued for the one request the case makes. With none queued the host gives its
    // normal configuration, which is what the first case relies on.
    if (c.reponse) hote.programmer("GET", "/api/v1/cli/configuration", {*c.reponse});
    auto r = decouvrir_sur(hote.base());
    if (c.message.empty()) {
      ASSERT_TRUE(r.ok()) << c.nom << " : " << forme_complete(r.erreur());
      EXPECT_EQ(r->client_id, "nuvexo-cli");
      EXPECT_EQ(r->token_endpoint, hote.url("/oauth/token"));
      EXPECT_EQ(r->api, hote.api());
      EXPECT_EQ(r->version_min_cli, std::nullopt);
    } else {
      ASSERT_FALSE(r.ok()) << c.nom;
      EXPECT_EQ(forme_complete(r.erreur()), c.message) << c.nom;
      // Discovery failures carry no typed cause: everything the user gets is in the message.
      EXPECT_TRUE(std::holds_alternative<std::monostate>(r.erreur().cause)) << c.nom;
    }
  }
  // The journal covers the whole table. One request per case means that an error status or an
  // unreadable body does not lead to a second try.
  auto vues = hote.requetes("GET", "/api/v1/cli/configuration");
  ASSERT_EQ(vues.size(), std::size(cas));
  for (const auto& v : vues) {
    // Discovery comes before any login, so there is no token to send, and the request must not
    // carry one.
    EXPECT_EQ(v.en_tete("Authorization"), std::nullopt);
    // The expected text includes the program's version number, so it has to change along with it.
    EXPECT_EQ(v.en_tete("User-Agent"), "nuvexo-cli/0.1.8");
    EXPECT_EQ(v.corps, "");
  }

  // Nothing answers at this address, so the real transport error goes through the same wording as
  // in the table of transport messages.
  const std::string fermee = HoteFactice::adresse_fermee();
  auto r = decouvrir_sur(fermee);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(forme_complete(r.erreur()), fermee.substr(7) + " est injoignable (réseau, VPN ?)");
}

TEST(Identifiants, HoteAffiche) {
  struct Cas {
    std::string entree, attendu;
  };
  const Cas cas[] = {{"https://h.exemple", "h.exemple"},
                     {"http://127.0.0.1:8080", "127.0.0.1:8080"},
                     {"h.exemple", "h.exemple"},
                     {"a://b://c", "b://c"}};
  for (const auto& c : cas) EXPECT_EQ(hote_affiche(c.entree), c.attendu) << c.entree;
}

struct IdentifiantsFichier : DossiersTemporaires {
  // The path is spelled out here rather than asked of the code under test, so a change of location
  // shows up as a failure.
  fs::path fichier() const { return racine / "config" / "nuvexo" / "identifiants.json"; }
};

TEST_F(IdentifiantsFichier, EcritPriveEtRelu) {
#ifdef _WIN32
  // The skip returns from the test body: on Windows the lines below are still compiled but do not
  // run.
  GTEST_SKIP() << "droits POSIX des fichiers : couvert par les tests Linux";
#endif
  const Identifiants id{"https://nuvexo.exemple.fr", "acces", "rafraichi", 1700000000};
  ASSERT_TRUE(ecrire_identifiants(id).ok());
  // The file is compared byte for byte: two spaces of indentation, this key order, the expiry as a
  // bare number and no newline at the end.
  EXPECT_EQ(lire(fichier()),
            "{\n  \"hote\": \"https://nuvexo.exemple.fr\",\n  \"access_token\": \"acces\",\n"
            "  \"refresh_token\": \"rafraichi\",\n  \"expire_a\": 1700000000\n}");
  // Equality on the whole permission mask, so one extra bit for the group or others fails the
  // test: 0600 for the file, and 0700 for its folder on the next line.
  EXPECT_EQ(fs::status(fichier()).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(fichier().parent_path()).permissions() & fs::perms::mask, fs::perms::owner_all);
  // Reading gives back an equal value, which ties the writer and the reader to the same format.
  EXPECT_EQ(lire_identifiants(), id);
}

// The reader has no error result: a missing, damaged or incomplete file gives nullopt, exactly as
// if nobody had logged in.
TEST_F(IdentifiantsFichier, FichiersInutilisablesValentAbsence) {
  EXPECT_EQ(lire_identifiants(), std::nullopt);  // no file
  struct Cas {
    std::string nom, contenu;
    bool lisible;
  };
  // Key order and unknown keys do not matter, but the four keys must each be there once with the
  // right type. The expiry is unsigned, so -5 is refused, as is the text "5". Byte 0xFF cannot
  // occur in UTF-8, and one such byte makes the whole file unusable even though the structure
  // around it is sound.
  const Cas cas[] = {
      {"complet", R"({"hote":"h","access_token":"a","refresh_token":"r","expire_a":5})", true},
      {"clés dans le désordre et en plus", R"({"expire_a":5,"x":[1],"refresh_token":"r","access_token":"a","hote":"h"})",
       true},
      {"expire_a texte", R"({"hote":"h","access_token":"a","refresh_token":"r","expire_a":"5"})", false},
      {"expire_a négatif", R"({"hote":"h","access_token":"a","refresh_token":"r","expire_a":-5})", false},
      {"sans refresh_token", R"({"hote":"h","access_token":"a","expire_a":5})", false},
      {"clé deux fois", R"({"hote":"h","hote":"h","access_token":"a","refresh_token":"r","expire_a":5})", false},
      {"texte après", R"({"hote":"h","access_token":"a","refresh_token":"r","expire_a":5} x)", false},
      {"pas UTF-8", "{\"hote\":\"h\xFF\",\"access_token\":\"a\",\"refresh_token\":\"r\",\"expire_a\":5}", false},
      {"vide", "", false},
  };
  for (const auto& c : cas) {
    // The same path is rewritten for each case, so the reader meets only the current content.
    ecrire(fichier(), c.contenu);
    auto id = lire_identifiants();
    EXPECT_EQ(id.has_value(), c.lisible) << c.nom;
    if (id) {
      // The extra parentheses keep the preprocessor from splitting the braced list at its commas
      // into several macro arguments.
      EXPECT_EQ(*id, (Identifiants{"h", "a", "r", 5})) << c.nom;
    }
  }
}

TEST_F(IdentifiantsFichier, SansDossierDeConfiguration) {
  // With no configuration folder to be found, the two directions differ: reading counts as
  // absence, while writing must report an error, since the caller would otherwise believe the
  // credentials were kept.
  sans_dossiers();
  EXPECT_EQ(lire_identifiants(), std::nullopt);
  auto r = ecrire_identifiants({"h", "a", "r", 1});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(forme_complete(r.erreur()), "répertoire de configuration introuvable");
}

TEST(Jetons, Lecture) {
  struct Cas {
    std::string nom;
    // The reader takes JSON that is already parsed, so these cases are about keys and types, not
    // syntax.
    json valeur;
    bool lisible;
    std::optional<std::string> refresh;
    std::optional<std::uint64_t> expires_in;
  };
  // Only `access_token` is required. A null `refresh_token` or `expires_in` counts as missing,
  // whereas a null in place of the whole object is refused. The duration is unsigned, so -1 makes
  // the entire answer unreadable instead of being ignored.
  const Cas cas[] = {
      {"complet", {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 10}, {"token_type", "Bearer"}}, true, "r", 10},
      {"accès seul", {{"access_token", "a"}}, true, std::nullopt, std::nullopt},
      {"nulls", {{"access_token", "a"}, {"refresh_token", nullptr}, {"expires_in", nullptr}}, true, std::nullopt, std::nullopt},
      {"null", nullptr, false, {}, {}},
      {"sans accès", {{"refresh_token", "r"}}, false, {}, {}},
      {"accès nombre", {{"access_token", 1}}, false, {}, {}},
      {"durée négative", {{"access_token", "a"}, {"expires_in", -1}}, false, {}, {}},
  };
  for (const auto& c : cas) {
    auto r = lire_jetons(c.valeur);
    ASSERT_EQ(r.ok(), c.lisible) << c.nom;
    // A refused value has nothing left to compare.
    if (!r) continue;
    EXPECT_EQ(r->access_token, "a") << c.nom;
    EXPECT_EQ(r->refresh_token, c.refresh) << c.nom;
    EXPECT_EQ(r->expires_in, c.expires_in) << c.nom;
  }
}

TEST(Jetons, IdentifiantsDepuisJetons) {
  struct Cas {
    std::string nom;
    Jetons jetons;
    // The refresh token held before this answer, used when the answer brings none.
    std::optional<std::string> precedent;
    std::optional<Identifiants> attendu;
  };
  // The expiry is the current time, fixed at 1000, plus the duration: 100 gives 1100, and a
  // missing duration counts as 300 and gives 1300. UINT64_MAX plus 1000 would wrap round to 999, a
  // time already past, so the sum stops at UINT64_MAX. A refresh token in the answer replaces the
  // previous one; with neither, the result is an error because the session could not be renewed
  // later.
  const Cas cas[] = {
      {"tout", {"a", "r2", 100}, "r1", Identifiants{"https://h", "a", "r2", 1100}},
      {"garde l'ancien refresh", {"a", std::nullopt, 100}, "r1", Identifiants{"https://h", "a", "r1", 1100}},
      {"300 s par défaut", {"a", "r2", std::nullopt}, std::nullopt, Identifiants{"https://h", "a", "r2", 1300}},
      {"durée démesurée", {"a", "r2", UINT64_MAX}, std::nullopt, Identifiants{"https://h", "a", "r2", UINT64_MAX}},
      {"aucun refresh", {"a", std::nullopt, 100}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cas) {
    // The current time is an argument, which lets the expected expiries be exact numbers.
    auto r = identifiants_depuis_jetons("https://h", c.jetons, c.precedent, 1000);
    if (c.attendu) {
      ASSERT_TRUE(r.ok()) << c.nom;
      EXPECT_EQ(*r, *c.attendu) << c.nom;
    } else {
      ASSERT_FALSE(r.ok()) << c.nom;
      EXPECT_EQ(forme_complete(r.erreur()),
                "le serveur n'a pas renvoyé de jeton de rafraîchissement (scope offline_access refusé ?)");
    }
  }
}

TEST(Jetons, MargeDeSoixanteSecondes) {
  struct Cas {
    std::uint64_t expire_a, maintenant;
    bool valide;
  };
  // A token counts as valid when strictly more than 60 seconds remain: 1061 at 1000 passes, 1060
  // does not. Two cases guard the unsigned arithmetic. Near the maximum, adding 60 to UINT64_MAX -
  // 10 would wrap to 49 and make a token with 10 seconds left look valid. With 999 at 1000, a
  // plain subtraction would wrap to a huge remainder.
  const Cas cas[] = {
      {1060, 1000, false}, {1061, 1000, true}, {999, 1000, false},  {61, 0, true},
      {60, 0, false},      {0, 0, false},      {UINT64_MAX, UINT64_MAX - 10, false},
  };
  for (const auto& c : cas)
    EXPECT_EQ(jeton_encore_valide(c.expire_a, c.maintenant), c.valide) << c.expire_a << " à " << c.maintenant;
}

TEST(Revocation, Adresse) {
  struct Cas {
    std::string entree, attendu;
  };
  const Cas cas[] = {
      {"https://h/oauth/token", "https://h/oauth/revoke"},
      {"https://h/oauth2/", "https://h/oauth2/revoke"},
      {"https://h/token/", "https://h/token/revoke"},
      {"https://h/tokens", "https://h/tokens/revoke"},
      {"https://h/oauth//", "https://h/oauth/revoke"},
      {"https://h/Token", "https://h/Token/revoke"},
      {"https://h/token", "https://h/revoke"},
      {"", "/revoke"},
  };
  for (const auto& c : cas) EXPECT_EQ(url_revocation(c.entree), c.attendu) << c.entree;
}

TEST(Revocation, RequeteDeFormulaire) {
  // The values are picked for the encoding: a space, a letter outside ASCII, and the two
  // characters that separate form fields.
  auto r = requete_formulaire("https://h/oauth/revoke", {{"client_id", "c 1"}, {"token", "é&="}, {"token_type_hint", "refresh_token"}});
  EXPECT_EQ(r.methode, "POST");
  EXPECT_EQ(r.url, "https://h/oauth/revoke");
  EXPECT_EQ(r.limite, std::chrono::milliseconds(15000));
  // The space becomes `+`, `é` becomes its two UTF-8 bytes `%C3%A9`, and `&` and `=` become `%26`
  // and `%3D` so that they cannot split the field. The pairs keep the order in which they were
  // given.
  EXPECT_EQ(r.corps, "client_id=c+1&token=%C3%A9%26%3D&token_type_hint=refresh_token");
  EXPECT_EQ(valeur_en_tete(r.en_tetes, "Content-Type"), "application/x-www-form-urlencoded");
  // The token travels in the form body, so no authorization header is expected.
  EXPECT_EQ(valeur_en_tete(r.en_tetes, "Authorization"), std::nullopt);
}

// ---- The refresh ----

struct Rafraichissement : DossiersTemporaires {
  // Googletest builds a new fixture for each test, so every test here starts with its own host and
  // an empty request journal.
  HoteFactice hote;
  fs::path fichier() const { return racine / "config" / "nuvexo" / "identifiants.json"; }

  /// Runs `jeton_valide` on a client holding `id`; returns its result and
  /// the credentials in memory afterwards.
  std::pair<Resultat<std::string>, Identifiants> jeton(Identifiants id, bool forcer) {
    return executer_async([&]() -> asio::awaitable<std::pair<Resultat<std::string>, Identifiants>> {
      auto ex = co_await asio::this_coro::executor;
      // The credentials are copied into the client, since `id` is read again below for the refused
      // token.
      auto api = client_sur(ex, hote, id);
      // Named first: g++ 12 frees twice a temporary built by a conditional
      // expression inside co_await.
      std::optional<std::string> refuse;
      // Forcing means presenting the token in memory as one the host has just refused. Left empty,
      // only the expiry decides.
      if (forcer) refuse = id.access_token;
      auto r = co_await jeton_valide(api, refuse);
      // The credentials are copied out while the client still exists; it goes away with the
      // coroutine.
      co_return std::pair{std::move(r), api.identifiants->valeur};
    });
  }
};

TEST_F(Rafraichissement, JetonValideSansRequete) {
  auto j = hote.emettre_jetons();
  // An hour remains, far beyond the 60 second margin, so neither the host nor the file has any
  // reason to be touched.
  const Identifiants id{hote.base(), j.acces, j.rafraichissement, secondes_depuis_1970() + 3600};
  auto [r, apres] = jeton(id, false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, j.acces);
  EXPECT_EQ(apres, id);
  EXPECT_TRUE(hote.journal().empty());
  EXPECT_FALSE(fs::exists(fichier()));
}

TEST_F(Rafraichissement, JetonExpireRafraichiEtEnregistre) {
  auto j = hote.emettre_jetons();
  // Thirty seconds remain: the token has not expired yet, but it is inside the margin and must be
  // renewed.
  const Identifiants id{hote.base(), j.acces, j.rafraichissement, secondes_depuis_1970() + 30};
  // Taken before the call, so that the new expiry can be bounded on both sides: the clock may move
  // on while the refresh runs, and an exact comparison would fail at times.
  const auto avant = secondes_depuis_1970();
  auto [r, apres] = jeton(id, false);
  ASSERT_TRUE(r.ok()) << forme_complete(r.erreur());
  auto refresh = hote.requetes("POST", "/oauth/token");
  ASSERT_EQ(refresh.size(), 1u);
  // The whole form is compared, so a field added, dropped or moved fails the test. The client
  // identifier is the one from the discovery data.
  EXPECT_EQ(refresh[0].champs, (PairesTexte{{"grant_type", "refresh_token"},
                                            {"refresh_token", j.rafraichissement},
                                            {"client_id", "nuvexo-cli"}}));
  EXPECT_EQ(refresh[0].en_tete("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(refresh[0].en_tete("Authorization"), std::nullopt);
  EXPECT_EQ(*r, hote.jetons_emis().back());
  EXPECT_NE(*r, j.acces);
  EXPECT_EQ(apres.access_token, *r);
  // The host's answer brings a new refresh token, and it must replace the old one along with the
  // access token.
  EXPECT_NE(apres.refresh_token, j.rafraichissement);
  EXPECT_GE(apres.expire_a, avant + 3600);
  EXPECT_LE(apres.expire_a, secondes_depuis_1970() + 3600);
  // File and memory must hold the same pair, or the next run would start from stale tokens.
  EXPECT_EQ(lire(fichier()), identifiants_vers_json(apres));
}

TEST_F(Rafraichissement, SoixanteSecondesAvantLExpiration) {
  // At exactly 60 s left the token is refreshed; a few seconds more and it
  // is used as it is (the clock may tick during the call, hence 65).
  struct Cas {
    std::uint64_t reste;
    bool rafraichi;
  };
  for (const Cas c : {Cas{60, true}, Cas{65, false}, Cas{0, true}}) {
    // A host for each case, hiding the fixture's own, so that the request count starts again from
    // zero.
    HoteFactice h;
    auto j = h.emettre_jetons();
    auto [r, apres] = executer_async([&]() -> asio::awaitable<std::pair<Resultat<std::string>, Identifiants>> {
      auto ex = co_await asio::this_coro::executor;
      // The expiry is computed right before the call, which keeps the time lost between the two
      // small compared with the five seconds of slack.
      const Identifiants id{h.base(), j.acces, j.rafraichissement, secondes_depuis_1970() + c.reste};
      auto api = client_sur(ex, h, id);
      auto res = co_await jeton_valide(api, std::nullopt);
      co_return std::pair{std::move(res), api.identifiants->valeur};
    });
    ASSERT_TRUE(r.ok()) << c.reste;
    EXPECT_EQ(h.requetes("POST", "/oauth/token").size(), c.rafraichi ? 1u : 0u) << c.reste;
    // The token comes back unchanged exactly when no refresh was due.
    EXPECT_EQ(*r == j.acces, !c.rafraichi) << c.reste;
  }
}

TEST_F(Rafraichissement, ForceMemeValide) {
  auto j = hote.emettre_jetons();
  // An hour remains, so the expiry alone would let the token through; the refused token passed by
  // `forcer` is what triggers the request.
  auto [r, apres] = jeton({hote.base(), j.acces, j.rafraichissement, secondes_depuis_1970() + 3600}, true);
  ASSERT_TRUE(r.ok());
  EXPECT_NE(*r, j.acces);
  EXPECT_EQ(hote.requetes("POST", "/oauth/token").size(), 1u);
}

TEST_F(Rafraichissement, ReponseSansRefreshNiDuree) {
  hote.programmer("POST", "/oauth/token", {reponse_json(200, {{"access_token", "nouveau"}})});
  const auto avant = secondes_depuis_1970();
  // An expiry of 0 is always past, so the refresh is certain to run. The answer has neither a
  // refresh token nor a duration: the old refresh token is kept and 300 seconds are assumed.
  auto [r, apres] = jeton({hote.base(), "vieux", "garde-moi", 0}, false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(apres.access_token, "nouveau");
  EXPECT_EQ(apres.refresh_token, "garde-moi");
  EXPECT_GE(apres.expire_a, avant + 300);
  EXPECT_LE(apres.expire_a, secondes_depuis_1970() + 300);
}

TEST_F(Rafraichissement, Refus) {
  const std::string base = hote.base();
  struct Cas {
    std::string nom;
    ReponseFactice reponse;
    std::string message;  // full form, or its start when `debut`
    // Whether the error must carry the typed cause that says the user has to log in again.
    bool non_connecte;
    bool debut = false;
  };
  // Of these answers, only the 400 with `invalid_grant` ends the session. The others keep the
  // status in the message with the host's error code, or the word `erreur` when the body is not
  // JSON or the code is not text. A 200 that cannot be read is an error of its own kind.
  const Cas cas[] = {
      {"invalid_grant", reponse_json(400, {{"error", "invalid_grant"}}),
       "session expirée ou révoquée : relancer `nuvexo login " + base + "`", true},
      {"autre code", reponse_json(400, {{"error", "invalid_client"}, {"error_description", "x"}}),
       "rafraîchissement refusé (400 invalid_client)", false},
      {"pas du JSON", ReponseFactice{500, "<html>panne</html>", "text/html"}, "rafraîchissement refusé (500 erreur)",
       false},
      {"code non texte", reponse_json(401, {{"error", 7}}), "rafraîchissement refusé (401 erreur)", false},
      {"200 illisible", ReponseFactice{200, "pas du json", "text/plain"},
       "réponse de rafraîchissement illisible: ", false, true},
      {"200 sans jeton", reponse_json(200, {{"refresh_token", "r"}}),
       "réponse de rafraîchissement illisible: missing field `access_token`", false, true},
  };
  for (const auto& c : cas) {
    hote.programmer("POST", "/oauth/token", {c.reponse});
    const Identifiants id{base, "vieux", "r", 0};
    // The expiry of 0 makes the refresh run in every case. Since all of them fail and nothing is
    // stored, no case can pick up a pair left by the one before.
    auto [r, apres] = jeton(id, false);
    ASSERT_FALSE(r.ok()) << c.nom;
    if (c.debut)
      EXPECT_TRUE(commence_par(forme_complete(r.erreur()), c.message)) << c.nom << " : " << forme_complete(r.erreur());
    else
      EXPECT_EQ(forme_complete(r.erreur()), c.message) << c.nom;
    // The pointer is null when the error has no connection cause, so it is tested before it is
    // read.
    const auto* cause = cause_connexion(r.erreur());
    EXPECT_EQ(cause && cause->genre == GenreConnexion::NonConnecte, c.non_connecte) << c.nom;
    // A failed refresh leaves the credentials in memory as they were, whatever the reason.
    EXPECT_EQ(apres, id) << c.nom;
  }
  EXPECT_FALSE(fs::exists(fichier()));
}

// The token answer's reader knows a few keys: another key given twice is
// skipped like any unknown key; one of its own given twice leaves no way to
// tell which value counts, and the answer is not read.
TEST_F(Rafraichissement, ClesRepeteesDansLaReponse) {
  const std::string base = hote.base();
  struct Cas {
    std::string nom;
    int statut;
    std::string corps;
    std::string attendu;  // the token, or the start of the error
  };
  // With `error` given twice the code is not read, so the message falls back to `erreur` and the
  // session is not declared expired, although the first value was `invalid_grant`.
  const Cas cas[] = {
      {"inconnue répétée", 200, R"({"access_token": "nouveau", "x": 1, "x": {"y": 2, "y": 3}})", "nouveau"},
      {"jeton répété", 200, R"({"access_token": "a", "access_token": "b"})", "réponse de rafraîchissement illisible: "},
      {"refus, inconnue répétée", 400, R"({"error": "invalid_grant", "trace": 1, "trace": 2})",
       "session expirée ou révoquée : relancer `nuvexo login " + base + "`"},
      {"code répété", 400, R"({"error": "invalid_grant", "error": "autre"})", "rafraîchissement refusé (400 erreur)"},
  };
  for (const auto& c : cas) {
    // Each case is a session of its own: a pair stored by an earlier case
    // would be taken as another process's newer one.
    fs::remove(fichier());
    hote.programmer("POST", "/oauth/token", {ReponseFactice{c.statut, c.corps, "application/json"}});
    auto [r, apres] = jeton({base, "vieux", "r", 0}, false);
    // The token or the error text goes into one string, so a single prefix check serves both
    // outcomes.
    const std::string obtenu = r.ok() ? *r : forme_complete(r.erreur());
    EXPECT_TRUE(commence_par(obtenu, c.attendu)) << c.nom << " : " << obtenu;
    // On success the expected text is the full token, so this comparison is exact, unlike the
    // prefix check above.
    EXPECT_EQ(apres.access_token, r.ok() ? c.attendu : "vieux") << c.nom;
  }
}

TEST_F(Rafraichissement, HoteInjoignable) {
  auto [r, apres] = executer_async([&]() -> asio::awaitable<std::pair<Resultat<std::string>, Identifiants>> {
    auto ex = co_await asio::this_coro::executor;
    // Only the token endpoint points to the closed address, because it is the one address a
    // refresh contacts.
    Decouverte d{"c", "", HoteFactice::adresse_fermee() + "/oauth/token", hote.api(), std::nullopt};
    ClientApi api{hote.base(), d, client_http(ex), std::make_shared<IdentifiantsPartages>(ex, Identifiants{"h", "a", "r", 0})};
    auto res = co_await jeton_valide(api, std::nullopt);
    co_return std::pair{std::move(res), api.identifiants->valeur};
  });
  ASSERT_FALSE(r.ok());
  // A fatal check, since the next line indexes the chain. The first entry is the context added by
  // the refresh, and the transport error comes after it.
  ASSERT_GE(r.erreur().chaine.size(), 2u);
  EXPECT_EQ(r.erreur().chaine[0], "rafraîchissement impossible (serveur injoignable)");
  // An unreachable host says nothing about the session, so the error must not carry the cause that
  // sends the user back to the login.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.erreur().cause));
  EXPECT_EQ(apres.access_token, "a");
}

TEST_F(Rafraichissement, DeuxAppelsSimultanesUnSeulRafraichissement) {
  // Slow enough for the second caller to arrive while the first refreshes.
  auto lente = reponse_json(200, {{"access_token", "neuf"}, {"refresh_token", "r2"}, {"expires_in", 3600}});
  lente.delai = 300ms;
  // A single answer is queued, and the count at the end confirms that a single request was sent.
  hote.programmer("POST", "/oauth/token", {lente});
  auto [a, b] = executer_async([&]() -> asio::awaitable<std::pair<Resultat<std::string>, Resultat<std::string>>> {
    using namespace asio::experimental::awaitable_operators;
    auto ex = co_await asio::this_coro::executor;
    auto api = client_sur(ex, hote, Identifiants{hote.base(), "vieux", "r", 0});
    // The second client is a clone and not a new one: both callers must work on the same shared
    // credentials for the second to see what the first obtained.
    auto copie = cloner_client_api(api);
    // The `&&` operator of asio runs both coroutines concurrently and resumes when both are done,
    // giving their results as a tuple in the same order.
    auto deux = co_await (jeton_valide(api, std::nullopt) && jeton_valide(copie, std::nullopt));
    co_return std::pair{std::move(std::get<0>(deux)), std::move(std::get<1>(deux))};
  });
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, "neuf");
  EXPECT_EQ(*b, "neuf");
  EXPECT_EQ(hote.requetes("POST", "/oauth/token").size(), 1u);
}

TEST_F(Rafraichissement, RefusSimultanesUnSeulRafraichissement) {
  // Two sessions whose requests were both refused with the same, still
  // unexpired token: the first refreshes, the second uses its token.
  auto lente = reponse_json(200, {{"access_token", "neuf"}, {"refresh_token", "r2"}, {"expires_in", 3600}});
  lente.delai = 300ms;
  hote.programmer("POST", "/oauth/token", {lente});
  auto [a, b] = executer_async([&]() -> asio::awaitable<std::pair<Resultat<std::string>, Resultat<std::string>>> {
    using namespace asio::experimental::awaitable_operators;
    auto ex = co_await asio::this_coro::executor;
    // An hour remains, so the expiry would not cause a refresh here; only the refused token does.
    auto api = client_sur(ex, hote, Identifiants{hote.base(), "vieux", "r", secondes_depuis_1970() + 3600});
    auto copie = cloner_client_api(api);
    // Both callers name the same refused token. Once the first has stored `neuf`, the token in
    // memory no longer equals the refused one, which tells the second that the renewal has already
    // happened.
    const std::optional<std::string> vieux = "vieux";
    auto deux = co_await (jeton_valide(api, vieux) && jeton_valide(copie, vieux));
    co_return std::pair{std::move(std::get<0>(deux)), std::move(std::get<1>(deux))};
  });
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, "neuf");
  EXPECT_EQ(*b, "neuf");
  // A second request would show that the second caller had renewed a token that was already new.
  EXPECT_EQ(hote.requetes("POST", "/oauth/token").size(), 1u);
}

// Another process refreshed since this one read the file: its pair is used,
// and the old refresh token (which a rotating host now refuses) is never sent.
TEST_F(Rafraichissement, PaireDUnAutreProcessus) {
  auto ancienne = hote.emettre_jetons();
  auto recente = hote.emettre_jetons();
  hote.regler([](ReglagesHote& g) { g.nouveau_refresh = true; });
  const Identifiants dans_le_fichier{hote.base(), recente.acces, recente.rafraichissement, secondes_depuis_1970() + 3600};
  // Stands in for the other process: the file holds the recent pair while the client below starts
  // with the older one in memory.
  ecrire(fichier(), identifiants_vers_json(dans_le_fichier));
  struct Cas {
    std::string nom;
    bool refus;  // the old token was refused by the host (a 401), or merely expired
  };
  for (const Cas& c : {Cas{"expiré", false}, Cas{"refusé", true}}) {
    // The two cases reach the refresh by different routes: an expiry of 0, or an unexpired token
    // presented as refused.
    const Identifiants en_memoire{hote.base(), ancienne.acces, ancienne.rafraichissement,
                                  c.refus ? secondes_depuis_1970() + 3600 : 0};
    auto [r, apres] = jeton(en_memoire, c.refus);
    ASSERT_TRUE(r.ok()) << c.nom << " : " << forme_complete(r.erreur());
    EXPECT_EQ(*r, recente.acces) << c.nom;
    // The pair from the file replaces the one in memory as a whole, expiry included.
    EXPECT_EQ(apres, dans_le_fichier) << c.nom;
  }
  EXPECT_TRUE(hote.requetes("POST", "/oauth/token").empty());

  // A pair stored for another host is not this session's.
  ecrire(fichier(), identifiants_vers_json({"https://autre.exemple", recente.acces, recente.rafraichissement,
                                            secondes_depuis_1970() + 3600}));
  // The refusal makes the outcome tell: had the stored pair been used, the call would have
  // succeeded without a request. The error shows that the pair was passed over and the host was
  // asked.
  hote.programmer("POST", "/oauth/token", {reponse_json(400, {{"error", "invalid_grant"}})});
  auto [r, apres] = jeton({hote.base(), ancienne.acces, ancienne.rafraichissement, 0}, false);
  ASSERT_FALSE(r.ok());
  const auto* cause = cause_connexion(r.erreur());
  EXPECT_TRUE(cause && cause->genre == GenreConnexion::NonConnecte) << forme_complete(r.erreur());
}

TEST_F(Rafraichissement, EcritureImpossibleGardeLesAnciens) {
  // A file where the configuration folder should be: the write fails.
  ecrire(racine / "config" / "nuvexo", "pas un dossier");
  auto j = hote.emettre_jetons();
  // The expiry of 0 sends the call to the host, which answers normally; the trouble comes only
  // when the new pair is to be stored.
  const Identifiants id{hote.base(), j.acces, j.rafraichissement, 0};
  auto [r, apres] = jeton(id, false);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(commence_par(forme_complete(r.erreur()), "creation de ")) << forme_complete(r.erreur());
  // The new pair must reach the file before it replaces the one in memory, so a failed write
  // leaves memory untouched and the caller gets the error instead of a token that was not saved.
  EXPECT_EQ(apres, id);
  // The host was asked once, so the failure comes from the storing step and does not lead to
  // another refresh.
  EXPECT_EQ(hote.requetes("POST", "/oauth/token").size(), 1u);
}
