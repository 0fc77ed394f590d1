// Where each command of a judged line runs.
#include "classement/lieux.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>

#include "classement/comparaisons.hpp"
#include "classement/deballage.hpp"
#include "classement/lecture_git.hpp"
#include "classement/noms_resolus.hpp"

namespace {

// A move of the shell: cd, chdir, pushd, and PowerShell's Set-Location
// names, behind command or builtin.
struct Deplacement {
  std::vector<MotShell> mots;  // from the program's name on
  bool pile = false;
};

// What a command's program is, behind command and builtin; empty when the
// line does not show it.
std::string programme_de(MotsShell& mots) {
  std::string nom;
  while (!mots.empty() && mots[0].litteral()) {
    nom = nom_programme(mots[0].texte);
    if (!parmi(nom, {"command", "builtin"})) return nom;
    mots = mots.subspan(1);
  }
  return {};
}

std::optional<Deplacement> deplacement(MotsShell mots) {
  const std::string nom = programme_de(mots);
  const bool pile = parmi(nom, {"pushd", "push-location"});
  if (pile || parmi(nom, {"cd", "chdir", "set-location", "sl"}))
    return Deplacement{std::vector<MotShell>(mots.begin(), mots.end()), pile};
  return std::nullopt;
}

// The moves a command may make: itself, or each form it takes once its
// program word is put in.
std::vector<Deplacement> deplacements_de(const CommandeShell& c) {
  std::vector<Deplacement> d;
  const auto formes = formes_du_programme(c.mots);
  if (formes && formes->empty()) {
    if (auto x = deplacement(c.mots)) d.push_back(std::move(*x));
  } else if (formes) {
    for (const auto& f : *formes)
      if (auto x = deplacement(f)) d.push_back(std::move(*x));
  }
  return d;
}

// The folders a move's target word may name, one per value its variables
// may hold where it runs; none when the line does not show it.
std::optional<std::vector<std::string>> cibles(const MotShell& cible, Liens& liens) {
  if (cible.litteral()) return std::vector<std::string>{cible.texte};
  if (cible.glob || cible.processus) return std::nullopt;
  if (const auto alternatives = alternatives_du_mot(cible, liens, 0, false)) {
    std::vector<std::string> textes;
    for (const auto& a : *alternatives) {
      if (a.size() != 1 || !a[0].litteral()) return std::nullopt;
      textes.push_back(a[0].texte);
    }
    return textes;
  }
  if (const auto t = texte_connu(cible, liens)) return std::vector<std::string>{*t};
  return std::nullopt;
}

// What a move leads to, read from its words: its targets; `retour` for
// cd - (or pushd +N), back to where the line came from; none: not shown.
struct Cibles {
  std::optional<std::vector<std::string>> textes;
  bool retour = false;
};
Cibles cibles_du_deplacement(const Deplacement& d, Liens& liens) {
  const MotsShell mots = d.mots;
  std::size_t i = 1;
  for (; i < mots.size() && mots[i].litteral() && mots[i].texte.size() > 1 && mots[i].texte[0] == '-'; ++i)
    if (mots[i].texte == "--") {
      ++i;
      break;
    }
  if (i >= mots.size()) {
    if (d.pile) return {{}, true};  // pushd alone swaps the two top folders: back to one
    return {std::vector<std::string>{"~"}};           // cd alone: HOME
  }
  const MotShell& cible = mots[i];
  if (cible.litteral() && (cible.texte == "-" || (d.pile && commence(cible.texte, "+")))) return {{}, true};
  auto textes = cibles(cible, liens);
  // A relative target that CDPATH set on the line could send elsewhere.
  if (textes && valeur_de(liens.variables, "CDPATH") != nullptr)
    for (const std::string& t : *textes)
      if (relatif(t) && t != "." && t != ".." && !commence(t, "./") && !commence(t, "../")) return {};
  return {std::move(textes)};
}

// The folders `depart` leads to by a move to each of `textes`: every one
// joined to every other, in place of them.
void deplacer_dans(std::vector<std::string>& dossiers, bool& inconnu, const std::vector<std::string>& textes) {
  if (inconnu) return;
  std::vector<std::string> arrivee;
  for (const std::string& t : textes) {
    std::vector<std::string> d = dossiers;
    bool perdu = false;
    // Joined in place: deplacer keeps where it started, a move does not.
    for (auto& x : d) x = joindre(x, t);
    for (auto& x : d) {
      if (std::find(arrivee.begin(), arrivee.end(), x) != arrivee.end()) continue;
      arrivee.push_back(std::move(x));
      perdu = perdu || arrivee.size() > 64;
    }
    if (perdu) {
      inconnu = true;
      return;
    }
  }
  dossiers = std::move(arrivee);
}

// Names the text defines as functions ("f()", "function f"), read once: a
// call of one may move the shell.
std::unordered_set<std::string> fonctions_de(std::string_view ligne) {
  std::unordered_set<std::string> noms;
  for (std::size_t p = ligne.find('('); p != std::string_view::npos; p = ligne.find('(', p + 1)) {
    std::size_t q = p + 1;
    while (q < ligne.size() && (ligne[q] == ' ' || ligne[q] == '\t')) ++q;
    if (q >= ligne.size() || ligne[q] != ')') continue;
    std::size_t fin = p;
    while (fin > 0 && (ligne[fin - 1] == ' ' || ligne[fin - 1] == '\t')) --fin;
    std::size_t debut = fin;
    while (debut > 0 && std::string_view(" \t\n;&|(){}`\"'").find(ligne[debut - 1]) == std::string_view::npos) --debut;
    if (debut < fin) noms.emplace(ligne.substr(debut, fin - debut));
  }
  for (std::size_t p = ligne.find("function"); p != std::string_view::npos; p = ligne.find("function", p + 8)) {
    std::size_t q = p + 8;
    while (q < ligne.size() && (ligne[q] == ' ' || ligne[q] == '\t')) ++q;
    std::size_t fin = q;
    while (fin < ligne.size() && std::string_view(" \t\n;&|(){}`\"'").find(ligne[fin]) == std::string_view::npos) ++fin;
    if (fin > q) noms.emplace(ligne.substr(q, fin - q));
  }
  return noms;
}

LieuxLigne& lieux_de(Liens& liens) {
  if (!liens.lieux) {
    liens.lieux = std::make_unique<LieuxLigne>();
    if (liens.analyse) {
      liens.lieux->lieux.resize(liens.analyse->commandes.size());
      liens.lieux->fonctions = fonctions_de(liens.ligne);
      for (const auto& c : liens.analyse->commandes) {
        MotsShell mots = c.mots;
        if (programme_de(mots) == "alias") liens.lieux->alias = true;
        if (const auto formes = formes_du_programme(c.mots))
          for (const auto& f : *formes) {
            MotsShell x = f;
            if (programme_de(x) == "alias") liens.lieux->alias = true;
          }
      }
    }
  }
  return *liens.lieux;
}

// Where command `k` runs, from `ligne` (the folders it would stand in
// were nothing to narrow them): after "cd D &&", D from where the cd ran;
// after "&&" behind a command that cannot move the shell, where that one
// ran. Worked out along the chain, oldest first, each kept.
const LieuxLigne::Lieu& lieu_de(Liens& liens, std::size_t k, const LieuxLigne::Lieu& ligne) {
  LieuxLigne& lieux = lieux_de(liens);
  if (k >= lieux.lieux.size() || lieux.alias) return ligne;
  // The chain of commands this one waits on, up to one already known.
  std::vector<std::size_t> chaine;
  for (std::size_t c = k; c != kAucun && !lieux.lieux[c]; c = liens.analyse->commandes[c].garde) {
    chaine.push_back(c);
    if (liens.analyse->commandes[c].garde >= c) break;  // never, but a loop would be fatal
  }
  const std::size_t sauve = liens.commande;
  // Where the shell stands after the guard `mots`, run from `avant`.
  auto apres = [&](MotsShell mots, const LieuxLigne::Lieu& avant) {
    LieuxLigne::Lieu lieu = avant;
    MotsShell programme = mots;
    const std::string nom = programme_de(programme);
    if (const auto d = deplacement(mots)) {
      const Cibles arrivee = cibles_du_deplacement(*d, liens);
      if (arrivee.retour || !arrivee.textes) {
        lieu = ligne;  // back to, or on to, a folder the line does not narrow
      } else {
        deplacer_dans(lieu.dossiers, lieu.inconnu, *arrivee.textes);
        lieu.ligne = false;
      }
    } else if (nom.empty() || parmi(nom, {".", "source", "eval", "popd", "pop-location", "exec"}) ||
               lieux.fonctions.contains(nom)) {
      // It may move the shell in ways not followed here.
      lieu = ligne;
    }
    return lieu;
  };
  for (auto it = chaine.rbegin(); it != chaine.rend(); ++it) {
    const std::size_t c = *it;
    const std::size_t g = liens.analyse->commandes[c].garde;
    if (g == kAucun || g >= c) {
      lieux.lieux[c] = ligne;
      continue;
    }
    const LieuxLigne::Lieu& avant = *lieux.lieux[g];
    const CommandeShell& garde = liens.analyse->commandes[g];
    liens.commande = g;  // its target's variables as they stand there
    const auto formes = formes_du_programme(garde.mots);
    LieuxLigne::Lieu lieu;
    if (!formes || formes->empty()) {
      lieu = apres(garde.mots, avant);
    } else {
      // Its program word a variable: wherever any of the commands it
      // stands for leaves the shell.
      lieu.ligne = false;
      for (const auto& f : *formes) {
        const LieuxLigne::Lieu x = apres(f, avant);
        if (x.ligne) {
          lieu = ligne;
          break;
        }
        lieu.inconnu = lieu.inconnu || x.inconnu;
        for (const auto& d : x.dossiers)
          if (std::find(lieu.dossiers.begin(), lieu.dossiers.end(), d) == lieu.dossiers.end())
            lieu.dossiers.push_back(d);
      }
    }
    lieux.lieux[c] = std::move(lieu);
  }
  liens.commande = sauve;
  return *lieux.lieux[k];
}

}  // namespace

void noter_dossiers(const AnalyseShell& analyse, Liens& liens) {
  noter_maisons(liens);
  const MotShell* precedent = valeur_de(liens.variables, "OLDPWD");
  std::vector<Deplacement> deplacements;
  for (const auto& c : analyse.commandes)
    for (auto& d : deplacements_de(c)) deplacements.push_back(std::move(d));
  auto ajouter = [&](std::string_view cible) {
    deplacer(liens.dossiers, liens.dossier_inconnu, cible);
    deplacer(liens.dossiers_ligne, liens.dossier_ligne_inconnu, cible);
  };
  // Twice: in a loop a move reaches the names of the turns after it.
  for (int tour = 0; tour < 2; ++tour) {
    bool deplace = false;
    for (const Deplacement& d : deplacements) {
      const Cibles arrivee = cibles_du_deplacement(d, liens);
      if (arrivee.retour) {
        // Back to a folder the line was in, or where it came from.
        if (precedent) {
          if (const auto t = texte_connu(*precedent, liens)) {
            ajouter(*t);
          } else {
            liens.dossier_inconnu = liens.dossier_ligne_inconnu = true;
          }
        } else if (!deplace && !d.pile) {
          liens.dossier_inconnu = liens.dossier_ligne_inconnu = true;
        }
        continue;
      }
      if (!arrivee.textes) {
        liens.dossier_inconnu = liens.dossier_ligne_inconnu = true;
        continue;
      }
      for (const std::string& t : *arrivee.textes) {
        ajouter(t);
        // cd . leaves cd - where the line started: judged as unknown still,
        // so that a line asked stays asked behind it.
        deplace = deplace || sans_point(t) != ".";
      }
    }
  }
}

DansCommande::DansCommande(Liens& l, std::size_t k)
    : liens(l), dossiers(l.dossiers), inconnu(l.dossier_inconnu), commande(l.commande) {
  liens.commande = k;
  if (!liens.analyse || k >= liens.analyse->commandes.size()) return;
  const LieuxLigne::Lieu ligne{dossiers, inconnu, true};
  const LieuxLigne::Lieu& ici = lieu_de(liens, k, ligne);
  liens.commande = k;
  if (ici.ligne) return;
  liens.dossiers = lieu = ici.dossiers;
  liens.dossier_inconnu = inconnu_ici = ici.inconnu;
}

DansCommande::~DansCommande() {
  // What the judgement added, beyond where the command runs, stays.
  for (const std::string& d : liens.dossiers)
    if (std::find(lieu.begin(), lieu.end(), d) == lieu.end() &&
        std::find(dossiers.begin(), dossiers.end(), d) == dossiers.end()) {
      if (dossiers.size() >= 64) {
        inconnu = true;
        break;
      }
      dossiers.push_back(d);
    }
  if (liens.dossier_inconnu && !inconnu_ici) inconnu = true;
  liens.dossiers = std::move(dossiers);
  liens.dossier_inconnu = inconnu;
  liens.commande = commande;
}

namespace {

// Where a program reads its own options, and so the one that moves it:
// anywhere up to "--" (getopt that permutes: make, tar), before the
// program it runs (env, sudo and the other wrappers stop at their first
// operand; the inner command's -C is its own), or before the subcommand
// (git's -C is a global option).
enum class Lecture : std::uint8_t { partout, avant_programme, avant_sous_commande };

// Options that make a program run in another folder, or open its relative
// names there.
struct OptionDossier {
  std::string_view programme;
  std::string_view courtes;  // the value attached or the next word
  std::string_view longues;  // " --a ": by a prefix too, the value after '=' or the next word
  Lecture lecture;
  bool aussi_ici = false;    // its earlier names still open where it started (tar -C)
  // Its other options that take a value (the rest of the word or the next
  // one), which the folder's option never is; a wrapper's are its table's.
  std::string_view valeurs = "";
  std::string_view longues_valeurs = "";
};
constexpr std::string_view kValeursMake = "fIoWE";
constexpr std::string_view kLonguesValeursMake =
    " --file --makefile --include-dir --old-file --assume-old --what-if --new-file --assume-new --eval ";
constexpr OptionDossier kOptionsDossier[] = {
    {"tar", "C", " --directory ", Lecture::partout, true},
    {"git", "C", "", Lecture::avant_sous_commande, false, "c",
     " --git-dir --work-tree --namespace --super-prefix --attr-source --list-cmds "},
    {"make", "C", " --directory ", Lecture::partout, false, kValeursMake, kLonguesValeursMake},
    {"gmake", "C", " --directory ", Lecture::partout, false, kValeursMake, kLonguesValeursMake},
    {"env", "C", " --chdir ", Lecture::avant_programme},
    {"sudo", "D", " --chdir ", Lecture::avant_programme},
    {"unshare", "w", " --wd ", Lecture::avant_programme},
    {"nsenter", "", " --wd ", Lecture::avant_programme},
    {"systemd-run", "", " --working-directory ", Lecture::avant_programme},
    {"bwrap", "", " --chdir ", Lecture::avant_programme},
    {"start-stop-daemon", "d", " --chdir ", Lecture::partout},
};

// A long option of a " --a --b " list, whole or by a prefix.
bool longue_parmi(std::string_view t, std::string_view liste) {
  for (std::size_t p = liste.find("--"); p != std::string_view::npos; p = liste.find("--", p + 2))
    if (longue_abregee(t, liste.substr(p, liste.find(' ', p) - p))) return true;
  return false;
}

// How many of the words are the program's own options, where it reads
// them: all of them for a program that reads options anywhere, else up
// to its program or subcommand. None when that cannot be told.
std::optional<std::size_t> mots_des_options(const OptionDossier& f, std::string_view nom, MotsShell a) {
  switch (f.lecture) {
    case Lecture::partout:
      return a.size();
    case Lecture::avant_sous_commande: {
      // git's global options, as git reads them: up to the subcommand.
      const Git g = lire_git(a);
      if (!g.sous.empty()) return static_cast<std::size_t>(g.mots.data() - a.data()) - 1;
      // No subcommand: every word is an option, unless one could not be read.
      if (std::any_of(g.lances.begin(), g.lances.end(),
                      [](const Interieur& in) { return in.sorte == Interieur::Sorte::inconnu; }))
        return std::nullopt;
      return a.size();
    }
    case Lecture::avant_programme: {
      const Deballage d = deballer(nom, a);
      std::size_t fin = a.size();
      for (const Interieur& in : d.interieurs) {
        if (in.sorte == Interieur::Sorte::inconnu) return std::nullopt;
        if (in.sorte != Interieur::Sorte::commande || !in.copie.empty() || in.vue.empty()) continue;
        fin = std::min(fin, static_cast<std::size_t>(in.vue.data() - a.data()));
      }
      return fin;
    }
  }
  return std::nullopt;
}

}  // namespace

DansDossierDuProgramme::DansDossierDuProgramme(std::string_view nom, MotsShell a, Liens& l) : liens(l) {
  const OptionDossier* f = nullptr;
  static constexpr OptionDossier kCmake{"cmake", "", "", Lecture::partout};
  if (nom == "cmake") {
    if (a.size() < 3 || !a[0].litteral() || a[0].texte != "-E" || !a[1].litteral() || a[1].texte != "chdir") return;
    f = &kCmake;
  } else {
    const auto t = std::find_if(std::begin(kOptionsDossier), std::end(kOptionsDossier),
                                [&](const OptionDossier& x) { return x.programme == nom; });
    if (t == std::end(kOptionsDossier)) return;
    f = t;
  }
  // Where the reader cannot tell which words are the program's options,
  // each folder option is judged beside where the command started.
  const auto options = mots_des_options(*f, nom, a);
  const bool aussi_ici = f->aussi_ici || !options;
  const std::size_t fin = options.value_or(a.size());
  // A wrapper's other options that take a value are those of its table.
  const Fiche* table = f->lecture == Lecture::avant_programme || nom == "start-stop-daemon" ? fiche(nom) : nullptr;
  const std::string_view valeurs = table ? table->courtes : f->valeurs;
  const std::string_view longues_valeurs = table ? table->longues : f->longues_valeurs;
  auto aller = [&](const MotShell& cible) {
    if (!change) {
      change = true;
      dossiers = liens.dossiers;
      inconnu = liens.dossier_inconnu;
    }
    const auto textes = cibles(cible, liens);
    if (!textes) {
      liens.dossier_inconnu = true;
      return;
    }
    if (aussi_ici) {
      for (const std::string& t : *textes) deplacer(liens.dossiers, liens.dossier_inconnu, t);
    } else {
      deplacer_dans(liens.dossiers, liens.dossier_inconnu, *textes);
    }
  };
  if (f == &kCmake) {
    aller(a[2]);
    return;
  }
  for (std::size_t k = 0; k < fin; ++k) {
    const std::string_view t = a[k].texte;
    if (t == "--" && a[k].litteral()) break;
    // -C"$d", --chdir=$d: the option, with a value the line may not show.
    auto valeur_collee = [&](std::size_t debut) {
      MotShell v = a[k];
      v.texte.erase(0, debut);
      if (v.litteral()) v = mot_litteral(v.texte);
      if (v.expansion) {
        const std::string_view g = v.gabarit;
        v.gabarit = std::string(g.substr(std::min(g.size(), debut)));
      }
      aller(v);
    };
    if (!a[k].litteral() && (a[k].glob || !commence(t, "-"))) continue;
    if (commence(t, "--")) {
      const auto egal = t.find('=');
      if (!longue_parmi(t, f->longues)) {
        // Another option's value is no option of its own.
        if (egal == std::string_view::npos && longue_parmi(t, longues_valeurs)) ++k;
        continue;
      }
      if (egal != std::string_view::npos) {
        valeur_collee(egal + 1);
      } else if (k + 1 < a.size()) {
        aller(a[++k]);
      }
      continue;
    }
    if (t.size() < 2 || t[0] != '-') continue;
    for (std::size_t j = 1; j < t.size() && caractere_de_nom(t[j]); ++j) {
      const bool dossier = f->courtes.find(t[j]) != std::string_view::npos;
      if (!dossier && valeurs.find(t[j]) == std::string_view::npos) continue;
      if (j + 1 < t.size()) {
        if (dossier) valeur_collee(j + 1);
      } else if (k + 1 < a.size()) {
        ++k;
        if (dossier) aller(a[k]);
      }
      break;
    }
  }
}

DansDossierDuProgramme::~DansDossierDuProgramme() {
  if (!change) return;
  liens.dossiers = std::move(dossiers);
  liens.dossier_inconnu = inconnu;
}
