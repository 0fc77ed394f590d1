#include "outils/confirmation.hpp"

#include "affichage/boite.hpp"
#include "local/console.hpp"
#include "base/texte.hpp"

namespace {

constexpr std::string_view kFin = "\x1b[0m";
constexpr std::string_view kAttenue = "\x1b[2m";

}  // namespace

std::string texte_question_en_lignes(const QuestionConfirmation& q) {
  std::string t = "  " + couleur_accent() + q.titre + std::string(kFin) + "\n";
  // The target is the model's command or path: its control characters are
  // shown, not obeyed, so nothing can hide or rewrite what is asked. The
  // details (the diff) were made harmless when built and keep their colours.
  for (auto l : lignes_cible(q.cible)) t += "    " + controles_visibles(l, true) + "\n";
  if (q.details)
    for (auto l : lignes_cible(*q.details)) t += "    " + std::string(l) + "\n";
  for (const auto& r : q.raisons) t += "  " + couleur_avant_plan({240, 140, 70}) + "! " + r + std::string(kFin) + "\n";
  if (q.regle)
    t += "  " + std::string(kAttenue) + "t = oui, et toujours pour ce dossier : " + controles_visibles(*q.regle, false) +
         std::string(kFin) + "\n";
  return t;
}

std::string invite_confirmation(const QuestionConfirmation& q) {
  return "  " + couleur_accent() + "? Confirmer" + std::string(kFin) + " " + std::string(kAttenue) +
         (q.regle ? "[o/N/t]" : "[o/N]") + std::string(kFin) + " ";
}

ReponseConfirmation lire_reponse(std::string_view ligne, bool regle_offerte) {
  auto r = minuscules(rogner(ligne));
  if (r == "o" || r == "y" || r == "oui" || r == "yes") return ReponseConfirmation::Oui;
  if ((r == "t" || r == "toujours") && regle_offerte) return ReponseConfirmation::Toujours;
  return ReponseConfirmation::Non;
}

rt::awaitable<ReponseConfirmation> confirmation_en_lignes(Affichage affichage, QuestionConfirmation question) {
  ecrire_au_dessus(affichage, texte_question_en_lignes(question));
  ecrire_au_dessus(affichage, invite_confirmation(question));
  // The reader is awaited, not blocked on: a turn dropped by Ctrl-C drops
  // this wait at once, and the line typed next goes to the next prompt.
  auto lecture = affichage.lire_entree;
  if (!lecture) co_return ReponseConfirmation::Non;
  auto ligne = co_await lecture();
  if (!ligne) co_return ReponseConfirmation::Non;
  co_return lire_reponse(*ligne, question.regle.has_value());
}

namespace {

/// The wait for the answer was cancelled: the site answered first, or the
/// turn was dropped. Nobody answered here, so nothing is echoed.
rt::awaitable<bool> question_abandonnee() {
  const auto etat = co_await asio::this_coro::cancellation_state;
  co_return etat.cancelled() != asio::cancellation_type::none;
}

ReponseConfirmation reponse_de_touche(const std::optional<EvenementTouche>& touche) {
  if (!touche || touche->cle != Cle::Caractere) return ReponseConfirmation::Non;
  switch (touche->caractere) {
    case U'o': case U'O': case U'y': case U'Y': return ReponseConfirmation::Oui;
    case U't': return ReponseConfirmation::Toujours;
    default: return ReponseConfirmation::Non;
  }
}

}  // namespace

rt::awaitable<ReponseConfirmation> confirmation_en_zone(Affichage affichage, QuestionConfirmation question) {
  auto reception = affichage.reception_touches;
  auto verrou = co_await reception->verrou.verrouiller();
  // Keys typed while the answer was still streaming must not answer a
  // question the user has not seen yet.
  while (reception->canal->essayer_recevoir()) {
  }
  auto etat = affichage.etat_en_ligne;
  {
    std::lock_guard l(etat->verrou);
    etat->etat.question_en_attente = question;
    etat->etat.choix = choix_initial(question);
    redessiner(etat->etat);
    // Drawn: from here on (and once the user had time to read it) a key
    // read can be an answer.
    if (etat->etat.evenements) etat->etat.evenements_avant_question = etat->etat.evenements->envoyes();
    etat->etat.question_montree_a = std::chrono::steady_clock::now();
  }
  // The line editor turns the keys pressed in the box into one answer key.
  const auto touche = co_await reception->canal->recevoir();
  const bool abandonnee = co_await question_abandonnee();
  {
    std::lock_guard l(etat->verrou);
    etat->etat.question_en_attente.reset();
    if (abandonnee) redessiner(etat->etat);
  }
  if (abandonnee) co_return ReponseConfirmation::Non;
  auto reponse = reponse_de_touche(touche);
  if (reponse == ReponseConfirmation::Toujours && !question.regle) reponse = ReponseConfirmation::Non;
  verrou.liberer();
  ecrire_au_dessus(affichage, ligne_echo_confirmation(question, reponse));
  co_return reponse;
}

rt::awaitable<ReponseConfirmation> confirmation_plein_ecran(Affichage affichage, QuestionConfirmation question) {
  auto session = affichage.etat_plein;
  auto reponse = std::make_shared<rt::UnCoup<bool>>(co_await asio::this_coro::executor);
  {
    std::lock_guard l(session->verrou);
    auto& s = session->etat;
    // A newer question replaces an older one, whose waiter then gets no.
    if (auto ancienne = std::exchange(s.reponse, nullptr)) ancienne->fermer();
    s.question_en_attente = question;
    s.reponse = reponse;
    s.choix = choix_initial(question);
    if (s.activite == ActiviteSession::Reflechit) s.activite = ActiviteSession::AttendReponse;
  }
  const auto accepte = co_await reponse->recevoir();
  const bool abandonnee = co_await question_abandonnee();
  bool toujours = false;
  {
    // Read and reset whatever the answer: the next question starts clear.
    std::lock_guard l(session->verrou);
    toujours = std::exchange(session->etat.toujours, false);
    if (abandonnee && session->etat.reponse == reponse) {
      session->etat.question_en_attente.reset();
      session->etat.reponse.reset();
    }
  }
  if (abandonnee) co_return ReponseConfirmation::Non;
  auto r = ReponseConfirmation::Non;
  if (accepte && *accepte) r = toujours && question.regle ? ReponseConfirmation::Toujours : ReponseConfirmation::Oui;
  ecrire_au_dessus(affichage, ligne_echo_confirmation(question, r));
  co_return r;
}

rt::awaitable<ReponseConfirmation> demander_confirmation(Affichage affichage, QuestionConfirmation question) {
  if (affichage.etat_plein)
    co_return co_await confirmation_plein_ecran(std::move(affichage), std::move(question));
  bool zone = false;
  if (affichage.etat_en_ligne) {
    std::lock_guard l(affichage.etat_en_ligne->verrou);
    zone = affichage.etat_en_ligne->etat.zone_visible;
  }
  if (zone) co_return co_await confirmation_en_zone(std::move(affichage), std::move(question));
  co_return co_await confirmation_en_lignes(std::move(affichage), std::move(question));
}
