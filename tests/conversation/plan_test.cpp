// The question after a plan-mode turn: typed in line mode, picked in the
// inline interface (a picker of the test's own stands in for it).
#include "conversation/plan.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "commun/asynchrone.hpp"
#include "commun/sortie_capturee.hpp"

namespace {

LectureLigne une_ligne(std::optional<std::string> ligne) {
  auto reste = std::make_shared<std::optional<std::optional<std::string>>>(std::move(ligne));
  return [reste]() -> std::optional<std::string> {
    if (!*reste) return std::nullopt;
    auto l = std::move(**reste);
    reste->reset();
    return l;
  };
}

struct IssuePlan {
  std::optional<std::string> message;
  ModePermission mode;
};

IssuePlan approuver(ContexteTour& c, const ChoisirDansListe& choisir = {}) {
  IssuePlan issue{std::nullopt, c.mode};
  executer([&]() -> asio::awaitable<void> {
    issue.message = co_await approuver_plan(c, choisir);
    issue.mode = c.mode;
  });
  return issue;
}

}  // namespace

TEST(Plan, ReponsesAcceptees) {
  struct Cas {
    std::string entree;
    std::optional<ModePermission> attendu;
  };
  const Cas cas[] = {
      {"manuel", ModePermission::manuel},
      {"  Auto \t", ModePermission::auto_},
      {"accepter", ModePermission::accepter_modifications},
      {"ACCEPTER_MODIFICATIONS", ModePermission::accepter_modifications},
      {"non", std::nullopt},
      {"", std::nullopt},
      {"plan", std::nullopt},
      {"manual", std::nullopt},
      {"accept", std::nullopt},
      {"modifications", std::nullopt},
      {"accepter-modifications", std::nullopt},
      {"oui", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(mode_du_plan(c.entree), c.attendu) << "'" << c.entree << "'";
}

TEST(Plan, EnModeLigne) {
  struct Cas {
    std::optional<std::string> ligne;  // none: end of input
    std::optional<std::string> message;
    ModePermission mode;
  };
  const Cas cas[] = {
      {" Auto ", "Exécute le plan", ModePermission::auto_},
      {"accepter", "Exécute le plan", ModePermission::accepter_modifications},
      {"Manuel", "Exécute le plan", ModePermission::manuel},
      {"manual", std::nullopt, ModePermission::plan},
      {"", std::nullopt, ModePermission::plan},
      {std::nullopt, std::nullopt, ModePermission::plan},
  };
  for (const auto& k : cas) {
    SortieCapturee capture;
    ContexteTour c;
    c.affichage = capture.affichage(false, false);
    c.affichage.lire_entree = une_ligne(k.ligne);
    c.mode = ModePermission::plan;
    auto issue = approuver(c);
    const std::string nom = k.ligne.value_or("(fin)");
    EXPECT_EQ(issue.message, k.message) << nom;
    EXPECT_EQ(issue.mode, k.mode) << nom;
    EXPECT_EQ(capture->sortie, "\nExécuter ce plan ? (manuel / accepter / auto / non) : ") << nom;
  }
}

TEST(Plan, AvecLeSelecteur) {
  struct Cas {
    std::string nom;
    std::optional<std::size_t> choisi;
    std::optional<std::string> message;
    ModePermission mode;
  };
  const Cas cas[] = {
      {"Entrée sur la première", 0, "Exécute le plan", ModePermission::manuel},
      {"accepter_modifications", 1, "Exécute le plan", ModePermission::accepter_modifications},
      {"auto", 2, "Exécute le plan", ModePermission::auto_},
      {"non", 3, std::nullopt, ModePermission::plan},
      {"Échap", std::nullopt, std::nullopt, ModePermission::plan},
      {"hors de la liste", 4, std::nullopt, ModePermission::plan},
  };
  for (const auto& k : cas) {
    SortieCapturee capture;
    ContexteTour c;
    c.affichage = capture.affichage(true, false);
    c.affichage.lire_entree = une_ligne("auto");  // never read: the picker asks
    c.mode = ModePermission::plan;
    std::string titre;
    std::vector<EntreeListe> entrees;
    std::size_t initial = 99;
    ChoisirDansListe choisir = [&, choisi = k.choisi](std::string t, std::vector<EntreeListe> e,
                                                      std::size_t i) -> asio::awaitable<std::optional<std::size_t>> {
      titre = std::move(t);
      entrees = std::move(e);
      initial = i;
      co_return choisi;
    };
    auto issue = approuver(c, choisir);
    EXPECT_EQ(issue.message, k.message) << k.nom;
    EXPECT_EQ(issue.mode, k.mode) << k.nom;
    EXPECT_EQ(titre, "Exécuter ce plan ?") << k.nom;
    EXPECT_EQ(initial, 0u) << k.nom;
    ASSERT_EQ(entrees.size(), 4u) << k.nom;
    EXPECT_EQ(entrees[0].nom, "manuel");
    EXPECT_EQ(entrees[0].description, "exécuter en confirmant chaque modification et commande");
    EXPECT_EQ(entrees[1].nom, "accepter_modifications");
    EXPECT_EQ(entrees[1].description, "modifications automatiques, commandes confirmées");
    EXPECT_EQ(entrees[2].nom, "auto");
    EXPECT_EQ(entrees[2].description, "tout automatique (commandes dangereuses confirmées)");
    EXPECT_EQ(entrees[3].nom, "non");
    EXPECT_EQ(entrees[3].description, "rester en mode plan");
    EXPECT_EQ(capture->sortie, "") << k.nom;
  }
}
