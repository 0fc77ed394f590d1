#include "outils/evaluation.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "local/chemins.hpp"
#include "outils/diff.hpp"
#include "base/jsonlocal.hpp"
#include "classement/budget_jugement.hpp"
#include "classement/chemins_sensibles.hpp"
#include "classement/disque.hpp"
#include "classement/jugement.hpp"
#include "outils/modes.hpp"
#include "classement/motifs.hpp"
#include "platform/fichiers.hpp"
#include "platform/platform.hpp"
#include "base/texte.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

std::string_view nom_categorie(CategorieAppel categorie) {
  switch (categorie) {
    case CategorieAppel::fichier:
      return "fichier";
    case CategorieAppel::commande:
      return "commande";
    case CategorieAppel::autre:
      break;
  }
  return "autre";
}

// ---- Arguments ----

json arguments_recus(const json& valeur) {
  if (!valeur.is_string()) return valeur;
  // The strict reader: with a key given twice, what the host shows of the
  // call and what runs here could be two different values.
  auto lu = lire_json(valeur.get_ref<const std::string&>());
  if (!lu) return nullptr;
  return std::move(*lu);
}

namespace {

struct Alias {
  std::string_view canonique;
  std::array<std::string_view, 8> noms;  // first to last; empty ones unused
};
// Names other tool conventions give to the same arguments.
constexpr Alias kAlias[] = {
    {"chemin", {"path", "file_path", "filepath", "file", "fichier", "dossier", "directory", "dir"}},
    {"contenu", {"content", "contents", "texte", "text"}},
    {"ancien", {"old_string", "old", "ancien_texte"}},
    {"nouveau", {"new_string", "new", "nouveau_texte"}},
    {"commande", {"command", "cmd"}},
    {"motif", {"pattern", "query", "regex"}},
};

}  // namespace

void normaliser_arguments(json& arguments) {
  if (!arguments.is_object() || arguments.empty()) return;
  for (const auto& a : kAlias) {
    if (arguments.contains(a.canonique)) continue;
    for (auto nom : a.noms) {
      if (nom.empty()) break;
      auto it = arguments.find(nom);
      if (it == arguments.end()) continue;
      json valeur = std::move(*it);
      arguments.erase(it);
      arguments[std::string(a.canonique)] = std::move(valeur);
      break;
    }
  }
}

Resultat<std::string_view> lire_argument_alias(const json& arguments, std::string_view cle) {
  if (auto texte = membre_texte(arguments, cle)) return *texte;
  return echec("argument '" + std::string(cle) + "' manquant");
}

// ---- Evaluation ----

namespace {

// What is shown of an argument in a label: one line, every control
// character visible, so that a carriage return or an escape sequence in a
// path or a command cannot paint another text over the question.
std::string visible(std::string_view texte) { return controles_visibles(texte, false); }

// The diff with the control characters of both texts made visible. The
// texts are compared as they are (a mapping first could make two different
// lines look equal and hide a change); only the shown lines are rewritten.
std::string diff_visible(std::string_view ancien, std::string_view nouveau) {
  static constexpr std::string_view kDebuts[] = {"\x1b[2m  ", "\x1b[31m- ", "\x1b[32m+ "};
  static constexpr std::string_view kFin = "\x1b[0m";
  const std::string brut = afficher_diff(ancien, nouveau);
  std::string sortie;
  sortie.reserve(brut.size());
  std::size_t debut_ligne = 0;
  while (debut_ligne < brut.size()) {
    auto fin_ligne = std::min(brut.find('\n', debut_ligne), brut.size());
    const std::string_view ligne(brut.data() + debut_ligne, fin_ligne - debut_ligne);
    if (debut_ligne > 0) sortie += '\n';
    const auto* debut = std::find_if(std::begin(kDebuts), std::end(kDebuts), [&](std::string_view d) {
      return ligne.size() >= d.size() + kFin.size() && ligne.starts_with(d) && ligne.ends_with(kFin);
    });
    if (debut == std::end(kDebuts)) {
      sortie += ligne;  // the "..." separators and the cap line are ours
    } else {
      sortie += *debut;
      // Tabs stay: they move the cursor forward but paint nothing over.
      sortie += controles_visibles(ligne.substr(debut->size(), ligne.size() - debut->size() - kFin.size()), true);
      sortie += kFin;
    }
    debut_ligne = fin_ligne + 1;
  }
  return sortie;
}

// Lines as the write label counts them: up to each line feed, the last
// one without a line feed counting too.
std::size_t nombre_lignes(std::string_view texte) {
  std::size_t n = static_cast<std::size_t>(std::count(texte.begin(), texte.end(), '\n'));
  if (!texte.empty() && texte.back() != '\n') ++n;
  return n;
}

// The file a write or an edit would change, as far as the evaluation may
// read it.
struct Existant {
  bool existe = false;               // something other than a folder is there
  std::optional<std::string> octets; // its bytes, when read within the bound
};

Existant lire_existant(const fs::path& chemin) {
  // Only regular files are read, judged on the opened descriptor: opening
  // a FIFO waits for a writer and a device may never end. The read is
  // bounded like the read tool's. What is there is still replaced (the
  // tool refuses what is no regular file).
  auto lu = plateforme::lire_fichier_regulier(chemin, kTailleLectureMax);
  switch (lu.issue) {
    case plateforme::IssueLecture::Lu:
      return {true, std::move(lu.octets)};
    case plateforme::IssueLecture::Absent:
    case plateforme::IssueLecture::Dossier:
      return {};
    case plateforme::IssueLecture::PasUnFichier:
    case plateforme::IssueLecture::TropGros:
    case plateforme::IssueLecture::Erreur:
      break;
  }
  return {true, std::nullopt};
}

bool chemin_secret(const fs::path& resolu, std::string_view chemin) {
  // A path too long to judge within its budget counts as a secret one.
  const PorteeBudget portee(chemin.size());
  return budget_epuise() || est_chemin_sensible(texte_chemin(resolu)) || est_chemin_sensible(chemin) ||
         budget_epuise();
}

Resultat<EvaluationAppel> evaluer_lecture(const fs::path& dossier, std::string_view nom, const json& arguments) {
  const bool lire = nom == "poste__lire_fichier";
  const bool chercher = nom == "poste__chercher";
  auto chemin = argument_chemin(arguments, lire ? std::nullopt : std::optional<std::string_view>("."));
  if (!chemin) return std::move(chemin).erreur();
  if (chercher) {
    auto motif = lire_argument_alias(arguments, "motif");
    if (!motif) return std::move(motif).erreur();
  }
  const auto resolu = resoudre_chemin_outil(dossier, *chemin);
  EvaluationAppel e;
  e.categorie = CategorieAppel::autre;
  e.hors_dossier = resolu.hors_dossier;
  if (lire) e.sensible = e.dangereux = chemin_secret(resolu.chemin, *chemin);
  const std::string_view verbe = lire ? "Lire" : chercher ? "Chercher dans" : "Lister";
  e.libelle = std::string(verbe) + " " + visible(*chemin);
  return e;
}

Resultat<EvaluationAppel> evaluer_ecriture(const fs::path& dossier, const json& arguments) {
  auto chemin = argument_chemin(arguments);
  if (!chemin) return std::move(chemin).erreur();
  const auto resolu = resoudre_chemin_outil(dossier, *chemin);
  auto contenu = lire_argument_alias(arguments, "contenu");
  if (!contenu) return std::move(contenu).erreur();

  // The verb says what really happens to the path: a file that is there is
  // replaced even when its bytes are not UTF-8 or cannot be read; such a
  // file is shown as the read tool would show it, with U+FFFD.
  const Existant existant = lire_existant(resolu.chemin);
  std::string ancien;
  if (existant.octets) ancien = utf8_valide(*existant.octets);
  EvaluationAppel e;
  e.categorie = CategorieAppel::fichier;
  e.hors_dossier = resolu.hors_dossier;
  e.diff = diff_visible(ancien, *contenu);
  e.libelle = std::string(existant.existe ? "Remplacer" : "Créer") + " " + visible(*chemin) + " (" +
              std::to_string(nombre_lignes(*contenu)) + " lignes)";
  e.sensible = e.dangereux = chemin_secret(resolu.chemin, *chemin);
  return e;
}

Resultat<EvaluationAppel> evaluer_modification(const fs::path& dossier, const json& arguments) {
  auto chemin = argument_chemin(arguments);
  if (!chemin) return std::move(chemin).erreur();
  const auto resolu = resoudre_chemin_outil(dossier, *chemin);
  auto ancien = lire_argument_alias(arguments, "ancien");
  if (!ancien) return std::move(ancien).erreur();
  auto nouveau = lire_argument_alias(arguments, "nouveau");
  if (!nouveau) return std::move(nouveau).erreur();

  EvaluationAppel e;
  e.categorie = CategorieAppel::fichier;
  e.hors_dossier = resolu.hors_dossier;
  // The whole-file diff only when the edit can apply: the text is valid
  // UTF-8 and `ancien` occurs exactly once. Otherwise the fragments show
  // what was asked; the tool refuses the edit later.
  const Existant existant = lire_existant(resolu.chemin);
  std::optional<std::size_t> position;
  if (existant.octets && !ancien->empty() && est_utf8_valide(*existant.octets)) {
    const std::string& texte = *existant.octets;
    auto p = texte.find(*ancien);
    if (p != std::string::npos && texte.find(*ancien, p + ancien->size()) == std::string::npos) position = p;
  }
  if (position) {
    const std::string& texte = *existant.octets;
    std::string modifie;
    modifie.reserve(texte.size() - ancien->size() + nouveau->size());
    modifie.append(texte, 0, *position);
    modifie += *nouveau;
    modifie.append(texte, *position + ancien->size());
    e.diff = diff_visible(texte, modifie);
  } else {
    e.diff = diff_visible(*ancien, *nouveau);
  }
  e.libelle = "Modifier " + visible(*chemin);
  e.sensible = e.dangereux = chemin_secret(resolu.chemin, *chemin);
  return e;
}

// The lower-cased line with quoted passages blanked: each character inside
// quotes becomes one space, the quotes go; no escapes; an unclosed quote
// runs to the end.
std::string masquer_guillemets(std::string_view ligne) {
  std::string sortie;
  sortie.reserve(ligne.size());
  char32_t ouvert = 0;
  for (std::size_t i = 0; i < ligne.size();) {
    const auto l = lire_caractere(ligne, i);
    if (ouvert) {
      if (l.c == ouvert)
        ouvert = 0;
      else
        sortie += ' ';
    } else if (l.c == U'"' || l.c == U'\'') {
      ouvert = l.c;
    } else {
      sortie.append(ligne.substr(i, l.longueur));
    }
    i += l.longueur;
  }
  return sortie;
}

Resultat<EvaluationAppel> evaluer_commande(const fs::path& dossier, const json& arguments) {
  auto lue = lire_argument_alias(arguments, "commande");
  if (!lue) return std::move(lue).erreur();
  const std::string_view commande = *lue;
  // A line the system cannot hand to the shell would only fail to start:
  // said at once, before a judgement that could cost a second, and in every
  // mode, since no answer to a question could make it run.
  const auto limite = plateforme::limite_ligne_shell();
  if (const std::size_t longueur = plateforme::longueur_ligne_shell(commande); longueur > limite.longueur)
    return echec("commande trop longue : " + std::to_string(longueur) + " " + std::string(limite.unite) +
                 ", le shell en accepte au plus " + std::to_string(limite.longueur));

  EvaluationAppel e;
  e.categorie = CategorieAppel::commande;
  // Made visible behind its prefix: a long line's label is not copied
  // again to put the prefix in front of it.
  e.libelle = "Exécuter : ";
  ajouter_controles_visibles(e.libelle, commande, false);
  // One budget for every question asked of the line. A line too long to
  // read is asked at once, without splitting it.
  const PorteeBudget portee(commande.size());
  if (budget_epuise()) {
    e.sensible = e.dangereux = true;
    return e;
  }
  // Judged where it runs: its globs, loops and variables by the names they
  // take in this folder, its names through the links on their way.
  const PorteeDisque disque(dossier, commande);
  e.sensible = classer_programme(commande);
  const std::string minuscule = minuscules(commande);
  const auto& telechargements = regex_telechargement_shell();
  // In this order, stopping at the first that holds; the secret test is
  // last and already known.
  e.dangereux = commande_dangereuse(commande, 0) || motif_present(telechargements[0], masquer_guillemets(minuscule)) ||
                motif_present(telechargements[1], minuscule) || motif_present(telechargements[2], minuscule) ||
                chemin_sensible(minuscule) || e.sensible;
  e.lecture_seule = commande_lecture_seule(commande);
  // Past the budget the verdicts above are those of a line not followed.
  if (budget_epuise()) {
    e.sensible = e.dangereux = true;
    e.lecture_seule = false;
  }
  return e;
}

}  // namespace

Resultat<EvaluationAppel> evaluer_appel_outil(const fs::path& dossier, std::string_view nom, const json& arguments) {
  if (nom == "poste__lire_fichier" || nom == "poste__lister" || nom == "poste__chercher")
    return evaluer_lecture(dossier, nom, arguments);
  if (nom == "poste__ecrire_fichier") return evaluer_ecriture(dossier, arguments);
  if (nom == "poste__modifier_fichier") return evaluer_modification(dossier, arguments);
  if (nom == "poste__commande") return evaluer_commande(dossier, arguments);
  return echec("outil inconnu : " + std::string(nom));
}
