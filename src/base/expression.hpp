// Regular expressions on PCRE2 with Unicode rules (UTF + UCP: \b, \w and \s
// know accented letters and every Unicode space), compiled with JIT and
// searched under a match limit so that no text can make a search run away.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "base/echec.hpp"

struct ExpressionCompilee;  // defined in expression.cpp, holds the PCRE2 code

/// One compiled expression. Copies share the code; it is never changed
/// after compilation, so any thread may search with it at the same time.
struct Expression {
  std::shared_ptr<const ExpressionCompilee> code;
};

/// Compiles with the default options (case-sensitive, unanchored, Unicode);
/// the failure's text is the engine's message with its offset.
Resultat<Expression> compiler_expression(std::string_view motif);

/// Unanchored search. True on a match, false on none; nothing when the
/// engine gave up (match limit, JIT stack). Invalid UTF-8 in the text is
/// searched as if each bad sequence were U+FFFD.
std::optional<bool> chercher(const Expression& expression, std::string_view texte);

/// Compiled for a text of many lines searched at once: "^" and "$" also
/// match next to each line feed.
Resultat<Expression> compiler_expression_multiligne(std::string_view motif);

/// Where the first match found from `depart` on begins (npos when none);
/// nothing when the engine gave up. The text must be valid UTF-8: it is not
/// checked again (the caller checked it once for a whole file).
std::optional<std::size_t> position_correspondance(const Expression& expression, std::string_view texte_valide,
                                                   std::size_t depart);
