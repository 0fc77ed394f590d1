#include "interactif/boucle.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <variant>

#include "affichage/activite.hpp"
#include "affichage/editeur.hpp"
#include "affichage/selecteur.hpp"
#include "base/texte.hpp"
#include "conversation/chat.hpp"
#include "conversation/consignes.hpp"
#include "conversation/plan.hpp"
#include "conversation/reprise.hpp"
#include "interactif/commandes.hpp"
#include "local/console.hpp"
#include "outils/permissions.hpp"

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

// While a keystroke burst is open the editor is ticked this often, to tell a
// paste typed as keys from typing.
constexpr auto kPeriodeRafale = 40ms;

// Escape sequences of the start and exit of the zone.
constexpr std::string_view kDebutSynchro = "\x1b[?2026h";
constexpr std::string_view kFinSynchro = "\x1b[?2026l";
constexpr std::string_view kCacherCurseur = "\x1b[?25l";
constexpr std::string_view kMontrerCurseur = "\x1b[?25h";

rt::awaitable<void> attendre(std::chrono::milliseconds duree) {
  asio::steady_timer t(co_await asio::this_coro::executor, duree);
  co_await t.async_wait(asio::use_awaitable);
}

/// Raw mode, bracketed paste and the zone for the life of the loop, taken
/// down on every way out of it (return, error, cancelled loop).
class TerminalEnLigne {
 public:
  explicit TerminalEnLigne(const Affichage& a) : a_(a) {
    (void)plateforme::activer_mode_brut();
    (void)plateforme::activer_collage_crochets();
    auto& v = *a_.etat_en_ligne;
    std::lock_guard l(v.verrou);
    auto& etat = v.etat;
    etat.zone_visible = true;
    etat.hauteur_zone = 0;
    etat.lignes_zone.clear();  // nothing of the zone is on the screen yet
    std::string sortie;
    sortie += kDebutSynchro;
    sortie += kCacherCurseur;
    sortie += '\r';
    dessiner_zone_saisie(sortie, etat);
    sortie += kMontrerCurseur;
    sortie += kFinSynchro;
    etat.sorties->sortie(sortie);
  }
  ~TerminalEnLigne() { retablir(); }
  TerminalEnLigne(const TerminalEnLigne&) = delete;
  TerminalEnLigne& operator=(const TerminalEnLigne&) = delete;

  void retablir() {
    if (retabli_) return;
    retabli_ = true;
    {
      auto& v = *a_.etat_en_ligne;
      std::lock_guard l(v.verrou);
      auto& etat = v.etat;
      if (etat.zone_visible) {
        std::string sortie;
        effacer_zone_saisie(sortie, etat.hauteur_zone);
        sortie += kMontrerCurseur;
        etat.sorties->sortie(sortie);
      }
      etat.zone_visible = false;
      etat.hauteur_zone = 0;
      etat.lignes_zone.clear();
    }
    (void)plateforme::desactiver_collage_crochets();
    (void)plateforme::desactiver_mode_brut();
  }

 private:
  const Affichage& a_;
  bool retabli_ = false;
};

/// A turn running beside the loop. It is the loop's own operation: the loop
/// waits for it with its other sources, and stopping it is dropping it
/// (cancelling it and waiting until it has unwound).
struct TourEnCours {
  std::shared_ptr<rt::UnCoup<Resultat<IssueTour>>> fin;
  std::unique_ptr<asio::cancellation_signal> arret;
};

rt::awaitable<void> executer_tour_vers(const ContexteTour& contexte, Fil& fil, std::string texte,
                                       std::shared_ptr<rt::UnCoup<Resultat<IssueTour>>> fin) {
  auto r = co_await executer_tour(contexte, fil, std::move(texte));
  fin->envoyer(std::move(r));
}

TourEnCours lancer_tour(rt::Executeur ex, const ContexteTour& contexte, Fil& fil, std::string texte) {
  TourEnCours t{std::make_shared<rt::UnCoup<Resultat<IssueTour>>>(ex), std::make_unique<asio::cancellation_signal>()};
  auto fin = t.fin;
  asio::co_spawn(ex, executer_tour_vers(contexte, fil, std::move(texte), fin),
                 asio::bind_cancellation_slot(t.arret->slot(), [fin](std::exception_ptr) { fin->fermer(); }));
  return t;
}

/// What became of a turn.
struct Interrompu {};
using IssueBoucleTour = std::variant<Resultat<IssueTour>, Interrompu>;

/// A message to send now.
struct Envoi {
  std::string texte;
  std::string ligne_affichee;
  bool relayer = true;
};

struct Boucle {
  ContexteTour& contexte;
  Fil& fil;
  std::shared_ptr<plateforme::CanalEvenements> evenements;
  FileAttente file;
  bool evenements_finis = false;
  std::unique_ptr<asio::signal_set> raccroche;

  const Affichage& affichage() const { return contexte.affichage; }
  Verrouille<EtatEnLigne>& etat() const { return *contexte.affichage.etat_en_ligne; }

  /// The next terminal event; none once they end (also when the terminal
  /// hangs up: then it is gone for good).
  rt::awaitable<std::optional<EvenementTerminal>> evenement() {
    if (evenements_finis) co_return std::nullopt;
    auto r = co_await (evenements->recevoir() || raccroche->async_wait(asio::use_awaitable));
    if (r.index() == 1 || !std::get<0>(r)) {
      evenements_finis = true;
      co_return std::nullopt;
    }
    co_return std::move(std::get<0>(r));
  }

  rt::awaitable<void> mode_suivant_applique() {
    co_await changer_mode(contexte, mode_suivant(contexte.mode));
    appliquer_mode(contexte, file.size());
  }

  rt::awaitable<Resultat<void>> executer();
  rt::awaitable<std::optional<Envoi>> commande(const std::string& t, bool& quitter);
  rt::awaitable<IssueBoucleTour> attendre_tour(TourEnCours& tour);
  rt::awaitable<Resultat<bool>> envoyer(Envoi envoi);
};

rt::awaitable<IssueBoucleTour> Boucle::attendre_tour(TourEnCours& tour) {
  for (;;) {
    std::variant<std::optional<Resultat<IssueTour>>, std::optional<EvenementTerminal>, std::monostate> r;
    if (rafale_en_cours(etat())) {
      auto v = co_await (tour.fin->recevoir() || evenement() || attendre(kPeriodeRafale));
      if (v.index() == 0) r.emplace<0>(std::move(std::get<0>(v)));
      else if (v.index() == 1) r.emplace<1>(std::move(std::get<1>(v)));
      else r.emplace<2>();
    } else {
      auto v = co_await (tour.fin->recevoir() || evenement());
      if (v.index() == 0) r.emplace<0>(std::move(std::get<0>(v)));
      else r.emplace<1>(std::move(std::get<1>(v)));
    }
    if (r.index() == 2) {
      tic_rafale(etat());
      continue;
    }
    if (r.index() == 0) {
      auto& fin = std::get<0>(r);
      if (!fin) co_return Resultat<IssueTour>(echec("le tour s'est arrêté sur une erreur interne"));
      co_return std::move(*fin);
    }
    auto& e = std::get<1>(r);
    // The end of the terminal's events (or a hangup) stops the answer as
    // an interruption would; the loop then ends.
    if (!e) co_return Interrompu{};
    const ActionTouche action = touche_ligne(affichage(), *e, true);
    switch (action.genre) {
      case ActionTouche::Genre::Interrompre:
        co_return Interrompu{};
      case ActionTouche::Genre::CycleMode:
        co_await mode_suivant_applique();
        break;
      case ActionTouche::Genre::Ligne:
        if (!rogner(action.texte).empty()) {
          auto affichee = prendre_attente(etat());
          file.push_back({action.texte, affichee ? std::move(*affichee) : action.texte, true});
          appliquer_mode(contexte, file.size());
        }
        break;
      default:
        break;  // leaving is not possible while a turn runs
    }
  }
}

// The order in which a submitted line is recognised; the line mode has its
// own, shorter one.
rt::awaitable<std::optional<Envoi>> Boucle::commande(const std::string& t, bool& quitter) {
  const Affichage& a = affichage();
  if (t == "/init") {
    auto requete = preparer_init(contexte.dossier);
    if (!requete) {
      afficher_avertissement(a, forme_complete(requete.erreur()));
      co_return std::nullopt;
    }
    co_return Envoi{std::move(*requete), "/init", true};
  }
  if (t == "/retry") {
    if (!fil.dernier_texte) {
      afficher_avertissement(a, "rien à relancer");
      co_return std::nullopt;
    }
    co_return Envoi{*fil.dernier_texte, *fil.dernier_texte, true};
  }
  const std::string_view apres_barre = std::string_view(t).substr(1);
  const auto [mot, argument] = couper_commande(apres_barre);
  if (mot == "maj" || mot == "remote-control") {
    // Both come with their own subsystems (self-update, remote control):
    // recognised here, answered plainly until they are part of this build.
    afficher_avertissement(a, "/" + std::string(mot) + " : pas encore disponible dans cette version de nuvexo");
  } else if (mot == "mode" && !argument) {
    std::vector<EntreeListe> entrees;
    for (auto m : kModes) entrees.push_back({std::string(nom_mode(m)), std::string(description_mode(m))});
    auto choisi = co_await choisir_dans_liste(a, evenements, "Choisir un mode", std::move(entrees),
                                              static_cast<std::size_t>(contexte.mode));
    if (choisi && *choisi < std::size(kModes)) co_await changer_mode(contexte, kModes[*choisi]);
  } else if (est_mot_fil(mot)) {
    co_await commande_fil(contexte, fil, mot, argument.value_or(std::string_view{}));
  } else if (mot == "doctor") {
    commande_doctor(contexte);
  } else if (mot == "resume") {
    auto liste = co_await lister_conversations_cli(contexte);
    if (liste.empty()) {
      ecrire_au_dessus(a, attenue("aucune conversation du CLI à reprendre") + "\n");
    } else {
      std::vector<EntreeListe> entrees;
      for (auto& [titre, detail] : ligne_conversation(liste)) entrees.push_back({titre, detail});
      auto choisi = co_await choisir_dans_liste(a, evenements, "Reprendre une conversation", std::move(entrees), 0);
      if (choisi && *choisi < liste.size()) annoncer_reprise(contexte, fil, liste[*choisi].id, liste[*choisi].title);
    }
  } else if (mot == "permissions") {
    commande_permissions(contexte.dossier, a, argument.value_or(std::string_view{}));
  } else {
    quitter = commande_en_ligne(contexte, fil, apres_barre);
  }
  co_return std::nullopt;
}

/// Sends one message and the plan answers that follow it. False: the loop
/// ends (the terminal's events ended during the answer).
rt::awaitable<Resultat<bool>> Boucle::envoyer(Envoi envoi) {
  const Affichage& a = affichage();
  std::optional<Envoi> suivant = std::move(envoi);
  while (suivant) {
    Envoi e = std::move(*suivant);
    suivant.reset();
    const std::string texte(rogner(e.texte));
    afficher_citation(a, rogner(e.ligne_affichee));
    if (e.relayer) {
      nlohmann::json evenement = {{"type", "message_utilisateur"}, {"texte", texte}};
      co_await relayer_evenement(contexte, std::move(evenement));
    }
    demarrer_reflexion(a);
    auto ex = co_await asio::this_coro::executor;
    TourEnCours tour = lancer_tour(ex, contexte, fil, texte);
    IssueBoucleTour issue = co_await attendre_tour(tour);
    if (std::holds_alternative<Interrompu>(issue)) {
      // Dropped: cancelled, then waited for until it has let go of the thread.
      tour.arret->emit(asio::cancellation_type::all);
      co_await tour.fin->recevoir();
    }
    arreter_reflexion(a);
    // Remote control, once built, opens here a session that was waiting for
    // the conversation to exist.
    if (std::holds_alternative<Interrompu>(issue)) {
      ecrire_au_dessus(a, "\n");
      afficher_avertissement(a, "interrompu");
      co_await arreter_tour(contexte, fil);
      memoriser_retenue(contexte, fil);
      if (evenements_finis) co_return false;
      co_return true;
    }
    auto& r = std::get<Resultat<IssueTour>>(issue);
    if (!r) {
      const auto* cause = cause_connexion(r.erreur());
      if (cause && cause->genre == GenreConnexion::NonConnecte) co_return std::move(r).erreur();
      afficher_avertissement(a, forme_complete(r.erreur()));
      co_return true;
    }
    memoriser_retenue(contexte, fil);
    if (contexte.mode == ModePermission::plan && r->texte_recu && !r->erreur_serveur) {
      auto message = co_await approuver_plan(contexte, evenements);
      if (message) suivant = Envoi{*message, *message, false};
      appliquer_mode(contexte, file.size());
    }
  }
  co_return true;
}

rt::awaitable<Resultat<void>> Boucle::executer() {
  TerminalEnLigne terminal(affichage());
  raccroche = plateforme::veille_perte_terminal(co_await asio::this_coro::executor);
  for (;;) {
    // After the start, every command and every turn.
    appliquer_mode(contexte, file.size());
    std::optional<EntreeAttente> entree;
    if (!file.empty()) {
      entree = std::move(file.front());
      file.pop_front();
    }
    while (!entree) {
      std::optional<std::optional<EvenementTerminal>> e;
      if (rafale_en_cours(etat())) {
        auto v = co_await (evenement() || attendre(kPeriodeRafale));
        if (v.index() == 1) {
          tic_rafale(etat());
          continue;
        }
        e.emplace(std::move(std::get<0>(v)));
      } else {
        e.emplace(co_await evenement());
      }
      if (!*e) co_return Resultat<void>{};  // the terminal's events ended
      const ActionTouche action = touche_ligne(affichage(), **e, false);
      if (action.genre == ActionTouche::Genre::Ligne) {
        auto affichee = prendre_attente(etat());
        entree = EntreeAttente{action.texte, affichee ? std::move(*affichee) : action.texte, true};
      } else if (action.genre == ActionTouche::Genre::CycleMode) {
        co_await mode_suivant_applique();
      } else if (action.genre == ActionTouche::Genre::Quitter) {
        co_return Resultat<void>{};
      }
    }

    const std::string t(rogner(entree->texte_a_envoyer));
    if (t.empty()) continue;
    std::optional<Envoi> envoi;
    if (t.starts_with('/')) {
      bool quitter = false;
      envoi = co_await commande(t, quitter);
      if (quitter) co_return Resultat<void>{};
    } else {
      envoi = Envoi{std::move(entree->texte_a_envoyer), std::move(entree->ligne_affichee), entree->relayer};
    }
    if (!envoi) continue;
    auto r = co_await envoyer(std::move(*envoi));
    if (!r) co_return std::move(r).erreur();
    if (!*r) co_return Resultat<void>{};
  }
}

rt::awaitable<void> executer_sur_brin(Boucle& boucle, std::optional<Resultat<void>>& resultat) {
  resultat.emplace(co_await boucle.executer());
}

}  // namespace

ModePermission mode_suivant(ModePermission mode) {
  switch (mode) {
    case ModePermission::manuel: return ModePermission::accepter_modifications;
    case ModePermission::accepter_modifications: return ModePermission::plan;
    case ModePermission::plan: return ModePermission::auto_;
    case ModePermission::auto_: return ModePermission::manuel;
  }
  return ModePermission::manuel;
}

void appliquer_mode(const ContexteTour& contexte, std::uint64_t en_attente) {
  const ModePermission mode = static_cast<std::uint8_t>(contexte.mode) > 3 ? ModePermission::auto_ : contexte.mode;
  auto& etat = *contexte.affichage.etat_en_ligne;
  regler_mode_affiche(etat, std::string(nom_mode(mode)), couleur_mode(mode));
  std::lock_guard l(etat.verrou);
  etat.etat.en_attente = en_attente;
  redessiner(etat.etat);
}

std::optional<std::string> prendre_attente(Verrouille<EtatEnLigne>& etat) {
  std::lock_guard l(etat.verrou);
  return std::exchange(etat.etat.editeur.ligne_brute, std::nullopt);
}

rt::awaitable<Resultat<void>> boucle_interface_en_ligne(ContexteTour& contexte, Fil& fil,
                                                        std::shared_ptr<plateforme::CanalEvenements> evenements) {
  // The loop and its turn run on one strand: a mode changed by Shift+Tab
  // while the turn reads it, or the thread lent to the turn, are never
  // touched by both at once.
  auto brin = asio::make_strand(co_await asio::this_coro::executor);
  Boucle boucle{contexte, fil, std::move(evenements), {}, false, nullptr};
  std::optional<Resultat<void>> resultat;
  co_await asio::co_spawn(brin, executer_sur_brin(boucle, resultat), asio::use_awaitable);
  if (!resultat) co_return echec("interface interrompue");
  co_return std::move(*resultat);
}
