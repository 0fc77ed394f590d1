// The secret-bearing path rules: key folders, key and certificate files,
// credential and .env files, this program's own sign-in tokens.
#include "classement/chemins_sensibles.hpp"

#include <algorithm>

#include "base/texte.hpp"
#include "classement/budget_jugement.hpp"
#include "classement/comparaisons.hpp"

std::string normaliser_separateurs(std::string_view mot) { return normaliser_separateurs_minuscule(minuscules(mot)); }

std::string normaliser_separateurs_minuscule(std::string m) {
  std::replace(m.begin(), m.end(), '\\', '/');
  if (auto p = m.rfind('/'); p != std::string::npos) m.erase(0, p + 1);
  if (finit(m, ".exe")) m.resize(m.size() - 4);
  return m;
}

namespace {

// The rules on a path's last components: the file's name and its folder,
// and, trailing separators aside, the last folder and the one above it.
bool regles_nom(std::string_view nom, std::string_view parent, std::string_view dossier, std::string_view haut) {
  if (parent == ".docker" && nom == "config.json") return true;  // registry login
  if (parent == ".kube" && nom == "config") return true;          // cluster access
  // This program's own sign-in tokens, wherever its configuration folder
  // lives (XDG_CONFIG_HOME, ~/.config, the roaming application data), and
  // that folder itself as a whole.
  if (parent == "nuvexo" && nom == "identifiants.json") return true;
  if (dossier == "nuvexo" && parmi(haut, {".config", "roaming", "%appdata%", "$env:appdata", "$appdata",
                                           "${appdata}", "$xdg_config_home", "${xdg_config_home}"}))
    return true;
  if (nom == ".env") return true;
  if (commence(nom, ".env.") && !parmi(nom, {".env.sample", ".env.example", ".env.template"})) return true;
  for (auto suffixe : {".pem", ".key", ".p12", ".pfx"})
    if (finit(nom, suffixe)) return true;
  for (auto debut : {"id_rsa", "id_ed25519", "id_ecdsa"})
    if (commence(nom, debut)) return true;
  return parmi(nom, {".netrc", ".npmrc", ".pypirc", "credentials", ".git-credentials"}) ||
         commence(nom, "credentials.");
}

bool dossier_de_cles(std::string_view composant) { return parmi(composant, {".ssh", ".aws", ".gnupg"}); }

// One path text, lower-cased with '/' separators, cut once at its '/' so
// that the rules can be asked of the whole text and of every part of it
// that follows a ':' (git's rev:path, scp's host:path) in constant time
// each: a word of many ':' costs its length, not its length squared.
struct TexteDecoupe {
  std::string_view t;
  std::vector<std::size_t> barres;  // where the '/' are
  // [k]: some whole component after the k-th '/' is a key folder.
  std::vector<char> cle_apres;
  std::size_t fin_dossier = 0;  // the end of the text without its trailing '/'
  std::pair<std::size_t, std::size_t> barres_fin, barres_dossier;  // the last two '/' before each end

  explicit TexteDecoupe(std::string_view texte) : t(texte) {
    for (std::size_t p = t.find('/'); p != std::string_view::npos; p = t.find('/', p + 1)) barres.push_back(p);
    cle_apres.assign(barres.size() + 1, 0);
    for (std::size_t k = barres.size(); k-- > 0;) {
      const std::size_t fin = k + 1 < barres.size() ? barres[k + 1] : t.size();
      cle_apres[k] = cle_apres[k + 1] || dossier_de_cles(t.substr(barres[k] + 1, fin - barres[k] - 1));
    }
    fin_dossier = t.size();
    while (fin_dossier > 0 && t[fin_dossier - 1] == '/') --fin_dossier;
    barres_fin = deux_barres_avant(t.size());
    barres_dossier = deux_barres_avant(fin_dossier);
  }

  // The last two '/' before `fin` (npos when missing).
  std::pair<std::size_t, std::size_t> deux_barres_avant(std::size_t fin) const {
    constexpr auto npos = std::string_view::npos;
    auto it = std::lower_bound(barres.begin(), barres.end(), fin);
    const std::size_t a = it != barres.begin() ? *--it : npos;
    const std::size_t b = a != npos && it != barres.begin() ? *std::prev(it) : npos;
    return {a, b};
  }

  // The component that ends at `fin` within t[debut, …), and the one before
  // it; `barres_avant` are the last two '/' before `fin`.
  std::pair<std::string_view, std::string_view> derniers(std::size_t debut, std::size_t fin,
                                                         std::pair<std::size_t, std::size_t> barres_avant) const {
    constexpr auto npos = std::string_view::npos;
    const auto [a, b] = barres_avant;
    if (a == npos || a < debut) return {t.substr(debut, fin - debut), {}};
    const std::size_t debut_parent = b == npos || b < debut ? debut : b + 1;
    return {t.substr(a + 1, fin - a - 1), t.substr(debut_parent, a - debut_parent)};
  }

  // The rules on t[debut, …) as a path of its own.
  bool sensible_depuis(std::size_t debut) const {
    // Components split at every '/', empty ones included; only the key
    // folders look at all of them, the other rules at the last two.
    const auto premiere = std::lower_bound(barres.begin(), barres.end(), debut);
    const std::size_t fin_premier = premiere == barres.end() ? t.size() : *premiere;
    if (dossier_de_cles(t.substr(debut, fin_premier - debut))) return true;
    if (premiere != barres.end() && cle_apres[static_cast<std::size_t>(premiere - barres.begin())]) return true;
    const auto [nom, parent] = derniers(debut, t.size(), barres_fin);
    const auto [dossier, haut] =
        fin_dossier >= debut ? derniers(debut, fin_dossier, barres_dossier) : std::pair<std::string_view, std::string_view>{};
    return regles_nom(nom, parent, dossier, haut);
  }
};

bool texte_sensible(std::string_view t) { return TexteDecoupe(t).sensible_depuis(0); }

// The text and what follows each of its ':'.
bool texte_ou_suite_sensible(std::string_view t) {
  const TexteDecoupe d(t);
  if (d.sensible_depuis(0)) return true;
  for (auto p = t.find(':'); p != std::string_view::npos; p = t.find(':', p + 1))
    if (d.sensible_depuis(p + 1)) return true;
  return false;
}

// A component whose text is the name itself: no expansion or wildcard a
// shell or cmd could still replace, and not "..".
bool composant_litteral(std::string_view c) {
  static constexpr Octets kRemplacables{"$%`*?[]~{}"};
  return !c.empty() && c != ".." && !contient_parmi(c, kRemplacables);
}

// The name Windows opens for a path: a drive-relative "c:" prefix aside,
// each component cut at its first ':' (".env::$DATA" is the file itself,
// ".env:x" a stream of it) and rid of its trailing dots and blanks (".env "
// and "server.key." open the same files). "." and ".." stay.
std::string nom_win32(std::string_view t) {
  if (t.size() >= 2 && t[1] == ':' && ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z')))
    t.remove_prefix(2);
  std::string r;
  for (std::size_t debut = 0;;) {
    const std::size_t fin = std::min(t.find('/', debut), t.size());
    std::string_view c = t.substr(debut, fin - debut);
    c = c.substr(0, c.find(':'));
    if (c.find_first_not_of('.') != std::string_view::npos)
      while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.remove_suffix(1);
    r += c;
    if (fin == t.size()) break;
    r += '/';
    debut = fin + 1;
  }
  return r;
}

// Repeated separators collapsed, "." components dropped and "x/.." removed
// where x is a literal name: the path the text opens, as far as the text
// alone tells.
std::string forme_normale(std::string_view t) {
  // Most texts are in that form already: found in one scan, and returned.
  auto deja_normale = [&] {
    std::size_t debut = 0;
    for (std::size_t fin = 0; fin <= t.size(); ++fin) {
      if (fin < t.size() && t[fin] != '/') continue;
      const std::string_view c = t.substr(debut, fin - debut);
      if ((c.empty() && fin > 0) || c == "." || c == "..") return false;
      debut = fin + 1;
    }
    return true;
  };
  if (deja_normale()) return std::string(t);
  const bool absolu = !t.empty() && t[0] == '/';
  std::vector<std::string_view> pile;
  for (std::size_t debut = 0; debut <= t.size();) {
    const std::size_t fin = std::min(t.find('/', debut), t.size());
    const std::string_view c = t.substr(debut, fin - debut);
    if (c == ".." && !pile.empty() && composant_litteral(pile.back()))
      pile.pop_back();
    else if (!c.empty() && c != ".")
      pile.push_back(c);
    debut = fin + 1;
  }
  std::string r = absolu ? "/" : "";
  for (std::size_t k = 0; k < pile.size(); ++k) {
    if (k > 0) r += '/';
    r += pile[k];
  }
  return r;
}

// Every rule above names a '.', "id_", "credentials" or "nuvexo" in one
// component, and neither the lexical normal form nor the name Windows
// opens puts together what the text keeps apart. Lower-casing makes ASCII
// of two characters only, U+0130 ('i') and the Kelvin sign ('k'), written
// C4 B0 and E2 84 AA (the reading of UTF-8 takes no longer form); every
// other byte outside ASCII, an invalid one included, stays outside it. A
// text without those names and without the bytes C4 and E2 is no secret's
// path, told without the copies the rules make. Most words of a long line
// are such.
bool hors_des_regles(std::string_view t) {
  bool souligne = false;
  for (const char c : t) {
    if (const auto o = static_cast<unsigned char>(c); o >= 0x80) {
      if (o == 0xC4 || o == 0xE2) return false;
    } else if (c == '.') {
      return false;
    }
    souligne = souligne || c == '_';
  }
  return !souligne && !contient_sans_casse(t, "credentials") && !contient_sans_casse(t, "nuvexo");
}

}  // namespace

bool est_chemin_sensible(std::string_view chemin) {
  depenser(chemin.size());  // each word judged counts against the line's budget
  if (hors_des_regles(chemin)) return false;
  std::string t = minuscules(chemin);
  std::replace(t.begin(), t.end(), '\\', '/');
  // As written, and in its lexical normal form (~/.kube//config,
  // ~/.config/nuvexo/./identifiants.json, a/../.env): the rules that look
  // at a parent folder see the folder the name opens. Each form also as
  // Windows opens it, and what follows each ':' (git's rev:path, scp's
  // host:path): judged on every platform, since the program cannot tell
  // which one reads the name.
  const std::string normale = forme_normale(t);
  const std::string* const formes[] = {&t, &normale};
  for (const std::string* forme : formes) {
    if (texte_ou_suite_sensible(*forme)) return true;
    if (static constexpr Octets kWindows{": ."}; contient_parmi(*forme, kWindows)) {
      const std::string windows = nom_win32(*forme);
      if (texte_sensible(windows) || texte_sensible(forme_normale(windows))) return true;
    }
    if (normale == t) break;
  }
  return false;
}
