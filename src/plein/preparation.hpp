// Text prepared for the full-screen view: what the sessions print is meant
// for a terminal (SGR escapes included); a cell buffer needs characters with
// styles instead, measured and cut by terminal columns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "local/chemins.hpp"
#include "plein/ecran.hpp"

struct CaractereStyle {
  char32_t c;
  Style style;
};

/// The text's characters with the style its SGR sequences give them, the
/// style starting afresh at every call. A tab becomes four spaces; other
/// escape sequences, a lone escape and control characters are dropped.
std::vector<CaractereStyle> nettoyer_pour_affichage(std::string_view texte);
/// How many display lines of `largeur` columns the text gives when cut by
/// character width (no word wrapping; at least one).
std::size_t nombre_lignes_vue(std::string_view texte, std::size_t largeur);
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
