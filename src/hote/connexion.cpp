#include "hote/connexion.hpp"

#include <algorithm>
#include <cstdlib>

#include "hote/api.hpp"
#include "local/chemins.hpp"
#include "local/config.hpp"
#include "local/console.hpp"
#include "base/jsonlocal.hpp"
#include "platform/platform.hpp"
#include "platform/terminal.hpp"
#include "base/texte.hpp"
#include "base/version.hpp"

using namespace std::chrono_literals;
using nlohmann::json;

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there: both
// sides end in the global operators.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// The array form must hold every field, as the host's documentation of the
// answer says.
const Enregistrement<AutorisationAppareil> kEnregistrementAutorisation{
    "struct AutorisationAppareil",
    {
        {"device_code", &AutorisationAppareil::device_code},
        {"user_code", &AutorisationAppareil::user_code},
        {"verification_uri", &AutorisationAppareil::verification_uri},
        {"verification_uri_complete", &AutorisationAppareil::verification_uri_complete},
        {"expires_in", &AutorisationAppareil::expires_in},
        {"interval", &AutorisationAppareil::interval},
    },
    true};

constexpr std::uint64_t kDureeCodeParDefaut = 600;
constexpr std::uint64_t kIntervalleParDefaut = 5;
constexpr std::uint64_t kRalentissement = 5;
// Longest pause between two polls, whatever interval the host asks for.
constexpr std::int64_t kIntervalleMax = 60;
constexpr std::size_t kCaracteresRefus = 200;
constexpr int kTentatives = 3;

const std::string kCodeExpire = "le code a expiré : relancer `nuvexo login`";

/// A duration of `n` seconds; the host's numbers count by their low 32 bits.
std::chrono::milliseconds duree(std::uint64_t n) {
  return std::chrono::seconds(1) * static_cast<std::int64_t>(static_cast<std::uint32_t>(n));
}

asio::awaitable<Resultat<AutorisationAppareil>> demander_autorisation(const ClientHttp& http, const Decouverte& d) {
  auto requete = requete_formulaire(d.device_authorization_endpoint,
                                    {{"client_id", d.client_id}, {"scope", "openid offline_access"}});
  auto reponse = co_await ouvrir_flux(http, std::move(requete));
  if (!reponse) co_return avec_contexte(std::move(reponse).erreur(), "demande d'autorisation impossible");
  const int statut = reponse->statut;
  const bool succes = statut_succes(statut);
  // A refusal only needs the start of its body for the message.
  // (Two statements: g++ 12 mishandles a co_await inside a conditional
  // expression, seen as a crash.)
  Resultat<std::string> corps = echec("");
  if (succes)
    corps = co_await lire_reste(*reponse, kTailleJetonsMax);
  else
    corps = co_await lire_debut(*reponse, kCorpsErreurMax);
  if (!succes) {
    std::string texte;
    if (corps) texte = decoder_texte(valeur_en_tete(reponse->en_tetes, "Content-Type").value_or(""), *corps);
    // The host's text, so its control characters are shown, not obeyed.
    co_return echec("demande d'autorisation refusée (" + texte_statut(statut) + ") : " +
                    controles_visibles(premiers_caracteres(texte, kCaracteresRefus), true));
  }
  if (!corps) co_return avec_contexte(std::move(corps).erreur(), "réponse d'autorisation illisible");
  auto autorisation = autorisation_depuis_json(*corps);
  if (!autorisation)
    co_return avec_contexte(echec_decodage(std::move(autorisation).erreur()), "réponse d'autorisation illisible");
  co_return std::move(*autorisation);
}

}  // namespace

Echec erreur_adresse_manquante() {
  return echec(std::string("adresse manquante : lancer `nuvexo login <hôte>` (par exemple ") + kHoteExemple + ")");
}

Resultat<std::string> normaliser_hote(std::string_view saisie) {
  std::string_view texte = rogner(saisie);
  while (!texte.empty() && texte.back() == '/') texte.remove_suffix(1);
  if (texte.empty()) return echec("hôte vide");
  std::string_view schema = "https";
  std::string_view hote = texte;
  if (auto p = texte.find("://"); p != std::string_view::npos) {
    schema = texte.substr(0, p);
    if (schema != "http" && schema != "https") return echec("schéma non pris en charge : " + std::string(schema));
    hote = texte.substr(p + 3);
  }
  // Anything that would carry a path, a query, a fragment or a user name
  // into the base of every URL.
  if (hote.empty() || hote.find_first_of("/? #@") != std::string_view::npos)
    return echec("hôte invalide : " + std::string(saisie) + " (attendu : " + kHoteExemple + ")");
  return std::string(schema) + "://" + minuscules(hote);
}

Resultat<AutorisationAppareil> autorisation_depuis_json(std::string_view octets) {
  return lire_enregistrement(octets, kEnregistrementAutorisation);
}

IssueSondage issue_sondage(int statut, const json& corps) {
  if (statut_succes(statut)) {
    auto jetons = lire_jetons(corps);
    if (!jetons) return echec("connexion impossible : réponse de jetons illisible");
    return std::move(*jetons);
  }
  const std::string code(membre_texte(corps, "error").value_or(""));
  if (code == "authorization_pending") return Patienter{};
  if (code == "slow_down") return Ralentir{};
  if (code == "access_denied") return echec("connexion refusée dans le navigateur");
  if (code == "expired_token") return echec(kCodeExpire);
  const std::string detail = code + " " + std::string(membre_texte(corps, "error_description").value_or(""));
  return echec("connexion impossible : " + controles_visibles(rogner(detail), false));
}

HorlogeSondage horloge_reelle() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::milliseconds d) -> asio::awaitable<void> {
            asio::steady_timer minuteur(co_await asio::this_coro::executor, d);
            co_await minuteur.async_wait(asio::use_awaitable);
          }};
}

asio::awaitable<Resultat<Jetons>> attendre_jetons(ClientHttp http, Decouverte decouverte, AutorisationAppareil autorisation,
                                                  HorlogeSondage horloge) {
  const auto seconde = std::chrono::milliseconds(std::chrono::seconds(1));
  std::uint64_t intervalle = autorisation.interval ? std::max<std::uint64_t>(*autorisation.interval, 1) : kIntervalleParDefaut;
  const auto echeance = horloge.maintenant() + duree(autorisation.expires_in.value_or(kDureeCodeParDefaut));
  for (;;) {
    // An interval whose low 32 bits are 0 would poll without pause; a huge
    // one is capped, and no sleep goes past the deadline: a host announcing
    // a day between polls for a code valid two seconds would otherwise keep
    // the user waiting that day for the expiry message.
    auto attente = std::clamp(duree(intervalle), seconde, seconde * kIntervalleMax);
    const auto reste = echeance - horloge.maintenant();
    if (reste < attente) attente = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(reste), 0ms) + 1ms;
    co_await horloge.attendre(attente);
    // Tested before every request, so the loop ends even when the host
    // never answers.
    if (horloge.maintenant() > echeance) co_return echec(kCodeExpire);

    auto requete = requete_formulaire(decouverte.token_endpoint,
                                      {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                       {"device_code", autorisation.device_code},
                                       {"client_id", decouverte.client_id}});
    auto reponse = co_await ouvrir_flux(http, std::move(requete));
    // No answer this time (network, time limit): the next poll may get one.
    if (!reponse) continue;
    json valeur;  // null when the body cannot be read or is no JSON
    if (auto corps = co_await lire_reste(*reponse, kTailleJetonsMax))
      valeur = corps_reponse_jetons(*corps);

    auto issue = issue_sondage(reponse->statut, valeur);
    if (std::holds_alternative<Patienter>(issue)) continue;
    if (std::holds_alternative<Ralentir>(issue)) {
      intervalle = intervalle > UINT64_MAX - kRalentissement ? UINT64_MAX : intervalle + kRalentissement;
      continue;
    }
    if (auto* jetons = std::get_if<Jetons>(&issue)) co_return std::move(*jetons);
    co_return std::get<Echec>(std::move(issue));
  }
}

asio::awaitable<Resultat<void>> connexion(std::string saisie, ClientHttp http) {
  auto base = normaliser_hote(saisie);
  if (!base) co_return std::move(base).erreur();

  auto decouverte = co_await decouvrir(*base, http);
  if (!decouverte) co_return echec_connexion(GenreConnexion::Injoignable, forme_complete(decouverte.erreur()));
  if (version_refusee(decouverte->version_min_cli))
    co_return echec(std::string("cette version du CLI (") + NUVEXO_VERSION +
                    ") est trop ancienne pour ce serveur : lancer `nuvexo update`");

  auto autorisation = co_await demander_autorisation(http, *decouverte);
  if (!autorisation) co_return std::move(autorisation).erreur();

  const std::string adresse = autorisation->verification_uri_complete.value_or(autorisation->verification_uri);
  // The address and the code are the host's texts: shown with their control
  // characters visible, while the browser gets the address unchanged.
  ecrire_sortie_standard("\nPour vous connecter à " + gras(*base) + ", ouvrez cette adresse :\n  " +
                         controles_visibles(adresse, false) + "\nCode à vérifier dans le navigateur : " +
                         gras(controles_visibles(autorisation->user_code, false)) + "\n\n");

  // Only http and https addresses reach the opener, with a bounded wait: a
  // host that sends anything else gets its address shown, never run.
  const bool ouvert = co_await plateforme::ouvrir_url(adresse);
  ecrire_sortie_standard(
      attenue(ouvert ? "Ouverture du navigateur… en attente de votre validation."
                     : "Navigateur introuvable : ouvrez l'adresse ci-dessus à la main. En attente de votre validation.") +
      "\n");

  auto jetons = co_await attendre_jetons(http, *decouverte, *autorisation);
  if (!jetons) co_return std::move(jetons).erreur();

  auto identifiants = identifiants_depuis_jetons(*base, *jetons, std::nullopt, secondes_depuis_1970());
  if (!identifiants) co_return std::move(identifiants).erreur();
  if (auto ecrit = ecrire_identifiants(*identifiants); !ecrit) co_return std::move(ecrit).erreur();
  // Only a convenience for the next prompt.
  (void)memoriser_dernier_hote(*base);

  std::optional<std::string> identite;
  if (auto api = co_await ouvrir_api(http))
    if (auto p = co_await profil(*api)) identite = identite_profil(*p);
  ecrire_sortie_standard(identite ? "Connecté : " + gras(*identite) + "\n" : "Connecté à " + *base + ".\n");
  auto chemin = chemin_identifiants();
  ecrire_sortie_standard(attenue("Identifiants enregistrés dans " + (chemin ? chemin_affiche(*chemin) : "")) + "\n");
  co_return Resultat<void>{};
}

// ---- Address prompt ----

std::string adresse_proposee(const std::optional<std::string>& dernier_hote, const std::optional<std::string>& variable) {
  std::string_view choisie = kHoteExemple;
  for (const auto* source : {&dernier_hote, &variable}) {
    if (*source && !rogner(**source).empty()) {
      choisie = rogner(**source);
      break;
    }
  }
  if (choisie.starts_with("https://")) choisie.remove_prefix(8);
  while (!choisie.empty() && choisie.back() == '/') choisie.remove_suffix(1);
  return std::string(choisie);
}

EditeurAdresse editeur_adresse(std::string_view texte) {
  EditeurAdresse e{decoder_utf8(texte), 0};
  e.curseur = e.texte.size();
  return e;
}

ActionAdresse appliquer_evenement(EditeurAdresse& e, const EvenementTerminal& evenement) {
  const auto* t = std::get_if<EvenementTouche>(&evenement);
  if (t == nullptr || t->genre == GenreTouche::Relachement) return ActionAdresse::Rien;
  switch (t->cle) {
    case Cle::Entree: return ActionAdresse::Valider;
    case Cle::Echap: return ActionAdresse::Abandonner;
    case Cle::Caractere:
      if (t->modificateurs.ctrl)
        return t->caractere == U'c' || t->caractere == U'C' ? ActionAdresse::Abandonner : ActionAdresse::Rien;
      e.texte.insert(e.curseur, 1, t->caractere);
      ++e.curseur;
      break;
    case Cle::Effacement:
      if (e.curseur > 0) e.texte.erase(--e.curseur, 1);
      break;
    case Cle::Supprimer:
      if (e.curseur < e.texte.size()) e.texte.erase(e.curseur, 1);
      break;
    case Cle::Gauche:
      if (e.curseur > 0) --e.curseur;
      break;
    case Cle::Droite:
      if (e.curseur < e.texte.size()) ++e.curseur;
      break;
    case Cle::Debut: e.curseur = 0; break;
    case Cle::Fin: e.curseur = e.texte.size(); break;
    default: break;
  }
  return ActionAdresse::Rien;
}

std::string ligne_adresse(const EditeurAdresse& e) {
  return "  adresse : [" + controles_visibles(encoder_utf8(e.texte), false) + "]";
}

namespace {

void dessiner(const EditeurAdresse& e) {
  // Terminal failures while drawing change nothing for the user's keys.
  (void)plateforme::aller_a_colonne(0);
  (void)plateforme::effacer_ligne();
  ecrire_sortie_standard(ligne_adresse(e));
  (void)plateforme::aller_a_colonne(kColonneTexteAdresse + static_cast<int>(e.curseur));
}

/// One editing phase: the submitted text, or nothing when the user left.
/// Raw mode and the terminal reader live only for the phase, so the sign-in
/// that follows runs on a terminal in its normal mode and nobody reads it.
asio::awaitable<std::optional<std::string>> editer(const std::string& courant) {
  EditeurAdresse editeur = editeur_adresse(courant);
  std::optional<std::string> saisie;
  {
    plateforme::GardeModeBrut brut;
    auto canal = std::make_shared<plateforme::CanalEvenements>(co_await asio::this_coro::executor);
    // Events come from the reader's own thread: waiting for one holds no
    // worker of the runtime.
    auto lecteur = plateforme::LecteurTerminal::demarrer(canal);
    dessiner(editeur);
    while (lecteur) {
      auto evenement = co_await canal->recevoir();
      if (!evenement) break;  // end of input or a read error: the user is gone
      auto action = appliquer_evenement(editeur, *evenement);
      if (action == ActionAdresse::Valider) saisie = encoder_utf8(editeur.texte);
      if (action != ActionAdresse::Rien) break;
      dessiner(editeur);
    }
    if (lecteur) lecteur->arreter();
  }
  ecrire_sortie_standard("\n");
  co_return saisie;
}

std::optional<std::string> variable_hote() {
  const char* v = std::getenv("NUVEXO_HOTE");
  if (v == nullptr || !est_utf8_valide(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace

asio::awaitable<Resultat<bool>> demander_adresse(std::optional<std::string> initiale, ClientHttp http) {
  std::string courant;
  if (initiale) {
    courant = std::move(*initiale);
  } else {
    auto config = charger_config();  // unreadable: as if empty
    courant = adresse_proposee(config ? config->dernier_hote : std::nullopt, variable_hote());
  }
  for (int tentative = 1;; ++tentative) {
    ecrire_sortie_standard("\n  Connexion à Nuvexo — adresse de ton espace " + attenue("(Entrée valide, Échap quitte)") +
                           "\n");
    auto saisie = co_await editer(courant);
    if (!saisie) co_return false;
    std::string adresse(rogner(*saisie));
    auto r = co_await connexion(adresse, http);
    if (r) co_return true;
    ecrire_erreur_standard(ligne_erreur(r.erreur()));
    if (!adresse.empty()) courant = adresse;
    if (tentative == kTentatives) co_return std::move(r).erreur();
  }
}
