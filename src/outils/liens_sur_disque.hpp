// Names of a command line that lead, on disk, through a symbolic link.
#pragma once

#include <filesystem>
#include <string_view>

/// Some word of the line names, from the working folder or from a folder
/// another of its words names (cd sub; cat e), an existing path that a
/// symbolic link makes lead to a secret-bearing one. A command given that
/// name opens the secret, which the name alone does not show: a link made
/// by an earlier call (ln -s .env x, then cat x) or found in the folder.
/// Reads the file system; each name looked up counts against the open
/// judgement budget, and a line whose names need more lookups than its
/// length allows counts as naming one.
bool nomme_un_lien_secret(const std::filesystem::path& dossier, std::string_view ligne);
