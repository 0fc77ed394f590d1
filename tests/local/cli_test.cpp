/*
 * Checks the command line from both ends: word lists parsed into a Cli value or an immediate stop
 * with its texts and status, and the completion scripts generated from the same definition. The
 * parsing tests build the definition with the environment variable under control, then walk a
 * table. The bash, fish, zsh and elvish tests share one table of typed words; each writes a small
 * program that loads the script, runs it in the real shell and compares the printed candidates,
 * while the PowerShell script is checked as text. Working files share one folder per process and
 * are overwritten from run to run.
 */
#include "local/cli.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Formats a word list for failure messages. The quotes make empty words and spaces visible: ask
// followed by an empty word gives 'ask' ''. They also keep s non-empty after the first word, which
// the separator test relies on.
std::string joindre(const std::vector<std::string>& mots) {
  std::string s;
  for (const auto& m : mots) s += (s.empty() ? "" : " ") + ("'" + m + "'");
  return s;
}

/// The definition as the program builds it, with NUVEXO_CLI_URL unset (or
/// set to `url`) at that moment.
CommandeDef definition(const char* url = nullptr) {
  // A null pointer means unset and "" means set but empty; the two give different results.
  // Clearing the variable in the other branch keeps a value from the developer's own environment
  // out of the tests.
  if (url)
    setenv("NUVEXO_CLI_URL", url, 1);
  else
    unsetenv("NUVEXO_CLI_URL");
  CommandeDef c = commande_cli();
  // Cleared again as soon as the definition exists, so that neither later definitions nor the
  // shells started by the tests inherit it.
  unsetenv("NUVEXO_CLI_URL");
  return c;
}

// Null when the parsing produced a Cli. The pointer looks into r, so r has to stay alive while it
// is used.
const ArretImmediat* arret(const IssueAnalyse& r) { return std::get_if<ArretImmediat>(&r); }

std::string lire(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  // An empty file inserts nothing and puts s in a failed state, but str() still returns an empty
  // string. A file that could not be opened also reads as empty.
  s << f.rdbuf();
  return s.str();
}

// Replaces any earlier content, which lets the tests reuse a file name. The stream is flushed and
// closed on return, before a shell is started on the file.
void ecrire(const fs::path& p, const std::string& contenu) {
  std::ofstream f(p, std::ios::binary);
  f << contenu;
}

/// A temporary folder of this test process, removed when it ends.
struct DossierTemporaire {
  fs::path chemin;
  DossierTemporaire()
      : chemin(fs::temp_directory_path() /
               ("nuvexo_cli_test_" + std::to_string(std::random_device{}()))) {
    fs::create_directories(chemin);
  }
  ~DossierTemporaire() {
    std::error_code ec;
    fs::remove_all(chemin, ec);
  }
};

// Made on the first call and removed when the process ends. All callers get the same folder and
// use fixed names in it, so they must run one after the other.
const fs::path& dossier_temporaire() {
  static const DossierTemporaire d;
  return d.chemin;
}

struct Sortie {
  int code;
  std::string texte;  ///< standard output and error together
};

/// Runs a shell command line (the paths used here hold no special character).
Sortie lancer(const std::string& commande) {
  const fs::path sortie = dossier_temporaire() / "sortie.txt";
  const fs::path code = dossier_temporaire() / "code.txt";
  // The parentheses make the redirection cover a whole line such as "cat ... && elvish ...", not
  // just its last command. The exit status goes through a file because the number returned by
  // system() is encoded differently from one platform to another.
  const std::string ligne = "( " + commande + " ) >'" + sortie.string() + "' 2>&1; echo $? >'" +
                            code.string() + "'";
  (void)std::system(ligne.c_str());
  // The status file holds a number and a line feed; atoi stops at the line feed.
  return {std::atoi(lire(code).c_str()), lire(sortie)};
}

// Writes the generated script again on each call, under a name that ends with the shell's, and
// returns its path.
fs::path script_dans_fichier(Shell shell) {
  const fs::path p = dossier_temporaire() / ("nuvexo." + std::string(nom_shell(shell)));
  ecrire(p, script_completion(shell));
  return p;
}

}  // namespace

// ---- Parsing ----

TEST(Cli, AnalyseDesLignesValides) {
  struct Cas {
    std::vector<std::string> entree;
    Cli attendu;
  };
  // Words come without the program's name. A lone -p gives an empty question, not an absent one,
  // and it does not swallow an option that follows. In "-cp q" the letters are read one by one and
  // p, being last, takes the next word. "-p version" is a question, whereas "version -p q" is a
  // subcommand. An unknown mode goes through as typed, and "--" lets a question start with a dash.
  const Cas cas[] = {
      {{}, {}},
      {{"-p"}, {.print = ""}},
      {{"-p", "question", "--json"}, {.print = "question", .json = true}},
      {{"--print", "une question"}, {.print = "une question"}},
      {{"--print=q"}, {.print = "q"}},
      {{"-pq"}, {.print = "q"}},
      {{"-p="}, {.print = ""}},
      {{"-p", "-c"}, {.print = "", .cont = true}},
      {{"-cp", "q"}, {.print = "q", .cont = true}},
      {{"ask", "-"}, {.commande = Ask{"-"}}},
      {{"ask", "q", "-c", "--simple"}, {.cont = true, .simple = true, .commande = Ask{"q"}}},
      {{"ask", "q", "--json"}, {.json = true, .commande = Ask{"q"}}},
      {{"--json", "ask", "q"}, {.json = true, .commande = Ask{"q"}}},
      {{"ask", "--", "-x"}, {.commande = Ask{"-x"}}},
      {{"--mode", "pasunmode"}, {.mode = "pasunmode"}},
      {{"--mode=plan", "ask", "q"}, {.mode = "plan", .commande = Ask{"q"}}},
      {{"ask", "q", "--mode", "auto"}, {.mode = "auto", .commande = Ask{"q"}}},
      {{"--dist-url", "https://d.example/cli"}, {.dist_url = "https://d.example/cli"}},
      {{"login"}, {.commande = Login{}}},
      {{"login", "nuvexo.entreprise.fr"}, {.commande = Login{"nuvexo.entreprise.fr"}}},
      {{"-p", "version"}, {.print = "version"}},
      {{"version", "-p", "q"}, {.print = "q", .commande = Version{}}},
      {{"logout", "-c"}, {.cont = true, .commande = Logout{}}},
      {{"whoami"}, {.commande = Whoami{}}},
      {{"doctor", "--simple"}, {.simple = true, .commande = Doctor{}}},
      {{"update"}, {.commande = Update{}}},
      {{"completions", "bash"}, {.commande = Completions{Shell::bash}}},
      {{"completions", "elvish"}, {.commande = Completions{Shell::elvish}}},
      {{"completions", "fish"}, {.commande = Completions{Shell::fish}}},
      {{"completions", "powershell"}, {.commande = Completions{Shell::powershell}}},
      {{"completions", "zsh", "--json"}, {.json = true, .commande = Completions{Shell::zsh}}},
  };
  const CommandeDef def = definition();
  for (const auto& c : cas) {
    const IssueAnalyse r = analyser_arguments(def, c.entree);
    // The streamed text is evaluated on failure alone, that is when r holds no Cli. Dereferencing
    // arret(r) depends on that: for a Cli it is null.
    ASSERT_TRUE(std::holds_alternative<Cli>(r))
        << joindre(c.entree) << "\n" << arret(r)->erreur << arret(r)->sortie;
    // The whole value is compared, so an option set by mistake fails the case even when the field
    // of interest is right.
    EXPECT_TRUE(std::get<Cli>(r) == c.attendu) << joindre(c.entree);
  }
}

TEST(Cli, UnDistUrlVientDeLaVariableLueALaConstruction) {
  // The variable is read when the definition is built, not when parsing.
  const CommandeDef avec = definition("https://env.example/cli");
  // The variable is already gone at this point, so the address found below can have come from
  // nowhere but the definition.
  EXPECT_EQ(getenv("NUVEXO_CLI_URL"), nullptr);
  auto r = analyser_arguments(avec, {});
  ASSERT_TRUE(std::holds_alternative<Cli>(r));
  EXPECT_EQ(std::get<Cli>(r).dist_url, "https://env.example/cli");

  // An explicit option wins over the value taken from the environment, also when it follows a
  // subcommand.
  r = analyser_arguments(avec, {"ask", "q", "--dist-url", "https://opt.example/cli"});
  ASSERT_TRUE(std::holds_alternative<Cli>(r));
  EXPECT_EQ(std::get<Cli>(r).dist_url, "https://opt.example/cli");

#ifndef _WIN32
  // Set but empty still counts as given (Windows has no empty variable:
  // setting one to "" removes it).
  r = analyser_arguments(definition(""), {});
  ASSERT_TRUE(std::holds_alternative<Cli>(r));
  EXPECT_EQ(std::get<Cli>(r).dist_url, "");
#endif

  // Without the variable the field has no value at all, which is distinct from the empty string
  // above.
  r = analyser_arguments(definition(), {});
  ASSERT_TRUE(std::holds_alternative<Cli>(r));
  EXPECT_EQ(std::get<Cli>(r).dist_url, std::nullopt);
}

TEST(Cli, ErreursDUsageFinissentEnDeux) {
  struct Cas {
    std::vector<std::string> entree;
    std::string attendu;  ///< part of the message on standard error
  };
  // In "ask -p" the option stands without a question, and the subcommand's own one is still
  // missing. "--mode --json" does not take the second option as a mode. After "--" the word login
  // is no longer a subcommand, and in "-p -- x" the separator leaves -p without a value, so x is
  // surplus. -p and --print count as one option when repeated. Shell names must match in case.
  const Cas cas[] = {
      {{"ask"}, "erreur : argument requis manquant : <QUESTION>"},
      {{"ask", "-p"}, "argument requis manquant : <QUESTION>"},
      {{"completions"}, "argument requis manquant : <SHELL>"},
      {{"completions", "tcsh"},
       "erreur : valeur invalide 'tcsh' pour '<SHELL>'\n"
       "  [valeurs possibles : bash, elvish, fish, powershell, zsh]"},
      {{"completions", "Bash"}, "valeur invalide 'Bash'"},
      {{"--foo"}, "erreur : argument inattendu '--foo'"},
      {{"-x"}, "erreur : argument inattendu '-x'"},
      {{"pasune"}, "erreur : sous-commande inconnue 'pasune'"},
      {{"ask", "q", "r"}, "erreur : argument inattendu 'r'"},
      {{"logout", "x"}, "argument inattendu 'x'"},
      {{"--", "login"}, "argument inattendu 'login'"},
      {{"-p", "--", "x"}, "argument inattendu 'x'"},
      {{"--mode"}, "une valeur est requise pour '--mode <MODE>'"},
      {{"--mode", "--json"}, "une valeur est requise pour '--mode <MODE>'"},
      {{"--json=oui"}, "valeur inattendue 'oui' pour '--json'"},
      {{"--json", "--json"}, "l'argument '--json' ne peut etre donne qu'une fois"},
      {{"-p", "a", "--print", "b"}, "ne peut etre donne qu'une fois"},
      {{"version", "-V"}, "argument inattendu '-V'"},  // the version option is top-level only
      {{"help", "pasune"}, "sous-commande inconnue 'pasune'"},
      {{"ask", "\xFF"}, "UTF-8 invalide"},
  };
  const CommandeDef def = definition();
  for (const auto& c : cas) {
    const IssueAnalyse r = analyser_arguments(def, c.entree);
    // Null would mean that the line was accepted, hence the assertion before the fields are read.
    const ArretImmediat* a = arret(r);
    ASSERT_NE(a, nullptr) << joindre(c.entree);
    // A usage error exits with 2 and writes nothing on standard output, so a program reading that
    // output never takes the message for a result. Each message also ends with the usage line and
    // the pointer to --help, checked below.
    EXPECT_EQ(a->statut, 2) << joindre(c.entree);
    EXPECT_EQ(a->sortie, "") << joindre(c.entree);
    EXPECT_NE(a->erreur.find(c.attendu), std::string::npos) << joindre(c.entree) << "\n" << a->erreur;
    EXPECT_NE(a->erreur.find("Utilisation : nuvexo"), std::string::npos) << joindre(c.entree);
    EXPECT_NE(a->erreur.find("Pour plus d'informations, essayer '--help'."), std::string::npos)
        << joindre(c.entree);
  }
}

TEST(Cli, ErreurDUsageComplete) {
  // Compares the message as a whole, blank lines and order included. As ask takes a free text, the
  // hint explains how to pass the word as a value, and the usage line is that of the subcommand.
  const IssueAnalyse r = analyser_arguments(definition(), {"ask", "--foo"});
  ASSERT_NE(arret(r), nullptr);
  EXPECT_EQ(arret(r)->erreur,
            "erreur : argument inattendu '--foo'\n"
            "\n"
            "  astuce : pour donner '--foo' comme valeur, ecrire '-- --foo'\n"
            "\n"
            "Utilisation : nuvexo ask [OPTIONS] <QUESTION>\n"
            "\n"
            "Pour plus d'informations, essayer '--help'.\n");
}

TEST(Cli, SuggestionsDOrthographeProche) {
  struct Cas {
    std::vector<std::string> entree;
    std::string astuce;  ///< empty: no hint at all
  };
  // Hints come from the list that fits the place: subcommands, options, or the values of an
  // argument. One missing, swapped or accented letter is still close enough, as in "logni" for
  // login, while "xyzzy" is too far from everything.
  const Cas cas[] = {
      {{"lgin"}, "  astuce : une sous-commande proche existe : 'login'"},
      {{"updte"}, "  astuce : une sous-commande proche existe : 'update'"},
      {{"complétions", "zsh"}, "  astuce : une sous-commande proche existe : 'completions'"},
      {{"--jsn"}, "  astuce : une option proche existe : '--json'"},
      {{"login", "--continu"}, "  astuce : une option proche existe : '--continue'"},
      {{"--verison"}, "  astuce : une option proche existe : '--version'"},
      {{"completions", "fsh"}, "  astuce : une valeur proche existe : 'fish'"},
      {{"completions", "bsh"}, "  astuce : une valeur proche existe : 'bash'"},
      {{"help", "logni"}, "  astuce : une sous-commande proche existe : 'login'"},
      {{"xyzzy"}, ""},
      {{"--zzz"}, ""},
      // The hidden option is not revealed by a hint.
      {{"--dist-ur", "x"}, ""},
  };
  const CommandeDef def = definition();
  for (const auto& c : cas) {
    const IssueAnalyse r = analyser_arguments(def, c.entree);
    ASSERT_NE(arret(r), nullptr) << joindre(c.entree);
    const std::string& e = arret(r)->erreur;
    // An empty expectation forbids the word anywhere in the message, so the hint about "--" must
    // be absent too. Otherwise the line feed added to the expected text requires the hint to end
    // there, with a single suggestion.
    if (c.astuce.empty())
      EXPECT_EQ(e.find("astuce"), std::string::npos) << joindre(c.entree) << "\n" << e;
    else
      EXPECT_NE(e.find(c.astuce + "\n"), std::string::npos) << joindre(c.entree) << "\n" << e;
  }
}

TEST(Cli, SuggestionProche) {
  struct Cas {
    std::string entree;
    std::vector<std::string> candidats;
    std::optional<std::string> attendu;
  };
  // The nearest candidate wins if it is near enough: "logot" lacks one letter of logout, while
  // "abc" shares nothing with "xyz". An empty word or an empty list gives no suggestion. In
  // "écrire" the accented letter counts as a difference and does not stop the match.
  const Cas cas[] = {
      {"lo", {"login", "logout"}, "login"},  // a tie keeps the first
      {"logot", {"login", "logout"}, "logout"},
      {"tcsh", {"bash", "elvish", "fish", "powershell", "zsh"}, "zsh"},
      {"abc", {"xyz"}, std::nullopt},
      {"", {"login"}, std::nullopt},
      {"login", {}, std::nullopt},
      {"écrire", {"ecrire", "lire"}, "ecrire"},
  };
  for (const auto& c : cas)
    EXPECT_EQ(suggestion_proche(c.entree, c.candidats), c.attendu) << c.entree;
}

// ---- Help and version ----

TEST(Cli, AideEtVersionSurLaSortieStandard) {
  const CommandeDef def = definition();
  struct Cas {
    std::vector<std::string> entree;
    std::string attendu;  ///< start of standard output
  };
  // Words are handled from left to right, so -V ends the run before the unknown --foo is looked
  // at. "help ask" and "ask --help" open with the same text, and help accepts its own name.
  const Cas cas[] = {
      {{"-V"}, "nuvexo 0.1.8\n"},
      {{"--version"}, "nuvexo 0.1.8\n"},
      {{"--json", "-V", "--foo"}, "nuvexo 0.1.8\n"},  // ends at -V, before --foo
      {{"--help"}, "Nuvexo CLI - le chat de Nuvexo dans le terminal, avec des outils sur le poste\n"},
      {{"-h"}, "Nuvexo CLI - le chat"},
      {{"help"}, "Nuvexo CLI - le chat"},
      {{"ask", "--help"}, "Pose une seule question, sans interface ; l'entree standard redirigee "
                          "est jointe comme texte colle\n\nUtilisation : nuvexo ask [OPTIONS] "
                          "<QUESTION>\n"},
      {{"help", "ask"}, "Pose une seule question"},
      {{"completions", "-h"}, "Ecrit le script de completion du shell sur la sortie standard\n"},
      {{"login", "-h"}, "Se connecter a un serveur Nuvexo (navigateur, device grant)\n"},
      {{"help", "help"}, "Affiche ce message ou l'aide de la sous-commande donnee\n"},
  };
  for (const auto& c : cas) {
    const IssueAnalyse r = analyser_arguments(def, c.entree);
    ASSERT_NE(arret(r), nullptr) << joindre(c.entree);
    // Help and version are successes: status 0, everything on standard output and nothing on
    // standard error.
    EXPECT_EQ(arret(r)->statut, 0) << joindre(c.entree);
    EXPECT_EQ(arret(r)->erreur, "") << joindre(c.entree);
    // Compares the start alone. substr from position 0 accepts a text shorter than the length
    // asked for, so short output fails the comparison without throwing.
    EXPECT_EQ(arret(r)->sortie.substr(0, c.attendu.size()), c.attendu) << joindre(c.entree);
  }
}

TEST(Cli, AidePrincipale) {
  // The variable is set on purpose: its value must not leak into the help of an option that is
  // hidden.
  const CommandeDef def = definition("https://cache.example");
  const IssueAnalyse r = analyser_arguments(def, {"--help"});
  ASSERT_NE(arret(r), nullptr);
  const std::string& aide = arret(r)->sortie;
  // The exact layout is part of the check. Descriptions start two columns after the longest entry,
  // which is completions in one list and --print with its value in the other. Options without a
  // short letter are indented so that the long names line up, and long descriptions are not
  // wrapped.
  EXPECT_EQ(aide,
            "Nuvexo CLI - le chat de Nuvexo dans le terminal, avec des outils sur le poste\n"
            "\n"
            "Utilisation : nuvexo [OPTIONS] [COMMANDE]\n"
            "\n"
            "Commandes :\n"
            "  login        Se connecter a un serveur Nuvexo (navigateur, device grant)\n"
            "  logout       Se deconnecter (revoque le jeton et efface les identifiants)\n"
            "  whoami       Affiche le compte connecte\n"
            "  ask          Pose une seule question, sans interface ; l'entree standard "
            "redirigee est jointe comme texte colle\n"
            "  doctor       Diagnostic : connexion, version, acces au serveur, droits de mise a "
            "jour, configuration\n"
            "  completions  Ecrit le script de completion du shell sur la sortie standard\n"
            "  version      Affiche la version\n"
            "  update       Installe la derniere version publiee\n"
            "  help         Affiche ce message ou l'aide de la sous-commande donnee\n"
            "\n"
            "Options :\n"
            "      --mode <MODE>         Mode de depart : manuel, accepter_modifications, plan, "
            "auto\n"
            "  -p, --print [<QUESTION>]  Mode non interactif : pose la question, affiche la "
            "reponse sur la sortie standard et quitte (l'entree standard redirigee est jointe "
            "a la question)\n"
            "      --json                Avec -p : un objet JSON par evenement et par ligne\n"
            "  -c, --continue            Reprendre la derniere conversation de ce dossier\n"
            "      --simple              Interface en ligne (sans plein ecran), meme sur un "
            "grand terminal\n"
            "  -h, --help                Affiche l'aide\n"
            "  -V, --version             Affiche la version\n");
  // Stays useful if the expected text above is updated: a hidden option that had slipped into the
  // help would still fail here.
  EXPECT_EQ(aide.find("dist-url"), std::string::npos);
  EXPECT_EQ(aide.find("DIST_URL"), std::string::npos);
}

TEST(Cli, AideDesSousCommandes) {
  const CommandeDef def = definition();
  struct Cas {
    std::string sous_commande;
    std::string attendu;  ///< the usage and arguments part
  };
  // Angle brackets mark a required argument and square ones an optional one. A subcommand without
  // arguments has no such section, which the logout case proves by expecting the options right
  // after the usage line.
  const Cas cas[] = {
      {"login",
       "Utilisation : nuvexo login [OPTIONS] [HOTE]\n\nArguments :\n"
       "  [HOTE]  Hote de l'entreprise, par exemple nuvexo.entreprise.fr (demande si absent)\n"},
      {"ask", "Utilisation : nuvexo ask [OPTIONS] <QUESTION>\n\nArguments :\n"
              "  <QUESTION>  La question\n"},
      {"completions",
       "Utilisation : nuvexo completions [OPTIONS] <SHELL>\n\nArguments :\n"
       "  <SHELL>  bash, zsh, fish, powershell (ou elvish) [valeurs possibles : bash, elvish, "
       "fish, powershell, zsh]\n"},
      {"logout", "Utilisation : nuvexo logout [OPTIONS]\n\nOptions :\n"},
  };
  for (const auto& c : cas) {
    const IssueAnalyse r = analyser_arguments(def, {c.sous_commande, "--help"});
    ASSERT_NE(arret(r), nullptr) << c.sous_commande;
    const std::string& aide = arret(r)->sortie;
    EXPECT_NE(aide.find(c.attendu), std::string::npos) << c.sous_commande << "\n" << aide;
    // Global options are listed, the version option and the hidden one not.
    EXPECT_NE(aide.find("  -c, --continue"), std::string::npos) << c.sous_commande;
    EXPECT_NE(aide.find("  -h, --help"), std::string::npos) << c.sous_commande;
    EXPECT_EQ(aide.find("--version"), std::string::npos) << c.sous_commande;
    EXPECT_EQ(aide.find("dist-url"), std::string::npos) << c.sous_commande;
  }
}

// ---- Completion scripts ----

namespace {

/// Lines of the completion tests: the words typed, the last one being under
/// the cursor, and the candidates every shell must offer.
struct CasCompletion {
  // The first word is the program's name. An empty last word means that the cursor stands after a
  // space, with nothing typed yet.
  std::vector<std::string> mots;
  std::vector<std::string> attendu;
};

const std::vector<std::string> toutes_sous_commandes = {
    "login", "logout", "whoami", "ask", "doctor", "completions", "version", "update", "help"};
// Options accepted at the top level and after a subcommand. --version and -V are missing because
// they belong to the top level alone; the cases add them where they apply.
const std::vector<std::string> options_globales = {
    "--mode", "--print", "-p", "--json", "--continue", "-c", "--simple", "--help", "-h"};

std::vector<CasCompletion> cas_completion() {
  // Takes its first list by value, so the shared constant lists stay unchanged.
  auto tout = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A word after -p may be the question, so no subcommand is offered there, but a dash still
  // brings the options. Once "version" has been consumed as the question, the next word can be a
  // subcommand again. The value of --dist-url is skipped although the option itself is not
  // offered. An argument already filled, as after "completions zsh", leaves nothing to propose,
  // and neither does the position after "--".
  return {
      {{"nuvexo", "lo"}, {"login", "logout"}},
      {{"nuvexo", ""}, toutes_sous_commandes},
      {{"nuvexo", "-"}, tout(options_globales, {"--version", "-V"})},
      {{"nuvexo", "--v"}, {"--version"}},
      {{"nuvexo", "login", "--v"}, {}},
      {{"nuvexo", "ask", "q", "-"}, options_globales},
      {{"nuvexo", "ask", "q", "--j"}, {"--json"}},
      {{"nuvexo", "-p", ""}, {}},  // the question of -p
      {{"nuvexo", "-p", "lo"}, {}},
      {{"nuvexo", "-p", "version", ""}, toutes_sous_commandes},
      {{"nuvexo", "-p", "-"}, tout(options_globales, {"--version", "-V"})},
      {{"nuvexo", "--mode", ""}, {}},
      {{"nuvexo", "--mode", "plan", "a"}, {"ask"}},
      {{"nuvexo", "--dist-url", "x", "who"}, {"whoami"}},
      {{"nuvexo", "--d"}, {}},  // hidden: not offered
      {{"nuvexo", "completions", ""}, {"bash", "elvish", "fish", "powershell", "zsh"}},
      {{"nuvexo", "--json", "completions", "z"}, {"zsh"}},
      {{"nuvexo", "completions", "zsh", ""}, {}},
      {{"nuvexo", "help", "w"}, {"whoami"}},
      {{"nuvexo", "login", ""}, {}},
      {{"nuvexo", "--", "l"}, {}},
  };
}

std::vector<std::string> trier(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

/// Splits the output of a run of every case: one line per candidate, a line
/// "---" after each case. `filtrer` keeps the candidates that start with the
/// word under the cursor (for shells whose own editor does that filtering).
std::vector<std::vector<std::string>> resultats(const std::string& sortie,
                                                const std::vector<CasCompletion>& cas,
                                                bool filtrer) {
  // Starts with one open list. Each "---" closes it and opens the next, so a full run ends with
  // one list too many, removed at the end. A shell that stops early gives fewer lists than cases,
  // which the caller checks.
  std::vector<std::vector<std::string>> r(1);
  std::istringstream lignes(sortie);
  std::string ligne;
  while (std::getline(lignes, ligne)) {
    if (ligne == "---") {
      r.emplace_back();
      continue;
    }
    // fish prints a candidate, a tab and its description; the name alone is kept. Without a tab,
    // find returns npos and substr keeps the whole line.
    const std::string texte = ligne.substr(0, ligne.find('\t'));
    // bash prints one blank line for an empty candidate list, because printf applies its format
    // once even without arguments. Counting it would turn "nothing offered" into one empty
    // candidate.
    if (texte.empty()) continue;
    const std::size_t i = r.size() - 1;
    // The bound protects cas when the output holds more separators than there are cases. The
    // surplus is kept here and then reported by the caller through the sizes.
    if (filtrer && i < cas.size() && !texte.starts_with(cas[i].mots.back())) continue;
    r.back().push_back(texte);
  }
  r.pop_back();
  return r;
}

void verifier(const char* shell, const std::string& sortie, bool filtrer) {
  const auto cas = cas_completion();
  const auto r = resultats(sortie, cas, filtrer);
  // The sizes must agree before r is indexed below. The assertion returns from this function
  // alone, not from the test that called it. The raw output is shown because it also holds the
  // shell's error messages.
  ASSERT_EQ(r.size(), cas.size()) << shell << "\n" << sortie;
  for (std::size_t i = 0; i < cas.size(); ++i)
    EXPECT_EQ(trier(r[i]), trier(cas[i].attendu)) << shell << " : " << joindre(cas[i].mots);
}

// Each word is put in quotes so that an empty one survives as a word of its own in the shell
// array. The words must not contain a single quote.
std::string mots_quotes(const std::vector<std::string>& mots) {
  std::string s;
  for (const auto& m : mots) s += " '" + m + "'";
  return s;
}

}  // namespace

TEST(Completions, ScriptsAcceptesParLeursShells) {
  struct Cas {
    Shell shell;
    std::string verification;  ///< command line; {} is the script's path
  };
  // elvish compiles `edit:` only in an interactive shell: a stand-in
  // namespace is put in front of the script for the check.
  const fs::path bouchon = dossier_temporaire() / "bouchon.elv";
  ecrire(bouchon,
         "var edit: = (ns [&completion:=(ns [&arg-completer=[&]]) "
         "&complex-candidate~={|t &display=''| put $t}])\n");
  const Cas cas[] = {
      {Shell::bash, "bash -n {}"},
      {Shell::zsh, "zsh -f -n {}"},
      {Shell::fish, "fish --no-config --no-execute {}"},
      {Shell::elvish,
       "cat '" + bouchon.string() + "' {} > {}.verif && elvish -norc -compileonly {}.verif"},
  };
  for (const auto& c : cas) {
    const fs::path script = script_dans_fichier(c.shell);
    std::string ligne = c.verification;
    // Looks for the marker again from the start after each replacement, since the elvish line
    // holds it three times. The loop ends because the path put in its place holds no braces.
    for (std::size_t p; (p = ligne.find("{}")) != std::string::npos;)
      ligne.replace(p, 2, "'" + script.string() + "'");
    const Sortie s = lancer(ligne);
    EXPECT_EQ(s.code, 0) << nom_shell(c.shell) << "\n" << s.texte;
    // A warning with status 0 is refused too, because users would see it each time the script is
    // loaded.
    EXPECT_EQ(s.texte, "") << nom_shell(c.shell);
  }
}

#ifdef _WIN32
// A constant tested inside each test, not a condition around them: the tests still compile on
// Windows and are reported there as skipped.
constexpr bool kSansShellsPosix = true;
#else
constexpr bool kSansShellsPosix = false;
#endif
constexpr const char* kRaisonSansShells = "bash, fish, zsh et elvish ne tournent pas sous Windows : couvert par les tests Linux";

TEST(Completions, BashCompleteLesMots) {
  if (kSansShellsPosix) GTEST_SKIP() << kRaisonSansShells;
  const fs::path script = script_dans_fichier(Shell::bash);
  std::string programme = "source '" + script.string() + "'\n";
  // Plays the part of bash: fills the variables that a completion function reads, calls it, and
  // prints its answer. COMP_CWORD counts from zero, so for "nuvexo lo" it is 1, the size minus
  // one.
  for (const auto& c : cas_completion())
    programme += "COMP_WORDS=(" + mots_quotes(c.mots) +
                 " ); COMP_CWORD=" + std::to_string(c.mots.size() - 1) +
                 "; _nuvexo; printf '%s\\n' \"${COMPREPLY[@]}\"; echo ---\n";
  const fs::path fichier = dossier_temporaire() / "essai.bash";
  ecrire(fichier, programme);
  // No filtering on our side: under bash the function itself must keep the candidates that match
  // the word being typed.
  verifier("bash", lancer("bash --norc '" + fichier.string() + "'").texte, false);

  // bash cuts "--mode=plan" at "=": the value is still skipped.
  ecrire(fichier, programme.substr(0, programme.find('\n') + 1) +
                      "COMP_WORDS=(nuvexo --mode = plan lo); COMP_CWORD=4; _nuvexo; "
                      "echo \"${COMPREPLY[*]}\"\n"
                      "COMP_WORDS=(nuvexo --mode = pl); COMP_CWORD=3; _nuvexo; "
                      "echo \"[${COMPREPLY[*]}]\"\n"
                      "complete -p nuvexo\n");
  EXPECT_EQ(lancer("bash --norc '" + fichier.string() + "'").texte,
            "login logout\n[]\ncomplete -F _nuvexo nuvexo\n");
}

TEST(Completions, FishCompleteLesMots) {
  if (kSansShellsPosix) GTEST_SKIP() << kRaisonSansShells;
  const fs::path script = script_dans_fichier(Shell::fish);
  std::string programme = "source '" + script.string() + "'\n";
  // fish takes the typed line as text instead of a list of words. Joining with spaces turns an
  // empty last word into a trailing space, which is how fish tells that a new word begins.
  for (const auto& c : cas_completion()) {
    std::string ligne;
    for (const auto& m : c.mots) ligne += (ligne.empty() ? "" : " ") + m;
    programme += "complete -C '" + ligne + "'; echo ---\n";
  }
  const fs::path fichier = dossier_temporaire() / "essai.fish";
  ecrire(fichier, programme);
  // complete -C filters on the word under the cursor by itself, as at the prompt, so the output is
  // compared as it stands.
  verifier("fish", lancer("fish --no-config '" + fichier.string() + "'").texte, false);
}

TEST(Completions, ZshCompleteLesMots) {
  if (kSansShellsPosix) GTEST_SKIP() << kRaisonSansShells;
  // Outside an interactive completion, `_describe` is replaced by a function
  // that prints the names it is given; zsh itself would then filter them.
  const fs::path script = script_dans_fichier(Shell::zsh);
  // The fourth argument of _describe is the name of an array, hence the indirect expansion; each
  // entry is "name:description" and is cut at the first colon. compdef exists only once zsh's
  // completion system is loaded, so it is replaced too, and what it prints is thrown away with the
  // standard error of the source line.
  std::string programme =
      "_describe() { local e; for e in \"${(@P)4}\"; do print -r -- \"${e%%:*}\"; done }\n"
      "compdef() { print -r -- \"compdef $*\" >&2 }\n"
      "source '" + script.string() + "' 2>/dev/null\n";
  // CURRENT counts from one, as zsh arrays do, so it equals the number of words where bash needs
  // one less.
  for (const auto& c : cas_completion())
    programme += "words=(" + mots_quotes(c.mots) + " ); CURRENT=" +
                 std::to_string(c.mots.size()) + "; _nuvexo; echo ---\n";
  const fs::path fichier = dossier_temporaire() / "essai.zsh";
  ecrire(fichier, programme);
  // The replacement prints all the names it receives, so the candidates are filtered here by the
  // typed prefix, which zsh would have done.
  verifier("zsh", lancer("zsh -f '" + fichier.string() + "'").texte, true);
  // Sourced, the script registers itself for the command.
  ecrire(fichier, "compdef() { print -r -- \"compdef $*\" }\nsource '" + script.string() + "'\n");
  // Here compdef prints on standard output, so the registration itself is what is compared: the
  // function first, then the command it serves.
  EXPECT_EQ(lancer("zsh -f '" + fichier.string() + "'").texte, "compdef _nuvexo nuvexo\n");
}

TEST(Completions, ElvishCompleteLesMots) {
  if (kSansShellsPosix) GTEST_SKIP() << kRaisonSansShells;
  // The same stand-in for the interactive `edit:` namespace as in the
  // syntax check; the candidates come out as values, one per line.
  const fs::path script = script_dans_fichier(Shell::elvish);
  std::string programme =
      "var edit: = (ns [&completion:=(ns [&arg-completer=[&]]) "
      "&complex-candidate~={|t &display=''| echo $t}])\n" +
      lire(script);
  for (const auto& c : cas_completion()) {
    std::string mots;
    for (const auto& m : c.mots) mots += " '" + m + "'";
    // The script stores its function in a map under the command's name. Calling it from there also
    // proves that the registration took place.
    programme += "$edit:completion:arg-completer[nuvexo]" + mots + "; echo ---\n";
  }
  const fs::path fichier = dossier_temporaire() / "essai.elv";
  ecrire(fichier, programme);
  verifier("elvish", lancer("elvish -norc '" + fichier.string() + "'").texte, true);
}

TEST(Completions, PowerShellNommeToutCeQueLeTableauOffre) {
  // No PowerShell here to run it: check what it registers and offers.
  const std::string s = script_completion(Shell::powershell);
  EXPECT_NE(s.find("Register-ArgumentCompleter -Native -CommandName 'nuvexo' -ScriptBlock {"),
            std::string::npos);
  // The kind of result is part of the searched text: a subcommand registered as an option, or the
  // reverse, would fail.
  for (const auto& m : toutes_sous_commandes)
    EXPECT_NE(s.find("[CompletionResult]::new('" + m + "', '" + m +
                     "', [CompletionResultType]::ParameterValue"),
              std::string::npos)
        << m;
  for (const auto& m : options_globales)
    EXPECT_NE(s.find("[CompletionResult]::new('" + m + "', '" + m +
                     "', [CompletionResultType]::ParameterName"),
              std::string::npos)
        << m;
  for (const char* m : {"bash", "elvish", "fish", "powershell", "zsh"})
    EXPECT_NE(s.find(std::string("[CompletionResult]::new('") + m + "'"), std::string::npos) << m;
  // A quote inside a PowerShell single-quoted string is written twice. Left single, it would end
  // the string and break the script.
  EXPECT_NE(s.find("'Affiche l''aide'"), std::string::npos);  // quote doubled
  // Hidden option: its value is skipped but it is never offered.
  EXPECT_NE(s.find("$mot -ceq '--dist-url'"), std::string::npos);
  EXPECT_EQ(s.find("new('--dist-url'"), std::string::npos);
  // Braces balance (no brace appears inside the quoted texts).
  EXPECT_EQ(std::count(s.begin(), s.end(), '{'), std::count(s.begin(), s.end(), '}'));
}

TEST(Completions, LeScriptSuitLeNomDeLaCommande) {
  CommandeDef def = commande_cli();
  // A dash is replaced by an underscore in the function's name, while the registration keeps the
  // real command name: "nuvexo-dev" gives _nuvexo_dev.
  def.nom = "nuvexo-dev";
  const std::string s = script_completion(def, Shell::bash);
  EXPECT_NE(s.find("_nuvexo_dev() {"), std::string::npos);
  EXPECT_NE(s.find("complete -F _nuvexo_dev nuvexo-dev\n"), std::string::npos);
  // The short form must produce the same script as the long one given the program's own
  // definition, for each of the five shells, so testing either covers both.
  for (Shell shell : {Shell::bash, Shell::elvish, Shell::fish, Shell::powershell, Shell::zsh})
    EXPECT_EQ(script_completion(shell), script_completion(commande_cli(), shell)) << nom_shell(shell);
}
