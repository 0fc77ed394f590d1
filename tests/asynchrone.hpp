// Runs one coroutine of the program to its end on a small runtime of its
// own (two threads, as the program has several) and returns its result.
#pragma once

#include <asio.hpp>

#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

template <class F>
auto executer_async(F f) -> typename std::invoke_result_t<F>::value_type {
  using T = typename std::invoke_result_t<F>::value_type;
  asio::io_context ctx;
  std::optional<T> resultat;
  std::exception_ptr erreur;
  asio::co_spawn(
      ctx, [&]() -> asio::awaitable<void> { resultat.emplace(co_await f()); },
      [&](std::exception_ptr e) { erreur = e; });
  std::thread second([&] { ctx.run(); });
  ctx.run();
  second.join();
  if (erreur) std::rethrow_exception(erreur);
  return std::move(*resultat);
}
