// Runs a test's coroutine on a small two-thread runtime and waits for it,
// rethrowing what it threw (failed ASSERTs inside it included).
#pragma once

#include <asio.hpp>

#include <chrono>
#include <exception>
#include <thread>

template <class F>
void executer(F f) {
  asio::io_context ctx(2);
  std::exception_ptr erreur;
  asio::co_spawn(ctx, f(), [&](std::exception_ptr e) { erreur = e; });
  std::thread t([&] { ctx.run(); });
  ctx.run();
  t.join();
  if (erreur) std::rethrow_exception(erreur);
}

inline asio::awaitable<void> dormir(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}
