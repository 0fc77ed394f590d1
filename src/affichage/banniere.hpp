// The start banner: the product name in five lines of ASCII-art letters,
// each character coloured along a left-to-right gradient.
#pragma once

#include <string>

/// Five lines, each ending in a reset and a line feed; 24-bit escapes when
/// the terminal takes them, else the 256-colour cube.
std::string banniere();
std::string banniere_selon(bool vingt_quatre_bits);
