// The keys, pastes and mouse events of the full-screen interface, applied
// to its state: a pending close, a pending question, the folder opener,
// the global keys, then the focused zone and the line editor. Nothing is
// drawn here; the run loop redraws after every event.
#pragma once

#include <string>
#include <string_view>

#include "base/touches.hpp"
#include "plein/etat.hpp"

/// One terminal event.
void appliquer_evenement(EtatPleinEcran& etat, const EvenementTerminal& evenement);
/// A line submitted in the input area: a message, or one of the slash
/// commands the interface handles itself (/new, /maj, /quit, /espace,
/// /souris); any other slash line goes to the session.
void soumettre_ligne_plein(EtatPleinEcran& etat, std::string ligne);
/// /espace <chemin>: the folder opened as a workspace, or a warning.
void commande_espace(EtatPleinEcran& etat, std::string_view argument);
/// The question of the current session is the one the last frame showed,
/// shown long enough to be read: a key may answer it.
bool question_montree(EtatPleinEcran& etat);
