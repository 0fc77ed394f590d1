// Child processes on POSIX: started with posix_spawn in a process group of
// their own, their pipes read through Asio, their exit learnt from a pidfd.
#include "platform/platform.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there: both
// sides end in the global operators.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace plateforme {

namespace {

using asio::posix::stream_descriptor;
using namespace asio::experimental::awaitable_operators;

// Pipe reads go through one fixed buffer per stream: memory stays flat
// whatever the child writes.
constexpr std::size_t taille_lecture = 64 * 1024;

std::string texte_systeme(int numero) { return std::system_category().message(numero); }

/// A descriptor closed when its owner goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      fermer();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { fermer(); }
  int get() const { return fd_; }
  int liberer() { return std::exchange(fd_, -1); }
  void fermer() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

struct Tube {
  Fd lecture;
  Fd ecriture;
};

/// Moves a descriptor above the three standard numbers: when our own
/// standard streams are closed, a pipe could get one of them and be
/// overwritten by another stream's redirection in the child.
Resultat<Fd> hors_standard(int fd) {
  Fd f(fd);
  if (fd > STDERR_FILENO) return f;
  int copie = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (copie < 0) return echec(texte_systeme(errno));
  return Fd(copie);
}

Resultat<Tube> ouvrir_tube() {
  int f[2];
  // Close-on-exec: a process started meanwhile by another thread must not
  // inherit our end, or we would never see the end of the stream.
  if (::pipe2(f, O_CLOEXEC) != 0) return echec(texte_systeme(errno));
  auto lecture = hors_standard(f[0]);
  auto ecriture = hors_standard(f[1]);
  if (!lecture) return std::move(lecture).erreur();
  if (!ecriture) return std::move(ecriture).erreur();
  return Tube{std::move(*lecture), std::move(*ecriture)};
}

struct Lance {
  pid_t pid = -1;
  Fd entree;  // our ends of the pipes, when the stream is one
  Fd sortie;
  Fd erreur;
};

class ActionsSpawn {
 public:
  ActionsSpawn() { ::posix_spawn_file_actions_init(&a_); }
  ~ActionsSpawn() { ::posix_spawn_file_actions_destroy(&a_); }
  ActionsSpawn(const ActionsSpawn&) = delete;
  ActionsSpawn& operator=(const ActionsSpawn&) = delete;
  posix_spawn_file_actions_t* get() { return &a_; }

 private:
  posix_spawn_file_actions_t a_;
};

class AttributsSpawn {
 public:
  AttributsSpawn() { ::posix_spawnattr_init(&a_); }
  ~AttributsSpawn() { ::posix_spawnattr_destroy(&a_); }
  AttributsSpawn(const AttributsSpawn&) = delete;
  AttributsSpawn& operator=(const AttributsSpawn&) = delete;
  posix_spawnattr_t* get() { return &a_; }

 private:
  posix_spawnattr_t a_;
};

Resultat<Lance> lancer(const Commande& c) {
  ActionsSpawn actions;
  AttributsSpawn attributs;
  Lance lance;
  Fd bouts_enfant[3];  // closed here once the child holds its copies

  auto prevoir = [&](Es es, int cible, Fd& bout_parent, Fd& bout_enfant) -> Resultat<void> {
    int e = 0;
    switch (es) {
      case Es::Nul:
        e = ::posix_spawn_file_actions_addopen(actions.get(), cible, "/dev/null",
                                               cible == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        break;
      case Es::Tube: {
        auto t = ouvrir_tube();
        if (!t) return std::move(t).erreur();
        bout_enfant = std::move(cible == STDIN_FILENO ? t->lecture : t->ecriture);
        bout_parent = std::move(cible == STDIN_FILENO ? t->ecriture : t->lecture);
        e = ::posix_spawn_file_actions_adddup2(actions.get(), bout_enfant.get(), cible);
        break;
      }
      case Es::Herite:
        break;
    }
    if (e != 0) return echec(texte_systeme(e));
    return {};
  };
  if (auto r = prevoir(c.entree, STDIN_FILENO, lance.entree, bouts_enfant[0]); !r) return std::move(r).erreur();
  if (auto r = prevoir(c.sortie, STDOUT_FILENO, lance.sortie, bouts_enfant[1]); !r) return std::move(r).erreur();
  if (auto r = prevoir(c.erreur, STDERR_FILENO, lance.erreur, bouts_enfant[2]); !r) return std::move(r).erreur();
  // Whatever else is open here (ours, a library's, or inherited from our own
  // parent without close-on-exec) stays out of the child.
  if (int e = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1))
    return echec(texte_systeme(e));
  if (c.dossier) {
    if (int e = ::posix_spawn_file_actions_addchdir_np(actions.get(), c.dossier->c_str()))
      return echec(texte_systeme(e));
  }

  // A session of its own (hence a group of its own, numbered as the child),
  // so that the child and everything it starts can be ended together, the
  // terminal's Ctrl-C reaches us, not them, and no child can open the
  // terminal (/dev/tty) and take the keys the interface is reading.
  // SIGPIPE goes back to its default: ignored here (by us or a library), it
  // would survive exec and make every `producer | head` end in write errors.
  sigset_t masque;
  sigemptyset(&masque);
  sigset_t defaut;
  sigemptyset(&defaut);
  sigaddset(&defaut, SIGPIPE);
  ::posix_spawnattr_setflags(attributs.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setsigmask(attributs.get(), &masque);
  ::posix_spawnattr_setsigdefault(attributs.get(), &defaut);

  std::vector<char*> argv;
  argv.reserve(c.arguments.size() + 2);
  argv.push_back(const_cast<char*>(c.programme.c_str()));
  for (const auto& a : c.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // posix_spawnp searches PATH like a shell would and reports the failure of
  // chdir or exec as its own result.
  if (int e = ::posix_spawnp(&lance.pid, c.programme.c_str(), actions.get(), attributs.get(), argv.data(), environ))
    return echec(texte_systeme(e));
  return lance;
}

/// Ends the child (and, with `groupe`, every process of its group). Only
/// called while the child is not yet reaped, so its number still names it
/// and its group.
void terminer(pid_t pid, bool groupe) {
  if (groupe) ::kill(-pid, SIGKILL);
  // The child may have left its group; it is ours either way.
  ::kill(pid, SIGKILL);
}

std::optional<int> recolter_sans_attendre(pid_t pid) {
  int statut = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &statut, WNOHANG);
    if (r == pid) return statut;
    if (r < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

/// The started child until it is reaped. When the operation is dropped
/// before that, the child (its group, for the command tool) is killed and a
/// thread of its own reaps it: the runtime's workers never wait in waitpid,
/// and the reaping does not depend on the executor still running.
struct Enfant {
  pid_t pid = -1;
  bool groupe = true;
  bool recolte = false;

  Enfant(pid_t p, bool g) : pid(p), groupe(g) {}
  Enfant(const Enfant&) = delete;
  Enfant& operator=(const Enfant&) = delete;
  ~Enfant() {
    if (recolte || pid <= 0) return;
    terminer(pid, groupe);
    auto recolter = [p = pid] {
      int statut = 0;
      while (::waitpid(p, &statut, 0) < 0 && errno == EINTR) {
      }
    };
    try {
      std::thread(recolter).detach();
    } catch (...) {
      // No thread to spare: the child is already killed, so this wait is short.
      recolter();
    }
  }
};

/// Learns of the child's exit without reaping it (the group number stays
/// reserved until we reap). A pidfd becomes readable at the exit; where
/// the system has none, the child is looked at on a short timer instead.
asio::awaitable<void> attendre_sortie(pid_t pid, stream_descriptor* pidfd) {
  if (pidfd != nullptr) {
    co_await pidfd->async_wait(stream_descriptor::wait_read, asio::use_awaitable);
    co_return;
  }
  asio::steady_timer minuteur(co_await asio::this_coro::executor);
  auto pas = std::chrono::milliseconds(1);
  for (;;) {
    siginfo_t info{};
    int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid) co_return;
    if (r < 0 && errno != EINTR) co_return;  // nothing to wait for
    minuteur.expires_after(pas);
    co_await minuteur.async_wait(asio::use_awaitable);
    pas = std::min(pas * 2, std::chrono::milliseconds(50));
  }
}

/// Reads a stream to its end, keeping its first `limite` bytes and counting
/// them all. A read failure closes our end, so that a child still writing is
/// not left blocked on a full pipe.
asio::awaitable<void> lire_flux(stream_descriptor* d, std::string* garde, std::uint64_t* total, std::size_t limite,
                                const std::function<void(std::string_view)>* suivi, asio::error_code* panne) {
  if (d == nullptr) co_return;
  std::vector<char> tampon(taille_lecture);
  for (;;) {
    auto [ec, n] = co_await d->async_read_some(asio::buffer(tampon), asio::experimental::as_tuple(asio::use_awaitable));
    *total += n;
    if (*suivi && n > 0) (*suivi)(std::string_view(tampon.data(), n));
    if (garde->size() < limite) garde->append(tampon.data(), std::min(n, limite - garde->size()));
    if (!ec) continue;
    if (ec == asio::error::eof) co_return;
    // A cancelled read is the operation being dropped or timed out, not a
    // broken stream: it must end this coroutine, not be reported.
    if (ec == asio::error::operation_aborted) throw asio::system_error(ec);
    *panne = ec;
    asio::error_code ignore;
    d->close(ignore);
    co_return;
  }
}

/// write(2) on a pipe whose reader left raises SIGPIPE, which would end the
/// whole program; we run no handler for it, so the signal is held back on
/// this thread for the one call and taken off if the write raised it.
ssize_t ecrire_sans_sigpipe(int fd, const char* p, std::size_t n) {
  sigset_t seul;
  sigemptyset(&seul);
  sigaddset(&seul, SIGPIPE);
  sigset_t ancien;
  ::pthread_sigmask(SIG_BLOCK, &seul, &ancien);
  sigset_t en_attente;
  sigemptyset(&en_attente);
  ::sigpending(&en_attente);
  bool deja = sigismember(&en_attente, SIGPIPE) == 1;
  ssize_t r = ::write(fd, p, n);
  int erreur = errno;
  if (r < 0 && erreur == EPIPE && !deja) {
    timespec zero{};
    while (::sigtimedwait(&seul, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &ancien, nullptr);
  errno = erreur;
  return r;
}

/// Writes the input text, then closes the pipe so the child sees its end.
/// A child that closes its input early simply does not get the rest.
asio::awaitable<void> ecrire_entree(stream_descriptor* d, const std::string* texte) {
  if (d == nullptr) co_return;
  asio::error_code ignore;
  d->non_blocking(true, ignore);
  std::size_t fait = 0;
  while (fait < texte->size()) {
    std::size_t morceau = std::min(texte->size() - fait, taille_lecture);
    ssize_t n = ecrire_sans_sigpipe(d->native_handle(), texte->data() + fait, morceau);
    if (n > 0) {
      fait += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      co_await d->async_wait(stream_descriptor::wait_write, asio::use_awaitable);
    } else {
      break;  // EPIPE: the child will read no more
    }
  }
  d->close(ignore);
}

asio::awaitable<void> dormir(std::chrono::milliseconds duree) {
  asio::steady_timer minuteur(co_await asio::this_coro::executor, duree);
  co_await minuteur.async_wait(asio::use_awaitable);
}

void lire_statut(int statut, IssueProcessus& issue) {
  if (WIFEXITED(statut)) {
    issue.code = static_cast<std::int32_t>(WEXITSTATUS(statut));
  } else if (WIFSIGNALED(statut)) {
    issue.signal = WTERMSIG(statut);
  }
}

/// `groupe`: whether ending the child early (time limit, drop) also ends the
/// processes it started.
asio::awaitable<Resultat<IssueProcessus>> executer(Commande commande, OptionsProcessus options, bool groupe) {
  auto ex = co_await asio::this_coro::executor;
  auto lance = lancer(commande);
  if (!lance) co_return std::move(lance).erreur();
  Enfant enfant(lance->pid, groupe);

  std::optional<stream_descriptor> entree, sortie, erreur, pidfd;
  if (lance->entree.get() >= 0) entree.emplace(ex, lance->entree.liberer());
  if (lance->sortie.get() >= 0) sortie.emplace(ex, lance->sortie.liberer());
  if (lance->erreur.get() >= 0) erreur.emplace(ex, lance->erreur.liberer());
  // pidfd_open gives a close-on-exec descriptor. Without it (old kernel, a
  // filter refusing the call), attendre_sortie falls back on a timer.
  if (long fd = ::syscall(SYS_pidfd_open, lance->pid, 0); fd >= 0) pidfd.emplace(ex, static_cast<int>(fd));

  auto ptr = [](std::optional<stream_descriptor>& d) { return d ? &*d : nullptr; };
  IssueProcessus issue;
  asio::error_code panne_sortie, panne_erreur;
  auto tout = [&]() {
    // Exit and the end of both pipes together: a child that exits while a
    // process it started still writes to our pipe is not done.
    return lire_flux(ptr(sortie), &issue.sortie, &issue.octets_sortie, options.limite_capture, &options.suivi_sortie,
                     &panne_sortie) &&
           lire_flux(ptr(erreur), &issue.erreur, &issue.octets_erreur, options.limite_capture, &options.suivi_erreur,
                     &panne_erreur) &&
           ecrire_entree(ptr(entree), &commande.texte_entree) && attendre_sortie(lance->pid, ptr(pidfd));
  };
  if (options.delai) {
    auto r = co_await (tout() || dormir(*options.delai));
    issue.delai_depasse = r.index() == 1;
  } else {
    co_await tout();
  }

  if (issue.delai_depasse || panne_sortie || panne_erreur) {
    terminer(lance->pid, groupe);
    // Stop reading: a process left holding a pipe must not keep us here.
    asio::error_code ignore;
    if (sortie) sortie->close(ignore);
    if (erreur) erreur->close(ignore);
    if (entree) entree->close(ignore);
    co_await attendre_sortie(lance->pid, ptr(pidfd));
  }
  if (auto statut = recolter_sans_attendre(lance->pid)) {
    enfant.recolte = true;
    lire_statut(*statut, issue);
  }
  if (panne_sortie) co_return echec(panne_sortie.message());
  if (panne_erreur) co_return echec(panne_erreur.message());
  co_return issue;
}

bool commence_sans_casse(std::string_view texte, std::string_view prefixe) {
  if (texte.size() < prefixe.size()) return false;
  for (std::size_t i = 0; i < prefixe.size(); ++i) {
    char c = texte[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefixe[i]) return false;
  }
  return true;
}

}  // namespace

asio::awaitable<Resultat<IssueProcessus>> executer_processus(Commande commande, OptionsProcessus options) {
  return executer(std::move(commande), std::move(options), true);
}

asio::awaitable<bool> ouvrir_url(std::string url) {
  // Anything else could be a local file, a script address or an option of
  // the opener.
  if (!commence_sans_casse(url, "http://") && !commence_sans_casse(url, "https://")) co_return false;
  Commande c;
  c.programme = "xdg-open";
  c.arguments = {std::move(url)};
  OptionsProcessus options;
  options.delai = std::chrono::seconds(10);
  // Without a desktop session xdg-open runs the browser it starts in the
  // foreground and waits for it: past the bound only the opener is ended,
  // never the browser it has just opened.
  auto r = co_await executer(std::move(c), options, false);
  co_return r.ok() && !r->delai_depasse && r->code == 0;
}

}  // namespace plateforme
