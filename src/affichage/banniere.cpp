/*
 * Colours fixed ASCII art one character at a time. The longest row sets the gradient's scale for
 * all rows, so a given column has the same hue in each of them; every character then gets its own
 * colour escape, and each row ends with a reset. The variant without a parameter asks the console
 * which colour depth to use.
 */
#include "affichage/banniere.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/texte.hpp"
#include "local/console.hpp"

namespace {

// The first four lines are padded to 43 characters, the last to 42.
constexpr std::string_view kArt[] = {
    " _   _                                     ",
    "| \\ | | _   _ __   __  ___ __  __  ___     ",
    "|  \\| || | | |\\ \\ / / / _ \\\\ \\/ / / _ \\    ",
    "| |\\  || |_| | \\ V / |  __/ >  < | (_) |   ",
    "|_| \\_| \\__,_|  \\_/   \\___|/_/\\_\\ \\___/   ",
};

std::uint8_t composante(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

std::string couleur(Rvb c, bool vingt_quatre_bits) {
  if (vingt_quatre_bits)
    return "\x1b[38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b) + "m";
  return "\x1b[38;5;" + std::to_string(index_256(c)) + "m";
}

}  // namespace

std::string banniere_selon(bool vingt_quatre_bits) {
  std::size_t plus_longue = 0;
  for (auto l : kArt) plus_longue = std::max(plus_longue, nombre_caracteres(l));
  const float L = static_cast<float>(plus_longue);
  std::string sortie;
  for (auto ligne : kArt) {
    std::size_t c = 0;
    // `i` advances in bytes and `c` in characters, so a multi-byte character takes one gradient
    // step.
    for (std::size_t i = 0; i < ligne.size(); ++c) {
      const auto lu = lire_caractere(ligne, i);
      const float u = std::min(static_cast<float>(c) / L, 1.0f);
      // With a longest row of 43, column 0 gives (15, 77, 69) and column 42 gives u = 0.977, hence
      // (212, 137, 61).
      const Rvb teinte{composante(15.0f + 202.0f * u), composante(77.0f + 61.0f * u), composante(69.0f - 8.0f * u)};
      sortie += couleur(teinte, vingt_quatre_bits);
      sortie.append(ligne.substr(i, lu.longueur));
      i += lu.longueur;
    }
    sortie += "\x1b[0m\n";
  }
  return sortie;
}

std::string banniere() { return banniere_selon(couleurs_24_bits()); }
