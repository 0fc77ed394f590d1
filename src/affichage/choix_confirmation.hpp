// The keys that answer a confirmation question shown in the inline zone or
// the full-screen frame: arrows move the highlighted answer, Enter takes
// it, digits and letters answer at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/touches.hpp"

/// How long a question is on the screen before a key can answer it. A key
/// that comes sooner was typed before anyone could read the question (the
/// end of a message typed while the answer streamed, its Enter above all):
/// it goes where it would have gone without the question. Shorter than
/// anyone reads a question and decides; longer than a terminal takes to
/// bring a key typed as the box appears.
inline constexpr std::chrono::milliseconds kDelaiLectureQuestion{150};

/// Up and Down move `choix` (0 Oui, 1 Non, 2 Toujours) within the
/// `nombre` answers offered (2 or 3); Enter, "1"/"o"/"y", "2"/"n" and
/// "3"/"t" (upper case too) decide. "3" decides only when 3 answers are
/// offered. The decision is 0, 1 or 2.
std::optional<std::size_t> touche_choix(const EvenementTouche& touche, std::uint64_t& choix, std::size_t nombre);
