/*
 * Checks how remembered permission rules are written to disk, read back, matched against a call,
 * proposed from a call, and listed or deleted by the /permissions command. The fixture gives a
 * temporary working folder and the path of the rules file that belongs to it; tests fill that file
 * through the writer or with raw text, then ask for a verdict. Tables describe calls by name,
 * category, JSON arguments and flags, and a helper turns category and flags into the evaluation
 * that the rule functions take. Because the rules live on disk, tables that depend on them rewrite
 * the file before each case.
 */
#include "outils/permissions.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "local/dossiers.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "outils/evaluation.hpp"
#include "base/jsonlocal.hpp"
#include "commun/sortie_capturee.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Rules shared by the tables, chosen to show the three kinds of motif. A command motif is a prefix
// made of whole words, a modification motif ending in "/" covers what lies below that folder, and
// one without the slash covers that exact file.
const Regle kGitStatus{GenreRegle::commande, "git status"};
const Regle kNpmRun{GenreRegle::commande, "npm run"};
const Regle kGuide{GenreRegle::modification, "docs/guide/"};
const Regle kLisezMoi{GenreRegle::modification, "README.md"};

// Defaults are false so that a case names just the flag it raises, as in {.dangereux = true}. In
// the coverage table a single raised flag is enough to refuse a call that a rule would otherwise
// cover.
struct Drapeaux {
  bool hors_dossier = false;
  bool dangereux = false;
  bool sensible = false;
};

// Fills the evaluation by hand, so a flag can disagree with the arguments: "README.md" may be
// marked hors_dossier though the path is inside. Such cases show that the flags are honoured by
// themselves and not deduced again from the path.
EvaluationAppel evaluation(CategorieAppel categorie, Drapeaux d = {}) {
  EvaluationAppel e;
  e.libelle = "libellé";
  e.categorie = categorie;
  e.hors_dossier = d.hors_dossier;
  e.dangereux = d.dangereux;
  e.sensible = d.sensible;
  return e;
}

/// One call as the pipeline hands it to the rules.
struct Appel {
  std::string nom;
  CategorieAppel categorie;
  json arguments;
  Drapeaux drapeaux = {};
};
// Stores the text under the "commande" key. Cases that need another shape, such as a number or a
// missing key, spell the Appel out in full instead of using this helper.
Appel commande(std::string texte, Drapeaux d = {}) {
  return {"poste__commande", CategorieAppel::commande, json{{"commande", std::move(texte)}}, d};
}
Appel ecriture(std::string chemin, Drapeaux d = {}) {
  return {"poste__ecrire_fichier", CategorieAppel::fichier, json{{"chemin", std::move(chemin)}}, d};
}

class Permissions : public DossiersTemporaires {
 protected:
  // SetUp derives fichier from travail, so the two must change together: a rules file belongs to
  // one working folder.
  fs::path travail;
  fs::path fichier;

  // A skip raised in the base SetUp returns from that function alone, so IsSkipped() is tested
  // here before racine is used.
  void SetUp() override {
    DossiersTemporaires::SetUp();
    if (IsSkipped()) return;
    travail = racine / "projet";
    fs::create_directories(travail);
    // The dereference relies on the base fixture having provided a data folder. The path is kept
    // as a plain value, which lets a test take the data folder away later and still look at where
    // the file would have been.
    fichier = *chemin_permissions(travail);
  }

  // Replaces the whole list; nothing is merged with what a former case left. A failed ASSERT
  // leaves this helper but not the test that called it.
  void regles(const std::vector<Regle>& r) { ASSERT_TRUE(ecrire_permissions(fichier, r).ok()); }
};

}  // namespace

// ---- The file ----

TEST_F(Permissions, FormatExactDuFichier) {
  // The comparison is byte for byte: an empty list is two characters with no line feed after them.
  regles({});
  EXPECT_EQ(lire(fichier), "[]");

  // The motif mixes an accent, a quote and a backslash. The accent stays as raw UTF-8 while the
  // other two are escaped, so the text remains readable in an editor and still parses.
  regles({kGitStatus, {GenreRegle::modification, "été/a\"b\\c/"}});
  EXPECT_EQ(lire(fichier),
            "[\n"
            "  {\n"
            "    \"genre\": \"commande\",\n"
            "    \"motif\": \"git status\"\n"
            "  },\n"
            "  {\n"
            "    \"genre\": \"modification\",\n"
            "    \"motif\": \"été/a\\\"b\\\\c/\"\n"
            "  }\n"
            "]");
  // Round trip: the escaped motif must come back equal to the one given, otherwise a stored rule
  // would stop matching the path it was made for.
  EXPECT_EQ(lire_permissions(fichier), (std::vector<Regle>{kGitStatus, {GenreRegle::modification, "été/a\"b\\c/"}}));
  // Only the writer's own temporary file was used, and it is gone.
  EXPECT_EQ(entrees(fichier.parent_path()), std::vector<std::string>{fichier.filename().string()});
}

// One defect voids the whole file instead of just the bad entry. In "un bon, un mauvais" the valid
// "ls" rule is dropped with its broken neighbour, so a damaged file grants nothing.
TEST_F(Permissions, FichiersIllisiblesOuMalFormesLusVides) {
  struct Cas {
    const char* nom;
    std::string contenu;
    std::vector<Regle> attendu;
  };
  // The duplicate key case has "ls" then "rm" for the same motif: neither is kept, so the outcome
  // does not hang on which one a parser would prefer. Text after the array, a byte order mark and
  // invalid UTF-8 are refused in the same way.
  const Cas cas[] = {
      {"vide", "", {}},
      {"objet", R"({"genre": "commande", "motif": "ls"})", {}},
      {"élément nombre", "[1]", {}},
      {"genre inconnu", R"([{"genre": "lecture", "motif": "x"}])", {}},
      {"un bon, un mauvais", R"([{"genre": "commande", "motif": "ls"}, {"genre": "commande"}])", {}},
      {"motif non texte", R"([{"genre": "commande", "motif": 3}])", {}},
      {"clé en double", R"([{"genre": "commande", "motif": "ls", "motif": "rm"}])", {}},
      {"suite après le tableau", R"([{"genre": "commande", "motif": "ls"}] [])", {}},
      {"marque d'ordre", "\xEF\xBB\xBF[]", {}},
      {"UTF-8 invalide", "[{\"genre\": \"commande\", \"motif\": \"l\xFF\"}]", {}},
      // Shapes read besides the one written.
      {"autre ordre, clé en plus", R"([{"x": 1, "motif": "ls", "genre": "commande"}])", {{GenreRegle::commande, "ls"}}},
      {"forme tableau", R"([["modification", "a/"]])", {{GenreRegle::modification, "a/"}}},
  };
  for (const auto& k : cas) {
    ecrire(fichier, k.contenu);
    EXPECT_EQ(lire_permissions(fichier), k.attendu) << k.nom;
  }
  // The file must go first, because a folder cannot be created where a regular file stands. Both
  // an absent file and a folder under that name count as no rules, without an exception.
  fs::remove(fichier);
  EXPECT_TRUE(lire_permissions(fichier).empty()) << "fichier absent";
  fs::create_directories(fichier);
  EXPECT_TRUE(lire_permissions(fichier).empty()) << "un dossier à sa place";
}

// Two writers and one reader share the file with no lock between them. A writer may overwrite a
// rule that the other has just added, so the test does not count the rules at the end; it requires
// that a reader never sees a half-written file.
TEST_F(Permissions, EcrivainsConcurrentsLaissentToujoursUnFichierValide) {
#ifdef _WIN32
  GTEST_SKIP() << "remplacer un fichier qu'un lecteur du test tient ouvert échoue sous Windows : couvert par les tests Linux";
#endif
  constexpr int kTours = 150;
  std::atomic<bool> fini{false};
  std::atomic<int> echecs{0};
  std::atomic<int> lectures_invalides{0};

  // The prefix keeps the writers' rules distinct, "a0" against "b0". Failures are counted in an
  // atomic and checked after the joins, since the lambda runs on two threads at once.
  auto ecrivain = [&](std::string prefixe) {
    for (int i = 0; i < kTours; ++i) {
      auto liste = lire_permissions(fichier);
      liste.push_back({GenreRegle::commande, prefixe + std::to_string(i)});
      if (!ecrire_permissions(fichier, liste).ok()) ++echecs;
    }
  };
  std::thread lecteur([&] {
    while (!fini) {
      std::string contenu = lire(fichier);
      if (contenu.empty()) continue;  // not written yet
      auto valeur = lire_json(contenu);
      // A writer adds its rule before it writes, so no complete version of the file can be an
      // empty array. Seeing one, or text that does not parse, means that the reader caught an
      // unfinished state.
      if (!valeur || !valeur->is_array() || valeur->empty()) ++lectures_invalides;
    }
  });
  std::thread a(ecrivain, "a");
  std::thread b(ecrivain, "b");
  // The order matters: the reader loops until fini is true, so joining it before setting the flag
  // would hang, and setting the flag before the writers end would leave their last writes
  // unobserved.
  a.join();
  b.join();
  fini = true;
  lecteur.join();

  EXPECT_EQ(echecs, 0);
  EXPECT_EQ(lectures_invalides, 0);
  auto finale = lire_permissions(fichier);
  ASSERT_FALSE(finale.empty());
  // Writing the parsed rules out again must give the same bytes, so the file is the output of one
  // complete write and not a mixture of two.
  EXPECT_EQ(permissions_vers_json(finale), lire(fichier));
  EXPECT_EQ(entrees(fichier.parent_path()), std::vector<std::string>{fichier.filename().string()})
      << "no temporary file left behind";
}

// ---- Relative paths, metacharacters ----

TEST_F(Permissions, CheminsRelatifsAuDossier) {
#ifdef _WIN32
  GTEST_SKIP() << "attendus écrits avec des chemins POSIX (« / », UTF-8 dans des std::string) : couvert par les tests Linux";
#endif
  struct Cas {
    std::string chemin;
    std::optional<std::string> attendu;
  };
  // Paths are normalised before the answer is given: "a/../b.md" becomes "b.md" though no folder
  // "a" was created. "../projet/a" leaves the working folder and comes back into it, so it yields
  // "a", while "../autre/a" stays outside and yields nothing. A path that reduces to the folder
  // itself has no components left, hence no value.
  const Cas cas[] = {
      {"a/b.txt", "a/b.txt"},
      {"./a//b/", "a/b"},
      {"a/../b.md", "b.md"},
      {(travail / "src" / "x.cpp").string(), "src/x.cpp"},
      {"d\xFF/x", "d\xEF\xBF\xBD/x"},  // not UTF-8: U+FFFD
      {".", std::nullopt},             // the folder itself
      {"", std::nullopt},
      {"a/..", std::nullopt},
      {"../projet/a", "a"},
      {"../autre/a", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"~/a", std::nullopt},  // the profile folder lies outside
  };
  for (const auto& k : cas) EXPECT_EQ(composants_relatifs(travail, k.chemin), k.attendu) << k.chemin;
}

TEST(PermissionsTexte, MetacaracteresShell) {
  // Each character is tried alone between harmless text, "git " and "x", so one missing from the
  // set is pinned down. It is printed as a number because a line feed would be unreadable in the
  // failure message.
  for (char c : std::string_view("\n\r\"$&'()*;<>?\\`{|}~"))
    EXPECT_TRUE(contient_meta_shell(std::string("git ") + c + "x")) << int(c);
  // The reverse check: punctuation common in ordinary commands, accents, Japanese text and the
  // empty string must pass, or rules would be refused for everyday calls.
  for (std::string_view t : {"git status -s", "npm run build:prod", "a_b-c/d.e", "#!%=[]@^,+", "été 日本", ""})
    EXPECT_FALSE(contient_meta_shell(t)) << t;
}

// ---- Coverage ----

TEST_F(Permissions, RegleCouvreLAppel) {
  struct Cas {
    const char* nom;
    std::vector<Regle> regles;
    Appel appel;
    bool attendu;
  };
  // Used by most cases, so that a refusal comes from the call and not from a missing rule.
  const std::vector<Regle> base{kGitStatus, kNpmRun, kGuide, kLisezMoi};
  // A command prefix must be followed by the end or by a space: "git statuses" shares the letters
  // but not the word, and a tab is not accepted either. Blanks around the text are dropped first,
  // so a final line feed is harmless while one in the middle refuses. A shell metacharacter
  // refuses even after a matching prefix, as in "git status | sh". Paths are normalised before
  // comparison, so "./docs/../README.md" meets the README.md rule, with case respected.
  const Cas cas[] = {
      {"préfixe exact", base, commande("git status"), true},
      {"espaces autour", base, commande("  git status \n"), true},
      {"suivi d'un espace", base, commande("git status -s"), true},
      {"autre mot", base, commande("git statuses"), false},
      {"tabulation après le préfixe", base, commande("git status\t-s"), false},
      {"tube", base, commande("git status | sh"), false},
      {"redirection", base, commande("git status > x"), false},
      {"guillemet", base, commande("git status \"x\""), false},
      {"dollar", base, commande("git status $HOME"), false},
      {"saut de ligne", base, commande("git status\nrm x"), false},
      {"deux mots", base, commande("npm run build"), true},
      {"aucune règle", base, commande("ls"), false},
      {"un mot couvre tout", {{GenreRegle::commande, "git"}}, commande("git push origin"), true},
      {"dangereux", base, commande("git status", {.dangereux = true}), false},
      {"sensible", base, commande("git status", {.sensible = true}), false},
      {"hors du dossier", base, commande("git status", {.hors_dossier = true}), false},
      {"commande non texte", base, {"poste__commande", CategorieAppel::commande, json{{"commande", 3}}}, false},
      {"catégorie autre", base, {"poste__commande", CategorieAppel::autre, json{{"commande", "git status"}}}, false},
      {"sous le dossier", base, ecriture("docs/guide/setup.md"), true},
      {"plus bas", base, ecriture("docs/guide/x/y.md"), true},
      {"à côté", base, ecriture("docs/index.md"), false},
      {"fichier exact", base, ecriture("README.md"), true},
      {"casse différente", base, ecriture("readme.md"), false},
      {"forme non normale", base, ecriture("./docs/../README.md"), true},
      {"chemin absolu dedans", base, ecriture((travail / "README.md").string()), true},
      {"modification", base, {"poste__modifier_fichier", CategorieAppel::fichier, json{{"chemin", "README.md"}}}, true},
      {"chemin hors dossier", base, ecriture("../README.md"), false},
      {"drapeau hors dossier", base, ecriture("README.md", {.hors_dossier = true}), false},
      {"fichier sensible", base, ecriture("README.md", {.sensible = true}), false},
      {"le dossier lui-même", {{GenreRegle::modification, ""}}, ecriture("."), false},
      {"chemin non texte", base, {"poste__ecrire_fichier", CategorieAppel::fichier, json{{"chemin", 1}}}, false},
      {"lecture", base, {"poste__lire_fichier", CategorieAppel::autre, json{{"chemin", "README.md"}}}, false},
      {"règle de commande pour un fichier", {{GenreRegle::commande, "README.md"}}, ecriture("README.md"), false},
      {"règle de fichier pour une commande", {{GenreRegle::modification, "ls"}}, commande("ls"), false},
      {"sans règle", {}, commande("git status"), false},
  };
  for (const auto& k : cas) {
    // Coverage reads the rules from disk, so they are written before the question is asked.
    regles(k.regles);
    auto e = evaluation(k.appel.categorie, k.appel.drapeaux);
    EXPECT_EQ(appel_autorise_par_regles(fichier, e, k.appel.nom, k.appel.arguments, travail), k.attendu) << k.nom;
  }
  // The last case left an empty list. Putting the base rules back gives a file that would cover
  // "git status", so the refusal below comes from the absent path alone.
  regles(base);
  EXPECT_FALSE(appel_autorise_par_regles(std::nullopt, evaluation(CategorieAppel::commande), "poste__commande",
                                         json{{"commande", "git status"}}, travail))
      << "no data folder";
}

TEST(PermissionsTexte, RegleDeChemin) {
  struct Cas {
    std::string relatif;
    bool attendu;
  };
  // This function takes a path that is already relative and touches no disk. The command rule must
  // not cover a file named "git status", and the empty motif must not act as a prefix of
  // everything.
  const std::vector<Regle> regles{kGitStatus, kGuide, kLisezMoi, {GenreRegle::modification, ""}};
  // The final "/" of the motif does the work: "docs/guidex/a" does not start with "docs/guide/",
  // and neither does "docs/guide" itself. Without a final slash the match is exact, so
  // "README.mdx" is refused.
  const Cas cas[] = {{"docs/guide/a", true}, {"docs/guide", false}, {"docs/guidex/a", false},
                     {"README.md", true},    {"README.mdx", false}, {"git status", false}};
  for (const auto& k : cas) EXPECT_EQ(regle_chemin_couvre(regles, k.relatif), k.attendu) << k.relatif;
}

// ---- Proposals ----

TEST_F(Permissions, RegleProposeeEtSaDescription) {
  struct Cas {
    const char* nom;
    Appel appel;
    std::optional<Regle> regle;
    std::string description;
  };
  // The proposal keeps the first word, and the second when it looks like a subcommand: "git -C x
  // status" gives "git" and "cat src/a.txt" gives "cat", as an option and a path are not kept.
  // Repeated spaces collapse to one. Unlike coverage, a final line feed already prevents a
  // proposal. For files the motif is the parent folder with its slash, or the file name when it
  // sits directly in the working folder.
  const Cas cas[] = {
      {"deux mots", commande("git status"), kGitStatus, "lancer les commandes « git status … »"},
      {"avec une option", commande("git status --short"), kGitStatus, "lancer les commandes « git status … »"},
      {"option en second", commande("git -C x status"), Regle{GenreRegle::commande, "git"},
       "lancer les commandes « git … »"},
      {"deux-points", commande("npm run build:prod"), kNpmRun, "lancer les commandes « npm run … »"},
      {"un mot", commande("ls"), Regle{GenreRegle::commande, "ls"}, "lancer les commandes « ls … »"},
      {"chemin en second", commande("cat src/a.txt"), Regle{GenreRegle::commande, "cat"},
       "lancer les commandes « cat … »"},
      {"autre écriture", commande("  cargo  créer_x-1 "), Regle{GenreRegle::commande, "cargo créer_x-1"},
       "lancer les commandes « cargo créer_x-1 … »"},
      {"tube", commande("ls | sh"), std::nullopt, ""},
      {"redirection", commande("ls > x"), std::nullopt, ""},
      {"guillemet", commande("echo \"x\""), std::nullopt, ""},
      {"dollar", commande("echo $X"), std::nullopt, ""},
      {"saut de ligne", commande("ls\n"), std::nullopt, ""},
      {"blanc", commande(" \t "), std::nullopt, ""},
      {"dangereux", commande("git status", {.dangereux = true}), std::nullopt, ""},
      {"sensible", commande("cat x", {.sensible = true}), std::nullopt, ""},
      {"commande non texte", {"poste__commande", CategorieAppel::commande, json::object()}, std::nullopt, ""},
      {"fichier sous un dossier", ecriture("docs/guide/intro.md"), kGuide, "modifier des fichiers sous docs/guide/"},
      {"fichier du dossier", ecriture("README.md"), kLisezMoi, "modifier le fichier README.md"},
      {"modification", {"poste__modifier_fichier", CategorieAppel::fichier, json{{"chemin", "./src//a.cpp"}}},
       Regle{GenreRegle::modification, "src/"}, "modifier des fichiers sous src/"},
      {"le dossier lui-même", ecriture("."), std::nullopt, ""},
      {"dehors", ecriture("../autre/x"), std::nullopt, ""},
      {"drapeau hors dossier", ecriture("a.md", {.hors_dossier = true}), std::nullopt, ""},
      {"lecture", {"poste__lire_fichier", CategorieAppel::autre, json{{"chemin", "a.md"}}}, std::nullopt, ""},
      {"outil inconnu", {"poste__autre", CategorieAppel::autre, json::object()}, std::nullopt, ""},
  };
  for (const auto& k : cas) {
    auto p = proposer_regle(evaluation(k.appel.categorie, k.appel.drapeaux), k.appel.nom, k.appel.arguments, travail);
    // Presence is compared first, so the expected rule can be dereferenced further down once a
    // proposal exists.
    ASSERT_EQ(p.has_value(), k.regle.has_value()) << k.nom;
    if (!p) continue;
    EXPECT_EQ(p->regle, *k.regle) << k.nom;
    EXPECT_EQ(p->description, k.description) << k.nom;
    // decrire_regle must give the same words as the proposal, so that the list shown later reads
    // like the question that was accepted.
    EXPECT_EQ(decrire_regle(p->regle), k.description) << k.nom;
  }
}

TEST_F(Permissions, ProposeeAlorsCouverte) {
  // What "Toujours" remembers lets the same call and its neighbours through.
  auto e = evaluation(CategorieAppel::fichier);
  auto p = proposer_regle(e, "poste__ecrire_fichier", json{{"chemin", "docs/guide/intro.md"}}, travail);
  ASSERT_TRUE(p);
  // retenir_regle receives the working folder and finds the file itself, whereas the coverage
  // check is handed the file's path. The test fails if the two stop agreeing on where rules live.
  retenir_regle(travail, p->regle);
  for (const char* c : {"docs/guide/intro.md", "docs/guide/setup.md"})
    EXPECT_TRUE(appel_autorise_par_regles(fichier, e, "poste__ecrire_fichier", json{{"chemin", c}}, travail)) << c;
  // The remembered rule is "docs/guide/", so a file one level up in docs/ still needs a
  // confirmation.
  EXPECT_FALSE(
      appel_autorise_par_regles(fichier, e, "poste__ecrire_fichier", json{{"chemin", "docs/index.md"}}, travail));
}

// ---- Remembering ----

TEST_F(Permissions, RetenirAjouteALaFinSansDoublon) {
  retenir_regle(travail, kGitStatus);
  retenir_regle(travail, kGuide);
  EXPECT_EQ(lire_permissions(fichier), (std::vector<Regle>{kGitStatus, kGuide}));

  // An equal rule already there: the file is not rewritten at all.
  const std::string compact = R"([{"genre":"commande","motif":"git status"}])";
  // The compact layout differs from the indented one the writer produces, so even a rewrite with
  // the same rules would show up in the comparison.
  ecrire(fichier, compact);
  retenir_regle(travail, kGitStatus);
  EXPECT_EQ(lire(fichier), compact);
  // Same text, other variant: a different rule.
  retenir_regle(travail, {GenreRegle::modification, "git status"});
  EXPECT_EQ(lire_permissions(fichier), (std::vector<Regle>{kGitStatus, {GenreRegle::modification, "git status"}}));

  // A malformed file is replaced by a well-formed one.
  ecrire(fichier, "{pas du json");
  // The broken text reads as an empty list, so the new rule ends up alone in the file.
  retenir_regle(travail, kNpmRun);
  EXPECT_EQ(lire(fichier), permissions_vers_json({kNpmRun}));
}

TEST_F(Permissions, SansDossierDeDonnees) {
  // Called after SetUp, so fichier still holds the path computed while the data folder was known,
  // and the test can check that nothing was created there.
  sans_dossiers();
  retenir_regle(travail, kGitStatus);  // nothing happens, nothing fails
  EXPECT_FALSE(fs::exists(fichier));
  SortieCapturee c;
  commande_permissions(travail, c.affichage(false, true), "");
  EXPECT_EQ(c->sortie, "\x1b[33m! dossier de données introuvable\x1b[0m\n");
}

TEST_F(Permissions, ReglesPropresAChaqueDossier) {
  // The rule is stored for travail and the same command is asked about in "autre". Its rules file
  // is a different one, so consent given in one project does not carry over to another.
  fs::create_directories(racine / "autre");
  retenir_regle(travail, kGitStatus);
  EXPECT_FALSE(appel_autorise_par_regles(chemin_permissions(racine / "autre"), evaluation(CategorieAppel::commande),
                                         "poste__commande", json{{"commande", "git status"}}, racine / "autre"));
}

// ---- /permissions ----

TEST_F(Permissions, CommandePermissions) {
  const std::string liste =
      "Permissions mémorisées pour ce dossier :\n"
      "  1. lancer les commandes « git status … »\n"
      "  2. modifier des fichiers sous docs/guide/\n"
      "Supprimer : /permissions supprimer <n> · /permissions vider\n";
  // Warnings are expected with their yellow sequences even in rows where couleurs is false; the
  // confirmations turn dim just when it is true.
  const std::string usage = "\x1b[33m! usage : /permissions [supprimer <n> | vider]\x1b[0m\n";
  const std::string invalide = "\x1b[33m! numéro invalide : /permissions pour voir la liste\x1b[0m\n";
  const std::vector<Regle> deux{kGitStatus, kGuide};

  struct Cas {
    std::string argument;
    bool couleurs;
    std::string sortie;
    std::vector<Regle> apres;
  };
  // Numbers are those of the printed list and start at 1. A wrong word count or an unknown verb
  // gives the usage line; a right count with a bad number gives the other warning.
  // 18446744073709551617 is 2^64 + 1, which would wrap to 1 in 64 bits and delete the first rule,
  // so overflow must be refused. A no-break space separates words like a plain one, and "Liste"
  // fails because case matters.
  const Cas cas[] = {
      {"", false, liste, deux},
      {"  liste ", true, liste, deux},
      {"vider", true, "\x1b[2m2 permission(s) supprimée(s)\x1b[0m\n", {}},
      {"vider", false, "2 permission(s) supprimée(s)\n", {}},
      {"supprimer +2", true, "\x1b[2msupprimée : modifier des fichiers sous docs/guide/\x1b[0m\n", {kGitStatus}},
      {"retirer 1", false, "supprimée : lancer les commandes « git status … »\n", {kGuide}},
      {"rm\u00A02", false, "supprimée : modifier des fichiers sous docs/guide/\n", {kGitStatus}},
      {"supprimer 0", false, invalide, deux},
      {"supprimer x", false, invalide, deux},
      {"supprimer -1", false, invalide, deux},
      {"supprimer 3", false, invalide, deux},
      {"supprimer +", false, invalide, deux},
      {"supprimer 1x", false, invalide, deux},
      {"supprimer 18446744073709551617", false, invalide, deux},
      {"supprimer", false, usage, deux},
      {"supprimer 1 2", false, usage, deux},
      {"vider tout", false, usage, deux},
      {"liste 1", false, usage, deux},
      {"effacer 1", false, usage, deux},
      {"Liste", false, usage, deux},
  };
  for (const auto& k : cas) {
    // Several cases delete rules, so both are restored each time. The file is checked along with
    // the output, which shows that a refused command leaves the rules as they were.
    regles(deux);
    SortieCapturee c;
    commande_permissions(travail, c.affichage(false, k.couleurs), k.argument);
    EXPECT_EQ(c->sortie, k.sortie) << k.argument;
    EXPECT_EQ(lire_permissions(fichier), k.apres) << k.argument;
  }
}

TEST_F(Permissions, CommandePermissionsSansRegle) {
  SortieCapturee c;
  auto a = c.affichage(false, false);
  commande_permissions(travail, a, "liste");
  EXPECT_EQ(c->sortie,
            "Aucune permission mémorisée pour ce dossier. (Choisir « Toujours pour ce dossier » dans une confirmation "
            "en crée une.)\n");
  EXPECT_FALSE(fs::exists(fichier)) << "listing writes nothing";

  // The display goes on writing to the same capture, so the earlier text is cleared before the
  // next comparison.
  c->sortie.clear();
  commande_permissions(travail, a, "vider");
  EXPECT_EQ(c->sortie, "0 permission(s) supprimée(s)\n");
  // Unlike listing, emptying writes the file even when none existed.
  EXPECT_EQ(lire(fichier), "[]");
}

TEST_F(Permissions, ListeMontreLesControlesSansLesExecuter) {
  // The motif holds a real escape sequence that clears a terminal. A rules file can be edited by
  // hand, so its text is untrusted when shown.
  regles({{GenreRegle::commande, "ls\x1b[2J"}});
  SortieCapturee c;
  commande_permissions(travail, c.affichage(false, false), "");
  // Colours are off and no warning is expected, so an escape character found here could come just
  // from the motif. It must appear as the visible symbol U+241B, with the rest of the sequence
  // left as plain text.
  EXPECT_EQ(c->sortie.find('\x1b'), std::string::npos) << c->sortie;
  EXPECT_NE(c->sortie.find("ls\xE2\x90\x9B[2J"), std::string::npos) << c->sortie;
}
