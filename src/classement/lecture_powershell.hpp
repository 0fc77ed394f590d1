// What powershell or pwsh runs, read from its own parameters.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classement/analyse_shell.hpp"

/// What powershell or pwsh runs, read from its arguments (the program name
/// excluded). Its own parameters are taken in any letter case and by any
/// prefix; where a prefix names parameters of different kinds
/// (or the two programs read it differently) every reading counts.
struct LancementPowerShell {
  /// Where a command text could start: after -Command, or at the first
  /// word that is no parameter (powershell's default is -Command; pwsh's is
  /// -File, read as a command too).
  std::vector<std::size_t> commandes;
  /// Script files it could run (-File, or that first word).
  std::vector<std::size_t> scripts;
  /// What it runs is not shown: -EncodedCommand, or "-" (standard input).
  bool inconnu = false;
};
/// `inconnus`: words whose text the line does not show (may be empty).
LancementPowerShell lire_powershell(std::span<const std::string> arguments, const std::vector<bool>& inconnus = {});
/// The same from the shell's words: one that is not literal is unknown.
LancementPowerShell lire_powershell(std::span<const MotShell> arguments);

/// The dash of a PowerShell parameter: '-', or the en dash, em dash or
/// horizontal bar it takes alike. The length of the dash, 0 when none.
std::size_t tiret_powershell(std::string_view m);

/// powershell or pwsh given these arguments (program name excluded) runs
/// nothing of its own, and so reads its commands from its input.
bool powershell_lit_son_entree(std::span<const std::string> arguments);
