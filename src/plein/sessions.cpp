#include "plein/sessions.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <chrono>

#include "base/texte.hpp"
#include "conversation/controle_distance.hpp"
#include "local/chemins.hpp"
#include "plein/espaces.hpp"
#include "plein/etat_session.hpp"

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

using namespace asio::experimental::awaitable_operators;

namespace {

// How long a closing session's task may take to stop its turn cleanly (the
// stop request to the host) before it is cut off where it waits.
constexpr auto kDelaiFermeture = std::chrono::seconds(5);

void ligne_pale(const Affichage& a, std::string_view texte) {
  ecrire_au_dessus(a, "\x1b[2m" + std::string(texte) + "\x1b[0m\n");
}

ModePermission mode_lu(const ContexteTour& contexte) {
  const auto m = std::atomic_ref<const ModePermission>(contexte.mode).load(std::memory_order_relaxed);
  return static_cast<std::uint8_t>(m) > 3 ? ModePermission::auto_ : m;
}

asio::awaitable<void> executer_tache(Fil fil, std::shared_ptr<ContexteTour> contexte,
                                     std::shared_ptr<CanalSession> canal, std::shared_ptr<rt::UnCoup<bool>> fin) {
  co_await boucle_session_agent(std::move(fil), std::move(contexte), std::move(canal));
  fin->envoyer(true);
}

void espace_de_session(EtatPleinEcran& etat) {
  const auto& dossier = session_courante(etat).dossier;
  for (std::size_t i = 0; i < etat.espaces.size(); ++i)
    if (meme_dossier(etat.espaces[i], texte_chemin(dossier))) {
      etat.espace_courant = etat.ligne_espace = i;
      return;
    }
}

}  // namespace

SessionPlein& session_courante(EtatPleinEcran& etat) {
  return etat.sessions[std::min(etat.session_courante, etat.sessions.size() - 1)];
}
const SessionPlein& session_courante(const EtatPleinEcran& etat) {
  return etat.sessions[std::min(etat.session_courante, etat.sessions.size() - 1)];
}

std::size_t nouvelle_session(EtatPleinEcran& etat, const std::optional<Retenue>& retenue) {
  const std::string texte_dossier = etat.espaces.at(std::min(etat.espace_courant, etat.espaces.size() - 1));
  auto session_etat = std::make_shared<Verrouille<EtatSessionPlein>>();
  const auto dossier = normaliser_chemin(chemin_texte(texte_dossier));

  Affichage affichage = nouvel_affichage(etat.executeur, false, etat.saisie.sorties);
  affichage.etat_plein = session_etat;
  affichage.interactif = true;
  affichage.couleurs = true;
  auto contexte = std::make_shared<ContexteTour>(nouveau_contexte_tour(
      etat.executeur, cloner_client_api(etat.contexte), dossier, affichage, etat.mode_depart, true, false));
  auto canal = std::make_shared<CanalSession>(etat.executeur);

  Fil fil;
  if (retenue) {
    memoriser_dernier_message(*session_etat, retenue->titre);
    ligne_pale(affichage, "Conversation reprise : " + retenue->titre);
    fil = nouveau_fil(retenue->conversation_id, retenue->titre);
  } else {
    ligne_pale(affichage, "Nouvelle session · " + chemin_affiche(dossier));
    ligne_pale(affichage, "/help pour l'aide · Ctrl+N nouvelle session · Ctrl+O ouvrir un dossier · Tab change de zone");
  }

  // Each task runs on a strand of its own, with the turn it spawns. It is
  // never cancelled from outside: its turn borrows its thread, so only the
  // task itself may drop the turn (and wait until it has let go).
  auto brin = asio::make_strand(etat.executeur);
  auto fin = std::make_shared<rt::UnCoup<bool>>(etat.executeur);
  asio::co_spawn(brin, executer_tache(std::move(fil), contexte, canal, fin),
                 [fin](std::exception_ptr) { fin->envoyer(false); });
  TacheSessionLancee tache{fin};

  etat.sessions.push_back(SessionPlein{dossier, contexte, session_etat, canal, std::move(tache), 0});
  etat.session_courante = etat.ligne_agent = etat.sessions.size() - 1;
  etat.zone_active = ZoneActive::Saisie;
  return etat.sessions.size();
}

void envoyer_session(EtatPleinEcran& etat, MessageSession message) {
  session_courante(etat).canal->envoyer(std::move(message));
}

void interrompre_session_courante(EtatPleinEcran& etat) { envoyer_session(etat, MessageInterrompre{}); }

void cycler_mode_session(EtatPleinEcran& etat) {
  auto& s = session_courante(etat);
  const auto i = static_cast<std::size_t>(mode_lu(*s.contexte));
  const ModePermission suivant = kModes[(i + 1) % std::size(kModes)];
  std::atomic_ref<ModePermission>(s.contexte->mode).store(suivant, std::memory_order_relaxed);
  s.canal->envoyer(MessageMode{suivant});
}

void verifier_maj_plein(EtatPleinEcran& etat) {
  const Affichage& a = session_courante(etat).contexte->affichage;
  if (!etat.url_maj) {
    afficher_avertissement(a, "mise à jour indisponible ici");
    return;
  }
  ligne_pale(a, "Vérification de la mise à jour…");
  asio::co_spawn(etat.executeur, verifier_mise_a_jour(etat.contexte.http, *etat.url_maj, etat.avis, true),
                 asio::detached);
}

void commande_souris(EtatPleinEcran& etat, std::string_view argument) {
  const std::string a = minuscules(argument);
  bool valeur = !etat.souris;
  if (a == "on" || a == "oui") valeur = true;
  if (a == "off" || a == "non") valeur = false;
  etat.souris = valeur;
  etat.souris_a_appliquer = valeur ? SourisAAppliquer::Activer : SourisAAppliquer::Couper;
  ligne_pale(session_courante(etat).contexte->affichage,
             valeur ? "Souris activée : clics et molette. Maj+glisser sélectionne du texte."
                    : "Souris coupée : tu peux sélectionner du texte normalement (/souris la remet).");
}

void changer_session(EtatPleinEcran& etat, long decalage) {
  const long n = static_cast<long>(etat.sessions.size());
  if (n == 0) return;
  const long i = ((static_cast<long>(etat.session_courante) + decalage) % n + n) % n;
  etat.session_courante = etat.ligne_agent = static_cast<std::size_t>(i);
  espace_de_session(etat);
}

void choisir_session(EtatPleinEcran& etat, std::size_t index) {
  if (index >= etat.sessions.size()) return;
  etat.session_courante = etat.ligne_agent = index;
  espace_de_session(etat);
}

bool session_occupee(EtatPleinEcran& etat) {
  const auto a = etat_activite_session(*session_courante(etat).etat);
  return a == ActiviteSession::Reflechit || a == ActiviteSession::AttendReponse;
}

asio::awaitable<void> fermer_session_plein(SessionPlein session) {
  // The turn first: a question left pending would keep it waiting, and its
  // stop request must leave before the remote control is closed.
  repondre_confirmation(*session.etat, false);
  session.canal->envoyer(MessageFermer{});
  asio::steady_timer delai(co_await asio::this_coro::executor, kDelaiFermeture);
  auto fin = session.tache.fin;
  auto course = co_await (fin->recevoir() || delai.async_wait(asio::use_awaitable));
  // Too slow (an unanswering host): the channel closed, the task drops its
  // turn without a stop request and ends.
  session.canal->fermer();
  if (course.index() == 1) co_await fin->recevoir();
  co_await arreter_controle_distance(*session.contexte);
}

asio::awaitable<void> fermer_sessions_plein(std::vector<SessionPlein> sessions) {
  if (sessions.empty()) co_return;
  // Together: each closing may wait its full delay for a host that does not
  // answer, and one after the other those delays would add up.
  auto ex = co_await asio::this_coro::executor;
  auto toutes = std::make_shared<rt::UnCoup<bool>>(ex);
  auto restantes = std::make_shared<std::atomic<std::size_t>>(sessions.size());
  for (auto& s : sessions)
    asio::co_spawn(ex, fermer_session_plein(std::move(s)), [toutes, restantes](const std::exception_ptr&) {
      if (restantes->fetch_sub(1) == 1) toutes->envoyer(true);
    });
  co_await toutes->recevoir();
}

void retenir_espace(EtatPleinEcran& etat, const std::string& dossier) {
  std::size_t i = 0;
  while (i < etat.espaces.size() && !meme_dossier(etat.espaces[i], dossier)) ++i;
  if (i == etat.espaces.size()) {
    etat.espaces.insert(etat.espaces.begin(), dossier);
    i = 0;
  }
  etat.espace_courant = etat.ligne_espace = i;
  if (etat.fichier_espaces) (void)ajouter_espace_recent(*etat.fichier_espaces, dossier);
}

void ouvrir_espace(EtatPleinEcran& etat, std::size_t index) {
  if (index >= etat.espaces.size()) return;
  const std::string dossier = etat.espaces[index];
  retenir_espace(etat, dossier);
  bool trouve = false;
  for (std::size_t k = etat.sessions.size(); k-- > 0;)
    if (meme_dossier(texte_chemin(etat.sessions[k].dossier), dossier)) {
      etat.session_courante = etat.ligne_agent = k;
      espace_de_session(etat);
      trouve = true;
      break;
    }
  if (!trouve) nouvelle_session(etat, std::nullopt);
  etat.zone_active = ZoneActive::Saisie;
}
