// Where each command of a judged line runs, for the secret test: the
// folders the whole line may stand in (every cd, pushd or Set-Location on
// it, wherever it sits), narrowed for a command that runs only once a move
// succeeded ("cd D && c": D alone), and the folder a program is told to run
// in (env -C D, git -C D: D alone for what it runs).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "classement/analyse_shell.hpp"
#include "classement/mots.hpp"
#include "classement/noms_ouverts.hpp"

/// Every folder the moves of `analyse` may lead to joins the folders the
/// line may stand in, its own and the command's; HOME's values are noted
/// for ~. A move's target is each value its variables may hold.
void noter_dossiers(const AnalyseShell& analyse, Liens& liens);

/// While one lives, the line is judged as command `k` of `liens.analyse`
/// runs: in the folders it may stand in (after "cd D &&", D alone; after a
/// "&&" behind another command, where that one ran), and as that command
/// (in a loop's body its variable holds one of the loop's words). Folders
/// its judgement notes for the rest of the line (a line nested in it that
/// moves) join the line's when it ends.
struct DansCommande {
  DansCommande(Liens& liens, std::size_t k);
  ~DansCommande();
  DansCommande(const DansCommande&) = delete;
  DansCommande& operator=(const DansCommande&) = delete;

  Liens& liens;
  std::vector<std::string> dossiers;  // the line's, to put back
  bool inconnu;
  std::size_t commande;
  std::vector<std::string> lieu;  // the command's own
  bool inconnu_ici = false;
};

/// While one lives, a program told to run in another folder (env -C D,
/// git -C D, make -C D, sudo -D D…) is judged there alone, each such
/// option in turn from where the one before led; tar -C D opens its later
/// names there too, beside where it started. Nothing when the program has
/// no such option.
struct DansDossierDuProgramme {
  DansDossierDuProgramme(std::string_view nom, MotsShell a, Liens& liens);
  ~DansDossierDuProgramme();
  DansDossierDuProgramme(const DansDossierDuProgramme&) = delete;
  DansDossierDuProgramme& operator=(const DansDossierDuProgramme&) = delete;

  Liens& liens;
  bool change = false;
  std::vector<std::string> dossiers;
  bool inconnu = false;
};
