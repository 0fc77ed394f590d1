// The program tables of the permission logic: how each program is judged
// by its name, the predicates on its arguments, and the walks that hand
// a program the files they find.
#include "classement/programmes.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "base/texte.hpp"
#include "classement/chemins_sensibles.hpp"
#include "classement/lecture_powershell.hpp"
#include "classement/comparaisons.hpp"

namespace {

template <class Test>
bool un_mot(Mots mots, Test test) {
  return std::any_of(mots.begin(), mots.end(), [&](const std::string& m) { return test(std::string_view(m)); });
}
template <class Test>
std::optional<std::size_t> premier_mot(Mots mots, Test test) {
  for (std::size_t i = 0; i < mots.size(); ++i)
    if (test(std::string_view(mots[i]))) return i;
  return std::nullopt;
}
// Begins with one dash, not two: "-f" or "-", never "--f".
bool option_courte(std::string_view m) { return m.size() >= 1 && m[0] == '-' && !commence(m, "--"); }


// How many walks the command being judged runs under, on this thread.
thread_local unsigned marches = 0;

}  // namespace

bool sous_une_marche() { return marches > 0; }


// A long option written whole or as a prefix of at least `minimum`
// characters (getopt takes a unique prefix; a shorter one is ambiguous and
// the program stops).
bool longue_ou_prefixe(std::string_view mot, std::string_view option, std::size_t minimum) {
  mot = mot.substr(0, mot.find('='));
  return mot.size() >= minimum && mot.size() <= option.size() && option.substr(0, mot.size()) == mot;
}

// A run of short options (-qc, -9k): whether one of `lettres` is in it
// before a letter of `valeurs`, whose value is the rest of the word.
bool courte_parmi(std::string_view mot, std::string_view lettres, std::string_view valeurs) {
  if (mot.size() < 2 || mot[0] != '-' || mot[1] == '-') return false;
  for (char c : mot.substr(1)) {
    if (lettres.find(c) != std::string_view::npos) return true;
    if (valeurs.find(c) != std::string_view::npos) return false;
  }
  return false;
}


namespace {

const std::unordered_map<std::string_view, Compresseur>& compresseurs() {
  static const std::unordered_map<std::string_view, Compresseur> table = {
      {"gzip", {"S", "cktl", true}},         {"gunzip", {"S", "cktl", true}},
      {"pigz", {"bpSIJCAM", "cktl", true}},  {"unpigz", {"bpSIJCAM", "cktl", true}},
      {"bzip2", {"", "ckt", false}},         {"bunzip2", {"", "ckt", false}},
      {"pbzip2", {"bmpS", "ckt", false}},    {"xz", {"FCTMS", "cktl", false}},
      {"unxz", {"FCTMS", "cktl", false}},    {"lzma", {"FCTMS", "cktl", false}},
      {"unlzma", {"FCTMS", "cktl", false}},  {"lzip", {"bBmosS", "cktl", true}},
      {"zstd", {"oDTMB", "ct", true}},       {"unzstd", {"oDTMB", "ct", true}},
      {"zstdmt", {"oDTMB", "ct", true}},     {"lz4", {"B", "", true}},
      {"unlz4", {"B", "", true}},            {"lz4c", {"B", "", true}},
  };
  return table;
}

}  // namespace

std::optional<Compresseur> compresseur(std::string_view nom) {
  if (auto it = compresseurs().find(nom); it != compresseurs().end()) return it->second;
  return std::nullopt;
}

bool compresseur_remplace(std::string_view nom, Mots suite) {
  const auto c = compresseur(nom);
  if (!c) return false;
  auto garde = [&](const std::string& m) {
    if (courte_parmi(m, c->gardent, c->valeurs)) return true;
    // pbzip2 passes over a long option it does not know, whole or not.
    if (nom == "pbzip2") return parmi(m, {"--keep", "--stdout", "--test"});
    return longue_ou_prefixe(m, "--stdout", 4) || longue_ou_prefixe(m, "--to-stdout", 4) ||
           longue_ou_prefixe(m, "--keep", 3) || longue_ou_prefixe(m, "--test", 4) || longue_ou_prefixe(m, "--list", 4);
  };
  const bool lz4 = nom.find("lz4") != std::string_view::npos;
  // lz4 given two names writes the first into the second, which -f lets it
  // overwrite; -m takes every name as an input.
  if (lz4 && marches > 0 &&
      une_option(suite, [&](const std::string& m) { return courte_parmi(m, "f", c->valeurs) || m == "--force"; }) &&
      !une_option(suite, [&](const std::string& m) { return courte_parmi(m, "mr", c->valeurs) || m == "--multiple"; }))
    return true;
  if (commence(nom, "zstd") || nom == "unzstd" || lz4) {
    // Neither takes an abbreviation of an option.
    bool retire = false;
    for (const auto& m : suite) {
      if (m == "--") break;
      if (m == "--rm") retire = true;
      if (m == "--keep" || courte_parmi(m, "k", c->valeurs)) retire = false;
    }
    if (!retire || lz4) return retire;
    return !une_option(suite, [&](const std::string& m) {
      return courte_parmi(m, c->gardent, c->valeurs) || m == "--stdout" || m == "--test";
    });
  }
  return !une_option(suite, garde);
}

// cp is handed the walked file as its destination, and overwrites it,
// unless the destination is a folder named by -t or a last operand that
// is no walked file ({} of find, the words xargs adds).
bool cp_ecrase(Mots suite) {
  if (une_option(suite, [](const std::string& m) {
        return courte_parmi(m, "t", "S") || longue_ou_prefixe(m, "--target-directory", 4);
      }))
    return false;
  if (suite.empty()) return false;
  const std::string& derniere = suite.back();
  return commence(derniere, "-") || derniere.find("{}") != std::string::npos ||
         derniere.find(kMotInconnu) != std::string::npos;
}

// Programs that delete, empty, overwrite, move or replace the files they
// are given, one by one: under a walk they destroy the tree.
bool detruit_ses_fichiers(std::string_view nom, Mots suite) {
  if (parmi(nom, {"rm", "unlink", "del", "erase", "ri", "remove-item", "shred", "sdelete", "sdelete64", "truncate", "mv"}))
    return true;
  if (nom == "tee")
    return !une_option(suite, [](const std::string& m) {
      return courte_parmi(m, "a", "") || longue_ou_prefixe(m, "--append", 4);
    });
  if (nom == "cp") return cp_ecrase(suite);
  if (nom == "dd")
    return std::any_of(suite.begin(), suite.end(), [](const std::string& m) { return commence(minuscules(m), "of="); });
  return compresseur_remplace(nom, suite);
}


MarcheArbre::MarcheArbre() { ++marches; }
MarcheArbre::~MarcheArbre() { --marches; }

bool option_recursive(std::string_view mot) {
  std::string m = minuscules(mot);
  if (m == "--recursive") return true;
  if (m.size() < 2 || m[0] != '-' || m[1] == '-') return false;
  bool lettres = std::all_of(m.begin() + 1, m.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return lettres && m.find('r') != std::string::npos;
}


std::optional<Genre> genre_programme(std::string_view nom) {
  // The compressors in the same table: most names are in none, and were
  // looked up twice.
  static const std::unordered_map<std::string_view, Genre> table = [] {
    std::unordered_map<std::string_view, Genre> t = {
      {"rm", Genre::Recursif},         {"chmod", Genre::Recursif},     {"chown", Genre::Recursif},
      {"chgrp", Genre::Recursif},      {"rd", Genre::Windows},         {"rmdir", Genre::Windows},
      {"del", Genre::Windows},         {"erase", Genre::Windows},      {"ri", Genre::RemoveItem},
      {"remove-item", Genre::RemoveItem}, {"dd", Genre::Dd},           {"format", Genre::Format},
      {"cipher", Genre::Cipher},       {"vssadmin", Genre::Vssadmin},  {"diskpart", Genre::Toujours},
      {"bcdedit", Genre::Toujours},    {"shutdown", Genre::Toujours},  {"poweroff", Genre::Toujours},
      {"reboot", Genre::Toujours},     {"halt", Genre::Toujours},      {"git", Genre::Git},
      {"find", Genre::Find},           {"forfiles", Genre::Forfiles},  {"rsync", Genre::Rsync},
      {"robocopy", Genre::Robocopy},   {"unlink", Genre::Fichiers},    {"env", Genre::Enveloppe},
      {"shred", Genre::Fichiers},      {"truncate", Genre::Fichiers},  {"tee", Genre::Fichiers},
      {"mv", Genre::Fichiers},         {"cp", Genre::Fichiers},        {"tar", Genre::Tar},
      {"zip", Genre::Zip},             {"7z", Genre::SeptZip},         {"7za", Genre::SeptZip},
      {"7zz", Genre::SeptZip},         {"7zr", Genre::SeptZip},
      {"sudo", Genre::Enveloppe},
      {"doas", Genre::Enveloppe},      {"time", Genre::Enveloppe},     {"exec", Genre::Enveloppe},
      {"nice", Genre::Enveloppe},      {"nohup", Genre::Enveloppe},    {"xargs", Genre::Enveloppe},
      {"stdbuf", Genre::Enveloppe},    {"command", Genre::Enveloppe},  {"builtin", Genre::Enveloppe},
      {"timeout", Genre::Timeout},     {"sh", Genre::Shell},           {"bash", Genre::Shell},
      {"dash", Genre::Shell},          {"zsh", Genre::Shell},          {"ksh", Genre::Shell},
      {"cmd", Genre::Cmd},             {"pwsh", Genre::PowerShell},    {"powershell", Genre::PowerShell},
      {"systemctl", Genre::Systemctl}, {"wipefs", Genre::Wipefs},      {"sgdisk", Genre::Sgdisk},
      {"chattr", Genre::Recursif},     {"setfacl", Genre::Recursif},
      // PowerShell's cmdlets that run code the line does not show as a
      // command: a script block, a string, a job, another process.
      {"iex", Genre::Toujours},        {"invoke-expression", Genre::Toujours},
      {"icm", Genre::Toujours},        {"invoke-command", Genre::Toujours},
      {"start-job", Genre::Toujours},  {"sajb", Genre::Toujours},
      {"start-process", Genre::Toujours}, {"saps", Genre::Toujours},
      // PowerShell's own format, wipefs and partition removal.
      {"format-volume", Genre::Toujours}, {"clear-disk", Genre::Toujours},
      {"remove-partition", Genre::Toujours},
      // Windows' own ways to drop the restore points and backups, to
      // overwrite a tree, and to change who owns or may open one.
      {"wmic", Genre::Wmic},           {"wbadmin", Genre::Wbadmin},    {"sdelete", Genre::Sdelete},
      {"sdelete64", Genre::Sdelete},   {"icacls", Genre::Icacls},      {"takeown", Genre::Takeown},
      // They remove whatever WMI objects reach them: a restore point, a
      // user's profile with its folder.
      {"remove-wmiobject", Genre::Toujours}, {"rwmi", Genre::Toujours},
      {"remove-ciminstance", Genre::Toujours}, {"rcim", Genre::Toujours},
      // The files deleted so far, for good.
      {"clear-recyclebin", Genre::Toujours},
      // PowerShell's shutdown and reboot.
      {"stop-computer", Genre::Toujours}, {"restart-computer", Genre::Toujours},
    };
    for (const auto& [nom_compresseur, c] : compresseurs()) t.emplace(nom_compresseur, Genre::Compresseur);
    return t;
  }();
  if (auto it = table.find(nom); it != table.end()) return it->second;
  if (commence(nom, "mkfs")) return Genre::Toujours;  // mkfs, mkfs.ext4, mkfs.vfat…
  return std::nullopt;
}

// -Recurse as PowerShell takes it: by any prefix (-r, -re…), in any case,
// with a value after ':' (-r:$true). rd, rmdir, del and erase are
// Remove-Item's aliases there.
bool parametre_recurse(std::string_view m) {
  const std::size_t tiret = tiret_powershell(m);
  if (tiret == 0) return false;
  const std::string_view nom = m.substr(tiret, m.find(':') == std::string_view::npos ? m.npos : m.find(':') - tiret);
  return !nom.empty() && commence("recurse", nom);
}


bool programme_classe(std::string_view nom) { return genre_programme(nom).has_value(); }

bool detruit_en_marche_seulement(std::string_view nom) {
  const auto genre = genre_programme(nom);
  return genre && *genre == Genre::Fichiers;
}

bool archiveur(std::string_view nom) {
  const auto genre = genre_programme(nom);
  return genre && (*genre == Genre::Compresseur || *genre == Genre::Tar || *genre == Genre::Zip ||
                   *genre == Genre::SeptZip);
}


// Listed names are compared exactly: LS or ls.exe is not ls.
constexpr std::string_view kProgrammesLecture[] = {
    "ls",   "cat",   "head",     "tail",   "grep",     "egrep",   "fgrep", "rg",       "find",     "pwd",
    "wc",   "tree",  "du",       "df",     "file",     "stat",    "which", "whoami",   "date",     "uname",
    "id",   "hostname", "sort",  "uniq",   "cut",      "nl",      "diff",  "basename", "dirname",  "realpath",
    "readlink", "echo", "printf", "true",  "less",     "more",    "env",   "printenv", "ps",       "git",
};


bool programme_de_lecture(std::string_view nom) {
  return std::find(std::begin(kProgrammesLecture), std::end(kProgrammesLecture), nom) != std::end(kProgrammesLecture);
}


std::optional<GroupeSecret> groupe_secret(std::string_view nom) {
  using G = GroupeSecret;
  static const std::unordered_map<std::string_view, GroupeSecret> table = {
      {"env", G::Enveloppe},    {"sudo", G::Enveloppe},  {"doas", G::Enveloppe},     {"time", G::Enveloppe},
      {"exec", G::Enveloppe},   {"nohup", G::Enveloppe}, {"command", G::Enveloppe},  {"cat", G::Lecteur},
      {"bat", G::Lecteur},      {"xxd", G::Lecteur},     {"less", G::Lecteur},       {"more", G::Lecteur},
      {"head", G::Lecteur},     {"tail", G::Lecteur},    {"type", G::Lecteur},       {"grep", G::Lecteur},
      {"egrep", G::Lecteur},    {"fgrep", G::Lecteur},   {"rg", G::Lecteur},         {"gc", G::Lecteur},
      {"get-content", G::Lecteur}, {"base64", G::Lecteur}, {"strings", G::Lecteur},  {"tee", G::Ecrivain},
      {"touch", G::Ecrivain},   {"chmod", G::Ecrivain},  {"chown", G::Ecrivain},     {"shred", G::Ecrivain},
      {"truncate", G::Ecrivain}, {"sed", G::Sed},        {"cp", G::Copieur},         {"scp", G::Copieur},
      {"rsync", G::Copieur},    {"mv", G::Deplaceur},    {"ln", G::Deplaceur},       {"install", G::Copieur},
      {"dd", G::Dd},
  };
  auto it = table.find(nom);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// ---- Argument predicates ----

bool arg_force(Mots a) {
  return un_mot(a, [](std::string_view m) {
    return commence(m, "--force") || (option_courte(m) && m.find('f') != std::string_view::npos);
  });
}
bool arg_hard(Mots a) { return un_mot(a, [](std::string_view m) { return m == "--hard"; }); }
bool arg_delete_find(Mots a) { return un_mot(a, [](std::string_view m) { return m == "-delete"; }); }
bool arg_slash_s(Mots a) { return un_mot(a, [](std::string_view m) { return m == "/s"; }); }
bool arg_recurse(Mots a) { return un_mot(a, [](std::string_view m) { return commence(m, "-rec"); }); }
bool arg_lecteur(Mots a) {
  return un_mot(a, [](std::string_view m) {
    return m.size() == 2 && ((m[0] >= 'a' && m[0] <= 'z') || (m[0] >= 'A' && m[0] <= 'Z')) && m[1] == ':';
  });
}
bool arg_slash_w(Mots a) { return un_mot(a, [](std::string_view m) { return m == "/w" || commence(m, "/w:"); }); }
bool arg_delete(Mots a) { return un_mot(a, [](std::string_view m) { return m == "delete"; }); }
bool arg_shadows(Mots a) { return un_mot(a, [](std::string_view m) { return m == "shadows"; }); }

std::optional<std::size_t> position_slash_c(Mots a) {
  return premier_mot(a, [](std::string_view m) { return parmi(m, {"/c", "/k", "/r"}); });
}
std::optional<std::size_t> position_exec(Mots a) {
  return premier_mot(a, [](std::string_view m) { return m == "-exec" || m == "-execdir"; });
}

bool cible_dd(Mots a) {
  return un_mot(a, [](std::string_view m) {
    std::string b = minuscules(m);
    return commence(b, "of=") && est_chemin_sensible(std::string_view(b).substr(3));
  });
}
bool sed_en_place(Mots a) {
  return un_mot(a, [](std::string_view m) {
    return m == "--in-place" || commence(m, "--in-place=") ||
           (m.size() >= 2 && option_courte(m) && m.find('i', 1) != std::string_view::npos);
  });
}
bool git_branch_modifie(Mots a) {
  return un_mot(a, [](std::string_view m) {
    return m.size() >= 2 && (commence(m, "-d") || commence(m, "-D") || commence(m, "-m") || commence(m, "-M"));
  });
}
bool git_config_lecture(Mots a) {
  return un_mot(a, [](std::string_view m) { return parmi(m, {"-l", "--get", "--list", "--get-all"}); });
}

bool est_affectation(std::string_view mot) {
  auto egal = mot.find('=');
  if (egal == std::string_view::npos || egal == 0) return false;
  std::string_view nom = mot.substr(0, egal);
  for (std::size_t i = 0; i < nom.size();) {
    auto l = lire_caractere(nom, i);
    i += l.longueur;
    if (l.c == '_') continue;
    // Letters and numbers of every script: a name such as é1 is one too.
    if (!lettre_ou_chiffre(l.c)) return false;
  }
  return true;
}
