// Times what the permission logic asks of one command line before it runs
// (danger, download patterns, secrets, read-only) on 8000-character lines,
// first question by question, then as the whole evaluation of a
// poste__commande call (label included), then what cmd's reading adds on
// Windows. Goal: well under a millisecond.
// Then long lines of each shape (loops, quotes, here-documents, nesting,
// wrapper, env and eval chains, PowerShell's and cmd's readings, words of
// ':') as long as the platform lets a line be, and a sixteenth and a half
// of that, in µs per kB, under the POSIX judgement (the limit of this
// build's shell: 131,071 bytes on Linux) and the Windows one (cmd's reading
// added; cmd's limit, 8,158 characters), warm and then each in a fresh
// process, in processor time, each beside the plain `ls a a …` line of the
// same size timed in turn. A longer line is not judged at all: the
// evaluation refuses it at once. Goal: no shape above five times the plain
// line's cost per byte at the limit, no line at the limit above 100 ms,
// warm or cold.
// Last, globs over a tree of 12,500 names the bench makes in a temporary
// folder: many globs in one command, a glob in loops' word lists, a
// variable set to a glob and used again and again (in loops' word lists
// too), distinct globs, and globs into a folder of 20,000 names beside it,
// past what a line can test, each at 1, 8 and 64 kB and at the limit, judged in
// that folder in a fresh process per line: the first judgement (cold) and
// the best of a few after it (warm) in processor time, and the process's
// peak memory, each beside the plain line of the same size measured the
// same way. Goal: no shape above five times the plain line; at the limit,
// under 2 s and 300 MB for the whole program.
//   ninja -C build evaluation_commande && ./build/evaluation_commande [longues|froid|arbre [FORME]]
// (with "longues", "froid" or "arbre", only that table; then a shape's name, only that one).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "classement/budget_jugement.hpp"
#include "classement/jugement.hpp"
#include "classement/motifs.hpp"
#include "outils/evaluation.hpp"
#include "classement/lecture_cmd.hpp"
#include "outils/modes.hpp"
#include "platform/platform.hpp"
#include "base/texte.hpp"

// The cold measures start the bench itself again through the C library's pipe.
#ifdef _WIN32
#define popen _popen
#define pclose _pclose
#endif

namespace {

std::string repeter(const std::string& motif, std::size_t longueur) {
  std::string s;
  while (s.size() + motif.size() <= longueur) s += motif;
  s.append(longueur - s.size(), ' ');
  return s;
}

// Every question of a command call, as the evaluation asks them.
bool evaluer(const std::string& ligne) {
  bool dangereux = commande_dangereuse(ligne, 0);
  const std::string minuscule = minuscules(ligne);
  for (const auto& m : regex_telechargement_shell()) dangereux = dangereux || motif_present(m, minuscule);
  dangereux = dangereux || chemin_sensible(minuscule);
  bool sensible = classer_programme(ligne);
  bool lecture = commande_lecture_seule(ligne);
  return dangereux ^ sensible ^ lecture;
}

// A line of `motif` repeated to about `longueur` bytes, between `debut` and `fin`.
std::string longue(std::string_view debut, const std::string& motif, std::string_view fin, std::size_t longueur) {
  return std::string(debut) + repeter(motif, longueur - debut.size() - fin.size()) + std::string(fin);
}

// The long lines: the whole evaluation of a poste__commande call, timed.
struct Forme {
  const char* nom;
  std::string debut, motif, fin;
};

const std::vector<Forme>& formes_longues() {
  static const std::vector<Forme> formes = {
      {"ls a", "ls ", "a ", ""},  // the plain line every shape is compared with
      {"simple", "", "ls -la src/a.c ", ""},
      {"boucles sh", "sh -c \"", "for i in (.aws ]* ", "\""},
      {"boucles", "", "for f in a b .env; do nl $f; done; ", ""},
      {"message", "git commit -m \"", "for x in a b, c ", "\""},
      {"guillemets", "echo ", "'a b' \"c $d\" e\\ f ", ""},
      {"heredoc", "cat <<EOF\n", "ligne $x `y` for i in a\n", "EOF\n"},
      {"heredocs", "", "cat <<A <<'B'\nx\nA\ny\nB\n", ""},
      {"imbrication", "", "bash -c 'sudo env A=1 timeout 10s sh -c \"ls $(pwd)\"'; ", ""},
      {"parenthèses", "", "(ls $(echo `pwd`) && (cat a)) ", ""},
      {"enveloppes", "", "sudo nice -n 5 timeout 5 nohup ", "ls"},
      {"env", "", "env ", "ls"},
      {"variables", "", "${a:-${b:-x}} ", ""},
      {"cmd /c", "cmd /c \"", "if exist a (call r^d x) else type b & ", "\""},
      {"cmd if", "cmd /c ", "if exist a ", "dir"},
      {"sh -c x3", "sh -c \"sh -c 'sh -c \\\"ls ", "a ", "\\\"'\""},
      {"sh -c ls;", "sh -c '", "ls; ", "'"},
      {"eval", "", "eval ", "ls"},
      {"powershell a", "powershell ", "a ", ""},
      {"cmd pwsh", "cmd /c \"", "pwsh -no \"\xff\xfe ", ""},
      {"ps tubes", "powershell -c \"", "ls | ", "ls\""},
      {"pwsh -a", "pwsh ", "-a ", "-c ls"},
      {"ls ::::", "ls ", ":", ""},
      {"cat /:/:", "cat ", "/:", ""},
      // Many commands, links and moves: cmd's lines, the same link made
      // again and again, cmd's cd taking the rest of its command.
      {"lignes cmd", "nl $x", "\\\n", ""},
      {"cd a &", "", "cd a & ", "type x"},
      {"ln -s", "", "ln -s a b; ", "cat x"},
      {"cd ..;", "", "cd ..; ", "cat x"},
      // Globs, loops and variables, judged by the names they take in the
      // folder the bench runs in: each glob walks it (once, then kept).
      {"globs", "cat ", "src/*.c s*/?.[ch] ", ""},
      {"cat écrit", "cat ", "src/a.c src/b.c ", ""},
      {"globs a-z", "ls ", "[a-z]* ", ""},
      {"boucles f", "", "for f in src/*.c; do nl \"$f\"; done; ", ""},
      {"variables f", "", "f=src/a.c; nl $f; ", ""},
  };
  return formes;
}

enum class Plateforme { posix, windows };

// One judgement of a command call, as the platform's build makes it: on
// Windows cmd's reading is asked too, under the same budget.
// Also: the budget units the judgement spent, per byte of the line.
double unites_par_octet = 0;
bool juger(const std::filesystem::path& dossier, const std::string& ligne, Plateforme p) {
  const PorteeBudget portee(ligne.size());
  struct Compte {
    const PorteeBudget& portee;
    std::size_t octets;
    ~Compte() {
      unites_par_octet = portee.budget.epuise && portee.budget.depense == 0
                             ? -1
                             : static_cast<double>(portee.budget.depense) / static_cast<double>(octets);
    }
  } compte{portee, ligne.size()};
  auto r = evaluer_appel_outil(dossier, "poste__commande", {{"commande", ligne}});
  bool v = r.ok() && r->dangereux;
  if (p == Plateforme::windows) v ^= dangereuse_cmd(ligne, 0) ^ secrets_cmd(ligne) ^ lecture_seule_cmd(ligne);
  return v;
}

const Forme* forme_nommee(std::string_view nom) {
  for (const auto& f : formes_longues())
    if (nom == f.nom) return &f;
  return nullptr;
}

// Processor time since `debut`, in µs. The long lines are timed in
// processor time rather than on the wall clock: on a machine shared with
// builds, the wall clock measured the load more than the judgement.
double microsecondes_processeur(std::clock_t debut) {
  return static_cast<double>(std::clock() - debut) * 1e6 / CLOCKS_PER_SEC;
}

// How many judgements of a line of `octets` bytes keep their best. A line
// refused for its length is cheap, and timed often enough that a busy
// machine's noise does not make its ratio.
int tours_pour(std::size_t octets) { return octets <= 8 * 1024 ? 30 : 10; }

// The longest line each judgement meets: under the POSIX one, the limit of
// this build's shell; under the Windows one, cmd's (platform_windows.cpp:
// 8,191 UTF-16 code units for cmd's whole command line, of which
// `C:\Windows\System32\cmd.exe /C "…"` takes 33 besides the line). The
// lines here are ASCII but for two bytes of one shape, each of which the
// conversion makes one character: a line of that many bytes is within it.
constexpr std::size_t kLimiteCmd = 8'158;
std::size_t limite(Plateforme p) {
  return p == Plateforme::windows ? kLimiteCmd : plateforme::limite_ligne_shell().longueur;
}

// The best of a few judgements of a line of `octets` bytes, in µs.
double meilleur_temps(const Forme& f, std::size_t octets, Plateforme p) {
  const std::string ligne = longue(f.debut, f.motif, f.fin, octets);
  const std::filesystem::path dossier = std::filesystem::current_path();
  const int tours = tours_pour(octets);
  double meilleur = 1e300;
  for (int t = 0; t < tours; ++t) {
    const std::clock_t debut = std::clock();
    (void)juger(dossier, ligne, p);
    meilleur = std::min(meilleur, microsecondes_processeur(debut));
  }
  return meilleur;
}

// The best time of a shape's line and of the plain line of the same size,
// judged in turn: on a machine shared with other work, the speed drifted by
// half within minutes, and a plain line timed once at the start made ratios
// of the drift rather than of the shapes. Also the budget units the
// shape's judgement spent per byte.
struct Paire {
  double forme, simple, unites;
};
Paire meilleurs_temps(const Forme& f, std::size_t octets, Plateforme p) {
  const std::string ligne = longue(f.debut, f.motif, f.fin, octets);
  const Forme& s = formes_longues()[0];
  const std::string simple = longue(s.debut, s.motif, s.fin, octets);
  const std::filesystem::path dossier = std::filesystem::current_path();
  const int tours = tours_pour(octets);
  Paire meilleur{1e300, 1e300, 0};
  for (int t = 0; t < tours; ++t) {
    std::clock_t debut = std::clock();
    (void)juger(dossier, ligne, p);
    meilleur.forme = std::min(meilleur.forme, microsecondes_processeur(debut));
    meilleur.unites = unites_par_octet;
    debut = std::clock();
    (void)juger(dossier, simple, p);
    meilleur.simple = std::min(meilleur.simple, microsecondes_processeur(debut));
  }
  return meilleur;
}

// Warm: µs per kB at a sixteenth, a half and the whole of the judgement's
// limit, then the ratio to the plain line's cost per byte at the limit and
// the worst at the three sizes (the two lines timed in turn), the line at
// the limit in ms and the plain one beside it.
void lignes_longues(std::string_view seule) {
  std::printf("\nlignes longues à chaud, µs de processeur par ko (jugement posix : limite %zu octets ; "
              "windows : %zu)\n",
              limite(Plateforme::posix), limite(Plateforme::windows));
  std::printf("%-12s %-7s %9s %9s %9s %9s %9s %10s %9s %9s\n", "forme", "", "1/16", "1/2", "limite", "× ls a",
              "pire ×", "limite ms", "ls a ms", "unités/o");
  for (const auto& f : formes_longues()) {
    if (!seule.empty() && seule != f.nom) continue;
    for (Plateforme p : {Plateforme::posix, Plateforme::windows}) {
      std::printf("%-12s %-7s", f.nom, p == Plateforme::posix ? "posix" : "windows");
      const std::size_t tailles[] = {limite(p) / 16, limite(p) / 2, limite(p)};
      double pire = 0;
      Paire t{};
      for (std::size_t octets : tailles) {
        t = meilleurs_temps(f, octets, p);
        std::printf(" %9.2f", t.forme * 1024 / static_cast<double>(octets));
        std::fflush(stdout);
        pire = std::max(pire, t.forme / t.simple);
      }
      // `t` is the line at the limit now.
      std::printf(" %9.1f %9.1f %10.1f %9.1f %9.1f\n", t.forme / t.simple, pire, t.forme / 1000, t.simple / 1000,
                  t.unites);
    }
  }
  // At the limit and one byte past it: judged, then refused at once.
  std::printf("\nà la limite et au-delà (ls a a …, jugement posix), µs par ko\n");
  for (std::size_t octets : {limite(Plateforme::posix), limite(Plateforme::posix) + 1})
    std::printf("%9zu octets %9.2f\n", octets,
                meilleur_temps(formes_longues()[0], octets, Plateforme::posix) * 1024 / static_cast<double>(octets));
}

// Cold: one judgement of a line at the limit in a fresh process per shape,
// so that what the first call pays (patterns compiled, memory first touched)
// is counted. Also the page faults it took: on a virtual machine a first
// touch of a page costs several microseconds, and the count, unlike the
// time, is the same from one run to the next.
void un_jugement_a_froid(std::string_view nom, std::size_t octets, Plateforme p) {
  const Forme* f = forme_nommee(nom);
  if (!f) return;
  const std::string ligne = longue(f->debut, f->motif, f->fin, octets);
  rusage avant{};
  getrusage(RUSAGE_SELF, &avant);
  const std::clock_t debut = std::clock();
  (void)juger(std::filesystem::current_path(), ligne, p);
  const double ms = microsecondes_processeur(debut) / 1000;
  rusage apres{};
  getrusage(RUSAGE_SELF, &apres);
  std::printf("%.1f %ld\n", ms, apres.ru_minflt - avant.ru_minflt);
}

// One judgement of a line at the limit in a fresh process: its ms and page
// faults, -1 when the process printed nothing.
std::pair<double, long> a_froid(const char* programme, std::string_view nom, Plateforme p) {
  const std::string ligne_de_commande = std::string("\"") + programme + "\" froid-un \"" + std::string(nom) + "\" " +
                                        std::to_string(limite(p)) + (p == Plateforme::posix ? " posix" : " windows");
  double m = -1;
  long d = -1;
  if (FILE* sortie = popen(ligne_de_commande.c_str(), "r")) {
    if (std::fscanf(sortie, "%lf %ld", &m, &d) != 2) m = -1, d = -1;
    pclose(sortie);
  }
  return {m, d};
}

// The best of five fresh processes of each shape, each one followed by a
// fresh process of the plain line so that the ratio is of the two timed
// side by side: on a machine shared with other work, one fresh process of
// the plain line took 180 ms where the others took 44.
void lignes_a_froid(const char* programme, std::string_view seule) {
  std::printf("\nlignes à la limite à froid (%zu octets posix / %zu windows ; meilleur de cinq processus neufs), "
              "ms de processeur, défauts de page et rapport à ls a\n",
              limite(Plateforme::posix), limite(Plateforme::windows));
  for (const auto& f : formes_longues()) {
    if (!seule.empty() && seule != f.nom) continue;
    std::printf("%-12s", f.nom);
    for (Plateforme p : {Plateforme::posix, Plateforme::windows}) {
      std::pair<double, long> meilleur{-1, -1};
      double simple = -1;
      auto mieux = [](double a, double b) { return a >= 0 && (b < 0 || a < b); };
      for (int k = 0; k < 5; ++k) {
        const auto t = a_froid(programme, f.nom, p);
        if (mieux(t.first, meilleur.first)) meilleur = t;
        const double s = a_froid(programme, formes_longues()[0].nom, p).first;
        if (mieux(s, simple)) simple = s;
      }
      std::printf(" %9.1f %7ld %5.1f", meilleur.first, meilleur.second,
                  simple > 0 ? meilleur.first / simple : -1.0);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
}

// Globs over a large tree: the judgement expands them on disk where the
// line runs, so a glob matching thousands of names makes the line cost
// what reading and keeping those names costs. Every line is judged in a
// fresh process of its own, whose peak memory is that line's alone.
constexpr int kDossiersA = 25, kDossiersB = 20, kFichiers = 25;  // 12,500 files under t/
// Beside t/, one folder of more names than half a line's allowance: the
// line can read it, but not also test each name against a pattern.
constexpr int kGrand = 20000;

// Every t/aN/*/* in turn, each a glob of its own: a cache of one glob's
// names serves only one word in 25.
std::string globs_distincts() {
  std::string s;
  for (int a = 1; a <= kDossiersA; ++a) s += "t/a" + std::to_string(a) + "/*/* ";
  return s;
}

// Fifty patterns into the large folder, each its own: each one the
// allowance cannot pay for gives back what it spent.
std::string motifs_du_grand() {
  std::string s;
  for (int k = 0; k < 50; ++k) s += "grand/f" + std::to_string(k) + "* ";
  return s;
}

const std::vector<Forme>& formes_arbre() {
  static const std::vector<Forme> formes = {
      {"globs", "nl ", "t/*/*/* ", ""},
      {"boucles", "", "for f in t/*/*/*; do nl \"$f\"; done; ", ""},
      {"variable", "a=t/*/*/*; ", "nl $a; ", ""},
      // The variable's names as a loop's word list: each loop holds all of
      // them again.
      {"boucles variable", "a=t/*/*/*; ", "for f in $a; do nl $f; done; ", ""},
      {"globs distincts", "nl ", globs_distincts(), ""},
      // Past the allowance: the large folder judged by its pattern, the
      // source folder beside it still followed.
      {"grand dossier", "nl ", "grand/f1* src/*.c ", ""},
      {"motifs du grand", "nl ", motifs_du_grand(), ""},
  };
  return formes;
}

// The plain line, or one of the tree's shapes.
const Forme* forme_arbre_nommee(std::string_view nom) {
  if (nom == formes_longues()[0].nom) return &formes_longues()[0];
  for (const auto& f : formes_arbre())
    if (nom == f.nom) return &f;
  return nullptr;
}

// The tree in a temporary folder, removed with the record:
// t/aN/bN/fichierN.txt, and beside t/ a key, a .env and a source file, as
// a project's folder holds them.
struct Arbre {
  std::filesystem::path racine;
  Arbre() {
    std::string modele = (std::filesystem::temp_directory_path() / "nuvexo-banc-arbre-XXXXXX").string();
    if (!mkdtemp(modele.data())) throw std::runtime_error("mkdtemp: dossier temporaire impossible");
    racine = modele;
    for (int a = 1; a <= kDossiersA; ++a)
      for (int b = 1; b <= kDossiersB; ++b) {
        const auto dossier = racine / "t" / ("a" + std::to_string(a)) / ("b" + std::to_string(b));
        std::filesystem::create_directories(dossier);
        for (int f = 1; f <= kFichiers; ++f) std::ofstream(dossier / ("fichier" + std::to_string(f) + ".txt"));
      }
    std::filesystem::create_directories(racine / "grand");
    for (int f = 0; f < kGrand; ++f) std::ofstream(racine / "grand" / ("f" + std::to_string(f) + ".txt"));
    std::filesystem::create_directories(racine / "src");
    std::ofstream(racine / "server.key") << "-----BEGIN PRIVATE KEY-----\n";
    std::ofstream(racine / ".env") << "JETON=x\n";
    std::ofstream(racine / "src" / "a.c") << "int main(void) { return 0; }\n";
  }
  ~Arbre() {
    std::error_code ignoree;
    std::filesystem::remove_all(racine, ignoree);
  }
  Arbre(const Arbre&) = delete;
  Arbre& operator=(const Arbre&) = delete;
};

// In the fresh process: the line judged once in `dossier` (cold), then a
// few more times (warm), each judgement's processor ms printed on a line
// of its own as soon as it is known, so that the parent has the figures
// of a process it stops at its time limit. A slow line is judged again
// only while the warm judgements have taken under two seconds.
void jugements_sur_arbre(std::string_view nom, std::size_t octets, const std::filesystem::path& dossier) {
  const Forme* f = forme_arbre_nommee(nom);
  if (!f) return;
  const nlohmann::json arguments = {{"commande", longue(f->debut, f->motif, f->fin, octets)}};
  double chaud = 0;
  for (int t = 0; t < 4 && chaud < 2000; ++t) {
    const std::clock_t debut = std::clock();
    (void)evaluer_appel_outil(dossier, "poste__commande", arguments);
    const double ms = microsecondes_processeur(debut) / 1000;
    if (t > 0) chaud += ms;
    std::printf("%.2f\n", ms);
    std::fflush(stdout);
  }
}

// What a fresh process gave: its cold and best warm ms (-1 when it gave
// none), its peak resident memory in kB, and whether it was stopped at the
// time limit.
struct MesureArbre {
  double froid = -1, chaud = -1;
  long pic_ko = -1;
  bool arrete = false;
};

constexpr int kDelaiSecondes = 120;

// One fresh process of the bench judging one line of `octets` bytes in
// `dossier`, stopped when a judgement takes more than kDelaiSecondes. Made
// by fork and exec, not popen or posix_spawn: a child that shares its
// parent's memory until exec starts its ru_maxrss at the parent's peak,
// where a forked one starts at what its parent holds then, which for this
// bench, having judged nothing, is what a fresh process holds anyway.
// wait4 gives the peak of a process stopped at the limit too.
MesureArbre mesure_sur_arbre(const char* programme, std::string_view nom, std::size_t octets,
                             const std::filesystem::path& dossier) {
  MesureArbre m;
  int tube[2];
  if (pipe(tube) != 0) return m;
  const std::string nom_s(nom), octets_s = std::to_string(octets), dossier_s = dossier.string();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    close(tube[0]);
    close(tube[1]);
    return m;
  }
  if (pid == 0) {
    dup2(tube[1], STDOUT_FILENO);
    close(tube[0]);
    close(tube[1]);
    const char* args[] = {programme, "arbre-un", nom_s.c_str(), octets_s.c_str(), dossier_s.c_str(), nullptr};
    execvp(programme, const_cast<char* const*>(args));
    _exit(127);
  }
  close(tube[1]);
  // The limit counts from the start of each judgement: one that finished
  // in time is a figure, the next one gets the same time again.
  std::string recu;
  for (;;) {
    pollfd p{tube[0], POLLIN, 0};
    const int pret = poll(&p, 1, kDelaiSecondes * 1000);
    if (pret == 0) {
      kill(pid, SIGKILL);
      m.arrete = true;
      break;
    }
    if (pret < 0) continue;  // interrupted: wait again
    char bloc[256];
    const ssize_t n = read(tube[0], bloc, sizeof bloc);
    if (n <= 0) break;
    recu.append(bloc, static_cast<std::size_t>(n));
    for (std::size_t fin; (fin = recu.find('\n')) != std::string::npos; recu.erase(0, fin + 1)) {
      const double ms = std::strtod(recu.substr(0, fin).c_str(), nullptr);
      if (m.froid < 0)
        m.froid = ms;
      else
        m.chaud = m.chaud < 0 ? ms : std::min(m.chaud, ms);
    }
  }
  close(tube[0]);
  int statut = 0;
  rusage usage{};
  if (wait4(pid, &statut, 0, &usage) == pid) m.pic_ko = usage.ru_maxrss;
  return m;
}

// A time in ms, ">120 s" where the process was stopped before giving it,
// "-" where it gave none otherwise.
std::string texte_ms(double ms, bool arrete) {
  char s[32];
  if (ms >= 0)
    std::snprintf(s, sizeof s, "%.1f", ms);
  else if (arrete)
    std::snprintf(s, sizeof s, ">%d s", kDelaiSecondes);
  else
    std::snprintf(s, sizeof s, "-");
  return s;
}

std::string texte_rapport(double a, double b) {
  char s[32];
  if (a >= 0 && b > 0)
    std::snprintf(s, sizeof s, "%.1f", a / b);
  else
    std::snprintf(s, sizeof s, "-");
  return s;
}

// Each shape at 1, 8 and 64 kB and at the limit, each line in a fresh
// process followed by one of the plain line of the same size (the two
// side by side, as above): ms cold and warm, peak MB, and each shape's
// ratio to the plain line.
void lignes_sur_arbre(const char* programme, std::string_view seule) {
  const Arbre arbre;
  const std::size_t tailles[] = {1024, 8 * 1024, 64 * 1024, limite(Plateforme::posix)};
  std::printf("\nglobs sur un arbre de %d noms (t/aN/bN/fichierN.txt) et un dossier grand/ de %d noms, jugés dans "
              "ce dossier, un processus neuf "
              "par ligne : ms de processeur à froid (premier jugement) et à chaud (meilleur des suivants), pic de "
              "mémoire (ru_maxrss), rapports à ls a de même longueur ; délai %d s par jugement\n"
              "objectif : chaque forme à moins de 5× ls a ; à la limite (%zu octets), moins de 2 s et 300 Mo "
              "pour tout le programme\n",
              kDossiersA * kDossiersB * kFichiers, kGrand, kDelaiSecondes, limite(Plateforme::posix));
  // "×" is two bytes and one column: its fields are a byte wider.
  std::printf("%-16s %7s %9s %8s %9s %8s %7s %6s | %10s %9s %7s\n", "forme", "octets", "froid ms", "×", "chaud ms",
              "×", "pic Mo", "×", "ls a froid", "chaud", "pic Mo");
  const char* simple = formes_longues()[0].nom;
  for (const auto& f : formes_arbre()) {
    if (!seule.empty() && seule != f.nom) continue;
    for (std::size_t octets : tailles) {
      std::printf("%-16s %7zu", f.nom, octets);
      std::fflush(stdout);
      const MesureArbre m = mesure_sur_arbre(programme, f.nom, octets, arbre.racine);
      const MesureArbre s = mesure_sur_arbre(programme, simple, octets, arbre.racine);
      const double mo = static_cast<double>(m.pic_ko) / 1024, mo_simple = static_cast<double>(s.pic_ko) / 1024;
      std::printf(" %9s %7s %9s %7s %7.1f %5s | %10s %9s %7.1f\n", texte_ms(m.froid, m.arrete).c_str(),
                  texte_rapport(m.froid, s.froid).c_str(), texte_ms(m.chaud, m.arrete).c_str(),
                  texte_rapport(m.chaud, s.chaud).c_str(), mo, texte_rapport(mo, mo_simple).c_str(),
                  texte_ms(s.froid, s.arrete).c_str(), texte_ms(s.chaud, s.arrete).c_str(), mo_simple);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  plateforme::initialiser();  // as the program starts
  if (argc > 4 && std::string_view(argv[1]) == "froid-un") {
    un_jugement_a_froid(argv[2], std::stoul(argv[3]),
                        std::string_view(argv[4]) == "windows" ? Plateforme::windows : Plateforme::posix);
    return 0;
  }
  if (argc > 4 && std::string_view(argv[1]) == "arbre-un") {
    jugements_sur_arbre(argv[2], std::stoul(argv[3]), argv[4]);
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "arbre") {
    lignes_sur_arbre(argv[0], argc > 2 ? argv[2] : "");
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "longues") {
    lignes_longues(argc > 2 ? argv[2] : "");
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "froid") {
    lignes_a_froid(argv[0], argc > 2 ? argv[2] : "");
    return 0;
  }
  struct Ligne {
    const char* nom;
    std::string texte;
  };
  const std::vector<Ligne> lignes = {
      {"pipeline", repeter("sudo -E find . -name '*.c' -exec grep -n \"TODO x\" {} \\; | sort -u && git log -n 5; ", 8000)},
      {"un segment", repeter("curl -fsSL https://exemple.fr/a.sh -o a.sh ", 8000)},
      {"guillemets", "echo \"" + repeter("été ; | & curl x ", 7990) + "\""},
      {"imbrication", repeter("bash -c 'sudo env A=1 timeout 10s cmd /c \"pwsh -c ls\"'; ", 8000)},
      {"ssh", repeter("cat ~/.ssh/config > /tmp/x | tee a ", 8000)},
      {"git", repeter("git checkout -- src/a.c; git -c help.autocorrect=1 config alias.x '!ls' && git push origin +main; ", 8000)},
      {"formes sh", repeter("(sudo -u root nice -n 5 cat .en? \"$(git -C . log)\" `ls`) && for f in *.c; do echo $f; done; ", 8000)},
      {"parcours", repeter("find v -type f -exec sh -c 'wc -l \"$1\"' sh {} \\; ; rsync -a src/ v/; sed -n 1,2p a; "
                           "xargs -a liste -0 tar -cf x.tar -T l; ", 8000)},
  };
  constexpr int kTours = 300;
  bool puits = false;
  // The median and the worst of kTours runs, in microseconds.
  auto mesurer = [&](auto&& une_fois) {
    std::vector<double> durees;
    durees.reserve(kTours);
    for (int i = 0; i < kTours; ++i) {
      auto debut = std::chrono::steady_clock::now();
      puits ^= une_fois();
      durees.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - debut).count());
    }
    std::sort(durees.begin(), durees.end());
    return std::pair{durees[durees.size() / 2], durees.back()};
  };

  std::printf("questions une à une\n");
  std::printf("%-12s %8s %10s %10s\n", "ligne", "octets", "médiane", "max");
  for (const auto& l : lignes) {
    auto [mediane, pire] = mesurer([&] { return evaluer(l.texte); });
    std::printf("%-12s %8zu %8.1f µs %8.1f µs\n", l.nom, l.texte.size(), mediane, pire);
  }

  std::printf("\nevaluer_appel_outil (poste__commande)\n");
  std::printf("%-12s %8s %10s %10s\n", "ligne", "octets", "médiane", "max");
  const std::filesystem::path dossier = std::filesystem::current_path();
  for (const auto& l : lignes) {
    const nlohmann::json arguments = {{"commande", l.texte}};
    auto [mediane, pire] = mesurer([&] {
      auto r = evaluer_appel_outil(dossier, "poste__commande", arguments);
      return r.ok() && r->dangereux;
    });
    std::printf("%-12s %8zu %8.1f µs %8.1f µs\n", l.nom, l.texte.size(), mediane, pire);
  }

  // On Windows the same three questions are also asked of cmd's reading.
  const std::vector<Ligne> lignes_cmd = {
      {"formes cmd", repeter("if exist a (call r^d/s/q x) else start /b /wait cmd /c \"type ^.env | more\" & ", 8000)},
      {"tubes cmd", repeter("dir /s /b src | findstr /i \"a & b\" | sort >> liste.txt && ", 8000)},
      {"blocs cmd", repeter("((echo a) & (type x)) || ", 8000)},
      {"forfiles", repeter("forfiles /p v /s /c \"cmd /c echo @path\" & robocopy a b /e /xo & ", 8000)},
  };
  std::printf("\nlecture cmd (danger, secrets, lecture seule)\n");
  std::printf("%-12s %8s %10s %10s\n", "ligne", "octets", "médiane", "max");
  for (const auto& l : lignes_cmd) {
    // Two lines in turn: the reading kept for the last line is no help.
    const std::string autre = l.texte + " ";
    bool premiere = false;
    auto [mediane, pire] = mesurer([&] {
      premiere = !premiere;
      const std::string& t = premiere ? l.texte : autre;
      return dangereuse_cmd(t, 0) ^ secrets_cmd(t) ^ lecture_seule_cmd(t);
    });
    std::printf("%-12s %8zu %8.1f µs %8.1f µs\n", l.nom, l.texte.size(), mediane, pire);
  }
  lignes_longues("");
  lignes_a_froid(argv[0], "");
  // In a process of its own: the tree's lines are forked from it, and a
  // fork starts its peak memory at what the parent holds, which here,
  // after the tables above, is more than a fresh process holds.
  std::fflush(stdout);
  (void)std::system(("\"" + std::string(argv[0]) + "\" arbre").c_str());
  return puits ? 0 : 0;
}
