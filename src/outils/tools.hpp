// The six client tools the assistant runs on the workstation, behind one
// dispatcher: read, list, search, write, edit, and run a command. Every
// result is one text; a failure is a text that begins with "Erreur : ", and
// no result is longer than 30000 bytes plus the note of the cut.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/echec.hpp"

/// Longest result, in bytes, before the cut.
constexpr std::size_t kLimiteResultat = 30000;

/// Runs the tool named `nom` with the call's (already normalised) arguments
/// against the working folder. Never fails otherwise than by an error text.
/// Dropping the wait ends a running command and everything it started; a
/// file tool already under way finishes its work.
asio::awaitable<std::string> executer_outil(std::filesystem::path dossier, std::string nom, nlohmann::json arguments);

/// "{chemin}: {erreur}", the path as shown in messages.
std::string formater_erreur_chemin(const std::filesystem::path& chemin, const std::string& erreur);

/// A tool's outcome as its result text: an error gets "Erreur : " before it,
/// then the text is bounded.
std::string texte_resultat(const Resultat<std::string>& issue);

/// At most `kLimiteResultat` bytes of `debut` (on a character boundary) and
/// the note of the cut, when the whole text had more than that; `debut` is
/// returned whole otherwise. `octets_total` is the byte length of the whole
/// text, of which `debut` holds at least the first `kLimiteResultat` bytes.
std::string borner_resultat(std::string debut, std::uint64_t octets_total);

// ---- The file tools, synchronous (they block on the file system) ----
// Success text or error message (without "Erreur : ", not yet bounded).

Resultat<std::string> lire_fichier_outil(const std::filesystem::path& dossier, const nlohmann::json& arguments);
Resultat<std::string> lister_outil(const std::filesystem::path& dossier, const nlohmann::json& arguments);
Resultat<std::string> ecrire_fichier_outil(const std::filesystem::path& dossier, const nlohmann::json& arguments);
Resultat<std::string> modifier_fichier_outil(const std::filesystem::path& dossier, const nlohmann::json& arguments);
