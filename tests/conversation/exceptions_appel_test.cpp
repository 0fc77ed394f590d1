// A client tool call whose checks or run throw, inside one process: the
// turn's context gets an evaluation (or a tool) that throws, and the fake
// host hands over that call, then a later one, waiting for each result.
// The call must be answered with its error or refusal, run nothing, and
// leave the turn going. Each interface's own way of running a turn is
// played here: the inline interface's (a cancellable turn with the zone
// shown), the line mode's, and the print mode's (plain and --json); those
// interfaces are otherwise tested only through the built binary, where no
// fault can be put in. The full-screen sessions have their own test in
// tests/plein.
#include "conversation/agent.hpp"
#include "conversation/chat.hpp"
#include "conversation/tour_annulable.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "commun/asynchrone.hpp"
#include "commun/client_factice.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "commun/hote_factice.hpp"
#include "commun/sortie_capturee.hpp"
#include "local/chemins.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// An escape sequence in the exception's text: it must reach the host and
// the screen as visible symbols.
const std::string kPanne = "classement en panne \x1b[2J";
const std::string kPanneVisible = "classement en panne \xE2\x90\x9B[2J";
const std::string kVerification = "vérification de l'appel impossible, rien n'a été exécuté : " + kPanneVisible;

/// Evaluates as the program does, but throws for every call of `outil`.
std::function<decltype(evaluer_appel_outil)> evaluation_qui_echoue(std::string outil) {
  return [outil](const fs::path& dossier, std::string_view nom, const json& arguments) {
    if (nom == outil) throw std::runtime_error(kPanne);
    return evaluer_appel_outil(dossier, nom, arguments);
  };
}

// ---- The texts ----

struct ExceptionNonStandard {};

TEST(ExceptionsAppel, TexteDeLException) {
  struct Cas {
    std::string nom;
    std::exception_ptr exception;
    std::string attendu;
  };
  const Cas cas[] = {
      {"contrôles", std::make_exception_ptr(std::runtime_error(kPanne)), kPanneVisible},
      {"saut de ligne", std::make_exception_ptr(std::runtime_error("a\nb")), "a\xE2\x90\x8A" "b"},
      {"UTF-8 invalide", std::make_exception_ptr(std::runtime_error("x\xFFy")), "x\xEF\xBF\xBDy"},
      {"long", std::make_exception_ptr(std::runtime_error(std::string(400, 'e'))), std::string(300, 'e') + "…"},
      {"pas une std::exception", std::make_exception_ptr(ExceptionNonStandard{}), "exception inconnue"},
      {"aucune", nullptr, "exception inconnue"},
  };
  for (const auto& c : cas) EXPECT_EQ(texte_exception(c.exception), c.attendu) << c.nom;
}

TEST(ExceptionsAppel, IssueSelonLeMode) {
  struct Cas {
    ModePermission mode;
    IssueAppel::Genre genre;
    std::string texte;
  };
  const std::string sans = "vérification de l'appel impossible, rien n'a été exécuté : panne";
  const Cas cas[] = {
      {ModePermission::manuel, IssueAppel::Genre::Resultat, "Erreur : " + sans},
      {ModePermission::accepter_modifications, IssueAppel::Genre::Resultat, "Erreur : " + sans},
      {ModePermission::plan, IssueAppel::Genre::Resultat, "Erreur : " + sans},
      {ModePermission::auto_, IssueAppel::Genre::Refus, sans},
  };
  for (const auto& c : cas) {
    const auto issue = issue_verification_impossible(c.mode, "panne");
    EXPECT_EQ(issue.genre, c.genre) << nom_mode(c.mode);
    EXPECT_EQ(issue.texte, c.texte) << nom_mode(c.mode);
    // The remote-control site sees an error or a refusal, never a success.
    EXPECT_NE(statut_issue(issue), "ok") << nom_mode(c.mode);
  }
}

// ---- Whole turns against the fake host ----

/// How an interface runs a turn, as far as the turn can tell.
enum class Interface : std::uint8_t { EnLigne, ModeLigne, Impression, ImpressionJson };

std::string nom_interface(Interface i) {
  switch (i) {
    case Interface::EnLigne: return "interface en ligne";
    case Interface::ModeLigne: return "mode ligne";
    case Interface::Impression: return "ask / -p";
    case Interface::ImpressionJson: return "-p --json";
  }
  return "?";
}

struct TourFautif : DossiersTemporaires {
  HoteFactice hote;
  SortieCapturee capture;
  JetonsFactices jetons;
  fs::path travail;

  void SetUp() override {
    DossiersTemporaires::SetUp();
    if (IsSkipped()) return;
    jetons = hote.emettre_jetons();
    fs::create_directories(racine / "travail" / ".git");
    travail = normaliser_chemin(racine / "travail");
    ecrire(travail / "lu.txt", "bonjour\n");
  }

  /// One answer handing over a write of "ecrit.txt", then a read of
  /// "lu.txt", each waiting for its result, then a text and the end.
  void programmer(const std::string& message_id) {
    auto appel = [](const std::string& id, const std::string& nom, const json& arguments) {
      return evenement_flux({{"type", "data-outil-client"},
                             {"data", {{"appel_id", id}, {"nom", nom}, {"arguments", arguments}}}});
    };
    hote.programmer_chat(ReponseChat{
        "c-1", message_id, std::nullopt,
        {evenement_flux({{"type", "start"}, {"messageId", message_id}}, "1"),
         appel("ecrire", "poste__ecrire_fichier", {{"chemin", "ecrit.txt"}, {"contenu", "écrit\n"}}),
         attente_resultat_flux("ecrire"), appel("lire", "poste__lire_fichier", {{"chemin", "lu.txt"}}),
         attente_resultat_flux("lire"), evenement_flux({{"type", "text-delta"}, {"delta", "Fini\n"}}),
         evenement_flux({{"type", "finish"}}), fin_flux()}});
  }

  /// The body posted for a call of that answer ("" when none was).
  std::string resultat(const std::string& message_id, const std::string& appel) const {
    auto r = hote.requetes("POST", "/api/v1/chat/messages/" + message_id + "/outils-clients/" + appel);
    return r.empty() ? "" : r.back().corps;
  }

  /// The context that interface builds for its turns (the print mode's is
  /// what `nuvexo -p` builds without a terminal).
  ContexteTour contexte(asio::any_io_executor ex, Interface i, ModePermission mode) {
    ClientApi api = client_api_factice(ex, hote, jetons);
    const bool interactive = i == Interface::EnLigne || i == Interface::ModeLigne;
    Affichage a = capture.affichage(i == Interface::EnLigne, false);
    // A question, if one were wrongly asked, would be answered yes.
    a.lire_entree = lignes_scriptees({"o", "o"});
    if (i == Interface::EnLigne) {
      // As the inline loop leaves it while a turn runs.
      std::lock_guard l(a.etat_en_ligne->verrou);
      a.etat_en_ligne->etat.zone_visible = true;
    }
    if (i == Interface::ImpressionJson) a.json = true;
    return nouveau_contexte_tour(ex, api, travail, a, mode, interactive, !interactive);
  }

  /// One turn, run as that interface runs it, on one strand. A turn that
  /// threw fails with what it threw, so that every case of a table reports.
  Resultat<IssueTour> tour(Interface i, ModePermission mode,
                           const std::function<void(ContexteTour&)>& regler) {
    std::optional<Resultat<IssueTour>> r;
    try {
      executer([&]() -> asio::awaitable<void> {
        auto brin = asio::make_strand(co_await asio::this_coro::executor);
        auto c = contexte(brin, i, mode);
        regler(c);
        Fil fil;
        if (i == Interface::EnLigne) {
          // The inline loop (and a full-screen session) starts the turn
          // beside itself and waits for its outcome.
          TourAnnulable t = lancer_tour_annulable(brin, c, fil, "range le projet");
          r.emplace(issue_du_tour(co_await t.fin->recevoir()));
        } else {
          auto travail_tour = [&]() -> asio::awaitable<void> {
            r.emplace(co_await executer_tour(c, fil, "range le projet"));
          };
          co_await asio::co_spawn(brin, travail_tour(), asio::use_awaitable);
        }
      });
    } catch (const std::exception& e) {
      return echec(std::string("le tour a levé une exception : ") + e.what());
    }
    return std::move(*r);
  }

  std::string tout_ce_qui_est_ecrit() { return capture->sortie + capture->erreur; }
};

}  // namespace

TEST_F(TourFautif, EvaluationQuiEchoueDansChaqueInterface) {
  const std::string erreur = json{{"resultat", "Erreur : " + kVerification}}.dump();
  const std::string refus = json{{"refus", kVerification}}.dump();
  const std::string lu = R"({"resultat":"    1\tbonjour\n"})";
  struct Cas {
    Interface interface;
    ModePermission mode;  // both would write the file unasked
    std::string attendu;
  };
  const Cas cas[] = {
      {Interface::EnLigne, ModePermission::accepter_modifications, erreur},
      {Interface::EnLigne, ModePermission::auto_, refus},
      {Interface::ModeLigne, ModePermission::accepter_modifications, erreur},
      {Interface::ModeLigne, ModePermission::auto_, refus},
      {Interface::Impression, ModePermission::accepter_modifications, erreur},
      {Interface::Impression, ModePermission::auto_, refus},
      {Interface::ImpressionJson, ModePermission::accepter_modifications, erreur},
      {Interface::ImpressionJson, ModePermission::auto_, refus},
  };
  int n = 0;
  for (const auto& c : cas) {
    const std::string nom = nom_interface(c.interface) + ", " + std::string(nom_mode(c.mode));
    const std::string message = "m-" + std::to_string(++n);
    capture->sortie.clear();
    capture->erreur.clear();
    programmer(message);
    auto r = tour(c.interface, c.mode,
                  [](ContexteTour& ctx) { ctx.evaluer = evaluation_qui_echoue("poste__ecrire_fichier"); });

    // The turn ended as usual, with the answer's text after both calls.
    EXPECT_TRUE(r) << nom << " : " << forme_complete(r.erreur());
    if (r) EXPECT_TRUE(r->texte_recu) << nom;
    EXPECT_EQ(resultat(message, "ecrire"), c.attendu) << nom;
    EXPECT_FALSE(fs::exists(travail / "ecrit.txt")) << nom;
    // The later call of the same turn was run and answered.
    EXPECT_EQ(resultat(message, "lire"), lu) << nom;
    // The user was told, with the exception's text made harmless.
    const std::string ecrit = tout_ce_qui_est_ecrit();
    EXPECT_NE(ecrit.find(kVerification), std::string::npos) << nom << "\n" << ecrit;
    EXPECT_EQ(ecrit.find(kPanne), std::string::npos) << nom;
    EXPECT_NE(ecrit.find("Fini"), std::string::npos) << nom << "\n" << ecrit;
  }
}

TEST_F(TourFautif, OutilQuiEchoueEnCoursDExecution) {
  programmer("m-1");
  auto r = tour(Interface::Impression, ModePermission::auto_, [](ContexteTour& ctx) {
    ctx.executer = [](fs::path dossier, std::string nom, json arguments) -> asio::awaitable<std::string> {
      if (nom == "poste__ecrire_fichier") throw std::runtime_error(kPanne);
      co_return co_await executer_outil(std::move(dossier), std::move(nom), std::move(arguments));
    };
  });
  ASSERT_TRUE(r) << forme_complete(r.erreur());
  EXPECT_TRUE(r->texte_recu);
  const std::string texte = "l'outil s'est arrêté sur une erreur interne : " + kPanneVisible;
  EXPECT_EQ(resultat("m-1", "ecrire"), json({{"resultat", "Erreur : " + texte}}).dump());
  EXPECT_EQ(resultat("m-1", "lire"), R"({"resultat":"    1\tbonjour\n"})");
  EXPECT_NE(capture->erreur.find(texte), std::string::npos) << capture->erreur;
}

TEST_F(TourFautif, UnTourAbandonnePendantLEvaluationNeRepondRien) {
  programmer("m-1");
  // The evaluation holds until the test lets it go, after the drop.
  auto liberation = std::make_shared<std::promise<void>>();
  auto liberee = liberation->get_future().share();
  auto commencee = std::make_shared<std::promise<void>>();
  auto a_commence = commencee->get_future().share();
  executer([&]() -> asio::awaitable<void> {
    auto brin = asio::make_strand(co_await asio::this_coro::executor);
    auto c = contexte(brin, Interface::EnLigne, ModePermission::auto_);
    c.evaluer = [liberee, commencee](const fs::path&, std::string_view, const json&) -> Resultat<EvaluationAppel> {
      commencee->set_value();
      liberee.wait();
      throw std::runtime_error(kPanne);
    };
    Fil fil;
    TourAnnulable t = lancer_tour_annulable(brin, c, fil, "range le projet");
    auto attendre_debut = [a_commence] { a_commence.wait(); };
    co_await rt::en_bloquant(std::move(attendre_debut));
    co_await asio::co_spawn(brin, abandonner_tour(t), asio::use_awaitable);
    liberation->set_value();
  });
  // The user stopped the turn: its call is neither answered nor reported.
  EXPECT_EQ(resultat("m-1", "ecrire"), "");
  EXPECT_EQ(tout_ce_qui_est_ecrit().find("vérification de l'appel impossible"), std::string::npos)
      << tout_ce_qui_est_ecrit();
}

TEST_F(TourFautif, FichierJointDontLEvaluationEchoue) {
  ecrire(travail / "a.txt", "contenu de a\n");
  ecrire(travail / "b.txt", "contenu de b\n");
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   {evenement_flux({{"type", "start"}, {"messageId", "m-1"}}, "1"),
                                    evenement_flux({{"type", "text-delta"}, {"delta", "Fini\n"}}),
                                    evenement_flux({{"type", "finish"}}), fin_flux()}});
  std::optional<Resultat<IssueTour>> r;
  executer([&]() -> asio::awaitable<void> {
    auto brin = asio::make_strand(co_await asio::this_coro::executor);
    auto c = contexte(brin, Interface::Impression, ModePermission::auto_);
    // Only the first mention's read throws.
    c.evaluer = [](const fs::path& dossier, std::string_view nom, const json& arguments) {
      if (arguments.value("chemin", "") == "a.txt") throw std::runtime_error(kPanne);
      return evaluer_appel_outil(dossier, nom, arguments);
    };
    Fil fil;
    auto travail_tour = [&]() -> asio::awaitable<void> {
      r.emplace(co_await executer_tour(c, fil, "compare @a.txt et @b.txt"));
    };
    co_await asio::co_spawn(brin, travail_tour(), asio::use_awaitable);
  });
  ASSERT_TRUE(*r) << forme_complete(r->erreur());
  const auto chats = hote.requetes("POST", "/api/v1/chat");
  ASSERT_EQ(chats.size(), 1u);
  const std::string envoye = json::parse(chats[0].corps)["messages"][0]["parts"][0]["text"];
  // The unchecked file stays a word; the next one is attached.
  EXPECT_EQ(envoye.find("contenu de a"), std::string::npos) << envoye;
  EXPECT_NE(envoye.find("@a.txt"), std::string::npos) << envoye;
  EXPECT_NE(envoye.find("contenu de b"), std::string::npos) << envoye;
  EXPECT_NE(tout_ce_qui_est_ecrit().find("@a.txt : vérification impossible, fichier non joint : " + kPanneVisible),
            std::string::npos)
      << tout_ce_qui_est_ecrit();
}
