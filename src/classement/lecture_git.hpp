// What a git command runs, read from its words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "classement/fiches.hpp"

void configuration_git(std::string_view cle, const MotShell* valeur, std::vector<Interieur>& lances);
void configuration_git(const MotShell& kv, std::vector<Interieur>& lances);

// A git command: its subcommand (lower case, empty when none), its
// arguments after it, and what its options make it run.
struct Git {
  std::string sous;
  std::vector<std::string> arguments;  // lower case
  MotsShell mots;                      // the same as the shell gave them
  std::vector<Interieur> lances;
  bool elague = false;                 // -c fetch.prune=true: fetch and pull prune
};

Git lire_git(MotsShell a);
