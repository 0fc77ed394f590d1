// The activity line: the zone's top line while an answer is produced
// (spinner, activity text, elapsed seconds, tokens received, how to
// interrupt), its 120 ms ticker, and the start and end of an activity.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "affichage/ui.hpp"

/// The rich glyphs (spinner, prompt, box corners) are drawn when the
/// environment holds WT_SESSION or TERM_PROGRAM (any value, even empty);
/// plain ASCII otherwise. Read at every use.
bool glyphes_riches();

/// Frame `image` of the spinner: ten glyphs with the rich set, else
/// "-", "\\", "|", "/".
std::string_view glyphe_animation(std::uint64_t image, bool riches);

/// The activity line for a zone `largeur` columns wide (escapes included):
/// empty without an activity and a notice. `maintenant` is the clock the
/// elapsed seconds are counted against.
std::string ligne_activite(const EtatEnLigne& etat, int largeur, Instant maintenant, bool riches);
/// The same against the clock and the environment of now.
std::string ligne_activite(const EtatEnLigne& etat, int largeur);

/// Unicode scalar values in the text (not a display width).
std::size_t largeur_texte(std::string_view texte);

/// Starts an activity: "Reflexion" in the inline state (the session's
/// "Réflexion" and `Reflechit` in a full-screen state), elapsed time and
/// received characters from zero; on an interactive handle, the ticker.
void demarrer_reflexion(const Affichage& a);
/// Ends it: the ticker stopped, the activity text and a pending inline
/// question dropped (a full-screen question is dropped and its answer
/// channel closed, so its waiter gets no).
void arreter_reflexion(const Affichage& a);

/// Every 120 ms while the zone is shown with an activity and no pending
/// question: the next spinner frame, and only the activity line rewritten,
/// the cursor put back where the user types.
inline constexpr std::chrono::milliseconds kPeriodeAnimation{120};
/// One tick of the ticker (what the task does every period).
void tic_animation(EtatEnLigne& etat);
