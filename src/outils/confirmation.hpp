// The yes/no/always question asked before a tool call or an attachment
// that needs the user's consent.
#pragma once

#include <string>

#include "base/runtime.hpp"
#include "affichage/ui.hpp"

/// Asks the question and waits for the answer; never fails (whatever goes
/// wrong is `Non`). `Toujours` comes only when the question offers a rule.
///
/// A full-screen session asks through its pending question, the inline
/// interface (its zone shown) through its box; every other display asks on
/// plain lines. The first two echo the question and the answer once it
/// comes; an abandoned question (its wait cancelled: the remote site
/// answered first, or the turn was dropped) goes away without an echo.
rt::awaitable<ReponseConfirmation> demander_confirmation(Affichage affichage, QuestionConfirmation question);

/// The box in the inline zone: keys already waiting are dropped, the box
/// drawn, and the next key the line editor sends on the handle's key
/// channel answers ("o"/"y" yes, "t" always when offered, anything else or
/// a closed channel no). One question waits for keys at a time.
rt::awaitable<ReponseConfirmation> confirmation_en_zone(Affichage affichage, QuestionConfirmation question);
/// The full-screen session's pending question, answered through its
/// one-shot channel (closed: no); an accepted answer with the session's
/// always flag set is `Toujours`, and the flag is reset.
rt::awaitable<ReponseConfirmation> confirmation_plein_ecran(Affichage affichage, QuestionConfirmation question);

/// The plain-line form: the question's lines and the prompt
/// "? Confirmer [o/N]" ("[o/N/t]" with a rule) through `ecrire_au_dessus`,
/// then one line awaited from the handle's `lire_entree`.
/// No echo: the typed answer stays on the screen.
rt::awaitable<ReponseConfirmation> confirmation_en_lignes(Affichage affichage, QuestionConfirmation question);

/// The question's text before the prompt, and the prompt (no line feed).
std::string texte_question_en_lignes(const QuestionConfirmation& question);
std::string invite_confirmation(const QuestionConfirmation& question);
/// A typed answer: "o", "y", "oui", "yes" (trimmed, any case) are `Oui`;
/// "t" and "toujours" are `Toujours` when a rule is offered; all else `Non`.
ReponseConfirmation lire_reponse(std::string_view ligne, bool regle_offerte);
