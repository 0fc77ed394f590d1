// The `texte_colle` element that carries a pasted, piped or attached text
// inside a user message, its random identifiers, and the line count shown
// for such a text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/// 8 lower-case hexadecimal digits of a fresh random 32-bit number.
std::string identifiant_collage();

/// `<texte_colle id="ID" titre="T">` + "\n" + texte + "\n" +
/// `</texte_colle id="ID">`. The title is escaped ("&" → "&amp;", then '"'
/// → "&quot;", then each line feed → one space) and left out when absent
/// or empty; the text goes in unchanged.
std::string envelopper_collage(std::string_view identifiant, std::optional<std::string_view> titre,
                               std::string_view texte);

/// The question trimmed and the wrapped text, blank parts left out, joined
/// by a blank line: what print mode sends for piped standard input.
std::string collage_entree_standard(std::string_view question, std::string_view titre, std::string_view texte);

/// One more than the line feeds left once trailing CR and LF are removed
/// (an empty text counts 1).
std::size_t compter_lignes(std::string_view texte);

/// The text without its trailing CR and LF characters.
std::string_view sans_sauts_finaux(std::string_view texte);
