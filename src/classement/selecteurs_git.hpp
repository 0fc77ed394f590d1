// git's pathspecs: the words of a git command that name paths git matches
// itself (git add '*.key', git diff -- '.e*'), which no shell expands, read
// with their magic and judged by what they name on disk where the line
// runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classement/disque.hpp"
#include "classement/lecture_git.hpp"
#include "classement/mots.hpp"
#include "classement/noms_ouverts.hpp"

/// A pathspec as git reads it: its magic (":(icase)…", ":!…", ":/…") and
/// its pattern from the folder the command runs in, or from the top of
/// the work tree.
struct PathspecGit {
  MotifGit motif;
  bool exclu = false;   // :(exclude), :!, :^ : names nothing to judge
  bool racine = false;  // :(top), :/
};

/// What git makes of one pathspec word, given the magic the command sets
/// for all of them (--icase-pathspecs, --glob-pathspecs). None for a
/// magic git refuses or one not followed here (prefix:, a pattern that
/// leaves the folder by "..", an absolute one).
std::optional<PathspecGit> lire_pathspec(std::string_view mot, bool casse_ignoree = false,
                                         bool par_composant = false);

/// The paths a pathspec word of a git command run in `depuis` names on
/// disk, from `depuis` (from the top for :/): none when it is not
/// followed. Under an open PorteeDisque.
std::optional<std::vector<std::string>> noms_du_pathspec(const std::filesystem::path& depuis, std::string_view mot);

/// Some pathspec of the git command `g` (`a`: its words after "git") that
/// has wildcards or magic names, where the line runs, a path the secret
/// rules take for a secret's, or a link on its way leads to one; where its
/// walk is not followed, its pattern could match one. Plain names are
/// left to the rules that judge every operand.
bool pathspecs_nomment_un_secret(MotsShell a, const Git& g, const Liens& liens);
