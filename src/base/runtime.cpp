#include "base/runtime.hpp"

#include <csignal>
#include <cstdlib>
#include <string>

namespace rt {

int nombre_travailleurs() {
  if (const char* v = std::getenv("NUVEXO_WORKER_THREADS")) {
    try {
      int n = std::stoi(v);
      if (n > 0) return n;
    } catch (...) {
      // An unreadable value falls back on the processor count.
    }
  }
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

void executer_runtime(std::function<awaitable<void>()> principal) {
  int n = nombre_travailleurs();
  auto* contexte = new asio::io_context(n);  // lives until the process exits
  auto garde = asio::make_work_guard(*contexte);
  asio::co_spawn(*contexte, principal(), [](std::exception_ptr e) {
    // `principal` ends the process itself; reaching here is a broken invariant.
    if (e) std::rethrow_exception(e);
    std::abort();
  });
  std::vector<std::thread> travailleurs;
  for (int i = 0; i < n; ++i) travailleurs.emplace_back([contexte] { contexte->run(); });
  for (auto& t : travailleurs) t.join();
  std::abort();
}

awaitable<void> attendre_ctrl_c() {
  asio::signal_set signaux(co_await asio::this_coro::executor, SIGINT);
  co_await signaux.async_wait(asio::use_awaitable);
}

}  // namespace rt
