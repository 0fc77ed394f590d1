// A company host for the tests: a real HTTP server on 127.0.0.1 (port of the
// system's choice) that serves discovery, device authorization, tokens,
// revocation and the profile, answers scripted failures on any route, and
// keeps a log of every request it received.
//
// Later tests extend it without copying it: `route` adds (or overrides) a
// route with a handler of their own, `programmer` / `fixer` put scripted
// answers in front of any route, `autorise` checks a bearer token as the
// built-in routes do, and `attendre_requete` waits for a request to arrive.
// Chat answers are scripted streams (`programmer_chat` with `PasFlux`
// steps: events, raw bytes, pauses, silences, cuts, clean ends, waits for
// a tool result, markers a test can wait for with `attendre_marque`).
//
// Built-in routes: GET /api/v1/cli/configuration, POST /oauth/device,
// POST /oauth/token (device-code and refresh grants), POST /oauth/revoke,
// GET /api/v1/me (401 without a token it issued), POST /test/approuver;
// and for conversations and remote-control sessions (401 without a valid
// token): the /api/v1/code/sessions routes (see below), POST /api/v1/chat
// (plays the next answer given to `programmer_chat`), GET
// /api/v1/chat/resume/{id} (replays that answer after "Last-Event-ID"),
// POST /api/v1/chat/stop/{id}, POST
// /api/v1/chat/messages/{id}/outils-clients/{appel}, GET
// /api/v1/conversations (the list) and /api/v1/conversations/{id}.
// Scripted failures, for example:
//   hote.programmer("GET", "/api/v1/me", {reponse_json(401, {})});          // 401 once
//   hote.fixer("GET", "/api/v1/me", reponse_json(401, {}));                 // 401 always
//   hote.programmer("POST", "/oauth/token", {reponse_json(400, {{"error", "slow_down"}})});
//   hote.programmer("GET", "/api/v1/cli/configuration", {ReponseFactice{200, "{", "application/json"}});
//   hote.refuser(code) / hote.expirer(code);  HoteFactice::adresse_fermee()
// cpp-httplib serves with 8 threads and answers 413 to form bodies over
// 8 KiB; a chunked content provider that returns false cuts the connection.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using PairesTexte = std::vector<std::pair<std::string, std::string>>;

/// One request as the host received it.
struct RequeteVue {
  std::string methode;
  std::string chemin;   // path, percent-decoded (what routes match)
  std::string cible;    // request target exactly as sent: raw path and query
  std::string requete;  // raw query, without "?"
  PairesTexte en_tetes;
  std::string corps;
  PairesTexte champs;  // the form fields of an x-www-form-urlencoded body, in order

  /// First value; header names without letter case.
  std::optional<std::string> en_tete(std::string_view nom) const;
  std::optional<std::string> champ(std::string_view nom) const;
  /// A decoded parameter of the query.
  std::optional<std::string> parametre(std::string_view nom) const;
};

/// A scripted answer.
struct ReponseFactice {
  int statut = 200;
  std::string corps;
  std::string type = "application/json";
  PairesTexte en_tetes;
  std::chrono::milliseconds delai{0};  // waited before answering
};
ReponseFactice reponse_json(int statut, const nlohmann::json& corps);

// ---- Scripted chat answers ----

/// One step of a scripted chat answer. A resumption replays the script
/// from just after the event whose id the client sent as "Last-Event-ID"
/// (from the start without one); silences, cuts and clean ends happen once
/// only, so a replay goes past those already played.
struct PasFlux {
  enum class Genre : std::uint8_t {
    Octets,           // `texte` written as it is (an event, or any bytes)
    Pause,            // `duree` without writing; replayed
    Silence,          // `duree` without writing; once
    Coupure,          // the connection closed abruptly (the body is cut); once
    Fermeture,        // the body ends cleanly here, without its end event; once
    AttenteResultat,  // waits (at most `duree`) for the POST of the result of call `texte`
    Marque,           // notes the marker `texte` (see `attendre_marque`)
  };
  Genre genre = Genre::Octets;
  std::string texte;
  std::optional<std::string> id;  // of an event
  std::chrono::milliseconds duree{0};
};
/// "id: <id>\n" (with an id), "data: <compact JSON>\n\n".
PasFlux evenement_flux(const nlohmann::json& donnees, std::optional<std::string> id = std::nullopt);
PasFlux octets_flux(std::string octets);
PasFlux fin_flux();  // "data: [DONE]\n\n"
PasFlux pause_flux(std::chrono::milliseconds duree);
PasFlux silence_flux(std::chrono::milliseconds duree);
PasFlux coupure_flux();
PasFlux fermeture_flux();
PasFlux attente_resultat_flux(std::string appel_id, std::chrono::milliseconds duree = std::chrono::seconds(10));
PasFlux marque_flux(std::string nom);

/// The answer to one POST /chat.
struct ReponseChat {
  std::optional<std::string> conversation_id;  // header x-nuvexo-conversation-id
  std::optional<std::string> message_id;       // header x-nuvexo-message-id
  /// The id under which GET /chat/resume/{id} finds this answer; absent:
  /// `message_id` (an answer that names itself only in its "start" event
  /// sets it).
  std::optional<std::string> cle_reprise;
  std::vector<PasFlux> pas;
  std::chrono::milliseconds delai_en_tetes{0};  // waited before the headers
};

/// What the host announces and how it behaves; change it through `regler`.
struct ReglagesHote {
  std::string client_id = "nuvexo-cli";
  std::optional<std::string> version_min_cli;
  // Absent: the host's own addresses.
  std::optional<std::string> device_authorization_endpoint;
  std::optional<std::string> token_endpoint;
  std::optional<std::string> api;
  nlohmann::json profil = {{"email", "ana.martin@exemple.fr"},
                           {"tenant_name", "Exemple SA"},
                           {"role", "membre"},
                           {"chat_model", "nuvexo-standard"}};
  std::optional<std::uint64_t> expires_in = 3600;  // of the access tokens it issues
  bool nouveau_refresh = true;  // a refresh also replaces the refresh token
  // Device authorization answer.
  std::optional<std::uint64_t> intervalle = 0;
  std::optional<std::uint64_t> expiration_code = 600;
  bool uri_complete = true;  // sends verification_uri_complete
  int statut_revocation = 200;
  // Conversations.
  nlohmann::json liste_conversations = {{"items", nlohmann::json::array()}};  // GET /conversations
  std::map<std::string, nlohmann::json> conversations;                        // GET /conversations/{id}
  int statut_resultat_outil = 200;  // of POST .../outils-clients/{appel}
  // Remote-control sessions.
  bool controle_distance = true;    // false: creation answers 404 (not enabled)
  bool refuser_systeme = false;     // 422 to a creation body holding "systeme"
  std::optional<std::string> prochain_session_id;   // of the next session created (else "s-1", "s-2", …)
  std::optional<nlohmann::json> reponse_creation;   // answered instead of {"session_id", "url"}
  std::chrono::milliseconds delai_jetons{0};        // waited before answering POST /oauth/token
};

enum class EtatCode : std::uint8_t { EnAttente, Approuve, Refuse, Expire, Utilise };

/// Answers a request on a route added by a test.
using GestionnaireFactice = std::function<void(const RequeteVue&, const httplib::Request&, httplib::Response&)>;

struct JetonsFactices {
  std::string acces;
  std::string rafraichissement;
};

class HoteFactice {
 public:
  HoteFactice();
  ~HoteFactice();
  HoteFactice(const HoteFactice&) = delete;
  HoteFactice& operator=(const HoteFactice&) = delete;

  /// "http://127.0.0.1:<port>": the host base URL.
  std::string base() const;
  std::string url(std::string_view chemin) const;
  /// The announced API base: base() + "/api/v1" unless set otherwise.
  std::string api() const;

  void regler(const std::function<void(ReglagesHote&)>& changer);

  /// A valid pair of tokens, as after a sign-in.
  JetonsFactices emettre_jetons();
  /// Whether the request carries "Authorization: Bearer <a valid token>".
  bool autorise(const RequeteVue& r) const;
  /// The access tokens issued so far, oldest first.
  std::vector<std::string> jetons_emis() const;
  std::set<std::string> jetons_revoques() const;

  // Device codes, by user code ("" for every pending code).
  void approuver(const std::string& user_code = "");
  void refuser(const std::string& user_code = "");
  void expirer(const std::string& user_code = "");
  std::optional<EtatCode> etat_code(const std::string& user_code) const;

  /// Answers given in order, one per request on (method, decoded path),
  /// before anything else answers it.
  void programmer(const std::string& methode, const std::string& chemin, std::vector<ReponseFactice> reponses);
  /// The answer of every request on (method, path) once the programmed
  /// ones are used; nothing: back to the route's own behaviour.
  void fixer(const std::string& methode, const std::string& chemin, std::optional<ReponseFactice> reponse);
  /// A route of a test's own (`motif` is a regular expression over the
  /// decoded path); a later route wins over earlier and built-in ones.
  void route(const std::string& methode, const std::string& motif, GestionnaireFactice gestionnaire);

  /// Each POST /chat plays the next answer in line (500 when none is left).
  void programmer_chat(ReponseChat reponse);
  /// Waits until a marker step of that name was played.
  bool attendre_marque(const std::string& nom, std::chrono::milliseconds delai = std::chrono::seconds(5)) const;

  // Remote-control sessions: POST /api/v1/code/sessions creates one,
  // POST .../{id}/evenements records an event, GET .../{id}/commandes
  // long-polls (for "attente" seconds at most) and hands out each queued
  // command once, DELETE .../{id} ends it; an unknown or ended session
  // answers 404. Ids are read from the raw path, one segment each.

  /// Queues commands (objects as the site sends them) for the next poll.
  void pousser_commandes_distance(const std::string& session_id, std::vector<nlohmann::json> commandes);
  /// The session ends on the host's side: its routes answer 404 from now on.
  void oublier_session_distance(const std::string& session_id);
  /// Sessions created and not ended, in creation order.
  std::vector<std::string> sessions_distance() const;
  /// The event bodies posted to a session, parsed, in order.
  std::vector<nlohmann::json> evenements_distance(const std::string& session_id) const;

  std::vector<RequeteVue> journal() const;
  std::vector<RequeteVue> requetes(std::string_view methode, std::string_view chemin) const;
  /// Waits until some logged request satisfies `condition`.
  bool attendre_requete(const std::function<bool(const RequeteVue&)>& condition,
                        std::chrono::milliseconds delai = std::chrono::seconds(5)) const;

  /// Stops serving at once; the port is then closed.
  void arreter();

  /// An http address on 127.0.0.1 where nothing listens.
  static std::string adresse_fermee();

 private:
  struct Etat;
  void servir(const httplib::Request& req, httplib::Response& res);
  bool repondre_interne(const RequeteVue& r, httplib::Response& res);
  bool repondre_chat(const RequeteVue& r, httplib::Response& res);
  bool repondre_distance(const RequeteVue& r, httplib::Response& res);
  /// False when the host stops meanwhile.
  bool patienter(std::chrono::milliseconds duree) const;

  std::unique_ptr<httplib::Server> serveur_;
  int port_ = 0;
  std::thread fil_;
  std::unique_ptr<Etat> etat_;
};

/// Writes, in `dossier`, a stand-in named "xdg-open" for the browser opener:
/// it notes the address it was given in "<dossier>/ouvertures.txt" and
/// approves the code of that address at the host (every pending code when
/// the address names none), then exits with 0. Put `dossier` first on PATH.
std::filesystem::path ecrire_ouvreur_approbateur(const std::filesystem::path& dossier, const HoteFactice& hote);

// ---- Hostile answers ----

/// A gzip body of `octets` zero bytes once inflated (a megabyte per
/// gigabyte), made once per size and kept.
const std::string& bombe_gzip(std::uint64_t octets);
/// Answers with `corps`, already gzip bytes, as a gzip-encoded body.
void repondre_gzip(httplib::Response& res, int statut, const std::string& corps);
/// Answers `statut` with a body that never ends: `motif` again and again,
/// until the client goes away.
void repondre_sans_fin(httplib::Response& res, int statut, std::string motif, const std::string& type);

/// The form fields of an x-www-form-urlencoded text, decoded, in order.
PairesTexte decoder_formulaire(std::string_view texte);
