// Races whose losers may have completed too: each branch leaves its result
// in a slot of its own, and the caller handles every slot that got a value.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include <optional>
#include <utility>

/// Awaits `operation` and leaves its result in `resultat`. In `a || b`, a
/// branch that completed just as another won keeps its result here instead
/// of losing it (a message taken from a channel, a turn's outcome).
/// The waits raced here give an empty value when cancelled (nothing taken):
/// such a value is not a result and leaves the slot empty.
template <class T>
asio::awaitable<void> dans(asio::awaitable<T> operation, std::optional<T>& resultat) {
  T valeur = co_await std::move(operation);
  const auto etat = co_await asio::this_coro::cancellation_state;
  if (etat.cancelled() != asio::cancellation_type::none && !static_cast<bool>(valeur)) co_return;
  resultat.emplace(std::move(valeur));
}
