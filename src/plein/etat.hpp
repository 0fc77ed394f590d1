// The state of the full-screen interface: its sessions, its workspaces, the
// focus, the folder opener and what the last frame recorded for the mouse.
// Owned by the run loop alone; the sessions' tasks reach the screen only
// through each session's display state.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "affichage/ui.hpp"
#include "conversation/fil.hpp"
#include "maj/verification.hpp"
#include "plein/coupe.hpp"
#include "plein/ecran.hpp"
#include "plein/session_agent.hpp"

/// Which part of the screen gets the keys that are not global.
enum class ZoneActive : std::uint8_t { Espaces = 0, Agents = 1, Saisie = 2 };

/// A session's agent task as the interface holds it: `fin` completes when
/// it ended.
struct TacheSessionLancee {
  std::shared_ptr<rt::UnCoup<bool>> fin;
};

/// A session's transcript view as last drawn, and the state it showed: the
/// lines are only ever appended or dropped, so their counts and the
/// unfinished line's size tell whether anything changed.
struct VueGardee {
  bool valide = false;
  std::uint64_t lignes_oubliees = 0;
  std::size_t lignes = 0, en_cours = 0;
  std::uint64_t defilement = 0;
  Morceau cellules;
};

/// One row of the input area as last drawn, with the text it was drawn
/// from: a key changes one row of the area, the others are put back.
struct RangeeGardee {
  std::string texte;
  Morceau cellules;
};

/// One full-screen session.
struct SessionPlein {
  std::filesystem::path dossier;  // normalised
  std::shared_ptr<ContexteTour> contexte;
  std::shared_ptr<Verrouille<EtatSessionPlein>> etat;
  std::shared_ptr<CanalSession> canal;
  TacheSessionLancee tache;
  std::uint64_t defilement = 0;  // transcript lines scrolled up from the bottom
  CacheCoupes coupes;            // its transcript lines as cut for the view
  VueGardee vue;                 // its transcript view's cells, put back while unchanged
};

/// Rectangles with the index of what they show, in drawing order.
using Rangees = std::vector<std::pair<Rect, std::size_t>>;

/// What the last complete frame recorded for the mouse.
struct ZonesCliquables {
  Rect panneau_espaces, panneau_agents, zone_transcription, zone_saisie, liste_espaces, liste_agents;
  Rangees rangees_espaces, rangees_agents, boutons_question, rangees_ouvreur;
  /// The question of the current session that this frame showed, and when
  /// a frame first showed it: a key answers a question only once the user
  /// could see it and had time to read it.
  std::weak_ptr<rt::UnCoup<bool>> question_dessinee;
  std::chrono::steady_clock::time_point question_montree_a{};
};

/// The folder opener while it is open.
struct OuvreurDossier {
  std::string saisie;                // the path being typed
  std::vector<std::string> espaces;  // the workspaces when it opened
  std::string base;                  // the current workspace then
  std::optional<std::string> erreur;
};

enum class SourisAAppliquer : std::uint8_t { Aucun, Activer, Couper };

struct EtatPleinEcran {
  rt::Executeur executeur;  // where the sessions' tasks run
  ClientApi contexte;       // each session works on a clone
  ModePermission mode_depart = ModePermission::manuel;
  std::vector<SessionPlein> sessions;  // never empty once started
  std::vector<std::string> espaces;    // never empty
  std::optional<std::filesystem::path> fichier_espaces;
  std::shared_ptr<AvisMaj> avis;
  std::optional<std::string> avis_affiche;
  std::optional<std::string> url_maj;
  Affichage saisie;  // the input area's handle: its inline state holds the line editor
  std::optional<std::size_t> fermeture_en_attente;
  std::optional<OuvreurDossier> ouvreur;
  std::size_t selection = 0;
  bool liste_visible = false;
  std::size_t session_courante = 0;
  std::size_t ligne_agent = 0;
  std::size_t espace_courant = 0;
  std::size_t ligne_espace = 0;
  std::uint64_t tics = 0;
  ZonesCliquables zones;
  std::size_t decalage_espaces = 0;
  std::size_t decalage_agents = 0;
  std::size_t decalage_saisie = 0;  // input lines scrolled away at the top of the input area
  std::vector<RangeeGardee> saisie_gardee;  // the input area's rows, top first
  bool quitter = false;
  bool trop_etroit = false;  // the last frame showed only the size message
  bool souris = true;
  ZoneActive zone_active = ZoneActive::Saisie;
  SourisAAppliquer souris_a_appliquer = SourisAAppliquer::Aucun;
};

/// The current session: index min(`session_courante`, count − 1).
SessionPlein& session_courante(EtatPleinEcran& etat);
const SessionPlein& session_courante(const EtatPleinEcran& etat);
