// The confirmation box: a question drawn as a framed block of styled lines
// in the inline zone (and the full-screen frame), and the one-line summary
// of a question used by its echo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "affichage/ui.hpp"

/// Answers offered: Oui and Non, and Toujours when the question offers a rule.
std::size_t nombre_choix(const QuestionConfirmation& question);
/// The answer highlighted first: Non when there are warnings, else Oui.
std::uint64_t choix_initial(const QuestionConfirmation& question);

/// The box, `largeur` columns wide (20 at least), every line exactly that
/// wide: the title in the top border, the target's lines and the details
/// (escape sequences removed; "+" lines green, "-" lines red; more than
/// eight rows cut to seven and a count), the warnings, the answers with
/// `choix` highlighted, the bottom border. Texts that come from the model
/// show their control and bidirectional-override characters.
std::vector<std::string> dessiner_confirmation(const QuestionConfirmation& question, std::uint64_t choix,
                                               int largeur, bool riches);

/// The title alone, or "titre : " and the target's first line cut to 80
/// characters.
std::string premiere_ligne(const QuestionConfirmation& question);

/// What the echo line says of an answer: "oui", "non" or "oui, toujours
/// pour ce dossier".
std::string texte_reponse(ReponseConfirmation reponse);
/// The echo printed above the zone once the box is answered.
std::string ligne_echo_confirmation(const QuestionConfirmation& question, ReponseConfirmation reponse);

/// The question's target split at every line feed; a final line feed
/// leaves a last empty line (both forms of the question show it so).
std::vector<std::string_view> lignes_cible(std::string_view texte);

/// Text from the model shown where what runs must read as it runs:
/// control characters and bidirectional overrides made visible.
std::string texte_sur(std::string_view texte);
