// The full-screen interface's whole life: the terminal taken over
// (alternate screen, raw mode, bracketed paste, mouse), one loop over the
// terminal's events and a 100 ms tick that redraws after every pass, and
// every session closed and the terminal given back at the end.
#pragma once

#include <asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/echec.hpp"
#include "hote/api.hpp"
#include "local/dossiers.hpp"
#include "maj/verification.hpp"
#include "outils/modes.hpp"
#include "plein/ecran.hpp"
#include "plein/etat.hpp"

/// Returns when the user quits (or the terminal's events end); an error
/// only when a frame cannot be written. `retenue`: the conversation the
/// first session resumes.
asio::awaitable<Resultat<void>> lancer_plein_ecran(ClientApi contexte, ModePermission mode,
                                                   std::filesystem::path dossier, std::optional<std::string> url_maj,
                                                   std::shared_ptr<AvisMaj> avis, std::optional<Retenue> retenue);

/// The state at start: the working folder first among the workspaces, then
/// those of the file (when one is given) it does not already hold; the
/// file then gets the working folder first. No session yet.
EtatPleinEcran etat_initial(rt::Executeur ex, ClientApi contexte, ModePermission mode,
                            const std::filesystem::path& dossier, std::optional<std::filesystem::path> fichier_espaces,
                            std::shared_ptr<const SortiesAffichage> sorties);

/// The 100 ms tick: spinner, keystroke burst, update notice. True when it
/// changed what the interface shows (a burst taken for a paste, a notice).
bool tic_plein_ecran(EtatPleinEcran& etat);

/// What a frame shows that may change without a terminal event: what each
/// session's task writes in its display state, its mode, and the terminal's
/// size. Two equal values draw the same frame, unless it moves by itself.
struct EmpreinteSession {
  std::uint64_t lignes_oubliees = 0;
  std::size_t lignes = 0, en_cours = 0;  // transcript lines never change once complete
  std::string libelle;
  std::optional<std::string> texte_activite;
  std::optional<Instant> debut_activite;
  std::uint64_t caracteres_recus = 0;
  const void* question = nullptr;  // the pending question's answer slot: a new question, a new slot
  std::uint64_t choix = 0;
  bool marque_distance = false;
  ActiviteSession activite = ActiviteSession::Pret;
  ModePermission mode = ModePermission::manuel;

  bool operator==(const EmpreinteSession&) const = default;
};
struct EmpreinteImage {
  std::vector<EmpreinteSession> sessions;
  std::uint16_t colonnes = 0, lignes = 0;
  /// The frame moves with the tick or the clock (a spinner, the seconds of
  /// a turn, a blinking row): it is drawn at every tick.
  bool anime = false;

  bool operator==(const EmpreinteImage&) const = default;
};
EmpreinteImage empreinte_image(EtatPleinEcran& etat, std::uint16_t colonnes, std::uint16_t lignes);
/// After a tick: the frame must be drawn again (`tic` says whether the tick
/// itself changed something shown; `montree` is what the last frame showed).
bool image_a_redessiner(const std::optional<EmpreinteImage>& montree, const EmpreinteImage& maintenant, bool tic);
/// One pass's frame for a terminal of that size, as the bytes to write
/// (none when nothing changed on screen): the input area made to follow the
/// current session, then, when `force` is set or something shown changed
/// since `montree`, the frame drawn and compared with the one on screen.
std::string image_suivante(EtatPleinEcran& etat, EcranAffiche& ecran, std::optional<EmpreinteImage>& montree,
                           bool force, std::uint16_t colonnes, std::uint16_t lignes);
/// Before each frame: the input area's mode label, remote marker and
/// input history follow the current session.
void preparer_saisie(EtatPleinEcran& etat);
/// Applies and saves a pending /souris change.
void appliquer_souris(EtatPleinEcran& etat);
/// Saves the mouse setting in config.json, the other keys kept. Only a file
/// that could be read (or none at all) is written: one that cannot be read
/// or parsed is left as it is.
void enregistrer_souris(bool active);

/// Main screen, cursor shown, mouse reporting and bracketed paste off,
/// original terminal mode. Failures are ignored.
void restaurer_terminal();
