// What the fuzz targets share: the input being read, kept for the report of
// a failed check, and the check itself. Each target is one
// LLVMFuzzerTestOneInput, built twice: with clang and libFuzzer, which
// mutates inputs under coverage guidance (scripts/fuzzer.sh), and with g++
// beside rejouer.cpp, which reads the seed corpus once in the ordinary
// tests. A failed check prints what failed and the input, then aborts:
// libFuzzer then writes the input out as it does for a sanitizer's report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Longer inputs are not read: a reader's slowness on long lines is a
// benchmark's business, and short inputs make more rounds. libFuzzer is
// told the same bound (-max_len in scripts/fuzzer.sh).
constexpr std::size_t kTailleMax = 2048;

// The input of the call in progress.
inline std::string_view g_entree;

// The input as a C string literal: octal escapes outside printable ASCII
// (three digits, so a following digit is never swallowed).
inline std::string echappee(std::string_view s) {
  std::string e = "\"";
  for (const char x : s) {
    const auto c = static_cast<unsigned char>(x);
    if (c == '\\' || c == '"') {
      e += '\\';
      e += x;
    } else if (c == '\n') {
      e += "\\n";
    } else if (c >= 0x20 && c < 0x7f) {
      e += x;
    } else {
      e += '\\';
      e += static_cast<char>('0' + (c >> 6));
      e += static_cast<char>('0' + ((c >> 3) & 7));
      e += static_cast<char>('0' + (c & 7));
    }
  }
  return e + "\"";
}

[[noreturn]] inline void echec(std::string_view quoi) {
  std::fprintf(stderr, "\nfuzz : %.*s\n--- entrée en cause (échappée) ---\n%s\n", static_cast<int>(quoi.size()),
               quoi.data(), echappee(g_entree).c_str());
  std::fflush(stderr);
  std::abort();
}

// A check on another line made from the input (the input wrapped, a name
// rewritten): that line, escaped, after what failed.
[[noreturn]] inline void echec(std::string_view quoi, std::string_view ligne) {
  echec(std::string(quoi) + " : " + echappee(ligne));
}

// The bytes handed to LLVMFuzzerTestOneInput as text, kept as the input in
// progress while it lives. Past the bound, `trop_longue` and no text: the
// entry returns -1, which keeps libFuzzer from adding it to its corpus.
struct Entree {
  std::string_view texte;
  bool trop_longue = false;
  Entree(const std::uint8_t* donnees, std::size_t taille) : trop_longue(taille > kTailleMax) {
    if (trop_longue || taille == 0) return;
    texte = std::string_view(reinterpret_cast<const char*>(donnees), taille);
    g_entree = texte;
  }
  ~Entree() { g_entree = {}; }
  Entree(const Entree&) = delete;
  Entree& operator=(const Entree&) = delete;
};

}  // namespace fuzz

#define FUZZ_VERIFIER(condition) \
  do {                           \
    if (!(condition)) ::fuzz::echec("vérification manquée : " #condition); \
  } while (0)
