// One frame of the full-screen interface, drawn from scratch from the
// state: the left column's panels, the current session's header,
// transcript and status row, and the input area (the line editor, the
// pending question's box or the folder opener). It records what the mouse
// may click.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plein/ecran.hpp"
#include "plein/etat.hpp"

/// Below this size only the size message is drawn.
inline constexpr std::uint16_t kColonnesMin = 80;
inline constexpr std::uint16_t kLignesMin = 12;

/// Draws the whole frame into `image` (its buffer sized to the terminal)
/// and places the cursor. Writes nothing in the state but `zones` (left as
/// it was while the size message is shown).
void dessiner_plein_ecran(Image& image, EtatPleinEcran& etat);

/// The first entry whose rectangle holds the point.
std::optional<std::size_t> zone_cliquee(const Rangees& rangees, std::uint16_t colonne, std::uint16_t rangee);

/// The transcript lines as display lines of `largeur` columns, cut by
/// character width, no word wrapping; an empty line gives one empty line.
std::vector<LigneStylee> couper_en_lignes(std::string_view ligne, std::size_t largeur);
