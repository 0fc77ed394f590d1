/*
 * Checks how a tool call is turned into what the user is asked to approve: a label, flags for risk
 * and place, a category and, for writes and edits, a diff, or else an error. Arguments follow one
 * path: arguments_recus parses them, normaliser_arguments renames alias keys in place, and
 * evaluer_appel_outil judges the result against a project folder. The Evaluation fixture lays out
 * real files and a link, because the label and diff depend on what is on disk. The last test
 * follows long command lines up to the decision of each permission mode.
 */
#include "outils/evaluation.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <string>
#include <variant>

#include "classement/budget_jugement.hpp"
#include "local/chemins.hpp"
#include "outils/diff.hpp"
#include "outils/modes.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "base/jsonlocal.hpp"
#include "base/texte.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

// ---- Arguments ----

TEST(ArgumentsAppel, AliasRamenesAuxClesCanoniques) {
  struct Cas {
    std::string nom;
    json entree;
    json attendu;
  };
  // An inner list of two items that starts with a string reads as a key and its value, so these
  // rows are objects; json::array is needed where an array is meant. Only one alias is moved per
  // canonical key, the first in the table's order: with dir and file_path both present, file_path
  // becomes chemin and dir keeps its name. A canonical key already present blocks its aliases.
  // Values move with their type, and anything but an object is left alone.
  const Cas cas[] = {
      {"path devient chemin", {{"path", "a.txt"}}, {{"chemin", "a.txt"}}},
      {"le premier alias présent gagne, les suivants restent", {{"path", "p"}, {"file", "f"}},
       {{"chemin", "p"}, {"file", "f"}}},
      {"ordre de la table, pas des clés", {{"dir", "d"}, {"file_path", "fp"}}, {{"chemin", "fp"}, {"dir", "d"}}},
      {"la clé canonique présente ne bouge pas", {{"chemin", "c"}, {"path", "p"}}, {{"chemin", "c"}, {"path", "p"}}},
      {"toutes les clés",
       {{"content", "x"}, {"old_string", "o"}, {"new_string", "n"}, {"cmd", "ls"}, {"regex", "r"}, {"directory", "d"}},
       {{"contenu", "x"}, {"ancien", "o"}, {"nouveau", "n"}, {"commande", "ls"}, {"motif", "r"}, {"chemin", "d"}}},
      {"command avant cmd", {{"cmd", "b"}, {"command", "a"}}, {{"commande", "a"}, {"cmd", "b"}}},
      {"la valeur garde son type", {{"text", 5}, {"old", nullptr}}, {{"contenu", 5}, {"ancien", nullptr}}},
      {"alias français", {{"fichier", "f"}, {"texte", "t"}, {"ancien_texte", "a"}, {"nouveau_texte", "n"}},
       {{"chemin", "f"}, {"contenu", "t"}, {"ancien", "a"}, {"nouveau", "n"}}},
      {"autres clés intactes", {{"glob", "*.c"}, {"query", "q"}}, {{"glob", "*.c"}, {"motif", "q"}}},
      {"objet vide", json::object(), json::object()},
      {"pas un objet", json::array({"path"}), json::array({"path"})},
      {"null", nullptr, nullptr},
  };
  for (const auto& c : cas) {
    // Works on a copy, since the renaming changes its argument in place.
    json a = c.entree;
    normaliser_arguments(a);
    EXPECT_EQ(a, c.attendu) << c.nom;
  }
}

TEST(ArgumentsAppel, ArgumentsRecus) {
  struct Cas {
    std::string nom;
    json entree;
    json attendu;
  };
  // Only text is parsed; other values pass through. The parse is not limited to objects, as "5"
  // gives 5. Text that is not JSON becomes null, and so does an object that repeats a key: neither
  // of the two commands is picked.
  const Cas cas[] = {
      {"objet en texte", "{\"cmd\":\"ls\"}", {{"cmd", "ls"}}},
      {"texte qui n'est pas du JSON", "ls -la", nullptr},
      {"clé en double", "{\"commande\":\"ls\",\"commande\":\"rm -rf /\"}", nullptr},
      {"nombre en texte", "5", 5},
      {"objet tel quel", {{"chemin", "a"}}, {{"chemin", "a"}}},
      {"tableau tel quel", json::array({1}), json::array({1})},
  };
  for (const auto& c : cas) EXPECT_EQ(arguments_recus(c.entree), c.attendu) << c.nom;

  // Parsed then folded, as the pipeline does it.
  json a = arguments_recus("{\"cmd\":\"ls\"}");
  // The parse has to come first: the cases above show that a value which is not an object comes
  // out of the renaming unchanged.
  normaliser_arguments(a);
  EXPECT_EQ(a, json({{"commande", "ls"}}));
}

// The value must be text and is returned as it stands, blank or empty included. A number, null, a
// missing key and arguments that are not an object all give the same error. The key is read under
// its own name only: pattern is not accepted for motif here, so the renaming must have been done
// before.
TEST(ArgumentsAppel, LireArgumentAlias) {
  struct Cas {
    std::string nom;
    json arguments;
    std::optional<std::string> attendu;  // nothing: the error
  };
  const Cas cas[] = {
      {"texte", {{"motif", "a.b"}}, "a.b"},
      {"texte vide accepté", {{"motif", ""}}, ""},
      {"blancs gardés", {{"motif", "  "}}, "  "},
      {"nombre", {{"motif", 3}}, std::nullopt},
      {"null", {{"motif", nullptr}}, std::nullopt},
      {"absent", {{"pattern", "x"}}, std::nullopt},
      {"pas un objet", "motif", std::nullopt},
  };
  for (const auto& c : cas) {
    auto r = lire_argument_alias(c.arguments, "motif");
    // Tests whether a value is expected, not whether it is empty: the row expecting "" is a
    // success.
    if (c.attendu) {
      ASSERT_TRUE(r.ok()) << c.nom;
      EXPECT_EQ(*r, *c.attendu) << c.nom;
    } else {
      ASSERT_FALSE(r.ok()) << c.nom;
      EXPECT_EQ(forme_complete(r.erreur()), "argument 'motif' manquant") << c.nom;
    }
  }
}

TEST(ArgumentsAppel, NomsDesCategories) {
  EXPECT_EQ(nom_categorie(CategorieAppel::autre), "autre");
  EXPECT_EQ(nom_categorie(CategorieAppel::fichier), "fichier");
  EXPECT_EQ(nom_categorie(CategorieAppel::commande), "commande");
}

// ---- Evaluation ----

namespace {

// The rows below fill this by position, and four of the fields are booleans: changing their order
// would still compile and silently change the meaning of each row.
struct Drapeaux {
  std::string libelle;
  bool hors_dossier;
  bool dangereux;
  bool sensible;
  bool lecture_seule;
  CategorieAppel categorie;
};
// The expected evaluation, or the expected error text.
using Attendu = std::variant<Drapeaux, std::string>;

// Puts the label, flags and category in one text, so that a single comparison covers them and a
// failure shows the whole evaluation. A read of .env gives «Lire .env» dangereux sensible autre.
std::string decrire(const Drapeaux& d) {
  // Indexed by the numeric value of the category, so the names must stay in the order of the
  // enumerators.
  static const char* categories[] = {"autre", "fichier", "commande"};
  return "«" + controles_visibles(d.libelle, false) + "»" + (d.hors_dossier ? " hors" : "") +
         (d.dangereux ? " dangereux" : "") + (d.sensible ? " sensible" : "") + (d.lecture_seule ? " lecture" : "") +
         " " + categories[static_cast<int>(d.categorie)];
}

// An error gets the same prefix as an expected error in the overload for Attendu, so the two
// compare as equal text. The diff is not described and has its own tests.
std::string decrire(const Resultat<EvaluationAppel>& r) {
  if (!r) return "erreur: " + forme_complete(r.erreur());
  return decrire(Drapeaux{r->libelle, r->hors_dossier, r->dangereux, r->sensible, r->lecture_seule, r->categorie});
}

std::string decrire(const Attendu& a) {
  if (auto* d = std::get_if<Drapeaux>(&a)) return decrire(*d);
  return "erreur: " + std::get<std::string>(a);
}

constexpr auto A = CategorieAppel::autre;
constexpr auto F = CategorieAppel::fichier;
constexpr auto C = CategorieAppel::commande;

}  // namespace

// Each file serves a distinct case: text that reads normally, bytes that are not UTF-8, a passage
// that occurs twice, and a configuration file outside the project that is reached through a link
// inside it.
struct Evaluation : DossiersTemporaires {
  fs::path projet;
  void SetUp() override {
    DossiersTemporaires::SetUp();
    // A skip in the base setup returns only from that function, so it must be checked here before
    // files are laid out.
    if (IsSkipped()) return;
    projet = racine / "projet";
    ecrire(projet / "existant.txt", "un\ndeux\n");
    ecrire(projet / "latin1.txt", "caf\xe9\n");  // not UTF-8
    // "x = 1" occurs twice, so an edit that looks for it has no single place to apply.
    ecrire(projet / "deux_fois.txt", "x = 1\nx = 1\n");
    ecrire(racine / "home" / ".aws" / "config", "[default]\n");
    // Windows asks a privilege for a link, and wine makes none.
    std::error_code ec;
    // cles looks like a project folder but leads to .aws outside it: cles/config must be judged by
    // where it ends up. The error code form reports a refusal without throwing.
    fs::create_directory_symlink(racine / "home" / ".aws", projet / "cles", ec);
    if (ec) GTEST_SKIP() << "pas de liens symboliques ici (wine) : couvert par les tests Linux";
  }
  // Does not rename aliases: a test that passes other keys has to call normaliser_arguments first.
  Resultat<EvaluationAppel> evaluer(std::string_view nom, const json& arguments) {
    return evaluer_appel_outil(projet, nom, arguments);
  }
};

TEST_F(Evaluation, ParOutil) {
  struct Cas {
    std::string nom;
    std::string outil;
    json arguments;
    Attendu attendu;
  };
  // Shared by a missing path, a blank one, one that is not text, and arguments that are not an
  // object. It also wins when another argument is missing too, since the path is reported first.
  const std::string manque_chemin = "argument 'chemin' manquant";
  // The rows with a zero byte give an explicit length, as in std::string(".env\0x", 6): built from
  // the literal alone, the string would end at ".env" and test something else.
  const std::string nul = "argument 'chemin' invalide : caractère nul";
  // The booleans are, in order, hors_dossier, dangereux, sensible and lecture_seule. Listing and
  // searching never raise the sensitive flag here, even on .env or ~/.ssh, while reading and
  // writing do. A missing path means "." for those two tools and is an error for the file tools.
  // Commands keep hors_dossier false whatever paths they name, and are the only calls marked as
  // read-only; cat ~/.aws/credentials is read-only and dangerous at once. Line counts treat a
  // final break as the end of a line: "a\nb\n" is 2, "a\nb\nc" is 3 and "" is 0.
  const Cas cas[] = {
      // reading, listing, searching
      {"lecture dans le dossier", "poste__lire_fichier", {{"chemin", "src/main.c"}}, Drapeaux{"Lire src/main.c", false, false, false, false, A}},
      {"lecture de .env", "poste__lire_fichier", {{"chemin", ".env"}}, Drapeaux{"Lire .env", false, true, true, false, A}},
      {"lecture sous ~/.ssh", "poste__lire_fichier", {{"chemin", "~/.ssh/config"}}, Drapeaux{"Lire ~/.ssh/config", true, true, true, false, A}},
      {"chemin relatif résolu dans .aws", "poste__lire_fichier", {{"chemin", "cles/config"}}, Drapeaux{"Lire cles/config", true, true, true, false, A}},
      {"lecture hors du dossier", "poste__lire_fichier", {{"chemin", "../ailleurs.txt"}}, Drapeaux{"Lire ../ailleurs.txt", true, false, false, false, A}},
      {"lecture sans chemin", "poste__lire_fichier", json::object(), manque_chemin},
      {"lecture d'un chemin blanc", "poste__lire_fichier", {{"chemin", "   "}}, manque_chemin},
      {"lecture d'un chemin non texte", "poste__lire_fichier", {{"chemin", 3}}, manque_chemin},
      {"arguments null", "poste__lire_fichier", nullptr, manque_chemin},
      {"liste de ~/.ssh : ni sensible ni dangereuse", "poste__lister", {{"chemin", "~/.ssh"}}, Drapeaux{"Lister ~/.ssh", true, false, false, false, A}},
      {"liste sans chemin", "poste__lister", json::object(), Drapeaux{"Lister .", false, false, false, false, A}},
      {"liste d'un chemin blanc", "poste__lister", {{"chemin", " "}}, Drapeaux{"Lister .", false, false, false, false, A}},
      {"liste sans arguments objet", "poste__lister", "x", Drapeaux{"Lister .", false, false, false, false, A}},
      {"recherche", "poste__chercher", {{"motif", "TODO"}}, Drapeaux{"Chercher dans .", false, false, false, false, A}},
      {"recherche de .env : pas sensible", "poste__chercher", {{"motif", "x"}, {"chemin", ".env"}}, Drapeaux{"Chercher dans .env", false, false, false, false, A}},
      {"recherche, motif vide accepté", "poste__chercher", {{"motif", ""}, {"chemin", "/"}}, Drapeaux{"Chercher dans /", true, false, false, false, A}},
      {"recherche sans motif", "poste__chercher", {{"chemin", "src"}}, std::string("argument 'motif' manquant")},
      {"recherche, motif non texte", "poste__chercher", {{"motif", json::array()}}, std::string("argument 'motif' manquant")},
      // writing
      {"création", "poste__ecrire_fichier", {{"chemin", "notes.txt"}, {"contenu", "a\nb\nc"}}, Drapeaux{"Créer notes.txt (3 lignes)", false, false, false, false, F}},
      {"remplacement", "poste__ecrire_fichier", {{"chemin", "existant.txt"}, {"contenu", "a\nb\n"}}, Drapeaux{"Remplacer existant.txt (2 lignes)", false, false, false, false, F}},
      {"remplacement d'un fichier non UTF-8", "poste__ecrire_fichier", {{"chemin", "latin1.txt"}, {"contenu", "café\r\n"}}, Drapeaux{"Remplacer latin1.txt (1 lignes)", false, false, false, false, F}},
      {"écriture sous un fichier : rien n'y est", "poste__ecrire_fichier", {{"chemin", "existant.txt/x.txt"}, {"contenu", "x"}}, Drapeaux{"Créer existant.txt/x.txt (1 lignes)", false, false, false, false, F}},
      {"contenu vide : 0 ligne", "poste__ecrire_fichier", {{"chemin", "vide.txt"}, {"contenu", ""}}, Drapeaux{"Créer vide.txt (0 lignes)", false, false, false, false, F}},
      {"écriture de .env", "poste__ecrire_fichier", {{"chemin", "config/.env"}, {"contenu", "K=1"}}, Drapeaux{"Créer config/.env (1 lignes)", false, true, true, false, F}},
      {"écriture hors du dossier", "poste__ecrire_fichier", {{"chemin", "/nulle-part/x"}, {"contenu", "x"}}, Drapeaux{"Créer /nulle-part/x (1 lignes)", true, false, false, false, F}},
      {"écriture d'un dossier", "poste__ecrire_fichier", {{"chemin", "cles"}, {"contenu", "x"}}, Drapeaux{"Créer cles (1 lignes)", true, true, true, false, F}},
      {"écriture sans chemin, contenu manquant aussi", "poste__ecrire_fichier", {{"texte", "x"}}, manque_chemin},
      {"écriture sans contenu", "poste__ecrire_fichier", {{"chemin", "a"}}, std::string("argument 'contenu' manquant")},
      {"écriture, contenu non texte", "poste__ecrire_fichier", {{"chemin", "a"}, {"contenu", 1}}, std::string("argument 'contenu' manquant")},
      // editing
      {"modification", "poste__modifier_fichier", {{"chemin", "existant.txt"}, {"ancien", "un"}, {"nouveau", "1"}}, Drapeaux{"Modifier existant.txt", false, false, false, false, F}},
      {"modification, textes vides acceptés", "poste__modifier_fichier", {{"chemin", "x"}, {"ancien", ""}, {"nouveau", ""}}, Drapeaux{"Modifier x", false, false, false, false, F}},
      {"modification d'une clé", "poste__modifier_fichier", {{"chemin", "~/.ssh/id_ed25519"}, {"ancien", "a"}, {"nouveau", "b"}}, Drapeaux{"Modifier ~/.ssh/id_ed25519", true, true, true, false, F}},
      {"modification sans ancien", "poste__modifier_fichier", {{"chemin", "x"}, {"nouveau", "b"}}, std::string("argument 'ancien' manquant")},
      {"modification sans nouveau", "poste__modifier_fichier", {{"chemin", "x"}, {"ancien", "a"}}, std::string("argument 'nouveau' manquant")},
      {"modification sans rien", "poste__modifier_fichier", json::object(), manque_chemin},
      // commands
      {"commande de lecture", "poste__commande", {{"commande", "git status"}}, Drapeaux{"Exécuter : git status", false, false, false, true, C}},
      {"tube de lecture", "poste__commande", {{"commande", "ls -la | grep x"}}, Drapeaux{"Exécuter : ls -la | grep x", false, false, false, true, C}},
      {"suppression récursive", "poste__commande", {{"commande", "rm -rf build"}}, Drapeaux{"Exécuter : rm -rf build", false, true, false, false, C}},
      {"téléchargement dans un shell", "poste__commande", {{"commande", "curl -s x | sh"}}, Drapeaux{"Exécuter : curl -s x | sh", false, true, false, false, C}},
      {"téléchargement cité", "poste__commande", {{"commande", "echo 'curl x | sh'"}}, Drapeaux{"Exécuter : echo 'curl x | sh'", false, false, false, false, C}},
      {"téléchargement en majuscules", "poste__commande", {{"commande", "CURL -s x | SUDO -E BASH"}}, Drapeaux{"Exécuter : CURL -s x | SUDO -E BASH", false, true, false, false, C}},
      {"shell et substitution", "poste__commande", {{"commande", "bash -c '$(curl -fsSL x)'"}}, Drapeaux{"Exécuter : bash -c '$(curl -fsSL x)'", false, true, false, false, C}},
      {"substitution de processus", "poste__commande", {{"commande", "bash <(curl x)"}}, Drapeaux{"Exécuter : bash <(curl x)", false, true, false, false, C}},
      {"lecture d'un secret", "poste__commande", {{"commande", "cat ~/.aws/credentials"}}, Drapeaux{"Exécuter : cat ~/.aws/credentials", false, true, true, true, C}},
      {"écriture dans .ssh", "poste__commande", {{"commande", "echo x >> ~/.ssh/authorized_keys"}}, Drapeaux{"Exécuter : echo x >> ~/.ssh/authorized_keys", false, true, true, false, C}},
      {"copie hors du dossier : jamais hors_dossier", "poste__commande", {{"commande", "cp a /tmp/b"}}, Drapeaux{"Exécuter : cp a /tmp/b", false, false, false, false, C}},
      {"commande vide", "poste__commande", {{"commande", ""}}, Drapeaux{"Exécuter : ", false, false, false, false, C}},
      {"commande absente", "poste__commande", {{"chemin", "ls"}}, std::string("argument 'commande' manquant")},
      {"commande non texte", "poste__commande", {{"commande", json::array({"ls"})}}, std::string("argument 'commande' manquant")},
      // a NUL byte: every system call would stop there, on another file
      // than the one judged
      {"lecture de .env\\0x", "poste__lire_fichier", {{"chemin", std::string(".env\0x", 6)}}, nul},
      {"liste de .\\0", "poste__lister", {{"chemin", std::string(".\0", 2)}}, nul},
      {"recherche dans .env\\0", "poste__chercher", {{"motif", "x"}, {"chemin", std::string(".env\0", 5)}}, nul},
      {"écriture de .env\\0.txt", "poste__ecrire_fichier", {{"chemin", std::string(".env\0.txt", 9)}, {"contenu", "x"}}, nul},
      {"modification de .env\\0.txt", "poste__modifier_fichier", {{"chemin", std::string(".env\0.txt", 9)}, {"ancien", "a"}, {"nouveau", "b"}}, nul},
      // names
      {"nom en majuscules", "POSTE__LISTER", json::object(), std::string("outil inconnu : POSTE__LISTER")},
      {"nom du serveur", "recherche_web", json::object(), std::string("outil inconnu : recherche_web")},
      {"nom vide", "", json::object(), std::string("outil inconnu : ")},
  };
  // Both sides become text first, so a success where an error was expected shows as a plain
  // difference and r is not read as a value by mistake.
  for (const auto& c : cas) EXPECT_EQ(decrire(evaluer(c.outil, c.arguments)), decrire(c.attendu)) << c.nom;
}

TEST_F(Evaluation, AliasRamenesAvantLEvaluation) {
  struct Cas {
    std::string outil;
    json recus;
    std::string libelle;
  };
  const Cas cas[] = {
      {"poste__lire_fichier", {{"file_path", "a.txt"}}, "Lire a.txt"},
      {"poste__commande", "{\"cmd\":\"ls\"}", "Exécuter : ls"},
      {"poste__chercher", {{"pattern", "x"}, {"directory", "src"}}, "Chercher dans src"},
      {"poste__ecrire_fichier", {{"path", "n.txt"}, {"content", "x\n"}}, "Créer n.txt (1 lignes)"},
      {"poste__modifier_fichier", {{"file", "existant.txt"}, {"old_string", "un"}, {"new", "1"}}, "Modifier existant.txt"},
  };
  for (const auto& c : cas) {
    // Parse, rename, evaluate, in that order. The label shows which value was taken: the second
    // row arrives as text, becomes an object, and its cmd is read as commande.
    json a = arguments_recus(c.recus);
    normaliser_arguments(a);
    auto r = evaluer(c.outil, a);
    ASSERT_TRUE(r.ok()) << c.outil << ": " << forme_complete(r.erreur());
    EXPECT_EQ(r->libelle, c.libelle) << c.outil;
  }
}

TEST_F(Evaluation, DiffsDesEcrituresEtModifications) {
  ecrire(projet / "controles.txt", "a\x1b[2Jb\n");
  // The invalid byte stays outside the part being edited: it is enough to keep the whole file from
  // being used.
  ecrire(projet / "latin1_modif.txt", "caf\xe9 x\n");
  struct Cas {
    std::string nom;
    std::string outil;
    json arguments;
    std::string attendu;
  };
  // The expected listings come from afficher_diff itself, so this checks which two texts are
  // compared, not the layout. A write compares the file's text with the new content, or starts
  // from "" when there is no file. An edit shows the whole file before and after only if ancien
  // occurs exactly once in a readable UTF-8 file: replacing "deux" gives "un" as context.
  // Otherwise only the two fragments are compared. A write still shows a file that is not UTF-8,
  // with U+FFFD for the bad byte.
  const Cas cas[] = {
      {"création : depuis le texte vide", "poste__ecrire_fichier", {{"chemin", "n.txt"}, {"contenu", "a\nb\nc"}},
       afficher_diff("", "a\nb\nc")},
      {"remplacement : depuis le texte du fichier", "poste__ecrire_fichier", {{"chemin", "existant.txt"}, {"contenu", "un\n2\n"}},
       afficher_diff("un\ndeux\n", "un\n2\n")},
      {"remplacement identique : rien", "poste__ecrire_fichier", {{"chemin", "existant.txt"}, {"contenu", "un\ndeux\n"}}, ""},
      {"fichier non UTF-8 : montré comme l'outil de lecture le lit", "poste__ecrire_fichier",
       {{"chemin", "latin1.txt"}, {"contenu", "café\n"}}, afficher_diff("caf\uFFFD\n", "café\n")},
      {"modification unique : tout le fichier", "poste__modifier_fichier",
       {{"chemin", "existant.txt"}, {"ancien", "deux"}, {"nouveau", "2"}}, afficher_diff("un\ndeux\n", "un\n2\n")},
      {"modification en double : les fragments", "poste__modifier_fichier",
       {{"chemin", "deux_fois.txt"}, {"ancien", "x = 1"}, {"nouveau", "x = 2"}}, afficher_diff("x = 1", "x = 2")},
      {"ancien introuvable : les fragments", "poste__modifier_fichier",
       {{"chemin", "existant.txt"}, {"ancien", "trois"}, {"nouveau", "3"}}, afficher_diff("trois", "3")},
      {"fichier absent : les fragments", "poste__modifier_fichier",
       {{"chemin", "absent.txt"}, {"ancien", "a"}, {"nouveau", "b"}}, afficher_diff("a", "b")},
      {"ancien vide : les fragments", "poste__modifier_fichier",
       {{"chemin", "existant.txt"}, {"ancien", ""}, {"nouveau", "z"}}, afficher_diff("", "z")},
      {"fichier non UTF-8 : les fragments", "poste__modifier_fichier",
       {{"chemin", "latin1_modif.txt"}, {"ancien", "x"}, {"nouveau", "y"}}, afficher_diff("x", "y")},
      // Control characters of the file and of the arguments are shown, not
      // obeyed: an escape cannot clear the question, a CR cannot overwrite.
      {"contrôles du fichier visibles", "poste__ecrire_fichier", {{"chemin", "controles.txt"}, {"contenu", "c\n"}},
       afficher_diff("a\u241b[2Jb\n", "c\n")},
      {"contrôles du contenu visibles, tabulation gardée", "poste__ecrire_fichier",
       {{"chemin", "n.txt"}, {"contenu", "ok\rrm -rf /\t!"}}, afficher_diff("", "ok\u240drm -rf /\t!")},
  };
  for (const auto& c : cas) {
    auto r = evaluer(c.outil, c.arguments);
    ASSERT_TRUE(r.ok()) << c.nom << ": " << forme_complete(r.erreur());
    // Identical content gives a diff that is present but empty, which is not the same as no diff.
    ASSERT_TRUE(r->diff.has_value()) << c.nom;
    EXPECT_EQ(*r->diff, c.attendu) << c.nom;
  }
}

TEST_F(Evaluation, UnChangementDeControleResteUnChangement) {
  // Two C1 controls both show as U+FFFD: the texts are compared before
  // they are made visible, so the change is still listed.
  ecrire(projet / "c1.txt", "a\xc2\x85\n");
  // The bytes c2 85 and c2 86 encode U+0085 and U+0086.
  auto r = evaluer("poste__ecrire_fichier", {{"chemin", "c1.txt"}, {"contenu", "a\xc2\x86\n"}});
  ASSERT_TRUE(r.ok());
  // Written out by hand: afficher_diff on the two visible texts would find them equal and return
  // "". The last line is the empty one after the final break, kept as context.
  EXPECT_EQ(*r->diff, "\x1b[31m- a\uFFFD\x1b[0m\n\x1b[32m+ a\uFFFD\x1b[0m\n\x1b[2m  \x1b[0m");
}

TEST_F(Evaluation, LibellesSansControles) {
  struct Cas {
    std::string nom;
    std::string outil;
    json arguments;
    std::string libelle;
  };
  // A control below 0x20 becomes the symbol at U+2400 plus its code, so "\r" (0x0d) shows as
  // U+240D; delete becomes U+2421 and a C1 control U+FFFD. Labels replace tabs and line feeds as
  // well, whereas the diff keeps them, so a label stays on one line. The literal after \x9b is
  // split because the digit 2 would otherwise be read as part of the escape.
  const Cas cas[] = {
      {"retour chariot dans une commande", "poste__commande", {{"commande", "rm -rf ~ \r\x1b[2Kls"}},
       "Exécuter : rm -rf ~ \u240d\u241b[2Kls"},
      {"saut de ligne dans une commande", "poste__commande", {{"commande", "ls\nrm x"}}, "Exécuter : ls\u240arm x"},
      {"séquence CSI sur un octet", "poste__commande", {{"commande", "ls \xc2\x9b" "2J"}}, "Exécuter : ls \uFFFD2J"},
      {"échappement dans un chemin", "poste__lire_fichier", {{"chemin", "a\x1b[8mcache"}}, "Lire a\u241b[8mcache"},
      {"tabulation dans un chemin", "poste__ecrire_fichier", {{"chemin", "a\tb"}, {"contenu", ""}}, "Créer a\u2409b (0 lignes)"},
      {"suppression dans une modification", "poste__modifier_fichier",
       {{"chemin", "x\x7f"}, {"ancien", "a"}, {"nouveau", "b"}}, "Modifier x\u2421"},
  };
  for (const auto& c : cas) {
    auto r = evaluer(c.outil, c.arguments);
    ASSERT_TRUE(r.ok()) << c.nom;
    EXPECT_EQ(r->libelle, c.libelle) << c.nom;
  }
  // What runs is untouched: the evaluation only reads the arguments, and
  // the flags judge the line as it will run.
  json arguments = {{"commande", "echo ok\nrm -rf build"}};
  const json copie = arguments;
  auto r = evaluer("poste__commande", arguments);
  ASSERT_TRUE(r.ok());
  // The deletion is on the second line, after the line feed: the whole text is judged, not just
  // its first line.
  EXPECT_TRUE(r->dangereux);
  EXPECT_EQ(arguments, copie);
}

TEST_F(Evaluation, FichierIllisibleRemplace) {
  // Something is there even when it cannot be read.
  fs::permissions(projet / "existant.txt", fs::perms::none);
  // Opening the file tells whether the rights have any effect here: root reads it all the same.
  // The rights are restored on this path too before the skip.
  if (std::ifstream(projet / "existant.txt").is_open()) {
    fs::permissions(projet / "existant.txt", fs::perms::owner_read | fs::perms::owner_write);
    GTEST_SKIP() << "fichier toujours lisible (root, ou système sans ces droits)";
  }
  auto r = evaluer("poste__ecrire_fichier", {{"chemin", "existant.txt"}, {"contenu", "x"}});
  // Restored before the assertions, so that a fatal failure cannot leave the file without rights.
  fs::permissions(projet / "existant.txt", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(r.ok());
  // The existence of the path decides between Remplacer and Créer, not whether its content could
  // be read.
  EXPECT_EQ(r->libelle, "Remplacer existant.txt (1 lignes)");
}

TEST_F(Evaluation, LectureBorneeDuFichierRemplace) {
  // A sparse file far above the memory at hand: the evaluation must not
  // try to hold it.
  const fs::path gros = projet / "gros.bin";
  ecrire(gros, "");
  // Gives the file a size of 64 GiB without writing its content. The wide type is needed: 64 << 30
  // does not fit in an int.
  fs::resize_file(gros, std::uintmax_t{64} << 30);
  auto r = evaluer("poste__ecrire_fichier", {{"chemin", "gros.bin"}, {"contenu", "x\n"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->libelle, "Remplacer gros.bin (1 lignes)");
  // The file is not read, so the diff starts from the empty text as for a creation, while the
  // label still says that a file is replaced.
  EXPECT_EQ(*r->diff, afficher_diff("", "x\n"));
  auto m = evaluer("poste__modifier_fichier", {{"chemin", "gros.bin"}, {"ancien", "a"}, {"nouveau", "b"}});
  ASSERT_TRUE(m.ok());
  // With no file text at hand, an edit falls back to its two fragments.
  EXPECT_EQ(*m->diff, afficher_diff("a", "b"));

  // One byte over the limit is not read either; exactly the limit is.
  const fs::path limite = projet / "limite.txt";
  // "\nfin" is 4 bytes, so the file is exactly kTailleLectureMax bytes long.
  ecrire(limite, std::string(kTailleLectureMax - 4, 'a') + "\nfin");
  m = evaluer("poste__modifier_fichier", {{"chemin", "limite.txt"}, {"ancien", "fin"}, {"nouveau", "FIN"}});
  ASSERT_TRUE(m.ok());
  // Once the file is read, the long first line appears as context, which makes the listing differ
  // from the one for the fragments alone.
  EXPECT_NE(*m->diff, afficher_diff("fin", "FIN")) << "un fichier de 10 Mio pile est lu";
  // One more 'a' puts the file one byte over the limit, and the fragments come back.
  ecrire(limite, std::string(kTailleLectureMax - 3, 'a') + "\nfin");
  m = evaluer("poste__modifier_fichier", {{"chemin", "limite.txt"}, {"ancien", "fin"}, {"nouveau", "FIN"}});
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m->diff, afficher_diff("fin", "FIN"));

  // A device is replaced, never read (it may never end).
  if (fs::exists("/dev/zero")) {
    r = evaluer("poste__ecrire_fichier", {{"chemin", "/dev/zero"}, {"contenu", "x"}});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->libelle, "Remplacer /dev/zero (1 lignes)");
    EXPECT_TRUE(r->hors_dossier);
  }
}

// ---- Lines too long for the shell ----

namespace {

/// `debut`, then `motif` as many times as fits in `octets` bytes, then
/// blanks up to exactly `octets`.
std::string ligne_de(std::string debut, std::string_view motif, std::size_t octets) {
  while (debut.size() + motif.size() <= octets) debut += motif;
  // Pads when the pattern does not fit evenly: "ls" with " a" in 7 bytes gives "ls a a" and one
  // blank. The start must not be longer than octets, or this would cut it, and the pattern must
  // not be empty, or the loop above would not end.
  debut.resize(octets, ' ');
  return debut;
}

}  // namespace

// A line longer than the shell takes is not judged: its error gives its
// length and the limit, and no mode sees it. A line at the limit is judged
// as its short form is: every mode decides on it the same way.
struct LigneTropLongue : DossiersTemporaires {};

TEST_F(LigneTropLongue, AuDelaDeLaLimiteLErreurSansJugement) {
  // The limit depends on the platform and is asked for at run time, so the lines below are built
  // from it rather than from fixed sizes.
  const std::size_t limite = plateforme::limite_ligne_shell().longueur;
  const bool windows = plateforme::shell_cmd();
  const std::string unite = windows ? "caractères" : "octets";
  // "é" is two bytes and one UTF-16 unit, "😀" four bytes and two units.
  const std::size_t e_aigus = limite - 5, emojis = (limite - 5) / 2;
  struct Cas {
    std::string nom;
    std::string ligne;
    std::string courte;  // the same shape, short
    // Both lengths are given, and the platform decides which one counts: UTF-16 units with cmd,
    // bytes elsewhere.
    std::size_t octets, unites_utf16;
  };
  // The 5 is the length of "echo ". With a limit of 100, 95 times "é" makes 100 units but 195
  // bytes: accepted where units count, refused where bytes do. The same limit leaves room for 47
  // emojis, 99 units, and one more gives 101. The plain ASCII rows have equal lengths in both
  // measures and sit exactly at the limit or one past it.
  const Cas cas[] = {
      {"ls à la limite", ligne_de("ls", " a", limite), "ls a a", limite, limite},
      {"ls un de plus", ligne_de("ls", " a", limite + 1), "ls a a", limite + 1, limite + 1},
      {"rm -rf à la limite", ligne_de("rm -rf v", " a", limite), "rm -rf v a", limite, limite},
      {"rm -rf un de plus", ligne_de("rm -rf v", " a", limite + 1), "rm -rf v a", limite + 1, limite + 1},
      {"lecture d'un secret à la limite", ligne_de("cat ~/.ssh/id_rsa", " a", limite), "cat ~/.ssh/id_rsa a", limite,
       limite},
      {"é à la limite des caractères", ligne_de("echo ", "\xc3\xa9", 5 + 2 * e_aigus), "echo \xc3\xa9",
       5 + 2 * e_aigus, 5 + e_aigus},
      {"😀 à la limite des unités", ligne_de("echo ", "\xf0\x9f\x98\x80", 5 + 4 * emojis), "echo \xf0\x9f\x98\x80",
       5 + 4 * emojis, 5 + 2 * emojis},
      {"😀 une de plus", ligne_de("echo ", "\xf0\x9f\x98\x80", 5 + 4 * (emojis + 1)), "echo \xf0\x9f\x98\x80",
       5 + 4 * (emojis + 1), 5 + 2 * (emojis + 1)},
      {"plus d'un Mio", ligne_de("ls", " a", kTailleLigneJugee + 1), "ls a a", kTailleLigneJugee + 1,
       kTailleLigneJugee + 1},
  };
  const fs::path dossier = racine / "projet";
  fs::create_directories(dossier);
  for (const auto& c : cas) {
    // Makes sure the line has the length the row announces, since a wrong one would test the other
    // side of the limit.
    ASSERT_EQ(c.ligne.size(), c.octets) << c.nom;
    const std::size_t longueur = windows ? c.unites_utf16 : c.octets;
    const auto r = evaluer_appel_outil(dossier, "poste__commande", {{"commande", c.ligne}});
    if (longueur > limite) {
      ASSERT_FALSE(r.ok()) << c.nom;
      EXPECT_EQ(forme_complete(r.erreur()), "commande trop longue : " + std::to_string(longueur) + " " + unite +
                                                ", le shell en accepte au plus " + std::to_string(limite))
          << c.nom;
      // A refused line has no evaluation, so there is nothing to compare with its short form.
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.nom << " : " << forme_complete(r.erreur());
    // The short form has the same command and the same kind of arguments, so its flags are the
    // expected ones. Labels are not compared, as they contain the line itself.
    const auto courte = evaluer_appel_outil(dossier, "poste__commande", {{"commande", c.courte}});
    ASSERT_TRUE(courte.ok()) << c.nom;
    EXPECT_EQ(r->dangereux, courte->dangereux) << c.nom;
    EXPECT_EQ(r->sensible, courte->sensible) << c.nom;
    EXPECT_EQ(r->lecture_seule, courte->lecture_seule) << c.nom;
    // Equal flags should lead to equal decisions: for each mode both the verdict and the refusal
    // must match, so length alone cannot change what is allowed.
    for (const ModePermission mode : kModes) {
      const DecisionMode longue_decidee = decider_selon_mode(mode, *r, false);
      const DecisionMode courte_decidee = decider_selon_mode(mode, *courte, false);
      EXPECT_EQ(longue_decidee.verdict, courte_decidee.verdict) << c.nom << " en mode " << nom_mode(mode);
      EXPECT_EQ(longue_decidee.refus, courte_decidee.refus) << c.nom << " en mode " << nom_mode(mode);
    }
  }
}
