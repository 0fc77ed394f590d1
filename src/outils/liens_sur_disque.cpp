#include "outils/liens_sur_disque.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "classement/budget_jugement.hpp"
#include "base/texte.hpp"
#include "classement/chemins_sensibles.hpp"
#include "local/chemins.hpp"
#include "outils/recherche.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;

namespace {

// What a shell, cmd or PowerShell cuts a line at, and what joins an option
// to its value (--file=x): the names are among what lies between.
constexpr Octets kSeparateurs{" \t\r\n;|&()<>'\"`=,"};

// Past this length a word names no file a system opens.
constexpr std::size_t kNomMax = 4096;

// The folders other words of the line name, where a later name may be
// relative to (cd sub, git -C sub, pushd sub): the first few are tried.
constexpr std::size_t kDossiersMax = 16;

// A lookup walks the name's components on disk: counted as that many
// bytes read, and more.
constexpr std::size_t kUnitesParRecherche = 64;

// A lookup costs a system call or a few, far more than a byte read: a line
// gets this many, or one for every so many of its bytes, before its names
// count as not followed. A line of 60,000 distinct words after sixteen
// folder names otherwise held the judgement for seconds.
constexpr std::size_t kRecherchesPlancher = 8192;
constexpr std::size_t kOctetsParRecherche = 8;

std::optional<fs::path> chemin_du_mot(std::string_view mot) {
  if (mot.empty() || mot.size() > kNomMax || mot.find('\0') != std::string_view::npos) return std::nullopt;
  if (mot == "~" || mot.starts_with("~/") || mot.starts_with("~\\")) {
    const auto profil = plateforme::dossier_profil();
    if (!profil) return std::nullopt;
    return mot.size() <= 2 ? *profil : *profil / chemin_texte(mot.substr(2));
  }
  return chemin_texte(mot);
}

// The path without a trailing separator (a/b/ is a/b).
fs::path sans_separateur_final(fs::path p) {
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// Where `chemin` (joined to `base`, itself already resolved) leads when a
// link on the way was followed; nothing when none was, or when the walk
// failed.
std::optional<fs::path> cible_par_un_lien(const fs::path& base, const fs::path& chemin) {
  // Resolved as the system opens it: a link first, then the ".." after it
  // (l/../id_rsa where l leads into ~/.ssh), which the lexical form drops.
  const fs::path joint = chemin.is_absolute() ? chemin : base / chemin;
  std::error_code ec;
  const fs::path resolu = sans_separateur_final(fs::weakly_canonical(joint, ec));
  if (ec) return std::nullopt;
  // The same path but for a trailing separator is no link.
  if (resolu == sans_separateur_final(joint.lexically_normal())) return std::nullopt;
  return resolu;
}

// Expanding globs reads folders and tests each entry against a pattern:
// a line gets this many entries read or tested, or one for every four of
// its bytes if that is more; past them its globs are not followed and it
// is asked. Each costs this much of the judgement's budget too. A folder
// is read once for the line, however many globs look into it.
constexpr std::size_t kEssaisPlancher = 32768;
constexpr std::size_t kOctetsParEssai = 4;
constexpr std::size_t kUnitesParEssai = 16;

constexpr Octets kJokers{"*?["};
bool a_des_jokers(std::string_view mot) { return contient_parmi(mot, kJokers); }

struct EntreeLue {
  std::string nom;
  bool lien = false;
};

struct Expansion {
  std::size_t essais = 0;
  std::unordered_map<fs::path::string_type, std::vector<EntreeLue>> dossiers_lus;  // by the folder's path

  bool essayer() {
    if (essais == 0 || !depenser(kUnitesParEssai)) return false;
    --essais;
    return true;
  }
  // The entries of a folder (none when it cannot be read), or nothing once
  // the line's entries run out.
  const std::vector<EntreeLue>* entrees(const fs::path& dossier) {
    if (auto deja = dossiers_lus.find(dossier.native()); deja != dossiers_lus.end()) return &deja->second;
    std::vector<EntreeLue> lues;
    std::error_code ec;
    fs::directory_iterator entree(dossier, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && entree != fs::directory_iterator(); entree.increment(ec)) {
      if (!essayer()) return nullptr;
      std::error_code lien;
      lues.push_back({texte_chemin(entree->path().filename()), entree->is_symlink(lien)});
    }
    return &dossiers_lus.emplace(dossier.native(), std::move(lues)).first->second;
  }
};

// A path a glob expands to, and whether a link stood on the way to it (a
// folder of the path, or the name itself): only those may lead elsewhere.
struct Developpe {
  fs::path chemin;
  bool par_un_lien = false;
};

// The paths the glob `motif` matches on disk from `d` (its wildcards match
// within one component, as the shell's do), or nothing once the budget,
// the lookups or the entries run out. A leading dot is matched only where
// the pattern writes it, as sh expands; where cmd runs the line, the
// programs and cmdlets expand wildcards themselves, dots included and
// case ignored.
template <class Rechercher>
std::optional<std::vector<Developpe>> developper(const fs::path& d, const fs::path& motif, Expansion& expansion,
                                                 Rechercher&& rechercher) {
  const bool windows = plateforme::shell_cmd();
  std::vector<Developpe> courants{{motif.is_absolute() ? motif.root_path() : d, false}};
  std::error_code ec;
  for (const fs::path& composant : motif.relative_path()) {
    const std::string texte = texte_chemin(composant);
    std::vector<Developpe> suivants;
    std::optional<Glob> glob;
    if (a_des_jokers(texte))
      if (auto g = compiler_glob(windows ? minuscules(texte) : texte)) glob = std::move(*g);
    for (const Developpe& c : courants) {
      if (!glob) {
        // A plain component: the path goes on where it exists.
        if (!depenser(kUnitesParRecherche) || !rechercher()) return std::nullopt;
        const fs::path p = c.chemin / composant;
        const auto etat = fs::symlink_status(p, ec);
        if (!ec && fs::exists(etat)) suivants.push_back({p, c.par_un_lien || fs::is_symlink(etat)});
        continue;
      }
      const auto* entrees = expansion.entrees(c.chemin);
      if (!entrees) return std::nullopt;
      for (const EntreeLue& e : *entrees) {
        if (!windows && e.nom.starts_with('.') && !texte.starts_with('.')) continue;
        if (!expansion.essayer()) return std::nullopt;
        if (glob_correspond(*glob, windows ? minuscules(e.nom) : e.nom))
          suivants.push_back({c.chemin / chemin_texte(e.nom), c.par_un_lien || e.lien});
      }
    }
    courants = std::move(suivants);
    if (courants.empty()) break;
  }
  return courants;
}

}  // namespace

bool nomme_un_lien_secret(const fs::path& dossier, std::string_view ligne) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(dossier, ec);
  if (ec) return false;

  std::vector<std::string_view> mots;
  std::unordered_set<std::string_view> vus;
  for (std::size_t p = premier_hors(ligne, kSeparateurs); p != std::string_view::npos;) {
    const std::size_t fin = std::min(premier_parmi(ligne, kSeparateurs, p), ligne.size());
    const std::string_view mot = ligne.substr(p, fin - p);
    if (vus.insert(mot).second) mots.push_back(mot);
    p = premier_hors(ligne, kSeparateurs, fin);
  }

  std::size_t recherches = std::max(kRecherchesPlancher, ligne.size() / kOctetsParRecherche);
  auto rechercher = [&] { return recherches > 0 && (--recherches, true); };

  // What each word names from the working folder: most name nothing there,
  // which one look at their first component tells.
  struct Nom {
    fs::path chemin;
    bool un_composant = false;
    bool present = false;  // its first component exists (any absolute name counts)
    bool lien = false;     // and is itself a link
  };
  std::vector<Nom> noms;
  noms.reserve(mots.size());
  std::vector<fs::path> dossiers{base};  // and the folders the words name, each resolved once
  for (const std::string_view mot : mots) {
    auto chemin = chemin_du_mot(mot);
    if (!chemin) continue;
    if (budget_epuise()) return false;  // the line is asked then, as one not followed
    if (!depenser(kUnitesParRecherche) || !rechercher()) return true;
    Nom n{std::move(*chemin)};
    n.un_composant = std::next(n.chemin.begin()) == n.chemin.end();
    if (n.chemin.is_absolute()) {
      n.present = true;
    } else {
      const auto etat = fs::symlink_status(base / *n.chemin.begin(), ec);
      n.present = !ec && fs::exists(etat);
      n.lien = n.present && fs::is_symlink(etat);
    }
    if (n.present && dossiers.size() <= kDossiersMax && mot != "." && mot != "..") {
      const fs::path joint = (n.chemin.is_absolute() ? n.chemin : base / n.chemin).lexically_normal();
      if (fs::is_directory(joint, ec)) {
        const fs::path resolu = fs::weakly_canonical(joint, ec);
        if (!ec) dossiers.push_back(resolu);
      }
    }
    noms.push_back(std::move(n));
  }

  // A glob names what it matches on disk (cat docs/*, where docs holds a
  // link to a key): expanded from each folder, its matches reached through
  // a link are judged where they lead.
  Expansion expansion{std::max(kEssaisPlancher, ligne.size() / kOctetsParEssai), {}};
  for (const std::string_view mot : mots) {
    if (!a_des_jokers(mot)) continue;
    const auto motif = chemin_du_mot(mot);
    if (!motif) continue;
    for (const fs::path& d : dossiers) {
      if (budget_epuise()) return false;
      if (motif->is_absolute() && &d != &dossiers.front()) break;
      const auto trouves = developper(d, *motif, expansion, rechercher);
      if (!trouves) return true;
      for (const Developpe& t : *trouves) {
        if (!t.par_un_lien) continue;
        if (!depenser(kUnitesParRecherche) || !rechercher()) return true;
        const auto cible = cible_par_un_lien(d, t.chemin);
        if (cible && est_chemin_sensible(texte_chemin(*cible))) return true;
      }
    }
  }

  for (const Nom& n : noms) {
    for (const fs::path& d : dossiers) {
      if (budget_epuise()) return false;
      const bool depuis_la_base = &d == &dossiers.front();
      if (n.chemin.is_absolute() && !depuis_la_base) break;
      bool present = n.present, lien = n.lien;
      if (!depuis_la_base) {
        if (!rechercher()) return true;
        const auto etat = fs::symlink_status(d / *n.chemin.begin(), ec);
        present = !ec && fs::exists(etat);
        lien = present && fs::is_symlink(etat);
      }
      if (!present || (n.un_composant && !lien)) continue;
      if (!depenser(kUnitesParRecherche) || !rechercher()) return true;
      const auto cible = cible_par_un_lien(d, n.chemin);
      if (cible && est_chemin_sensible(texte_chemin(*cible))) return true;
    }
  }
  return false;
}
