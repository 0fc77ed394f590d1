// Text prepared for the full-screen view: what the sessions print is meant
// for a terminal (SGR escapes included); a cell buffer needs characters with
// styles instead, measured and cut by terminal columns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/texte.hpp"
#include "local/chemins.hpp"
#include "plein/ecran.hpp"

struct CaractereStyle {
  char32_t c;
  Style style;
};

/// Where a reading of a text starts: a byte offset, the style in effect
/// there, and how many of the four spaces of a tab at that offset a previous
/// display line already showed.
struct Reprise {
  std::size_t octet = 0;
  Style style;
  std::uint8_t espaces = 0;

  bool operator==(const Reprise&) const = default;
};

/// Applies the parameters of one SGR sequence ("1;31", "" for a reset).
void appliquer_sgr(Style& style, std::string_view parametres);

/// Walks the characters a cell may hold, from `depuis`, with the style the
/// SGR sequences give them, calling `f(c, style, octet, espace)` for each:
/// `octet` is where the character starts in the text and `espace` its rank
/// among the spaces of a tab (0 for any other character). A tab becomes four
/// spaces; other escape sequences, a lone escape and control characters are
/// dropped, and an escape sequence the text ends in is dropped unfinished.
template <class F>
void parcourir_affichage(std::string_view texte, const Reprise& depuis, F&& f) {
  Style style = depuis.style;
  std::size_t i = depuis.octet;
  if (depuis.espaces > 0 && i < texte.size() && texte[i] == '\t') {
    for (std::uint8_t k = depuis.espaces; k < 4; ++k) f(U' ', style, i, k);
    ++i;
  }
  std::string parametres;
  while (i < texte.size()) {
    const std::size_t debut = i;
    auto lu = lire_caractere(texte, i);
    i += lu.longueur;
    const char32_t c = lu.c;
    if (c == '\t') {
      for (std::uint8_t k = 0; k < 4; ++k) f(U' ', style, debut, k);
      continue;
    }
    if (c == 0x1B) {
      if (i >= texte.size()) break;
      if (texte[i] != '[') continue;  // the escape alone is dropped; what follows is read again
      ++i;
      parametres.clear();
      bool fini = false;
      while (i < texte.size()) {
        auto l2 = lire_caractere(texte, i);
        i += l2.longueur;
        if ((l2.c >= 'a' && l2.c <= 'z') || (l2.c >= 'A' && l2.c <= 'Z') || l2.c == '~') {
          if (l2.c == 'm') appliquer_sgr(style, parametres);
          fini = true;
          break;
        }
        ajouter_utf8(parametres, l2.c);
      }
      if (!fini) break;  // an unfinished sequence at the end is dropped
      continue;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    f(c, style, debut, std::uint8_t{0});
  }
}

/// The text's characters with the style its SGR sequences give them, the
/// style starting afresh at every call. A tab becomes four spaces; other
/// escape sequences, a lone escape and control characters are dropped.
std::vector<CaractereStyle> nettoyer_pour_affichage(std::string_view texte);
/// Runs of equally styled characters as the spans of one line.
LigneStylee composer_lignes(const std::vector<CaractereStyle>& caracteres);
/// The longest prefix that fits in `colonnes` columns (no ellipsis).
std::string tronquer_largeur(std::string_view texte, std::size_t colonnes);
/// Columns of one character as the view counts them: 0 for controls, 1 for
/// printable ASCII, the Unicode terminal width from U+00A0 on.
int largeur_vue(char32_t c);
/// The name a folder is shown under: its final name, else (a root, a path
/// ending in "..") the whole path; ill-formed parts become U+FFFD.
std::string texte_ou_valeur(const std::filesystem::path& chemin);
std::string texte_ou_valeur_selon(std::string_view chemin, Syntaxe syntaxe);
