// Text helpers: bytes, characters (Unicode scalar values) and display
// columns kept apart. Decoding never reads past the end and replaces every
// invalid sequence by U+FFFD.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// A set of bytes, each tested in one lookup. The standard find_first_of
/// calls memchr on the set for every byte of the text it scans: over each
/// word of a long command line, that cost more than the rest of the scan.
struct Octets {
  std::array<bool, 256> dedans{};
  constexpr explicit Octets(std::string_view liste) {
    for (const char c : liste) dedans[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool operator()(char c) const { return dedans[static_cast<unsigned char>(c)]; }
};
/// Where the first byte of `texte` at or after `debut` that is (`parmi`)
/// or is not (`hors`) in the set stands; npos when there is none.
constexpr std::size_t premier_parmi(std::string_view texte, const Octets& e, std::size_t debut = 0) {
  for (std::size_t i = debut; i < texte.size(); ++i)
    if (e(texte[i])) return i;
  return std::string_view::npos;
}
constexpr std::size_t premier_hors(std::string_view texte, const Octets& e, std::size_t debut = 0) {
  for (std::size_t i = debut; i < texte.size(); ++i)
    if (!e(texte[i])) return i;
  return std::string_view::npos;
}
constexpr bool contient_parmi(std::string_view texte, const Octets& e) {
  return premier_parmi(texte, e) != std::string_view::npos;
}

bool est_utf8_valide(std::string_view octets);
/// The bytes with every invalid sequence replaced by U+FFFD.
std::string utf8_valide(std::string_view octets);
/// One character per element; invalid sequences give U+FFFD.
std::u32string decoder_utf8(std::string_view octets);
void ajouter_utf8(std::string& sortie, char32_t c);
/// The UTF-8 bytes of `c` at the start of `sortie`; returns how many.
std::size_t encoder_utf8(char32_t c, char (&sortie)[4]);
std::string encoder_utf8(std::u32string_view texte);

/// Decodes one character at `pos` and returns it with its length in bytes
/// (at least 1; an invalid sequence gives U+FFFD and the length skipped).
struct CaractereLu {
  char32_t c;
  std::size_t longueur;
};
CaractereLu lire_caractere(std::string_view octets, std::size_t pos);

std::size_t nombre_caracteres(std::string_view octets);
/// The first `n` characters (never a broken sequence).
std::string premiers_caracteres(std::string_view octets, std::size_t n);
/// The longest prefix of at most `n` bytes that ends on a character boundary.
std::size_t coupure_octets(std::string_view octets, std::size_t n);

/// Display columns of one character: 2 for wide (CJK, emoji), 0 for
/// combining marks and control characters, else 1.
int largeur_caractere(char32_t c);
/// Display columns of a text (no escape sequence interpretation).
int largeur_affichage(std::string_view octets);
/// Display columns of a styled line: an ESC and everything after it up to
/// and including the next ASCII letter count 0 (an ESC with no letter after
/// it ends the count); other characters as `largeur_caractere`.
int largeur_visible(std::string_view ligne);
/// The styled line cut to at most `colonnes` display columns, counted as
/// `largeur_visible` does; escape sequences are kept whole, a wide character
/// that would cross the limit is left out, and a cut line that held a style
/// ends with a reset so the style cannot leak onto what follows.
std::string couper_visible(std::string_view ligne, int colonnes);

/// Simple per-character Unicode lower case (utf8proc); invalid sequences
/// give U+FFFD. The byte length may change (U+0130 gives "i").
std::string minuscules(std::string_view octets);

/// Unicode White_Space (utf8proc has no such property).
bool est_espace_unicode(char32_t c);
/// Trims Unicode white space at both ends.
std::string_view rogner(std::string_view texte);
/// The pieces between runs of Unicode white space, empty ones skipped.
std::vector<std::string_view> decouper_mots(std::string_view texte);
/// A letter or a number of any script (general categories L and N).
bool lettre_ou_chiffre(char32_t c);

/// One character as a terminal may be given it: a C0 control as its
/// U+2400 symbol (ESC as "␛"), DEL as "␡", a C1 control as U+FFFD; any
/// other character unchanged.
char32_t caractere_visible(char32_t c);
/// Text from outside (host, model, files, commands) made harmless for a
/// terminal: C0 and C1 controls and DEL are shown as visible symbols
/// (U+2400 block, "␡", or U+FFFD for C1) so they cannot move the cursor or
/// rewrite the screen. Line feeds and tabs are kept when asked.
std::string controles_visibles(std::string_view texte, bool garder_sauts_et_tabulations);
/// The same, appended to `sortie` (no copy of its own for a long text).
void ajouter_controles_visibles(std::string& sortie, std::string_view texte, bool garder_sauts_et_tabulations);
/// The text without its C0 and C1 controls and DEL (an escape sequence
/// leaves its harmless remainder); invalid UTF-8 becomes U+FFFD. For a
/// text from outside printed on a line of its own, such as a link.
std::string sans_controles(std::string_view texte);
/// The text without terminal escape sequences: each ESC and everything
/// after it up to and including the next ASCII letter are dropped. For
/// texts we coloured ourselves and send where colours mean nothing.
std::string nettoyer_controle(std::string_view texte);
/// The bidirectional embedding, override and isolate characters (U+202A to
/// U+202E, U+2066 to U+2069) written as "<U+202E>": shown where the order
/// of what runs must be the order on screen (a command to confirm).
std::string bidi_visibles(std::string_view texte);
