// The words of a line as the shell hands them to a program: their literal
// text, the values assigned on the line that they read, and the variables
// that make a program run something. Shared by the judgements of a line.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classement/analyse_shell.hpp"

using MotsShell = std::span<const MotShell>;

/// The word is a long option naming `option` whole or by a prefix, as GNU
/// and git option parsers accept ("--forc" for "--force").
bool longue_abregee(std::string_view t, std::string_view option);
bool un_abrege(const std::vector<std::string>& mots, std::string_view option);
/// A word of plain text, which no wildcard expands (its glob form is not built).
MotShell mot_litteral(std::string_view texte);
/// The glob form of plain text: every wildcard and backslash escaped.
std::string motif_litteral(std::string_view texte);
/// Words a program receives that the line does not show (xargs, parallel).
MotShell mot_inconnu();
/// The program name of a word as this shell finds it: after the last '/';
/// lower case and without ".exe".
std::string nom_programme(std::string_view mot);
/// A command's words from the builtin it runs on: "command" and "builtin"
/// before it passed over (command export f=x exports, as export does).
MotsShell sans_command(MotsShell mots);

// Values assigned on the line (f=.env, export f=…), in the order given,
// with the places each name was given at: a line of thousands of
// assignments is asked for one name's values at every nested command, and
// walking them all each time made its judgement quadratic.
struct Variables {
  struct Hachage {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::pair<std::string, MotShell>> valeurs;
  std::unordered_map<std::string, std::vector<std::size_t>, Hachage, std::equal_to<>> places;

  void emplace_back(std::string nom, MotShell valeur);
  void push_back(std::pair<std::string, MotShell> v) { emplace_back(std::move(v.first), std::move(v.second)); }
  bool empty() const { return valeurs.empty(); }
  auto begin() const { return valeurs.begin(); }
  auto end() const { return valeurs.end(); }
  /// Where `nom` was given a value, in order (empty when never).
  std::span<const std::size_t> places_de(std::string_view nom) const;
};

/// The last value given to `nom`, or null.
const MotShell* valeur_de(const Variables& variables, std::string_view nom);
/// A character of a variable name.
bool caractere_de_nom(char c);

// What a word's text shows of its value: expansions stay as written in it.
struct Morceaux {
  std::vector<std::string> litteraux;  // each run of literal text, known values spliced in
  std::string joint;                   // the whole, every unknown expansion taken as empty
  std::string queue;                   // the text after the last unknown expansion
  std::vector<std::string> noms;       // the variables the word reads
  // Values spliced in, in characters, left for the line (none: no bound):
  // a=$b$b$b, b=$c$c$c… doubles at every level, and a long value used by
  // many words is spliced as often. Past it the word is not followed.
  std::size_t* budget = nullptr;
  bool trop = false;
  bool inconnu = false;  // some expansion's value is not known
};

Morceaux morceaux(const MotShell& mot, const Variables& variables, std::size_t* budget = nullptr);
/// A script named /dev/stdin, /dev/fd/0, /proc/self/fd/0…: read from a descriptor.
bool lit_un_descripteur(const MotShell& m);

/// The value is a command line the program runs.
bool variable_commande(std::string_view nom);
std::span<const std::string_view> variables_commande();
/// Any of these can make a listed reader run code.
bool variable_qui_lance(std::string_view nom);
std::string_view nom_affecte(std::string_view t);
/// Literal text of a word, wildcards of the shell kept as wildcards.
MotShell mot_avec_jokers(std::string_view texte);
/// NAME=value: the name and the value a later $NAME stands for.
std::optional<std::pair<std::string, MotShell>> affectation_lue(const MotShell& a);
/// The shell expands the value itself later (ENV, BASH_ENV, the prompts).
bool variable_expansee(std::string_view nom);
std::span<const std::string_view> variables_expansees();
bool est_exec_find(std::string_view t);

/// The line read once for the questions asked of it in a row.
std::shared_ptr<const AnalyseShell> analyse_de(std::string_view ligne);

/// The word could name a secret-bearing path once the shell expands it: a
/// glob that could match one (.en?, ~/.ss*/id_r*), or any other expansion.
bool pourrait_nommer_secret(const MotShell& mot);
/// Some name matches both the glob form and a secret rule: asked of a
/// pattern not followed on disk. `point`: its wildcards match a leading dot
/// (Windows programs, git); sh's do not.
bool motif_pourrait_nommer_secret(std::string_view motif, bool point);
/// The word could turn out to be an option (begin with '-').
bool pourrait_etre_option(const MotShell& mot);
