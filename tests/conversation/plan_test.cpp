// The question after a plan-mode turn: typed in line mode, picked in the
// inline interface (a picker of the test's own stands in for it).
#include "conversation/plan.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "commun/asynchrone.hpp"
#include "commun/client_factice.hpp"
#include "commun/sortie_capturee.hpp"
#include "base/texte.hpp"

namespace {

// Scripts what the person types: one line, or no line at all, which reads as the end of the input.
// An empty string is still a typed line, so the two cases stay apart.
LectureLigne une_ligne(std::optional<std::string> ligne) {
  if (!ligne) return lignes_scriptees({});
  return lignes_scriptees({std::move(ligne)});
}

// What one question leaves behind: the message to send next, none when the plan was not approved,
// and the mode the turn ends up in.
struct IssuePlan {
  std::optional<std::string> message;
  ModePermission mode;
};

// Runs approuver_plan to its end and copies out both of its results, the returned message and the
// mode it wrote into c. The coroutine captures the locals by reference, so executer has to finish
// it before this function returns. Line mode passes no channel.
IssuePlan approuver(ContexteTour& c, std::shared_ptr<plateforme::CanalEvenements> evenements = nullptr) {
  IssuePlan issue{std::nullopt, c.mode};
  executer([&]() -> asio::awaitable<void> {
    issue.message = co_await approuver_plan(c, evenements);
    issue.mode = c.mode;
  });
  return issue;
}

// Builds one key event. Named keys leave caractere at 0; a letter goes with Cle::Caractere, and
// ctrl turns U'c' into Ctrl+C.
EvenementTerminal touche(Cle cle, char32_t caractere = 0, bool ctrl = false) {
  EvenementTouche t;
  t.cle = cle;
  t.caractere = caractere;
  t.modificateurs.ctrl = ctrl;
  return t;
}

}  // namespace

// An answer is trimmed and matched whatever its case, but only as a whole word. "accepter" is the
// one short form: "accept" and "modifications" give nothing. "plan" names a mode yet does not
// approve, and "oui" does not say which mode to go on in.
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
    // Starting from plan is what lets a refused row prove that the mode was left alone.
    c.mode = ModePermission::plan;
    auto issue = approuver(c);
    const std::string nom = k.ligne.value_or("(fin)");
    EXPECT_EQ(issue.message, k.message) << nom;
    EXPECT_EQ(issue.mode, k.mode) << nom;
    // The exact output shows that the question is asked once: an unknown word such as "manual"
    // counts as a refusal and does not bring it back.
    EXPECT_EQ(capture->sortie, "\nExécuter ce plan ? (manuel / accepter / auto / non) : ") << nom;
  }
}

TEST(Plan, AvecLeSelecteur) {
  struct Cas {
    std::string nom;
    std::vector<EvenementTerminal> touches;  // then the events end
    std::optional<std::string> message;
    ModePermission mode;
  };
  // The entries run manuel, accepter, auto, non. Up from the first wraps to non, while End then Up
  // stops on auto, as do two Tabs. Escape and q are followed by an Enter that would pick manuel if
  // the cancelling key were ignored. The last row moves down without confirming, so the end of the
  // events must count as a refusal.
  const Cas cas[] = {
      {"Entrée sur la première", {touche(Cle::Entree)}, "Exécute le plan", ModePermission::manuel},
      {"Bas, Entrée", {touche(Cle::Bas), touche(Cle::Entree)}, "Exécute le plan",
       ModePermission::accepter_modifications},
      {"Haut depuis la première : la dernière", {touche(Cle::Haut), touche(Cle::Entree)}, std::nullopt,
       ModePermission::plan},
      {"Fin, Haut : auto", {touche(Cle::Fin), touche(Cle::Haut), touche(Cle::Entree)}, "Exécute le plan",
       ModePermission::auto_},
      {"Tab deux fois", {touche(Cle::Tab), touche(Cle::Tab), touche(Cle::Entree)}, "Exécute le plan",
       ModePermission::auto_},
      {"une lettre ne change rien", {touche(Cle::Caractere, U'x'), touche(Cle::Entree)}, "Exécute le plan",
       ModePermission::manuel},
      {"Échap", {touche(Cle::Echap), touche(Cle::Entree)}, std::nullopt, ModePermission::plan},
      {"q", {touche(Cle::Caractere, U'q'), touche(Cle::Entree)}, std::nullopt, ModePermission::plan},
      {"Ctrl+C", {touche(Cle::Caractere, U'c', true)}, std::nullopt, ModePermission::plan},
      {"fin des événements", {touche(Cle::Bas)}, std::nullopt, ModePermission::plan},
  };
  for (const auto& k : cas) {
    SortieCapturee capture;
    ContexteTour c;
    c.affichage = capture.affichage(true, false);
    c.affichage.lire_entree = une_ligne("auto");  // never read: the picker asks
    {
      // The zone is marked visible before the picker opens, and the braces release verrou before
      // approuver runs.
      std::lock_guard l(c.affichage.etat_en_ligne->verrou);
      c.affichage.etat_en_ligne->etat.zone_visible = true;
    }
    c.mode = ModePermission::plan;
    auto evenements = std::make_shared<plateforme::CanalEvenements>(capture.ctx.get_executor());
    // All the keys are queued and the channel closed before the question starts. The picker reads
    // them in order, then meets the end, so a row without a final Enter cannot wait forever.
    for (const auto& t : k.touches) evenements->envoyer(t);
    evenements->fermer();
    auto issue = approuver(c, evenements);
    EXPECT_EQ(issue.message, k.message) << k.nom;
    EXPECT_EQ(issue.mode, k.mode) << k.nom;
    // The picker was drawn in the zone with its title and its four entries.
    const std::string ecran = nettoyer_controle(capture->sortie);
    EXPECT_NE(ecran.find("Exécuter ce plan ?"), std::string::npos) << k.nom;
    // Only the first ten characters of a description are required, so an entry whose end is cut to
    // the width still passes.
    for (const auto& e : choix_plan())
      EXPECT_NE(ecran.find(e.nom + "  " + premiers_caracteres(e.description, 10)), std::string::npos) << e.nom;
  }
}
