#include "base/runtime.hpp"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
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

void executer_runtime(std::function<awaitable<void>()> principal, FinSurException fin) {
  int n = nombre_travailleurs();
  auto* contexte = new asio::io_context(n);  // lives until the process exits
  auto garde = asio::make_work_guard(*contexte);
  asio::co_spawn(*contexte, principal(), [fin](std::exception_ptr e) {
    // `principal` ends the process itself: it only gets here by an exception.
    fin(e ? e : std::make_exception_ptr(std::logic_error("fin inattendue du programme")));
  });
  std::vector<std::thread> travailleurs;
  for (int i = 0; i < n; ++i) {
    travailleurs.emplace_back([contexte, fin] {
      // A handler that throws leaves `run`; the exception is the program's
      // end, reported as every other fatal error.
      try {
        contexte->run();
      } catch (...) {
        fin(std::current_exception());
      }
    });
  }
  for (auto& t : travailleurs) t.join();
  fin(std::make_exception_ptr(std::logic_error("fin inattendue du programme")));
  std::abort();  // `fin` does not return
}

// ---- Blocking pool ----

namespace {

void servir_pool(PoolBloquant& pool) {
  std::unique_lock l(pool.m);
  for (;;) {
    ++pool.libres;
    const bool travail = pool.reveil.wait_for(l, pool.inactivite, [&] { return !pool.file.empty(); });
    --pool.libres;
    if (!travail) {
      --pool.fils;
      return;
    }
    auto suivant = std::move(pool.file.front());
    pool.file.pop_front();
    l.unlock();
    suivant();  // the work given by `en_bloquant` catches its own exceptions
    suivant = nullptr;
    l.lock();
  }
}

}  // namespace

PoolBloquant& pool_bloquant() {
  // Never destroyed: detached threads may still wait on it at the exit.
  static auto* pool = new PoolBloquant(512, std::chrono::seconds(10));
  return *pool;
}

bool soumettre(PoolBloquant& pool, std::function<void()> travail) {
  std::lock_guard l(pool.m);
  pool.file.push_back(std::move(travail));
  // An idle thread takes it, or a new one when the bound allows it.
  if (pool.libres > pool.file.size() - 1) {
    pool.reveil.notify_one();
    return true;
  }
  if (pool.fils < pool.max) {
    try {
      std::thread([&pool] { servir_pool(pool); }).detach();
      ++pool.fils;
      return true;
    } catch (const std::system_error&) {
      // No thread to spare: the work waits for a busy one, if any.
    }
  }
  if (pool.fils > 0) return true;
  pool.file.pop_back();
  return false;
}

awaitable<void> attendre_ctrl_c() {
  asio::signal_set signaux(co_await asio::this_coro::executor, SIGINT);
  co_await signaux.async_wait(asio::use_awaitable);
}

}  // namespace rt
