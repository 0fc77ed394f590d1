// What powershell or pwsh runs, read from its own parameters.
#include "classement/lecture_powershell.hpp"
#include "classement/comparaisons.hpp"

#include <algorithm>
#include <cstdint>

#include "base/texte.hpp"

namespace {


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

// The dash of a PowerShell parameter: '-', or the en dash, em dash or
// horizontal bar it takes alike. The length of the dash, 0 when none.
std::size_t tiret_powershell(std::string_view m) {
  if (commence(m, "-")) return 1;
  for (std::string_view t : {"\u2013", "\u2014", "\u2015"})
    if (commence(m, t)) return t.size();
  return 0;
}

namespace {

// `texte(i)`: the i-th of `n` words. Only the words a reading reaches are
// put in lower case: powershell a b c… reads its first word alone.
template <class Texte>
LancementPowerShell lire(std::size_t n, const Texte& texte, const std::vector<bool>& inconnus) {
  LancementPowerShell l;
  // The positions a reading of the parameters can reach, each visited
  // once: a prefix that names several kinds is read every way.
  std::vector<bool> vu(n + 2, false);
  std::vector<std::size_t> a_voir{0};
  while (!a_voir.empty()) {
    const std::size_t i = a_voir.back();
    a_voir.pop_back();
    if (i >= n || vu[i]) continue;
    vu[i] = true;
    if (i < inconnus.size() && inconnus[i]) {
      l.inconnu = true;  // could be any parameter
      continue;
    }
    const std::string m = minuscules(texte(i));
    const std::size_t tiret = m.empty() ? 0 : m[0] == '/' ? 1 : tiret_powershell(m);
    if (tiret == 0) {
      l.commandes.push_back(i);
      l.scripts.push_back(i);
      continue;
    }
    const std::size_t deux_points = m.find(':');
    const bool attache = deux_points != std::string_view::npos;
    const std::string_view nom = std::string_view(m).substr(tiret, attache ? deux_points - tiret : m.npos);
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
          if (i + 1 < n && texte(i + 1) == "-") l.inconnu = true;
          if (i + 1 < n) l.commandes.push_back(i + 1);
          break;
        case SortePs::encodee:
          l.inconnu = true;  // base64: what it runs is not shown
          break;
        case SortePs::fichier:
          if (i + 1 < n && (texte(i + 1) == "-" || (i + 1 < inconnus.size() && inconnus[i + 1]))) l.inconnu = true;
          if (i + 1 < n) l.scripts.push_back(i + 1);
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

}  // namespace

LancementPowerShell lire_powershell(std::span<const std::string> a, const std::vector<bool>& inconnus) {
  return lire(a.size(), [&](std::size_t i) -> std::string_view { return a[i]; }, inconnus);
}

LancementPowerShell lire_powershell(std::span<const MotShell> a) {
  std::vector<bool> inconnus(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) inconnus[i] = !a[i].litteral();
  return lire(a.size(), [&](std::size_t i) -> std::string_view { return a[i].texte; }, inconnus);
}

bool powershell_lit_son_entree(std::span<const std::string> arguments) {
  const LancementPowerShell l = lire_powershell(arguments);
  return !l.inconnu && l.commandes.empty() && l.scripts.empty();
}
