// Patterns over a whole line, compiled once on first use and shared by
// every thread.
#pragma once

#include <array>
#include <string_view>

#include "base/expression.hpp"

/// On a lower-cased line: it names .ssh or .gnupg and redirects or runs a
/// program that writes files.
bool chemin_sensible(std::string_view ligne_minuscule);

/// A download piped into a shell; a shell running a download through -c
/// and $(…); a shell reading a download through <(…).
const std::array<Expression, 3>& regex_telechargement_shell();
/// A word-bounded program that can write files.
const Expression& regex_commandes_ssh();
/// True on a match, and also when the engine gave up: a line too costly
/// to judge counts as matching, so it is asked about rather than let through.
bool motif_present(const Expression& expression, std::string_view texte);
