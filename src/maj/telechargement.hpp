// Every request to the distribution server goes through `telecharger`: one
// GET whose redirects are followed here, hop by hop, so that an executable
// never arrives over plain http from another machine.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/echec.hpp"
#include "base/http.hpp"

/// The distribution address with every trailing "/" removed.
std::string base_distribution(std::string_view adresse);

/// An address with its user name and password taken out.
struct AdresseSansIdentifiants {
  std::string url;  // what is requested and what messages show
  /// "Basic <base64 of user:password>", percent-decoded first, when the
  /// address held a user name.
  std::optional<std::string> autorisation;
};
AdresseSansIdentifiants separer_identifiants(std::string_view adresse);

/// Why the address may not be fetched, or nothing: https anywhere, plain
/// http only to a loopback host (127.0.0.0/8, ::1, localhost).
std::optional<std::string> refus_adresse(std::string_view url);
/// The same rule for the target of a redirect, and never from https down
/// to http.
std::optional<std::string> refus_redirection(std::string_view depuis, std::string_view vers);
/// The target of a "Location" header, resolved against the address that
/// answered with it.
std::string resoudre_redirection(std::string_view courante, std::string_view location);

/// Body bounds: past them a download fails instead of filling memory.
inline constexpr std::size_t kTailleMaxManifeste = std::size_t{1} << 20;
inline constexpr std::size_t kTailleMaxExecutable = std::size_t{512} << 20;

/// GET `adresse` within `limite` (connection, redirects and body) and at
/// most `taille_max` body bytes. Statuses 400 to 599 are errors naming the
/// status and the address; any other final status is a success. Nothing is
/// written to disk. No message names the user name or password of the
/// address: they travel as Basic authorization, to the first host only.
asio::awaitable<Resultat<std::string>> telecharger(std::chrono::milliseconds limite, const ClientHttp& client,
                                                  std::string adresse, std::size_t taille_max);
