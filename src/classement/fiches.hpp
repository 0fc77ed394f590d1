// The wrappers and shells: what each runs, and how it reads its own options
// before the program it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classement/mots.hpp"

struct Interieur {
  enum class Sorte : std::uint8_t { commande, ligne, powershell, inconnu } sorte;
  MotsShell vue;                // commande: program first, inside the words being judged
  std::vector<MotShell> copie;  // … or copied, when words the line does not show are added
  std::string ligne;            // ligne: a shell command line; powershell: a PowerShell command text
  MotsShell mots() const { return copie.empty() ? vue : MotsShell(copie); }
  void ajouter_inconnu() {
    if (copie.empty()) copie.assign(vue.begin(), vue.end());
    copie.push_back(mot_inconnu());
  }
};
struct Deballage {
  bool enveloppe = false;  // the program runs something else
  std::vector<Interieur> interieurs;
  std::vector<MotShell> affectations;  // NAME=value handed to the wrapped program
};

Interieur interieur_inconnu();
Interieur interieur_ligne(const MotShell& m);
Interieur interieur_commande(MotsShell mots);
Deballage deballage_inconnu();
/// The words joined by spaces, as watch, ssh and eval hand them to a shell.
Interieur interieur_joint(MotsShell mots);

// How a wrapper reads its own options before the program it runs. Long
// options are accepted by their whole name or any unique prefix of it, as
// the programs' option parsers do; one that names no option of the lists
// (or several) leaves the run impossible to follow.
struct Fiche {
  std::string_view nom;
  std::string_view courtes = "";        // short options that take a value (attached or the next word)
  std::string_view facultatives = "";   // short options whose value can only be attached
  std::string_view seules = "";         // short options without a value; any other letter is not followed
  std::string_view longues = "";        // " --a --b ": long options whose value may be the next word
  std::string_view drapeaux = "";       // long options without a value (or with an attached one only)
  std::string_view interdites = "";     // short options that make the run impossible to follow
  std::string_view longues_interdites = "";
  char ligne = 0;                       // the short option whose value is a shell line (su -c)
  std::string_view longue_ligne = "";   // the same as long options
  char execution = 0;                   // watch -x: the words are a command, not a line
  std::string_view longue_execution = "";
  unsigned positionnels = 0;            // words between the options and the program (chroot's folder)
  bool affectations = false;            // words holding '=' before the program (env, sudo), whatever the name
  bool programme = true;                // the words after the options are a program and its arguments
  bool jointe = false;                  // ... joined into one shell line (watch, ssh)
  bool arguments_inconnus = false;      // the program also gets words read elsewhere (xargs)
  bool duree = false;                   // timeout: its first operand is the duration, whatever it looks like
  bool architecture = false;            // setarch: a first word that is no option names the architecture
  bool contexte = false;                // runcon: with no option (even after "--"), a context comes before the program
  bool coquille = false;                // with nothing to run, a shell reads the line's standard input
  bool remplacement = false;            // xargs -I R: the words holding R receive what the input holds
  // Its getopt permutes: option words after the program are still its own,
  // and the first "--" anywhere ends them (and is dropped).
  bool permute = false;
};

const Fiche* fiche(std::string_view nom);
std::optional<MotShell> valeur_courte(MotsShell a, std::size_t i, std::size_t k, std::size_t& saut);
/// `ordonne`: the words were already put in the order a permuting getopt reads them.
Deballage deballer_fiche(const Fiche& f, MotsShell a, bool ordonne = false);
Deballage deballer_shell(MotsShell a);
Deballage deballer_parallel(MotsShell a);
Deballage deballer_capsh(MotsShell a);
Deballage deballer_cmake(MotsShell a);
std::string_view nom_de_fiche(std::string_view nom);

// Programs this reading judges itself; one look-up per command, since most
// commands are none of them.
enum class Special : std::uint8_t { aucun, shell, fiche, autre };
Special special(std::string_view nom);
