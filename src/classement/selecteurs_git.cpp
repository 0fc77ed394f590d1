// git's pathspecs, read and judged where the line runs.
#include "classement/selecteurs_git.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "classement/chemins_sensibles.hpp"
#include "classement/comparaisons.hpp"

namespace fs = std::filesystem;

namespace {

// How a subcommand's words are laid out: which options take the next word
// as their value (a short letter also takes the rest of its word; a long
// option by a prefix too, as git's parser takes it), and which operands
// are not pathspecs. An option value read as a pathspec would only ask
// more; a pathspec read as a value would be missed, so the lists stay to
// the options git documents with a value.
struct SyntaxeGit {
  std::string_view sous;
  std::string_view courtes;
  std::string_view longues;  // " --a --b "
  bool journal = false;      // also the revision and diff options of log, show and diff
  bool revisions = false;    // operands before "--" are revisions
  bool motif_d_abord = false;  // grep: the first operand is the pattern, unless -e or -f gives it
  bool arbre_d_abord = false;  // archive: the first operand is the tree
};
constexpr std::string_view kJournal =
    " --grep --author --committer --since --after --until --before --max-count --skip --output"
    " --ignore-matching-lines --grep-reflog --min-parents --max-parents --word-diff-regex --anchored --find-object"
    " --diff-filter --diff-algorithm --src-prefix --dst-prefix --line-prefix --inter-hunk-context"
    " --ws-error-highlight --output-indicator-new --output-indicator-old --output-indicator-context --rotate-to"
    " --skip-to ";
constexpr std::string_view kCourtesJournal = "nSGOLI";
constexpr SyntaxeGit kSyntaxes[] = {
    {"add", "", " --chmod --pathspec-from-file "},
    {"stage", "", " --chmod --pathspec-from-file "},
    {"rm", "", " --pathspec-from-file "},
    {"ls-files", "xX", " --exclude --exclude-from --exclude-per-directory --with-tree --format "},
    {"status", "", ""},
    {"commit", "mFCct",
     " --message --file --reuse-message --reedit-message --author --date --fixup --squash --trailer --cleanup"
     " --template --pathspec-from-file "},
    {"checkout", "bB", " --orphan --pathspec-from-file ", false, true},
    {"restore", "s", " --source --pathspec-from-file "},
    {"reset", "", " --pathspec-from-file ", false, true},
    {"stash", "m", " --message --pathspec-from-file "},
    {"grep", "efABCm", " --max-depth --threads --context --after-context --before-context --max-count --file ", false,
     true, true},
    {"archive", "o", " --format --output --prefix --remote --exec --add-file --add-virtual-file ", false, false, false,
     true},
    {"log", kCourtesJournal, "", true, true},
    {"whatchanged", kCourtesJournal, "", true, true},
    {"show", kCourtesJournal, "", true, true},
    {"diff", kCourtesJournal, "", true, true},
    {"diff-files", kCourtesJournal, "", true, true},
    {"diff-index", kCourtesJournal, "", true, true},
    {"diff-tree", kCourtesJournal, "", true, true},
    {"format-patch", "nSGOLIov",
     " --output-directory --subject-prefix --reroll-count --in-reply-to --to --cc --base --signature"
     " --signature-file --suffix --start-number --interdiff --range-diff --creation-factor --add-header ",
     true, true},
    {"difftool", "nSGOLIxt", " --extcmd --tool ", true, true},
};

bool longue_a_valeur(std::string_view t, std::string_view liste) {
  for (std::size_t p = liste.find("--"); p != std::string_view::npos; p = liste.find("--", p + 2))
    if (longue_abregee(t, liste.substr(p, liste.find(' ', p) - p))) return true;
  return false;
}

// The texts of the operands of `g` that git takes for pathspecs, as git
// receives them. `programme`: the words are a Windows program's, which
// no shell expanded and whose '\' separates.
std::vector<std::string> pathspecs_de(const Git& g, bool programme) {
  const auto s = std::find_if(std::begin(kSyntaxes), std::end(kSyntaxes),
                              [&](const SyntaxeGit& x) { return x.sous == g.sous; });
  if (s == std::end(kSyntaxes)) return {};
  struct Operande {
    const MotShell* mot;
    bool apres_tiret;
  };
  std::vector<Operande> operandes;
  bool tiret = false, motif_donne = false;
  for (std::size_t k = 0; k < g.mots.size(); ++k) {
    const MotShell& m = g.mots[k];
    const std::string_view t = m.texte;
    if (tiret || !m.litteral() || t.size() < 2 || t[0] != '-') {
      operandes.push_back({&m, tiret});
      continue;
    }
    if (t == "--") {
      tiret = true;
      continue;
    }
    if (commence(t, "--")) {
      if (t.find('=') != std::string_view::npos) continue;
      if (s->motif_d_abord && longue_abregee(t, "--file")) motif_donne = true;
      if (longue_a_valeur(t, s->longues) || (s->journal && longue_a_valeur(t, kJournal))) ++k;
      continue;
    }
    for (std::size_t j = 1; j < t.size(); ++j)
      if (s->courtes.find(t[j]) != std::string_view::npos) {
        if (s->motif_d_abord && (t[j] == 'e' || t[j] == 'f')) motif_donne = true;
        if (j + 1 == t.size()) ++k;
        break;
      }
  }
  std::vector<std::string> r;
  bool premier = true;  // no operand before "--" seen yet
  bool sous_stash = false, push = false;
  for (const auto& [m, apres] : operandes) {
    if (!apres) {
      const bool d_abord = premier;
      premier = false;
      if (d_abord && ((s->motif_d_abord && !motif_donne) || s->arbre_d_abord)) continue;
      if (s->sous == "stash") {
        // Pathspecs only after "push", or after "--" when no subcommand
        // is named: git stash takes no other operand for one.
        if (d_abord) {
          sous_stash = true;
          push = m->litteral() && m->texte == "push";
          continue;
        }
        if (!push) continue;
      }
      if (s->revisions && tiret) continue;
    } else if (sous_stash && !push) {
      continue;
    }
    if (m->litteral() || (programme && m->glob && !m->expansion)) r.push_back(m->texte);
    // Any other's value is not known: the rules on every operand judge it.
  }
  if (programme)
    for (auto& t : r) std::replace(t.begin(), t.end(), '\\', '/');
  return r;
}

// The magic the command sets for all its pathspecs, and whether their
// folder is one the line does not show (another work tree).
struct MagieGlobale {
  bool casse_ignoree = false;
  bool par_composant = false;
  bool ailleurs = false;
};

MagieGlobale magie_globale(MotsShell a, const Git& g, const Liens& liens) {
  MagieGlobale r;
  const std::size_t avant = static_cast<std::size_t>(g.mots.data() - a.data());
  for (std::size_t k = 0; k + 1 < avant && k < a.size(); ++k) {
    const std::string_view t = a[k].texte;
    if (t == "--icase-pathspecs") r.casse_ignoree = true;
    if (t == "--glob-pathspecs") r.par_composant = true;
    if (commence(t, "--work-tree") || commence(t, "--git-dir")) r.ailleurs = true;
  }
  // The environment's way to the same: named on the text judged or on the
  // whole line (a variable set around sh -c '…'), or inherited.
  const std::string_view ligne = ligne_sur_disque().value_or("");
  auto pose = [&](const char* nom) {
    return liens.ligne.find(nom) != std::string_view::npos || ligne.find(nom) != std::string_view::npos ||
           std::getenv(nom) != nullptr;
  };
  r.casse_ignoree = r.casse_ignoree || pose("GIT_ICASE_PATHSPECS");
  r.par_composant = r.par_composant || pose("GIT_GLOB_PATHSPECS");
  r.ailleurs = r.ailleurs || pose("GIT_WORK_TREE") || pose("GIT_DIR");
  return r;
}

// The top of the work tree `depuis` stands in: the nearest folder above it
// that holds a .git. None when none is found or the budget is spent.
std::optional<fs::path> racine_du_depot(const fs::path& depuis) {
  for (fs::path d = depuis;; d = d.parent_path()) {
    const auto la = existe_sur_disque(d, ".git");
    if (!la) return std::nullopt;
    if (*la) return d;
    if (d == d.parent_path()) return std::nullopt;
  }
}

// The pathspec with its magic read: long (":(top,icase)x"), short (":/x",
// ":!x", ":^x", ended by a ':' or the first other character), or none.
std::optional<PathspecGit> magie(std::string_view mot, std::string_view& reste) {
  PathspecGit p;
  reste = mot;
  if (!commence(mot, ":")) return p;
  if (commence(mot, ":(")) {
    const std::size_t fin = mot.find(')');
    if (fin == std::string_view::npos) return std::nullopt;  // git refuses it
    for (std::size_t d = 2; d < fin;) {
      const std::size_t f = std::min(mot.find(',', d), fin);
      const std::string_view nom = mot.substr(d, f - d);
      d = f + 1;
      if (nom.empty()) continue;
      if (nom == "top") {
        p.racine = true;
      } else if (nom == "literal") {
        p.motif.litteral = true;
      } else if (nom == "glob") {
        p.motif.par_composant = true;
      } else if (nom == "icase") {
        p.motif.casse_ignoree = true;
      } else if (nom == "exclude") {
        p.exclu = true;
      } else if (!commence(nom, "attr:")) {
        // attr: only narrows what the pattern names: the pattern alone
        // names more. Any other is refused by git, or (prefix:) not met
        // on a line.
        return std::nullopt;
      }
    }
    reste = mot.substr(fin + 1);
    return p;
  }
  std::size_t i = 1;
  for (; i < mot.size() && mot[i] != ':'; ++i) {
    const char c = mot[i];
    if (c == '/') {
      p.racine = true;
    } else if (c == '!' || c == '^') {
      p.exclu = true;
    } else if (std::string_view("\"#%&,-;<=>@_`~").find(c) != std::string_view::npos) {
      return std::nullopt;  // a magic character git does not implement: refused
    } else {
      break;
    }
  }
  if (i < mot.size() && mot[i] == ':') ++i;
  reste = mot.substr(i);
  return p;
}

}  // namespace

std::optional<PathspecGit> lire_pathspec(std::string_view mot, bool casse_ignoree, bool par_composant) {
  std::string_view reste;
  auto p = magie(mot, reste);
  if (!p) return std::nullopt;
  if (p->motif.litteral && p->motif.par_composant) return std::nullopt;  // git refuses both
  p->motif.casse_ignoree = p->motif.casse_ignoree || casse_ignoree;
  p->motif.par_composant = (p->motif.par_composant || par_composant) && !p->motif.litteral;
  if (p->racine) {
    // git takes a pattern from the top as it is written.
    p->motif.motif = reste;
    return p;
  }
  // From the command's folder, as git puts it in its form: "." and empty
  // components dropped, a trailing '/' kept. One that goes up or starts
  // at the root is not followed.
  if (commence(reste, "/")) return std::nullopt;
  std::string forme;
  for (std::size_t d = 0; d <= reste.size();) {
    const std::size_t f = std::min(reste.find('/', d), reste.size());
    const std::string_view c = reste.substr(d, f - d);
    d = f + 1;
    if (c == "..") return std::nullopt;
    if (c.empty() || c == ".") continue;
    if (!forme.empty()) forme += '/';
    forme += c;
  }
  if (!forme.empty() && finit(reste, "/")) forme += '/';
  p->motif.motif = std::move(forme);
  return p;
}

std::optional<std::vector<std::string>> noms_du_pathspec(const fs::path& depuis, std::string_view mot) {
  const auto p = lire_pathspec(mot);
  if (!p) return std::nullopt;
  if (p->exclu) return std::vector<std::string>{};
  const auto base = p->racine ? racine_du_depot(depuis) : std::optional<fs::path>(depuis);
  if (!base) return std::nullopt;
  return developper_pathspec(*base, p->motif);
}

bool pathspecs_nomment_un_secret(MotsShell a, const Git& g, const Liens& liens) {
  const bool programme = !liens.jokers;
  const auto textes = pathspecs_de(g, programme);
  if (textes.empty()) return false;
  const MagieGlobale globale = magie_globale(a, g, liens);
  for (const std::string& t : textes) {
    const bool jokers = t.find_first_of(programme ? "*?[" : "*?[\\") != std::string::npos;
    if (!jokers && !commence(t, ":")) continue;  // a plain name: judged as every operand is
    const auto p = lire_pathspec(t, globale.casse_ignoree, globale.par_composant);
    // An excluded pattern takes names away; an empty one (":/") names
    // everything, as "." does, which the rules leave to the command.
    if (p && (p->exclu || p->motif.motif.empty())) continue;
    // What it names on disk, from each folder the line may stand in; none
    // when that is not followed, and `trop_grand` when the line could not
    // pay for it.
    bool trop_grand = false;
    auto secret_sur_disque = [&]() -> std::optional<bool> {
      if (!p || globale.ailleurs || liens.dossier_inconnu || !disque_ouvert()) return std::nullopt;
      for (const std::string& d : liens.dossiers) {
        if (commence(d, "~") && (!liens.maisons.empty() || liens.maison_inconnue)) return std::nullopt;
        const auto depuis = dossier_sur_disque(d);
        if (!depuis) return std::nullopt;
        const auto base = p->racine ? racine_du_depot(*depuis) : depuis;
        if (!base) return std::nullopt;
        const auto chemins = developper_pathspec(*base, p->motif, &trop_grand);
        if (!chemins) return std::nullopt;
        for (const std::string& c : *chemins) {
          if (sensible(mot_litteral(c), liens)) return true;
          if (const auto cible = cible_texte_par_un_lien(*base, c); cible && est_chemin_sensible(*cible)) return true;
        }
      }
      // The names the line itself made stand for a secret, which the disk
      // does not show yet (ln -s .env x.txt; git add -f '*.txt').
      for (const auto& [lien, cible] : liens.renvois) {
        const auto oui = chemin_git_correspond(p->motif, sans_point(lien));
        if (!oui) return std::nullopt;
        if (*oui && sensible(mot_litteral(lien), liens)) return true;
      }
      MotifGit dernier = p->motif;
      dernier.motif = std::string(dernier_composant(p->motif.motif));
      for (const std::string& n : liens.noms)
        for (const MotifGit* m : {&p->motif, &std::as_const(dernier)}) {
          const auto oui = chemin_git_correspond(*m, n);
          if (!oui || *oui) return true;
        }
      return false;
    };
    if (const auto sur_disque = secret_sur_disque()) {
      if (*sur_disque) return true;
      continue;
    }
    // More than the line can pay for: it names a tree of more entries than
    // the allowance, any of which could be a secret, or lead into a key
    // folder (git's '*' crosses folders).
    if (trop_grand) return true;
    // Not followed: by its pattern, whose wildcards match a leading dot.
    if (motif_point_compris_secret(p ? std::string_view(p->motif.motif) : std::string_view(t))) return true;
  }
  return false;
}
