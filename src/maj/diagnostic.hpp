// The diagnostic report of `doctor` and /doctor: five checks (sign-in and
// host, version, access, self-update, configuration), each with a status.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "affichage/ui.hpp"
#include "base/http.hpp"
#include "hote/api.hpp"
#include "platform/platform.hpp"

enum class StatutVerification : std::uint8_t { EnOrdre = 0, ASurveiller = 1, Probleme = 2 };

/// One line of the report.
struct Verification {
  std::string detail;     // what was found, in French
  std::string_view nom;   // "Connexion", "Version", "Accès", "Mise à jour", "Configuration"
  StatutVerification statut;

  bool operator==(const Verification&) const = default;
};

/// The checks in the order Connexion, Version, Accès, Mise à jour,
/// Configuration; Accès is left out when no API handle is given and none can
/// be opened. Never fails. `executable`: whose folder the self-update would
/// write to (the running one unless a test says otherwise).
asio::awaitable<std::vector<Verification>> diagnostiquer(ClientHttp client, std::string adresse,
                                                         std::optional<ClientApi> api,
                                                         std::optional<std::filesystem::path> executable);
inline asio::awaitable<std::vector<Verification>> diagnostiquer(ClientHttp client, std::string adresse,
                                                                std::optional<ClientApi> api) {
  return diagnostiquer(std::move(client), std::move(adresse), std::move(api), plateforme::chemin_executable());
}

/// One line per check (mark, label padded to 14 characters, detail) and a
/// summary line, without a final line feed. Colours only on the marks.
std::string afficher_diagnostic(const std::vector<Verification>& verifications, bool couleurs);

/// Whether a check failed (`doctor` then ends with status 1).
bool a_un_probleme(const std::vector<Verification>& verifications);

/// /doctor: "Diagnostic en cours…", then the report of the session's host,
/// both through the handle. Reports nothing to its caller.
asio::awaitable<void> commande_doctor(ClientApi api, Affichage affichage);

/// The `doctor` subcommand: the report on standard output (colours when it
/// is a terminal) and a line feed. True when a check failed.
asio::awaitable<bool> rapport_doctor(ClientHttp client, std::string adresse);
