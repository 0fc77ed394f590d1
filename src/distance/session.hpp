// One live remote-control session: the record shared by the turn context's
// slot, the command poller and any confirmation in progress; the commands
// it hands to the session loop; the events it posts to the site; and the
// permission requests the site may answer.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "affichage/ui.hpp"
#include "base/runtime.hpp"
#include "hote/api.hpp"
#include "outils/modes.hpp"

struct SessionDistance {
  ClientApi client_api;    // a copy: a token refreshed here is seen everywhere
  std::string session_id;  // never empty
  std::string url;         // the link as the host gave it
  std::chrono::milliseconds delai_reprise{2000};  // after a failed poll
  /// Questions waiting for the site's decision: request id to the one-shot
  /// answer (true = accepted; closed without a value reads as no).
  std::mutex verrou_demandes;
  std::map<std::string, std::shared_ptr<rt::UnCoup<bool>>> demandes;
  std::atomic<std::uint64_t> compteur_demandes{0};
  std::mutex verrou_tache;
  std::optional<PoigneeTache> tache_releve;
  /// Goes from true to false once: closed here, or gone on the host.
  std::atomic<bool> actif{true};
};

// ---- Commands from the site to the session loop ----

struct CommandeTexte {
  std::string texte;  // as typed on the site, to be handled as a submitted line
  bool operator==(const CommandeTexte&) const = default;
};
struct CommandeInterrompre {
  bool operator==(const CommandeInterrompre&) const = default;
};
struct CommandeMode {
  ModePermission mode;
  bool operator==(const CommandeMode&) const = default;
};
/// The host no longer knows the session.
struct CommandeFermee {
  bool operator==(const CommandeFermee&) const = default;
};
using CommandeDistance = std::variant<CommandeTexte, CommandeInterrompre, CommandeMode, CommandeFermee>;

using CanalCommandes = rt::CanalIllimite<CommandeDistance>;

/// The session loop's end of the command channel. Dropping it closes the
/// channel, so the poller ends at its next command instead of filling a
/// queue nobody reads; the poller's end closes it too, so the loop sees
/// "closed" once the commands already sent are taken.
struct RecepteurDistance {
  explicit RecepteurDistance(std::shared_ptr<CanalCommandes> c) : canal(std::move(c)) {}
  RecepteurDistance(RecepteurDistance&& o) noexcept = default;
  RecepteurDistance& operator=(RecepteurDistance&& o) noexcept {
    if (this != &o) {
      fermer();
      canal = std::move(o.canal);
    }
    return *this;
  }
  ~RecepteurDistance() { fermer(); }
  /// The next command; nothing once the channel is closed and empty.
  asio::awaitable<std::optional<CommandeDistance>> recevoir() { return canal->recevoir(); }
  void fermer() {
    if (canal) canal->fermer();
  }
  std::shared_ptr<CanalCommandes> canal;
};
/// The loop's slot: empty while no session is open.
using EmplacementRecepteur = std::optional<RecepteurDistance>;

// ---- Opening and closing on the host ----

/// The creation body: "conversation_id", "dossier", "machine" (HOSTNAME,
/// else COMPUTERNAME, when set and valid UTF-8, else "poste"), "mode" and
/// "systeme" (the platform's name).
nlohmann::json corps_creation_session(const std::string& conversation_id, const std::filesystem::path& dossier,
                                      ModePermission mode);
/// The session id and link of a creation answer. An answer without a
/// non-empty textual "session_id" is no session: nothing, since every later
/// route would name none. Without a textual "url" the link is
/// `hote` + "/code/" + the id.
std::optional<std::pair<std::string, std::string>> lire_creation_session(const nlohmann::json& reponse,
                                                                         std::string_view hote);
/// A live session with no poller yet.
std::shared_ptr<SessionDistance> nouvelle_session_distance(ClientApi api, std::string session_id, std::string url);
/// DELETE "/code/sessions/{id}" (10 s), best effort: every outcome ignored.
asio::awaitable<void> supprimer_session_hote(const SessionDistance& session);

// ---- Events ----

/// Posts one event (compact, keys sorted) to the session, with one resend
/// after a forced token refresh on 401. Every failure is absorbed; a 404
/// makes the session inactive, and nothing is posted to an inactive one.
asio::awaitable<void> envoyer_evenement_session(SessionDistance& session, nlohmann::json evenement);

// ---- Permission requests ----

/// "d{pid}-{n}" with the session's next request number (1 first).
std::string prochain_id_demande(SessionDistance& session);
/// Registers a fresh one-shot answer under `id`, replacing (and closing)
/// an entry with the same id; the answer wakes its waiter on `ex`.
std::shared_ptr<rt::UnCoup<bool>> inscrire_demande(SessionDistance& session, const std::string& id,
                                                   rt::Executeur ex);
/// Takes `id` out of the pending requests, only while it still holds
/// `reponse` (a newer request under the same id stays).
void retirer_demande(SessionDistance& session, const std::string& id, const std::shared_ptr<rt::UnCoup<bool>>& reponse);
/// The site's decision on `id`: the entry is taken out, then answered.
/// False when no question waits under that id.
bool repondre_demande(SessionDistance& session, const std::string& id, bool accepter);
