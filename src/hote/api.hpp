// The handle on the company host's API: how it is opened, the request of
// every route, the one pattern every authenticated call follows (fresh
// token, send, one forced refresh and one resend after a 401, status check)
// and the status check with the host's own messages.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hote/auth.hpp"
#include "base/echec.hpp"
#include "base/http.hpp"
#include "base/runtime.hpp"

/// The credentials of a client and of all its copies, behind one
/// asynchronous lock.
struct IdentifiantsPartages {
  IdentifiantsPartages(rt::Executeur ex, Identifiants id) : verrou(std::move(ex)), valeur(std::move(id)) {}
  rt::MutexAsync verrou;
  Identifiants valeur;  // read and replaced with `verrou` held only
};

struct ClientApi {
  std::string hote;  // the stored host base URL
  Decouverte decouverte;
  ClientHttp http;
  std::shared_ptr<IdentifiantsPartages> identifiants;
};

/// The profile answered by GET "/me", kept as free-form JSON.
using Profil = nlohmann::json;

/// Stored credentials, discovery of their host, version check. Errors:
/// `NonConnecte` without credentials, `Injoignable` when discovery fails,
/// a plain error when this client is older than the host's minimum.
asio::awaitable<Resultat<ClientApi>> ouvrir_api(ClientHttp http);

/// Whether the host's minimum client version, when it has one that reads as
/// a version, is above this program's own.
bool version_refusee(const std::optional<std::string>& minimum);

// Largest bodies read, counted as decoded; past them the call fails.
/// The profile and other small objects (a remote-control session).
inline constexpr std::size_t kTailleProfilMax = 1024 * 1024;
/// What `lire_json` reads: lists and whole conversations.
inline constexpr std::size_t kTailleJsonMax = 64 * 1024 * 1024;
/// A copy sharing the HTTP client and the credentials.
ClientApi cloner_client_api(const ClientApi& api);

// ---- Request builders ----
//
// URL: the discovery's `api` without its trailing "/", then the route.
// Identifiers are percent-encoded as one path segment, so an id such as
// "../../me" cannot reach another route. Every request carries
// "Authorization: Bearer <jeton>"; JSON bodies are compact.

/// A JSON body, written compact; from a sorted or an ordered value.
struct CorpsJson {
  CorpsJson(const nlohmann::json& valeur);
  CorpsJson(const nlohmann::ordered_json& valeur);
  std::string texte;
};

RequeteHttp requete_profil(const ClientApi& api, const std::string& jeton);  // GET /me, 20 s
RequeteHttp requete_chat(const ClientApi& api, const std::string& jeton, CorpsJson corps);  // POST /chat, no limit
RequeteHttp requete_stop(const ClientApi& api, std::string_view message_id, const std::string& jeton);  // 15 s
/// GET /chat/resume/{id}, no limit; "Last-Event-ID" when given (a value
/// holding a control character makes the request fail to send).
RequeteHttp requete_reprise_flux(const ClientApi& api, std::string_view message_id,
                                 const std::optional<std::string>& dernier_evenement, const std::string& jeton);
/// GET base + `chemin` as given (query included), 20 s. Identifiers inside
/// `chemin` are the caller's to encode with `encoder_segment`.
RequeteHttp requete_get(const ClientApi& api, std::string_view chemin, const std::string& jeton);
/// POST base + `chemin` as given, 30 s; same rule for identifiers.
RequeteHttp requete_post(const ClientApi& api, std::string_view chemin, const std::string& jeton, CorpsJson corps);
RequeteHttp requete_creer_session(const ClientApi& api, const std::string& jeton, CorpsJson corps);  // 15 s
RequeteHttp requete_evenements_session(const ClientApi& api, std::string_view session_id, const std::string& jeton,
                                       CorpsJson corps);  // 15 s
/// GET /code/sessions/{id}/commandes?apres={cursor}&attente={wait}; the
/// cursor percent-encoded (letters, digits and "-._~" kept); limit: the
/// wait + 15 s.
RequeteHttp requete_commandes_session(const ClientApi& api, std::string_view session_id, std::string_view curseur,
                                      std::uint32_t attente_secondes, const std::string& jeton);
RequeteHttp requete_fermer_session(const ClientApi& api, std::string_view session_id, const std::string& jeton);  // 10 s

// ---- The authenticated call pattern ----

/// Builds the request for an access token.
using ConstructeurRequete = std::function<RequeteHttp(const std::string& jeton)>;

/// A valid token, the request, and after a 401 one forced refresh and one
/// resend (never two). Token failures are returned unchanged; a transport
/// failure, or a request the HTTP client refuses, gives
/// `erreur_injoignable`. The answer is not checked.
asio::awaitable<Resultat<FluxHttp>> envoyer_authentifie(const ClientApi& api, ConstructeurRequete construire);

enum class Controle : std::uint8_t {
  Commun,   // verifier_reponse
  Session,  // verifier_reponse_session: the "/code/sessions" routes
};
/// `envoyer_authentifie` followed by the status check. The body of a
/// successful answer is left for the caller to read.
asio::awaitable<Resultat<FluxHttp>> appel_authentifie(const ClientApi& api, ConstructeurRequete construire,
                                                      Controle controle = Controle::Commun);

// ---- Status check ----

/// 2xx: the answer unchanged, body untouched. Otherwise its body is read
/// and the error is `echec_statut`.
asio::awaitable<Resultat<FluxHttp>> verifier_reponse(FluxHttp reponse);
/// 404 is `erreur_absente` (body unread); anything else as `verifier_reponse`.
asio::awaitable<Resultat<FluxHttp>> verifier_reponse_session(FluxHttp reponse);

/// The host's explanation in an error body: the "detail" of a JSON object
/// (a string as is, another value as compact JSON), else the first 300
/// characters of the text. Control characters are made visible.
std::string detail_reponse(std::string_view texte);
/// The error of a non-2xx status: 401 and 403 `NonConnecte`, 429 "trop de
/// requêtes…", others "erreur du serveur ({}) : {}".
Echec echec_statut(int statut, std::string_view texte_corps);

// ---- Errors ----

/// "serveur injoignable : {}" carrying `Injoignable`; the failure itself is
/// not kept as a cause.
Echec erreur_injoignable(const Echec& transport);
/// "pas connecté : lancer `nuvexo login <hôte>`" carrying `NonConnecte`.
Echec erreur_non_connecte();
/// The `Absente` cause.
Echec erreur_absente();
/// The HTTP client's decoding failure over the JSON reader's message.
Echec echec_decodage(Echec lecteur);

// ---- Calls built on the pattern ----

/// GET /me as JSON; "profil illisible" over a body that cannot be read.
asio::awaitable<Resultat<Profil>> profil(const ClientApi& api);
/// GET of a path as JSON; "réponse illisible" over a body that cannot be read.
asio::awaitable<Resultat<nlohmann::json>> lire_json(const ClientApi& api, std::string chemin);
/// The checked answer of GET /chat/resume/{id}, its body left to stream.
asio::awaitable<Resultat<FluxHttp>> reprendre_flux(const ClientApi& api, std::string message_id,
                                                   std::optional<std::string> dernier_evenement);
/// POST /code/sessions; the answer as JSON.
asio::awaitable<Resultat<nlohmann::json>> creer_session_distance(const ClientApi& api, nlohmann::json corps);

/// "email (tenant_name)", "?" for an e-mail that is not a string, the
/// parenthesis left out without a string tenant. Control characters of the
/// host's texts are made visible.
std::string identite_profil(const Profil& profil);
