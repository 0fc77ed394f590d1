// Danger: some command the line could run may destroy data.
#include "classement/jugement.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/texte.hpp"
#include "classement/git.hpp"
#include "classement/deballage.hpp"
#include "classement/lecture_git.hpp"
#include "classement/lecture_powershell.hpp"
#include "classement/mots.hpp"
#include "classement/comparaisons.hpp"
#include "classement/noms_resolus.hpp"

bool affectation_dangereuse(const MotShell& a, unsigned profondeur) {
  const std::string_view nom = nom_affecte(a.texte);
  if (commence(nom, "GIT_CONFIG")) {
    MotShell valeur = a;
    valeur.texte.erase(0, a.texte.find('=') + 1);
    return variable_config_git_dangereuse(nom, valeur);
  }
  if (variable_expansee(nom)) {
    // PS4='$(…)': the quotes keep the substitution for later. A value
    // known only once expanded could hold one too.
    if (!a.litteral()) return true;
    if (a.texte.find("$(") != std::string::npos || a.texte.find('`') != std::string::npos) return true;
    // ENV=/dev/stdin sh -ic : runs what the input holds, as sh -s does.
    const auto lue = affectation_lue(a);
    return lue && parmi(nom, {"ENV", "BASH_ENV"}) && lit_un_descripteur(lue->second);
  }
  if (!variable_commande(nom)) return false;
  if (!a.litteral()) return true;
  std::string_view valeur = std::string_view(a.texte).substr(a.texte.find('=') + 1);
  while (!valeur.empty() && (valeur[0] == '|' || valeur[0] == '-')) valeur.remove_prefix(1);  // LESSOPEN="|cmd %s"
  return commande_dangereuse(valeur, profondeur + 1);
}

// ---- Danger ----

bool dangereux(MotsShell mots, unsigned profondeur);

// The environment the command being judged gets from the line: what
// earlier commands exported or assigned, its own leading assignments and
// those a wrapper hands on (env NAME=value). Programs read options from it
// (TAR_OPTIONS, ZIPOPT…), and git settings (GIT_CONFIG_KEY_n). One chain
// per thread; a nested line sees the outer one's, as a child shell does.
struct Environnement {
  Variables variables;
  bool git_elague = false;  // an earlier git config made fetch prune
  // Names exported on the line, with every value the line may give them
  // however it does (a loop, read, ${X:=v}, an assignment before or after
  // the export): an unknown word where it is not followed.
  std::unordered_map<std::string, std::vector<MotShell>> exportees;
  const Environnement* parent = nullptr;
};
thread_local const Environnement* environnement_courant = nullptr;

// While one lives, `environnement_courant` is it.
struct DansEnvironnement {
  Environnement e;
  explicit DansEnvironnement(Environnement x) : e(std::move(x)) {
    e.parent = environnement_courant;
    environnement_courant = &e;
  }
  ~DansEnvironnement() { environnement_courant = e.parent; }
  DansEnvironnement(const DansEnvironnement&) = delete;
  DansEnvironnement& operator=(const DansEnvironnement&) = delete;
};

bool environnement_herite() {
  for (const Environnement* e = environnement_courant; e; e = e->parent)
    if (!e->variables.empty() || e->git_elague || !e->exportees.empty()) return true;
  return false;
}

const MotShell* variable_environnement(std::string_view nom) {
  for (const Environnement* e = environnement_courant; e; e = e->parent)
    if (const MotShell* v = valeur_de(e->variables, nom)) return v;
  return nullptr;
}

// Every value the program may find in `nom`: the last one the line gave
// it outright, and each one an export of it may carry.
std::vector<MotShell> valeurs_environnement(std::string_view nom) {
  std::vector<MotShell> valeurs;
  if (const MotShell* v = variable_environnement(nom)) valeurs.push_back(*v);
  for (const Environnement* e = environnement_courant; e; e = e->parent)
    if (const auto x = e->exportees.find(std::string(nom)); x != e->exportees.end())
      valeurs.insert(valeurs.end(), x->second.begin(), x->second.end());
  return valeurs;
}

// The variables whose value a program reads as options or runs as a
// command (variables_options, RSYNC_RSH); with those of variable_commande
// and variable_expansee, what an export can make dangerous.
constexpr std::string_view kVariablesLues[] = {"TAR_OPTIONS", "ZIPOPT", "GZIP",       "BZIP2",
                                              "BZIP",        "XZ_DEFAULTS", "XZ_OPT", "RSYNC_RSH"};

// An exported name's values on `ligne`, as words; an unknown one where
// the line sets it in a way not followed. Nothing when the line does not
// set it: it keeps what it holds outside the line.
std::vector<MotShell> valeurs_exportees(std::string_view ligne, const std::string& nom) {
  std::vector<MotShell> mots;
  const ValeursPosees v = valeurs_posees(ligne, nom);
  if (!v.posee) return mots;
  if (!v.valeurs) {
    MotShell inconnu;
    inconnu.texte = "$" + nom;
    inconnu.expansion = inconnu.non_citee = true;
    mots.push_back(std::move(inconnu));
    return mots;
  }
  for (const std::string& x : *v.valeurs) mots.push_back(mot_litteral(x));
  return mots;
}

// NAME=value words as the values they give.
Variables variables_de(std::span<const MotShell> affectations) {
  Variables v;
  for (const auto& a : affectations) {
    const auto egal = a.texte.find('=');
    if (egal == std::string::npos) continue;
    MotShell valeur = a;
    valeur.texte.erase(0, egal + 1);
    v.emplace_back(std::string(nom_affecte(a.texte)), std::move(valeur));
  }
  return v;
}

bool interieurs_dangereux(const Deballage& d, unsigned profondeur) {
  for (const auto& a : d.affectations)
    if (affectation_dangereuse(a, profondeur)) return true;
  std::optional<DansEnvironnement> env;
  if (!d.affectations.empty()) env.emplace(Environnement{variables_de(d.affectations)});
  for (const auto& in : d.interieurs) switch (in.sorte) {
      case Interieur::Sorte::inconnu:
        return true;
      case Interieur::Sorte::commande:
        if (dangereux(in.mots(), profondeur + 1)) return true;
        break;
      case Interieur::Sorte::ligne:
        if (commande_dangereuse(in.ligne, profondeur + 1)) return true;
        break;
      case Interieur::Sorte::powershell:
        // Also a line for the other readings: what they find counts too.
        if (commande_dangereuse(in.ligne, profondeur + 1) || dangereuse_powershell(in.ligne, profondeur + 1))
          return true;
        break;
    }
  return false;
}

// The environment or an earlier git config of the line makes fetch prune:
// GIT_CONFIG_KEY_n naming fetch.prune, whatever GIT_CONFIG_VALUE_n holds.
bool environnement_elague() {
  for (const Environnement* e = environnement_courant; e; e = e->parent) {
    if (e->git_elague) return true;
    for (const auto& [nom, valeur] : e->variables)
      if (commence(nom, "GIT_CONFIG_KEY_") && (!valeur.litteral() || reglage_elague(valeur.texte, nullptr)))
        return true;
    for (const auto& [nom, valeurs] : e->exportees)
      if (commence(nom, "GIT_CONFIG_KEY_"))
        for (const MotShell& v : valeurs)
          if (!v.litteral() || reglage_elague(v.texte, nullptr)) return true;
  }
  return false;
}

bool git_dangereux(MotsShell a, unsigned profondeur) {
  const Git g = lire_git(a);
  Deballage d;
  d.interieurs = g.lances;
  if (interieurs_dangereux(d, profondeur)) return true;
  const Mots arguments = g.arguments;
  if (g.sous == "push" || g.sous == "clean")
    if (arg_force(arguments) || un_abrege(g.arguments, "--force")) return true;
  if (g.sous == "reset" && (arg_hard(arguments) || un_abrege(g.arguments, "--hard"))) return true;
  if ((g.sous == "fetch" || g.sous == "pull") && (g.elague || environnement_elague())) {
    // Pruning set by a setting: judged as if --prune were given.
    std::vector<MotShell> avec{mot_litteral("--prune")};
    avec.insert(avec.end(), g.mots.begin(), g.mots.end());
    return git_destructeur(g.sous, avec);
  }
  return git_destructeur(g.sous, g.mots);
}

// A git config command (git's words after the program name) that makes
// later fetches prune.
bool git_config_elague(const Git& g) {
  if (g.sous != "config") return false;
  const ReglagesGit r = reglages_config_git(g.mots);
  return std::any_of(r.reglages.begin(), r.reglages.end(),
                     [](const auto& kv) { return reglage_elague(kv.first.texte, &kv.second); });
}

// A git diff, diff-files, diff-index or diff-tree with -R: the patch that
// undoes the changes it shows.
bool git_diff_inverse(const Git& g) {
  if (!parmi(g.sous, {"diff", "diff-files", "diff-index", "diff-tree"})) return false;
  for (const auto& m : g.mots) {
    if (!m.litteral()) {
      if (pourrait_etre_option(m)) return true;
      continue;
    }
    const std::string_view t = m.texte;
    if (t == "--") break;
    if (t.size() < 2 || t[0] != '-' || t[1] == '-') continue;
    // A run of letters up to one whose value is the rest (-U3, -M50%, -Sx).
    for (char c : t.substr(1)) {
      if (c == 'R') return true;
      if (std::string_view("UMBCSGOlX").find(c) != std::string_view::npos) break;
    }
  }
  return false;
}

// git apply or patch that writes the patch into the files: not a check or
// a summary (git apply --check, --stat; patch --dry-run). `g`: the words
// read as git's when the program is git.
bool applique_un_patch(std::string_view nom, MotsShell mots, const Git* g) {
  if (g) {
    if (g->sous != "apply") return false;
    std::vector<std::string> options;
    for (const auto& m : g->mots) {
      if (m.litteral() && m.texte == "--") break;
      if (m.litteral()) options.push_back(m.texte);
    }
    const auto un = [&](std::string_view o) { return un_abrege(options, o); };
    const bool resume = un("--stat") || un("--numstat") || un("--summary");
    return !(un("--check") || (resume && !un("--apply")));
  }
  if (nom != "patch") return false;
  for (const auto& m : mots.subspan(1))
    if (m.litteral() && longue_abregee(m.texte, "--dry-run")) return false;
  return true;
}

bool find_dangereux(MotsShell a, unsigned profondeur) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    const MotShell& m = a[k];
    if (!m.litteral()) {
      if (pourrait_etre_option(m)) return true;
      continue;
    }
    const std::string t = minuscules(m.texte);
    if (t == "-delete") return true;
    if (!est_exec_find(t)) continue;
    // Every -exec runs its own command, up to ";" or "+".
    std::size_t fin = k + 1;
    while (fin < a.size() && !(a[fin].litteral() && (a[fin].texte == ";" || a[fin].texte == "+"))) ++fin;
    MarcheArbre marche;
    if (dangereux(a.subspan(k + 1, fin - k - 1), profondeur + 1)) return true;
    k = fin;
  }
  return false;
}

bool options_environnement_dangereuses(std::string_view nom, MotsShell mots, unsigned profondeur);
bool classe_dangereux(std::string_view nom, MotsShell mots, unsigned profondeur);

bool dangereux(MotsShell mots, unsigned profondeur) {
  if (mots.empty()) return false;
  if (profondeur >= kProfondeurMax) return true;  // nested past what is looked at
  if (!mots[0].litteral()) {
    // A program the line names through a variable it sets: each value.
    if (const auto r = pour_chaque_commande_du_programme(
            mots, [&](MotsShell commande) { return dangereux(commande, profondeur); }))
      return *r;
    return true;  // the program is only known once expanded
  }
  const std::string nom = nom_programme(mots[0].texte);
  const MotsShell a = mots.subspan(1);
  // git's own programs (git-reset, /usr/lib/git-core/git-clean) are git.
  if (const auto sous = sous_commande_du_programme(nom)) {
    std::vector<MotShell> g{mot_litteral(*sous)};
    g.insert(g.end(), a.begin(), a.end());
    return git_dangereux(g, profondeur);
  }
  if (special(nom) == Special::aucun && !programme_classe(nom)) return false;  // most commands
  const Deballage d = deballer(nom, a);
  if (d.enveloppe) {
    // xargs and parallel run their command on every name their input
    // lists: a walk, as find -exec is.
    std::optional<MarcheArbre> marche;
    if (nom == "xargs" || nom == "parallel") marche.emplace();
    return interieurs_dangereux(d, profondeur);
  }
  if (parmi(nom, {"export", "declare", "typeset", "local", "readonly"})) {
    for (const auto& m : a)
      if (affectation_dangereuse(m, profondeur)) return true;
    return false;
  }
  if (nom == "git") return git_dangereux(a, profondeur);
  if (nom == "find") return find_dangereux(a, profondeur);
  if (nom == "rg") {
    // --pre runs a program on every file searched.
    for (const auto& m : a)
      if (!m.litteral() ? pourrait_etre_option(m) : (m.texte == "--pre" || commence(m.texte, "--pre=")))
        return true;
    return false;
  }
  if (!programme_classe(nom)) return false;  // the plain rules call every other program harmless
  if (options_environnement_dangereuses(nom, mots, profondeur)) return true;
  return classe_dangereux(nom, mots, profondeur);
}

// ---- Options taken from the environment ----

// The variables whose words a program reads before its own arguments, as
// if they came first on its command line. gzip is not among them: it
// refuses every option there that changes what it removes, and zstd takes
// only a level from ZSTD_CLEVEL.
std::vector<std::string_view> variables_options(std::string_view nom) {
  if (nom == "tar") return {"TAR_OPTIONS"};
  if (nom == "zip") return {"ZIPOPT"};
  if (nom == "pigz" || nom == "unpigz") return {"GZIP"};
  if (nom == "bzip2" || nom == "bunzip2") return {"BZIP2", "BZIP"};
  if (parmi(nom, {"xz", "unxz", "lzma", "unlzma"})) return {"XZ_DEFAULTS", "XZ_OPT"};
  return {};
}

// Blank-separated words of a value; a value known only once expanded is
// kept as one word, which could be any option.
void ajouter_mots_valeur(const MotShell& valeur, std::vector<MotShell>& mots) {
  if (!valeur.litteral()) return mots.push_back(valeur);
  std::size_t debut = 0;
  const std::string& t = valeur.texte;
  while (debut < t.size()) {
    static constexpr Octets kBlancs{" \t\n"};
    const auto fin = std::min(premier_parmi(t, kBlancs, debut), t.size());
    if (fin > debut) mots.push_back(mot_litteral(std::string_view(t).substr(debut, fin - debut)));
    debut = fin + 1;
  }
}

// The program judged again with the options its environment gives it, for
// each value it may hold; rsync runs RSYNC_RSH as the remote shell, a
// command line.
bool options_environnement_dangereuses(std::string_view nom, MotsShell mots, unsigned profondeur) {
  if (!environnement_courant) return false;
  if (nom == "rsync")
    for (const MotShell& v : valeurs_environnement("RSYNC_RSH"))
      if (!v.litteral() || commande_dangereuse(v.texte, profondeur + 1)) return true;
  const auto variables = variables_options(nom);
  if (variables.empty()) return false;
  std::vector<std::vector<MotShell>> valeurs;
  std::size_t choix = 1;
  for (const auto variable : variables) {
    auto v = valeurs_environnement(variable);
    if (v.empty()) continue;
    choix *= v.size();
    valeurs.push_back(std::move(v));
  }
  if (valeurs.empty()) return false;
  // Past this many choices, one the line cannot show is as good as any.
  constexpr std::size_t kChoixMax = 256;
  if (choix > kChoixMax) return true;
  for (std::size_t c = 0; c < choix; ++c) {
    std::vector<MotShell> avec{mots[0]};
    std::size_t rang = c;
    for (const auto& v : valeurs) {
      ajouter_mots_valeur(v[rang % v.size()], avec);
      rang /= v.size();
    }
    if (avec.size() == 1) continue;
    avec.insert(avec.end(), mots.begin() + 1, mots.end());
    if (classe_dangereux(nom, avec, profondeur)) return true;
  }
  return false;
}

// A program of the plain rules, by the words it is given.
bool classe_dangereux(std::string_view nom, MotsShell mots, unsigned profondeur) {
  const MotsShell a = mots.subspan(1);
  // A word expanded later could be the option that makes it dangerous
  // (none makes unlink, mv or tee so). The options of archivers are long
  // or rare: only a word that starts with the expansion could be one (not
  // backup-$(date).tar, nor the names xargs adds).
  for (std::size_t k = 0; k < a.size() && !detruit_en_marche_seulement(nom); ++k) {
    if (a[k].litteral() || !pourrait_etre_option(a[k])) {
      if (nom == "dd" && k == 0 && !a[k].litteral()) return true;
      continue;
    }
    if (!archiveur(nom) || !a[k].expansion) return true;
    if (commence(a[k].texte, "$") || commence(a[k].texte, "`")) return true;
  }
  std::vector<std::string> textes;
  for (const auto& m : mots) textes.push_back(m.texte);
  // rm --rec: the programs take a prefix of --recursive for the whole.
  if (parmi(nom, {"rm", "chmod", "chown", "chgrp"}))
    for (const auto& m : a)
      if (longue_abregee(minuscules(m.texte), "--recursive")) return true;
  return classer_commande(textes, profondeur);
}

bool programme_juge_par_ses_mots(std::string_view mot) {
  const std::string nom = nom_programme(mot);
  return special(nom) != Special::aucun || programme_classe(nom) || sous_commande_du_programme(nom).has_value();
}

bool dangereuse_mots_programme(std::span<const std::string> mots, unsigned profondeur) {
  // Most programs are harmless by name alone: their words, which a long
  // line has by the hundred thousand, are then not made into shell words.
  if (mots.empty()) return false;
  if (profondeur >= kProfondeurMax) return true;
  if (!programme_juge_par_ses_mots(mots[0])) return false;
  std::vector<MotShell> m;
  m.reserve(mots.size());
  for (const auto& t : mots) m.push_back(mot_litteral(t));
  return dangereux(m, profondeur);
}

bool lit_une_variable(const MotShell& m, const std::vector<std::string>& noms) {
  for (const auto& nom : morceaux(m, {}).noms)
    if (std::find(noms.begin(), noms.end(), nom) != noms.end()) return true;
  return false;
}

namespace {

// What a command leaves to the rules that join the line's commands, seen
// through its wrappers as the rules of one command see it: the diff in
// `nice git diff -R`, the apply in `sh -c 'git apply'`, the export in
// `command export`. Exports only count where the shell keeps them: behind
// the builtins that run a command in this shell (command, builtin, eval),
// not behind a program (env export runs a program named export).
struct Traces {
  bool diff_inverse = false;
  bool patch_applique = false;
  bool git_elague = false;  // a git config that makes fetch prune
  Variables variables;      // exported or assigned in this shell
  std::vector<std::string> exportees;  // names exported in this shell, whatever their value
  bool tout_exporte = false;           // set -a: every name assigned is exported
  // Asked for: the variables assigned a name of standard input, and
  // whether a shell or '.' reached reads its script from one of them.
  const std::vector<std::string>* entrees = nullptr;
  bool script_par_entree = false;
};

void relever(MotsShell mots, unsigned profondeur, bool meme_shell, Traces& t);

void relever_ligne(std::string_view ligne, unsigned profondeur, bool meme_shell, Traces& t) {
  const auto lue = analyse_de(ligne);
  for (const auto& c : lue->commandes) {
    if (meme_shell && c.mots.empty())
      for (auto& v : variables_de(c.affectations)) t.variables.push_back(std::move(v));
    relever(c.mots, profondeur + c.imbrication, meme_shell, t);
  }
}

void relever(MotsShell mots, unsigned profondeur, bool meme_shell, Traces& t) {
  // Past the bound the danger judgement has already called the line so.
  if (mots.empty() || profondeur >= kProfondeurMax) return;
  if (!mots[0].litteral()) {
    // A program word the line gives a value: each command it makes, as sh
    // runs it ($g diff -R with g=git). One not followed is asked already.
    if (const auto commandes = commandes_du_programme(mots))
      for (const auto& c : *commandes) relever(c, profondeur, meme_shell, t);
    return;
  }
  const std::string nom = nom_programme(mots[0].texte);
  if (t.entrees && (special(nom) == Special::shell || nom == "." || nom == "source"))
    for (const auto& m : mots.subspan(1))
      t.script_par_entree = t.script_par_entree || lit_une_variable(m, *t.entrees);
  if (meme_shell && parmi(nom, {"export", "declare", "typeset"})) {
    for (auto& v : variables_de(mots.subspan(1))) t.variables.push_back(std::move(v));
    // The names it exports, with a value or not (export X; declare -x X).
    bool exporte = nom == "export";
    for (const auto& m : mots.subspan(1))
      if (m.litteral() && commence(m.texte, "-") && m.texte.find('x') != std::string::npos) exporte = true;
    if (exporte)
      for (const auto& m : mots.subspan(1))
        if (m.litteral() && !commence(m.texte, "-"))
          if (const std::string_view n = nom_affecte(m.texte); nom_variable_shell(n)) t.exportees.emplace_back(n);
    return;
  }
  // set -a, set -o allexport: every name assigned from then on.
  if (meme_shell && nom == "set")
    for (std::size_t k = 1; k < mots.size(); ++k) {
      const MotShell& m = mots[k];
      if (!m.litteral()) {
        t.tout_exporte = true;
        continue;
      }
      if (m.texte.size() >= 2 && m.texte[0] == '-' && m.texte[1] != '-' && m.texte.find('a') != std::string::npos)
        t.tout_exporte = true;
      if (m.texte == "-o" && k + 1 < mots.size() && (!mots[k + 1].litteral() || mots[k + 1].texte == "allexport"))
        t.tout_exporte = true;
    }
  // git's own programs (git-diff, /usr/lib/git-core/git-apply) are git.
  std::vector<MotShell> sous_git;
  if (const auto sous = sous_commande_du_programme(nom)) {
    sous_git.push_back(mot_litteral(*sous));
    sous_git.insert(sous_git.end(), mots.begin() + 1, mots.end());
  }
  if (nom == "git" || !sous_git.empty()) {
    const Git g = lire_git(sous_git.empty() ? mots.subspan(1) : MotsShell(sous_git));
    t.diff_inverse = t.diff_inverse || git_diff_inverse(g);
    t.patch_applique = t.patch_applique || applique_un_patch("git", mots, &g);
    t.git_elague = t.git_elague || git_config_elague(g);
    for (const auto& in : g.lances)
      if (in.sorte == Interieur::Sorte::commande) relever(in.mots(), profondeur + 1, false, t);
      else if (in.sorte != Interieur::Sorte::inconnu) relever_ligne(in.ligne, profondeur + 1, false, t);
    return;
  }
  if (nom == "patch") {
    t.patch_applique = t.patch_applique || applique_un_patch(nom, mots, nullptr);
    return;
  }
  // find runs the command of each -exec, -execdir, -ok or -okdir (up to its
  // ";" or "+") on what it finds: git diff -R > p; find . -name p -exec
  // git apply {} + applies it.
  if (nom == "find") {
    const MotsShell a = mots.subspan(1);
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (!a[k].litteral() || !est_exec_find(minuscules(a[k].texte))) continue;
      std::size_t fin = k + 1;
      while (fin < a.size() && !(a[fin].litteral() && (a[fin].texte == ";" || a[fin].texte == "+"))) ++fin;
      relever(a.subspan(k + 1, fin - k - 1), profondeur + 1, false, t);
      k = fin;
    }
    return;
  }
  const Deballage d = deballer(nom, mots.subspan(1));
  if (!d.enveloppe) return;
  const bool garde = meme_shell && parmi(nom, {"command", "builtin", "eval"});
  for (const auto& in : d.interieurs) switch (in.sorte) {
      case Interieur::Sorte::inconnu:
        break;  // the danger judgement asks such a line already
      case Interieur::Sorte::commande:
        relever(in.mots(), profondeur + 1, garde, t);
        break;
      case Interieur::Sorte::ligne:
      case Interieur::Sorte::powershell:  // also a line for the other readings
        relever_ligne(in.ligne, profondeur + 1, garde, t);
        break;
    }
}

}  // namespace

// f=/dev/stdin; sh $f: a shell or '.' whose script is a variable assigned
// a name of standard input on the line, behind wrappers too.
bool script_par_variable(const AnalyseShell& analyse, unsigned profondeur) {
  std::vector<std::string> noms;
  for (const auto& c : analyse.commandes)
    for (const auto& a : c.affectations)
      if (auto lue = affectation_lue(a); lue && lit_un_descripteur(lue->second)) noms.push_back(lue->first);
  if (noms.empty()) return false;
  for (const auto& c : analyse.commandes) {
    Traces t;
    t.entrees = &noms;
    relever(c.mots, profondeur + c.imbrication, true, t);
    if (t.script_par_entree) return true;
  }
  return false;
}

// The variables a read on the line sets, and those assigned from them: a
// loop fed by read hands them one name after another, as xargs does. The
// reader gives no loops, so a command that uses one is judged as run by a
// walk wherever it sits (read f <liste; gzip "$f" too).
std::vector<std::string> variables_lues(const AnalyseShell& analyse) {
  std::vector<std::string> noms;
  auto lecture = [&](MotsShell mots) {
    while (!mots.empty() && mots[0].litteral() && parmi(nom_programme(mots[0].texte), {"command", "builtin"}))
      mots = mots.subspan(1);
    if (mots.empty() || !mots[0].litteral() || nom_programme(mots[0].texte) != "read") return;
    noms.emplace_back("REPLY");  // read without a name
    for (const auto& m : mots.subspan(1))
      if (m.litteral() && nom_variable_shell(m.texte)) noms.push_back(m.texte);  // -p's prompt too: no harm
  };
  for (const auto& c : analyse.commandes) {
    // A read named by a variable the line sets too (r=read; $r f).
    const auto formes = formes_du_programme(c.mots);
    if (formes && formes->empty()) lecture(c.mots);
    if (formes)
      for (const auto& f : *formes) lecture(f);
  }
  for (bool ajout = !noms.empty(); ajout;) {
    ajout = false;
    for (const auto& c : analyse.commandes)
      for (const auto& a : c.affectations)
        if (auto lue = affectation_lue(a);
            lue && std::find(noms.begin(), noms.end(), lue->first) == noms.end() && lit_une_variable(a, noms)) {
          noms.push_back(lue->first);
          ajout = true;
        }
  }
  return noms;
}

namespace {

// powershell or pwsh with nothing to run of its own, run by these words
// itself or behind wrappers that hand it their input (timeout, env, nice,
// sudo…). xargs and parallel make their input its arguments instead.
bool powershell_lit_l_entree(MotsShell mots, unsigned profondeur) {
  if (mots.empty() || profondeur >= kProfondeurMax) return false;
  if (!mots[0].litteral()) {
    // Named by a variable the line sets: each program it stands for. One
    // not followed is asked already.
    const auto commandes = commandes_du_programme(mots);
    return commandes && std::any_of(commandes->begin(), commandes->end(),
                                    [&](const auto& c) { return powershell_lit_l_entree(c, profondeur); });
  }
  const std::string nom = nom_programme(mots[0].texte);
  if (nom == "powershell" || nom == "pwsh") {
    std::vector<std::string> arguments;
    for (std::size_t k = 1; k < mots.size(); ++k) arguments.push_back(mots[k].texte);
    return powershell_lit_son_entree(arguments);
  }
  if (nom == "xargs" || nom == "parallel" || special(nom) == Special::aucun) return false;
  const Deballage d = deballer(nom, mots.subspan(1));
  return d.enveloppe && std::any_of(d.interieurs.begin(), d.interieurs.end(), [&](const Interieur& i) {
           return i.sorte == Interieur::Sorte::commande && powershell_lit_l_entree(i.mots(), profondeur + 1);
         });
}

// Fed by a pipe or by a redirection of its input, such a powershell runs
// what it reads, which the line does not show as code (sh reading its
// input is judged so too).
bool powershell_sur_son_entree(const CommandeShell& c) {
  const bool entree = c.alimentee || std::any_of(c.redirections.begin(), c.redirections.end(),
                                                 [](const RedirectionShell& r) { return commence(r.operateur, "<"); });
  return entree && powershell_lit_l_entree(c.mots, 0);
}

}  // namespace

bool dangereuse_shell(std::string_view ligne, unsigned profondeur) {
  const auto lue = analyse_de(ligne);
  const AnalyseShell& analyse = *lue;
  if (analyse.incertain || script_par_variable(analyse, profondeur)) return true;
  const auto lues = variables_lues(analyse);
  // What the line's earlier commands leave to the later ones' environment:
  // exports and plain assignments (a name already exported takes the new
  // value), and git settings written by git config.
  DansEnvironnement ligne_env(Environnement{});
  Environnement& env = ligne_env.e;
  bool diff_inverse = false, patch_applique = false;
  // An exported name takes every value the line gives it (a loop, read,
  // ${X:=v}…), each judged as an assignment of it is (GIT_EDITOR='rm -rf
  // v' runs that line); one the environment holds already is exported.
  // True: one of them makes the line dangerous.
  auto exporter = [&](const std::string& nom) {
    if (env.exportees.contains(nom)) return false;
    auto valeurs = valeurs_exportees(ligne, nom);
    for (const MotShell& v : valeurs) {
      MotShell affectation = v;
      affectation.texte.insert(0, nom + "=");
      if (affectation_dangereuse(affectation, profondeur)) return true;
    }
    env.exportees.emplace(nom, std::move(valeurs));
    return false;
  };
  // Every name an export can make dangerous; `present`: only those the
  // environment holds already.
  auto exporter_tous = [&](bool present) {
    for (const auto noms : {std::span<const std::string_view>(kVariablesLues), variables_commande(),
                            variables_expansees()})
      for (const std::string_view n : noms) {
        const std::string nom(n);
        if ((!present || std::getenv(nom.c_str())) && exporter(nom)) return true;
      }
    return false;
  };
  if (exporter_tous(true)) return true;
  for (const auto& c : analyse.commandes) {
    const unsigned p = profondeur + c.imbrication;
    for (const auto& a : c.affectations)
      if (affectation_dangereuse(a, p)) return true;
    std::optional<MarcheArbre> marche;
    if (!lues.empty() && std::any_of(c.mots.begin(), c.mots.end(),
                                     [&](const MotShell& m) { return lit_une_variable(m, lues); }))
      marche.emplace();
    {
      std::optional<DansEnvironnement> propre;
      if (!c.mots.empty() && !c.affectations.empty()) propre.emplace(Environnement{variables_de(c.affectations)});
      if (powershell_sur_son_entree(c) || dangereux(c.mots, p)) return true;
    }
    if (c.mots.empty())
      for (auto& v : variables_de(c.affectations)) env.variables.push_back(std::move(v));
    Traces t;
    relever(c.mots, p, true, t);
    for (auto& v : t.variables) env.variables.push_back(std::move(v));
    for (const std::string& nom : t.exportees)
      if (exporter(nom)) return true;
    if (t.tout_exporte && exporter_tous(false)) return true;
    env.git_elague = env.git_elague || t.git_elague;
    // A reversed diff applied anywhere on the line undoes the changes it
    // shows, as git checkout -- . does: git diff -R | git apply,
    // git diff -R > p; git apply p.
    diff_inverse = diff_inverse || t.diff_inverse;
    patch_applique = patch_applique || t.patch_applique;
    if (diff_inverse && patch_applique) return true;
  }
  return false;
}
