// Test helpers for remote control: a command as a short readable text.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "distance/session.hpp"

/// "Texte(…)", "Interrompre", "Mode(nom)", "Fermee", or "fermé" for the
/// end of the channel.
inline std::string nom_commande(const std::optional<CommandeDistance>& c) {
  if (!c) return "fermé";
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, CommandeTexte>) return "Texte(" + v.texte + ")";
        if constexpr (std::is_same_v<T, CommandeInterrompre>) return "Interrompre";
        if constexpr (std::is_same_v<T, CommandeMode>) return "Mode(" + std::string(nom_mode(v.mode)) + ")";
        if constexpr (std::is_same_v<T, CommandeFermee>) return "Fermee";
      },
      *c);
}
