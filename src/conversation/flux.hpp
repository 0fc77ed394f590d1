// The chat answer as server-sent events: a pure parser that cuts bytes into
// events, and the decoding of one event's JSON payload.
//
// Wire format: lines ended by LF (CRs before it dropped; a lone CR does not
// end a line), ":" comments, "data:" and "id:" fields, a blank line ending
// an event. The data is "[DONE]" or a JSON object typed by its "type".
#pragma once

#include <cstddef>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "outils/evaluation.hpp"

/// One event cut from the stream.
struct EvenementSse {
  std::string donnees;            // its data lines joined by "\n"
  std::optional<std::string> id;  // the current id when it was completed
  bool operator==(const EvenementSse&) const = default;
};

/// What the parser carries from one piece to the next; a resumed answer
/// starts from a fresh one.
struct DecoupeurSse {
  std::vector<std::string> lignes_donnees;  // of the event being read
  std::optional<std::string> id_courant;    // the last "id:" value, kept across events
};

struct DecoupageSse {
  std::vector<EvenementSse> evenements;
  /// Bytes taken, up to the last line feed; the rest is an incomplete line
  /// (possibly a cut UTF-8 character) to give again with the next piece.
  std::size_t consommes = 0;
};

/// Largest event a reader of the stream holds, counted on its data lines and
/// its unfinished last line: one event past it ends the answer with an
/// error rather than growing memory without end.
inline constexpr std::size_t kEvenementSseMax = 8 * 1024 * 1024;
/// Bytes of the data lines held for the event still open.
std::size_t octets_evenement_ouvert(const DecoupeurSse& decoupeur);

/// Cuts every complete line of `octets` (lines decoded as UTF-8, invalid
/// sequences replaced) and returns the events they complete.
DecoupageSse decouper_sse(DecoupeurSse& decoupeur, std::string_view octets);

/// One event as `decouper_sse` cuts it, its data left where it lies.
struct VueEvenementSse {
  std::string_view donnees;            // into the bytes given, or into `stockage`
  std::optional<std::string_view> id;  // likewise
};
struct DecoupageSseVues {
  std::vector<VueEvenementSse> evenements;
  /// Data that could not stay a view (decoded, or joined from several
  /// lines); a deque, so the views into it stay valid as it grows.
  std::deque<std::string> stockage;
  std::size_t consommes = 0;
};
/// The same cutting, without a copy of each event's data: for a long
/// answer read event by event. The views live as long as `octets` and the
/// result; their data is always valid UTF-8.
DecoupageSseVues decouper_sse_vues(DecoupeurSse& decoupeur, std::string_view octets);

/// Whether an event id may go back to the host as "Last-Event-ID": an id
/// holding a control character (a lone CR survives line cutting) would
/// forge a header line, so it is never sent.
bool id_transmissible(std::string_view id);
/// The id to send when resuming after an event with `id`: that id when the
/// event has one that can be sent, else the one kept so far.
void retenir_id(std::optional<std::string>& dernier_id, const std::optional<std::string>& id);

// ---- Decoded events ----

namespace flux {
struct Debut {
  std::string message_id;
};
struct DeltaTexte {
  std::string delta;
};
struct FinTexte {};
struct DebutReflexion {};
/// A tool that runs on the server.
struct EntreeOutil {
  std::string nom_outil;
  nlohmann::json entree;
};
struct SortieOutil {
  nlohmann::json sortie;
};
struct ErreurOutil {
  std::string texte_erreur;
};
struct Source {
  std::string titre;
  std::optional<std::string> url;
};
/// A call of a client tool ("arguments" kept as received).
struct AppelOutilClient {
  AppelOutil appel;
};
/// Any other "data-…" kind.
struct Donnees {
  std::string sorte;  // the type without "data-", case kept
  nlohmann::json donnees;
};
struct Erreur {
  std::string texte_erreur;
};
struct Fin {};      // "finish"
struct Termine {};  // "[DONE]"
struct Ignore {};
}  // namespace flux

using EvenementFlux =
    std::variant<flux::Debut, flux::DeltaTexte, flux::FinTexte, flux::DebutReflexion, flux::EntreeOutil,
                 flux::SortieOutil, flux::ErreurOutil, flux::Source, flux::AppelOutilClient, flux::Donnees,
                 flux::Erreur, flux::Fin, flux::Termine, flux::Ignore>;

/// One event's data as the turn sees it. Malformed payloads (not JSON, not
/// an object, no text "type", unknown type, a client call without an id)
/// are `Ignore`; a missing text member reads as "", a missing value as null.
EvenementFlux decoder_evenement(std::string_view donnees);

/// The common case of `decoder_evenement`, without building an event: for
/// a "text-delta" event appends its delta to `texte` and returns true;
/// returns false, `texte` unchanged, for any other data (or data the quick
/// reader leaves to `decoder_evenement`). `utf8_verifie`: the data is
/// known to be valid UTF-8 (every event `decouper_sse_vues` gives is), so
/// it is not checked again.
bool ajouter_delta_texte(std::string_view donnees, std::string& texte, bool utf8_verifie = false);

/// The member `nom` of an object when it is a JSON string, else "".
std::string texte_champ(const nlohmann::json& valeur, std::string_view nom);
