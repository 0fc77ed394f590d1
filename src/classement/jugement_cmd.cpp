// The judgements of a line as cmd reads it: danger, secrets, read-only.
#include "classement/jugement.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "base/texte.hpp"
#include "classement/budget_jugement.hpp"
#include "classement/analyse_shell.hpp"
#include "classement/chemins_sensibles.hpp"
#include "classement/comparaisons.hpp"
#include "classement/disque.hpp"
#include "classement/lecture_cmd.hpp"
#include "classement/lecture_powershell.hpp"
#include "classement/mots.hpp"
#include "classement/noms_ouverts.hpp"

namespace {

// The command's first word as the reader found it, counted against the
// budget as splitting it again would be: the words after it are then
// split without counting them twice.
const Mot* premier_de(const CommandeCmd& c) {
  if (!depenser(c.texte.size())) return nullptr;
  return c.premier ? &*c.premier : nullptr;
}

// The arguments as one command's words, variants included, each after the
// program's name `nom`: cut at cmd's delimiters, at blanks only, and with
// each switch cut from what it is glued to (x/s/q gives x, /s, /q), a
// longer switch also by its first letter alone (/sx, /s" & x" give /s as
// well): some cmd's own commands look for the letter only.
std::vector<std::vector<std::string>> variantes_arguments(std::string_view nom, std::string_view arguments) {
  std::vector<std::vector<std::string>> variantes;
  for (bool tous : {true, false}) {
    auto mots = decouper(arguments, tous);
    std::vector<std::string> a;
    a.reserve(mots.size() + 1);
    a.emplace_back(nom);
    for (auto& m : mots) a.push_back(std::move(m.valeur));
    variantes.push_back(std::move(a));
  }
  std::vector<std::string> coupes{std::string(nom)};
  for (std::size_t i = 1; i < variantes[0].size(); ++i) {
    const std::string& m = variantes[0][i];
    std::size_t debut = 0;
    for (std::size_t k = 1; k <= m.size(); ++k)
      if (k == m.size() || m[k] == '/') {
        coupes.push_back(m.substr(debut, k - debut));
        if (m[debut] == '/' && k - debut > 2) coupes.push_back(m.substr(debut, 2));
        debut = k;
      }
  }
  variantes.push_back(std::move(coupes));
  return variantes;
}

// The arguments as a program's C runtime splits them into its argv: at
// blanks outside quotes; 2n backslashes before a quote give n and the
// quote opens or closes, 2n+1 give n and a plain quote; "" inside quotes
// is a plain quote; other backslashes stay. `nom`, the program's own
// name, comes first.
// Each word goes through `faire` as it is finished, so that a caller
// wanting other records than strings does not hold both at once.
template <typename Faire = std::identity>
auto mots_runtime(const std::string& nom, std::string_view t, Faire faire = {}) {
  std::vector<std::decay_t<decltype(faire(std::string()))>> mots;
  // Reserved from the blank runs, an upper bound outside quotes: a
  // command of 260,000 words grown a doubling at a time, then shifted to
  // put the name first, moved each word three times.
  std::size_t blancs = 0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if ((t[i] == ' ' || t[i] == '\t') && t[i + 1] != ' ' && t[i + 1] != '\t') ++blancs;
  mots.reserve(blancs + 2);
  mots.push_back(faire(std::string(nom)));
  std::optional<std::string> m;
  bool guillemet = false;
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (!guillemet && (c == ' ' || c == '\t')) {
      if (m) mots.push_back(faire(std::move(*m)));
      m.reset();
      ++i;
      continue;
    }
    if (!m) m.emplace();
    if (c == '\\') {
      std::size_t n = 0;
      while (i < t.size() && t[i] == '\\') ++n, ++i;
      if (i < t.size() && t[i] == '"') {
        m->append(n / 2, '\\');
        if (n % 2 == 1) {
          *m += '"';
          ++i;
        }
      } else {
        m->append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (guillemet && i + 1 < t.size() && t[i + 1] == '"') {
        *m += '"';
        i += 2;
        continue;
      }
      guillemet = !guillemet;
      ++i;
      continue;
    }
    *m += c;
    ++i;
  }
  if (m) mots.push_back(faire(std::move(*m)));
  return mots;
}

const std::string& texte_de(const std::string& mot) { return mot; }
const std::string& texte_de(const MotShell& mot) { return mot.texte; }

// The names under which the command's program is judged by the rules of
// the shell reading, each with the arguments that follow it: the file it
// names, and the short name where cmd cuts it (rd/s), unless a '.' ends
// that name (git.exe is the file, not a command named git).
// Each word made by `faire`, as `mots_runtime` does.
template <typename Faire = std::identity>
auto commandes_programme(std::string_view texte, const Mot& premier, const Programme& p, Faire faire = {}) {
  std::vector<decltype(mots_runtime(std::string(), texte, faire))> commandes;
  auto memes = [](const auto& a, const auto& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return texte_de(x) == texte_de(y); });
  };
  auto ajouter = [&](const std::string& nom, std::string_view arguments) {
    if (nom.empty()) return;
    auto c = mots_runtime(nom, arguments, faire);
    if (std::none_of(commandes.begin(), commandes.end(), [&](const auto& d) { return memes(c, d); }))
      commandes.push_back(std::move(c));
  };
  ajouter(p.fichier, texte.substr(premier.fin));
  const std::size_t fin = fin_du_nom(texte, premier, p);
  // The same name before the same text gives the same words: not split
  // again (ls a a …, whose two names are one).
  if (p.court == p.fichier && fin == premier.fin) return commandes;
  if (fin >= texte.size() || texte[fin] != '.') ajouter(p.court, texte.substr(fin));
  return commandes;
}

bool commande_dangereuse_cmd(const CommandeCmd& commande, unsigned profondeur) {
  const Mot* premier = premier_de(commande);
  if (!premier) return false;
  const Programme& p = commande.programme;
  // powershell or pwsh with nothing to run, fed by a pipe or '<', runs
  // its input, which the line does not show as its code.
  if (commande.alimentee && (nomme(p, "powershell") || nomme(p, "pwsh"))) {
    std::vector<std::string> arguments;
    for (auto& m : decouper(commande.texte, false)) arguments.push_back(std::move(m.valeur));
    if (powershell_lit_son_entree(std::vector<std::string>(arguments.begin() + 1, arguments.end()))) return true;
  }
  // cmd's own second reading was made by the reader; `classer_commande`
  // would make it again from words.
  if (nomme(p, "cmd")) return false;
  const std::string_view texte = commande.texte;
  // Every program also by the shell reading's rules, on the words it
  // receives: git's global options and subcommands, wrappers, abbreviated
  // options, cmake -E…; behind @, call, if or a new cmd alike. A program
  // those rules judge by name alone is not split into its words.
  if (programme_juge_par_ses_mots(p.fichier) || (p.court != p.fichier && programme_juge_par_ses_mots(p.court)))
    for (const auto& c : commandes_programme(texte, *premier, p))
      if (dangereuse_mots_programme(c, profondeur)) return true;
  const std::string_view apres_court = texte.substr(fin_du_nom(texte, *premier, p));
  const std::string_view apres_mot = texte.substr(premier->fin);
  // The name as typed is often the file's own (pwsh, rd): the same words
  // are not judged twice.
  const bool une_lecture = p.court == p.fichier && apres_court == apres_mot;
  const std::pair<std::string_view, std::string_view> lectures[] = {{p.court, apres_court}, {p.fichier, apres_mot}};
  for (std::size_t k = 0; k < (une_lecture ? 1 : 2); ++k) {
    const auto& [nom, arguments] = lectures[k];
    if (!programme_classe(nom)) continue;  // the word rules judge no other program
    auto variantes = variantes_arguments(nom, arguments);
    // git reads its arguments as they are given: a '/' inside a word is
    // part of a ref or a path (origin/main), never a switch, and cutting
    // there would make one operand two.
    if (nomme(p, "git")) variantes.pop_back();
    for (std::size_t v = 0; v < variantes.size(); ++v) {
      // Most commands have no delimiter and no glued switch: their
      // variants are one list of words, judged once.
      if (std::find(variantes.begin(), variantes.begin() + static_cast<std::ptrdiff_t>(v), variantes[v]) !=
          variantes.begin() + static_cast<std::ptrdiff_t>(v))
        continue;
      if (classer_commande(variantes[v], profondeur)) return true;
    }
  }
  return false;
}

// How a program is judged by the files it is given: every operand, with
// its wildcards (the program expands them itself on Windows), or every
// operand as written (find: the same name runs sh's find, which matches
// names, not contents), or by the word rules.
enum class Operandes : std::uint8_t { jokers, litteraux, regles };
Operandes operandes_de(std::string_view nom) {
  static constexpr std::string_view kCmd[] = {"type", "more", "findstr", "copy", "xcopy",
                                               "robocopy", "fc", "comp", "print"};
  if (std::find(std::begin(kCmd), std::end(kCmd), nom) != std::end(kCmd)) return Operandes::jokers;
  if (nom == "find") return Operandes::litteraux;
  const auto g = groupe_secret(nom);
  return g == GroupeSecret::Lecteur || g == GroupeSecret::Ecrivain ? Operandes::jokers : Operandes::regles;
}

bool mot_secret(const std::string& mot) {
  if (static constexpr Octets kJokers{"*?"}; !contient_parmi(mot, kJokers)) return est_chemin_sensible(mot);
  // A wildcard the program expands itself: could it match such a file?
  MotShell m;
  m.texte = mot;
  m.glob = true;
  for (char c : mot) {
    if (c == '\\') c = '/';
    if (c == '[' || c == ']') m.motif += '\\';
    m.motif += c;
  }
  return pourrait_nommer_secret(m);
}

// The evaluation asks its three questions of the same line in a row: the
// line is read once. One entry for the process (thread-local storage with
// a destructor is not safe under MinGW); the reading is made outside the
// lock.
std::shared_ptr<const LectureCmd> lecture_de(std::string_view ligne) {
  static std::mutex verrou;
  static std::string derniere;
  static std::shared_ptr<const LectureCmd> lecture;
  {
    std::lock_guard garde(verrou);
    if (lecture && derniere == ligne) return lecture;
  }
  auto nouvelle = std::make_shared<const LectureCmd>(lire_ligne_cmd(ligne));
  // A reading cut short by the budget is not kept: under a budget of its
  // own, the same line may be read to its end.
  if (budget_epuise()) return nouvelle;
  std::lock_guard garde(verrou);
  derniere.assign(ligne);
  lecture = nouvelle;
  return nouvelle;
}

// Where the line's relative names open: cd, chdir and pushd move cmd for
// the commands after them, and a link mklink makes (/d, /j, or to a file)
// stands for its target. As in the shell reading, every folder the line
// reaches counts for every name, which only ever asks more.
struct Ouvertures {
  std::vector<std::string> dossiers{""};
  std::vector<std::pair<std::string, std::string>> liens;  // link, target; '/' separators
  // The links as names are compared with them (lower case), each with its
  // target once, in the order first made; and where each link stands in
  // that list. A name is looked up by itself and by its folders: a line
  // of twenty thousand mklink was compared with each of them for every
  // name.
  std::vector<std::pair<std::string, std::string>> liens_bas;
  std::unordered_map<std::string, std::vector<std::size_t>> par_lien;
};

bool relatif_cmd(std::string_view t) {
  return !t.empty() && t[0] != '/' && t[0] != '\\' && !(t.size() >= 2 && t[1] == ':');
}

// Backslashes made '/', no trailing one, no leading "./": the form in
// which names are compared.
std::string chemin_cmd(std::string_view t) {
  std::string c(t);
  std::replace(c.begin(), c.end(), '\\', '/');
  while (c.starts_with("./")) c.erase(0, 2);
  while (c.size() > 1 && c.back() == '/') c.pop_back();
  return c;
}

// Past this many, the paths a name may open are not followed: it could
// open anything.
constexpr std::size_t kChemins = 64;

// The longest path Windows opens, in UTF-16 units.
constexpr std::size_t kCheminWindowsMax = 32767;

// A folder `cible` (as chemin_cmd writes it) that no cd can enter: even
// shortened further than Windows shortens a path before opening it ("."
// and empty components dropped, ".." or any run of dots taking the
// component before, each component cut at its ':' and rid of its trailing
// dots and blanks), it is longer than any path Windows opens. That cd
// fails and the line stays where it was. A name with an expansion (%x%,
// !x!) or a wildcard, which cd takes, could open a shorter one: kept.
bool dossier_impossible(std::string_view cible) {
  if (cible.size() <= kCheminWindowsMax) return false;
  if (cible.find_first_of("%!*?<>") != std::string_view::npos) return false;
  std::vector<std::size_t> composants;  // the length of each kept, in characters (at most its UTF-16 units)
  for (std::size_t debut = 0; debut <= cible.size();) {
    const std::size_t fin = std::min(cible.find('/', debut), cible.size());
    std::string_view c = cible.substr(debut, fin - debut);
    debut = fin + 1;
    c = c.substr(0, c.find(':'));
    if (c.find_first_not_of('.') == std::string_view::npos) {
      if (c.size() >= 2 && !composants.empty()) composants.pop_back();
      continue;
    }
    while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.remove_suffix(1);
    if (c.empty()) continue;  // " ", as short as it could be: none
    composants.push_back(static_cast<std::size_t>(
        std::count_if(c.begin(), c.end(), [](char x) { return (static_cast<unsigned char>(x) & 0xC0) != 0x80; })));
  }
  std::size_t longueur = composants.empty() ? 0 : composants.size() - 1;
  for (const std::size_t n : composants) longueur += n;
  return longueur > kCheminWindowsMax;
}

Ouvertures ouvertures_cmd(const LectureCmd& lecture) {
  Ouvertures o;
  for (const auto& c : lecture.commandes) {
    const Mot* premier = premier_de(c);
    if (!premier) continue;
    const Programme& p = c.programme;
    const bool deplace = nomme(p, "cd") || nomme(p, "chdir") || nomme(p, "pushd");
    if (!deplace && !nomme(p, "mklink")) continue;
    const auto mots = mots_apres_premier_cmd(c.texte);
    // Operands, switches aside; what is glued to the name too (cd.., cd\x).
    std::vector<std::string> operandes;
    const std::string colle = mots[0].valeur.substr(std::min(p.longueur, mots[0].valeur.size()));
    if (!colle.empty() && !colle.starts_with("/")) operandes.push_back(colle);
    for (std::size_t k = 1; k < mots.size(); ++k)
      if (mots[k].cite || !mots[k].valeur.starts_with("/")) operandes.push_back(mots[k].valeur);
    if (operandes.empty()) continue;
    if (deplace) {
      // cd takes the rest of its line as one name, blanks included.
      std::string cible = operandes[0];
      for (std::size_t k = 1; k < operandes.size(); ++k) cible += " " + operandes[k];
      cible = chemin_cmd(cible);
      // Joined to each name of the line, a folder as long as the line
      // cost its length for each of them.
      if (dossier_impossible(cible)) continue;
      const std::size_t avant = o.dossiers.size();
      for (std::size_t k = 0; k < avant && o.dossiers.size() < kChemins; ++k) {
        std::string d = relatif_cmd(cible) && !o.dossiers[k].empty() ? o.dossiers[k] + "/" + cible : cible;
        if (std::find(o.dossiers.begin(), o.dossiers.end(), d) == o.dossiers.end()) o.dossiers.push_back(std::move(d));
      }
    } else if (operandes.size() >= 2) {
      o.liens.emplace_back(chemin_cmd(operandes[0]), chemin_cmd(operandes[1]));
    }
  }
  std::set<std::pair<std::string, std::string>> vus;
  for (const auto& [lien, cible] : o.liens) {
    std::pair<std::string, std::string> bas{minuscules(lien), cible};
    if (!vus.insert(bas).second) continue;  // what it adds, the same link made before added
    o.par_lien[bas.first].push_back(o.liens_bas.size());
    o.liens_bas.push_back(std::move(bas));
  }
  return o;
}

// The paths a name may open, itself first: joined to each folder the line
// may stand in, then through the links it made. None past the bound.
std::optional<std::vector<std::string>> chemins_cmd(std::string_view nom, const Ouvertures& o) {
  std::vector<std::string> chemins;
  auto ajouter = [&](std::string c) {
    if (std::find(chemins.begin(), chemins.end(), c) == chemins.end()) chemins.push_back(std::move(c));
  };
  ajouter(std::string(nom));
  if (relatif_cmd(nom))
    for (const auto& d : o.dossiers) {
      if (d.empty()) continue;
      // Each path made is read again: counted against the line's budget.
      // A folder as long as the line (cd takes the rest of its command)
      // joined to each of the line's words cost the line's length squared.
      if (!depenser(d.size() + nom.size())) return std::nullopt;
      ajouter(d + "/" + std::string(nom));
    }
  for (std::size_t i = 0; i < chemins.size(); ++i) {
    if (chemins.size() > kChemins) return std::nullopt;
    if (o.liens_bas.empty()) continue;  // no link: each path is only itself
    const std::string c = chemin_cmd(chemins[i]);
    const std::string bas = minuscules(c);
    // The links that name the path or a folder above it, in the order
    // they were made, each with where its name ends in the path. The keys
    // are in lower case, which may not be as long as the path: Ⱥ (two
    // bytes) lowers to ⱥ (three), an invalid byte to U+FFFD (three). So
    // the end is found in the path by its separators, which lowering
    // keeps one for one, never by the key's length.
    std::vector<std::pair<std::size_t, std::size_t>> touches;
    bool epuise = false;
    auto chercher = [&](std::string_view cle, std::size_t fin) {
      // Each folder above the path is looked up: counted, as each is read.
      if (!depenser(cle.size() + 1)) epuise = true;
      if (epuise) return;
      if (const auto t = o.par_lien.find(std::string(cle)); t != o.par_lien.end())
        for (const std::size_t lien : t->second) touches.emplace_back(lien, fin);
    };
    chercher(bas, c.size());
    for (std::size_t k = 0, barre = 0; k < bas.size() && !epuise; ++k) {
      if (bas[k] != '/') continue;
      barre = c.find('/', barre);
      if (barre == std::string::npos) return std::nullopt;  // not the same path: not followed
      chercher(std::string_view(bas).substr(0, k), barre);
      ++barre;
    }
    if (epuise) return std::nullopt;
    std::sort(touches.begin(), touches.end());
    for (const auto& [t, fin] : touches) {
      ajouter(o.liens_bas[t].second + c.substr(fin));
      // Past the bound, the next path would find it so.
      if (chemins.size() > kChemins) return std::nullopt;
    }
  }
  return chemins;
}

// What a wildcard a program expands itself names where the line runs: in
// each folder the line may stand in, the names it matches, or the word as
// written where it matches none; and the links the line made that it
// matches. None where that cannot be followed (a variable in the word, a
// wildcard before the last component, past the line's allowance): the
// word is then judged by its pattern.
std::optional<std::vector<std::string>> developpes_cmd(const std::string& nom, const Ouvertures& o) {
  if (!disque_ouvert() || nom.find_first_of("%!") != std::string::npos) return std::nullopt;
  if (std::any_of(o.dossiers.begin(), o.dossiers.end(),
                  [](const std::string& d) { return d.find_first_of("%!*?") != std::string::npos; }))
    return std::nullopt;
  std::vector<std::string> noms;
  auto ajouter = [&](std::string n) {
    if (std::find(noms.begin(), noms.end(), n) == noms.end()) noms.push_back(std::move(n));
  };
  for (const std::string& d : o.dossiers) {
    const auto depuis = dossier_sur_disque(d);
    if (!depuis) return std::nullopt;
    const auto trouves = developper_glob(*depuis, nom, Jokers::cmd);
    if (!trouves) return std::nullopt;
    if (trouves->empty()) ajouter(nom);
    for (const std::string& t : *trouves) {
      // A match that leads, through a link, to a secret is judged there.
      const auto cible = cible_texte_par_un_lien(*depuis, t);
      ajouter(cible && est_chemin_sensible(*cible) ? *cible : t);
    }
  }
  const std::string_view dernier = std::string_view(nom).substr(std::min(nom.find_last_of("/\\") + 1, nom.size()));
  for (const auto& [lien, cible] : o.liens) {
    const std::string_view l = std::string_view(lien).substr(std::min(lien.find_last_of('/') + 1, lien.size()));
    if (nom_correspond(dernier, l, Jokers::cmd)) ajouter(lien);
  }
  return noms;
}

bool ouvert_secret(const std::string& nom, const Ouvertures& o, bool jokers) {
  static constexpr Octets kJokers{"*?"};
  if (jokers && contient_parmi(nom, kJokers))
    if (const auto noms = developpes_cmd(nom, o))
      return std::any_of(noms->begin(), noms->end(), [&](const std::string& n) { return ouvert_secret(n, o, false); });
  const auto chemins = chemins_cmd(nom, o);
  if (!chemins) return true;
  return std::any_of(chemins->begin(), chemins->end(), [&](const std::string& c) {
    if (jokers ? mot_secret(c) : est_chemin_sensible(c)) return true;
    // A name is judged where a link on its way leads, on disk.
    if (static constexpr Octets kJokers{"*?"}; contient_parmi(c, kJokers)) return false;
    const auto cible = cible_texte_sur_disque(c);
    return cible && est_chemin_sensible(*cible);
  });
}

// The words a program is given, once for each place its relative names may
// open (the first as written): the k-th variant takes each word's k-th path.
// True when `juge` says so of one of them. The first variant is the words
// themselves, judged as they are: a line with no cd nor link, whose names
// open nowhere else, copies none of its words.
// Words are strings, or the shell reading's words made by `faire`.
template <typename M, typename Juge, typename Faire = std::identity>
bool une_variante_ouverte(std::span<const M> mots, const Ouvertures& o, Juge&& juge, Faire faire = {}) {
  if (juge(mots)) return true;
  if (o.dossiers.size() == 1 && o.liens.empty()) return false;  // each name opens itself alone
  std::vector<std::vector<std::string>> chemins;
  std::size_t rangs = 1;
  for (std::size_t k = 0; k < mots.size(); ++k) {
    const std::string& t = texte_de(mots[k]);
    std::vector<std::string> c{t};
    if (k > 0 && !t.starts_with("-")) {
      // A name whose paths were not followed (past the bound or the
      // budget) could open anything, as for the files a program reads.
      auto ouverts = chemins_cmd(t, o);
      if (!ouverts) return true;
      c = std::move(*ouverts);
    }
    rangs = std::max(rangs, c.size());
    chemins.push_back(std::move(c));
  }
  std::vector<M> variante;
  for (std::size_t r = 1; r < rangs; ++r) {
    variante.clear();
    std::size_t octets = 0;
    for (const auto& c : chemins) {
      const std::string& chemin = c[std::min(r, c.size() - 1)];
      octets += chemin.size();
      variante.push_back(faire(chemin));
    }
    // Each variant is words made anew and read again: counted against the
    // line's budget; past it, the line is one that could not be followed.
    if (!depenser(octets)) return true;
    if (juge(std::span<const M>(variante))) return true;
  }
  return false;
}

// The text names .ssh or .gnupg in any case. An ASCII text is searched as
// it is: a command of half a megabyte is not copied in lower case for it.
bool nomme_ssh_ou_gnupg(std::string_view texte) {
  const bool ascii =
      std::all_of(texte.begin(), texte.end(), [](char x) { return static_cast<unsigned char>(x) < 0x80; });
  if (!ascii) {
    const std::string minuscule = minuscules(texte);
    return minuscule.find(".ssh") != std::string::npos || minuscule.find(".gnupg") != std::string::npos;
  }
  return contient_sans_casse(texte, ".ssh") || contient_sans_casse(texte, ".gnupg");
}

bool dangereuse_lue(std::string_view ligne, unsigned profondeur) {
  const auto lue = lecture_de(ligne);
  const LectureCmd& lecture = *lue;
  if (lecture.incertain) return true;
  for (const auto& c : lecture.commandes) {
    const unsigned p = profondeur + c.niveau;
    if (p >= kProfondeurMax) return true;
    if (commande_dangereuse_cmd(c, p)) return true;
  }
  return false;
}

// forfiles runs its /c command (cmd /c echo @file when none) for each
// file its /m mask matches (every file when none), @file, @path and
// @relpath standing for the file; the mask's wildcards match a leading
// dot, *.env finding .env. The command is judged with a secret's name in
// their place.
bool forfiles_lit_un_secret(std::string_view texte) {
  const auto mots = mots_apres_premier_cmd(texte);
  std::string masque = "*", commande = "cmd /c echo @file";
  for (std::size_t k = 1; k < mots.size(); ++k) {
    const std::string sw = minuscules(mots[k].valeur);
    if (sw.size() < 2 || sw[0] != '/') continue;
    std::string* valeur = sw[1] == 'm' ? &masque : sw[1] == 'c' ? &commande : nullptr;
    const bool suivant = sw.size() == 2 && k + 1 < mots.size();
    if (valeur) *valeur = suivant ? mots[k + 1].valeur : mots[k].valeur.substr(2);
    if (suivant && (valeur || sw[1] == 'p' || sw[1] == 'd')) ++k;
  }
  std::string remplacee;
  bool nom = false;
  for (std::size_t i = 0; i < commande.size();) {
    const std::string_view reste = std::string_view(commande).substr(i);
    bool trouve = false;
    for (std::string_view v : {"@relpath", "@file", "@path"})
      if (reste.size() >= v.size() && std::equal(v.begin(), v.end(), reste.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
          })) {
        remplacee += ".env";
        i += v.size();
        nom = trouve = true;
        break;
      }
    if (!trouve) remplacee += commande[i++];
  }
  std::replace(masque.begin(), masque.end(), '\\', '/');
  return nom && motif_point_compris_secret(masque) && secrets_cmd(remplacee);
}

// xargs and parallel add to the command they run the names their input
// lists, which the line does not show: whatever the line names may be
// among them (ls -d .e* | xargs tac, echo .e^nv | xargs tac). The shell
// reading counts those words as a secret's name when its line names one;
// so does this one, by the names as cmd hands them on. The words are
// searched for the program behind its wrappers (timeout 5 xargs tac).
bool ajoute_des_noms_lus(std::span<const MotShell> mots) {
  return std::any_of(mots.begin(), mots.end(), [](const MotShell& m) {
    const std::string nom = nom_programme(m.texte);
    return nom == "xargs" || nom == "parallel";
  });
}

// Some word or redirection target of the line, at any level, could open a
// secret: a name, a wildcard its program would expand, through the
// folders and links the line makes.
bool ligne_nomme_un_secret(const LectureCmd& lecture, const Ouvertures& o) {
  for (const auto& c : lecture.commandes) {
    if (std::any_of(c.cibles.begin(), c.cibles.end(),
                    [&](const std::string& cible) { return ouvert_secret(cible, o, true); }))
      return true;
    for (const auto& m : decouper(c.texte, false))
      if (ouvert_secret(m.valeur, o, true)) return true;
  }
  return false;
}

bool secrets_lus(std::string_view ligne) {
  const auto lue = lecture_de(ligne);
  const Ouvertures ouvertures = ouvertures_cmd(*lue);
  std::optional<bool> nomme_un_secret;  // looked for at the first xargs only
  // Where a relative name may open is the line's, not the command's: the
  // same words at the same level are judged once. A line repeating its cd
  // (cd a & cd a & …) judged each command again at every folder it opens.
  const bool variantes = ouvertures.dossiers.size() > 1 || !ouvertures.liens.empty();
  std::unordered_set<std::string> sans_secret;
  for (const auto& c : lue->commandes) {
    if (std::any_of(c.cibles.begin(), c.cibles.end(),
                    [&](const std::string& cible) { return ouvert_secret(cible, ouvertures, true); }))
      return true;
    const Mot* premier = premier_de(c);
    if (!premier) continue;
    const Programme& p = c.programme;
    if (nomme(p, "forfiles") && forfiles_lit_un_secret(c.texte)) return true;
    // dir lists the names it is given, as ls does, whatever its switches
    // (/s walks folders for names, /q adds owners, /r streams' names): it
    // reads no file. What it writes by a redirection is judged above. A
    // '.' after the name makes it a file's name (dir.exe), judged as any.
    if (p.court == "dir") {
      const std::size_t fin = fin_du_nom(c.texte, *premier, p);
      if (fin >= c.texte.size() || c.texte[fin] != '.') continue;
    }
    // Programs that read or write every file they are given; on Windows a
    // program expands its wildcards itself (cmd does not), so a wildcard
    // that could match a secret counts.
    const Operandes o =
        p.court == p.fichier ? operandes_de(p.court) : std::min(operandes_de(p.court), operandes_de(p.fichier));
    if (o != Operandes::regles) {
      // copy a+b dest: every operand joined by '+' is a source.
      const bool plus = nomme(p, "copy");
      const auto mots = mots_apres_premier_cmd(c.texte);
      if (std::any_of(mots.begin() + 1, mots.end(), [&](const Mot& m) {
            const std::string& v = m.valeur;
            if (v.starts_with("/") || v.starts_with("-")) return false;
            std::size_t debut = 0;
            for (std::size_t k = 0; k <= v.size(); ++k) {
              if (k < v.size() && (!plus || v[k] != '+')) continue;
              const std::string morceau = v.substr(debut, k - debut);
              if (ouvert_secret(morceau, ouvertures, o == Operandes::jokers)) return true;
              debut = k + 1;
            }
            return false;
          }))
        return true;
      continue;
    }
    // Every other program by the shell reading's rules on the words it
    // receives (git's options, wrappers, an operand that names a secret);
    // cmd, call and start hand their command to a second reading, which
    // is judged itself.
    if (!nomme(p, "cmd") && p.court != "call" && p.court != "start")
      // Made at once as the shell reading's words: a command of 260,000
      // words held as strings and as those words both paid for the memory.
      for (const auto& commande : commandes_programme(c.texte, *premier, p, mot_programme)) {
        std::string cle;
        if (variantes) {
          cle = std::to_string(c.niveau);
          for (const auto& m : commande) (cle += '\0') += m.texte;
          if (sans_secret.contains(cle)) continue;
        }
        if (une_variante_ouverte(
                std::span<const MotShell>(commande), ouvertures,
                [&](std::span<const MotShell> variante) { return secrets_mots_programme(variante, c.niveau); },
                mot_programme))
          return true;
        if (ajoute_des_noms_lus(commande)) {
          if (!nomme_un_secret) nomme_un_secret = ligne_nomme_un_secret(*lue, ouvertures);
          if (*nomme_un_secret) {
            // The name last: after xargs' options and its command, one of
            // the words it adds.
            std::vector<MotShell> avec(commande.begin(), commande.end());
            avec.push_back(mot_programme(".env"));
            if (secrets_mots_programme(std::span<const MotShell>(avec), c.niveau)) return true;
          }
        }
        if (variantes) sans_secret.insert(std::move(cle));
      }
    // The other programs by the word rules (sources of a copy, destination
    // of a move, sed in place, dd of=, a write into .ssh), on the words as
    // cmd hands them on. Those rules find nothing else.
    if (!groupe_secret(p.court) && (p.court == p.fichier || !groupe_secret(p.fichier)) && !nomme_ssh_ou_gnupg(c.texte))
      continue;
    std::vector<std::string> valeurs;
    for (auto& m : mots_apres_premier_cmd(c.texte)) valeurs.push_back(std::move(m.valeur));
    const std::span<const std::string> mots_cmd(valeurs);
    if (une_variante_ouverte(mots_cmd, ouvertures, [](std::span<const std::string> variante) {
          std::string texte;
          for (const auto& v : variante) {
            texte += " \"";
            for (char x : v) {
              if (x == '"' || x == '\\') texte += '\\';
              texte += x;
            }
            texte += '"';
          }
          return secrets_mots_simples(texte);
        }))
      return true;
  }
  return false;
}

bool lecture_seule_lue(std::string_view ligne) {
  const auto lue = lecture_de(ligne);
  const LectureCmd& lecture = *lue;
  if (lecture.incertain || lecture.commandes.empty()) return false;
  for (const auto& c : lecture.commandes) {
    if (!c.cibles.empty()) return false;
    const Mot* premier = premier_de(c);
    if (!premier) return false;
    std::string_view nom = premier->valeur;
    if (auto barre = nom.rfind('/'); barre != std::string_view::npos) nom.remove_prefix(barre + 1);
    if (premier->cite || !programme_de_lecture(nom)) return false;
  }
  return true;
}

}  // namespace

// A line that runs out of its budget could not be followed: dangerous,
// possibly reading a secret, not read-only.
bool dangereuse_cmd(std::string_view ligne, unsigned profondeur) {
  const PorteeBudget portee(ligne.size());
  return budget_epuise() || texte_long_trop_profond(ligne, profondeur) || dangereuse_lue(ligne, profondeur) ||
         budget_epuise();
}

bool secrets_cmd(std::string_view ligne) {
  const PorteeBudget portee(ligne.size());
  return budget_epuise() || secrets_lus(ligne) || budget_epuise();
}

bool lecture_seule_cmd(std::string_view ligne) {
  const PorteeBudget portee(ligne.size());
  return !budget_epuise() && lecture_seule_lue(ligne) && !budget_epuise();
}

bool dangereuse_apres_cmd(std::span<const std::string> arguments, unsigned profondeur) {
  std::string ligne = "cmd";
  for (const auto& a : arguments) {
    ligne += ' ';
    // A word with blanks was one argument: quoted, so it stays one.
    if (a.find_first_of(" \t") != std::string::npos && a.find('"') == std::string::npos)
      ligne += '"' + a + '"';
    else
      ligne += a;
  }
  return dangereuse_cmd(ligne, profondeur);
}
