// The asynchronous runtime: worker threads, the blocking pool, Ctrl-C, and
// the few primitives Asio lacks (an asynchronous mutex, unbounded and
// one-shot channels, a notification with one permit).
#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace rt {

using asio::awaitable;
using Executeur = asio::any_io_executor;

// Asio 1.22 finds two equally good channel traits for void(error_code):
// the extra flag picks one.
using Signal = void(asio::error_code, bool);

/// Worker threads of the runtime: NUVEXO_WORKER_THREADS when it holds a
/// positive number, else one per processor (at least one).
int nombre_travailleurs();

/// What ends the process when an exception escapes `principal` or any
/// handler run by the runtime: it must not return.
using FinSurException = void (*)(std::exception_ptr);

/// Builds the runtime, runs `principal` on it and blocks the calling thread
/// for good: `principal` is expected to end the process itself. An
/// exception that escapes it, or escapes a handler on a worker thread, goes
/// to `fin` (never to std::terminate).
[[noreturn]] void executer_runtime(std::function<awaitable<void>()> principal, FinSurException fin);

/// Completes at the next Ctrl-C (SIGINT) received by the process.
awaitable<void> attendre_ctrl_c();

/// A notification holding at most one permit: `notifier` stores it (a second
/// one before a wait is lost), `attendre` takes it or waits for it.
class Notification {
 public:
  explicit Notification(Executeur ex) : canal_(std::move(ex), 1) {}
  void notifier() { canal_.try_send(asio::error_code{}, true); }
  /// False when the wait was cancelled.
  awaitable<bool> attendre() {
    auto [ec, v] = co_await canal_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    (void)v;
    co_return !ec;
  }

 private:
  asio::experimental::concurrent_channel<Signal> canal_;
};

/// An asynchronous mutex: the lock is held by a `Verrou` value and released
/// when it is destroyed, also when the awaiting operation lost a race.
class MutexAsync {
 public:
  explicit MutexAsync(Executeur ex) : jeton_(std::move(ex), 1) {}

  class Verrou {
   public:
    Verrou() = default;
    explicit Verrou(MutexAsync* m) : m_(m) {}
    Verrou(Verrou&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Verrou& operator=(Verrou&& o) noexcept {
      if (this != &o) {
        liberer();
        m_ = std::exchange(o.m_, nullptr);
      }
      return *this;
    }
    ~Verrou() { liberer(); }
    void liberer() {
      if (m_) std::exchange(m_, nullptr)->jeton_.try_receive([](asio::error_code, bool) {});
    }

   private:
    MutexAsync* m_ = nullptr;
  };

  /// Waits for the lock. A cancelled wait takes nothing (it throws, as every
  /// cancelled Asio operation awaited with use_awaitable does).
  awaitable<Verrou> verrouiller() {
    // The one slot of the channel is the lock: sending fills it, waiting
    // while it is full is waiting for the lock.
    co_await jeton_.async_send(asio::error_code{}, true, asio::use_awaitable);
    co_return Verrou(this);
  }

 private:
  asio::experimental::concurrent_channel<Signal> jeton_;
};

/// An unbounded multi-producer channel; `recevoir` gives nothing once the
/// channel is closed and empty.
template <class T>
class CanalIllimite {
 public:
  explicit CanalIllimite(Executeur ex) : reveil_(std::move(ex)) {}

  /// False when the channel is closed.
  bool envoyer(T valeur) {
    {
      std::lock_guard l(m_);
      if (ferme_) return false;
      file_.push_back(std::move(valeur));
      envoye_a_.push_back(std::chrono::steady_clock::now());
      ++envoyes_;
    }
    reveil_.notifier();
    return true;
  }
  void fermer() {
    {
      std::lock_guard l(m_);
      ferme_ = true;
    }
    reveil_.notifier();
  }
  std::optional<T> essayer_recevoir() {
    std::lock_guard l(m_);
    if (file_.empty()) return std::nullopt;
    T v = std::move(file_.front());
    file_.pop_front();
    prendre_instant();
    return v;
  }
  /// Wakes the receiver without a value (from any thread): a waiting or the
  /// next `recevoir_ou_reveil` returns with none. Wakes asked for before it
  /// returns count as one.
  void reveiller() {
    {
      std::lock_guard l(m_);
      reveil_demande_ = true;
    }
    reveil_.notifier();
  }
  /// How many values were ever sent, and ever taken. With one receiver the
  /// n-th value taken is the n-th sent, so the receiver can tell a value
  /// sent before a moment someone noted `envoyes()` from one sent after.
  std::uint64_t envoyes() {
    std::lock_guard l(m_);
    return envoyes_;
  }
  std::uint64_t recus() {
    std::lock_guard l(m_);
    return recus_;
  }
  /// When the value taken last was sent: a key read from the terminal
  /// carries the moment it was typed, however long it waited to be handled.
  std::chrono::steady_clock::time_point envoi_du_dernier_recu() {
    std::lock_guard l(m_);
    return envoi_dernier_recu_;
  }
  struct Reception {
    std::optional<T> valeur;
    bool ferme = false;  // no value, and none will come
  };
  /// The next value; or none after `reveiller`; or none and `ferme` once the
  /// channel is closed and empty. Values waiting come before a wake.
  awaitable<Reception> recevoir_ou_reveil() {
    for (;;) {
      {
        std::lock_guard l(m_);
        if (!file_.empty()) {
          T v = std::move(file_.front());
          file_.pop_front();
          prendre_instant();
          if (!file_.empty() || ferme_ || reveil_demande_) reveil_.notifier();
          co_return Reception{std::move(v), false};
        }
        if (reveil_demande_) {
          reveil_demande_ = false;
          co_return Reception{};
        }
        if (ferme_) {
          reveil_.notifier();
          co_return Reception{std::nullopt, true};
        }
      }
      if (!co_await reveil_.attendre()) co_return Reception{std::nullopt, true};
    }
  }
  awaitable<std::optional<T>> recevoir() {
    for (;;) {
      {
        std::lock_guard l(m_);
        if (!file_.empty()) {
          T v = std::move(file_.front());
          file_.pop_front();
          prendre_instant();
          if (!file_.empty() || ferme_) reveil_.notifier();
          co_return v;
        }
        if (ferme_) {
          reveil_.notifier();
          co_return std::nullopt;
        }
      }
      if (!co_await reveil_.attendre()) co_return std::nullopt;
    }
  }

 private:
  std::mutex m_;
  std::deque<T> file_;
  bool ferme_ = false;
  bool reveil_demande_ = false;
  std::uint64_t envoyes_ = 0, recus_ = 0;
  std::deque<std::chrono::steady_clock::time_point> envoye_a_;  // beside `file_`
  std::chrono::steady_clock::time_point envoi_dernier_recu_{};
  Notification reveil_;

  void prendre_instant() {
    ++recus_;
    envoi_dernier_recu_ = envoye_a_.front();
    envoye_a_.pop_front();
  }
};

/// Shared state of a one-shot channel.
template <class T>
class UnCoup {
 public:
  explicit UnCoup(Executeur ex) : reveil_(std::move(ex)) {}
  /// False when a value was already sent or the channel closed.
  bool envoyer(T valeur) {
    {
      std::lock_guard l(m_);
      if (fini_) return false;
      valeur_ = std::move(valeur);
      fini_ = true;
    }
    reveil_.notifier();
    return true;
  }
  /// The sender gives up without a value.
  void fermer() {
    {
      std::lock_guard l(m_);
      if (fini_) return;
      fini_ = true;
    }
    reveil_.notifier();
  }
  bool fini() {
    std::lock_guard l(m_);
    return fini_;
  }
  /// The value, or nothing when the sender gave up (or the wait was cancelled).
  awaitable<std::optional<T>> recevoir() {
    for (;;) {
      {
        std::lock_guard l(m_);
        if (fini_) {
          reveil_.notifier();
          co_return std::move(valeur_);
        }
      }
      if (!co_await reveil_.attendre()) co_return std::nullopt;
    }
  }

 private:
  std::mutex m_;
  bool fini_ = false;
  std::optional<T> valeur_;
  Notification reveil_;
};

namespace detail {
struct Vide {};
}  // namespace detail

/// The blocking pool: at most `max` threads, started as work comes and
/// ended after a while without any; work waits in line while all are busy.
/// A plain record so tests can make small ones; `pool_bloquant()` is the
/// runtime's own.
struct PoolBloquant {
  PoolBloquant(std::size_t max_fils, std::chrono::milliseconds inactivite_max)
      : max(max_fils), inactivite(inactivite_max) {}
  const std::size_t max;
  const std::chrono::milliseconds inactivite;  // an idle thread ends after it
  std::mutex m;
  std::condition_variable reveil;
  std::deque<std::function<void()>> file;
  std::size_t fils = 0;     // threads alive
  std::size_t libres = 0;   // of them, waiting for work
};

/// The runtime's pool: 512 threads at most, each ended after 10 s idle.
PoolBloquant& pool_bloquant();

/// Puts `travail` in line. False when it cannot run: no thread of the pool
/// is alive and none can be started (the system refused one).
[[nodiscard]] bool soumettre(PoolBloquant& pool, std::function<void()> travail);

/// Runs blocking work on the blocking pool and resumes the caller on its
/// executor. Dropping the wait does not stop the work, and the runtime
/// counts the work as pending until it ends. An exception thrown by the
/// work is thrown again to the caller; work that cannot start throws
/// `std::system_error` to the caller (an error, never an abort).
///
/// Name the work before awaiting it (`auto travail = [..] {..};
/// co_await en_bloquant(std::move(travail));`): g++ 12 destroys twice a
/// capturing lambda written as a temporary inside `co_await` (seen with
/// AddressSanitizer; wrapping it here does not help, the temporary lives in
/// the caller's frame).
template <class F>
auto en_bloquant(F f, PoolBloquant& pool = pool_bloquant()) -> awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  using V = std::conditional_t<std::is_void_v<R>, detail::Vide, R>;
  using Issue = std::variant<V, std::exception_ptr>;
  auto ex = co_await asio::this_coro::executor;
  auto etat = std::make_shared<UnCoup<Issue>>(ex);
  // The result and the thread's share of the state are handed to the
  // runtime together, so the state (an Asio channel) is always released on
  // the runtime while it exists. Sending from the thread itself let the
  // thread hold the last share after the caller had finished and its
  // runtime had been destroyed (a use after free seen with AddressSanitizer).
  auto suivi = asio::prefer(ex, asio::execution::outstanding_work.tracked);
  auto travail = [suivi, etat, f = std::move(f)]() mutable {
    std::optional<Issue> issue;
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        issue.emplace(std::in_place_index<0>, detail::Vide{});
      } else {
        issue.emplace(std::in_place_index<0>, f());
      }
    } catch (...) {
      issue.emplace(std::in_place_index<1>, std::current_exception());
    }
    asio::post(suivi, [etat = std::move(etat), issue = std::move(*issue)]() mutable { etat->envoyer(std::move(issue)); });
  };
  // A std::function must be copyable; the work may not be.
  auto partage = std::make_shared<decltype(travail)>(std::move(travail));
  if (!soumettre(pool, [partage] { (*partage)(); }))
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "travail en arrière-plan impossible à démarrer");
  auto v = co_await etat->recevoir();
  if (!v) throw asio::system_error(asio::error::operation_aborted);
  if (auto* e = std::get_if<1>(&*v)) std::rethrow_exception(*e);
  if constexpr (!std::is_void_v<R>) co_return std::move(std::get<0>(*v));
}

}  // namespace rt
