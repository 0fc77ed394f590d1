// The command tool: one command line run by the system's shell in the
// working folder, its output and exit code as one text. Memory stays flat
// whatever the command prints: only the beginning of the text is held, and
// its whole length is counted as decoded.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/echec.hpp"

/// Past this the command and everything it started are ended.
constexpr std::chrono::seconds kDelaiCommande{300};

/// A stream's bytes decoded as UTF-8 (U+FFFD for ill-formed sequences) as
/// they arrive in pieces cut anywhere: the first `garde` bytes of the text
/// (whole characters, so a few bytes more), its exact byte length, and
/// whether it holds a character that is not white space.
struct SuiviUtf8 {
  std::size_t garde = 0;
  std::string debut;
  std::uint64_t octets = 0;
  bool non_blanc = false;
  std::string attente;  // the last bytes, while they may start a character

  void ajouter(std::string_view morceau);
  /// The end of the stream: what waits is decoded as it is.
  void terminer();
};

/// The command's text and the byte length of its whole, of which `debut`
/// holds at least the first `garde` bytes asked for.
struct SortieCommande {
  std::string debut;
  std::uint64_t octets_total = 0;
};

/// `poste__commande`: the output, then "\n[stderr]\n" and standard error
/// when it is not blank, then "\n[code retour : N]"; or the error message
/// (without "Erreur : "). `delai` is fixed for the tool; tests shorten it.
asio::awaitable<Resultat<SortieCommande>> commande_outil(std::filesystem::path dossier, nlohmann::json arguments,
                                                         std::size_t garde, std::chrono::seconds delai = kDelaiCommande);
