// Runs a test's coroutine on a small runtime (two threads, as the program
// has several) and waits for it, rethrowing what it threw (failed
// ASSERTs inside it included).
#pragma once

#include <asio.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

/// The runtime of the tests. Like the program's, it lives until the process
/// ends: what keeps its executor (a channel, a strand, a remote session held
/// by a test's variables) may outlive one run without pointing at a
/// destroyed context.
inline asio::io_context& contexte_tests() {
  static auto* ctx = new asio::io_context(2);
  return *ctx;
}

template <class F>
void executer(F f) {
  asio::io_context& ctx = contexte_tests();
  ctx.restart();
  std::exception_ptr erreur;
  asio::co_spawn(ctx, f(), [&](std::exception_ptr e) { erreur = e; });
  std::thread t([&] { ctx.run(); });
  ctx.run();
  t.join();
  if (erreur) std::rethrow_exception(erreur);
}

/// Same, for a coroutine with a result, which is returned.
template <class F>
auto executer_async(F f) -> typename std::invoke_result_t<F>::value_type {
  using T = typename std::invoke_result_t<F>::value_type;
  std::optional<T> resultat;
  executer([&]() -> asio::awaitable<void> { resultat.emplace(co_await f()); });
  return std::move(*resultat);
}

inline asio::awaitable<void> dormir(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}
