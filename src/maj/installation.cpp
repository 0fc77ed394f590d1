#include "maj/installation.hpp"

#include <memory>
#include <system_error>

#include "base/runtime.hpp"
#include "base/texte.hpp"
#include "base/version.hpp"
#include "maj/telechargement.hpp"
#include "platform/fichiers.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

constexpr auto kDelaiExecutable = std::chrono::seconds(600);

std::string affiche(const fs::path& p) { return p.string(); }

void supprimer_sans_erreur(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

/// The file runs with "--version", exits with 0 and names the version.
asio::awaitable<bool> sonde_demarre(const fs::path& fichier, const std::string& version,
                                    std::chrono::milliseconds delai) {
  plateforme::Commande c;
  c.programme = fichier.string();
  c.arguments = {"--version"};
  c.sortie = plateforme::Es::Tube;
  c.erreur = plateforme::Es::Tube;
  plateforme::OptionsProcessus o;
  o.delai = delai;
  o.limite_capture = 64 * 1024;
  auto issue = co_await plateforme::executer_processus(std::move(c), std::move(o));
  if (!issue || issue->delai_depasse || issue->code != 0) co_return false;
  co_return utf8_valide(issue->sortie).find(version) != std::string::npos;
}

Impossible impossible(const std::string& version, const Echec& e) { return {version, forme_complete(e)}; }

}  // namespace

bool nom_fichier_valide(std::string_view nom) {
  if (nom.empty() || nom == "." || nom == "..") return false;
  return nom.find_first_of("/\\") == std::string_view::npos;
}

std::string somme_sha256(std::string_view octets) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string texte;
  for (std::uint8_t o : plateforme::empreinte_sha256(octets)) {
    texte += kHex[o >> 4];
    texte += kHex[o & 0xF];
  }
  return texte;
}

fs::path concatener(const fs::path& chemin, std::string_view suffixe) {
  fs::path::string_type texte = chemin.native();
  texte += fs::path(suffixe).native();
  return fs::path(std::move(texte));
}

bool sonde_ecriture(const fs::path& dossier) {
  fs::path p = dossier / (".nuvexo-update-sonde-" + std::to_string(plateforme::identifiant_processus()));
  // Created new, never through what sits at the name: a link planted there
  // would have the probe create or truncate its target. What is there is
  // ours to clear (a probe left by an earlier run of this pid, or a planted
  // entry); a second refusal is an answer.
  for (int essai = 0; essai < 2; ++essai) {
    const auto cree = plateforme::creer_fichier_neuf(p, "", std::nullopt);
    if (cree.issue == plateforme::IssueCreation::Cree) {
      supprimer_sans_erreur(p);
      return true;
    }
    if (cree.issue == plateforme::IssueCreation::Erreur) return false;
    supprimer_sans_erreur(p);
  }
  return false;
}

asio::awaitable<Resultat<IssueMiseAJour>> installer_mise_a_jour(Manifeste manifeste, const ClientHttp& client,
                                                                std::string adresse, fs::path executable,
                                                                OptionsInstallation options) {
  const std::string base = base_distribution(adresse);
  const std::string& version = manifeste.version;
  auto publiee = analyser_version(version);
  auto courante = analyser_version(options.version_courante);
  if (!publiee || (courante && *courante >= *publiee)) co_return IssueMiseAJour{AJour{}};

  const std::string cle = options.cle_plateforme.empty() ? plateforme::cle_plateforme_maj() : options.cle_plateforme;
  auto entree = manifeste.fichiers.find(cle);
  if (entree == manifeste.fichiers.end()) co_return IssueMiseAJour{Impossible{version, "plateforme sans binaire publie"}};
  const Fichier fichier = entree->second;
  // The name becomes part of an address; ".." or a separator would reach
  // another file of the server than the release's own.
  if (!nom_fichier_valide(fichier.nom)) co_return echec("nom de fichier invalide dans le manifeste");

  const bool a_dossier = executable.has_parent_path();
  const fs::path dossier = executable.parent_path();
  if (a_dossier && !sonde_ecriture(dossier))
    co_return IssueMiseAJour{
        Impossible{version, affiche(dossier) + " n'est pas inscriptible : lance `sudo nuvexo update`"}};

  std::string url = base + "/releases/" + encoder_segment(version) + "/" + encoder_segment(fichier.nom);
  auto corps = co_await telecharger(kDelaiExecutable, client, std::move(url), kTailleMaxExecutable);
  if (!corps) co_return std::move(corps).erreur();

  // Checked before the file touches the disk: nothing unchecked is ever
  // written next to the executable, let alone run.
  if (somme_sha256(*corps) != minuscules(fichier.sha256))
    co_return echec("somme SHA-256 invalide pour " + controles_visibles(fichier.nom, false) + ", mise a jour ignoree");

  if (!a_dossier) co_return IssueMiseAJour{Impossible{version, "repertoire de l'executable introuvable"}};
  const std::string pid = std::to_string(plateforme::identifiant_processus());
  const fs::path telecharge = dossier / (".nuvexo-update-" + pid + ".exe");

  // Writing up to hundreds of megabytes and flushing them would hold an I/O
  // thread of the runtime for as long.
  // The copy is created new (never through a link planted at its
  // predictable name); one left by an earlier run of this pid goes first.
  auto ecrire = [telecharge, octets = std::make_shared<std::string>(std::move(*corps))] {
    supprimer_sans_erreur(telecharge);
    return plateforme::ecrire_executable(telecharge, *octets);
  };
  auto ecrit = co_await rt::en_bloquant(std::move(ecrire));
  if (!ecrit) {
    co_return IssueMiseAJour{impossible(version, avec_contexte(std::move(ecrit).erreur(), "ecriture dans " + affiche(dossier)))};
  }

  const bool demarre = co_await sonde_demarre(telecharge, version, options.delai_sonde);
  if (!demarre) {
    supprimer_sans_erreur(telecharge);
    co_return IssueMiseAJour{Impossible{version, "le binaire telecharge ne demarre pas correctement"}};
  }

  fs::path de_cote = concatener(executable, ".old");
  std::error_code ec;
  if (auto etat = fs::symlink_status(de_cote, ec); !ec && fs::exists(etat)) {
    // Only an earlier set-aside file is ours to replace: a folder of that
    // name, even an empty one, is the user's.
    std::error_code ec_suppr;
    if (fs::is_directory(etat))
      ec_suppr = std::make_error_code(std::errc::is_a_directory);
    else
      fs::remove(de_cote, ec_suppr);
    // Another running instance may still use it (Windows keeps it locked).
    if (ec_suppr) de_cote = concatener(executable, ".old-" + pid);
  }

  auto deplace = plateforme::mettre_de_cote(executable, de_cote);
  if (!deplace) {
    supprimer_sans_erreur(telecharge);
    co_return IssueMiseAJour{
        impossible(version, avec_contexte(std::move(deplace).erreur(), "mise en place du nouvel executable"))};
  }

  std::error_code ec_renommage;
  fs::rename(telecharge, executable, ec_renommage);
  if (!ec_renommage) co_return IssueMiseAJour{Installee{version}};

  Echec e = avec_contexte(echec(ec_renommage.message()), "mise en place du nouvel executable");
  if (*deplace) {
    std::error_code ec_retour;
    fs::rename(de_cote, executable, ec_retour);
    if (ec_retour) {
      // The user has to finish by hand: say where both files are, and keep
      // the new one, which was checked and probed.
      co_return IssueMiseAJour{Impossible{
          version, forme_complete(e) + " ; retour en arriere impossible (" + ec_retour.message() +
                       ") : l'executable precedent est dans " + affiche(de_cote) +
                       ", le nouveau (verifie) dans " + affiche(telecharge)}};
    }
  }
  supprimer_sans_erreur(telecharge);
  co_return IssueMiseAJour{impossible(version, e)};
}
