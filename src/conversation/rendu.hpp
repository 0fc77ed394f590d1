// The streamed answer text of a turn turned into lines on the session's
// output: the tail of the text waits until its line is complete, each line
// gets a light Markdown styling when the output takes colours, the first
// line of each block of answer text carries the marker "●", and in --json
// mode each line becomes one "texte" JSON line instead.
#pragma once

#include <string>
#include <string_view>

#include "affichage/ui.hpp"

/// The renderer of one turn, created empty when the answer starts.
struct RenduFlux {
  std::string tampon;     // received text whose line has not ended yet
  Affichage& affichage;   // its `couleurs` and `json` choose the rendering
  bool bloc_code = false; // a fenced code block is open
  bool commence = false;  // a line of the current block was written: no marker due
};

/// Appends an answer piece and writes every line it completes.
void pousser_texte_flux(RenduFlux& r, std::string_view delta);
/// Writes the pending partial line, if any; with `reinitialiser`, the next
/// text starts a new block (new marker, outside any code block).
void vider_texte_flux(RenduFlux& r, bool reinitialiser);
/// Writes one line (without its line feed). The host's control characters
/// are made visible on the terminal side; JSON lines keep the text as it is.
void afficher_texte_flux(RenduFlux& r, std::string_view ligne);

/// The inline Markdown spans of one line as terminal styles: `code` in the
/// accent colour, **bold** / __bold__ (rendered again inside), *italic* /
/// _italic_, [text](target) in the information colour with the target dim.
/// Everything else, and every marker left unclosed, is copied unchanged.
std::string rendre_markdown_ligne(std::string_view ligne);
