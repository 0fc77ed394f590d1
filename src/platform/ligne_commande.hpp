// The command line of a Windows process, written as the programs started
// will read it back. Portable text in and out (UTF-8), so that the rules
// are tested on every build; processus_windows.cpp uses it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plateforme {

/// One argument as the C runtime's parser reads it back: quoted when it
/// holds a space or a tab or is empty, a quote preceded by a backslash,
/// the backslashes before a quote (the closing one too) doubled.
std::string citer_argument(std::string_view argument);

/// The program (quoted like an argument) and its arguments. The command
/// interpreter's "/C <text>" is the exception: cmd does not read the C
/// runtime's escapes, so the text goes between two quotes and nothing
/// else, which cmd takes off before running the text as it was typed.
std::string ligne_de_commande(std::string_view programme, const std::vector<std::string>& arguments);

}  // namespace plateforme
