#include "recherche.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "chemins.hpp"
#include "evaluation.hpp"
#include "expression.hpp"
#include "modes.hpp"
#include "texte.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

// ---- Globs ----

namespace {

/// The class that starts just after the '[' at `debut`; the position after
/// its ']' is returned in `fin`.
Resultat<ClasseGlob> lire_classe(std::string_view motif, std::size_t debut, std::size_t& fin) {
  ClasseGlob classe;
  std::size_t i = debut;
  if (i < motif.size() && (motif[i] == '!' || motif[i] == '^')) {
    classe.negation = true;
    ++i;
  }
  bool premier = true;
  while (i < motif.size()) {
    if (motif[i] == ']' && !premier) {
      fin = i + 1;
      return classe;
    }
    premier = false;
    const std::size_t position = i;
    auto a = lire_caractere(motif, i);
    i += a.longueur;
    char32_t b = a.c;
    // A '-' between two characters makes a range; first or last, it is itself.
    if (i + 1 < motif.size() && motif[i] == '-' && motif[i + 1] != ']') {
      auto l = lire_caractere(motif, i + 1);
      i += 1 + l.longueur;
      b = l.c;
      if (b < a.c)
        return echec("intervalle inversé " + std::string(motif.substr(position, i - position)) + " (position " +
                     std::to_string(position) + ")");
    }
    classe.intervalles.emplace_back(a.c, b);
  }
  return echec("'[' sans ']' (position " + std::to_string(debut - 1) + ")");
}

bool dans_classe(const ClasseGlob& classe, char32_t c) {
  bool dedans = std::any_of(classe.intervalles.begin(), classe.intervalles.end(),
                            [c](const auto& iv) { return iv.first <= c && c <= iv.second; });
  return dedans != classe.negation;
}

bool element_correspond(const ElementGlob& e, char32_t c) {
  if (const auto* litteral = std::get_if<char32_t>(&e)) return *litteral == c;
  if (const auto* classe = std::get_if<ClasseGlob>(&e)) return dans_classe(*classe, c);
  return true;  // '?'
}

}  // namespace

Resultat<Glob> compiler_glob(std::string_view motif) {
  Glob glob;
  for (std::size_t i = 0; i < motif.size();) {
    if (motif.substr(i, 3) == "**/" && (i == 0 || motif[i - 1] == '/')) {
      glob.elements.emplace_back(EtoileDossiers{});
      i += 3;
    } else if (motif[i] == '*') {
      // A run of stars is one star: "**" crosses "/" like "*" already does.
      if (glob.elements.empty() || !std::holds_alternative<Etoile>(glob.elements.back()))
        glob.elements.emplace_back(Etoile{});
      ++i;
    } else if (motif[i] == '?') {
      glob.elements.emplace_back(UnCaractere{});
      ++i;
    } else if (motif[i] == '[') {
      std::size_t fin = 0;
      auto classe = lire_classe(motif, i + 1, fin);
      if (!classe) return std::move(classe).erreur();
      glob.elements.emplace_back(std::move(*classe));
      i = fin;
    } else {
      auto l = lire_caractere(motif, i);
      glob.elements.emplace_back(l.c);
      i += l.longueur;
    }
  }
  return glob;
}

bool glob_correspond(const Glob& glob, std::string_view texte) {
  const std::u32string t = decoder_utf8(texte);
  const auto& m = glob.elements;
  const std::size_t n = t.size();
  // reussit[i]: the elements from j on match the text from i. Filled from
  // the last element back: time and memory in (elements × characters),
  // never exponential whatever the stars.
  std::vector<char> reussit(n + 1, 0), suivant(n + 1, 0);
  suivant[n] = 1;  // no element left: only the end of the text matches
  for (std::size_t j = m.size(); j-- > 0;) {
    const auto& e = m[j];
    if (std::holds_alternative<Etoile>(e)) {
      reussit[n] = suivant[n];
      for (std::size_t i = n; i-- > 0;) reussit[i] = suivant[i] || reussit[i + 1];
    } else if (std::holds_alternative<EtoileDossiers>(e)) {
      // Nothing, or a run that ends with "/".
      bool apres_barre = false;  // some "/" at k >= i with suivant[k + 1]
      reussit[n] = suivant[n];
      for (std::size_t i = n; i-- > 0;) {
        apres_barre = apres_barre || (t[i] == U'/' && suivant[i + 1]);
        reussit[i] = suivant[i] || apres_barre;
      }
    } else {
      reussit[n] = 0;
      for (std::size_t i = 0; i < n; ++i) reussit[i] = element_correspond(e, t[i]) && suivant[i + 1];
    }
    std::swap(reussit, suivant);
  }
  return suivant[0] != 0;
}

// ---- The tool ----

namespace {

constexpr std::size_t kOctetsTestBinaire = 4096;
constexpr std::size_t kCaracteresLigne = 300;

/// `chemin` below `base`, component by component: the rest of its
/// components, or nothing when it does not lie under it.
std::optional<fs::path> sous(const fs::path& chemin, const fs::path& base) {
  auto c = chemin.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++c) {
    if (b->empty()) continue;  // a trailing separator
    if (c == chemin.end() || *c != *b) return std::nullopt;
  }
  fs::path reste;
  for (; c != chemin.end(); ++c) reste /= *c;
  return reste;
}

/// What the glob is compared with: the path below the search root with "/"
/// between its names when the glob holds a "/", else the name alone.
std::string candidat_glob(const fs::path& fichier, const fs::path& racine, bool avec_chemin) {
  if (avec_chemin) {
    auto reste = sous(fichier, racine);
    if (reste && !reste->empty()) {
      std::string texte;
      for (const auto& composant : *reste) {
        if (!texte.empty()) texte += '/';
        texte += texte_chemin(composant);
      }
      return texte;
    }
  }
  return texte_chemin(fichier.filename());
}

/// The whole file when it is a searchable text file; false for a file too
/// large, unreadable or binary (none of which is reported).
bool lire_candidat(const fs::path& fichier, std::string& octets) {
  std::error_code ec;
  const auto taille = fs::file_size(fichier, ec);
  if (ec || taille > kTailleRechercheMax) return false;
  std::ifstream f(fichier, std::ios::binary);
  if (!f) return false;
  // The size read above may change meanwhile, or lie (a pseudo-file): read
  // to the end, within the bound.
  std::size_t lu = 0;
  octets.resize(static_cast<std::size_t>(taille) + 1);
  for (;;) {
    f.read(octets.data() + lu, static_cast<std::streamsize>(octets.size() - lu));
    lu += static_cast<std::size_t>(f.gcount());
    if (f.bad()) return false;
    if (lu < octets.size()) break;
    if (octets.size() > kTailleRechercheMax) return false;
    octets.resize(std::min<std::size_t>(octets.size() * 2, kTailleRechercheMax + 1));
  }
  octets.resize(lu);
  return std::memchr(octets.data(), '\0', std::min(octets.size(), kOctetsTestBinaire)) == nullptr;
}

std::string pluriel(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

Resultat<std::string> chercher_outil(const fs::path& dossier, const json& arguments) {
  auto motif = lire_argument_alias(arguments, "motif");
  if (!motif) return std::move(motif).erreur();
  auto expression = compiler_expression(*motif);
  if (!expression) return echec("expression invalide (" + forme_complete(expression.erreur()) + ")");

  std::optional<Glob> glob;
  bool glob_sur_chemin = false;
  if (arguments.is_object()) {
    auto it = arguments.find("glob");
    if (it != arguments.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      const auto& texte = it->get_ref<const std::string&>();
      auto compile = compiler_glob(texte);
      if (!compile) return echec("glob invalide (" + forme_complete(compile.erreur()) + ")");
      glob = std::move(*compile);
      glob_sur_chemin = texte.find('/') != std::string::npos;
    }
  }

  auto texte_racine = argument_chemin(arguments, ".");
  const fs::path racine = resoudre_chemin_outil(dossier, *texte_racine).chemin;
  const fs::path base = normaliser_chemin(dossier);

  std::vector<fs::path> fichiers;
  parcourir_dossier(racine, fichiers, 0);
  // fs::path orders component by component, so "a/b" comes before "a-b".
  std::sort(fichiers.begin(), fichiers.end());

  std::string resultat;
  std::size_t trouves = 0;
  std::size_t sensibles = 0;
  std::string octets;
  for (const auto& fichier : fichiers) {
    if (glob && !glob_correspond(*glob, candidat_glob(fichier, racine, glob_sur_chemin))) continue;
    if (est_chemin_sensible(texte_chemin(fichier))) {
      ++sensibles;
      continue;
    }
    if (!lire_candidat(fichier, octets)) continue;
    const std::string texte = utf8_valide(octets);

    std::optional<std::string> affiche;  // made at the file's first match
    std::string_view reste = texte;
    for (std::size_t numero = 1; !reste.empty(); ++numero) {
      const auto fin = reste.find('\n');
      std::string_view ligne = reste.substr(0, fin);
      reste.remove_prefix(fin == std::string_view::npos ? reste.size() : fin + 1);
      if (fin != std::string_view::npos && !ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);

      auto correspond = chercher(*expression, ligne);
      if (!affiche && correspond.value_or(true)) {
        auto relatif = sous(fichier, base);
        affiche = chemin_affiche(relatif && !relatif->empty() ? *relatif : fichier);
      }
      // The engine gave up on this line (its match limit): going on could
      // spend that much again on every line of every file.
      if (!correspond)
        return echec("expression trop coûteuse, recherche abandonnée (" + *affiche + ":" + std::to_string(numero) +
                     ")");
      if (!*correspond) continue;

      if (!resultat.empty()) resultat += '\n';
      resultat += *affiche;
      resultat += ':';
      resultat += std::to_string(numero);
      resultat += ':';
      resultat += premiers_caracteres(ligne, kCaracteresLigne);
      if (++trouves == kResultatsMax) {
        resultat += "\n[... limité à " + std::to_string(kResultatsMax) + " résultats]";
        break;
      }
    }
    if (trouves == kResultatsMax) break;
  }

  if (resultat.empty()) resultat = "(aucun résultat)";
  if (sensibles > 0) {
    const std::string s = pluriel(sensibles);
    resultat += "\n[" + std::to_string(sensibles) + " fichier" + s + " sensible" + s + " ignoré" + s + "]";
  }
  return resultat;
}
