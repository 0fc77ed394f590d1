// The program tables of the permission logic: how each program is judged by
// its name, and the predicates on its arguments. Pure functions of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// ---- Argument predicates ----
// They take the words after the program name; from `arg_force` to
// `position_exec` already lower-cased by the classifier.

using Mots = std::span<const std::string>;

bool arg_force(Mots arguments);
bool arg_hard(Mots arguments);
bool arg_delete_find(Mots arguments);
bool arg_slash_s(Mots arguments);
bool arg_recurse(Mots arguments);
bool arg_lecteur(Mots arguments);
bool arg_slash_w(Mots arguments);
bool arg_delete(Mots arguments);
bool arg_shadows(Mots arguments);
/// Index of the first "/c", "/k" or "/r".
std::optional<std::size_t> position_slash_c(Mots arguments);
/// Index of the first "-exec" or "-execdir".
std::optional<std::size_t> position_exec(Mots arguments);
bool cible_dd(Mots arguments);
bool sed_en_place(Mots arguments);
bool git_branch_modifie(Mots arguments);
bool git_config_lecture(Mots arguments);
/// NAME=value with a non-empty NAME of Unicode letters, digits and '_'.
bool est_affectation(std::string_view mot);

bool option_recursive(std::string_view mot);

/// How `classer_programme` judges a program by the paths it names.
enum class GroupeSecret : std::uint8_t {
  Enveloppe,  // looked through, with its options
  Lecteur,    // every operand is read
  Ecrivain,   // every operand is written
  Sed,        // every operand, when editing in place
  Copieur,    // the sources, then the destination
  Deplaceur,  // the destination only
  Dd,         // the of= arguments
};
std::optional<GroupeSecret> groupe_secret(std::string_view nom);
/// The plain word rules of `classer_commande` judge this program by its
/// arguments (rm, dd, format…).
bool programme_classe(std::string_view nom);
/// Programs that destroy only the files a walk hands them (unlink, shred,
/// truncate, tee, mv, cp): no option makes them dangerous on their own.
bool detruit_en_marche_seulement(std::string_view nom);
/// Archivers and compressors, dangerous when told to remove what they read.
bool archiveur(std::string_view nom);
/// The text of a word a program receives that the line does not show
/// (what xargs adds).
inline constexpr std::string_view kMotInconnu = "…";
/// One of the listed reading programs (exact, case-sensitive name).
bool programme_de_lecture(std::string_view nom);
/// While one lives, this thread judges the command that a walk runs on
/// each file it finds (find -exec, forfiles /c, xargs, parallel, a loop fed
/// by read): a program that deletes, empties, moves or replaces the files
/// it is given (rm, del, shred, truncate, tee, mv, gzip…) destroys the tree.
struct MarcheArbre {
  MarcheArbre();
  ~MarcheArbre();
  MarcheArbre(const MarcheArbre&) = delete;
  MarcheArbre& operator=(const MarcheArbre&) = delete;
};
/// Some walk hands the command being judged its files (a `MarcheArbre` lives).
bool sous_une_marche();

// ---- The plain word rules' own table ----

/// A long option written whole or as a prefix of at least `minimum`
/// characters (getopt takes a unique prefix).
bool longue_ou_prefixe(std::string_view mot, std::string_view option, std::size_t minimum);
/// A run of short options (-qc, -9k): whether one of `lettres` is in it
/// before a letter of `valeurs`, whose value is the rest of the word.
bool courte_parmi(std::string_view mot, std::string_view lettres, std::string_view valeurs);
/// The options of a program, up to "--".
template <class F>
bool une_option(Mots mots, F test) {
  for (const auto& m : mots) {
    if (m == "--") return false;
    if (m.size() >= 2 && m[0] == '-' && test(m)) return true;
  }
  return false;
}

// Compressors that replace each file they are given by its compressed or
// decompressed form: the letters of their options that take a value (the
// rest of the word), those that keep the file (-k, -c to standard output,
// -t and -l that only read it), and whether they recurse into folders with
// -r. zstd and lz4 keep their input unless told --rm, the last of --rm and
// -k counting (lz4 removes it even when it writes to standard output).
struct Compresseur {
  std::string_view valeurs;
  std::string_view gardent;
  bool recursif;
};
std::optional<Compresseur> compresseur(std::string_view nom);
/// The compressor replaces the files it is given (no option keeps them).
bool compresseur_remplace(std::string_view nom, Mots suite);
/// Programs that delete, empty, overwrite, move or replace the files they
/// are given, one by one: under a walk they destroy the tree.
bool detruit_ses_fichiers(std::string_view nom, Mots suite);

// How a program name is judged; one table look-up per command.
enum class Genre : std::uint8_t {
  Recursif,      // rm, chmod, chown, chgrp
  Windows,       // rd, rmdir, del, erase
  RemoveItem,    // ri, remove-item
  Dd,
  Format,
  Cipher,
  Vssadmin,
  Toujours,      // always dangerous
  Git,
  Find,
  Forfiles,      // runs its /c command on every file it finds
  Rsync,
  Robocopy,
  Fichiers,      // deletes only the files it is given (unlink): dangerous in a walk
  Compresseur,   // replaces the files it is given: in a walk, or when it recurses
  Tar,           // --remove-files
  Zip,           // -m, --move
  SeptZip,       // 7z -sdel
  Enveloppe,     // runs the command that follows its options
  Timeout,       // an envelope with a duration
  Shell,         // sh -c
  Cmd,           // cmd /c
  PowerShell,    // pwsh -command
  Systemctl,     // systemctl poweroff, reboot…
  Wipefs,        // wipefs -a: erases the signatures, as mkfs would
  Sgdisk,        // sgdisk -Z: erases the partition tables
  Wmic,          // wmic shadowcopy delete
  Wbadmin,       // wbadmin delete: backups and their catalog
  Sdelete,       // sdelete -s: overwrites and deletes a tree
  Icacls,        // icacls /t with a change: the rights of a whole tree
  Takeown,       // takeown /r: the owner of a whole tree
};
std::optional<Genre> genre_programme(std::string_view nom);
/// -Recurse as PowerShell takes it: by any prefix, in any case, with a value after ':'.
bool parametre_recurse(std::string_view m);
