// The sessions of the full-screen interface and the workspaces they work
// in: creating, choosing and closing sessions, the messages the input area
// sends them, and the recording and opening of workspaces.
#pragma once

#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local/dossiers.hpp"
#include "plein/etat.hpp"

/// A session on the current workspace (its greeting in its transcript, its
/// task spawned); it becomes current, the focus goes to the input. With a
/// remembered conversation the session resumes it. Returns the count.
std::size_t nouvelle_session(EtatPleinEcran& etat, const std::optional<Retenue>& retenue);
/// The message to the current session (dropped when its task ended).
void envoyer_session(EtatPleinEcran& etat, MessageSession message);
void interrompre_session_courante(EtatPleinEcran& etat);
/// Shift+Tab: the next mode, stored, then sent to the task.
void cycler_mode_session(EtatPleinEcran& etat);
/// /maj: a forced update check whose notice the next tick shows.
void verifier_maj_plein(EtatPleinEcran& etat);
/// /souris [on|oui|off|non]: anything else toggles.
void commande_souris(EtatPleinEcran& etat, std::string_view argument);
/// Ctrl+Up/Down: by `decalage` modulo the count.
void changer_session(EtatPleinEcran& etat, long decalage);
void choisir_session(EtatPleinEcran& etat, std::size_t index);
/// The current session runs a turn (or waits for an answer).
bool session_occupee(EtatPleinEcran& etat);
/// Closes one session taken out of the list: its running turn stopped
/// first (the host asked to stop, the tools' processes ended), then its
/// remote control closed.
asio::awaitable<void> fermer_session_plein(SessionPlein session);
/// Closes all these sessions at once: the whole takes as long as the
/// slowest one, not the sum.
asio::awaitable<void> fermer_sessions_plein(std::vector<SessionPlein> sessions);

/// The folder becomes the current workspace (added first when new) and
/// heads the recent-workspace file.
void retenir_espace(EtatPleinEcran& etat, const std::string& dossier);
/// Workspace `index`: its latest session chosen, else a new one on it.
void ouvrir_espace(EtatPleinEcran& etat, std::size_t index);
