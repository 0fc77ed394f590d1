/*
 * Assembles the JSON array that describes the tools, each entry made by `outil` from a name, a
 * text and properties made by `propriete`. Tools are appended in a fixed order, and plan mode
 * returns before those that write or run commands, so a tool's place relative to that return
 * decides whether plan mode offers it.
 */
#include "conversation/schemas.hpp"

using nlohmann::json;

namespace {

// Without a description the key is left out instead of being written empty.
json propriete(std::string_view type, std::string_view description = {}) {
  // The JSON library reads a braced list of pairs that each start with a string as an object, so
  // this is {"type": ...} and not nested arrays. The schemas below rely on the same rule.
  json p = {{"type", type}};
  if (!description.empty()) p["description"] = description;
  return p;
}

json outil(std::string_view nom, std::string_view description, json proprietes,
           std::optional<std::vector<std::string>> requis) {
  // `proprietes` and `requis` are independent here: each required name has to be spelled exactly
  // as its property key, and nothing checks it.
  json parametres = {{"type", "object"}, {"properties", std::move(proprietes)}};
  // poste__lister has no "required" key at all: an empty array would be
  // another schema in the eyes of some validators.
  if (requis) parametres["required"] = *requis;
  return {{"name", nom}, {"description", description}, {"parameters", std::move(parametres)}};
}

}  // namespace

json schemas_outils(ModePermission mode) {
  json outils = json::array();
  // The limits quoted in these descriptions, such as 2000 lines or five minutes, are only told to
  // the assistant; nothing in this function enforces them.
  outils.push_back(outil("poste__lire_fichier",
                         "Lit un fichier texte sur l'ordinateur de la personne (dossier de travail). Retourne le "
                         "texte numéroté, 2000 lignes au plus.",
                         {{"chemin", propriete("string", "Chemin du fichier, relatif au dossier de travail ou absolu")},
                          {"debut", propriete("integer", "Première ligne à lire (1 par défaut)")},
                          {"nombre", propriete("integer", "Nombre de lignes (2000 au plus)")}},
                         std::vector<std::string>{"chemin"}));
  // The folder has a default, so no argument is required and `requis` is absent.
  outils.push_back(outil("poste__lister", "Liste le contenu d'un dossier de l'ordinateur de la personne.",
                         {{"chemin", propriete("string", "Dossier (dossier de travail par défaut)")}}, std::nullopt));
  // The search tool compiles its pattern with PCRE2 (see expression.hpp).
  outils.push_back(
      outil("poste__chercher",
            "Cherche une expression régulière dans les fichiers texte d'un dossier (récursif). Retourne "
            "fichier:ligne:texte.",
            {{"motif", propriete("string", "Expression régulière (syntaxe PCRE2)")},
             {"chemin", propriete("string", "Dossier ou fichier (dossier de travail par défaut)")},
             {"glob", propriete("string", "Filtre sur les noms de fichiers, par exemple *.rs ou src/**/*.ts")}},
            std::vector<std::string>{"motif"}));
  // Everything appended above only reads. A tool that changes files or runs commands belongs below
  // this return.
  if (mode == ModePermission::plan) return outils;
  outils.push_back(outil("poste__ecrire_fichier",
                         "Crée un fichier ou remplace entièrement son contenu, sur l'ordinateur de la personne.",
                         {{"chemin", propriete("string")}, {"contenu", propriete("string")}},
                         std::vector<std::string>{"chemin", "contenu"}));
  outils.push_back(
      outil("poste__modifier_fichier",
            "Remplace un texte exact dans un fichier. `ancien` doit apparaître exactement une fois.",
            {{"chemin", propriete("string")}, {"ancien", propriete("string")}, {"nouveau", propriete("string")}},
            std::vector<std::string>{"chemin", "ancien", "nouveau"}));
  outils.push_back(outil("poste__commande",
                         "Exécute une commande shell dans le dossier de travail (délai 5 minutes) et retourne sa "
                         "sortie et son code retour.",
                         {{"commande", propriete("string")}}, std::vector<std::string>{"commande"}));
  return outils;
}
