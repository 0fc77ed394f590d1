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

#include "base/echec.hpp"
#include "hote/api.hpp"
#include "local/dossiers.hpp"
#include "maj/verification.hpp"
#include "outils/modes.hpp"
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

/// The 100 ms tick: spinner, keystroke burst, update notice.
void tic_plein_ecran(EtatPleinEcran& etat);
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
