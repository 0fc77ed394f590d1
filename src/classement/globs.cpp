// Glob patterns matched against the secret-bearing path rules.
#include "classement/globs.hpp"

#include <algorithm>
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

// The path components of a glob form. Wildcards never match '/', so a
// component is matched alone; '\' separates too, as in the path rules.
std::vector<Composant> composants(std::string_view motif) {
  std::vector<Composant> sortie(1);
  // The next ']' found, kept: a word of many '[' is looked through once.
  std::size_t fermant = 0;
  bool fermant_cherche = false;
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
      if (j < motif.size() && motif[j] == ']') ++j;
      if (!fermant_cherche || fermant < j) {
        fermant = motif.find(']', j);
        fermant_cherche = true;
      }
      j = std::min(fermant, motif.size());
      if (j < motif.size()) {
        sortie.back().push_back({Element::Sorte::un});  // a class: one character
        i = j;
      } else {
        sortie.back().push_back({Element::Sorte::lettre, '['});
      }
    } else {
      sortie.back().push_back({Element::Sorte::lettre, minuscule_ascii(c)});
    }
  }
  return sortie;
}

// Some text matches both patterns. Reachability over pairs of positions: a
// star either stops or swallows one character the other side fixes.
bool se_croisent(const Composant& a, const Composant& b) {
  const std::size_t na = a.size(), nb = b.size();
  std::vector<char> vu((na + 1) * (nb + 1), 0);
  std::vector<std::pair<std::size_t, std::size_t>> pile{{0, 0}};
  auto pousser = [&](std::size_t i, std::size_t j) {
    if (!vu[i * (nb + 1) + j]) {
      vu[i * (nb + 1) + j] = 1;
      pile.emplace_back(i, j);
    }
  };
  vu[0] = 1;
  using S = Element::Sorte;
  while (!pile.empty()) {
    auto [i, j] = pile.back();
    pile.pop_back();
    if (i == na && j == nb) return true;
    const bool ea = i < na && a[i].sorte == S::etoile, eb = j < nb && b[j].sorte == S::etoile;
    if (ea) {
      pousser(i + 1, j);
      if (j < nb && !eb) pousser(i, j + 1);
    }
    if (eb) {
      pousser(i, j + 1);
      if (i < na && !ea) pousser(i + 1, j);
    }
    if (i < na && j < nb && !ea && !eb &&
        (a[i].sorte == S::un || b[j].sorte == S::un || a[i].c == b[j].c))
      pousser(i + 1, j + 1);
  }
  return false;
}

bool croise(const Composant& a, std::string_view regle) { return se_croisent(a, composant_regle(regle)); }
