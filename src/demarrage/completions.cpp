// Completion scripts generated from the command-line table. Every script
// walks the words before the cursor the same way the parser does (the value
// of an option that needs one is skipped, the optional value of `-p` is the
// next word when it is not an option, "--" ends the options) to find the
// subcommand, then offers: options when the word starts with "-", else the
// subcommands, else the allowed values of the subcommand's argument. Hidden
// options are never offered, but their values are skipped like any other.
#include <algorithm>

#include "local/cli.hpp"
#include "base/texte.hpp"

namespace {

// A word to offer and its description. Values other than those of the help subcommand have an
// empty `aide`, and the writers of values then leave the description out or repeat the word.
struct Candidat {
  std::string texte;
  std::string aide;
};

/// What every script needs, read once from the table.
struct Modele {
  std::string nom;    ///< program name
  std::string ident;  ///< the name made fit for a function name
  std::vector<std::string> mots_a_valeur;              ///< "--mode", "--dist-url"
  std::vector<std::string> mots_a_valeur_facultative;  ///< "-p", "--print"
  std::vector<Candidat> options_globales;              ///< offered everywhere
  std::vector<Candidat> options_commande;              ///< offered before a subcommand only
  std::vector<Candidat> sous_commandes;
  /// Allowed values of each subcommand's argument, for those that have some.
  std::vector<std::pair<std::string, std::vector<Candidat>>> valeurs;
  // Whole definitions, because fish wants the short letter and the long name separately and
  // without dashes, whereas the lists above hold ready-made words.
  std::vector<OptionDef> options_visibles;
};

// Gives the long form, then the short one if the option has a letter: the spellings a script has
// to recognise.
std::vector<std::string> mots_option(const OptionDef& o) {
  std::vector<std::string> mots{"--" + o.longue};
  if (o.courte) mots.push_back(std::string("-") + o.courte);
  return mots;
}

// Flattens the table into lists of copies, so the script writers below work from the model alone.
Modele modele(const CommandeDef& c) {
  Modele m;
  m.nom = c.nom;
  // Works byte by byte: "my-tool" gives "my_tool", and a non-ASCII letter gives one underscore per
  // byte.
  for (char ch : c.nom) {
    const bool simple = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                        (ch >= '0' && ch <= '9');
    m.ident += simple ? ch : '_';
  }
  for (const auto& o : c.options) {
    const auto mots = mots_option(o);
    // Has to stay before the `cachee` test below: without these words, the scripts would take a
    // hidden option's value for the subcommand.
    if (o.prise == Prise::une) m.mots_a_valeur.insert(m.mots_a_valeur.end(), mots.begin(), mots.end());
    if (o.prise == Prise::facultative)
      m.mots_a_valeur_facultative.insert(m.mots_a_valeur_facultative.end(), mots.begin(),
                                         mots.end());
    if (o.cachee) continue;
    m.options_visibles.push_back(o);
    // An option lands in one list only; the scripts join both lists while no subcommand has been
    // typed.
    auto& liste = o.globale ? m.options_globales : m.options_commande;
    for (const auto& mot : mots) liste.push_back({mot, o.aide});
  }
  for (const auto& s : c.sous_commandes) {
    m.sous_commandes.push_back({s.nom, s.description});
    // A subcommand with no argument, or with a free one, gets no row in `valeurs`, and the scripts
    // then offer nothing after it.
    if (!s.argument || s.argument->valeurs_possibles.empty()) continue;
    std::vector<Candidat> valeurs;
    for (const auto& v : s.argument->valeurs_possibles) {
      // The help subcommand's values are subcommands: describe them so;
      // other values speak for themselves.
      std::string aide;
      for (const auto& autre : c.sous_commandes)
        if (s.est_aide && autre.nom == v) aide = autre.description;
      valeurs.push_back({v, aide});
    }
    m.valeurs.emplace_back(s.nom, std::move(valeurs));
  }
  return m;
}

// One pass from left to right. The inserted text is not scanned again, so turning ' into '' ends.
// `quoi` must not be empty: it would match everywhere without moving `i`.
std::string remplacer(std::string_view texte, std::string_view quoi, std::string_view par) {
  std::string s;
  for (std::size_t i = 0; i < texte.size();) {
    if (texte.substr(i, quoi.size()) == quoi) {
      s += par;
      i += quoi.size();
    } else {
      s += texte[i++];
    }
  }
  return s;
}

/// Single quotes for POSIX shells and zsh: ' becomes '\''.
std::string guillemets_posix(std::string_view s) { return "'" + remplacer(s, "'", "'\\''") + "'"; }
/// Single quotes for fish: \ and ' are escaped with a backslash.
std::string guillemets_fish(std::string_view s) {
  // Backslashes go first. In the other order, the backslash added before a quote would itself be
  // doubled, and the quote would close the string.
  return "'" + remplacer(remplacer(s, "\\", "\\\\"), "'", "\\'") + "'";
}
/// Single quotes for elvish and PowerShell: ' is doubled.
std::string guillemets_doubles(std::string_view s) { return "'" + remplacer(s, "'", "''") + "'"; }

std::string joindre(const std::vector<std::string>& mots, std::string_view sep) {
  std::string s;
  for (std::size_t i = 0; i < mots.size(); ++i) s += (i ? std::string(sep) : "") + mots[i];
  return s;
}

std::vector<std::string> textes(const std::vector<Candidat>& candidats) {
  std::vector<std::string> t;
  for (const auto& c : candidats) t.push_back(c.texte);
  return t;
}

// Takes `a` by value, so the caller's list stays unchanged; the order is all of `a`, then all of
// `b`.
std::vector<Candidat> concat(std::vector<Candidat> a, const std::vector<Candidat>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- bash ----

std::string script_bash(const Modele& m) {
  const std::string f = "_" + m.ident;
  std::string s;
  s += "# Completion de " + m.nom + " pour bash\n";
  s += f + "() {\n";
  s += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  // `sous` is the subcommand found so far and `positionnels` the plain words after it. `fin` is
  // set once "--" was seen, and `facultative` when the cursor is right after an option with an
  // optional value. `i` starts at 1 to pass over the program name.
  s += "    local sous='' positionnels=0 fin=0 facultative=0 i=1 mot\n";
  s += "    COMPREPLY=()\n";
  s += "    while [[ $i -lt $COMP_CWORD ]]; do\n";
  s += "        mot=\"${COMP_WORDS[i]}\"\n";
  s += "        if [[ $fin -eq 1 ]]; then\n";
  s += "            positionnels=$((positionnels + 1))\n";
  s += "        else\n";
  s += "            case \"$mot\" in\n";
  s += "                --) fin=1 ;;\n";
  // bash splits "--mode=plan" into "--mode", "=", "plan" (COMP_WORDBREAKS).
  if (!m.mots_a_valeur.empty()) {
    s += "                " + joindre(m.mots_a_valeur, "|") + ")\n";
    // Steps onto the value, and the common increment then passes it. For "prog --mode" with the
    // cursor on the next word, `i` goes from 1 to 2, then 3, beyond COMP_CWORD = 2.
    s += "                    if [[ \"${COMP_WORDS[i+1]}\" == = ]]; then i=$((i + 2))\n";
    s += "                    else i=$((i + 1)); fi ;;\n";
  }
  if (!m.mots_a_valeur_facultative.empty()) {
    s += "                " + joindre(m.mots_a_valeur_facultative, "|") + ")\n";
    s += "                    if [[ \"${COMP_WORDS[i+1]}\" == = ]]; then\n";
    s += "                        i=$((i + 2))\n";
    // The next word is already typed, so it is taken as the value unless it looks like an option.
    // A lone "-" does not match "-?*" and counts as a value.
    s += "                    elif [[ $((i + 1)) -lt $COMP_CWORD ]]; then\n";
    s += "                        [[ \"${COMP_WORDS[i+1]}\" != -?* ]] && i=$((i + 1))\n";
    s += "                    else\n";
    s += "                        facultative=1\n";
    s += "                    fi ;;\n";
  }
  // This pattern also matches "--" and the options with values, so it has to follow their cases.
  s += "                -?*) ;;\n";
  s += "                *)\n";
  // The first plain word is the subcommand; later ones are its arguments. After "--" this branch
  // is not reached, so no subcommand can be found there.
  s += "                    if [[ -z $sous ]]; then sous=\"$mot\"\n";
  s += "                    else positionnels=$((positionnels + 1)); fi ;;\n";
  s += "            esac\n";
  s += "        fi\n";
  s += "        i=$((i + 1))\n";
  s += "    done\n";
  s += "    # The word under the cursor is the value of the option before it.\n";
  // `i` passes the cursor only when an option has claimed the word under it as its value.
  s += "    [[ $i -gt $COMP_CWORD ]] && return 0\n";
  // A word that starts with a dash may still be another option, so only other words are treated as
  // the free optional value.
  s += "    [[ $facultative -eq 1 && \"$cur\" != -* ]] && return 0\n";
  s += "    local mots=''\n";
  s += "    if [[ $fin -eq 0 && \"$cur\" == -* ]]; then\n";
  s += "        if [[ -z $sous ]]; then\n";
  s += "            mots=" +
       guillemets_posix(joindre(textes(concat(m.options_globales, m.options_commande)), " ")) +
       "\n";
  s += "        else\n";
  s += "            mots=" + guillemets_posix(joindre(textes(m.options_globales), " ")) + "\n";
  s += "        fi\n";
  s += "    elif [[ -z $sous ]]; then\n";
  // With "--" typed and no subcommand before it, nothing is offered: the following words are plain
  // arguments.
  s += "        [[ $fin -eq 0 ]] && mots=" +
       guillemets_posix(joindre(textes(m.sous_commandes), " ")) + "\n";
  // `fin` is not tested here: in "prog help -- " the argument is still to come and its values
  // remain useful.
  s += "    elif [[ $positionnels -eq 0 ]]; then\n";
  s += "        case \"$sous\" in\n";
  for (const auto& [nom, valeurs] : m.valeurs)
    s += "            " + nom + ") mots=" + guillemets_posix(joindre(textes(valeurs), " ")) +
         " ;;\n";
  s += "        esac\n";
  s += "    fi\n";
  // compgen splits the list at white space and keeps the words that begin with `cur`. Hence the
  // lists joined by spaces, without descriptions, and the need for candidates that contain no
  // space.
  s += "    [[ -n $mots ]] && COMPREPLY=($(compgen -W \"$mots\" -- \"$cur\"))\n";
  s += "    return 0\n";
  s += "}\n";
  s += "complete -F " + f + " " + m.nom + "\n";
  return s;
}

// ---- zsh ----

std::string entrees_zsh(const std::vector<Candidat>& candidats) {
  // _describe cuts each entry at its first unescaped colon, so colons in the word are escaped and
  // those in the description are not: "a:b" with help "x" becomes 'a\:b:x'.
  std::string s;
  for (const auto& c : candidats)
    s += "        " +
         guillemets_posix(remplacer(c.texte, ":", "\\:") + (c.aide.empty() ? "" : ":" + c.aide)) +
         "\n";
  return s;
}

std::string script_zsh(const Modele& m) {
  const std::string f = "_" + m.ident;
  std::string s;
  s += "#compdef " + m.nom + "\n\n";
  s += f + "() {\n";
  s += "    local cur=\"${words[CURRENT]}\"\n";
  s += "    local sous='' mot\n";
  // zsh arrays start at 1 and words[1] is the program name, so the walk starts at 2.
  s += "    local -i positionnels=0 fin=0 facultative=0 i=2\n";
  s += "    local -a candidats\n";
  s += "    while (( i < CURRENT )); do\n";
  s += "        mot=\"${words[i]}\"\n";
  s += "        if (( fin )); then\n";
  s += "            (( positionnels++ ))\n";
  s += "        else\n";
  s += "            case \"$mot\" in\n";
  s += "                (--) fin=1 ;;\n";
  // No test for "=" as in bash: zsh keeps "--mode=plan" as one word, which falls to the general
  // option case and skips nothing.
  if (!m.mots_a_valeur.empty())
    s += "                (" + joindre(m.mots_a_valeur, "|") + ") (( i++ )) ;;\n";
  if (!m.mots_a_valeur_facultative.empty()) {
    s += "                (" + joindre(m.mots_a_valeur_facultative, "|") + ")\n";
    // A word at i + 1 == CURRENT is the one being typed; it is not judged here but left to the
    // `facultative` test after the loop.
    s += "                    if (( i + 1 < CURRENT )); then\n";
    s += "                        [[ \"${words[i+1]}\" != -?* ]] && (( i++ ))\n";
    s += "                    else\n";
    s += "                        facultative=1\n";
    s += "                    fi ;;\n";
  }
  s += "                (-?*) ;;\n";
  s += "                (*)\n";
  s += "                    if [[ -z $sous ]]; then sous=\"$mot\"\n";
  s += "                    else (( positionnels++ )); fi ;;\n";
  s += "            esac\n";
  s += "        fi\n";
  s += "        (( i++ ))\n";
  s += "    done\n";
  s += "    # The word under the cursor is the value of the option before it.\n";
  // A non-zero status tells zsh's completion system that no match was added.
  s += "    (( i > CURRENT )) && return 1\n";
  s += "    [[ $facultative -eq 1 && \"$cur\" != -* ]] && return 1\n";
  s += "    if (( ! fin )) && [[ \"$cur\" == -* ]]; then\n";
  s += "        candidats=(\n" + entrees_zsh(m.options_globales) + "        )\n";
  if (!m.options_commande.empty()) {
    // Appends to the global options, so a single _describe call shows both sets in one group.
    s += "        [[ -z $sous ]] && candidats+=(\n" + entrees_zsh(m.options_commande) +
         "        )\n";
  }
  s += "        _describe -t options 'option' candidats\n";
  s += "    elif [[ -z $sous ]]; then\n";
  s += "        (( fin )) && return 1\n";
  s += "        candidats=(\n" + entrees_zsh(m.sous_commandes) + "        )\n";
  s += "        _describe -t commands 'sous-commande' candidats\n";
  s += "    elif (( positionnels == 0 )); then\n";
  s += "        case \"$sous\" in\n";
  for (const auto& [nom, valeurs] : m.valeurs) {
    s += "            (" + nom + ")\n";
    s += "                candidats=(\n" + entrees_zsh(valeurs) + "                )\n";
    s += "                _describe -t valeurs 'valeur' candidats ;;\n";
  }
  // Reached for subcommands without listed values.
  s += "            (*) return 1 ;;\n";
  s += "        esac\n";
  s += "    else\n";
  s += "        return 1\n";
  s += "    fi\n";
  s += "}\n\n";
  // Autoloaded from fpath the file body is the function; sourced, it
  // registers itself.
  s += "if [[ \"${funcstack[1]}\" == \"" + f + "\" ]]; then\n";
  s += "    " + f + " \"$@\"\n";
  s += "else\n";
  s += "    compdef " + f + " " + m.nom + "\n";
  s += "fi\n";
  return s;
}

// ---- fish ----

std::string script_fish(const Modele& m) {
  // Name of the fish function that walks the line. The conditions below call it anew each time,
  // since each `complete` rule is tested separately.
  const std::string etat = "__" + m.ident + "_etat";
  const std::string n = m.nom;
  std::string s;
  s += "# Completion de " + n + " pour fish\n";
  s += "# Prints \"subcommand:positionals:end-of-options:awaited\" for the words\n";
  s += "# before the cursor.\n";
  s += "function " + etat + "\n";
  // These options give the words before the cursor without the one being typed, so `n` is the
  // index of the last finished word, not of the cursor.
  s += "    set -l mots (commandline -opc)\n";
  s += "    set -l sous ''\n";
  s += "    set -l positionnels 0\n";
  s += "    set -l fin 0\n";
  s += "    set -l attente ''\n";
  s += "    set -l n (count $mots)\n";
  s += "    set -l i 2\n";
  s += "    while test $i -le $n\n";
  s += "        set -l mot $mots[$i]\n";
  s += "        if test $fin -eq 1\n";
  s += "            set positionnels (math $positionnels + 1)\n";
  s += "        else\n";
  s += "            switch $mot\n";
  s += "                case --\n";
  s += "                    set fin 1\n";
  if (!m.mots_a_valeur.empty()) {
    s += "                case " + joindre(m.mots_a_valeur, " ") + "\n";
    // If the option is the last finished word, its value is the one being typed; otherwise the
    // value is already there and is just skipped.
    s += "                    test $i -eq $n; and set attente valeur\n";
    s += "                    set i (math $i + 1)\n";
  }
  if (!m.mots_a_valeur_facultative.empty()) {
    s += "                case " + joindre(m.mots_a_valeur_facultative, " ") + "\n";
    s += "                    if test $i -lt $n\n";
    // `string match` succeeds when the next word looks like an option; `or` therefore skips it
    // only when it is a value.
    s += "                        string match -q -- '-?*' $mots[(math $i + 1)]\n";
    s += "                        or set i (math $i + 1)\n";
    s += "                    else\n";
    s += "                        set attente facultative\n";
    s += "                    end\n";
  }
  // An empty case: fish runs the first one that matches, so the remaining options stop here
  // instead of reaching '*'.
  s += "                case '-?*'\n";
  s += "                case '*'\n";
  s += "                    if test -z \"$sous\"\n";
  s += "                        set sous $mot\n";
  s += "                    else\n";
  s += "                        set positionnels (math $positionnels + 1)\n";
  s += "                    end\n";
  s += "            end\n";
  s += "        end\n";
  s += "        set i (math $i + 1)\n";
  s += "    end\n";
  // The fields are read back by position, from 1: e[1] subcommand, e[2] positionals, e[3] end of
  // options, e[4] awaited value. For "prog help " the line is "help:0:0:".
  s += "    echo \"$sous:$positionnels:$fin:$attente\"\n";
  s += "end\n\n";

  // Conditions: where options, subcommands and values may be offered.
  s += "function __" + m.ident + "_options\n";
  s += "    set -l e (string split : -- (" + etat + "))\n";
  // Only a mandatory value rules options out; after "-p" the state is "facultative" and an option
  // may still follow.
  s += "    test $e[3] -eq 0; and test \"$e[4]\" != valeur\n";
  // The argument "commande" restricts a rule to the time before a subcommand; "globales" lets it
  // apply anywhere.
  s += "    and begin; test \"$argv[1]\" != commande; or test -z \"$e[1]\"; end\n";
  s += "end\n\n";
  s += "function __" + m.ident + "_sous_commandes\n";
  s += "    set -l e (string split : -- (" + etat + "))\n";
  // Unlike options, subcommands are also withheld while an optional value is awaited, because a
  // plain word would be that value.
  s += "    test -z \"$e[1]\"; and test $e[3] -eq 0; and test -z \"$e[4]\"\n";
  s += "end\n\n";
  s += "function __" + m.ident + "_valeurs\n";
  s += "    set -l e (string split : -- (" + etat + "))\n";
  // The condition's argument is the subcommand that owns the values, and only its first positional
  // is completed.
  s += "    test \"$e[1]\" = \"$argv[1]\"; and test $e[2] -eq 0; and test -z \"$e[4]\"\n";
  s += "end\n\n";

  s += "# Questions and host names are free text: no file names.\n";
  s += "complete -c " + n + " -f\n";
  for (const auto& o : m.options_visibles) {
    s += "complete -c " + n + " -n '__" + m.ident + "_options " +
         (o.globale ? "globales" : "commande") + "'";
    if (o.courte) s += std::string(" -s ") + o.courte;
    s += " -l " + o.longue;
    // Only a mandatory value is declared to fish; an optional one is handled by the "facultative"
    // state of the walk.
    if (o.prise == Prise::une) s += " -r";
    s += " -d " + guillemets_fish(o.aide) + "\n";
  }
  for (const auto& c : m.sous_commandes)
    s += "complete -c " + n + " -n __" + m.ident + "_sous_commandes -a " +
         guillemets_fish(c.texte) + " -d " + guillemets_fish(c.aide) + "\n";
  for (const auto& [nom, valeurs] : m.valeurs)
    for (const auto& v : valeurs)
      s += "complete -c " + n + " -n '__" + m.ident + "_valeurs " + nom + "' -a " +
           guillemets_fish(v.texte) + (v.aide.empty() ? "" : " -d " + guillemets_fish(v.aide)) +
           "\n";
  return s;
}

// ---- elvish ----

/// One candidate with its description aligned in the menu.
int largeur_textes(const std::vector<Candidat>& candidats) {
  // Measured in terminal columns, not bytes, so that accented or wide characters keep the menu
  // aligned.
  int largeur = 0;
  for (const auto& c : candidats) largeur = std::max(largeur, largeur_affichage(c.texte));
  return largeur;
}

std::string candidats_elvish(const std::vector<Candidat>& candidats, const std::string& retrait,
                             int largeur = -1) {
  // A negative width means "fit this list". A width passed in must be at least that of the widest
  // word: the padding count below is cast to unsigned, and a negative one would become huge.
  if (largeur < 0) largeur = largeur_textes(candidats);
  std::string s;
  for (const auto& c : candidats) {
    // Descriptions start two columns after the widest word: with a width of 6, "--mode" gets 2
    // spaces and "-p" gets 6.
    const std::string affichage =
        c.aide.empty() ? c.texte
                       : c.texte +
                             std::string(static_cast<std::size_t>(
                                             largeur - largeur_affichage(c.texte) + 2),
                                         ' ') +
                             c.aide;
    s += retrait + "edit:complex-candidate " + guillemets_doubles(c.texte) +
         " &display=" + guillemets_doubles(affichage) + "\n";
  }
  return s;
}

// Gives, for two words, (or (eq $mot '-p') (eq $mot '--print')).
std::string condition_elvish(const std::vector<std::string>& mots) {
  std::string s = "(or";
  for (const auto& mot : mots) s += " (eq $mot " + guillemets_doubles(mot) + ")";
  return s + ")";
}

std::string script_elvish(const Modele& m) {
  std::string s;
  s += "# Completion de " + m.nom + " pour elvish\n";
  s += "use str\n\n";
  s += "set edit:completion:arg-completer[" + m.nom + "] = {|@mots|\n";
  s += "    var actuel = $mots[-1]\n";
  // elvish passes the program name and the word being typed along with the rest, so `n` is the
  // index of the typed word and the walk stops before it.
  s += "    var n = (- (count $mots) 1)\n";
  s += "    var sous = ''\n";
  s += "    var positionnels = 0\n";
  s += "    var fin = $false\n";
  s += "    var attente = ''\n";
  s += "    var i = 1\n";
  s += "    while (< $i $n) {\n";
  s += "        var mot = $mots[$i]\n";
  s += "        if $fin {\n";
  s += "            set positionnels = (+ $positionnels 1)\n";
  s += "        } elif (eq $mot '--') {\n";
  s += "            set fin = $true\n";
  if (!m.mots_a_valeur.empty()) {
    s += "        } elif " + condition_elvish(m.mots_a_valeur) + " {\n";
    // At n - 1 the option is directly before the cursor, so its value is the word being typed.
    s += "            if (== $i (- $n 1)) { set attente = 'valeur' }\n";
    s += "            set i = (+ $i 1)\n";
  }
  if (!m.mots_a_valeur_facultative.empty()) {
    s += "        } elif " + condition_elvish(m.mots_a_valeur_facultative) + " {\n";
    s += "            if (< (+ $i 1) $n) {\n";
    s += "                var suivant = $mots[(+ $i 1)]\n";
    // Spells out what "-?*" says in the other shells: a lone "-" is a value, anything longer with
    // a dash is an option.
    s += "                if (or (eq $suivant '-') (not (str:has-prefix $suivant '-'))) {\n";
    s += "                    set i = (+ $i 1)\n";
    s += "                }\n";
    s += "            } else {\n";
    s += "                set attente = 'facultative'\n";
    s += "            }\n";
  }
  // Placed after the tests for "--" and for options with values, which it would otherwise catch
  // too.
  s += "        } elif (and (str:has-prefix $mot '-') (not (eq $mot '-'))) {\n";
  s += "            # another option\n";
  s += "        } elif (eq $sous '') {\n";
  s += "            set sous = $mot\n";
  s += "        } else {\n";
  s += "            set positionnels = (+ $positionnels 1)\n";
  s += "        }\n";
  s += "        set i = (+ $i 1)\n";
  s += "    }\n";
  // No `return` here: a lambda does not catch it, it would escape into the
  // editor.
  s += "    if (or (eq $attente 'valeur') (and (eq $attente 'facultative') (not (str:has-prefix "
       "$actuel '-')))) {\n";
  s += "        # The word under the cursor is the value of the option before it.\n";
  s += "    } elif (and (not $fin) (str:has-prefix $actuel '-')) {\n";
  // Both option lists can appear in the same menu, so they share one width instead of each being
  // aligned on its own.
  const int largeur = largeur_textes(concat(m.options_globales, m.options_commande));
  s += candidats_elvish(m.options_globales, "        ", largeur);
  if (!m.options_commande.empty()) {
    s += "        if (eq $sous '') {\n";
    s += candidats_elvish(m.options_commande, "            ", largeur);
    s += "        }\n";
  }
  s += "    } elif (eq $sous '') {\n";
  s += "        if (not $fin) {\n";
  s += candidats_elvish(m.sous_commandes, "            ");
  s += "        }\n";
  s += "    } elif (== $positionnels 0) {\n";
  // The first row opens an `if`; each later row closes the block before it with "} elif". The last
  // brace is written after the loop, and only if there was a row.
  bool premier = true;
  for (const auto& [nom, valeurs] : m.valeurs) {
    s += std::string(premier ? "        if" : "        } elif") + " (eq $sous " +
         guillemets_doubles(nom) + ") {\n";
    s += candidats_elvish(valeurs, "            ");
    premier = false;
  }
  if (!premier) s += "        }\n";
  s += "    }\n";
  s += "}\n";
  return s;
}

// ---- PowerShell ----

std::string resultats_powershell(const std::vector<Candidat>& candidats, const char* genre,
                                 const std::string& retrait) {
  // PowerShell refuses a completion result with an empty tooltip, so a candidate without help
  // repeats its own word there.
  std::string s;
  for (const auto& c : candidats)
    s += retrait + "$candidats += [CompletionResult]::new(" + guillemets_doubles(c.texte) + ", " +
         guillemets_doubles(c.texte) + ", [CompletionResultType]::" + genre + ", " +
         guillemets_doubles(c.aide.empty() ? c.texte : c.aide) + ")\n";
  return s;
}

// -ceq compares with case; PowerShell's plain -eq would take "-P" for "-p".
std::string condition_powershell(const std::vector<std::string>& mots) {
  std::string s;
  for (std::size_t i = 0; i < mots.size(); ++i)
    s += (i ? " -or " : "") + std::string("$mot -ceq ") + guillemets_doubles(mots[i]);
  return s;
}

std::string script_powershell(const Modele& m) {
  std::string s;
  s += "# Completion de " + m.nom + " pour PowerShell\n";
  s += "using namespace System.Management.Automation\n";
  s += "using namespace System.Management.Automation.Language\n\n";
  s += "Register-ArgumentCompleter -Native -CommandName " + guillemets_doubles(m.nom) +
       " -ScriptBlock {\n";
  s += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
  s += "    $wordToComplete = [string]$wordToComplete\n";
  // Ordinal: a culture-aware StartsWith may ignore some characters.
  s += "    function Est-Option([string]$mot) {\n";
  s += "        $mot.Length -gt 1 -and $mot.StartsWith('-', [System.StringComparison]::Ordinal)\n";
  s += "    }\n\n";
  s += "    $mots = @()\n";
  s += "    foreach ($element in $commandAst.CommandElements) {\n";
  // Elements that start at or after the cursor are left out, so text to its right does not
  // influence what is offered.
  s += "        if ($element.Extent.StartOffset -ge $cursorPosition) { break }\n";
  // `Value` is the string without its quotes; other elements, such as parameters, have only their
  // source text.
  s += "        if ($element -is [StringConstantExpressionAst]) {\n";
  s += "            $mots += $element.Value\n";
  s += "        } else {\n";
  s += "            $mots += $element.Extent.Text\n";
  s += "        }\n";
  s += "    }\n";
  s += "    # Words before the one under the cursor.\n";
  s += "    $n = $mots.Count\n";
  // A non-empty word under the cursor is the last of `mots` and must not be walked: "prog help mo"
  // holds 3 words and gives n = 2. When it is empty, all the collected words are finished.
  s += "    if ($wordToComplete -ne '') { $n = $n - 1 }\n";
  s += "    $sous = ''\n";
  s += "    $positionnels = 0\n";
  s += "    $fin = $false\n";
  s += "    $attente = ''\n";
  s += "    $i = 1\n";
  s += "    while ($i -lt $n) {\n";
  s += "        $mot = [string]$mots[$i]\n";
  s += "        if ($fin) {\n";
  s += "            $positionnels++\n";
  s += "        } elseif ($mot -ceq '--') {\n";
  s += "            $fin = $true\n";
  if (!m.mots_a_valeur.empty()) {
    s += "        } elseif (" + condition_powershell(m.mots_a_valeur) + ") {\n";
    s += "            if ($i -eq $n - 1) { $attente = 'valeur' }\n";
    s += "            $i++\n";
  }
  if (!m.mots_a_valeur_facultative.empty()) {
    s += "        } elseif (" + condition_powershell(m.mots_a_valeur_facultative) + ") {\n";
    s += "            if ($i + 1 -lt $n) {\n";
    // Est-Option needs more than one character, so a lone "-" is taken as the optional value here
    // too.
    s += "                if (-not (Est-Option ([string]$mots[$i + 1]))) { $i++ }\n";
    s += "            } else {\n";
    s += "                $attente = 'facultative'\n";
    s += "            }\n";
  }
  s += "        } elseif (Est-Option $mot) {\n";
  s += "            # another option\n";
  s += "        } elseif ($sous -eq '') {\n";
  s += "            $sous = $mot\n";
  s += "        } else {\n";
  s += "            $positionnels++\n";
  s += "        }\n";
  s += "        $i++\n";
  s += "    }\n";
  s += "    # The word under the cursor is the value of the option before it.\n";
  s += "    if ($attente -eq 'valeur') { return }\n";
  s += "    $tiret = $wordToComplete.StartsWith('-', [System.StringComparison]::Ordinal)\n";
  // A dash lets the word through to the options, since the optional value may be left out.
  s += "    if ($attente -eq 'facultative' -and -not $tiret) { return }\n";
  s += "    $candidats = @()\n";
  s += "    if (-not $fin -and $tiret) {\n";
  s += resultats_powershell(m.options_globales, "ParameterName", "        ");
  if (!m.options_commande.empty()) {
    s += "        if ($sous -eq '') {\n";
    s += resultats_powershell(m.options_commande, "ParameterName", "            ");
    s += "        }\n";
  }
  s += "    } elseif ($sous -eq '') {\n";
  s += "        if (-not $fin) {\n";
  s += resultats_powershell(m.sous_commandes, "ParameterValue", "            ");
  s += "        }\n";
  s += "    } elseif ($positionnels -eq 0) {\n";
  // Separate `if` blocks are enough here, unlike the elvish chain: `sous` equals one name at most
  // when the names differ.
  for (const auto& [nom, valeurs] : m.valeurs) {
    s += "        if ($sous -ceq " + guillemets_doubles(nom) + ") {\n";
    s += resultats_powershell(valeurs, "ParameterValue", "            ");
    s += "        }\n";
  }
  s += "    }\n";
  s += "    $candidats | Where-Object {\n";
  // PowerShell shows what a native completer returns without filtering it, so the prefix test is
  // done here. An empty word is a prefix of everything and keeps the whole list.
  s += "        $_.CompletionText.StartsWith($wordToComplete, [System.StringComparison]::Ordinal)\n";
  s += "    }\n";
  s += "}\n";
  return s;
}

}  // namespace

// The model is built once and the shell only picks the writer, so a change to the walk has to be
// repeated in each of the five writers to keep them in step.
std::string script_completion(const CommandeDef& commande, Shell shell) {
  const Modele m = modele(commande);
  switch (shell) {
    case Shell::bash: return script_bash(m);
    case Shell::zsh: return script_zsh(m);
    case Shell::fish: return script_fish(m);
    case Shell::elvish: return script_elvish(m);
    case Shell::powershell: return script_powershell(m);
  }
  // Every case above returns, so only a value matching none of them gets here, and it yields an
  // empty script.
  return {};
}

std::string script_completion(Shell shell) { return script_completion(commande_cli(), shell); }
