#include "outils/liens_sur_disque.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "classement/budget_jugement.hpp"
#include "classement/chemins_sensibles.hpp"
#include "local/chemins.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;

namespace {

// What a shell, cmd or PowerShell cuts a line at, and what joins an option
// to its value (--file=x): the names are among what lies between.
constexpr std::string_view kSeparateurs = " \t\r\n;|&()<>'\"`=,";

// Past this length a word names no file a system opens.
constexpr std::size_t kNomMax = 4096;

// The folders other words of the line name, where a later name may be
// relative to (cd sub, git -C sub, pushd sub): the first few are tried.
constexpr std::size_t kDossiersMax = 16;

// A lookup walks the name's components on disk: counted as that many
// bytes read, and more.
constexpr std::size_t kUnitesParRecherche = 64;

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
  if (!depenser(kUnitesParRecherche)) return std::nullopt;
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

}  // namespace

bool nomme_un_lien_secret(const fs::path& dossier, std::string_view ligne) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(dossier, ec);
  if (ec) return false;

  std::vector<std::string_view> mots;
  std::unordered_set<std::string_view> vus;
  for (std::size_t p = ligne.find_first_not_of(kSeparateurs); p != std::string_view::npos;) {
    const std::size_t fin = std::min(ligne.find_first_of(kSeparateurs, p), ligne.size());
    const std::string_view mot = ligne.substr(p, fin - p);
    if (vus.insert(mot).second) mots.push_back(mot);
    p = ligne.find_first_not_of(kSeparateurs, fin);
  }

  // The folders the words name, each resolved once.
  std::vector<fs::path> dossiers{base};
  for (const std::string_view mot : mots) {
    if (dossiers.size() > kDossiersMax || budget_epuise()) break;
    const auto chemin = chemin_du_mot(mot);
    if (!chemin || mot == "." || mot == "..") continue;
    if (!depenser(kUnitesParRecherche)) break;
    const fs::path joint = (chemin->is_absolute() ? *chemin : base / *chemin).lexically_normal();
    if (!fs::is_directory(joint, ec)) continue;
    const fs::path resolu = fs::weakly_canonical(joint, ec);
    if (!ec) dossiers.push_back(resolu);
  }

  for (const std::string_view mot : mots) {
    const auto chemin = chemin_du_mot(mot);
    if (!chemin) continue;
    for (const fs::path& d : dossiers) {
      if (budget_epuise()) return false;  // the line is asked then, as one not followed
      if (chemin->is_absolute() && &d != &dossiers.front()) break;
      const auto cible = cible_par_un_lien(d, *chemin);
      if (cible && est_chemin_sensible(texte_chemin(*cible))) return true;
    }
  }
  return false;
}
