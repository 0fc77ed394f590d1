// POSIX side of the restore registry: sigaction for the signals that end
// the process, write(2) for the restoring bytes.
#include "platform/restauration.hpp"

#include "platform/platform.hpp"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace plateforme {

namespace {

void sur_signal_fin(int signal) {
  const int sauve = errno;
  // Other threads go on until the signal is raised again below: what they
  // would write now must not land after the restores.
  arreter_ecritures();
  executer_restaurations();
  // Let the signal do what it would have done without us: default action,
  // unblocked, raised again on this thread.
  struct sigaction defaut {};
  defaut.sa_handler = SIG_DFL;
  sigemptyset(&defaut.sa_mask);
  ::sigaction(signal, &defaut, nullptr);
  sigset_t masque;
  sigemptyset(&masque);
  sigaddset(&masque, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &masque, nullptr);
  ::raise(signal);
  errno = sauve;
}

constexpr int kSignauxFin[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

}  // namespace

void ecrire_restauration(std::string_view octets) noexcept {
  const int sauve = errno;
  while (!octets.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, octets.data(), octets.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking terminal that is full: the restore must still land
      // (poll is safe in a signal handler; a second's wait at most).
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&p, 1, 1000) > 0) continue;
      break;
    }
    if (n <= 0) break;
    octets.remove_prefix(static_cast<std::size_t>(n));
  }
  errno = sauve;
}

void installer_signaux_fin() {
  for (int signal : kSignauxFin) {
    struct sigaction actuelle {};
    if (::sigaction(signal, nullptr, &actuelle) != 0) continue;
    // Ignored from the start: keep it so. Someone else's handler (an Asio
    // signal_set at work): it decides. Ours already: nothing to do.
    if ((actuelle.sa_flags & SA_SIGINFO) != 0 || actuelle.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = sur_signal_fin;
    sigemptyset(&action.sa_mask);
    // The other ending signals wait while the restore runs.
    for (int autre : kSignauxFin) sigaddset(&action.sa_mask, autre);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace plateforme
