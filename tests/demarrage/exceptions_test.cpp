// An exception that escapes: from `principal`, from a handler on a worker
// thread, from a thread of its own. Each case runs in a forked child whose
// standard error is a pipe; the process must end with the one red error
// line and status 1, never an abort ("terminate called", status 134).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/runtime.hpp"
#include "demarrage/demarrage.hpp"
#include "local/console.hpp"
#include "platform/restauration.hpp"

namespace {

struct Issue {
  std::string erreur;
  int statut = 0;
};

Issue dans_un_enfant(const std::function<void()>& corps) {
  int tube[2];
  if (::pipe(tube) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(tube[1], STDERR_FILENO);
    ::close(tube[0]);
    ::close(tube[1]);
    std::set_terminate([] { terminer_sur_exception(std::current_exception()); });
    corps();
    ::_exit(0);
  }
  ::close(tube[1]);
  Issue issue;
  char bloc[256];
  for (ssize_t n; (n = ::read(tube[0], bloc, sizeof bloc)) > 0;) issue.erreur.append(bloc, static_cast<std::size_t>(n));
  ::close(tube[0]);
  ::waitpid(pid, &issue.statut, 0);
  return issue;
}

rt::awaitable<void> attendre_bref() {
  asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
  co_await t.async_wait(asio::use_awaitable);
}

rt::awaitable<void> attendre_longtemps() {
  asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::seconds(60));
  co_await t.async_wait(asio::use_awaitable);
}

rt::awaitable<void> lever() {
  co_await attendre_bref();
  throw std::runtime_error("panne de test");
}

}  // namespace

TEST(Exceptions, UneExceptionQuiSEchappeDonneLaLigneRougeEtLeStatutUn) {
  struct Cas {
    std::string nom;
    std::function<void()> corps;
  };
  const Cas cas[] = {
      {"de principal", [] { rt::executer_runtime(lever, terminer_sur_exception); }},
      {"d'un gestionnaire",
       [] {
         rt::executer_runtime(
             []() -> rt::awaitable<void> {
               asio::post(co_await asio::this_coro::executor, [] { throw std::runtime_error("panne de test"); });
               co_await attendre_longtemps();
             },
             terminer_sur_exception);
       }},
      {"d'un fil à part",
       [] {
         std::thread([] { throw std::runtime_error("panne de test"); }).detach();
         std::this_thread::sleep_for(std::chrono::seconds(60));
       }},
  };
  for (const auto& c : cas) {
    auto issue = dans_un_enfant(c.corps);
    ASSERT_TRUE(WIFEXITED(issue.statut)) << c.nom << " : ended by signal " << WTERMSIG(issue.statut) << "\n" << issue.erreur;
    EXPECT_EQ(WEXITSTATUS(issue.statut), 1) << c.nom;
    EXPECT_EQ(issue.erreur, "\x1b[31mErreur : erreur interne : panne de test\x1b[0m\n") << c.nom;
  }
}

// The full-screen interface registers its way back to the main screen; the
// fatal line must come after it, or it is written on the alternate screen
// and vanishes with it. Standard output and error share the pipe here, as
// they share the terminal.
TEST(Exceptions, LaLigneFataleSuitLaRestaurationDuTerminal) {
  auto issue = dans_un_enfant([] {
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ecrire_sortie_standard("avant\n");
    (void)plateforme::enregistrer_sequence_restauration("\x1b[?1049l\x1b[?25h");
    rt::executer_runtime(lever, terminer_sur_exception);
  });
  ASSERT_TRUE(WIFEXITED(issue.statut)) << issue.erreur;
  EXPECT_EQ(WEXITSTATUS(issue.statut), 1);
  EXPECT_EQ(issue.erreur, "avant\n\x1b[?1049l\x1b[?25h\x1b[31mErreur : erreur interne : panne de test\x1b[0m\n");
}
