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
#include "classement/disque.hpp"
#include "local/chemins.hpp"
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
  // Through /proc, the folder the line stands in is the working folder
  // here, not this program's: read from there.
  std::string par_proc;
  switch (const CheminProc p = chemin_par_proc(mot); p.sorte) {
    case CheminProc::Sorte::dossier_courant:
      par_proc = p.reste.empty() ? "." : p.reste;
      mot = par_proc;
      break;
    case CheminProc::Sorte::racine:
      par_proc = "/" + p.reste;
      mot = par_proc;
      break;
    case CheminProc::Sorte::inconnu:
      return std::nullopt;  // the judgement asks about it already
    case CheminProc::Sorte::aucun:
      break;
  }
  if (mot == "~" || mot.starts_with("~/") || mot.starts_with("~\\")) {
    const auto profil = plateforme::dossier_profil();
    if (!profil) return std::nullopt;
    return mot.size() <= 2 ? *profil : *profil / chemin_texte(mot.substr(2));
  }
  return chemin_texte(mot);
}

constexpr Octets kJokers{"*?["};
bool a_des_jokers(std::string_view mot) { return contient_parmi(mot, kJokers); }

}  // namespace

bool nomme_un_lien_secret(const fs::path& dossier, std::string_view ligne) {
  const PorteeDisque disque(dossier, ligne);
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
  const Jokers jokers = plateforme::shell_cmd() ? Jokers::powershell : Jokers::sh;
  for (const std::string_view mot : mots) {
    if (!a_des_jokers(mot)) continue;
    const auto motif = chemin_du_mot(mot);
    if (!motif) continue;
    for (const fs::path& d : dossiers) {
      if (budget_epuise()) return false;
      if (motif->is_absolute() && &d != &dossiers.front()) break;
      const auto trouves = developper_glob(d, texte_chemin(*motif), jokers);
      if (!trouves) return true;
      for (const std::string& t : *trouves) {
        if (!rechercher()) return true;
        const auto cible = cible_texte_par_un_lien(d, t);
        if (cible && est_chemin_sensible(*cible)) return true;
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
