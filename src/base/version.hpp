// Version numbers of the client and of the hosts and servers it talks to.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

/// Major, minor, patch; compared in that order.
struct NumeroVersion {
  std::uint64_t majeur = 0;
  std::uint64_t mineur = 0;
  std::uint64_t correctif = 0;

  auto operator<=>(const NumeroVersion&) const = default;
};

/// Exactly three dot-separated unsigned decimal numbers (each may start with
/// one "+"), Unicode white space trimmed at both ends; anything else gives
/// nothing.
std::optional<NumeroVersion> analyser_version(std::string_view texte);
