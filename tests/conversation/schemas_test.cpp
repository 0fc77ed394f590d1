/*
 * Pins, byte for byte, the tool descriptions handed to the assistant in each permission mode. Two
 * constants hold the expected JSON of the reading tools and of the tools that act, and the first
 * test joins them into the array each mode should give. Wording, key order and tool order all
 * count, so a change to any schema must be repeated here. The second test looks at a single tool
 * through the parsed value.
 */
#include "conversation/schemas.hpp"

#include <gtest/gtest.h>

#include "base/jsonlocal.hpp"

namespace {

// The three reading tools, as the assistant receives them (sorted keys).
const std::string kLecture =
    R"j({"description":"Lit un fichier texte sur l'ordinateur de la personne (dossier de travail). Retourne le texte numéroté, 2000 lignes au plus.","name":"poste__lire_fichier","parameters":{"properties":{"chemin":{"description":"Chemin du fichier, relatif au dossier de travail ou absolu","type":"string"},"debut":{"description":"Première ligne à lire (1 par défaut)","type":"integer"},"nombre":{"description":"Nombre de lignes (2000 au plus)","type":"integer"}},"required":["chemin"],"type":"object"}},)j"
    R"j({"description":"Liste le contenu d'un dossier de l'ordinateur de la personne.","name":"poste__lister","parameters":{"properties":{"chemin":{"description":"Dossier (dossier de travail par défaut)","type":"string"}},"type":"object"}},)j"
    R"j({"description":"Cherche une expression régulière dans les fichiers texte d'un dossier (récursif). Retourne fichier:ligne:texte.","name":"poste__chercher","parameters":{"properties":{"chemin":{"description":"Dossier ou fichier (dossier de travail par défaut)","type":"string"},"glob":{"description":"Filtre sur les noms de fichiers, par exemple *.rs ou src/**/*.ts","type":"string"},"motif":{"description":"Expression régulière (syntaxe PCRE2)","type":"string"}},"required":["motif"],"type":"object"}})j";

// The tools that write files or run a command. The commas between tools sit inside the literals
// and the last has none, because the test adds the brackets and the comma between the two groups.
const std::string kEcriture =
    R"j({"description":"Crée un fichier ou remplace entièrement son contenu, sur l'ordinateur de la personne.","name":"poste__ecrire_fichier","parameters":{"properties":{"chemin":{"type":"string"},"contenu":{"type":"string"}},"required":["chemin","contenu"],"type":"object"}},)j"
    R"j({"description":"Remplace un texte exact dans un fichier. `ancien` doit apparaître exactement une fois.","name":"poste__modifier_fichier","parameters":{"properties":{"ancien":{"type":"string"},"chemin":{"type":"string"},"nouveau":{"type":"string"}},"required":["chemin","ancien","nouveau"],"type":"object"}},)j"
    R"j({"description":"Exécute une commande shell dans le dossier de travail (délai 5 minutes) et retourne sa sortie et son code retour.","name":"poste__commande","parameters":{"properties":{"commande":{"type":"string"}},"required":["commande"],"type":"object"}})j";

}  // namespace

TEST(Schemas, JsonExactSelonLeMode) {
  struct Cas {
    ModePermission mode;
    std::string attendu;
  };
  // Plan mode gets the reading tools alone; the other three modes get the same six, so the list
  // does not tell them apart.
  const Cas cas[] = {
      {ModePermission::manuel, "[" + kLecture + "," + kEcriture + "]"},
      {ModePermission::accepter_modifications, "[" + kLecture + "," + kEcriture + "]"},
      {ModePermission::plan, "[" + kLecture + "]"},
      {ModePermission::auto_, "[" + kLecture + "," + kEcriture + "]"},
  };
  for (const auto& c : cas) EXPECT_EQ(json_compact(schemas_outils(c.mode)), c.attendu) << nom_mode(c.mode);
}

TEST(Schemas, ListerSansCleRequired) {
  const auto outils = schemas_outils(ModePermission::manuel);
  // Three reading tools and three acting ones. The assertion stops the test before outils[1] could
  // index past the end.
  ASSERT_EQ(outils.size(), 6u);
  EXPECT_EQ(outils[1]["name"], "poste__lister");
  // Its only parameter, the folder, has a default, so the "required" key must be absent
  // altogether, not present with an empty array.
  EXPECT_FALSE(outils[1]["parameters"].contains("required"));
}
