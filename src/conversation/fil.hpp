// The conversation thread `Fil` of an interface session, the context
// `ContexteTour` its turns run in (with the lock-protected conversation-id
// slot that other tasks read), and the thread commands shared by every
// interface: the model, "/export" and "/contexte".
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "hote/api.hpp"
#include "outils/evaluation.hpp"
#include "outils/modes.hpp"
#include "outils/tools.hpp"
#include "base/runtime.hpp"
#include "affichage/ui.hpp"

/// One source cited during a turn.
struct SourceCitee {
  std::string titre;
  std::optional<std::string> url;
  bool operator==(const SourceCitee&) const = default;
};

/// The conversation thread: owned by its session's loop, lent to one turn
/// at a time.
struct Fil {
  std::vector<SourceCitee> sources;            // of the current turn
  std::optional<std::string> conversation_id;  // absent until the host creates the conversation
  /// The answer of the current or last turn: target of stop, resumption
  /// and tool results.
  std::optional<std::string> message_id;
  std::optional<std::string> titre;
  std::optional<std::string> dernier_texte;      // what "/retry" sends again
  /// Client tool calls already handed over, as (answer id, call id): a
  /// result is routed to its answer, so a later answer may use a call id
  /// again and must be served.
  std::set<std::pair<std::string, std::string>> appels_executes;
  std::uint64_t propositions = 0;                // document proposals of the current turn
  bool tour_annonce = false;  // "tour"/"debut" was relayed: the "fin" is owed
  bool init_en_cours = false; // the message is the project-instructions request
};

/// A blank thread holding copies of the id and the title.
Fil nouveau_fil(std::string conversation_id, std::string titre);
/// A blank thread that keeps the conversation id and the title, if any.
Fil fil_vierge_depuis(const Fil& fil);

/// A text behind a lock, shared with other tasks.
struct PartageTexte {
  std::mutex verrou;
  std::optional<std::string> valeur;
};

/// The live remote-control session (distance/session.hpp), shared with its
/// poller and the confirmations in progress.
struct SessionDistance;
struct EmplacementDistance {
  std::mutex verrou;
  std::shared_ptr<SessionDistance> session;
};

/// What a turn runs in: built once per interface session and lent by
/// reference to each of its turns.
struct ContexteTour {
  ClientApi client_api;
  std::filesystem::path dossier;  // normalised working folder
  Affichage affichage;
  std::shared_ptr<EmplacementDistance> distance;
  /// The conversation id as the turn published it, read by other tasks.
  std::shared_ptr<PartageTexte> conversation_partagee;
  /// Signalled at each publication of an id; keeps one permit.
  std::shared_ptr<rt::Notification> conversation_creee;
  std::shared_ptr<std::atomic<bool>> ouverture_distance_attendue;
  bool confirmation_possible = false;  // a terminal can ask about a tool call
  bool non_interactif = false;         // print mode: traces and warnings on standard error
  ModePermission mode = ModePermission::manuel;
  /// Writes out what the session's output handle holds back, if it holds
  /// anything back (print mode gathers standard output while it handles a
  /// piece of the answer). The turn calls it before every wait.
  std::function<void()> vider_sortie;
  /// How the turn evaluates a client tool call (blocking: the turn runs it
  /// on the blocking pool) and runs it. The program keeps these; a test in
  /// the same process puts a failing one in their place, to see the turn
  /// survive a fault that no input can provoke on purpose.
  std::function<decltype(evaluer_appel_outil)> evaluer = evaluer_appel_outil;
  std::function<decltype(executer_outil)> executer = executer_outil;
};

/// Whether the turn's traces may carry colour: they go to standard error in
/// print mode, so that stream's own terminal test decides there.
bool couleurs_traces(const ContexteTour& c);

/// A context with empty slots, no stored permit and no remote opening
/// waiting; the notification lives on `ex`.
ContexteTour nouveau_contexte_tour(rt::Executeur ex, ClientApi api, std::filesystem::path dossier,
                                   Affichage affichage, ModePermission mode, bool confirmation_possible,
                                   bool non_interactif);

/// A copy of the slot's text.
std::optional<std::string> lire_partage_texte(PartageTexte& slot);
/// Replaces the slot's text; a present value then signals `notification`.
void ecrire_partage_texte(PartageTexte& slot, rt::Notification& notification, std::optional<std::string> valeur);

/// The context's remote-control session while it is live; nothing
/// otherwise. Finding the stored session no longer live (the host forgot
/// it) turns the display's remote-control marker off.
std::shared_ptr<SessionDistance> session_distance(const ContexteTour& contexte);
/// Relays one event to a live remote-control session and drops the
/// outcome; with no live session it completes at once. Never fails.
asio::awaitable<void> relayer_evenement(const ContexteTour& contexte, nlohmann::json evenement);
/// Stores the session's mode, then relays {"mode": name, "type": "mode"}.
asio::awaitable<void> changer_mode(ContexteTour& contexte, ModePermission mode);

/// Saves the thread's conversation as the working folder's newest
/// remembered one (nothing without a conversation id); a failure is one
/// warning "mémorisation de la conversation impossible : …".
void memoriser_retenue(const ContexteTour& contexte, const Fil& fil);

// ---- Thread commands ----

/// Runs "model"/"modele"/"modèle", "export" or "context"/"contexte" (the
/// slash command's word without "/") and returns true; false, doing
/// nothing, for any other word. Prints its own messages and warnings.
asio::awaitable<bool> commande_fil(const ContexteTour& contexte, const Fil& fil, std::string_view mot,
                                   std::string_view argument);

/// GET /conversations/{id} of the thread, or the error text (without a
/// conversation id: "pas encore de conversation : envoyer d'abord un
/// message", and no request).
asio::awaitable<Resultat<nlohmann::json>> lire_conversation(const ClientApi& api, const Fil& fil);

/// A token count for display: "999", "1k", "12,3k", "200k".
std::string formater_jetons(std::uint64_t n);

/// The Markdown text of an exported conversation.
std::string texte_export(const nlohmann::json& conversation);
/// The file name stem made from a title: lower case, letters and digits
/// kept, every other run made one "-", 40 characters at most;
/// "conversation" when nothing is left.
std::string nom_export(std::string_view titre);
/// The lines of the model command, from the profile and the conversation
/// (none when there is no conversation or it could not be read).
std::string texte_modele(const Profil& profil, const std::optional<nlohmann::json>& conversation);
/// "Contexte : …" without line feed.
std::string ligne_contexte(const nlohmann::json& conversation);
