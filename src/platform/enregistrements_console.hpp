// The Windows console's input records turned into the terminal events the
// POSIX byte decoder produces, as a pure function over plain copies of the
// records' fields: terminal_windows.cpp reads the records, and the mapping
// is tested on every build. The console's own virtual-terminal input is not
// used: older consoles lack it and it loses the key-up and modifier detail.
#pragma once

#include <cstdint>
#include <vector>

#include "base/touches.hpp"

namespace plateforme {

/// The fields of a KEY_EVENT_RECORD.
struct ToucheConsole {
  bool enfoncee = true;
  std::uint16_t repetitions = 1;
  std::uint16_t code_virtuel = 0;  // VK_*
  char16_t unite = 0;              // the UTF-16 unit typed, 0 for none
  std::uint32_t etat_controle = 0; // *_PRESSED bits
};

/// The fields of a MOUSE_EVENT_RECORD; the position is in the screen
/// buffer, `haut_fenetre` the buffer row at the window's top.
struct SourisConsole {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint32_t boutons = 0;       // FROM_LEFT_1ST_BUTTON_PRESSED…, wheel delta in the high word
  std::uint32_t etat_controle = 0;
  std::uint32_t drapeaux = 0;      // MOUSE_MOVED, MOUSE_WHEELED, MOUSE_HWHEELED
  std::int16_t haut_fenetre = 0;
};

/// What the translation keeps between records: the first half of a
/// surrogate pair, the buttons held at the last mouse record.
struct TraducteurConsole {
  char16_t haut_en_attente = 0;
  std::uint32_t boutons_avant = 0;
};

std::vector<EvenementTerminal> traduire_touche(TraducteurConsole& etat, const ToucheConsole& touche);
std::vector<EvenementTerminal> traduire_souris(TraducteurConsole& etat, const SourisConsole& souris);

}  // namespace plateforme
