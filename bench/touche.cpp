// Keystroke to screen: the time from a key written to a terminal until the
// program running in it writes that character back, for `nuvexo` in its
// full-screen interface and for bash at its prompt (readline echoes each key
// itself, in raw mode, as the full screen does), both at 200×60 in
// terminals of their own, driven by this program through a pseudo-terminal.
// The two run side by side and get their keys in turn, so a change of the
// machine's load falls on both.
//
// A key counts as shown when its character appears in the program's output
// outside an escape sequence. Keys come 40 ms apart, as typed; every 16
// keys the line is rubbed out (not timed).
//
//   touche <touches> <secondes_prete> <dossier_nuvexo> <nuvexo> [question]
// Prints the median and the 90th percentile for each, and their ratio. With
// a question, it is sent to nuvexo first and its answer awaited (the bench
// script's host answers with one line of 1 MB).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double maintenant_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

struct Terminal {
  int maitre = -1;
  pid_t pid = -1;
  std::string nom;
  // Escape-sequence state of the output read so far (a sequence may be cut
  // between two reads).
  enum class Lecture { Texte, Echap, Csi, Osc, OscEchap } lecture = Lecture::Texte;
  std::vector<double> durees;
};

Terminal ouvrir(const std::string& nom, const std::string& dossier, std::vector<std::string> argv) {
  Terminal t;
  t.nom = nom;
  winsize taille{};
  taille.ws_col = 200;
  taille.ws_row = 60;
  t.pid = forkpty(&t.maitre, nullptr, nullptr, &taille);
  if (t.pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  if (t.pid == 0) {
    if (!dossier.empty() && chdir(dossier.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  fcntl(t.maitre, F_SETFL, fcntl(t.maitre, F_GETFL) | O_NONBLOCK);
  return t;
}

/// Reads what is there within `attente_ms`; true when `cherche` (if not 0)
/// was seen as text. The escape state carries over.
bool lire(Terminal& t, int attente_ms, char cherche, std::string* recu = nullptr) {
  pollfd p{t.maitre, POLLIN, 0};
  if (poll(&p, 1, attente_ms) <= 0) return false;
  char tampon[65536];
  const ssize_t n = read(t.maitre, tampon, sizeof tampon);
  if (n <= 0) return false;
  if (recu) recu->append(tampon, static_cast<std::size_t>(n));
  bool vu = false;
  for (ssize_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(tampon[i]);
    using L = Terminal::Lecture;
    switch (t.lecture) {
      case L::Texte:
        if (c == 0x1b) t.lecture = L::Echap;
        else if (cherche && c == static_cast<unsigned char>(cherche)) vu = true;
        break;
      case L::Echap:
        t.lecture = c == '[' ? L::Csi : c == ']' || c == 'P' ? L::Osc : L::Texte;
        break;
      case L::Csi:
        if (c >= 0x40 && c <= 0x7e) t.lecture = L::Texte;
        break;
      case L::Osc:
        if (c == 0x07) t.lecture = L::Texte;
        else if (c == 0x1b) t.lecture = L::OscEchap;
        break;
      case L::OscEchap:
        t.lecture = L::Texte;
        break;
    }
  }
  return vu;
}

/// Reads until `silence_ms` pass without output.
void attendre_silence(Terminal& t, int silence_ms, std::string* recu = nullptr) {
  for (;;) {
    pollfd p{t.maitre, POLLIN, 0};
    if (poll(&p, 1, silence_ms) <= 0) return;
    if (!(p.revents & POLLIN)) return;
    char tampon[65536];
    const ssize_t n = read(t.maitre, tampon, sizeof tampon);
    if (n <= 0) return;
    if (recu) recu->append(tampon, static_cast<std::size_t>(n));
    t.lecture = Terminal::Lecture::Texte;
  }
}

void ecrire(Terminal& t, std::string_view octets) {
  if (write(t.maitre, octets.data(), octets.size()) != static_cast<ssize_t>(octets.size())) {
    std::perror("write");
    std::exit(1);
  }
}

void pause_ms(int ms) {
  timespec d{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&d, nullptr);
}

/// One key timed: written, then the output read until its character shows.
/// False when it never came (5 s).
bool une_touche(Terminal& t, char c) {
  const double debut = maintenant_us();
  const std::string k(1, c);
  ecrire(t, k);
  for (;;) {
    if (lire(t, 5000, c)) break;
    if (maintenant_us() - debut > 5e6) return false;
  }
  t.durees.push_back(maintenant_us() - debut);
  return true;
}

double centile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage : touche <touches> <secondes_prete> <dossier_nuvexo> <nuvexo> [question]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int touches = std::atoi(argv[1]);
  const int prete_ms = std::atoi(argv[2]) * 1000;
  const std::string question = argc > 5 ? argv[5] : "";

  Terminal nuvexo = ouvrir("nuvexo (plein écran)", argv[3], {argv[4]});
  Terminal bash = ouvrir("bash (invite)", "", {"bash", "--norc", "--noprofile", "-i"});
  // Both at rest: the full screen drawn, the prompt shown.
  std::string vu;
  const double limite = maintenant_us() + prete_ms * 1000.0;
  while (vu.find("changer de mode") == std::string::npos && maintenant_us() < limite) (void)lire(nuvexo, 200, 0, &vu);
  if (vu.find("changer de mode") == std::string::npos) {
    std::fprintf(stderr, "nuvexo n'a pas ouvert le plein écran :\n%s\n", vu.c_str());
    return 1;
  }
  attendre_silence(nuvexo, 500);
  ecrire(bash, "PS1='$ '\n");
  attendre_silence(bash, 500);
  if (!question.empty()) {
    ecrire(nuvexo, question);
    attendre_silence(nuvexo, 300);
    ecrire(nuvexo, "\r");
    // The answer streams in; done once the screen stays still for a while.
    std::string reponse;
    attendre_silence(nuvexo, 2000, &reponse);
    std::printf("réponse reçue avant la mesure : %zu octets écrits à l'écran\n", reponse.size());
  }
  // One key each, not timed: the first key may change more than itself
  // (a placeholder goes away).
  for (Terminal* t : {&nuvexo, &bash}) {
    ecrire(*t, "x");
    attendre_silence(*t, 200);
  }

  const std::string lettres = "abcdefghijklmnop";
  for (int i = 0; i < touches; ++i) {
    const char c = lettres[static_cast<std::size_t>(i) % lettres.size()];
    for (Terminal* t : {&nuvexo, &bash}) {
      if (!une_touche(*t, c)) {
        std::fprintf(stderr, "%s : la touche '%c' n'est jamais apparue\n", t->nom.c_str(), c);
        return 1;
      }
      pause_ms(40);
      attendre_silence(*t, 1);
    }
    if (i % lettres.size() == lettres.size() - 1)
      for (Terminal* t : {&nuvexo, &bash}) {
        for (std::size_t k = 0; k < lettres.size(); ++k) ecrire(*t, "\x7f");
        attendre_silence(*t, 100);
      }
  }

  std::printf("touche → caractère à l'écran, %d touches chacun, 200x60, en alternance\n", touches);
  for (Terminal* t : {&nuvexo, &bash})
    std::printf("%-22s médiane %7.0f µs   90e centile %7.0f µs\n", t->nom.c_str(), centile(t->durees, 0.5),
                centile(t->durees, 0.9));
  std::printf("rapport nuvexo / bash : %.2f (médianes ; objectif : <= 1.5)\n",
              centile(nuvexo.durees, 0.5) / centile(bash.durees, 0.5));

  for (Terminal* t : {&nuvexo, &bash}) {
    kill(t->pid, t == &bash ? SIGKILL : SIGTERM);  // an interactive bash ignores SIGTERM
    attendre_silence(*t, 200);
    int statut = 0;
    waitpid(t->pid, &statut, 0);
  }
  return 0;
}
