/*
 * Maps one key press to a move of the highlight or to a decision; an empty result means the
 * question stays open, whether or not the highlight moved.
 */
#include "affichage/choix_confirmation.hpp"

#include <algorithm>

std::optional<std::size_t> touche_choix(const EvenementTouche& touche, std::uint64_t& choix, std::size_t nombre) {
  switch (touche.cle) {
    case Cle::Haut:
      if (choix > 0) --choix;
      return std::nullopt;
    case Cle::Bas:
      // Stops at the last answer instead of wrapping: with 2 answers, 1 stays 1. The test on
      // `nombre` keeps `nombre - 1` from underflowing at zero.
      if (nombre > 0) choix = std::min<std::uint64_t>(choix + 1, nombre - 1);
      return std::nullopt;
    case Cle::Entree:
      if (choix == 0) return 0;
      // A highlighted third answer that is not offered falls back to Non.
      if (choix == 2) return nombre > 2 ? 2 : 1;
      return 1;
    case Cle::Caractere:
      switch (touche.caractere) {
        case U'1': case U'o': case U'O': case U'y': case U'Y': return 0;
        case U'2': case U'n': case U'N': return 1;
        case U'3': case U't': case U'T':
          if (nombre > 2) return 2;
          return std::nullopt;
        default: return std::nullopt;
      }
    default: return std::nullopt;
  }
}
