/*
 * Opens a client from the stored credentials, builds the requests for the host and sends them
 * along one authenticated path. A call hands a request builder to `appel_authentifie`;
 * `envoyer_authentifie` obtains a token, runs the builder and may run it a second time with
 * another token, so a builder must not use up what it captures. The answer then passes a status
 * check, and calls that want JSON read the body afterwards under a size limit. Copies of a client
 * share one credentials object, so a token refreshed through one serves the others.
 */
#include "hote/api.hpp"

#include "base/jsonlocal.hpp"
#include "base/texte.hpp"
#include "base/version.hpp"

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

std::string url_api(const ClientApi& api, std::string_view route) {
  std::string_view base = api.decouverte.api;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + std::string(route);
}

RequeteHttp requete(const ClientApi& api, const char* methode, std::string_view route, const std::string& jeton,
                    std::optional<milliseconds> limite) {
  RequeteHttp r;
  r.methode = methode;
  r.url = url_api(api, route);
  // The token is fixed in the request here, which is why a resend after a refresh has to build a
  // new request.
  r.en_tetes.push_back({"Authorization", "Bearer " + jeton});
  r.limite = limite;
  return r;
}

RequeteHttp avec_corps(RequeteHttp r, CorpsJson corps) {
  corps_json(r, std::move(corps.texte));
  return r;
}

/// The rest of the body as JSON: transport failures as they are, a body
/// that is no JSON as the client's decoding failure.
asio::awaitable<Resultat<nlohmann::json>> lire_corps_json(FluxHttp& flux, std::size_t taille_max) {
  auto corps = co_await lire_reste(flux, taille_max);
  if (!corps) co_return std::move(corps).erreur();
  // This is the reader of JSON text, not the coroutine of the same name further down that fetches
  // a path.
  auto valeur = lire_json(*corps);
  if (!valeur) co_return echec_decodage(std::move(valeur).erreur());
  co_return std::move(*valeur);
}

}  // namespace

// ---- Opening ----

bool version_refusee(const std::optional<std::string>& minimum) {
  if (!minimum) return false;
  // The comparison below is strict, so a client exactly at the minimum is accepted. If either
  // version cannot be read, the answer is false.
  auto requise = analyser_version(*minimum);
  auto propre = analyser_version(NUVEXO_VERSION);
  // A minimum the client cannot read is no reason to lock the user out.
  return requise && propre && *propre < *requise;
}

asio::awaitable<Resultat<ClientApi>> ouvrir_api(ClientHttp http) {
  auto id = lire_identifiants();
  if (!id) co_return erreur_non_connecte();
  // Any discovery failure ends as `Injoignable`, including an HTTP error status or an unreadable
  // configuration; the detail survives only as text.
  auto decouverte = co_await decouvrir(id->hote, http);
  if (!decouverte) co_return echec_connexion(GenreConnexion::Injoignable, forme_complete(decouverte.erreur()));
  if (version_refusee(decouverte->version_min_cli)) {
    // The minimum is text from the host, so its control characters are made visible before it goes
    // into a message. It is present here, since `version_refusee` is false without one.
    co_return echec(std::string("cette version du CLI (") + NUVEXO_VERSION + ") est trop ancienne pour ce serveur (minimum " +
                    controles_visibles(*decouverte->version_min_cli, false) + ") : lancer `nuvexo update`");
  }
  auto ex = co_await asio::this_coro::executor;
  // Copied first, because the credentials holding it are moved into the shared object below. The
  // access token's expiry is not looked at here; the first authenticated call does that.
  std::string hote = id->hote;
  co_return ClientApi{std::move(hote), std::move(*decouverte), std::move(http),
                      std::make_shared<IdentifiantsPartages>(ex, std::move(*id))};
}

ClientApi cloner_client_api(const ClientApi& api) { return ClientApi{api.hote, api.decouverte, api.http, api.identifiants}; }

// ---- Builders ----

CorpsJson::CorpsJson(const nlohmann::json& valeur) : texte(json_compact(valeur)) {}
// An `ordered_json` keeps its keys in insertion order, where the plain type sorts them.
CorpsJson::CorpsJson(const nlohmann::ordered_json& valeur) : texte(json_compact(valeur)) {}

RequeteHttp requete_profil(const ClientApi& api, const std::string& jeton) { return requete(api, "GET", "/me", jeton, 20s); }

RequeteHttp requete_chat(const ClientApi& api, const std::string& jeton, CorpsJson corps) {
  // No limit: the answer is a stream watched for silence by its reader.
  return avec_corps(requete(api, "POST", "/chat", jeton, std::nullopt), std::move(corps));
}

RequeteHttp requete_stop(const ClientApi& api, std::string_view message_id, const std::string& jeton) {
  return requete(api, "POST", "/chat/stop/" + encoder_segment(message_id), jeton, 15s);
}

RequeteHttp requete_reprise_flux(const ClientApi& api, std::string_view message_id,
                                 const std::optional<std::string>& dernier_evenement, const std::string& jeton) {
  // No time limit, as for the chat request: the answer is a stream that may stay open for long.
  auto r = requete(api, "GET", "/chat/resume/" + encoder_segment(message_id), jeton, std::nullopt);
  // Passed as it is: the HTTP client refuses a value with a control
  // character, and the call then fails like a transport failure.
  if (dernier_evenement) r.en_tetes.push_back({"Last-Event-ID", *dernier_evenement});
  return r;
}

RequeteHttp requete_get(const ClientApi& api, std::string_view chemin, const std::string& jeton) {
  return requete(api, "GET", chemin, jeton, 20s);
}

RequeteHttp requete_post(const ClientApi& api, std::string_view chemin, const std::string& jeton, CorpsJson corps) {
  return avec_corps(requete(api, "POST", chemin, jeton, 30s), std::move(corps));
}

RequeteHttp requete_creer_session(const ClientApi& api, const std::string& jeton, CorpsJson corps) {
  return avec_corps(requete(api, "POST", "/code/sessions", jeton, 15s), std::move(corps));
}

RequeteHttp requete_evenements_session(const ClientApi& api, std::string_view session_id, const std::string& jeton,
                                       CorpsJson corps) {
  return avec_corps(requete(api, "POST", "/code/sessions/" + encoder_segment(session_id) + "/evenements", jeton, 15s),
                    std::move(corps));
}

RequeteHttp requete_commandes_session(const ClientApi& api, std::string_view session_id, std::string_view curseur,
                                      std::uint32_t attente_secondes, const std::string& jeton) {
  // A wait of 25 s gives a limit of 40 s, so the host can answer an empty poll before the client
  // gives up. The sum is made in 64 bits: in 32 bits the largest wait plus 15 would wrap round to
  // 14 s.
  std::string route = "/code/sessions/" + encoder_segment(session_id) + "/commandes?apres=" + encoder_pourcent(curseur) +
                      "&attente=" + std::to_string(attente_secondes);
  // The host holds the poll open for the announced wait.
  return requete(api, "GET", route, jeton, std::chrono::seconds(std::uint64_t{attente_secondes} + 15));
}

RequeteHttp requete_fermer_session(const ClientApi& api, std::string_view session_id, const std::string& jeton) {
  return requete(api, "DELETE", "/code/sessions/" + encoder_segment(session_id), jeton, 10s);
}

// ---- The pattern ----

asio::awaitable<Resultat<FluxHttp>> envoyer_authentifie(const ClientApi& api, ConstructeurRequete construire) {
  // Declared outside the block so that the refused token outlives the answer that refused it.
  std::string refuse;
  {
    auto jeton = co_await jeton_valide(api, std::nullopt);
    if (!jeton) co_return std::move(jeton).erreur();
    auto reponse = co_await ouvrir_flux(api.http, construire(*jeton));
    if (!reponse) co_return erreur_injoignable(reponse.erreur());
    // Only a 401 leads to a refresh. A 403 or a 500 is returned as an answer, left for the status
    // check to judge.
    if (reponse->statut != 401) co_return std::move(*reponse);
    refuse = std::move(*jeton);
    // The refused answer is dropped (its connection with it) before the refresh.
  }
  // Sessions refused together share one refresh: the token refused is
  // named, and a newer one already there is used as it is.
  auto jeton = co_await jeton_valide(api, std::move(refuse));
  if (!jeton) co_return std::move(jeton).erreur();
  // The second answer goes to the check whatever it is: never a second refresh.
  auto reponse = co_await ouvrir_flux(api.http, construire(*jeton));
  // A second 401 is still a successful send at this level; it becomes an error only in
  // `echec_statut`, once the caller checks the status.
  if (!reponse) co_return erreur_injoignable(reponse.erreur());
  co_return std::move(*reponse);
}

asio::awaitable<Resultat<FluxHttp>> appel_authentifie(const ClientApi& api, ConstructeurRequete construire,
                                                      Controle controle) {
  // Token and transport failures leave here, so the checks below only see answers the host really
  // gave.
  auto reponse = co_await envoyer_authentifie(api, std::move(construire));
  if (!reponse) co_return std::move(reponse).erreur();
  if (controle == Controle::Session) co_return co_await verifier_reponse_session(std::move(*reponse));
  co_return co_await verifier_reponse(std::move(*reponse));
}

// ---- Status check ----

std::string detail_reponse(std::string_view texte) {
  // Falls through to the raw text when the body is no JSON, is no object, or has a missing or null
  // "detail". {"detail":"quota"} gives quota, {"detail":{"code":3}} gives {"code":3}, and
  // {"detail":null} gives the body's own text.
  if (auto valeur = lire_json(texte); valeur && valeur->is_object()) {
    auto it = valeur->find("detail");
    if (it != valeur->end() && !it->is_null())
      return controles_visibles(it->is_string() ? it->get<std::string>() : json_compact(*it), false);
  }
  return controles_visibles(premiers_caracteres(texte, 300), false);
}

Echec echec_statut(int statut, std::string_view texte_corps) {
  // A 401 arriving through `envoyer_authentifie` has already survived a second token, hence the
  // advice to sign in again. A 403 comes here after a single send.
  if (statut == 401 || statut == 403)
    return echec_connexion(GenreConnexion::NonConnecte, "accès refusé (" + texte_statut(statut) +
                                                            ") : relancer `nuvexo login` (" + detail_reponse(texte_corps) +
                                                            ")");
  // The body is left out of this message, unlike the other statuses.
  if (statut == 429) return echec("trop de requêtes, réessayer dans un instant");
  return echec("erreur du serveur (" + texte_statut(statut) + ") : " + detail_reponse(texte_corps));
}

asio::awaitable<Resultat<FluxHttp>> verifier_reponse(FluxHttp reponse) {
  // Returned before any read, so a streamed answer reaches its reader from the first byte.
  if (statut_succes(reponse.statut)) co_return std::move(reponse);
  std::string texte;  // empty when the body cannot be read
  // A failed read is deliberately not returned: the status is the error to report, with or without
  // the host's explanation. The text is decoded using the Content-Type header, taken as empty when
  // absent.
  if (auto corps = co_await lire_debut(reponse, kCorpsErreurMax))
    texte = decoder_texte(valeur_en_tete(reponse.en_tetes, "Content-Type").value_or(""), *corps);
  co_return echec_statut(reponse.statut, texte);
}

asio::awaitable<Resultat<FluxHttp>> verifier_reponse_session(FluxHttp reponse) {
  // Must come before the common check, which would turn a 404 into an ordinary server error and
  // lose the `Absente` cause callers can test for.
  if (reponse.statut == 404) co_return erreur_absente();
  co_return co_await verifier_reponse(std::move(reponse));
}

// ---- Errors ----

Echec erreur_injoignable(const Echec& transport) {
  return echec_connexion(GenreConnexion::Injoignable, "serveur injoignable : " + forme_complete(transport));
}

Echec erreur_non_connecte() {
  return echec_connexion(GenreConnexion::NonConnecte, "pas connecté : lancer `nuvexo login <hôte>`");
}

Echec erreur_absente() { return echec_absente(); }

Echec echec_decodage(Echec lecteur) {
  return avec_contexte(std::move(lecteur), "décodage du corps de la réponse impossible");
}

// ---- Calls ----

asio::awaitable<Resultat<Profil>> profil(const ClientApi& api) {
  // The builder holds `api` by reference, and so does this coroutine: the caller must keep the
  // client alive until the call completes.
  auto reponse = co_await appel_authentifie(api, [&api](const std::string& jeton) { return requete_profil(api, jeton); });
  if (!reponse) co_return std::move(reponse).erreur();
  auto valeur = co_await lire_corps_json(*reponse, kTailleProfilMax);
  // Covers both a body that failed to arrive and one that is no JSON; status errors have already
  // returned above without this context.
  if (!valeur) co_return avec_contexte(std::move(valeur).erreur(), "profil illisible");
  co_return std::move(*valeur);
}

// The path is taken by value so that the coroutine owns it across suspensions; the builder's
// reference to it then holds for both sends.
asio::awaitable<Resultat<nlohmann::json>> lire_json(const ClientApi& api, std::string chemin) {
  auto reponse = co_await appel_authentifie(
      api, [&api, &chemin](const std::string& jeton) { return requete_get(api, chemin, jeton); });
  if (!reponse) co_return std::move(reponse).erreur();
  auto valeur = co_await lire_corps_json(*reponse, kTailleJsonMax);
  if (!valeur) co_return avec_contexte(std::move(valeur).erreur(), "réponse illisible");
  co_return std::move(*valeur);
}

asio::awaitable<Resultat<FluxHttp>> reprendre_flux(const ClientApi& api, std::string message_id,
                                                   std::optional<std::string> dernier_evenement) {
  // The id and the last event are this coroutine's own copies, and the builder only reads them, so
  // a resend after a 401 resumes from the same event.
  co_return co_await appel_authentifie(api, [&](const std::string& jeton) {
    return requete_reprise_flux(api, message_id, dernier_evenement, jeton);
  });
}

asio::awaitable<Resultat<nlohmann::json>> creer_session_distance(const ClientApi& api, nlohmann::json corps) {
  // The builder serialises `corps` anew on each run instead of moving it, so a resend carries the
  // same body.
  auto reponse = co_await appel_authentifie(
      api, [&](const std::string& jeton) { return requete_creer_session(api, jeton, corps); }, Controle::Session);
  if (!reponse) co_return std::move(reponse).erreur();
  co_return co_await lire_corps_json(*reponse, kTailleProfilMax);
}

std::string identite_profil(const Profil& p) {
  auto texte = [&](const char* cle) -> std::optional<std::string> {
    // A profil that is no object has no readable field, and the result is then just "?".
    if (!p.is_object()) return std::nullopt;
    auto it = p.find(cle);
    if (it == p.end() || !it->is_string()) return std::nullopt;
    return controles_visibles(it->get<std::string>(), false);
  };
  // Each part falls back separately: {"email":5,"tenant_name":"T"} gives "? (T)".
  std::string identite = texte("email").value_or("?");
  if (auto tenant = texte("tenant_name")) identite += " (" + *tenant + ")";
  return identite;
}
