// Names as they are where the line runs.
#include "classement/noms_resolus.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "classement/budget_jugement.hpp"
#include "classement/chemins_sensibles.hpp"
#include "classement/comparaisons.hpp"
#include "classement/disque.hpp"
#include "local/chemins.hpp"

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
constexpr std::size_t kVariantesMax = 32768;
// A variable's values, and the variables read in one word, past which the
// word is judged as written.
constexpr std::size_t kValeursMax = 32768;
constexpr unsigned kProfondeurValeurs = 4;
// A word of a command made where the line runs, judged: paid for as this
// many bytes read besides its own.
constexpr std::size_t kUnitesParMotJuge = 32;

// Variables the shell sets itself: not taken from the environment, and not
// followed. PWD, OLDPWD and IFS have values of their own (valeurs_calculees).
bool variable_du_shell(std::string_view nom) {
  return parmi(nom, {"PPID", "OPTIND", "OPTARG", "LINENO", "RANDOM", "SECONDS", "BASHPID", "SHLVL", "REPLY", "_",
                     "CDPATH", "$"});
}

// The command the end of `avant` stands in (from the last separator on),
// when it is one that sets the variables it names: its first word,
// assignments and command or builtin before it passed over. Empty for any
// other.
std::string_view commande_qui_pose(std::string_view avant) {
  const std::size_t debut = avant.find_last_of(";&|(){}\n`");
  std::string_view reste = avant.substr(debut == std::string_view::npos ? 0 : debut + 1);
  while (true) {
    const std::size_t d = reste.find_first_not_of(" \t");
    if (d == std::string_view::npos) return {};
    reste.remove_prefix(d);
    const std::size_t f = std::min(reste.find_first_of(" \t"), reste.size());
    const std::string_view mot = reste.substr(0, f);
    reste.remove_prefix(f);
    // What leads to the command: keywords, command or builtin, assignments.
    if (parmi(mot, {"command", "builtin", "!", "while", "until", "if", "then", "do", "else", "elif", "{"}) ||
        (mot.find('=') != std::string_view::npos && caractere_de_nom(mot[0])))
      continue;
    if (parmi(mot, {"read", "getopts", "export", "unset", "local", "readonly", "declare", "typeset", "mapfile",
                    "readarray", "printf", "let", "wait", "eval", "set"}))
      return mot;
    // A program word the line gives a value may be any of them: "$".
    if (mot[0] == '$' || mot[0] == '`' || mot[0] == '"') return mot.substr(0, 1);
    return {};
  }
}

// The value ${f=x} or ${f:=x} gives `f` at `p` (where its name stands),
// when it is plain text: no expansion, quote or brace in it. None else.
std::optional<std::string_view> defaut_pose(std::string_view ligne, std::size_t p, std::size_t taille) {
  std::size_t d = p + taille;
  if (d < ligne.size() && ligne[d] == ':') ++d;
  if (d >= ligne.size() || ligne[d] != '=') return std::nullopt;
  // Up to the first character that ends or expands it: each text read once.
  const std::size_t fin = ligne.find_first_of("}$`\\'\"{\n", ++d);
  if (fin == std::string_view::npos || ligne[fin] != '}') return std::nullopt;
  return ligne.substr(d, fin - d);
}

// The places where the line gives `nom` a default value, ${f=x} or
// ${f:=x}, that read it only when it is unset (or empty); none when
// one's value is not plain text.
std::optional<std::vector<std::string>> defauts_poses(std::string_view ligne, std::string_view nom,
                                                     std::span<const std::size_t> places) {
  std::vector<std::string> defauts;
  for (const std::size_t p : places) {
    if (p < 2 || ligne[p - 1] != '{' || ligne[p - 2] != '$') continue;
    const std::size_t f = p + nom.size();
    if (f >= ligne.size() || caractere_de_nom(ligne[f])) continue;
    const bool pose = ligne[f] == '=' || (ligne[f] == ':' && f + 1 < ligne.size() && ligne[f + 1] == '=');
    if (!pose) continue;
    const auto valeur = defaut_pose(ligne, p, nom.size());
    if (!valeur) return std::nullopt;
    defauts.emplace_back(*valeur);
  }
  return defauts;
}

// The line sets `nom` in a way its reading does not keep, or more often
// than the reading shows: read f, getopts o f, unset f, ${f=$x},
// $((f=1)), ((f++)), f+=x, env f=x, sh -c 'f=x', eval f=x… Looked for at
// each of its `places` in the text itself, quotes and all: NAME= at the
// start of a word counts as an assignment, the name as a word of its own
// after for or select as a loop, after read as read (`lectures` of them
// followed), after another command that sets names as set so.
bool pose_autrement(std::string_view ligne, std::string_view nom, std::span<const std::size_t> places,
                    std::size_t affectations, std::size_t boucles, std::size_t lectures) {
  constexpr auto npos = std::string_view::npos;
  auto bord = [](char c) { return std::string_view(" \t\n;&|(){}`\"'").find(c) != npos; };
  std::size_t vues = 0, tours = 0, lues = 0;
  for (const std::size_t p : places) {
    if (!depenser(nom.size())) return true;
    const char avant = p > 0 ? ligne[p - 1] : ' ';
    const std::size_t f = p + nom.size();
    const char apres = f < ligne.size() ? ligne[f] : ' ';
    const char apres2 = f + 1 < ligne.size() ? ligne[f + 1] : ' ';
    if (caractere_de_nom(avant) || caractere_de_nom(apres)) continue;  // a longer name
    if (avant == '$') continue;                                         // $f
    if (avant == '{' && p >= 2 && ligne[p - 2] == '$') {
      // ${f}, ${f-x}, ${f:+x}, ${f%x}… read it; ${f=x} and ${f:=x} set it,
      // to a value followed when it is plain text (defauts_poses).
      if (apres == '}' || std::string_view("-+?#%").find(apres) != npos) continue;
      if (apres == ':' && std::string_view("-+?").find(apres2) != npos) continue;
      if (defaut_pose(ligne, p, nom.size())) continue;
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
    if (q > 0 && (ligne[q - 1] == '<' || ligne[q - 1] == '>')) continue;  // a redirection's file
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
    const std::string_view pose = commande_qui_pose(ligne.substr(0, p));
    // export f, readonly f: its value stays what it is.
    if (pose == "export" || pose == "readonly") continue;
    // A read the reading found, named by a variable too ($r f with r=read).
    if ((pose == "read" || pose == "$" || pose == "`" || pose == "\"") && lues < lectures) {
      ++lues;
      continue;
    }
    if (!pose.empty()) return true;
  }
  return vues != affectations || tours != boucles || lues != lectures;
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
  std::string coupe;  // ${v%p} and the like: the operator, then the pattern
};

// None when a part is an expansion other than a plain variable.
std::optional<std::vector<PartieGabarit>> morceaux_du_gabarit(std::string_view g) {
  std::vector<PartieGabarit> m;
  for (std::size_t i = 0; i < g.size();) {
    if (g[i] == '\x01') {
      const std::size_t fin = g.find('\x02', i);
      if (fin == std::string_view::npos || fin < i + 2 || g[i + 1] == '?') return std::nullopt;
      std::string nom(g.substr(i + 2, fin - i - 2));
      std::string coupe;
      if (const auto c = nom.find('\x03'); c != std::string::npos) {
        coupe = nom.substr(c + 1);
        nom.erase(c);
      }
      m.push_back({std::move(nom), true, g[i + 1] == '"', std::move(coupe)});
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
std::optional<std::vector<MotShell>> mots_du_glob_sur_disque(const std::string& motif, const Liens& liens,
                                                             bool& trop_grand);

}  // namespace

std::optional<std::vector<MotShell>> mots_du_glob(const std::string& motif, Liens& liens, bool regard) {
  if (!liens.jokers || !disque_ouvert()) return std::nullopt;
  // By the folders it is read from and how much was noted of links then
  // (which only grows).
  std::string cle = motif;
  for (const std::string& d : liens.dossiers) (cle += '\0') += d;
  cle += '\1';
  for (const std::size_t n : {liens.renvois.size(), liens.noms.size(), liens.maisons.size()})
    (cle += '\0') += std::to_string(n);
  cle += liens.dossier_inconnu ? 'i' : '-';
  cle += liens.maison_inconnue ? 'i' : '-';
  // Every name handed on is paid for, each time it is: what is read from
  // disk once is cached, but the words it becomes are judged wherever the
  // glob stands. Unpaid, a line of a thousand copies of a glob that
  // matches ten thousand names judged ten million words. The first time,
  // each name was paid for as an entry tested, once for the line: the
  // questions asked of it (danger, secrets, links) expand it again from
  // what was read, and a glob within the allowance stays followed in each.
  if (const auto deja = liens.globs.find(cle); deja != liens.globs.end()) {
    const auto& mots = deja->second;
    if (!mots) return std::nullopt;
    if (liens.globs_regardes.erase(deja->first) != 0) return mots;
    std::size_t octets = 0;
    for (const MotShell& m : *mots) octets += m.texte.size();
    if (!payer_noms(mots->size(), octets)) {
      liens.globs_non_suivis.insert(motif);
      return std::nullopt;
    }
    return mots;
  }
  if (regard) liens.globs_regardes.insert(cle);
  bool trop_grand = false;
  auto mots = mots_du_glob_sur_disque(motif, liens, trop_grand);
  if (trop_grand) liens.globs_non_suivis.insert(motif);
  return liens.globs.emplace(std::move(cle), std::move(mots)).first->second;
}

namespace {

std::optional<std::vector<MotShell>> mots_du_glob_sur_disque(const std::string& motif, const Liens& liens,
                                                             bool& trop_grand) {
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
    const auto noms = developper_glob(*depuis, g, *liens.jokers, &trop_grand);
    if (!noms) return std::nullopt;
    if (noms->empty()) {
      const std::string tel_quel = sans_echappements(motif);
      if (vus.insert(tel_quel).second) mots.push_back(mot_litteral(tel_quel));
    }
    for (const std::string& n : *noms) ajouter_nom(mots, vus, n, *depuis);
  }
  for (const auto& [lien, cible] : liens.renvois)
    if (glob_nomme(g, lien) && vus.insert(lien).second) mots.push_back(mot_litteral(lien));
  // Under a link or copy the line made (ln -s ~/.kube kk && nl kk/*, or
  // cd kk && nl *): what the glob matches in its target, which the disk
  // does not show under the new name yet, each named by where it leads.
  for (const std::string& d : absolu ? kIci : liens.dossiers) {
    std::string complet = d.empty() || absolu ? g : motif_litteral(d) + "/" + g;
    std::string_view sous = complet;
    while (commence(sous, "./")) sous.remove_prefix(2);
    for (const auto& [lien, cible] : liens.renvois) {
      const std::string prefixe = motif_litteral(sans_point(lien)) + "/";
      if (!cible || !commence(sous, prefixe)) continue;
      const auto depuis = dossier_sur_disque(*cible);
      if (!depuis) return std::nullopt;
      const auto noms = developper_glob(*depuis, sous.substr(prefixe.size()), *liens.jokers, &trop_grand);
      if (!noms) return std::nullopt;
      for (const std::string& n : *noms) {
        const std::string chemin = texte_chemin(*depuis / chemin_texte(n));
        if (vus.insert(chemin).second) mots.push_back(mot_litteral(chemin));
      }
    }
  }
  const std::string_view dernier = dernier_composant(g);
  for (const std::string& n : liens.noms)
    if (glob_nomme(dernier, n) && vus.insert(n).second) mots.push_back(mot_litteral(n));
  return mots;
}

// The values `nom` may hold where the line reads it, each as a plain text:
// what the line's assignments give it (not split nor globbed; one that
// reads the variable itself applied to what it held), the words a loop
// gives it, the lines of a here-document read gives it, and what the
// environment the line inherits holds (read before an assignment, or on a
// path that skips it; not in the body of its own loop). The folders the
// line stands in for PWD and OLDPWD. None: not followed, and for a
// variable the line does not set.
std::optional<std::vector<std::string>> valeurs_calculees(const std::string& nom, const std::string& cle,
                                                          bool dans_corps, Liens& liens, unsigned profondeur);

const Liens::Index& index_des_noms(Liens& liens);

// The command judged lies in the body of a loop over `nom`.
bool dans_une_boucle_de(const std::string& nom, Liens& liens) {
  if (liens.commande == kAucun || !liens.analyse) return false;
  const auto& boucles = index_des_noms(liens).boucles;
  const auto b = boucles.find(nom);
  if (b == boucles.end()) return false;
  return std::any_of(b->second.begin(), b->second.end(), [&](const BoucleShell* x) {
    return x->debut_corps <= liens.commande && liens.commande < x->fin_corps;
  });
}

const std::optional<std::vector<std::string>>& valeurs_de(const std::string& nom, Liens& liens, unsigned profondeur) {
  const bool dans_corps = dans_une_boucle_de(nom, liens);
  std::string cle = nom;
  if (dans_corps) cle += '\x01';
  if (const auto deja = liens.valeurs.find(cle); deja != liens.valeurs.end()) return deja->second;
  // None while worked out: a variable read in its own value is followed
  // only where its assignments are (valeurs_calculees).
  auto& valeurs = liens.valeurs[cle];
  auto calculees = valeurs_calculees(nom, cle, dans_corps, liens, profondeur);
  valeurs = std::move(calculees);
  return valeurs;
}

// Where each name stands in the line's text (a run of name characters
// that no other precedes), what assigns it, which loops give it values and
// which reads.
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
  // The names a command sets as sh runs it: behind a program word the line
  // gives a value too (x=export; $x f=.env).
  auto relever = [&](MotsShell commande, std::size_t k) {
    const MotsShell mots = sans_command(commande);
    if (mots.empty() || !mots[0].litteral()) return;
    if (mots.size() >= 2 && parmi(mots[0].texte, {"export", "readonly", "local"}) &&
        std::none_of(mots.begin() + 1, mots.end(), [](const MotShell& m) { return commence(m.texte, "-"); }))
      for (const auto& m : mots.subspan(1)) noter(m);
    if (mots[0].texte == "read")
      for (const auto& m : mots.subspan(1))
        if (m.litteral() && nom_variable_shell(m.texte)) {
          auto& lectures = x.lectures[std::string_view(m.texte)];
          if (lectures.empty() || lectures.back() != k) lectures.push_back(k);
        }
  };
  for (std::size_t k = 0; k < liens.analyse->commandes.size(); ++k) {
    const CommandeShell& c = liens.analyse->commandes[k];
    for (const auto& a : c.affectations) noter(a);
    const auto formes = liens.programmes_resolus ? formes_du_programme(c.mots) : std::nullopt;
    if (!formes || formes->empty()) {
      relever(c.mots, k);
      continue;
    }
    for (auto& f : *formes) relever(x.formes.emplace_back(std::move(f)), k);
  }
  for (const auto& b : liens.analyse->boucles) x.boucles[b.nom].push_back(&b);
  return x;
}

// PWD is each folder the line may stand in, OLDPWD each it may have left
// and what the environment holds: their values where the line runs, so
// that $PWD/* is judged as * is. None when the line sets them itself or
// moves where it does not show.
std::optional<std::vector<std::string>> valeurs_des_dossiers(const std::string& nom, Liens& liens) {
  if (liens.dossier_ligne_inconnu || !disque_ouvert()) return std::nullopt;
  const auto& places = index_des_noms(liens).places;
  if (const auto p = places.find(nom); p != places.end() && pose_autrement(liens.ligne, nom, p->second, 0, 0, 0))
    return std::nullopt;
  std::vector<std::string> valeurs;
  for (const std::string& d : liens.dossiers_ligne) {
    const auto chemin = dossier_sur_disque(d);
    if (!chemin) return std::nullopt;
    std::string t = texte_chemin(chemin->lexically_normal());
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    valeurs.push_back(std::move(t));
  }
  if (nom == "OLDPWD") {
    const char* environnement = std::getenv("OLDPWD");
    valeurs.emplace_back(environnement ? environnement : "");
  }
  return valeurs;
}

// The values the read commands `lectures` give `nom`: each line of the
// here-document it reads, cut into fields at blanks as read cuts it (the
// last name takes the rest of the line), and "" at the end of the input.
// None when a read takes another input (a pipe, a file, the terminal), an
// option not followed, or a body with expansions or backslashes.
std::optional<std::vector<std::string>> valeurs_lues(const std::string& nom, const std::vector<std::size_t>& lectures,
                                                     Liens& liens) {
  const AnalyseShell& a = *liens.analyse;
  // The here-documents given to a compound command (done <<EOF): its reads
  // take them. One given a file instead is not followed.
  std::vector<std::size_t> corps_composes;
  bool autre_entree = false;
  for (const auto& c : a.commandes) {
    if (!c.mots.empty()) continue;
    for (const auto& r : c.redirections) {
      if ((r.operateur == "<<" || r.operateur == "<<-") && r.corps != kAucun) {
        corps_composes.push_back(r.corps);
      } else if (commence(r.operateur, "<")) {
        autre_entree = true;
      }
    }
  }
  std::vector<std::string> valeurs{""};
  for (const std::size_t k : lectures) {
    const CommandeShell& c = a.commandes[k];
    if (c.alimentee) return std::nullopt;
    // As sh runs it: a read named by a variable the line sets too.
    const auto formes = formes_du_programme(c.mots);
    if (!formes) return std::nullopt;
    std::vector<MotsShell> lues;
    if (formes->empty()) lues.push_back(sans_command(c.mots));
    for (const auto& f : *formes)
      if (const MotsShell m = sans_command(f); !m.empty() && m[0].litteral() && m[0].texte == "read") lues.push_back(m);
    for (const MotsShell mots : lues) {
      std::size_t i = 1;
      bool brut = false;
      for (; i < mots.size() && mots[i].litteral() && commence(mots[i].texte, "-"); ++i) {
        const std::string_view o = mots[i].texte;
        if (o == "--") {
          ++i;
          break;
        }
        for (std::size_t j = 1; j < o.size(); ++j) {
          if (o[j] == 'r' || o[j] == 's') {
            brut = brut || o[j] == 'r';
            continue;
          }
          if (std::string_view("ptnN").find(o[j]) == std::string_view::npos) return std::nullopt;
          if (j + 1 == o.size()) ++i;  // the value is the next word
          break;
        }
      }
      std::vector<std::string_view> noms;
      for (; i < mots.size(); ++i) {
        if (!mots[i].litteral() || !nom_variable_shell(mots[i].texte)) return std::nullopt;
        noms.push_back(mots[i].texte);
      }
      std::vector<std::size_t> corps;
      for (const auto& r : c.redirections) {
        if ((r.operateur == "<<" || r.operateur == "<<-") && r.corps != kAucun) {
          corps.push_back(r.corps);
        } else if (commence(r.operateur, "<")) {
          return std::nullopt;
        }
      }
      if (corps.empty()) {
        if (autre_entree || corps_composes.empty()) return std::nullopt;
        corps = corps_composes;
      }
      for (std::size_t rang = 0; rang < noms.size(); ++rang) {
        if (noms[rang] != nom) continue;
        const bool reste = rang + 1 == noms.size();
        for (const std::size_t x : corps) {
          const CorpsHereDoc& h = a.heredocs[x];
          if (h.texte.find('\\') != std::string::npos && (!h.cite || !brut)) return std::nullopt;
          if (!h.cite && h.texte.find_first_of("$`") != std::string::npos) return std::nullopt;
          if (!depenser(h.texte.size())) return std::nullopt;
          std::string_view texte = h.texte;
          while (!texte.empty()) {
            const std::size_t fin = std::min(texte.find('\n'), texte.size());
            std::string_view l = texte.substr(0, fin);
            texte.remove_prefix(std::min(fin + 1, texte.size()));
            auto sauter_blancs = [&] {
              while (!l.empty() && (l[0] == ' ' || l[0] == '\t')) l.remove_prefix(1);
            };
            sauter_blancs();
            for (std::size_t champ = 0; champ < rang; ++champ) {
              l.remove_prefix(std::min(l.find_first_of(" \t"), l.size()));
              sauter_blancs();
            }
            if (!reste) l = l.substr(0, std::min(l.find_first_of(" \t"), l.size()));
            while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
            valeurs.emplace_back(l);
            if (valeurs.size() > kValeursMax) return std::nullopt;
          }
        }
      }
    }
  }
  return valeurs;
}

// The variables an assignment's value reads.
bool lit_la_variable(const MotShell& valeur, const std::string& nom) {
  if (!valeur.expansion || valeur.gabarit.empty()) return false;
  const auto morceaux = morceaux_du_gabarit(static_cast<std::string_view>(valeur.gabarit));
  return morceaux && std::any_of(morceaux->begin(), morceaux->end(),
                                 [&](const PartieGabarit& x) { return x.variable && x.texte == nom; });
}

std::optional<std::vector<std::string>> valeurs_calculees(const std::string& nom, const std::string& cle,
                                                          bool dans_corps, Liens& liens, unsigned profondeur) {
  if (!liens.analyse || profondeur > kProfondeurValeurs) return std::nullopt;
  if (nom == "PWD" || nom == "OLDPWD") return valeurs_des_dossiers(nom, liens);
  if (variable_du_shell(nom)) return std::nullopt;
  const Liens::Index& index = index_des_noms(liens);
  static const std::vector<const MotShell*> kSansAffectation;
  static const std::vector<const BoucleShell*> kSansBoucle;
  static const std::vector<std::size_t> kSansPlace;
  const auto a = index.affectations.find(nom);
  const auto& ecrites = a == index.affectations.end() ? kSansAffectation : a->second;
  const auto b = index.boucles.find(nom);
  const auto& boucles = b == index.boucles.end() ? kSansBoucle : b->second;
  const auto l = index.lectures.find(nom);
  const auto& lectures = l == index.lectures.end() ? kSansPlace : l->second;
  // The shell's own splitting, whatever the environment holds.
  static const std::string kIfs = " \t\n";
  const auto p = index.places.find(nom);
  const std::span<const std::size_t> places = p == index.places.end() ? kSansPlace : p->second;
  const auto defauts = defauts_poses(liens.ligne, nom, places);
  if (!defauts) return std::nullopt;
  if (ecrites.empty() && boucles.empty() && lectures.empty() && defauts->empty()) {
    if (nom == "IFS") return std::vector<std::string>{kIfs};
    // HOME is where ~ leads: its value where the line runs.
    if (nom == "HOME")
      if (const char* maison = std::getenv("HOME")) return std::vector<std::string>{maison};
    // A variable the line neither sets nor loops over holds what it holds
    // outside the line: not followed.
    return std::nullopt;
  }
  if (pose_autrement(liens.ligne, nom, places, ecrites.size(), boucles.size(), lectures.size())) return std::nullopt;

  // ${f:=x}: x where it was unset or empty, beside what it held.
  std::vector<std::string> valeurs = *defauts;
  // The texts of a word made where the line runs, each word literal; false
  // when it is not followed or stays a pattern.
  auto ajouter = [&](const MotShell& m, bool champs, std::vector<std::string>& dans) {
    const auto alternatives = alternatives_du_mot(m, liens, profondeur + 1, champs);
    if (!alternatives) return false;
    for (const auto& mots : *alternatives)
      for (const MotShell& x : mots) {
        if (!x.litteral()) return false;
        dans.push_back(x.texte);
      }
    return true;
  };
  // The value of an assignment, its own variables put in as they are: an
  // assignment is not split nor globbed.
  auto valeur_de = [](const MotShell& a) {
    MotShell valeur = a;
    const std::size_t egal = a.texte.find('=');
    valeur.texte.erase(0, egal + 1);
    const std::string_view g = valeur.gabarit;
    valeur.gabarit = std::string(g.substr(std::min(g.size(), egal + 1)));
    return valeur;
  };
  std::vector<MotShell> sur_soi;  // f="$f .env": what it holds, appended to
  for (const MotShell* e : ecrites) {
    if (!e->expansion) {
      valeurs.push_back(e->texte.substr(e->texte.find('=') + 1));
      continue;
    }
    MotShell valeur = valeur_de(*e);
    if (lit_la_variable(valeur, nom)) {
      sur_soi.push_back(std::move(valeur));
      continue;
    }
    if (!ajouter(valeur, false, valeurs)) return std::nullopt;
  }
  for (const BoucleShell* boucle : boucles) {
    const BoucleShell& x = *boucle;
    if (!x.liste) return std::nullopt;  // the positional parameters
    for (const MotShell& m : x.mots) {
      if (m.processus) return std::nullopt;
      if (m.litteral()) {
        valeurs.push_back(m.texte);
        continue;
      }
      if (!ajouter(m, true, valeurs)) return std::nullopt;
    }
  }
  if (!lectures.empty()) {
    auto lues = valeurs_lues(nom, lectures, liens);
    if (!lues) return std::nullopt;
    valeurs.insert(valeurs.end(), lues->begin(), lues->end());
  }
  if (nom == "IFS") {
    valeurs.push_back(kIfs);
  } else if (!dans_corps) {
    const char* environnement = std::getenv(nom.c_str());
    valeurs.emplace_back(environnement ? environnement : "");
  }
  auto ranger = [](std::vector<std::string>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  };
  ranger(valeurs);
  if (valeurs.size() > kValeursMax) return std::nullopt;
  // An assignment that reads the variable itself, applied to each value it
  // may hold then, once per such assignment: the line runs each once, in
  // some order. In a loop it runs again; what the turns after add is not
  // followed further, but its literal text is among the values (.env in
  // f="$f .env"), and split as the shell splits them.
  for (std::size_t tour = 0; tour < sur_soi.size(); ++tour) {
    liens.valeurs[cle] = valeurs;
    std::vector<std::string> suivantes = valeurs;
    for (const MotShell& valeur : sur_soi)
      if (!ajouter(valeur, false, suivantes)) return std::nullopt;
    ranger(suivantes);
    if (suivantes.size() > kValeursMax || suivantes == valeurs) break;
    valeurs = std::move(suivantes);
  }
  return valeurs;
}

// ${v%p}, ${v%%p}, ${v#p}, ${v##p} of a value: `coupe` is the operator,
// then the pattern, matched as sh matches it against the shortest or the
// longest end or start of the value.
std::optional<std::string> couper(const std::string& v, std::string_view coupe) {
  if (coupe.empty()) return v;
  const bool fin = coupe[0] == '%';
  const bool longue = coupe.size() > 1 && coupe[1] == coupe[0];
  const std::string_view motif = coupe.substr(longue ? 2 : 1);
  const std::size_t n = v.size();
  if (!depenser((n + 1) * (motif.size() + 1))) return std::nullopt;
  for (std::size_t k = 0; k <= n; ++k) {
    const std::size_t l = longue ? n - k : k;
    const std::string_view part = fin ? std::string_view(v).substr(n - l) : std::string_view(v).substr(0, l);
    if (nom_correspond(motif, part, Jokers::sh)) return fin ? v.substr(0, n - l) : v.substr(l);
  }
  return v;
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
  // Each variable's values, then every choice of one value each (and of
  // how the shell splits them, where they are split).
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
  static const std::vector<std::string> kIfsSeul{" \t\n"};
  const std::vector<std::string>* separateurs = &kIfsSeul;
  if (separe) {
    const auto& ifs = valeurs_de("IFS", liens, profondeur);
    if (!ifs) return std::nullopt;  // the line splits words in a way not followed
    separateurs = &*ifs;
  }
  std::size_t choix = separateurs->size();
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
    const std::string& ifs = (*separateurs)[c % separateurs->size()];
    auto blanc = [&](char y) { return (y == ' ' || y == '\t' || y == '\n') && ifs.find(y) != std::string::npos; };
    for (const PartieGabarit& x : *morceaux) {
      if (!x.variable) {
        champ.motif += x.texte;
        champ.joker = champ.joker || a_des_jokers(x.texte);
        champ.present = true;
        continue;
      }
      std::size_t rang = c / separateurs->size();
      std::size_t i = std::find(noms.begin(), noms.end(), x.texte) - noms.begin();
      for (std::size_t k = 0; k < i; ++k) rang /= valeurs[k]->size();
      const auto coupee = couper((*valeurs[i])[rang % valeurs[i]->size()], x.coupe);
      if (!coupee) return std::nullopt;
      const std::string& v = *coupee;
      if (x.cite || !champs) {
        champ.motif += motif_litteral(v);
        champ.present = true;
        continue;
      }
      // Unquoted: split at IFS, its wildcards kept. A backslash in it is
      // read by dash in ways not followed here.
      if (v.find('\\') != std::string::npos) return std::nullopt;
      bool apres_blanc = false;  // a field just ended at blanks
      for (const char y : v) {
        if (ifs.find(y) == std::string::npos) {
          champ.motif += y;
          champ.joker = champ.joker || y == '*' || y == '?' || y == '[';
          champ.present = true;
          apres_blanc = false;
          continue;
        }
        if (blanc(y)) {
          if (champ.present) {
            faits.push_back(std::move(champ));
            apres_blanc = true;
          }
          champ = {};
          continue;
        }
        // A separator of its own ends a field, an empty one too, but for
        // the blanks around it.
        if (champ.present || !apres_blanc) {
          champ.present = true;
          faits.push_back(std::move(champ));
        }
        champ = {};
        apres_blanc = false;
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

// A line's values, worked out once for it: the danger, the rules that
// join two commands, the exports and the moves each ask for the same
// program words and variables.
struct ResolutionLigne {
  std::string ligne;
  std::shared_ptr<const AnalyseShell> analyse;
  // The program words' values are worked out in a reading of the line that
  // does not resolve program words itself; the variables' values in one
  // that does, through the first.
  Liens liens;
  Liens variables;
  // By the program word's text and template: the words each value makes,
  // all plain text; null when not followed.
  std::unordered_map<std::string, std::shared_ptr<const std::vector<std::vector<MotShell>>>> programmes;
};
struct ProgrammesResolus {
  std::unordered_map<std::string, std::shared_ptr<ResolutionLigne>> lignes;
};

namespace {

// Set while a program word is being resolved: a program word met on the
// way (in the index of the line's assignments) is not followed then.
thread_local bool g_en_resolution = false;

// The line's values, kept with its budget (the line and the texts nested
// in it); made afresh without one.
std::shared_ptr<ResolutionLigne> resolution_de(std::string_view ligne) {
  BudgetJugement* budget = budget_ouvert();
  if (budget) {
    if (!budget->programmes) budget->programmes = std::make_shared<ProgrammesResolus>();
    if (const auto deja = budget->programmes->lignes.find(std::string(ligne));
        deja != budget->programmes->lignes.end())
      return deja->second;
  }
  auto r = std::make_shared<ResolutionLigne>();
  r->ligne.assign(ligne);
  r->analyse = analyse_de(ligne);
  for (Liens* l : {&r->liens, &r->variables}) {
    l->ligne = r->ligne;
    l->analyse = r->analyse.get();
  }
  r->liens.programmes_resolus = false;
  if (budget) budget->programmes->lignes.emplace(r->ligne, r);
  return r;
}

// The words the program word stands for, one list for each value it may
// hold where the line runs; null when not followed.
std::shared_ptr<const std::vector<std::vector<MotShell>>> valeurs_du_programme(const MotShell& mot,
                                                                                ResolutionLigne& p) {
  std::string cle = mot.texte;
  cle += '\0';
  cle += static_cast<std::string_view>(mot.gabarit);
  if (const auto deja = p.programmes.find(cle); deja != p.programmes.end()) return deja->second;
  std::shared_ptr<const std::vector<std::vector<MotShell>>> r;
  struct EnResolution {
    EnResolution() { g_en_resolution = true; }
    ~EnResolution() { g_en_resolution = false; }
  };
  std::optional<std::vector<std::vector<MotShell>>> alternatives;
  {
    const EnResolution en_cours;
    alternatives = alternatives_du_mot(mot, p.liens, 0, true);
  }
  if (alternatives && std::all_of(alternatives->begin(), alternatives->end(), [](const auto& a) {
        return std::all_of(a.begin(), a.end(), [](const MotShell& m) { return m.litteral(); });
      }))
    r = std::make_shared<const std::vector<std::vector<MotShell>>>(std::move(*alternatives));
  p.programmes.emplace(std::move(cle), r);
  return r;
}

}  // namespace

ValeursPosees valeurs_posees(std::string_view ligne, const std::string& nom) {
  ValeursPosees r;
  if (!nom_variable_shell(nom) || nom == "PWD" || nom == "OLDPWD" || variable_du_shell(nom)) return r;
  const auto p = resolution_de(ligne);
  Liens& liens = p->variables;
  const Liens::Index& index = index_des_noms(liens);
  const auto places = index.places.find(nom);
  if (places == index.places.end()) return r;
  const auto defauts = defauts_poses(liens.ligne, nom, places->second);
  r.posee = index.affectations.contains(nom) || index.boucles.contains(nom) || index.lectures.contains(nom) ||
            !defauts || !defauts->empty() || pose_autrement(liens.ligne, nom, places->second, 0, 0, 0);
  if (r.posee) r.valeurs = valeurs_de(nom, liens, 0);
  return r;
}

std::optional<std::vector<std::vector<MotShell>>> commandes_du_programme(MotsShell mots) {
  if (mots.empty() || mots[0].litteral() || g_en_resolution) return std::nullopt;
  const auto ligne = ligne_sur_disque();
  if (!ligne) return std::nullopt;
  const auto valeurs = valeurs_du_programme(mots[0], *resolution_de(*ligne));
  if (!valeurs) return std::nullopt;
  std::vector<std::vector<MotShell>> commandes;
  commandes.reserve(valeurs->size());
  for (const auto& v : *valeurs) {
    std::vector<MotShell> c(v.begin(), v.end());
    c.insert(c.end(), mots.begin() + 1, mots.end());
    // Each command made is paid for by its words, as a resolved command is.
    std::size_t unites = 0;
    for (const MotShell& m : c) unites += m.texte.size() + kUnitesParMotJuge;
    if (!depenser(unites)) return std::nullopt;
    commandes.push_back(std::move(c));
  }
  return commandes;
}

std::optional<std::vector<std::vector<MotShell>>> formes_du_programme(MotsShell mots) {
  MotsShell reste = mots;
  while (!reste.empty() && reste[0].litteral() && parmi(nom_programme(reste[0].texte), {"command", "builtin"}))
    reste = reste.subspan(1);
  if (reste.empty() || reste[0].litteral()) return std::vector<std::vector<MotShell>>{};
  auto formes = commandes_du_programme(reste);
  if (formes)
    for (auto& f : *formes) f.insert(f.begin(), mots.begin(), reste.begin());
  return formes;
}

std::optional<bool> pour_chaque_commande_du_programme(MotsShell mots, const std::function<bool(MotsShell)>& juger) {
  const auto commandes = commandes_du_programme(mots);
  if (!commandes) return std::nullopt;
  for (const auto& c : *commandes)
    if (juger(c)) return true;
  return false;
}
