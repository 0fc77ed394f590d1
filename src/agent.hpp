// The hand-off of a client tool call that arrives in an answer, and the
// result the host gets back for it.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "evaluation.hpp"
#include "fil.hpp"

/// What the host receives for a call: {"resultat": texte} when the tool
/// ran (or failed, "Erreur : …"), {"refus": texte} when it did not run.
struct IssueAppel {
  enum class Genre : std::uint8_t { Resultat, Refus };
  Genre genre = Genre::Resultat;
  std::string texte;
};

/// Handles one client tool call, awaited by the turn with the answer
/// stream paused; never fails.
///
/// The tool pipeline (evaluation, permission mode, confirmation, the six
/// tools) is not part of this build: until it replaces this body, no tool
/// runs. The user is told, and the host gets an error result, so the
/// assistant learns at once that the call did not run instead of waiting.
asio::awaitable<void> executer_appel_outil(const ContexteTour& contexte, const Fil& fil, AppelOutil appel);

/// Posts the outcome to "/chat/messages/{message_id}/outils-clients/{appel_id}"
/// (ids percent-encoded as path segments) with the authenticated call
/// pattern. 2xx and 409 are done; any failure is one warning "résultat de
/// {} non transmis : {}" (404: "appel d'outil inconnu du serveur (404)").
/// Without an answer id nothing is posted: warning "résultat d'outil
/// impossible à envoyer : message inconnu".
asio::awaitable<void> envoyer_resultat_outil(const ContexteTour& contexte, const Fil& fil, const AppelOutil& appel,
                                             const IssueAppel& issue);
