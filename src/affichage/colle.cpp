/*
 * Recognises long pasted texts, names them with placeholders and wraps them in identified elements
 * for sending. The editor's pastes become named entries through liste_collages, whose labels
 * developper_collages then looks for in the submitted line; piped input takes a shorter path
 * through collage_entree_standard. Labels are matched by exact text, so both sides must number and
 * count a paste the same way.
 */
#include "affichage/colle.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "base/texte.hpp"

std::string identifiant_collage() {
  // One generator per thread, seeded from the system's entropy: ids only
  // need to differ from each other and from the text they wrap, and the
  // callers redraw on a clash.
  thread_local std::mt19937 generateur{std::random_device{}()};
  // Eight digits and the terminating zero.
  char tampon[9];
  std::snprintf(tampon, sizeof tampon, "%08x", static_cast<unsigned>(generateur()));
  return tampon;
}

std::string envelopper_collage(std::string_view identifiant, std::optional<std::string_view> titre,
                               std::string_view texte) {
  std::string attributs;
  if (titre && !titre->empty()) {
    attributs = " titre=\"";
    // Escaped in a single pass over the source, so the "&" of an inserted entity is not escaped
    // again.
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
  // "a\nb\n\n" is trimmed to "a\nb", which holds one line feed and counts 2.
  return static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n')) + 1;
}

// ---- Pastes held by the line editor ----

std::string normaliser_sauts(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) {
    if (texte[i] != '\r') {
      sortie += texte[i];
      continue;
    }
    sortie += '\n';
    if (i + 1 < texte.size() && texte[i + 1] == '\n') ++i;  // CR LF is one break
  }
  return sortie;
}

bool est_long_collage(std::string_view texte) {
  // Either limit is enough: 4 short lines are stored aside, and so is a single line of 300
  // characters. Trailing breaks count as characters but not as lines.
  return nombre_caracteres(texte) >= kCaracteresCollage || compter_lignes(texte) >= kLignesCollage;
}

std::string etiquette_collage(std::size_t n, std::string_view texte) {
  const std::size_t lignes = compter_lignes(texte);
  if (lignes > 1) return "[Texte collé #" + std::to_string(n) + " +" + std::to_string(lignes) + " lignes]";
  return "[Texte collé #" + std::to_string(n) + " " + std::to_string(nombre_caracteres(texte)) + " caractères]";
}

std::vector<CollageNomme> liste_collages(const std::vector<Collage>& collages) {
  std::vector<CollageNomme> liste;
  liste.reserve(collages.size());
  // Numbers start at 1 and follow the position in the list, so removing or reordering a paste
  // changes the labels of those after it.
  for (std::size_t i = 0; i < collages.size(); ++i)
    liste.push_back({etiquette_collage(i + 1, collages[i].texte), "Texte collé #" + std::to_string(i + 1),
                     collages[i].texte});
  return liste;
}

std::string developper_collages(std::string_view ligne, const std::vector<CollageNomme>& collages,
                                const std::function<std::string()>& tirer) {
  // Points into `collages`, which must stay unchanged while the line is expanded.
  struct Trouve {
    std::size_t position;
    const CollageNomme* collage;
  };
  std::vector<Trouve> trouves;
  for (const auto& c : collages)
    if (auto p = ligne.find(c.etiquette); p != std::string_view::npos) trouves.push_back({p, &c});
  // The search runs in paste order, but the line is rebuilt from left to right, so the hits are
  // put in line order first.
  std::stable_sort(trouves.begin(), trouves.end(),
                   [](const Trouve& a, const Trouve& b) { return a.position < b.position; });

  std::vector<std::string> parties;
  std::vector<std::string> identifiants;
  // An identifier that occurs in a pasted text would let that text close its
  // own element early: draw again until it is nowhere.
  auto libre = [&](const std::string& id) {
    if (std::find(identifiants.begin(), identifiants.end(), id) != identifiants.end()) return false;
    return std::none_of(collages.begin(), collages.end(),
                        [&](const CollageNomme& c) { return c.texte.find(id) != std::string::npos; });
  };
  std::size_t g = 0;
  for (const auto& t : trouves) {
    if (t.position < g) continue;  // overlaps a placeholder already replaced
    parties.emplace_back(rogner(ligne.substr(g, t.position - g)));
    // `tirer` must sooner or later return an unused identifier, or the redraw loop never ends.
    std::string id = tirer();
    while (!libre(id)) id = tirer();
    identifiants.push_back(id);
    parties.push_back(envelopper_collage(id, t.collage->titre, sans_sauts_finaux(t.collage->texte)));
    // `g` is the first byte of the line not yet sent: just after the placeholder, whatever the
    // length of the text that replaces it.
    g = t.position + t.collage->etiquette.size();
  }
  parties.emplace_back(rogner(ligne.substr(g)));

  std::string sortie;
  // "Voir [label] merci" gives the parts "Voir", the block and "merci", joined by blank lines. A
  // line holding just the placeholder has two blank parts, and the block goes alone.
  for (const auto& p : parties) {
    if (p.empty()) continue;
    if (!sortie.empty()) sortie += "\n\n";
    sortie += p;
  }
  return sortie;
}

std::uint64_t nombre_aleatoire() {
  thread_local std::mt19937 generateur{std::random_device{}()};
  // Keeps the low three bits, hence 0 to 7, each as likely as the others.
  return generateur() & 7u;
}
