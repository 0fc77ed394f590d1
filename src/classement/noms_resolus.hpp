// Names as they are where the line runs: a glob, a loop's variable or a
// variable the line sets turned into what it holds there (the names a glob
// matches on disk in each folder the line may stand in, the values a
// variable may hold), so that a command is judged as if they had been
// written out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "classement/analyse_shell.hpp"
#include "classement/mots.hpp"
#include "classement/noms_ouverts.hpp"

/// What one word becomes where the line runs, as alternatives (one for
/// each value the variables it reads may hold), each the words it makes.
/// `champs`: as a command's word, split and globbed; else taken whole.
/// None: it stays as it is written.
std::optional<std::vector<std::vector<MotShell>>> alternatives_du_mot(const MotShell& m, Liens& liens,
                                                                      unsigned profondeur, bool champs);
/// The words a glob form expands to where the line may stand; none: not followed.
std::optional<std::vector<MotShell>> mots_du_glob(const std::string& motif, Liens& liens);
/// The commands a command's words make where the line runs: one for each
/// choice of the values its variables may hold, with its globs expanded.
/// None: nothing in it to resolve, or too many.
std::optional<std::vector<std::vector<MotShell>>> commandes_resolues(MotsShell mots, Liens& liens);
/// The commands a command whose program is a variable the line sets
/// stands for where the line runs (CC=gcc; $CC -c a.c is gcc -c a.c), one
/// for each value it may hold; none when that is not followed.
std::optional<std::vector<std::vector<MotShell>>> commandes_du_programme(std::span<const MotShell> mots);
