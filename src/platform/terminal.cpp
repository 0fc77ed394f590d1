// The part of the terminal layer both systems share: the line commands
// (escape sequences: the Windows console has virtual-terminal processing on
// from the start) and the raw-mode guard.
#include "platform/terminal.hpp"

#include <string>

#include "platform/platform.hpp"
#include "platform/terminal_commun.hpp"

namespace plateforme {

Resultat<void> ecrire_terminal(std::string_view octets) {
  if (!ecrire_flux(Flux::Sortie, octets)) return echec("écriture sur le terminal impossible");
  return {};
}

GardeModeBrut::GardeModeBrut() {
  if (mode_brut_actif()) {
    actif_ = true;
    return;
  }
  actif_ = a_retablir_ = activer_mode_brut().ok();
}

GardeModeBrut::~GardeModeBrut() {
  if (a_retablir_) (void)desactiver_mode_brut();
}

// CHA: cursor to column n, counted from 1.
Resultat<void> aller_a_colonne(int colonne) {
  return ecrire_terminal("\x1b[" + std::to_string(colonne < 0 ? 1 : colonne + 1) + "G");
}
// EL 2: erase the whole line.
Resultat<void> effacer_ligne() { return ecrire_terminal("\x1b[2K"); }

}  // namespace plateforme
