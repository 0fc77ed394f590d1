// The client tools offered to the assistant in every chat request: names,
// descriptions and argument schemas, as the assistant reads them.
#pragma once

#include <nlohmann/json.hpp>

#include "outils/modes.hpp"

/// One schema object per tool offered in the mode ("name", "description",
/// "parameters"): the three reading tools in plan mode, all six otherwise,
/// always in the same order. Generic JSON: keys come out sorted.
nlohmann::json schemas_outils(ModePermission mode);
