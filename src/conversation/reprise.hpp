// "/resume": the user's conversations started from this client (or, when
// the host gives none, those remembered for the working folder), their
// display lines, and the installation of the chosen one as the thread.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hote/api.hpp"
#include "conversation/fil.hpp"

/// One conversation offered for resuming.
struct EntreeConversation {
  std::string id;
  std::string title;  // "(sans titre)" when the host gives none
  std::optional<std::string> poste_dossier;
  std::uint64_t updated_at = 0;  // seconds since 1970 UTC; 0 when unknown
  bool operator==(const EntreeConversation&) const = default;
};

/// GET "/conversations?origine=cli&per_page=20"; when it fails or yields no
/// usable entry, the folder's remembered conversations for the client's
/// host (newest first). Never fails; may be empty.
asio::awaitable<std::vector<EntreeConversation>> lister_conversations_cli(const ClientApi& api,
                                                                          std::filesystem::path dossier);
asio::awaitable<std::vector<EntreeConversation>> lister_conversations_cli(const ContexteTour& contexte);

/// The next usable element of "items" from `position` on (an object with a
/// string "id"), `position` moved past it; nothing at the end.
std::optional<EntreeConversation> lire_conversations_serveur(const nlohmann::json& items, std::size_t& position);

/// "2024-05-01T12:00:00.123+02:00" as seconds since 1970, offsets not
/// applied; 0 when the date is unreadable or not after 1970.
std::uint64_t lire_date_conversation(std::string_view texte);

/// "à l'instant", "il y a {} min", "il y a {} h", "il y a {} j".
std::string age_conversation(std::uint64_t secondes);

/// (title, detail) of each entry: the detail is the folder's display form
/// and the age, joined by " · ". `maintenant` in seconds since 1970.
std::vector<std::pair<std::string, std::string>> ligne_conversation(const std::vector<EntreeConversation>& entrees,
                                                                    std::uint64_t maintenant);
std::vector<std::pair<std::string, std::string>> ligne_conversation(const std::vector<EntreeConversation>& entrees);

/// The numbered list and "Reprendre : /resume <numéro>" (no final line feed).
std::string afficher_liste_reprise(const std::vector<EntreeConversation>& entrees);
std::string afficher_liste_reprise(const std::vector<EntreeConversation>& entrees, std::uint64_t maintenant);

/// Makes the chosen conversation the thread and announces it with its web
/// link.
void annoncer_reprise(const ContexteTour& contexte, Fil& fil, std::string conversation_id, std::string titre);
