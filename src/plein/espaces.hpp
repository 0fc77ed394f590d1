// Recent workspaces of the full-screen interface: the folders its sessions
// worked in, remembered in espaces.json of the data folder, most recent
// first, ten at most.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/echec.hpp"

/// Two paths name the same folder when their components are equal: "/" and
/// "\" both separate, repeated separators, "." after the first component and
/// a trailing separator do not count, a drive letter's case is ignored,
/// every other component is compared exactly. No file-system lookup.
bool meme_dossier(std::string_view a, std::string_view b);

/// espaces.json in the data folder; absent when that folder is unknown.
std::optional<std::filesystem::path> fichier_espaces_defaut();

/// The folders of the file that still exist, in file order (duplicates
/// kept). Anything but a JSON array of strings reads as empty.
std::vector<std::string> lire_espaces(const std::filesystem::path& fichier);
/// Puts the folder first (removing its equals), keeps ten, and replaces the
/// file whole (compact JSON). Errors: "création de {}" for the folder,
/// "path contains invalid UTF-8 characters", or the system's wording.
Resultat<void> ajouter_espace_recent(const std::filesystem::path& fichier, std::string_view dossier);
