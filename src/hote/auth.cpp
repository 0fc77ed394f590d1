#include "hote/auth.hpp"

#include <asio/steady_timer.hpp>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "hote/api.hpp"
#include "local/chemins.hpp"
#include "local/config.hpp"
#include "local/console.hpp"
#include "base/jsonlocal.hpp"
#include "base/texte.hpp"
#include "platform/verrou_fichier.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there: both
// sides end in the global operators.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// Wire records: the array form must hold every field, as the host's
// documentation of these answers says.
const Enregistrement<Decouverte> kEnregistrementDecouverte{
    "struct Decouverte",
    {
        {"client_id", &Decouverte::client_id},
        {"device_authorization_endpoint", &Decouverte::device_authorization_endpoint},
        {"token_endpoint", &Decouverte::token_endpoint},
        {"api", &Decouverte::api},
        {"version_min_cli", &Decouverte::version_min_cli},
    },
    true};

const Enregistrement<Jetons> kEnregistrementJetons{"struct Jetons",
                                                   {
                                                       {"access_token", &Jetons::access_token},
                                                       {"refresh_token", &Jetons::refresh_token},
                                                       {"expires_in", &Jetons::expires_in},
                                                   },
                                                   true};

const Enregistrement<Identifiants> kEnregistrementIdentifiants{"struct Identifiants",
                                                               {
                                                                   {"hote", &Identifiants::hote},
                                                                   {"access_token", &Identifiants::access_token},
                                                                   {"refresh_token", &Identifiants::refresh_token},
                                                                   {"expire_a", &Identifiants::expire_a},
                                                               }};

constexpr auto kLimiteDecouverte = 15s;
constexpr auto kLimiteOAuth = 15s;
constexpr std::uint64_t kMargeExpiration = 60;
constexpr std::uint64_t kDureeParDefaut = 300;

std::uint64_t ajouter_sature(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

bool contient(std::string_view texte, std::string_view mot) { return texte.find(mot) != std::string_view::npos; }

}  // namespace

// ---- Discovery ----

Resultat<Decouverte> decouverte_depuis_json(std::string_view octets) {
  return lire_enregistrement(octets, kEnregistrementDecouverte);
}

std::string hote_affiche(std::string_view hote) {
  std::size_t p = hote.find("://");
  return std::string(p == std::string_view::npos ? hote : hote.substr(p + 3));
}

std::string message_transport_decouverte(std::string_view hote, const Echec& transport) {
  std::string texte;
  for (const auto& m : transport.chaine) {
    if (!texte.empty()) texte += ' ';
    texte += m;
  }
  texte = minuscules(texte);
  for (std::string_view mot : {"certificate", "certificat", "invalid peer", "unknownissuer"})
    if (contient(texte, mot)) return "certificat refusé pour " + hote_affiche(hote);
  return hote_affiche(hote) + " est injoignable (réseau, VPN ?)";
}

asio::awaitable<Resultat<Decouverte>> decouvrir(std::string hote, ClientHttp http) {
  RequeteHttp requete;
  requete.url = hote + "/api/v1/cli/configuration";
  requete.limite = kLimiteDecouverte;
  auto reponse = co_await ouvrir_flux(http, std::move(requete));
  if (!reponse) co_return echec(message_transport_decouverte(hote, reponse.erreur()));
  const int statut = reponse->statut;
  if (statut == 401 || statut == 404)
    co_return echec(
        "Ce serveur ne propose pas encore le CLI Nuvexo (fonction pas activée ou mise à jour en cours). "
        "Vérifie l'adresse : " +
        hote_affiche(hote) + ".");
  if (!statut_succes(statut))
    co_return echec(hote_affiche(hote) + " a répondu une erreur inattendue (HTTP " + std::to_string(statut) + ").");
  auto corps = co_await lire_reste(*reponse, kTailleDecouverteMax);
  if (!corps) co_return avec_contexte(std::move(corps).erreur(), "réponse de découverte illisible");
  auto decouverte = decouverte_depuis_json(*corps);
  if (!decouverte) co_return avec_contexte(echec_decodage(std::move(decouverte).erreur()), "réponse de découverte illisible");
  co_return std::move(*decouverte);
}

RequeteHttp requete_formulaire(std::string url, const std::vector<std::pair<std::string, std::string>>& champs) {
  RequeteHttp requete;
  requete.methode = "POST";
  requete.url = std::move(url);
  requete.limite = kLimiteOAuth;
  corps_formulaire(requete, champs);
  return requete;
}

// ---- Credentials ----

std::string identifiants_vers_json(const Identifiants& id) {
  return json_indente(enregistrement_vers_json(id, kEnregistrementIdentifiants));
}

std::optional<Identifiants> lire_identifiants() {
  auto chemin = chemin_identifiants();
  if (!chemin) return std::nullopt;
  auto contenu = lire_fichier(*chemin);
  if (!contenu || !*contenu) return std::nullopt;
  auto id = lire_enregistrement(**contenu, kEnregistrementIdentifiants);
  if (!id) return std::nullopt;
  return std::move(*id);
}

Resultat<void> ecrire_identifiants(const Identifiants& id) {
  auto chemin = chemin_identifiants();
  if (!chemin) return echec("répertoire de configuration introuvable");
  // The refresh token opens the user's account: readable by its owner only.
  return ecrire_fichier_donnees(*chemin, identifiants_vers_json(id), Confidentialite::Prive);
}

Resultat<Jetons> lire_jetons(const nlohmann::json& valeur) {
  return enregistrement_depuis_valeur(valeur, kEnregistrementJetons);
}

nlohmann::json corps_reponse_jetons(std::string_view corps) {
  static const std::vector<std::string_view> kConnues = {"access_token", "refresh_token", "expires_in", "error",
                                                         "error_description"};
  auto lu = lire_json_cles_connues(corps, kConnues);
  if (!lu) return nullptr;
  return std::move(*lu);
}

Resultat<Identifiants> identifiants_depuis_jetons(const std::string& hote, const Jetons& jetons,
                                                  const std::optional<std::string>& refresh_precedent,
                                                  std::uint64_t maintenant) {
  std::string refresh;
  if (jetons.refresh_token)
    refresh = *jetons.refresh_token;
  else if (refresh_precedent)
    refresh = *refresh_precedent;
  else
    return echec("le serveur n'a pas renvoyé de jeton de rafraîchissement (scope offline_access refusé ?)");
  return Identifiants{hote, jetons.access_token, std::move(refresh),
                      ajouter_sature(maintenant, jetons.expires_in.value_or(kDureeParDefaut))};
}

bool jeton_encore_valide(std::uint64_t expire_a, std::uint64_t maintenant) {
  return expire_a > ajouter_sature(maintenant, kMargeExpiration);
}

namespace {

// Steps of a refresh whose errors may still become `NonConnecte`.
asio::awaitable<Resultat<Identifiants>> demander_rafraichissement(const ClientApi& api, const Identifiants& actuels) {
  auto requete = requete_formulaire(api.decouverte.token_endpoint, {{"grant_type", "refresh_token"},
                                                                    {"refresh_token", actuels.refresh_token},
                                                                    {"client_id", api.decouverte.client_id}});
  auto reponse = co_await ouvrir_flux(api.http, std::move(requete));
  if (!reponse)
    co_return avec_contexte(std::move(reponse).erreur(), "rafraîchissement impossible (serveur injoignable)");
  nlohmann::json valeur;  // null when the body cannot be read or is no JSON
  if (auto corps = co_await lire_reste(*reponse, kTailleJetonsMax)) valeur = corps_reponse_jetons(*corps);
  const int statut = reponse->statut;
  if (!statut_succes(statut)) {
    std::string code = "erreur";
    if (auto erreur = membre_texte(valeur, "error")) code = controles_visibles(*erreur, false);
    if (code == "invalid_grant")
      co_return echec("session expirée ou révoquée : relancer `nuvexo login " + actuels.hote + "`");
    co_return echec("rafraîchissement refusé (" + std::to_string(statut) + " " + code + ")");
  }
  auto jetons = lire_jetons(valeur);
  if (!jetons) co_return avec_contexte(std::move(jetons).erreur(), "réponse de rafraîchissement illisible");
  co_return identifiants_depuis_jetons(actuels.hote, *jetons, actuels.refresh_token, secondes_depuis_1970());
}

}  // namespace

namespace {

// Another process's refresh holds the lock for one token request (15 s at
// most) and a file write; past this wait, something is wrong with that
// process and this one refreshes on its own.
constexpr auto kAttenteVerrouMax = 30s;
constexpr auto kPasVerrou = 20ms;

/// Waits for the lock next to the credentials file. Without it (no folder,
/// a read-only one, the wait exceeded) the refresh goes on unlocked: the
/// second reading of the file after a refusal still catches a race.
asio::awaitable<plateforme::VerrouFichier> verrouiller_identifiants() {
  auto chemin = chemin_identifiants();
  if (!chemin) co_return plateforme::VerrouFichier{};
  fs::path verrou = *chemin;
  verrou += ".verrou";
  asio::steady_timer minuteur(co_await asio::this_coro::executor);
  const auto fin = std::chrono::steady_clock::now() + kAttenteVerrouMax;
  for (;;) {
    auto essai = plateforme::essayer_verrou_fichier(verrou);
    if (essai.issue != plateforme::IssueVerrou::Occupe) co_return std::move(essai.verrou);
    if (std::chrono::steady_clock::now() >= fin) co_return plateforme::VerrouFichier{};
    minuteur.expires_after(kPasVerrou);
    co_await minuteur.async_wait(asio::use_awaitable);
  }
}

/// The pair in the credentials file when another process stored one for the
/// same host since `actuels` was read.
std::optional<Identifiants> paire_plus_recente(const Identifiants& actuels) {
  auto lus = lire_identifiants();
  if (!lus || lus->hote != actuels.hote) return std::nullopt;
  if (lus->refresh_token == actuels.refresh_token && lus->access_token == actuels.access_token) return std::nullopt;
  return lus;
}

/// Whether `id`'s access token may be handed out: still valid, and not the
/// one the host has just refused.
bool utilisable(const Identifiants& id, const std::optional<std::string>& refuse) {
  return jeton_encore_valide(id.expire_a, secondes_depuis_1970()) && (!refuse || id.access_token != *refuse);
}

}  // namespace

asio::awaitable<Resultat<std::string>> jeton_valide(const ClientApi& api, std::optional<std::string> refuse) {
  // Held to the end, refresh request and file write included: a second
  // caller waits, then finds the fresh token.
  auto verrou = co_await api.identifiants->verrou.verrouiller();
  Identifiants& actuels = api.identifiants->valeur;
  if (utilisable(actuels, refuse)) co_return actuels.access_token;

  // Across processes: one refreshes under the file lock, the others find
  // its pair in the file once they get the lock. With rotating refresh
  // tokens, refreshing with the pair this process read earlier would be
  // refused and sign the user out.
  auto verrou_fichier = co_await verrouiller_identifiants();
  if (auto lus = paire_plus_recente(actuels)) {
    actuels = std::move(*lus);
    if (utilisable(actuels, refuse)) co_return actuels.access_token;
  }

  auto nouveaux = co_await demander_rafraichissement(api, actuels);
  if (!nouveaux) {
    Echec e = std::move(nouveaux).erreur();
    // Whatever tells the user to sign in again ends the program as "not
    // signed in" (status 3).
    if (contient(forme_courte(e), "nuvexo login")) {
      // A process that refreshed without the lock (an earlier version, or
      // a folder where no lock could be taken) may have replaced the pair
      // meanwhile: the session is only over when the file says so too.
      if (auto lus = paire_plus_recente(actuels); lus && jeton_encore_valide(lus->expire_a, secondes_depuis_1970())) {
        actuels = std::move(*lus);
        co_return actuels.access_token;
      }
      co_return echec_connexion(GenreConnexion::NonConnecte, forme_courte(e));
    }
    co_return e;
  }
  if (auto ecrit = ecrire_identifiants(*nouveaux); !ecrit) co_return std::move(ecrit).erreur();
  actuels = std::move(*nouveaux);
  co_return actuels.access_token;
}

// ---- Sign-out ----

std::string url_revocation(std::string_view e) {
  constexpr std::string_view kFin = "/token";
  if (e.size() >= kFin.size() && e.substr(e.size() - kFin.size()) == kFin) {
    e.remove_suffix(kFin.size());
  } else {
    while (!e.empty() && e.back() == '/') e.remove_suffix(1);
  }
  return std::string(e) + "/revoke";
}

asio::awaitable<Resultat<void>> deconnexion(ClientHttp http) {
  auto id = lire_identifiants();
  if (!id) {
    ecrire_sortie_standard("Pas de session enregistrée.\n");
    co_return Resultat<void>{};
  }
  auto decouverte = co_await decouvrir(id->hote, http);
  if (!decouverte) {
    ecrire_erreur_standard(ligne_avertissement("serveur injoignable (" + forme_complete(decouverte.erreur()) +
                                               ") : jeton local effacé sans révocation"));
  } else {
    auto requete = requete_formulaire(url_revocation(decouverte->token_endpoint),
                                      {{"client_id", decouverte->client_id},
                                       {"token", id->refresh_token},
                                       {"token_type_hint", "refresh_token"}});
    // Only the status counts: the body is never read.
    auto reponse = co_await ouvrir_flux(http, std::move(requete));
    std::optional<Echec> e;
    if (!reponse)
      e = std::move(reponse).erreur();
    else if (!statut_succes(reponse->statut))
      e = echec("révocation refusée (" + texte_statut(reponse->statut) + ")");
    if (e)
      ecrire_erreur_standard(
          ligne_avertissement("révocation impossible (" + forme_complete(*e) + ") : jeton local effacé quand même"));
    else
      ecrire_sortie_standard("Jeton révoqué sur " + id->hote + ".\n");
  }
  if (auto chemin = chemin_identifiants()) {
    std::error_code ec;
    // A file removed in between by another process is signed out all the same.
    if (!fs::remove(*chemin, ec) && ec && ec != std::errc::no_such_file_or_directory)
      co_return avec_contexte(echec(ec.message()), "suppression de " + chemin_affiche(*chemin));
  }
  ecrire_sortie_standard("Déconnecté.\n");
  co_return Resultat<void>{};
}
