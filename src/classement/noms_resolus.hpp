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
/// A command whose program word is a variable the line sets, as sh runs
/// it (CC=gcc; $CC -c a.c is gcc -c a.c): one command for each value the
/// word may hold where the line runs, its fields split as sh splits them
/// (one that holds nothing leaves the next word the program). Worked out
/// once for the line, so that every rule (danger, the rules that join two
/// commands, exports, moves, wrappers) sees the same commands. None when
/// the program word is written out, or its values are not followed: such
/// a command is asked for its danger.
std::optional<std::vector<std::vector<MotShell>>> commandes_du_programme(MotsShell mots);
/// The words of the commands `mots` runs as sh runs it, its program word
/// (behind command or builtin) put in from the line's values: empty when
/// its program is written out (the words are the command), none when not
/// followed.
std::optional<std::vector<std::vector<MotShell>>> formes_du_programme(MotsShell mots);
/// What a line gives the variable `nom`: `posee` when it sets it at all
/// (an assignment, a loop, a read, ${nom:=x}, or a way this reading does
/// not follow), then each value it may hold where the line runs, the
/// environment's too; none when not followed.
struct ValeursPosees {
  bool posee = false;
  std::optional<std::vector<std::string>> valeurs;
};
ValeursPosees valeurs_posees(std::string_view ligne, const std::string& nom);
/// Calls `juger` with each of those commands until one returns true; none
/// when there are none.
std::optional<bool> pour_chaque_commande_du_programme(MotsShell mots, const std::function<bool(MotsShell)>& juger);
