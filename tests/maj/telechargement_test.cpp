// Requests to the distribution server: which addresses and redirects may be
// fetched, credentials of the address, bounds, and errors as callers see them.
#include <gtest/gtest.h>

#include "base/http.hpp"
#include "commun/asynchrone.hpp"
#include "commun/client_factice.hpp"
#include "commun/distribution_factice.hpp"
#include "maj/telechargement.hpp"

using namespace std::chrono_literals;

TEST(Telechargement, BaseSansBarresFinales) {
  struct Cas {
    std::string entree, attendu;
  };
  const Cas cas[] = {
      {"https://d.exemple/cli", "https://d.exemple/cli"},
      {"https://d.exemple/cli/", "https://d.exemple/cli"},
      {"https://d.exemple/cli///", "https://d.exemple/cli"},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(base_distribution(c.entree), c.attendu) << c.entree;
}

TEST(Telechargement, AdressesPermises) {
  struct Cas {
    std::string url;
    bool permise;
  };
  const Cas cas[] = {
      {"https://telechargement.nuvexo.fr/cli/latest.json", true},
      {"HTTPS://D.EXEMPLE/x", true},
      {"http://127.0.0.1:8080/cli", true},
      {"http://127.200.3.4/cli", true},
      {"http://localhost:99/cli", true},
      {"http://LocalHost/cli", true},
      {"http://[::1]:8080/cli", true},
      {"http://ana:mdp@127.0.0.1/cli", true},
      {"http://d.exemple/cli", false},
      {"http://10.0.0.1/cli", false},
      {"http://127.0.0.1.exemple.fr/cli", false},  // a name that merely starts like loopback
      {"http://127.1/cli", false},                 // short forms are not taken as loopback
      {"http://2130706433/cli", false},
      {"http://[::2]/cli", false},
      {"ftp://127.0.0.1/cli", false},
      {"file:///etc/passwd", false},
      {"pas une adresse", false},
  };
  for (const auto& c : cas) EXPECT_EQ(!refus_adresse(c.url).has_value(), c.permise) << c.url;
}

TEST(Telechargement, RedirectionsPermises) {
  struct Cas {
    std::string depuis, vers;
    bool permise;
  };
  const Cas cas[] = {
      {"https://a.exemple/x", "https://b.exemple/y", true},
      {"https://a.exemple/x", "http://b.exemple/y", false},
      {"https://a.exemple/x", "http://127.0.0.1/y", false},  // never down from https, even to loopback
      {"http://127.0.0.1/x", "http://127.0.0.1:81/y", true},
      {"http://127.0.0.1/x", "https://b.exemple/y", true},
      {"http://127.0.0.1/x", "http://b.exemple/y", false},
      {"http://127.0.0.1/x", "ftp://127.0.0.1/y", false},
  };
  for (const auto& c : cas)
    EXPECT_EQ(!refus_redirection(c.depuis, c.vers).has_value(), c.permise) << c.depuis << " -> " << c.vers;
}

TEST(Telechargement, ResolutionDesRedirections) {
  struct Cas {
    std::string courante, location, attendu;
  };
  const Cas cas[] = {
      {"https://a.exemple/cli/latest.json", "https://b.exemple/z", "https://b.exemple/z"},
      {"https://a.exemple/cli/latest.json", "//b.exemple/z", "https://b.exemple/z"},
      {"https://a.exemple:8443/cli/latest.json", "/miroir/latest.json", "https://a.exemple:8443/miroir/latest.json"},
      {"https://a.exemple/cli/latest.json?x=1", "autre.json", "https://a.exemple/cli/autre.json"},
      {"https://a.exemple/cli/latest.json", "?v=2", "https://a.exemple/cli/latest.json?v=2"},
      {"https://a.exemple", "x", "https://a.exemple/x"},
  };
  for (const auto& c : cas) EXPECT_EQ(resoudre_redirection(c.courante, c.location), c.attendu) << c.location;
}

TEST(Telechargement, IdentifiantsSortisDeLAdresse) {
  struct Cas {
    std::string adresse, url;
    std::optional<std::string> autorisation;
  };
  const Cas cas[] = {
      {"https://ana:s%40cret@d.exemple/cli", "https://d.exemple/cli", "Basic YW5hOnNAY3JldA=="},
      {"https://ana@d.exemple:444/cli?x=@", "https://d.exemple:444/cli?x=@", "Basic YW5hOg=="},
      {"https://d.exemple/cli", "https://d.exemple/cli", std::nullopt},
      {"https://d.exemple/a@b", "https://d.exemple/a@b", std::nullopt},  // "@" in the path is no user
  };
  for (const auto& c : cas) {
    auto a = separer_identifiants(c.adresse);
    EXPECT_EQ(a.url, c.url) << c.adresse;
    EXPECT_EQ(a.autorisation, c.autorisation) << c.adresse;
  }
}

TEST(Telechargement, ReponsesDuServeur) {
  DistributionFactice d;
  d.fichier("/cli/x", "contenu");
  d.fichier("/cli/grand", std::string(100, 'a'));
  d.rediriger("/cli/ancien", "/cli/x", 301);
  d.rediriger("/cli/relatif", "x", 307);
  d.rediriger("/cli/boucle", "/cli/boucle");
  d.rediriger("/cli/dehors", "http://192.0.2.1/cli/x");
  executer([&]() -> asio::awaitable<void> {
    auto client = client_http(co_await asio::this_coro::executor);
    auto telecharge = [&](std::string chemin, std::size_t max = 1000) {
      return telecharger(10s, client, d.racine() + chemin, max);
    };
    auto ok = co_await telecharge("/cli/x");
    EXPECT_TRUE(ok && *ok == "contenu");
    auto suivi = co_await telecharge("/cli/ancien");
    EXPECT_TRUE(suivi && *suivi == "contenu");
    auto relatif = co_await telecharge("/cli/relatif");
    EXPECT_TRUE(relatif && *relatif == "contenu");

    auto absent = co_await telecharge("/cli/absent");
    if (absent) {
      ADD_FAILURE();
      co_return;
    }
    EXPECT_NE(forme_complete(absent.erreur()).find("404"), std::string::npos);
    EXPECT_NE(forme_complete(absent.erreur()).find(d.racine() + "/cli/absent"), std::string::npos);

    auto grand = co_await telecharge("/cli/grand", 99);
    if (grand) {
      ADD_FAILURE();
      co_return;
    }
    EXPECT_NE(forme_complete(grand.erreur()).find("trop grande"), std::string::npos);
    auto juste = co_await telecharge("/cli/grand", 100);
    EXPECT_TRUE(juste && juste->size() == 100);

    auto boucle = co_await telecharge("/cli/boucle");
    if (boucle) {
      ADD_FAILURE();
      co_return;
    }
    EXPECT_NE(forme_complete(boucle.erreur()).find("trop de redirections"), std::string::npos);

    auto dehors = co_await telecharge("/cli/dehors");
    if (dehors) {
      ADD_FAILURE();
      co_return;
    }
    EXPECT_EQ(forme_complete(dehors.erreur()),
              "redirection refusée : téléchargement refusé en http hors de cette machine (https requis) : "
              "http://192.0.2.1/cli/x");

    auto loin = co_await telecharger(10s, client, "http://192.0.2.1/cli/latest.json", 1000);
    if (loin) {
      ADD_FAILURE();
      co_return;
    }
    EXPECT_NE(forme_complete(loin.erreur()).find("https requis"), std::string::npos);

    auto ferme = co_await telecharger(10s, client, HoteFactice::adresse_fermee() + "/cli/x", 1000);
    EXPECT_FALSE(ferme);
  });
  // Refused hops are never requested, and the loop stops at its bound.
  EXPECT_EQ(d.requetes("/cli/boucle").size(), 11u);
}

TEST(Telechargement, LimiteDeTempsSurTouteLEchange) {
  DistributionFactice d;
  d.programmer("/cli/lent", {ReponseFactice{200, "tard", "text/plain", {}, 20s}});
  executer([&]() -> asio::awaitable<void> {
    auto client = client_http(co_await asio::this_coro::executor);
    auto r = co_await telecharger(300ms, client, d.racine() + "/cli/lent", 1000);
    if (r) {
      ADD_FAILURE();
      co_return;
    }
    EXPECT_TRUE(est_delai_depasse(r.erreur())) << forme_complete(r.erreur());
  });
}

TEST(Telechargement, IdentifiantsEnvoyesAuSeulServeurDeLAdresse) {
  DistributionFactice d;
  d.fichier("/cli/x", "contenu");
  // "localhost" reaches the same server under another origin: a different
  // server as far as credentials go.
  const std::string port = d.racine().substr(d.racine().rfind(':') + 1);
  d.rediriger("/cli/ailleurs", "http://localhost:" + port + "/cli/x");
  const std::string avec = "http://ana:motdepasse@127.0.0.1:" + port;
  executer([&]() -> asio::awaitable<void> {
    auto client = client_http(co_await asio::this_coro::executor);
    auto ok = co_await telecharger(10s, client, avec + "/cli/x", 1000);
    EXPECT_TRUE(ok);
    auto absent = co_await telecharger(10s, client, avec + "/cli/absent", 1000);
    if (absent) {
      ADD_FAILURE();
      co_return;
    }
    EXPECT_EQ(forme_complete(absent.erreur()).find("motdepasse"), std::string::npos) << forme_complete(absent.erreur());
    EXPECT_EQ(forme_complete(absent.erreur()).find("ana"), std::string::npos) << forme_complete(absent.erreur());
    auto ailleurs = co_await telecharger(10s, client, avec + "/cli/ailleurs", 1000);
    EXPECT_TRUE(ailleurs);
  });
  auto premiere = d.requetes("/cli/x");
  ASSERT_EQ(premiere.size(), 2u);
  EXPECT_EQ(premiere[0].en_tete("Authorization"), "Basic YW5hOm1vdGRlcGFzc2U=");
  EXPECT_EQ(premiere[1].en_tete("Authorization"), std::nullopt);  // after the redirect to another origin
  EXPECT_EQ(d.requetes("/cli/ailleurs").at(0).en_tete("Authorization"), "Basic YW5hOm1vdGRlcGFzc2U=");
  EXPECT_EQ(premiere[0].en_tete("User-Agent"), "nuvexo-cli/0.1.8");
}
