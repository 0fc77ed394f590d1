/*
 * The same confirmation is asked in three settings: typed lines on a plain terminal, a box driven
 * by keys in the inline zone, and a session state in full screen. The tests choose the path
 * through the Affichage they prepare, with a scripted line reader, a visible zone or an
 * etat_plein. In the last two the question runs as a detached coroutine while the test waits for
 * it to be posted, plays the user, then awaits the answer through a one-shot channel. Input that
 * ends and a channel that closes both come back as a refusal.
 */
#include "outils/confirmation.hpp"
#include "affichage/choix_confirmation.hpp"
#include "commun/client_factice.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <algorithm>
#include <future>
#include <thread>
#include <iostream>
#include <sstream>

#include "commun/asynchrone.hpp"
#include "local/console.hpp"
#include "commun/sortie_capturee.hpp"
#include "affichage/choix_confirmation.hpp"
#include "affichage/editeur.hpp"
#include "base/texte.hpp"

using namespace std::chrono_literals;

namespace {

/// Answers the prompts with the given lines, then the end of input.

ReponseConfirmation demander(Affichage a, QuestionConfirmation q) {
  ReponseConfirmation r{};
  executer([&]() -> asio::awaitable<void> { r = co_await demander_confirmation(a, q); });
  return r;
}

// The fields are, in order, the title, the target, the warnings, the diff and the rule. With no
// rule, "toujours" is not among the answers.
QuestionConfirmation question_simple() { return {"Exécuter la commande", "ls", {}, std::nullopt, std::nullopt}; }

}  // namespace

TEST(ConfirmationEnLignes, TexteDeLaQuestionEtInvite) {
  const std::string accent = couleur_accent();
  const std::string orange = couleur_avant_plan({240, 140, 70});
  QuestionConfirmation q{"Modifier le fichier",
                         "src/a.cpp\nsuite\n",
                         {"commande dangereuse", "hors du dossier de travail"},
                         "\x1b[32m+nouveau\x1b[0m\n-ancien",
                         "modifier des fichiers sous src/"};
  // The second argument is false here and true for c2 below, yet the colour codes are expected in
  // both outputs: the question does not depend on it.
  SortieCapturee c;
  auto a = c.affichage(false, false);
  a.lire_entree = lignes_scriptees({"o"});
  EXPECT_EQ(demander(a, q), ReponseConfirmation::Oui);
  EXPECT_EQ(c->sortie, "  " + accent + "Modifier le fichier\x1b[0m\n"
                       "    src/a.cpp\n"
                       "    suite\n"
                       "    \n"  // a final line feed leaves a last empty line
                       "    \x1b[32m+nouveau\x1b[0m\n"  // the diff keeps its colours
                       "    -ancien\n"
                       "  " + orange + "! commande dangereuse\x1b[0m\n"
                       "  " + orange + "! hors du dossier de travail\x1b[0m\n"
                       "  \x1b[2mt = oui, et toujours pour ce dossier : modifier des fichiers sous src/\x1b[0m\n"
                       "  " + accent + "? Confirmer\x1b[0m \x1b[2m[o/N/t]\x1b[0m ");
  EXPECT_EQ(c->erreur, "");

  // Without a rule: two answers offered, no "t =" line; nothing is echoed.
  SortieCapturee c2;
  auto a2 = c2.affichage(false, true);
  a2.lire_entree = lignes_scriptees({"non"});
  EXPECT_EQ(demander(a2, question_simple()), ReponseConfirmation::Non);
  EXPECT_EQ(c2->sortie, "  " + accent + "Exécuter la commande\x1b[0m\n"
                        "    ls\n"
                        "  " + accent + "? Confirmer\x1b[0m \x1b[2m[o/N]\x1b[0m ");
}

TEST(ConfirmationEnLignes, ReponsesTapees) {
  struct Cas {
    std::optional<std::string> ligne;  // none: end of input
    bool regle;
    ReponseConfirmation attendu;
  };
  using R = ReponseConfirmation;
  // The line is trimmed, no-break space included, and compared whole without regard to case, so
  // "ou", "ok" and "oui oui" are refusals. "t" and "toujours" count when the question has a rule
  // and refuse otherwise. An empty line refuses too, as the capital N in the prompt announces.
  const Cas cas[] = {
      {"o", false, R::Oui},          {"O", false, R::Oui},           {"  OUI  ", false, R::Oui},
      {"Yes", false, R::Oui},        {"y", true, R::Oui},            {"oui\xC2\xA0", false, R::Oui},
      {"t", true, R::Toujours},      {"Toujours ", true, R::Toujours}, {"T", true, R::Toujours},
      {"t", false, R::Non},          {"toujours", false, R::Non},    {"ok", true, R::Non},
      {"", true, R::Non},            {"n", true, R::Non},            {"non", false, R::Non},
      {"oui oui", false, R::Non},    {"ou", false, R::Non},          {std::nullopt, true, R::Non},
  };
  for (const auto& k : cas) {
    SortieCapturee c;
    auto a = c.affichage(false, false);
    a.lire_entree = lignes_scriptees({k.ligne});
    auto q = question_simple();
    if (k.regle) q.regle = "lancer les commandes « ls … »";
    EXPECT_EQ(demander(a, q), k.attendu) << (k.ligne ? "«" + *k.ligne + "»" : "fin d'entrée") << " regle=" << k.regle;
  }
}

TEST(ConfirmationEnLignes, UneLigneParQuestion) {
  SortieCapturee c;
  auto a = c.affichage(false, false);
  // A question must consume exactly one line. Reading ahead would lose the "o" meant for the
  // second question.
  a.lire_entree = lignes_scriptees({"n", "o"});
  EXPECT_EQ(demander(a, question_simple()), ReponseConfirmation::Non);
  EXPECT_EQ(demander(a, question_simple()), ReponseConfirmation::Oui);
  EXPECT_EQ(demander(a, question_simple()), ReponseConfirmation::Non);  // input exhausted
  SortieCapturee sans;
  auto b = sans.affichage(false, false);
  // With no reader at all, the question is refused instead of waiting.
  b.lire_entree = nullptr;
  EXPECT_EQ(demander(b, question_simple()), ReponseConfirmation::Non);
}

TEST(ConfirmationEnLignes, CibleVenueDuModeleRendueVisible) {
  SortieCapturee c;
  auto a = c.affichage(false, false);
  a.lire_entree = lignes_scriptees({"n"});
  auto q = question_simple();
  // Printed raw, the carriage return and the erase code would wipe "ls" and leave "rm -rf x" in
  // its place, or the rule's code would hide part of it. Both have to come out as the visible
  // symbols U+240D and U+241B; the tab is left alone.
  q.cible = "ls\r\x1b[2Krm -rf x\tz";
  q.regle = "lancer les commandes « l\x1b[8ms … »";
  demander(a, q);
  EXPECT_NE(c->sortie.find("    ls\xE2\x90\x8D\xE2\x90\x9B[2Krm -rf x\tz\n"), std::string::npos) << c->sortie;
  EXPECT_NE(c->sortie.find("« l\xE2\x90\x9B[8ms … »"), std::string::npos) << c->sortie;
  EXPECT_EQ(c->sortie.find("\x1b[2K"), std::string::npos);
  EXPECT_EQ(c->sortie.find("\x1b[8m"), std::string::npos);
}

TEST(ConfirmationEnLignes, LaLectureBloqueeNeRetientPasLAbandon) {
  // A turn dropped by Ctrl-C drops its question: the wait ends at once even
  // though nobody typed a line.
  auto liberer = std::make_shared<std::promise<void>>();
  // Shared with the reader's callback, which may still run after the question has been dropped.
  auto fini = std::make_shared<std::atomic<bool>>(false);
  SortieCapturee c;
  auto a = c.affichage(false, false);
  a.lire_entree = lecture_bloquee(liberer->get_future().share(), "o", [fini] { fini->store(true); });
  executer([&]() -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    auto debut = std::chrono::steady_clock::now();
    auto r = co_await (demander_confirmation(a, question_simple()) || dormir(30ms));
    EXPECT_EQ(r.index(), 1u) << "the timer wins";
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 2s);
    // Let the blocked reader finish while the runtime still exists.
    liberer->set_value();
    while (!fini->load()) co_await dormir(5ms);
    // The flag is raised by the reader itself, so it gets a little more time to return before the
    // runtime goes away.
    co_await dormir(20ms);
  });
}

// ---- The box in the inline zone ----

namespace {

// The parameters are taken by value because this coroutine is spawned detached: a reference could
// outlive what it names. The one-shot channel brings the answer back to the test, which is busy
// pressing keys meanwhile.
asio::awaitable<void> demander_vers(Affichage a, QuestionConfirmation q,
                                    std::shared_ptr<rt::UnCoup<ReponseConfirmation>> fini) {
  fini->envoyer(co_await demander_confirmation(a, std::move(q)));
}

EvenementTouche touche(Cle cle, char32_t c = 0) {
  EvenementTouche t;
  t.cle = cle;
  t.caractere = c;
  return t;
}

// The state is shared with the question in progress, so it is read under its lock.
bool question_montree(const Affichage& a) {
  std::lock_guard l(a.etat_en_ligne->verrou);
  return a.etat_en_ligne->etat.question_en_attente.has_value();
}

// One action is recorded for each key passed to the line editor, in order, next to the answer and
// the raw terminal output.
struct ReponseEnZone {
  std::optional<ReponseConfirmation> reponse;
  std::vector<ActionTouche> actions;
  std::string sortie;
};

// Asks in a shown zone; a key typed before the question is waiting in the
// channel; once the box is up, the keys go through the line editor (a turn
// is running); `fermer` then closes the key channel.
ReponseEnZone dans_la_zone(QuestionConfirmation q, std::vector<EvenementTouche> touches, bool fermer = false) {
  SortieCapturee capture;
  auto a = capture.affichage(true, true);
  a.etat_en_ligne->etat.zone_visible = true;
  // This "o" would mean yes if it reached the box. The rows that expect a refusal or "toujours"
  // show that a key typed ahead is discarded.
  a.envoi_touches->envoyer(touche(Cle::Caractere, U'o'));
  ReponseEnZone r;
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto fini = std::make_shared<rt::UnCoup<ReponseConfirmation>>(ex);
    asio::co_spawn(ex, demander_vers(a, q, fini), asio::detached);
    // The wait is bounded so that a question that fails to appear is reported by the check below
    // instead of looping for good.
    const auto limite = std::chrono::steady_clock::now() + 20s;
    while (!question_montree(a) && std::chrono::steady_clock::now() < limite) co_await dormir(2ms);
    EXPECT_TRUE(question_montree(a));
    // Keys typed once the box has been on the screen long enough to be read.
    for (const auto& t : touches)
      r.actions.push_back(touche_ligne_a(a, t, true, std::chrono::steady_clock::now() + kDelaiLectureQuestion));
    if (fermer) a.envoi_touches->fermer();
    // This waits without a limit: the keys passed in must end with one that answers, or fermer
    // must be true, as for Esc, which gives no answer of its own.
    r.reponse = co_await fini->recevoir();
  });
  r.sortie = capture->sortie;
  return r;
}

}  // namespace

TEST(ConfirmationEnZone, ReponsesAuClavier) {
  auto avec = [](std::vector<std::string> raisons, bool regle) {
    QuestionConfirmation q = question_simple();
    q.raisons = std::move(raisons);
    if (regle) q.regle = "ls";
    return q;
  };
  struct Cas {
    std::string nom;
    QuestionConfirmation q;
    std::vector<EvenementTouche> touches;
    ReponseConfirmation attendu;
  };
  // The choices are Oui, Non, then Toujours if there is a rule. The highlight starts on Oui, or on
  // Non as soon as there is a warning, and stops at the last choice: three times Bas goes 0, 1, 2,
  // 2 with a rule, where wrapping round would land on Oui. Letters and digits answer at once,
  // without Entrée.
  const Cas cas[] = {
      {"Entrée : Oui", avec({}, false), {touche(Cle::Entree)}, ReponseConfirmation::Oui},
      {"deux avertissements : Entrée refuse", avec({"a", "b"}, false), {touche(Cle::Entree)}, ReponseConfirmation::Non},
      {"Bas, Entrée", avec({}, true), {touche(Cle::Bas), touche(Cle::Entree)}, ReponseConfirmation::Non},
      {"Bas trois fois avec règle : Toujours", avec({}, true), {touche(Cle::Bas), touche(Cle::Bas), touche(Cle::Bas), touche(Cle::Entree)}, ReponseConfirmation::Toujours},
      {"sans règle, Bas s'arrête sur Non", avec({}, false), {touche(Cle::Bas), touche(Cle::Bas), touche(Cle::Entree)}, ReponseConfirmation::Non},
      {"t avec règle", avec({}, true), {touche(Cle::Caractere, U't')}, ReponseConfirmation::Toujours},
      {"3 et t sans règle ne font rien, puis y", avec({}, false), {touche(Cle::Caractere, U'3'), touche(Cle::Caractere, U't'), touche(Cle::Caractere, U'y')}, ReponseConfirmation::Oui},
      {"n", avec({}, true), {touche(Cle::Caractere, U'n')}, ReponseConfirmation::Non},
      {"Haut depuis Non, 1", avec({"a"}, false), {touche(Cle::Haut), touche(Cle::Caractere, U'1')}, ReponseConfirmation::Oui},
  };
  for (const auto& k : cas) {
    const auto r = dans_la_zone(k.q, k.touches);
    EXPECT_EQ(r.reponse, k.attendu) << k.nom;
    const std::string ecran = nettoyer_controle(r.sortie);
    EXPECT_NE(ecran.find("1. Oui"), std::string::npos) << k.nom << " : the box was drawn";
    // Once answered, the question leaves a one-line trace made of its title, its target and the
    // answer in words.
    const std::string echo = std::string("? Exécuter la commande : ls : ") +
                             (k.attendu == ReponseConfirmation::Oui ? "oui" : k.attendu == ReponseConfirmation::Non ? "non" : "oui, toujours pour ce dossier");
    EXPECT_NE(ecran.find(echo), std::string::npos) << k.nom << "\n" << ecran;
  }
}

TEST(ConfirmationEnZone, EchapInterromptLeTour) {
  // Esc asks the turn to stop and answers nothing; the turn dropped, the
  // key channel ends and the question comes back as no.
  const auto r = dans_la_zone(question_simple(), {touche(Cle::Echap)}, true);
  ASSERT_EQ(r.actions.size(), 1u);
  EXPECT_EQ(r.actions[0].genre, ActionTouche::Genre::Interrompre);
  EXPECT_EQ(r.reponse, ReponseConfirmation::Non);
}

TEST(ConfirmationPleinEcran, ReponseParLaSession) {
  struct Cas {
    std::string nom;
    std::optional<bool> accepte;  // none: the answer channel is closed
    bool toujours;
    bool regle;
    ReponseConfirmation attendu;
  };
  // Toujours needs three things together: an acceptance, the flag and a rule. Without the rule the
  // flag is ignored and the answer is a plain yes; on a refusal the flag changes nothing.
  const Cas cas[] = {
      {"acceptée", true, false, true, ReponseConfirmation::Oui},
      {"acceptée, toujours", true, true, true, ReponseConfirmation::Toujours},
      {"toujours sans règle", true, true, false, ReponseConfirmation::Oui},
      {"refusée", false, true, true, ReponseConfirmation::Non},
      {"canal fermé", std::nullopt, false, true, ReponseConfirmation::Non},
  };
  for (const auto& k : cas) {
    SortieCapturee capture;
    auto a = capture.affichage(true, true);
    // Setting this state sends the question to the session, even though the Affichage was built
    // like that of the inline zone.
    a.etat_plein = std::make_shared<Verrouille<EtatSessionPlein>>();
    // A different activity is set first, so that the change to AttendReponse checked below can be
    // seen.
    a.etat_plein->etat.activite = ActiviteSession::Reflechit;
    auto q = question_simple();
    q.raisons = {"DANGEREUX"};
    if (k.regle) q.regle = "ls";
    std::optional<ReponseConfirmation> r;
    executer([&]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      auto fini = std::make_shared<rt::UnCoup<ReponseConfirmation>>(ex);
      asio::co_spawn(ex, demander_vers(a, q, fini), asio::detached);
      std::shared_ptr<rt::UnCoup<bool>> reponse;
      const auto limite = std::chrono::steady_clock::now() + 20s;
      while (!reponse && std::chrono::steady_clock::now() < limite) {
        {
          // Taken as the session's answer routine takes it: the question
          // leaves the state with its sender.
          std::lock_guard l(a.etat_plein->verrou);
          // The sender appears in the state when the question is posted, so its presence ends the
          // polling.
          if (a.etat_plein->etat.reponse) {
            EXPECT_EQ(a.etat_plein->etat.activite, ActiviteSession::AttendReponse) << k.nom;
            EXPECT_EQ(a.etat_plein->etat.choix, 1u) << k.nom << " : a warning highlights no";
            a.etat_plein->etat.question_en_attente.reset();
            reponse = std::exchange(a.etat_plein->etat.reponse, nullptr);
          }
        }
        // The pause comes after the lock is released; held across it, the lock would keep the
        // question from being posted.
        if (!reponse) co_await dormir(2ms);
      }
      EXPECT_TRUE(reponse) << k.nom;
      {
        std::lock_guard l(a.etat_plein->verrou);
        // The flag has to be in place before the answer is sent, because the question resumes on
        // the answer and then looks at the flag.
        a.etat_plein->etat.toujours = k.toujours;
      }
      if (reponse) {
        if (k.accepte) reponse->envoyer(*k.accepte);
        else reponse->fermer();
      }
      r = co_await fini->recevoir();
    });
    EXPECT_EQ(r, k.attendu) << k.nom;
    // Left set, the flag would turn the next plain yes into a lasting permission. It must be
    // cleared after a refusal or a closed channel too.
    EXPECT_FALSE(a.etat_plein->etat.toujours) << k.nom << " : the flag is reset";
    // The echo goes to the session's transcript, never to the terminal.
    const auto& lignes = a.etat_plein->etat.lignes;
    // Stops here if the transcript is empty, since back() needs at least one line.
    ASSERT_FALSE(lignes.empty()) << k.nom;
    EXPECT_NE(nettoyer_controle(lignes.back()).find("? Exécuter la commande : ls : "), std::string::npos) << k.nom;
    EXPECT_EQ(capture->sortie, "") << k.nom;
  }
}
