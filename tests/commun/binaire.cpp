/*
 * Gives each run a throwaway folder tree, spawns the program with a replaced environment and
 * redirected standard streams, and gathers its output, exit status and peak memory. lancer_nuvexo
 * builds all that the child needs before posix_spawn, then hands the parent's pipe ends to
 * lire_tout, which feeds and drains them until they close or the deadline kills the child. The
 * process is reaped after that, so its output is read while it runs. The two text helpers read and
 * write whole files in binary.
 */
#include "commun/binaire.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

DossiersIsoles::DossiersIsoles() {
  std::random_device rd;
  racine = fs::temp_directory_path() / ("nuvexo-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  accueil = racine / "accueil";
  configuration = racine / "config";
  donnees = racine / "donnees";
  travail = racine / "travail";
  for (const auto& d : {accueil, configuration, donnees, travail}) fs::create_directories(d);
}

DossiersIsoles::~DossiersIsoles() {
  std::error_code ec;
  // A test may have taken rights away from the root, which would stop its removal. Errors go into
  // ec because a destructor must not throw.
  fs::permissions(racine, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(racine, ec);
}

std::string lire_texte_fichier(const fs::path& chemin) {
  // Read in one go: the update tests compare whole copies of the program
  // (over 100 MB with debug information), which a string stream grew and
  // copied several times over.
  std::ifstream f(chemin, std::ios::binary);
  std::string contenu;
  std::error_code ec;
  if (const auto taille = fs::file_size(chemin, ec); !ec) contenu.reserve(taille);
  // The last read comes up short and fails the stream, yet gcount still tells what arrived: 70000
  // bytes come as 65536, then 4464. A file that can't be opened gives an empty text.
  char tampon[1 << 16];
  while (f.read(tampon, sizeof tampon) || f.gcount() > 0) contenu.append(tampon, static_cast<std::size_t>(f.gcount()));
  return contenu;
}

void ecrire_texte_fichier(const fs::path& chemin, const std::string& contenu) {
  if (chemin.has_parent_path()) fs::create_directories(chemin.parent_path());
  std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
  f << contenu;
}

namespace {

// Takes over the three descriptors and closes them; -1 marks a stream that is closed or was not
// asked for.
void lire_tout(int fd_sortie, int fd_erreur, int fd_entree, const std::string& entree, Execution& ex,
               std::chrono::steady_clock::time_point limite, pid_t pid) {
  std::size_t ecrit = 0;
  if (fd_entree >= 0 && entree.empty()) {
    ::close(fd_entree);
    fd_entree = -1;
  }
  char tampon[65536];
  while (fd_sortie >= 0 || fd_erreur >= 0 || fd_entree >= 0) {
    pollfd pfd[3];
    int n = 0;
    int idx_s = -1, idx_e = -1, idx_i = -1;
    if (fd_sortie >= 0) idx_s = n, pfd[n++] = {fd_sortie, POLLIN, 0};
    if (fd_erreur >= 0) idx_e = n, pfd[n++] = {fd_erreur, POLLIN, 0};
    if (fd_entree >= 0) idx_i = n, pfd[n++] = {fd_entree, POLLOUT, 0};
    auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
    if (reste.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    // A timeout leaves revents at zero, so nothing is read and the next turn finds the time used
    // up.
    if (::poll(pfd, n, static_cast<int>(reste.count())) < 0) break;
    auto lire = [&](int& fd, int idx, std::string& dest) {
      // Any event counts, not just POLLIN: a hang-up can be reported on its own once the writer is
      // gone, and the read then returns 0 and closes the stream.
      if (idx < 0 || pfd[idx].revents == 0) return;
      ssize_t r = ::read(fd, tampon, sizeof tampon);
      if (r <= 0) {
        ::close(fd);
        fd = -1;
      } else {
        dest.append(tampon, static_cast<std::size_t>(r));
      }
    };
    lire(fd_sortie, idx_s, ex.sortie);
    lire(fd_erreur, idx_e, ex.erreur);
    if (idx_i >= 0 && pfd[idx_i].revents != 0) {
      ssize_t w = ::write(fd_entree, entree.data() + ecrit, std::min<std::size_t>(entree.size() - ecrit, 65536));
      if (w > 0) ecrit += static_cast<std::size_t>(w);
      // Closing gives the child its end of input. When the child has closed its side, the write
      // fails instead of killing the tests, because the caller ignores SIGPIPE.
      if (w <= 0 || ecrit == entree.size()) {
        ::close(fd_entree);
        fd_entree = -1;
      }
    }
  }
  for (int fd : {fd_sortie, fd_erreur, fd_entree})
    if (fd >= 0) ::close(fd);
}

}  // namespace

Execution lancer_nuvexo(const DossiersIsoles& d, const OptionsExecution& o) {
  std::map<std::string, std::string> env = {
      {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
      {"HOME", d.accueil.string()},
      {"XDG_CONFIG_HOME", d.configuration.string()},
      {"XDG_DATA_HOME", d.donnees.string()},
      {"LANG", "C.UTF-8"},
      {"NUVEXO_NO_AUTO_UPDATE", "1"},
  };
  for (const auto& [k, v] : o.environnement) env[k] = v;
  std::vector<std::string> env_textes;
  for (const auto& [k, v] : env) env_textes.push_back(k + "=" + v);
  // The strings are complete before pointers to them are taken: a growing vector would move them
  // and leave envp dangling. argv is built the same way.
  std::vector<char*> envp;
  for (auto& s : env_textes) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string programme = o.executable ? o.executable->string() : std::string(NUVEXO_BINAIRE);
  std::vector<std::string> argv_textes = {programme};
  argv_textes.insert(argv_textes.end(), o.arguments.begin(), o.arguments.end());
  std::vector<char*> argv;
  for (auto& s : argv_textes) argv.push_back(s.data());
  argv.push_back(nullptr);

  int p_sortie[2], p_erreur[2], p_entree[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of the child, while dup2 leaves its copies
  // open. Otherwise the child would hold the write end of its own input and never see it end.
  if (::pipe2(p_sortie, O_CLOEXEC) != 0 || ::pipe2(p_erreur, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (o.entree && ::pipe2(p_entree, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (o.entree)
    posix_spawn_file_actions_adddup2(&actions, p_entree[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, p_sortie[1], 1);
  posix_spawn_file_actions_adddup2(&actions, p_erreur[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, d.travail.c_str());

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, programme.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent's copies of the child's ends must go too, or the reads would not reach end of file
  // when the child exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(p_sortie[1]);
  ::close(p_erreur[1]);
  if (o.entree) ::close(p_entree[0]);
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));

  ::signal(SIGPIPE, SIG_IGN);
  std::thread pendant;
  if (o.pendant) pendant = std::thread([&o, pid] { o.pendant(static_cast<int>(pid)); });
  Execution ex;
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(o.delai_secondes);
  lire_tout(p_sortie[0], p_erreur[0], o.entree ? p_entree[1] : -1, o.entree.value_or(""), ex, limite, pid);
  int statut = 0;
  struct rusage usage {};
  ::wait4(pid, &statut, 0, &usage);
  if (pendant.joinable()) pendant.join();
  // A process killed by SIGKILL, signal 9, reports 137.
  ex.statut = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
  ex.memoire_max_ko = usage.ru_maxrss;
  return ex;
}

void interrompre_processus(int pid) { ::kill(static_cast<pid_t>(pid), SIGINT); }

Execution lancer_nuvexo(const DossiersIsoles& d, std::vector<std::string> arguments) {
  OptionsExecution o;
  o.arguments = std::move(arguments);
  return lancer_nuvexo(d, o);
}
