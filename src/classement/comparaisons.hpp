// Small comparisons of words, shared by the classifier's files.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string_view>

inline bool commence(std::string_view mot, std::string_view debut) { return mot.substr(0, debut.size()) == debut; }
inline bool finit(std::string_view mot, std::string_view fin) {
  return mot.size() >= fin.size() && mot.substr(mot.size() - fin.size()) == fin;
}
inline bool parmi(std::string_view mot, std::initializer_list<std::string_view> liste) {
  return std::find(liste.begin(), liste.end(), mot) != liste.end();
}
// `liste` is written " --a --b ": a name is looked up with its spaces.
inline bool dans(std::string_view liste, std::string_view nom) {
  if (nom.empty()) return false;
  for (std::size_t p = liste.find(nom); p != std::string_view::npos; p = liste.find(nom, p + 1))
    if (p > 0 && liste[p - 1] == ' ' && p + nom.size() < liste.size() && liste[p + nom.size()] == ' ') return true;
  return false;
}
// `minuscule` (lower-case ASCII) stands in `texte`, its capitals A-Z taken
// as lower case: as a text in ASCII shows it once lowered.
inline bool contient_sans_casse(std::string_view texte, std::string_view minuscule) {
  const auto egal = [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a | 0x20) : a) == b; };
  return std::search(texte.begin(), texte.end(), minuscule.begin(), minuscule.end(), egal) != texte.end();
}
// `mot` begins with `minuscule` (lower-case ASCII), its capitals A-Z taken
// as lower case. Unlike a test on the word lowered whole, the length of
// the prefix is its length in `mot` too: a cut after it stays in place
// (İ lowers to one byte from two, Ⱥ to three from two).
inline bool commence_sans_casse(std::string_view mot, std::string_view minuscule) {
  if (mot.size() < minuscule.size()) return false;
  for (std::size_t k = 0; k < minuscule.size(); ++k) {
    const char a = mot[k];
    if ((a >= 'A' && a <= 'Z' ? static_cast<char>(a | 0x20) : a) != minuscule[k]) return false;
  }
  return true;
}
inline bool chiffres(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}
