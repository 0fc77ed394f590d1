/*
 * Cuts the trimmed text at its first two dots and converts each piece on its own; one bad piece
 * makes the whole result empty.
 */
#include "base/version.hpp"

#include <charconv>

#include "base/texte.hpp"

namespace {

std::optional<std::uint64_t> nombre(std::string_view partie) {
  if (!partie.empty() && partie.front() == '+') partie.remove_prefix(1);
  // from_chars alone would take "-0" and stop at the first letter.
  if (partie.empty()) return std::nullopt;
  for (char c : partie)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [fin, ec] = std::from_chars(partie.data(), partie.data() + partie.size(), v);
  // A number past 64 bits sets ec, so 18446744073709551616 gives nothing.
  if (ec != std::errc() || fin != partie.data() + partie.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<NumeroVersion> analyser_version(std::string_view texte) {
  texte = rogner(texte);
  std::optional<std::uint64_t> parties[3];
  for (int i = 0; i < 3; ++i) {
    std::size_t point = texte.find('.');
    if ((i < 2) != (point != std::string_view::npos)) return std::nullopt;
    parties[i] = nombre(texte.substr(0, point));
    if (!parties[i]) return std::nullopt;
    if (i < 2) texte.remove_prefix(point + 1);
  }
  return NumeroVersion{*parties[0], *parties[1], *parties[2]};
}
