// POSIX implementation of the platform layer (Linux here).
#include "platform/platform.hpp"

#include "platform/dossiers_substitues.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <atomic>
#include <cerrno>

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace plateforme {

namespace {

std::optional<std::filesystem::path> chemin_executable_lu;

std::optional<std::filesystem::path> variable_chemin(const char* nom) {
  const char* v = std::getenv(nom);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  // XDG asks relative values to be ignored.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> sous_profil(const char* xdg, const char* defaut) {
  if (auto p = variable_chemin(xdg)) return p;
  if (auto accueil = variable_chemin("HOME")) return *accueil / defaut;
  return std::nullopt;
}

}  // namespace

void initialiser() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !p.empty()) chemin_executable_lu = p;
}

std::optional<std::filesystem::path> dossier_configuration_systeme() {
  if (auto d = dossiers_substitues()) return d->configuration;
  return sous_profil("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> dossier_donnees_systeme() {
  if (auto d = dossiers_substitues()) return d->donnees;
  return sous_profil("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> dossier_profil() {
  if (auto d = dossiers_substitues()) return d->profil;
  return variable_chemin("HOME");
}

std::optional<std::filesystem::path> chemin_executable() { return chemin_executable_lu; }

bool est_terminal(Flux flux) {
  int fd = flux == Flux::Entree ? STDIN_FILENO : flux == Flux::Sortie ? STDOUT_FILENO : STDERR_FILENO;
  return ::isatty(fd) == 1;
}

std::optional<TailleTerminal> taille_terminal() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
  return TailleTerminal{ws.ws_col, ws.ws_row};
}

std::string nom_systeme() { return "linux"; }
std::string cle_plateforme_maj() { return "linux-x86_64"; }
char separateur_dossier() { return '/'; }
std::uint32_t identifiant_processus() { return static_cast<std::uint32_t>(::getpid()); }

namespace {

// libcrypto is only needed to check a downloaded update, and binding its
// thousands of symbols at every start cost more than the rest of a short
// command: it is loaded on first use, as libcurl is (which loads it anyway
// for TLS).
struct Crypto {
  decltype(&::EVP_Digest) digest = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
};

Crypto charger_crypto() {
  Crypto c;
  void* bib = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (bib == nullptr) return c;
  c.digest = reinterpret_cast<decltype(c.digest)>(::dlsym(bib, "EVP_Digest"));
  c.sha256 = reinterpret_cast<decltype(c.sha256)>(::dlsym(bib, "EVP_sha256"));
  return c;
}

}  // namespace

std::array<std::uint8_t, 32> empreinte_sha256(std::string_view octets) {
  static const Crypto crypto = charger_crypto();
  std::array<std::uint8_t, 32> somme{};
  // Without the library the sum is all zeros, which no published file has.
  if (crypto.digest == nullptr || crypto.sha256 == nullptr) return somme;
  unsigned int longueur = 0;
  if (crypto.digest(octets.data(), octets.size(), somme.data(), &longueur, crypto.sha256(), nullptr) != 1)
    somme.fill(0);
  return somme;
}

Commande commande_shell(const std::string& texte, const std::filesystem::path& dossier) {
  Commande c;
  c.programme = "/bin/sh";
  c.arguments = {"-c", texte};
  c.dossier = dossier;
  return c;
}

bool shell_cmd() { return false; }

// The kernel takes one argument of at most 32 pages, its terminating NUL
// included (MAX_ARG_STRLEN: 131,072 bytes with x86-64's 4 KiB pages), and
// the line is /bin/sh's third. Measured here with execve: /bin/sh -c ran a
// line of 131,071 bytes; one of 131,072 was refused (E2BIG). The kernel
// also bounds the arguments and the environment together, by a quarter of
// the stack's limit (8 MiB by default: 2 MiB); only a small stack limit
// with a large environment comes below this, and a line then fails to
// start with the system's own error.
LimiteLigneShell limite_ligne_shell() { return {131'071, "octets"}; }

std::size_t longueur_ligne_shell(std::string_view texte) { return texte.size(); }

}  // namespace plateforme

// ---- Files of the self-update ----

namespace plateforme {

namespace {

std::string texte_errno(int numero) { return std::system_category().message(numero); }

std::mutex verrou_ecriture;
std::atomic<bool> ecritures_arretees{false};

}  // namespace

Resultat<void> ecrire_flux(Flux flux, std::string_view octets) {
  const int fd = flux == Flux::Erreur ? STDERR_FILENO : STDOUT_FILENO;
  // One writer at a time: an escape sequence or a frame cut in two by
  // another thread's text would garble the screen.
  std::lock_guard l(verrou_ecriture);
  while (!octets.empty() && !ecritures_arretees.load(std::memory_order_relaxed)) {
    const ssize_t n = ::write(fd, octets.data(), octets.size());
    if (n > 0) {
      octets.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The description is non-blocking (another program shares it and
      // set that): wait until the output takes more rather than drop it.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return echec(texte_errno(errno));
      continue;
    }
    return echec(n == 0 ? std::string("écriture interrompue") : texte_errno(errno));
  }
  return {};
}

void arreter_ecritures() noexcept { ecritures_arretees.store(true, std::memory_order_relaxed); }

Resultat<void> ecrire_executable(const std::filesystem::path& chemin, std::string_view octets) {
  // Close-on-exec: a child started by another thread meanwhile would keep
  // the file open for writing, and running it would then fail (ETXTBSY).
  // O_EXCL: the name is predictable, and a link planted there must not
  // redirect the write (O_NOFOLLOW says it twice).
  int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (fd < 0) return echec(texte_errno(errno));
  auto fermer_sur_erreur = [&](int numero) -> Resultat<void> {
    ::close(fd);
    ::unlink(chemin.c_str());
    return echec(texte_errno(numero));
  };
  // The creation mode goes through the umask: the bits are set here.
  if (::fchmod(fd, 0755) != 0) return fermer_sur_erreur(errno);
  std::size_t ecrits = 0;
  while (ecrits < octets.size()) {
    ssize_t n = ::write(fd, octets.data() + ecrits, octets.size() - ecrits);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fermer_sur_erreur(errno);
    }
    ecrits += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fermer_sur_erreur(errno);
  if (::close(fd) != 0) {
    const int numero = errno;
    ::unlink(chemin.c_str());
    return echec(texte_errno(numero));
  }
  return {};
}

Resultat<bool> mettre_de_cote(const std::filesystem::path& executable, const std::filesystem::path& de_cote) {
  if (::link(executable.c_str(), de_cote.c_str()) == 0) return false;
  int numero = errno;
  if (numero == EEXIST) {
    // Renames replace their target; the link does the same in two steps.
    ::unlink(de_cote.c_str());
    if (::link(executable.c_str(), de_cote.c_str()) == 0) return false;
    numero = errno;
  }
  if (numero == EPERM || numero == EOPNOTSUPP || numero == EMLINK || numero == EXDEV) {
    if (::rename(executable.c_str(), de_cote.c_str()) == 0) return true;
    numero = errno;
  }
  return echec(texte_errno(numero));
}

}  // namespace plateforme
