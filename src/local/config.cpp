#include "local/config.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include "local/chemins.hpp"
#include "base/jsonlocal.hpp"
#include "platform/fichiers.hpp"
#include "platform/platform.hpp"
#include "base/texte.hpp"

namespace fs = std::filesystem;

namespace {

const Enregistrement<Config> kEnregistrementConfig{
    "struct Config",
    {
        {"dist_url", &Config::dist_url},
        {"maj_auto", &Config::maj_auto, {"auto_update"}},
        {"derniere_verif_maj", &Config::derniere_verif_maj},
        {"dernier_hote", &Config::dernier_hote},
        {"souris", &Config::souris},
    }};

/// Names tried for a temporary file before giving up: each one taken
/// (planted there, or left by a writer that crashed) costs one more try.
constexpr int kEssaisTemporaire = 16;

/// Writers of one path in this process take turns. The map only grows, by
/// one entry per distinct file written, and local files are few.
std::mutex& verrou_du_chemin(const fs::path& chemin) {
  // Never destroyed: a write may still run on another thread while the
  // process ends.
  static auto* registre = new std::mutex;
  static auto* verrous = new std::map<fs::path, std::unique_ptr<std::mutex>>;
  std::error_code ec;
  fs::path cle = fs::absolute(chemin, ec);
  if (ec) cle = chemin;
  cle = cle.lexically_normal();
  std::lock_guard garde(*registre);
  auto& v = (*verrous)[cle];
  if (!v) v = std::make_unique<std::mutex>();
  return *v;
}

/// Unique per writer: two processes (or two threads) replacing the same
/// file never write into each other's temporary file. One fixed name
/// ("config.tmp") was the first idea; two writers at the same instant then
/// truncated each other's content and one rename failed.
/// The counter starts at a random value: names that cannot be guessed
/// cannot be planted in advance (a planted name is skipped, see below).
fs::path chemin_temporaire(const fs::path& chemin) {
  static std::atomic<std::uint64_t> compteur{std::random_device{}()};
  fs::path temporaire = chemin;
  temporaire.replace_extension();
  temporaire += "." + std::to_string(plateforme::identifiant_processus()) + "." + std::to_string(++compteur) + ".tmp";
  return temporaire;
}

}  // namespace

std::uint64_t secondes_depuis_1970() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::optional<fs::path> dossier_configuration() {
  auto racine = plateforme::dossier_configuration_systeme();
  if (!racine) return std::nullopt;
  return *racine / "nuvexo";
}

std::optional<fs::path> dossier_donnees() {
  auto racine = plateforme::dossier_donnees_systeme();
  if (!racine) return std::nullopt;
  return *racine / "nuvexo";
}

std::optional<fs::path> chemin_identifiants() {
  auto dossier = dossier_configuration();
  if (!dossier) return std::nullopt;
  return *dossier / "identifiants.json";
}

Resultat<Config> config_depuis_json(std::string_view octets) { return lire_enregistrement(octets, kEnregistrementConfig); }

std::string config_vers_json(const Config& config) {
  return json_indente(enregistrement_vers_json(config, kEnregistrementConfig));
}

Resultat<std::optional<std::string>> lire_fichier(const fs::path& chemin, std::uintmax_t limite) {
  auto lu = plateforme::lire_fichier_regulier(chemin, limite);
  switch (lu.issue) {
    case plateforme::IssueLecture::Lu:
      return std::optional<std::string>(std::move(lu.octets));
    case plateforme::IssueLecture::Absent:
      return std::optional<std::string>();
    case plateforme::IssueLecture::Dossier:
      return echec(std::make_error_code(std::errc::is_a_directory).message());
    case plateforme::IssueLecture::PasUnFichier:
      return echec("pas un fichier ordinaire");
    case plateforme::IssueLecture::TropGros:
      return echec("fichier trop gros (plus de " + std::to_string(limite) + " octets)");
    case plateforme::IssueLecture::Erreur:
      break;
  }
  return echec(lu.erreur);
}

std::optional<EchecRemplacement> remplacer_fichier(const fs::path& chemin, std::string_view octets,
                                                   Confidentialite acces, bool garder_permissions) {
  std::lock_guard garde(verrou_du_chemin(chemin));
  std::error_code ec;
  std::optional<fs::perms> permissions;
  if (garder_permissions) {
    auto etat = fs::status(chemin, ec);
    if (!ec && fs::is_regular_file(etat)) permissions = etat.permissions() & fs::perms::mask;
    ec.clear();
  }
  if (chemin.has_parent_path()) {
    const fs::path dossier = chemin.parent_path();
    if (acces == Confidentialite::Ordinaire) {
      fs::create_directories(dossier, ec);
      if (ec) return EchecRemplacement{EtapeEcriture::Creation, dossier, ec.message()};
    } else {
      if (dossier.has_parent_path()) {
        fs::create_directories(dossier.parent_path(), ec);
        if (ec) return EchecRemplacement{EtapeEcriture::Creation, dossier.parent_path(), ec.message()};
      }
      // Only a folder made here is narrowed: an existing one is the user's
      // to set.
      if (fs::create_directory(dossier, ec) && !ec) fs::permissions(dossier, fs::perms::owner_all, ec);
      if (ec) return EchecRemplacement{EtapeEcriture::Creation, dossier, ec.message()};
    }
  }
  // Narrowed from its creation, so the content is never readable by
  // others, not even for an instant; the rename keeps the mode.
  if (acces == Confidentialite::Prive) permissions = fs::perms::owner_read | fs::perms::owner_write;
  // The name is new and opened exclusively, never through a link: a link
  // planted at a predictable name would otherwise redirect the write.
  fs::path temporaire;
  for (int essai = 0;; ++essai) {
    temporaire = chemin_temporaire(chemin);
    auto cree = plateforme::creer_fichier_neuf(temporaire, octets, permissions);
    if (cree.issue == plateforme::IssueCreation::Cree) break;
    if (cree.issue == plateforme::IssueCreation::Existe && essai < kEssaisTemporaire) continue;
    // Nothing of ours is left at the name: a file there is someone else's.
    std::string cause = cree.issue == plateforme::IssueCreation::Existe
                            ? std::make_error_code(std::errc::file_exists).message()
                            : std::move(cree.erreur);
    return EchecRemplacement{EtapeEcriture::Ecriture, temporaire, std::move(cause)};
  }
  fs::rename(temporaire, chemin, ec);
  if (ec) {
    // The temporary name is ours alone: it goes rather than leaving one
    // more stray file at every attempt.
    std::error_code ignore;
    fs::remove(temporaire, ignore);
    return EchecRemplacement{EtapeEcriture::Renommage, chemin, ec.message()};
  }
  return std::nullopt;
}

Resultat<void> ecrire_fichier_donnees(const fs::path& chemin, std::string_view octets, Confidentialite acces) {
  auto e = remplacer_fichier(chemin, octets, acces);
  if (!e) return {};
  std::string contexte = e->etape == EtapeEcriture::Creation ? "creation de " : "ecriture de ";
  return avec_contexte(echec(e->cause), contexte + chemin_affiche(e->chemin));
}

Resultat<Config> charger_config() {
  auto dossier = dossier_configuration();
  if (!dossier) return Config{};
  fs::path chemin = *dossier / "config.json";
  auto contenu = lire_fichier(chemin);
  if (!contenu) return avec_contexte(std::move(contenu).erreur(), "lecture de " + chemin_affiche(chemin));
  if (!*contenu) return Config{};
  return contexte(config_depuis_json(**contenu), chemin_affiche(chemin) + " invalide");
}

Resultat<void> memoriser_dernier_hote(const std::string& hote) {
  auto dossier = dossier_configuration();
  if (!dossier) return {};
  auto config = charger_config();
  // Going on from an empty record would replace an unreadable file by one
  // holding this host alone and lose every other setting.
  if (!config) return std::move(config).erreur();
  config->dernier_hote = hote;
  return ecrire_fichier_donnees(*dossier / "config.json", config_vers_json(*config));
}
