#include "outils/modes.hpp"


#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include "outils/classement_shell.hpp"
#include "outils/lecture_cmd.hpp"
#include "platform/platform.hpp"
#include "outils/evaluation.hpp"
#include "base/texte.hpp"

namespace {

bool commence(std::string_view mot, std::string_view debut) { return mot.substr(0, debut.size()) == debut; }
bool finit(std::string_view mot, std::string_view fin) {
  return mot.size() >= fin.size() && mot.substr(mot.size() - fin.size()) == fin;
}
bool parmi(std::string_view mot, std::initializer_list<std::string_view> liste) {
  return std::find(liste.begin(), liste.end(), mot) != liste.end();
}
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

}  // namespace

// ---- Permission modes ----

namespace {

struct FicheMode {
  std::string_view nom;
  std::string_view description;  // without accents, as in the command-line help
  Rvb couleur;
};
const FicheMode& fiche(ModePermission mode) {
  static const FicheMode fiches[] = {
      {"manuel", "confirmer les modifications et les commandes", {190, 190, 190}},
      {"accepter_modifications", "modifications automatiques, commandes confirmees", {175, 135, 255}},
      {"plan", "lecture seule : l'agent propose un plan", {70, 190, 180}},
      {"auto", "tout automatique, sauf commandes dangereuses", {235, 200, 70}},
  };
  return fiches[static_cast<std::size_t>(mode) % std::size(fiches)];
}

}  // namespace

std::string_view nom_mode(ModePermission mode) { return fiche(mode).nom; }
std::string_view description_mode(ModePermission mode) { return fiche(mode).description; }

std::optional<ModePermission> mode_depuis_texte(std::string_view texte) {
  // Full lower-casing differs from the simple mapping of `minuscules` in
  // one unconditional case only: U+0130 becomes "i" and a combining dot.
  std::string prepare;
  for (std::size_t i = 0; i < texte.size();) {
    auto [c, n] = lire_caractere(texte, i);
    if (c == U'\u0130')
      prepare += "i\u0307";
    else
      prepare.append(texte.substr(i, n));
    i += n;
  }
  std::string t = minuscules(rogner(prepare));
  std::replace(t.begin(), t.end(), '-', '_');
  if (parmi(t, {"manuel", "manual"})) return ModePermission::manuel;
  if (parmi(t, {"accepter_modifications", "accepter", "accept", "modifications"}))
    return ModePermission::accepter_modifications;
  if (t == "plan") return ModePermission::plan;
  if (t == "auto") return ModePermission::auto_;
  return std::nullopt;
}

Resultat<ModePermission> lire_option_mode(const std::optional<std::string>& option) {
  if (!option) return ModePermission::manuel;
  if (auto mode = mode_depuis_texte(*option)) return *mode;
  return echec("mode inconnu : " + *option + " (manuel, accepter_modifications, plan, auto)");
}

std::string decrire_modes() {
  std::string texte;
  for (auto mode : kModes) {
    if (!texte.empty()) texte += '\n';
    std::string nom(nom_mode(mode));
    nom.resize(std::max<std::size_t>(nom.size(), 24), ' ');
    texte += "  " + nom + " " + std::string(fiche(mode).description);
  }
  return texte;
}

Rvb rvb_mode(ModePermission mode) { return fiche(mode).couleur; }
std::string couleur_mode(ModePermission mode) { return couleur_avant_plan(rvb_mode(mode)); }

std::string styliser(bool couleurs, std::string_view style, std::string_view texte) {
  if (!couleurs) return std::string(texte);
  return std::string(style) + std::string(texte) + "\x1b[0m";
}

DecisionMode decider_selon_mode(ModePermission mode, const EvaluationAppel& e, bool init_en_cours) {
  const bool risque = e.hors_dossier || e.dangereux;
  const DecisionMode executer{Verdict::executer, {}};
  const DecisionMode demander{Verdict::demander, {}};
  const DecisionMode selon_risque = risque ? demander : executer;
  switch (e.categorie) {
    case CategorieAppel::autre:
      if (mode == ModePermission::plan && e.sensible)
        return {Verdict::refuser, "mode plan : lecture d'un fichier sensible refusée"};
      return selon_risque;
    case CategorieAppel::fichier:
      switch (mode) {
        case ModePermission::manuel:
          return demander;
        case ModePermission::plan:
          return {Verdict::refuser, "mode plan : aucune modification n'est permise, propose un plan"};
        case ModePermission::accepter_modifications:
        case ModePermission::auto_:
          // The instructions file written by /init is always shown first.
          return init_en_cours ? demander : selon_risque;
      }
      break;
    case CategorieAppel::commande:
      switch (mode) {
        case ModePermission::manuel:
        case ModePermission::accepter_modifications:
          return demander;
        case ModePermission::plan:
          if (e.lecture_seule && !e.dangereux) return demander;
          return {Verdict::refuser, "mode plan : seules les commandes de lecture sont permises"};
        case ModePermission::auto_:
          return selon_risque;
      }
      break;
  }
  return demander;  // a value outside the enumerations: ask rather than run
}

// ---- Secret-bearing paths and programs ----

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

bool chemin_sensible(std::string_view ligne) {
  if (ligne.find(".ssh") == std::string_view::npos && ligne.find(".gnupg") == std::string_view::npos) return false;
  return ligne.find('>') != std::string_view::npos || motif_present(regex_commandes_ssh(), ligne);
}

namespace {

// The destination of a copy, move or install: after "-t", after
// "--target-directory=", else the last operand.
std::optional<std::string_view> destination(const std::vector<std::string_view>& arguments,
                                            const std::vector<std::string_view>& operandes) {
  for (std::size_t i = 0; i < arguments.size(); ++i)
    if (arguments[i] == "-t") {
      if (i + 1 < arguments.size()) return arguments[i + 1];
      break;
    }
  for (auto a : arguments)
    if (commence(a, "--target-directory=")) return a.substr(19);
  if (!operandes.empty()) return operandes.back();
  return std::nullopt;
}

}  // namespace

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
      {"rsync", G::Copieur},    {"mv", G::Deplaceur},    {"ln", G::Deplaceur},       {"install", G::Deplaceur},
      {"dd", G::Dd},
  };
  auto it = table.find(nom);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

namespace {

bool redirection_sensible(const std::vector<std::string>& w, std::size_t programme) {
  for (std::size_t j = programme; j < w.size(); ++j) {
    std::string_view m = w[j];
    std::size_t k = 0;
    while (k < m.size() && ((m[k] >= '0' && m[k] <= '9') || m[k] == '&')) ++k;
    if (k < m.size() && m[k] == '>') {  // >f, 2>f, &>f, >>f, >|f, or the next word
      while (k < m.size() && (m[k] == '>' || m[k] == '|')) ++k;
      if (k < m.size()) {
        if (est_chemin_sensible(m.substr(k))) return true;
      } else if (j + 1 < w.size() && est_chemin_sensible(w[j + 1])) {
        return true;
      }
    }
    if (commence(m, "<")) {
      if (m.size() > 1) {
        if (est_chemin_sensible(m.substr(1))) return true;
      } else if (j + 1 < w.size() && est_chemin_sensible(w[j + 1])) {
        return true;
      }
    }
  }
  return false;
}

bool segment_touche_secrets(const std::vector<std::string>& w) {
  // Wrappers and their options are looked through; an assignment counts as
  // the program word unless a wrapper came before it.
  std::size_t i = 0;
  std::optional<GroupeSecret> groupe;
  for (;;) {
    if (i >= w.size()) return false;
    groupe = w[i].empty() ? std::nullopt : groupe_secret(normaliser_separateurs(w[i]));
    if (groupe != GroupeSecret::Enveloppe) break;
    ++i;
    while (i < w.size() && (commence(w[i], "-") || w[i].find('=') != std::string::npos)) ++i;
  }
  if (redirection_sensible(w, i)) return true;
  if (!groupe) return false;

  std::vector<std::string> arguments;
  std::vector<std::string_view> operandes;
  for (std::size_t j = i + 1; j < w.size(); ++j)
    if (!commence(w[j], ">") && !commence(w[j], "2>")) arguments.push_back(w[j]);
  for (const auto& a : arguments)
    if (!commence(a, "-")) operandes.push_back(a);
  auto un_sensible = [](auto debut, auto fin) { return std::any_of(debut, fin, est_chemin_sensible); };
  auto destination_sensible = [&] {
    std::vector<std::string_view> vues(arguments.begin(), arguments.end());
    auto d = destination(vues, operandes);
    return d && est_chemin_sensible(*d);
  };

  switch (*groupe) {
    case GroupeSecret::Lecteur:
    case GroupeSecret::Ecrivain:
      return un_sensible(operandes.begin(), operandes.end());
    case GroupeSecret::Sed:
      return sed_en_place(arguments) && un_sensible(operandes.begin(), operandes.end());
    case GroupeSecret::Copieur:
      if (operandes.size() >= 2 && un_sensible(operandes.begin(), operandes.end() - 1)) return true;
      return destination_sensible();
    case GroupeSecret::Deplaceur:
      return destination_sensible();
    case GroupeSecret::Dd:
      return cible_dd(arguments);
    case GroupeSecret::Enveloppe:
      break;
  }
  return false;
}

}  // namespace

bool secrets_mots_simples(std::string_view ligne) {
  if (chemin_sensible(minuscules(ligne))) return true;
  for (const auto& segment : decouper_ligne_commande(ligne))
    if (segment_touche_secrets(segment)) return true;
  return false;
}

bool classer_programme(std::string_view ligne) {
  // The plain word rules, then the line as the shell reads it (X=1 cat .env,
  // (cat .env), cat<.env, cat .en?, wrappers' own options).
  return secrets_mots_simples(ligne) || secrets_shell(ligne, 0) || (plateforme::shell_cmd() && secrets_cmd(ligne));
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

// ---- Patterns ----

namespace {

Expression compiler_constante(std::string_view motif, const char* erreur) {
  auto r = compiler_expression(motif);
  // The patterns are constants of the program: a failure is a defect.
  if (!r) throw std::logic_error(std::string(erreur) + ": " + forme_complete(r.erreur()));
  return *r;
}

}  // namespace

const std::array<Expression, 3>& regex_telechargement_shell() {
  // A function-local static: built once, safely when several threads ask
  // first at the same moment, then read without locking.
  static const std::array<Expression, 3> motifs{
      compiler_constante(
          R"re(\b(curl|wget)\b[^|\n]*\|\s*(sudo\s+(-\S+\s+)*)?(env\s+)?(/\S*/)?(sh|bash|zsh|dash|ksh|fish)\b)re",
          "regex valide"),
      compiler_constante(R"re(\b(sh|bash|zsh|dash|ksh)\b\s+-c\s+["']?\$\(\s*(curl|wget)\b)re", "regex valide"),
      compiler_constante(R"re(\b(sh|bash|zsh|dash|ksh)\b\s*<\s*\(\s*(curl|wget)\b)re", "regex valide"),
  };
  return motifs;
}

const Expression& regex_commandes_ssh() {
  static const Expression motif = compiler_constante(
      R"re(\b(tee|cp|mv|ln|install|rsync|scp|sed|truncate|touch|mkdir|ssh-keygen|ssh-copy-id|rm|chmod|chown|dd|curl|wget|perl|python3?|awk|gpg)\b)re",
      "regex ssh valide");
  return motif;
}

bool motif_present(const Expression& expression, std::string_view texte) {
  auto r = chercher(expression, texte);
  return !r || *r;
}
