#include "plein/plein_ecran.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <atomic>
#include <chrono>

#include "affichage/editeur.hpp"
#include "affichage/ui.hpp"
#include "affichage/historique.hpp"
#include "local/chemins.hpp"
#include "local/config.hpp"
#include "local/console.hpp"
#include "platform/platform.hpp"
#include "platform/restauration.hpp"
#include "platform/terminal.hpp"
#include "plein/cadre.hpp"
#include "plein/clavier.hpp"
#include "plein/espaces.hpp"
#include "plein/sessions.hpp"

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kTic = 100ms;

// Alternate screen on, then bracketed paste on.
constexpr std::string_view kEntrer = "\x1b[?1049h\x1b[?2004h";
// Leave the alternate screen; show the cursor.
constexpr std::string_view kQuitterEcran = "\x1b[?1049l";
constexpr std::string_view kMontrerCurseur = "\x1b[?25h";
// Clear the whole screen (after a resize, the terminal's content is unknown).
constexpr std::string_view kEffacer = "\x1b[2J";

/// The restore run from a signal or the exit path: paste and mouse
/// reporting off, main screen, cursor shown (raw mode restores itself).
void retablir_ecran(void*) noexcept {
  plateforme::ecrire_restauration("\x1b[?2004l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?1049l\x1b[?25h");
}

bool meme_question(const std::weak_ptr<rt::UnCoup<bool>>& a, const std::weak_ptr<rt::UnCoup<bool>>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

/// Draws a frame (when one is due) and writes what changed.
Resultat<void> redessiner(EtatPleinEcran& etat, EcranAffiche& ecran, std::optional<EmpreinteImage>& montree,
                          bool force) {
  const auto taille = plateforme::taille_terminal();
  if (!taille) return echec("taille du terminal inconnue");
  const auto colonnes = static_cast<std::uint16_t>(std::clamp(taille->colonnes, 1, 65535));
  const auto lignes = static_cast<std::uint16_t>(std::clamp(taille->lignes, 1, 65535));
  const std::string sortie = image_suivante(etat, ecran, montree, force, colonnes, lignes);
  if (sortie.empty()) return {};
  return ecrire_sortie_standard_verifiee(sortie);
}

asio::awaitable<void> fermer_toutes(EtatPleinEcran& etat) {
  auto sessions = std::move(etat.sessions);
  etat.sessions.clear();
  co_await fermer_sessions_plein(std::move(sessions));
}

/// Gives the terminal back on every way out of the loop (an exception, a
/// cancelled loop), when the normal path has not done it.
struct GardeTerminal {
  bool fait = false;
  ~GardeTerminal() {
    if (!fait) restaurer_terminal();
  }
};

}  // namespace

void restaurer_terminal() {
  (void)plateforme::desactiver_collage_crochets();
  (void)plateforme::desactiver_capture_souris();
  ecrire_sortie_standard(kQuitterEcran);
  ecrire_sortie_standard(kMontrerCurseur);
  (void)plateforme::desactiver_mode_brut();
}

EtatPleinEcran etat_initial(rt::Executeur ex, ClientApi contexte, ModePermission mode, const fs::path& dossier,
                            std::optional<fs::path> fichier_espaces, std::shared_ptr<const SortiesAffichage> sorties) {
  EtatPleinEcran etat;
  etat.executeur = ex;
  etat.contexte = std::move(contexte);
  etat.mode_depart = mode;
  const std::string travail = texte_chemin(normaliser_chemin(dossier));
  etat.espaces.push_back(travail);
  if (fichier_espaces) {
    for (auto& e : lire_espaces(*fichier_espaces)) {
      bool deja = false;
      for (const auto& present : etat.espaces) deja = deja || meme_dossier(present, e);
      if (!deja) etat.espaces.push_back(std::move(e));
    }
    (void)ajouter_espace_recent(*fichier_espaces, travail);
  }
  etat.fichier_espaces = std::move(fichier_espaces);
  etat.saisie = nouvel_affichage(ex, true, std::move(sorties));
  etat.avis = nouvel_avis_maj();
  return etat;
}

bool tic_plein_ecran(EtatPleinEcran& etat) {
  ++etat.tics;
  // A burst the tick closes may turn into a paste label.
  const bool rafale = rafale_en_cours(*etat.saisie.etat_en_ligne);
  tic_rafale(*etat.saisie.etat_en_ligne);
  if (!etat.avis) return rafale;
  if (auto avis = prendre_avis_maj(*etat.avis)) {
    ecrire_au_dessus(session_courante(etat).contexte->affichage, "\x1b[2m" + *avis + "\x1b[0m\n");
    etat.avis_affiche = std::move(*avis);
    return true;
  }
  return rafale;
}

EmpreinteImage empreinte_image(EtatPleinEcran& etat, std::uint16_t colonnes, std::uint16_t lignes) {
  EmpreinteImage e;
  e.colonnes = colonnes;
  e.lignes = lignes;
  const SessionPlein* courante = etat.sessions.empty() ? nullptr : &session_courante(etat);
  e.sessions.reserve(etat.sessions.size());
  for (const auto& session : etat.sessions) {
    EmpreinteSession es;
    es.mode = std::atomic_ref<ModePermission>(session.contexte->mode).load(std::memory_order_relaxed);
    {
      std::lock_guard l(session.etat->verrou);
      const auto& s = session.etat->etat;
      es.lignes_oubliees = s.lignes_oubliees;
      es.lignes = s.lignes.size();
      es.en_cours = s.ligne_en_cours.size();
      es.libelle = s.libelle;
      es.texte_activite = s.texte_activite;
      es.debut_activite = s.debut_activite;
      es.caracteres_recus = s.caracteres_recus;
      es.question = s.question_en_attente ? static_cast<const void*>(s.reponse.get()) : nullptr;
      es.choix = s.choix;
      es.marque_distance = s.marque_distance;
      es.activite = s.activite;
    }
    // The panels turn a spinner for a session that thinks and blink one
    // that waits; the status row counts the seconds of the current turn.
    e.anime = e.anime || es.activite == ActiviteSession::Reflechit || es.activite == ActiviteSession::AttendReponse ||
              (&session == courante && es.texte_activite);
    e.sessions.push_back(std::move(es));
  }
  return e;
}

std::string image_suivante(EtatPleinEcran& etat, EcranAffiche& ecran, std::optional<EmpreinteImage>& montree,
                           bool force, std::uint16_t colonnes, std::uint16_t lignes) {
  preparer_saisie(etat);
  // Taken before the frame: what a session writes while it is drawn makes
  // the next tick draw again.
  auto empreinte = empreinte_image(etat, colonnes, lignes);
  if (!force && !image_a_redessiner(montree, empreinte, false)) return {};
  montree = std::move(empreinte);
  std::string sortie;
  if (ecran.precedent &&
      (ecran.precedent->zone.largeur != colonnes || ecran.precedent->zone.hauteur != lignes)) {
    ecran.precedent.reset();
    sortie += kEffacer;
  }
  Image image{tampon_vierge(ecran, colonnes, lignes), std::nullopt};
  dessiner_plein_ecran(image, etat);
  sortie += rendre_difference(ecran, std::move(image), couleurs_24_bits());
  return sortie;
}

bool image_a_redessiner(const std::optional<EmpreinteImage>& montree, const EmpreinteImage& maintenant, bool tic) {
  return tic || !montree || montree->anime || maintenant.anime || *montree != maintenant;
}

void preparer_saisie(EtatPleinEcran& etat) {
  const auto& s = session_courante(etat);
  auto mode = std::atomic_ref<ModePermission>(s.contexte->mode).load(std::memory_order_relaxed);
  if (static_cast<std::uint8_t>(mode) > 3) mode = ModePermission::auto_;
  regler_mode_affiche(*etat.saisie.etat_en_ligne, std::string(nom_mode(mode)), couleur_mode(mode));
  bool distance = false;
  {
    std::lock_guard l(s.etat->verrou);
    distance = s.etat->etat.marque_distance;
  }
  regler_drapeau_affichage(etat.saisie, distance);
  charger_historique_dossier(*etat.saisie.etat_en_ligne, s.dossier);
}

void appliquer_souris(EtatPleinEcran& etat) {
  const auto change = std::exchange(etat.souris_a_appliquer, SourisAAppliquer::Aucun);
  if (change == SourisAAppliquer::Aucun) return;
  const bool active = change == SourisAAppliquer::Activer;
  (void)(active ? plateforme::activer_capture_souris() : plateforme::desactiver_capture_souris());
  enregistrer_souris(active);
}

void enregistrer_souris(bool active) {
  const auto dossier = dossier_configuration();
  if (!dossier) return;
  auto config = charger_config();
  if (!config) return;  // never replace a file that could not be read
  config->souris = active;
  (void)ecrire_fichier_donnees(*dossier / "config.json", config_vers_json(*config));
}

asio::awaitable<Resultat<void>> lancer_plein_ecran(ClientApi contexte, ModePermission mode, fs::path dossier,
                                                   std::optional<std::string> url_maj, std::shared_ptr<AvisMaj> avis,
                                                   std::optional<Retenue> retenue) {
  auto ex = co_await asio::this_coro::executor;
  std::optional<fs::path> fichier;
  if (auto d = dossier_donnees()) fichier = *d / "espaces.json";
  EtatPleinEcran etat = etat_initial(ex, std::move(contexte), mode, dossier, std::move(fichier), sorties_standard());
  nouvelle_session(etat, retenue);
  if (avis) etat.avis = std::move(avis);
  etat.url_maj = std::move(url_maj);
  {
    const auto config = charger_config();
    etat.souris = !(config && config->souris && !*config->souris);
  }

  GardeTerminal garde_terminal;
  (void)plateforme::activer_mode_brut();
  plateforme::GardeRestauration garde(retablir_ecran, nullptr);
  ecrire_sortie_standard(kEntrer);
  if (etat.souris) (void)plateforme::activer_capture_souris();

  auto evenements = std::make_shared<plateforme::CanalEvenements>(ex);
  auto lecteur = plateforme::LecteurTerminal::demarrer(evenements);
  if (!lecteur) {
    co_await fermer_toutes(etat);
    restaurer_terminal();
    garde_terminal.fait = true;
    co_return std::move(lecteur).erreur();
  }
  std::shared_ptr<asio::signal_set> raccroche = plateforme::veille_perte_terminal(ex);
  plateforme::installer_signaux_fin();

  // The tick and the terminal's loss wake the loop through the events'
  // channel, so the loop waits on that one thing, where racing three waits
  // cost two hand-overs between threads (each loser's cancellation is
  // completed on a worker thread of its own before the loop resumes). Both
  // helpers run on a strand, which also orders their cancellation at the
  // end.
  struct Reveils {
    std::atomic<bool> fin{false}, tic{false}, raccroche{false};
  };
  auto reveils = std::make_shared<Reveils>();
  auto brin = asio::make_strand(ex);
  auto minuterie = std::make_shared<asio::steady_timer>(brin);
  asio::co_spawn(
      brin,
      [reveils, minuterie, evenements]() -> asio::awaitable<void> {
        auto prochain = std::chrono::steady_clock::now();
        for (;;) {
          minuterie->expires_at(prochain);
          auto [ec] = co_await minuterie->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
          if (ec || reveils->fin.load()) co_return;
          prochain = std::max(prochain + kTic, std::chrono::steady_clock::now() - kTic);
          reveils->tic.store(true);
          evenements->reveiller();
        }
      },
      asio::detached);
  asio::co_spawn(
      brin,
      [reveils, raccroche, evenements]() -> asio::awaitable<void> {
        auto [ec, signal] = co_await raccroche->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        (void)signal;
        if (ec || reveils->fin.load()) co_return;
        reveils->raccroche.store(true);
        evenements->reveiller();
      },
      asio::detached);

  // The loop runs on the reader's own thread: a key is read, applied and
  // drawn there, without waking another thread in between.
  plateforme::LecteurTerminal& clavier = *lecteur;
  auto boucle = [&]() -> asio::awaitable<Resultat<void>> {
    EcranAffiche ecran;
    std::optional<EmpreinteImage> montree;
    bool force = true;  // the first frame, and after every terminal event
    Resultat<void> issue;
    for (;;) {
      const auto avant = etat.zones.question_dessinee;
      issue = redessiner(etat, ecran, montree, force);
      if (!issue) break;
      if (!meme_question(avant, etat.zones.question_dessinee)) {
        // A question just reached the screen: what was typed before it
        // showed is not an answer. Those keys go where they were meant to.
        const auto montree = etat.zones.question_dessinee;
        clavier.lire_en_attente();
        while (auto e = evenements->essayer_recevoir()) {
          etat.zones.question_dessinee = avant;
          appliquer_evenement(etat, *e);
          etat.zones.question_dessinee = montree;
        }
        appliquer_souris(etat);
        if (etat.quitter) break;
      }

      auto recu = co_await evenements->recevoir_ou_reveil();
      if (reveils->raccroche.load()) break;  // the terminal is gone
      const bool tic = reveils->tic.exchange(false);
      if (tic) force = tic_plein_ecran(etat);
      if (!recu.valeur && !recu.ferme) {
        // Only a wake: a tick, or one already seen with a key.
        if (!tic) force = false;
        continue;
      }
      force = true;
      if (!recu.valeur) break;  // the end of the terminal's events quits as /quit does
      appliquer_evenement(etat, *recu.valeur);
      appliquer_souris(etat);
      // The events already waiting are applied before the frame: a burst of
      // keys costs one frame, and the editor sees them as quickly as they
      // came (its paste detection goes by the time between keys).
      clavier.lire_en_attente();
      while (!etat.quitter) {
        auto suivant = evenements->essayer_recevoir();
        if (!suivant) break;
        appliquer_evenement(etat, *suivant);
        appliquer_souris(etat);
      }
      if (etat.quitter) break;
    }
    co_return issue;
  };
  Resultat<void> issue = co_await asio::co_spawn(clavier.executeur(), boucle(), asio::use_awaitable);
  reveils->fin.store(true);
  asio::post(brin, [minuterie, raccroche] {
    minuterie->cancel();
    raccroche->cancel();
  });
  // Every way out closes the sessions before the terminal is given back:
  // their last words (a stop request, a remote-control close) never land on
  // the user's main screen.
  co_await fermer_toutes(etat);
  lecteur->arreter();
  restaurer_terminal();
  garde_terminal.fait = true;
  co_return issue;
}
