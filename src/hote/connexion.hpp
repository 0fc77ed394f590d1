// Sign-in to a company host by device authorization: the address the user
// typed made into a host base URL, the device code shown and opened in the
// browser, the token endpoint polled until the user said yes, and the
// one-line address prompt that runs it again after a failure.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "hote/auth.hpp"
#include "base/echec.hpp"
#include "base/http.hpp"
#include "base/touches.hpp"

/// The company host shown in examples, and offered when nothing better is
/// known.
inline constexpr const char* kHoteExemple = "nuvexo.entreprise.fr";

/// `login` without a host where no prompt can be shown: "adresse manquante
/// : lancer `nuvexo login <hôte>` (par exemple {})".
Echec erreur_adresse_manquante();

/// "{scheme}://{host}" from what the user typed: white space and trailing
/// "/" removed, "https" when no scheme is given, the host lower-cased.
/// Errors: "hôte vide", "schéma non pris en charge : {}", "hôte invalide :
/// {} (attendu : {})" (the input exactly as given).
Resultat<std::string> normaliser_hote(std::string_view saisie);

/// The host's answer to the device authorization request.
struct AutorisationAppareil {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;  // opened instead when present
  std::optional<std::uint64_t> expires_in;               // seconds; absent: 600
  std::optional<std::uint64_t> interval;                 // seconds; absent: 5
};

/// An object (other keys skipped) or an array of exactly six values.
Resultat<AutorisationAppareil> autorisation_depuis_json(std::string_view octets);

/// What one token poll answered.
struct Patienter {};  // not yet: poll again
struct Ralentir {};   // poll again, 5 s more between polls from now on
using IssueSondage = std::variant<Patienter, Ralentir, Jetons, Echec>;

/// The meaning of a token poll's answer: its status and its body as JSON
/// (null when it was none).
IssueSondage issue_sondage(int statut, const nlohmann::json& corps);

/// The clock of the token polls: the pauses between polls and the code's
/// deadline are measured on it.
struct HorlogeSondage {
  std::function<std::chrono::steady_clock::time_point()> maintenant;
  std::function<asio::awaitable<void>(std::chrono::milliseconds)> attendre;
};
/// The steady clock and a timer of the caller's executor.
HorlogeSondage horloge_reelle();

/// Polls the token endpoint with the device code until the tokens come or
/// the flow fails; a poll that gets no answer is simply followed by the
/// next. The interval and the code's lifetime are read on `horloge` (a
/// test's own clock moves only when the loop waits).
asio::awaitable<Resultat<Jetons>> attendre_jetons(ClientHttp http, Decouverte decouverte, AutorisationAppareil autorisation,
                                                  HorlogeSondage horloge = horloge_reelle());

/// The whole sign-in to the typed address, its progress printed on
/// standard output. Only a failed discovery carries a typed cause
/// (`Injoignable`).
asio::awaitable<Resultat<void>> connexion(std::string hote, ClientHttp http);

// ---- Address prompt ----

/// The address offered first when the caller has none: the last host, else
/// the variable, else the example host (the first non-blank, trimmed),
/// without a leading "https://" and trailing "/".
std::string adresse_proposee(const std::optional<std::string>& dernier_hote, const std::optional<std::string>& variable);

/// The one-line editor of one attempt: characters and a cursor between 0
/// and their count.
struct EditeurAdresse {
  std::u32string texte;
  std::size_t curseur = 0;
};
EditeurAdresse editeur_adresse(std::string_view texte);  // cursor at the end

enum class ActionAdresse : std::uint8_t { Rien, Valider, Abandonner };
/// Applies one terminal event; only key presses and repeats change anything.
ActionAdresse appliquer_evenement(EditeurAdresse& editeur, const EvenementTerminal& evenement);

/// "  adresse : [" + text + "]", control characters made visible one for
/// one, so the character at index i stays at column 13 + i.
std::string ligne_adresse(const EditeurAdresse& editeur);
inline constexpr int kColonneTexteAdresse = 13;

/// Asks for the address on the terminal and signs in with it, at most three
/// times. True: signed in; false: the user left (Esc, Ctrl+C, end of
/// input). The third failure is returned as it is, after being shown.
asio::awaitable<Resultat<bool>> demander_adresse(std::optional<std::string> initiale, ClientHttp http);
