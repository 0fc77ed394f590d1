#include "outils/permissions.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "local/chemins.hpp"
#include "local/config.hpp"
#include "local/dossiers.hpp"
#include "outils/evaluation.hpp"
#include "base/jsonlocal.hpp"
#include "base/texte.hpp"
#include "affichage/ui.hpp"

namespace fs = std::filesystem;

namespace {

/// One element of the file as read, before its "genre" is checked.
struct RegleLue {
  std::string genre;
  std::string motif;
};
const Enregistrement<RegleLue> kEnregistrementRegle{"struct Regle",
                                                     {
                                                         {"genre", &RegleLue::genre},
                                                         {"motif", &RegleLue::motif},
                                                     }};

std::string_view nom_genre(GenreRegle g) { return g == GenreRegle::commande ? "commande" : "modification"; }

bool appel_commande(const EvaluationAppel& e, std::string_view nom) {
  return nom == "poste__commande" && e.categorie == CategorieAppel::commande;
}
bool appel_fichier(const EvaluationAppel& e, std::string_view nom) {
  return e.categorie == CategorieAppel::fichier && (nom == "poste__ecrire_fichier" || nom == "poste__modifier_fichier");
}
bool jamais_couvert(const EvaluationAppel& e) { return e.sensible || e.dangereux || e.hors_dossier; }

bool prefixe_couvre(std::string_view commande, std::string_view motif) {
  if (commande == motif) return true;
  return commande.size() > motif.size() && commande.starts_with(motif) && commande[motif.size()] == ' ';
}

/// The second word joins the prefix when it reads as a sub-command
/// ("status", "run", "build:prod"), not as an option or a path.
bool sous_commande(std::string_view mot) {
  if (mot.starts_with('-')) return false;
  for (char32_t c : decoder_utf8(mot))
    if (!lettre_ou_chiffre(c) && c != U'-' && c != U':' && c != U'_') return false;
  return true;
}

std::string attenue_si(bool couleurs, std::string texte) {
  if (!couleurs) return texte;
  return "\x1b[2m" + texte + "\x1b[0m";
}

/// A motif comes from the model's arguments or from a file anyone may
/// edit: shown, it must not move the cursor or rewrite the screen.
std::string description_affichee(const Regle& r) { return controles_visibles(decrire_regle(r), false); }

std::string texte_liste(const std::vector<Regle>& regles) {
  if (regles.empty())
    return "Aucune permission mémorisée pour ce dossier. (Choisir « Toujours pour ce dossier » dans une "
           "confirmation en crée une.)";
  std::string texte = "Permissions mémorisées pour ce dossier :\n";
  for (std::size_t i = 0; i < regles.size(); ++i)
    texte += "  " + std::to_string(i + 1) + ". " + description_affichee(regles[i]) + "\n";
  texte += "Supprimer : /permissions supprimer <n> · /permissions vider";
  return texte;
}

}  // namespace

std::optional<std::uint64_t> lire_numero(std::string_view texte) {
  if (texte.starts_with('+')) texte.remove_prefix(1);
  if (texte.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : texte) {
    if (c < '0' || c > '9') return std::nullopt;
    auto chiffre = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - chiffre) / 10) return std::nullopt;
    n = n * 10 + chiffre;
  }
  return n;
}

std::vector<Regle> lire_permissions(const fs::path& fichier) {
  auto contenu = lire_fichier(fichier);
  if (!contenu || !*contenu) return {};
  auto lues = lire_liste_enregistrements(**contenu, kEnregistrementRegle);
  if (!lues) return {};
  std::vector<Regle> regles;
  regles.reserve(lues->size());
  for (auto& l : *lues) {
    if (l.genre == "commande")
      regles.push_back({GenreRegle::commande, std::move(l.motif)});
    else if (l.genre == "modification")
      regles.push_back({GenreRegle::modification, std::move(l.motif)});
    else
      return {};
  }
  return regles;
}

std::string permissions_vers_json(const std::vector<Regle>& regles) {
  auto tableau = nlohmann::ordered_json::array();
  for (const auto& r : regles) {
    auto objet = nlohmann::ordered_json::object();
    objet["genre"] = nom_genre(r.genre);
    objet["motif"] = r.motif;
    tableau.push_back(std::move(objet));
  }
  return json_indente(tableau);
}

Resultat<void> ecrire_permissions(const fs::path& fichier, const std::vector<Regle>& regles) {
  // The shared replacement gives every writer its own temporary file: two
  // sessions of one folder remembering a rule at the same moment each
  // rename a complete list, and the last one wins.
  if (auto e = remplacer_fichier(fichier, permissions_vers_json(regles))) return echec(e->cause);
  return {};
}

std::optional<std::string> composants_relatifs(const fs::path& dossier, std::string_view chemin) {
  auto resolu = resoudre_chemin_outil(dossier, chemin);
  if (resolu.hors_dossier) return std::nullopt;
  const auto syntaxe = syntaxe_systeme();
  auto composants = decouper_chemin(texte_chemin(resolu.chemin), syntaxe);
  auto base = decouper_chemin(texte_chemin(normaliser_chemin(dossier)), syntaxe);
  if (base.size() > composants.size()) return std::nullopt;
  for (std::size_t i = 0; i < base.size(); ++i)
    if (!meme_composant(base[i], composants[i])) return std::nullopt;
  if (composants.size() == base.size()) return std::nullopt;  // the folder itself

  std::string relatif;
  for (std::size_t i = base.size(); i < composants.size(); ++i) {
    const auto* nom = std::get_if<Nom>(&composants[i]);
    if (!nom) return std::nullopt;
    if (!relatif.empty()) relatif += '/';
    relatif += utf8_valide(nom->texte);
  }
  return relatif;
}

bool contient_meta_shell(std::string_view texte) {
  // All ASCII, so a byte test cannot match inside a multi-byte character.
  return texte.find_first_of("\n\r\"$&'()*;<>?\\`{|}~") != std::string_view::npos;
}

bool regle_chemin_couvre(const std::vector<Regle>& regles, std::string_view relatif) {
  for (const auto& r : regles) {
    if (r.genre != GenreRegle::modification) continue;
    if (r.motif == relatif) return true;
    if (!r.motif.empty() && r.motif.ends_with('/') && relatif.starts_with(r.motif)) return true;
  }
  return false;
}

bool appel_autorise_par_regles(const std::optional<fs::path>& fichier, const EvaluationAppel& evaluation,
                               std::string_view nom, const nlohmann::json& arguments, const fs::path& dossier) {
  if (!fichier) return false;
  auto regles = lire_permissions(*fichier);
  if (regles.empty() || jamais_couvert(evaluation)) return false;

  if (appel_commande(evaluation, nom)) {
    const auto commande = membre_texte(arguments, "commande");
    if (!commande) return false;
    auto texte = rogner(*commande);
    if (contient_meta_shell(texte)) return false;
    for (const auto& r : regles)
      if (r.genre == GenreRegle::commande && prefixe_couvre(texte, r.motif)) return true;
    return false;
  }
  if (appel_fichier(evaluation, nom)) {
    const auto chemin = membre_texte(arguments, "chemin");
    if (!chemin) return false;
    auto relatif = composants_relatifs(dossier, *chemin);
    return relatif && regle_chemin_couvre(regles, *relatif);
  }
  return false;
}

std::optional<RegleProposee> proposer_regle(const EvaluationAppel& evaluation, std::string_view nom,
                                            const nlohmann::json& arguments, const fs::path& dossier) {
  if (jamais_couvert(evaluation)) return std::nullopt;
  std::optional<Regle> regle;
  if (appel_commande(evaluation, nom)) {
    const auto commande = membre_texte(arguments, "commande");
    if (!commande || contient_meta_shell(*commande)) return std::nullopt;
    auto mots = decouper_mots(*commande);
    if (mots.empty()) return std::nullopt;
    std::string prefixe(mots[0]);
    if (mots.size() >= 2 && sous_commande(mots[1])) {
      prefixe += ' ';
      prefixe += mots[1];
    }
    regle = Regle{GenreRegle::commande, std::move(prefixe)};
  } else if (appel_fichier(evaluation, nom)) {
    const auto chemin = membre_texte(arguments, "chemin");
    if (!chemin) return std::nullopt;
    auto relatif = composants_relatifs(dossier, *chemin);
    if (!relatif) return std::nullopt;
    auto barre = relatif->rfind('/');
    if (barre != std::string::npos) relatif->resize(barre + 1);  // the folder that holds the file
    regle = Regle{GenreRegle::modification, std::move(*relatif)};
  } else {
    return std::nullopt;
  }
  auto description = decrire_regle(*regle);
  return RegleProposee{std::move(*regle), std::move(description)};
}

std::string decrire_regle(const Regle& regle) {
  if (regle.genre == GenreRegle::commande) return "lancer les commandes « " + regle.motif + " … »";
  if (regle.motif.ends_with('/')) return "modifier des fichiers sous " + regle.motif;
  return "modifier le fichier " + regle.motif;
}

void retenir_regle(const fs::path& dossier, const Regle& regle) {
  auto fichier = chemin_permissions(dossier);
  if (!fichier) return;
  auto regles = lire_permissions(*fichier);
  for (const auto& r : regles)
    if (r == regle) return;
  regles.push_back(regle);
  (void)ecrire_permissions(*fichier, regles);
}

void commande_permissions(const fs::path& dossier, const Affichage& affichage, std::string_view argument) {
  auto fichier = chemin_permissions(dossier);
  if (!fichier) {
    afficher_avertissement(affichage, "dossier de données introuvable");
    return;
  }
  auto regles = lire_permissions(*fichier);
  auto mots = decouper_mots(argument);
  auto montrer = [&](std::string texte) { ecrire_au_dessus(affichage, texte + "\n"); };

  if (mots.empty() || (mots.size() == 1 && mots[0] == "liste")) {
    montrer(texte_liste(regles));
  } else if (mots.size() == 1 && mots[0] == "vider") {
    (void)ecrire_permissions(*fichier, {});
    montrer(attenue_si(affichage.couleurs, std::to_string(regles.size()) + " permission(s) supprimée(s)"));
  } else if (mots.size() == 2 && (mots[0] == "supprimer" || mots[0] == "retirer" || mots[0] == "rm")) {
    auto numero = lire_numero(mots[1]);
    if (!numero || *numero == 0 || *numero > regles.size()) {
      afficher_avertissement(affichage, "numéro invalide : /permissions pour voir la liste");
      return;
    }
    auto position = regles.begin() + static_cast<std::ptrdiff_t>(*numero - 1);
    Regle retiree = std::move(*position);
    regles.erase(position);
    (void)ecrire_permissions(*fichier, regles);
    montrer(attenue_si(affichage.couleurs, "supprimée : " + description_affichee(retiree)));
  } else {
    afficher_avertissement(affichage, "usage : /permissions [supprimer <n> | vider]");
  }
}
