/*
 * Reads one session's display state and carries the user's answer back to the turn that waits for
 * it. A key goes through touche_confirmation_session, which updates the highlighted choice and,
 * once one is decided, calls repondre_confirmation; that function locks for itself, so the
 * caller's lock must be released by then.
 */
#include "plein/etat_session.hpp"

#include "affichage/boite.hpp"
#include "affichage/choix_confirmation.hpp"

ActiviteSession etat_activite_session(Verrouille<EtatSessionPlein>& etat) {
  std::lock_guard l(etat.verrou);
  const auto a = etat.etat.activite;
  return static_cast<std::uint8_t>(a) > 4 ? ActiviteSession::Pret : a;
}

std::optional<std::string> titre_question_en_attente(Verrouille<EtatSessionPlein>& etat) {
  std::lock_guard l(etat.verrou);
  if (!etat.etat.question_en_attente) return std::nullopt;
  return premiere_ligne(*etat.etat.question_en_attente);
}

void touche_confirmation_session(Verrouille<EtatSessionPlein>& etat, const EvenementTouche& touche) {
  std::uint64_t choix = 0;
  std::size_t nombre = 2;
  {
    std::lock_guard l(etat.verrou);
    choix = etat.etat.choix;
    if (etat.etat.question_en_attente) nombre = nombre_choix(*etat.etat.question_en_attente);
  }
  const auto decision = touche_choix(touche, choix, nombre);
  {
    std::lock_guard l(etat.verrou);
    etat.etat.choix = choix;
    // Answer 1 refuses and the others accept; 2 also sets `toujours`, before the answer goes out.
    if (decision) etat.etat.toujours = *decision == 2;
  }
  if (decision) repondre_confirmation(etat, *decision != 1);
}

bool repondre_confirmation(Verrouille<EtatSessionPlein>& etat, bool accepte) {
  std::lock_guard l(etat.verrou);
  auto& s = etat.etat;
  s.question_en_attente.reset();
  // Taking the sender out leaves null behind, so a second answer to the same question returns
  // false.
  auto reponse = std::exchange(s.reponse, nullptr);
  if (!reponse || !reponse->envoyer(accepte)) return false;
  if (s.activite == ActiviteSession::AttendReponse) s.activite = ActiviteSession::Reflechit;
  return true;
}

void vider_sortie_session(Verrouille<EtatSessionPlein>& etat) {
  std::lock_guard l(etat.verrou);
  // The unfinished line's number goes too: what is written next is a new line.
  etat.etat.lignes_oubliees += etat.etat.lignes.size() + 1;
  // With 3 finished lines, the count above has risen by 4.
  etat.etat.lignes.clear();
  etat.etat.ligne_en_cours.clear();
}
