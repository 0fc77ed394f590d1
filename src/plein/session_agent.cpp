/*
 * Runs one session's conversation as a coroutine, fed by its message channel and by an optional
 * remote-control receiver. boucle_session_agent builds a TacheSession whose main loop empties two
 * queues, commands and texts, then waits for one more delivery. While a turn runs, executer_texte
 * goes on reading both sources, so mode changes and interruptions act at once while texts and most
 * commands wait in the queues. The display state is shared with the interface: it is touched here
 * under its lock, which is released before each co_await.
 */
#include "plein/session_agent.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include <charconv>
#include <chrono>
#include <deque>
#include <optional>

#include "affichage/activite.hpp"
#include "base/texte.hpp"
#include "conversation/agent.hpp"
#include "conversation/chat.hpp"
#include "conversation/consignes.hpp"
#include "conversation/controle_distance.hpp"
#include "conversation/reprise.hpp"
#include "conversation/tour_annulable.hpp"
#include "maj/diagnostic.hpp"
#include "outils/modes.hpp"
#include "plein/course.hpp"

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

using namespace asio::experimental::awaitable_operators;

const std::string_view TEXTE_AIDE_PLEIN =
    "Commandes : /mode [nom]  /remote-control [off]  /resume  /espace <chemin>  /souris  /maj  /new  /help  /quit\n"
    "/resume [n] : conversations du CLI du serveur, avec leur dossier · /init · /model · /export [chemin] · "
    "/contexte · /permissions · /doctor · Ctrl+R historique · Ctrl+L efface · Ctrl+N nouvelle session · "
    "Ctrl+O ouvrir un dossier · Ctrl+↑/↓ ou Alt+1..9 changer de session · Ctrl+W fermer la session\n"
    "Tab : zone suivante (espaces, agents, saisie) · Maj+Tab : mode · Echap : interrompre · PgUp/PgDn ou molette : "
    "défiler\n"
    "@fichier dans un message joint le contenu du fichier (Tab complète le chemin ; texte seulement, 200 Ko max ; "
    "fichier sensible : confirmation).\n"
    "Mise à jour : téléchargée en arrière-plan au lancement (une vérification toutes les 6 h) ; /maj vérifie tout "
    "de suite ; désactiver : maj_auto=false dans la config ou NUVEXO_NO_AUTO_UPDATE=1\n"
    "Souris : clic pour choisir une zone, un espace, une session ou une réponse · Maj+glisser pour sélectionner du "
    "texte · /souris coupe ou remet la souris";

namespace {

constexpr std::string_view kModeInconnu = "mode inconnu (manuel, accepter_modifications, plan, auto)";
constexpr std::string_view kIndicePlan =
    "Plan proposé : passe en mode manuel ou auto (Maj+Tab) et demande l'exécution.";

void ligne_pale(const Affichage& a, std::string_view texte) {
  ecrire_au_dessus(a, "\x1b[2m" + std::string(texte) + "\x1b[0m\n");
}

/// The word and the argument of a slash line: every leading "/" dropped,
/// cut at the first space, the argument trimmed (none when empty).
struct LigneCoupee {
  std::string mot;
  std::optional<std::string> argument;
};
// Just a space separates word from argument: "/mode  plan " gives "mode" and "plan". A space right
// after the slash, as in "/ mode", leaves an empty word with "mode" as its argument.
LigneCoupee couper_ligne(std::string_view ligne) {
  std::string_view t = rogner(ligne);
  while (t.starts_with('/')) t.remove_prefix(1);
  LigneCoupee c;
  const auto espace = t.find(' ');
  if (espace == std::string_view::npos) {
    c.mot = std::string(t);
    return c;
  }
  c.mot = std::string(t.substr(0, espace));
  const std::string_view reste = rogner(t.substr(espace + 1));
  if (!reste.empty()) c.argument = std::string(reste);
  return c;
}

/// A list number: unsigned decimal, one optional leading "+", nothing else.
std::optional<std::uint64_t> numero_liste(std::string_view texte) {
  if (texte.starts_with('+')) texte.remove_prefix(1);
  std::uint64_t n = 0;
  const auto r = std::from_chars(texte.data(), texte.data() + texte.size(), n);
  // The end pointer must reach the end of the text, which rejects "3a". A second "+" is rejected
  // too, because from_chars does not accept one.
  if (texte.empty() || r.ec != std::errc() || r.ptr != texte.data() + texte.size()) return std::nullopt;
  return n;
}

/// The next remote command; nothing when the channel closed. Without a
/// receiver it never completes (the other branch of the race wins).
asio::awaitable<std::optional<CommandeDistance>> commande_distance(EmplacementRecepteur& recepteur) {
  if (recepteur) co_return co_await recepteur->recevoir();
  // Returning nothing at once would read as a closed channel and make the waiting loops spin. A
  // timer that never expires keeps this branch pending until the race cancels it.
  asio::steady_timer jamais(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  co_await jamais.async_wait(asio::use_awaitable);
  co_return std::nullopt;
}

// A text waiting for its turn: `texte` goes to the turn, while `ligne` is what the quote and the
// session's label show. For "/init" they differ: the prepared request and the typed line.
// `relayer` asks for the text to be sent on as an event before the turn.
struct TexteAttente {
  std::string texte;
  std::string ligne;
  bool relayer = false;
};

// Whether the task lives on after a turn; Terminer goes up through regarder_files to executer,
// which then returns.
enum class Fin : std::uint8_t { Continuer, Terminer };

// The state of one session's task, kept in the frame of boucle_session_agent for as long as the
// task runs. The queues need no lock because this coroutine alone touches them.
struct TacheSession {
  std::shared_ptr<ContexteTour> contexte;
  Fil fil;
  std::shared_ptr<CanalSession> canal;
  // Empty while no remote control is connected; it must be emptied when its channel closes, or
  // each later wait would end at once.
  EmplacementRecepteur recepteur;
  std::deque<TexteAttente> textes;
  std::deque<std::string> commandes;

  const Affichage& affichage() const { return contexte->affichage; }

  // Replaces just the two states of a turn in progress, so a state set by other code in the
  // meantime is not overwritten. Without a full-screen state there is nothing to update.
  void activite_fin(ActiviteSession nouvelle) {
    auto& etat = contexte->affichage.etat_plein;
    if (!etat) return;
    std::lock_guard l(etat->verrou);
    auto& a = etat->etat.activite;
    if (a == ActiviteSession::Reflechit || a == ActiviteSession::AttendReponse) a = nouvelle;
  }

  asio::awaitable<void> changer(ModePermission mode) { co_await changer_mode(*contexte, mode); }

  asio::awaitable<Fin> executer_texte(TexteAttente t);
  asio::awaitable<Fin> regarder_files();
  asio::awaitable<Fin> commande_pendant_tour(const std::string& ligne, const Fil& copie);
  asio::awaitable<void> commande_au_repos(std::optional<CommandeDistance> c);
  asio::awaitable<void> executer();
};

// Handles a slash line received while a turn runs. Mode changes, help and remote control are
// answered immediately; any other word is put off until regarder_files runs after the turn.
// `copie` stands in for the thread, which has been handed to the running turn.
asio::awaitable<Fin> TacheSession::commande_pendant_tour(const std::string& ligne, const Fil& copie) {
  const LigneCoupee c = couper_ligne(ligne);
  const Affichage& a = affichage();
  if (c.mot == "mode" && c.argument) {
    const auto mode = mode_depuis_texte(*c.argument);
    if (mode) {
      co_await changer(*mode);
    } else {
      afficher_avertissement(a, kModeInconnu);
    }
  } else if (c.mot == "mode") {
    ecrire_au_dessus(a, decrire_modes() + "\n");
  } else if (c.mot == "help") {
    ecrire_au_dessus(a, std::string(TEXTE_AIDE_PLEIN) + "\n");
  } else if (c.mot == "remote-control") {
    const std::string argument = c.argument.value_or(std::string());
    co_await commande_controle_distance(*contexte, copie, argument, recepteur);
  } else {
    ligne_pale(a, "/" + c.mot + " : en attente de la fin de la réponse");
    // The slash is kept, since regarder_files compares the whole line with "/retry" and "/init".
    commandes.push_back(std::string(rogner(ligne)));
  }
  co_return Fin::Continuer;
}

// Runs one text as a full turn: label and quote, launch, wait while serving messages, then the
// outcome. Returns Terminer when the session was closed or its channel ended, and Continuer
// otherwise, even after a failed turn.
asio::awaitable<Fin> TacheSession::executer_texte(TexteAttente t) {
  const Affichage& a = affichage();
  if (rogner(t.texte) == "/retry") {
    if (!fil.dernier_texte) {
      afficher_avertissement(a, "rien à relancer");
      co_return Fin::Continuer;
    }
    t.texte = *fil.dernier_texte;
    t.ligne = *fil.dernier_texte;
  }
  // A blank text stops here, before it can name the session, be quoted or start a turn.
  if (rogner(t.texte).empty()) co_return Fin::Continuer;
  if (a.etat_plein) {
    std::lock_guard l(a.etat_plein->verrou);
    // The first text names the session and later ones leave the label alone; /resume replaces it
    // with the conversation's title.
    if (a.etat_plein->etat.libelle.empty()) a.etat_plein->etat.libelle = libelle_depuis_texte(t.ligne);
  }
  afficher_citation(a, rogner(t.ligne));
  if (t.relayer) {
    nlohmann::json evenement = {{"texte", t.texte}, {"type", "message_utilisateur"}};
    co_await relayer_evenement(*contexte, std::move(evenement));
  }
  demarrer_reflexion(a);
  // Taken before the launch, because commands served during the turn need a thread to work with
  // while `fil` is in the turn's hands.
  Fil copie = fil_vierge_depuis(fil);

  // On the task's strand.
  TourAnnulable tour = lancer_tour_annulable(co_await asio::this_coro::executor, *contexte, fil, std::move(t.texte));

  // What ended the wait: the turn's outcome, or an interruption (the
  // flag says whether the task ends after it).
  std::optional<Resultat<IssueTour>> issue;
  bool interrompu = false;
  bool terminer = false;
  bool canal_ferme = false;
  while (!issue && !interrompu && !canal_ferme) {
    // Every source that delivered is handled, not only the winner of the
    // race: a message taken just as the turn ended is not lost.
    std::optional<std::optional<Resultat<IssueTour>>> fin;
    // The outer optional is empty when that source delivered nothing in this pass; an empty inner
    // one means its channel closed. The same holds for `distance`.
    std::optional<std::optional<MessageSession>> message;
    std::optional<bool> creee;
    std::optional<std::optional<CommandeDistance>> distance;
    // The first source to complete ends the wait and cancels the others, so each pass starts the
    // receptions afresh.
    co_await (dans(tour.fin->recevoir(), fin) || dans(canal->recevoir(), message) ||
              dans(contexte->conversation_creee->attendre(), creee) ||
              dans(commande_distance(recepteur), distance));
    if (message) {
      auto& m = *message;
      if (!m) {
        canal_ferme = true;
      } else if (auto* texte = std::get_if<MessageTexte>(&*m)) {
        // A text sent during a turn does not interrupt it: it joins the queue and runs afterwards.
        textes.push_back({std::move(texte->texte), std::move(texte->ligne), texte->relayer});
      } else if (std::holds_alternative<MessageInterrompre>(*m)) {
        interrompu = true;
      } else if (std::holds_alternative<MessageFermer>(*m)) {
        // Closing stops the turn like an interruption, and `terminer` then ends the task once the
        // turn is wound up.
        interrompu = true;
        terminer = true;
      } else if (auto* mode = std::get_if<MessageMode>(&*m)) {
        co_await changer(mode->mode);
      } else if (auto* commande = std::get_if<MessageCommande>(&*m)) {
        co_await commande_pendant_tour(commande->ligne, copie);
      }
    }
    if (creee && *creee) co_await ouvrir_distance_conversation_creee(*contexte, recepteur);
    if (distance) {
      auto& c = *distance;
      if (!c) {
        // Dropping the receiver makes commande_distance wait on its timer from the next pass on.
        recepteur.reset();
      } else if (auto* texte = std::get_if<CommandeTexte>(&*c)) {
        textes.push_back({texte->texte, texte->texte, false});
      } else if (std::holds_alternative<CommandeInterrompre>(*c)) {
        interrompu = true;
      } else if (auto* mode = std::get_if<CommandeMode>(&*c)) {
        co_await changer(mode->mode);
      } else {
        // Whatever is not a text, an interruption or a mode closes the remote control,
        // CommandeFermee included.
        fermer_controle_distance(*contexte, recepteur);
      }
    }
    // Recorded last, so the other deliveries of the same pass are handled before the loop ends.
    if (fin) issue.emplace(issue_du_tour(std::move(*fin)));
  }
  if (issue) interrompu = false;  // the turn ended first: nothing left to stop
  // Awaited before the steps below, which use `fil` again after it was passed to the turn.
  if (!issue) co_await abandonner_tour(tour);
  arreter_reflexion(a);
  // With the channel gone, the task ends without an interruption notice, and the session's
  // activity is left as it stands.
  if (canal_ferme) co_return Fin::Terminer;
  // Remote control whose opening was put off during the turn is opened now, unless the session is
  // closing.
  if (!terminer) co_await ouvrir_controle_distance_differe(*contexte, fil, recepteur);
  if (interrompu) {
    ecrire_au_dessus(a, "\n");
    afficher_avertissement(a, "interrompu");
    co_await arreter_tour(*contexte, fil);
    memoriser_retenue(*contexte, fil);
    activite_fin(ActiviteSession::Termine);
    co_return terminer ? Fin::Terminer : Fin::Continuer;
  }
  const Fin suite = terminer ? Fin::Terminer : Fin::Continuer;
  auto& r = *issue;
  // A failed turn is reported and marked Erreur without ending the session; the thread is not
  // remembered on this path.
  if (!r) {
    afficher_avertissement(a, forme_complete(r.erreur()));
    activite_fin(ActiviteSession::Erreur);
    co_return suite;
  }
  memoriser_retenue(*contexte, fil);
  // A turn can return a result and still carry a server error, which marks the session Erreur
  // although the thread is remembered.
  activite_fin(r->erreur_serveur ? ActiviteSession::Erreur : ActiviteSession::Termine);
  if (contexte->mode == ModePermission::plan && r->texte_recu && !r->erreur_serveur) ligne_pale(a, kIndicePlan);
  co_return suite;
}

// Empties both queues, commands before each text, until nothing is left or a turn ends the task.
// "/retry" and "/init" become texts placed in front, and the break runs them before the next
// command. With commands "/retry" and "/model" and the text "a" waiting, the order is "/retry",
// "/model", then "a".
asio::awaitable<Fin> TacheSession::regarder_files() {
  for (;;) {
    while (!commandes.empty()) {
      std::string ligne = std::move(commandes.front());
      commandes.pop_front();
      // `t` is a view into `ligne`, so it must not be used once `ligne` has been moved into the
      // command call below.
      const std::string_view t = rogner(ligne);
      if (t == "/retry") {
        textes.push_front({ligne, ligne, false});
        break;
      }
      if (t == "/init") {
        auto requete = preparer_init(contexte->dossier);
        // When the request cannot be prepared, the line goes on to executer_commande_session,
        // which prepares it again and shows the error.
        if (requete) {
          textes.push_front({std::move(*requete), ligne, false});
          break;
        }
      }
      co_await executer_commande_session(*contexte, fil, std::move(ligne), recepteur);
    }
    if (textes.empty()) co_return Fin::Continuer;
    TexteAttente t = std::move(textes.front());
    textes.pop_front();
    const Fin f = co_await executer_texte(std::move(t));
    if (f == Fin::Terminer) co_return f;
  }
}

// The session's main loop: the queues are emptied before each wait, so whatever a delivery adds is
// run at the start of the next pass.
asio::awaitable<void> TacheSession::executer() {
  for (;;) {
    if (co_await regarder_files() == Fin::Terminer) co_return;
    std::optional<std::optional<MessageSession>> message;
    std::optional<std::optional<CommandeDistance>> distance;
    co_await (dans(canal->recevoir(), message) || dans(commande_distance(recepteur), distance));
    // Both sources may have delivered in the same race, so neither result excludes the other.
    if (distance) co_await commande_au_repos(std::move(*distance));
    if (message) {
      auto& m = *message;
      // A closed channel and a close request end the task alike. MessageInterrompre matches no
      // branch below, since no turn is running.
      if (!m || std::holds_alternative<MessageFermer>(*m)) co_return;
      if (auto* texte = std::get_if<MessageTexte>(&*m)) {
        textes.push_back({std::move(texte->texte), std::move(texte->ligne), texte->relayer});
      } else if (auto* mode = std::get_if<MessageMode>(&*m)) {
        co_await changer(mode->mode);
      } else if (auto* commande = std::get_if<MessageCommande>(&*m)) {
        const std::string_view t = rogner(commande->ligne);
        // Queued as a text because executer_texte is where "/retry" is replaced by the thread's
        // last text.
        if (t == "/retry") {
          textes.push_back({commande->ligne, commande->ligne, false});
        } else {
          commandes.push_back(std::move(commande->ligne));
        }
      }
    }
  }
}

// The remote commands received between turns. An interruption matches no branch, as there is no
// turn to stop, and texts are queued for the next pass of executer.
asio::awaitable<void> TacheSession::commande_au_repos(std::optional<CommandeDistance> c) {
  if (!c) {
    recepteur.reset();
  } else if (auto* texte = std::get_if<CommandeTexte>(&*c)) {
    textes.push_back({texte->texte, texte->texte, false});
  } else if (auto* mode = std::get_if<CommandeMode>(&*c)) {
    co_await changer(mode->mode);
  } else if (std::holds_alternative<CommandeFermee>(*c)) {
    fermer_controle_distance(*contexte, recepteur);
  }
}

}  // namespace

// The label is copied while the lock is held, so the caller's string does not depend on later
// changes.
std::string dernier_message(Verrouille<EtatSessionPlein>& etat) {
  std::lock_guard l(etat.verrou);
  return etat.etat.libelle;
}

void memoriser_dernier_message(Verrouille<EtatSessionPlein>& etat, std::string libelle) {
  std::lock_guard l(etat.verrou);
  etat.etat.libelle = std::move(libelle);
}

// The words are joined by single spaces, then cut by characters, not bytes. The ellipsis comes on
// top of the 24: a joined text of 30 characters gives 25, while one of exactly 24 is returned
// whole.
std::string libelle_depuis_texte(std::string_view texte) {
  std::string joint;
  for (auto mot : decouper_mots(texte)) {
    if (!joint.empty()) joint += ' ';
    joint += mot;
  }
  if (nombre_caracteres(joint) <= 24) return joint;
  return premiers_caracteres(joint, 24) + "…";
}

// Runs one slash line between turns. No turn may be using `fil` at that time, because /resume
// replaces it. Failures are shown as warnings rather than returned, so the caller simply goes on
// to its next line.
asio::awaitable<void> executer_commande_session(ContexteTour& contexte, Fil& fil, std::string ligne,
                                                EmplacementRecepteur& recepteur) {
  const LigneCoupee c = couper_ligne(ligne);
  const Affichage& a = contexte.affichage;
  const std::string argument = c.argument.value_or(std::string());
  if (c.mot == "mode") {
    if (c.argument) {
      const auto mode = mode_depuis_texte(argument);
      if (mode) {
        co_await changer_mode(contexte, *mode);
      } else {
        afficher_avertissement(a, kModeInconnu);
      }
    } else {
      ecrire_au_dessus(a, decrire_modes() + "\n");
    }
  } else if (c.mot == "init") {
    auto requete = preparer_init(contexte.dossier);
    if (!requete) {
      // regarder_files turns a successful "/init" into a text, so a line it passes on normally
      // comes here for its error to be shown.
      afficher_avertissement(a, forme_complete(requete.erreur()));
    } else {
      afficher_avertissement(a, "/init : impossible pour l'instant");
    }
  } else if (c.mot == "help") {
    afficher_ligne(a, TEXTE_AIDE_PLEIN);
  } else if (c.mot == "retry") {
    afficher_avertissement(a, "rien à relancer");
  } else if (c.mot == "resume") {
    // The list is fetched at each call, with or without a number, so a number is checked against
    // the list just received.
    auto liste = co_await lister_conversations_cli(contexte);
    if (liste.empty()) {
      afficher_avertissement(a, "aucune conversation du CLI à reprendre");
    } else if (!c.argument) {
      ecrire_au_dessus(a, afficher_liste_reprise(liste) + "\n");
    } else {
      const auto n = numero_liste(argument);
      // Numbers start at 1: with three conversations, 1 to 3 are accepted and 3 reads index 2.
      // Zero must be refused here, since subtracting 1 from it would wrap around.
      if (!n || *n == 0 || *n > liste.size()) {
        afficher_avertissement(a, "numéro invalide : /resume pour voir la liste");
      } else {
        const auto& e = liste[*n - 1];
        // The new thread takes the place of the current one, and the label follows so that the
        // session is shown under the resumed title.
        fil = nouveau_fil(e.id, e.title);
        if (a.etat_plein) memoriser_dernier_message(*a.etat_plein, e.title);
        afficher_ligne(a, "Conversation reprise : " + controles_visibles(e.title, false));
      }
    }
  } else if (c.mot == "doctor") {
    co_await commande_doctor(contexte.client_api, a);
  } else if (c.mot == "permissions") {
    commande_permissions(contexte, argument);
  } else if (c.mot == "remote-control") {
    co_await commande_controle_distance(contexte, fil, argument, recepteur);
  } else {
    // The thread words ("model", "export", "contexte"…) answer for
    // themselves; any other word is unknown.
    const bool fait = co_await commande_fil(contexte, fil, c.mot, argument);
    if (!fait) afficher_avertissement(a, "commande inconnue : /" + c.mot);
  }
}

// The parameters are taken by value, so the coroutine's frame owns the thread and shares ownership
// of the context and the channel until the task ends. The receiver and both queues start empty.
asio::awaitable<void> boucle_session_agent(Fil fil, std::shared_ptr<ContexteTour> contexte,
                                           std::shared_ptr<CanalSession> canal) {
  TacheSession tache{std::move(contexte), std::move(fil), std::move(canal), std::nullopt, {}, {}};
  co_await tache.executer();
}
