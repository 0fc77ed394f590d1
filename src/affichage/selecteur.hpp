// The list picker of the inline interface: a short list of choices shown
// in the zone in place of the input, chosen with the keyboard.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "affichage/ui.hpp"
#include "base/runtime.hpp"
#include "platform/terminal.hpp"

/// Shows the entries under the title, `initial` selected (the last entry
/// when beyond the end), and reads the terminal events itself (the caller
/// must not read them meanwhile), each through the line editor's key
/// routine: Up/Down/Tab/Home/End move, Enter gives the selected index (0 on
/// an empty list: the caller checks it), Esc, Ctrl+C and "q" cancel. None
/// when cancelled or when the events end (the picker then stays in the
/// state; the caller is ending too).
rt::awaitable<std::optional<std::size_t>> choisir_dans_liste(Affichage affichage,
                                                              std::shared_ptr<plateforme::CanalEvenements> evenements,
                                                              std::string titre, std::vector<EntreeListe> entrees,
                                                              std::size_t initial);
