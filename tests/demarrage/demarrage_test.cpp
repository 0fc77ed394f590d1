// The start-up as a user sees it: the built binary run with isolated
// folders, its exit status and what it writes on each stream.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "commun/binaire.hpp"
#include "local/cli.hpp"
#include "local/console.hpp"
#include "demarrage/demarrage.hpp"
#include "base/echec.hpp"

namespace fs = std::filesystem;

// Version and help must succeed with nothing on standard error. The help has to list --mode and
// leave out --dist-url.
TEST(Demarrage, VersionEtAide) {
  DossiersIsoles d;
  struct Cas {
    std::vector<std::string> arguments;
    int statut;
    std::string sortie;
  };
  const Cas cas[] = {
      {{"version"}, 0, "nuvexo 0.1.8\n"},
      {{"-V"}, 0, "nuvexo 0.1.8\n"},
      // A subcommand wins over -p: the question is not asked.
      {{"-p", "une question", "version"}, 0, "nuvexo 0.1.8\n"},
  };
  for (const auto& c : cas) {
    auto r = lancer_nuvexo(d, c.arguments);
    EXPECT_EQ(r.statut, c.statut) << c.arguments[0];
    EXPECT_EQ(r.sortie, c.sortie) << c.arguments[0];
    EXPECT_EQ(r.erreur, "") << c.arguments[0];
  }
  auto aide = lancer_nuvexo(d, {"--help"});
  EXPECT_EQ(aide.statut, 0);
  EXPECT_NE(aide.sortie.find("--mode"), std::string::npos);
  EXPECT_EQ(aide.sortie.find("--dist-url"), std::string::npos);
}

// A command that reaches no server loads neither libcurl nor libcrypto
// (with their own dependencies, the bulk of a start's symbol bindings):
// the dynamic loader's own account of the files it opens says so.
TEST(Demarrage, UneCommandeLocaleNeChargePasLesBibliothequesReseau) {
  DossiersIsoles d;
  for (const char* commande : {"version", "--help"}) {
    OptionsExecution o;
    o.arguments = {commande};
    // This variable makes glibc's loader write each file it handles to standard error, so that
    // stream is searched here instead of being expected empty.
    o.environnement["LD_DEBUG"] = "files";
    auto r = lancer_nuvexo(d, o);
    EXPECT_EQ(r.statut, 0) << commande;
    // Without this check the two searches below would also succeed on an empty account, and the
    // test would prove nothing.
    ASSERT_NE(r.erreur.find("libstdc++"), std::string::npos) << commande << " : " << r.erreur;  // the account is there
    EXPECT_EQ(r.erreur.find("libcrypto"), std::string::npos) << commande;
    EXPECT_EQ(r.erreur.find("libcurl"), std::string::npos) << commande;
  }
}

// What needs no runtime is answered without it: no thread is started (the
// system's own account of the process's clone calls says so), and the data
// folder, even unusable, is not needed.
TEST(Demarrage, VersionEtAideRepondentSansDemarrerDeFil) {
  // strace present and allowed to trace here.
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  DossiersIsoles d;
  // A file where the data folder should be: nothing can be written there.
  ecrire_texte_fichier(d.donnees, "pas un dossier");
  // In the last case the subcommand comes after options and a question. Its first argument is not
  // "--help", so the version text is expected.
  const std::vector<std::vector<std::string>> cas = {{"version"}, {"-V"}, {"--help"}, {"--json", "-p", "q", "version"}};
  for (const auto& arguments : cas) {
    const fs::path appels = d.racine / "appels";
    const fs::path sortie = d.racine / "sortie";
    // `env -i` clears the environment, so the program sees only the isolated folders. strace
    // follows children (-f), records nothing but the calls that create threads or processes, and
    // with -qq omits its own notices; an empty account therefore means that no such call was made.
    std::string commande = "env -i PATH=/usr/bin:/bin HOME=" + entre_quotes(d.accueil.string()) +
                           " XDG_CONFIG_HOME=" + entre_quotes(d.configuration.string()) +
                           " XDG_DATA_HOME=" + entre_quotes(d.donnees.string()) +
                           " strace -f -qq -e trace=clone,clone3,fork,vfork -o " + entre_quotes(appels.string()) + " " +
                           entre_quotes(NUVEXO_BINAIRE);
    for (const auto& a : arguments) commande += " " + entre_quotes(a);
    commande += " > " + entre_quotes(sortie.string()) + " 2>/dev/null";
    // `std::system` gives a wait status, not an exit code: WIFEXITED must hold before WEXITSTATUS
    // has a meaning. strace ends with the status of the program it traced, so the 0 below is the
    // program's own.
    const int brut = std::system(commande.c_str());
    ASSERT_TRUE(WIFEXITED(brut)) << arguments[0];
    EXPECT_EQ(WEXITSTATUS(brut), 0) << arguments[0];
    const std::string texte = lire_texte_fichier(sortie);
    if (arguments[0] == "--help")
      EXPECT_NE(texte.find("--mode"), std::string::npos);
    else
      EXPECT_EQ(texte, "nuvexo 0.1.8\n") << arguments[0];
    // strace ran (its account exists) and saw no new thread or process.
    ASSERT_TRUE(fs::exists(appels)) << arguments[0];
    EXPECT_EQ(lire_texte_fichier(appels), "") << arguments[0];
  }
}

TEST(Demarrage, ErreursDUtilisationSortentAvecDeux) {
  DossiersIsoles d;
  // An unknown subcommand, a missing question, an unsupported shell and an unknown option all give
  // status 2, distinct from the 1 of a run that fails. The first list spells out its type because
  // the compiler cannot deduce one from the bare braces that follow.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"lgoin"}, {"ask"}, {"completions", "tcsh"}, {"--inconnue"}}) {
    auto r = lancer_nuvexo(d, args);
    EXPECT_EQ(r.statut, 2) << args[0];
    EXPECT_EQ(r.sortie, "") << args[0];
    EXPECT_NE(r.erreur, "") << args[0];
  }
  // Nothing was read or written before the usage error.
  EXPECT_FALSE(fs::exists(d.dossier_nuvexo_config()));
}

TEST(Demarrage, CompletionsEcritLeScriptDuShell) {
  DossiersIsoles d;
  for (Shell s : {Shell::bash, Shell::elvish, Shell::fish, Shell::powershell, Shell::zsh}) {
    auto r = lancer_nuvexo(d, {"completions", std::string(nom_shell(s))});
    EXPECT_EQ(r.statut, 0) << nom_shell(s);
    // The whole script and nothing else: the user's shell reads this output, so an extra line
    // would become part of the script.
    EXPECT_EQ(r.sortie, script_completion(s)) << nom_shell(s);
  }
}

TEST(Demarrage, ConfigurationInvalideArreteToutesLesCommandes) {
  DossiersIsoles d;
  const fs::path fichier = d.dossier_nuvexo_config() / "config.json";
  // Well-formed JSON that is still refused, because the two keys appear together.
  ecrire_texte_fichier(fichier, "{\"maj_auto\": true, \"auto_update\": false}");

  auto r = lancer_nuvexo(d, {"version"});
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.sortie, "");
  const std::string debut = "\x1b[31mErreur : " + fichier.string() + " invalide: ";
  // The beginning of the message is fixed, with the file's path; the explanation after it is free
  // as long as it names the key.
  EXPECT_EQ(r.erreur.rfind(debut, 0), 0u) << r.erreur;
  EXPECT_NE(r.erreur.find("maj_auto"), std::string::npos) << r.erreur;
  // The colour reset is four bytes and the newline one, hence the last 5.
  EXPECT_EQ(r.erreur.substr(r.erreur.size() - 5), "\x1b[0m\n");

  // Completions need no setting from the file, yet they stop as well and write no partial script.
  auto c = lancer_nuvexo(d, {"completions", "bash"});
  EXPECT_EQ(c.statut, 1);
  EXPECT_EQ(c.sortie, "");
}

TEST(Demarrage, LigneJsonDErreurSeulementAvecPrintEtJson) {
  DossiersIsoles d;
  const fs::path fichier = d.dossier_nuvexo_config() / "config.json";
  // This file makes every case below fail at start-up with status 1, so the cases differ only in
  // their arguments.
  ecrire_texte_fichier(fichier, "");
  struct Cas {
    std::vector<std::string> arguments;
    bool ligne_json;
  };
  // The JSON line needs both -p and --json. Their order, a missing question or a subcommand after
  // them changes nothing, while `ask` with --json does not count as -p.
  const Cas cas[] = {
      {{"-p", "question", "--json"}, true},
      {{"--json", "-p"}, true},
      // `version` stops at the configuration too, before any runtime exists.
      {{"-p", "question", "--json", "version"}, true},
      {{"--json", "version"}, false},
      {{"-p", "question"}, false},
      {{"--json", "whoami"}, false},
      {{"ask", "question", "--json"}, false},
  };
  for (const auto& c : cas) {
    auto r = lancer_nuvexo(d, c.arguments);
    EXPECT_EQ(r.statut, 1) << c.arguments[0];
    EXPECT_EQ(r.erreur.rfind("\x1b[31mErreur : ", 0), 0u) << r.erreur;
    if (!c.ligne_json) {
      EXPECT_EQ(r.sortie, "") << c.arguments[0];
      continue;
    }
    // The same full text as the red line, keys in sorted order, compact.
    std::string texte = r.erreur.substr(std::string("\x1b[31mErreur : ").size());
    // Removing the red prefix and the closing reset leaves the bare message, which must be the
    // very text of the JSON line. The wording itself is therefore not fixed here.
    texte = texte.substr(0, texte.size() - std::string("\x1b[0m\n").size());
    nlohmann::json attendu = {{"texte", texte}, {"type", "erreur"}};
    EXPECT_EQ(r.sortie, attendu.dump() + "\n") << c.arguments[0];
    EXPECT_EQ(r.sortie.rfind("{\"texte\":", 0), 0u);
  }
}

TEST(Demarrage, RestesDeMiseAJourSupprimesACoteDeLExecutable) {
  DossiersIsoles d;
  const fs::path dossier = d.racine / "bin";
  fs::create_directories(dossier);
  const fs::path exe = dossier / "nuvexo.exe";
  // The program cleans the folder it runs from, so a copy in a temporary folder keeps the build
  // folder out of the test. The copy's name also decides which names count as leftovers.
  fs::copy_file(NUVEXO_BINAIRE, exe);
  const std::vector<std::string> restes = {"nuvexo.exe.old", "nuvexo.exe.old-4242", ".nuvexo-update-4242.exe",
                                           ".nuvexo-update-sonde-4242"};
  // Near misses that must stay: another letter case, a prefix one character short, and the old
  // file of some other program.
  const std::vector<std::string> gardes = {"NUVEXO.EXE.OLD", ".nuvexo-updat", "autre.old"};
  for (const auto& n : restes) ecrire_texte_fichier(dossier / n, "x");
  for (const auto& n : gardes) ecrire_texte_fichier(dossier / n, "x");
  // A folder bearing a leftover's name is never deleted, nor what it holds.
  fs::create_directories(dossier / "nuvexo.exe.old-dossier");
  ecrire_texte_fichier(dossier / "nuvexo.exe.old-dossier" / "precieux", "x");

  OptionsExecution o;
  o.arguments = {"version"};
  o.executable = exe;
  // A plain `version` is enough to trigger the cleaning, and its output shows no sign of it.
  auto r = lancer_nuvexo(d, o);
  EXPECT_EQ(r.statut, 0);
  EXPECT_EQ(r.sortie, "nuvexo 0.1.8\n");
  for (const auto& n : restes) EXPECT_FALSE(fs::exists(dossier / n)) << n;
  for (const auto& n : gardes) EXPECT_TRUE(fs::exists(dossier / n)) << n;
  EXPECT_TRUE(fs::exists(dossier / "nuvexo.exe"));
  EXPECT_TRUE(fs::exists(dossier / "nuvexo.exe.old-dossier" / "precieux"));
}

TEST(Demarrage, RestesDeMiseAJourReconnus) {
  struct Cas {
    const char* nom;
    bool reste;
  };
  // The rule compares beginnings and respects case: a name that starts with "nuvexo.exe.old" or
  // ".nuvexo-update-" is a leftover, even with nothing after it. A missing last letter or an extra
  // first one is enough to spare the file, and so is the executable's own name.
  const Cas cas[] = {
      {"nuvexo.exe.old", true},          {"nuvexo.exe.old-4242", true},
      {".nuvexo-update-4242.exe", true}, {".nuvexo-update-sonde-4242", true},
      {".nuvexo-update-", true},         {"nuvexo.exe", false},
      {"NUVEXO.EXE.OLD", false},         {".nuvexo-updat", false},
      {"nuvexo.exe.ol", false},          {"xnuvexo.exe.old", false},
  };
  for (const auto& c : cas) EXPECT_EQ(est_reste_mise_a_jour(c.nom, "nuvexo.exe"), c.reste) << c.nom;
}

TEST(Demarrage, CodesDeSortieEtFormesDErreur) {
  struct Cas {
    const char* nom;
    Echec erreur;
    int code;
  };
  // Adding context does not hide the kind of failure: the unreachable host still gives 4 under
  // "ctx". Failures without a code of their own give 1.
  const Cas cas[] = {
      {"simple", echec("x"), 1},
      {"non connecté", echec_connexion(GenreConnexion::NonConnecte, "pas connecté"), 3},
      {"injoignable", avec_contexte(echec_connexion(GenreConnexion::Injoignable, "hôte"), "ctx"), 4},
      {"interrompu", echec_interrompu(), 130},
      {"absente", echec_absente(), 1},
  };
  for (const auto& c : cas) EXPECT_EQ(code_de_sortie(c.erreur), c.code) << c.nom;

  // Each context wraps the one before, so the last added is the outermost. The short form shows
  // that one alone; the complete form goes from the outside in, joined by ": ".
  Echec e = avec_contexte(avec_contexte(echec("sous-jacente"), "intérieur"), "extérieur");
  EXPECT_EQ(forme_courte(e), "extérieur");
  EXPECT_EQ(forme_complete(e), "extérieur: intérieur: sous-jacente");
  EXPECT_EQ(ligne_erreur_fatale(e), "\x1b[31mErreur : extérieur: intérieur: sous-jacente\x1b[0m\n");
  EXPECT_EQ(ligne_erreur_fatale(echec_interrompu()), "\x1b[31mErreur : interrompu\x1b[0m\n");
  EXPECT_EQ(ligne_avertissement("attention"), "\x1b[33m! attention\x1b[0m\n");
}

TEST(Demarrage, CouleursVraiesSelonLEnvironnement) {
  struct Cas {
    const char* colorterm;
    bool wt_session;
    bool attendu;
  };
  // "truecolor" may stand anywhere in the value, but its case counts. The session flag is enough
  // by itself, even when the variable says nothing.
  const Cas cas[] = {
      {"truecolor", false, true}, {"24bit", false, true}, {"x-truecolor-y", false, true},
      {"", true, true},           {"", false, false},     {"TRUECOLOR", false, false},
      {"256color", false, false},
  };
  for (const auto& c : cas)
    EXPECT_EQ(couleurs_24_bits_selon(c.colorterm, c.wt_session), c.attendu) << c.colorterm << c.wt_session;
  // The 256-colour cube has the levels 0, 95, 135, 175, 215 and 255. 215 is level 4, 119 is
  // nearest to 135 (level 2) and 87 to 95 (level 1), which gives 16 + 144 + 12 + 1 = 173.
  EXPECT_EQ(index_256({215, 119, 87}), 16 + 36 * 4 + 6 * 2 + 1);
}

// Output that is the command's whole result, into a full device: the
// failure is reported (red line, status 1), never a silent success.
TEST(Demarrage, SortieStandardPleineEstUneErreur) {
  // On this device every write fails with "no space left", which imitates a full disk without
  // filling one.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  DossiersIsoles d;
  const std::vector<std::vector<std::string>> cas = {{"version"}, {"-V"}, {"--help"}, {"completions", "bash"}};
  for (const auto& arguments : cas) {
    // With the environment cleared no locale variable remains, so the system's error text compared
    // below stays in English.
    std::string commande = "env -i PATH=/usr/bin:/bin HOME=" + entre_quotes(d.accueil.string()) +
                           " XDG_CONFIG_HOME=" + entre_quotes(d.configuration.string()) +
                           " XDG_DATA_HOME=" + entre_quotes(d.donnees.string()) + " " + entre_quotes(NUVEXO_BINAIRE);
    for (const auto& a : arguments) commande += " " + entre_quotes(a);
    const fs::path erreurs = d.racine / "erreurs";
    // Only standard output is sent to the full device. Standard error goes to a real file,
    // otherwise the report of the failure would be lost as well.
    commande += " > /dev/full 2> " + entre_quotes(erreurs.string());
    const int brut = std::system(commande.c_str());
    ASSERT_TRUE(WIFEXITED(brut)) << arguments[0];
    EXPECT_EQ(WEXITSTATUS(brut), 1) << arguments[0];
    // The exact text shows that the red line is written once and that the system's reason is
    // passed on.
    EXPECT_EQ(lire_texte_fichier(erreurs),
              "\x1b[31mErreur : écriture sur la sortie standard impossible : No space left on device\x1b[0m\n")
        << arguments[0];
  }
}
