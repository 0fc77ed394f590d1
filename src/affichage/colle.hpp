// Pastes: the `texte_colle` element that carries a pasted, piped or
// attached text inside a user message, its random identifiers and line
// count, and the pastes the line editor keeps aside behind a placeholder
// until the line is submitted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// ---- Pastes held by the line editor ----

/// One stored paste: the pasted text, valid UTF-8, line ends made LF.
/// Its number is its position in the editor's list + 1.
struct Collage {
  std::string texte;
  friend bool operator==(const Collage&, const Collage&) = default;
};

/// A paste is stored aside (rather than typed into the text) from this
/// many characters on, or from this many lines on.
inline constexpr std::size_t kCaracteresCollage = 300;
inline constexpr std::size_t kLignesCollage = 4;

/// CR LF, then each remaining CR, made LF.
std::string normaliser_sauts(std::string_view texte);
/// True when a text (line ends already normalised) is stored as a paste.
bool est_long_collage(std::string_view texte);

/// "[Texte collé #n +L lignes]" for more than one line, else
/// "[Texte collé #n C caractères]" (C counts every character of the text).
std::string etiquette_collage(std::size_t n, std::string_view texte);

/// A stored paste as a submit sees it.
struct CollageNomme {
  std::string etiquette;  // the placeholder in the line
  std::string titre;      // "Texte collé #n"
  std::string texte;
};
std::vector<CollageNomme> liste_collages(const std::vector<Collage>& collages);

/// The text to send for a submitted line: each placeholder's first
/// occurrence replaced by its wrapped paste, the pieces between trimmed,
/// blank pieces left out, the rest joined by a blank line. A line without
/// placeholders comes back trimmed. Each block's identifier is drawn from
/// `tirer` until it is new for this line and absent from every paste.
std::string developper_collages(std::string_view ligne, const std::vector<CollageNomme>& collages,
                                const std::function<std::string()>& tirer = identifiant_collage);

/// A random number from 0 to 7 (which hint the empty input shows).
std::uint64_t nombre_aleatoire();
