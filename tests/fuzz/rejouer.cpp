// Reads inputs once through a fuzz target's LLVMFuzzerTestOneInput, in the
// main build (g++ and its sanitizers): every file of the folders given, or
// the files given. The ordinary tests thus run the seed corpus through each
// target's checks; libFuzzer's own runs are scripts/fuzzer.sh's.
//
// Usage: PROGRAM FOLDER|FILE…
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille);
// Defined by the targets that prepare something once (a folder to work in).
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The file being read, for the report of a sanitizer, which ends the
// process by abort() (see the options below). Fixed storage: the signal
// handler must not allocate.
char g_fichier[4096];

void sur_abandon(int) {
  const char debut[] = "\nrejouer : en lisant ";
  (void)!write(2, debut, sizeof debut - 1);
  (void)!write(2, g_fichier, std::char_traits<char>::length(g_fichier));
  (void)!write(2, "\n", 1);
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

}  // namespace

// The sanitizers end the process by abort() after a report, so that the
// file in cause is named (their death callback is not shared: GCC's
// UndefinedBehaviorSanitizer keeps one of its own). Options given in the
// environment come after these and win.
extern "C" __attribute__((used)) const char* __asan_default_options() { return "abort_on_error=1"; }
extern "C" __attribute__((used)) const char* __ubsan_default_options() {
  return "abort_on_error=1:print_stacktrace=1";
}

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 2) {
    std::fprintf(stderr, "usage : %s DOSSIER|FICHIER…\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> fichiers;
  for (int i = 1; i < argc; ++i) {
    const fs::path chemin = argv[i];
    if (fs::is_regular_file(chemin)) {
      fichiers.push_back(chemin);
    } else if (fs::is_directory(chemin)) {
      std::vector<fs::path> dossier;
      for (const auto& f : fs::directory_iterator(chemin))
        if (f.is_regular_file()) dossier.push_back(f.path());
      std::sort(dossier.begin(), dossier.end());  // the same order everywhere
      if (dossier.empty()) {
        std::fprintf(stderr, "rejouer : %s ne contient aucun fichier\n", argv[i]);
        return 2;
      }
      fichiers.insert(fichiers.end(), dossier.begin(), dossier.end());
    } else {
      std::fprintf(stderr, "rejouer : %s n'existe pas\n", argv[i]);
      return 2;
    }
  }
  std::signal(SIGABRT, sur_abandon);
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  int statut = 0;
  for (const auto& f : fichiers) {
    const std::string nom = f.string();
    nom.copy(g_fichier, sizeof g_fichier - 1);
    g_fichier[std::min(nom.size(), sizeof g_fichier - 1)] = '\0';
    std::ifstream flux(f, std::ios::binary);
    const std::string octets((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
    if (!flux.good() && !flux.eof()) {
      std::fprintf(stderr, "rejouer : %s illisible\n", nom.c_str());
      return 2;
    }
    // A seed the target turns away (past its length bound) would never be
    // read by libFuzzer either: the corpus must not hold one.
    if (LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size()) != 0) {
      std::fprintf(stderr, "rejouer : %s écartée par la cible (trop longue ?)\n", nom.c_str());
      statut = 1;
    }
  }
  std::printf("rejouer : %zu entrées lues\n", fichiers.size());
  return statut;
}
