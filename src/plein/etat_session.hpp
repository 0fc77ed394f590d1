// What the interface reads and answers of one session's display state: its
// activity, its pending question and the answer to it, the clearing of its
// transcript. Each operation takes the session's lock for its own step only.
#pragma once

#include <optional>
#include <string>

#include "affichage/ui.hpp"

ActiviteSession etat_activite_session(Verrouille<EtatSessionPlein>& etat);
/// The pending question's one-line title; none when no question waits.
std::optional<std::string> titre_question_en_attente(Verrouille<EtatSessionPlein>& etat);
/// A key (or a click on a button, as "o" or "n") for the pending question:
/// moves the highlighted answer or decides it.
void touche_confirmation_session(Verrouille<EtatSessionPlein>& etat, const EvenementTouche& touche);
/// Removes the question and hands the answer to the waiting turn. True
/// when it got there (the activity then goes back to `Reflechit`).
bool repondre_confirmation(Verrouille<EtatSessionPlein>& etat, bool accepte);
/// Ctrl+L: the transcript emptied; label, activity and question kept.
void vider_sortie_session(Verrouille<EtatSessionPlein>& etat);
