// Glob patterns matched against the secret-bearing path rules.
#include "classement/globs.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

Composant composant_regle(std::string_view regle) {
  Composant c;
  for (char x : regle) c.push_back(x == '*' ? Element{Element::Sorte::etoile} : Element{Element::Sorte::lettre, x});
  return c;
}

char minuscule_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

namespace {

// Where the bracket expression whose members start at motif[j] ends: the
// position of its closing ']' for every j, npos when none closes it (the
// '[' is then a plain character). A class ([:alpha:]), an equivalence
// class ([=e=]) or a collating symbol ([.a.]) is read whole, so its ']'
// does not close the bracket; an escaped character is a member. Filled
// from the end in one pass, so a word of many '[' stays linear.
std::vector<std::size_t> fins_de_crochets(std::string_view motif) {
  constexpr auto npos = std::string_view::npos;
  const std::size_t n = motif.size();
  std::vector<std::size_t> fin(n + 1, npos);
  constexpr std::string_view kOuvrants = ":=.";
  // The nearest ":]", "=]" and ".]" starting at j + 2 or later.
  std::size_t prochaine[3] = {npos, npos, npos};
  for (std::size_t j = n; j-- > 0;) {
    if (const std::size_t k = j + 2; k + 1 < n && motif[k + 1] == ']')
      if (auto t = kOuvrants.find(motif[k]); t != npos) prochaine[t] = k;
    const char c = motif[j];
    std::size_t suite = j + 1;
    if (c == ']') {
      fin[j] = j;
      continue;
    }
    if (c == '\\') {
      suite = j + 2;
    } else if (c == '[' && j + 1 < n) {
      if (auto t = kOuvrants.find(motif[j + 1]); t != npos && prochaine[t] != npos) suite = prochaine[t] + 2;
    }
    fin[j] = suite < n ? fin[suite] : npos;
  }
  return fin;
}

}  // namespace

// The path components of a glob form. Wildcards never match '/', so a
// component is matched alone; '\' separates too, as in the path rules. A
// bracket expression matches one character, whatever it holds: the rules
// only need to know that some character fits there.
std::vector<Composant> composants(std::string_view motif) {
  std::vector<Composant> sortie(1);
  std::vector<std::size_t> fins;
  if (motif.find('[') != std::string_view::npos) fins = fins_de_crochets(motif);
  for (std::size_t i = 0; i < motif.size(); ++i) {
    char c = motif[i];
    bool echappe = false;
    if (c == '\\' && i + 1 < motif.size()) {
      c = motif[++i];
      echappe = true;
    }
    if (c == '/' || c == '\\') {
      sortie.emplace_back();
    } else if (!echappe && c == '*') {
      sortie.back().push_back({Element::Sorte::etoile});
    } else if (!echappe && c == '?') {
      sortie.back().push_back({Element::Sorte::un});
    } else if (!echappe && c == '[') {
      std::size_t j = i + 1;
      if (j < motif.size() && (motif[j] == '!' || motif[j] == '^')) ++j;
      if (j < motif.size() && motif[j] == ']') ++j;  // a ']' first is a member
      const std::size_t fin = j < motif.size() ? fins[j] : std::string_view::npos;
      if (fin != std::string_view::npos) {
        sortie.back().push_back({Element::Sorte::un});
        i = fin;
      } else {
        sortie.back().push_back({Element::Sorte::lettre, '['});
      }
    } else {
      sortie.back().push_back({Element::Sorte::lettre, minuscule_ascii(c)});
    }
  }
  return sortie;
}

std::vector<Composant> composants_normaux(const std::vector<Composant>& c) {
  auto lettres = [](const Composant& x, std::string_view texte) {
    if (x.size() != texte.size()) return false;
    for (std::size_t k = 0; k < x.size(); ++k)
      if (x[k].sorte != Element::Sorte::lettre || x[k].c != texte[k]) return false;
    return true;
  };
  auto litteral = [&](const Composant& x) {
    return !x.empty() && !lettres(x, "..") && std::all_of(x.begin(), x.end(), [](const Element& e) {
      return e.sorte == Element::Sorte::lettre && e.c != '~' && e.c != '$';
    });
  };
  std::vector<Composant> sortie;
  for (const auto& x : c) {
    if (x.empty() || lettres(x, ".")) continue;
    if (lettres(x, "..") && !sortie.empty() && litteral(sortie.back())) {
      sortie.pop_back();
      continue;
    }
    sortie.push_back(x);
  }
  return sortie;
}

namespace {

// A rule's text seen as a pattern: '*' a star, any other character itself.
struct VueRegle {
  std::string_view regle;
  std::size_t size() const { return regle.size(); }
  Element operator[](std::size_t j) const {
    return regle[j] == '*' ? Element{Element::Sorte::etoile} : Element{Element::Sorte::lettre, regle[j]};
  }
};

// Some text matches both patterns. Reachability over pairs of positions: a
// star either stops or swallows one character the other side fixes. Asked
// of every glob of a line against each name rule: the pairs of a short
// glob and a rule are marked on the stack, without an allocation.
template <class A, class B>
bool croisement(const A& a, const B& b) {
  const std::size_t na = a.size(), nb = b.size();
  const std::size_t cases = (na + 1) * (nb + 1);
  using Paire = std::pair<std::uint32_t, std::uint32_t>;
  constexpr std::size_t kCasesSurLaPile = 512;
  const bool court = cases <= kCasesSurLaPile;
  std::array<char, kCasesSurLaPile> vu_court;
  std::array<Paire, kCasesSurLaPile> pile_courte;  // each pair is pushed once at most
  // A long glob (a word of 512 kB against a rule) marks its pairs on the
  // heap, and its walk grows only as far as it goes: most stop early.
  std::vector<char> vu_long;
  std::vector<Paire> pile_longue;
  char* vu = vu_court.data();
  if (!court) {
    vu_long.resize(cases);
    vu = vu_long.data();
  }
  std::fill(vu, vu + cases, char{0});
  std::size_t hauteur = 0;
  auto pousser = [&](std::size_t i, std::size_t j) {
    if (vu[i * (nb + 1) + j]) return;
    vu[i * (nb + 1) + j] = 1;
    const Paire p{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)};
    if (court)
      pile_courte[hauteur++] = p;
    else
      pile_longue.push_back(p);
  };
  auto retirer = [&] {
    if (court) return pile_courte[--hauteur];
    const Paire p = pile_longue.back();
    pile_longue.pop_back();
    return p;
  };
  pousser(0, 0);
  using S = Element::Sorte;
  while (court ? hauteur > 0 : !pile_longue.empty()) {
    const auto [i, j] = retirer();
    if (i == na && j == nb) return true;
    const Element xa = i < na ? a[i] : Element{S::lettre}, xb = j < nb ? b[j] : Element{S::lettre};
    const bool ea = i < na && xa.sorte == S::etoile, eb = j < nb && xb.sorte == S::etoile;
    if (ea) {
      pousser(i + 1, j);
      if (j < nb && !eb) pousser(i, j + 1);
    }
    if (eb) {
      pousser(i, j + 1);
      if (i < na && !ea) pousser(i + 1, j);
    }
    if (i < na && j < nb && !ea && !eb && (xa.sorte == S::un || xb.sorte == S::un || xa.c == xb.c))
      pousser(i + 1, j + 1);
  }
  return false;
}

}  // namespace

bool se_croisent(const Composant& a, const Composant& b) { return croisement(a, b); }

bool croise(const Composant& a, std::string_view regle) { return croisement(a, VueRegle{regle}); }
