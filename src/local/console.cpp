/*
 * Builds the escape-coded text of messages and colours, and hands bytes to the platform layer's
 * standard streams. The colour choice goes from two environment variables, through a rule that
 * reads no environment itself, to a value kept for the whole process, which then sets the form of
 * the foreground escapes. The message builders only return strings; writing them is a separate
 * step, and one of the writers reports a failed write.
 */
#include "local/console.hpp"

#include <cstdlib>

#include "platform/platform.hpp"

bool est_interactif() {
  if (!plateforme::est_terminal(plateforme::Flux::Entree)) return false;
  return plateforme::est_terminal(plateforme::Flux::Sortie);
}

bool couleurs_24_bits_selon(std::string_view colorterm, bool wt_session_definie) {
  if (colorterm.find("truecolor") != std::string_view::npos || colorterm.find("24bit") != std::string_view::npos)
    return true;
  return wt_session_definie;
}

namespace {
bool init_couleurs_24_bits() {
  const char* v = std::getenv("COLORTERM");
  // getenv returns null for an absent variable, and a string_view must not be built from null,
  // hence the empty text.
  return couleurs_24_bits_selon(v ? v : "", std::getenv("WT_SESSION") != nullptr);
}
}  // namespace

bool couleurs_24_bits() {
  // A function-local static is initialised once, other first readers wait.
  static const bool valeur = init_couleurs_24_bits();
  return valeur;
}

// Integer division by 51 maps 0..255 onto the cube's levels 0..5, so the result stays within
// 16..231: (255, 128, 0) gives 16 + 180 + 12 + 0 = 208.
int index_256(Rvb c) { return 16 + 36 * (c.r / 51) + 6 * (c.g / 51) + c.b / 51; }

std::string couleur_avant_plan(Rvb c) {
  if (couleurs_24_bits())
    return "\x1b[38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b) + "m";
  return "\x1b[38;5;" + std::to_string(index_256(c)) + "m";
}

std::string ligne_erreur_fatale(const Echec& e) { return "\x1b[31mErreur : " + forme_complete(e) + "\x1b[0m\n"; }
std::string ligne_erreur(const Echec& e) { return "\x1b[31m" + forme_complete(e) + "\x1b[0m\n"; }
std::string ligne_avertissement(std::string_view texte) {
  return "\x1b[33m! " + std::string(texte) + "\x1b[0m\n";
}
std::string gras(std::string_view texte) { return "\x1b[1m" + std::string(texte) + "\x1b[0m"; }
std::string attenue(std::string_view texte) { return "\x1b[2m" + std::string(texte) + "\x1b[0m"; }

void ecrire_erreur_standard(std::string_view octets) { (void)plateforme::ecrire_flux(plateforme::Flux::Erreur, octets); }

Resultat<void> ecrire_sortie_standard_verifiee(std::string_view octets) {
  auto r = plateforme::ecrire_flux(plateforme::Flux::Sortie, octets);
  if (!r) return echec("écriture sur la sortie standard impossible : " + forme_complete(r.erreur()));
  return {};
}
void ecrire_sortie_standard(std::string_view octets) { (void)plateforme::ecrire_flux(plateforme::Flux::Sortie, octets); }
