// The left column of the full-screen frame: the Espaces panel (recent
// workspaces and the row that opens the folder opener) above the Agents
// panel (the sessions with their activity and the row of a new session).
// Both are scrolled lists whose rows are recorded for the mouse.
#pragma once

#include "plein/ecran.hpp"
#include "plein/etat.hpp"

/// Palette of the frame and its panels.
namespace teinte {
inline Style avant(Couleur c) { Style s; s.avant = c; return s; }
inline const Couleur cyan = couleur_index(6);
inline const Couleur gris = couleur_index(7);
inline const Couleur gris_fonce = couleur_index(8);
inline const Couleur vert = couleur_index(2);
inline const Couleur jaune = couleur_index(3);
inline const Couleur rouge = couleur_index(1);
inline const Couleur magenta_clair = couleur_index(13);
inline const Couleur accent = couleur_rvb(215, 119, 87);
}  // namespace teinte

/// The panels in the left column (x, y, `largeur_gauche`, h) of `zone`,
/// their lists and rows recorded in `zones`.
void dessiner_panneaux(Tampon& t, Rect zone, std::uint16_t largeur_gauche, const EtatPleinEcran& etat,
                       ZonesCliquables& zones);

/// The spinner frame shown at tick `tics`.
std::string_view image_toupie(std::uint64_t tics, bool riches);
