// The inline interface: the input zone kept at the bottom of the terminal
// while answers and messages are printed above it. One loop reacts to the
// terminal's events through the line editor, runs at most one turn at a
// time (lines typed meanwhile are queued), and after each turn remembers the
// conversation, asks the plan question and sends the next queued line.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "base/echec.hpp"
#include "base/runtime.hpp"
#include "conversation/fil.hpp"
#include "maj/verification.hpp"
#include "platform/terminal.hpp"

/// One line waiting to be sent.
struct EntreeAttente {
  std::string texte_a_envoyer;  // placeholders replaced by the wrapped pastes
  std::string ligne_affichee;   // as the user saw it, placeholders included
  bool relayer = true;          // typed here: reported to a live remote-control session
};
using FileAttente = std::deque<EntreeAttente>;

/// Runs until the user leaves (quit command, Ctrl-C twice or Ctrl-D on an
/// empty line, end of the terminal's events) or a turn finds the user
/// signed out (that error is returned). Raw mode, bracketed paste and the
/// zone are set up at the start and taken down on every way out. Commands
/// of a remote-control session opened from it are handled as typed lines;
/// the update notice is shown within a second of its arrival.
rt::awaitable<Resultat<void>> boucle_interface_en_ligne(ContexteTour& contexte, Fil& fil,
                                                        std::shared_ptr<AvisMaj> avis,
                                                        std::shared_ptr<plateforme::CanalEvenements> evenements);

/// Takes the pending update notice, if any, and prints it above the zone
/// (green when colours are on); the zone keeps it too.
void afficher_avis(const Affichage& affichage, AvisMaj& avis);

/// The mode line's label and colour from the context's mode, and the number
/// of queued lines; redraws.
void appliquer_mode(const ContexteTour& contexte, std::uint64_t en_attente);

/// The echo form of the last submitted line, taken (none when there is
/// none).
std::optional<std::string> prendre_attente(Verrouille<EtatEnLigne>& etat);

/// The next mode of Shift+Tab: manuel → accepter_modifications → plan →
/// auto → manuel.
ModePermission mode_suivant(ModePermission mode);
