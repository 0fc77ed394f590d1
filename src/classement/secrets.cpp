// Secrets: some command reads or writes a path that is, or could be,
// secret-bearing.
#include "classement/jugement.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/texte.hpp"
#include "classement/budget_jugement.hpp"
#include "classement/chemins_sensibles.hpp"
#include "classement/deballage.hpp"
#include "classement/disque.hpp"
#include "classement/git.hpp"
#include "classement/globs.hpp"
#include "classement/lecture_git.hpp"
#include "classement/mots.hpp"
#include "classement/comparaisons.hpp"

// ---- Secrets ----

// What the secret test carries along a line: the names that an earlier
// command made point at a secret (ln .env x, mv .env x, dd of=x).
struct Liens {
  std::vector<std::string> noms;
  Variables variables;                       // f=.env: what a later $f stands for
  // Characters of values spliced into words (Morceaux), for the whole line;
  // spent by the tests that only read the rest.
  static constexpr std::size_t kBudgetValeurs = std::size_t{1} << 20;
  mutable std::size_t budget_valeurs = kBudgetValeurs;
  std::vector<std::string> noms_secrets;     // variables assigned a value that names a secret
  bool ligne_nomme_secret = false;           // the line shows a name or glob of a secret somewhere
  std::unordered_set<std::string> ecrits;    // last components of the files the line writes (> l, tee l)
  // Where a relative name opens: every folder the line may stand in ("" is
  // the one it starts in). A set, not a position followed command by
  // command: a loop or a function runs a later cd before an earlier name,
  // and a cd in a subshell or a pipe stays there; every folder the line
  // reaches counts for every name, which only ever asks more.
  std::vector<std::string> dossiers{""};
  bool dossier_inconnu = false;              // a move to a folder the line does not show
  std::vector<std::string> maisons;          // the values HOME is given on the line, for ~
  bool maison_inconnue = false;
  // Names an earlier ln -s, cp or mv made stand for another path: a name
  // at or under one opens its target too; none when the line does not
  // show the target.
  std::vector<std::pair<std::string, std::optional<std::string>>> renvois;
  std::unordered_set<std::string> renvois_vus;  // each once: a line may make the same link again and again
  std::size_t octets_renvois = 0;               // of the names in `renvois`, what a look through them reads
  // The line judged and its reading, for what a variable may hold: its
  // assignments and loops, and the ways of setting a name the reading
  // does not keep (read f, ${f=…}). None for a program's own words.
  std::string_view ligne;
  const AnalyseShell* analyse = nullptr;
  // What each variable read on the line may hold where it is read, once
  // worked out; none: not followed.
  std::unordered_map<std::string, std::optional<std::vector<std::string>>> valeurs;
  // Who expands the line's wildcards on disk; none: a glob is judged by
  // its pattern alone.
  std::optional<Jokers> jokers = Jokers::sh;
  std::optional<bool> ifs_pose;  // the line sets IFS: how unquoted values split is not followed
  // The line's names, read once when a variable is first looked up: where
  // each is written in the text, what assigns it, which loops give it
  // values. A long line of many variables looked each up again whole.
  struct Index {
    std::unordered_map<std::string_view, std::vector<std::size_t>> places;
    std::unordered_map<std::string_view, std::vector<const MotShell*>> affectations;
    std::unordered_map<std::string_view, std::vector<const BoucleShell*>> boucles;
  };
  std::unique_ptr<Index> index;
  // What each glob expanded to where the line may stand, by pattern and by
  // how much was noted of folders and links then (which only grows): a line
  // that repeats a glob expands it once.
  std::unordered_map<std::string, std::optional<std::vector<MotShell>>> globs;
};

void ajouter_renvoi(Liens& liens, std::string lien, std::optional<std::string> cible) {
  std::string cle = lien;
  cle += cible ? '\1' : '\0';
  if (cible) cle += *cible;
  if (!liens.renvois_vus.insert(std::move(cle)).second) return;
  liens.octets_renvois += lien.size() + 1;
  liens.renvois.emplace_back(std::move(lien), std::move(cible));
}

// The last component of a path, trailing slashes and a leading "./" aside.
std::string_view dernier_composant(std::string_view t) {
  while (t.size() > 1 && t.back() == '/') t.remove_suffix(1);
  if (auto p = t.rfind('/'); p != std::string_view::npos) t.remove_prefix(p + 1);
  return t;
}

// ---- Where a name opens ----

// The value of a word when the line shows all of it (f=src; cd $f);
// none for a glob or an expansion the line does not assign.
std::optional<std::string> texte_connu(const MotShell& m, const Liens& liens) {
  if (m.glob || m.processus) return std::nullopt;
  if (!m.expansion) return m.texte;
  const Morceaux x = morceaux(m, liens.variables, &liens.budget_valeurs);
  if (x.trop || x.inconnu) return std::nullopt;
  return x.joint;
}

// Opened from the current folder: not "/…", "~…", a backslash first or "c:…".
bool relatif(std::string_view t) {
  return !t.empty() && t[0] != '/' && t[0] != '~' && t[0] != '\\' && !(t.size() >= 2 && t[1] == ':');
}

std::string joindre(std::string_view dossier, std::string_view nom) {
  if (dossier.empty() || !relatif(nom)) return std::string(nom);
  std::string r(dossier);
  if (r.back() != '/') r += '/';
  r += nom;
  return r;
}

// A name without its leading "./" and trailing '/', to compare names.
std::string_view sans_point(std::string_view t) {
  while (commence(t, "./")) t.remove_prefix(2);
  while (t.size() > 1 && t.back() == '/') t.remove_suffix(1);
  return t;
}

bool deplacements(const Liens& liens) {
  return liens.dossiers.size() > 1 || liens.dossier_inconnu || !liens.maisons.empty() || liens.maison_inconnue ||
         !liens.renvois.empty();
}

// Past this many, the paths a name may open are not followed.
constexpr std::size_t kCheminsMax = 64;

// The paths a name written on the line may open, itself included: joined
// to each folder the line may stand in, ~ as each value HOME is given, and
// through the links and copies made earlier. `motif`: the name is a glob
// form, and what is spliced in is kept literal. None: one of those cannot
// be followed, and the name could open anything.
std::optional<std::vector<std::string>> chemins_ouverts(std::string_view nom, const Liens& liens, bool motif) {
  auto litteral = [&](std::string_view t) { return motif ? motif_litteral(t) : std::string(t); };
  if (relatif(nom) && liens.dossier_inconnu) return std::nullopt;
  std::vector<std::string> chemins;
  bool trop = false;
  auto ajouter = [&](std::string c) {
    if (std::find(chemins.begin(), chemins.end(), c) != chemins.end()) return;
    if (chemins.size() >= kCheminsMax) {
      trop = true;
      return;
    }
    chemins.push_back(std::move(c));
  };
  for (const auto& d : liens.dossiers)
    ajouter(relatif(nom) && !d.empty() ? litteral(d) + "/" + std::string(nom) : std::string(nom));
  for (std::size_t i = 0; i < chemins.size() && !trop; ++i) {
    const std::string c = chemins[i];  // copied: `ajouter` may move the vector
    if (c[0] == '~' && (c.size() == 1 || c[1] == '/')) {
      if (liens.maison_inconnue) return std::nullopt;
      for (const auto& h : liens.maisons) ajouter(litteral(h) + c.substr(1));
    }
    const std::string_view v = sans_point(c);
    // Each name of the line looks through every link made on it: counted
    // against the line's budget, so that a line of many links is asked
    // rather than judged for minutes.
    if (!liens.renvois.empty() && !depenser(liens.octets_renvois)) return std::nullopt;
    for (const auto& [lien, cible] : liens.renvois) {
      // Compared where it stands unless escaped for a glob form.
      std::string echappe;
      std::string_view l = lien;
      if (motif) l = echappe = motif_litteral(lien);
      if (!(v == l || (commence(v, l) && v[l.size()] == '/'))) continue;
      if (!cible) return std::nullopt;
      ajouter(litteral(*cible) + std::string(v.substr(l.size())));
    }
  }
  if (trop) return std::nullopt;
  return chemins;
}

bool chemin_ouvert_sensible(std::string_view nom, const Liens& liens) {
  // Through /proc: the folder the line has reached, the root, or a place
  // not followed.
  if (const CheminProc p = chemin_par_proc(nom); p.sorte != CheminProc::Sorte::aucun) {
    switch (p.sorte) {
      case CheminProc::Sorte::dossier_courant:
        return liens.dossier_inconnu || chemin_ouvert_sensible(p.reste.empty() ? "." : p.reste, liens);
      case CheminProc::Sorte::racine:
        return chemin_ouvert_sensible("/" + p.reste, liens);
      case CheminProc::Sorte::inconnu:
      case CheminProc::Sorte::aucun:
        break;
    }
    return true;
  }
  if (est_chemin_sensible(nom)) return true;
  if (!deplacements(liens)) return false;
  const auto chemins = chemins_ouverts(nom, liens, false);
  return !chemins ||
         std::any_of(chemins->begin(), chemins->end(), [](const std::string& c) { return est_chemin_sensible(c); });
}

void ajouter_dossier(std::string_view cible, Liens& liens) {
  // Once the line may stand in a folder it does not show, a relative name
  // could open anything, and an absolute one opens itself wherever the
  // line stands: the folders known no longer count. A line of a hundred
  // thousand cd joined each to every folder known, in vain.
  if (liens.dossier_inconnu) return;
  const std::size_t avant = liens.dossiers.size();
  for (std::size_t i = 0; i < avant; ++i) {
    std::string d = joindre(liens.dossiers[i], cible);
    if (std::find(liens.dossiers.begin(), liens.dossiers.end(), d) != liens.dossiers.end()) continue;
    if (liens.dossiers.size() >= kCheminsMax) {
      liens.dossier_inconnu = true;
      return;
    }
    liens.dossiers.push_back(std::move(d));
    if (!relatif(cible)) return;
  }
}

void ajouter_dossier(const MotShell& cible, Liens& liens) {
  if (const auto t = texte_connu(cible, liens)) {
    ajouter_dossier(*t, liens);
  } else {
    liens.dossier_inconnu = true;
  }
}

// HOME=…, export HOME=…, local HOME=…: what a later ~ or $HOME opens.
void noter_maisons(Liens& liens) {
  liens.maisons.clear();
  for (const std::size_t place : liens.variables.places_de("HOME")) {
    const MotShell& valeur = liens.variables.valeurs[place].second;
    if (const auto t = texte_connu(valeur, liens)) {
      if (std::find(liens.maisons.begin(), liens.maisons.end(), *t) == liens.maisons.end()) liens.maisons.push_back(*t);
    } else {
      liens.maison_inconnue = true;
    }
  }
}

// cd, pushd and PowerShell's Set-Location move the shell: every folder
// they name. A target the line does not show, a relative one that CDPATH
// set on the line could send elsewhere, and cd - before any other move (the
// folder the shell came from) cannot be followed.
void noter_dossiers(const AnalyseShell& analyse, Liens& liens) {
  noter_maisons(liens);
  const bool cdpath = valeur_de(liens.variables, "CDPATH") != nullptr;
  const MotShell* precedent = valeur_de(liens.variables, "OLDPWD");
  // The moves, behind command or builtin, from the program's name on; and
  // whether each is pushd's. The names are looked at once.
  std::vector<std::pair<MotsShell, bool>> changements;
  for (const auto& c : analyse.commandes) {
    MotsShell mots = c.mots;
    std::string nom;
    while (!mots.empty() && mots[0].litteral()) {
      nom = nom_programme(mots[0].texte);
      if (!parmi(nom, {"command", "builtin"})) break;
      mots = mots.subspan(1);
    }
    if (mots.empty() || !mots[0].litteral()) continue;
    const bool pile = parmi(nom, {"pushd", "push-location"});
    if (pile || parmi(nom, {"cd", "chdir", "set-location", "sl"})) changements.emplace_back(mots, pile);
  }
  // Twice: in a loop a move reaches the names of the turns after it.
  for (int tour = 0; tour < 2; ++tour) {
    bool deplace = false;
    for (const auto& [mots, pile] : changements) {
      std::size_t i = 1;
      for (; i < mots.size() && mots[i].litteral() && mots[i].texte.size() > 1 && mots[i].texte[0] == '-'; ++i)
        if (mots[i].texte == "--") {
          ++i;
          break;
        }
      if (i >= mots.size()) {
        if (!pile) ajouter_dossier(std::string_view("~"), liens);  // cd alone: HOME
        continue;
      }
      const MotShell& cible = mots[i];
      if (cible.litteral() && (cible.texte == "-" || (pile && commence(cible.texte, "+")))) {
        // Back to a folder the line was in, or where it came from.
        if (precedent) {
          ajouter_dossier(*precedent, liens);
        } else if (!deplace && !pile) {
          liens.dossier_inconnu = true;
        }
        continue;
      }
      const auto t = texte_connu(cible, liens);
      if (!t || (cdpath && relatif(*t) && *t != "." && *t != ".." && !commence(*t, "./") && !commence(*t, "../"))) {
        liens.dossier_inconnu = true;
        continue;
      }
      ajouter_dossier(*t, liens);
      // cd . leaves cd - where the line started: judged as unknown still,
      // so that a line asked stays asked behind it.
      deplace = deplace || sans_point(*t) != ".";
    }
  }
}

// Options that make a program open its relative names from another folder
// (and run what it runs there): their value joins the folders of the line.
struct OptionDossier {
  std::string_view programme;
  std::string_view courtes;  // the value attached or the next word
  std::string_view longues;  // " --a ": by a prefix too, the value after '=' or the next word
};
constexpr OptionDossier kOptionsDossier[] = {
    {"tar", "C", " --directory "},   {"git", "C", ""},           {"make", "C", " --directory "},
    {"gmake", "C", " --directory "}, {"env", "C", " --chdir "},  {"sudo", "D", " --chdir "},
    {"unshare", "w", " --wd "},      {"nsenter", "", " --wd "},  {"systemd-run", "", " --working-directory "},
    {"bwrap", "", " --chdir "},      {"start-stop-daemon", "d", " --chdir "},
};

void noter_options_dossier(std::string_view nom, MotsShell a, Liens& liens) {
  if (nom == "cmake" && a.size() >= 3 && a[0].litteral() && a[0].texte == "-E" && a[1].litteral() &&
      a[1].texte == "chdir") {
    ajouter_dossier(a[2], liens);
    return;
  }
  const auto f = std::find_if(std::begin(kOptionsDossier), std::end(kOptionsDossier),
                              [&](const OptionDossier& x) { return x.programme == nom; });
  if (f == std::end(kOptionsDossier)) return;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string_view t = a[k].texte;
    if (t == "--" && a[k].litteral()) break;
    // -C"$d", --chdir=$d: the option, with a value the line may not show.
    auto valeur_collee = [&](std::size_t debut) {
      MotShell v = a[k];
      v.texte.erase(0, debut);
      if (v.litteral()) v = mot_litteral(v.texte);
      ajouter_dossier(v, liens);
    };
    if (!a[k].litteral() && (a[k].glob || !commence(t, "-"))) continue;
    if (commence(t, "--")) {
      const auto egal = t.find('=');
      bool nomme = false;
      for (std::size_t p = f->longues.find("--"); p != std::string_view::npos; p = f->longues.find("--", p + 2))
        nomme = nomme || longue_abregee(t, f->longues.substr(p, f->longues.find(' ', p) - p));
      if (!nomme) continue;
      if (egal != std::string_view::npos) {
        valeur_collee(egal + 1);
      } else if (k + 1 < a.size()) {
        ajouter_dossier(a[k + 1], liens);
      }
      continue;
    }
    if (t.size() < 2 || t[0] != '-') continue;
    for (std::size_t j = 1; j < t.size() && caractere_de_nom(t[j]); ++j)
      if (f->courtes.find(t[j]) != std::string_view::npos) {
        if (j + 1 < t.size()) {
          valeur_collee(j + 1);
        } else if (k + 1 < a.size()) {
          ajouter_dossier(a[k + 1], liens);
        }
        break;
      }
  }
}

// A glob judged where it opens, by `juge`: joined to each folder the line
// may stand in, ~ and links followed (cd ~/.aws && cat co*).
template <class F>
bool glob_ouvert(const MotShell& m, const Liens& liens, F juge) {
  if (!deplacements(liens)) return false;
  const auto chemins = chemins_ouverts(m.motif, liens, true);
  if (!chemins) return true;
  return std::any_of(chemins->begin(), chemins->end(), [&](const std::string& c) {
    MotShell g;
    g.texte = g.motif = c;
    g.glob = true;
    return juge(g);
  });
}

// A glob through /proc, judged by `juge` where it opens: from the folder
// the line has reached, or from the root. One that opens a place not
// followed could match anything. None: no /proc on its way.
template <class F>
std::optional<bool> glob_par_proc(const MotShell& m, const Liens& liens, F juge) {
  if (!m.glob || m.expansion) return std::nullopt;
  const CheminProc p = chemin_par_proc(m.motif);
  switch (p.sorte) {
    case CheminProc::Sorte::aucun:
      return std::nullopt;
    case CheminProc::Sorte::inconnu:
      return true;
    case CheminProc::Sorte::dossier_courant:
      if (liens.dossier_inconnu) return true;
      break;
    case CheminProc::Sorte::racine:
      break;
  }
  MotShell g;
  g.glob = true;
  g.texte = g.motif = (p.sorte == CheminProc::Sorte::racine ? "/" : "") + p.reste;
  return juge(g) || glob_ouvert(g, liens, juge);
}

bool sensible(const MotShell& m, const Liens& liens) {
  if (m.litteral()) {
    const auto nom = dernier_composant(m.texte);
    if (std::find(liens.noms.begin(), liens.noms.end(), nom) != liens.noms.end()) return true;
    return chemin_ouvert_sensible(m.texte, liens);
  }
  if (const auto proc = glob_par_proc(m, liens, pourrait_nommer_secret)) return *proc;
  if (pourrait_nommer_secret(m)) return true;
  return m.glob && glob_ouvert(m, liens, pourrait_nommer_secret);
}

// A glob that could match a secret as sh expands it: its wildcards never
// match a leading dot, so a hidden secret only by a glob written with the
// dot; the others (id_*, *.pem, credentials*) by any glob that crosses them.
bool glob_cache_sensible(const MotShell& m) {
  const auto nom = dernier_composant(m.texte);
  if (commence(nom, ".") || m.texte.find("/.") != std::string::npos) return pourrait_nommer_secret(m);
  // The line drawn: a glob is taken for a name rule only by what it fixes
  // itself, a first letter for the rules on how a name begins (id_*,
  // cred*), a last one for the endings (*.pem). So * and *.c, which every
  // build line uses, stay plain.
  const auto c = composants_normaux(composants(m.motif));
  if (c.empty() || c.back().empty()) return false;
  const Composant& dernier = c.back();
  auto fixe = [](const Element& e) { return e.sorte == Element::Sorte::lettre; };
  if (fixe(dernier.back()))
    for (auto regle : {"*.pem", "*.key", "*.p12", "*.pfx"})
      if (croise(dernier, regle)) return true;
  if (fixe(dernier.front()))
    for (auto regle : {"id_rsa*", "id_ed25519*", "id_ecdsa*", "credentials", "credentials.*", "identifiants.json"})
      if (croise(dernier, regle) && (std::string_view(regle) != "identifiants.json" ||
                                     (c.size() >= 2 && croise(c[c.size() - 2], "nuvexo"))))
        return true;
  return false;
}

// By the rules a glob of the line is judged by, except that the
// wildcards match a leading dot too: *.env finds .env, where the shell's
// would not.
bool motif_point_compris_secret(std::string_view motif) {
  MotShell m;
  m.texte = minuscules(motif);
  if (static constexpr Octets kJokers{"*?["}; !contient_parmi(m.texte, kJokers)) return est_chemin_sensible(m.texte);
  m.glob = true;
  m.motif = m.texte;
  if (glob_cache_sensible(m)) return true;
  const auto c = composants_normaux(composants(m.motif));
  if (c.empty() || c.back().empty()) return false;
  for (auto regle : {".env", ".netrc", ".npmrc", ".pypirc", ".git-credentials", ".ssh", ".gnupg"})
    if (croise(c.back(), regle)) return true;
  return false;
}

// -o.env, -cf.env, -lfid_rsa: a value glued to its option letter. The value
// may begin after any letter of a run of option letters.
bool option_collee_sensible(const MotShell& m, const Liens& liens) {
  if (!m.litteral() || m.texte.size() < 3 || m.texte[0] != '-' || m.texte[1] == '-') return false;
  const std::string_view t = m.texte;
  for (std::size_t j = 2; j < t.size() && j <= 16; ++j) {
    const char x = t[j - 1];
    if (!((x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9'))) break;
    if (sensible(mot_litteral(t.substr(j)), liens)) return true;
  }
  return false;
}

bool operande_litteral_sensible(const MotShell& m, const Liens& liens) {
  if (const auto proc = glob_par_proc(m, liens, glob_cache_sensible)) return *proc;
  if (m.glob) return glob_cache_sensible(m) || glob_ouvert(m, liens, glob_cache_sensible);
  if (sensible(m, liens)) return true;
  if (option_collee_sensible(m, liens)) return true;
  const auto egal = m.texte.find('=');
  return egal != std::string::npos && sensible(mot_litteral(std::string_view(m.texte).substr(egal + 1)), liens);
}

// The words of a text cut at blanks, quotes and the shell's operators.
template <class F>
void pour_chaque_jeton(std::string_view texte, F f);
bool jeton_sensible(std::string_view jeton, const Liens& liens);

// A word with expansions: what its text shows of the value. The literal
// text around the expansions ($PWD/.env), a variable's value assigned on
// the line (f=.env; nl $f); a bare $f nothing on the line assigns stays
// unknown, as every loop over files has one.
bool expansion_sensible(const MotShell& m, const Liens& liens) {
  // A word the line does not show (what xargs adds): a secret when the
  // line names one somewhere, as echo .env | xargs fold does.
  if (m.texte == mot_inconnu().texte) return liens.ligne_nomme_secret;
  // $(echo .env), `ls -d .e*`: what the command prints is the value; a
  // secret-bearing word in it counts.
  if (m.texte.find("$(") != std::string::npos || m.texte.find('`') != std::string::npos) {
    bool secret = false;
    pour_chaque_jeton(m.texte, [&](std::string_view j) { secret = secret || jeton_sensible(j, liens); });
    if (secret) return true;
  }
  // $XDG_CONFIG_HOME/nuvexo: the text as written names the folder.
  if (est_chemin_sensible(m.texte)) return true;
  Morceaux x = morceaux(m, liens.variables, &liens.budget_valeurs);
  if (x.trop) return true;  // not followed: it could name one
  // $HOME after HOME is given a value the line does not show.
  if (liens.maison_inconnue && std::find(x.noms.begin(), x.noms.end(), "HOME") != x.noms.end()) return true;
  for (const auto& nom : x.noms)
    if (std::find(liens.noms_secrets.begin(), liens.noms_secrets.end(), nom) != liens.noms_secrets.end()) return true;
  if (operande_litteral_sensible(mot_avec_jokers(x.joint), liens)) return true;
  return std::any_of(x.litteraux.begin(), x.litteraux.end(),
                     [&](const std::string& t) { return operande_litteral_sensible(mot_avec_jokers(t), liens); });
}

// The rules for a program whose operands are not listed: a word, or the
// value after '=' of an option, that names a secret; a glob that could
// match a hidden one.
bool operande_sensible(const MotShell& m, const Liens& liens) {
  if (m.processus) return false;
  if (m.expansion) return expansion_sensible(m, liens);
  return operande_litteral_sensible(m, liens);
}

template <class F>
void pour_chaque_jeton(std::string_view texte, F f) {
  static constexpr Octets kSeparateurs{" \t\n;|&()<>\"'`$"};
  for (std::size_t p = premier_hors(texte, kSeparateurs); p != std::string_view::npos;) {
    const std::size_t fin = std::min(premier_parmi(texte, kSeparateurs, p), texte.size());
    f(texte.substr(p, fin - p));
    p = premier_hors(texte, kSeparateurs, fin);
  }
}

bool jeton_sensible(std::string_view jeton, const Liens& liens) {
  return operande_litteral_sensible(mot_avec_jokers(jeton), liens);
}

// f=.env, export f=…, env f=… : the value a later $f stands for, and
// whether it names a secret itself. f=$(echo .env) holds what a command
// prints: a secret-bearing word in the command counts.
void noter_affectation(const MotShell& a, Liens& liens) {
  auto lue = affectation_lue(a);
  if (!lue) return;
  const MotShell& valeur = lue->second;
  bool secret = valeur.expansion ? expansion_sensible(valeur, liens) : operande_litteral_sensible(valeur, liens);
  if (!secret && valeur.expansion &&
      (valeur.texte.find("$(") != std::string::npos || valeur.texte.find('`') != std::string::npos))
    pour_chaque_jeton(valeur.texte, [&](std::string_view j) { secret = secret || jeton_sensible(j, liens); });
  if (secret) liens.noms_secrets.push_back(lue->first);
  liens.variables.push_back(std::move(*lue));
}

// for f in .env; do nl $f; done: the reader keeps a loop's words out of its
// commands, so they are looked for in the text. A word read too widely
// here only makes a line asked.
void noter_boucles(std::string_view ligne, Liens& liens) {
  auto blanc = [&](std::size_t i) { return i < ligne.size() && (ligne[i] == ' ' || ligne[i] == '\t'); };
  // A loop's words run to the next ';' or line feed, even inside quotes, so
  // the loops of one stretch share its end: each stretch is cut into words
  // once, and a loop's words name a secret when the stretch's last such
  // word starts after its "in" (a line of many "for x in" stays linear).
  std::size_t fin_troncon = 0;
  std::size_t dernier_secret = std::string_view::npos;  // in the stretch; npos when none
  bool troncon_lu = false;
  for (std::size_t p = ligne.find("for"); p != std::string_view::npos; p = ligne.find("for", p + 3)) {
    if ((p > 0 && caractere_de_nom(ligne[p - 1])) || !blanc(p + 3)) continue;
    std::size_t i = p + 3;
    while (blanc(i)) ++i;
    const std::size_t debut = i;
    while (i < ligne.size() && caractere_de_nom(ligne[i])) ++i;
    const std::string nom(ligne.substr(debut, i - debut));
    while (blanc(i)) ++i;
    if (!nom_variable_shell(nom) || ligne.substr(i, 2) != "in" || !blanc(i + 2)) continue;
    if (!troncon_lu || i > fin_troncon) {
      troncon_lu = true;
      static constexpr Octets kFins{";\n"};
      fin_troncon = std::min(premier_parmi(ligne, kFins, i), ligne.size());
      dernier_secret = std::string_view::npos;
      pour_chaque_jeton(ligne.substr(i + 2, fin_troncon - i - 2), [&](std::string_view j) {
        if (jeton_sensible(j, liens)) dernier_secret = static_cast<std::size_t>(j.data() - ligne.data());
      });
    }
    if (dernier_secret != std::string_view::npos && dernier_secret > i + 2 &&
        std::find(liens.noms_secrets.begin(), liens.noms_secrets.end(), nom) == liens.noms_secrets.end())
      liens.noms_secrets.push_back(nom);
  }
}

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

// Past this many commands made of one (each value of a variable in it
// makes one), the command is judged as written.
constexpr std::size_t kVariantesMax = 4096;
// A variable's values, and the variables read in one word, past which the
// word is judged as written.
constexpr std::size_t kValeursMax = 4096;
constexpr unsigned kProfondeurValeurs = 4;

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

namespace {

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

}  // namespace

std::optional<std::vector<std::vector<MotShell>>> alternatives_du_mot(const MotShell& m, Liens& liens,
                                                                      unsigned profondeur, bool champs);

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

std::optional<std::vector<MotShell>> mots_du_glob(const std::string& motif, Liens& liens) {
  if (!liens.jokers || !disque_ouvert()) return std::nullopt;
  std::string cle = motif;
  for (const std::size_t n : {liens.dossiers.size(), liens.renvois.size(), liens.noms.size(), liens.maisons.size()})
    (cle += '\0') += std::to_string(n);
  cle += liens.dossier_inconnu ? 'i' : '-';
  cle += liens.maison_inconnue ? 'i' : '-';
  if (const auto deja = liens.globs.find(cle); deja != liens.globs.end()) return deja->second;
  auto mots = mots_du_glob_sur_disque(motif, liens);
  liens.globs.emplace(std::move(cle), mots);
  return mots;
}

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

// The commands a command's words make where the line runs: one for each
// choice of the values its variables may hold, with its globs expanded.
// None: nothing in it to resolve, or too many.
std::optional<std::vector<std::vector<MotShell>>> commandes_resolues(MotsShell mots, Liens& liens) {
  if (std::all_of(mots.begin(), mots.end(), [](const MotShell& m) { return m.litteral() || m.processus; }))
    return std::nullopt;
  std::vector<std::vector<MotShell>> variantes{{}};
  bool resolu = false;
  for (const MotShell& m : mots) {
    auto alternatives = m.litteral() ? std::optional<std::vector<std::vector<MotShell>>>()
                                     : alternatives_du_mot(m, liens, 0, true);
    if (!alternatives) {
      for (auto& v : variantes) v.push_back(m);
      continue;
    }
    resolu = true;
    if (alternatives->size() == 1) {
      // One value (a glob's matches): added where it stands, not copied
      // with the words before it.
      const auto& a = alternatives->front();
      if (!depenser(variantes.size() * (a.size() + 1))) return std::nullopt;
      for (auto& v : variantes) v.insert(v.end(), a.begin(), a.end());
      continue;
    }
    if (variantes.size() * alternatives->size() > kVariantesMax) return std::nullopt;
    std::vector<std::vector<MotShell>> suivantes;
    suivantes.reserve(variantes.size() * alternatives->size());
    for (const auto& v : variantes)
      for (const auto& a : *alternatives) {
        if (!depenser(v.size() + a.size())) return std::nullopt;
        auto w = v;
        w.insert(w.end(), a.begin(), a.end());
        suivantes.push_back(std::move(w));
      }
    variantes = std::move(suivantes);
  }
  if (!resolu) return std::nullopt;
  return variantes;
}

std::optional<std::vector<std::vector<MotShell>>> commandes_du_programme(MotsShell mots) {
  const auto ligne = ligne_sur_disque();
  if (!ligne || mots.empty() || mots[0].litteral()) return std::nullopt;
  const auto analyse = analyse_de(*ligne);
  Liens liens;
  liens.ligne = *ligne;
  liens.analyse = analyse.get();
  const auto alternatives = alternatives_du_mot(mots[0], liens, 0, true);
  if (!alternatives) return std::nullopt;
  std::vector<std::vector<MotShell>> commandes;
  for (const auto& a : *alternatives) {
    if (!std::all_of(a.begin(), a.end(), [](const MotShell& m) { return m.litteral(); })) return std::nullopt;
    std::vector<MotShell> c(a.begin(), a.end());
    c.insert(c.end(), mots.begin() + 1, mots.end());
    commandes.push_back(std::move(c));
  }
  return commandes;
}

// Programs that take names without reading what the files hold, or that
// the danger rules judge (rm, chmod…).
bool noms_seulement(std::string_view nom) {
  return parmi(nom, {"ls", "stat", "du", "wc", "file", "test", "[", "echo", "printf", "basename", "dirname",
                     "realpath", "readlink", "which", "mkdir", "rm", "rmdir", "cd", "true", "false", "pwd", "kill",
                     "unset", "export", "local", "readonly", "declare", "typeset", "shred", "trap"});
}

bool secrets_mots(MotsShell mots, unsigned profondeur, Liens& liens);
bool secrets_analyse(const AnalyseShell& analyse, unsigned profondeur, Liens& liens);

// Nothing noted yet: no link, variable, folder, written file nor value
// spliced, as at the start of a line.
bool vierges(const Liens& l) {
  return l.noms.empty() && l.variables.empty() && l.budget_valeurs == Liens::kBudgetValeurs &&
         l.noms_secrets.empty() && !l.ligne_nomme_secret && l.ecrits.empty() && l.dossiers.size() == 1 &&
         l.dossiers[0].empty() && !l.dossier_inconnu && l.maisons.empty() && !l.maison_inconnue &&
         l.renvois.empty();
}

// A nested text (sh -c '…', eval, a here-document fed to a shell) runs in
// a shell of its own: the variables it reads are those it sets and loops
// over, and what it inherits. For its judgement the line's reading is the
// text's; what was noted of folders and links stays the line's.
struct TexteJuge {
  Liens& liens;
  std::string_view ligne;
  const AnalyseShell* analyse;
  std::unique_ptr<Liens::Index> index;
  std::unordered_map<std::string, std::optional<std::vector<std::string>>> valeurs;
  std::optional<bool> ifs_pose;
  TexteJuge(Liens& l, std::string_view texte, const AnalyseShell& lue)
      : liens(l), ligne(l.ligne), analyse(l.analyse), index(std::move(l.index)), valeurs(std::move(l.valeurs)),
        ifs_pose(l.ifs_pose) {
    l.ligne = texte;
    l.analyse = &lue;
    l.valeurs.clear();
    l.ifs_pose.reset();
  }
  ~TexteJuge() {
    liens.ligne = ligne;
    liens.analyse = analyse;
    liens.index = std::move(index);
    liens.valeurs = std::move(valeurs);
    liens.ifs_pose = ifs_pose;
  }
  TexteJuge(const TexteJuge&) = delete;
  TexteJuge& operator=(const TexteJuge&) = delete;
};

bool secrets_ligne_lue(std::string_view ligne, unsigned profondeur, Liens& liens) {
  if (secrets_mots_simples(ligne)) return true;
  noter_boucles(ligne, liens);
  const auto lue = analyse_de(ligne);
  const TexteJuge texte(liens, ligne, *lue);
  return secrets_analyse(*lue, profondeur, liens);
}

// The shell's, cmd's and the word rules' readings each reach the text of
// powershell -c or sh -c, most often before anything was noted on the
// line: there its verdict is the text's alone, kept for the line. A text
// that noted something for the commands after it (a link, a folder) is
// judged again, since what it noted is not kept.
bool secrets_ligne(std::string_view ligne, unsigned profondeur, Liens& liens) {
  if (texte_long_trop_profond(ligne, profondeur)) return true;
  BudgetJugement* budget = budget_ouvert();
  if (!budget || !vierges(liens)) return secrets_ligne_lue(ligne, profondeur, liens);
  const char contexte[] = {'\0', 'l', static_cast<char>(profondeur)};
  std::string cle = cle_de_verdict({contexte, 3}, ligne);
  if (const auto deja = budget->verdicts.find(cle); deja != budget->verdicts.end()) return deja->second;
  const bool verdict = secrets_ligne_lue(ligne, profondeur, liens) || budget_epuise();
  if (verdict || vierges(liens)) budget->verdicts.emplace(std::move(cle), verdict);
  return verdict;
}

// The destination of a copy, move or install: after -t, after
// --target-directory=, else the last operand.
std::optional<MotShell> destination(MotsShell arguments, const std::vector<const MotShell*>& operandes) {
  for (std::size_t i = 0; i < arguments.size(); ++i)
    if (arguments[i].litteral() && arguments[i].texte == "-t") {
      if (i + 1 < arguments.size()) return arguments[i + 1];
      break;
    }
  for (const auto& a : arguments)
    if (commence(a.texte, "--target-directory=")) {
      MotShell m = a;
      m.texte.erase(0, 19);
      m.motif = m.motif.size() >= 19 ? m.motif.substr(19) : m.motif;
      return m;
    }
  if (!operandes.empty()) return *operandes.back();
  return std::nullopt;
}

// The sources of a copy: every operand but the directory after -t (or
// --target-directory=), else every operand but the last.
std::vector<const MotShell*> sources(MotsShell arguments, const std::vector<const MotShell*>& operandes) {
  for (std::size_t i = 0; i < arguments.size(); ++i)
    if (arguments[i].litteral() && arguments[i].texte == "-t") {
      std::vector<const MotShell*> r;
      for (const MotShell* m : operandes)
        if (i + 1 >= arguments.size() || m != &arguments[i + 1]) r.push_back(m);
      return r;
    }
  if (std::any_of(arguments.begin(), arguments.end(),
                  [](const MotShell& m) { return commence(m.texte, "--target-directory="); }))
    return operandes;
  if (operandes.size() < 2) return {};
  return {operandes.begin(), operandes.end() - 1};
}

bool interieurs_secrets(const Deballage& d, unsigned profondeur, Liens& liens) {
  // What cannot be followed is dangerous already (the danger test walks
  // the same way); here only what is seen counts.
  for (const auto& in : d.interieurs) switch (in.sorte) {
      case Interieur::Sorte::inconnu:
        break;
      case Interieur::Sorte::commande:
        if (secrets_mots(in.mots(), profondeur + 1, liens)) return true;
        break;
      case Interieur::Sorte::ligne:
        if (secrets_ligne(in.ligne, profondeur + 1, liens)) return true;
        break;
      case Interieur::Sorte::powershell:
        if (secrets_ligne(in.ligne, profondeur + 1, liens) || secrets_powershell(in.ligne)) return true;
        break;
    }
  return false;
}

// A pattern find matches names or paths against (-name, -path…). A
// regular expression could match anything.
bool motif_find_secret(std::string_view test, const MotShell& motif) {
  if (!motif.litteral()) return true;
  if (test.ends_with("regex")) return true;
  return motif_point_compris_secret(motif.texte);
}

// find reads what its -exec commands read; with such an action any
// operand that names a secret (-name .env too, or -name '*.env') reaches
// them as {}. A walk its tests do not narrow to names (no name test, or
// one under ! or -o) reaches every file below it, secrets among them: a
// reader it hands them to (cat, grep, head…) shows them, as
// find | xargs cat does. Copies and archives of such a walk stay as they
// were judged.
bool find_secrets(MotsShell a, unsigned profondeur, Liens& liens) {
  bool action = false, nomme = false, restreinte = false, elargie = false;
  std::vector<MotsShell> actions;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string t = a[k].litteral() ? minuscules(a[k].texte) : std::string();
    nomme = nomme || operande_sensible(a[k], liens);
    if ((commence(t, "-fprint") || t == "-fls") && k + 1 < a.size() && sensible(a[k + 1], liens)) return true;
    if (parmi(t, {"!", "-not", "-o", "-or", ","})) elargie = true;
    if (parmi(t, {"-name", "-iname", "-path", "-ipath", "-wholename", "-iwholename", "-regex", "-iregex"}) &&
        k + 1 < a.size()) {
      restreinte = true;
      nomme = nomme || motif_find_secret(t, a[k + 1]);
      ++k;
      continue;
    }
    if (!est_exec_find(t)) continue;
    action = true;
    std::size_t fin = k + 1;
    while (fin < a.size() && !(a[fin].litteral() && (a[fin].texte == ";" || a[fin].texte == "+"))) ++fin;
    if (secrets_mots(a.subspan(k + 1, fin - k - 1), profondeur + 1, liens)) return true;
    actions.push_back(a.subspan(k + 1, fin - k - 1));
    k = fin;
  }
  if (action && nomme) return true;
  if (restreinte && !elargie) return false;
  // Each action judged as if {} were a secret-bearing file's name.
  for (const MotsShell commande : actions) {
    if (commande.empty() || !commande[0].litteral() ||
        groupe_secret(nom_programme(commande[0].texte)) != GroupeSecret::Lecteur)
      continue;
    std::vector<MotShell> mots(commande.begin(), commande.end());
    bool accolades = false;
    for (auto& m : mots)
      if (m.litteral() && m.texte.find("{}") != std::string::npos) {
        accolades = true;
        m = mot_litteral(std::string_view(".env"));
      }
    if (accolades && secrets_mots(mots, profondeur + 1, liens)) return true;
  }
  return false;
}

// ln, mv, install, cp: a source that names a secret makes the destination
// name one for the rest of the line.
void noter_lien(MotsShell a, const std::vector<const MotShell*>& operandes, Liens& liens) {
  const auto dest = destination(a, operandes);
  if (!dest || !dest->litteral() || operandes.size() < 2) return;
  for (std::size_t k = 0; k + 1 < operandes.size(); ++k)
    if (sensible(*operandes[k], liens)) {
      liens.noms.emplace_back(dernier_composant(dest->texte));
      break;
    }
  // A folder too: what lies under the new name is what lies under the
  // source (ln -s ~/.aws a; cat a/config), and so is what lies under
  // dest/<source's name> when dest is a folder already. The sources are
  // the operands but the destination (after -t, or the last one).
  const std::string lien(sans_point(dest->texte));
  for (const MotShell* source : operandes) {
    if (source->litteral() && source->texte == dest->texte) continue;
    // A glob copies files under their own names, which the rules judge;
    // only one that could match a hidden folder or this program's own
    // could put a key folder under a new name.
    if (source->glob && !source->expansion && source->texte[0] != '.' &&
        source->texte.find("/.") == std::string::npos) {
      const auto c = composants(source->motif);
      if (std::none_of(c.begin(), c.end(), [](const Composant& x) { return croise(x, "nuvexo"); })) continue;
    }
    const auto cible = texte_connu(*source, liens);
    ajouter_renvoi(liens, lien, cible);
    if (!cible) continue;
    ajouter_renvoi(liens, lien + "/" + std::string(dernier_composant(*cible)), cible);
    // A symbolic link's relative target is read from the link's folder.
    if (const auto barre = lien.rfind('/'); barre != std::string::npos && relatif(*cible))
      ajouter_renvoi(liens, lien, lien.substr(0, barre + 1) + *cible);
  }
}

bool dd_secrets(MotsShell a, Liens& liens) {
  std::vector<std::string> textes;
  bool entree = false, sortie = false;
  for (const auto& m : a) {
    if (!m.litteral() && (m.non_citee || commence(m.texte, "of=") || commence(m.texte, "OF="))) {
      MotShell cible = m;
      if (commence(m.texte, "of=") || commence(m.texte, "OF=")) cible = mot_inconnu();
      if (pourrait_nommer_secret(cible)) return true;
    }
    entree = entree ||
             (commence_sans_casse(m.texte, "if=") && sensible(mot_litteral(std::string_view(m.texte).substr(3)), liens));
    sortie = sortie || commence_sans_casse(m.texte, "of=");
    textes.push_back(m.texte);
  }
  // dd if=.env prints the secret; with of= it copies it under a new name.
  if (entree && !sortie) return true;
  if (entree)
    for (const auto& m : a)
      if (commence_sans_casse(m.texte, "of=")) liens.noms.emplace_back(dernier_composant(m.texte.substr(3)));
  return cible_dd(textes);
}

// Options whose value names a file the program reads: names or arguments
// it passes on or prints in its messages (xargs -a .env echo), or a script.
struct FichierLu {
  std::string_view programme;
  std::string_view courtes;  // the value attached or the next word
  std::string_view longues;  // " --a -b ": "--" ones also by a prefix, as getopt takes them
  // The file lists names of files the program then reads (tar -T, rsync
  // --files-from, wc --files0-from): a list on standard input holds what
  // the line shows, as for xargs.
  bool liste_de_fichiers = false;
};
constexpr FichierLu kFichiersLus[] = {
    {"xargs", "a", " --arg-file "},        {"parallel", "a", " --arg-file "},
    {"tar", "T", " --files-from ", true},  {"find", "", " -files0-from "},
    {"rsync", "", " --files-from ", true}, {"wc", "", " --files0-from ", true},
    {"du", "", " --files0-from ", true},   {"sort", "", " --files0-from ", true},
    {"sed", "f", " --file "},              {"awk", "f", " --file "},
    {"gawk", "f", " --file "},             {"file", "f", " --files-from "},
    {"date", "f", " --file "},             {"diff", "", " --from-file --to-file "},
};

// A list of names read from standard input ("-", /dev/stdin, /dev/fd/0), from
// a process substitution, or from a file the line writes itself: what the
// list holds is what the line shows.
bool liste_montree(const MotShell& valeur, const Liens& liens) {
  if (valeur.processus) return true;
  if (!valeur.litteral()) return false;
  if (valeur.texte == "-" || lit_un_descripteur(valeur)) return true;
  return liens.ecrits.count(std::string(dernier_composant(valeur.texte))) > 0;
}

bool fichier_lu_sensible(std::string_view nom, MotsShell a, const Liens& liens) {
  const auto f = std::find_if(std::begin(kFichiersLus), std::end(kFichiersLus),
                              [&](const FichierLu& x) { return x.programme == nom; });
  if (f == std::end(kFichiersLus)) return false;
  // The list file names a secret, or holds the names the line shows.
  auto liste_sensible = [&](const MotShell& valeur) {
    return operande_sensible(valeur, liens) ||
           (f->liste_de_fichiers && liens.ligne_nomme_secret && liste_montree(valeur, liens));
  };
  auto suivant = [&](std::size_t k) { return k + 1 < a.size() && liste_sensible(a[k + 1]); };
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!a[k].litteral()) continue;
    const std::string_view t = a[k].texte;
    if (t == "--") break;
    const auto egal = t.find('=');
    const std::string_view option = t.substr(0, egal);
    bool longue = false;
    for (std::size_t p = 0; p < f->longues.size();) {
      const std::size_t fin = std::min(f->longues.find(' ', p + 1), f->longues.size());
      const std::string_view nomme = f->longues.substr(p + 1, fin - p - 1);
      if (!nomme.empty() && (nomme == option || (commence(nomme, "--") && longue_abregee(option, nomme))))
        longue = true;
      p = fin;
    }
    if (longue) {
      if (egal != std::string_view::npos ? liste_sensible(mot_litteral(t.substr(egal + 1))) : suivant(k))
        return true;
      continue;
    }
    if (t.size() < 2 || t[0] != '-' || t[1] == '-') continue;
    for (std::size_t j = 1; j < t.size(); ++j)
      if (f->courtes.find(t[j]) != std::string_view::npos) {
        if (j + 1 < t.size() ? liste_sensible(mot_litteral(t.substr(j + 1))) : suivant(k)) return true;
        break;
      }
  }
  return false;
}

// Programs told to read the names of the files they read on standard input
// (zip -@, cpio -o, git hash-object --stdin-paths, git update-index
// --stdin, git's --pathspec-from-file=-) or from a list the line writes:
// like xargs, they read whatever names the line shows.
bool noms_sur_l_entree(std::string_view nom, MotsShell a, const Liens& liens) {
  auto courte = [](const MotShell& m, char lettre) {
    return m.litteral() && m.texte.size() >= 2 && m.texte[0] == '-' && m.texte[1] != '-' &&
           m.texte.find(lettre, 1) != std::string::npos;
  };
  auto longue = [](const MotShell& m, std::string_view option) {
    return m.litteral() && longue_abregee(m.texte, option);
  };
  if (nom == "zip")
    return std::any_of(a.begin(), a.end(),
                       [&](const MotShell& m) { return courte(m, '@') || longue(m, "--names-stdin"); });
  if (nom == "cpio")
    return std::any_of(a.begin(), a.end(), [&](const MotShell& m) { return courte(m, 'o') || longue(m, "--create"); });
  if (nom != "git") return false;
  auto present = [&](std::string_view mot) {
    return std::any_of(a.begin(), a.end(), [&](const MotShell& m) { return m.litteral() && m.texte == mot; });
  };
  const bool hash_object = present("hash-object"), update_index = present("update-index");
  for (std::size_t k = 0; k < a.size(); ++k) {
    const MotShell& m = a[k];
    if (hash_object && longue(m, "--stdin-paths")) return true;
    if (update_index && longue(m, "--stdin")) return true;
    if (longue(m, "--pathspec-from-file")) {
      const auto egal = m.texte.find('=');
      if (egal != std::string::npos ? liste_montree(mot_litteral(std::string_view(m.texte).substr(egal + 1)), liens)
                                    : k + 1 < a.size() && liste_montree(a[k + 1], liens))
        return true;
    }
  }
  return false;
}

// The part of a word from `debut` on, as a word of its own.
MotShell suite_du_mot(const MotShell& m, std::size_t debut) {
  if (m.litteral() || m.glob) return mot_avec_jokers(std::string_view(m.texte).substr(debut));
  MotShell r = m;
  r.texte.erase(0, debut);
  return r;
}

// curl sends what a file holds from its option values: -d @f, --data=@f,
// --data-urlencode name@f, --json @f, -F f=@f or f=<f, -H @f. Any '@' or
// '<' in one of its words followed by a secret's name is such a read.
bool envoi_sensible(std::string_view nom, MotsShell a, const Liens& liens) {
  if (nom != "curl") return false;
  for (const auto& m : a) {
    if (m.processus) continue;
    for (std::size_t p = m.texte.find_first_of("@<"); p != std::string::npos;
         p = m.texte.find_first_of("@<", p + 1)) {
      MotShell fichier = suite_du_mot(m, p + 1);
      // -F "f=@a.txt;type=text/plain": the name ends at ';' or ','.
      if (fichier.litteral()) {
        const auto fin = fichier.texte.find_first_of(";,");
        if (fin != std::string::npos) fichier = mot_litteral(std::string_view(fichier.texte).substr(0, fin));
      }
      if (operande_sensible(fichier, liens)) return true;
    }
  }
  return false;
}

// sh -x .env, bash --rcfile .env: a shell given a file reads it as its
// script. With -c (or -s) the operands are not files.
bool script_du_shell_sensible(MotsShell a, const Liens& liens) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const MotShell& m = a[i];
    if (!m.litteral()) return operande_sensible(m, liens);
    const std::string_view t = m.texte;
    if (t == "--" || t == "-") return i + 1 < a.size() && operande_sensible(a[i + 1], liens);
    if (commence(t, "--")) {
      const auto egal = t.find('=');
      const std::string_view option = t.substr(0, egal);
      if (parmi(option, {"--rcfile", "--init-file"})) {
        if (egal != std::string_view::npos ? sensible(mot_litteral(t.substr(egal + 1)), liens)
                                           : i + 1 < a.size() && operande_sensible(a[i + 1], liens))
          return true;
        if (egal == std::string_view::npos) ++i;
      }
      if (option == "--command") return false;
      continue;
    }
    if (t.size() >= 2 && (t[0] == '-' || t[0] == '+')) {
      if (t.find_first_of("cs", 1) != std::string_view::npos) return false;
      if (t.find_first_of("oO", 1) != std::string_view::npos) ++i;  // -o pipefail
      continue;
    }
    return operande_sensible(m, liens);
  }
  return false;
}

// script [options] [file]: the file is written with what the session
// shows; -O, -I, -B, -T name logs it writes too. The value of -c is a
// command, judged as such by the wrapper rules.
bool script_sensible(MotsShell a, const Liens& liens) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const MotShell& m = a[i];
    if (m.litteral()) {
      const std::string_view t = m.texte;
      if (t == "--command" || (t.size() >= 2 && t[0] == '-' && t[1] != '-' && t.back() == 'c')) {
        ++i;
        continue;
      }
      if (commence(t, "--command=") || (t.size() > 2 && t[0] == '-' && t[1] != '-' && t.find('c') != t.npos))
        continue;
    }
    if (operande_sensible(m, liens)) return true;
  }
  return false;
}

bool secrets_ligne(std::string_view ligne, unsigned profondeur, Liens& liens);

// GIT_EDITOR='cat .env' git commit: a variable whose value is a command
// the program runs; that command is judged as a line.
bool affectation_secrets(const MotShell& a, unsigned profondeur, Liens& liens) {
  const std::string_view nom = nom_affecte(a.texte);
  if (!a.litteral() || !variable_commande(nom) || profondeur + 1 >= kProfondeurMax) return false;
  std::string_view valeur = std::string_view(a.texte).substr(a.texte.find('=') + 1);
  while (!valeur.empty() && (valeur[0] == '|' || valeur[0] == '-')) valeur.remove_prefix(1);  // LESSOPEN="|cmd %s"
  return secrets_ligne(valeur, profondeur + 1, liens);
}

bool secrets_mots_ecrits(MotsShell mots, unsigned profondeur, Liens& liens);

// A command judged as written where it runs: its globs and variables
// turned into what they hold there, one command for each choice.
bool secrets_mots(MotsShell mots, unsigned profondeur, Liens& liens) {
  if (mots.empty()) return false;
  if (profondeur >= kProfondeurMax) return false;  // dangerous already
  // Programs that read no file they are named (ls *, rm -f *.o) are not
  // worth a walk.
  const bool noms = mots[0].litteral() && noms_seulement(nom_programme(mots[0].texte));
  if (auto variantes = noms ? std::nullopt : commandes_resolues(mots, liens)) {
    for (const auto& v : *variantes)
      if (secrets_mots_ecrits(v, profondeur, liens)) return true;
    return false;
  }
  return secrets_mots_ecrits(mots, profondeur, liens);
}

// Options of ssh that take a value (the next word or the rest of theirs).
constexpr std::string_view kValeursSsh = "BbcDEeFIiJLlmOoPpQRSWw";

// ssh -G prints the settings it would use, what ~/.ssh/config holds among
// them: the option anywhere before the command, alone or among others.
bool ssh_affiche_sa_configuration(MotsShell a) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string_view t = a[k].texte;
    if (!a[k].litteral()) continue;
    if (t == "--") return false;
    if (t.size() < 2 || t[0] != '-') continue;
    for (std::size_t j = 1; j < t.size(); ++j) {
      if (t[j] == 'G') return true;
      if (kValeursSsh.find(t[j]) != std::string_view::npos) {
        if (j + 1 == t.size()) ++k;
        break;
      }
    }
  }
  return false;
}

bool secrets_mots_ecrits(MotsShell mots, unsigned profondeur, Liens& liens) {
  if (mots.empty()) return false;
  if (!mots[0].litteral()) return false;  // judged dangerous already; nothing known of what it reads
  const std::string nom = nom_programme(mots[0].texte);
  const MotsShell a = mots.subspan(1);
  // git's own programs (git-credential-store, /usr/lib/git-core/git-show)
  // are git.
  if (const auto sous = sous_commande_du_programme(nom)) {
    std::vector<MotShell> g{mot_litteral("git"), mot_litteral(*sous)};
    g.insert(g.end(), a.begin(), a.end());
    return secrets_mots_ecrits(g, profondeur, liens);
  }
  if (nom == "ssh" && ssh_affiche_sa_configuration(a)) return true;
  auto un_operande = [&] {
    return std::any_of(a.begin(), a.end(), [&](const MotShell& m) { return operande_sensible(m, liens); });
  };
  noter_options_dossier(nom, a, liens);
  if (fichier_lu_sensible(nom, a, liens) || envoi_sensible(nom, a, liens)) return true;
  if (liens.ligne_nomme_secret && noms_sur_l_entree(nom, a, liens)) return true;
  if (special(nom) == Special::shell && script_du_shell_sensible(a, liens)) return true;
  if (nom == "script" && script_sensible(a, liens)) return true;
  if (nom == "git") {
    const Git g = lire_git(a);
    // The credential helpers read or write the store they find by
    // themselves (~/.git-credentials, the XDG one): git credential fill
    // prints what it holds.
    if (parmi(g.sous, {"credential", "credential-store", "credential-cache", "credential-cache--daemon"}))
      return true;
    Deballage d;
    d.interieurs = g.lances;
    return interieurs_secrets(d, profondeur, liens) || un_operande();
  }
  Deballage d = deballer(nom, a);
  for (const auto& affectation : d.affectations) {
    if (affectation_secrets(affectation, profondeur, liens)) return true;
    noter_affectation(affectation, liens);
  }
  if (d.enveloppe) return interieurs_secrets(d, profondeur, liens);
  if (nom == "find") return find_secrets(a, profondeur, liens);
  const auto groupe = groupe_secret(nom);
  if (!groupe) return !noms_seulement(nom) && un_operande();
  std::vector<const MotShell*> operandes;
  for (const auto& m : a)
    if (!m.litteral() || !commence(m.texte, "-")) operandes.push_back(&m);
  auto un_sensible = [&](auto debut, auto fin) {
    return std::any_of(debut, fin, [&](const MotShell* m) { return sensible(*m, liens); });
  };
  auto destination_sensible = [&] {
    auto dest = destination(a, operandes);
    return dest && sensible(*dest, liens);
  };
  switch (*groupe) {
    case GroupeSecret::Lecteur:
    case GroupeSecret::Ecrivain:
      // grep -f.env, grep --file=.env: an option's value is read too.
      return un_sensible(operandes.begin(), operandes.end()) ||
             std::any_of(a.begin(), a.end(), [&](const MotShell& m) {
               return m.litteral() && commence(m.texte, "-") && operande_litteral_sensible(m, liens);
             });
    case GroupeSecret::Sed: {
      std::vector<std::string> textes;
      bool inconnu = false;
      for (const auto& m : a) {
        textes.push_back(m.texte);
        inconnu = inconnu || (!m.litteral() && pourrait_etre_option(m));
      }
      // sed prints what it reads, as awk does; in place it also writes.
      return un_operande() || ((inconnu || sed_en_place(textes)) && un_sensible(operandes.begin(), operandes.end()));
    }
    case GroupeSecret::Copieur: {
      // The names xargs adds count as the line shows them (find . | xargs
      // cp -t d copies no secret the line names).
      const auto lues = sources(a, operandes);
      const bool lu = std::any_of(lues.begin(), lues.end(),
                                  [&](const MotShell* m) {
                                    return m->texte == kMotInconnu ? liens.ligne_nomme_secret : sensible(*m, liens);
                                  }) ||
                      destination_sensible();
      noter_lien(a, operandes, liens);
      return lu;
    }
    case GroupeSecret::Deplaceur: {
      const bool ecrit = destination_sensible();
      noter_lien(a, operandes, liens);
      return ecrit;
    }
    case GroupeSecret::Dd:
      return dd_secrets(a, liens);
    case GroupeSecret::Enveloppe:
      break;
  }
  return false;
}

bool redirection_sensible(const RedirectionShell& r, Liens& liens) {
  // A here-document's delimiter and a here-string are text, not files.
  if (r.operateur == "<<" || r.operateur == "<<-" || r.operateur == "<<<") return false;
  if ((r.operateur == "<&" || r.operateur == ">&") && r.cible.litteral() &&
      (chiffres(r.cible.texte) || r.cible.texte == "-"))
    return false;  // 2>&1: a descriptor, not a file
  // A target whose variables the line shows: the file each value names
  // (sh neither splits nor globs a redirection's target).
  if (r.cible.expansion)
    if (const auto alternatives = alternatives_du_mot(r.cible, liens, 0, false))
      return std::any_of(alternatives->begin(), alternatives->end(), [&](const std::vector<MotShell>& mots) {
        return std::any_of(mots.begin(), mots.end(), [&](const MotShell& m) { return sensible(m, liens); });
      });
  return sensible(r.cible, liens);
}

// The files the line writes, wherever they sit on it: a list of names
// written there (echo .env > l; tar -cf a.tar -T l) holds what it shows.
void noter_ecrits(const AnalyseShell& analyse, Liens& liens) {
  for (const auto& c : analyse.commandes) {
    for (const auto& r : c.redirections)
      if (r.cible.litteral() && parmi(r.operateur, {">", ">>", ">|", "<>", "&>", "&>>"}))
        liens.ecrits.emplace(dernier_composant(r.cible.texte));
    if (!c.mots.empty() && c.mots[0].litteral() && nom_programme(c.mots[0].texte) == "tee")
      for (const auto& m : MotsShell(c.mots).subspan(1))
        if (m.litteral() && !commence(m.texte, "-")) liens.ecrits.emplace(dernier_composant(m.texte));
  }
}

// Some glob of the line's commands or loops matches, where the line runs,
// a name the rules take for a secret's.
bool globs_nomment_un_secret(const AnalyseShell& analyse, Liens& liens) {
  if (!disque_ouvert() || !liens.jokers) return false;
  auto nomme = [&](const MotShell& m) {
    if (!m.glob || m.expansion) return false;
    const auto mots = mots_du_glob(m.motif, liens);
    return mots && std::any_of(mots->begin(), mots->end(), [&](const MotShell& x) { return sensible(x, liens); });
  };
  for (const auto& c : analyse.commandes)
    if (std::any_of(c.mots.begin(), c.mots.end(), nomme)) return true;
  for (const auto& b : analyse.boucles)
    if (std::any_of(b.mots.begin(), b.mots.end(), nomme)) return true;
  return false;
}

bool secrets_analyse(const AnalyseShell& analyse, unsigned profondeur, Liens& liens) {
  if (liens.ligne_nomme_secret) noter_ecrits(analyse, liens);
  // Every assignment first: a loop runs a later one before an earlier $f.
  for (const auto& c : analyse.commandes) {
    const unsigned p = profondeur + c.imbrication;
    for (const auto& a : c.affectations) {
      if (affectation_secrets(a, p, liens)) return true;
      noter_affectation(a, liens);
    }
    if (!c.mots.empty() && c.mots[0].litteral() &&
        parmi(c.mots[0].texte, {"export", "local", "readonly", "declare", "typeset"}))
      for (const auto& m : MotsShell(c.mots).subspan(1)) {
        if (affectation_secrets(m, p, liens)) return true;
        noter_affectation(m, liens);
      }
  }
  noter_dossiers(analyse, liens);
  // A glob of the line that matches a secret on disk names one, for the
  // programs that read names the line shows (echo s* | xargs cat).
  if (!liens.ligne_nomme_secret && &analyse == liens.analyse && globs_nomment_un_secret(analyse, liens)) {
    liens.ligne_nomme_secret = true;
    noter_ecrits(analyse, liens);
  }
  // What cannot be followed is left to the danger test, which says so.
  for (const auto& c : analyse.commandes) {
    for (const auto& r : c.redirections)
      if (redirection_sensible(r, liens)) return true;
    if (secrets_mots(c.mots, profondeur + c.imbrication, liens)) return true;
  }
  return false;
}

MotShell mot_programme(std::string texte) {
  MotShell x;
  if (static constexpr Octets kJokers{"*?"}; contient_parmi(texte, kJokers)) {
    // The program expands it itself: a backslash separates, [ ] are plain.
    x.glob = true;
    for (char c : texte) {
      if (c == '[' || c == ']') x.motif += '\\';
      x.motif += c == '\\' ? '/' : c;
    }
  }
  x.texte = std::move(texte);
  return x;
}

bool secrets_mots_programme(std::span<const std::string> mots, unsigned profondeur) {
  std::vector<MotShell> m;
  m.reserve(mots.size());
  for (const auto& t : mots) m.push_back(mot_programme(t));
  return secrets_mots_programme(m, profondeur);
}

bool secrets_mots_programme(std::span<const MotShell> mots, unsigned profondeur) {
  Liens liens;
  liens.jokers = std::nullopt;  // the program's own wildcards: judged by their pattern
  return secrets_mots(mots, profondeur, liens);
}

bool secrets_shell(std::string_view ligne, unsigned profondeur) {
  const auto lue = analyse_de(ligne);
  Liens liens;
  liens.ligne = ligne;
  liens.analyse = lue.get();
  pour_chaque_jeton(ligne, [&](std::string_view j) {
    liens.ligne_nomme_secret = liens.ligne_nomme_secret || jeton_sensible(j, liens);
  });
  noter_boucles(ligne, liens);
  return secrets_analyse(*lue, profondeur, liens);
}
