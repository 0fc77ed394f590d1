// Runners that start the programs named in their arguments or their own
// command language.
#pragma once

#include "classement/fiches.hpp"

Deballage deballer_valgrind(MotsShell a);
Deballage deballer_gdb(MotsShell a);
Deballage deballer_hyperfine(MotsShell a);
Deballage deballer_tmux(MotsShell a);
Deballage deballer_screen(MotsShell a);
Deballage deballer_bwrap(MotsShell a);
Deballage deballer_perf(MotsShell a);
