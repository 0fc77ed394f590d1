#include "plein/coupe.hpp"

#include <algorithm>

namespace {

/// The cutting rule: a character that would pass the width starts a new
/// display line, unless the line is still empty (a wide character on a
/// one-column view stays whole).
struct Coupeur {
  std::size_t largeur;
  std::size_t somme = 0;
  bool vide = true;

  /// True when `c` starts a new display line.
  bool nouvelle_ligne(char32_t c) {
    const auto w = static_cast<std::size_t>(std::max(0, largeur_vue(c)));
    const bool coupe = somme + w > largeur && !vide;
    if (coupe) somme = 0;
    somme += w;
    vide = false;
    return coupe;
  }
};

/// Cuts `texte` from `depuis` (the start of a display line), adding where
/// each later display line starts.
void couper_suite(std::string_view texte, const Reprise& depuis, std::size_t largeur, std::vector<Reprise>& debuts) {
  Coupeur coupeur{largeur};
  parcourir_affichage(texte, depuis, [&](char32_t c, const Style& style, std::size_t octet, std::uint8_t espace) {
    if (coupeur.nouvelle_ligne(c)) debuts.push_back(Reprise{octet, style, espace});
  });
}

// Bytes at the end of a line still arriving whose reading may change when
// the rest comes: the start of a character cut short (at most four bytes),
// read as one visible character where a combining mark has no column.
constexpr std::size_t kFinIncertaine = 4;

}  // namespace

std::vector<LigneStylee> couper_depuis(std::string_view texte, const Reprise& depuis, std::size_t largeur) {
  std::vector<LigneStylee> sortie;
  std::vector<CaractereStyle> courant;
  Coupeur coupeur{largeur};
  parcourir_affichage(texte, depuis, [&](char32_t c, const Style& style, std::size_t, std::uint8_t) {
    if (coupeur.nouvelle_ligne(c)) {
      sortie.push_back(composer_lignes(courant));
      courant.clear();
    }
    courant.push_back({c, style});
  });
  sortie.push_back(composer_lignes(courant));
  return sortie;
}

std::size_t nombre_lignes_vue(std::string_view texte, std::size_t largeur) {
  std::vector<Reprise> debuts{Reprise{}};
  couper_suite(texte, Reprise{}, largeur, debuts);
  return debuts.size();
}

void accorder_cache(CacheCoupes& cache, std::size_t largeur, std::uint64_t premiere) {
  if (cache.largeur != largeur) {
    cache.lignes.clear();
    cache.largeur = largeur;
  }
  cache.lignes.erase(cache.lignes.begin(), cache.lignes.lower_bound(premiere));
}

const CoupeLigne& coupe_ligne(CacheCoupes& cache, std::uint64_t numero, std::string_view texte, bool complete) {
  CoupeLigne& c = cache.lignes[numero];
  if (!c.debuts.empty()) {
    if (c.complete) return c;  // a complete line never changes
    // The line still arriving only grows; once complete it may have lost
    // its carriage returns, which moves every byte: cut again whole.
    if (complete || texte.size() < c.taille) c.debuts.clear();
  }
  if (c.debuts.empty()) {
    c.debuts.push_back(Reprise{});
  } else if (texte.size() == c.taille) {
    return c;
  } else {
    // What the old end may have read otherwise is read again, from the
    // start of the display line holding it.
    while (c.debuts.size() > 1 && c.debuts.back().octet + kFinIncertaine > c.taille) c.debuts.pop_back();
  }
  const Reprise depuis = c.debuts.back();
  couper_suite(texte, depuis, cache.largeur, c.debuts);
  c.taille = texte.size();
  c.complete = complete;
  return c;
}

std::pair<std::string_view, Reprise> extrait_vue(const CoupeLigne& coupe, std::string_view texte,
                                                 std::size_t premiere, std::size_t fin) {
  const Reprise& debut = coupe.debuts.at(premiere);
  std::size_t bout = texte.size();
  if (fin < coupe.debuts.size()) {
    const Reprise& suivant = coupe.debuts[fin];
    // A tab split between two display lines is read up to its end.
    bout = suivant.octet + (suivant.espaces > 0 ? 1 : 0);
  }
  Reprise depuis = debut;
  const std::size_t octet = std::min(debut.octet, bout);
  depuis.octet = 0;
  return {texte.substr(octet, bout - octet), depuis};
}
