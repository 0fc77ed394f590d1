#include "outils/recherche.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

#include "local/chemins.hpp"
#include "outils/evaluation.hpp"
#include "base/expression.hpp"
#include "classement/chemins_sensibles.hpp"
#include "outils/modes.hpp"
#include "base/jsonlocal.hpp"
#include "platform/fichiers.hpp"
#include "base/texte.hpp"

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
/// large, unreadable, binary or not a regular file (none of which is
/// reported). The walk collects what is no folder nor link: a FIFO among
/// them is skipped here, without ever waiting on it.
bool lire_candidat(const FichierParcouru& fichier, std::string& octets) {
  auto lu = plateforme::lire_fichier_regulier(fichier.chemin, kTailleRechercheMax, plateforme::AuDela::refuser, fichier.regulier);
  if (lu.issue != plateforme::IssueLecture::Lu) return false;
  octets = std::move(lu.octets);
  return std::memchr(octets.data(), '\0', std::min(octets.size(), kOctetsTestBinaire)) == nullptr;
}

std::string pluriel(std::size_t n) { return n == 1 ? "" : "s"; }

/// Whether a search of a whole file at once (multi-line mode) finds, at or
/// before each line that matches alone, some match: the file can then be
/// scanned in one pass and only the lines where it stops be tried alone.
/// What looks past a line's ends breaks that: lookarounds, \A \z \Z \G,
/// \K (a match shown to start on a later line than it does), verbs, and
/// option changes (a "(?-m)" would undo the multi-line mode). Every "(?"
/// but "(?:", "(?i)" and "(?i:" is refused, harmless ones too: those
/// expressions are searched line by line, only slower. Matching one line
/// at a time everywhere was first: four times slower than ripgrep.
bool lecture_d_un_bloc_possible(std::string_view motif) {
  for (std::size_t i = 0; i + 1 < motif.size(); ++i) {
    const std::string_view deux = motif.substr(i, 2);
    if (deux == "(*") return false;
    if (deux == "\\\\") {
      ++i;  // an escaped backslash: the next character is plain
      continue;
    }
    if (deux == "\\A" || deux == "\\z" || deux == "\\Z" || deux == "\\G" || deux == "\\K") return false;
    if (deux == "(?") {
      const std::string_view suite = motif.substr(i + 2, 1);
      if (suite != ":" && suite != "i") return false;
      if (suite == "i" && motif.substr(i + 3, 1) != ")" && motif.substr(i + 3, 1) != ":") return false;
    }
  }
  return true;
}

/// Each line of `texte` (valid UTF-8) that `ligne` matches, in order, handed
/// to `trouve(numero, ligne)` until it returns false. The number of the
/// line on which the engine gave up, if it did.
template <class F>
std::optional<std::size_t> lignes_correspondantes(std::string_view texte, const Expression& ligne,
                                                  const Expression* bloc, F&& trouve) {
  std::size_t pos = 0;
  std::size_t numero = 1;  // of the line that starts at `compte`
  std::size_t compte = 0;  // line feeds are counted up to here, when needed
  auto compter_jusqu_a = [&](std::size_t fin) {
    while (compte < fin) {
      const void* saut = std::memchr(texte.data() + compte, '\n', fin - compte);
      if (saut == nullptr) break;
      compte = static_cast<std::size_t>(static_cast<const char*>(saut) - texte.data()) + 1;
      ++numero;
    }
    compte = fin;
  };

  // One pass over the file, a block of lines at a time (each call of the
  // engine is bounded by its match limit, so a block is kept small). A
  // "\r" would end a line for "$" here and not in a line alone.
  constexpr std::size_t kBloc = 1 << 16;
  if (bloc != nullptr && std::memchr(texte.data(), '\r', texte.size()) == nullptr) {
    while (pos < texte.size()) {
      std::size_t fin_bloc = texte.size();
      if (texte.size() - pos > kBloc) {
        auto saut = texte.find('\n', pos + kBloc);
        if (saut != std::string_view::npos) fin_bloc = saut + 1;
      }
      auto p = position_correspondance(*bloc, texte.substr(0, fin_bloc), pos);
      if (!p) break;  // the engine gave up on the block: line by line from here
      // A match at the very end of the text starts on its last line,
      // unless a line feed ends the text (nothing follows a final one).
      const bool fin_derniere_ligne = *p == texte.size() && texte.back() != '\n';
      if (*p >= fin_bloc && !fin_derniere_ligne) {
        pos = fin_bloc;
        continue;
      }
      // The line where that match starts (a match starting on a line feed
      // belongs to the line it ends) is tried alone.
      const std::size_t debut = *p == 0 ? 0 : texte.rfind('\n', *p - 1) + 1;
      const std::size_t fin = std::min(texte.find('\n', *p), texte.size());
      compter_jusqu_a(debut);
      const std::string_view l = texte.substr(debut, fin - debut);
      auto seule = position_correspondance(ligne, l, 0);
      if (!seule) return numero;
      if (*seule != std::string_view::npos && !trouve(numero, l)) return std::nullopt;
      pos = fin + 1;
    }
    if (pos >= texte.size()) return std::nullopt;
    compter_jusqu_a(pos);
  }

  while (pos < texte.size()) {
    const auto fin = texte.find('\n', pos);
    std::string_view l = texte.substr(pos, fin == std::string_view::npos ? std::string_view::npos : fin - pos);
    if (fin != std::string_view::npos && !l.empty() && l.back() == '\r') l.remove_suffix(1);
    auto p = position_correspondance(ligne, l, 0);
    if (!p) return numero;
    if (*p != std::string_view::npos && !trouve(numero, l)) return std::nullopt;
    pos = fin == std::string_view::npos ? texte.size() : fin + 1;
    ++numero;
    compte = pos;
  }
  return std::nullopt;
}

}  // namespace

Resultat<std::string> chercher_outil(const fs::path& dossier, const json& arguments) {
  auto motif = lire_argument_alias(arguments, "motif");
  if (!motif) return std::move(motif).erreur();
  auto expression = compiler_expression(*motif);
  if (!expression) return echec("expression invalide (" + forme_complete(expression.erreur()) + ")");
  std::optional<Expression> multiligne;
  if (lecture_d_un_bloc_possible(*motif)) {
    if (auto m = compiler_expression_multiligne(*motif)) multiligne = std::move(*m);
  }

  std::optional<Glob> glob;
  bool glob_sur_chemin = false;
  if (auto texte = membre_texte(arguments, "glob"); texte && !texte->empty()) {
    auto compile = compiler_glob(*texte);
    if (!compile) return echec("glob invalide (" + forme_complete(compile.erreur()) + ")");
    glob = std::move(*compile);
    glob_sur_chemin = texte->find('/') != std::string_view::npos;
  }

  auto texte_racine = argument_chemin(arguments, ".");
  if (!texte_racine) return std::move(texte_racine).erreur();
  const fs::path racine = resoudre_chemin_outil(dossier, *texte_racine).chemin;
  const fs::path base = normaliser_chemin(dossier);

  std::vector<FichierParcouru> fichiers;
  parcourir_dossier(racine, fichiers, 0);
  // fs::path orders component by component, so "a/b" comes before "a-b".
  std::sort(fichiers.begin(), fichiers.end(),
            [](const FichierParcouru& a, const FichierParcouru& b) { return a.chemin < b.chemin; });

  std::string resultat;
  std::size_t trouves = 0;
  std::size_t sensibles = 0;
  std::string octets;
  for (const auto& parcouru : fichiers) {
    const fs::path& fichier = parcouru.chemin;
    if (glob && !glob_correspond(*glob, candidat_glob(fichier, racine, glob_sur_chemin))) continue;
    if (est_chemin_sensible(texte_chemin(fichier))) {
      ++sensibles;
      continue;
    }
    if (!lire_candidat(parcouru, octets)) continue;
    std::string repare;
    std::string_view texte = octets;
    if (!est_utf8_valide(octets)) {
      repare = utf8_valide(octets);
      texte = repare;
    }

    std::optional<std::string> affiche;  // made at the file's first match
    auto afficher = [&] {
      if (affiche) return;
      auto relatif = sous(fichier, base);
      affiche = chemin_affiche(relatif && !relatif->empty() ? *relatif : fichier);
    };
    auto trouve = [&](std::size_t numero, std::string_view ligne) {
      afficher();
      if (!resultat.empty()) resultat += '\n';
      resultat += *affiche;
      resultat += ':';
      resultat += std::to_string(numero);
      resultat += ':';
      resultat += premiers_caracteres(ligne, kCaracteresLigne);
      if (++trouves < kResultatsMax) return true;
      resultat += "\n[... limité à " + std::to_string(kResultatsMax) + " résultats]";
      return false;
    };
    // The engine gave up on a line (its match limit): going on could spend
    // that much again on every line of every file.
    if (auto abandon = lignes_correspondantes(texte, *expression, multiligne ? &*multiligne : nullptr, trouve)) {
      afficher();
      return echec("expression trop coûteuse, recherche abandonnée (" + *affiche + ":" + std::to_string(*abandon) +
                   ")");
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
