/*
 * Keeps a list of recently used folders in a JSON array of strings, newest first. Adding one reads
 * the stored list, drops entries that name the same folder or no longer exist, puts the new one in
 * front and rewrites the whole file. No state is held between calls, so the file is the only
 * record.
 */
#include "plein/espaces.hpp"

#include <system_error>

#include "base/jsonlocal.hpp"
#include "base/texte.hpp"
#include "local/chemins.hpp"
#include "local/config.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kEspacesMax = 10;

// A leading "." is a component of its own ("./a" and "a" differ); later
// ones vanish in the split.
bool commence_par_point(std::string_view p) {
  return p == "." || (p.size() >= 2 && p[0] == '.' && (p[1] == '/' || p[1] == '\\'));
}

}  // namespace

bool meme_dossier(std::string_view a, std::string_view b) {
  if (commence_par_point(a) != commence_par_point(b)) return false;
  // Both separators count whatever the system: the file may have been
  // written on the other one.
  auto ca = decouper_chemin(a, Syntaxe::Windows);
  auto cb = decouper_chemin(b, Syntaxe::Windows);
  // Equal counts also keep `cb[i]` in range in the loop below.
  if (ca.size() != cb.size()) return false;
  for (std::size_t i = 0; i < ca.size(); ++i)
    if (!meme_composant(ca[i], cb[i])) return false;
  return true;
}

std::optional<fs::path> fichier_espaces_defaut() {
  auto dossier = dossier_donnees();
  if (!dossier) return std::nullopt;
  return *dossier / "espaces.json";
}

std::vector<std::string> lire_espaces(const fs::path& fichier) {
  auto contenu = lire_fichier(fichier);
  if (!contenu || !*contenu || !est_utf8_valide(**contenu)) return {};
  auto valeur = lire_json(**contenu);
  if (!valeur || !valeur->is_array()) return {};
  std::vector<std::string> dossiers;
  for (const auto& e : *valeur) {
    if (!e.is_string()) return {};  // nothing of a partly valid file is kept
    dossiers.push_back(e.get<std::string>());
  }
  std::erase_if(dossiers, [](const std::string& d) {
    std::error_code ec;
    // With `ec`, a folder that cannot be examined is dropped instead of throwing.
    return !fs::is_directory(chemin_texte(d), ec);
  });
  return dossiers;
}

Resultat<void> ajouter_espace_recent(const fs::path& fichier, std::string_view dossier) {
  auto liste = lire_espaces(fichier);
  // Removing before inserting makes a repeat move to the front: adding B to [A, B, C] gives [B, A,
  // C].
  std::erase_if(liste, [&](const std::string& d) { return meme_dossier(d, dossier); });
  liste.insert(liste.begin(), std::string(dossier));
  if (liste.size() > kEspacesMax) liste.resize(kEspacesMax);

  auto tableau = nlohmann::json::array();
  for (const auto& d : liste) {
    // Returning here leaves the stored file as it was, since nothing has been written yet.
    if (!est_utf8_valide(d)) return echec("path contains invalid UTF-8 characters");
    tableau.push_back(d);
  }
  auto e = remplacer_fichier(fichier, json_compact(tableau));
  // An empty result means the write succeeded.
  if (!e) return {};
  if (e->etape == EtapeEcriture::Creation) return avec_contexte(echec(e->cause), "création de " + chemin_affiche(e->chemin));
  return echec(e->cause);
}
