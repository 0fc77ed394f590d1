// Secrets: some command reads or writes a path that is, or could be,
// secret-bearing: the rules of each program, on the words a command has
// where the line runs.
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
#include "classement/noms_ouverts.hpp"
#include "classement/lieux.hpp"
#include "classement/noms_resolus.hpp"
#include "classement/selecteurs_git.hpp"

// Programs that take names without reading what the files hold, or that
// the danger rules judge (rm, chmod…).
bool noms_seulement(std::string_view nom) {
  return parmi(nom, {"ls", "stat", "du", "wc", "file", "test", "[", "echo", "printf", "basename", "dirname",
                     "realpath", "readlink", "which", "mkdir", "rm", "rmdir", "cd", "true", "false", "pwd", "kill",
                     "unset", "export", "local", "readonly", "declare", "typeset", "shred", "trap"});
}

// The same, for a program word as the shell reading finds it: coreutils'
// dir and vdir list names as ls does. dir.exe is neither them nor cmd's
// dir, and on Windows a program's own words name no such program.
bool programme_noms_seulement(std::string_view mot, const Liens& liens) {
  const std::string nom = nom_programme(mot);
  if (nom == "dir" || nom == "vdir") return liens.jokers == Jokers::sh && !minuscules(mot).ends_with(".exe");
  return noms_seulement(nom);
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
  std::unique_ptr<LieuxLigne> lieux;
  std::size_t commande;
  std::unordered_map<std::string, std::optional<std::vector<std::string>>> valeurs;
  TexteJuge(Liens& l, std::string_view texte, const AnalyseShell& lue)
      : liens(l),
        ligne(l.ligne),
        analyse(l.analyse),
        index(std::move(l.index)),
        lieux(std::move(l.lieux)),
        commande(l.commande),
        valeurs(std::move(l.valeurs)) {
    l.ligne = texte;
    l.analyse = &lue;
    l.commande = kAucun;
    l.valeurs.clear();
  }
  ~TexteJuge() {
    liens.ligne = ligne;
    liens.analyse = analyse;
    liens.index = std::move(index);
    liens.lieux = std::move(lieux);
    liens.commande = commande;
    liens.valeurs = std::move(valeurs);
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
  if (!(mots[0].litteral() && programme_noms_seulement(mots[0].texte, liens)))
    if (const auto r = pour_chaque_commande_resolue(
            mots, liens, [&](MotsShell commande) { return secrets_mots_ecrits(commande, profondeur, liens); }))
      return *r;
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
  const DansDossierDuProgramme la(nom, a, liens);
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
    // A pathspec git expands itself ('*.key', quoted or matching nothing
    // for the shell) by what it names on disk.
    return interieurs_secrets(d, profondeur, liens) || un_operande() || pathspecs_nomment_un_secret(a, g, liens);
  }
  Deballage d = deballer(nom, a);
  for (const auto& affectation : d.affectations) {
    if (affectation_secrets(affectation, profondeur, liens)) return true;
    noter_affectation(affectation, liens);
  }
  if (d.enveloppe) return interieurs_secrets(d, profondeur, liens);
  if (nom == "find") return find_secrets(a, profondeur, liens);
  const auto groupe = groupe_secret(nom);
  if (!groupe) return !programme_noms_seulement(mots[0].texte, liens) && un_operande();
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
    auto tee = [&](MotsShell mots) {
      if (!mots.empty() && mots[0].litteral() && nom_programme(mots[0].texte) == "tee")
        for (const auto& m : mots.subspan(1))
          if (m.litteral() && !commence(m.texte, "-")) liens.ecrits.emplace(dernier_composant(m.texte));
    };
    tee(c.mots);
    // tee named by a variable the line sets too.
    if (const auto formes = formes_du_programme(c.mots))
      for (const auto& f : *formes) tee(f);
  }
}

// A glob of the line that matches, where the line runs, a name the rules
// take for a secret's: only looked at, not yet handed on to a command.
bool glob_nomme_un_secret(const MotShell& m, Liens& liens) {
  if (!m.glob || m.expansion) return false;
  const auto mots = mots_du_glob(m.motif, liens, true);
  // One the line cannot pay for names whatever its pattern could.
  if (!mots) return glob_non_suivi(m, liens) && operande_litteral_sensible(m, liens);
  return std::any_of(mots->begin(), mots->end(), [&](const MotShell& x) { return sensible(x, liens); });
}

// Some glob of the line's commands or loops matches, where the line runs,
// a name the rules take for a secret's.
bool globs_nomment_un_secret(const AnalyseShell& analyse, Liens& liens) {
  if (!disque_ouvert() || !liens.jokers) return false;
  // Each pattern once: a line that repeats a glob names what it names the
  // first time, and its matches are paid for each time they are judged.
  std::unordered_set<std::string_view> vus;
  auto nomme = [&](const MotShell& m) {
    if (!m.glob || m.expansion || !vus.insert(static_cast<std::string_view>(m.motif)).second) return false;
    return glob_nomme_un_secret(m, liens);
  };
  for (const auto& c : analyse.commandes)
    if (std::any_of(c.mots.begin(), c.mots.end(), nomme)) return true;
  for (const auto& b : analyse.boucles)
    if (std::any_of(b.mots.begin(), b.mots.end(), nomme)) return true;
  return false;
}

// A loop whose glob matches a secret where the line runs gives its
// variable a secret's name, and so does an assignment that reads one
// (fs="$fs $f"): for the words whose values are not followed, where the
// variable is set in a way this reading does not keep (echo fs= beside
// it reads, to the text scan, like another assignment).
void noter_boucles_sur_disque(const AnalyseShell& analyse, Liens& liens) {
  if (!disque_ouvert() || !liens.jokers || &analyse != liens.analyse) return;
  auto secret = [&](std::string_view nom) {
    return std::find(liens.noms_secrets.begin(), liens.noms_secrets.end(), nom) != liens.noms_secrets.end();
  };
  bool ajoute = false;
  for (const auto& b : analyse.boucles) {
    if (secret(b.nom)) continue;
    if (std::any_of(b.mots.begin(), b.mots.end(), [&](const MotShell& m) { return glob_nomme_un_secret(m, liens); })) {
      liens.noms_secrets.push_back(b.nom);
      ajoute = true;
    }
  }
  // What reads such a variable, through a few assignments at most.
  for (int tour = 0; ajoute && tour < 4; ++tour) {
    ajoute = false;
    for (const auto& [nom, valeur] : liens.variables)
      if (!secret(nom) && valeur.expansion && operande_sensible(valeur, liens)) {
        liens.noms_secrets.push_back(nom);
        ajoute = true;
      }
  }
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
    // As sh runs it: behind a program word the line gives a value too
    // (c=command; $c export HOME=…).
    auto declaration = [&](MotsShell commande) {
      const MotsShell mots = sans_command(commande);
      if (!mots.empty() && mots[0].litteral() &&
          parmi(mots[0].texte, {"export", "local", "readonly", "declare", "typeset"}))
        for (const auto& m : mots.subspan(1)) {
          if (affectation_secrets(m, p, liens)) return true;
          noter_affectation(m, liens);
        }
      return false;
    };
    const auto formes = formes_du_programme(c.mots);
    if (!formes || formes->empty()) {
      if (declaration(c.mots)) return true;
      continue;
    }
    for (const auto& f : *formes)
      if (declaration(f)) return true;
  }
  // The variables a read sets hold the words of the here-documents the line
  // shows, where they are not followed (an unquoted body's expansions).
  bool corps_secret = false;
  for (const CorpsHereDoc& h : analyse.heredocs)
    pour_chaque_jeton(h.texte, [&](std::string_view j) { corps_secret = corps_secret || jeton_sensible(j, liens); });
  if (corps_secret)
    for (const auto& c : analyse.commandes) {
      auto lecture = [&](MotsShell commande) {
        const MotsShell mots = sans_command(commande);
        if (mots.empty() || !mots[0].litteral() || mots[0].texte != "read") return;
        for (const auto& m : mots.subspan(1))
          if (m.litteral() && nom_variable_shell(m.texte)) liens.noms_secrets.push_back(m.texte);
      };
      // A read named by a variable too (one not followed is asked already).
      const auto formes = formes_du_programme(c.mots);
      if (formes && formes->empty()) lecture(c.mots);
      if (formes)
        for (const auto& f : *formes) lecture(f);
    }
  noter_dossiers(analyse, liens);
  noter_boucles_sur_disque(analyse, liens);
  // A glob of the line that matches a secret on disk names one, for the
  // programs that read names the line shows (echo s* | xargs cat).
  if (!liens.ligne_nomme_secret && &analyse == liens.analyse && globs_nomment_un_secret(analyse, liens)) {
    liens.ligne_nomme_secret = true;
    noter_ecrits(analyse, liens);
  }
  // What cannot be followed is left to the danger test, which says so.
  const bool lue = &analyse == liens.analyse;
  for (std::size_t k = 0; k < analyse.commandes.size(); ++k) {
    const CommandeShell& c = analyse.commandes[k];
    std::optional<DansCommande> ici;
    if (lue) ici.emplace(liens, k);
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
