// The project-instructions file NUVEXO.md: where it is found, what of it a
// first message carries, and the /init request that asks the assistant to
// write it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/echec.hpp"

inline constexpr std::string_view kFichierConsignes = "NUVEXO.md";
/// Bytes of the instructions file sent with a first message.
inline constexpr std::size_t kConsignesMax = 20480;

/// The first regular file NUVEXO.md (links followed) in `dossier` (an
/// absolute folder) or one of its parents; the search stops after a folder
/// that holds an entry ".git" of any kind (the root of a repository), and
/// at the root.
std::optional<std::filesystem::path> trouver_consignes_projet(const std::filesystem::path& dossier);

/// The text of the instructions file: its first 20480 bytes as UTF-8
/// (invalid sequences replaced, a character cut by the limit dropped),
/// followed by "\n[… tronqué]" when the file is longer. Nothing when it
/// cannot be read.
std::optional<std::string> lire_consignes(const std::filesystem::path& chemin);

/// The message of /init (it begins with "[/init]"), or the refusal shown
/// to the user: NUVEXO.md already exists here or above, or the folder
/// cannot be listed. Writes nothing.
Resultat<std::string> preparer_init(const std::filesystem::path& dossier);

/// The next entry name of the listing worth showing for /init ("nom/" for
/// a folder, links followed), or nothing at its end. Hidden names and
/// build output folders are skipped.
std::optional<std::string> lister_pour_init(std::filesystem::directory_iterator& listage);
