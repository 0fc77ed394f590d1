// The command splitter and the classifiers of command lines (declared in
// modes.hpp): is a line dangerous, is it read-only.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "outils/modes.hpp"
#include "base/texte.hpp"
#include "outils/classement_git.hpp"
#include "outils/classement_shell.hpp"
#include "outils/lecture_cmd.hpp"
#include "platform/platform.hpp"

namespace {

bool commence(std::string_view mot, std::string_view debut) { return mot.substr(0, debut.size()) == debut; }
bool parmi(std::string_view mot, std::initializer_list<std::string_view> liste) {
  return std::find(liste.begin(), liste.end(), mot) != liste.end();
}

}  // namespace

std::vector<std::vector<std::string>> decouper_ligne_commande(std::string_view s) {
  std::vector<std::vector<std::string>> segments;
  std::vector<std::string> segment;
  std::optional<std::string> mot;  // absent until a character or a quote starts it
  auto finir_mot = [&] {
    if (mot) segment.push_back(std::move(*mot));
    mot.reset();
  };
  auto mot_courant = [&]() -> std::string& {
    if (!mot) mot.emplace();
    return *mot;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\'') {
      std::string& m = mot_courant();  // '' is an empty word, not nothing
      std::size_t fin = std::min(s.find('\'', i + 1), s.size());  // unclosed: to the end
      m.append(s.substr(i + 1, fin - i - 1));
      i = fin + 1;
      continue;
    }
    if (c == '"') {
      std::string& m = mot_courant();
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) ++i;
        m += s[i];
      }
      ++i;  // the closing quote, or past the end
      continue;
    }
    if (c == '\\') {
      std::string& m = mot_courant();
      // Only these escapes are undone, so C:\Users\x keeps its backslashes.
      if (i + 1 < s.size() && std::string_view(" \"'&;|").find(s[i + 1]) != std::string_view::npos) ++i;
      m += s[i++];
      continue;
    }
    if (c == '\n' || c == '&' || c == ';' || c == '|') {
      finir_mot();
      ++i;
      if (segment.empty()) continue;  // "a && b", "ls; ; pwd"
      if (c == '&' && !segment.back().empty() && segment.back().back() == '>') continue;  // 2>&1
      segments.push_back(std::move(segment));
      segment = {};
      segment.reserve(8);  // one allocation for most commands instead of four
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        finir_mot();
        ++i;
        continue;
      }
      // A run of plain ASCII characters is appended at once.
      std::size_t fin = i + 1;
      while (fin < s.size() && static_cast<unsigned char>(s[fin]) < 0x80 && s[fin] > ' ' &&
             std::string_view("\"'\\&;|").find(s[fin]) == std::string_view::npos)
        ++fin;
      mot_courant().append(s.substr(i, fin - i));
      i = fin;
      continue;
    }
    auto l = lire_caractere(s, i);
    if (est_espace_unicode(l.c))
      finir_mot();
    else
      mot_courant().append(s.substr(i, l.longueur));
    i += l.longueur;
  }
  finir_mot();
  if (!segment.empty()) segments.push_back(std::move(segment));
  return segments;
}

bool commande_dangereuse(std::string_view ligne, unsigned profondeur) {
  // The plain word rules (also those of cmd /c), then the line as /bin/sh
  // reads it: a verdict of either is enough.
  for (const auto& segment : decouper_ligne_commande(ligne))
    if (classer_commande(segment, profondeur)) return true;
  // Where the line runs through cmd /C, also as cmd reads it.
  if (plateforme::shell_cmd() && dangereuse_cmd(ligne, profondeur)) return true;
  return dangereuse_shell(ligne, profondeur);
}

bool classer_suite_commande(Mots arguments, std::size_t marqueur, unsigned profondeur) {
  if (marqueur + 2 == arguments.size()) return commande_dangereuse(arguments[marqueur + 1], profondeur + 1);
  return classer_commande(arguments.subspan(marqueur + 1), profondeur + 1);
}

namespace {

// How many walks the command being judged runs under, on this thread.
thread_local unsigned marches = 0;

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

// The options of a program, up to "--".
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
std::optional<Compresseur> compresseur(std::string_view nom) {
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
  if (auto it = table.find(nom); it != table.end()) return it->second;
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
  if (parmi(nom, {"rm", "unlink", "del", "erase", "ri", "remove-item", "shred", "truncate", "mv"})) return true;
  if (nom == "tee")
    return !une_option(suite, [](const std::string& m) {
      return courte_parmi(m, "a", "") || longue_ou_prefixe(m, "--append", 4);
    });
  if (nom == "cp") return cp_ecrase(suite);
  if (nom == "dd")
    return std::any_of(suite.begin(), suite.end(), [](const std::string& m) { return commence(minuscules(m), "of="); });
  return compresseur_remplace(nom, suite);
}

}  // namespace

MarcheArbre::MarcheArbre() { ++marches; }
MarcheArbre::~MarcheArbre() { --marches; }

bool option_recursive(std::string_view mot) {
  std::string m = minuscules(mot);
  if (m == "--recursive") return true;
  if (m.size() < 2 || m[0] != '-' || m[1] == '-') return false;
  bool lettres = std::all_of(m.begin() + 1, m.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return lettres && m.find('r') != std::string::npos;
}

namespace {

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
};

std::optional<Genre> genre_programme(std::string_view nom) {
  static const std::unordered_map<std::string_view, Genre> table = {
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
  };
  if (auto it = table.find(nom); it != table.end()) return it->second;
  if (commence(nom, "mkfs")) return Genre::Toujours;  // mkfs, mkfs.ext4, mkfs.vfat…
  if (compresseur(nom)) return Genre::Compresseur;
  return std::nullopt;
}

// The dash of a PowerShell parameter: '-', or the en dash, em dash or
// horizontal bar it takes alike. The length of the dash, 0 when none.
std::size_t tiret_powershell(std::string_view m) {
  if (commence(m, "-")) return 1;
  for (std::string_view t : {"\u2013", "\u2014", "\u2015"})
    if (commence(m, t)) return t.size();
  return 0;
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

enum class SortePs : std::uint8_t { commande, encodee, fichier, valeur, interrupteur };
struct ParametrePs {
  std::string_view nom;
  SortePs sorte;
  bool alias = false;  // matched whole only
};
// The parameters of powershell and pwsh, with the short names each
// documents; "i" is -InputFormat to one and -Interactive to the other.
constexpr ParametrePs kParametresPs[] = {
    {"command", SortePs::commande},           {"c", SortePs::commande, true},
    {"commandwithargs", SortePs::commande},   {"cwa", SortePs::commande, true},
    {"encodedcommand", SortePs::encodee},     {"e", SortePs::encodee, true},
    {"ec", SortePs::encodee, true},           {"encodedarguments", SortePs::encodee},
    {"ea", SortePs::encodee, true},           {"file", SortePs::fichier},
    {"f", SortePs::fichier, true},            {"version", SortePs::valeur},
    {"v", SortePs::valeur, true},             {"inputformat", SortePs::valeur},
    {"inp", SortePs::valeur, true},           {"if", SortePs::valeur, true},
    {"i", SortePs::valeur, true},             {"outputformat", SortePs::valeur},
    {"o", SortePs::valeur, true},             {"of", SortePs::valeur, true},
    {"windowstyle", SortePs::valeur},         {"w", SortePs::valeur, true},
    {"configurationname", SortePs::valeur},   {"config", SortePs::valeur, true},
    {"configurationfile", SortePs::valeur},   {"custompipename", SortePs::valeur},
    {"settingsfile", SortePs::valeur},        {"settings", SortePs::valeur, true},
    {"workingdirectory", SortePs::valeur},    {"wd", SortePs::valeur, true},
    {"psconsolefile", SortePs::valeur},       {"executionpolicy", SortePs::valeur},
    {"ex", SortePs::valeur, true},            {"ep", SortePs::valeur, true},
    {"noprofile", SortePs::interrupteur},     {"nop", SortePs::interrupteur, true},
    {"nologo", SortePs::interrupteur},        {"nol", SortePs::interrupteur, true},
    {"noexit", SortePs::interrupteur},        {"noe", SortePs::interrupteur, true},
    {"noninteractive", SortePs::interrupteur}, {"noni", SortePs::interrupteur, true},
    {"interactive", SortePs::interrupteur},   {"i", SortePs::interrupteur, true},
    {"login", SortePs::interrupteur},         {"l", SortePs::interrupteur, true},
    {"sta", SortePs::interrupteur},           {"mta", SortePs::interrupteur},
    {"sshservermode", SortePs::interrupteur}, {"sshs", SortePs::interrupteur, true},
    {"servermode", SortePs::interrupteur},    {"namedpipeservermode", SortePs::interrupteur},
    {"socketservermode", SortePs::interrupteur}, {"noprofileloadtime", SortePs::interrupteur},
    {"help", SortePs::interrupteur},          {"?", SortePs::interrupteur, true},
};

}  // namespace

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

LancementPowerShell lire_powershell(std::span<const std::string> a, const std::vector<bool>& inconnus) {
  LancementPowerShell l;
  // The positions a reading of the parameters can reach, each visited
  // once: a prefix that names several kinds is read every way.
  std::vector<bool> vu(a.size() + 2, false);
  std::vector<std::size_t> a_voir{0};
  while (!a_voir.empty()) {
    const std::size_t i = a_voir.back();
    a_voir.pop_back();
    if (i >= a.size() || vu[i]) continue;
    vu[i] = true;
    if (i < inconnus.size() && inconnus[i]) {
      l.inconnu = true;  // could be any parameter
      continue;
    }
    const std::string_view m = a[i];
    const std::size_t tiret = m.empty() ? 0 : m[0] == '/' ? 1 : tiret_powershell(m);
    if (tiret == 0) {
      l.commandes.push_back(i);
      l.scripts.push_back(i);
      continue;
    }
    const std::size_t deux_points = m.find(':');
    const bool attache = deux_points != std::string_view::npos;
    const std::string_view nom = m.substr(tiret, attache ? deux_points - tiret : m.npos);
    if (nom.empty()) {
      l.inconnu = true;  // "-": commands read from standard input
      continue;
    }
    bool entier = false;
    for (const auto& p : kParametresPs) entier = entier || p.nom == nom;
    bool connu = false;
    for (const auto& p : kParametresPs) {
      if (entier ? p.nom != nom : (p.alias || !commence(p.nom, nom))) continue;
      connu = true;
      switch (p.sorte) {
        case SortePs::commande:
          if (i + 1 < a.size() && a[i + 1] == "-") l.inconnu = true;
          if (i + 1 < a.size()) l.commandes.push_back(i + 1);
          break;
        case SortePs::encodee:
          l.inconnu = true;  // base64: what it runs is not shown
          break;
        case SortePs::fichier:
          if (i + 1 < a.size() && (a[i + 1] == "-" || (i + 1 < inconnus.size() && inconnus[i + 1]))) l.inconnu = true;
          if (i + 1 < a.size()) l.scripts.push_back(i + 1);
          break;
        case SortePs::valeur:
          a_voir.push_back(attache ? i + 1 : i + 2);
          break;
        case SortePs::interrupteur:
          a_voir.push_back(i + 1);
          break;
      }
    }
    // Another word: powershell takes it for the start of its command.
    if (!connu) l.commandes.push_back(i);
  }
  for (auto* v : {&l.commandes, &l.scripts}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  return l;
}

bool classer_commande(Mots mots, unsigned profondeur) {
  if (mots.empty()) return false;
  // Past this depth the command was not looked at: it cannot be called
  // harmless (five wrappers in a row must not hide an rm -rf).
  if (profondeur >= kProfondeurMax) return true;
  const std::string nom = normaliser_separateurs(mots[0]);
  const auto genre = genre_programme(nom);
  if (!genre) return false;
  const Mots suite = mots.subspan(1);  // as split, for nested classifications
  // Run on every file a walk finds, a deletion of its operands deletes
  // what the walk reaches, as find -delete does.
  if (marches > 0 && detruit_ses_fichiers(nom, suite)) return true;
  std::vector<std::string> arguments;
  arguments.reserve(suite.size());
  for (const auto& m : suite) arguments.push_back(minuscules(m));
  const Mots a = arguments;
  auto un = [&](auto test) { return std::any_of(arguments.begin(), arguments.end(), test); };
  auto marqueur = [&](std::initializer_list<std::string_view> marques) -> bool {
    auto i = std::find_if(arguments.begin(), arguments.end(), [&](const std::string& m) { return parmi(m, marques); });
    return i != arguments.end() && classer_suite_commande(suite, i - arguments.begin(), profondeur);
  };

  switch (*genre) {
    case Genre::Recursif:
      return un(option_recursive);
    case Genre::Windows:
      return arg_slash_s(a) || arg_recurse(a) || un(parametre_recurse);
    case Genre::RemoveItem: {
      auto forcer = [](const std::string& m) { return parmi(m, {"-f", "-fo", "-for", "-forc", "-force"}); };
      return arg_recurse(a) || un(parametre_recurse) ||
             (un([](const std::string& m) { return m == "-r"; }) && un(forcer));
    }
    case Genre::Dd:
      return !arguments.empty() && est_affectation(arguments[0]);
    case Genre::Format:
      return arg_lecteur(a);
    case Genre::Cipher:
      return arg_slash_w(a);
    case Genre::Vssadmin:
      return arg_delete(a) && arg_shadows(a);
    case Genre::Toujours:
      return true;
    case Genre::Git: {
      auto sous = std::find_if(arguments.begin(), arguments.end(), [](const std::string& m) { return !commence(m, "-"); });
      if (sous == arguments.end()) return false;
      if ((*sous == "push" && arg_force(a)) || (*sous == "reset" && arg_hard(a))) return true;
      // The words after the subcommand with their case (-D is not -d).
      std::vector<MotShell> apres;
      for (const auto& m : suite.subspan(sous - arguments.begin() + 1)) apres.push_back(MotShell{.texte = m});
      return git_destructeur(*sous, apres);
    }
    case Genre::Find: {
      if (arg_delete_find(a)) return true;
      auto exec = position_exec(a);
      if (!exec) return false;
      std::size_t fin = *exec + 1;
      while (fin < suite.size() && suite[fin] != ";" && suite[fin] != "+") ++fin;
      MarcheArbre marche;
      return classer_commande(suite.subspan(*exec + 1, fin - *exec - 1), profondeur + 1);
    }
    case Genre::Forfiles:
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!commence(arguments[i], "/c")) continue;
        const std::string commande = arguments[i].size() > 2 ? suite[i].substr(2)
                                     : i + 1 < suite.size()  ? suite[i + 1]
                                                             : std::string();
        // forfiles turns 0xHH into any character before it runs the
        // command, as cmd's reading also finds: not followed.
        if (minuscules(commande).find("0x") != std::string::npos) return true;
        MarcheArbre marche;
        return commande_dangereuse(commande, profondeur + 1);
      }
      return false;  // its own command echoes the names
    case Genre::Rsync:
      // Deletions in the destination, or of the sources once copied (rsync
      // takes no abbreviation of them).
      return un([](const std::string& m) {
        return parmi(m, {"--delete", "--del", "--delete-before", "--delete-during", "--delete-delay",
                         "--delete-after", "--delete-excluded", "--delete-missing-args", "--remove-source-files",
                         "--remove-sent-files"});
      });
    case Genre::Robocopy:
      // /mir and /purge delete what the source lacks; /mov and /move the
      // sources once copied.
      return un([](const std::string& m) { return parmi(m, {"/mir", "/purge", "/mov", "/move"}); });
    case Genre::Fichiers:
      return false;
    case Genre::Compresseur:
      // Every file below the folders it is given.
      return compresseur(nom)->recursif && compresseur_remplace(nom, suite) &&
             une_option(suite, [&](const std::string& m) {
               return courte_parmi(m, "r", compresseur(nom)->valeurs) || longue_ou_prefixe(m, "--recursive", 4);
             });
    case Genre::Tar:
      // Abbreviations shorter than --rem are ambiguous to tar.
      return un([](const std::string& m) { return longue_ou_prefixe(m, "--remove-files", 5); });
    case Genre::Zip:
      // -m in any run of letters (zip -m is not -M); --mo is ambiguous to zip.
      return une_option(suite, [](const std::string& m) {
        return (m[1] != '-' && m.find('m') != std::string::npos) || longue_ou_prefixe(m, "--move", 5);
      });
    case Genre::SeptZip:
      // Switches anywhere, in any case.
      return un([](const std::string& m) { return commence(m, "-sdel"); });
    case Genre::Enveloppe:
    case Genre::Timeout: {
      // xargs runs its command on every name its input lists.
      std::optional<MarcheArbre> marche;
      if (nom == "xargs") marche.emplace();
      std::size_t i = 0;
      while (i < arguments.size() && !arguments[i].empty() &&
             (commence(arguments[i], "-") || arguments[i].find('=') != std::string::npos))
        ++i;
      if (*genre == Genre::Timeout && i < arguments.size() &&
          std::all_of(arguments[i].begin(), arguments[i].end(),
                      [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == 's'; }))
        ++i;  // the duration (30, 1.5, 10s); an empty word too
      return classer_commande(suite.subspan(i), profondeur + 1);
    }
    case Genre::Shell:
      return marqueur({"-c"});
    case Genre::Cmd: {
      auto i = position_slash_c(a);
      // Then as cmd reads it: /c glued to other switches or to the
      // command, carets, call, start…
      return (i && classer_suite_commande(suite, *i, profondeur)) || dangereuse_apres_cmd(suite, profondeur);
    }
    case Genre::PowerShell: {
      const LancementPowerShell l = lire_powershell(a);
      if (l.inconnu) return true;
      for (const std::size_t debut : l.commandes) {
        // Its words joined by blanks make the script it runs.
        if (debut + 1 == suite.size()) {
          if (commande_dangereuse(suite[debut], profondeur + 1)) return true;
          continue;
        }
        std::string texte;
        for (const auto& m : suite.subspan(debut)) texte += (texte.empty() ? "" : " ") + m;
        if (classer_commande(suite.subspan(debut), profondeur + 1) || commande_dangereuse(texte, profondeur + 1))
          return true;
      }
      return false;
    }
    case Genre::Systemctl: {
      // Its getopt permutes: the verb is the first word that is neither an
      // option nor the value of one (systemctl -i reboot, reboot --force).
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& m = arguments[i];
        if (m == "--") {
          return i + 1 < arguments.size() &&
                 parmi(arguments[i + 1], {"poweroff", "reboot", "halt", "kexec", "soft-reboot"});
        }
        if (commence(m, "--")) {
          if (m.find('=') == std::string::npos &&
              parmi(m, {"--type", "--property", "--host", "--machine", "--signal", "--kill-whom", "--kill-value",
                        "--lines", "--output", "--root", "--image", "--state", "--job-mode", "--what", "--when",
                        "--boot-loader-menu", "--boot-loader-entry", "--reboot-argument", "--message",
                        "--preset-mode", "--timestamp", "--check-inhibitors", "--drop-in", "--image-policy",
                        "--legend", "--marked"}))
            ++i;
          continue;
        }
        if (commence(m, "-") && m.size() > 1) {
          // -t service, -n5: a letter taking a value ends the word.
          const auto p = m.find_first_of("tphmsno", 1);
          if (p != std::string::npos && p + 1 == m.size()) ++i;
          continue;
        }
        return parmi(m, {"poweroff", "reboot", "halt", "kexec", "soft-reboot"});
      }
      return false;
    }
    case Genre::Wipefs:
      // -a and -o erase; -O and -t take a value; --a, --of… abbreviate.
      // Read with their case (-O lists columns).
      return std::any_of(suite.begin(), suite.end(), [](const std::string& m) {
        if (commence(m, "--")) {
          const std::string_view nom = std::string_view(m).substr(0, m.find('='));
          return (nom.size() >= 3 && commence("--all", nom)) || (nom.size() >= 4 && commence("--offset", nom));
        }
        if (m.size() < 2 || m[0] != '-') return false;
        for (char c : std::string_view(m).substr(1)) {
          if (c == 'a' || c == 'o') return true;
          if (c == 'O' || c == 't') return false;
        }
        return false;
      });
    case Genre::Sgdisk:
      // -Z zaps both tables, -z the GPT, -o writes an empty one.
      return std::any_of(suite.begin(), suite.end(), [](const std::string& m) {
        const std::string_view nom = std::string_view(m).substr(0, m.find('='));
        return parmi(nom, {"--zap-all", "--zap", "--clear", "-zap-all", "-zap", "-clear"}) ||
               (m.size() >= 2 && m[0] == '-' && (m[1] == 'Z' || m[1] == 'z' || m[1] == 'o'));
      });
  }
  return false;
}

namespace {

// Listed names are compared exactly: LS or ls.exe is not ls.
constexpr std::string_view kProgrammesLecture[] = {
    "ls",   "cat",   "head",     "tail",   "grep",     "egrep",   "fgrep", "rg",       "find",     "pwd",
    "wc",   "tree",  "du",       "df",     "file",     "stat",    "which", "whoami",   "date",     "uname",
    "id",   "hostname", "sort",  "uniq",   "cut",      "nl",      "diff",  "basename", "dirname",  "realpath",
    "readlink", "echo", "printf", "true",  "less",     "more",    "env",   "printenv", "ps",       "git",
};

}  // namespace

bool programme_de_lecture(std::string_view nom) {
  return std::find(std::begin(kProgrammesLecture), std::end(kProgrammesLecture), nom) != std::end(kProgrammesLecture);
}

namespace {

std::vector<std::string_view> mots_espaces(std::string_view s) {
  std::vector<std::string_view> mots;
  std::size_t debut = 0, i = 0;
  while (i < s.size()) {
    const char c = s[i];
    std::size_t longueur = 1;
    bool espace;
    if (static_cast<unsigned char>(c) < 0x80) {
      espace = c == ' ' || (c >= '\t' && c <= '\r');
    } else {
      auto l = lire_caractere(s, i);
      longueur = l.longueur;
      espace = est_espace_unicode(l.c);
    }
    if (espace) {
      if (i > debut) mots.push_back(s.substr(debut, i - debut));
      debut = i + longueur;
    }
    i += longueur;
  }
  if (i > debut) mots.push_back(s.substr(debut, i - debut));
  return mots;
}

// `profondeur`: how many env the piece runs under. Past the bound the
// piece is not looked through (env env env … ls must not exhaust the
// stack), and not called read-only, as the danger rules then ask.
bool morceau_lecture(std::span<const std::string_view> mots, unsigned profondeur = 0) {
  if (profondeur >= kProfondeurMax) return false;
  std::string_view programme = mots[0];
  if (auto p = programme.rfind('/'); p != std::string_view::npos) programme.remove_prefix(p + 1);
  if (!programme_de_lecture(programme)) return false;
  auto arguments = mots.subspan(1);
  auto un = [&](auto test) { return std::any_of(arguments.begin(), arguments.end(), test); };
  auto affectation = [](std::string_view m) { return !commence(m, "-") && m.find('=') != std::string_view::npos; };

  if (programme == "git") {
    auto sous = std::find_if(arguments.begin(), arguments.end(), [](std::string_view m) { return !commence(m, "-"); });
    if (sous == arguments.end()) return false;
    std::vector<std::string> copie(arguments.begin(), arguments.end());
    if (*sous == "branch") return !git_branch_modifie(copie);
    if (*sous == "config") return git_config_lecture(copie);
    return parmi(*sous, {"log", "diff", "show", "blame", "status", "remote", "ls-tree", "ls-files", "describe",
                         "shortlog", "rev-parse"});
  }
  if (programme == "find")
    return !un([](std::string_view m) {
      return parmi(m, {"-exec", "-execdir", "-ok", "-okdir", "-delete"}) || commence(m, "-fprint");
    });
  if (programme == "sort") return !un([](std::string_view m) { return m == "-o" || commence(m, "--output"); });
  if (programme == "env") {
    // env runs the program that follows its options and assignments: the
    // piece reads only when that program does (env rm -rf / does not).
    std::size_t i = 0;
    while (i < arguments.size() && (commence(arguments[i], "-") || arguments[i].find('=') != std::string_view::npos))
      ++i;
    if (i < arguments.size()) return morceau_lecture(arguments.subspan(i), profondeur + 1);
    return !un(affectation);
  }
  if (programme == "printenv") return !un(affectation);
  return true;
}

}  // namespace

bool commande_lecture_seule(std::string_view ligne) {
  // A blank line has no piece to examine, so it is not read-only (below).
  if (ligne.find_first_of("<>`\n") != std::string_view::npos) return false;
  if (ligne.find("$(") != std::string_view::npos || ligne.find("${") != std::string_view::npos) return false;
  std::size_t examines = 0;
  std::size_t debut = 0;
  while (debut <= ligne.size()) {
    std::size_t fin = ligne.find_first_of("&;|", debut);
    if (fin == std::string_view::npos) fin = ligne.size();
    auto mots = mots_espaces(ligne.substr(debut, fin - debut));
    if (!mots.empty()) {
      ++examines;
      if (!morceau_lecture(mots)) return false;
    }
    debut = fin + 1;
  }
  // Then the line as the shell reads it: options and variables that make a
  // reader run a program, wrappers' own options.
  return examines > 0 && lecture_seule_shell(ligne) && (!plateforme::shell_cmd() || lecture_seule_cmd(ligne));
}
