// The remote command poller: one task per open session that long-polls the
// commands typed on the site and hands them to the session loop, answers
// the site's decisions through the session's pending requests, and notices
// when the host no longer knows the session.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "distance/session.hpp"

/// Polls until the session is inactive, the host answers 404 (then
/// `CommandeFermee` is sent and the session made inactive), or the loop's
/// receiver is gone. Ending closes the channel. A failed poll is retried
/// after `delai_reprise`, silently.
asio::awaitable<void> relever_commandes_distance(std::shared_ptr<SessionDistance> session,
                                                 std::shared_ptr<CanalCommandes> envoi);

/// Starts the poller as a task of its own on `ex` and keeps its handle in
/// the session's `tache_releve`. Stopping it ends it at its current wait,
/// except a token refresh, which is let to finish (the host may have
/// rotated the refresh token already).
void lancer_releve(rt::Executeur ex, const std::shared_ptr<SessionDistance>& session,
                   std::shared_ptr<CanalCommandes> envoi);
/// Takes the poller's handle out of the session and stops the task.
void arreter_releve(SessionDistance& session);

/// Handles one poll answer's body: moves `curseur`, answers decisions,
/// sends the other commands. A command whose id is longer than 1024 bytes
/// is ignored and leaves the cursor where it was. False when the receiver is gone (the rest of
/// the array is left unread).
bool traiter_commandes(SessionDistance& session, CanalCommandes& envoi, const nlohmann::json& corps,
                       std::string& curseur);
