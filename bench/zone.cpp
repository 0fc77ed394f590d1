// Cost of one keystroke in the inline zone with a 2000-character input of
// several lines at 120 columns: the key applied to the editor and the zone
// redrawn, and the bytes that reach the terminal, for a character typed at
// the end of the input and one typed in its middle (which reflows every
// line after it). The whole redraw (erase and draw everything again) is
// timed beside it for comparison. Goal: well under a millisecond, and only
// the rows that changed written.
//   ninja -C build zone && ./build/zone
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "affichage/editeur.hpp"
#include "affichage/ui.hpp"
#include "affichage/zone.hpp"

namespace {

struct Mesure {
  double mediane_us = 0;
  double max_us = 0;
  double octets = 0;
};

std::u32string texte_initial() {
  // 20 lines of 99 characters and their line feeds: 2000 characters.
  std::u32string t;
  for (int l = 0; l < 20; ++l) {
    for (int c = 0; c < 99; ++c) t += static_cast<char32_t>(U'a' + (l + c) % 26);
    t += U'\n';
  }
  return t;
}

Mesure mesurer(bool tout_redessiner, bool au_milieu) {
  auto octets = std::make_shared<std::size_t>(0);
  EtatEnLigne etat;
  etat.sorties = std::make_shared<const SortiesAffichage>(
      SortiesAffichage{[octets](std::string_view o) { *octets += o.size(); }, [](std::string_view) {}});
  etat.zone_visible = true;
  etat.mode_affiche = std::pair{std::string("manuel"), std::string("\x1b[38;2;190;190;190m")};
  etat.editeur.texte = texte_initial();
  etat.editeur.curseur = au_milieu ? 1000 : etat.editeur.texte.size();
  std::string premier;
  dessiner_zone_selon(premier, etat, 119, true);

  constexpr int kTouches = 2000;
  std::vector<double> durees;
  durees.reserve(kTouches);
  *octets = 0;
  for (int i = 0; i < kTouches; ++i) {
    const auto debut = std::chrono::steady_clock::now();
    auto& e = etat.editeur;
    e.texte.insert(e.curseur, 1, static_cast<char32_t>(U'a' + i % 26));
    ++e.curseur;
    if (tout_redessiner) etat.lignes_zone.clear();
    redessiner_selon(etat, 119, true);
    durees.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - debut).count());
    // Back to the same input and screen, untimed: every key is measured
    // from the same state.
    --e.curseur;
    e.texte.erase(e.curseur, 1);
    const auto avant = *octets;
    redessiner_selon(etat, 119, true);
    *octets = avant;
  }
  std::sort(durees.begin(), durees.end());
  return {durees[durees.size() / 2], durees.back(), static_cast<double>(*octets) / kTouches};
}

}  // namespace

int main() {
  std::printf("zone, entrée de 2000 caractères sur 20 lignes, 120 colonnes, 2000 touches par cas\n");
  std::printf("%-34s %12s %12s %16s\n", "cas", "médiane µs", "max µs", "octets/touche");
  const struct {
    const char* nom;
    bool tout;
    bool milieu;
  } cas[] = {
      {"fin du texte, lignes changées", false, false},
      {"fin du texte, zone entière", true, false},
      {"milieu du texte, lignes changées", false, true},
      {"milieu du texte, zone entière", true, true},
  };
  for (const auto& c : cas) {
    const auto m = mesurer(c.tout, c.milieu);
    std::printf("%-34s %12.1f %12.1f %16.0f\n", c.nom, m.mediane_us, m.max_us, m.octets);
  }
}
