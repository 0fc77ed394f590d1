// Console conventions shared by every output path: error, warning and
// emphasis lines, colour escapes, and the terminal capability tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/echec.hpp"

/// Standard input and standard output are both terminals (input tested first).
bool est_interactif();

/// The terminal takes 24-bit colours: COLORTERM holds "truecolor" or
/// "24bit", or WT_SESSION is defined. Read once per process.
bool couleurs_24_bits();
/// The rule itself, on the values of COLORTERM (absent or not text: empty)
/// and whether WT_SESSION is defined.
bool couleurs_24_bits_selon(std::string_view colorterm, bool wt_session_definie);

struct Rvb {
  std::uint8_t r, g, b;
};
/// Foreground escape of a colour: 24-bit when the terminal takes it, else
/// the nearest index of the 256-colour cube.
std::string couleur_avant_plan(Rvb c);
/// The 256-colour index 16 + 36·(R/51) + 6·(G/51) + B/51.
int index_256(Rvb c);

/// "\x1b[31mErreur : <full form>\x1b[0m\n"
std::string ligne_erreur_fatale(const Echec& e);
/// "\x1b[31m<full form>\x1b[0m\n": an error shown before a retry.
std::string ligne_erreur(const Echec& e);
/// "\x1b[33m! <texte>\x1b[0m\n"
std::string ligne_avertissement(std::string_view texte);
std::string gras(std::string_view texte);
std::string attenue(std::string_view texte);

/// Writes the bytes on standard error / output at once (unbuffered paths).
/// Write errors are ignored: for what accompanies the work (messages, an
/// answer whose reader went away).
void ecrire_erreur_standard(std::string_view octets);
void ecrire_sortie_standard(std::string_view octets);
/// The same on standard output, for output that is the command's result
/// (a version, a completion script, the help): a failed write (a full
/// disk, a closed pipe) is an error.
Resultat<void> ecrire_sortie_standard_verifiee(std::string_view octets);
