// Glob patterns matched against the secret-bearing path rules: a pattern
// is cut into path components, each a run of letters, '?' and '*', and two
// components cross when some text matches both.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct Element {
  enum class Sorte : std::uint8_t { lettre, un, etoile } sorte;
  char c = 0;
};
using Composant = std::vector<Element>;

Composant composant_regle(std::string_view regle);
char minuscule_ascii(char c);
/// The path components of a glob form. Wildcards never match '/', so a
/// component is matched alone; '\\' separates too, as in the path rules. A
/// bracket expression ([[:lower:]], []n], [!x]) is one character.
std::vector<Composant> composants(std::string_view motif);
/// The components of the path a glob opens, as far as its text tells:
/// empty and "." components dropped, and "x/.." removed where x is a
/// literal name (~/.kube//confi? opens what ~/.kube/confi? does).
std::vector<Composant> composants_normaux(const std::vector<Composant>& c);
/// Some text matches both patterns.
bool se_croisent(const Composant& a, const Composant& b);
bool croise(const Composant& a, std::string_view regle);
