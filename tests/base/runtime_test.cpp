#include "base/runtime.hpp"

#include <gtest/gtest.h>

#include "commun/asynchrone.hpp"

#include <atomic>
#include <future>
#include <thread>
#include <csignal>

#include <asio/experimental/awaitable_operators.hpp>

using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

TEST(Runtime, MutexAsyncSerialiseEtSeLibereApresUneCourse) {
  executer([]() -> rt::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    rt::MutexAsync m(ex);
    auto v1 = co_await m.verrouiller();
    // A second lock waits; losing the race against a timer takes nothing.
    auto r = co_await (m.verrouiller() || dormir(20ms));
    EXPECT_EQ(r.index(), 1u);
    v1.liberer();
    // Free again: the lost wait did not keep the lock.
    auto r2 = co_await (m.verrouiller() || dormir(500ms));
    EXPECT_EQ(r2.index(), 0u);
  });
}

TEST(Runtime, MutexAsyncExclutLesTachesConcurrentes) {
  executer([]() -> rt::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto m = std::make_shared<rt::MutexAsync>(ex);
    auto dedans = std::make_shared<std::atomic<int>>(0);
    auto maxi = std::make_shared<std::atomic<int>>(0);
    auto tache = [m, dedans, maxi]() -> rt::awaitable<void> {
      for (int i = 0; i < 20; ++i) {
        auto v = co_await m->verrouiller();
        int n = ++*dedans;
        if (n > *maxi) *maxi = n;
        co_await dormir(1ms);
        --*dedans;
      }
    };
    co_await (tache() && tache() && tache());
    EXPECT_EQ(maxi->load(), 1);
  });
}

TEST(Runtime, CanalIllimiteGardeLOrdreEtSeFerme) {
  executer([]() -> rt::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    rt::CanalIllimite<int> canal(ex);
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(canal.envoyer(i));
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(co_await canal.recevoir(), std::optional<int>(i));
    auto producteur = [&]() -> rt::awaitable<void> {
      co_await dormir(10ms);
      canal.envoyer(7);
      canal.fermer();
    };
    auto consommateur = [&]() -> rt::awaitable<void> {
      EXPECT_EQ(co_await canal.recevoir(), std::optional<int>(7));
      EXPECT_EQ(co_await canal.recevoir(), std::nullopt);
    };
    co_await (producteur() && consommateur());
    EXPECT_FALSE(canal.envoyer(8));
  });
}

// Each value taken carries the moment it was sent, whatever way it was
// taken and however long it waited: two keys sent 60 ms apart and taken
// together later are still 60 ms apart.
TEST(Runtime, CanalIllimiteDonneLInstantDEnvoi) {
  executer([]() -> rt::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    rt::CanalIllimite<int> canal(ex);
    const auto avant = std::chrono::steady_clock::now();
    canal.envoyer(1);
    co_await dormir(60ms);
    const auto milieu = std::chrono::steady_clock::now();
    canal.envoyer(2);
    canal.envoyer(3);
    co_await dormir(30ms);
    EXPECT_EQ(co_await canal.recevoir(), std::optional<int>(1));
    const auto premier = canal.envoi_du_dernier_recu();
    EXPECT_EQ(canal.essayer_recevoir(), std::optional<int>(2));
    const auto deuxieme = canal.envoi_du_dernier_recu();
    auto r = co_await canal.recevoir_ou_reveil();
    EXPECT_EQ(r.valeur, std::optional<int>(3));
    const auto troisieme = canal.envoi_du_dernier_recu();
    EXPECT_GE(premier, avant);
    EXPECT_LE(premier, milieu);
    EXPECT_GE(deuxieme - premier, 60ms);
    EXPECT_GE(troisieme, deuxieme);
    EXPECT_EQ(canal.recus(), 3u);
  });
}

TEST(Runtime, CanalIllimiteReveilleSansValeur) {
  executer([]() -> rt::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    rt::CanalIllimite<int> canal(ex);
    // Values waiting come before a wake; wakes asked twice count once.
    canal.envoyer(1);
    canal.reveiller();
    canal.reveiller();
    canal.envoyer(2);
    auto r = co_await canal.recevoir_ou_reveil();
    EXPECT_EQ(r.valeur, std::optional<int>(1));
    r = co_await canal.recevoir_ou_reveil();
    EXPECT_EQ(r.valeur, std::optional<int>(2));
    r = co_await canal.recevoir_ou_reveil();
    EXPECT_FALSE(r.valeur);
    EXPECT_FALSE(r.ferme);
    // A wake from another thread ends a wait with nothing taken; the value
    // sent after it is there for the next call.
    std::thread autre([&canal] {
      canal.reveiller();
      canal.envoyer(3);
    });
    r = co_await canal.recevoir_ou_reveil();
    autre.join();
    if (r.valeur) {
      // The value came first: the wake is still pending.
      EXPECT_EQ(r.valeur, std::optional<int>(3));
      r = co_await canal.recevoir_ou_reveil();
      EXPECT_FALSE(r.valeur);
      EXPECT_FALSE(r.ferme);
    } else {
      EXPECT_FALSE(r.ferme);
      EXPECT_EQ((co_await canal.recevoir_ou_reveil()).valeur, std::optional<int>(3));
    }
    // Closed and empty: no value, and said so.
    canal.fermer();
    r = co_await canal.recevoir_ou_reveil();
    EXPECT_FALSE(r.valeur);
    EXPECT_TRUE(r.ferme);
  });
}

TEST(Runtime, UnCoupDonneLaValeurOuRienQuandLExpediteurRenonce) {
  executer([]() -> rt::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    rt::UnCoup<std::string> a(ex);
    EXPECT_TRUE(a.envoyer("oui"));
    EXPECT_FALSE(a.envoyer("non"));
    EXPECT_EQ(co_await a.recevoir(), std::optional<std::string>("oui"));
    rt::UnCoup<std::string> b(ex);
    b.fermer();
    EXPECT_EQ(co_await b.recevoir(), std::nullopt);
  });
}

TEST(Runtime, NotificationGardeUnSeulPermis) {
  executer([]() -> rt::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    rt::Notification n(ex);
    n.notifier();
    n.notifier();
    EXPECT_TRUE(co_await n.attendre());
    auto r = co_await (n.attendre() || dormir(20ms));
    EXPECT_EQ(r.index(), 1u);
  });
}

TEST(Runtime, EnBloquantRendLeResultat) {
  executer([]() -> rt::awaitable<void> {
    auto id_appelant = std::this_thread::get_id();
    auto [valeur, id] = co_await rt::en_bloquant([] { return std::make_pair(42, std::this_thread::get_id()); });
    EXPECT_EQ(valeur, 42);
    EXPECT_NE(id, id_appelant);
    co_await rt::en_bloquant([] {});
  });
}

TEST(Runtime, CtrlCReveilleLAttente) {
  executer([]() -> rt::awaitable<void> {
    auto lever = []() -> rt::awaitable<void> {
      co_await dormir(20ms);
      std::raise(SIGINT);
    };
    auto r = co_await ((rt::attendre_ctrl_c() && lever()) || dormir(5000ms));
    EXPECT_EQ(r.index(), 0u);
  });
}

TEST(Runtime, EnBloquantAbandonneRetientLeRuntime) {
  // A wait dropped before its work ends: the runtime still waits for the
  // work and releases its state itself.
  auto fini = std::make_shared<std::atomic<bool>>(false);
  // The work ends only once its wait has been dropped.
  auto lacher = std::make_shared<std::promise<void>>();
  executer([fini, lacher]() -> rt::awaitable<void> {
    auto travail = [fini, libre = lacher->get_future().share()] {
      libre.wait();
      fini->store(true);
    };
    auto r = co_await (rt::en_bloquant(std::move(travail)) || dormir(1ms));
    EXPECT_EQ(r.index(), 1u);
    EXPECT_FALSE(fini->load());
    lacher->set_value();
  });
  EXPECT_TRUE(fini->load());
}

TEST(Runtime, EnBloquantGardeLesCapturesDuTravail) {
  executer([]() -> rt::awaitable<void> {
    std::string texte(100, 'x');
    for (int i = 0; i < 3; ++i) {
      auto travail = [texte, v = std::vector<int>(10, 1)] { return texte.size() + v.size(); };
      EXPECT_EQ(co_await rt::en_bloquant(std::move(travail)), 110u);
    }
  });
}

TEST(Runtime, EnBloquantRendLExceptionDuTravailALAppelant) {
  executer([]() -> rt::awaitable<void> {
    auto travail = []() -> int { throw std::runtime_error("panne du travail"); };
    try {
      co_await rt::en_bloquant(std::move(travail));
      ADD_FAILURE() << "no exception reached the caller";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "panne du travail");
    }
  });
}

namespace {

/// Waits until every thread of a test's pool has ended, so it can go.
bool pool_vide(rt::PoolBloquant& pool) {
  for (auto fin = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < fin;) {
    {
      std::lock_guard l(pool.m);
      if (pool.fils == 0) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

}  // namespace

TEST(Runtime, LePoolBloquantBorneSesFilsEtFaitAttendreLeReste) {
  rt::PoolBloquant pool(2, 20ms);
  std::atomic<int> en_cours{0}, max_vu{0}, finis{0};
  executer([&]() -> rt::awaitable<void> {
    auto un = [&]() -> rt::awaitable<void> {
      auto travail = [&] {
        const int n = ++en_cours;
        for (int m = max_vu.load(); n > m && !max_vu.compare_exchange_weak(m, n);) {
        }
        std::this_thread::sleep_for(20ms);
        --en_cours;
        ++finis;
      };
      co_await rt::en_bloquant(std::move(travail), pool);
    };
    co_await (un() && un() && un() && un() && un() && un());
  });
  EXPECT_EQ(finis.load(), 6);
  EXPECT_EQ(max_vu.load(), 2) << "more threads than the bound, or no parallelism at all";
  // Idle threads end by themselves.
  EXPECT_TRUE(pool_vide(pool));
}

TEST(Runtime, UnTravailQuiNePeutDemarrerEstUneErreur) {
  // No thread can be started (the system's refusal, here a bound of 0): the
  // caller gets an exception it can handle, the process goes on.
  rt::PoolBloquant pool(0, 20ms);
  executer([&]() -> rt::awaitable<void> {
    bool lance = false;
    auto travail = [&lance] { lance = true; };
    try {
      co_await rt::en_bloquant(std::move(travail), pool);
      ADD_FAILURE() << "the work was said to have run";
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find("impossible à démarrer"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(lance);
  });
  std::lock_guard l(pool.m);
  EXPECT_TRUE(pool.file.empty()) << "the refused work stayed in line";
}
