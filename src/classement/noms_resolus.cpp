// Names as they are where the line runs.
#include "classement/noms_resolus.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <unordered_set>

#include "classement/budget_jugement.hpp"
#include "classement/chemins_sensibles.hpp"
#include "classement/comparaisons.hpp"
#include "classement/disque.hpp"

// ---- Names as they are where the line runs ----
//
// A glob, a loop's variable or a variable the line sets is judged by what
// it turns into where the line runs: the names a glob matches on disk in
// each folder the line may stand in, the values a variable may hold there.
// The program is then judged as if those had been written out, so that
// cat src/*.c runs and nl * beside a key file is asked. What cannot be
// followed (a folder or a value the line does not show, a name it sets in
// a way this reading does not keep, past the line's allowance) stays as it
// is written, and is judged by its pattern as before.

namespace {

// Past this many commands made of one (each value of a variable in it
// makes one), the command is judged as written.
constexpr std::size_t kVariantesMax = 4096;
// A variable's values, and the variables read in one word, past which the
// word is judged as written.
constexpr std::size_t kValeursMax = 4096;
constexpr unsigned kProfondeurValeurs = 4;
// A word of a command made where the line runs, judged: paid for as this
// many bytes read besides its own.
constexpr std::size_t kUnitesParMotJuge = 32;

// Variables the shell sets itself, or whose value is where the line
// stands: not taken from the environment.
bool variable_du_shell(std::string_view nom) {
  return parmi(nom, {"PWD", "OLDPWD", "PPID", "OPTIND", "OPTARG", "LINENO", "IFS", "RANDOM", "SECONDS", "BASHPID",
                     "SHLVL", "REPLY", "_", "CDPATH", "$"});
}

// The command the end of `avant` stands in (from the last separator on)
// is one that sets the variables it names: its first word, assignments
// and command or builtin before it passed over.
bool commande_qui_pose(std::string_view avant) {
  const std::size_t debut = avant.find_last_of(";&|(){}\n`");
  std::string_view reste = avant.substr(debut == std::string_view::npos ? 0 : debut + 1);
  while (true) {
    const std::size_t d = reste.find_first_not_of(" \t");
    if (d == std::string_view::npos) return false;
    reste.remove_prefix(d);
    const std::size_t f = std::min(reste.find_first_of(" \t"), reste.size());
    const std::string_view mot = reste.substr(0, f);
    reste.remove_prefix(f);
    if (parmi(mot, {"command", "builtin", "!"}) || (mot.find('=') != std::string_view::npos && caractere_de_nom(mot[0])))
      continue;
    return parmi(mot, {"read", "getopts", "export", "unset", "local", "readonly", "declare", "typeset", "mapfile",
                       "readarray", "printf", "let", "wait", "eval", "set"});
  }
}

// The line sets `nom` in a way its reading does not keep, or more often
// than the reading shows: read f, getopts o f, export f, unset f, ${f=x},
// $((f=1)), ((f++)), f+=x, env f=x, sh -c 'f=x', eval f=x… Looked for at
// each of its `places` in the text itself, quotes and all: NAME= at the
// start of a word counts as an assignment, the name as a word of its own
// after for or select as a loop, after a command that sets names as set
// so.
bool pose_autrement(std::string_view ligne, std::string_view nom, std::span<const std::size_t> places,
                    std::size_t affectations, std::size_t boucles) {
  constexpr auto npos = std::string_view::npos;
  auto bord = [](char c) { return std::string_view(" \t\n;&|(){}`\"'").find(c) != npos; };
  std::size_t vues = 0, tours = 0;
  for (const std::size_t p : places) {
    if (!depenser(nom.size())) return true;
    const char avant = p > 0 ? ligne[p - 1] : ' ';
    const std::size_t f = p + nom.size();
    const char apres = f < ligne.size() ? ligne[f] : ' ';
    const char apres2 = f + 1 < ligne.size() ? ligne[f + 1] : ' ';
    if (caractere_de_nom(avant) || caractere_de_nom(apres)) continue;  // a longer name
    if (avant == '$') continue;                                         // $f
    if (avant == '{' && p >= 2 && ligne[p - 2] == '$') {
      // ${f}, ${f-x}, ${f:+x}, ${f%x}… read it; ${f=x} and ${f:=x} set it.
      if (apres == '}' || std::string_view("-+?#%").find(apres) != npos) continue;
      if (apres == ':' && std::string_view("-+?").find(apres2) != npos) continue;
      return true;
    }
    if (avant == '#' && p >= 2 && ligne.substr(p - 2, 2) == "{#") continue;  // ${#f}
    if (!bord(avant)) continue;  // within another word: -f, a/f, x.f
    if (apres == '=') {
      if (apres2 == '=') return true;
      ++vues;
      continue;
    }
    if (std::string_view("+-*/%&|^<>").find(apres) != npos && (apres2 == '=' || apres2 == apres)) return true;
    if (!bord(apres)) continue;  // f.c, f/x: another word
    // A word of its own: a loop's variable, or a name set some other way.
    std::size_t q = p;
    while (q > 0 && (ligne[q - 1] == ' ' || ligne[q - 1] == '\t')) --q;
    const std::string_view avant_mot = ligne.substr(0, q);
    auto mot_cle = [&](std::string_view k) {
      return finit(avant_mot, k) && (avant_mot.size() == k.size() || bord(avant_mot[avant_mot.size() - k.size() - 1]));
    };
    if (q < p && (mot_cle("for") || mot_cle("select"))) {
      ++tours;
      continue;
    }
    if (apres == '(') continue;  // f() { …; }: a function's name
    // A word of a command that sets the names it is given (read f,
    // getopts o f, export f, unset f…); any other command takes it for a
    // name of a file or of a function to run.
    if (commande_qui_pose(ligne.substr(0, p))) return true;
  }
  return vues != affectations || tours != boucles;
}

bool a_des_jokers(std::string_view motif) {
  for (std::size_t i = 0; i < motif.size(); ++i) {
    if (motif[i] == '\\') {
      ++i;
      continue;
    }
    if (motif[i] == '*' || motif[i] == '?' || motif[i] == '[') return true;
  }
  return false;
}

// A part of a word's gabarit: glob-form text, or a variable read there.
struct PartieGabarit {
  std::string texte;  // glob form; the variable's name for a mark
  bool variable = false;
  bool cite = false;
};

// None when a part is an expansion other than a plain variable.
std::optional<std::vector<PartieGabarit>> morceaux_du_gabarit(std::string_view g) {
  std::vector<PartieGabarit> m;
  for (std::size_t i = 0; i < g.size();) {
    if (g[i] == '\x01') {
      const std::size_t fin = g.find('\x02', i);
      if (fin == std::string_view::npos || fin < i + 2 || g[i + 1] == '?') return std::nullopt;
      m.push_back({std::string(g.substr(i + 2, fin - i - 2)), true, g[i + 1] == '"'});
      i = fin + 1;
      continue;
    }
    if (m.empty() || m.back().variable) m.push_back({});
    if (g[i] == '\\' && i + 1 < g.size()) m.back().texte += g[i++];
    m.back().texte += g[i++];
  }
  return m;
}

// A name a glob matches, made by the line or found on disk, is judged where
// a link on its way leads when that is a secret: the name itself does not
// show it.
void ajouter_nom(std::vector<MotShell>& mots, std::unordered_set<std::string>& vus, std::string nom,
                 const std::filesystem::path& depuis) {
  if (const auto cible = cible_texte_par_un_lien(depuis, nom))
    if (est_chemin_sensible(*cible)) nom = *cible;
  if (vus.insert(nom).second) mots.push_back(mot_litteral(nom));
}

// The glob form `g` names `nom`, component by component, the shell's
// leading-dot rule kept.
bool glob_nomme(std::string_view g, std::string_view nom) {
  while (commence(g, "./")) g.remove_prefix(2);
  nom = sans_point(nom);
  std::vector<std::string_view> a, b;
  for (auto [t, v] : {std::pair{g, &a}, std::pair{nom, &b}})
    for (std::size_t d = 0; d <= t.size();) {
      const std::size_t f = std::min(t.find('/', d), t.size());
      v->push_back(t.substr(d, f - d));
      d = f + 1;
    }
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!b[k].empty() && b[k][0] == '.' && !commence(a[k], ".") && !commence(a[k], "\\.")) return false;
    if (!nom_correspond(a[k], b[k], Jokers::sh)) return false;
  }
  return true;
}

// The words a glob form expands to where the line may stand: in each
// folder it may have reached, the names it matches there, or the word as
// written where it matches none; and the names the line itself made point
// elsewhere (ln -s, cp, mv), which the disk does not show yet. None: not
// followed.
std::optional<std::vector<MotShell>> mots_du_glob_sur_disque(const std::string& motif, const Liens& liens);

}  // namespace

std::optional<std::vector<MotShell>> mots_du_glob(const std::string& motif, Liens& liens) {
  if (!liens.jokers || !disque_ouvert()) return std::nullopt;
  std::string cle = motif;
  for (const std::size_t n : {liens.dossiers.size(), liens.renvois.size(), liens.noms.size(), liens.maisons.size()})
    (cle += '\0') += std::to_string(n);
  cle += liens.dossier_inconnu ? 'i' : '-';
  cle += liens.maison_inconnue ? 'i' : '-';
  // Every name handed on is paid for, each time it is: what is read from
  // disk once is cached, but the words it becomes are judged wherever the
  // glob stands. Unpaid, a line of a thousand copies of a glob that
  // matches ten thousand names judged ten million words. The first time,
  // the expansion pays as it goes.
  if (const auto deja = liens.globs.find(cle); deja != liens.globs.end()) {
    const auto& mots = deja->second;
    if (!mots) return std::nullopt;
    std::size_t octets = 0;
    for (const MotShell& m : *mots) octets += m.texte.size();
    if (!payer_noms(mots->size(), octets)) return std::nullopt;
    return mots;
  }
  return liens.globs.emplace(std::move(cle), mots_du_glob_sur_disque(motif, liens)).first->second;
}

namespace {

std::optional<std::vector<MotShell>> mots_du_glob_sur_disque(const std::string& motif, const Liens& liens) {
  std::string g = motif;
  // Through /proc: from the folder the line has reached, or from the root.
  const CheminProc proc = chemin_par_proc(motif);
  if (proc.sorte == CheminProc::Sorte::inconnu) return std::nullopt;
  if (proc.sorte == CheminProc::Sorte::racine) g = "/" + proc.reste;
  if (proc.sorte == CheminProc::Sorte::dossier_courant) g = proc.reste.empty() ? "." : proc.reste;
  const bool maison = g == "~" || commence(g, "~/");
  if (commence(g, "~") && (!maison || !liens.maisons.empty() || liens.maison_inconnue)) return std::nullopt;
  const bool absolu = maison || commence(g, "/");
  if (!absolu && liens.dossier_inconnu) return std::nullopt;
  std::vector<MotShell> mots;
  std::unordered_set<std::string> vus;
  static const std::vector<std::string> kIci{""};
  for (const std::string& d : absolu ? kIci : liens.dossiers) {
    if (commence(d, "~") && (!liens.maisons.empty() || liens.maison_inconnue)) return std::nullopt;
    const auto depuis = dossier_sur_disque(d);
    if (!depuis) return std::nullopt;
    const auto noms = developper_glob(*depuis, g, *liens.jokers);
    if (!noms) return std::nullopt;
    std::size_t octets = 0;
    for (const std::string& n : *noms) octets += n.size();
    if (!payer_noms(noms->size(), octets)) return std::nullopt;
    if (noms->empty()) {
      const std::string tel_quel = sans_echappements(motif);
      if (vus.insert(tel_quel).second) mots.push_back(mot_litteral(tel_quel));
    }
    for (const std::string& n : *noms) ajouter_nom(mots, vus, n, *depuis);
  }
  for (const auto& [lien, cible] : liens.renvois)
    if (glob_nomme(g, lien) && vus.insert(lien).second) mots.push_back(mot_litteral(lien));
  const std::string_view dernier = dernier_composant(g);
  for (const std::string& n : liens.noms)
    if (glob_nomme(dernier, n) && vus.insert(n).second) mots.push_back(mot_litteral(n));
  return mots;
}

// The values `nom` may hold where the line reads it, each as a plain text:
// what the line's assignments give it (not split nor globbed), the words a
// loop gives it, and what the environment the line inherits holds (read
// before an assignment, or on a path that skips it). None: not followed,
// and for a variable the line does not set.
std::optional<std::vector<std::string>> valeurs_calculees(const std::string& nom, Liens& liens, unsigned profondeur);

const std::optional<std::vector<std::string>>& valeurs_de(const std::string& nom, Liens& liens, unsigned profondeur) {
  if (const auto deja = liens.valeurs.find(nom); deja != liens.valeurs.end()) return deja->second;
  // None while worked out: a variable read in its own value is not followed.
  auto& valeurs = liens.valeurs[nom];
  valeurs = valeurs_calculees(nom, liens, profondeur);
  return valeurs;
}

// Where each name stands in the line's text (a run of name characters
// that no other precedes), what assigns it and which loops give it values.
const Liens::Index& index_des_noms(Liens& liens) {
  if (liens.index) return *liens.index;
  liens.index = std::make_unique<Liens::Index>();
  Liens::Index& x = *liens.index;
  if (!liens.analyse) return x;
  const std::string_view l = liens.ligne;
  depenser(l.size());
  for (std::size_t i = 0; i < l.size();) {
    if (!caractere_de_nom(l[i])) {
      ++i;
      continue;
    }
    std::size_t f = i;
    while (f < l.size() && caractere_de_nom(l[f])) ++f;
    x.places[l.substr(i, f - i)].push_back(i);
    i = f;
  }
  auto noter = [&](const MotShell& a) {
    if (a.texte.find('=') == std::string::npos) return;
    const std::string_view nom = nom_affecte(a.texte);
    if (nom_variable_shell(nom)) x.affectations[nom].push_back(&a);
  };
  for (const auto& c : liens.analyse->commandes) {
    for (const auto& a : c.affectations) noter(a);
    if (c.mots.size() >= 2 && c.mots[0].litteral() && parmi(c.mots[0].texte, {"export", "readonly", "local"}) &&
        std::none_of(c.mots.begin() + 1, c.mots.end(), [](const MotShell& m) { return commence(m.texte, "-"); }))
      for (const auto& m : MotsShell(c.mots).subspan(1)) noter(m);
  }
  for (const auto& b : liens.analyse->boucles) x.boucles[b.nom].push_back(&b);
  return x;
}

std::optional<std::vector<std::string>> valeurs_calculees(const std::string& nom, Liens& liens, unsigned profondeur) {
  if (!liens.analyse || profondeur > kProfondeurValeurs || variable_du_shell(nom)) return std::nullopt;
  const Liens::Index& index = index_des_noms(liens);
  static const std::vector<const MotShell*> kAucune;
  static const std::vector<const BoucleShell*> kAucun;
  static const std::vector<std::size_t> kNulle;
  const auto a = index.affectations.find(nom);
  const auto& ecrites = a == index.affectations.end() ? kAucune : a->second;
  const auto b = index.boucles.find(nom);
  const auto& boucles = b == index.boucles.end() ? kAucun : b->second;
  // A variable the line neither sets nor loops over holds what it holds
  // outside the line: not followed.
  if (ecrites.empty() && boucles.empty()) return std::nullopt;
  const auto p = index.places.find(nom);
  if (pose_autrement(liens.ligne, nom, p == index.places.end() ? kNulle : p->second, ecrites.size(), boucles.size()))
    return std::nullopt;

  std::vector<std::string> valeurs;
  // The texts of a word made where the line runs, each word literal; false
  // when it is not followed or stays a pattern.
  auto ajouter = [&](const MotShell& m, bool champs) {
    const auto alternatives = alternatives_du_mot(m, liens, profondeur + 1, champs);
    if (!alternatives) return false;
    for (const auto& mots : *alternatives)
      for (const MotShell& x : mots) {
        if (!x.litteral()) return false;
        valeurs.push_back(x.texte);
      }
    return true;
  };
  for (const MotShell* a : ecrites) {
    const std::size_t egal = a->texte.find('=');
    if (!a->expansion) {
      valeurs.push_back(a->texte.substr(egal + 1));
      continue;
    }
    // The value's own variables put in as they are: an assignment is not
    // split nor globbed.
    MotShell valeur = *a;
    valeur.texte.erase(0, egal + 1);
    const std::string_view g = valeur.gabarit;
    valeur.gabarit = std::string(g.substr(std::min(g.size(), egal + 1)));
    if (!ajouter(valeur, false)) return std::nullopt;
  }
  for (const BoucleShell* boucle : boucles) {
    const BoucleShell& b = *boucle;
    if (!b.liste) return std::nullopt;  // the positional parameters
    for (const MotShell& m : b.mots) {
      if (m.processus) return std::nullopt;
      if (m.litteral()) {
        valeurs.push_back(m.texte);
        continue;
      }
      if (!ajouter(m, true)) return std::nullopt;
    }
  }
  const char* environnement = std::getenv(nom.c_str());
  valeurs.emplace_back(environnement ? environnement : "");
  std::sort(valeurs.begin(), valeurs.end());
  valeurs.erase(std::unique(valeurs.begin(), valeurs.end()), valeurs.end());
  if (valeurs.size() > kValeursMax) return std::nullopt;
  return valeurs;
}

}  // namespace

// What one word becomes where the line runs, as alternatives (one for each
// value the variables it reads may hold), each the words it makes: a
// variable's value put in its place, split at blanks and globbed when
// unquoted (`champs`: as a command's word; else as an assignment's value
// or a redirection's target, taken whole), then each glob expanded on
// disk. None: it stays as it is written.
std::optional<std::vector<std::vector<MotShell>>> alternatives_du_mot(const MotShell& m, Liens& liens,
                                                                      unsigned profondeur, bool champs) {
  if (m.processus) return std::nullopt;
  if (!m.expansion) {
    if (!m.glob || !champs) return std::nullopt;
    auto mots = mots_du_glob(m.motif, liens);
    if (!mots) return std::nullopt;
    return std::vector<std::vector<MotShell>>{std::move(*mots)};
  }
  // A word made up by the judgement (the names xargs adds) shows nothing.
  if (m.gabarit.empty()) return std::nullopt;
  auto morceaux = morceaux_du_gabarit(static_cast<std::string_view>(m.gabarit));
  if (!morceaux) return std::nullopt;
  // /proc/$$/…: the line's own process.
  for (std::size_t k = 0; k < morceaux->size(); ++k)
    if ((*morceaux)[k].variable && (*morceaux)[k].texte == "$") {
      if (k != 1 || (*morceaux)[0].variable || (*morceaux)[0].texte != "/proc/") return std::nullopt;
      (*morceaux)[1] = {"self", false, false};
    }
  // Each variable's values, then every choice of one value each.
  std::vector<std::string> noms;
  std::vector<const std::vector<std::string>*> valeurs;
  for (const PartieGabarit& x : *morceaux)
    if (x.variable && std::find(noms.begin(), noms.end(), x.texte) == noms.end()) {
      const auto& v = valeurs_de(x.texte, liens, profondeur);
      if (!v) return std::nullopt;
      noms.push_back(x.texte);
      valeurs.push_back(&*v);
    }
  const bool separe = champs && std::any_of(morceaux->begin(), morceaux->end(), [](const PartieGabarit& x) {
    return x.variable && !x.cite;
  });
  if (separe) {
    if (!liens.ifs_pose) {
      const auto& places = index_des_noms(liens).places;
      const auto p = places.find("IFS");
      liens.ifs_pose = p != places.end() && pose_autrement(liens.ligne, "IFS", p->second, 0, 0);
    }
    if (*liens.ifs_pose) return std::nullopt;  // the line splits words its own way
  }
  std::size_t choix = 1;
  for (const auto* v : valeurs) {
    choix *= v->size();
    if (choix > kVariantesMax) return std::nullopt;
  }
  std::vector<std::vector<MotShell>> alternatives;
  for (std::size_t c = 0; c < choix; ++c) {
    // The fields of this choice, in glob form.
    struct Champ {
      std::string motif;
      bool joker = false;
      bool present = false;
    };
    std::vector<Champ> faits;
    Champ champ;
    for (const PartieGabarit& x : *morceaux) {
      if (!x.variable) {
        champ.motif += x.texte;
        champ.joker = champ.joker || a_des_jokers(x.texte);
        champ.present = true;
        continue;
      }
      std::size_t rang = c;
      std::size_t i = std::find(noms.begin(), noms.end(), x.texte) - noms.begin();
      for (std::size_t k = 0; k < i; ++k) rang /= valeurs[k]->size();
      const std::string& v = (*valeurs[i])[rang % valeurs[i]->size()];
      if (x.cite || !champs) {
        champ.motif += motif_litteral(v);
        champ.present = true;
        continue;
      }
      // Unquoted: split at blanks, its wildcards kept. A backslash in it
      // is read by dash in ways not followed here.
      if (v.find('\\') != std::string::npos) return std::nullopt;
      for (const char y : v) {
        if (y == ' ' || y == '\t' || y == '\n') {
          if (champ.present) faits.push_back(std::move(champ));
          champ = {};
          continue;
        }
        champ.motif += y;
        champ.joker = champ.joker || y == '*' || y == '?' || y == '[';
        champ.present = true;
      }
    }
    if (champ.present) faits.push_back(std::move(champ));
    std::vector<MotShell> mots;
    for (Champ& f : faits) {
      if (!depenser(f.motif.size() + 1)) return std::nullopt;
      if (f.joker && champs) {
        if (auto trouves = mots_du_glob(f.motif, liens)) {
          for (auto& x : *trouves) mots.push_back(std::move(x));
          continue;
        }
        // Not followed on disk: judged by its pattern.
        MotShell glob = mot_litteral(sans_echappements(f.motif));
        glob.glob = true;
        glob.motif = f.motif;
        mots.push_back(std::move(glob));
        continue;
      }
      std::unordered_set<std::string> vus;
      const auto depuis = dossier_sur_disque("");
      if (depuis) {
        ajouter_nom(mots, vus, sans_echappements(f.motif), *depuis);
      } else {
        mots.push_back(mot_litteral(sans_echappements(f.motif)));
      }
    }
    alternatives.push_back(std::move(mots));
  }
  return alternatives;
}

std::optional<bool> pour_chaque_commande_resolue(MotsShell mots, Liens& liens,
                                                const std::function<bool(MotsShell)>& juger) {
  if (std::all_of(mots.begin(), mots.end(), [](const MotShell& m) { return m.litteral() || m.processus; }))
    return std::nullopt;
  // Each word's alternatives, worked out once (paid for as they are made);
  // none for a word that stands as written.
  std::vector<std::optional<std::vector<std::vector<MotShell>>>> alternatives(mots.size());
  std::size_t choix = 1;
  for (std::size_t k = 0; k < mots.size(); ++k) {
    if (mots[k].litteral() || mots[k].processus) continue;
    alternatives[k] = alternatives_du_mot(mots[k], liens, 0, true);
    if (!alternatives[k]) continue;
    choix *= alternatives[k]->size();
    if (choix > kVariantesMax) return std::nullopt;
  }
  if (std::none_of(alternatives.begin(), alternatives.end(), [](const auto& a) { return a.has_value(); }))
    return std::nullopt;
  // One command at a time, each judged before the next is made: the
  // commands of a line that could take thousands are never all held.
  std::vector<MotShell> commande;
  for (std::size_t c = 0; c < choix; ++c) {
    commande.clear();
    std::size_t rang = c, unites = 0;
    for (std::size_t k = 0; k < mots.size(); ++k) {
      if (!alternatives[k]) {
        commande.push_back(mots[k]);
        continue;
      }
      const auto& a = *alternatives[k];
      const auto& choisie = a[rang % a.size()];
      rang /= a.size();
      commande.insert(commande.end(), choisie.begin(), choisie.end());
    }
    // The command made and its judgement, paid for by its words.
    for (const MotShell& m : commande) unites += m.texte.size() + kUnitesParMotJuge;
    if (!depenser(unites)) return true;  // not followed: as one that was
    if (juger(commande)) return true;
  }
  return false;
}

std::optional<bool> pour_chaque_commande_du_programme(MotsShell mots, const std::function<bool(MotsShell)>& juger) {
  const auto ligne = ligne_sur_disque();
  if (!ligne || mots.empty() || mots[0].litteral()) return std::nullopt;
  const auto analyse = analyse_de(*ligne);
  Liens liens;
  liens.ligne = *ligne;
  liens.analyse = analyse.get();
  const auto alternatives = alternatives_du_mot(mots[0], liens, 0, true);
  if (!alternatives) return std::nullopt;
  for (const auto& a : *alternatives)
    if (!std::all_of(a.begin(), a.end(), [](const MotShell& m) { return m.litteral(); })) return std::nullopt;
  std::vector<MotShell> commande;
  for (const auto& a : *alternatives) {
    commande.assign(a.begin(), a.end());
    commande.insert(commande.end(), mots.begin() + 1, mots.end());
    std::size_t unites = 0;
    for (const MotShell& m : commande) unites += m.texte.size() + kUnitesParMotJuge;
    if (!depenser(unites)) return true;
    if (juger(commande)) return true;
  }
  return false;
}
