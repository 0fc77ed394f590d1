#include "base/texte.hpp"

#include <cstdio>

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {
constexpr char32_t kRemplacement = 0xFFFD;
}

CaractereLu lire_caractere(std::string_view s, std::size_t pos) {
  auto o = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = o(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n;
  char32_t c;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return {kRemplacement, 1};
  }
  std::size_t i = 1;
  for (; i < n; ++i) {
    if (pos + i >= s.size() || (o(pos + i) & 0xC0) != 0x80) return {kRemplacement, i};
    c = (c << 6) | (o(pos + i) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {kRemplacement, n};
  return {c, n};
}

bool est_utf8_valide(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // ASCII runs, by far the most common text, are skipped eight bytes at a
    // time: a streamed answer goes through here as a whole.
    while (i + 8 <= s.size()) {
      std::uint64_t bloc;
      std::memcpy(&bloc, s.data() + i, 8);
      if (bloc & 0x8080808080808080ULL) break;
      i += 8;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    if (i == s.size()) break;
    // Two-byte characters (the accents of Latin scripts) need no decoding:
    // a lead byte C2..DF and one continuation byte are always valid.
    if (const auto b0 = static_cast<unsigned char>(s[i]); b0 >= 0xC2 && b0 <= 0xDF) {
      if (i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
        i += 2;
        continue;
      }
      return false;
    }
    auto l = lire_caractere(s, i);
    if (l.c == kRemplacement && !(l.longueur == 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) return false;
    i += l.longueur;
  }
  return true;
}

std::size_t encoder_utf8(char32_t c, char (&out)[4]) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void ajouter_utf8(std::string& out, char32_t c) {
  char octets[4];
  out.append(octets, encoder_utf8(c, octets));
}

std::string utf8_valide(std::string_view s) {
  if (est_utf8_valide(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto l = lire_caractere(s, i);
    if (l.c == kRemplacement)
      ajouter_utf8(out, kRemplacement);
    else
      out.append(s.substr(i, l.longueur));
    i += l.longueur;
  }
  return out;
}

std::u32string decoder_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto l = lire_caractere(s, i);
    out += l.c;
    i += l.longueur;
  }
  return out;
}

std::string encoder_utf8(std::u32string_view t) {
  std::string out;
  out.reserve(t.size());
  for (char32_t c : t) ajouter_utf8(out, c);
  return out;
}

std::size_t nombre_caracteres(std::string_view s) {
  std::size_t n = 0, i = 0;
  while (i < s.size()) {
    // ASCII: one byte, one character, eight at a time, without decoding.
    while (i + 8 <= s.size()) {
      std::uint64_t bloc;
      std::memcpy(&bloc, s.data() + i, 8);
      if (bloc & 0x8080808080808080ULL) break;
      i += 8;
      n += 8;
    }
    if (i >= s.size()) break;
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : lire_caractere(s, i).longueur;
    ++n;
  }
  return n;
}

std::string premiers_caracteres(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) i += lire_caractere(s, i).longueur;
  return utf8_valide(s.substr(0, i));
}

std::size_t coupure_octets(std::string_view s, std::size_t n) {
  if (n >= s.size()) return s.size();
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t l = lire_caractere(s, i).longueur;
    if (i + l > n) break;
    i += l;
  }
  return i;
}

int largeur_caractere(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  return w < 0 ? 0 : w;
}

int largeur_affichage(std::string_view s) {
  int w = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto l = lire_caractere(s, i);
    w += largeur_caractere(l.c);
    i += l.longueur;
  }
  return w;
}

namespace {
// Length in bytes of the escape sequence at `i` (an ESC): up to and
// including the next ASCII letter, or the whole rest when none follows.
std::size_t longueur_sequence(std::string_view s, std::size_t i) {
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    const char c = s[j];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return j + 1 - i;
  }
  return s.size() - i;
}
}  // namespace

int largeur_visible(std::string_view s) {
  int w = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b') {
      i += longueur_sequence(s, i);
      continue;
    }
    auto l = lire_caractere(s, i);
    w += largeur_caractere(l.c);
    i += l.longueur;
  }
  return w;
}

std::string couper_visible(std::string_view s, int colonnes) {
  std::string sortie;
  sortie.reserve(s.size());
  int w = 0;
  bool style = false;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b') {
      const auto n = longueur_sequence(s, i);
      sortie.append(s.substr(i, n));
      style = true;
      i += n;
      continue;
    }
    auto l = lire_caractere(s, i);
    const int lc = largeur_caractere(l.c);
    if (w + lc > colonnes) {
      if (style) sortie += "\x1b[0m";
      return sortie;
    }
    w += lc;
    sortie.append(s.substr(i, l.longueur));
    i += l.longueur;
  }
  return sortie;
}

std::string bidi_visibles(std::string_view s) {
  std::string sortie;
  sortie.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto l = lire_caractere(s, i);
    if ((l.c >= 0x202A && l.c <= 0x202E) || (l.c >= 0x2066 && l.c <= 0x2069)) {
      char tampon[16];
      std::snprintf(tampon, sizeof tampon, "<U+%04X>", static_cast<unsigned>(l.c));
      sortie += tampon;
    } else {
      sortie.append(s.substr(i, l.longueur));
    }
    i += l.longueur;
  }
  return sortie;
}

std::string minuscules(std::string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string ascii(s);  // most command text: no decoding at all
    for (char& c : ascii)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ascii;
  }
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // A run of ASCII at once: a long command with a few other bytes in
      // it is mostly that.
      std::size_t fin = i + 1;
      while (fin < s.size() && static_cast<unsigned char>(s[fin]) < 0x80) ++fin;
      const std::size_t debut = out.size();
      out.append(s.substr(i, fin - i));
      for (std::size_t k = debut; k < out.size(); ++k)
        if (out[k] >= 'A' && out[k] <= 'Z') out[k] = static_cast<char>(out[k] - 'A' + 'a');
      i = fin;
      continue;
    }
    if (b < 0xC2 || b > 0xF4) {
      // A byte that starts no sequence: U+FFFD, which has no lower case.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    auto l = lire_caractere(s, i);
    ajouter_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(l.c))));
    i += l.longueur;
  }
  return out;
}

bool est_espace_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view rogner(std::string_view s) {
  // A text that begins and ends with a printable ASCII byte has nothing to trim.
  auto net = [](char c) { return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F; };
  if (!s.empty() && net(s.front()) && net(s.back())) return s;
  // ASCII blanks, the common case, are told apart without decoding.
  auto blanc_ascii = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  std::size_t debut = 0;
  while (debut < s.size()) {
    const auto o = static_cast<unsigned char>(s[debut]);
    if (o < 0x80) {
      if (!blanc_ascii(o)) break;
      ++debut;
      continue;
    }
    auto l = lire_caractere(s, debut);
    if (!est_espace_unicode(l.c)) break;
    debut += l.longueur;
  }
  // The end is trimmed from the end: a character begins at its lead byte
  // (continuation bytes never start one, whatever precedes them), so the
  // text before the trailing blanks is not decoded at all.
  std::size_t fin = s.size();
  while (fin > debut) {
    if (const auto o = static_cast<unsigned char>(s[fin - 1]); o < 0x80) {
      if (!blanc_ascii(o)) break;
      --fin;
      continue;
    }
    std::size_t p = fin - 1;
    for (int k = 0; k < 3 && p > debut && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80; ++k) --p;
    const auto l = lire_caractere(s, p);
    if (p + l.longueur != fin || !est_espace_unicode(l.c)) break;
    fin = p;
  }
  return s.substr(debut, fin - debut);
}

std::vector<std::string_view> decouper_mots(std::string_view s) {
  std::vector<std::string_view> mots;
  std::size_t debut = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto l = lire_caractere(s, i);
    if (est_espace_unicode(l.c)) {
      if (i > debut) mots.push_back(s.substr(debut, i - debut));
      debut = i + l.longueur;
    }
    i += l.longueur;
  }
  if (debut < s.size()) mots.push_back(s.substr(debut));
  return mots;
}

bool lettre_ou_chiffre(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

char32_t caractere_visible(char32_t c) {
  if (c < 0x20) return 0x2400 + c;  // ␀ … ␟, e.g. ESC shows as ␛
  if (c == 0x7F) return 0x2421;     // ␡
  if (c >= 0x80 && c < 0xA0) return kRemplacement;  // C1 controls (CSI 0x9B among them)
  return c;
}

std::string controles_visibles(std::string_view s, bool garder) {
  std::string out;
  ajouter_controles_visibles(out, s, garder);
  return out;
}

namespace {

// The bytes of a text that may grow when made visible, eight at a time:
// the ASCII controls and DEL (each becomes three bytes), and the bytes
// outside ASCII (an invalid one becomes three, a C1 control's two become
// three). In each byte, a control when adding 0x60 to its low seven bits
// leaves bit 7 clear, DEL when it is 0x7F; no sum carries into the next
// byte.
std::size_t octets_a_agrandir(std::string_view s) {
  constexpr std::uint64_t sept = 0x7F7F7F7F7F7F7F7FULL, haut = 0x8080808080808080ULL;
  std::size_t n = 0, i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, s.data() + i, 8);
    const std::uint64_t bas = ~((v & sept) + 0x6060606060606060ULL) & ~v & haut;
    const std::uint64_t del = v ^ sept;
    const std::uint64_t nul = ~(((del & sept) + sept) | del) & haut;
    // One bit per byte, at its top: the product adds the eight bytes up.
    n += static_cast<std::size_t>((((bas | nul | (v & haut)) >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    n += b < 0x20 || b >= 0x7F;
  }
  return n;
}

// U+FFFD, low byte first.
constexpr std::uint32_t kRemplacementOctets = 0xBDBFEF;

// What a byte shows as, packed low byte first for a 4-byte store: an ASCII
// byte itself, or for a control the three bytes of U+2400 + b (U+2421 for
// DEL); a byte that starts no sequence U+FFFD; one that may start a
// sequence nothing here (length 0), read as a character.
struct SymboleAscii {
  std::uint32_t octets;
  std::uint32_t longueur;
};
using TableAscii = std::array<SymboleAscii, 256>;

constexpr TableAscii table_ascii(bool garder) {
  TableAscii t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    if ((b >= 0x20 && b < 0x7F) || (garder && (b == '\n' || b == '\t'))) {
      t[b] = {b, 1};
    } else if (b < 0x80) {
      const std::uint32_t dernier = 0x80 | (b == 0x7F ? 0x21 : b);
      t[b] = {0xE2u | (0x90u << 8) | (dernier << 16), 3};
    } else if (b < 0xC2 || b > 0xF4) {
      t[b] = {kRemplacementOctets, 3};
    } else {
      t[b] = {0, 0};
    }
  }
  return t;
}

constexpr TableAscii kSymboles = table_ascii(false);
constexpr TableAscii kSymbolesGardes = table_ascii(true);

}  // namespace

void ajouter_controles_visibles(std::string& out, std::string_view s, bool garder) {
  static_assert(std::endian::native == std::endian::little, "bytes are packed low byte first");
  constexpr std::uint64_t sept = 0x7F7F7F7F7F7F7F7FULL, haut = 0x8080808080808080ULL;
  // Up to the first byte that is not printable ASCII (most texts whole),
  // copied at once: eight bytes at a time, a control or DEL is found when
  // subtracting 0x20 or adding 1 sets a top bit, and an earlier byte's
  // borrow or carry only reaches later ones.
  {
    std::size_t j = 0;
    while (j + 8 <= s.size()) {
      std::uint64_t v;
      std::memcpy(&v, s.data() + j, 8);
      if (((v - 0x2020202020202020ULL) | (v + 0x0101010101010101ULL) | v) & haut) break;
      j += 8;
    }
    while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 && static_cast<unsigned char>(s[j]) < 0x7F) ++j;
    out.append(s.substr(0, j));
    s.remove_prefix(j);
    if (s.empty()) return;
  }
  // The rest is written through the buffer rather than appended: a long
  // text of many line feeds spent most of its time in the calls. It is
  // sized once, for every byte that may grow growing (a control or DEL
  // becomes three bytes, a byte outside ASCII at most three), with eight
  // bytes more for the whole-word stores below: grown at the first byte
  // that grows instead, a long text was zeroed and faulted in twice.
  std::size_t pos = out.size();
  out.resize(pos + s.size() + 2 * octets_a_agrandir(s) + 8);
  const TableAscii& table = garder ? kSymbolesGardes : kSymboles;
  auto symbole = [&](unsigned char b) {
    const SymboleAscii e = table[b];
    std::memcpy(out.data() + pos, &e.octets, 4);
    pos += e.longueur;
  };
  for (std::size_t i = 0; i < s.size();) {
    // ASCII eight bytes at a time: stored whole when none is a control or
    // DEL, else byte by byte from the table, without a branch per byte.
    while (i + 8 <= s.size()) {
      std::uint64_t v;
      std::memcpy(&v, s.data() + i, 8);
      // Exact for each ASCII byte: none carries into the next one (a byte
      // outside ASCII may, into those after it only).
      const std::uint64_t del = v ^ sept;
      const std::uint64_t controles = (~(v + 0x6060606060606060ULL) | ~(((del & sept) + sept) | del)) & haut;
      if (const std::uint64_t hors = v & haut; hors != 0) {
        // The ASCII bytes before the first one outside it, stored whole
        // when none is a control (the buffer has room for the word).
        const auto k = static_cast<unsigned>(__builtin_ctzll(hors) / 8);
        if ((controles & ((std::uint64_t{1} << (8 * k)) - 1)) == 0) {
          std::memcpy(out.data() + pos, &v, 8);
          pos += k;
          i += k;
        }
        // Then byte by byte from the table, up to a byte that may start a
        // sequence, read as a character below: a text of invalid bytes
        // among ASCII (\xff\xfe) left this loop at each of them.
        const std::size_t fin = i + 8 <= s.size() ? i + 8 : s.size();
        while (i < fin && table[static_cast<unsigned char>(s[i])].longueur != 0) symbole(static_cast<unsigned char>(s[i++]));
        if (i < fin) break;
        continue;
      }
      if (controles == 0) {
        std::memcpy(out.data() + pos, &v, 8);
        i += 8;
        pos += 8;
        continue;
      }
      char* o = out.data() + pos;
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k) {
        const SymboleAscii e = table[(v >> (8 * k)) & 0x7F];
        std::memcpy(o, &e.octets, 4);
        o += e.longueur;
      }
      pos = static_cast<std::size_t>(o - out.data());
      i += 8;
    }
    if (i >= s.size()) break;
    // An ASCII byte, or one that starts no sequence (U+FFFD).
    if (const auto b = static_cast<unsigned char>(s[i]); table[b].longueur != 0) {
      symbole(b);
      ++i;
      continue;
    }
    auto l = lire_caractere(s, i);
    const char32_t c = l.c;
    const char32_t v = caractere_visible(c);
    // Four bytes stored at once, of which those of the character count:
    // a call to copy a length known only here cost more than the rest.
    // Outside ASCII, only U+FFFD stands for something else: for a C1
    // control, and for an invalid sequence, which also reads as U+FFFD.
    std::size_t n = l.longueur;
    std::uint32_t octets = 0;
    if (v != c || c == kRemplacement) {
      octets = kRemplacementOctets;
      n = 3;
    } else if (i + 4 <= s.size()) {
      std::memcpy(&octets, s.data() + i, 4);
    } else {
      std::memcpy(&octets, s.data() + i, n);
    }
    std::memcpy(out.data() + pos, &octets, 4);
    pos += n;
    i += l.longueur;
  }
  out.resize(pos);
}

std::string sans_controles(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto l = lire_caractere(s, i);
    const char32_t c = l.c;
    if (c == kRemplacement)
      ajouter_utf8(out, kRemplacement);
    else if (!(c < 0x20 || (c >= 0x7F && c < 0xA0)))
      out.append(s.substr(i, l.longueur));
    i += l.longueur;
  }
  return out;
}

std::string nettoyer_controle(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Bytes will do: no byte of a multi-byte UTF-8 character is ASCII.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b') {
      out += s[i];
      continue;
    }
    while (i < s.size() && !((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) ++i;
  }
  return out;
}
