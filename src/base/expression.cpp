#include "base/expression.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <string>

#include "base/texte.hpp"

struct ExpressionCompilee {
  pcre2_code* code = nullptr;
  ~ExpressionCompilee() { pcre2_code_free(code); }
};

namespace {

// Enough for any line a tool hands us (our own patterns stay far below it
// on 8000-character lines), small enough that a pathological pattern such
// as (a+)+$ stops within milliseconds instead of hanging the session.
constexpr std::uint32_t kLimiteCorrespondance = 1'000'000;

// One context for the whole process: built once, only read afterwards,
// which PCRE2 allows from several threads at once.
pcre2_match_context* contexte_correspondance() {
  static pcre2_match_context* const contexte = [] {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(c, kLimiteCorrespondance);
    return c;
  }();
  return contexte;
}

// Match data is written by every search, so each thread has its own; one
// pair is enough since only "matched or not" is asked (a too-small vector
// still reports the match, with the value 0).
struct DonneesCorrespondance {
  pcre2_match_data* d = pcre2_match_data_create(1, nullptr);
  ~DonneesCorrespondance() { pcre2_match_data_free(d); }
};

// MinGW's emulated thread-local storage frees an object's memory before its
// destructor runs at the thread's end, so there each search makes its own
// match data rather than keep one per thread.
#ifdef __MINGW32__
#define NUVEXO_PAR_FIL
#else
#define NUVEXO_PAR_FIL thread_local
#endif

std::string message_pcre2(int code) {
  PCRE2_UCHAR tampon[256];
  int n = pcre2_get_error_message(code, tampon, sizeof tampon);
  if (n < 0) return "erreur " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(tampon), static_cast<std::size_t>(n));
}

}  // namespace

namespace {

Resultat<Expression> compiler(std::string_view motif, std::uint32_t options) {
  int erreur = 0;
  PCRE2_SIZE position = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(motif.data()), motif.size(),
                                   PCRE2_UTF | PCRE2_UCP | options, &erreur, &position, nullptr);
  if (code == nullptr)
    return echec(message_pcre2(erreur) + " (position " + std::to_string(position) + ")");
  auto compilee = std::make_shared<ExpressionCompilee>();
  compilee->code = code;
  // JIT may be missing on some builds of the library: the interpreter then
  // runs the same search, only slower.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return Expression{std::move(compilee)};
}

}  // namespace

Resultat<Expression> compiler_expression(std::string_view motif) { return compiler(motif, 0); }

Resultat<Expression> compiler_expression_multiligne(std::string_view motif) {
  return compiler(motif, PCRE2_MULTILINE);
}

std::optional<bool> chercher(const Expression& expression, std::string_view texte) {
  NUVEXO_PAR_FIL DonneesCorrespondance donnees;
  auto rechercher = [&](std::string_view t) {
    return pcre2_match(expression.code->code, reinterpret_cast<PCRE2_SPTR>(t.data()), t.size(), 0, 0, donnees.d,
                       contexte_correspondance());
  };
  int rc = rechercher(texte);
  // The engine checks the UTF-8 itself (faster than a check of ours before
  // every search) and refuses a bad text: search its repaired copy then.
  if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) rc = rechercher(utf8_valide(texte));
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  return std::nullopt;
}

std::optional<std::size_t> position_correspondance(const Expression& expression, std::string_view texte,
                                                   std::size_t depart) {
  NUVEXO_PAR_FIL DonneesCorrespondance donnees;
  int rc = pcre2_match(expression.code->code, reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(), depart,
                       PCRE2_NO_UTF_CHECK, donnees.d, contexte_correspondance());
  if (rc == PCRE2_ERROR_NOMATCH) return std::string_view::npos;
  if (rc < 0) return std::nullopt;
  return static_cast<std::size_t>(pcre2_get_ovector_pointer(donnees.d)[0]);
}
