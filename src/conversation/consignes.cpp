/*
 * Finds the project-instructions file by climbing from a folder, reads a bounded piece of it, and
 * composes the /init request. The path returned by `trouver_consignes_projet` is the kind
 * `lire_consignes` takes; `preparer_init` runs the same search first and refuses when it finds a
 * file. File contents go through `lire_debut`, then `decoder_coupe`, so size limits count raw
 * bytes, before invalid sequences are replaced. No state is kept between calls.
 */
#include "conversation/consignes.hpp"

#include <algorithm>
#include <vector>

#include "local/chemins.hpp"
#include "base/texte.hpp"
#include "platform/fichiers.hpp"

namespace fs = std::filesystem;

namespace {

bool est_fichier(const fs::path& chemin) {
  std::error_code ec;
  return fs::is_regular_file(chemin, ec);
}

/// At most `maximum` bytes from the start of a regular file (links
/// followed); nothing when it is not one or cannot be read. Only the
/// beginning is wanted, so a large file is never read whole. The kind is
/// judged on the opened file: a FIFO put there after the lookup must not
/// block the turn.
std::optional<std::string> lire_debut(const fs::path& chemin, std::size_t maximum) {
  auto lu = plateforme::lire_fichier_regulier(chemin, maximum, plateforme::AuDela::couper);
  if (lu.issue != plateforme::IssueLecture::Lu) return std::nullopt;
  return std::move(lu.octets);
}

/// UTF-8 with replacement, then the U+FFFD left at the end by a cut
/// character removed.
std::string decoder_coupe(std::string_view octets) {
  std::string texte = utf8_valide(octets);
  static constexpr std::string_view kRemplacement = "\xEF\xBF\xBD";
  // A loop, since one cut character can leave more than one replacement; each takes three bytes.
  while (texte.size() >= 3 && std::string_view(texte).substr(texte.size() - 3) == kRemplacement)
    texte.resize(texte.size() - 3);
  return texte;
}

}  // namespace

// The file is tested before ".git", so the repository root's own file is still found. From /a/b/c
// with /a/b/.git, the folders c and b are searched and /a is not.
std::optional<fs::path> trouver_consignes_projet(const fs::path& dossier) {
  fs::path courant = dossier;
  for (;;) {
    fs::path candidat = courant / std::string(kFichierConsignes);
    if (est_fichier(candidat)) return candidat;
    std::error_code ec;
    // symlink_status: a broken link named .git still marks a repository.
    if (fs::exists(fs::symlink_status(courant / ".git", ec))) return std::nullopt;
    fs::path parent = courant.parent_path();
    // The parent of a root is the root itself, and a one-part relative path has an empty parent:
    // without both tests the climb would not end.
    if (parent.empty() || parent == courant) return std::nullopt;
    courant = std::move(parent);
  }
}

std::optional<std::string> lire_consignes(const fs::path& chemin) {
  // One byte past the limit tells a longer file from one that just fits: 20480 bytes get no mark,
  // 20481 get it and the extra byte is left out below.
  auto octets = lire_debut(chemin, kConsignesMax + 1);
  if (!octets) return std::nullopt;
  const bool coupe = octets->size() > kConsignesMax;
  std::string texte = decoder_coupe(std::string_view(*octets).substr(0, kConsignesMax));
  if (coupe) texte += "\n[… tronqué]";
  return texte;
}

std::optional<std::string> lister_pour_init(fs::directory_iterator& listage) {
  static constexpr std::string_view kIgnores[] = {"dist", "build", "target", "__pycache__", "node_modules"};
  while (listage != fs::directory_iterator()) {
    // Copied before the increment, which replaces the entry the iterator refers to.
    const fs::path chemin = listage->path();
    std::error_code ec;
    listage.increment(ec);
    // A listing that breaks down ends here; what was read stays.
    if (ec) listage = fs::directory_iterator();
    std::string nom = utf8_valide(texte_chemin(chemin.filename()));
    // The kind is looked up only afterwards, so a plain file named "build" is skipped too.
    if (nom.starts_with('.') || std::find(std::begin(kIgnores), std::end(kIgnores), nom) != std::end(kIgnores))
      continue;
    std::error_code ec_genre;
    if (fs::is_directory(chemin, ec_genre)) nom += '/';
    return nom;
  }
  return std::nullopt;
}

Resultat<std::string> preparer_init(const fs::path& dossier) {
  if (auto existant = trouver_consignes_projet(dossier))
    return echec(chemin_affiche(*existant) + " existe déjà : le modifier à la main, /init ne l'écrase pas");

  std::error_code ec;
  fs::directory_iterator listage(dossier, ec);
  if (ec) return echec("lecture du dossier impossible : " + ec.message());
  std::vector<std::string> entrees;
  while (auto nom = lister_pour_init(listage)) entrees.push_back(std::move(*nom));
  // Listing order is unspecified: sorting before the cut makes the 60 names kept the same for the
  // same folder.
  std::sort(entrees.begin(), entrees.end());
  if (entrees.size() > 60) entrees.resize(60);

  static constexpr std::pair<std::string_view, std::string_view> kMarqueurs[] = {
      {"Cargo.toml", "Rust"},
      {"package.json", "JavaScript / TypeScript"},
      {"pyproject.toml", "Python"},
      {"requirements.txt", "Python"},
      {"go.mod", "Go"},
      {"pom.xml", "Java"},
      {"build.gradle", "Java / Kotlin"},
      {"Gemfile", "Ruby"},
      {"composer.json", "PHP"},
  };
  std::vector<std::string_view> langages;
  for (const auto& [fichier, langage] : kMarqueurs)
    if (est_fichier(dossier / std::string(fichier))) langages.push_back(langage);

  std::string readme;
  for (std::string_view candidat : {"README.md", "README", "readme.md"}) {
    // The first candidate that can be read wins, even a blank one: an empty README.md ends the
    // search and the message then has no README section.
    if (auto debut = lire_debut(dossier / std::string(candidat), 3000)) {
      readme = std::string(rogner(decoder_coupe(*debut)));
      break;
    }
  }

  auto joindre = [](const auto& liste) {
    std::string texte;
    for (const auto& e : liste) texte.append(texte.empty() ? "" : ", ").append(e);
    return texte;
  };
  // "[/init]" must stay at the very start: it is the prefix by which a project-instructions turn
  // is recognised.
  std::string message = "[/init]\nCrée le fichier ";
  message += kFichierConsignes;
  message +=
      " à la racine du dossier de travail avec l'outil d'écriture de fichier. Il guidera les prochaines sessions : "
      "à quoi sert le projet, comment le construire et le tester (commandes exactes), l'organisation du code, les "
      "conventions à respecter. Reste concis (60 lignes au plus), sans rien inventer : lis les fichiers clés avec "
      "les outils si besoin avant d'écrire. N'écris le fichier qu'une seule fois.\n\n";
  if (!langages.empty()) message += "Langages détectés : " + joindre(langages) + ".\n";
  message += "Contenu du dossier : " + joindre(entrees) + "\n";
  if (!readme.empty()) message += "\nDébut du README :\n" + readme + "\n";
  return message;
}
