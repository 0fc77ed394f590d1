// The update manifest: its reading rules, and `lire_manifeste` against a
// distribution server.
#include <gtest/gtest.h>

#include "commun/asynchrone.hpp"
#include "commun/client_factice.hpp"
#include "commun/distribution_factice.hpp"
#include "maj/manifeste.hpp"

using namespace std::chrono_literals;

TEST(Manifeste, Lecture) {
  struct Cas {
    std::string nom;
    std::string json;
    std::optional<Manifeste> attendu;  // absent: an error
    std::string erreur = "";           // part of the error text
  };
  const Manifeste m020{"0.2.0", {{"linux-x86_64", {"nuvexo", "ab"}}}};
  const Cas cas[] = {
      {"objet", R"({"version":"0.2.0","fichiers":{"linux-x86_64":{"nom":"nuvexo","sha256":"ab"}}})", m020},
      {"tableaux", R"(["0.2.0",{"linux-x86_64":["nuvexo","ab"]}])", m020},
      {"cles en plus ignorees",
       R"({"notes":{"x":1,"x":2},"version":"0.2.0","fichiers":{"linux-x86_64":{"nom":"nuvexo","sha256":"ab","taille":3}}})",
       m020},
      {"cle inconnue en double", R"({"notes":1,"version":"0.2.0","fichiers":{},"notes":2})", std::nullopt,
       "duplicate field `notes`"},
      {"blancs apres", "{\"version\":\"0.2.0\",\"fichiers\":{\"linux-x86_64\":[\"nuvexo\",\"ab\"]}} \n\t", m020},
      {"plateforme en double : la derniere",
       R"({"version":"0.2.0","fichiers":{"linux-x86_64":["vieux","00"],"linux-x86_64":["nuvexo","ab"]}})", m020},
      {"version gardee telle quelle", R"({"version":" 0.2.0\n","fichiers":{}})", Manifeste{" 0.2.0\n", {}}},
      {"sans fichiers", R"({"version":"0.2.0"})", std::nullopt, "missing field `fichiers`"},
      {"sans version", R"({"fichiers":{}})", std::nullopt, "missing field `version`"},
      {"version en double", R"({"version":"0.2.0","version":"0.3.0","fichiers":{}})", std::nullopt,
       "duplicate field `version`"},
      {"nom en double", R"({"version":"0.2.0","fichiers":{"w":{"nom":"a","nom":"b","sha256":"c"}}})", std::nullopt,
       "duplicate field `nom`"},
      {"entree incomplete", R"({"version":"0.2.0","fichiers":{"w":{"nom":"a"}}})", std::nullopt,
       "missing field `sha256`"},
      {"autre plateforme invalide",
       R"({"version":"0.2.0","fichiers":{"linux-x86_64":["nuvexo","ab"],"autre":[1,2]}})", std::nullopt,
       "invalid type"},
      {"tableau court", R"(["0.2.0"])", std::nullopt, "invalid length 1, expected struct Manifeste with 2 elements"},
      {"tableau long", R"(["0.2.0",{},3])", std::nullopt, "invalid length 3, expected struct Manifeste with 2 elements"},
      {"entree trop longue", R"(["0.2.0",{"w":["a","b","c"]}])", std::nullopt,
       "invalid length 3, expected struct Fichier with 2 elements"},
      {"entree texte", R"(["0.2.0",{"w":"a"}])", std::nullopt, "expected struct Fichier"},
      {"document texte", R"("0.2.0")", std::nullopt, "expected struct Manifeste"},
      {"version nombre", R"({"version":2,"fichiers":{}})", std::nullopt, "invalid type"},
      {"fichiers tableau", R"({"version":"0.2.0","fichiers":[]})", std::nullopt, "invalid type"},
      {"marque BOM", "\xEF\xBB\xBF{\"version\":\"0.2.0\",\"fichiers\":{}}", std::nullopt, ""},
      {"suite apres", R"({"version":"0.2.0","fichiers":{}} x)", std::nullopt, ""},
      {"vide", "", std::nullopt, ""},
      {"nombre hors limites", R"({"version":"9.9.9","fichiers":{},"n":1e999})", std::nullopt,
       "number overflow parsing '1e999'"},
  };
  for (const auto& c : cas) {
    auto r = manifeste_depuis_json(c.json);
    if (c.attendu) {
      ASSERT_TRUE(r) << c.nom << " : " << forme_complete(r.erreur());
      EXPECT_EQ(*r, *c.attendu) << c.nom;
    } else {
      ASSERT_FALSE(r) << c.nom;
      EXPECT_NE(forme_complete(r.erreur()).find(c.erreur), std::string::npos) << c.nom << " : " << forme_complete(r.erreur());
    }
  }
}

TEST(Manifeste, LectureDepuisLeServeur) {
  DistributionFactice d;
  executer([&]() -> asio::awaitable<void> {
    auto client = client_http(co_await asio::this_coro::executor);
    d.manifeste(R"({"version":"0.2.0","fichiers":{"linux-x86_64":["nuvexo","ab"]},"notes":"x"})");
    // Every trailing "/" goes: the manifest is asked for at one address.
    auto m = co_await lire_manifeste(10s, client, d.base() + "///");
    if (!m) {
      ADD_FAILURE() << forme_complete(m.erreur());
      co_return;
    }
    EXPECT_EQ(m->version, "0.2.0");
    EXPECT_EQ(d.journal().back().cible, "/cli/latest.json");

    struct Cas {
      std::string corps;
      std::string erreur;  // the whole error
    };
    const Cas cas[] = {
        {R"({"version":"0.2","fichiers":{}})", "version invalide sur le serveur : '0.2'"},
        {R"({"version":"0.2.0"})", "manifeste de mise a jour illisible: missing field `fichiers`"},
        {R"({"version":"9.9.9","fichiers":{},"n":1e999})",
         "manifeste de mise a jour illisible: number overflow parsing '1e999'"},
    };
    for (const auto& c : cas) {
      d.manifeste(c.corps);
      auto r = co_await lire_manifeste(10s, client, d.base());
      if (r) {
        ADD_FAILURE() << c.corps;
        co_return;
      }
      EXPECT_EQ(forme_complete(r.erreur()), c.erreur);
    }
    d.manifeste("");
    auto vide = co_await lire_manifeste(10s, client, d.base());
    if (vide) {
      ADD_FAILURE();
      co_return;
    }
    EXPECT_EQ(vide.erreur().chaine.front(), "manifeste de mise a jour illisible");

    d.programmer("/cli/latest.json", {ReponseFactice{404, "non", "text/plain"}});
    auto absent = co_await lire_manifeste(10s, client, d.base());
    if (absent) {
      ADD_FAILURE();
      co_return;
    }
    EXPECT_NE(forme_complete(absent.erreur()).find("404"), std::string::npos);
    // A transport failure arrives without context of its own.
    EXPECT_EQ(forme_complete(absent.erreur()).find("illisible"), std::string::npos);
  });
}
