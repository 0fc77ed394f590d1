#include "outils/tools.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <vector>

#include "local/chemins.hpp"
#include "outils/commande.hpp"
#include "local/config.hpp"
#include "outils/evaluation.hpp"
#include "outils/recherche.hpp"
#include "platform/fichiers.hpp"
#include "base/runtime.hpp"
#include "base/texte.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

std::string formater_erreur_chemin(const fs::path& chemin, const std::string& erreur) {
  return chemin_affiche(chemin) + ": " + erreur;
}

std::string borner_resultat(std::string debut, std::uint64_t octets_total) {
  if (octets_total <= kLimiteResultat) return debut;
  debut.resize(coupure_octets(debut, kLimiteResultat));
  debut += "\n[... sortie tronquée, " + std::to_string(octets_total) + " octets au total]";
  return debut;
}

std::string texte_resultat(const Resultat<std::string>& issue) {
  std::string texte = issue ? *issue : "Erreur : " + forme_complete(issue.erreur());
  const auto total = texte.size();
  return borner_resultat(std::move(texte), total);
}

namespace {

/// The non-negative integer under `cle`: a JSON number without sign,
/// fraction or exponent. Anything else counts as absent.
std::optional<std::uint64_t> argument_entier(const json& arguments, std::string_view cle) {
  if (!arguments.is_object()) return std::nullopt;
  auto it = arguments.find(cle);
  if (it == arguments.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

Resultat<fs::path> chemin_requis(const fs::path& dossier, const json& arguments) {
  auto texte = argument_chemin(arguments);
  if (!texte) return std::move(texte).erreur();
  return resoudre_chemin_outil(dossier, *texte).chemin;
}

/// Writes through a temporary file renamed over the target, keeping its
/// permission bits: a failure midway leaves the old content whole.
Resultat<void> remplacer(const fs::path& chemin, std::string_view octets) {
  // Only a regular file is replaced (or a missing one created), judged on
  // a descriptor opened for writing: the rename would put a file in the
  // place of a FIFO or a device, and would replace a file we may not write
  // (POSIX only asks for the folder's permission), where writing in place
  // would have been refused.
  auto cible = plateforme::examiner_cible_ecriture(chemin);
  switch (cible.issue) {
    case plateforme::IssueCible::Absente:
    case plateforme::IssueCible::Reguliere:
      break;
    case plateforme::IssueCible::Dossier:
      return echec(formater_erreur_chemin(chemin, std::make_error_code(std::errc::is_a_directory).message()));
    case plateforme::IssueCible::PasUnFichier:
      return echec(chemin_affiche(chemin) + " n'est pas un fichier ordinaire");
    case plateforme::IssueCible::Erreur:
      return echec(formater_erreur_chemin(chemin, cible.erreur));
  }
  auto e = remplacer_fichier(chemin, octets, Confidentialite::Ordinaire, true);
  if (!e) return {};
  // The temporary file's name is ours: the model knows the target only.
  const fs::path& vise = e->etape == EtapeEcriture::Creation ? e->chemin : chemin;
  return echec(formater_erreur_chemin(vise, e->cause));
}

}  // namespace

Resultat<std::string> lire_fichier_outil(const fs::path& dossier, const json& arguments) {
  auto chemin = chemin_requis(dossier, arguments);
  if (!chemin) return std::move(chemin).erreur();
  auto texte = lire_fichier_texte(*chemin);
  if (!texte) return std::move(texte).erreur();

  constexpr std::uint64_t kLignesMax = 2000;
  const auto debut = argument_entier(arguments, "debut");
  const auto nombre = argument_entier(arguments, "nombre");
  const std::uint64_t sauter = debut && *debut > 0 ? *debut - 1 : 0;
  const std::uint64_t prendre = nombre ? std::clamp<std::uint64_t>(*nombre, 1, kLignesMax) : kLignesMax;
  // `debut` may be any number up to 2^64 - 1: the sum must not wrap.
  const std::uint64_t fin = sauter > std::numeric_limits<std::uint64_t>::max() - prendre
                                ? std::numeric_limits<std::uint64_t>::max()
                                : sauter + prendre;

  std::string sortie;
  std::uint64_t total = 0;
  std::string_view reste = *texte;
  while (!reste.empty()) {
    const auto p = reste.find('\n');
    std::string_view ligne = reste.substr(0, p);
    reste.remove_prefix(p == std::string_view::npos ? reste.size() : p + 1);
    if (p != std::string_view::npos && !ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    ++total;
    if (total <= sauter || total > fin) continue;
    std::string numero = std::to_string(total);
    if (numero.size() < 5) sortie.append(5 - numero.size(), ' ');
    sortie += numero;
    sortie += '\t';
    sortie += ligne;
    sortie += '\n';
  }
  if (fin < total)
    sortie += "[... " + std::to_string(total) + " lignes au total, utiliser debut pour la suite]\n";
  if (sortie.empty()) return std::string("(fichier vide)");
  return sortie;
}

Resultat<std::string> lister_outil(const fs::path& dossier, const json& arguments) {
  auto texte = argument_chemin(arguments, ".");
  if (!texte) return std::move(texte).erreur();
  const fs::path chemin = resoudre_chemin_outil(dossier, *texte).chemin;
  std::error_code ec;
  fs::directory_iterator listage(chemin, ec);
  if (ec) return echec(formater_erreur_chemin(chemin, ec.message()));
  std::vector<std::string> noms;
  while (auto nom = lister_entrees(listage)) noms.push_back(std::move(*nom));
  if (noms.empty()) return std::string("(dossier vide)");
  // Byte order, the "/" of folders included.
  std::sort(noms.begin(), noms.end());
  std::string sortie;
  for (const auto& nom : noms) {
    if (!sortie.empty()) sortie += '\n';
    sortie += nom;
  }
  return sortie;
}

Resultat<std::string> ecrire_fichier_outil(const fs::path& dossier, const json& arguments) {
  auto chemin = chemin_requis(dossier, arguments);
  if (!chemin) return std::move(chemin).erreur();
  auto contenu = lire_argument_alias(arguments, "contenu");
  if (!contenu) return std::move(contenu).erreur();
  if (auto r = remplacer(*chemin, *contenu); !r) return std::move(r).erreur();
  return chemin_affiche(*chemin) + " écrit (" + std::to_string(contenu->size()) + " octets)";
}

Resultat<std::string> modifier_fichier_outil(const fs::path& dossier, const json& arguments) {
  auto chemin = chemin_requis(dossier, arguments);
  if (!chemin) return std::move(chemin).erreur();
  auto ancien = lire_argument_alias(arguments, "ancien");
  if (!ancien) return std::move(ancien).erreur();
  auto nouveau = lire_argument_alias(arguments, "nouveau");
  if (!nouveau) return std::move(nouveau).erreur();
  if (ancien->empty()) return echec("'ancien' ne doit pas être vide");

  // The bytes, not the decoded text: written back, the text would carry
  // U+FFFD in place of every ill-formed sequence, far from the edit.
  // `ancien` is well-formed, so each of its matches in the bytes starts on
  // a character and is a match in the text the model read; only an
  // `ancien` holding U+FFFD can match the text and not the bytes.
  auto octets = lire_fichier_octets(*chemin);
  if (!octets) return std::move(octets).erreur();
  std::size_t occurrences = 0;
  std::size_t position = std::string::npos;
  for (auto p = octets->find(*ancien); p != std::string::npos; p = octets->find(*ancien, p + ancien->size())) {
    if (occurrences++ == 0) position = p;
  }
  if (occurrences == 0) {
    if (!est_utf8_valide(*octets) && utf8_valide(*octets).find(*ancien) != std::string::npos)
      return echec(
          "'ancien' introuvable dans le fichier (ses octets non UTF-8, lus comme U+FFFD, ne peuvent pas être cités)");
    return echec("'ancien' introuvable dans le fichier");
  }
  if (occurrences > 1)
    return echec("'ancien' apparaît " + std::to_string(occurrences) +
                 " fois, ajouter du contexte pour le rendre unique");
  octets->replace(position, ancien->size(), *nouveau);
  if (auto r = remplacer(*chemin, *octets); !r) return std::move(r).erreur();
  return chemin_affiche(*chemin) + " modifié";
}

asio::awaitable<std::string> executer_outil(fs::path dossier, std::string nom, json arguments) {
  using Outil = Resultat<std::string> (*)(const fs::path&, const json&);
  Outil outil = nullptr;
  if (nom == "poste__lire_fichier") {
    outil = lire_fichier_outil;
  } else if (nom == "poste__lister") {
    outil = lister_outil;
  } else if (nom == "poste__chercher") {
    outil = chercher_outil;
  } else if (nom == "poste__ecrire_fichier") {
    outil = ecrire_fichier_outil;
  } else if (nom == "poste__modifier_fichier") {
    outil = modifier_fichier_outil;
  } else if (nom == "poste__commande") {
    auto sortie = co_await commande_outil(std::move(dossier), std::move(arguments), kLimiteResultat);
    if (!sortie) co_return texte_resultat(std::move(sortie).erreur());
    co_return borner_resultat(std::move(sortie->debut), sortie->octets_total);
  } else {
    co_return texte_resultat(echec("outil inconnu : " + nom));
  }
  // The file tools block on the file system (a search may read a large
  // tree): off the runtime's workers, so other sessions go on meanwhile.
  auto travail = [outil, dossier = std::move(dossier), arguments = std::move(arguments)] {
    return texte_resultat(outil(dossier, arguments));
  };
  co_return co_await rt::en_bloquant(std::move(travail));
}
