// The search tool: the lines of the text files under a folder that match a
// regular expression, with an optional glob on the file names or paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/echec.hpp"

// ---- Globs ----
// Our own matcher, because the system's never reports a bad pattern:
// "*" is any run of characters, "/" included; "**/" at the start or after a
// "/" is any run of whole folders, none included (so "**/*.rs" keeps a.rs);
// "?" one character; "[…]" one character of the set ("[!…]" or "[^…]"
// outside it, "a-z" a range, a "]" first in the set is taken literally).
// Everything else, "\" included, is literal; case matters.

struct ClasseGlob {
  bool negation = false;
  std::vector<std::pair<char32_t, char32_t>> intervalles;  // inclusive
};
struct Etoile {};
struct EtoileDossiers {};  // "**/"
struct UnCaractere {};
using ElementGlob = std::variant<char32_t, Etoile, EtoileDossiers, UnCaractere, ClasseGlob>;

struct Glob {
  std::vector<ElementGlob> elements;
};

/// The failure names the fault and its byte position in the pattern.
Resultat<Glob> compiler_glob(std::string_view motif);
/// The whole text must match (ill-formed UTF-8 is read as U+FFFD).
bool glob_correspond(const Glob& glob, std::string_view texte);

// ---- The tool ----

/// Files larger than this are not searched.
constexpr std::uintmax_t kTailleRechercheMax = 2097152;
/// The search stops at this many result lines.
constexpr std::size_t kResultatsMax = 200;

/// `poste__chercher`: the result lines "chemin:ligne:texte", or the error
/// message (without "Erreur : "). Blocks on the file system.
Resultat<std::string> chercher_outil(const std::filesystem::path& dossier, const nlohmann::json& arguments);
