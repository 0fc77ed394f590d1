#include "interactif/boucle.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <random>
#include <utility>
#include <variant>

#include "affichage/activite.hpp"
#include "affichage/editeur.hpp"
#include "affichage/selecteur.hpp"
#include "affichage/zone.hpp"
#include "base/texte.hpp"
#include "conversation/chat.hpp"
#include "conversation/consignes.hpp"
#include "conversation/controle_distance.hpp"
#include "conversation/plan.hpp"
#include "conversation/reprise.hpp"
#include "conversation/tour_annulable.hpp"
#include "interactif/commandes.hpp"
#include "local/console.hpp"
#include "maj/diagnostic.hpp"
#include "outils/permissions.hpp"
#include "platform/restauration.hpp"
#include "plein/course.hpp"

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
// An idle loop looks for an update notice this often.
constexpr auto kPeriodeAvis = 1000ms;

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
    // Killed by a signal, the process still leaves a usable shell line: the
    // zone erased from its top row (registered last, so run first), paste
    // brackets off, the cursor shown (raw mode puts itself back).
    garde_ = plateforme::GardeRestauration::sequence("\x1b[?2004l\x1b[?25h");
    garde_zone_ = plateforme::GardeRestauration(effacer_zone_sur_signal, nullptr);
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
        effacer_zone_affichee(sortie, etat);
        // What a batch left waiting is printed, not lost.
        sortie += std::exchange(etat.texte_en_attente, {});
        sortie += kMontrerCurseur;
        etat.sorties->sortie(sortie);
      }
      etat.zone_visible = false;
      etat.hauteur_zone = 0;
      etat.lignes_zone.clear();
    }
    (void)plateforme::desactiver_collage_crochets();
    (void)plateforme::desactiver_mode_brut();
    garde_zone_ = plateforme::GardeRestauration();
    garde_ = plateforme::GardeRestauration();
  }

 private:
  const Affichage& a_;
  bool retabli_ = false;
  plateforme::GardeRestauration garde_;
  plateforme::GardeRestauration garde_zone_;
};

/// What became of a turn.
struct Interrompu {};
using IssueBoucleTour = std::variant<Resultat<IssueTour>, Interrompu>;

/// A message to send now.
struct Envoi {
  std::string texte;
  std::string ligne_affichee;
  bool relayer = true;
};

/// What woke the loop. A branch that takes a value (a terminal event, a
/// remote command, the turn's outcome) keeps it in the loop (`dans`), so a
/// value taken by a branch that lost the race is not lost: the next wait
/// hands it over first.
enum class Source : std::uint8_t { Tour, Terminal, Distance, Rafale, Avis, Creee };

rt::awaitable<void> jamais() {
  asio::steady_timer t(co_await asio::this_coro::executor);
  t.expires_at(asio::steady_timer::time_point::max());
  co_await t.async_wait(asio::use_awaitable);
}

rt::awaitable<Source> apres(std::chrono::milliseconds duree, Source source) {
  co_await attendre(duree);
  co_return source;
}

/// The first ready of `branches`, polled from the branch `debut` on: when
/// several are ready at once, none is always the one served.
template <std::size_t N, std::size_t... I>
rt::awaitable<Source> premier_pret(std::array<rt::awaitable<Source>, N>& branches, std::size_t debut,
                                   std::index_sequence<I...>) {
  auto v = co_await (... || std::move(branches[(debut + I) % N]));
  co_return std::visit([](Source s) { return s; }, v);
}

std::size_t depart_au_hasard(std::size_t n) {
  thread_local std::minstd_rand alea(std::random_device{}());
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(alea);
}

struct Boucle {
  ContexteTour& contexte;
  Fil& fil;
  std::shared_ptr<AvisMaj> avis;
  std::shared_ptr<plateforme::CanalEvenements> evenements;
  FileAttente file;
  EmplacementRecepteur recepteur;
  bool evenements_finis = false;
  bool raccroche_vu = false;
  std::unique_ptr<asio::signal_set> raccroche;
  // Taken by a branch, not handled yet (inner none: the source ended).
  std::optional<std::optional<EvenementTerminal>> evenement_recu;
  std::optional<std::optional<CommandeDistance>> commande_recue;
  std::optional<std::optional<Resultat<IssueTour>>> fin_tour;
  std::uint64_t numero_recu = 0;  // rank of `evenement_recu` in the channel
  // When the reader thread read it: keys typed 120 ms apart stay 120 ms
  // apart for the burst rule, even when an answer being drawn held them up.
  Instant instant_recu{};

  const Affichage& affichage() const { return contexte.affichage; }
  Verrouille<EtatEnLigne>& etat() const { return *contexte.affichage.etat_en_ligne; }

  /// The next terminal event; nothing when the events ended or the
  /// terminal hung up (a cancelled read gives nothing too).
  rt::awaitable<std::optional<EvenementTerminal>> evenement_terminal() {
    auto r = co_await (evenements->recevoir() || raccroche->async_wait(asio::use_awaitable));
    if (r.index() == 1) {
      // Kept even when this branch lost its race: the signal is not sent
      // twice.
      raccroche_vu = true;
      co_return std::nullopt;
    }
    numero_recu = evenements->recus();
    instant_recu = evenements->envoi_du_dernier_recu();
    co_return std::move(std::get<0>(r));
  }
  rt::awaitable<Source> branche_terminal() {
    // A hangup ends the terminal for good, as the end of its events does.
    if (evenements_finis || raccroche_vu) {
      evenement_recu.emplace(std::nullopt);
      co_return Source::Terminal;
    }
    co_await dans(evenement_terminal(), evenement_recu);
    co_return Source::Terminal;
  }
  rt::awaitable<Source> branche_distance() {
    if (!recepteur) co_await jamais();
    co_await dans(recepteur->recevoir(), commande_recue);
    co_return Source::Distance;
  }
  rt::awaitable<Source> branche_rafale() {
    if (!rafale_en_cours(etat())) co_await jamais();
    co_return co_await apres(kPeriodeRafale, Source::Rafale);
  }
  rt::awaitable<Source> branche_tour(std::shared_ptr<rt::UnCoup<Resultat<IssueTour>>> fin) {
    co_await dans(fin->recevoir(), fin_tour);
    co_return Source::Tour;
  }
  rt::awaitable<Source> branche_creee() {
    if (!contexte.conversation_creee) co_await jamais();
    const bool signale = co_await contexte.conversation_creee->attendre();
    if (!signale) co_await jamais();
    co_return Source::Creee;
  }

  /// The next source with something for the loop. Idle: terminal, remote
  /// commands, burst timer, notice timer. Busy (`tour` given): the turn,
  /// terminal, conversation created, remote commands, burst timer.
  rt::awaitable<Source> attendre_source(const TourAnnulable* tour) {
    if (fin_tour) co_return Source::Tour;
    if (evenement_recu) co_return Source::Terminal;
    if (commande_recue) co_return Source::Distance;
    if (tour) {
      std::array<rt::awaitable<Source>, 5> b{branche_tour(tour->fin), branche_terminal(), branche_creee(),
                                            branche_distance(), branche_rafale()};
      co_return co_await premier_pret(b, depart_au_hasard(b.size()), std::make_index_sequence<5>{});
    }
    std::array<rt::awaitable<Source>, 4> b{branche_terminal(), branche_distance(), branche_rafale(),
                                          apres(kPeriodeAvis, Source::Avis)};
    co_return co_await premier_pret(b, depart_au_hasard(b.size()), std::make_index_sequence<4>{});
  }

  std::optional<EvenementTerminal> prendre_evenement() {
    auto e = std::move(*evenement_recu);
    evenement_recu.reset();
    if (!e) evenements_finis = true;
    return e;
  }
  std::optional<CommandeDistance> prendre_commande() {
    auto c = std::move(*commande_recue);
    commande_recue.reset();
    return c;
  }

  rt::awaitable<void> mode_applique(ModePermission mode) {
    co_await changer_mode(contexte, mode);
    appliquer_mode(contexte, file.size());
  }

  /// A remote command that is not a message; true when it interrupts.
  rt::awaitable<bool> commande_distance_hors_message(std::optional<CommandeDistance>& c) {
    if (!c) {
      canal_distance_ferme(contexte, recepteur);
    } else if (auto* m = std::get_if<CommandeMode>(&*c)) {
      co_await mode_applique(m->mode);
    } else if (std::holds_alternative<CommandeFermee>(*c)) {
      fermer_controle_distance(contexte, recepteur);
    } else if (std::holds_alternative<CommandeInterrompre>(*c)) {
      co_return true;
    }
    co_return false;
  }

  rt::awaitable<Resultat<void>> executer();
  rt::awaitable<std::optional<Envoi>> commande(const std::string& t, bool relayer, bool& quitter);
  rt::awaitable<IssueBoucleTour> attendre_tour(TourAnnulable& tour);
  rt::awaitable<Resultat<bool>> envoyer(Envoi envoi);
};

rt::awaitable<IssueBoucleTour> Boucle::attendre_tour(TourAnnulable& tour) {
  for (;;) {
    const Source s = co_await attendre_source(&tour);
    if (s == Source::Rafale) {
      tic_rafale(etat());
      continue;
    }
    if (s == Source::Creee) {
      co_await ouvrir_distance_conversation_creee(contexte, recepteur);
      continue;
    }
    if (s == Source::Tour) {
      auto fin = std::move(*fin_tour);
      fin_tour.reset();
      co_return issue_du_tour(std::move(fin));
    }
    if (s == Source::Distance) {
      auto c = prendre_commande();
      if (c) {
        if (auto* texte = std::get_if<CommandeTexte>(&*c)) {
          file.push_back({texte->texte, texte->texte, false});
          appliquer_mode(contexte, file.size());
          continue;
        }
      }
      if (co_await commande_distance_hors_message(c)) co_return Interrompu{};
      continue;
    }
    auto e = prendre_evenement();
    // The end of the terminal's events (or a hangup) stops the answer as
    // an interruption would; the loop then ends.
    if (!e) co_return Interrompu{};
    const ActionTouche action = touche_ligne_a(affichage(), *e, true, instant_recu, numero_recu);
    switch (action.genre) {
      case ActionTouche::Genre::Interrompre:
        co_return Interrompu{};
      case ActionTouche::Genre::CycleMode:
        co_await mode_applique(mode_suivant(contexte.mode));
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
// own, shorter one. The message a command sends is relayed as its line
// would have been: not when the line came from the remote site.
rt::awaitable<std::optional<Envoi>> Boucle::commande(const std::string& t, bool relayer, bool& quitter) {
  const Affichage& a = affichage();
  if (t == "/init") {
    auto requete = preparer_init(contexte.dossier);
    if (!requete) {
      afficher_avertissement(a, forme_complete(requete.erreur()));
      co_return std::nullopt;
    }
    co_return Envoi{std::move(*requete), "/init", relayer};
  }
  if (t == "/retry") {
    if (!fil.dernier_texte) {
      afficher_avertissement(a, "rien à relancer");
      co_return std::nullopt;
    }
    co_return Envoi{*fil.dernier_texte, *fil.dernier_texte, relayer};
  }
  const std::string_view apres_barre = std::string_view(t).substr(1);
  const auto [mot, argument] = couper_commande(apres_barre);
  if (mot == "maj") {
    co_await commande_maj(a, contexte.client_api.http, avis);
    afficher_avis(a, *avis);
  } else if (mot == "mode" && !argument) {
    std::vector<EntreeListe> entrees;
    for (auto m : kModes) entrees.push_back({std::string(nom_mode(m)), std::string(description_mode(m))});
    auto choisi = co_await choisir_dans_liste(a, evenements, "Choisir un mode", std::move(entrees),
                                              static_cast<std::size_t>(contexte.mode));
    if (choisi && *choisi < std::size(kModes)) co_await changer_mode(contexte, kModes[*choisi]);
  } else if (est_mot_fil(mot)) {
    co_await commande_fil(contexte, fil, mot, argument.value_or(std::string_view{}));
  } else if (mot == "doctor") {
    co_await commande_doctor(contexte.client_api, a);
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
  } else if (mot == "remote-control") {
    const std::string arg(argument.value_or(std::string_view{}));
    co_await commande_controle_distance(contexte, fil, arg, recepteur);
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
    TourAnnulable tour = lancer_tour_annulable(ex, contexte, fil, texte);
    IssueBoucleTour issue = co_await attendre_tour(tour);
    if (std::holds_alternative<Interrompu>(issue)) co_await abandonner_tour(tour);
    fin_tour.reset();
    arreter_reflexion(a);
    co_await ouvrir_controle_distance_differe(contexte, fil, recepteur);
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
  const Affichage& a = affichage();
  for (;;) {
    // After the start, every command and every turn.
    afficher_avis(a, *avis);
    appliquer_mode(contexte, file.size());
    std::optional<EntreeAttente> entree;
    if (!file.empty()) {
      entree = std::move(file.front());
      file.pop_front();
    }
    while (!entree) {
      const Source s = co_await attendre_source(nullptr);
      if (s == Source::Rafale) {
        tic_rafale(etat());
      } else if (s == Source::Avis) {
        afficher_avis(a, *avis);
      } else if (s == Source::Distance) {
        auto c = prendre_commande();
        if (c) {
          if (auto* texte = std::get_if<CommandeTexte>(&*c)) {
            entree = EntreeAttente{texte->texte, texte->texte, false};
            continue;
          }
        }
        // An interruption with no answer running has nothing to stop.
        (void)co_await commande_distance_hors_message(c);
      } else {
        auto e = prendre_evenement();
        if (!e) co_return Resultat<void>{};  // the terminal's events ended
        const ActionTouche action = touche_ligne_a(a, *e, false, instant_recu, numero_recu);
        if (action.genre == ActionTouche::Genre::Ligne) {
          auto affichee = prendre_attente(etat());
          entree = EntreeAttente{action.texte, affichee ? std::move(*affichee) : action.texte, true};
        } else if (action.genre == ActionTouche::Genre::CycleMode) {
          co_await mode_applique(mode_suivant(contexte.mode));
        } else if (action.genre == ActionTouche::Genre::Quitter) {
          co_return Resultat<void>{};
        }
      }
    }

    const std::string t(rogner(entree->texte_a_envoyer));
    if (t.empty()) continue;
    std::optional<Envoi> envoi;
    if (t.starts_with('/')) {
      bool quitter = false;
      envoi = co_await commande(t, entree->relayer, quitter);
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
  TerminalEnLigne terminal(boucle.affichage());
  boucle.raccroche = plateforme::veille_perte_terminal(co_await asio::this_coro::executor);
  auto r = co_await boucle.executer();
  // The way out: a live remote session closed on the host, the zone taken
  // down, then a notice that came late printed below the last output.
  co_await arreter_controle_distance(boucle.contexte);
  terminal.retablir();
  boucle.raccroche.reset();
  // The hangup watch took SIGHUP over while it lived.
  plateforme::installer_signaux_fin();
  afficher_avis(boucle.affichage(), *boucle.avis);
  boucle.recepteur.reset();
  boucle.file.clear();
  resultat.emplace(std::move(r));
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

void afficher_avis(const Affichage& affichage, AvisMaj& avis) {
  auto texte = prendre_avis_maj(avis);
  if (!texte) return;
  if (affichage.interactif && affichage.etat_en_ligne) {
    auto& v = *affichage.etat_en_ligne;
    std::lock_guard l(v.verrou);
    if (v.etat.avis_affiche != texte) {
      v.etat.avis_affiche = texte;
      redessiner(v.etat);
    }
  }
  ecrire_au_dessus(affichage, "\n" + (affichage.couleurs ? "\x1b[32m" + *texte + "\x1b[0m" : *texte) + "\n");
}

rt::awaitable<Resultat<void>> boucle_interface_en_ligne(ContexteTour& contexte, Fil& fil,
                                                        std::shared_ptr<AvisMaj> avis,
                                                        std::shared_ptr<plateforme::CanalEvenements> evenements) {
  // The loop and its turn run on one strand: a mode changed by Shift+Tab
  // while the turn reads it, or the thread lent to the turn, are never
  // touched by both at once.
  auto brin = asio::make_strand(co_await asio::this_coro::executor);
  auto& etat = *contexte.affichage.etat_en_ligne;
  {
    // A question asked meanwhile notes how many keys it had been read
    // before its box showed.
    std::lock_guard l(etat.verrou);
    etat.etat.evenements = evenements;
  }
  Boucle boucle{contexte, fil, std::move(avis), std::move(evenements), {}, {}, false, false, nullptr, {}, {}, {}, 0, {}};
  std::optional<Resultat<void>> resultat;
  co_await asio::co_spawn(brin, executer_sur_brin(boucle, resultat), asio::use_awaitable);
  {
    std::lock_guard l(etat.verrou);
    etat.etat.evenements.reset();
  }
  if (!resultat) co_return echec("interface interrompue");
  co_return std::move(*resultat);
}
