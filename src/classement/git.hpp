// What git does that the permission logic must know, read from a git
// command's words as the shell hands them over: subcommands that throw
// away uncommitted work or rewrite or delete a branch elsewhere, and
// settings that name a program git runs later (this command or any later
// one, once written to a configuration file). Pure: nothing is run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classement/analyse_shell.hpp"

/// What a setting makes git do.
struct EffetReglageGit {
  enum class Sorte : std::uint8_t {
    rien,     // user.name, color.ui…: nothing is run
    ligne,    // `ligne` is a command line git runs (core.pager, alias.x=!…, alias.x=reset --hard as "git reset --hard")
    inconnu,  // what it runs or does is not on the line: a hooks folder, an included file, a transport, a value
              // behind an expansion, a forced push refspec
  } sorte = Sorte::rien;
  std::string ligne;
};
/// `valeur` null: the key given alone (`git -c key`), which git reads as
/// true. The key's case does not matter, as in git.
EffetReglageGit effet_reglage_git(std::string_view cle, const MotShell* valeur);

/// The settings a `git config` command writes (the words after "config"):
/// key and value words. `inconnu` when it writes what cannot be followed:
/// a key behind an expansion, a section renamed.
struct ReglagesGit {
  std::vector<std::pair<MotShell, MotShell>> reglages;
  bool inconnu = false;
};
ReglagesGit reglages_config_git(std::span<const MotShell> arguments);

/// The environment's way to the same settings (GIT_CONFIG_KEY_n,
/// GIT_CONFIG_PARAMETERS, GIT_CONFIG_GLOBAL…): the assignment of this
/// variable could make git run a program or read settings the line does
/// not show.
bool variable_config_git_dangereuse(std::string_view nom, const MotShell& valeur);

/// The subcommand (lower case) with the words after it throws away
/// uncommitted work (checkout -- paths, checkout -f, restore, switch -f,
/// clean, stash drop, reset --hard, apply -R, mv -f…), deletes or forcibly
/// moves a branch, a tag or the stash here or on a remote (branch -D,
/// tag -d, update-ref, push +ref, push :ref, push --delete, push --mirror,
/// push --force, send-pack --force, fetch +src:dst, fetch -P, pull -f
/// src:dst, symbolic-ref NAME REF, fast-import --force, worktree add -B…),
/// or drops what lets such losses be undone (reflog expire, prune,
/// gc --prune=now).
bool git_destructeur(std::string_view sous, std::span<const MotShell> arguments);

/// The setting makes git fetch and git pull prune, as --prune does
/// (fetch.prune, remote.<name>.prune), or may: `valeur` null or unknown.
bool reglage_elague(std::string_view cle, const MotShell* valeur);

/// One of git's own commands. Any other name may be an alias or, with
/// help.autocorrect, the command it resembles (rset runs reset): it cannot
/// be judged.
bool sous_commande_git_connue(std::string_view sous);

/// A program named git-<subcommand> (git-reset, /usr/lib/git-core/git-clean:
/// `nom` as nom_programme gives it) is git itself, run as git <subcommand>:
/// that subcommand. None for any other name.
std::optional<std::string> sous_commande_du_programme(std::string_view nom);
