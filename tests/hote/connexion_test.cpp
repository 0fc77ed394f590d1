// The pieces of the sign-in: the typed address, the device authorization
// answer, the meaning of a token poll, the polling loop against the fake
// host (with a short unit of time), and the address editor.
#include "hote/connexion.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "commun/asynchrone.hpp"
#include "commun/hote_factice.hpp"
#include "base/texte.hpp"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// An empty `debut` matches any text; the table case with no expected error message relies on it.
bool commence_par(const std::string& texte, const std::string& debut) { return texte.rfind(debut, 0) == 0; }

// Throws when the client can't be built, so the test fails there with the cause instead of reading
// an absent value.
ClientHttp client_http(asio::any_io_executor ex) {
  auto c = construire_client_http(std::move(ex), "nuvexo-cli/0.1.8");
  if (!c) throw std::runtime_error(forme_complete(c.erreur()));
  return *c;
}

}  // namespace

TEST(NormaliserHote, Table) {
  const std::string attendu_exemple = std::string(" (attendu : ") + kHoteExemple + ")";
  struct Cas {
    std::string entree;
    std::string attendu;  // the base URL, or the error's text
    bool ok;
  };
  const Cas cas[] = {
      {"  Nuvexo.Exemple.FR/ ", "https://nuvexo.exemple.fr", true},
      {"\u00a0nuvexo.exemple.fr\u3000", "https://nuvexo.exemple.fr", true},
      {"https://H.fr///", "https://h.fr", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", true},
      {"http://Localhost:80/", "http://localhost:80", true},
      {"ÉCOLE.Exemple.fr", "https://école.exemple.fr", true},
      // The slashes go first: what is left has no "://" any more.
      {"https://", "https://https:", true},
      {"HTTPS://h.fr", "schéma non pris en charge : HTTPS", false},
      {"ftp://h.fr", "schéma non pris en charge : ftp", false},
      {"://h.fr", "schéma non pris en charge : ", false},
      {"", "hôte vide", false},
      {"   ", "hôte vide", false},
      {"///", "hôte vide", false},
      {"h.fr/chemin", "hôte invalide : h.fr/chemin" + attendu_exemple, false},
      {" h fr ", "hôte invalide :  h fr " + attendu_exemple, false},
      {"ana@h.fr", "hôte invalide : ana@h.fr" + attendu_exemple, false},
      {"h.fr?x=1", "hôte invalide : h.fr?x=1" + attendu_exemple, false},
      {"h.fr#haut", "hôte invalide : h.fr#haut" + attendu_exemple, false},
      {"https:///h.fr", "hôte invalide : https:///h.fr" + attendu_exemple, false},
  };
  for (const auto& c : cas) {
    auto r = normaliser_hote(c.entree);
    ASSERT_EQ(r.ok(), c.ok) << "[" << c.entree << "]";
    EXPECT_EQ(r ? *r : forme_complete(r.erreur()), c.attendu) << "[" << c.entree << "]";
  }
}

TEST(AutorisationAppareil, Lecture) {
  // The three required members without their braces, so a case can add optional keys or repeat
  // one.
  const std::string trois = R"("device_code":"dc","user_code":"UC","verification_uri":"https://h/activer")";
  struct Cas {
    std::string nom;
    std::string corps;
    std::optional<AutorisationAppareil> attendu;
    std::string message;  // start of the error
  };
  const AutorisationAppareil minimale{"dc", "UC", "https://h/activer", std::nullopt, std::nullopt, std::nullopt};
  const AutorisationAppareil complete{"dc", "UC", "https://h/activer", "https://h/activer?c=UC", 900, 2};
  // An optional key that is null counts as absent, while an empty string is kept as a value. The
  // array form is read by position, in the order device_code, user_code, verification_uri,
  // verification_uri_complete, expires_in, interval; it needs all six places, so five are refused
  // even when the missing one is optional. Unknown keys are ignored, a repeated known key is an
  // error, and -1 doesn't fit the unsigned interval.
  const Cas cas[] = {
      {"trois champs", "{" + trois + "}", minimale, ""},
      {"complète", "{" + trois + R"(,"verification_uri_complete":"https://h/activer?c=UC","expires_in":900,"interval":2})",
       complete, ""},
      {"nulls", "{" + trois + R"(,"verification_uri_complete":null,"expires_in":null,"interval":null})", minimale, ""},
      {"clés en plus", "{" + trois + R"(,"message":"x","autre":[1,{"a":2}]})", minimale, ""},
      {"complète vide", "{" + trois + R"(,"verification_uri_complete":""})",
       AutorisationAppareil{"dc", "UC", "https://h/activer", "", std::nullopt, std::nullopt}, ""},
      {"tableau", R"(["dc","UC","https://h/activer","https://h/activer?c=UC",900,2])", complete, ""},
      {"tableau de nulls", R"(["dc","UC","https://h/activer",null,null,null])", minimale, ""},
      {"sans user_code", R"({"device_code":"dc","verification_uri":"v"})", std::nullopt, "missing field `user_code`"},
      {"rien", "{}", std::nullopt, "missing field `device_code`"},
      {"deux fois", "{" + trois + R"(,"user_code":"X"})", std::nullopt, "duplicate field `user_code`"},
      {"code nombre", R"({"device_code":1,"user_code":"UC","verification_uri":"v"})", std::nullopt, "type invalide"},
      {"intervalle négatif", "{" + trois + R"(,"interval":-1})", std::nullopt, "type invalide"},
      {"tableau de cinq", R"(["dc","UC","v",null,null])", std::nullopt,
       "invalid length 5, expected struct AutorisationAppareil with 6 elements"},
      {"pas du JSON", "<html>", std::nullopt, ""},
  };
  for (const auto& c : cas) {
    auto r = autorisation_depuis_json(c.corps);
    if (c.attendu) {
      ASSERT_TRUE(r.ok()) << c.nom << " : " << forme_complete(r.erreur());
      EXPECT_EQ(r->device_code, c.attendu->device_code) << c.nom;
      EXPECT_EQ(r->user_code, c.attendu->user_code) << c.nom;
      EXPECT_EQ(r->verification_uri, c.attendu->verification_uri) << c.nom;
      EXPECT_EQ(r->verification_uri_complete, c.attendu->verification_uri_complete) << c.nom;
      EXPECT_EQ(r->expires_in, c.attendu->expires_in) << c.nom;
      EXPECT_EQ(r->interval, c.attendu->interval) << c.nom;
    } else {
      ASSERT_FALSE(r.ok()) << c.nom;
      // For "pas du JSON" the expected start is empty: any error passes, whatever the parser's
      // wording.
      EXPECT_TRUE(commence_par(forme_complete(r.erreur()), c.message)) << c.nom << " : " << forme_complete(r.erreur());
    }
  }
}

TEST(IssueSondage, Table) {
  // The expected alternative of the variant that `issue_sondage` returns; a null `corps` in the
  // table stands for a body that isn't JSON.
  enum class Genre { Patienter, Ralentir, Jetons, Echec };
  struct Cas {
    std::string nom;
    int statut;
    json corps;
    Genre genre;
    std::string message;  // of an Echec
  };
  // 200 and 201 are read as tokens and need an access_token. Otherwise the `error` text decides:
  // pending and slow_down keep the loop going, access_denied and expired_token have their own
  // messages, and anything else is the code and description joined by a space and trimmed, so "
  // pas de code " alone gives "pas de code". An `error` that isn't a string, or a body that isn't
  // an object, counts as no text.
  const Cas cas[] = {
      {"jetons", 200, {{"access_token", "a"}, {"refresh_token", "r"}}, Genre::Jetons, ""},
      {"jetons 201", 201, {{"access_token", "a"}}, Genre::Jetons, ""},
      {"200 sans access_token", 200, {{"refresh_token", "r"}}, Genre::Echec,
       "connexion impossible : réponse de jetons illisible"},
      {"200 illisible", 200, nullptr, Genre::Echec, "connexion impossible : réponse de jetons illisible"},
      {"en attente", 400, {{"error", "authorization_pending"}}, Genre::Patienter, ""},
      {"ralentir", 400, {{"error", "slow_down"}, {"error_description", "trop vite"}}, Genre::Ralentir, ""},
      {"refusé", 400, {{"error", "access_denied"}}, Genre::Echec, "connexion refusée dans le navigateur"},
      {"expiré", 400, {{"error", "expired_token"}}, Genre::Echec, "le code a expiré : relancer `nuvexo login`"},
      {"client inconnu", 401, {{"error", "invalid_client"}, {"error_description", "client inconnu"}}, Genre::Echec,
       "connexion impossible : invalid_client client inconnu"},
      {"code seul", 400, {{"error", "invalid_grant"}}, Genre::Echec, "connexion impossible : invalid_grant"},
      {"description seule", 400, {{"error_description", " pas de code "}}, Genre::Echec,
       "connexion impossible : pas de code"},
      {"500 sans JSON", 500, nullptr, Genre::Echec, "connexion impossible : "},
      {"code non texte", 400, {{"error", 3}}, Genre::Echec, "connexion impossible : "},
      {"pas un objet", 400, json::array({"authorization_pending"}), Genre::Echec, "connexion impossible : "},
      // The host's text reaches the terminal: its escapes are shown.
      {"contrôles", 400, {{"error", "x\x1b[2J"}}, Genre::Echec, "connexion impossible : x\u241b[2J"},
  };
  for (const auto& c : cas) {
    auto issue = issue_sondage(c.statut, c.corps);
    switch (c.genre) {
      case Genre::Patienter: EXPECT_TRUE(std::holds_alternative<Patienter>(issue)) << c.nom; break;
      case Genre::Ralentir: EXPECT_TRUE(std::holds_alternative<Ralentir>(issue)) << c.nom; break;
      case Genre::Jetons:
        ASSERT_TRUE(std::holds_alternative<Jetons>(issue)) << c.nom;
        EXPECT_EQ(std::get<Jetons>(issue).access_token, "a") << c.nom;
        break;
      case Genre::Echec:
        ASSERT_TRUE(std::holds_alternative<Echec>(issue)) << c.nom;
        EXPECT_EQ(forme_complete(std::get<Echec>(issue)), c.message) << c.nom;
        break;
    }
  }
}

// ---- The polling loop, against the fake host ----

namespace {

constexpr std::size_t kCorpsTest = 1024 * 1024;

/// The loop's clock in the tests: it moves only when the loop waits, by
/// exactly the wait, so each poll lands on its second whatever the time a
/// request takes on a loaded machine.
struct HorlogeFactice {
  // Atomic because the loop advances it while the token route's handler reads it from the server's
  // side.
  std::atomic<std::int64_t> ms{0};
  std::chrono::milliseconds maintenant() const { return std::chrono::milliseconds(ms.load()); }
  // Both functions capture `this`, so the object must outlive the loop that uses them.
  HorlogeSondage horloge() {
    return {[this] { return std::chrono::steady_clock::time_point(maintenant()); },
            [this](std::chrono::milliseconds d) -> asio::awaitable<void> {
              // The wait returns at once after moving the clock, so the 60 second case costs no
              // real time.
              ms += d.count();
              co_return;
            }};
  }
};

/// A device code asked of the fake host, as the sign-in would.
struct Sondage {
  // `hote` must be declared before `decouverte`: members are initialised in declaration order, and
  // `decouverte` takes its addresses from the host.
  HoteFactice hote;
  Decouverte decouverte{"nuvexo-cli", hote.url("/oauth/device"), hote.url("/oauth/token"), hote.api(), std::nullopt};
  HorlogeFactice temps;
  std::vector<std::chrono::milliseconds> instants;  // of the token polls, on `temps`
  std::mutex m;

  // Sets the interval and lifetime the host will announce, sends it a real device request, and
  // reads the answer with `autorisation_depuis_json`. An interval of `std::nullopt` is how a test
  // gets an answer without one. Failures throw, so a broken setup isn't taken for a result of the
  // loop.
  AutorisationAppareil autorisation(std::optional<std::uint64_t> intervalle, std::optional<std::uint64_t> expiration) {
    // The fake host's own device route gives a code that its token route knows.
    hote.regler([&](ReglagesHote& g) {
      g.intervalle = intervalle;
      g.expiration_code = expiration;
    });
    const PairesTexte champs = {{"client_id", "nuvexo-cli"}};
    RequeteHttp requete = requete_formulaire(hote.url("/oauth/device"), champs);
    auto r = executer_async([&]() -> asio::awaitable<Resultat<ReponseHttp>> {
      co_return co_await envoyer_requete(client_http(co_await asio::this_coro::executor), requete, kCorpsTest);
    });
    if (!r) throw std::runtime_error(forme_complete(r.erreur()));
    auto a = autorisation_depuis_json(r->corps);
    if (!a) throw std::runtime_error(forme_complete(a.erreur()));
    return *a;
  }

  /// Token polls answered by `repondre` (n counts from 0), their times noted.
  void noter(std::function<json(int n, int& statut)> repondre) {
    hote.route("POST", "/oauth/token", [this, repondre](const RequeteVue&, const httplib::Request&, httplib::Response& res) {
      int n;
      {
        // The lock covers the time and the number together, so poll n is the one noted at
        // `instants[n]`; the answer is built outside it.
        std::lock_guard l(m);
        instants.push_back(temps.maintenant());
        n = static_cast<int>(instants.size()) - 1;
      }
      int statut = 400;
      json corps = repondre(n, statut);
      res.status = statut;
      res.set_content(corps.dump(), "application/json");
    });
  }

  /// The loop, from the time 0 of `temps`.
  Resultat<Jetons> attendre(const AutorisationAppareil& a) {
    return executer_async([&]() -> asio::awaitable<Resultat<Jetons>> {
      auto http = client_http(co_await asio::this_coro::executor);
      co_return co_await attendre_jetons(http, decouverte, a, temps.horloge());
    });
  }
};

}  // namespace

TEST(AttendreJetons, ApresLAttenteLesJetonsDeLHote) {
  Sondage s;
  auto a = s.autorisation(0, 600);
  // Pending twice, then the user says yes.
  s.hote.programmer("POST", "/oauth/token",
                    {reponse_json(400, {{"error", "authorization_pending"}}), reponse_json(400, {{"error", "authorization_pending"}})});
  // The approval is already recorded, but the two queued answers are served first; the third poll
  // reaches the host's own route, which then gives the tokens.
  s.hote.approuver(a.user_code);
  auto r = s.attendre(a);
  ASSERT_TRUE(r.ok()) << forme_complete(r.erreur());
  EXPECT_EQ(r->access_token, s.hote.jetons_emis().back());
  EXPECT_TRUE(r->refresh_token.has_value());

  auto polls = s.hote.requetes("POST", "/oauth/token");
  ASSERT_EQ(polls.size(), 3u);
  for (const auto& p : polls) {
    // The three polls are identical: the same device code is sent again each time, and the client
    // is named by a field, not by an Authorization header.
    EXPECT_EQ(p.champs, (PairesTexte{{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                     {"device_code", a.device_code},
                                     {"client_id", "nuvexo-cli"}}));
    EXPECT_EQ(p.en_tete("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(p.en_tete("Authorization"), std::nullopt);
  }
}

TEST(AttendreJetons, IntervallesEntreLesSondages) {
  struct Cas {
    std::string nom;
    std::optional<std::uint64_t> intervalle;
    int ralentissements;         // slow_down answers before the tokens
    std::vector<int> attendus;   // waits before each poll, in seconds
  };
  // Each slow_down adds 5 seconds to the interval for good: starting from 1, the waits are 1, 6
  // and 11, so the polls fall at 1, 7 and 18 seconds.
  const Cas cas[] = {
      {"zéro devient un", 0, 0, {1}},
      {"absent : cinq", std::nullopt, 0, {5}},
      {"deux", 2, 0, {2}},
      // Counted by its low 32 bits, which are 0: still one second, never a
      // burst of polls.
      {"2^32", std::uint64_t{1} << 32, 0, {1}},
      {"ralenti deux fois", 0, 2, {1, 6, 11}},
  };
  for (const auto& c : cas) {
    Sondage s;
    auto a = s.autorisation(c.intervalle, 600);
    const int ralentissements = c.ralentissements;
    s.noter([ralentissements](int n, int& statut) -> json {
      // With 2 slow_down answers, polls 0 and 1 keep the status 400 and poll 2 gets the tokens, so
      // three instants are noted.
      if (n < ralentissements) return {{"error", "slow_down"}};
      statut = 200;
      return {{"access_token", "a"}, {"refresh_token", "r"}};
    });
    auto r = s.attendre(a);
    ASSERT_TRUE(r.ok()) << c.nom << " : " << forme_complete(r.erreur());
    ASSERT_EQ(s.instants.size(), c.attendus.size()) << c.nom;
    // 0 is the loop's start, so the first difference checks the wait before the first poll: even
    // an interval of 0 doesn't poll at once.
    std::chrono::milliseconds avant{0};
    for (std::size_t i = 0; i < c.attendus.size(); ++i) {
      EXPECT_EQ(s.instants[i] - avant, std::chrono::seconds(c.attendus[i])) << c.nom << ", sondage " << i;
      avant = s.instants[i];
    }
  }
}

TEST(AttendreJetons, IssuesQuiTerminent) {
  struct Cas {
    std::string nom;
    // Called between the code's creation and the loop: refusing or expiring needs the user code
    // the host has just given.
    std::function<void(Sondage&, const AutorisationAppareil&)> preparer;
    std::string message;
  };
  // The first two cases change the code's state on the host, whose own route then answers; the
  // others queue a single answer. In all of them the first poll ends the loop, so one queued
  // answer is enough.
  const Cas cas[] = {
      {"refusé", [](Sondage& s, const AutorisationAppareil& a) { s.hote.refuser(a.user_code); },
       "connexion refusée dans le navigateur"},
      {"expiré chez l'hôte", [](Sondage& s, const AutorisationAppareil& a) { s.hote.expirer(a.user_code); },
       "le code a expiré : relancer `nuvexo login`"},
      {"erreur inconnue",
       [](Sondage& s, const AutorisationAppareil&) {
         s.hote.programmer("POST", "/oauth/token", {reponse_json(400, {{"error", "invalid_client"}, {"error_description", "inconnu"}})});
       },
       "connexion impossible : invalid_client inconnu"},
      {"500 en HTML",
       [](Sondage& s, const AutorisationAppareil&) {
         s.hote.programmer("POST", "/oauth/token", {ReponseFactice{500, "<html>panne</html>", "text/html"}});
       },
       "connexion impossible : "},
      {"200 sans jeton",
       [](Sondage& s, const AutorisationAppareil&) {
         s.hote.programmer("POST", "/oauth/token", {reponse_json(200, {{"token_type", "Bearer"}})});
       },
       "connexion impossible : réponse de jetons illisible"},
  };
  for (const auto& c : cas) {
    Sondage s;
    auto a = s.autorisation(0, 600);
    c.preparer(s, a);
    auto r = s.attendre(a);
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(forme_complete(r.erreur()), c.message) << c.nom;
    EXPECT_EQ(r.erreur().cause.index(), 0u) << c.nom;
  }
}

TEST(AttendreJetons, LEcheanceArreteUnUtilisateurQuiNeRepondPas) {
  Sondage s;
  auto a = s.autorisation(1, 10);
  s.noter([](int, int&) -> json { return {{"error", "authorization_pending"}}; });
  auto r = s.attendre(a);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(forme_complete(r.erreur()), "le code a expiré : relancer `nuvexo login`");
  // One poll a second up to the deadline (the last one on it), then none.
  ASSERT_EQ(s.instants.size(), 10u);
  EXPECT_EQ(s.instants.back(), 10s);
  // After the poll at 10 s the next wait isn't a full second: it is cut to the time left plus 1
  // ms, 0 + 1, which puts the clock just past the deadline. The deadline itself is still inside
  // the code's life, hence the tenth poll.
  EXPECT_EQ(s.temps.maintenant(), 10001ms);
}

TEST(AttendreJetons, AucuneAttenteAuDelaDeLEcheanceNiDuPlafond) {
  struct Cas {
    std::string nom;
    std::uint64_t intervalle, expiration;
    std::vector<std::chrono::milliseconds> sondages;  // when the polls are made
    std::chrono::milliseconds fin;                    // when the loop ends
  };
  // First case: the wait is limited to the 2 s left plus 1 ms, so the loop ends at 2001 ms without
  // a poll. Second case: a wait of 60 s, one poll, then the 10 s left plus 1 ms, ending at 70001
  // ms.
  const Cas cas[] = {
      // The deadline comes first: no poll, the expiry right after it.
      {"un jour pour deux secondes", 100000, 2, {}, 2001ms},
      // The interval is capped at 60: the first poll comes then.
      {"intervalle plafonné", 100000, 70, {60s}, 70001ms},
  };
  for (const auto& c : cas) {
    Sondage s;
    auto a = s.autorisation(c.intervalle, c.expiration);
    s.noter([](int, int&) -> json { return {{"error", "authorization_pending"}}; });
    auto r = s.attendre(a);
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(forme_complete(r.erreur()), "le code a expiré : relancer `nuvexo login`") << c.nom;
    EXPECT_EQ(s.instants, c.sondages) << c.nom;
    EXPECT_EQ(s.temps.maintenant(), c.fin) << c.nom;
  }
}

TEST(AttendreJetons, UnSondageSansReponseEstSuiviDuSuivant) {
  Sondage s;
  auto a = s.autorisation(0, 600);
  // Nothing listens at the token endpoint: no poll gets an answer, and only
  // the deadline ends the loop, with no other failure on the way.
  s.decouverte.token_endpoint = HoteFactice::adresse_fermee() + "/oauth/token";
  auto fermee = a;
  // The host gave 600 seconds; the loop's deadline comes from this field, so changing the copy
  // shortens it to 4.
  fermee.expires_in = 4;
  auto r = s.attendre(fermee);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(forme_complete(r.erreur()), "le code a expiré : relancer `nuvexo login`");
  // A failed connection adds nothing to the clock, which counts waits alone: 4 s plus the 1 ms
  // that passes the deadline.
  EXPECT_EQ(s.temps.maintenant(), 4001ms);
}

TEST(AttendreJetons, UnCorpsIllisibleCompteCommeNull) {
  Sondage s;
  auto a = s.autorisation(0, 600);
  // A 200 whose body stops after the opening brace can't be parsed; it gives the same message as
  // the null body in the `IssueSondage` table.
  s.hote.programmer("POST", "/oauth/token", {ReponseFactice{200, "{", "application/json", {}, 0ms}});
  auto illisible = s.attendre(a);
  ASSERT_FALSE(illisible.ok());
  EXPECT_EQ(forme_complete(illisible.erreur()), "connexion impossible : réponse de jetons illisible");
}

// ---- Address prompt, pure parts ----

TEST(AdresseProposee, Table) {
  struct Cas {
    std::string nom;
    std::optional<std::string> dernier;
    std::optional<std::string> variable;
    std::string attendu;
  };
  const Cas cas[] = {
      {"dernier hôte https", "https://nuvexo.exemple.fr", "autre.fr", "nuvexo.exemple.fr"},
      {"dernier hôte http", "http://127.0.0.1:8080", std::nullopt, "http://127.0.0.1:8080"},
      {"dernier hôte blanc", "  ", "autre.fr", "autre.fr"},
      {"variable rognée", std::nullopt, "  https://var.exemple.fr/ ", "var.exemple.fr"},
      {"variable vide", std::nullopt, "", kHoteExemple},
      {"rien", std::nullopt, std::nullopt, kHoteExemple},
      {"https une seule fois", "https://https://h.fr//", std::nullopt, "https://h.fr"},
      {"casse gardée", "HTTPS://h.fr", std::nullopt, "HTTPS://h.fr"},
      {"que des barres", "https:///", std::nullopt, ""},
  };
  for (const auto& c : cas) EXPECT_EQ(adresse_proposee(c.dernier, c.variable), c.attendu) << c.nom;
}

namespace {

EvenementTerminal touche(Cle cle, Modificateurs m = {}, GenreTouche g = GenreTouche::Appui) {
  return EvenementTouche{.cle = cle, .modificateurs = m, .genre = g};
}
EvenementTerminal lettre(char32_t c, Modificateurs m = {}) {
  return EvenementTouche{.cle = Cle::Caractere, .caractere = c, .modificateurs = m};
}

}  // namespace

TEST(EditeurAdresse, Touches) {
  const Modificateurs ctrl{.ctrl = true};
  // `curseur` counts characters, not bytes: "abcé" gives 4 although é takes two bytes. `derniere`
  // is the action of the last event of the list.
  struct Cas {
    std::string nom;
    std::string depart;
    std::vector<EvenementTerminal> evenements;
    std::string texte;
    std::size_t curseur;
    ActionAdresse derniere;
  };
  // The cursor starts at the end of `depart`. Moves and deletions at either edge change nothing.
  // Presses and repeats act, releases don't. A letter with Ctrl is not inserted, and Ctrl+C gives
  // up; Shift and Alt don't stop an insertion, nor Alt a validation. Paste, mouse, resize and
  // focus events leave text and cursor as they are.
  const Cas cas[] = {
      {"frappe au bout", "ab", {lettre(U'c'), lettre(U'é')}, "abcé", 4, ActionAdresse::Rien},
      {"insertion au milieu", "ac", {touche(Cle::Gauche), lettre(U'b')}, "abc", 2, ActionAdresse::Rien},
      {"début puis frappe", "bc", {touche(Cle::Debut), lettre(U'a')}, "abc", 1, ActionAdresse::Rien},
      {"fin", "abc", {touche(Cle::Debut), touche(Cle::Fin)}, "abc", 3, ActionAdresse::Rien},
      {"gauche au début", "ab", {touche(Cle::Debut), touche(Cle::Gauche)}, "ab", 0, ActionAdresse::Rien},
      {"droite au bout", "ab", {touche(Cle::Droite)}, "ab", 2, ActionAdresse::Rien},
      {"effacement", "abc", {touche(Cle::Gauche), touche(Cle::Effacement)}, "ac", 1, ActionAdresse::Rien},
      {"effacement au début", "abc", {touche(Cle::Debut), touche(Cle::Effacement)}, "abc", 0, ActionAdresse::Rien},
      {"suppression", "abc", {touche(Cle::Debut), touche(Cle::Supprimer)}, "bc", 0, ActionAdresse::Rien},
      {"suppression au bout", "abc", {touche(Cle::Supprimer)}, "abc", 3, ActionAdresse::Rien},
      {"caractère large", "日本", {touche(Cle::Gauche), touche(Cle::Effacement)}, "本", 0, ActionAdresse::Rien},
      {"maj et alt insèrent", "", {lettre(U'A', {.maj = true}), lettre(U'b', {.alt = true})}, "Ab", 2,
       ActionAdresse::Rien},
      {"ctrl autre lettre", "ab", {lettre(U'x', ctrl), lettre(U'a', ctrl)}, "ab", 2, ActionAdresse::Rien},
      {"répétition", "a", {touche(Cle::Effacement, {}, GenreTouche::Repetition)}, "", 0, ActionAdresse::Rien},
      {"relâchement ignoré", "a", {touche(Cle::Effacement, {}, GenreTouche::Relachement)}, "a", 1, ActionAdresse::Rien},
      {"autres touches", "a",
       {touche(Cle::Haut), touche(Cle::Bas), touche(Cle::PageHaut), touche(Cle::Tab), touche(Cle::TabArriere),
        touche(Cle::Inserer), touche(Cle::F), touche(Cle::Nul)},
       "a", 1, ActionAdresse::Rien},
      {"collage, souris, taille, focus", "a",
       {EvenementCollage{"xyz"}, EvenementSouris{}, Redimensionnement{10, 5}, ChangementFocus{true}}, "a", 1,
       ActionAdresse::Rien},
      {"entrée", "h.fr", {touche(Cle::Entree)}, "h.fr", 4, ActionAdresse::Valider},
      {"alt+entrée", "h.fr", {touche(Cle::Entree, {.alt = true})}, "h.fr", 4, ActionAdresse::Valider},
      {"échap", "h.fr", {touche(Cle::Echap)}, "h.fr", 4, ActionAdresse::Abandonner},
      {"ctrl+c", "h.fr", {lettre(U'c', ctrl)}, "h.fr", 4, ActionAdresse::Abandonner},
  };
  for (const auto& c : cas) {
    EditeurAdresse e = editeur_adresse(c.depart);
    ActionAdresse derniere = ActionAdresse::Rien;
    // Each call overwrites the action, so an earlier Valider would be lost here; the cases that
    // expect one have a single event.
    for (const auto& ev : c.evenements) derniere = appliquer_evenement(e, ev);
    EXPECT_EQ(encoder_utf8(e.texte), c.texte) << c.nom;
    EXPECT_EQ(e.curseur, c.curseur) << c.nom;
    EXPECT_EQ(derniere, c.derniere) << c.nom;
  }
}

TEST(EditeurAdresse, LigneDessinee) {
  EXPECT_EQ(ligne_adresse(editeur_adresse("")), "  adresse : []");
  EXPECT_EQ(ligne_adresse(editeur_adresse("h.fr")), "  adresse : [h.fr]");
  // One visible symbol per control character: columns still follow the index.
  auto e = editeur_adresse("a\x1b[2Jb");
  // The escape is one character in the text and one symbol, U+241B, on screen; sent raw, this
  // sequence would clear the terminal.
  EXPECT_EQ(ligne_adresse(e), "  adresse : [a\u241b[2Jb]");
  // The text has 6 characters and starts after the 13 of "  adresse : [": 13 + 6, plus 1 for the
  // closing bracket, makes 20. A wider replacement for the escape would shift the cursor from its
  // index.
  EXPECT_EQ(nombre_caracteres(ligne_adresse(e)), kColonneTexteAdresse + e.texte.size() + 1);
}
