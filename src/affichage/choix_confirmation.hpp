// The keys that answer a confirmation question shown in the inline zone or
// the full-screen frame: arrows move the highlighted answer, Enter takes
// it, digits and letters answer at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/touches.hpp"

/// Up and Down move `choix` (0 Oui, 1 Non, 2 Toujours) within the
/// `nombre` answers offered (2 or 3); Enter, "1"/"o"/"y", "2"/"n" and
/// "3"/"t" (upper case too) decide. "3" decides only when 3 answers are
/// offered. The decision is 0, 1 or 2.
std::optional<std::size_t> touche_choix(const EvenementTouche& touche, std::uint64_t& choix, std::size_t nombre);
