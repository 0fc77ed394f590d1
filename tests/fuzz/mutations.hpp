// A plain mutational fuzzer for the command readers, for the sanitizer
// build: lines from a seed corpus are mutated (bytes changed, removed,
// repeated, tokens of the language inserted, two lines spliced) and handed
// to a target, which reads them and checks what must hold of any reading.
// The sanitizers report what goes wrong inside; a failed check, a
// sanitizer's report or an input that takes too long prints the input, and
// the run ends in error. From a fixed seed the run is the same every time.
//
// libFuzzer was the first choice, but its clang cannot compile the
// project's coroutine files; without coverage feedback, a mutant is kept
// for further mutation when its reading has a shape not seen before.
//
// Usage: PROGRAM CORPUS_FOLDER [ROUNDS [SEED]], or PROGRAM FILE to read
// one input again.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <unistd.h>

namespace fuzz {

// What a target returns for one input: a digest of the reading's shape
// (commands, nesting, certainty), for the choice of mutants to keep.
using Cible = std::function<std::uint64_t(std::string_view)>;

// Longer inputs are cut: a reader's slowness on long lines is a benchmark's
// business, and short inputs make more rounds.
constexpr std::size_t kTailleMax = 2048;
// An input read longer than this is a hang (the readers take microseconds).
constexpr unsigned kSecondesParEntree = 10;
constexpr std::size_t kReserveMax = 20000;

// The input being read, for the reports made on the way out. Fixed storage:
// the signal handler and the sanitizers' callback must not allocate.
inline char g_entree[kTailleMax];
inline std::size_t g_taille = 0;

// The input as a C string literal, written with write(2) only.
inline void ecrire_entree() {
  const char debut[] = "\n--- entrée en cause (échappée) ---\n\"";
  (void)!write(2, debut, sizeof debut - 1);
  for (std::size_t k = 0; k < g_taille; ++k) {
    const auto c = static_cast<unsigned char>(g_entree[k]);
    char t[4];
    std::size_t n = 0;
    if (c == '\\' || c == '"') {
      t[n++] = '\\';
      t[n++] = static_cast<char>(c);
    } else if (c == '\n') {
      t[n++] = '\\';
      t[n++] = 'n';
    } else if (c >= 0x20 && c < 0x7f) {
      t[n++] = static_cast<char>(c);
    } else {  // octal, which cannot swallow a following digit once three long
      t[n++] = '\\';
      t[n++] = static_cast<char>('0' + (c >> 6));
      t[n++] = static_cast<char>('0' + ((c >> 3) & 7));
      t[n++] = static_cast<char>('0' + (c & 7));
    }
    (void)!write(2, t, n);
  }
  const char fin[] = "\"\n";
  (void)!write(2, fin, sizeof fin - 1);
}

inline void sur_alarme(int) {
  const char m[] = "\nfuzz : une entrée lue depuis plus de dix secondes\n";
  (void)!write(2, m, sizeof m - 1);
  ecrire_entree();
  _exit(3);
}
// Every way out in error ends in abort(): a failed check, and the
// sanitizers' reports (see the options below).
inline void sur_abandon(int) {
  ecrire_entree();
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

inline void echec(const char* quoi) {
  std::fprintf(stderr, "\nfuzz : %s\n", quoi);
  std::fflush(stderr);
  std::abort();
}
#define FUZZ_VERIFIER(condition) \
  do {                           \
    if (!(condition)) ::fuzz::echec("vérification manquée : " #condition); \
  } while (0)

inline std::string lire_fichier(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class Mutateur {
 public:
  Mutateur(std::uint64_t graine, std::vector<std::string> jetons) : alea_(graine), jetons_(std::move(jetons)) {}

  std::string muter(const std::string& source, const std::vector<std::string>& reserve) {
    std::string s = source;
    const std::size_t n = 1 + au_plus(4);
    for (std::size_t k = 0; k < n; ++k) une_mutation(s, reserve);
    if (s.size() > kTailleMax) s.resize(kTailleMax);
    return s;
  }
  std::size_t au_plus(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(alea_() % n); }

 private:
  std::size_t position(const std::string& s) { return au_plus(s.size() + 1); }

  void une_mutation(std::string& s, const std::vector<std::string>& reserve) {
    switch (au_plus(8)) {
      case 0:
      case 1:  // a token of the language
        s.insert(position(s), jetons_[au_plus(jetons_.size())]);
        break;
      case 2:  // a byte changed: a special character of the readers, or any
        if (!s.empty()) {
          static constexpr std::string_view kSpeciaux = " \t\n\\'\"`$(){}[]<>|&;#=*?!^%,@-0123456789";
          s[au_plus(s.size())] = au_plus(3) ? kSpeciaux[au_plus(kSpeciaux.size())] : static_cast<char>(alea_());
        }
        break;
      case 3: {  // a run removed
        if (s.empty()) break;
        const std::size_t p = au_plus(s.size());
        s.erase(p, 1 + au_plus(8));
        break;
      }
      case 4: {  // a run repeated elsewhere
        if (s.empty()) break;
        const std::size_t p = au_plus(s.size());
        const std::string morceau = s.substr(p, 1 + au_plus(16));
        s.insert(position(s), morceau);
        break;
      }
      case 5: {  // spliced with another input of the reserve
        const std::string& autre = reserve[au_plus(reserve.size())];
        s = s.substr(0, position(s)) + autre.substr(au_plus(autre.size() + 1));
        break;
      }
      case 6:  // cut short: the readers meet the end everywhere
        s.resize(au_plus(s.size() + 1));
        break;
      default: {  // a byte inserted
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(position(s)), static_cast<char>(alea_()));
        break;
      }
    }
  }

  std::mt19937_64 alea_;
  std::vector<std::string> jetons_;
};

// Reads the arguments, then the corpus and the extra seeds, each mutated
// ROUNDS times in all; returns the process's status.
inline int lancer(int argc, char** argv, const Cible& cible, std::vector<std::string> graines,
                  std::vector<std::string> jetons) {
  namespace fs = std::filesystem;
  if (argc < 2) {
    std::fprintf(stderr, "usage : %s CORPUS|FICHIER [TOURS [GRAINE]]\n", argv[0]);
    return 2;
  }
  std::signal(SIGALRM, sur_alarme);
  std::signal(SIGABRT, sur_abandon);
  auto essayer = [&](const std::string& entree) {
    g_taille = std::min(entree.size(), kTailleMax);
    entree.copy(g_entree, g_taille);
    alarm(kSecondesParEntree);
    const std::uint64_t forme = cible(std::string_view(g_entree, g_taille));
    alarm(0);
    return forme;
  };

  const fs::path chemin = argv[1];
  if (fs::is_regular_file(chemin)) {
    essayer(lire_fichier(chemin));
    std::printf("fuzz : %s lu sans faute\n", chemin.c_str());
    return 0;
  }
  if (!fs::is_directory(chemin)) {
    std::fprintf(stderr, "fuzz : pas de corpus en %s\n", chemin.c_str());
    return 2;
  }
  std::vector<fs::path> fichiers;
  for (const auto& f : fs::directory_iterator(chemin))
    if (f.is_regular_file()) fichiers.push_back(f.path());
  std::sort(fichiers.begin(), fichiers.end());  // the directory's order is not the same everywhere
  for (const auto& f : fichiers) graines.push_back(lire_fichier(f));
  if (graines.empty()) {
    std::fprintf(stderr, "fuzz : corpus vide en %s\n", chemin.c_str());
    return 2;
  }
  const std::size_t tours = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20000;
  const std::uint64_t graine = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261215;

  std::vector<std::string> reserve;
  std::unordered_set<std::uint64_t> formes;
  for (const auto& g : graines) {
    formes.insert(essayer(g));
    reserve.push_back(g.substr(0, kTailleMax));
  }
  Mutateur m(graine, std::move(jetons));
  std::size_t gardees = 0;
  for (std::size_t t = 0; t < tours; ++t) {
    std::string mutant = m.muter(reserve[m.au_plus(reserve.size())], reserve);
    if (formes.insert(essayer(mutant)).second && reserve.size() < kReserveMax) {
      reserve.push_back(std::move(mutant));
      ++gardees;
    }
  }
  std::printf("fuzz : %zu graines, %zu mutants lus (graine %llu), %zu gardés pour leur forme nouvelle\n",
              graines.size(), tours, static_cast<unsigned long long>(graine), gardees);
  return 0;
}

// Digests of a reading's shape.
inline std::uint64_t melanger(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

}  // namespace fuzz

// The sanitizers end the process by abort() after a report, so that the
// input is printed (their death callback is not shared: GCC's
// UndefinedBehaviorSanitizer keeps one of its own). Options given in the
// environment come after these and win. One definition per program: this
// header is included by one file of each fuzzer.
extern "C" __attribute__((used)) const char* __asan_default_options() { return "abort_on_error=1"; }
extern "C" __attribute__((used)) const char* __ubsan_default_options() {
  return "abort_on_error=1:print_stacktrace=1";
}
