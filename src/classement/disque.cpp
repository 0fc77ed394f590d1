// Where a judged line runs, read on disk.
#include "classement/disque.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/texte.hpp"
#include "classement/budget_jugement.hpp"
#include "local/chemins.hpp"
#include "platform/fichiers.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;

// Reading folders and testing their entries against a pattern: a line
// gets this many entries read or tested, or one for every four of its
// bytes if that is more; past them what it names is not followed and it is
// asked. Each costs this much of the judgement's budget too. A folder is
// read once for the line, however many globs look into it.
constexpr std::size_t kEssaisPlancher = 32768;
constexpr std::size_t kOctetsParEssai = 4;
constexpr std::size_t kUnitesParEssai = 16;
// A lookup of one name walks its components on disk: counted as that many
// bytes read.
constexpr std::size_t kUnitesParRecherche = 64;
// Steps of git's match of one path that one entry of the allowance pays
// for: a path and a pattern of ordinary length take one; a long pattern
// against a long path takes about their product.
constexpr std::size_t kPasParEssai = 256;

struct EtatDisque {
  fs::path dossier;
  std::string_view ligne;
  std::size_t essais = 0;
  // What each folder read holds, by the folder's path without a trailing
  // separator: its names, "." and ".." first, and those that are links.
  struct Dossier {
    std::vector<std::string> noms;
    std::unordered_set<std::string> liens;
    std::unordered_set<std::string> dossiers;  // folders, links aside
  };
  std::unordered_map<fs::path::string_type, Dossier> dossiers_lus;
  // Whether no link stands on the way to a folder, by its path likewise.
  std::unordered_map<fs::path::string_type, bool> sans_lien;
  // What each glob expanded to, by folder, kind and pattern: the questions
  // asked of a line expand the same globs again (the secret question, the
  // links on disk, a loop's words), and are charged for them once.
  std::unordered_map<std::string, std::vector<std::string>> developpes;
  // Where each name leads through a link, by folder and name: a loop's
  // values and a glob's matches come back at every command that reads them.
  std::unordered_map<std::string, std::optional<std::string>> cibles;
  // The expansions, by the same keys as `developpes`, and the folders the
  // line could not pay for: refused again at once.
  std::unordered_set<std::string> trop_grands;
  std::unordered_set<fs::path::string_type> dossiers_trop_grands;
  // An entry was refused for the allowance in the expansion in progress.
  bool refus = false;
  // The folders read since the expansion in progress began, to forget
  // with it when the line cannot pay for it.
  std::vector<fs::path::string_type> lus_recemment;
  // The allowance the line started with, what was given back of it, and
  // the entries of the folders kept although what read them was.
  std::size_t allocation = 0;
  std::size_t rendus = 0;
  std::size_t gardes_sans_payer = 0;
};

namespace {

thread_local EtatDisque* courant = nullptr;

bool essayer(std::size_t n = 1) {
  if (!courant) return false;
  if (courant->essais < n) {
    courant->refus = true;
    return false;
  }
  if (!depenser(n * kUnitesParEssai)) return false;
  courant->essais -= n;
  return true;
}

// A folder's path as the caches know it: without a trailing separator.
fs::path::string_type cle_dossier(const fs::path& dossier) {
  fs::path::string_type cle = dossier.native();
  while (cle.size() > 1 && (cle.back() == '/' || cle.back() == fs::path::preferred_separator)) cle.pop_back();
  return cle;
}

// The names in a folder, "." and ".." first (readdir gives them, and sh
// matches them against a pattern that writes the dot), and which of them
// are links and which folders (from the entry's type, which reading the
// folder gives); empty when it cannot be read. Null once the line's entries
// run out.
const EtatDisque::Dossier* entrees(const fs::path& dossier) {
  auto cle = cle_dossier(dossier);
  if (auto deja = courant->dossiers_lus.find(cle); deja != courant->dossiers_lus.end()) return &deja->second;
  if (courant->dossiers_trop_grands.contains(cle)) {
    courant->refus = true;
    return nullptr;
  }
  EtatDisque::Dossier lu;
  bool paye = true;
  const bool lisible = plateforme::lister_noms(dossier, [&](std::string_view nom, plateforme::GenreEntree genre) {
    if (!(paye = essayer())) return false;
    if (lu.noms.empty()) lu.noms = {".", ".."};
    lu.noms.emplace_back(nom);
    if (genre == plateforme::GenreEntree::Lien) lu.liens.emplace(nom);
    if (genre == plateforme::GenreEntree::Dossier) lu.dossiers.emplace(nom);
    return true;
  });
  if (!paye) {
    if (courant->refus) courant->dossiers_trop_grands.insert(std::move(cle));
    return nullptr;
  }
  if (lisible && lu.noms.empty()) lu.noms = {".", ".."};
  courant->lus_recemment.push_back(cle);
  return &courant->dossiers_lus.emplace(std::move(cle), std::move(lu)).first->second;
}

// One expansion of a pattern, paid for whole or not at all. Past the
// allowance, what it read and tested is given back (up to twice the
// allowance over the line): a folder or pattern
// larger than the line can pay for is then judged by its pattern alone,
// and the line's other folders keep what they need. The folders it read
// whole stay known while those kept so hold no more than one allowance of
// entries (their memory is what the allowance bounds), so that a line of
// patterns into one such folder does not read it again for each; the
// others are forgotten. The budget keeps what was spent, so that a line
// of many such patterns still ends. Refused again at once, under the same
// key.
template <class Developper>
auto developpement_paye(std::string cle, bool* trop_grand, Developper developper)
    -> std::optional<std::vector<std::string>> {
  if (trop_grand) *trop_grand = false;
  if (courant->trop_grands.contains(cle)) {
    if (trop_grand) *trop_grand = true;
    return std::nullopt;
  }
  if (const auto deja = courant->developpes.find(cle); deja != courant->developpes.end()) return deja->second;
  const std::size_t essais = courant->essais;
  courant->refus = false;
  courant->lus_recemment.clear();
  auto mots = developper();
  if (!mots) {
    if (courant->refus && !budget_epuise()) {
      // Given back up to twice the allowance over the line: past that, a
      // line of many such folders reads no more of them (what it spent
      // stays spent, and its other patterns are judged by their text).
      const std::size_t depense = essais - courant->essais;
      if (courant->rendus + depense <= 2 * courant->allocation) {
        courant->rendus += depense;
        courant->essais = essais;
        for (const auto& lu : courant->lus_recemment) {
          const auto d = courant->dossiers_lus.find(lu);
          if (d == courant->dossiers_lus.end()) continue;
          if (courant->gardes_sans_payer + d->second.noms.size() <= courant->allocation) {
            courant->gardes_sans_payer += d->second.noms.size();
          } else {
            courant->dossiers_lus.erase(d);
          }
        }
      }
      courant->trop_grands.insert(std::move(cle));
      if (trop_grand) *trop_grand = true;
    }
    courant->lus_recemment.clear();
    return std::nullopt;
  }
  courant->lus_recemment.clear();
  return courant->developpes.emplace(std::move(cle), std::move(*mots)).first->second;
}

fs::path sur_disque(const fs::path& depuis, std::string_view texte) {
  if (texte.empty()) return depuis;
  fs::path p = chemin_texte(texte);
  return p.is_absolute() ? p : depuis / p;
}

// ---- Matching one component ----

// One element of a compiled component: a byte (or, for Windows, a
// character), any one, any run, or a set of them.
struct Element {
  enum class Sorte : std::uint8_t { lettre, un, etoile, ensemble } sorte;
  char32_t c = 0;
  std::shared_ptr<const std::bitset<256>> octets;     // sh's sets, by byte
  std::vector<std::pair<char32_t, char32_t>> plages;  // PowerShell's, by character
};

// The character classes sh knows, as the C library's <ctype.h> tells them
// in the C locale dash matches in.
bool dans_classe(std::string_view nom, unsigned char c) {
  static constexpr std::pair<std::string_view, int (*)(int)> kClasses[] = {
      {"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank}, {"cntrl", iscntrl},
      {"digit", isdigit}, {"graph", isgraph}, {"lower", islower}, {"print", isprint},
      {"punct", ispunct}, {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit},
  };
  for (const auto& [n, f] : kClasses)
    if (n == nom) return c < 0x80 && f(c) != 0;
  return false;
}
bool classe_connue(std::string_view nom) {
  for (auto n : {"alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower", "print", "punct", "space", "upper",
                 "xdigit"})
    if (nom == n) return true;
  return false;
}

// A component as dash's pmatch reads it: '\' quotes the next byte, ? and *,
// and a bracket read from the byte after '[' (or "[!") to the next ']', its
// first byte a member even when it is ']'; "[:name:]" inside is a class;
// a range compares bytes as signed chars, as dash does. A '[' that no ']'
// closes is a plain byte.
std::vector<Element> compiler_sh(std::string_view p) {
  std::vector<Element> e;
  for (std::size_t i = 0; i < p.size();) {
    const char c = p[i++];
    if (c == '\\') {
      e.push_back({Element::Sorte::lettre, static_cast<unsigned char>(i < p.size() ? p[i++] : '\\')});
      continue;
    }
    if (c == '?') {
      e.push_back({Element::Sorte::un});
      continue;
    }
    if (c == '*') {
      if (e.empty() || e.back().sorte != Element::Sorte::etoile) e.push_back({Element::Sorte::etoile});
      continue;
    }
    if (c == '[') {
      auto ensemble = std::make_shared<std::bitset<256>>();
      std::size_t j = i;
      bool inverse = false;
      if (j < p.size() && p[j] == '!') {
        inverse = true;
        ++j;
      }
      bool ferme = false;
      if (j < p.size()) {
        char x = p[j++];
        while (true) {
          bool classe = false;
          if (x == '[' && j < p.size() && p[j] == ':') {
            const std::size_t fin = p.find(":]", j + 1);
            if (fin != std::string_view::npos && classe_connue(p.substr(j + 1, fin - j - 1))) {
              const std::string_view nom = p.substr(j + 1, fin - j - 1);
              for (unsigned b = 0; b < 256; ++b)
                if (dans_classe(nom, static_cast<unsigned char>(b))) ensemble->set(b);
              j = fin + 2;
              classe = true;
            }
          }
          if (!classe) {
            if (x == '\\' && j < p.size()) x = p[j++];
            if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
              ++j;
              if (p[j] == '\\' && j + 1 < p.size()) ++j;
              const auto bas = static_cast<signed char>(x), haut = static_cast<signed char>(p[j]);
              for (int b = -128; b < 128; ++b)
                if (b >= bas && b <= haut) ensemble->set(static_cast<unsigned char>(static_cast<signed char>(b)));
              ++j;
            } else {
              ensemble->set(static_cast<unsigned char>(x));
            }
          }
          if (j >= p.size()) break;
          x = p[j++];
          if (x == ']') {
            ferme = true;
            break;
          }
        }
      }
      if (!ferme) {
        e.push_back({Element::Sorte::lettre, '['});
        continue;
      }
      if (inverse) ensemble->flip();
      Element x{Element::Sorte::ensemble};
      x.octets = std::move(ensemble);
      e.push_back(std::move(x));
      i = j;
      continue;
    }
    e.push_back({Element::Sorte::lettre, static_cast<unsigned char>(c)});
  }
  return e;
}

// A component as Windows programs read it, in lower case, by character:
// * and ?, and for PowerShell [abc] and [a-z]; no escape.
std::vector<Element> compiler_windows(std::u32string_view p, bool crochets) {
  std::vector<Element> e;
  for (std::size_t i = 0; i < p.size();) {
    const char32_t c = p[i++];
    if (c == U'?') {
      e.push_back({Element::Sorte::un});
    } else if (c == U'*') {
      if (e.empty() || e.back().sorte != Element::Sorte::etoile) e.push_back({Element::Sorte::etoile});
    } else if (c == U'[' && crochets && p.find(U']', i) != std::u32string_view::npos) {
      Element x{Element::Sorte::ensemble};
      const std::size_t fin = p.find(U']', i);
      for (std::size_t j = i; j < fin; ++j) {
        if (j + 2 < fin && p[j + 1] == U'-') {
          x.plages.emplace_back(p[j], p[j + 2]);
          j += 2;
        } else {
          x.plages.emplace_back(p[j], p[j]);
        }
      }
      i = fin + 1;
      e.push_back(std::move(x));
    } else {
      e.push_back({Element::Sorte::lettre, c});
    }
  }
  return e;
}

bool accepte(const Element& e, char32_t c) {
  switch (e.sorte) {
    case Element::Sorte::lettre:
      return e.c == c;
    case Element::Sorte::un:
    case Element::Sorte::etoile:
      return true;
    case Element::Sorte::ensemble:
      if (e.octets) return c < 256 && e.octets->test(c);
      return std::any_of(e.plages.begin(), e.plages.end(), [&](const auto& p) { return c >= p.first && c <= p.second; });
  }
  return false;
}

// A unit of a text: a byte of a UTF-8 one, a character of a decoded one.
char32_t unite(char c) { return static_cast<unsigned char>(c); }
char32_t unite(char32_t c) { return c; }

// The whole text against the elements: each element one unit, a star any
// run. Backtracking to the last star only: as right as trying every split,
// and at most the product of the two lengths.
template <class Texte>
bool correspond(const std::vector<Element>& e, const Texte& t) {
  std::size_t i = 0, j = 0, etoile = SIZE_MAX, reprise = 0;
  while (j < t.size()) {
    if (i < e.size() && e[i].sorte == Element::Sorte::etoile) {
      etoile = i++;
      reprise = j;
    } else if (i < e.size() && accepte(e[i], unite(t[j]))) {
      ++i;
      ++j;
    } else if (etoile != SIZE_MAX) {
      i = etoile + 1;
      j = ++reprise;
    } else {
      return false;
    }
  }
  while (i < e.size() && e[i].sorte == Element::Sorte::etoile) ++i;
  return i == e.size();
}

// ---- sh: dash's expansion ----

bool existe_lstat(const fs::path& depuis, const std::string& texte) {
  std::error_code ec;
  const fs::path p = sur_disque(depuis, texte);
  // A trailing '/' makes the system follow a link and want a folder.
  if (texte.size() > 1 && texte.back() == '/') return fs::is_directory(fs::status(p, ec));
  return fs::exists(fs::symlink_status(p, ec));
}

// dash's expmeta: `deja` is what the word expanded to so far (as shown),
// `nom` the rest of its glob form. False once the line's allowance or its
// budget is spent.
bool expmeta(const fs::path& depuis, const std::string& deja, std::string_view nom, std::vector<std::string>& sortie) {
  bool meta = false;
  std::size_t debut = 0, p = 0, echappe = 0;
  for (; p < nom.size(); p += echappe + 1) {
    echappe = 0;
    const char c = nom[p];
    if (c == '*' || c == '?') {
      meta = true;
    } else if (c == '[') {
      std::size_t q = p + 1;
      if (q < nom.size() && nom[q] == '!') ++q;
      while (true) {
        if (q < nom.size() && nom[q] == '\\') ++q;
        if (q >= nom.size() || nom[q] == '/') break;
        if (++q < nom.size() && nom[q] == ']') {
          meta = true;
          break;
        }
      }
    } else {
      if (c == '\\' && p + 1 < nom.size()) echappe = 1;
      if (p + echappe < nom.size() && nom[p + echappe] == '/') {
        if (meta) break;
        debut = p + echappe + 1;
      }
    }
  }
  if (!meta) {
    // The rest is plain: the path must be there, unless nothing was expanded.
    const std::string chemin = deja + sans_echappements(nom);
    if (deja.empty()) {
      sortie.push_back(chemin);
      return true;
    }
    if (!depenser(kUnitesParRecherche)) return false;
    if (existe_lstat(depuis, chemin)) sortie.push_back(chemin);
    return true;
  }
  const std::size_t fin_nom = std::min(p, nom.size());
  const std::string dossier = deja + sans_echappements(nom.substr(0, debut));
  const auto* lu = entrees(dossier.empty() ? depuis : sur_disque(depuis, dossier));
  if (!lu) return false;
  const auto* noms = &lu->noms;
  const std::string_view composant = nom.substr(debut, fin_nom - debut);
  const bool au_bout = fin_nom >= nom.size();
  const std::string_view reste = au_bout ? std::string_view() : nom.substr(fin_nom + echappe + 1);
  const bool points = !composant.empty() && (composant[0] == '.' || (composant.size() > 1 && composant[0] == '\\' &&
                                                                       composant[1] == '.'));
  const auto elements = compiler_sh(composant);
  for (const std::string& n : *noms) {
    if (n[0] == '.' && !points) continue;
    if (!essayer()) return false;
    if (!correspond(elements, n)) continue;
    if (au_bout) {
      sortie.push_back(dossier + n);
    } else if (!expmeta(depuis, dossier + n + "/", reste, sortie)) {
      return false;
    }
  }
  return true;
}

// ---- Windows: the program's own expansion ----

std::optional<std::vector<std::string>> developper_windows(const fs::path& depuis, std::string_view motif, bool cmd) {
  const std::string_view jokers = cmd ? "*?" : "*?[";
  // The folders before the first component with a wildcard are read as
  // one path, as written (a drive, a share, an absolute path).
  std::size_t debut = 0;
  for (std::size_t d = 0;;) {
    const std::size_t f = std::min(motif.find_first_of("/\\", d), motif.size());
    if (motif.substr(d, f - d).find_first_of(jokers) != std::string_view::npos || f == motif.size()) {
      debut = d;
      break;
    }
    d = f + 1;
  }
  const std::string prefixe(motif.substr(0, debut));
  std::string sur_le_disque = prefixe;  // '\\' separates on Windows only, where '/' does too
  std::replace(sur_le_disque.begin(), sur_le_disque.end(), '\\', '/');
  std::vector<std::pair<fs::path, std::string>> courants{
      {prefixe.empty() ? depuis : sur_disque(depuis, sur_le_disque), prefixe}};
  for (std::size_t d = debut; d <= motif.size();) {
    const std::size_t f = std::min(motif.find_first_of("/\\", d), motif.size());
    const std::string_view c = motif.substr(d, f - d);
    const std::string separateur(motif.substr(f, f < motif.size() ? 1 : 0));
    const bool dernier = f == motif.size();
    d = f + 1;
    std::vector<std::pair<fs::path, std::string>> suivants;
    if (c.find_first_of(jokers) == std::string_view::npos) {
      for (auto& [chemin, t] : courants) suivants.push_back({chemin / chemin_texte(c), t + std::string(c) + separateur});
      courants = std::move(suivants);
      continue;
    }
    if (cmd && !dernier) return std::nullopt;  // cmd's programs take wildcards in the last component only
    const auto elements = compiler_windows(decoder_utf8(minuscules(c)), !cmd);
    for (const auto& [chemin, t] : courants) {
      const auto* lu = entrees(chemin);
      if (!lu) return std::nullopt;
      for (const std::string& n : lu->noms) {
        if (n == "." || n == "..") continue;
        if (!essayer()) return std::nullopt;
        if (correspond(elements, decoder_utf8(minuscules(n))))
          suivants.push_back({chemin / chemin_texte(n), t + n + separateur});
      }
    }
    courants = std::move(suivants);
  }
  std::vector<std::string> sortie;
  for (auto& [chemin, t] : courants) {
    std::error_code ec;
    if (!depenser(kUnitesParRecherche)) return std::nullopt;
    if (fs::exists(fs::symlink_status(chemin, ec))) sortie.push_back(std::move(t));
  }
  std::sort(sortie.begin(), sortie.end());
  sortie.erase(std::unique(sortie.begin(), sortie.end()), sortie.end());
  return sortie;
}

}  // namespace

namespace {
std::optional<std::vector<std::string>> developper_sans_garder(const fs::path& depuis, std::string_view motif,
                                                               Jokers jokers);
}  // namespace

PorteeDisque::PorteeDisque(const fs::path& dossier, std::string_view ligne, std::optional<std::size_t> allocation) {
  if (courant) return;
  etat = std::make_unique<EtatDisque>();
  std::error_code ec;
  etat->dossier = fs::weakly_canonical(dossier, ec);
  if (ec) etat->dossier = dossier;
  etat->ligne = ligne;
  etat->essais = etat->allocation =
      allocation ? *allocation : std::max(kEssaisPlancher, ligne.size() / kOctetsParEssai);
  courant = etat.get();
}

PorteeDisque::~PorteeDisque() {
  if (etat) courant = nullptr;
}

bool disque_ouvert() { return courant != nullptr; }

std::optional<std::string_view> ligne_sur_disque() {
  if (!courant) return std::nullopt;
  return courant->ligne;
}

std::optional<fs::path> dossier_sur_disque(std::string_view texte) {
  if (!courant) return std::nullopt;
  if (texte == "~" || texte.starts_with("~/")) {
    const auto maison = plateforme::dossier_profil();
    if (!maison) return std::nullopt;
    return texte.size() <= 2 ? *maison : *maison / chemin_texte(texte.substr(2));
  }
  if (texte.starts_with("~")) return std::nullopt;  // ~user
  return sur_disque(courant->dossier, texte);
}

std::optional<std::vector<std::string>> developper_glob(const fs::path& depuis, std::string_view motif, Jokers jokers,
                                                        bool* trop_grand) {
  if (trop_grand) *trop_grand = false;
  if (!courant || budget_epuise()) return std::nullopt;
  std::string cle = texte_chemin(depuis);
  cle += '\0';
  cle += static_cast<char>('0' + static_cast<int>(jokers));
  cle += motif;
  return developpement_paye(std::move(cle), trop_grand,
                            [&] { return developper_sans_garder(depuis, motif, jokers); });
}

namespace {

std::optional<std::vector<std::string>> developper_sans_garder(const fs::path& depuis, std::string_view motif,
                                                               Jokers jokers) {
  if (jokers != Jokers::sh) return developper_windows(depuis, motif, jokers == Jokers::cmd);
  // An unquoted ~ first is HOME, put in before the shell expands the rest.
  std::string complet;
  if (motif == "~" || motif.starts_with("~/")) {
    const auto maison = plateforme::dossier_profil();
    if (!maison) return std::nullopt;
    for (char c : texte_chemin(*maison)) {
      if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') complet += '\\';
      complet += c;
    }
    motif.remove_prefix(1);
  }
  complet += motif;
  std::vector<std::string> sortie;
  if (!expmeta(depuis, std::string(), complet, sortie)) return std::nullopt;
  // As dash sorts what one word expands to: byte by byte.
  std::sort(sortie.begin(), sortie.end());
  return sortie;
}

}  // namespace

bool payer_noms(std::size_t noms, std::size_t octets) {
  if (!courant) return true;
  // The allowance first: past it the names are judged by their pattern,
  // and the budget is left for the rest of the line.
  if (courant->essais < noms) return false;
  if (!depenser(noms * kUnitesParEssai + octets)) return false;
  courant->essais -= noms;
  return true;
}

// ---- git: a pathspec against the paths of a work tree ----

namespace {

// What git's wildmatch answers: a match, none, or none here nor for any
// later start of the star before (the text ran out), or none for any
// start short of the next "**" (a '/' was reached).
enum class Wild : std::uint8_t { oui, non, abandon, abandon_etoiles };

struct FiltreGit {
  std::string_view motif, texte;
  bool par_composant, casse_ignoree;
  std::size_t pas;     // steps left
  bool trop = false;   // they ran out: no answer
};

unsigned char octet_de(std::string_view s, std::size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}
bool majuscule(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool minuscule(unsigned char c) { return c >= 'a' && c <= 'z'; }
unsigned char en_bas(unsigned char c) { return majuscule(c) ? static_cast<unsigned char>(c + 32) : c; }
bool special_git(unsigned char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// The classes git's wildmatch knows, as git's own tables tell them: ASCII
// only, and its space is blank, tab, CR and LF. None: a class git refuses,
// which fails the whole match.
std::optional<bool> dans_classe_git(std::string_view nom, unsigned char c, bool casse_ignoree) {
  if (nom == "space") return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  if (nom == "upper" && casse_ignoree && minuscule(c)) return true;
  if (!classe_connue(nom)) return std::nullopt;
  return dans_classe(nom, c);
}

// git's wildmatch, step for step, on the pattern from `p` and the text
// from `t`: '\' quotes, ? one byte, * any run ('/' too unless matching by
// component, where "**" between slashes crosses folders), [..] a set with
// ! or ^ for its complement, ranges and [:classes:]. The aborts keep it
// within the product of the two lengths.
Wild wild(FiltreGit& f, std::size_t p, std::size_t t) {
  const std::string_view P = f.motif, T = f.texte;
  for (; octet_de(P, p) != 0; ++t, ++p) {
    if (f.pas == 0) {
      f.trop = true;
      return Wild::abandon;
    }
    --f.pas;
    unsigned char p_ch = octet_de(P, p), t_ch = octet_de(T, t);
    if (t_ch == 0 && p_ch != '*') return Wild::abandon;
    if (f.casse_ignoree) {
      t_ch = en_bas(t_ch);
      p_ch = en_bas(p_ch);
    }
    switch (p_ch) {
      case '\\':
        p_ch = octet_de(P, ++p);
        [[fallthrough]];
      default:
        if (t_ch != p_ch) return Wild::non;
        continue;
      case '?':
        if (f.par_composant && t_ch == '/') return Wild::non;
        continue;
      case '*': {
        bool traverse;  // the star may take a '/'
        if (octet_de(P, ++p) == '*') {
          const bool en_tete = p < 2 || P[p - 2] == '/';
          while (octet_de(P, ++p) == '*') {
          }
          const unsigned char suite = octet_de(P, p);
          if (!f.par_composant) {
            traverse = true;
          } else if (en_tete && (suite == 0 || suite == '/' || (suite == '\\' && octet_de(P, p + 1) == '/'))) {
            // "a/**/b" matches "a/b" too: the "**/" as nothing first.
            if (suite == '/' && wild(f, p + 1, t) == Wild::oui) return Wild::oui;
            traverse = true;
          } else {
            traverse = false;
          }
        } else {
          traverse = !f.par_composant;
        }
        if (octet_de(P, p) == 0) {
          if (!traverse && T.find('/', t) != std::string_view::npos) return Wild::non;
          return Wild::oui;
        }
        if (!traverse && octet_de(P, p) == '/') {
          // One star before a '/': the rest of this component.
          const std::size_t barre = T.find('/', t);
          if (barre == std::string_view::npos) return Wild::non;
          t = barre;
          break;
        }
        while (t_ch != 0) {
          if (!special_git(octet_de(P, p))) {
            // A plain byte next: the star takes everything before it.
            unsigned char attendu = octet_de(P, p);
            if (f.casse_ignoree) attendu = en_bas(attendu);
            while ((t_ch = octet_de(T, t)) != 0 && (traverse || t_ch != '/')) {
              if (f.pas == 0) {
                f.trop = true;
                return Wild::abandon;
              }
              --f.pas;
              if (f.casse_ignoree) t_ch = en_bas(t_ch);
              if (t_ch == attendu) break;
              ++t;
            }
            if (t_ch != attendu) return Wild::non;
          }
          const Wild r = wild(f, p, t);
          if (r != Wild::non) {
            if (!traverse || r != Wild::abandon_etoiles) return r;
          } else if (!traverse && t_ch == '/') {
            return Wild::abandon_etoiles;
          }
          t_ch = octet_de(T, ++t);
        }
        return Wild::abandon;
      }
      case '[': {
        p_ch = octet_de(P, ++p);
        if (p_ch == '^') p_ch = '!';
        const bool inverse = p_ch == '!';
        if (inverse) p_ch = octet_de(P, ++p);
        unsigned char precedent = 0;
        bool pris = false;
        do {
          if (p_ch == 0) return Wild::abandon;
          if (p_ch == '\\') {
            p_ch = octet_de(P, ++p);
            if (p_ch == 0) return Wild::abandon;
            if (t_ch == p_ch) pris = true;
          } else if (p_ch == '-' && precedent != 0 && octet_de(P, p + 1) != 0 && octet_de(P, p + 1) != ']') {
            p_ch = octet_de(P, ++p);
            if (p_ch == '\\') {
              p_ch = octet_de(P, ++p);
              if (p_ch == 0) return Wild::abandon;
            }
            if (t_ch <= p_ch && t_ch >= precedent) {
              pris = true;
            } else if (f.casse_ignoree && minuscule(t_ch)) {
              const auto haut = static_cast<unsigned char>(t_ch - 32);
              if (haut <= p_ch && haut >= precedent) pris = true;
            }
            p_ch = 0;  // no range goes on from its end
          } else if (p_ch == '[' && octet_de(P, p + 1) == ':') {
            const std::size_t debut = p += 2;
            while ((p_ch = octet_de(P, p)) != 0 && p_ch != ']') ++p;
            if (p_ch == 0) return Wild::abandon;
            if (p == debut || P[p - 1] != ':') {
              // No ":]": the '[' is a member, read on from the ':'.
              p = debut - 2;
              p_ch = '[';
              if (t_ch == p_ch) pris = true;
              continue;
            }
            const auto dans = dans_classe_git(P.substr(debut, p - debut - 1), t_ch, f.casse_ignoree);
            if (!dans) return Wild::abandon;
            if (*dans) pris = true;
            p_ch = 0;
          } else if (t_ch == p_ch) {
            pris = true;
          }
        } while (precedent = p_ch, (p_ch = octet_de(P, ++p)) != ']');
        if (pris == inverse || (f.par_composant && t_ch == '/')) return Wild::non;
        continue;
      }
    }
  }
  return t < T.size() ? Wild::non : Wild::oui;
}

bool egaux_git(std::string_view a, std::string_view b, bool casse_ignoree) {
  if (a.size() != b.size()) return false;
  if (!casse_ignoree) return a == b;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (en_bas(static_cast<unsigned char>(a[k])) != en_bas(static_cast<unsigned char>(b[k]))) return false;
  return true;
}

// The start of the pattern git compares as it is, before any wildcard.
std::size_t debut_fixe(const MotifGit& m) {
  if (m.litteral) return m.motif.size();
  return std::min(m.motif.find_first_of("*?[\\"), m.motif.size());
}

// git's match of one path against a pattern: the pattern itself, a path
// under it taken as a folder, or, past the start before its first
// wildcard compared as it is, a match of the rest. `pas`: the steps left,
// none when they run out.
std::optional<bool> correspondance_git(const MotifGit& m, std::string_view chemin, std::size_t& pas) {
  const std::string_view p = m.motif;
  if (p.empty()) return true;  // "." names everything
  if (p.size() <= chemin.size() && egaux_git(p, chemin.substr(0, p.size()), m.casse_ignoree) &&
      (p.size() == chemin.size() || p.back() == '/' || chemin[p.size()] == '/'))
    return true;
  const std::size_t fixe = debut_fixe(m);
  if (fixe == p.size()) return false;
  if (chemin.size() < fixe || !egaux_git(p.substr(0, fixe), chemin.substr(0, fixe), m.casse_ignoree)) return false;
  FiltreGit f{p.substr(fixe), chemin.substr(fixe), m.par_composant, m.casse_ignoree, pas};
  const Wild r = wild(f, 0, 0);
  pas = f.pas;
  if (f.trop) return std::nullopt;
  return r == Wild::oui;
}

// One path against the pattern under the open record: an entry of the
// allowance, and more for the steps of a long match.
std::optional<bool> tester_git(const MotifGit& m, std::string_view chemin) {
  if (!essayer()) return std::nullopt;
  const std::size_t permis = courant->essais * kPasParEssai;
  std::size_t pas = permis;
  const auto r = correspondance_git(m, chemin, pas);
  if (!r || !essayer((permis - pas) / kPasParEssai)) return std::nullopt;
  return r;
}

// `a` begins with `b`, or `b` with `a`: a folder on the way to the
// pattern's fixed start, or under it.
bool sur_le_chemin(std::string_view a, std::string_view b, bool casse_ignoree) {
  const std::size_t n = std::min(a.size(), b.size());
  return egaux_git(a.substr(0, n), b.substr(0, n), casse_ignoree);
}

std::optional<std::vector<std::string>> parcourir_pathspec(const fs::path& depuis, const MotifGit& m) {
  // Only a path that begins with the pattern's fixed start can match:
  // the folders off its way are not read.
  const std::string_view fixe = std::string_view(m.motif).substr(0, debut_fixe(m));
  std::vector<std::string> trouves;
  std::vector<std::string> pile{""};  // folders to read, each as a path from `depuis` with its '/'
  while (!pile.empty()) {
    const std::string dossier = std::move(pile.back());
    pile.pop_back();
    const fs::path ici = dossier.empty() ? depuis : depuis / chemin_texte(dossier);
    const auto* lu = entrees(ici);
    if (!lu) return std::nullopt;
    const auto& dedans = lu->dossiers;
    for (const std::string& n : lu->noms) {
      if (n == "." || n == ".." || n == ".git") continue;
      std::string chemin = dossier + n;
      if (dedans.contains(n)) {
        chemin += '/';
        if (sur_le_chemin(chemin, fixe, m.casse_ignoree)) pile.push_back(std::move(chemin));
        continue;
      }
      if (chemin.size() < fixe.size() || !sur_le_chemin(chemin, fixe, m.casse_ignoree)) continue;
      const auto oui = tester_git(m, chemin);
      if (!oui) return std::nullopt;
      if (*oui) trouves.push_back(std::move(chemin));
    }
  }
  std::sort(trouves.begin(), trouves.end());
  return trouves;
}

}  // namespace

std::optional<bool> chemin_git_correspond(const MotifGit& motif, std::string_view chemin) {
  if (courant) return tester_git(motif, chemin);
  // No record: steps up to a bound of their own, charged to the budget.
  constexpr std::size_t kPasSansDisque = std::size_t{1} << 22;
  std::size_t pas = kPasSansDisque;
  const auto r = correspondance_git(motif, chemin, pas);
  if (!depenser(kPasSansDisque - pas)) return std::nullopt;
  return r;
}

std::optional<std::vector<std::string>> developper_pathspec(const fs::path& depuis, const MotifGit& motif,
                                                            bool* trop_grand) {
  if (trop_grand) *trop_grand = false;
  if (!courant || budget_epuise()) return std::nullopt;
  std::string cle = texte_chemin(depuis);
  cle += '\0';
  cle += 'g';
  cle += static_cast<char>('0' + (motif.casse_ignoree ? 1 : 0) + (motif.par_composant ? 2 : 0) +
                           (motif.litteral ? 4 : 0));
  cle += motif.motif;
  return developpement_paye(std::move(cle), trop_grand, [&] { return parcourir_pathspec(depuis, motif); });
}

bool nom_correspond(std::string_view composant, std::string_view nom, Jokers jokers) {
  if (jokers == Jokers::sh) return correspond(compiler_sh(composant), nom);
  return correspond(compiler_windows(decoder_utf8(minuscules(composant)), jokers == Jokers::powershell),
                    decoder_utf8(minuscules(nom)));
}

namespace {

// The path without a trailing separator (a/b/ is a/b).
fs::path sans_separateur_final(fs::path p) {
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

}  // namespace

std::optional<fs::path> cible_par_un_lien(const fs::path& depuis, const fs::path& nom) {
  const fs::path joint = nom.is_absolute() ? nom : depuis / nom;
  std::error_code ec;
  const fs::path resolu = sans_separateur_final(fs::weakly_canonical(joint, ec));
  if (ec) return std::nullopt;
  // The same path but for a trailing separator is no link.
  if (resolu == sans_separateur_final(joint.lexically_normal())) return std::nullopt;
  return resolu;
}

namespace {

// No link stands on the way to `dossier`: known from the listing of the
// folder above it when that was read for the line (a link among its
// entries, or above it), else resolved once.
bool dossier_sans_lien(const fs::path& dossier) {
  const auto cle = cle_dossier(dossier);
  if (const auto deja = courant->sans_lien.find(cle); deja != courant->sans_lien.end()) return deja->second;
  const fs::path chemin = sans_separateur_final(dossier);
  const fs::path parent = chemin.parent_path();
  const auto nom = chemin.filename();
  bool sans = false;
  const auto lu = nom.empty() || nom == "." || nom == ".." || parent == chemin
                      ? courant->dossiers_lus.end()
                      : courant->dossiers_lus.find(cle_dossier(parent));
  if (lu != courant->dossiers_lus.end()) {
    sans = !lu->second.liens.contains(texte_chemin(nom)) && dossier_sans_lien(parent);
  } else if (depenser(kUnitesParRecherche)) {
    std::error_code ec;
    const fs::path resolu = sans_separateur_final(fs::weakly_canonical(chemin, ec));
    sans = !ec && resolu == sans_separateur_final(chemin.lexically_normal());
  }
  courant->sans_lien.emplace(cle, sans);
  return sans;
}

// A name that leads through no link, told cheaply: no link stands on the
// way to its folder (known once per folder), and the name itself is not
// one (from the folder's listing when it was read, else one look at it).
bool sans_lien(const fs::path& depuis, std::string_view nom) {
  const fs::path chemin = sans_separateur_final(sur_disque(depuis, nom));
  const auto dernier = chemin.filename();
  if (dernier.empty() || dernier == "." || dernier == "..") return false;
  const fs::path parent = chemin.parent_path();
  if (!dossier_sans_lien(parent)) return false;
  const auto lu = courant->dossiers_lus.find(cle_dossier(parent));
  if (lu != courant->dossiers_lus.end()) return !lu->second.liens.contains(texte_chemin(dernier));
  if (!depenser(kUnitesParEssai)) return false;
  std::error_code ec;
  return !fs::is_symlink(fs::symlink_status(chemin, ec));
}

}  // namespace

std::optional<std::string> cible_texte_par_un_lien(const fs::path& depuis, std::string_view nom) {
  // Past this length a text names nothing the system opens (Linux refuses
  // a path of more than 4,096 bytes); making a path of it cost, on
  // Windows, its length times its components.
  constexpr std::size_t kNomMax = 4096;
  if (nom.empty() || nom.size() > kNomMax) return std::nullopt;
  std::string cle;
  if (courant) {
    cle = texte_chemin(depuis);
    cle += '\0';
    cle += nom;
    if (const auto deja = courant->cibles.find(cle); deja != courant->cibles.end()) return deja->second;
    // Resolving each of ten thousand matches cost a realpath each, most
    // of the judgement of a line of globs; what was read tells for most,
    // one look at the name for the others.
    if (sans_lien(depuis, nom)) {
      courant->cibles.emplace(std::move(cle), std::nullopt);
      return std::nullopt;
    }
  }
  if (!depenser(kUnitesParRecherche)) return std::nullopt;
  const auto cible = cible_par_un_lien(depuis, chemin_texte(nom));
  std::optional<std::string> texte;
  if (cible) texte = texte_chemin(*cible);
  if (courant) courant->cibles.emplace(std::move(cle), texte);
  return texte;
}

std::optional<std::string> cible_texte_sur_disque(std::string_view chemin) {
  if (chemin.empty() || !courant) return std::nullopt;
  if (chemin[0] == '~') {
    const auto plein = dossier_sur_disque(chemin);  // ~user: none
    if (!plein) return std::nullopt;
    return cible_texte_par_un_lien(courant->dossier, texte_chemin(*plein));
  }
  return cible_texte_par_un_lien(courant->dossier, chemin);
}

std::optional<bool> existe_sur_disque(const fs::path& depuis, std::string_view nom) {
  if (!courant || !depenser(kUnitesParRecherche)) return std::nullopt;
  std::error_code ec;
  return fs::exists(fs::symlink_status(sur_disque(depuis, nom), ec));
}

bool texte_change_de_dossier(std::string_view ligne) {
  static constexpr std::string_view kMots[] = {"cd", "pushd", "popd", "chdir", "-c", "--git-dir", "--work-tree",
                                               "git_dir", "git_work_tree", "--chdir", "set-location", "sl",
                                               "push-location", "pop-location", "-d", "--directory"};
  const std::string bas = minuscules(ligne);
  auto bord = [](char c) {
    return std::string_view(" \t\n;&|(){}`\"'=").find(c) != std::string_view::npos;
  };
  for (const std::string_view m : kMots)
    for (std::size_t p = bas.find(m); p != std::string::npos; p = bas.find(m, p + 1)) {
      const std::size_t f = p + m.size();
      if ((p == 0 || bord(bas[p - 1])) && (f == bas.size() || bord(bas[f]) || bas[f] == '/' || bas[f] == '.')) return true;
    }
  return false;
}

std::string sans_echappements(std::string_view motif) {
  std::string r;
  r.reserve(motif.size());
  for (std::size_t i = 0; i < motif.size(); ++i) {
    if (motif[i] == '\\' && i + 1 < motif.size()) ++i;
    r += motif[i];
  }
  return r;
}

CheminProc chemin_par_proc(std::string_view chemin) {
  using Sorte = CheminProc::Sorte;
  if (!chemin.starts_with("/")) return {};
  // The components, the names under /dev that lead into /proc/self first.
  std::vector<std::string_view> c;
  for (std::size_t d = 0; d < chemin.size();) {
    const std::size_t f = std::min(chemin.find('/', d), chemin.size());
    if (f > d && chemin.substr(d, f - d) != ".") c.push_back(chemin.substr(d, f - d));
    d = f + 1;
  }
  static constexpr std::string_view kDescripteurs[] = {"0", "1", "2"};
  std::vector<std::string_view> proc;
  if (c.size() >= 2 && c[0] == "dev") {
    if (c[1] == "fd") {
      proc = {"proc", "self", "fd"};
    } else if (c[1] == "stdin" || c[1] == "stdout" || c[1] == "stderr") {
      proc = {"proc", "self", "fd", kDescripteurs[c[1] == "stdin" ? 0 : c[1] == "stdout" ? 1 : 2]};
    } else {
      return {};
    }
    proc.insert(proc.end(), c.begin() + 2, c.end());
    c = std::move(proc);
  }
  if (c.size() < 3 || c[0] != "proc") return {};
  const std::string_view processus = c[1];
  const bool le_sien = processus == "self" || processus == "thread-self";
  // Folders of /proc that are folders indeed: a ".." after one of them
  // goes back up. After cwd, root or a descriptor it goes up from where
  // the link leads.
  std::vector<std::string_view> pile;
  for (std::size_t i = 2; i < c.size(); ++i) {
    const std::string_view x = c[i];
    if (x == "..") {
      if (pile.empty()) return {Sorte::inconnu, {}};
      pile.pop_back();
      continue;
    }
    const bool au_processus = pile.empty() || (pile.size() == 2 && pile[0] == "task");
    if (au_processus && (x == "cwd" || x == "root")) {
      std::string reste;
      for (std::size_t k = i + 1; k < c.size(); ++k) {
        if (!reste.empty()) reste += '/';
        reste += c[k];
      }
      if (x == "root") return {Sorte::racine, std::move(reste)};
      // Another process's folder is not the line's.
      if (!le_sien) return {Sorte::inconnu, {}};
      return {Sorte::dossier_courant, std::move(reste)};
    }
    if (au_processus && x == "fd") {
      if (i + 1 >= c.size()) return {};  // the folder of descriptors
      if (c[i + 1] == "..") {            // fd/.. is where it stands
        ++i;
        continue;
      }
      // A descriptor is a file, unless it holds a folder: what lies under
      // it is in that folder.
      if (i + 2 < c.size()) return {Sorte::inconnu, {}};
      return {};
    }
    if (pile.empty() && x == "task") {
      pile.push_back(x);
      if (i + 1 < c.size()) pile.push_back(c[++i]);
      continue;
    }
    return {};
  }
  return {};
}
