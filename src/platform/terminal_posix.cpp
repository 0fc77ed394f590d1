// POSIX terminal layer: termios raw mode, escape sequences for the terminal
// modes, and the reader: standard input and a self-pipe fed by SIGWINCH
// for resizes, watched by the reader's own executor on a thread of its own.
//
// The terminal's open file description is shared with the shell that
// started us (and with our own standard output and error): its file status
// flags are never changed here. A reactor switches a descriptor it waits on
// to non-blocking, which on that description would make every later write
// to the terminal, ours and the shell's, fail with EAGAIN; so standard input
// is waited on through an epoll instance of the reader's own, and read only
// once poll says there is something.
#include "platform/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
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
// The file status flags of standard input, output and error when raw mode
// went on, put back with the settings: a program we ran meanwhile may have
// left the shared description non-blocking.
int drapeaux_sauves[3] = {-1, -1, -1};
// Registered while raw mode is on: a signal or an exit that ends the process
// puts the user's settings back.
JetonRestauration jeton_brut;

void remettre_drapeaux() noexcept {
  for (int fd = 0; fd < 3; ++fd) {
    const int maintenant = ::fcntl(fd, F_GETFL);
    if (drapeaux_sauves[fd] >= 0 && maintenant >= 0 && maintenant != drapeaux_sauves[fd])
      ::fcntl(fd, F_SETFL, drapeaux_sauves[fd]);
  }
}

// Runs in a signal handler too: tcsetattr and fcntl are safe there.
void remettre_reglages(void*) noexcept {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &reglages_sauves);
  remettre_drapeaux();
}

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
  for (int fd = 0; fd < 3; ++fd) drapeaux_sauves[fd] = ::fcntl(fd, F_GETFL);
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
  remettre_drapeaux();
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

// Everything runs on the reader's own io_context, so a coroutine on that
// context gets a key on the thread that read it. Standard input is waited
// on through an epoll instance of the reader's own (never switched to
// non-blocking); input epoll refuses (a regular file, /dev/null) never
// blocks a read, so it is read in turns posted to the context.
struct LecteurTerminal::Etat {
  std::shared_ptr<CanalEvenements> canal;
  asio::io_context contexte{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> travail;
  std::thread fil;  // runs `contexte`

  std::optional<asio::posix::stream_descriptor> entree, taille;  // no `entree`: read in posted turns
  std::optional<asio::steady_timer> delai;
  std::string tampon;  // bytes of a sequence not complete yet
  bool pause_vue = false;
  bool fini = false;  // end of input, or nobody listens any more

  ~Etat() {
    // Descriptors and timer go before the context they are registered with.
    entree.reset();
    taille.reset();
    delai.reset();
  }
};

namespace {

/// False when nobody listens any more (the channel was closed).
bool envoyer(CanalEvenements& canal, std::vector<EvenementTerminal>& evenements) {
  for (auto& e : evenements)
    if (!canal.envoyer(std::move(e))) return false;
  return true;
}

void decider_pause(LecteurTerminal::Etat& e);

/// Empties the instance's ready list once `fd` was read dry, so that it
/// reports only what comes next.
void vider_instance(asio::posix::stream_descriptor& d) {
  epoll_event ev[4];
  while (::epoll_wait(d.native_handle(), ev, 4, 0) == 4) {
  }
}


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
  auto suite = [&e](asio::error_code ec) {
    if (ec) return;  // stopped
    lire_ce_qui_attend(e);
    if (e.entree) vider_instance(*e.entree);
    if (!e.fini) attendre_entree(e);
  };
  if (e.entree)
    e.entree->async_wait(asio::posix::stream_descriptor::wait_read, suite);
  else
    asio::post(e.contexte, [suite] { suite({}); });
}

void attendre_taille(LecteurTerminal::Etat& e) {
  e.taille->async_wait(asio::posix::stream_descriptor::wait_read, [&e](asio::error_code ec) {
    if (ec || e.fini) return;
    vider(tube_taille[0]);
    if (auto t = taille_terminal()) {
      Redimensionnement r{static_cast<std::uint16_t>(t->colonnes), static_cast<std::uint16_t>(t->lignes)};
      (void)e.canal->envoyer(r);
    }
    attendre_taille(e);
  });
}

/// A descriptor that is ready to read whenever `fd` is: an epoll instance
/// of our own holding `fd`, registered with the context. The reactor sets
/// O_NONBLOCK on what it waits on; on that instance it touches nothing
/// shared, where a duplicate of `fd` would share its open file
/// description. None when the system refuses it.
std::optional<asio::posix::stream_descriptor> surveiller(asio::io_context& contexte, int fd) {
  const int instance = ::epoll_create1(EPOLL_CLOEXEC);
  if (instance < 0) return std::nullopt;
  // Level-triggered inside: `fd` keeps the instance readable while bytes
  // wait, and each new byte wakes the context's own (edge-triggered) wait.
  epoll_event ev{};
  ev.events = EPOLLIN;
  asio::error_code ec;
  std::optional<asio::posix::stream_descriptor> d;
  if (::epoll_ctl(instance, EPOLL_CTL_ADD, fd, &ev) == 0) {
    d.emplace(contexte);
    d->assign(instance, ec);
  }
  if (!d || ec) {
    ::close(instance);
    return std::nullopt;
  }
  return d;
}

}  // namespace

Resultat<LecteurTerminal> LecteurTerminal::demarrer(std::shared_ptr<CanalEvenements> canal) {
  auto etat = std::make_unique<Etat>();
  etat->canal = std::move(canal);
  Etat* e = etat.get();
  // Only what epoll can wait on is registered: asio accepts a regular file
  // or /dev/null, then reports every wait on it as unsupported.
  struct stat infos {};
  if (::fstat(STDIN_FILENO, &infos) == 0 &&
      (::isatty(STDIN_FILENO) || S_ISFIFO(infos.st_mode) || S_ISSOCK(infos.st_mode))) {
    e->entree = surveiller(e->contexte, STDIN_FILENO);
    if (!e->entree) return erreur_systeme("lecture du terminal impossible");
  }
  e->delai.emplace(e->contexte);
  // Without the resize signal the reader still reads keys.
  if (preparer_signal_taille()) {
    vider(tube_taille[0]);  // resizes from before we started
    e->taille = surveiller(e->contexte, tube_taille[0]);
  }
  asio::post(e->contexte, [e] {
    attendre_entree(*e);
    if (e->taille) attendre_taille(*e);
  });
  e->travail.emplace(e->contexte.get_executor());
  try {
    e->fil = std::thread([e] { e->contexte.run(); });
  } catch (const std::system_error& ex) {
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
  if (!etat_ || !etat_->fil.joinable()) return;
  etat_->contexte.stop();
  etat_->fil.join();
}

rt::Executeur LecteurTerminal::executeur() const { return etat_->contexte.get_executor(); }

void LecteurTerminal::lire_en_attente() {
  if (etat_) lire_ce_qui_attend(*etat_);
}

std::unique_ptr<asio::signal_set> veille_perte_terminal(rt::Executeur ex) {
  return std::make_unique<asio::signal_set>(std::move(ex), SIGHUP);
}

}  // namespace plateforme
