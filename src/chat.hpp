// One chat turn against the company host.
//
// The pure part of the request: the chat body and the thread bookkeeping
// computed from the typed text.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "modes.hpp"

/// "client" of every chat request.
inline constexpr std::string_view kClientChat = "nuvexo-cli/" NUVEXO_VERSION;

/// The chat body: the one user message, the client tools of the mode with
/// the working folder and the system, and "conversation_id" only when the
/// thread has one. Generic JSON: written compact, its keys come out sorted.
nlohmann::json corps_chat(std::string_view texte, const std::filesystem::path& dossier, ModePermission mode,
                          const std::optional<std::string>& conversation_id);

/// The thread's title from a typed text: its words joined by single
/// spaces, cut to 70 characters ("…" after a cut); empty for a blank text.
std::string titre_depuis_texte(std::string_view texte);

/// The typed text, as typed, begins with "[/init]": a project-instructions
/// turn.
bool est_tour_init(std::string_view texte);
