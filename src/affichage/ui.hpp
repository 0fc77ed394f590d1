// The output handle `Affichage`: every message of a session or of print mode
// goes through it, and it decides where the text lands (a full-screen
// session's transcript, above the inline input zone, JSON lines, or plainly
// on standard output). It also carries the inline interface state behind its
// lock, the slot of the activity-line ticker and the key channel of the
// inline confirmation prompt.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "affichage/editeur.hpp"
#include "base/runtime.hpp"
#include "base/touches.hpp"

// ---- Where a handle writes ----

/// The two byte sinks of a handle. Each call writes its bytes as one piece
/// under the process-wide lock of standard output and standard error, then
/// flushes; errors are ignored. Tests put a capturing sink in their place.
struct SortiesAffichage {
  std::function<void(std::string_view)> sortie;  // standard output
  std::function<void(std::string_view)> erreur;  // standard error
};
/// The process's standard output and standard error (console.hpp writers).
std::shared_ptr<const SortiesAffichage> sorties_standard();

/// Reads one line for a plain prompt: the line without its trailing
/// carriage returns and line feeds, none at the end of input or on a read
/// error. Dropping the wait takes no line away from the next prompt.
using LectureLigne = std::function<rt::awaitable<std::optional<std::string>>()>;
/// Writes the prompt on standard output (no line feed added), flushes, then
/// takes the next line of standard input from its one shared reader.
rt::awaitable<std::optional<std::string>> lire_ligne(std::string invite);

// ---- Confirmation question ----

/// A yes/no question, with a third answer when a folder rule may be
/// remembered. Asked by the tool pipeline and the attachments of a turn.
struct QuestionConfirmation {
  std::string titre;
  std::string cible;                  // may hold several lines
  std::vector<std::string> raisons;   // warnings, one row each
  std::optional<std::string> details; // e.g. the line diff of a file change
  std::optional<std::string> regle;   // the folder rule `Toujours` would remember
};
enum class ReponseConfirmation : std::uint8_t { Oui = 0, Non = 1, Toujours = 2 };

// ---- Inline interface state ----

struct EntreeListe {
  std::string nom;
  std::string description;
};
/// An open list picker shown in place of the input.
struct SelecteurListe {
  std::string titre;
  std::vector<EntreeListe> entrees;
  std::size_t choisi = 0;
};

/// The inline interface state; read and written with its lock held.
struct EtatEnLigne {
  EditeurLigne editeur;
  std::optional<std::string> texte_activite;  // none hides the activity line
  Instant debut_activite;
  std::uint64_t caracteres_recus = 0;  // answer characters since the activity started
  std::uint64_t image_animation = 0;   // spinner frame
  std::optional<std::pair<std::string, std::string>> mode_affiche;  // label, colour escape
  std::uint64_t en_attente = 0;  // lines queued while a turn runs
  std::optional<std::string> avis_affiche;
  std::optional<QuestionConfirmation> question_en_attente;
  std::uint64_t choix = 0;  // highlighted answer of that question
  /// The terminal's events, while the inline loop reads them; how many had
  /// been read when the question's box was drawn, and when: a key read
  /// before the user could see the box was meant for the input line, never
  /// an answer (see `touche_ligne`).
  std::shared_ptr<rt::CanalIllimite<EvenementTerminal>> evenements;
  std::uint64_t evenements_avant_question = 0;
  Instant question_montree_a{};
  std::optional<SelecteurListe> selecteur;
  bool marque_distance = false;
  std::uint16_t hauteur_zone = 0;     // lines from the zone's top to the cursor's line, as last drawn
  std::uint16_t colonne_curseur = 0;  // cursor column after the last drawing
  bool zone_visible = false;          // raw mode on and the zone on the screen
  /// Where the zone is drawn: the handle's own sinks (the drawing routines
  /// and the ticker reach the terminal through the state alone).
  std::shared_ptr<const SortiesAffichage> sorties;
  /// The zone's lines as last written (clipped), with the width and height
  /// limit they were laid out for: a redraw rewrites only the lines that
  /// changed. Empty when the screen under the zone is unknown (after an
  /// erase or a clear), which makes the next redraw a whole one.
  std::vector<std::string> lignes_zone;
  int largeur_lignes_zone = 0;
  std::size_t hauteur_lignes_zone = 0;
  /// Text printed above the zone and not on the screen yet (line ends
  /// already CR LF): while a batch is open (`ouvrir_lot`), prints gather
  /// here and go out in one frame, with one erase and one redraw of the
  /// zone, instead of one of each per line.
  std::string texte_en_attente;
  bool lot_ouvert = false;
};

// ---- Full-screen session state ----

enum class ActiviteSession : std::uint8_t { Pret = 0, Reflechit = 1, AttendReponse = 2, Termine = 3, Erreur = 4 };

/// The display state of one full-screen session: its transcript and what
/// its status row shows. The session's handle writes here, never to the
/// terminal; the frame draws it.
struct EtatSessionPlein {
  std::deque<std::string> lignes;  // complete lines, at most kLignesTranscript
  std::string ligne_en_cours;      // the unfinished last line
  // Lines dropped from the front (or cleared) since the session began:
  // lignes[i] is line number lignes_oubliees + i, and a number never names
  // two texts (the view keeps its cut of each line by number).
  std::uint64_t lignes_oubliees = 0;
  std::string libelle;
  std::optional<std::string> texte_activite;
  std::optional<Instant> debut_activite;
  std::uint64_t caracteres_recus = 0;
  std::optional<QuestionConfirmation> question_en_attente;
  std::shared_ptr<rt::UnCoup<bool>> reponse;  // answer sender of that question (true = accepted)
  std::uint64_t choix = 0;
  bool toujours = false;
  bool marque_distance = false;
  ActiviteSession activite = ActiviteSession::Pret;
};
inline constexpr std::size_t kLignesTranscript = 5000;

/// A state shared between tasks, with the lock that guards it.
template <class T>
struct Verrouille {
  std::mutex verrou;
  T etat;
};

// ---- The handle ----

/// A spawned task that can be stopped (the activity-line ticker).
struct PoigneeTache {
  std::function<void()> arreter;
};
struct EmplacementTache {
  std::mutex verrou;
  std::optional<PoigneeTache> tache;
};

using CanalTouches = rt::CanalIllimite<EvenementTouche>;
/// The receiving side of the key channel: one prompt waits for keys at a time.
struct ReceptionTouches {
  explicit ReceptionTouches(rt::Executeur ex, std::shared_ptr<CanalTouches> c)
      : verrou(std::move(ex)), canal(std::move(c)) {}
  rt::MutexAsync verrou;
  std::shared_ptr<CanalTouches> canal;
};

/// One per interface (inline or line-mode session, full-screen input area,
/// each full-screen session, print mode). Copies share every state, so a
/// copy handed to a task prints to the same place.
struct Affichage {
  std::shared_ptr<EmplacementTache> tache_animation;
  std::shared_ptr<ReceptionTouches> reception_touches;
  /// Present only for a full-screen session: all output goes to its transcript.
  std::shared_ptr<Verrouille<EtatSessionPlein>> etat_plein;
  std::shared_ptr<Verrouille<EtatEnLigne>> etat_en_ligne;
  std::shared_ptr<CanalTouches> envoi_touches;
  bool interactif = false;  // standard input and output are terminals
  bool couleurs = false;    // standard output is a terminal
  bool couleurs_erreur = false;  // standard error is a terminal: what is written there may be coloured
  bool json = false;        // print mode with --json
  std::shared_ptr<const SortiesAffichage> sorties;
  /// Where the plain prompts read their answer: standard input, or scripted
  /// lines in tests.
  LectureLigne lire_entree;
  /// Where the activity-line ticker runs.
  rt::Executeur executeur;
};

/// A new handle: key channel on `ex`, fresh inline state, no full-screen
/// state, `couleurs` from the terminal test of standard output and
/// `couleurs_erreur` from that of standard error, `json`
/// false, plain prompts reading standard input.
Affichage nouvel_affichage(rt::Executeur ex, bool interactif);
/// The same, writing to the given sinks instead of the standard streams.
Affichage nouvel_affichage(rt::Executeur ex, bool interactif, std::shared_ptr<const SortiesAffichage> sorties);

// ---- Printing (never fails, reports nothing) ----

/// The one output routine: the session transcript, above the inline zone,
/// a "trace" JSON line in --json mode (nothing goes raw on standard output
/// there), or the text as it is on standard output.
void ecrire_au_dessus(const Affichage& a, std::string_view texte);
/// A batch of prints above the inline zone: from `ouvrir_lot` to
/// `fermer_lot` they are gathered and drawn as one frame (sooner when a
/// redraw of the zone comes first, or when they grow past a bound). The
/// caller opens and closes it without waiting in between, so the screen
/// is never behind by more than what one step of its work printed. Does
/// nothing outside the inline interface.
void ouvrir_lot(const Affichage& a);
void fermer_lot(const Affichage& a);
/// The text and "\n".
void afficher_ligne(const Affichage& a, std::string_view texte);
/// "\x1b[33m! " + message + "\x1b[0m\n" (escapes whatever `couleurs` says),
/// control characters of the message made visible; an "avertissement" JSON
/// line with the message unchanged in --json mode.
void afficher_avertissement(const Affichage& a, std::string_view message);
/// Echo of a submitted line: dim "› " and the text, continuation lines
/// indented by two spaces, after an empty line. Control characters other
/// than the line feed (ESC, DEL and C1 included) are shown as symbols.
void afficher_citation(const Affichage& a, std::string_view texte);

/// The activity text (none hides it): in the full-screen state when there
/// is one (its frame redraws by itself), else in the inline state, redrawn.
void regler_texte_affichage(const Affichage& a, std::optional<std::string> texte);
/// The mode line's label and colour escape; redraws.
void regler_mode_affiche(Verrouille<EtatEnLigne>& etat, std::string libelle, std::string couleur);
/// The remote-control marker; the inline zone is redrawn only on a change.
void regler_drapeau_affichage(const Affichage& a, bool valeur);

// ---- --json lines ----

enum class GenreLigne : std::uint8_t { Texte, Trace, Avertissement, Erreur };
/// {"texte": …, "type": "texte" | "trace" | "avertissement" | "erreur"}
struct LigneMessage {
  GenreLigne genre = GenreLigne::Texte;
  std::string texte;
};
enum class StatutFin : std::uint8_t { Ok, Erreur, Interrompu };
/// The last line of a --json answer. `conversation_id` is written (null
/// when absent) except for an interrupted run, whose line has no such key.
struct LigneFin {
  StatutFin statut = StatutFin::Ok;
  std::optional<std::string> conversation_id;
};
/// One line of --json output: a compact object, keys sorted.
using LigneJson = std::variant<LigneMessage, LigneFin>;

/// The line's JSON text and its "\n". Invalid UTF-8 becomes U+FFFD.
std::string texte_ligne_json(const LigneJson& ligne);
/// Writes the line on standard output as one piece.
void ecrire_ligne_json(const Affichage& a, const LigneJson& ligne);
void evenement_json(const Affichage& a, GenreLigne genre, std::string_view texte);
/// The line `evenement_json` writes, appended to `sortie`: several lines
/// gathered go out in one write.
void ajouter_evenement_json(std::string& sortie, GenreLigne genre, std::string_view texte);
/// The same line as `evenement_json`, written in pieces of about `taille`
/// bytes of text: a line of megabytes is never built whole. Other writers
/// must not write between the pieces.
void evenement_json_par_morceaux(const Affichage& a, GenreLigne genre, std::string_view texte, std::size_t taille);
/// Whether a text given to `ecrire_au_dessus` goes unchanged to standard
/// output (no full screen, no --json, no inline zone drawn): texts may then
/// be gathered and written together, or one written in pieces, with the
/// same bytes as a result.
bool sortie_directe(const Affichage& a);

// ---- Traces and warnings of a turn (the turn context passes its flag) ----

/// A progress line: a "trace" JSON line (text trimmed); on standard error
/// in the non-interactive text mode; else the text and "\n" above the
/// prompt. The text may carry the caller's own styles, so callers make the
/// outside parts of it harmless themselves (`controles_visibles`).
void emettre_trace(const Affichage& a, bool non_interactif, std::string_view texte);
/// A warning: an "avertissement" JSON line (text unchanged); a yellow line
/// on standard error in the non-interactive text mode (control characters
/// made visible); else `afficher_avertissement`.
void emettre_avertissement(const Affichage& a, bool non_interactif, std::string_view texte);

// ---- Inline zone ----
// The drawing routines append to a buffer that their caller writes as one
// piece through the state's sinks, under the inline lock: one print, one
// redraw or one tick never interleaves with another.

/// Erases the zone drawn `hauteur` lines above the cursor's line: cursor up
/// (only when not 0), column 0, clear to the end of the screen.
void effacer_zone_saisie(std::string& sortie, std::uint16_t hauteur);
/// Draws the whole zone at the cursor (column 0 of its first line), leaves
/// the cursor where the user types and records `hauteur_zone`,
/// `colonne_curseur` and the lines written (zone.hpp lays them out).
void dessiner_zone_saisie(std::string& sortie, EtatEnLigne& etat);
/// Writes the text waiting above the zone (`texte_en_attente`) in one
/// frame: the zone erased, the text, the zone drawn again, inside one
/// synchronized update with the cursor hidden. Nothing when none waits.
void dessiner_texte_en_attente(EtatEnLigne& etat);
/// Redraws the zone in one synchronized update with the cursor hidden,
/// rewriting only the lines that changed; the caller holds the state's
/// lock. Nothing when the zone is not shown. Whoever clears the screen
/// under the zone empties `lignes_zone` first.
void redessiner(EtatEnLigne& etat);

// ---- Fixed colours (24-bit or 256-colour escape by the terminal) ----

std::string couleur_marque();  // (215,119,87)
std::string couleur_accent();  // (230,180,120)
std::string couleur_info();    // (120,190,255)
