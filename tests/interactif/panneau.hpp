// The sessions' tests drive the program in a tmux pane through the common
// helper, under the name they have always used.
#pragma once

#include "commun/panneau_tmux.hpp"

namespace session_test {

using Panneau = PanneauTmux;

}  // namespace session_test
