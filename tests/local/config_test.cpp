/*
 * Tests reading, writing and locating the CLI's settings through a Config whose fields may each be
 * unset. The first two tests work on strings alone, pairing config_depuis_json with
 * config_vers_json. The rest use a fixture that supplies a temporary root, then go through
 * charger_config, memoriser_dernier_hote and ecrire_fichier_donnees on real files. Failures are
 * compared as full text, so the wording, the order of the error chain and the reported line and
 * column are part of what is checked.
 */
#include "local/config.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "commun/dossiers_temporaires.hpp"

namespace fs = std::filesystem;

namespace {

// Sets the five fields, in declaration order. Having maj_auto at false matters: a false value must
// still be written out, since only unset fields are omitted from the JSON.
Config config_complete() {
  return Config{"https://dist.exemple/cli", false, 1700000000, "https://hote.exemple", true};
}

}  // namespace

// Config is accepted as an object or as an array whose positions follow the field order. A short
// array leaves the remaining fields unset, and null leaves its own field unset, so [null, true]
// sets maj_auto alone. In the error cases the column is that of the offending token: in {"souris":
// "oui"} the value's opening quote is the 12th character. For a duplicate it is the second key,
// and the alias auto_update is reported as maj_auto.
TEST(Config, LectureDesDeuxFormes) {
  struct Cas {
    std::string entree;
    Config attendu;
    // An empty message marks a case that must parse; attendu is compared only then.
    std::string message;
  };
  const Cas cas[] = {
      {"{}", {}, ""},
      {"[]", {}, ""},
      {"{\"auto_update\": false}", {.maj_auto = false}, ""},
      {"{\"souris\": null, \"dernier_hote\": \"https://h\"}", {.dernier_hote = "https://h"}, ""},
      {"{\"reglage_futur\": {\"a\": [1, 2]}, \"souris\": false}", {.souris = false}, ""},
      // An unknown key is skipped whatever its value, given twice too.
      {"{\"reglage_futur\": 1, \"souris\": false, \"reglage_futur\": {\"b\": 2, \"b\": 3}}", {.souris = false}, ""},
      {"[\"https://d\", false, 12, \"https://h\", true]", {"https://d", false, 12, "https://h", true}, ""},
      {"[\"https://d\"]", {.dist_url = "https://d"}, ""},
      {"[null, true]", {.maj_auto = true}, ""},
      {"", {}, "fin de texte inattendue à la ligne 1, colonne 1"},
      {"null", {}, "type invalide : null, struct Config attendu à la ligne 1, colonne 1"},
      {"\"x\"", {}, "type invalide : chaîne, struct Config attendu à la ligne 1, colonne 1"},
      {"\xEF\xBB\xBF{}", {}, "marque d'ordre des octets (BOM) non acceptée à la ligne 1, colonne 1"},
      {"{\"maj_auto\": true, \"auto_update\": false}", {}, "duplicate field `maj_auto` à la ligne 1, colonne 20"},
      {"{\"auto_update\": true, \"maj_auto\": false}", {}, "duplicate field `maj_auto` à la ligne 1, colonne 23"},
      {"{\"souris\": true,\n \"souris\": false}", {}, "duplicate field `souris` à la ligne 2, colonne 2"},
      {"[null, null, null, null, null, 1]", {}, "invalid length 6, expected struct Config with at most 5 elements à la ligne 1, colonne 32"},
      {"{\"souris\": \"oui\"}", {}, "type invalide : chaîne, booléen attendu à la ligne 1, colonne 12"},
      {"{\"derniere_verif_maj\": -1}", {}, "type invalide : entier `-1`, entier non signé attendu à la ligne 1, colonne 24"},
      {"{\"dist_url\": 3}", {}, "type invalide : entier `3`, chaîne attendue à la ligne 1, colonne 14"},
      {"{} {}", {}, "caractères en trop après la valeur à la ligne 1, colonne 4"},
  };
  for (const auto& c : cas) {
    auto r = config_depuis_json(c.entree);
    if (c.message.empty()) {
      // The result is asserted before it is dereferenced on the next line, and a failure prints
      // the parse error beside the input.
      ASSERT_TRUE(r.ok()) << c.entree << " : " << forme_complete(r.erreur());
      EXPECT_EQ(*r, c.attendu) << c.entree;
    } else {
      ASSERT_FALSE(r.ok()) << c.entree;
      EXPECT_EQ(forme_complete(r.erreur()), c.message) << c.entree;
    }
  }
}

// Pins the exact bytes: two-space indentation, fields in declaration order, unset fields left out,
// and a bare {} when nothing is set. Accented letters stay as UTF-8, while quotes and backslashes
// are escaped.
TEST(Config, OctetsEcrits) {
  struct Cas {
    Config entree;
    std::string attendu;
  };
  const Cas cas[] = {
      {{}, "{}"},
      {{.souris = false}, "{\n  \"souris\": false\n}"},
      {{.dist_url = "https://d/cli", .souris = true}, "{\n  \"dist_url\": \"https://d/cli\",\n  \"souris\": true\n}"},
      {config_complete(),
       "{\n  \"dist_url\": \"https://dist.exemple/cli\",\n  \"maj_auto\": false,\n"
       "  \"derniere_verif_maj\": 1700000000,\n  \"dernier_hote\": \"https://hote.exemple\",\n  \"souris\": true\n}"},
      {{.dernier_hote = "https://hôte\"\\"}, "{\n  \"dernier_hote\": \"https://hôte\\\"\\\\\"\n}"},
      {{.dist_url = "a\xFF"}, "{\n  \"dist_url\": \"a\xEF\xBF\xBD\"\n}"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(config_vers_json(c.entree), c.attendu) << c.attendu;
    auto relu = config_depuis_json(config_vers_json(c.entree));
    ASSERT_TRUE(relu.ok()) << c.attendu;
    // The invalid byte 0xFF is written as U+FFFD (EF BF BD), so that case reads back without error
    // but cannot equal its input. The other cases must survive the round trip unchanged.
    if (c.entree.dist_url != "a\xFF") {
      EXPECT_EQ(*relu, c.entree) << c.attendu;
    }
  }
}

class ConfigFichiers : public DossiersTemporaires {};

// Settings and credentials share one folder, while data has its own root. These expected paths
// rely on the fixture pointing the user's folders below racine.
TEST_F(ConfigFichiers, DossiersSousLesRacinesDeLUtilisateur) {
  EXPECT_EQ(dossier_configuration(), racine / "config" / "nuvexo");
  EXPECT_EQ(dossier_donnees(), racine / "donnees" / "nuvexo");
  EXPECT_EQ(chemin_identifiants(), racine / "config" / "nuvexo" / "identifiants.json");
#ifndef _WIN32
  // Without its XDG variable, the configuration sits under the home folder.
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(dossier_configuration(), racine / "home" / ".config" / "nuvexo");
#endif
}

// Two different absences give the same defaults: no file in a known folder, then no known folder
// at all.
TEST_F(ConfigFichiers, SansDossierNiFichierLesValeursParDefaut) {
  auto r = charger_config();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Config{});
  EXPECT_FALSE(fs::exists(racine / "config"));  // reading creates nothing

  sans_dossiers();
  EXPECT_FALSE(dossier_configuration().has_value());
  EXPECT_FALSE(chemin_identifiants().has_value());
  auto sans = charger_config();
  ASSERT_TRUE(sans.ok());
  EXPECT_EQ(*sans, Config{});
  // With nowhere to store the host, remembering it still reports success, so a caller cannot take
  // ok() as proof that a file was written.
  EXPECT_TRUE(memoriser_dernier_hote("https://h").ok());
}

TEST_F(ConfigFichiers, FichierInvalideOuIllisible) {
  fs::path chemin = racine / "config" / "nuvexo" / "config.json";
  // An empty file is an error, unlike a missing one, which gives the defaults.
  ecrire(chemin, "");
  auto vide = charger_config();
  ASSERT_FALSE(vide.ok());
  EXPECT_EQ(forme_complete(vide.erreur()), chemin.string() + " invalide: fin de texte inattendue à la ligne 1, colonne 1");

  ecrire(chemin, "{\"maj_auto\": true, \"auto_update\": false}");
  auto double_cle = charger_config();
  ASSERT_FALSE(double_cle.ok());
  EXPECT_EQ(forme_complete(double_cle.erreur()),
            chemin.string() + " invalide: duplicate field `maj_auto` à la ligne 1, colonne 20");

  fs::remove(chemin);
  fs::create_directories(chemin);  // a folder cannot be read as a file
  auto illisible = charger_config();
  ASSERT_FALSE(illisible.ok());
  EXPECT_EQ(forme_complete(illisible.erreur()), "lecture de " + chemin.string() + ": Is a directory");
}

// A FIFO in the file's place would block every command before it starts,
// and /dev/zero would grow memory without end: only a regular file is read,
// and never past the bound.
TEST_F(ConfigFichiers, SeulUnFichierOrdinaireEstLuDansSaBorne) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFO, /dev/zero ou /proc : couvert par les tests Linux";
#endif
  const fs::path chemin = racine / "config" / "nuvexo" / "config.json";
  fs::create_directories(chemin.parent_path());
  // The FIFO and the link to /dev/zero must yield this same message, so the link is judged by what
  // it points to.
  const std::string refus = "lecture de " + chemin.string() + ": pas un fichier ordinaire";
  ASSERT_EQ(::mkfifo(chemin.c_str(), 0600), 0);
  auto tube = charger_config();
  ASSERT_FALSE(tube.ok());
  EXPECT_EQ(forme_complete(tube.erreur()), refus);

  // The name must be free before the link can be created; the same goes for the next removal,
  // which deletes the link and not its target.
  fs::remove(chemin);
  fs::create_symlink("/dev/zero", chemin);
  auto zero = charger_config();
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(forme_complete(zero.erreur()), refus);

  // A link to a regular file is read as that file.
  fs::remove(chemin);
  ecrire(racine / "ailleurs.json", "{\"souris\": false}");
  fs::create_symlink(racine / "ailleurs.json", chemin);
  auto lien = charger_config();
  ASSERT_TRUE(lien.ok()) << forme_complete(lien.erreur());
  EXPECT_EQ(*lien, Config{.souris = false});

  struct Cas {
    std::uintmax_t limite;
    std::string attendu;
  };
  // The limit is inclusive. The text {"souris": false} is 17 bytes long, so a limit of 17 returns
  // it whole, and 16 gives an error, not a truncated text.
  const Cas cas[] = {{17, "{\"souris\": false}"}, {16, "fichier trop gros (plus de 16 octets)"}};
  for (const auto& c : cas) {
    auto r = lire_fichier(chemin, c.limite);
    // Folds three outcomes into one string: the content, "(absent)" for a successful read that
    // found no file, or the error text.
    EXPECT_EQ(r.ok() ? r->value_or("(absent)") : forme_complete(r.erreur()), c.attendu) << c.limite;
  }
}

// Remembering the host loads the current file, changes one field and writes the whole Config back.
// That is why known fields survive but are laid out afresh.
TEST_F(ConfigFichiers, MemoriserLeDernierHoteGardeLesAutresChamps) {
  fs::path chemin = racine / "config" / "nuvexo" / "config.json";
  ASSERT_TRUE(memoriser_dernier_hote("https://premier").ok());
  EXPECT_EQ(lire(chemin), "{\n  \"dernier_hote\": \"https://premier\"\n}");

  ecrire(chemin, "{\"souris\": false, \"auto_update\": false, \"futur\": 1, \"dist_url\": \"https://d\"}");
  ASSERT_TRUE(memoriser_dernier_hote("https://second").ok());
  // The alias is written under its own name; the unknown key is gone.
  EXPECT_EQ(lire(chemin),
            "{\n  \"dist_url\": \"https://d\",\n  \"maj_auto\": false,\n"
            "  \"dernier_hote\": \"https://second\",\n  \"souris\": false\n}");
  EXPECT_EQ(entrees(chemin.parent_path()), std::vector<std::string>{"config.json"});
}

// A file that fails to parse must stop the update before any write; starting again from defaults
// would lose the user's dist_url. Column 37 is the opening quote of "non".
TEST_F(ConfigFichiers, MemoriserLeDernierHoteNeRemplacePasUnFichierInvalide) {
  fs::path chemin = racine / "config" / "nuvexo" / "config.json";
  const std::string invalide = "{\"dist_url\": \"https://d\", \"souris\": \"non\"}";
  ecrire(chemin, invalide);
  auto r = memoriser_dernier_hote("https://h");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(forme_complete(r.erreur()),
            chemin.string() + " invalide: type invalide : chaîne, booléen attendu à la ligne 1, colonne 37");
  EXPECT_EQ(lire(chemin), invalide);
}

TEST_F(ConfigFichiers, EcritureCreeLesDossiersEtNeLaisseQueLeFichier) {
  fs::path chemin = racine / "a" / "b" / "config.json";
  ASSERT_TRUE(ecrire_fichier_donnees(chemin, "{}").ok());
  EXPECT_EQ(lire(chemin), "{}");
  // The second write covers the case where the target already exists and must be replaced, again
  // with nothing else left in the folder.
  ASSERT_TRUE(ecrire_fichier_donnees(chemin, "[1]").ok());
  EXPECT_EQ(lire(chemin), "[1]");
  EXPECT_EQ(entrees(chemin.parent_path()), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFichiers, EchecDuRenommageLaisseLaCibleIntacte) {
  // A non-empty folder in place of the file: the rename over it fails.
  fs::path chemin = racine / "config" / "nuvexo" / "config.json";
  ecrire(chemin / "garde", "contenu");
  auto r = ecrire_fichier_donnees(chemin, "{}");
  ASSERT_FALSE(r.ok());
  // The chain holds the failed step first, then its cause. Only the first is compared as text.
  ASSERT_EQ(r.erreur().chaine.size(), 2u);
  EXPECT_EQ(r.erreur().chaine[0], "ecriture de " + chemin.string());
  EXPECT_EQ(lire(chemin / "garde"), "contenu");
  EXPECT_EQ(entrees(chemin.parent_path()), std::vector<std::string>{"config.json"});  // no temporary left
}

TEST_F(ConfigFichiers, EchecDeCreationDuDossier) {
  // A regular file stands where a parent folder is needed, so creating the folders fails. The
  // error names the full parent path requested, not the component that blocks it.
  ecrire(racine / "fichier", "x");
  fs::path chemin = racine / "fichier" / "sous" / "config.json";
  auto r = ecrire_fichier_donnees(chemin, "{}");
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.erreur().chaine.size(), 2u);
  EXPECT_EQ(r.erreur().chaine[0], "creation de " + (racine / "fichier" / "sous").string());
  EXPECT_EQ(lire(racine / "fichier"), "x");
}

TEST_F(ConfigFichiers, EcrituresConcurrentesToujoursLisibles) {
#ifdef _WIN32
  GTEST_SKIP() << "pas de liens symboliques sous wine : couvert par les tests Linux";
#endif
  fs::path chemin = racine / "config" / "nuvexo" / "config.json";
  // This first write creates the folder that the link below will point to, and gives the reader a
  // valid file from the start.
  ASSERT_TRUE(ecrire_fichier_donnees(chemin, config_vers_json(Config{})).ok());
  std::atomic<int> echecs{0};
  std::atomic<int> illisibles{0};
  std::atomic<bool> fini{false};
  // The second writer goes through a link to the folder, so it does not
  // queue behind the first one: only the temporary names keep them apart,
  // as for two processes.
  fs::create_directory_symlink(chemin.parent_path(), racine / "lien");
  // The Config is taken by value, so each thread numbers its own copy. Failures go into atomic
  // counters that the main thread checks once the threads have been joined.
  auto ecrivain = [&](fs::path cible, Config c) {
    for (int i = 0; i < 300; ++i) {
      c.derniere_verif_maj = i;
      if (!ecrire_fichier_donnees(cible, config_vers_json(c)).ok()) ++echecs;
      if (!charger_config().ok()) ++illisibles;
    }
  };
  std::thread lecteur([&] {
    while (!fini)
      if (!charger_config().ok()) ++illisibles;
  });
  // The two contents differ in length and in fields, so a mix of both, or a partly written file,
  // is likely to fail parsing and be counted.
  std::thread a(ecrivain, chemin, Config{.dist_url = std::string(2000, 'a')});
  std::thread b(ecrivain, racine / "lien" / "config.json", Config{.dernier_hote = std::string(3000, 'b'), .souris = false});
  a.join();
  b.join();
  // Set only after both writers have been joined, so the reader keeps loading throughout the
  // writes; without it the last join would never return.
  fini = true;
  lecteur.join();
  EXPECT_EQ(echecs, 0);
  EXPECT_EQ(illisibles, 0);
  auto r = charger_config();
  ASSERT_TRUE(r.ok());
  // Each writer ends with i = 299, so whichever replaced the file last, the value is the same.
  EXPECT_EQ(r->derniere_verif_maj, 299u);
  EXPECT_EQ(entrees(chemin.parent_path()), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFichiers, EcriturePriveeReserveeAuProprietaire) {
#ifdef _WIN32
  GTEST_SKIP() << "droits POSIX des fichiers : couvert par les tests Linux";
#endif
  // Masks the mode to its permission bits, so the comparisons below are exact: an extra group or
  // other bit fails them.
  const auto droits = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
  fs::path chemin = racine / "config" / "nuvexo" / "identifiants.json";
  // Neither the folder nor the file exists yet, so both get their modes from this call: 0700 for
  // the folder and 0600 for the file.
  ASSERT_TRUE(ecrire_fichier_donnees(chemin, "{}", Confidentialite::Prive).ok());
  EXPECT_EQ(lire(chemin), "{}");
  EXPECT_EQ(droits(chemin), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(droits(chemin.parent_path()), fs::perms::owner_all);

  // A file left readable by an earlier write is replaced by a private one;
  // a folder that was already there keeps the mode its owner gave it.
  fs::path autre = racine / "ouvert" / "identifiants.json";
  ecrire(autre, "ancien");
  // Starts from 0644 on the file and 0750 on its folder. After the private write the file must be
  // 0600, and the folder still 0750.
  fs::permissions(autre, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(autre.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(ecrire_fichier_donnees(autre, "nouveau", Confidentialite::Prive).ok());
  EXPECT_EQ(lire(autre), "nouveau");
  EXPECT_EQ(droits(autre), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(droits(autre.parent_path()), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(entrees(autre.parent_path()), std::vector<std::string>{"identifiants.json"});
}
