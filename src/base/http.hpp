// The one HTTP client of the process, shared by every part that talks to a
// server: whole answers, streamed answers, request bodies, status texts and
// the decoding of response text by its charset.
#pragma once

#include "base/echec.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct EnTeteHttp {
  std::string nom;
  std::string valeur;
};
using EnTetesHttp = std::vector<EnTeteHttp>;

/// The first value of the header `nom` (a view into `en_tetes`); names are
/// compared without letter case.
std::optional<std::string_view> valeur_en_tete(const EnTetesHttp& en_tetes, std::string_view nom);

struct RequeteHttp {
  std::string methode = "GET";
  std::string url;
  /// Sent in this order. Accept "*/*" is added when none is given.
  EnTetesHttp en_tetes;
  std::optional<std::string> corps;
  /// Time limit of the whole exchange, body included; absent: none.
  std::optional<std::chrono::milliseconds> limite;
  /// False: a redirect is the answer, for a caller that checks each hop
  /// itself before following it.
  bool suivre_redirections = true;
};

/// Sets the body and its Content-Type "application/json".
void corps_json(RequeteHttp& requete, std::string json);
/// Sets the body "application/x-www-form-urlencoded" built from the pairs.
void corps_formulaire(RequeteHttp& requete, const std::vector<std::pair<std::string, std::string>>& champs);
std::string encoder_formulaire(const std::vector<std::pair<std::string, std::string>>& champs);
/// Every byte but ASCII letters, digits and "-._~" as "%" and two
/// upper-case hex digits: a query value, for instance.
std::string encoder_pourcent(std::string_view texte);
/// One path segment percent-encoded, so that an id such as "../../me" cannot
/// reach another route: as `encoder_pourcent`, and "." and ".." encoded too.
std::string encoder_segment(std::string_view segment);

/// A status from 200 to 299.
bool statut_succes(int statut);

struct ReponseHttp {
  int statut = 0;
  /// Headers of the final response (after redirects), in arrival order.
  EnTetesHttp en_tetes;
  std::string corps;
};

/// The body as UTF-8 text, decoded by the charset of the Content-Type
/// (UTF-8 when absent or unknown; invalid sequences replaced by U+FFFD).
std::string texte_reponse(const ReponseHttp& reponse);
std::string decoder_texte(std::string_view type_contenu, std::string_view octets);

/// "Unauthorized" for 401; "<unknown status code>" for a code without a
/// standard phrase (HTTP/2 carries none, so the client keeps its own table).
std::string raison_statut(int code);
/// "401 Unauthorized".
std::string texte_statut(int code);

struct MoteurHttp;

/// Shared handle on the client: copies share one connection pool and may be
/// used from any coroutine or thread of the runtime.
struct ClientHttp {
  std::shared_ptr<MoteurHttp> moteur;
};

/// `user_agent` is sent with every request.
Resultat<ClientHttp> construire_client_http(asio::any_io_executor ex, std::string user_agent);

struct LienTransfert;
struct FermerLien {
  void operator()(LienTransfert* lien) const;
};

/// A response whose status and headers have arrived and whose body is read
/// piece by piece. Dropping it ends the transfer (the connection is closed).
struct FluxHttp {
  int statut = 0;
  EnTetesHttp en_tetes;
  std::unique_ptr<LienTransfert, FermerLien> lien;
};

/// A status of any value is a response. Transport failures (connection,
/// TLS, time limit, refused URL or protocol) are errors carrying libcurl's
/// texts; a header holding a control character is refused before anything
/// is sent. No typed cause is set: callers decide what a failure means.
/// Dropping the wait ends the transfer.
/// The body is read with `lire_reste` and the bound `taille_max`.
asio::awaitable<Resultat<ReponseHttp>> envoyer_requete(const ClientHttp& client, RequeteHttp requete,
                                                       std::size_t taille_max);
/// Completes when the status line and headers of the final response have
/// arrived. Dropping the wait ends the transfer.
asio::awaitable<Resultat<FluxHttp>> ouvrir_flux(const ClientHttp& client, RequeteHttp requete);
/// The next piece of the body; nothing at its clean end; an error when the
/// body was cut. A dropped wait loses no data and leaves the stream usable.
asio::awaitable<Resultat<std::optional<std::string>>> lire_morceau(FluxHttp& flux);
/// Gives a piece read with `lire_morceau` back once its bytes are handled:
/// its memory receives the next bytes (a long stream then reuses two
/// buffers instead of touching new memory for every piece).
void rendre_morceau(FluxHttp& flux, std::string morceau);
/// Whether `lire_morceau` would answer without waiting (a piece, the end
/// or a failure is already there): a reader racing each wait against a
/// timer can skip the race then.
bool morceau_pret(const FluxHttp& flux);
/// The rest of the body, when it holds at most `taille_max` bytes, counted
/// as decoded (a small compressed body may inflate to gigabytes). Past the
/// bound the transfer ends and the read fails: memory stays bounded.
asio::awaitable<Resultat<std::string>> lire_reste(FluxHttp& flux, std::size_t taille_max);
/// At most the first `taille_max` bytes of the rest of the body; the rest is
/// never read (the transfer ends). For an error answer, whose text only
/// serves a short message.
asio::awaitable<Resultat<std::string>> lire_debut(FluxHttp& flux, std::size_t taille_max);
/// The part of an error answer's body kept by its readers.
inline constexpr std::size_t kCorpsErreurMax = 16 * 1024;

/// Whether a transport failure is the time limit of the request.
bool est_delai_depasse(const Echec& e);
