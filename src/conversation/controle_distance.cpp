/*
 * Opens, shows, postpones and closes the remote-control session of a conversation. The session is
 * kept in `c.distance->session` under its lock, while the caller's `recepteur` holds the receiving
 * end of its command channel; `ouvrir` fills both. Without a conversation id,
 * `commande_controle_distance` only sets `ouverture_distance_attendue`, and one of the two
 * deferred functions at the end later clears it and runs the command again. The display flag is
 * raised on opening and lowered on closing.
 */
#include "conversation/controle_distance.hpp"

#include "distance/qr.hpp"
#include "distance/releve.hpp"

namespace {

/// A dim line, with its escapes whatever the colours: these lines are
/// always dim.
void ligne_attenuee(const ContexteTour& c, std::string_view texte) {
  ecrire_au_dessus(c.affichage, "\x1b[2m" + std::string(texte) + "\x1b[0m\n");
}

// Taking the session and leaving null is one step under the lock, so of two concurrent closings
// only one gets it. The caller releases the pointer after the lock is gone.
std::shared_ptr<SessionDistance> sortir_session(const ContexteTour& c) {
  std::lock_guard l(c.distance->verrou);
  return std::exchange(c.distance->session, nullptr);
}

/// Creates the session on the host; a 422 is retried once without
/// "systeme" (a host that does not know the key), and that answer is final.
asio::awaitable<Resultat<nlohmann::json>> creer_session(const ContexteTour& c, nlohmann::json corps) {
  auto reponse = co_await creer_session_distance(c.client_api, corps);
  // The status is recognised by its text in the short form of the error, so a change to that
  // wording would disable the retry. `corps` is moved only in the second attempt because the first
  // may need it again.
  if (!reponse && forme_courte(reponse.erreur()).find("(422") != std::string::npos) {
    corps.erase("systeme");
    reponse = co_await creer_session_distance(c.client_api, std::move(corps));
  }
  co_return reponse;
}

// Each failure returns before anything is stored, leaving the previous session, `recepteur` and
// the display flag as they were.
asio::awaitable<void> ouvrir(const ContexteTour& c, const std::string& conversation_id,
                             EmplacementRecepteur& recepteur) {
  auto reponse = co_await creer_session(c, corps_creation_session(conversation_id, c.dossier, c.mode));
  if (!reponse) {
    afficher_avertissement(c.affichage, porte_absente(reponse.erreur()) ? "contrôle à distance non activé sur ce serveur"
                                                                        : forme_complete(reponse.erreur()));
    co_return;
  }
  auto lue = lire_creation_session(*reponse, c.client_api.hote);
  if (!lue) {
    // Every route of the session names it: without an id there is none.
    afficher_avertissement(c.affichage, "contrôle à distance non ouvert : réponse du serveur sans identifiant de session");
    co_return;
  }
  auto session = nouvelle_session_distance(c.client_api, std::move(lue->first), std::move(lue->second));
  auto ex = co_await asio::this_coro::executor;
  auto canal = std::make_shared<CanalCommandes>(ex);
  // Nothing suspends after this launch, so a caller dropping the coroutine cannot leave a poll
  // running whose session was never stored.
  lancer_releve(ex, session, canal);
  std::shared_ptr<SessionDistance> precedente;  // an inactive one: released outside the lock
  {
    std::lock_guard l(c.distance->verrou);
    precedente = std::exchange(c.distance->session, session);
  }
  precedente.reset();
  recepteur.emplace(std::move(canal));
  regler_drapeau_affichage(c.affichage, true);
  afficher_controle_distance(c, session->url);
}

}  // namespace

void afficher_controle_distance(const ContexteTour& contexte, std::string_view url) {
  ecrire_au_dessus(contexte.affichage, texte_controle_distance(url, contexte.affichage.couleurs));
}

asio::awaitable<void> commande_controle_distance(const ContexteTour& c, const Fil& fil, std::string_view argument,
                                                 EmplacementRecepteur& recepteur) {
  if (argument == "off") {
    // The exchange tests and clears in one step. A waiting opening is cancelled first; a second
    // "off" then finds neither flag nor session and reports that nothing is open.
    if (c.ouverture_distance_attendue->exchange(false)) {
      ligne_attenuee(c, "ouverture du contrôle à distance annulée");
    } else if (session_distance(c)) {
      co_await arreter_controle_distance(c);
      recepteur.reset();
      ligne_attenuee(c, "contrôle à distance fermé");
    } else {
      ligne_attenuee(c, "contrôle à distance non ouvert");
    }
    co_return;
  }
  if (!argument.empty()) {
    afficher_avertissement(c.affichage, "usage : /remote-control [off]");
    co_return;
  }
  // An open session is shown again rather than replaced, so repeating the command creates no
  // second one on the host.
  if (auto session = session_distance(c)) {
    afficher_controle_distance(c, session->url);
    co_return;
  }
  auto conversation_id = fil.conversation_id;
  // The thread's own id comes first; the shared one serves only while `fil` has none.
  if (!conversation_id) conversation_id = lire_partage_texte(*c.conversation_partagee);
  if (!conversation_id) {
    c.ouverture_distance_attendue->store(true);
    ligne_attenuee(c, "contrôle à distance : ouverture dès que la conversation est créée");
    co_return;
  }
  co_await ouvrir(c, *conversation_id, recepteur);
}

// The session is taken out and its poll stopped before the host is asked to delete it, so local
// state is already closed during that wait. The display flag is lowered even when there was no
// session.
asio::awaitable<void> arreter_controle_distance(const ContexteTour& c) {
  if (auto session = sortir_session(c)) {
    session->actif.store(false);
    arreter_releve(*session);
    co_await supprimer_session_hote(*session);
  }
  regler_drapeau_affichage(c.affichage, false);
}

// Sends the host nothing, unlike `arreter_controle_distance`: this is the path for a session
// already closed or expired.
void fermer_controle_distance(const ContexteTour& c, EmplacementRecepteur& recepteur) {
  recepteur.reset();
  sortir_session(c).reset();
  regler_drapeau_affichage(c.affichage, false);
  afficher_avertissement(c.affichage, "contrôle à distance fermé (session fermée ou expirée)");
}

// Drops only the receiving end and the flag; the stored session stays and nothing is printed.
void canal_distance_ferme(const ContexteTour& c, EmplacementRecepteur& recepteur) {
  recepteur.reset();
  regler_drapeau_affichage(c.affichage, false);
}

// The flag is cleared only once an id is shared, so a call made too early leaves the request
// waiting for a later one.
asio::awaitable<void> ouvrir_distance_conversation_creee(const ContexteTour& c, EmplacementRecepteur& recepteur) {
  if (!c.ouverture_distance_attendue->load()) co_return;
  auto id = lire_partage_texte(*c.conversation_partagee);
  if (!id) co_return;
  c.ouverture_distance_attendue->store(false);
  // A temporary thread carries the id to the command, which takes it by reference; it lives in
  // this coroutine until the await ends.
  const Fil fil = nouveau_fil(*id, "");
  co_await commande_controle_distance(c, fil, "", recepteur);
}

asio::awaitable<void> ouvrir_controle_distance_differe(const ContexteTour& c, const Fil& fil,
                                                       EmplacementRecepteur& recepteur) {
  // Cleared whatever follows: a thread still without an id ends the request with a warning instead
  // of leaving it waiting.
  if (!c.ouverture_distance_attendue->exchange(false)) co_return;
  if (!fil.conversation_id) {
    afficher_avertissement(c.affichage, "contrôle à distance non ouvert : la conversation n'a pas été créée");
    co_return;
  }
  co_await commande_controle_distance(c, fil, "", recepteur);
}
