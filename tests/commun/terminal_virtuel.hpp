// A small screen that understands the few sequences the inline zone
// writes (CR, LF with scrolling, cursor up/down/forward, erase to the end
// of the line or of the screen; styles and private modes are skipped), so
// tests compare what a terminal would show rather than bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/texte.hpp"

// Replays written bytes on a grid of code points, so that a test reads back what is left on
// screen. Bytes enter through ecrire, which decodes them and moves a zero-based cursor over ecran;
// saut and effacer_ligne change the grid around that cursor, and texte turns it into trimmed
// lines. Only the grid and the cursor last from one ecrire to the next, so each call must hold
// whole characters and whole escape sequences.
struct TerminalVirtuel {
  int colonnes = 120;
  int lignes = 40;
  std::vector<std::u32string> ecran;
  int ligne = 0;
  int colonne = 0;

  TerminalVirtuel(int c, int l) : colonnes(c), lignes(l), ecran(static_cast<std::size_t>(l), std::u32string(static_cast<std::size_t>(c), U' ')) {}

  void saut() {
    if (ligne + 1 < lignes) {
      ++ligne;
    } else {
      // On the last row the cursor stays put: the top row goes and a blank one comes in below,
      // which keeps ecran at lignes rows.
      ecran.erase(ecran.begin());
      ecran.emplace_back(static_cast<std::size_t>(colonnes), U' ');
    }
  }

  void ecrire(std::string_view octets) {
    const std::u32string t = decoder_utf8(octets);
    for (std::size_t i = 0; i < t.size(); ++i) {
      const char32_t c = t[i];
      if (c == U'\x1b') {
        if (i + 1 < t.size() && t[i + 1] == U'[') {
          std::size_t j = i + 2;
          std::string parametres;
          while (j < t.size() && !((t[j] >= U'A' && t[j] <= U'Z') || (t[j] >= U'a' && t[j] <= U'z')))
            parametres += static_cast<char>(t[j++]);
          if (j >= t.size()) return;
          // A private mode such as "?25" never reaches std::stoi, which would throw on it; "1;31"
          // gives 1, as the parse stops at the semicolon.
          const int n = parametres.empty() || parametres[0] == '?' ? 1 : std::stoi(parametres);
          switch (t[j]) {
            case U'A': ligne = std::max(0, ligne - n); break;
            case U'B': ligne = std::min(lignes - 1, ligne + n); break;
            case U'C': colonne = std::min(colonnes - 1, colonne + n); break;
            case U'K': effacer_ligne(colonne); break;
            case U'J':
              if (parametres == "2") {
                for (auto& l : ecran) l.assign(static_cast<std::size_t>(colonnes), U' ');
              } else {
                effacer_ligne(colonne);
                for (int l = ligne + 1; l < lignes; ++l) ecran[static_cast<std::size_t>(l)].assign(static_cast<std::size_t>(colonnes), U' ');
              }
              break;
            case U'H': ligne = 0; colonne = 0; break;
            default: break;  // styles, modes
          }
          i = j;
        }
        continue;
      }
      if (c == U'\r') { colonne = 0; continue; }
      if (c == U'\n') { saut(); continue; }
      const int w = largeur_caractere(c);
      if (w == 0) continue;
      // Wrapping waits for the next character: with 10 columns, ten letters leave colonne at 10 on
      // the same row, and the eleventh moves down.
      if (colonne + w > colonnes) {  // the terminal wraps
        colonne = 0;
        saut();
      }
      ecran[static_cast<std::size_t>(ligne)][static_cast<std::size_t>(colonne)] = c;
      // The second cell of a wide character holds a null that texte drops, so the character comes
      // out once.
      if (w == 2 && colonne + 1 < colonnes) ecran[static_cast<std::size_t>(ligne)][static_cast<std::size_t>(colonne + 1)] = U'\0';
      colonne += w;
    }
  }

  void effacer_ligne(int depuis) {
    auto& l = ecran[static_cast<std::size_t>(ligne)];
    for (int c = depuis; c < colonnes; ++c) l[static_cast<std::size_t>(c)] = U' ';
  }

  /// The screen's lines, trailing blanks removed.
  std::vector<std::string> texte() const {
    std::vector<std::string> sortie;
    for (const auto& l : ecran) {
      std::u32string s;
      for (char32_t c : l)
        if (c != U'\0') s += c;
      while (!s.empty() && s.back() == U' ') s.pop_back();
      sortie.push_back(encoder_utf8(s));
    }
    return sortie;
  }
};
