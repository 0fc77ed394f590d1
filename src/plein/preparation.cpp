/*
 * Turns text carrying terminal escapes into styled characters and spans, and measures and cuts
 * text by columns. nettoyer_pour_affichage runs the header's walk, which hands each sequence
 * ending in "m" to appliquer_sgr, and composer_lignes groups the resulting characters into spans.
 * No state is kept between calls: the running Style belongs to the caller and carries over from
 * one sequence to the next.
 */
#include "plein/preparation.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/texte.hpp"

namespace {

// One parameter of an SGR sequence: an unsigned 32-bit decimal, a leading
// "+" allowed; anything else (empty, other characters, too large) is 0.
std::uint32_t parametre(std::string_view p) {
  if (!p.empty() && p.front() == '+') p.remove_prefix(1);
  if (p.empty()) return 0;
  std::uint32_t n = 0;
  auto [fin, ec] = std::from_chars(p.data(), p.data() + p.size(), n);
  if (ec != std::errc{} || fin != p.data() + p.size()) return 0;
  return n;
}

// ajouter and retirer keep the two masks disjoint: a bit set in one is cleared in the other, so
// the last parameter read wins. After "1;22", kGras is in `retires` and no longer in `ajoutes`.
void ajouter(Style& s, std::uint8_t a) {
  s.ajoutes |= a;
  s.retires &= static_cast<std::uint8_t>(~a);
}
void retirer(Style& s, std::uint8_t a) {
  s.retires |= a;
  s.ajoutes &= static_cast<std::uint8_t>(~a);
}

}  // namespace

void appliquer_sgr(Style& style, std::string_view texte) {
  std::vector<std::uint32_t> p;
  if (texte.empty()) {
    p.push_back(0);
  } else {
    // An empty piece counts as a parameter of 0, so "1;" sets kGras and then resets the whole
    // style.
    std::size_t debut = 0;
    while (true) {
      std::size_t fin = texte.find(';', debut);
      p.push_back(parametre(texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut)));
      if (fin == std::string_view::npos) break;
      debut = fin + 1;
    }
  }
  for (std::size_t i = 0; i < p.size(); ++i) {
    std::uint32_t v = p[i];
    if (v == 0) {
      style = Style{};
    } else if (v == 1) {
      ajouter(style, kGras);
    } else if (v == 2) {
      ajouter(style, kPale);
    } else if (v == 3) {
      ajouter(style, kItalique);
    } else if (v == 4) {
      ajouter(style, kSouligne);
    } else if (v == 7) {
      ajouter(style, kInverse);
    } else if (v == 22) {
      retirer(style, kGras | kPale);
    } else if (v == 23) {
      retirer(style, kItalique);
    } else if (v == 24) {
      retirer(style, kSouligne);
    } else if (v == 27) {
      retirer(style, kInverse);
    } else if (v >= 30 && v <= 37) {
      style.avant = couleur_index(static_cast<std::uint8_t>(v - 30));
    } else if (v >= 90 && v <= 97) {
      // The bright colours follow the eight basic ones: 90 to 97 give indices 8 to 15, so 91 gives
      // 9.
      style.avant = couleur_index(static_cast<std::uint8_t>(v - 90 + 8));
    } else if (v >= 40 && v <= 47) {
      style.fond = couleur_index(static_cast<std::uint8_t>(v - 40));
    } else if (v == 38 || v == 48) {
      // An extended colour consumes its parameters only when complete;
      // otherwise the ones after it are read on their own.
      std::optional<Couleur> c;
      std::size_t pris = 0;
      if (i + 2 < p.size() && p[i + 1] == 5) {
        // Just the low byte of an oversized value is kept: 300 selects index 44.
        c = couleur_index(static_cast<std::uint8_t>(p[i + 2] & 0xFF));
        pris = 2;
      } else if (i + 4 < p.size() && p[i + 1] == 2) {
        c = couleur_rvb(static_cast<std::uint8_t>(p[i + 2] & 0xFF), static_cast<std::uint8_t>(p[i + 3] & 0xFF),
                        static_cast<std::uint8_t>(p[i + 4] & 0xFF));
        pris = 4;
      }
      // With "38;2;1" no colour is complete, so `i` does not skip ahead: the 2 then adds kPale and
      // the 1 adds kGras.
      if (c) {
        (v == 38 ? style.avant : style.fond) = c;
        i += pris;
      }
    } else if (v == 39) {
      style.avant.reset();
    } else if (v == 49) {
      style.fond.reset();
    }
  }
}

std::vector<CaractereStyle> nettoyer_pour_affichage(std::string_view texte) {
  std::vector<CaractereStyle> sortie;
  sortie.reserve(texte.size());
  parcourir_affichage(texte, Reprise{}, [&](char32_t c, const Style& style, std::size_t, std::uint8_t) {
    sortie.push_back({c, style});
  });
  return sortie;
}

LigneStylee composer_lignes(const std::vector<CaractereStyle>& caracteres) {
  LigneStylee ligne;
  for (const CaractereStyle& cs : caracteres) {
    // The emptiness test must come first, since back() on an empty vector is undefined.
    if (ligne.segments.empty() || ligne.segments.back().style != cs.style) ligne.segments.push_back({{}, cs.style});
    ajouter_utf8(ligne.segments.back().texte, cs.c);
  }
  return ligne;
}

int largeur_vue(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return 0;
  if (c < 0x7F) return 1;
  return largeur_caractere(c);
}

std::string tronquer_largeur(std::string_view texte, std::size_t colonnes) {
  std::size_t somme = 0, i = 0;
  while (i < texte.size()) {
    // The width is added before the test, so a character that would straddle the limit is left out
    // whole. With 3 columns, "a" and two double-width characters give sums of 1, 3 and 5: the cut
    // falls after the first wide one. Zero-width characters still fit once the limit is reached.
    auto lu = lire_caractere(texte, i);
    somme += static_cast<std::size_t>(largeur_vue(lu.c));
    if (somme > colonnes) break;
    i += lu.longueur;
  }
  return utf8_valide(texte.substr(0, i));
}

std::string texte_ou_valeur_selon(std::string_view chemin, Syntaxe syntaxe) {
  auto composants = decouper_chemin(chemin, syntaxe);
  // The last component must be a Nom to be shown alone; any other kind, or a path without
  // components, falls through to the whole path.
  if (!composants.empty())
    if (const Nom* nom = std::get_if<Nom>(&composants.back())) return utf8_valide(nom->texte);
  return utf8_valide(chemin);
}

std::string texte_ou_valeur(const std::filesystem::path& chemin) {
  return texte_ou_valeur_selon(texte_chemin(chemin), syntaxe_systeme());
}
