// POSIX terminal layer: termios raw mode, escape sequences for the terminal
// modes, and the reader: standard input and a self-pipe fed by SIGWINCH
// for resizes, watched by the reader's own executor (or, for input epoll
// refuses, polled by a blocking thread with a wake pipe to stop it).
#include "platform/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/platform.hpp"
#include "platform/restauration.hpp"
#include "platform/terminal_commun.hpp"

namespace plateforme {

namespace {

Echec erreur_systeme(const char* quoi) { return echec(std::string(quoi) + " : " + std::strerror(errno)); }

// ---- Raw mode ----

std::mutex verrou_mode;
bool mode_brut = false;
termios reglages_sauves{};
// Registered while raw mode is on: a signal or an exit that ends the process
// puts the user's settings back.
JetonRestauration jeton_brut;

void remettre_reglages(void*) noexcept { ::tcsetattr(STDIN_FILENO, TCSANOW, &reglages_sauves); }

// ---- Resizes ----

// SIGWINCH writes one byte here; the reader thread watches the read end.
// Made once for the process; the handler stays installed (the default
// action of SIGWINCH is to ignore it, so nothing else depends on it).
int tube_taille[2] = {-1, -1};
std::once_flag taille_preparee;
bool taille_ok = false;

void sur_sigwinch(int) {
  int sauve = errno;
  char c = 0;
  // A full pipe already holds a pending resize: losing this byte is fine.
  [[maybe_unused]] auto n = ::write(tube_taille[1], &c, 1);
  errno = sauve;
}

bool preparer_signal_taille() {
  std::call_once(taille_preparee, [] {
    if (::pipe2(tube_taille, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = sur_sigwinch;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    taille_ok = ::sigaction(SIGWINCH, &action, nullptr) == 0;
  });
  return taille_ok;
}

void vider(int fd) {
  char poubelle[64];
  while (::read(fd, poubelle, sizeof poubelle) > 0) {
  }
}

}  // namespace

Resultat<void> activer_mode_brut() {
  std::lock_guard l(verrou_mode);
  if (mode_brut) return {};
  termios avant;
  if (::tcgetattr(STDIN_FILENO, &avant) != 0) return erreur_systeme("mode brut impossible");
  termios brut = avant;
  // No line editing, no echo, no signal keys (Ctrl-C and Ctrl-Z are keys),
  // no flow control (Ctrl-S, Ctrl-Q), no CR/LF translation of input, 8 bits.
  brut.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  brut.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  brut.c_cflag &= ~(CSIZE | PARENB);
  brut.c_cflag |= CS8;
  brut.c_cc[VMIN] = 1;
  brut.c_cc[VTIME] = 0;
  // c_oflag is left alone: OPOST|ONLCR keep "\n" printing as CR LF, so
  // lines written while raw mode is on still start at column 0.
  // TCSANOW, not TCSAFLUSH: flushing would drop the keys typed just before.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &brut) != 0) return erreur_systeme("mode brut impossible");
  reglages_sauves = avant;
  mode_brut = true;
  // A full table leaves raw mode without its restore on a signal: the
  // normal paths still restore it.
  if (auto j = enregistrer_restauration(remettre_reglages, nullptr)) jeton_brut = *j;
  return {};
}

Resultat<void> desactiver_mode_brut() {
  std::lock_guard l(verrou_mode);
  if (!mode_brut) return {};
  // TCSANOW again: keys typed meanwhile stay for whoever reads next.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &reglages_sauves) != 0)
    return erreur_systeme("retour du mode normal impossible");
  mode_brut = false;
  retirer_restauration(std::exchange(jeton_brut, {}));
  return {};
}

bool mode_brut_actif() {
  std::lock_guard l(verrou_mode);
  return mode_brut;
}

// Bracketed paste (xterm mode 2004).
Resultat<void> activer_collage_crochets() { return ecrire_terminal("\x1b[?2004h"); }
Resultat<void> desactiver_collage_crochets() { return ecrire_terminal("\x1b[?2004l"); }

// Mouse: 1000 presses and releases (wheel included), 1002 drags, 1006 the
// SGR encoding (no 223-column limit). Mode 1003 (every pointer move) is left
// off: nothing uses moves without a button, and each one would cost a redraw.
Resultat<void> activer_capture_souris() { return ecrire_terminal("\x1b[?1000h\x1b[?1002h\x1b[?1006h"); }
Resultat<void> desactiver_capture_souris() { return ecrire_terminal("\x1b[?1006l\x1b[?1002l\x1b[?1000l"); }

// ---- Reader ----

// Standard input is watched by the reader's own io_context (epoll), so a
// coroutine on that context gets a key on the thread that read it. Input
// that epoll refuses (a regular file, /dev/null) is read by a blocking
// thread of its own, as a pipe would be waited on with poll.
struct LecteurTerminal::Etat {
  std::shared_ptr<CanalEvenements> canal;
  asio::io_context contexte{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> travail;
  std::thread fil;  // runs `contexte`

  // Reading through the context.
  std::optional<asio::posix::stream_descriptor> entree, taille;
  std::optional<asio::steady_timer> delai;
  std::string tampon;  // bytes of a sequence not complete yet
  bool pause_vue = false;
  bool fini = false;  // end of input, or nobody listens any more

  // Reading by a blocking thread.
  int reveil[2] = {-1, -1};  // the stop request wakes poll through this pipe
  std::atomic<bool> arret{false};
  std::thread fil_bloquant;

  ~Etat() {
    // Descriptors and timer go before the context they are registered with.
    entree.reset();
    taille.reset();
    delai.reset();
    for (int fd : reveil)
      if (fd >= 0) ::close(fd);
  }
};

namespace {

/// False when nobody listens any more (the channel was closed).
bool envoyer(CanalEvenements& canal, std::vector<EvenementTerminal>& evenements) {
  for (auto& e : evenements)
    if (!canal.envoyer(std::move(e))) return false;
  return true;
}

void envoyer_taille(CanalEvenements& canal) {
  if (auto t = taille_terminal()) {
    Redimensionnement r{static_cast<std::uint16_t>(t->colonnes), static_cast<std::uint16_t>(t->lignes)};
    (void)canal.envoyer(r);
  }
}

void lire_en_boucle(LecteurTerminal::Etat& etat) {
  CanalEvenements& canal = *etat.canal;
  const bool avec_taille = tube_taille[0] >= 0 && taille_ok;
  if (avec_taille) vider(tube_taille[0]);  // resizes from before we started

  std::string tampon;  // bytes of a sequence not complete yet
  bool pause_vue = false;
  char bloc[1 << 16];
  for (;;) {
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0},
                     {etat.reveil[0], POLLIN, 0},
                     {avec_taille ? tube_taille[0] : -1, POLLIN, 0}};
    // While bytes wait, a quiet moment decides (a lone Esc, a cut sequence);
    // once decided, only an unfinished paste can remain: wait for its end.
    int delai = !tampon.empty() && !pause_vue ? static_cast<int>(kDelaiEchapSeul.count()) : -1;
    int pret = ::poll(fds, 3, delai);
    if (pret < 0) {
      if (errno == EINTR) continue;
      canal.fermer();
      return;
    }
    if (etat.arret.load() || (fds[1].revents & POLLIN)) return;

    if (fds[2].revents & POLLIN) {
      vider(tube_taille[0]);
      envoyer_taille(canal);
    }

    if (pret == 0) {
      Decodage d = decoder_evenements(tampon, true);
      tampon.erase(0, d.consommes);
      pause_vue = true;
      if (!envoyer(canal, d.evenements)) return;
      continue;
    }

    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      ssize_t n = (fds[0].revents & POLLNVAL) ? -1 : ::read(STDIN_FILENO, bloc, sizeof bloc);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // End of input: what is left is all there will be.
        Decodage d = decoder_evenements(tampon, true);
        envoyer(canal, d.evenements);
        canal.fermer();
        return;
      }
      tampon.append(bloc, static_cast<std::size_t>(n));
      pause_vue = false;
      Decodage d = decoder_evenements(tampon, false);
      tampon.erase(0, d.consommes);
      if (!envoyer(canal, d.evenements)) return;
    }
  }
}

// ---- Reading through the context (all on its thread) ----

void decider_pause(LecteurTerminal::Etat& e);

/// Reads what standard input holds right now, without waiting: poll says
/// first, so the read never blocks and the terminal's file flags (shared
/// with the shell) are left alone. Decodes and sends it; at the end of
/// input sends what is left and closes the channel.
void lire_ce_qui_attend(LecteurTerminal::Etat& e) {
  char bloc[1 << 16];
  while (!e.fini) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int pret = ::poll(&p, 1, 0);
    if (pret < 0 && errno == EINTR) continue;
    if (pret == 0) return;
    ssize_t n = pret < 0 || (p.revents & POLLNVAL) ? -1 : ::read(STDIN_FILENO, bloc, sizeof bloc);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // End of input: what is left is all there will be.
      Decodage d = decoder_evenements(e.tampon, true);
      e.tampon.clear();
      envoyer(*e.canal, d.evenements);
      e.canal->fermer();
      e.fini = true;
      return;
    }
    e.tampon.append(bloc, static_cast<std::size_t>(n));
    e.pause_vue = false;
    Decodage d = decoder_evenements(e.tampon, false);
    e.tampon.erase(0, d.consommes);
    if (!envoyer(*e.canal, d.evenements)) e.fini = true;
    if (static_cast<std::size_t>(n) < sizeof bloc) break;
  }
  // While bytes wait, a quiet moment decides (a lone Esc, a cut sequence);
  // once decided, only an unfinished paste can remain: wait for its end.
  if (!e.fini && !e.tampon.empty() && !e.pause_vue) {
    e.delai->expires_after(kDelaiEchapSeul);
    e.delai->async_wait([&e](asio::error_code ec) {
      if (!ec) decider_pause(e);
    });
  }
}

void decider_pause(LecteurTerminal::Etat& e) {
  if (e.fini || e.tampon.empty()) return;
  Decodage d = decoder_evenements(e.tampon, true);
  e.tampon.erase(0, d.consommes);
  e.pause_vue = true;
  if (!envoyer(*e.canal, d.evenements)) e.fini = true;
}

void attendre_entree(LecteurTerminal::Etat& e) {
  e.entree->async_wait(asio::posix::stream_descriptor::wait_read, [&e](asio::error_code ec) {
    if (ec) return;  // stopped
    lire_ce_qui_attend(e);
    if (!e.fini) attendre_entree(e);
  });
}

void attendre_taille(LecteurTerminal::Etat& e) {
  e.taille->async_wait(asio::posix::stream_descriptor::wait_read, [&e](asio::error_code ec) {
    if (ec || e.fini) return;
    vider(tube_taille[0]);
    envoyer_taille(*e.canal);
    attendre_taille(e);
  });
}

/// Standard input registered with the context; false for input the
/// context cannot wait on (a regular file, /dev/null: epoll refuses them,
/// and the context would then report every wait as unsupported).
bool lire_par_contexte(LecteurTerminal::Etat& e) {
  struct stat infos {};
  if (::fstat(STDIN_FILENO, &infos) != 0) return false;
  if (!::isatty(STDIN_FILENO) && !S_ISFIFO(infos.st_mode) && !S_ISSOCK(infos.st_mode)) return false;
  const int copie = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (copie < 0) return false;
  asio::error_code ec;
  e.entree.emplace(e.contexte);
  e.entree->assign(copie, ec);
  if (ec) {
    ::close(copie);
    e.entree.reset();
    return false;
  }
  e.delai.emplace(e.contexte);
  if (tube_taille[0] >= 0 && taille_ok) {
    vider(tube_taille[0]);  // resizes from before we started
    if (const int t = ::fcntl(tube_taille[0], F_DUPFD_CLOEXEC, 0); t >= 0) {
      e.taille.emplace(e.contexte);
      e.taille->assign(t, ec);
      if (ec) {
        ::close(t);
        e.taille.reset();
      }
    }
  }
  asio::post(e.contexte, [&e] {
    attendre_entree(e);
    if (e.taille) attendre_taille(e);
  });
  return true;
}

}  // namespace

Resultat<LecteurTerminal> LecteurTerminal::demarrer(std::shared_ptr<CanalEvenements> canal) {
  auto etat = std::make_unique<Etat>();
  etat->canal = std::move(canal);
  // Without the resize signal the reader still reads keys.
  preparer_signal_taille();
  Etat* e = etat.get();
  const bool par_contexte = lire_par_contexte(*e);
  if (!par_contexte && ::pipe2(etat->reveil, O_CLOEXEC | O_NONBLOCK) != 0)
    return erreur_systeme("lecture du terminal impossible");
  etat->travail.emplace(etat->contexte.get_executor());
  try {
    etat->fil = std::thread([e] { e->contexte.run(); });
    if (!par_contexte) etat->fil_bloquant = std::thread([e] { lire_en_boucle(*e); });
  } catch (const std::system_error& ex) {
    if (etat->fil.joinable()) {
      etat->contexte.stop();
      etat->fil.join();
    }
    return echec(std::string("lecture du terminal impossible : ") + ex.what());
  }
  return LecteurTerminal(std::move(etat));
}

LecteurTerminal::LecteurTerminal(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
LecteurTerminal::LecteurTerminal(LecteurTerminal&&) noexcept = default;
LecteurTerminal& LecteurTerminal::operator=(LecteurTerminal&& autre) noexcept {
  if (this != &autre) {
    arreter();
    etat_ = std::move(autre.etat_);
  }
  return *this;
}
LecteurTerminal::~LecteurTerminal() { arreter(); }

void LecteurTerminal::arreter() {
  if (!etat_) return;
  if (etat_->fil_bloquant.joinable()) {
    etat_->arret.store(true);
    char c = 0;
    [[maybe_unused]] auto n = ::write(etat_->reveil[1], &c, 1);
    etat_->fil_bloquant.join();
  }
  if (etat_->fil.joinable()) {
    etat_->contexte.stop();
    etat_->fil.join();
  }
}

rt::Executeur LecteurTerminal::executeur() const { return etat_->contexte.get_executor(); }

void LecteurTerminal::lire_en_attente() {
  if (etat_ && etat_->entree) lire_ce_qui_attend(*etat_);
}

std::unique_ptr<asio::signal_set> veille_perte_terminal(rt::Executeur ex) {
  return std::make_unique<asio::signal_set>(std::move(ex), SIGHUP);
}

}  // namespace plateforme
