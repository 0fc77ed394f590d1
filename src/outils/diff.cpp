#include "outils/diff.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// The result must be the one of the plain longest-common-subsequence walk
// over a table of suffix lengths, with its exact tie rule (an equal pair is
// taken at once; otherwise a removal whenever it loses nothing). Myers'
// O(ND) search was tempting but picks other alignments among the equally
// short scripts, so the listing would differ. The same table is computed
// here bit-parallel instead: a row of the table only ever grows by 0 or 1
// from one column to the next, so one bit per cell holds it, and a whole
// row of 64 cells is updated with a few word operations. At the 2000-line
// limit that is under 1 MB (rows and match masks) instead of 16 MB, and
// about 64 times fewer operations.
//
// Files are not split into lines up front: common leading and trailing
// lines are found on the raw bytes, and only the differing middle (plus two
// lines of context) is ever counted and cut into lines, so a million-line
// file with one change costs little more than one memcmp of both texts.

namespace {

constexpr std::size_t LIMITE_LIGNES = 2000;
constexpr std::size_t CONTEXTE = 2;
constexpr std::size_t MAX_LIGNES = 60;

enum class Genre : std::uint8_t { Egal, Suppression, Insertion };

/// `longueur` consecutive operations of one kind; `debut` is an index in
/// the old lines (Egal, Suppression) or in the new ones (Insertion).
struct Troncon {
  Genre genre;
  std::size_t debut;
  std::size_t longueur;
};

void ajouter(std::vector<Troncon>& script, Genre genre, std::size_t indice) {
  if (!script.empty() && script.back().genre == genre &&
      script.back().debut + script.back().longueur == indice) {
    ++script.back().longueur;
  } else {
    script.push_back({genre, indice, 1});
  }
}

/// Bytes the two texts share at their start; memcmp over blocks covers the
/// long stretches, the byte loop only finds the exact spot.
std::size_t prefixe_octets(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (std::size_t bloc : {std::size_t{4096}, std::size_t{64}}) {
    while (i + bloc <= n && std::memcmp(a.data() + i, b.data() + i, bloc) == 0) i += bloc;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

/// Bytes the two texts share at their end, at most `n`.
std::size_t suffixe_octets(std::string_view a, std::string_view b, std::size_t n) {
  const char* fa = a.data() + a.size();
  const char* fb = b.data() + b.size();
  std::size_t i = 0;
  for (std::size_t bloc : {std::size_t{4096}, std::size_t{64}}) {
    while (i + bloc <= n && std::memcmp(fa - i - bloc, fb - i - bloc, bloc) == 0) i += bloc;
  }
  while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

/// Line feeds in a text, counted in blocks into byte counters: compilers
/// turn this loop into vector code, where std::count ran four times slower.
std::size_t sauts(std::string_view texte) {
  constexpr std::size_t LARGEUR = 64;
  const auto* octets = reinterpret_cast<const unsigned char*>(texte.data());
  const std::size_t taille = texte.size();
  std::size_t total = 0;
  std::size_t i = 0;
  while (taille - i >= LARGEUR) {
    std::array<std::uint8_t, LARGEUR> compte{};
    // At most 255 blocks, so that no byte counter overflows.
    const std::size_t blocs = std::min<std::size_t>((taille - i) / LARGEUR, 255);
    for (std::size_t b = 0; b < blocs; ++b, i += LARGEUR) {
      for (std::size_t k = 0; k < LARGEUR; ++k) compte[k] += octets[i + k] == '\n';
    }
    for (std::uint8_t c : compte) total += c;
  }
  for (; i < taille; ++i) total += octets[i] == '\n';
  return total;
}

/// Walks the lines of a text from a known line, forwards or backwards, so
/// that only the lines actually looked at are ever located.
struct Curseur {
  std::string_view texte;
  std::size_t indice;  // line number
  std::size_t debut;   // offset of its first byte; size + 1 past the last line

  bool existe() const { return debut <= texte.size(); }
  bool premiere() const { return debut == 0; }

  void suivante() {
    const std::size_t saut = texte.find('\n', debut);
    debut = saut == std::string_view::npos ? texte.size() + 1 : saut + 1;
    ++indice;
  }
  void precedente() {
    // `debut - 1` is the line feed ending the previous line (or the end).
    const std::size_t fin = debut - 1;
    const std::size_t saut = fin == 0 ? std::string_view::npos : texte.rfind('\n', fin - 1);
    debut = saut == std::string_view::npos ? 0 : saut + 1;
    --indice;
  }

  std::string_view ligne(std::size_t k) {
    while (indice < k) suivante();
    while (indice > k) precedente();
    const std::size_t fin = std::min(texte.find('\n', debut), texte.size());
    return texte.substr(debut, fin - debut);
  }
};

/// The lines `premiere` … `premiere + nombre - 1`, cut from the cursor on.
std::vector<std::string_view> lignes(Curseur curseur, std::size_t premiere, std::size_t nombre) {
  std::vector<std::string_view> resultat;
  resultat.reserve(nombre);
  for (std::size_t k = 0; k < nombre; ++k) resultat.push_back(curseur.ligne(premiere + k));
  return resultat;
}

/// The edit script of two middle parts (neither empty), as the suffix-table
/// walk makes it. `base` is the index of their first line in both texts.
void plus_longue_sous_suite(const std::vector<std::string_view>& a,
                            const std::vector<std::string_view>& b, std::size_t base,
                            std::vector<Troncon>& script) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();

  // Lines become numbers; an old line absent from the new side matches nothing.
  constexpr std::uint32_t AUCUN = UINT32_MAX;
  std::unordered_map<std::string_view, std::uint32_t> numeros;
  numeros.reserve(m);
  std::vector<std::uint32_t> nb(m);
  for (std::size_t j = 0; j < m; ++j) nb[j] = numeros.emplace(b[j], numeros.size()).first->second;
  std::vector<std::uint32_t> na(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto trouve = numeros.find(a[i]);
    na[i] = trouve == numeros.end() ? AUCUN : trouve->second;
  }

  // The table of suffixes T[i][j] is the prefix table L of both sequences
  // reversed: T[i][j] = L[n - i][m - j]. Bit c of row r is 0 exactly when
  // L[r][c + 1] = L[r][c] + 1, so L[r][c] = c - (ones among bits 0 … c-1).
  // Bits past m stay 1 and never carry into anything that is read.
  const std::size_t mots = (m + 63) / 64;
  std::vector<std::uint64_t> correspondances(numeros.size() * mots, 0);
  for (std::size_t j = 0; j < m; ++j) {
    const std::size_t c = m - 1 - j;
    correspondances[nb[j] * mots + c / 64] |= std::uint64_t{1} << (c % 64);
  }
  std::vector<std::uint64_t> rangees((n + 1) * mots, ~std::uint64_t{0});
  for (std::size_t r = 1; r <= n; ++r) {
    const std::uint64_t* v = &rangees[(r - 1) * mots];
    std::uint64_t* w = &rangees[r * mots];
    const std::uint32_t numero = na[n - r];
    if (numero == AUCUN) {
      std::copy(v, v + mots, w);
      continue;
    }
    const std::uint64_t* p = &correspondances[numero * mots];
    // V' = (V + U) | (V & ~U) with U = V & P, the addition carried across words.
    unsigned retenue = 0;
    for (std::size_t k = 0; k < mots; ++k) {
      const std::uint64_t u = v[k] & p[k];
      const std::uint64_t somme = v[k] + u;
      const std::uint64_t total = somme + retenue;
      retenue = (somme < v[k]) || (total < somme) ? 1 : 0;
      w[k] = total | (v[k] & ~u);
    }
  }
  auto table = [&](std::size_t i, std::size_t j) {
    const std::size_t r = n - i;
    const std::size_t c = m - j;
    const std::uint64_t* v = &rangees[r * mots];
    std::size_t uns = 0;
    for (std::size_t k = 0; k < c / 64; ++k) uns += static_cast<std::size_t>(std::popcount(v[k]));
    if (c % 64 != 0) {
      uns += static_cast<std::size_t>(std::popcount(v[c / 64] & ((std::uint64_t{1} << (c % 64)) - 1)));
    }
    return c - uns;
  };

  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && na[i] == nb[j]) {
      ajouter(script, Genre::Egal, base + i);
      ++i;
      ++j;
    } else if (i < n && (j == m || table(i + 1, j) >= table(i, j + 1))) {
      ajouter(script, Genre::Suppression, base + i);
      ++i;
    } else {
      ajouter(script, Genre::Insertion, base + j);
      ++j;
    }
  }
}

/// Writes the listing lines; past the cap it only counts them.
struct Redaction {
  std::string sortie;
  std::size_t emises = 0;
  bool cache_avant = false;  // the last operation walked was hidden

  bool pleine() const { return emises >= MAX_LIGNES; }

  void ecrire(std::string_view debut, std::string_view ligne) {
    if (!pleine()) {
      if (emises > 0) sortie += '\n';
      sortie += debut;
      sortie += ligne;
      sortie += "\x1b[0m";
    }
    ++emises;
  }

  /// Called before each visible operation.
  void visible() {
    if (cache_avant && emises > 0) ecrire("\x1b[2m...", "");
    cache_avant = false;
  }
};

std::string_view debut_ligne(Genre genre) {
  switch (genre) {
    case Genre::Egal: return "\x1b[2m  ";
    case Genre::Suppression: return "\x1b[31m- ";
    case Genre::Insertion: return "\x1b[32m+ ";
  }
  return "";
}

std::string rediger(const std::vector<Troncon>& script, Curseur ancien, Curseur nouveau) {
  Redaction r;
  auto ecrire = [&](Genre genre, std::size_t indice) {
    if (r.pleine()) {
      r.ecrire("", "");
      return;
    }
    Curseur& curseur = genre == Genre::Insertion ? nouveau : ancien;
    r.ecrire(debut_ligne(genre), curseur.ligne(indice));
  };

  for (std::size_t t = 0; t < script.size(); ++t) {
    const Troncon& tr = script[t];
    if (tr.genre != Genre::Egal) {
      r.visible();
      for (std::size_t k = 0; k < tr.longueur; ++k) {
        if (r.pleine()) {
          r.emises += tr.longueur - k;
          break;
        }
        ecrire(tr.genre, tr.debut + k);
      }
      continue;
    }
    // Runs are maximal, so a run of equal lines is bordered by changes
    // everywhere but at the ends of the script: only its first and last
    // CONTEXTE lines can be visible.
    const std::size_t l = tr.longueur;
    const bool change_avant = t > 0;
    const bool change_apres = t + 1 < script.size();
    std::size_t fin_tete = change_avant ? std::min(CONTEXTE, l) : 0;
    std::size_t debut_queue = change_apres ? l - std::min(CONTEXTE, l) : l;
    if (debut_queue < fin_tete) debut_queue = fin_tete;
    for (std::size_t k = 0; k < fin_tete; ++k) {
      r.visible();
      ecrire(Genre::Egal, tr.debut + k);
    }
    if (debut_queue > fin_tete) r.cache_avant = true;
    for (std::size_t k = debut_queue; k < l; ++k) {
      r.visible();
      ecrire(Genre::Egal, tr.debut + k);
    }
  }

  if (r.emises > MAX_LIGNES) {
    r.sortie += "\n\x1b[2m... (";
    r.sortie += std::to_string(r.emises - MAX_LIGNES);
    r.sortie += " lignes de plus)\x1b[0m";
  }
  return std::move(r.sortie);
}

}  // namespace

std::string afficher_diff(std::string_view ancien, std::string_view nouveau) {
  // Common leading lines: they end where the first differing byte cuts a
  // line, or just after it when that line ends right there on both sides
  // (one text may simply stop there). The middle starts at the same offset
  // in both texts; past the end of a text that offset is size + 1, the start
  // of a line that is not there.
  const std::size_t d = prefixe_octets(ancien, nouveau);
  if (d == ancien.size() && d == nouveau.size()) return {};
  auto finit_en = [d](std::string_view texte) { return d == texte.size() || texte[d] == '\n'; };
  std::size_t debut_milieu;
  if (finit_en(ancien) && finit_en(nouveau)) {
    debut_milieu = d + 1;
  } else {
    const std::size_t saut = ancien.substr(0, d).rfind('\n');
    debut_milieu = saut == std::string_view::npos ? 0 : saut + 1;
  }

  // Common trailing lines, the same way from the end, but never reaching
  // back into the leading ones; the middle ends at its own offset in each.
  std::size_t fin_ancien = ancien.size() + 1;
  std::size_t fin_nouveau = nouveau.size() + 1;
  const std::size_t plus_court = std::min(ancien.size(), nouveau.size());
  if (debut_milieu <= plus_court) {
    const std::size_t e = suffixe_octets(ancien, nouveau, plus_court - debut_milieu);
    const std::size_t ea = ancien.size() - e;
    const std::size_t eb = nouveau.size() - e;
    auto commence_a = [](std::string_view texte, std::size_t pos) { return pos == 0 || texte[pos - 1] == '\n'; };
    std::size_t decalage = 0;  // from the common bytes to the first common line
    if (!commence_a(ancien, ea) || !commence_a(nouveau, eb)) {
      const std::size_t saut = ancien.find('\n', ea);
      decalage = saut == std::string_view::npos ? std::string_view::npos : saut + 1 - ea;
    }
    if (decalage != std::string_view::npos) {
      fin_ancien = ea + decalage;
      fin_nouveau = eb + decalage;
    }
  }

  // Only the middle is counted and cut into lines. Of the common lines only
  // CONTEXTE on each side can ever be shown, and hidden lines at either end
  // of the listing leave no trace, so the script keeps just those: line 0
  // is the first kept leading line.
  auto lignes_entre = [](std::string_view texte, std::size_t debut, std::size_t fin) -> std::size_t {
    if (debut > texte.size()) return 0;
    if (fin > texte.size()) return sauts(texte.substr(debut)) + 1;
    return sauts(texte.substr(debut, fin - debut));
  };
  const std::size_t n = lignes_entre(ancien, debut_milieu, fin_ancien);
  const std::size_t m = lignes_entre(nouveau, debut_milieu, fin_nouveau);

  Curseur tete{ancien, CONTEXTE, debut_milieu};
  std::size_t p = 0;
  while (p < CONTEXTE && !tete.premiere()) {
    tete.precedente();
    ++p;
  }
  const Curseur curseur_ancien{ancien, p, debut_milieu};
  const Curseur curseur_nouveau{nouveau, p, debut_milieu};

  Curseur queue{ancien, 0, fin_ancien};
  std::size_t s = 0;
  while (s < CONTEXTE && queue.existe()) {
    queue.suivante();
    ++s;
  }

  std::vector<Troncon> script;
  if (p > 0) script.push_back({Genre::Egal, 0, p});
  if (n > LIMITE_LIGNES || m > LIMITE_LIGNES || n == 0 || m == 0) {
    if (n > 0) script.push_back({Genre::Suppression, p, n});
    if (m > 0) script.push_back({Genre::Insertion, p, m});
  } else {
    plus_longue_sous_suite(lignes(curseur_ancien, p, n), lignes(curseur_nouveau, p, m), p, script);
  }
  if (s > 0) script.push_back({Genre::Egal, p + n, s});

  return rediger(script, curseur_ancien, curseur_nouveau);
}
