#include "local/config.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "local/chemins.hpp"
#include "base/jsonlocal.hpp"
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

std::string erreur_systeme(int numero) {
  if (numero == 0) return "erreur d'entrée-sortie";
  return std::generic_category().message(numero);
}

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
fs::path chemin_temporaire(const fs::path& chemin) {
  static std::atomic<std::uint64_t> compteur{0};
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

Resultat<std::optional<std::string>> lire_fichier(const fs::path& chemin) {
  std::error_code ec;
  auto etat = fs::status(chemin, ec);
  if (etat.type() == fs::file_type::not_found) return std::optional<std::string>();
  if (ec) return echec(ec.message());
  if (fs::is_directory(etat)) return echec(std::make_error_code(std::errc::is_a_directory).message());
  errno = 0;
  std::ifstream f(chemin, std::ios::binary);
  if (!f) {
    int numero = errno;
    if (numero == ENOENT) return std::optional<std::string>();  // removed in between
    return echec(erreur_systeme(numero));
  }
  std::string contenu((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return echec(erreur_systeme(errno));
  return std::optional<std::string>(std::move(contenu));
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
  fs::path temporaire = chemin_temporaire(chemin);
  // The temporary name is ours alone, so a failure removes it rather than
  // leaving one more stray file at every attempt.
  auto abandonner = [&](EtapeEcriture etape, const fs::path& p, std::string cause) {
    std::error_code ignore;
    fs::remove(temporaire, ignore);
    return EchecRemplacement{etape, p, std::move(cause)};
  };
  {
    errno = 0;
    std::ofstream f(temporaire, std::ios::binary | std::ios::trunc);
    if (!f) return abandonner(EtapeEcriture::Ecriture, temporaire, erreur_systeme(errno));
    // Narrowed while still empty, so the content is never readable by
    // others, not even for an instant; the rename keeps the mode.
    if (acces == Confidentialite::Prive) permissions = fs::perms::owner_read | fs::perms::owner_write;
    if (permissions) {
      fs::permissions(temporaire, *permissions, ec);
      if (ec) return abandonner(EtapeEcriture::Ecriture, temporaire, ec.message());
    }
    f.write(octets.data(), static_cast<std::streamsize>(octets.size()));
    f.close();
    if (!f) return abandonner(EtapeEcriture::Ecriture, temporaire, erreur_systeme(errno));
  }
  fs::rename(temporaire, chemin, ec);
  if (ec) return abandonner(EtapeEcriture::Renommage, chemin, ec.message());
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
