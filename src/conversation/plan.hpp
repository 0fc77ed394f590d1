// The question asked after a plan-mode turn: carry the plan out, and in
// which mode. A yes switches the session's mode and gives the message the
// caller sends next on the user's behalf; a no, or no answer, changes
// nothing.
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversation/fil.hpp"
#include "outils/modes.hpp"
#include "affichage/ui.hpp"
#include "platform/terminal.hpp"

inline constexpr std::string_view kTitrePlan = "Exécuter ce plan ?";
inline constexpr std::string_view kInvitePlan = "\nExécuter ce plan ? (manuel / accepter / auto / non) : ";
/// Sent after a yes, so that the assistant starts executing.
inline constexpr std::string_view kMessagePlan = "Exécute le plan";

/// The picker's four entries, in order: "manuel", "accepter_modifications",
/// "auto", "non".
std::vector<EntreeListe> choix_plan();

/// An answer, trimmed and lower-cased: exactly "manuel",
/// "accepter_modifications", "accepter" or "auto" gives its mode; anything
/// else ("non", "plan", "manual", an empty line…) none.
std::optional<ModePermission> mode_du_plan(std::string_view reponse);

/// The line-mode question: the prompt through the display, then one line
/// through its line reader; none at the end of input or on a failure.
asio::awaitable<std::optional<std::string>> confirmer_plan_en_ligne(const Affichage& affichage);

/// With the terminal's events (the inline interface), asks with the list
/// picker drawn in the zone, which reads them until a choice; without them
/// (line mode), on a line. On a yes the mode is stored in the context (not
/// relayed to remote control) and "Exécute le plan" returned; otherwise
/// nothing changes.
asio::awaitable<std::optional<std::string>> approuver_plan(
    ContexteTour& contexte, std::shared_ptr<plateforme::CanalEvenements> evenements = nullptr);
