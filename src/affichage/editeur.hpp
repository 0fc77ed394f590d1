// The line editor of the inline interface and of the full-screen input
// area: the edited text with its cursor, the pastes kept aside, the
// folder's input history with its Ctrl+R search, the slash-menu selection
// and the keystroke burst that tells a paste typed as keys from typing.
// One key routine turns terminal events into edits and tells its caller
// what to do next.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "affichage/colle.hpp"
#include "base/touches.hpp"

using Instant = std::chrono::steady_clock::time_point;

/// The Ctrl+R search while it runs.
struct RechercheHistorique {
  std::string requete;                // typed after Ctrl+R
  std::optional<std::size_t> trouve;  // index of the current match in the history
  std::u32string texte_sauve;         // the text and cursor when the search began
  std::size_t curseur_sauve = 0;
};

/// Read and written with the inline state's lock held. Positions are
/// indexes into `texte` (characters, not bytes) and stay within it.
struct EditeurLigne {
  std::u32string texte;
  std::size_t curseur = 0;
  std::vector<Collage> collages;  // pastes of this line; number = index + 1
  std::vector<std::string> lignes_historique;  // oldest first
  std::size_t position_historique = 0;  // == lignes_historique.size() when not browsing
  std::optional<std::filesystem::path> fichier_historique;
  std::optional<std::filesystem::path> dossier_historique;  // the folder that file was worked out for
  std::optional<RechercheHistorique> recherche;
  std::uint64_t selection = 0;  // slash-menu row (modulo the rows); also the mention completion's cycle
  std::optional<std::size_t> rafale;  // start of an open keystroke burst
  std::size_t ancre_rafale = 0;       // cursor before the last character or Enter
  Instant derniere_touche = std::chrono::steady_clock::now();
  bool ctrl_c_arme = false;  // a first Ctrl+C on an empty line
  /// The last submitted line as typed, placeholders included (its echo).
  std::optional<std::string> ligne_brute;
  std::uint64_t suggestion = nombre_aleatoire();  // which hint the empty input shows
};

/// What the caller of the key routine does next.
struct ActionTouche {
  enum class Genre : std::uint8_t {
    Rien,         // nothing (the zone was redrawn if something changed)
    Ligne,        // `texte` submitted: placeholders expanded, trimmed, maybe empty
    Quitter,      // Ctrl+C twice or Ctrl+D on an empty idle line
    Interrompre,  // stop the running answer, or refuse the pending question
    Choix,        // the list picker's Enter on entry `index`
    Annule,       // the list picker was cancelled
    CycleMode,    // Shift+Tab
    Effacer,      // Ctrl+L
  };
  Genre genre = Genre::Rien;
  std::string texte;      // Ligne
  std::size_t index = 0;  // Choix
  friend bool operator==(const ActionTouche&, const ActionTouche&) = default;
};

struct Affichage;
struct EtatEnLigne;
template <class T>
struct Verrouille;

/// Applies one terminal event to the handle's inline state (lock taken for
/// the whole step, redraw included). `occupe`: a turn is running. `numero`:
/// the event's rank among those the state's `evenements` delivered; an
/// event read before a pending question's box was drawn goes where it would
/// have gone without the question. Without it the event may answer.
ActionTouche touche_ligne(const Affichage& a, const EvenementTerminal& evenement, bool occupe,
                          std::optional<std::uint64_t> numero = std::nullopt);
/// The same at a given instant (the keystroke burst is a matter of timing).
ActionTouche touche_ligne_a(const Affichage& a, const EvenementTerminal& evenement, bool occupe, Instant maintenant,
                            std::optional<std::uint64_t> numero = std::nullopt);

/// The slash menu has rows, or the cursor is in an "@" mention: Tab
/// belongs to the editor.
bool menu_ouvert(Verrouille<EtatEnLigne>& etat);
/// A keystroke burst is open: the caller ticks `tic_rafale` every 40 ms.
bool rafale_en_cours(Verrouille<EtatEnLigne>& etat);
/// Closes a burst quiet for 60 ms: a long one becomes a stored paste.
void tic_rafale(Verrouille<EtatEnLigne>& etat);
void tic_rafale_a(Verrouille<EtatEnLigne>& etat, Instant maintenant);

/// A bracketed paste: line ends normalised; a long text is stored and its
/// placeholder inserted at the cursor, a short one is typed in.
void coller_texte(EditeurLigne& editeur, std::string_view texte);
/// Takes the open burst; when the characters it brought are a long text
/// they become a stored paste (true). Short bursts stay typed.
bool detecter_collage_rafale(EditeurLigne& editeur);

/// How a character of the editor's text is drawn: control characters
/// (other than the line feed, which breaks the line) as visible symbols,
/// so the user's own text can never move the cursor or restyle the screen.
char32_t caractere_affiche(char32_t c);
