// `nuvexo -p "…"` and `nuvexo ask "…"`: one question (with piped standard
// input attached to it), one turn, the answer on standard output as text
// or as one JSON object per line, and Ctrl-C to stop it on the host.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <string>

#include "local/cli.hpp"
#include "base/echec.hpp"
#include "base/http.hpp"

/// Longest question sent, in characters, piped text included.
inline constexpr std::size_t kQuestionMax = 500000;

/// The whole mode; errors go back to the start-up, which prints them and
/// picks the exit status (Ctrl-C: `Interrompu`, 130).
asio::awaitable<Resultat<void>> mode_non_interactif(std::string question, const Cli& cli, ClientHttp http);

/// The question sent: the typed question trimmed, with the piped text (if
/// any is not blank) wrapped under the title "entrée standard"; "question
/// vide" or "message trop long (…)" when it cannot be sent.
Resultat<std::string> question_a_envoyer(std::string_view question, const std::optional<std::string>& entree);
