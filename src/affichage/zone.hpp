// The inline input zone: the block of lines kept at the bottom of the
// terminal under everything the session prints. Its content is laid out
// here as styled lines (texts without line breaks that may hold SGR
// sequences); `dessiner_zone_saisie`, `effacer_zone_saisie` and
// `redessiner` (declared with the output handle) put it on the screen.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "affichage/ui.hpp"

/// Usable columns of the zone for a terminal of `colonnes` columns: one
/// less than the terminal (so the last column is never written), one at
/// least; 79 when the size cannot be read.
int largeur_zone_selon(std::optional<int> colonnes);
/// The same for the terminal on standard output now.
int largeur_zone();
/// No limit on the zone's height (the terminal's size is unknown).
inline constexpr std::size_t kHauteurIllimitee = static_cast<std::size_t>(-1);
/// The most rows the zone may take: one less than the terminal's rows on
/// standard output now (one at least), unlimited when they cannot be read.
std::size_t hauteur_zone_max();

/// The input area: lines, and the cursor's line (an index into them) and
/// display column (the two-column prompt included).
struct SaisieDessinee {
  std::vector<std::string> lignes;
  std::size_t ligne_curseur = 0;
  int colonne_curseur = 0;
};
/// Rule, the input lines (or the hint of an empty input), rule, and the
/// status area: history search, the Ctrl-C hint, the slash menu, or the
/// mode line. Lines are not cut to the width here: the zone cuts them when
/// it writes them. `riches`: the Unicode glyphs (else ASCII).
SaisieDessinee dessiner_saisie(const EtatEnLigne& etat, int largeur, bool riches);
SaisieDessinee dessiner_saisie(const EtatEnLigne& etat, int largeur);

/// The picker's lines below the activity line: rule, title, at most ten
/// entries scrolled so that the selected one shows, rule, hint. `ligne_choisie`
/// is the selected entry's line among them.
struct SelecteurDessine {
  std::vector<std::string> lignes;
  std::size_t ligne_choisie = 0;
};
SelecteurDessine dessiner_selecteur(const SelecteurListe& selecteur, int largeur, bool riches);

/// The whole zone for the state and width: its lines (each cut to the
/// width; at most `hauteur` of them, from the top, as many as keep the
/// cursor's line), the line and column where the terminal cursor goes.
struct ZoneDessinee {
  std::vector<std::string> lignes;
  std::size_t ligne_curseur = 0;
  int colonne_curseur = 0;
};
ZoneDessinee composer_zone(const EtatEnLigne& etat, int largeur, bool riches,
                           std::size_t hauteur = kHauteurIllimitee);

/// `dessiner_zone_saisie` and `redessiner` for a given width, glyph set and
/// height limit (they read the terminal's and the environment's). A redraw
/// rewrites only the lines that changed since the last drawing at the same
/// size; the whole zone is erased and drawn again when the size changed or
/// nothing is known of the screen (`lignes_zone` empty).
void dessiner_zone_selon(std::string& sortie, EtatEnLigne& etat, int largeur, bool riches,
                         std::size_t hauteur = kHauteurIllimitee);
void redessiner_selon(EtatEnLigne& etat, int largeur, bool riches, std::size_t hauteur = kHauteurIllimitee);

/// Rows from the zone's top row down to the cursor's row once the terminal
/// is `colonnes` wide: the terminal rewraps the lines drawn for a wider one
/// (each then takes as many rows as it needs), so after a narrowing this is
/// more than `hauteur_zone`. `hauteur_zone` when nothing is known of the
/// lines on the screen.
std::size_t rangees_jusqu_au_curseur(const EtatEnLigne& etat, int colonnes);
/// `effacer_zone_saisie` from the top row of the zone last drawn, on the
/// terminal as wide as it is now.
void effacer_zone_affichee(std::string& sortie, const EtatEnLigne& etat);
/// The same before a clear of the whole screen: the rows above the cursor
/// are erased one by one, never with an erase to the end of the screen
/// from its top-left corner, which tmux takes for a clear of the whole
/// screen and keeps in its scrollback (a copy of the zone per Ctrl-L).
void effacer_zone_avant_effacement_ecran(std::string& sortie, const EtatEnLigne& etat);
/// A restore action (async-signal-safe): erases the zone last drawn on
/// standard output from its top row (its height is kept where a signal
/// handler may read it), so a signal that ends the process leaves none of it.
void effacer_zone_sur_signal(void*) noexcept;

/// ESC[2m + text + ESC[0m.
std::string texte_attenue(std::string_view texte);
