// What the terminal layers of both systems share (terminal.cpp), for the
// platform files only.
#pragma once

#include <string_view>

#include "base/echec.hpp"

namespace plateforme {

/// Writes the bytes on standard output at once, in one piece.
Resultat<void> ecrire_terminal(std::string_view octets);

}  // namespace plateforme
