/*
 * Reads the command words from left to right against a CommandeDef table and ends with either a
 * filled Cli or an ArretImmediat carrying text and exit status. The table is built first, and the
 * standard parts must be added after the program's own, because the help subcommand copies the
 * names present by then. During a parse one Analyse value is passed to the helpers: a helper that
 * returns nothing lets the loop go on, one that returns a stop ends it. The subcommand found so
 * far decides which options are accepted and which usage line or help is shown, so word order
 * matters. Fallback values and the required argument are handled only once the words are used up.
 */
#include "local/cli.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "base/texte.hpp"

std::string_view nom_shell(Shell s) {
  switch (s) {
    case Shell::bash: return "bash";
    case Shell::elvish: return "elvish";
    case Shell::fish: return "fish";
    case Shell::powershell: return "powershell";
    case Shell::zsh: return "zsh";
  }
  // Reached only by a value outside the enumerators; there is no default case in the switch, so a
  // compiler can warn when a new shell is left out.
  return "bash";
}

// Compares against nom_shell, so the two directions cannot disagree; "Bash" gives nothing. A new
// shell has to be added to this list as well as to the enumeration.
std::optional<Shell> shell_nomme(std::string_view nom) {
  for (Shell s : {Shell::bash, Shell::elvish, Shell::fish, Shell::powershell, Shell::zsh})
    if (nom == nom_shell(s)) return s;
  return std::nullopt;
}

// ---- The definition ----

void definir_arguments(CommandeDef& c) {
  c.version = NUVEXO_VERSION;
  c.description = "Nuvexo CLI - le chat de Nuvexo dans le terminal, avec des outils sur le poste";

  // Stays empty when the variable is not set, which differs from a variable set to the empty text:
  // only the latter gives the option a fallback.
  std::optional<std::string> repli;
  if (const char* v = std::getenv("NUVEXO_CLI_URL")) repli = v;  // empty counts as given

  // Every option defined through this helper is global, so "nuvexo --json ask x" and "nuvexo ask
  // --json x" both parse.
  auto option = [&](OptionDef o) {
    o.globale = true;
    c.options.push_back(std::move(o));
  };
  // Hidden from the help and from spelling suggestions, yet option_longue does not look at that
  // flag, so the option still works when typed.
  option({.identifiant = "dist_url", .longue = "dist-url", .nom_valeur = "DIST_URL",
          .prise = Prise::une, .aide = "Serveur de distribution (mises a jour)",
          .cachee = true, .repli = repli});
  option({.identifiant = "mode", .longue = "mode", .nom_valeur = "MODE", .prise = Prise::une,
          .aide = "Mode de depart : manuel, accepter_modifications, plan, auto"});
  // The value is optional, and the next word is taken for it whenever it does not look like an
  // option: "-p login" asks the question "login" and does not start the subcommand.
  option({.identifiant = "print", .courte = 'p', .longue = "print", .nom_valeur = "QUESTION",
          .prise = Prise::facultative,
          .aide = "Mode non interactif : pose la question, affiche la reponse sur la sortie "
                  "standard et quitte (l'entree standard redirigee est jointe a la question)"});
  option({.identifiant = "json", .longue = "json",
          .aide = "Avec -p : un objet JSON par evenement et par ligne"});
  option({.identifiant = "cont", .courte = 'c', .longue = "continue",
          .aide = "Reprendre la derniere conversation de ce dossier"});
  option({.identifiant = "simple", .longue = "simple",
          .aide = "Interface en ligne (sans plein ecran), meme sur un grand terminal"});

  auto sous = [&](std::string nom, std::string description,
                  std::optional<ArgumentDef> argument = std::nullopt) {
    c.sous_commandes.push_back({.nom = std::move(nom), .description = std::move(description),
                                .argument = std::move(argument)});
  };
  sous("login", "Se connecter a un serveur Nuvexo (navigateur, device grant)",
       ArgumentDef{.identifiant = "hote", .nom_valeur = "HOTE", .requis = false,
                   .aide = "Hote de l'entreprise, par exemple nuvexo.entreprise.fr "
                           "(demande si absent)"});
  sous("logout", "Se deconnecter (revoque le jeton et efface les identifiants)");
  sous("whoami", "Affiche le compte connecte");
  sous("ask",
       "Pose une seule question, sans interface ; l'entree standard redirigee est jointe "
       "comme texte colle",
       ArgumentDef{.identifiant = "question", .nom_valeur = "QUESTION", .requis = true,
                   .aide = "La question"});
  sous("doctor",
       "Diagnostic : connexion, version, acces au serveur, droits de mise a jour, configuration");
  // The possible values must be names that shell_nomme knows, since sous_commande converts the
  // accepted word without handling a failure.
  sous("completions", "Ecrit le script de completion du shell sur la sortie standard",
       ArgumentDef{.identifiant = "shell", .nom_valeur = "SHELL", .requis = true,
                   .aide = "bash, zsh, fish, powershell (ou elvish)",
                   .valeurs_possibles = {"bash", "elvish", "fish", "powershell", "zsh"}});
  sous("version", "Affiche la version");
  sous("update", "Installe la derniere version publiee");
}

// Call it after the subcommands are defined: the values accepted by "help" are a snapshot of their
// names, and one added later would be refused there.
void ajouter_parties_standard(CommandeDef& c) {
  // Help is global so that every subcommand answers -h with its own help;
  // the version option belongs to the command alone.
  c.options.push_back({.courte = 'h', .longue = "help", .aide = "Affiche l'aide",
                       .globale = true, .action = Action::aide});
  c.options.push_back({.courte = 'V', .longue = "version", .aide = "Affiche la version",
                       .action = Action::version});
  std::vector<std::string> noms;
  for (const auto& s : c.sous_commandes) noms.push_back(s.nom);
  // Adds its own name too, so that "nuvexo help help" is accepted and shows the help of this
  // subcommand.
  noms.push_back("help");
  c.sous_commandes.push_back(
      {.nom = "help",
       .description = "Affiche ce message ou l'aide de la sous-commande donnee",
       .argument = ArgumentDef{.identifiant = "", .nom_valeur = "COMMANDE", .requis = false,
                               .aide = "La sous-commande dont afficher l'aide",
                               .valeurs_possibles = std::move(noms)},
       .est_aide = true});
}

CommandeDef commande_cli() {
  CommandeDef c;
  c.nom = "nuvexo";
  definir_arguments(c);
  ajouter_parties_standard(c);
  return c;
}

// ---- Help and usage ----

namespace {

// The single rule for which options exist in a context, used by the help, both option lookups and
// the suggestions. With no subcommand all pass; after one, only global options do, so "-V" is
// refused after "ask".
bool accepte(const OptionDef& o, const SousCommandeDef* sous) { return o.globale || !sous; }

/// " <MODE>", " [<QUESTION>]" or nothing.
std::string suffixe_valeur(const OptionDef& o) {
  if (o.prise == Prise::une) return " <" + o.nom_valeur + ">";
  if (o.prise == Prise::facultative) return " [<" + o.nom_valeur + ">]";
  return {};
}

/// "-p, --print [<QUESTION>]", or four spaces in place of a missing short form.
std::string gauche_option(const OptionDef& o) {
  std::string s = o.courte ? std::string("-") + o.courte + ", " : std::string("    ");
  return s + "--" + o.longue + suffixe_valeur(o);
}

/// How an option is named in error messages: its long form with its value.
std::string nom_option(const OptionDef& o) { return "--" + o.longue + suffixe_valeur(o); }

std::string nom_argument(const ArgumentDef& a) {
  return a.requis ? "<" + a.nom_valeur + ">" : "[" + a.nom_valeur + "]";
}

std::string joindre(const std::vector<std::string>& morceaux, std::string_view sep) {
  std::string s;
  for (std::size_t i = 0; i < morceaux.size(); ++i) {
    if (i) s += sep;
    s += morceaux[i];
  }
  return s;
}

/// Two aligned columns, indented by two spaces.
std::string colonnes(const std::vector<std::pair<std::string, std::string>>& lignes) {
  // The widest left cell sets the column, so the subtraction below cannot go negative. With cells
  // 5 and 11 wide, the first gets 11 - 5 + 2 = 8 spaces and the second gets 2.
  int largeur = 0;
  for (const auto& [g, d] : lignes) largeur = std::max(largeur, largeur_affichage(g));
  std::string s;
  for (const auto& [g, d] : lignes) {
    s += "  " + g;
    s.append(static_cast<std::size_t>(largeur - largeur_affichage(g) + 2), ' ');
    s += d + "\n";
  }
  return s;
}

}  // namespace

std::string ligne_utilisation(const CommandeDef& c, const SousCommandeDef* sous) {
  if (!sous) return "Utilisation : " + c.nom + " [OPTIONS] [COMMANDE]";
  std::string s = "Utilisation : " + c.nom + " " + sous->nom + " [OPTIONS]";
  if (sous->argument) s += " " + nom_argument(*sous->argument);
  return s;
}

// Lists the subcommands when `sous` is null, otherwise its argument if it has one. The options
// come last in both cases, in table order, which puts the standard ones at the end.
std::string texte_aide(const CommandeDef& c, const SousCommandeDef* sous) {
  std::string s = (sous ? sous->description : c.description) + "\n\n";
  s += ligne_utilisation(c, sous) + "\n\n";
  if (!sous) {
    std::vector<std::pair<std::string, std::string>> commandes;
    for (const auto& sc : c.sous_commandes) commandes.emplace_back(sc.nom, sc.description);
    s += "Commandes :\n" + colonnes(commandes) + "\n";
  } else if (sous->argument) {
    const ArgumentDef& a = *sous->argument;
    std::string aide = a.aide;
    if (!a.valeurs_possibles.empty())
      aide += " [valeurs possibles : " + joindre(a.valeurs_possibles, ", ") + "]";
    s += "Arguments :\n" + colonnes({{nom_argument(a), aide}}) + "\n";
  }
  std::vector<std::pair<std::string, std::string>> options;
  for (const auto& o : c.options)
    if (!o.cachee && accepte(o, sous)) options.emplace_back(gauche_option(o), o.aide);
  s += "Options :\n" + colonnes(options);
  return s;
}

// ---- Suggestions ----

namespace {

// Jaro similarity from 0 to 1: pairs up equal characters lying close together, then counts how
// many pairs are out of order. For "mdoe" and "mode" the window is 1, all 4 characters match and 2
// stand at differing places, giving (1 + 1 + (4 - 1) / 4) / 3, about 0.92.
double jaro(const std::u32string& a, const std::u32string& b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Characters match when equal and at most this far apart.
  const std::size_t moitie = std::max(a.size(), b.size()) / 2;
  // Two one-character texts give a half of 0, and subtracting 1 from that unsigned value would
  // wrap to a huge window.
  const std::size_t fenetre = moitie > 0 ? moitie - 1 : 0;
  std::vector<bool> pris_a(a.size()), pris_b(b.size());
  std::size_t communs = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Clamped at 0 for the same reason: the indices are unsigned.
    const std::size_t debut = i > fenetre ? i - fenetre : 0;
    const std::size_t fin = std::min(b.size(), i + fenetre + 1);
    for (std::size_t j = debut; j < fin; ++j) {
      // A character of `b` already paired is skipped, so a repeated letter in `a` cannot match the
      // same one twice.
      if (pris_b[j] || a[i] != b[j]) continue;
      pris_a[i] = pris_b[j] = true;
      ++communs;
      break;
    }
  }
  // Without a common character the last term below would divide by zero.
  if (communs == 0) return 0.0;
  // Walks the matched characters of both texts in order. Both sides have the same number of marks,
  // so the inner search for the next mark in `b` stays within bounds.
  std::size_t transpositions = 0;
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!pris_a[i]) continue;
    while (!pris_b[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  const double m = static_cast<double>(communs);
  // Each swapped pair was counted from both of its places, hence the division by 2.
  return (m / a.size() + m / b.size() + (m - transpositions / 2.0) / m) / 3.0;
}

}  // namespace

std::optional<std::string> suggestion_proche(std::string_view saisi,
                                             const std::vector<std::string>& candidats) {
  // Compared as decoded characters and not bytes, so an accented letter counts as one difference.
  const std::u32string s = decoder_utf8(saisi);
  std::optional<std::string> meilleur;
  // Starting at the threshold with a strict comparison does two jobs: a score of exactly 0.7 is
  // refused, and a later candidate with an equal score does not replace the earlier one.
  double score_meilleur = 0.7;
  for (const auto& c : candidats) {
    const double score = jaro(s, decoder_utf8(c));
    if (score > score_meilleur) {
      score_meilleur = score;
      meilleur = c;
    }
  }
  return meilleur;
}

// ---- Parsing ----

namespace {

// The state of one parse. It refers to the table and the words without copying them, and keeps
// pointers into the table, so both must outlive it and the table must not change meanwhile.
struct Analyse {
  const CommandeDef& def;
  const std::vector<std::string>& mots;
  const SousCommandeDef* sous = nullptr;
  /// Values by identifier; a flag holds the empty text.
  std::map<std::string, std::string> valeurs;
  // Options already applied, recognised by their address in the table. A fallback value is not
  // entered here.
  std::vector<const OptionDef*> vues;
  std::optional<std::string> positionnel;
  bool fin_options = false;
};

// Builds the stop for a bad command line. The usage line follows the subcommand known at that
// moment, so the same mistake before and after "ask" shows different usage.
ArretImmediat erreur_usage(const Analyse& a, const std::string& message,
                           const std::string& astuce = {}) {
  std::string s = "erreur : " + message + "\n";
  if (!astuce.empty()) s += "\n  astuce : " + astuce + "\n";
  s += "\n" + ligne_utilisation(a.def, a.sous) + "\n\n";
  s += "Pour plus d'informations, essayer '--help'.\n";
  return {.statut = 2, .sortie = {}, .erreur = std::move(s)};
}

// Returns an empty text when there is no close candidate, which erreur_usage takes as no hint to
// print.
std::string astuce_proche(const char* genre, const std::optional<std::string>& proche) {
  return proche ? std::string(genre) + " proche existe : '" + *proche + "'" : std::string();
}

// Exact names only, abbreviations are not completed: "--mod" is unknown and merely leads to a
// suggestion of "--mode". The pointer returned goes into the table.
const OptionDef* option_longue(const Analyse& a, std::string_view nom) {
  for (const auto& o : a.def.options)
    if (o.longue == nom && accepte(o, a.sous)) return &o;
  return nullptr;
}

const OptionDef* option_courte(const Analyse& a, char c) {
  // Code 0 means that the option has no short form, so it must not be matched as if it were a
  // letter.
  for (const auto& o : a.def.options)
    if (o.courte != 0 && o.courte == c && accepte(o, a.sous)) return &o;
  return nullptr;
}

/// A word that can stand as a value: not an option ("-" alone is a value).
bool est_valeur(const std::string& mot) { return mot.size() < 2 || mot[0] != '-'; }

/// Applies an option with its value; help and version end the parse.
std::optional<ArretImmediat> appliquer(Analyse& a, const OptionDef& o,
                                       std::optional<std::string> valeur) {
  // Stops at once, before later words are interpreted: "--help --inconnu" prints the help with
  // status 0. The help shown is that of the subcommand already read, so "--help ask" gives the
  // general one and "ask --help" that of ask.
  if (o.action == Action::aide) return ArretImmediat{0, texte_aide(a.def, a.sous), {}};
  if (o.action == Action::version)
    return ArretImmediat{0, a.def.nom + " " + a.def.version + "\n", {}};
  // A second occurrence would silently drop the first value (two questions,
  // two modes): refuse it rather than guess.
  if (std::find(a.vues.begin(), a.vues.end(), &o) != a.vues.end())
    return erreur_usage(a, "l'argument '" + nom_option(o) + "' ne peut etre donne qu'une fois");
  a.vues.push_back(&o);
  // A flag and an optional value left out both store the empty text; being present in the map is
  // what tells them from an option not given.
  a.valeurs[o.identifiant] = valeur.value_or("");
  return std::nullopt;
}

/// The value of `o` when not attached to its word: the next word when it
/// can stand as a value, else none (an error for an option that needs one).
std::optional<ArretImmediat> valeur_suivante(Analyse& a, const OptionDef& o, std::size_t& i) {
  // "--" does not count as a value, so "--mode -- plan" reports a missing value instead of taking
  // "--" or "plan".
  const bool disponible = i + 1 < a.mots.size() && est_valeur(a.mots[i + 1]);
  if (o.prise == Prise::une && !disponible)
    return erreur_usage(a, "une valeur est requise pour '" + nom_option(o) +
                               "' mais aucune n'a ete donnee");
  if (o.prise == Prise::aucune || !disponible) return appliquer(a, o, std::nullopt);
  // `i` is the index of the main loop; moving it on keeps the value from being read again as a
  // word of its own.
  ++i;
  return appliquer(a, o, a.mots[i]);
}

// Takes a word that is not an option: the first one selects the subcommand, the next one becomes
// its argument. An empty word counts as a word, so "ask ''" satisfies the required question.
std::optional<ArretImmediat> positionnel(Analyse& a, const std::string& mot) {
  if (!a.sous) {
    // After "--" a word is plain text and cannot name a subcommand, hence the other error message
    // below.
    if (!a.fin_options) {
      for (const auto& s : a.def.sous_commandes)
        if (s.nom == mot) {
          a.sous = &s;
          return std::nullopt;
        }
      std::vector<std::string> noms;
      for (const auto& s : a.def.sous_commandes) noms.push_back(s.nom);
      return erreur_usage(a, "sous-commande inconnue '" + mot + "'",
                          astuce_proche("une sous-commande", suggestion_proche(mot, noms)));
    }
    return erreur_usage(a, "argument inattendu '" + mot + "'");
  }
  // A subcommand holds one argument at most, so an unquoted question such as "ask quel temps" is
  // refused at "temps".
  if (!a.sous->argument || a.positionnel)
    return erreur_usage(a, "argument inattendu '" + mot + "'");
  const ArgumentDef& arg = *a.sous->argument;
  const auto& possibles = arg.valeurs_possibles;
  const bool inconnue =
      !possibles.empty() && std::find(possibles.begin(), possibles.end(), mot) == possibles.end();
  if (inconnue && a.sous->est_aide)
    return erreur_usage(a, "sous-commande inconnue '" + mot + "'",
                        astuce_proche("une sous-commande", suggestion_proche(mot, possibles)));
  if (inconnue)
    return erreur_usage(a,
                        "valeur invalide '" + mot + "' pour '" + nom_argument(arg) +
                            "'\n  [valeurs possibles : " + joindre(possibles, ", ") + "]",
                        astuce_proche("une valeur", suggestion_proche(mot, possibles)));
  a.positionnel = mot;
  return std::nullopt;
}

std::optional<ArretImmediat> option_longue_mot(Analyse& a, std::size_t& i) {
  const std::string& mot = a.mots[i];
  // Only the first "=" separates: "--print=a=b" gives the option "print" and the value "a=b". The
  // word begins with two dashes, so the position is at least 2 and the length below cannot wrap.
  const std::size_t egal = mot.find('=');
  const std::string nom = mot.substr(2, egal == std::string::npos ? std::string::npos : egal - 2);
  const OptionDef* o = option_longue(a, nom);
  if (!o) {
    std::vector<std::string> noms;
    for (const auto& x : a.def.options)
      if (!x.cachee && accepte(x, a.sous)) noms.push_back(x.longue);
    // A close spelling wins; the advice to use "--" is given only when the subcommand still has
    // room for an argument, as otherwise following it would lead to another error.
    std::string astuce;
    if (auto proche = suggestion_proche(nom, noms))
      astuce = "une option proche existe : '--" + *proche + "'";
    else if (a.sous && a.sous->argument && !a.positionnel)
      astuce = "pour donner '" + mot + "' comme valeur, ecrire '-- " + mot + "'";
    return erreur_usage(a, "argument inattendu '--" + nom + "'", astuce);
  }
  if (egal == std::string::npos) return valeur_suivante(a, *o, i);
  // Even an empty value is refused for a flag: "--json=" is an error, whereas "--mode=" is
  // accepted and stores the empty text.
  if (o->prise == Prise::aucune)
    return erreur_usage(a, "valeur inattendue '" + mot.substr(egal + 1) + "' pour '--" +
                               o->longue + "' : cette option n'en prend pas");
  return appliquer(a, *o, mot.substr(egal + 1));
}

// Reads a group of short options letter by letter. Flags can be chained, and the first option that
// takes a value ends the group: "-cpoui" sets `cont`, then gives "oui" to the print option.
std::optional<ArretImmediat> options_courtes_mot(Analyse& a, std::size_t& i) {
  const std::string mot = a.mots[i];  // copy: `i` may move on
  for (std::size_t k = 1; k < mot.size();) {
    const OptionDef* o = option_courte(a, mot[k]);
    if (!o) {
      // Quotes the whole character at this position, because a single byte of a longer UTF-8
      // sequence would make the message ill-formed.
      const std::size_t longueur = lire_caractere(mot, k).longueur;
      return erreur_usage(a, "argument inattendu '-" + mot.substr(k, longueur) + "'");
    }
    if (o->prise == Prise::aucune) {
      if (auto arret = appliquer(a, *o, std::nullopt)) return arret;
      ++k;
      continue;
    }
    // "-pquestion", "-p=question": the rest of the word is the value.
    std::string reste = mot.substr(k + 1);
    // Decided before the "=" is removed, so "-p=" means an attached empty value and does not take
    // the next word.
    const bool attache = !reste.empty();
    if (attache && reste[0] == '=') reste.erase(0, 1);
    if (attache) return appliquer(a, *o, reste);
    return valeur_suivante(a, *o, i);
  }
  return std::nullopt;
}

// Turns the name found in the table into its typed form. A subcommand added to the table needs a
// branch here too, otherwise the result looks as if none had been given. "help" does not get this
// far, as analyser_arguments answers it first.
std::optional<SousCommande> sous_commande(const std::string& nom,
                                          std::optional<std::string> positionnel) {
  if (nom == "login") return Login{std::move(positionnel)};
  if (nom == "logout") return Logout{};
  if (nom == "whoami") return Whoami{};
  if (nom == "ask") return Ask{positionnel.value_or("")};
  if (nom == "doctor") return Doctor{};
  // Relies on earlier checks: the argument is required and was compared with the possible values.
  // A name that shell_nomme does not know would throw here.
  if (nom == "completions") return Completions{shell_nomme(positionnel.value_or("")).value()};
  if (nom == "version") return Version{};
  if (nom == "update") return Update{};
  return std::nullopt;
}

}  // namespace

IssueAnalyse analyser_arguments(const CommandeDef& def, const std::vector<std::string>& mots) {
  Analyse a{def, mots};
  // All words are checked before any is interpreted, so the later steps can cut and decode them as
  // valid UTF-8, and an ill-formed word is reported even after "--help".
  for (const auto& mot : mots)
    if (!est_utf8_valide(mot))
      return erreur_usage(a, "UTF-8 invalide dans l'argument '" + utf8_valide(mot) + "'");

  for (std::size_t i = 0; i < mots.size(); ++i) {
    const std::string& mot = mots[i];
    std::optional<ArretImmediat> arret;
    // The end-of-options mark is tested first: after "--", a word such as "-x", or a second "--",
    // goes to the positional argument.
    if (a.fin_options || est_valeur(mot))
      arret = positionnel(a, mot);
    else if (mot == "--")
      a.fin_options = true;
    else if (mot.starts_with("--"))
      arret = option_longue_mot(a, i);
    else
      arret = options_courtes_mot(a, i);
    if (arret) return *arret;
  }

  // Handled after the loop because the name to explain follows the word "help". Without a name
  // `cible` stays null and the general help is shown.
  if (a.sous && a.sous->est_aide) {
    const SousCommandeDef* cible = nullptr;
    for (const auto& s : def.sous_commandes)
      if (a.positionnel && s.nom == *a.positionnel) cible = &s;
    return ArretImmediat{0, texte_aide(def, cible), {}};
  }
  if (a.sous && a.sous->argument && a.sous->argument->requis && !a.positionnel)
    return erreur_usage(a, "argument requis manquant : " + nom_argument(*a.sous->argument));

  // Runs after the words, so a value typed by the user wins over the fallback, and an ill-formed
  // fallback is an error only when it would be used.
  for (const auto& o : def.options)
    if (o.repli && !a.valeurs.contains(o.identifiant)) {
      if (!est_utf8_valide(*o.repli))
        return erreur_usage(a, "UTF-8 invalide dans la valeur par defaut de '--" + o.longue + "'");
      a.valeurs[o.identifiant] = *o.repli;
    }

  // Keeps an option not given (nothing) apart from one given with an empty value (an empty text).
  auto texte = [&](const char* id) -> std::optional<std::string> {
    auto it = a.valeurs.find(id);
    if (it == a.valeurs.end()) return std::nullopt;
    return it->second;
  };
  Cli cli;
  cli.dist_url = texte("dist_url");
  // Any text passes here: the mode names listed in the help are not checked by the parser.
  cli.mode = texte("mode");
  cli.print = texte("print");
  cli.json = a.valeurs.contains("json");
  cli.cont = a.valeurs.contains("cont");
  cli.simple = a.valeurs.contains("simple");
  if (a.sous) cli.commande = sous_commande(a.sous->nom, a.positionnel);
  return cli;
}

IssueAnalyse analyser_ligne_de_commande(const std::vector<std::string>& arguments) {
  // The temporary table lives until the call returns, which is enough because the result holds
  // copies and no pointer into it.
  return analyser_arguments(commande_cli(), arguments);
}
