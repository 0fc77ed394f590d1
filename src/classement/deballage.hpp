// What a wrapper, shell or runner runs, read from its words.
#pragma once

#include <string_view>

#include "classement/fiches.hpp"

Deballage deballer_powershell(MotsShell a);
/// What the program `nom` runs with arguments `a`: nothing when it runs nothing.
Deballage deballer(std::string_view nom, MotsShell a);
