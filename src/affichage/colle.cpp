#include "affichage/colle.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>

#include "base/texte.hpp"

std::string identifiant_collage() {
  // One generator per thread, seeded from the system's entropy: ids only
  // need to differ from each other and from the text they wrap, and the
  // callers redraw on a clash.
  thread_local std::mt19937 generateur{std::random_device{}()};
  char tampon[9];
  std::snprintf(tampon, sizeof tampon, "%08x", static_cast<unsigned>(generateur()));
  return tampon;
}

std::string envelopper_collage(std::string_view identifiant, std::optional<std::string_view> titre,
                               std::string_view texte) {
  std::string attributs;
  if (titre && !titre->empty()) {
    attributs = " titre=\"";
    for (char c : *titre) {
      if (c == '&')
        attributs += "&amp;";
      else if (c == '"')
        attributs += "&quot;";
      else if (c == '\n')
        attributs += ' ';
      else
        attributs += c;
    }
    attributs += '"';
  }
  std::string sortie;
  sortie.reserve(texte.size() + 64);
  sortie.append("<texte_colle id=\"").append(identifiant).append("\"").append(attributs).append(">\n");
  sortie.append(texte);
  sortie.append("\n</texte_colle id=\"").append(identifiant).append("\">");
  return sortie;
}

std::string collage_entree_standard(std::string_view question, std::string_view titre, std::string_view texte) {
  // The wrapped part is never empty, so only the question can drop out.
  std::string_view q = rogner(question);
  std::string bloc = envelopper_collage(identifiant_collage(), titre, texte);
  if (q.empty()) return bloc;
  return std::string(q) + "\n\n" + bloc;
}

std::string_view sans_sauts_finaux(std::string_view texte) {
  while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\r')) texte.remove_suffix(1);
  return texte;
}

std::size_t compter_lignes(std::string_view texte) {
  const auto t = sans_sauts_finaux(texte);
  return static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n')) + 1;
}
