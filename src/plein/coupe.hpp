// Transcript lines cut into display lines of the view's width. A frame
// shows a few dozen display lines; the transcript may hold a line of
// megabytes (a minified file, a blob). So where each display line starts is
// kept per transcript line from one frame to the next, and a frame reads
// and styles only the bytes of the display lines it shows.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "plein/ecran.hpp"
#include "plein/preparation.hpp"

/// The text cut into display lines of `largeur` columns by character width
/// (no word wrapping; an empty text gives one empty line), the reading
/// starting at `depuis`.
std::vector<LigneStylee> couper_depuis(std::string_view texte, const Reprise& depuis, std::size_t largeur);
/// How many display lines `couper_depuis` gives from the start (at least one).
std::size_t nombre_lignes_vue(std::string_view texte, std::size_t largeur);

/// Where each display line of one transcript line starts.
struct CoupeLigne {
  std::vector<Reprise> debuts;  // one per display line; the first at byte 0
  std::size_t taille = 0;       // bytes of the text that was cut
  bool complete = false;        // cut from a complete line, not the one still arriving
};

/// The cut lines of one session's transcript, by line number (the rank of
/// the line since the session began, so that a number never names two
/// texts). Valid for one width.
struct CacheCoupes {
  std::size_t largeur = 0;
  std::map<std::uint64_t, CoupeLigne> lignes;
};

/// Before a frame: a new width forgets every cut; lines numbered below
/// `premiere` (gone from the transcript) are forgotten.
void accorder_cache(CacheCoupes& cache, std::size_t largeur, std::uint64_t premiere);
/// The cut of line `numero`, whose text is `texte`: kept when it was cut
/// from that same complete line; for the line still arriving, which only
/// grows, only its end is read again.
const CoupeLigne& coupe_ligne(CacheCoupes& cache, std::uint64_t numero, std::string_view texte, bool complete);
/// The bytes of display lines [premiere, fin) of a cut line and where their
/// reading starts: the first fin − premiere lines of `couper_depuis` of them
/// are those display lines (a tab split at the end may add a piece after).
std::pair<std::string_view, Reprise> extrait_vue(const CoupeLigne& coupe, std::string_view texte,
                                                 std::size_t premiere, std::size_t fin);
