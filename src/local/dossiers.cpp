/*
 * Derives stable file names from the text of a working folder's path, and keeps two capped JSON
 * lists under such names: recent conversations and input lines. Both lists change the same way:
 * the file is read whole, altered in memory, then replaced whole. The readers turn a failure into
 * an empty list, so callers have no read error to handle; of the two writers, only the one for
 * conversations reports its failures.
 */
#include "local/dossiers.hpp"

#include <algorithm>
#include <cstdio>

#include "local/chemins.hpp"
#include "local/config.hpp"
#include "base/jsonlocal.hpp"
#include "base/texte.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRetenuesMax = 10;
constexpr std::size_t kHistoriqueMax = 500;
constexpr std::size_t kSlugMax = 60;

// The same table drives reading and writing, so a key renamed here no longer matches the files
// already saved.
const Enregistrement<Retenue> kEnregistrementRetenue{"struct Retenue",
                                                      {
                                                          {"conversation_id", &Retenue::conversation_id},
                                                          {"hote", &Retenue::hote},
                                                          {"titre", &Retenue::titre},
                                                          {"maj", &Retenue::maj},
                                                      }};

bool ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Swaps the 5 bytes of ".json" for a longer ending, so the files of one folder share slug and
// hash: "projet-0123abcd.json" becomes "projet-0123abcd.historique.json".
std::string nom_avec_fin(const fs::path& dossier, std::string_view fin) {
  std::string nom = nom_fichier_dossier(dossier);
  return nom.substr(0, nom.size() - 5) + std::string(fin);  // the name always ends in ".json"
}

std::optional<fs::path> dans_donnees(std::string_view sous_dossier, std::string nom) {
  auto donnees = dossier_donnees();
  if (!donnees) return std::nullopt;
  // Going through u8string marks the bytes as UTF-8; a path built from plain char would be read in
  // the system code page on Windows.
  return *donnees / sous_dossier / fs::path(std::u8string(nom.begin(), nom.end()));
}

}  // namespace

std::string nom_fichier_dossier(const fs::path& dossier) {
  std::string texte = chemin_affiche(dossier);
  // Every character outside ASCII letters and digits becomes one "-", so
  // the slug is ASCII and its characters are its bytes.
  std::string slug;
  for (char32_t c : decoder_utf8(texte)) slug += ascii_alnum(c) ? static_cast<char>(c) : '-';
  auto debut = slug.find_first_not_of('-');
  // "/srv/été" has become "-srv--t-" and is trimmed to "srv--t". A text without ASCII letters or
  // digits leaves an empty slug, and the name is then "-" and the hash.
  slug = debut == std::string::npos ? std::string() : slug.substr(debut, slug.find_last_not_of('-') - debut + 1);
  // Cutting comes after trimming, so a shortened slug may begin with "-".
  if (slug.size() > kSlugMax) slug = slug.substr(slug.size() - kSlugMax);

  // The hash covers the original text, not the slug, so "a b" and "a-b", which share a slug, still
  // get different names. The bytes must be read as unsigned: a negative char would sign-extend and
  // change the high bits, and with them the names of existing files.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char o : texte) {
    h ^= o;
    h *= 0x100000001b3ULL;
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h & 0xffffffffULL));
  return slug + "-" + hex + ".json";
}

std::string nom_fichier_historique(const fs::path& dossier) { return nom_avec_fin(dossier, ".historique.json"); }
std::string nom_fichier_permissions(const fs::path& dossier) { return nom_avec_fin(dossier, ".permissions.json"); }

std::optional<fs::path> chemin_retenues(const fs::path& dossier) {
  return dans_donnees("dossiers", nom_fichier_dossier(dossier));
}
std::optional<fs::path> chemin_historique(const fs::path& dossier) {
  return dans_donnees("historique", nom_fichier_historique(dossier));
}
std::optional<fs::path> chemin_permissions(const fs::path& dossier) {
  return dans_donnees("permissions", nom_fichier_permissions(dossier));
}

Retenue retenue_du_moment(std::string conversation_id, std::string hote, std::optional<std::string> titre) {
  return Retenue{std::move(conversation_id), std::move(hote), titre ? std::move(*titre) : "conversation",
                 secondes_depuis_1970()};
}

std::vector<Retenue> lire_retenues(const fs::path& fichier) {
  auto contenu = lire_fichier(fichier);
  if (!contenu || !*contenu) return {};
  auto liste = lire_liste_enregistrements(**contenu, kEnregistrementRetenue);
  if (!liste) return {};
  // Entries saved within the same second have equal `maj`; the stable sort keeps the file's order,
  // in which `enregistrer_retenue` puts the later one first.
  std::stable_sort(liste->begin(), liste->end(), [](const Retenue& a, const Retenue& b) { return a.maj > b.maj; });
  return std::move(*liste);
}

std::vector<Retenue> charger_retenues(const fs::path& dossier, std::string_view hote) {
  auto chemin = chemin_retenues(dossier);
  if (!chemin) return {};
  auto liste = lire_retenues(*chemin);
  std::erase_if(liste, [&](const Retenue& r) { return r.hote != hote; });
  return liste;
}

Resultat<void> enregistrer_retenue(const fs::path& dossier, Retenue nouvelle) {
  auto chemin = chemin_retenues(dossier);
  if (!chemin) return echec("répertoire de données introuvable");
  auto liste = lire_retenues(*chemin);
  // Must run before the insertion, which moves `nouvelle` away and would otherwise add an entry
  // that this test removes.
  std::erase_if(liste, [&](const Retenue& r) {
    return r.conversation_id == nouvelle.conversation_id && r.hote == nouvelle.hote;
  });
  liste.insert(liste.begin(), std::move(nouvelle));
  // The limit is shared by all hosts, since this list is not filtered as in `charger_retenues`.
  if (liste.size() > kRetenuesMax) liste.resize(kRetenuesMax);

  auto tableau = nlohmann::ordered_json::array();
  for (const auto& r : liste) tableau.push_back(enregistrement_vers_json(r, kEnregistrementRetenue));
  auto e = remplacer_fichier(*chemin, json_compact(tableau));
  // An empty result means success here, unlike with a `Resultat`.
  if (!e) return {};
  if (e->etape == EtapeEcriture::Creation) return avec_contexte(echec(e->cause), "création de " + chemin_affiche(e->chemin));
  return echec(e->cause);
}

std::vector<std::string> lire_historique(const fs::path& fichier) {
  auto contenu = lire_fichier(fichier);
  if (!contenu || !*contenu) return {};
  auto valeur = lire_json(**contenu);
  if (!valeur || !valeur->is_array()) return {};
  std::vector<std::string> lignes;
  lignes.reserve(valeur->size());
  for (const auto& v : *valeur) {
    if (!v.is_string()) return {};
    lignes.push_back(v.get<std::string>());
  }
  return lignes;
}

void ajouter_historique(const fs::path& fichier, std::string_view ligne) {
  if (rogner(ligne).empty()) return;
  auto lignes = lire_historique(fichier);
  // Only a repeat of the last line is dropped, compared untrimmed: a, b, a keeps all three.
  if (!lignes.empty() && lignes.back() == ligne) return;
  lignes.emplace_back(ligne);
  // The size test keeps the iterator arithmetic in range; with 501 lines, just the oldest goes.
  if (lignes.size() > kHistoriqueMax) lignes.erase(lignes.begin(), lignes.end() - kHistoriqueMax);
  (void)remplacer_fichier(fichier, json_compact(nlohmann::json(lignes)));
}
