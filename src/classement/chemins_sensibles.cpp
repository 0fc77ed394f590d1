// The secret-bearing path rules: key folders, key and certificate files,
// credential and .env files, this program's own sign-in tokens.
#include "classement/chemins_sensibles.hpp"

#include <algorithm>

#include "base/texte.hpp"
#include "classement/budget_jugement.hpp"

namespace {

bool commence(std::string_view mot, std::string_view debut) { return mot.substr(0, debut.size()) == debut; }
bool finit(std::string_view mot, std::string_view fin) {
  return mot.size() >= fin.size() && mot.substr(mot.size() - fin.size()) == fin;
}
bool parmi(std::string_view mot, std::initializer_list<std::string_view> liste) {
  return std::find(liste.begin(), liste.end(), mot) != liste.end();
}

}  // namespace

std::string normaliser_separateurs(std::string_view mot) {
  std::string m = minuscules(mot);
  std::replace(m.begin(), m.end(), '\\', '/');
  if (auto p = m.rfind('/'); p != std::string::npos) m.erase(0, p + 1);
  if (finit(m, ".exe")) m.resize(m.size() - 4);
  return m;
}

namespace {

// The rules on one path text, lower-cased with '/' separators.
bool texte_sensible(std::string_view t) {
  // Components split at every '/', empty ones included; only the key
  // folders look at all of them, the other rules at the last two.
  std::string_view nom = t, parent;
  if (auto p = nom.rfind('/'); p != std::string_view::npos) {
    parent = nom.substr(0, p);
    nom.remove_prefix(p + 1);
    if (auto q = parent.rfind('/'); q != std::string_view::npos) parent.remove_prefix(q + 1);
  }
  std::string_view reste = t;
  for (;;) {
    auto p = reste.find('/');
    if (parmi(reste.substr(0, p), {".ssh", ".aws", ".gnupg"})) return true;  // key folders
    if (p == std::string_view::npos) break;
    reste.remove_prefix(p + 1);
  }
  if (parent == ".docker" && nom == "config.json") return true;  // registry login
  if (parent == ".kube" && nom == "config") return true;          // cluster access
  // This program's own sign-in tokens, wherever its configuration folder
  // lives (XDG_CONFIG_HOME, ~/.config, the roaming application data), and
  // that folder itself as a whole.
  if (parent == "nuvexo" && nom == "identifiants.json") return true;
  {
    std::string_view dossier = t, haut;
    while (!dossier.empty() && dossier.back() == '/') dossier.remove_suffix(1);
    if (auto p = dossier.rfind('/'); p != std::string_view::npos) {
      haut = dossier.substr(0, p);
      dossier.remove_prefix(p + 1);
      if (auto q = haut.rfind('/'); q != std::string_view::npos) haut.remove_prefix(q + 1);
    }
    if (dossier == "nuvexo" && parmi(haut, {".config", "roaming", "%appdata%", "$env:appdata", "$appdata",
                                             "${appdata}", "$xdg_config_home", "${xdg_config_home}"}))
      return true;
  }
  if (nom == ".env") return true;
  if (commence(nom, ".env.") && !parmi(nom, {".env.sample", ".env.example", ".env.template"})) return true;
  for (auto suffixe : {".pem", ".key", ".p12", ".pfx"})
    if (finit(nom, suffixe)) return true;
  for (auto debut : {"id_rsa", "id_ed25519", "id_ecdsa"})
    if (commence(nom, debut)) return true;
  return parmi(nom, {".netrc", ".npmrc", ".pypirc", "credentials", ".git-credentials"}) ||
         commence(nom, "credentials.");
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

}  // namespace

bool est_chemin_sensible(std::string_view chemin) {
  depenser(chemin.size());  // each word judged counts against the line's budget
  std::string t = minuscules(chemin);
  std::replace(t.begin(), t.end(), '\\', '/');
  if (texte_sensible(t)) return true;
  // The same text as Windows opens it, and what follows each ':' (git's
  // rev:path, scp's host:path): judged on every platform, since the
  // program cannot tell which one reads the name.
  if (t.find_first_of(": .") != std::string::npos && texte_sensible(nom_win32(t))) return true;
  for (auto p = t.find(':'); p != std::string::npos; p = t.find(':', p + 1))
    if (texte_sensible(std::string_view(t).substr(p + 1))) return true;
  return false;
}
