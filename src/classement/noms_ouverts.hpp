// Where a name written on a line opens, for the secret test: the state it
// carries along the line (links and copies made, folders moved to, values
// assigned, HOME given), and the rules that judge one word by the paths it
// may open there. Shared by the resolution of names on disk and the secret
// rules of each program.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/texte.hpp"
#include "classement/analyse_shell.hpp"
#include "classement/disque.hpp"
#include "classement/mots.hpp"

// Where each command of a line's reading runs, once worked out (lieux.cpp):
// a line of thousands of "cd a && …" follows each chain a step at a time.
struct LieuxLigne {
  struct Lieu {
    std::vector<std::string> dossiers;
    bool inconnu = false;
    bool ligne = true;  // the folders of the line: nothing narrows them
  };
  std::vector<std::optional<Lieu>> lieux;
  std::unordered_set<std::string> fonctions;  // names the line defines as functions
  bool alias = false;                         // the line defines aliases: a name may run anything
};

// What the secret test carries along a line: the names that an earlier
// command made point at a secret (ln .env x, mv .env x, dd of=x).
struct Liens {
  std::vector<std::string> noms;
  Variables variables;                       // f=.env: what a later $f stands for
  // Characters of values spliced into words (Morceaux), for the whole line;
  // spent by the tests that only read the rest.
  static constexpr std::size_t kBudgetValeurs = std::size_t{1} << 20;
  mutable std::size_t budget_valeurs = kBudgetValeurs;
  std::vector<std::string> noms_secrets;     // variables assigned a value that names a secret
  bool ligne_nomme_secret = false;           // the line shows a name or glob of a secret somewhere
  std::unordered_set<std::string> ecrits;    // last components of the files the line writes (> l, tee l)
  // Where a relative name opens: every folder the command judged may stand
  // in ("" is the one the line starts in). For the line, a set rather than
  // a position followed command by command: a loop or a function runs a
  // later cd before an earlier name, and a cd in a subshell or a pipe
  // stays there; every folder the line reaches counts for every name,
  // which only ever asks more. A command that runs only once "cd D"
  // succeeded runs in D alone (lieux.hpp).
  std::vector<std::string> dossiers{""};
  bool dossier_inconnu = false;              // a move to a folder the line does not show
  // The folders of the whole line, while `dossiers` is one command's.
  std::vector<std::string> dossiers_ligne{""};
  bool dossier_ligne_inconnu = false;
  // The command of `analyse` being judged, kAucun when none: in a loop's
  // body its variable holds one of the loop's words.
  std::size_t commande = kAucun;
  std::vector<std::string> maisons;          // the values HOME is given on the line, for ~
  bool maison_inconnue = false;
  // Names an earlier ln -s, cp or mv made stand for another path: a name
  // at or under one opens its target too; none when the line does not
  // show the target.
  std::vector<std::pair<std::string, std::optional<std::string>>> renvois;
  std::unordered_set<std::string> renvois_vus;  // each once: a line may make the same link again and again
  std::size_t octets_renvois = 0;               // of the names in `renvois`, what a look through them reads
  // The line judged and its reading, for what a variable may hold: its
  // assignments and loops, and the ways of setting a name the reading
  // does not keep (read f, ${f=…}). None for a program's own words.
  std::string_view ligne;
  const AnalyseShell* analyse = nullptr;
  // What each variable read on the line may hold where it is read, once
  // worked out; none: not followed.
  std::unordered_map<std::string, std::optional<std::vector<std::string>>> valeurs;
  // Who expands the line's wildcards on disk; none: a glob is judged by
  // its pattern alone.
  std::optional<Jokers> jokers = Jokers::sh;
  // A command whose program word is a variable counts, in `index`, as each
  // command it stands for (x=export; $x f=.env assigns f); not in the
  // reading that works those words out itself.
  bool programmes_resolus = true;
  // The line's names, read once when a variable is first looked up: where
  // each is written in the text, what assigns it, which loops give it
  // values. A long line of many variables looked each up again whole.
  struct Index {
    std::unordered_map<std::string_view, std::vector<std::size_t>> places;
    std::unordered_map<std::string_view, std::vector<const MotShell*>> affectations;
    std::unordered_map<std::string_view, std::vector<const BoucleShell*>> boucles;
    std::unordered_map<std::string_view, std::vector<std::size_t>> lectures;  // the read commands naming it
    // The commands made of a program word the line gives a value (x=export;
    // $x f=.env): `affectations` points into them.
    std::deque<std::vector<MotShell>> formes;
  };
  std::unique_ptr<Index> index;
  std::unique_ptr<LieuxLigne> lieux;
  // What each glob expanded to where the line may stand, by pattern and by
  // how much was noted of folders and links then (which only grows): a line
  // that repeats a glob expands it once.
  std::unordered_map<std::string, std::optional<std::vector<MotShell>>> globs;
  // Those expanded only to look at what they match, once for the line
  // (whether a secret is among them): their names not yet handed on.
  std::unordered_set<std::string> globs_regardes;
  // The glob forms whose expansion the line could not pay for: judged by
  // whether any secret's name could match them.
  std::unordered_set<std::string> globs_non_suivis;
};

/// Notes that `lien` now stands for `cible` (none: a path the line does not show).
void ajouter_renvoi(Liens& liens, std::string lien, std::optional<std::string> cible);
/// The last component of a path, trailing slashes and a leading "./" aside.
std::string_view dernier_composant(std::string_view t);
/// The value of a word when the line shows all of it; none for a glob or
/// an expansion the line does not assign.
std::optional<std::string> texte_connu(const MotShell& m, const Liens& liens);
/// Opened from the current folder: not "/…", "~…", a backslash first or "c:…".
bool relatif(std::string_view t);
/// A name without its leading "./" and trailing '/', to compare names.
std::string_view sans_point(std::string_view t);

/// Joins `dossier` and a name written on the line: the name itself when it
/// is not relative.
std::string joindre(std::string_view dossier, std::string_view nom);
/// The folders `cible` leads to from each folder of `dossiers` (`inconnu`:
/// one the line does not show). Past a bound, unknown.
void deplacer(std::vector<std::string>& dossiers, bool& inconnu, std::string_view cible);
/// HOME=…, export HOME=…, local HOME=…: what a later ~ opens.
void noter_maisons(Liens& liens);

/// A glob the line could not pay for where it runs (a folder of more
/// entries than its allowance had left, or its names handed on once too
/// often): judged by its pattern, and asked whenever a secret's name could
/// match it.
bool glob_non_suivi(const MotShell& m, const Liens& liens);
/// The word names, or a glob of it could match, a secret where it opens.
bool sensible(const MotShell& m, const Liens& liens);
/// By the rules a glob of the line is judged by, except that the
/// wildcards match a leading dot too: *.env finds .env.
bool motif_point_compris_secret(std::string_view motif);
/// The rules for a literal word or glob as an operand: itself, a value
/// glued to an option letter, the value after '='.
bool operande_litteral_sensible(const MotShell& m, const Liens& liens);
/// The rules for a program whose operands are not listed.
bool operande_sensible(const MotShell& m, const Liens& liens);
/// One token of a text (pour_chaque_jeton) as such an operand.
bool jeton_sensible(std::string_view jeton, const Liens& liens);

/// f=.env, export f=…: the value a later $f stands for, and whether it
/// names a secret itself.
void noter_affectation(const MotShell& a, Liens& liens);
/// for f in .env; …: a loop whose words name a secret makes its variable
/// one that names a secret.
void noter_boucles(std::string_view ligne, Liens& liens);

/// The words of a text cut at blanks, quotes and the shell's operators.
template <class F>
void pour_chaque_jeton(std::string_view texte, F f) {
  static constexpr Octets kSeparateurs{" \t\n;|&()<>\"'`$"};
  for (std::size_t p = premier_hors(texte, kSeparateurs); p != std::string_view::npos;) {
    const std::size_t fin = std::min(premier_parmi(texte, kSeparateurs, p), texte.size());
    f(texte.substr(p, fin - p));
    p = premier_hors(texte, kSeparateurs, fin);
  }
}
