// The small files of the data folder that belong to one working folder:
// their names, the remembered conversations and the input history.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/echec.hpp"

/// "<slug>-<hash>.json": the slug is the path text with every character
/// but ASCII letters and digits made "-", "-" trimmed at both ends, the
/// last 60 characters kept; the hash is the low 32 bits of the 64-bit
/// FNV-1a of the whole text, as 8 lower-case hexadecimal digits.
std::string nom_fichier_dossier(const std::filesystem::path& dossier);
/// The same name ending in ".historique.json".
std::string nom_fichier_historique(const std::filesystem::path& dossier);
/// The same name ending in ".permissions.json".
std::string nom_fichier_permissions(const std::filesystem::path& dossier);

/// Files of a working folder in `dossier_donnees`; absent when the data
/// folder cannot be found.
std::optional<std::filesystem::path> chemin_retenues(const std::filesystem::path& dossier);
std::optional<std::filesystem::path> chemin_historique(const std::filesystem::path& dossier);
std::optional<std::filesystem::path> chemin_permissions(const std::filesystem::path& dossier);

/// One remembered conversation of a working folder.
struct Retenue {
  std::string conversation_id;
  std::string hote;
  std::string titre;
  std::uint64_t maj = 0;

  bool operator==(const Retenue&) const = default;
};

/// The entry to remember now: the title, or "conversation" without one.
Retenue retenue_du_moment(std::string conversation_id, std::string hote, std::optional<std::string> titre);

/// Newest first (by `maj`, equal ones in file order). A missing, unreadable
/// or malformed file, or one bad element, gives an empty list.
std::vector<Retenue> lire_retenues(const std::filesystem::path& fichier);
/// The working folder's list kept to the entries of that host (exact text).
std::vector<Retenue> charger_retenues(const std::filesystem::path& dossier, std::string_view hote);
/// Puts the entry at the front of the working folder's list (replacing the
/// same conversation of the same host) and keeps 10. The error is the cause
/// for the caller's warning: "répertoire de données introuvable",
/// "création de {}" with the system error, or the system error alone.
Resultat<void> enregistrer_retenue(const std::filesystem::path& dossier, Retenue nouvelle);

/// The lines of a history file, oldest first; empty on any problem.
std::vector<std::string> lire_historique(const std::filesystem::path& fichier);
/// Appends a submitted line unless it is blank or equal to the last one,
/// keeping the newest 500. Failures are silent.
void ajouter_historique(const std::filesystem::path& fichier, std::string_view ligne);
