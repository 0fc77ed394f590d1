// What every command shares once its command line is parsed, and the
// dispatch to the subcommands.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "maj/verification.hpp"  // kAdresseDistribution

/// Whether a folder entry next to the executable is left over by an earlier
/// self-update: "<executable>.old…" or ".nuvexo-update-…" (case-sensitive).
bool est_reste_mise_a_jour(const std::string& nom_entree, const std::string& nom_executable);

/// Removes the update leftovers (files only, never folders) from the folder
/// of the executable. Every failure is ignored.
void supprimer_restes_mise_a_jour(const std::filesystem::path& executable);

#include <vector>

#include "local/cli.hpp"
#include "base/echec.hpp"
#include "base/runtime.hpp"

/// Everything a command does once its command line is parsed: the HTTP
/// client, the leftovers, the configuration, the distribution address, then
/// the subcommand.
rt::awaitable<Resultat<void>> executer(Cli cli);

/// Parses the arguments (argv[1..]) and answers, before any runtime exists,
/// what needs none: the parser's help, version and usage errors, and the
/// `version` subcommand. Ends the process then; otherwise gives the parsed
/// command line, for `principal`.
Cli demarrer_sans_runtime(const std::vector<std::string>& arguments);

/// Awaits `executer` and ends the process with its status; never returns.
rt::awaitable<void> principal(Cli cli);

/// The end of a process where an exception escaped a task, a handler or a
/// thread: the one red error line, then status 1 (never an abort). Given to
/// the runtime, and installed as the terminate handler.
[[noreturn]] void terminer_sur_exception(std::exception_ptr exception);

/// Flushes standard output and ends the process at once, without waiting for
/// background threads.
[[noreturn]] void terminer_processus(int statut);
