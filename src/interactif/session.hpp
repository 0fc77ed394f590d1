// The interactive session: what `nuvexo` does without a subcommand and
// without `-p`. Signs in when needed, opens the host, and runs the inline
// interface on a terminal or the line mode when standard input or output is
// not one.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/echec.hpp"
#include "base/http.hpp"
#include "base/runtime.hpp"
#include "conversation/fil.hpp"
#include "local/cli.hpp"
#include "maj/verification.hpp"

/// The whole session; its error ends the program with that error's status.
rt::awaitable<Resultat<void>> session_interactive(Cli cli, ClientHttp http, std::string distribution,
                                                  std::optional<bool> maj_auto);

/// The line mode: the help once, then "\nvous > " and one line per pass,
/// slash commands, and each message as a turn raced against Ctrl-C.
/// Ends with success at Ctrl-C, the end of input or a quit command.
rt::awaitable<Resultat<void>> mode_ligne(ContexteTour& contexte, Fil& fil, std::shared_ptr<AvisMaj> avis);

/// The host as shown: every leading "https://", then every leading
/// "http://", removed.
std::string hote_sans_schema(std::string_view hote);

/// A path as the session line shows it: "~" for the user's profile folder,
/// "~/" and the rest (with the system's own separators) below it; any
/// other path, or no known profile folder, unchanged.
std::string chemin_avec_profil(const std::filesystem::path& chemin);
std::string chemin_avec_profil_selon(const std::filesystem::path& chemin,
                                     const std::optional<std::filesystem::path>& profil);
