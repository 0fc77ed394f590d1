// Names as they are where the line runs: a glob, a loop's variable or a
// variable the line sets turned into what it holds there (the names a glob
// matches on disk in each folder the line may stand in, the values a
// variable may hold), so that a command is judged as if they had been
// written out.
#pragma once

#include <functional>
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
/// The words a glob form expands to where the line may stand, each name
/// paid for against the line's allowance of entries and its budget: none
/// when not followed or past them. `regard`: only to look at them, once
/// for the line; the first command they are then handed on to is not
/// charged again.
std::optional<std::vector<MotShell>> mots_du_glob(const std::string& motif, Liens& liens, bool regard = false);
/// Calls `juger` with each command a command's words make where the line
/// runs (one for each choice of the values its variables may hold, its
/// globs expanded), made one at a time and each paid for, until one
/// returns true. None: nothing in it to resolve, or too many, and the
/// command stands as written; else whether one returned true (or the
/// budget ran out, which counts as true: not followed).
std::optional<bool> pour_chaque_commande_resolue(MotsShell mots, Liens& liens,
                                                const std::function<bool(MotsShell)>& juger);
/// The same for a command whose program is a variable the line sets
/// (CC=gcc; $CC -c a.c is gcc -c a.c): one command for each value it may
/// hold; none when that is not followed.
std::optional<bool> pour_chaque_commande_du_programme(MotsShell mots, const std::function<bool(MotsShell)>& juger);
