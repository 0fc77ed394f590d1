// What the client knows of a company host before any API call: the
// discovery answer, the stored credentials and the token answers, the one
// operation that hands out a valid access token, and sign-out.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/echec.hpp"
#include "base/http.hpp"

struct ClientApi;

/// The host's discovery answer. Nothing is checked beyond JSON types: an
/// empty text fails later, where it is used.
struct Decouverte {
  std::string client_id;
  std::string device_authorization_endpoint;
  std::string token_endpoint;
  std::string api;  // base of every API route
  std::optional<std::string> version_min_cli;
};

/// The discovery body: an object (other keys skipped) or an array of exactly
/// five values. Errors are the reader's ("missing field `api`" …).
Resultat<Decouverte> decouverte_depuis_json(std::string_view octets);

/// The host as shown in messages: what follows the first "://", else the
/// whole text.
std::string hote_affiche(std::string_view hote);

/// The message of a discovery that got no answer: "certificat refusé pour
/// {}" when the failure's text (all its messages, lower-cased) names a
/// certificate, else "{} est injoignable (réseau, VPN ?)".
std::string message_transport_decouverte(std::string_view hote, const Echec& transport);

// Largest bodies read, counted as decoded: a host's answer past them is an
// error, so that a hostile or broken host cannot fill memory.
inline constexpr std::size_t kTailleDecouverteMax = 64 * 1024;
/// Device authorization and token answers.
inline constexpr std::size_t kTailleJetonsMax = 64 * 1024;

/// GET "{hote}/api/v1/cli/configuration", unauthenticated, 15 s. Failures
/// carry no typed cause: callers decide what they become.
asio::awaitable<Resultat<Decouverte>> decouvrir(std::string hote, ClientHttp http);

/// The OAuth exchanges (device authorization, token, revocation): POST to
/// `url` as given, the fields form-encoded in their order, 15 s, no
/// Authorization header.
RequeteHttp requete_formulaire(std::string url, const std::vector<std::pair<std::string, std::string>>& champs);

/// The stored credentials (`identifiants.json`).
struct Identifiants {
  std::string hote;  // "{scheme}://{host}", no trailing "/"
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expire_a = 0;  // Unix seconds

  bool operator==(const Identifiants&) const = default;
};

/// The four keys in order, two-space pretty form, no final line break.
std::string identifiants_vers_json(const Identifiants& id);
/// Nothing for a missing, unreadable or malformed file (never an error).
std::optional<Identifiants> lire_identifiants();
/// Written private to the user. Errors: "répertoire de configuration
/// introuvable", or the writer's own.
Resultat<void> ecrire_identifiants(const Identifiants& id);

/// The token endpoint's answer.
struct Jetons {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in;  // seconds
};
/// Needs an object (or array) with a string "access_token".
Resultat<Jetons> lire_jetons(const nlohmann::json& valeur);
/// The body of a token endpoint's answer (success or error) as JSON, null
/// when it is none. Its reader knows these keys only: a repeat of one of
/// them makes the body unreadable, a repeat of any other key is skipped.
nlohmann::json corps_reponse_jetons(std::string_view corps);
/// New credentials from a token answer: its refresh token, else the previous
/// one, else an error; expiry = now + (expires_in or 300).
Resultat<Identifiants> identifiants_depuis_jetons(const std::string& hote, const Jetons& jetons,
                                                  const std::optional<std::string>& refresh_precedent,
                                                  std::uint64_t maintenant);

/// Whether a token expiring at `expire_a` may still be used at `maintenant`:
/// more than 60 s are left.
bool jeton_encore_valide(std::uint64_t expire_a, std::uint64_t maintenant);

/// The access token of the client: the stored one while valid (and not
/// `refuse`, the token the host has just answered 401 to), else a refresh
/// whose credentials are written to the file and shared by every copy of
/// the client. The credential lock is held throughout, so concurrent
/// callers make one refresh, and those refused together share it. Across
/// processes, the refresh is made under a lock file next to the
/// credentials, after reading them again: a pair another process stored
/// meanwhile is used instead. An expired or revoked session (the file
/// holding no newer pair either) carries `NonConnecte`.
asio::awaitable<Resultat<std::string>> jeton_valide(const ClientApi& api, std::optional<std::string> refuse);

/// The revocation address derived from the token endpoint: ".../token" gives
/// ".../revoke"; otherwise trailing "/" removed and "/revoke" appended.
std::string url_revocation(std::string_view token_endpoint);

/// The `logout` subcommand: best-effort revocation of the refresh token,
/// then the credentials file deleted. Fails only when the file cannot be.
asio::awaitable<Resultat<void>> deconnexion(ClientHttp http);
