// The words of a line as the shell hands them to a program: literal text,
// values assigned on the line, variables that make a program run something.
#include "classement/mots.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/texte.hpp"
#include "classement/budget_jugement.hpp"
#include "classement/chemins_sensibles.hpp"
#include "classement/globs.hpp"
#include "classement/programmes.hpp"
#include "classement/comparaisons.hpp"


// The word is a long option naming `option` whole or by a prefix, as GNU
// and git option parsers accept ("--forc" for "--force").
bool longue_abregee(std::string_view t, std::string_view option) {
  const std::string_view nom = t.substr(0, t.find('='));
  return nom.size() >= 3 && commence(nom, "--") && commence(option, nom);
}
bool un_abrege(const std::vector<std::string>& mots, std::string_view option) {
  return std::any_of(mots.begin(), mots.end(), [&](const std::string& m) { return longue_abregee(m, option); });
}

MotShell mot_litteral(std::string_view texte) {
  MotShell m;
  m.texte = texte;
  return m;
}

std::string motif_litteral(std::string_view texte) {
  std::string motif;
  motif.reserve(texte.size());
  for (char c : texte) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') motif += '\\';
    motif += c;
  }
  return motif;
}
// Words a program receives that the line does not show (xargs, parallel).
MotShell mot_inconnu() {
  MotShell m;
  m.texte = kMotInconnu;
  m.expansion = m.non_citee = true;
  return m;
}

// The program name of a word as this shell finds it: after the last '/';
// lower case and without ".exe" so that RM or rm.exe is judged as rm.
std::string nom_programme(std::string_view mot) {
  const bool ascii = std::all_of(mot.begin(), mot.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string m = ascii ? std::string(mot) : minuscules(mot);
  if (ascii)
    for (char& c : m) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (auto p = m.rfind('/'); p != std::string::npos) m.erase(0, p + 1);
  if (finit(m, ".exe")) m.resize(m.size() - 4);
  return m;
}

MotsShell sans_command(MotsShell mots) {
  while (!mots.empty() && mots[0].litteral() && (mots[0].texte == "command" || mots[0].texte == "builtin")) {
    const bool command = mots[0].texte == "command";
    mots = mots.subspan(1);
    // command -v and -V name the program; -p only changes where it is found.
    if (command && !mots.empty() && mots[0].litteral()) {
      if (mots[0].texte == "-v" || mots[0].texte == "-V") return {};
      if (mots[0].texte == "-p") mots = mots.subspan(1);
    }
  }
  return mots;
}


// ---- The literal text of a word with expansions ----

void Variables::emplace_back(std::string nom, MotShell valeur) {
  places[nom].push_back(valeurs.size());
  valeurs.emplace_back(std::move(nom), std::move(valeur));
}

std::span<const std::size_t> Variables::places_de(std::string_view nom) const {
  const auto p = places.find(nom);
  if (p == places.end()) return {};
  return p->second;
}

const MotShell* valeur_de(const Variables& variables, std::string_view nom) {
  const auto places = variables.places_de(nom);
  return places.empty() ? nullptr : &variables.valeurs[places.back()].second;
}

bool caractere_de_nom(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The end of the expansion that starts at t[i] ('$' or '`'), or i when the
// '$' is plain text. `nom` is the variable read plainly ($x, ${x}) or with
// an operator; `defaut` the word of ${x-w}, ${x:=w}, ${x+w}, which the value
// may be.
std::size_t fin_expansion(std::string_view t, std::size_t i, std::string_view& nom,
                          std::optional<std::string_view>& defaut, bool& simple) {
  simple = false;
  auto fermer = [&](char ouvrant, char fermant, std::size_t debut) {
    int profondeur = 0;
    for (std::size_t j = debut; j < t.size(); ++j) {
      if (t[j] == ouvrant) ++profondeur;
      if (t[j] == fermant && --profondeur == 0) return j + 1;
    }
    return t.size();
  };
  if (t[i] == '`') {
    const auto j = t.find('`', i + 1);
    return j == std::string_view::npos ? t.size() : j + 1;
  }
  if (i + 1 >= t.size()) return i;
  const char c = t[i + 1];
  if (c == '(') return fermer('(', ')', i + 1);
  if (c == '{') {
    const std::size_t fin = fermer('{', '}', i + 1);
    std::string_view dedans = t.substr(i + 2, fin - i - 2);
    if (!dedans.empty() && dedans.back() == '}') dedans.remove_suffix(1);
    std::size_t n = 0;
    while (n < dedans.size() && caractere_de_nom(dedans[n])) ++n;
    nom = dedans.substr(0, n);
    simple = n == dedans.size();
    std::string_view reste = dedans.substr(n);
    if (!reste.empty() && reste[0] == ':') reste.remove_prefix(1);
    if (!reste.empty() && (reste[0] == '-' || reste[0] == '=' || reste[0] == '+')) defaut = reste.substr(1);
    return fin;
  }
  if (caractere_de_nom(c) && !(c >= '0' && c <= '9')) {
    std::size_t j = i + 1;
    while (j < t.size() && caractere_de_nom(t[j])) ++j;
    nom = t.substr(i + 1, j - i - 1);
    simple = true;
    return j;
  }
  if (std::string_view("0123456789@*#?$!-").find(c) != std::string_view::npos) return i + 2;
  return i;
}

// A variable assigned on the line stands for its last value; nesting
// through values is bounded, since f=$f is a loop.
void lire_morceaux(std::string_view t, const Variables& variables, unsigned profondeur, Morceaux& m,
                   std::string& courant) {
  auto inconnu = [&] {
    m.inconnu = true;
    if (!courant.empty()) m.litteraux.push_back(courant);
    courant.clear();
    m.queue.clear();
  };
  auto texte = [&](std::string_view x) {
    courant += x;
    m.joint += x;
    m.queue += x;
  };
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] != '$' && t[i] != '`') {
      texte(t.substr(i, 1));
      ++i;
      continue;
    }
    std::string_view nom;
    std::optional<std::string_view> defaut;
    bool simple = false;
    const std::size_t fin = fin_expansion(t, i, nom, defaut, simple);
    if (fin == i) {
      texte("$");
      ++i;
      continue;
    }
    if (!nom.empty()) m.noms.emplace_back(nom);
    const MotShell* valeur = simple ? valeur_de(variables, nom) : nullptr;
    if (valeur && m.budget) {
      if (valeur->texte.size() > *m.budget) {
        m.trop = true;
        valeur = nullptr;
      } else {
        *m.budget -= valeur->texte.size();
      }
    }
    if (valeur && valeur->litteral()) {
      texte(valeur->texte);
    } else if (valeur && profondeur < 4) {
      lire_morceaux(valeur->texte, variables, profondeur + 1, m, courant);
    } else {
      inconnu();
      if (defaut && profondeur < 4) {
        lire_morceaux(*defaut, variables, profondeur + 1, m, courant);
        inconnu();
      }
    }
    i = fin;
  }
}

Morceaux morceaux(const MotShell& mot, const Variables& variables, std::size_t* budget) {
  Morceaux m;
  m.budget = budget;
  std::string courant;
  if (mot.expansion) {
    lire_morceaux(mot.texte, variables, 0, m, courant);
  } else {
    m.joint = m.queue = courant = mot.texte;
  }
  if (!courant.empty()) m.litteraux.push_back(courant);
  return m;
}

// A script named /dev/stdin, /dev/fd/0, /proc/self/fd/0…: the shell reads
// it from a descriptor, which a pipe or here-document fills with code that
// the line shows only as data. A glob that could match such a name counts,
// and so does the literal text after the word's last expansion.
bool lit_un_descripteur(const MotShell& m) {
  std::vector<Composant> c;
  if (m.expansion) {
    const std::string queue = morceaux(m, {}).queue;
    c = composants(motif_litteral(queue));
    if (queue.find('/') != std::string::npos) c.insert(c.begin() + 1, composant_regle("*"));  // an unknown folder
  } else {
    c = composants(m.glob ? std::string(m.motif) : motif_litteral(m.texte));
  }
  std::erase_if(c, [](const Composant& x) {
    return x.empty() || (x.size() == 1 && x[0].sorte == Element::Sorte::lettre && x[0].c == '.');
  });
  if (c.empty()) return false;
  if (croise(c.back(), "stdin")) return true;
  const bool numero = std::all_of(c.back().begin(), c.back().end(), [](const Element& e) {
    return e.sorte != Element::Sorte::lettre || (e.c >= '0' && e.c <= '9');
  });
  return numero && c.size() >= 2 && croise(c[c.size() - 2], "fd");
}

// ---- Variables that make a program run something ----

// The value is a command line the program runs.
namespace {
constexpr std::string_view kVariablesCommande[] = {
    "LESSOPEN",    "LESSCLOSE",   "PAGER",     "GIT_PAGER",         "MANPAGER",          "SYSTEMD_PAGER",
    "EDITOR",      "VISUAL",      "GIT_EDITOR", "GIT_SEQUENCE_EDITOR", "GIT_SSH_COMMAND", "GIT_SSH",
    "GIT_EXTERNAL_DIFF", "GIT_ASKPASS", "SSH_ASKPASS", "SUDO_ASKPASS", "GIT_PROXY_COMMAND", "PROMPT_COMMAND"};
constexpr std::string_view kVariablesExpansees[] = {"ENV",   "BASH_ENV", "PS0",     "PS1",     "PS2",
                                                   "PS3",   "PS4",      "PROMPT",  "PROMPT2", "PROMPT3",
                                                   "PROMPT4", "RPROMPT", "RPS1",   "RPS2",    "MAILPATH"};
}  // namespace

bool variable_commande(std::string_view nom) {
  return std::find(std::begin(kVariablesCommande), std::end(kVariablesCommande), nom) != std::end(kVariablesCommande);
}
std::span<const std::string_view> variables_commande() { return kVariablesCommande; }
// Any of these can make a listed reader run code: not read-only.
bool variable_qui_lance(std::string_view nom) {
  if (variable_commande(nom)) return true;
  for (auto p : {"LD_", "GIT_", "LESS", "DYLD_", "BASH_FUNC_", "XDG_"})
    if (commence(nom, p)) return true;
  return parmi(nom, {"PATH", "HOME", "BASH_ENV", "ENV", "IFS", "PS4", "SHELLOPTS", "BASHOPTS", "GCONV_PATH",
                     "RIPGREP_CONFIG_PATH", "NODE_OPTIONS", "PERL5OPT", "PYTHONSTARTUP"});
}
std::string_view nom_affecte(std::string_view t) {
  std::string_view nom = t.substr(0, t.find('='));
  if (!nom.empty() && nom.back() == '+') nom.remove_suffix(1);
  return nom;
}

// Literal text of a word, wildcards of the shell kept as wildcards.
MotShell mot_avec_jokers(std::string_view texte) {
  MotShell m = mot_litteral(texte);
  if (static constexpr Octets kJokers{"*?["}; !contient_parmi(texte, kJokers)) return m;
  m.glob = true;
  m.motif = texte;
  return m;
}

// NAME=value: the name and the value a later $NAME stands for.
std::optional<std::pair<std::string, MotShell>> affectation_lue(const MotShell& a) {
  const auto egal = a.texte.find('=');
  if (egal == std::string::npos) return std::nullopt;
  std::string nom(nom_affecte(a.texte));
  if (!nom_variable_shell(nom)) return std::nullopt;
  MotShell valeur = a;
  valeur.texte.erase(0, egal + 1);
  if (!valeur.expansion) valeur = mot_avec_jokers(valeur.texte);  // unquoted in $f, its wildcards match
  return std::pair{std::move(nom), std::move(valeur)};
}

// The shell expands the value itself later, command substitutions
// included: ENV when an interactive shell starts, BASH_ENV when bash does,
// the prompts (PS4 at each command under set -x).
bool variable_expansee(std::string_view nom) {
  return std::find(std::begin(kVariablesExpansees), std::end(kVariablesExpansees), nom) !=
         std::end(kVariablesExpansees);
}
std::span<const std::string_view> variables_expansees() { return kVariablesExpansees; }

bool est_exec_find(std::string_view t) { return parmi(t, {"-exec", "-execdir", "-ok", "-okdir"}); }

bool pourrait_etre_option(const MotShell& mot) {
  if (mot.litteral()) return commence(mot.texte, "-");
  if (mot.expansion) return true;
  // A glob: its fixed characters decide. *.o cannot be an option letter run.
  const auto elements = composants(mot.motif);
  if (elements.size() != 1) return false;  // holds a '/'
  const Composant& c = elements[0];
  if (!c.empty() && c[0].sorte == Element::Sorte::lettre && c[0].c != '-') return false;
  bool egal = false, lettres = true;
  for (const auto& e : c) {
    if (e.sorte != Element::Sorte::lettre) continue;
    egal = egal || e.c == '=';
    const char x = e.c;
    lettres = lettres && ((x >= 'a' && x <= 'z') || (x >= '0' && x <= '9') || x == '-' || x == '_');
  }
  return egal || lettres;
}

namespace {

// Some path matches both the components and a secret rule. `point`: the
// wildcards match a leading dot (Windows programs, git); without it, as
// sh's, a name that begins with one only by a component that writes it.
bool composants_secrets(const std::vector<Composant>& c, bool point = true) {
  if (c.empty()) return false;
  auto croise = [point](const Composant& x, std::string_view regle) {
    if (!point && regle[0] == '.' && (x.empty() || x[0].sorte != Element::Sorte::lettre || x[0].c != '.'))
      return false;
    return ::croise(x, regle);
  };
  for (const auto& x : c)
    for (auto dossier : {".ssh", ".aws", ".gnupg"})
      if (croise(x, dossier)) return true;
  const Composant& nom = c.back();
  if (c.size() >= 2) {
    const Composant& parent = c[c.size() - 2];
    if (croise(parent, ".docker") && croise(nom, "config.json")) return true;
    if (croise(parent, ".kube") && croise(nom, "config")) return true;
    if (croise(parent, "nuvexo") && croise(nom, "identifiants.json")) return true;
    if (croise(parent, ".config") && croise(nom, "nuvexo")) return true;
  }
  for (auto regle : {".env", ".env.*", "*.pem", "*.key", "*.p12", "*.pfx", "id_rsa*", "id_ed25519*", "id_ecdsa*",
                     ".netrc", ".npmrc", ".pypirc", "credentials", ".git-credentials", "credentials.*"})
    if (croise(nom, regle)) return true;
  return false;
}

}  // namespace

bool pourrait_nommer_secret(const MotShell& mot) {
  if (mot.processus) return false;  // a pipe; the commands behind it are judged themselves
  if (mot.expansion) return true;
  if (!mot.glob) return est_chemin_sensible(mot.texte);
  return motif_pourrait_nommer_secret(mot.motif, true);
}

bool motif_pourrait_nommer_secret(std::string_view motif, bool point) {
  // As written and as the path it opens (.kube//confi?, a/../.en?).
  const auto c = composants(motif);
  return composants_secrets(c, point) || composants_secrets(composants_normaux(c), point);
}

// The shell readings kept for the line being judged, one a level of
// nesting: the secret and read-only questions find again every text the
// danger question read on its way down (eval eval …, sh -c within sh -c),
// not only the last one.
struct LecturesShell {
  struct Gardee {
    std::string texte;
    std::shared_ptr<const AnalyseShell> lecture;
  };
  std::array<Gardee, kProfondeurMax + 1> gardees;  // the most recent first
};

namespace {

std::shared_ptr<const AnalyseShell> lecture_gardee(BudgetJugement* budget, std::string_view ligne) {
  if (!budget || !budget->lectures_shell) return nullptr;
  auto& g = budget->lectures_shell->gardees;
  const auto trouvee =
      std::find_if(g.begin(), g.end(), [&](const LecturesShell::Gardee& x) { return x.lecture && x.texte == ligne; });
  if (trouvee == g.end()) return nullptr;
  std::rotate(g.begin(), trouvee, trouvee + 1);
  return g.front().lecture;
}

void garder_lecture(BudgetJugement* budget, std::string_view ligne, std::shared_ptr<const AnalyseShell> lecture) {
  if (!budget) return;
  if (!budget->lectures_shell) budget->lectures_shell = std::make_shared<LecturesShell>();
  auto& g = budget->lectures_shell->gardees;
  std::rotate(g.begin(), g.end() - 1, g.end());  // the oldest makes room
  g.front().texte.assign(ligne);
  g.front().lecture = std::move(lecture);
}

}  // namespace

// The evaluation asks its three questions of the same line in a row, and
// each opens the same nested texts: a text is read once. Shared, since a
// nested question replaces an entry while the outer one still walks its
// commands.
std::shared_ptr<const AnalyseShell> analyse_de(std::string_view ligne) {
  BudgetJugement* budget = budget_ouvert();
  std::shared_ptr<const AnalyseShell> lue = lecture_gardee(budget, ligne);
#ifndef __MINGW32__
  // Also the last text read on this thread, under a budget or not. Not on
  // MinGW, whose emulated thread-local storage frees an object's memory
  // before its destructor runs at the thread's end.
  thread_local std::string derniere;
  thread_local std::shared_ptr<const AnalyseShell> analyse;
  if (!lue && analyse && derniere == ligne) {
    lue = analyse;
    garder_lecture(budget, ligne, lue);
  }
#endif
  if (!lue) {
    lue = std::make_shared<const AnalyseShell>(analyser_ligne_shell(ligne));
    // A reading cut short by the budget is not kept: under a budget of its
    // own, the same line may be read to its end.
    if (budget_epuise()) return lue;
    garder_lecture(budget, ligne, lue);
  }
#ifndef __MINGW32__
  if (analyse != lue) {
    analyse = lue;
    derniere.assign(ligne);
  }
#endif
  return lue;
}
