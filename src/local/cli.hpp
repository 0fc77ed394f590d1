// The command line: one table describes the options and subcommands, and
// everything else is generated from it (parsing into `Cli`, help, usage
// line, close-spelling suggestions, the five completion scripts), so the
// help can never list an option that the parser refuses or the reverse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum class Shell : std::uint8_t { bash, elvish, fish, powershell, zsh };

/// "bash", "elvish", "fish", "powershell", "zsh".
std::string_view nom_shell(Shell s);
/// The shell of an exact lower-case name.
std::optional<Shell> shell_nomme(std::string_view nom);

struct Login {
  std::optional<std::string> hote;
  bool operator==(const Login&) const = default;
};
struct Logout {
  bool operator==(const Logout&) const = default;
};
struct Whoami {
  bool operator==(const Whoami&) const = default;
};
struct Ask {
  std::string question;
  bool operator==(const Ask&) const = default;
};
struct Doctor {
  bool operator==(const Doctor&) const = default;
};
struct Completions {
  Shell shell;
  bool operator==(const Completions&) const = default;
};
struct Version {
  bool operator==(const Version&) const = default;
};
struct Update {
  bool operator==(const Update&) const = default;
};

using SousCommande =
    std::variant<Login, Logout, Whoami, Ask, Doctor, Completions, Version, Update>;

struct Cli {
  std::optional<std::string> dist_url;
  std::optional<std::string> mode;
  /// Present and empty when `-p` is given without a question.
  std::optional<std::string> print;
  bool json = false;
  bool cont = false;
  bool simple = false;
  std::optional<SousCommande> commande;

  bool operator==(const Cli&) const = default;
};

// ---- The definition table ----

/// How many values an option takes.
enum class Prise : std::uint8_t { aucune, une, facultative };
/// What an option does: fill a field of `Cli`, or the parser's own help and
/// version.
enum class Action : std::uint8_t { valeur, aide, version };

struct OptionDef {
  std::string identifiant;  ///< field it fills; empty for the parser's own
  char courte = 0;          ///< 0: no short form
  std::string longue;       ///< without the leading "--"
  std::string nom_valeur;   ///< "MODE"; empty when `prise` is `aucune`
  Prise prise = Prise::aucune;
  std::string aide;
  bool cachee = false;   ///< accepted, but neither in help nor completed
  bool globale = false;  ///< also accepted after a subcommand
  /// Value of the fallback environment variable, read when the table is built.
  std::optional<std::string> repli;
  Action action = Action::valeur;
};

/// The single positional argument of a subcommand.
struct ArgumentDef {
  std::string identifiant;
  std::string nom_valeur;
  bool requis = false;
  std::string aide;
  std::vector<std::string> valeurs_possibles;  ///< empty: any text
};

struct SousCommandeDef {
  std::string nom;
  std::string description;
  std::optional<ArgumentDef> argument;
  bool est_aide = false;  ///< the parser's `help` subcommand
};

struct CommandeDef {
  std::string nom;
  std::string version;
  std::string description;
  /// In order of definition; a subcommand accepts the `globale` ones.
  std::vector<OptionDef> options;
  std::vector<SousCommandeDef> sous_commandes;
};

/// Adds the program's six options, eight subcommands, version and
/// description. Reads NUVEXO_CLI_URL now: its value at this moment becomes
/// the fallback of `--dist-url`.
void definir_arguments(CommandeDef& commande);
/// Adds the parser's standard parts: `-h`/`--help` everywhere,
/// `-V`/`--version` on the command only, and the `help` subcommand last.
void ajouter_parties_standard(CommandeDef& commande);
/// The command "nuvexo" with both of the above: the one definition used for
/// parsing and for completion scripts.
CommandeDef commande_cli();

// ---- Parsing ----

/// The parser asks to end the process now: help or version (status 0, text
/// on standard output) or a usage error (status 2, text on standard error).
struct ArretImmediat {
  int statut = 0;
  std::string sortie;
  std::string erreur;
};
using IssueAnalyse = std::variant<Cli, ArretImmediat>;

/// Parses the process arguments without the program name (argv[1..]).
IssueAnalyse analyser_arguments(const CommandeDef& commande,
                                const std::vector<std::string>& arguments);
/// Same, against `commande_cli()`.
IssueAnalyse analyser_ligne_de_commande(const std::vector<std::string>& arguments);

/// The help of the command (no subcommand) or of one of its subcommands.
std::string texte_aide(const CommandeDef& commande, const SousCommandeDef* sous_commande);
/// "Utilisation : nuvexo [OPTIONS] [COMMANDE]" and its per-subcommand forms.
std::string ligne_utilisation(const CommandeDef& commande,
                              const SousCommandeDef* sous_commande);

/// Closest candidate by Jaro similarity (> 0.7, as usual for such hints),
/// the first one on a tie; none when nothing is close enough.
std::optional<std::string> suggestion_proche(std::string_view saisi,
                                             const std::vector<std::string>& candidats);

// ---- Completion scripts ----

/// The completion script of a shell for the command, under its own name.
std::string script_completion(const CommandeDef& commande, Shell shell);
/// Same, for `commande_cli()` ("nuvexo").
std::string script_completion(Shell shell);
