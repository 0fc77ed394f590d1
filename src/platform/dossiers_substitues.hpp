// The folders a test put in place of the known folders (see
// `substituer_dossiers_connus`), which each system's lookup asks first.
#pragma once

#include <optional>

#include "platform/platform.hpp"

namespace plateforme {

std::optional<DossiersConnus> dossiers_substitues();

}  // namespace plateforme
