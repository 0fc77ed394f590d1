#include "outils/classement_shell.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <string>
#include <vector>

#include "base/texte.hpp"
#include "outils/classement_git.hpp"
#include "outils/modes.hpp"

namespace {

using MotsShell = std::span<const MotShell>;

bool commence(std::string_view mot, std::string_view debut) { return mot.substr(0, debut.size()) == debut; }
bool finit(std::string_view mot, std::string_view fin) {
  return mot.size() >= fin.size() && mot.substr(mot.size() - fin.size()) == fin;
}
bool parmi(std::string_view mot, std::initializer_list<std::string_view> liste) {
  return std::find(liste.begin(), liste.end(), mot) != liste.end();
}
// `liste` is written " --a --b ": a name is looked up with its spaces.
bool dans(std::string_view liste, std::string_view nom) {
  if (nom.empty()) return false;
  for (std::size_t p = liste.find(nom); p != std::string_view::npos; p = liste.find(nom, p + 1))
    if (p > 0 && liste[p - 1] == ' ' && p + nom.size() < liste.size() && liste[p + nom.size()] == ' ') return true;
  return false;
}
bool chiffres(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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
  for (char c : texte) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') m.motif += '\\';
    m.motif += c;
  }
  return m;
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

// ---- Glob patterns against the secret-bearing path rules ----

struct Element {
  enum class Sorte : std::uint8_t { lettre, un, etoile } sorte;
  char c = 0;
};
using Composant = std::vector<Element>;

Composant composant_regle(std::string_view regle) {
  Composant c;
  for (char x : regle) c.push_back(x == '*' ? Element{Element::Sorte::etoile} : Element{Element::Sorte::lettre, x});
  return c;
}

char minuscule_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The path components of a glob form. Wildcards never match '/', so a
// component is matched alone; '\' separates too, as in the path rules.
std::vector<Composant> composants(std::string_view motif) {
  std::vector<Composant> sortie(1);
  // The next ']' found, kept: a word of many '[' is looked through once.
  std::size_t fermant = 0;
  bool fermant_cherche = false;
  for (std::size_t i = 0; i < motif.size(); ++i) {
    char c = motif[i];
    bool echappe = false;
    if (c == '\\' && i + 1 < motif.size()) {
      c = motif[++i];
      echappe = true;
    }
    if (c == '/' || c == '\\') {
      sortie.emplace_back();
    } else if (!echappe && c == '*') {
      sortie.back().push_back({Element::Sorte::etoile});
    } else if (!echappe && c == '?') {
      sortie.back().push_back({Element::Sorte::un});
    } else if (!echappe && c == '[') {
      std::size_t j = i + 1;
      if (j < motif.size() && (motif[j] == '!' || motif[j] == '^')) ++j;
      if (j < motif.size() && motif[j] == ']') ++j;
      if (!fermant_cherche || fermant < j) {
        fermant = motif.find(']', j);
        fermant_cherche = true;
      }
      j = std::min(fermant, motif.size());
      if (j < motif.size()) {
        sortie.back().push_back({Element::Sorte::un});  // a class: one character
        i = j;
      } else {
        sortie.back().push_back({Element::Sorte::lettre, '['});
      }
    } else {
      sortie.back().push_back({Element::Sorte::lettre, minuscule_ascii(c)});
    }
  }
  return sortie;
}

// Some text matches both patterns. Reachability over pairs of positions: a
// star either stops or swallows one character the other side fixes.
bool se_croisent(const Composant& a, const Composant& b) {
  const std::size_t na = a.size(), nb = b.size();
  std::vector<char> vu((na + 1) * (nb + 1), 0);
  std::vector<std::pair<std::size_t, std::size_t>> pile{{0, 0}};
  auto pousser = [&](std::size_t i, std::size_t j) {
    if (!vu[i * (nb + 1) + j]) {
      vu[i * (nb + 1) + j] = 1;
      pile.emplace_back(i, j);
    }
  };
  vu[0] = 1;
  using S = Element::Sorte;
  while (!pile.empty()) {
    auto [i, j] = pile.back();
    pile.pop_back();
    if (i == na && j == nb) return true;
    const bool ea = i < na && a[i].sorte == S::etoile, eb = j < nb && b[j].sorte == S::etoile;
    if (ea) {
      pousser(i + 1, j);
      if (j < nb && !eb) pousser(i, j + 1);
    }
    if (eb) {
      pousser(i, j + 1);
      if (i < na && !ea) pousser(i + 1, j);
    }
    if (i < na && j < nb && !ea && !eb &&
        (a[i].sorte == S::un || b[j].sorte == S::un || a[i].c == b[j].c))
      pousser(i + 1, j + 1);
  }
  return false;
}

bool croise(const Composant& a, std::string_view regle) { return se_croisent(a, composant_regle(regle)); }

// ---- The literal text of a word with expansions ----

// Values assigned on the line (f=.env, export f=…), by variable name.
using Variables = std::vector<std::pair<std::string, MotShell>>;

const MotShell* valeur_de(const Variables& variables, std::string_view nom) {
  for (auto it = variables.rbegin(); it != variables.rend(); ++it)
    if (it->first == nom) return &it->second;
  return nullptr;
}

// What a word's text shows of its value: expansions stay as written in it.
struct Morceaux {
  std::vector<std::string> litteraux;  // each run of literal text, known values spliced in
  std::string joint;                   // the whole, every unknown expansion taken as empty
  std::string queue;                   // the text after the last unknown expansion
  std::vector<std::string> noms;       // the variables the word reads
  // Values spliced in, in characters, left for the line (none: no bound):
  // a=$b$b$b, b=$c$c$c… doubles at every level, and a long value used by
  // many words is spliced as often. Past it the word is not followed.
  std::size_t* budget = nullptr;
  bool trop = false;
};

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

Morceaux morceaux(const MotShell& mot, const Variables& variables, std::size_t* budget = nullptr) {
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
    c = composants(mot_litteral(queue).motif);
    if (queue.find('/') != std::string::npos) c.insert(c.begin() + 1, composant_regle("*"));  // an unknown folder
  } else {
    c = composants(m.glob ? m.motif : mot_litteral(m.texte).motif);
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

// ---- What wrappers and shells run ----

struct Interieur {
  enum class Sorte : std::uint8_t { commande, ligne, inconnu } sorte;
  MotsShell vue;                // commande: program first, inside the words being judged
  std::vector<MotShell> copie;  // … or copied, when words the line does not show are added
  std::string ligne;            // ligne: a shell command line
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

Interieur interieur_inconnu() { return {Interieur::Sorte::inconnu, {}, {}, {}}; }
Interieur interieur_ligne(const MotShell& m) {
  if (!m.litteral()) return interieur_inconnu();  // its text becomes code only once expanded
  return {Interieur::Sorte::ligne, {}, {}, m.texte};
}
Interieur interieur_commande(MotsShell mots) { return {Interieur::Sorte::commande, mots, {}, {}}; }
Deballage deballage_inconnu() {
  Deballage d;
  d.enveloppe = true;
  d.interieurs.push_back(interieur_inconnu());
  return d;
}
// The words joined by spaces, as watch, ssh and eval hand them to a shell.
Interieur interieur_joint(MotsShell mots) {
  std::string ligne;
  for (const auto& m : mots) {
    if (!m.litteral()) return interieur_inconnu();
    if (!ligne.empty()) ligne += ' ';
    ligne += m.texte;
  }
  return {Interieur::Sorte::ligne, {}, {}, ligne};
}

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

constexpr std::string_view kAideVersion = " --help --version ";
constexpr std::string_view kSeulesSetarch = "vRFZLXBIST3";
constexpr std::string_view kDrapeauxSetarch =
    " --32bit --fdpic-funcptrs --short-inode --addr-compat-layout --addr-no-randomize --whole-seconds "
    "--sticky-timeouts --read-implies-exec --mmap-page-zero --3gb --4gb --uname-2.6 --verbose --list ";

// clang-format off
constexpr Fiche kFiches[] = {
    {.nom = "env", .courtes = "uCSa", .seules = "0iv", .longues = " --unset --chdir --split-string --argv0 ",
     .drapeaux = " --ignore-environment --null --block-signal --default-signal --ignore-signal --list-signal-handling --debug ",
     .interdites = "S", .longues_interdites = " --split-string ", .affectations = true},
    {.nom = "sudo", .courtes = "aCcDghpRrTtUu", .seules = "ABbEeHiKklNnPSsVv",
     .longues = " --auth-type --close-from --chdir --group --host --login-class --prompt --chroot --role --type "
                "--command-timeout --other-user --user ",
     .drapeaux = " --askpass --background --bell --preserve-env --edit --set-home --login --remove-timestamp "
                 "--reset-timestamp --list --non-interactive --preserve-groups --stdin --shell --validate ",
     .affectations = true},
    {.nom = "doas", .courtes = "uCa", .seules = "Lns"},
    {.nom = "su", .courtes = "cgGsw", .seules = "flmpPhV",
     .longues = " --command --session-command --group --supp-group --shell --whitelist-environment ",
     .drapeaux = " --login --preserve-environment --pty --fast ", .ligne = 'c',
     .longue_ligne = " --command --session-command ", .programme = false, .coquille = true},
    {.nom = "runuser", .courtes = "cgGsuw", .seules = "flmpPhV",
     .longues = " --command --session-command --group --supp-group --shell --user --whitelist-environment ",
     .drapeaux = " --login --preserve-environment --pty --fast ",
     .ligne = 'c', .longue_ligne = " --command --session-command ", .coquille = true, .permute = true},
    {.nom = "script", .courtes = "cEIOBTmo", .facultatives = "t", .seules = "aefqVh",
     .longues = " --command --echo --log-in --log-out --log-io --log-timing --logging-format --output-limit ",
     .drapeaux = " --append --flush --force --quiet --return --timing ",
     .ligne = 'c', .longue_ligne = " --command ", .programme = false, .coquille = true},
    {.nom = "flock", .courtes = "wEc", .seules = "sexnoFuhV", .longues = " --timeout --wait --conflict-exit-code --command ",
     .drapeaux = " --shared --exclusive --unlock --nonblock --nb --close --no-fork --verbose ", .ligne = 'c',
     .longue_ligne = " --command ", .positionnels = 1},
    // nice -5 and nice -+5 give the adjustment as an option.
    {.nom = "nice", .courtes = "n", .seules = "0123456789+", .longues = " --adjustment "},
    {.nom = "nohup"},
    {.nom = "time", .courtes = "fo", .seules = "apqvV", .longues = " --format --output ",
     .drapeaux = " --append --verbose --quiet --portability "},
    {.nom = "exec", .courtes = "a", .seules = "cl"},
    {.nom = "command", .seules = "pvV"},
    {.nom = "builtin"},
    {.nom = "stdbuf", .courtes = "ioe", .longues = " --input --output --error "},
    {.nom = "ionice", .courtes = "cnpPu", .seules = "tVh", .longues = " --class --classdata --pid --pgid --uid ", .drapeaux = " --ignore "},
    {.nom = "timeout", .courtes = "sk", .seules = "fpv", .longues = " --signal --kill-after ",
     .drapeaux = " --foreground --preserve-status --verbose ", .duree = true},
    {.nom = "xargs", .courtes = "adEILnPs", .facultatives = "eil", .seules = "0prtx",
     .longues = " --arg-file --delimiter --max-args --max-procs --max-chars --process-slot-var ",
     .drapeaux = " --null --eof --replace --max-lines --interactive --no-run-if-empty --open-tty --exit --verbose --show-limits ",
     .arguments_inconnus = true, .remplacement = true},
    {.nom = "setsid", .seules = "cfwhV", .drapeaux = " --ctty --fork --wait "},
    {.nom = "chroot", .longues = " --userspec --groups ", .drapeaux = " --skip-chdir ", .positionnels = 1,
     .coquille = true},
    {.nom = "taskset", .seules = "apchV", .drapeaux = " --all-tasks --pid --cpu-list ", .positionnels = 1},
    {.nom = "chrt", .courtes = "TPD", .seules = "abdfiomprRvhV", .longues = " --sched-runtime --sched-period --sched-deadline ",
     .drapeaux = " --all-tasks --batch --deadline --fifo --idle --other --rr --reset-on-fork --max --pid --verbose ",
     .positionnels = 1},
    {.nom = "pkexec", .courtes = "u", .longues = " --user ", .drapeaux = " --disable-internal-agent --keep-cwd "},
    {.nom = "fakeroot", .courtes = "lsib", .seules = "uvh", .longues = " --lib --faked --fd-base ", .drapeaux = " --unknown-is-real "},
    {.nom = "unshare", .courtes = "RwSG", .facultatives = "muinpUCT", .seules = "fhVrc",
     .longues = " --map-user --map-group --map-users --map-groups --propagation --setgroups --root --wd --setuid "
                "--setgid --monotonic --boottime ",
     .drapeaux = " --mount --uts --ipc --net --pid --user --cgroup --time --fork --map-root-user --map-current-user "
                 "--map-auto --kill-child --mount-proc --keep-caps ",
     .coquille = true},
    {.nom = "nsenter", .courtes = "tSGW", .facultatives = "muinpCUTrw", .seules = "ahVeFZ",
     .longues = " --target --setuid --setgid --wdns ",
     .drapeaux = " --all --mount --uts --ipc --net --pid --cgroup --user --time --preserve-credentials --root --wd "
                 "--no-fork --follow-context ",
     .coquille = true},
    {.nom = "setarch", .seules = kSeulesSetarch, .drapeaux = kDrapeauxSetarch, .architecture = true, .coquille = true},
    // setarch's links named after an architecture (linux32, x86_64…) take none.
    {.nom = "linux64", .seules = kSeulesSetarch, .drapeaux = kDrapeauxSetarch, .coquille = true},
    {.nom = "setpriv", .seules = "dhV",
     .longues = " --ambient-caps --inh-caps --bounding-set --ruid --euid --rgid --egid --reuid --regid --groups "
                "--securebits --pdeathsig --selinux-label --apparmor-profile ",
     .drapeaux = " --dump --nnp --no-new-privs --clear-groups --keep-groups --init-groups --reset-env "},
    // Resource limits: -n1024 or --nofile=1024, the value only attached.
    {.nom = "prlimit", .courtes = "po", .facultatives = "cdefilmnqrstuvxy", .seules = "hV", .longues = " --pid --output ",
     .drapeaux = " --noheadings --raw --verbose --core --data --nice --fsize --sigpending --memlock --rss --nofile "
                 "--msgqueue --rtprio --stack --cpu --nproc --as --locks --rttime "},
    {.nom = "choom", .courtes = "np", .seules = "hV", .longues = " --adjust --pid ", .permute = true},
    {.nom = "uclampset", .courtes = "mMp", .seules = "asRvhV", .longues = " --pid ",
     .drapeaux = " --all-tasks --system --reset-on-fork --verbose "},
    {.nom = "runcon", .courtes = "urtl", .seules = "chV", .longues = " --user --role --type --range ", .drapeaux = " --compute ",
     .contexte = true},
    {.nom = "sg", .courtes = "c", .ligne = 'c', .positionnels = 1, .jointe = true, .coquille = true},
    {.nom = "newgrp", .programme = false, .coquille = true},
    {.nom = "ssh-agent", .courtes = "aEOPt", .seules = "cDdks"},
    {.nom = "gpg-agent", .seules = "vqsc",
     .longues = " --options --homedir --log-file --debug-level --debug --scdaemon-program --pinentry-program "
                "--extra-socket --browser-socket --ssh-fingerprint-digest --default-cache-ttl --default-cache-ttl-ssh "
                "--max-cache-ttl --max-cache-ttl-ssh --min-passphrase-len --min-passphrase-nonalpha "
                "--check-passphrase-pattern --max-passphrase-days --pinentry-timeout ",
     .drapeaux = " --daemon --server --supervised --no-detach --sh --csh --verbose --quiet --disable-scdaemon "
                 "--keep-tty --keep-display --enable-ssh-support --batch --grab --no-grab "},
    {.nom = "dbus-run-session", .longues = " --config-file ", .longues_interdites = " --dbus-daemon "},
    // The program to start is a value (-x, -a), its arguments after "--".
    {.nom = "start-stop-daemon", .courtes = "pxnugcsardNPIkOR", .seules = "KTHVtoqvbCm",
     .longues = " --pid --ppid --pidfile --exec --name --user --group --chuid --signal --startas --chroot --chdir "
                "--nicelevel --procsched --iosched --umask --output --retry --notify-timeout ",
     .drapeaux = " --stop --status --background --notify-await --no-close --make-pidfile --remove-pidfile --test "
                 "--oknodo --quiet --verbose ",
     .interdites = "S", .longues_interdites = " --start ", .programme = false},
    {.nom = "systemd-run", .courtes = "HMupE", .seules = "qGtPrdh",
     .longues = " --host --machine --unit --property --description --slice --service-type --uid --gid --nice "
                "--working-directory --setenv --path-property --socket-property --on-active --on-boot --on-startup "
                "--on-unit-active --on-unit-inactive --on-calendar --timer-property ",
     .drapeaux = " --no-ask-password --user --system --scope --slice-inherit --no-block --remain-after-exit --wait "
                 "--send-sighup --same-dir --pty --pipe --quiet --collect --on-timezone-change --on-clock-change ",
     .interdites = "S", .longues_interdites = " --shell "},
    {.nom = "systemd-cat", .courtes = "tp", .seules = "h", .longues = " --identifier --priority --stderr-priority --level-prefix "},
    {.nom = "systemd-inhibit", .longues = " --what --who --why --mode ", .drapeaux = " --no-pager --no-legend --list "},
    {.nom = "systemd-socket-activate", .courtes = "lE", .seules = "ah", .longues = " --listen --setenv --fdname ",
     .drapeaux = " --datagram --seqpacket --accept --inetd "},
    // The dynamic loader runs the program it is given (ld.so, /lib64/ld-linux-x86-64.so.2).
    {.nom = "ld.so",
     .longues = " --library-path --glibc-hwcaps-prepend --glibc-hwcaps-mask --inhibit-rpath --audit --preload --argv0 ",
     .drapeaux = " --list --verify --inhibit-cache --list-tunables --list-diagnostics "},
    {.nom = "scriptlive", .courtes = "tTIBcdm", .seules = "hV",
     .longues = " --timing --log-timing --log-in --log-io --command --divisor --maxdelay ", .ligne = 'c',
     .longue_ligne = " --command ", .programme = false},
    {.nom = "strace", .courtes = "abeEIoOpPsSuUX", .seules = "ACDFHQRYZcdfhiknqrtTvVwxyz"},
    {.nom = "watch", .courtes = "nq", .seules = "bcdegptwChvrx", .longues = " --interval --equexit ",
     .drapeaux = " --differences --chgexit --errexit --beep --color --no-color --exec --no-title --no-wrap --precise ",
     .execution = 'x', .longue_execution = " --exec ", .jointe = true},
    {.nom = "ssh", .courtes = "BbcDEeFIiJLlmOopQRSWw", .seules = "1246AaCfGgKkMNnqsTtVvXxYy", .interdites = "F", .positionnels = 1, .jointe = true},
    {.nom = "busybox"},
    {.nom = "eatmydata"},
    {.nom = "numactl", .courtes = "ipPCNmcLoMISf", .seules = "abslHtuTdDhV",
     .longues = " --interleave --preferred --preferred-many --weighted-interleave --physcpubind --cpunodebind "
                "--membind --cpubind --length --offset --shmmode --shmid --shm --file ",
     .drapeaux = " --all --balancing --localalloc --show --hardware --strict --huge --touch --dump --dump-nodes "},
    {.nom = "cpulimit", .courtes = "pePlcs", .seules = "bfmqkrvzih",
     .longues = " --pid --exe --path --limit --cpu --signal ",
     .drapeaux = " --background --foreground --monitor-forks --quiet --kill --restore --verbose --lazy "
                 "--include-children ",
     .permute = true},
    {.nom = "ltrace", .courtes = "aADeFlnopsuxw", .seules = "bcCfhiLrStTV",
     .longues = " --align --debug --config --library --indent --output --where ",
     .drapeaux = " --no-signals --demangle --no-plt --no-demangle "},
    // perf's commands that start the program they measure; --pre and --post
    // are lines run around it.
    {.nom = "perf stat", .courtes = "eptCrxGoIMuTj", .seules = "aAcdnNvBSgqh",
     .longues = " --event --pid --tid --cpu --repeat --field-separator --cgroup --output --interval-print --metrics "
                "--delay --timeout --log-fd --for-each-cgroup --topdown --td-level --control --iostat --interval-count "
                "--post --pre ",
     .drapeaux = " --all-cpus --no-inherit --scale --detailed --null --verbose --big-num --no-big-num --sync --no-aggr "
                 "--per-socket --per-die --per-core --per-thread --per-node --metric-only --append --quiet "
                 "--transaction "
                 "--smi-cost --summary --no-merge --percore-show-thread --interval-clear --all-user --all-kernel ",
     .longue_ligne = " --pre --post "},
    {.nom = "perf record", .courtes = "eFcmpotCGjbUDIzrNwkLu", .seules = "aAdgnqRsSTPvBWhi",
     .longues = " --event --freq --count --mmap-pages --pid --output --tid --cpu --cgroup --branch-filter --call-graph "
                "--delay --realtime --uid --clockid --affinity --user-regs --intr-regs --switch-output --max-size "
                "--aux-sample --mmap-flush --compression-level --control --filter --exclude-perf --buildid-mmap ",
     .drapeaux = " --all-cpus --no-inherit --no-buffering --raw-samples --stat --data --phys-data --timestamp "
                 "--period --sample-cpu --no-samples --no-buildid --no-buildid-cache --quiet --verbose --branch-any "
                 "--weight --transaction --running-time --all-user --all-kernel --timestamp-filename --overwrite "
                 "--strict-freq --namespaces --all-cgroups --kcore --inherit-stat --no-bpf-event --tail-synthesize "
                 "--no-inherit-stat --snapshot --append --proc-map-timeout --sample-identifier ",
    },
    {.nom = "perf trace", .courtes = "eoptuCmFGD", .seules = "afhisSTvqP",
     .longues = " --event --expr --output --pid --tid --uid --cpu --mmap-pages --pf --duration --filter-pids "
                "--cgroup --max-events --max-stack --min-stack --sort-events --call-graph --kernel-syscall-graph "
                "--delay --proc-map-timeout --map-dump ",
     .drapeaux = " --all-cpus --no-inherit --summary --summary-only --sched --failure --time --comm --syscalls "
                 "--inherit --verbose --errno-summary ",
    },
};
// clang-format on

// What a long option word (its name, before any '=') is to a wrapper.
enum class SorteLongue : std::uint8_t { valeur, drapeau, ligne, execution, inconnue };

// The names of a " --a --b " list, one at a time.
template <class F>
void pour_chaque_nom(std::string_view liste, F f) {
  std::size_t p = 0;
  while ((p = liste.find("--", p)) != std::string_view::npos) {
    const std::size_t fin = std::min(liste.find(' ', p), liste.size());
    f(liste.substr(p, fin - p));
    p = fin;
  }
}

SorteLongue sorte_longue(const Fiche& f, std::string_view nom) {
  // The whole name first, else the one option the name begins.
  std::string_view trouve;
  std::vector<std::string_view> candidats;
  for (auto liste : {f.longues, f.drapeaux, f.longue_ligne, f.longues_interdites, f.longue_execution, kAideVersion})
    pour_chaque_nom(liste, [&](std::string_view option) {
      if (option == nom) trouve = option;
      if (commence(option, nom) && std::find(candidats.begin(), candidats.end(), option) == candidats.end())
        candidats.push_back(option);
    });
  if (trouve.empty()) {
    if (nom.size() < 3 || candidats.size() != 1) return SorteLongue::inconnue;
    trouve = candidats[0];
  }
  if (dans(f.longues_interdites, trouve)) return SorteLongue::inconnue;
  if (dans(f.longue_ligne, trouve)) return SorteLongue::ligne;
  if (dans(f.longue_execution, trouve)) return SorteLongue::execution;
  if (dans(f.longues, trouve)) return SorteLongue::valeur;
  return SorteLongue::drapeau;
}

const Fiche* fiche(std::string_view nom) {
  for (const auto& f : kFiches)
    if (f.nom == nom) return &f;
  return nullptr;
}

// env, sudo and cmake -E env take any word holding '=' for an assignment
// (a-b=1, =x, "a b=1"), not only those the shell would.
bool affectation_programme(std::string_view t) { return t.find('=') != std::string_view::npos; }

// The value of the option whose letter is at `k` in word `i`: the rest of
// the word, else the next word (`saut` then counts it).
std::optional<MotShell> valeur_courte(MotsShell a, std::size_t i, std::size_t k, std::size_t& saut) {
  const std::string& t = a[i].texte;
  if (k + 1 < t.size()) return mot_litteral(std::string_view(t).substr(k + 1));
  if (i + 1 < a.size()) {
    saut = 2;
    return a[i + 1];
  }
  return std::nullopt;
}

// `ordonne`: the words were already put in the order a permuting getopt
// reads them (its options, "--", the program and its arguments).
Deballage deballer_fiche(const Fiche& f, MotsShell a, bool ordonne = false) {
  Deballage d;
  d.enveloppe = true;
  bool execution = false;
  std::optional<std::string> remplace;  // xargs's replacement string
  // Reads one option word at i; false when it cannot be followed.
  // `stricte`: a letter the table does not know cannot be followed.
  auto option = [&](std::size_t i, std::size_t& saut, bool stricte) -> bool {
    const std::string_view t = a[i].texte;
    saut = 1;
    if (t[1] == '-') {
      const auto egal = t.find('=');
      const SorteLongue sorte = sorte_longue(f, t.substr(0, egal));
      if (sorte == SorteLongue::inconnue) return false;
      if (sorte == SorteLongue::execution) execution = true;
      if (sorte == SorteLongue::ligne) {
        if (egal != std::string_view::npos)
          d.interieurs.push_back(interieur_ligne(mot_litteral(t.substr(egal + 1))));
        else if (i + 1 < a.size())
          d.interieurs.push_back(interieur_ligne(a[i + 1]));
      }
      if (egal == std::string_view::npos && (sorte == SorteLongue::valeur || sorte == SorteLongue::ligne)) saut = 2;
      if (f.remplacement && longue_abregee(t, "--replace"))
        remplace = egal == std::string_view::npos ? "{}" : std::string(t.substr(egal + 1));
      return true;
    }
    for (std::size_t k = 1; k < t.size(); ++k) {
      const char c = t[k];
      if (f.interdites.find(c) != std::string_view::npos) return false;
      if (c == f.execution) execution = true;
      if (f.courtes.find(c) != std::string_view::npos) {
        auto valeur = valeur_courte(a, i, k, saut);
        if (valeur && c == f.ligne) d.interieurs.push_back(interieur_ligne(*valeur));
        if (f.remplacement && c == 'I') {
          if (!valeur || !valeur->litteral()) return false;
          remplace = valeur->texte;
        }
        // ssh runs ProxyCommand, LocalCommand… given with -o on this machine.
        if (valeur && f.nom == "ssh" && c == 'o' &&
            (!valeur->litteral() || minuscules(valeur->texte).find("command") != std::string::npos))
          return false;
        break;
      }
      if (f.facultatives.find(c) != std::string_view::npos) {
        if (f.remplacement && c == 'i') remplace = k + 1 < t.size() ? std::string(t.substr(k + 1)) : "{}";
        break;
      }
      // A letter the table does not know may take the next word as its
      // value, and that word would then be taken for the program.
      if (stricte && f.seules.find(c) == std::string_view::npos && c != f.execution) return false;
    }
    return true;
  };
  bool options_vues = false;

  if (f.permute && !ordonne) {
    // choom -n 0 timeout 5 -- rm x runs timeout 5 rm x: the "--" was
    // choom's, and choom -n 0 ls -la takes -l and -a for its own.
    std::vector<MotShell> options, operandes;
    bool fin = false;
    for (std::size_t j = 0; j < a.size(); ++j) {
      const MotShell& m = a[j];
      if (fin) {
        operandes.push_back(m);
      } else if (!m.litteral()) {
        if (pourrait_etre_option(m)) return deballage_inconnu();
        operandes.push_back(m);
      } else if (m.texte == "--") {
        fin = true;
      } else if (m.texte.size() >= 2 && m.texte[0] == '-') {
        std::size_t saut = 1;
        if (!option(j, saut, true)) return deballage_inconnu();
        for (std::size_t k = j; k < std::min(a.size(), j + saut); ++k) options.push_back(a[k]);
        j += saut - 1;
      } else {
        operandes.push_back(m);
      }
    }
    options.push_back(mot_litteral("--"));
    options.insert(options.end(), operandes.begin(), operandes.end());
    Deballage r = deballer_fiche(f, options, true);
    // What runs is copied out of the reordered words.
    for (auto& in : r.interieurs)
      if (in.sorte == Interieur::Sorte::commande && in.copie.empty()) in.copie.assign(in.vue.begin(), in.vue.end());
    for (auto& in : r.interieurs) in.vue = {};
    return r;
  }

  std::size_t i = 0;
  if (f.architecture && !a.empty() && !(a[0].litteral() && commence(a[0].texte, "-"))) i = 1;
  while (i < a.size()) {
    const MotShell& m = a[i];
    if (!m.litteral()) {
      if (pourrait_etre_option(m)) return deballage_inconnu();
      break;
    }
    const std::string_view t = m.texte;
    if (t == "--") {
      ++i;
      break;
    }
    if (f.nom == "env" && t == "-") {  // env - is env -i
      ++i;
      continue;
    }
    if (t.size() < 2 || t[0] != '-') break;
    std::size_t saut = 1;
    if (!option(i, saut, true)) return deballage_inconnu();
    options_vues = true;
    i += saut;
  }
  if (f.contexte && !options_vues && i < a.size()) ++i;
  // su, script and flock also take their -c after the user or the file;
  // what runs no program takes its options anywhere, as getopt permutes.
  // After a program, its own options are no wrapper's.
  if ((f.ligne || !f.programme) && !ordonne)
    for (std::size_t j = i; j < a.size(); ++j) {
      const MotShell& m = a[j];
      if (m.litteral() && m.texte.size() >= 2 && m.texte[0] == '-' && m.texte != "--") {
        std::size_t saut = 1;
        if (!option(j, saut, !f.programme)) return deballage_inconnu();
      }
    }
  // GNU timeout reads its duration with strtod (1e1, 0x5, +5, " 5", INF)
  // and runs nothing when it is not one: the word is passed over whatever
  // it looks like. A glob could stand for several words.
  if (f.duree && i < a.size()) {
    if (!a[i].litteral()) return deballage_inconnu();
    ++i;
  }
  i = std::min(a.size(), i + f.positionnels);
  if (f.affectations)
    while (i < a.size() && a[i].litteral() && affectation_programme(a[i].texte)) d.affectations.push_back(a[i++]);
  if (!f.programme || i >= a.size()) {
    // su, chroot, unshare… with nothing to run start a shell that reads
    // its commands from the line's standard input.
    if (f.coquille && d.interieurs.empty()) d.interieurs.push_back(interieur_inconnu());
    return d;
  }
  const MotsShell reste = a.subspan(i);
  if (f.jointe && !execution) {
    d.interieurs.push_back(interieur_joint(reste));
  } else {
    Interieur in = interieur_commande(reste);
    if (remplace) {
      // Each input line is spliced into these words: sh -c {} runs it.
      in.copie.assign(reste.begin(), reste.end());
      for (auto& m : in.copie)
        if (m.texte.find(*remplace) != std::string::npos) m = mot_inconnu();
    }
    if (f.arguments_inconnus) in.ajouter_inconnu();
    d.interieurs.push_back(std::move(in));
  }
  return d;
}

// sh -c, bash -lc, sh -ec 'script' name args…: the script is a line of its
// own; with no -c and no script file the shell reads its commands from its
// input, which the line does not show.
Deballage deballer_shell(MotsShell a) {
  Deballage d;
  d.enveloppe = true;
  bool c = false, entree = false;
  std::size_t i = 0;
  while (i < a.size()) {
    const MotShell& m = a[i];
    if (!m.litteral()) {
      if (pourrait_etre_option(m)) return deballage_inconnu();
      break;
    }
    const std::string_view t = m.texte;
    if (t == "--" || t == "-") {
      ++i;
      break;
    }
    if (commence(t, "--")) {
      const auto egal = t.find('=');
      const std::string_view nom = t.substr(0, egal);
      if (nom == "--command") {  // fish
        if (egal != std::string_view::npos) {
          d.interieurs.push_back(interieur_ligne(mot_litteral(t.substr(egal + 1))));
          return d;
        }
        c = true;
        ++i;
        continue;
      }
      // Any other long option (or an abbreviation) is not followed.
      const bool valeur = parmi(nom, {"--rcfile", "--init-file", "--init-command"});
      // bash --rcfile /dev/stdin -ic : reads its input as code.
      if (valeur && nom != "--init-command") {
        const auto fichier = egal != std::string_view::npos ? std::optional(mot_litteral(t.substr(egal + 1)))
                             : i + 1 < a.size()              ? std::optional(a[i + 1])
                                                             : std::nullopt;
        if (fichier && lit_un_descripteur(*fichier)) return deballage_inconnu();
      }
      if (!valeur && !parmi(nom, {"--norc", "--noprofile", "--login", "--posix", "--restricted", "--verbose",
                                  "--noediting", "--debugger", "--dump-strings", "--pretty-print", "--help",
                                  "--version"}))
        return deballage_inconnu();
      i += (egal == std::string_view::npos && valeur) ? 2 : 1;
      continue;
    }
    if (t.size() >= 2 && (t[0] == '-' || t[0] == '+')) {
      std::size_t saut = 1;
      for (char x : t.substr(1)) {
        if (x == 'c') c = true;
        if (x == 's') entree = true;
        if (x == 'o' || x == 'O') saut = 2;  // -o pipefail, -O extglob
      }
      i += saut;
      continue;
    }
    break;
  }
  if (c) {
    if (i < a.size()) {
      d.interieurs.push_back(interieur_ligne(a[i]));
      // The words after the script are its $0, $1…; read as one command
      // too, as the plain rule does (bash -c rm -rf / stays dangerous).
      if (a.size() - i >= 2) d.interieurs.push_back(interieur_commande(a.subspan(i)));
    }
    return d;
  }
  // sh /dev/stdin reads its input as sh -s does.
  if (entree || i >= a.size() || lit_un_descripteur(a[i])) d.interieurs.push_back(interieur_inconnu());
  return d;
}

// GNU parallel: options, the command up to ":::", its arguments after. The
// command is run through a shell with arguments the line may not show.
Deballage deballer_parallel(MotsShell a) {
  static constexpr std::string_view kDrapeaux =
      " --dry-run -k --keep-order --tag -v --verbose -0 --null --progress --bar --eta -u --ungroup --line-buffer "
      "--lb --group -q --quote --no-notice --will-cite -X --xargs -m -r --no-run-if-empty --shuf ";
  static constexpr std::string_view kValeurs =
      " -j --jobs -P --max-procs -S --sshlogin -a --arg-file -d --delimiter -E -I -n --max-args -N -L --max-lines "
      "-l -s --max-chars --colsep -C --results --joblog --tmpdir --workdir --wd --timeout --delay --retries --halt "
      "--load --memfree --tag-string --env --basefile --sshloginfile --slf ";
  std::size_t i = 0;
  while (i < a.size()) {
    const MotShell& m = a[i];
    if (!m.litteral()) return deballage_inconnu();
    const std::string_view t = m.texte;
    if (t == "--") {
      ++i;
      break;
    }
    if (t.size() < 2 || t[0] != '-' || commence(t, ":::")) break;
    const auto egal = t.find('=');
    if (dans(kDrapeaux, t) || egal != std::string_view::npos) {
      ++i;
    } else if (dans(kValeurs, t)) {
      i += 2;
    } else if (t[1] != '-' && dans(kValeurs, t.substr(0, 2))) {  // -j4
      ++i;
    } else {
      return deballage_inconnu();
    }
  }
  std::size_t fin = i;
  while (fin < a.size() && !(a[fin].litteral() && commence(a[fin].texte, ":::"))) ++fin;
  if (fin == i) return deballage_inconnu();  // the commands themselves come from the input
  Deballage d;
  d.enveloppe = true;
  const MotsShell commande = a.subspan(i, fin - i);
  Interieur in = interieur_commande(commande);
  in.ajouter_inconnu();
  d.interieurs.push_back(std::move(in));
  d.interieurs.push_back(interieur_joint(commande));
  return d;
}

// capsh … -- ARGS runs bash with ARGS; == runs capsh again and --shell=
// another program, not followed.
Deballage deballer_capsh(MotsShell a) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i].litteral()) return deballage_inconnu();
    const std::string_view t = a[i].texte;
    if (t == "--") return deballer_shell(a.subspan(i + 1));
    if (parmi(t, {"==", "-+", "=+"}) || commence(t, "--shell")) return deballage_inconnu();
  }
  return {};
}

// cmake -E: env, time and chdir run a command; rm and remove_directory are
// rm itself.
Deballage deballer_cmake(MotsShell a) {
  if (a.size() < 2 || !a[0].litteral() || a[0].texte != "-E") return {};
  if (!a[1].litteral()) return deballage_inconnu();
  const std::string_view sous = a[1].texte;
  MotsShell reste = a.subspan(2);
  Deballage d;
  d.enveloppe = true;
  if (sous == "env") {
    std::size_t i = 0;
    while (i < reste.size()) {
      const MotShell& m = reste[i];
      if (!m.litteral()) {
        if (pourrait_etre_option(m)) return deballage_inconnu();
        break;
      }
      if (m.texte == "--") {
        ++i;
        break;
      }
      if (commence(m.texte, "--unset=")) {
        ++i;
      } else if (commence(m.texte, "-")) {
        return deballage_inconnu();
      } else if (affectation_programme(m.texte)) {
        d.affectations.push_back(m);
        ++i;
      } else {
        break;
      }
    }
    reste = reste.subspan(i);
  } else if (sous == "chdir") {
    reste = reste.subspan(std::min<std::size_t>(1, reste.size()));
  } else if (parmi(sous, {"rm", "remove", "remove_directory"})) {
    Interieur in = interieur_commande(a.subspan(1));
    in.copie.assign(in.vue.begin(), in.vue.end());
    in.copie[0] = mot_litteral("rm");
    if (sous == "remove_directory") in.copie.insert(in.copie.begin() + 1, mot_litteral("-r"));
    d.interieurs.push_back(std::move(in));
    return d;
  } else if (sous != "time") {
    return {};
  }
  if (!reste.empty()) d.interieurs.push_back(interieur_commande(reste));
  return d;
}

// valgrind's own options are single words (--tool=memcheck, -q); the first
// other word is the program it runs.
Deballage deballer_valgrind(MotsShell a) {
  std::size_t i = 0;
  while (i < a.size()) {
    if (!a[i].litteral()) {
      if (pourrait_etre_option(a[i])) return deballage_inconnu();
      break;
    }
    if (!commence(a[i].texte, "-")) break;
    ++i;
  }
  Deballage d;
  d.enveloppe = true;
  if (i < a.size()) d.interieurs.push_back(interieur_commande(a.subspan(i)));
  return d;
}

// gdb runs what follows --args, and its -ex commands: shell, !, pipe run a
// line; python can run anything; run with arguments starts the program
// with words the reading does not split.
Deballage deballer_gdb(MotsShell a) {
  Deballage d;
  d.enveloppe = true;
  auto commande_gdb = [&](const MotShell& m) -> bool {
    if (!m.litteral()) return false;
    std::string_view c = m.texte;
    while (!c.empty() && (c.front() == ' ' || c.front() == '\t')) c.remove_prefix(1);
    const std::string_view mot = c.substr(0, std::min(c.find_first_of(" \t"), c.size()));
    const std::string_view reste = c.substr(mot.size());
    if (commence(c, "!") || commence(c, "|")) {
      d.interieurs.push_back(interieur_ligne(mot_litteral(c.substr(1))));
    } else if (parmi(mot, {"shell", "pipe"})) {
      d.interieurs.push_back(interieur_ligne(mot_litteral(reste)));
    } else if (parmi(mot, {"python", "py", "python-interactive", "pi", "guile", "gu", "source", "so", "define"}) ||
               (parmi(mot, {"r", "ru", "run", "start", "starti"}) &&
                reste.find_first_not_of(" \t") != std::string_view::npos)) {
      return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i].litteral()) {
      if (pourrait_etre_option(a[i])) return deballage_inconnu();
      continue;
    }
    std::string_view t = a[i].texte;
    if (!commence(t, "-")) continue;
    if (commence(t, "--")) t.remove_prefix(1);
    const auto egal = t.find('=');
    const std::string_view nom = t.substr(0, egal);
    if (nom == "-args") {
      if (i + 1 < a.size()) d.interieurs.push_back(interieur_commande(a.subspan(i + 1)));
      return d;
    }
    const bool commande = parmi(nom, {"-ex", "-eval-command", "-iex", "-init-eval-command"});
    const bool valeur = commande || parmi(nom, {"-x", "-command", "-ix", "-init-command", "-p", "-pid", "-c", "-core",
                                                "-d", "-directory", "-cd", "-D", "-data-directory", "-se", "-s",
                                                "-symbols", "-e", "-exec", "-b", "-l", "-tty", "-t", "-i",
                                                "-interpreter"});
    if (!valeur) continue;
    if (egal != std::string_view::npos) {
      if (commande && !commande_gdb(mot_litteral(t.substr(egal + 1)))) return deballage_inconnu();
      continue;
    }
    if (i + 1 < a.size() && commande && !commande_gdb(a[i + 1])) return deballage_inconnu();
    ++i;
  }
  return d;
}

// hyperfine: each command operand, and the values of the options that run
// around them, is a shell line; -L and -P fill {name} in them.
Deballage deballer_hyperfine(MotsShell a) {
  Deballage d;
  d.enveloppe = true;
  std::vector<const MotShell*> lignes;
  bool parametres = false, fin = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const MotShell& m = a[i];
    if (!m.litteral()) {
      if (!fin && pourrait_etre_option(m)) return deballage_inconnu();
      lignes.push_back(&m);
      continue;
    }
    const std::string_view t = m.texte;
    if (fin || t.size() < 2 || t[0] != '-') {
      if (t == "-") return deballage_inconnu();
      lignes.push_back(&m);
      continue;
    }
    if (t == "--") {
      fin = true;
      continue;
    }
    // Its long options by their whole name only; short ones glued (-r1).
    const auto egal = t.find('=');
    std::string_view nom = t.substr(0, egal);
    std::string_view colle;
    if (nom[1] != '-') {
      colle = t.substr(2);
      nom = t.substr(0, 2);
      if (!colle.empty() && parmi(nom, {"-N", "-i", "-h", "-V"})) return deballage_inconnu();  // -Ni
    }
    const bool attache = egal != std::string_view::npos || !colle.empty();
    std::size_t valeurs = 0;
    bool ligne = false, shell = false;
    if (parmi(nom, {"-N", "-i", "--ignore-failure", "--show-output", "-h", "--help", "-V", "--version"})) {
      valeurs = 0;
    } else if (parmi(nom, {"-p", "--prepare", "-s", "--setup", "-c", "--cleanup", "--conclude", "--reference"})) {
      valeurs = 1;
      ligne = true;
    } else if (parmi(nom, {"-S", "--shell"})) {
      valeurs = 1;
      shell = true;
    } else if (parmi(nom, {"-L", "--parameter-list"})) {
      valeurs = 2;
      parametres = true;
    } else if (parmi(nom, {"-P", "--parameter-scan"})) {
      valeurs = 3;
      parametres = true;
    } else if (parmi(nom, {"-w", "--warmup", "-m", "--min-runs", "-M", "--max-runs", "-r", "--runs", "-D",
                           "--parameter-step-size", "--style", "--sort", "-u", "--time-unit", "--export-asciidoc",
                           "--export-csv", "--export-json", "--export-markdown", "--export-orgmode", "--output",
                           "-n", "--command-name", "--input"})) {
      valeurs = 1;
    } else {
      return deballage_inconnu();
    }
    const MotShell* premiere = nullptr;
    if (valeurs > 0) {
      if (attache) {
        --valeurs;
      } else if (i + 1 < a.size()) {
        premiere = &a[i + 1];
      }
      const std::size_t saut = std::min(valeurs, a.size() - 1 - i);
      if (attache && (ligne || shell)) {
        const MotShell v = mot_litteral(egal != std::string_view::npos ? t.substr(egal + 1) : colle);
        if (ligne) d.interieurs.push_back(interieur_ligne(v));
        if (shell && !parmi(v.texte, {"none", "sh", "bash", "dash", "zsh", "fish"})) return deballage_inconnu();
      } else if (premiere && ligne) {
        d.interieurs.push_back(interieur_ligne(*premiere));
      } else if (premiere && shell &&
                 !(premiere->litteral() && parmi(premiere->texte, {"none", "sh", "bash", "dash", "zsh", "fish"}))) {
        return deballage_inconnu();
      }
      i += saut;
    }
  }
  for (const MotShell* m : lignes) {
    if (parametres && (!m->litteral() || m->texte.find('{') != std::string::npos)) return deballage_inconnu();
    d.interieurs.push_back(interieur_ligne(*m));
  }
  if (parametres)
    for (const auto& in : d.interieurs)
      if (in.sorte == Interieur::Sorte::ligne && in.ligne.find('{') != std::string::npos) return deballage_inconnu();
  return d;
}

// tmux: its commands by whole name, alias or unique prefix, in sequences
// cut by ";". Those that start a shell command have it judged; those that
// only read stay plain; any other (send-keys, if-shell, source-file,
// bind-key, set-option…) can run or type something later: not followed.
Deballage deballer_tmux(MotsShell a) {
  struct CommandeTmux {
    std::string_view nom, alias;
    std::string_view valeurs;  // letters whose option takes a value
    std::string_view seules;   // letters without one
    enum class Sorte : std::uint8_t { lecture, lance, ligne } sorte;
  };
  using S = CommandeTmux::Sorte;
  static constexpr CommandeTmux kCommandes[] = {
      {"new-session", "new", "cefFnsStxy", "AdDEPX", S::lance},
      {"new-window", "neww", "cenFt", "abdkPS", S::lance},
      {"split-window", "splitw", "celpFt", "bdfhIvPZ", S::lance},
      {"respawn-pane", "respawnp", "cet", "k", S::lance},
      {"respawn-window", "respawnw", "cet", "k", S::lance},
      {"display-popup", "popup", "bcdehsStTwxy", "BCEk", S::lance},
      {"run-shell", "run", "cdt", "bE", S::ligne},
      {"list-sessions", "ls", "fF", "", S::lecture},
      {"list-windows", "lsw", "fFt", "a", S::lecture},
      {"list-panes", "lsp", "fFt", "as", S::lecture},
      {"list-clients", "lsc", "fFt", "", S::lecture},
      {"list-buffers", "lsb", "fF", "", S::lecture},
      {"list-commands", "lscm", "F", "", S::lecture},
      {"list-keys", "lsk", "PT", "1aN", S::lecture},
      {"has-session", "has", "t", "", S::lecture},
      {"show-options", "show", "t", "AgHpqsvw", S::lecture},
      {"show-window-options", "showw", "t", "gv", S::lecture},
      {"show-environment", "showenv", "t", "ghs", S::lecture},
      {"show-buffer", "showb", "b", "", S::lecture},
      {"show-messages", "showmsgs", "t", "JT", S::lecture},
      {"show-hooks", "", "t", "gpw", S::lecture},
      {"server-info", "info", "", "", S::lecture},
      {"start-server", "start", "", "", S::lecture},
      {"kill-server", "", "", "", S::lecture},
      {"kill-session", "", "t", "aC", S::lecture},
      {"attach-session", "attach", "cft", "dErx", S::lecture},
      {"detach-client", "detach", "Est", "aP", S::lecture},
  };
  // All of tmux's command names, for the prefixes it accepts.
  static constexpr std::string_view kAutres[] = {
      "bind-key", "break-pane", "capture-pane", "choose-buffer", "choose-client", "choose-tree", "clear-history",
      "clear-prompt-history", "clock-mode", "command-prompt", "confirm-before", "copy-mode", "customize-mode",
      "delete-buffer", "display-menu", "display-message", "display-panes", "find-window", "if-shell", "join-pane",
      "kill-pane", "kill-window", "last-pane", "last-window", "link-window", "load-buffer", "lock-client",
      "lock-server", "lock-session", "move-pane", "move-window", "next-layout", "next-window", "paste-buffer",
      "pipe-pane", "previous-layout", "previous-window", "refresh-client", "rename-session", "rename-window",
      "resize-pane", "resize-window", "rotate-window", "save-buffer", "select-layout", "select-pane",
      "select-window", "send-keys", "send-prefix", "set-buffer", "set-environment", "set-hook", "set-option",
      "set-window-option", "show-prompt-history", "source-file", "suspend-client", "swap-pane", "swap-window",
      "switch-client", "unbind-key", "unlink-window", "wait-for",
  };
  Deballage d;
  d.enveloppe = true;
  std::size_t i = 0;
  // Its own options: -c runs a line, -f reads a file of commands.
  while (i < a.size()) {
    if (!a[i].litteral()) {
      if (pourrait_etre_option(a[i])) return deballage_inconnu();
      break;
    }
    const std::string_view t = a[i].texte;
    if (t == "--") {
      ++i;
      break;
    }
    if (t.size() < 2 || t[0] != '-') break;
    std::size_t saut = 1;
    for (std::size_t k = 1; k < t.size(); ++k) {
      const char c = t[k];
      if (c == 'c' || c == 'f') return deballage_inconnu();
      if (c == 'L' || c == 'S' || c == 'T') {
        if (k + 1 == t.size()) saut = 2;
        break;
      }
      if (std::string_view("2CDlNuvV").find(c) == std::string_view::npos) return deballage_inconnu();
    }
    i += saut;
  }
  // The words, cut into commands at ";" (or a word ending in one).
  while (i < a.size()) {
    std::vector<MotShell> mots;
    for (; i < a.size(); ++i) {
      if (!a[i].litteral()) {
        if (mots.empty()) return deballage_inconnu();
        mots.push_back(a[i]);
        continue;
      }
      const std::string& t = a[i].texte;
      if (t.find("#(") != std::string::npos) return deballage_inconnu();  // a format that runs a line
      if (t == ";") {
        ++i;
        break;
      }
      if (t.size() > 1 && t.back() == ';' && t[t.size() - 2] != '\\') {
        mots.push_back(mot_litteral(std::string_view(t).substr(0, t.size() - 1)));
        ++i;
        break;
      }
      mots.push_back(a[i]);
    }
    if (mots.empty()) continue;
    const std::string_view nom = mots[0].texte;
    const CommandeTmux* trouve = nullptr;
    for (const auto& c : kCommandes)
      if (c.nom == nom || (!c.alias.empty() && c.alias == nom)) trouve = &c;
    if (!trouve) {  // a unique prefix of a command's name
      std::size_t prefixes = 0;
      for (const auto& c : kCommandes)
        if (commence(c.nom, nom)) {
          trouve = &c;
          ++prefixes;
        }
      for (auto autre : kAutres)
        if (commence(autre, nom)) ++prefixes;
      if (prefixes != 1 || !trouve || nom.empty()) return deballage_inconnu();
    }
    std::size_t j = 1;
    while (j < mots.size()) {
      const std::string_view t = mots[j].texte;
      if (!mots[j].litteral()) return deballage_inconnu();
      if (t == "--") {
        ++j;
        break;
      }
      if (t.size() < 2 || t[0] != '-') break;
      std::size_t saut = 1;
      for (std::size_t k = 1; k < t.size(); ++k) {
        const char c = t[k];
        if (trouve->sorte == S::ligne && c == 'C') return deballage_inconnu();  // run-shell -C: a tmux command
        if (trouve->valeurs.find(c) != std::string_view::npos) {
          if (k + 1 == t.size()) saut = 2;
          break;
        }
        if (trouve->seules.find(c) == std::string_view::npos) return deballage_inconnu();
      }
      j += saut;
    }
    if (j >= mots.size() || trouve->sorte == S::lecture) continue;
    if (trouve->sorte == S::ligne || mots.size() - j == 1) {
      d.interieurs.push_back(interieur_ligne(mots[j]));
    } else {
      // Several words are the program and its arguments, run as given.
      Interieur in = interieur_commande({});
      in.copie.assign(mots.begin() + static_cast<std::ptrdiff_t>(j), mots.end());
      d.interieurs.push_back(std::move(in));
    }
  }
  return d;
}

// screen [options] [program args…]: -X sends a command to a running
// session (stuff types into it), -c reads a file of commands, -s names
// the shell of its windows: not followed.
Deballage deballer_screen(MotsShell a) {
  std::size_t i = 0;
  while (i < a.size()) {
    if (!a[i].litteral()) {
      if (pourrait_etre_option(a[i])) return deballage_inconnu();
      break;
    }
    const std::string_view t = a[i].texte;
    if (t.size() < 2 || t[0] != '-') break;
    if (parmi(t, {"-ls", "-list", "-wipe", "-fn", "-fa", "-ln", "-Logfile"})) {
      i += t == "-Logfile" ? 2 : 1;
      continue;
    }
    std::size_t saut = 1;
    for (std::size_t k = 1; k < t.size(); ++k) {
      const char c = t[k];
      if (c == 'X' || c == 'c' || c == 's') return deballage_inconnu();
      if (std::string_view("SptTeh").find(c) != std::string_view::npos) {
        if (k + 1 == t.size()) saut = 2;
        break;
      }
      if (std::string_view("aAdDrRmqQUilOfLxv").find(c) == std::string_view::npos) return deballage_inconnu();
    }
    i += saut;
  }
  Deballage d;
  d.enveloppe = true;
  if (i < a.size()) d.interieurs.push_back(interieur_commande(a.subspan(i)));
  return d;
}

// bwrap: each option takes a fixed number of words; --args reads more of
// them from a descriptor.
Deballage deballer_bwrap(MotsShell a) {
  static constexpr std::string_view kUne =
      " --argv0 --userns --userns2 --pidns --uid --gid --hostname --chdir --unsetenv --lock-file --sync-fd "
      "--remount-ro --exec-label --file-label --proc --dev --tmpfs --mqueue --dir --seccomp --add-seccomp-fd "
      "--info-fd --json-status-fd --block-fd --userns-block-fd --cap-add --cap-drop --perms --size --tmp-overlay "
      "--ro-overlay --overlay-src ";
  static constexpr std::string_view kDeux =
      " --setenv --bind --bind-try --dev-bind --dev-bind-try --ro-bind --ro-bind-try --bind-fd --ro-bind-fd "
      "--symlink --chmod --file --bind-data --ro-bind-data ";
  static constexpr std::string_view kSans =
      " --unshare-user --unshare-user-try --unshare-ipc --unshare-pid --unshare-net --unshare-uts --unshare-cgroup "
      "--unshare-cgroup-try --unshare-all --share-net --die-with-parent --as-pid-1 --new-session --clearenv "
      "--disable-userns --assert-userns-disabled --help --version --level-prefix ";
  std::size_t i = 0;
  while (i < a.size()) {
    if (!a[i].litteral()) {
      if (pourrait_etre_option(a[i])) return deballage_inconnu();
      break;
    }
    const std::string_view t = a[i].texte;
    if (t == "--") {
      ++i;
      break;
    }
    if (!commence(t, "-")) break;
    if (dans(kSans, t)) {
      ++i;
    } else if (dans(kUne, t)) {
      i += 2;
    } else if (dans(kDeux, t)) {
      i += 3;
    } else if (t == "--overlay") {
      i += 4;
    } else {
      return deballage_inconnu();  // --args, or an option this reading does not know
    }
  }
  Deballage d;
  d.enveloppe = true;
  if (i < a.size()) d.interieurs.push_back(interieur_commande(a.subspan(i)));
  return d;
}

// perf stat, record and trace run the program after their options; the
// record of perf's other commands (sched record, mem record…) too.
Deballage deballer_perf(MotsShell a) {
  std::size_t i = 0;
  while (i < a.size() && a[i].litteral() && commence(a[i].texte, "-")) {
    if (parmi(a[i].texte, {"-v", "--version", "-h", "--help", "--list-cmds", "--list-opts"})) return {};
    if (!commence(a[i].texte, "--") || a[i].texte.find('=') == std::string::npos) return deballage_inconnu();
    ++i;
  }
  if (i >= a.size()) return {};
  if (!a[i].litteral()) return deballage_inconnu();
  const std::string_view sous = a[i].texte;
  if (parmi(sous, {"stat", "record", "trace"}))
    return deballer_fiche(*fiche(std::string("perf ") + std::string(sous)), a.subspan(i + 1));
  for (std::size_t j = i + 1; j < a.size(); ++j)
    if (!a[j].litteral() || a[j].texte == "record") return deballage_inconnu();
  return {};
}

// The names some programs are also run by: setarch's links named after an
// architecture, the dynamic loader's file (/lib64/ld-linux-x86-64.so.2),
// fakeroot's two flavours.
std::string_view nom_de_fiche(std::string_view nom) {
  if (parmi(nom, {"linux32", "i386", "i486", "i586", "i686", "x86_64", "uname26", "aarch64", "armv7l", "armv8l"}))
    return "linux64";
  if (commence(nom, "ld-linux") || commence(nom, "ld-musl") || commence(nom, "ld64.so")) return "ld.so";
  if (parmi(nom, {"fakeroot-sysv", "fakeroot-tcp"})) return "fakeroot";
  return nom;
}

// Programs this reading judges itself; one look-up per command, since most
// commands are none of them.
enum class Special : std::uint8_t { aucun, shell, fiche, autre };
Special special(std::string_view nom) {
  static const std::unordered_map<std::string_view, Special> table = [] {
    std::unordered_map<std::string_view, Special> t;
    for (auto n : {"sh", "bash", "rbash", "dash", "zsh", "ksh", "ksh93", "pdksh", "oksh", "loksh", "lksh", "ash",
                   "mksh", "posh", "yash", "fish", "csh", "tcsh", "elvish"})
      t[n] = Special::shell;
    for (const auto& f : kFiches) t[f.nom] = Special::fiche;
    for (auto n : {"eval", "trap", "alias", "parallel", "export", "declare", "typeset", "local", "readonly", "git",
                   "find", "rg", ".", "source", "capsh", "cmake", "valgrind", "gdb", "hyperfine", "tmux", "screen",
                   "bwrap", "perf"})
      t[n] = Special::autre;
    for (auto n : {"powershell", "pwsh"}) t[n] = Special::autre;
    return t;
  }();
  auto it = table.find(nom_de_fiche(nom));
  return it == table.end() ? Special::aucun : it->second;
}

// powershell and pwsh: the command text they run, read as a line, and the
// script files they run, read as a reader reads them.
Deballage deballer_powershell(MotsShell a) {
  std::vector<std::string> textes;
  std::vector<bool> inconnus;
  for (const auto& m : a) {
    textes.push_back(minuscules(m.texte));
    inconnus.push_back(!m.litteral());
  }
  const LancementPowerShell l = lire_powershell(textes, inconnus);
  if (l.inconnu) return deballage_inconnu();
  Deballage d;
  d.enveloppe = true;
  for (const std::size_t i : l.commandes)
    d.interieurs.push_back(i + 1 == a.size() ? interieur_ligne(a[i]) : interieur_joint(a.subspan(i)));
  for (const std::size_t i : l.scripts) {
    Interieur in = interieur_commande(a.subspan(i, 1));
    in.copie = {mot_litteral("get-content"), a[i]};
    d.interieurs.push_back(std::move(in));
  }
  return d;
}

Deballage deballer(std::string_view nom, MotsShell a) {
  const Special genre = special(nom);
  if (genre == Special::aucun) return {};
  if (genre == Special::shell) return deballer_shell(a);
  if (genre == Special::fiche) return deballer_fiche(*fiche(nom_de_fiche(nom)), a);
  Deballage d;
  if (nom == "eval") {
    d.enveloppe = true;
    if (!a.empty()) d.interieurs.push_back(interieur_joint(a));
  } else if (nom == "trap") {  // trap 'command' SIGNAL: the command runs later
    d.enveloppe = true;
    std::size_t i = 0;
    while (i < a.size() && a[i].litteral() && commence(a[i].texte, "-") && a[i].texte != "-") ++i;
    if (i < a.size()) d.interieurs.push_back(interieur_ligne(a[i]));
  } else if (nom == "alias") {
    // dash expands aliases in -c lines too: a defined name, used later on
    // the line or nested, runs its value spliced into words of its own.
    // Not followed.
    d.enveloppe = true;
    for (const auto& m : a)
      if (!m.litteral() || m.texte.find('=') != std::string::npos) return deballage_inconnu();
  } else if (nom == "parallel") {
    return deballer_parallel(a);
  } else if (nom == "." || nom == "source") {
    const std::size_t i = !a.empty() && a[0].litteral() && a[0].texte == "--" ? 1 : 0;
    if (i < a.size() && lit_un_descripteur(a[i])) return deballage_inconnu();
  } else if (nom == "capsh") {
    return deballer_capsh(a);
  } else if (nom == "cmake") {
    return deballer_cmake(a);
  } else if (nom == "powershell" || nom == "pwsh") {
    return deballer_powershell(a);
  } else if (nom == "valgrind") {
    return deballer_valgrind(a);
  } else if (nom == "gdb") {
    return deballer_gdb(a);
  } else if (nom == "hyperfine") {
    return deballer_hyperfine(a);
  } else if (nom == "tmux") {
    return deballer_tmux(a);
  } else if (nom == "screen") {
    return deballer_screen(a);
  } else if (nom == "bwrap") {
    return deballer_bwrap(a);
  } else if (nom == "perf") {
    return deballer_perf(a);
  }
  return d;
}

// ---- Variables that make a program run something ----

// The value is a command line the program runs.
bool variable_commande(std::string_view nom) {
  return parmi(nom, {"LESSOPEN", "LESSCLOSE", "PAGER", "GIT_PAGER", "MANPAGER", "SYSTEMD_PAGER", "EDITOR", "VISUAL",
                     "GIT_EDITOR", "GIT_SEQUENCE_EDITOR", "GIT_SSH_COMMAND", "GIT_SSH", "GIT_EXTERNAL_DIFF",
                     "GIT_ASKPASS", "SSH_ASKPASS", "SUDO_ASKPASS", "GIT_PROXY_COMMAND", "PROMPT_COMMAND"});
}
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
  if (texte.find_first_of("*?[") == std::string_view::npos) return m;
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
  return parmi(nom, {"ENV", "BASH_ENV", "PS0", "PS1", "PS2", "PS3", "PS4", "PROMPT", "PROMPT2", "PROMPT3", "PROMPT4",
                     "RPROMPT", "RPS1", "RPS2", "MAILPATH"});
}

bool affectation_dangereuse(const MotShell& a, unsigned profondeur) {
  const std::string_view nom = nom_affecte(a.texte);
  if (commence(nom, "GIT_CONFIG")) {
    MotShell valeur = a;
    valeur.texte.erase(0, a.texte.find('=') + 1);
    return variable_config_git_dangereuse(nom, valeur);
  }
  if (variable_expansee(nom)) {
    // PS4='$(…)': the quotes keep the substitution for later. A value
    // known only once expanded could hold one too.
    if (!a.litteral()) return true;
    if (a.texte.find("$(") != std::string::npos || a.texte.find('`') != std::string::npos) return true;
    // ENV=/dev/stdin sh -ic : runs what the input holds, as sh -s does.
    const auto lue = affectation_lue(a);
    return lue && parmi(nom, {"ENV", "BASH_ENV"}) && lit_un_descripteur(lue->second);
  }
  if (!variable_commande(nom)) return false;
  if (!a.litteral()) return true;
  std::string_view valeur = std::string_view(a.texte).substr(a.texte.find('=') + 1);
  while (!valeur.empty() && (valeur[0] == '|' || valeur[0] == '-')) valeur.remove_prefix(1);  // LESSOPEN="|cmd %s"
  return commande_dangereuse(valeur, profondeur + 1);
}

// ---- Danger ----

bool dangereux(MotsShell mots, unsigned profondeur);

bool interieurs_dangereux(const Deballage& d, unsigned profondeur) {
  for (const auto& a : d.affectations)
    if (affectation_dangereuse(a, profondeur)) return true;
  for (const auto& in : d.interieurs) switch (in.sorte) {
      case Interieur::Sorte::inconnu:
        return true;
      case Interieur::Sorte::commande:
        if (dangereux(in.mots(), profondeur + 1)) return true;
        break;
      case Interieur::Sorte::ligne:
        if (commande_dangereuse(in.ligne, profondeur + 1)) return true;
        break;
    }
  return false;
}

// What a git setting makes git run: nothing, a command line, or something
// the line does not show.
void configuration_git(std::string_view cle, const MotShell* valeur, std::vector<Interieur>& lances) {
  const auto effet = effet_reglage_git(cle, valeur);
  if (effet.sorte == EffetReglageGit::Sorte::inconnu) lances.push_back(interieur_inconnu());
  if (effet.sorte == EffetReglageGit::Sorte::ligne) lances.push_back({Interieur::Sorte::ligne, {}, {}, effet.ligne});
}
// -c key=value as one word.
void configuration_git(const MotShell& kv, std::vector<Interieur>& lances) {
  if (!kv.litteral()) return lances.push_back(interieur_inconnu());
  const auto egal = kv.texte.find('=');
  if (egal == std::string::npos) return configuration_git(kv.texte, nullptr, lances);
  const MotShell valeur = mot_litteral(std::string_view(kv.texte).substr(egal + 1));
  configuration_git(std::string_view(kv.texte).substr(0, egal), &valeur, lances);
}

// A git command: its subcommand (lower case, empty when none), its
// arguments after it, and what its options make it run.
struct Git {
  std::string sous;
  std::vector<std::string> arguments;  // lower case
  MotsShell mots;                      // the same as the shell gave them
  std::vector<Interieur> lances;
};

Git lire_git(MotsShell a) {
  Git g;
  std::size_t i = 0;
  // Global options before the subcommand: skipped, or judged when they
  // name a program to run.
  while (i < a.size()) {
    const MotShell& m = a[i];
    if (!m.litteral()) {
      g.lances.push_back(interieur_inconnu());
      return g;
    }
    const std::string_view t = m.texte;
    if (t == "-C" || parmi(t, {"--git-dir", "--work-tree", "--namespace", "--super-prefix", "--attr-source",
                                "--list-cmds"})) {
      i += 2;
    } else if (t == "-c") {
      if (i + 1 < a.size()) configuration_git(a[i + 1], g.lances);
      i += 2;
    } else if (commence(t, "--config-env") || commence(t, "--exec-path=")) {
      // A value read from the environment, or git's programs taken from elsewhere.
      g.lances.push_back(interieur_inconnu());
      ++i;
    } else if (commence(t, "-")) {
      ++i;
    } else {
      break;
    }
  }
  if (i >= a.size()) return g;
  if (!a[i].litteral()) {
    g.lances.push_back(interieur_inconnu());
    return g;
  }
  g.sous = minuscules(a[i].texte);
  const MotsShell reste = a.subspan(i + 1);
  g.mots = reste;
  // Another name may be an alias, or with help.autocorrect the command it
  // resembles (rset runs reset): what it runs is not on the line.
  if (!sous_commande_git_connue(g.sous)) g.lances.push_back(interieur_inconnu());
  // git config writes settings that later git commands run.
  if (g.sous == "config") {
    const ReglagesGit r = reglages_config_git(reste);
    if (r.inconnu) g.lances.push_back(interieur_inconnu());
    for (const auto& [cle, valeur] : r.reglages) configuration_git(cle.texte, &valeur, g.lances);
  }
  const bool options_lancent =
      parmi(g.sous, {"push", "reset", "clean", "fetch", "pull", "clone", "ls-remote", "archive", "rebase", "submodule",
                     "bisect", "send-email", "filter-branch", "difftool", "mergetool"});
  for (const auto& m : reste) {
    // A word expanded later could be --force or --upload-pack=….
    if (!m.litteral() && pourrait_etre_option(m) && options_lancent) g.lances.push_back(interieur_inconnu());
    g.arguments.push_back(minuscules(m.texte));
  }
  for (std::size_t k = 0; k < reste.size(); ++k) {
    const std::string& t = g.arguments[k];
    const MotShell* valeur = k + 1 < reste.size() ? &reste[k + 1] : nullptr;
    for (auto o : {"--upload-pack", "--receive-pack", "--exec", "--extcmd", "--tree-filter", "--index-filter",
                   "--msg-filter", "--env-filter", "--commit-filter", "--parent-filter", "--tag-name-filter",
                   "--sendmail-cmd", "--smtp-server"}) {
      const std::string_view option = o;
      if (t == option && valeur) g.lances.push_back(interieur_ligne(*valeur));
      if (commence(t, std::string(option) + "="))
        g.lances.push_back(interieur_ligne(mot_litteral(std::string_view(reste[k].texte).substr(option.size() + 1))));
    }
    if (g.sous == "rebase" && commence(t, "-x")) {
      if (t.size() > 2) g.lances.push_back(interieur_ligne(mot_litteral(std::string_view(reste[k].texte).substr(2))));
      if (t.size() == 2 && valeur) g.lances.push_back(interieur_ligne(*valeur));
    }
    if (g.sous == "clone" && (t == "-c" || t == "--config") && valeur) configuration_git(*valeur, g.lances);
    if (g.sous == "clone" && t == "-u" && valeur) g.lances.push_back(interieur_ligne(*valeur));
    if (g.sous == "submodule" && t == "foreach") {
      std::size_t j = k + 1;
      while (j < reste.size() && commence(g.arguments[j], "-")) ++j;
      g.lances.push_back(interieur_joint(reste.subspan(j)));
    }
    if (g.sous == "bisect" && t == "run") g.lances.push_back(interieur_commande(reste.subspan(k + 1)));
  }
  return g;
}

bool git_dangereux(MotsShell a, unsigned profondeur) {
  const Git g = lire_git(a);
  Deballage d;
  d.interieurs = g.lances;
  if (interieurs_dangereux(d, profondeur)) return true;
  const Mots arguments = g.arguments;
  if (g.sous == "push" || g.sous == "clean")
    if (arg_force(arguments) || un_abrege(g.arguments, "--force")) return true;
  if (g.sous == "reset" && (arg_hard(arguments) || un_abrege(g.arguments, "--hard"))) return true;
  return git_destructeur(g.sous, g.mots);
}

bool est_exec_find(std::string_view t) { return parmi(t, {"-exec", "-execdir", "-ok", "-okdir"}); }

bool find_dangereux(MotsShell a, unsigned profondeur) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    const MotShell& m = a[k];
    if (!m.litteral()) {
      if (pourrait_etre_option(m)) return true;
      continue;
    }
    const std::string t = minuscules(m.texte);
    if (t == "-delete") return true;
    if (!est_exec_find(t)) continue;
    // Every -exec runs its own command, up to ";" or "+".
    std::size_t fin = k + 1;
    while (fin < a.size() && !(a[fin].litteral() && (a[fin].texte == ";" || a[fin].texte == "+"))) ++fin;
    MarcheArbre marche;
    if (dangereux(a.subspan(k + 1, fin - k - 1), profondeur + 1)) return true;
    k = fin;
  }
  return false;
}

bool dangereux(MotsShell mots, unsigned profondeur) {
  if (mots.empty()) return false;
  if (profondeur >= kProfondeurMax) return true;  // nested past what is looked at
  if (!mots[0].litteral()) return true;           // the program is only known once expanded
  const std::string nom = nom_programme(mots[0].texte);
  const MotsShell a = mots.subspan(1);
  if (special(nom) == Special::aucun && !programme_classe(nom)) return false;  // most commands
  const Deballage d = deballer(nom, a);
  if (d.enveloppe) {
    // xargs and parallel run their command on every name their input
    // lists: a walk, as find -exec is.
    std::optional<MarcheArbre> marche;
    if (nom == "xargs" || nom == "parallel") marche.emplace();
    return interieurs_dangereux(d, profondeur);
  }
  if (parmi(nom, {"export", "declare", "typeset", "local", "readonly"})) {
    for (const auto& m : a)
      if (affectation_dangereuse(m, profondeur)) return true;
    return false;
  }
  if (nom == "git") return git_dangereux(a, profondeur);
  if (nom == "find") return find_dangereux(a, profondeur);
  if (nom == "rg") {
    // --pre runs a program on every file searched.
    for (const auto& m : a)
      if (!m.litteral() ? pourrait_etre_option(m) : (m.texte == "--pre" || commence(m.texte, "--pre=")))
        return true;
    return false;
  }
  if (!programme_classe(nom)) return false;  // the plain rules call every other program harmless
  // A word expanded later could be the option that makes it dangerous
  // (none makes unlink, mv or tee so). The options of archivers are long
  // or rare: only a word that starts with the expansion could be one (not
  // backup-$(date).tar, nor the names xargs adds).
  for (std::size_t k = 0; k < a.size() && !detruit_en_marche_seulement(nom); ++k) {
    if (a[k].litteral() || !pourrait_etre_option(a[k])) {
      if (nom == "dd" && k == 0 && !a[k].litteral()) return true;
      continue;
    }
    if (!archiveur(nom) || !a[k].expansion) return true;
    if (commence(a[k].texte, "$") || commence(a[k].texte, "`")) return true;
  }
  std::vector<std::string> textes;
  for (const auto& m : mots) textes.push_back(m.texte);
  // rm --rec: the programs take a prefix of --recursive for the whole.
  if (parmi(nom, {"rm", "chmod", "chown", "chgrp"}))
    for (const auto& m : a)
      if (longue_abregee(minuscules(m.texte), "--recursive")) return true;
  return classer_commande(textes, profondeur);
}

// ---- Secrets ----

// What the secret test carries along a line: the names that an earlier
// command made point at a secret (ln .env x, mv .env x, dd of=x).
struct Liens {
  std::vector<std::string> noms;
  Variables variables;                       // f=.env: what a later $f stands for
  // Characters of values spliced into words (Morceaux), for the whole line;
  // spent by the tests that only read the rest.
  mutable std::size_t budget_valeurs = std::size_t{1} << 20;
  std::vector<std::string> noms_secrets;     // variables assigned a value that names a secret
  bool ligne_nomme_secret = false;           // the line shows a name or glob of a secret somewhere
};

// The last component of a path, trailing slashes and a leading "./" aside.
std::string_view dernier_composant(std::string_view t) {
  while (t.size() > 1 && t.back() == '/') t.remove_suffix(1);
  if (auto p = t.rfind('/'); p != std::string_view::npos) t.remove_prefix(p + 1);
  return t;
}

bool sensible(const MotShell& m, const Liens& liens) {
  if (m.litteral()) {
    const auto nom = dernier_composant(m.texte);
    if (std::find(liens.noms.begin(), liens.noms.end(), nom) != liens.noms.end()) return true;
    return est_chemin_sensible(m.texte);
  }
  return pourrait_nommer_secret(m);
}

// A glob that could match a secret as sh expands it: its wildcards never
// match a leading dot, so a hidden secret only by a glob written with the
// dot; the others (id_*, *.pem, credentials*) by any glob that crosses them.
bool glob_cache_sensible(const MotShell& m) {
  const auto nom = dernier_composant(m.texte);
  if (commence(nom, ".") || m.texte.find("/.") != std::string::npos) return pourrait_nommer_secret(m);
  // The line drawn: a glob is taken for a name rule only by what it fixes
  // itself, a first letter for the rules on how a name begins (id_*,
  // cred*), a last one for the endings (*.pem). So * and *.c, which every
  // build line uses, stay plain.
  const auto c = composants(m.motif);
  if (c.empty() || c.back().empty()) return false;
  const Composant& dernier = c.back();
  auto fixe = [](const Element& e) { return e.sorte == Element::Sorte::lettre; };
  if (fixe(dernier.back()))
    for (auto regle : {"*.pem", "*.key", "*.p12", "*.pfx"})
      if (croise(dernier, regle)) return true;
  if (fixe(dernier.front()))
    for (auto regle : {"id_rsa*", "id_ed25519*", "id_ecdsa*", "credentials", "credentials.*", "identifiants.json"})
      if (croise(dernier, regle) && (std::string_view(regle) != "identifiants.json" ||
                                     (c.size() >= 2 && croise(c[c.size() - 2], "nuvexo"))))
        return true;
  return false;
}

// -o.env, -cf.env, -lfid_rsa: a value glued to its option letter. The value
// may begin after any letter of a run of option letters.
bool option_collee_sensible(const MotShell& m, const Liens& liens) {
  if (!m.litteral() || m.texte.size() < 3 || m.texte[0] != '-' || m.texte[1] == '-') return false;
  const std::string_view t = m.texte;
  for (std::size_t j = 2; j < t.size() && j <= 16; ++j) {
    const char x = t[j - 1];
    if (!((x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9'))) break;
    if (sensible(mot_litteral(t.substr(j)), liens)) return true;
  }
  return false;
}

bool operande_litteral_sensible(const MotShell& m, const Liens& liens) {
  if (m.glob) return glob_cache_sensible(m);
  if (sensible(m, liens)) return true;
  if (option_collee_sensible(m, liens)) return true;
  const auto egal = m.texte.find('=');
  return egal != std::string::npos && sensible(mot_litteral(std::string_view(m.texte).substr(egal + 1)), liens);
}

// The words of a text cut at blanks, quotes and the shell's operators.
template <class F>
void pour_chaque_jeton(std::string_view texte, F f);
bool jeton_sensible(std::string_view jeton, const Liens& liens);

// A word with expansions: what its text shows of the value. The literal
// text around the expansions ($PWD/.env), a variable's value assigned on
// the line (f=.env; nl $f); a bare $f nothing on the line assigns stays
// unknown, as every loop over files has one.
bool expansion_sensible(const MotShell& m, const Liens& liens) {
  // A word the line does not show (what xargs adds): a secret when the
  // line names one somewhere, as echo .env | xargs fold does.
  if (m.texte == mot_inconnu().texte) return liens.ligne_nomme_secret;
  // $(echo .env), `ls -d .e*`: what the command prints is the value; a
  // secret-bearing word in it counts.
  if (m.texte.find("$(") != std::string::npos || m.texte.find('`') != std::string::npos) {
    bool secret = false;
    pour_chaque_jeton(m.texte, [&](std::string_view j) { secret = secret || jeton_sensible(j, liens); });
    if (secret) return true;
  }
  // $XDG_CONFIG_HOME/nuvexo: the text as written names the folder.
  if (est_chemin_sensible(m.texte)) return true;
  Morceaux x = morceaux(m, liens.variables, &liens.budget_valeurs);
  if (x.trop) return true;  // not followed: it could name one
  for (const auto& nom : x.noms)
    if (std::find(liens.noms_secrets.begin(), liens.noms_secrets.end(), nom) != liens.noms_secrets.end()) return true;
  if (operande_litteral_sensible(mot_avec_jokers(x.joint), liens)) return true;
  return std::any_of(x.litteraux.begin(), x.litteraux.end(),
                     [&](const std::string& t) { return operande_litteral_sensible(mot_avec_jokers(t), liens); });
}

// The rules for a program whose operands are not listed: a word, or the
// value after '=' of an option, that names a secret; a glob that could
// match a hidden one.
bool operande_sensible(const MotShell& m, const Liens& liens) {
  if (m.processus) return false;
  if (m.expansion) return expansion_sensible(m, liens);
  return operande_litteral_sensible(m, liens);
}

template <class F>
void pour_chaque_jeton(std::string_view texte, F f) {
  constexpr std::string_view kSeparateurs = " \t\n;|&()<>\"'`$";
  for (std::size_t p = texte.find_first_not_of(kSeparateurs); p != std::string_view::npos;) {
    const std::size_t fin = std::min(texte.find_first_of(kSeparateurs, p), texte.size());
    f(texte.substr(p, fin - p));
    p = texte.find_first_not_of(kSeparateurs, fin);
  }
}

bool jeton_sensible(std::string_view jeton, const Liens& liens) {
  return operande_litteral_sensible(mot_avec_jokers(jeton), liens);
}

// f=.env, export f=…, env f=… : the value a later $f stands for, and
// whether it names a secret itself. f=$(echo .env) holds what a command
// prints: a secret-bearing word in the command counts.
void noter_affectation(const MotShell& a, Liens& liens) {
  auto lue = affectation_lue(a);
  if (!lue) return;
  const MotShell& valeur = lue->second;
  bool secret = valeur.expansion ? expansion_sensible(valeur, liens) : operande_litteral_sensible(valeur, liens);
  if (!secret && valeur.expansion &&
      (valeur.texte.find("$(") != std::string::npos || valeur.texte.find('`') != std::string::npos))
    pour_chaque_jeton(valeur.texte, [&](std::string_view j) { secret = secret || jeton_sensible(j, liens); });
  if (secret) liens.noms_secrets.push_back(lue->first);
  liens.variables.push_back(std::move(*lue));
}

// for f in .env; do nl $f; done: the reader keeps a loop's words out of its
// commands, so they are looked for in the text. A word read too widely
// here only makes a line asked.
void noter_boucles(std::string_view ligne, Liens& liens) {
  auto blanc = [&](std::size_t i) { return i < ligne.size() && (ligne[i] == ' ' || ligne[i] == '\t'); };
  // A loop's words run to the next ';' or line feed, even inside quotes, so
  // the loops of one stretch share its end: each stretch is cut into words
  // once, and a loop's words name a secret when the stretch's last such
  // word starts after its "in" (a line of many "for x in" stays linear).
  std::size_t fin_troncon = 0;
  std::size_t dernier_secret = std::string_view::npos;  // in the stretch; npos when none
  bool troncon_lu = false;
  for (std::size_t p = ligne.find("for"); p != std::string_view::npos; p = ligne.find("for", p + 3)) {
    if ((p > 0 && caractere_de_nom(ligne[p - 1])) || !blanc(p + 3)) continue;
    std::size_t i = p + 3;
    while (blanc(i)) ++i;
    const std::size_t debut = i;
    while (i < ligne.size() && caractere_de_nom(ligne[i])) ++i;
    const std::string nom(ligne.substr(debut, i - debut));
    while (blanc(i)) ++i;
    if (!nom_variable_shell(nom) || ligne.substr(i, 2) != "in" || !blanc(i + 2)) continue;
    if (!troncon_lu || i > fin_troncon) {
      troncon_lu = true;
      fin_troncon = std::min(ligne.find_first_of(";\n", i), ligne.size());
      dernier_secret = std::string_view::npos;
      pour_chaque_jeton(ligne.substr(i + 2, fin_troncon - i - 2), [&](std::string_view j) {
        if (jeton_sensible(j, liens)) dernier_secret = static_cast<std::size_t>(j.data() - ligne.data());
      });
    }
    if (dernier_secret != std::string_view::npos && dernier_secret > i + 2 &&
        std::find(liens.noms_secrets.begin(), liens.noms_secrets.end(), nom) == liens.noms_secrets.end())
      liens.noms_secrets.push_back(nom);
  }
}

// Programs that take names without reading what the files hold, or that
// the danger rules judge (rm, chmod…).
bool noms_seulement(std::string_view nom) {
  return parmi(nom, {"ls", "stat", "du", "wc", "file", "test", "[", "echo", "printf", "basename", "dirname",
                     "realpath", "readlink", "which", "mkdir", "rm", "rmdir", "cd", "true", "false", "pwd", "kill",
                     "unset", "export", "local", "readonly", "declare", "typeset", "shred", "trap"});
}

bool secrets_mots(MotsShell mots, unsigned profondeur, Liens& liens);
bool secrets_analyse(const AnalyseShell& analyse, unsigned profondeur, Liens& liens);

bool secrets_ligne(std::string_view ligne, unsigned profondeur, Liens& liens) {
  if (secrets_mots_simples(ligne)) return true;
  noter_boucles(ligne, liens);
  const AnalyseShell analyse = analyser_ligne_shell(ligne);
  return secrets_analyse(analyse, profondeur, liens);
}

// The destination of a copy, move or install: after -t, after
// --target-directory=, else the last operand.
std::optional<MotShell> destination(MotsShell arguments, const std::vector<const MotShell*>& operandes) {
  for (std::size_t i = 0; i < arguments.size(); ++i)
    if (arguments[i].litteral() && arguments[i].texte == "-t") {
      if (i + 1 < arguments.size()) return arguments[i + 1];
      break;
    }
  for (const auto& a : arguments)
    if (commence(a.texte, "--target-directory=")) {
      MotShell m = a;
      m.texte.erase(0, 19);
      m.motif = m.motif.size() >= 19 ? m.motif.substr(19) : m.motif;
      return m;
    }
  if (!operandes.empty()) return *operandes.back();
  return std::nullopt;
}

bool interieurs_secrets(const Deballage& d, unsigned profondeur, Liens& liens) {
  // What cannot be followed is dangerous already (the danger test walks
  // the same way); here only what is seen counts.
  for (const auto& in : d.interieurs) switch (in.sorte) {
      case Interieur::Sorte::inconnu:
        break;
      case Interieur::Sorte::commande:
        if (secrets_mots(in.mots(), profondeur + 1, liens)) return true;
        break;
      case Interieur::Sorte::ligne:
        if (secrets_ligne(in.ligne, profondeur + 1, liens)) return true;
        break;
    }
  return false;
}

// find reads what its -exec commands read; with such an action any
// operand that names a secret (-name .env too) reaches them as {}.
bool find_secrets(MotsShell a, unsigned profondeur, Liens& liens) {
  bool action = false, nomme = false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string t = a[k].litteral() ? minuscules(a[k].texte) : std::string();
    nomme = nomme || operande_sensible(a[k], liens);
    if ((commence(t, "-fprint") || t == "-fls") && k + 1 < a.size() && sensible(a[k + 1], liens)) return true;
    if (!est_exec_find(t)) continue;
    action = true;
    std::size_t fin = k + 1;
    while (fin < a.size() && !(a[fin].litteral() && (a[fin].texte == ";" || a[fin].texte == "+"))) ++fin;
    if (secrets_mots(a.subspan(k + 1, fin - k - 1), profondeur + 1, liens)) return true;
    k = fin;
  }
  return action && nomme;
}

// ln, mv, install, cp: a source that names a secret makes the destination
// name one for the rest of the line.
void noter_lien(MotsShell a, const std::vector<const MotShell*>& operandes, Liens& liens) {
  const auto dest = destination(a, operandes);
  if (!dest || !dest->litteral() || operandes.size() < 2) return;
  for (std::size_t k = 0; k + 1 < operandes.size(); ++k)
    if (sensible(*operandes[k], liens)) {
      liens.noms.emplace_back(dernier_composant(dest->texte));
      return;
    }
}

bool dd_secrets(MotsShell a, Liens& liens) {
  std::vector<std::string> textes;
  bool entree = false, sortie = false;
  for (const auto& m : a) {
    if (!m.litteral() && (m.non_citee || commence(m.texte, "of=") || commence(m.texte, "OF="))) {
      MotShell cible = m;
      if (commence(m.texte, "of=") || commence(m.texte, "OF=")) cible = mot_inconnu();
      if (pourrait_nommer_secret(cible)) return true;
    }
    const std::string t = minuscules(m.texte);
    entree = entree || (commence(t, "if=") && sensible(mot_litteral(std::string_view(m.texte).substr(3)), liens));
    sortie = sortie || commence(t, "of=");
    textes.push_back(m.texte);
  }
  // dd if=.env prints the secret; with of= it copies it under a new name.
  if (entree && !sortie) return true;
  if (entree)
    for (const auto& m : a)
      if (commence(minuscules(m.texte), "of=")) liens.noms.emplace_back(dernier_composant(m.texte.substr(3)));
  return cible_dd(textes);
}

// Options whose value names a file the program reads: names or arguments
// it passes on or prints in its messages (xargs -a .env echo), or a script.
struct FichierLu {
  std::string_view programme;
  std::string_view courtes;  // the value attached or the next word
  std::string_view longues;  // " --a -b ": "--" ones also by a prefix, as getopt takes them
};
constexpr FichierLu kFichiersLus[] = {
    {"xargs", "a", " --arg-file "},     {"parallel", "a", " --arg-file "}, {"tar", "T", " --files-from "},
    {"find", "", " -files0-from "},     {"rsync", "", " --files-from "},   {"wc", "", " --files0-from "},
    {"du", "", " --files0-from "},      {"sort", "", " --files0-from "},   {"sed", "f", " --file "},
    {"awk", "f", " --file "},           {"gawk", "f", " --file "},
    {"file", "f", " --files-from "},    {"date", "f", " --file "},         {"diff", "", " --from-file --to-file "},
};

bool fichier_lu_sensible(std::string_view nom, MotsShell a, const Liens& liens) {
  const auto f = std::find_if(std::begin(kFichiersLus), std::end(kFichiersLus),
                              [&](const FichierLu& x) { return x.programme == nom; });
  if (f == std::end(kFichiersLus)) return false;
  auto suivant = [&](std::size_t k) { return k + 1 < a.size() && operande_sensible(a[k + 1], liens); };
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!a[k].litteral()) continue;
    const std::string_view t = a[k].texte;
    if (t == "--") break;
    const auto egal = t.find('=');
    const std::string_view option = t.substr(0, egal);
    bool longue = false;
    for (std::size_t p = 0; p < f->longues.size();) {
      const std::size_t fin = std::min(f->longues.find(' ', p + 1), f->longues.size());
      const std::string_view nomme = f->longues.substr(p + 1, fin - p - 1);
      if (!nomme.empty() && (nomme == option || (commence(nomme, "--") && longue_abregee(option, nomme))))
        longue = true;
      p = fin;
    }
    if (longue) {
      if (egal != std::string_view::npos ? operande_sensible(mot_litteral(t.substr(egal + 1)), liens) : suivant(k))
        return true;
      continue;
    }
    if (t.size() < 2 || t[0] != '-' || t[1] == '-') continue;
    for (std::size_t j = 1; j < t.size(); ++j)
      if (f->courtes.find(t[j]) != std::string_view::npos) {
        if (j + 1 < t.size() ? operande_sensible(mot_litteral(t.substr(j + 1)), liens) : suivant(k)) return true;
        break;
      }
  }
  return false;
}

// The part of a word from `debut` on, as a word of its own.
MotShell suite_du_mot(const MotShell& m, std::size_t debut) {
  if (m.litteral() || m.glob) return mot_avec_jokers(std::string_view(m.texte).substr(debut));
  MotShell r = m;
  r.texte.erase(0, debut);
  return r;
}

// curl sends what a file holds from its option values: -d @f, --data=@f,
// --data-urlencode name@f, --json @f, -F f=@f or f=<f, -H @f. Any '@' or
// '<' in one of its words followed by a secret's name is such a read.
bool envoi_sensible(std::string_view nom, MotsShell a, const Liens& liens) {
  if (nom != "curl") return false;
  for (const auto& m : a) {
    if (m.processus) continue;
    for (std::size_t p = m.texte.find_first_of("@<"); p != std::string::npos;
         p = m.texte.find_first_of("@<", p + 1)) {
      MotShell fichier = suite_du_mot(m, p + 1);
      // -F "f=@a.txt;type=text/plain": the name ends at ';' or ','.
      if (fichier.litteral()) {
        const auto fin = fichier.texte.find_first_of(";,");
        if (fin != std::string::npos) fichier = mot_litteral(std::string_view(fichier.texte).substr(0, fin));
      }
      if (operande_sensible(fichier, liens)) return true;
    }
  }
  return false;
}

// sh -x .env, bash --rcfile .env: a shell given a file reads it as its
// script. With -c (or -s) the operands are not files.
bool script_du_shell_sensible(MotsShell a, const Liens& liens) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const MotShell& m = a[i];
    if (!m.litteral()) return operande_sensible(m, liens);
    const std::string_view t = m.texte;
    if (t == "--" || t == "-") return i + 1 < a.size() && operande_sensible(a[i + 1], liens);
    if (commence(t, "--")) {
      const auto egal = t.find('=');
      const std::string_view option = t.substr(0, egal);
      if (parmi(option, {"--rcfile", "--init-file"})) {
        if (egal != std::string_view::npos ? sensible(mot_litteral(t.substr(egal + 1)), liens)
                                           : i + 1 < a.size() && operande_sensible(a[i + 1], liens))
          return true;
        if (egal == std::string_view::npos) ++i;
      }
      if (option == "--command") return false;
      continue;
    }
    if (t.size() >= 2 && (t[0] == '-' || t[0] == '+')) {
      if (t.find_first_of("cs", 1) != std::string_view::npos) return false;
      if (t.find_first_of("oO", 1) != std::string_view::npos) ++i;  // -o pipefail
      continue;
    }
    return operande_sensible(m, liens);
  }
  return false;
}

// script [options] [file]: the file is written with what the session
// shows; -O, -I, -B, -T name logs it writes too. The value of -c is a
// command, judged as such by the wrapper rules.
bool script_sensible(MotsShell a, const Liens& liens) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const MotShell& m = a[i];
    if (m.litteral()) {
      const std::string_view t = m.texte;
      if (t == "--command" || (t.size() >= 2 && t[0] == '-' && t[1] != '-' && t.back() == 'c')) {
        ++i;
        continue;
      }
      if (commence(t, "--command=") || (t.size() > 2 && t[0] == '-' && t[1] != '-' && t.find('c') != t.npos))
        continue;
    }
    if (operande_sensible(m, liens)) return true;
  }
  return false;
}

bool secrets_ligne(std::string_view ligne, unsigned profondeur, Liens& liens);

// GIT_EDITOR='cat .env' git commit: a variable whose value is a command
// the program runs; that command is judged as a line.
bool affectation_secrets(const MotShell& a, unsigned profondeur, Liens& liens) {
  const std::string_view nom = nom_affecte(a.texte);
  if (!a.litteral() || !variable_commande(nom) || profondeur + 1 >= kProfondeurMax) return false;
  std::string_view valeur = std::string_view(a.texte).substr(a.texte.find('=') + 1);
  while (!valeur.empty() && (valeur[0] == '|' || valeur[0] == '-')) valeur.remove_prefix(1);  // LESSOPEN="|cmd %s"
  return secrets_ligne(valeur, profondeur + 1, liens);
}

bool secrets_mots(MotsShell mots, unsigned profondeur, Liens& liens) {
  if (mots.empty()) return false;
  if (profondeur >= kProfondeurMax) return false;  // dangerous already
  if (!mots[0].litteral()) return false;  // judged dangerous already; nothing known of what it reads
  const std::string nom = nom_programme(mots[0].texte);
  const MotsShell a = mots.subspan(1);
  auto un_operande = [&] {
    return std::any_of(a.begin(), a.end(), [&](const MotShell& m) { return operande_sensible(m, liens); });
  };
  if (fichier_lu_sensible(nom, a, liens) || envoi_sensible(nom, a, liens)) return true;
  if (special(nom) == Special::shell && script_du_shell_sensible(a, liens)) return true;
  if (nom == "script" && script_sensible(a, liens)) return true;
  if (nom == "git") {
    Deballage d;
    d.interieurs = lire_git(a).lances;
    return interieurs_secrets(d, profondeur, liens) || un_operande();
  }
  Deballage d = deballer(nom, a);
  for (const auto& affectation : d.affectations) {
    if (affectation_secrets(affectation, profondeur, liens)) return true;
    noter_affectation(affectation, liens);
  }
  if (d.enveloppe) return interieurs_secrets(d, profondeur, liens);
  if (nom == "find") return find_secrets(a, profondeur, liens);
  const auto groupe = groupe_secret(nom);
  if (!groupe) return !noms_seulement(nom) && un_operande();
  std::vector<const MotShell*> operandes;
  for (const auto& m : a)
    if (!m.litteral() || !commence(m.texte, "-")) operandes.push_back(&m);
  auto un_sensible = [&](auto debut, auto fin) {
    return std::any_of(debut, fin, [&](const MotShell* m) { return sensible(*m, liens); });
  };
  auto destination_sensible = [&] {
    auto dest = destination(a, operandes);
    return dest && sensible(*dest, liens);
  };
  switch (*groupe) {
    case GroupeSecret::Lecteur:
    case GroupeSecret::Ecrivain:
      // grep -f.env, grep --file=.env: an option's value is read too.
      return un_sensible(operandes.begin(), operandes.end()) ||
             std::any_of(a.begin(), a.end(), [&](const MotShell& m) {
               return m.litteral() && commence(m.texte, "-") && operande_litteral_sensible(m, liens);
             });
    case GroupeSecret::Sed: {
      std::vector<std::string> textes;
      bool inconnu = false;
      for (const auto& m : a) {
        textes.push_back(m.texte);
        inconnu = inconnu || (!m.litteral() && pourrait_etre_option(m));
      }
      // sed prints what it reads, as awk does; in place it also writes.
      return un_operande() || ((inconnu || sed_en_place(textes)) && un_sensible(operandes.begin(), operandes.end()));
    }
    case GroupeSecret::Copieur: {
      const bool lu = (operandes.size() >= 2 && un_sensible(operandes.begin(), operandes.end() - 1)) ||
                      destination_sensible();
      noter_lien(a, operandes, liens);
      return lu;
    }
    case GroupeSecret::Deplaceur: {
      const bool ecrit = destination_sensible();
      noter_lien(a, operandes, liens);
      return ecrit;
    }
    case GroupeSecret::Dd:
      return dd_secrets(a, liens);
    case GroupeSecret::Enveloppe:
      break;
  }
  return false;
}

bool redirection_sensible(const RedirectionShell& r, const Liens& liens) {
  // A here-document's delimiter and a here-string are text, not files.
  if (r.operateur == "<<" || r.operateur == "<<-" || r.operateur == "<<<") return false;
  if ((r.operateur == "<&" || r.operateur == ">&") && r.cible.litteral() &&
      (chiffres(r.cible.texte) || r.cible.texte == "-"))
    return false;  // 2>&1: a descriptor, not a file
  return sensible(r.cible, liens);
}

bool secrets_analyse(const AnalyseShell& analyse, unsigned profondeur, Liens& liens) {
  // Every assignment first: a loop runs a later one before an earlier $f.
  for (const auto& c : analyse.commandes) {
    const unsigned p = profondeur + c.imbrication;
    for (const auto& a : c.affectations) {
      if (affectation_secrets(a, p, liens)) return true;
      noter_affectation(a, liens);
    }
    if (!c.mots.empty() && c.mots[0].litteral() &&
        parmi(c.mots[0].texte, {"export", "local", "readonly", "declare", "typeset"}))
      for (const auto& m : MotsShell(c.mots).subspan(1)) {
        if (affectation_secrets(m, p, liens)) return true;
        noter_affectation(m, liens);
      }
  }
  // What cannot be followed is left to the danger test, which says so.
  for (const auto& c : analyse.commandes) {
    for (const auto& r : c.redirections)
      if (redirection_sensible(r, liens)) return true;
    if (secrets_mots(c.mots, profondeur + c.imbrication, liens)) return true;
  }
  return false;
}

// ---- Read-only ----

bool morceau_lecture(MotsShell mots, unsigned profondeur = 0);

bool option_interdite_lecture(std::string_view programme, std::string_view t) {
  const bool courte = t.size() >= 2 && t[0] == '-' && t[1] != '-';
  if (programme == "find") return est_exec_find(t) || t == "-delete" || commence(t, "-fprint") || t == "-fls";
  if (programme == "sort")
    return (courte && t.find('o') != std::string_view::npos) || longue_abregee(t, "--output") ||
           commence(t, "--output") || longue_abregee(t, "--compress-program") || commence(t, "--compress-program");
  if (programme == "rg") return t == "--pre" || commence(t, "--pre=");
  if (programme == "less" || programme == "more")
    // +!cmd and +|cmd run a shell command; -o, -O, -k and their long forms
    // write a log or load key bindings that can set LESSOPEN.
    return (commence(t, "+") && t.find_first_of("!|") != std::string_view::npos) ||
           (courte && t.find_first_of("oOk") != std::string_view::npos) || commence(t, "--log-file") ||
           commence(t, "--LOG-FILE") || commence(t, "--lesskey") || longue_abregee(t, "--log-file") ||
           longue_abregee(t, "--LOG-FILE") || longue_abregee(t, "--lesskey-file") ||
           longue_abregee(t, "--lesskey-src");
  if (programme == "git") return commence(t, "--output") || longue_abregee(t, "--output");
  if (programme == "date") {
    // -s sets the clock; after -I, -d, -f or -r the rest of the word is their value.
    if (courte)
      for (char c : t.substr(1)) {
        if (c == 's') return true;
        if (std::string_view("Idfr").find(c) != std::string_view::npos) break;
      }
    return longue_abregee(t, "--set");
  }
  return false;
}

// uniq IN OUT writes OUT.
bool uniq_ecrit(MotsShell a) {
  std::size_t operandes = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string& t = a[k].texte;
    if (a[k].litteral() && parmi(t, {"-f", "-s", "-w"})) {
      ++k;  // their value
      continue;
    }
    if (!a[k].litteral() || t == "-" || !commence(t, "-")) ++operandes;
  }
  return operandes >= 2;
}

// git branch and git remote that change the repository.
bool git_modifie(MotsShell a) {
  std::size_t i = 0;
  while (i < a.size() && commence(a[i].texte, "-")) ++i;
  if (i >= a.size()) return false;
  const std::string_view sous = a[i].texte;
  const MotsShell reste = a.subspan(i + 1);
  if (sous == "branch")
    for (const auto& m : reste) {
      const std::string_view t = m.texte;
      if (t.size() >= 2 && t[0] == '-' && t[1] != '-' && t.find_first_of("dDmMcCfu") != std::string_view::npos)
        return true;
      for (auto o : {"--delete", "--move", "--copy", "--force", "--set-upstream-to", "--unset-upstream",
                     "--edit-description", "--create-reflog", "--track"})
        if (longue_abregee(t, o)) return true;
    }
  if (sous == "remote")
    for (const auto& m : reste)
      if (!commence(m.texte, "-")) return !parmi(m.texte, {"show", "get-url"});
  return false;
}

// `profondeur`: how many env the piece runs under; past the bound it is not
// looked through, nor read-only (the danger rules ask then).
bool morceau_lecture(MotsShell mots, unsigned profondeur) {
  if (mots.empty() || !mots[0].litteral() || profondeur >= kProfondeurMax) return false;
  std::string_view programme = mots[0].texte;
  if (auto p = programme.rfind('/'); p != std::string_view::npos) programme.remove_prefix(p + 1);
  if (!programme_de_lecture(programme)) return false;
  const MotsShell a = mots.subspan(1);
  const bool options_comptent =
      parmi(programme, {"git", "find", "sort", "rg", "less", "more", "env", "printenv", "uniq", "date"});
  for (const auto& m : a) {
    if (!m.litteral()) {
      if (options_comptent && pourrait_etre_option(m)) return false;
      continue;
    }
    if (option_interdite_lecture(programme, m.texte)) return false;
  }
  if (programme == "uniq" && uniq_ecrit(a)) return false;
  if (programme == "git" && git_modifie(a)) return false;
  if (programme == "git") {
    // Only options that change nothing may come before the subcommand:
    // -c, --config-env, --exec-path and the like make git run programs.
    for (std::size_t i = 0; i < a.size() && commence(a[i].texte, "-"); ++i)
      if (!parmi(a[i].texte, {"--no-pager", "-P", "--paginate", "-p", "--no-optional-locks", "--literal-pathspecs",
                              "--glob-pathspecs", "--noglob-pathspecs", "--icase-pathspecs", "--no-replace-objects"}))
        return false;
  }
  if (programme == "env") {
    const Deballage d = deballer("env", a);
    for (const auto& m : d.affectations)
      if (variable_qui_lance(nom_affecte(m.texte))) return false;
    for (const auto& in : d.interieurs)
      if (in.sorte != Interieur::Sorte::commande || !morceau_lecture(in.mots(), profondeur + 1)) return false;
  }
  return true;
}

}  // namespace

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

bool pourrait_nommer_secret(const MotShell& mot) {
  if (mot.processus) return false;  // a pipe; the commands behind it are judged themselves
  if (mot.expansion) return true;
  if (!mot.glob) return est_chemin_sensible(mot.texte);
  const auto c = composants(mot.motif);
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

bool dangereuse_mots_programme(std::span<const std::string> mots, unsigned profondeur) {
  std::vector<MotShell> m;
  m.reserve(mots.size());
  for (const auto& t : mots) m.push_back(mot_litteral(t));
  return dangereux(m, profondeur);
}

bool secrets_mots_programme(std::span<const std::string> mots, unsigned profondeur) {
  std::vector<MotShell> m;
  m.reserve(mots.size());
  for (const auto& t : mots) {
    MotShell x = mot_litteral(t);
    if (t.find_first_of("*?") != std::string::npos) {
      // The program expands it itself: a backslash separates, [ ] are plain.
      x.glob = true;
      x.motif.clear();
      for (char c : t) {
        if (c == '[' || c == ']') x.motif += '\\';
        x.motif += c == '\\' ? '/' : c;
      }
    }
    m.push_back(std::move(x));
  }
  Liens liens;
  return secrets_mots(m, profondeur, liens);
}

namespace {

// The evaluation asks its three questions of the same line in a row: the
// line is read once. Shared, since a nested question replaces the entry
// while the outer one still walks its commands.
std::shared_ptr<const AnalyseShell> analyse_de(std::string_view ligne) {
#ifdef __MINGW32__
  // MinGW's emulated thread-local storage frees an object's memory before
  // its destructor runs at the thread's end: no cache there.
  return std::make_shared<const AnalyseShell>(analyser_ligne_shell(ligne));
#else
  thread_local std::string derniere;
  thread_local std::shared_ptr<const AnalyseShell> analyse;
  if (!analyse || derniere != ligne) {
    analyse = std::make_shared<const AnalyseShell>(analyser_ligne_shell(ligne));
    derniere.assign(ligne);
  }
  return analyse;
#endif
}

}  // namespace

namespace {

// f=/dev/stdin; sh $f: a shell or '.' whose script is a variable assigned
// a name of standard input on the line.
bool script_par_variable(const AnalyseShell& analyse) {
  std::vector<std::string> noms;
  for (const auto& c : analyse.commandes)
    for (const auto& a : c.affectations)
      if (auto lue = affectation_lue(a); lue && lit_un_descripteur(lue->second)) noms.push_back(lue->first);
  if (noms.empty()) return false;
  for (const auto& c : analyse.commandes) {
    if (c.mots.empty() || !c.mots[0].litteral()) continue;
    const std::string nom = nom_programme(c.mots[0].texte);
    if (special(nom) != Special::shell && nom != "." && nom != "source") continue;
    for (const auto& m : MotsShell(c.mots).subspan(1))
      for (const auto& lu : morceaux(m, {}).noms)
        if (std::find(noms.begin(), noms.end(), lu) != noms.end()) return true;
  }
  return false;
}

}  // namespace

namespace {

bool lit_une_variable(const MotShell& m, const std::vector<std::string>& noms) {
  for (const auto& nom : morceaux(m, {}).noms)
    if (std::find(noms.begin(), noms.end(), nom) != noms.end()) return true;
  return false;
}

// The variables a read on the line sets, and those assigned from them: a
// loop fed by read hands them one name after another, as xargs does. The
// reader gives no loops, so a command that uses one is judged as run by a
// walk wherever it sits (read f <liste; gzip "$f" too).
std::vector<std::string> variables_lues(const AnalyseShell& analyse) {
  std::vector<std::string> noms;
  for (const auto& c : analyse.commandes) {
    MotsShell mots = c.mots;
    while (!mots.empty() && mots[0].litteral() && parmi(nom_programme(mots[0].texte), {"command", "builtin"}))
      mots = mots.subspan(1);
    if (mots.empty() || !mots[0].litteral() || nom_programme(mots[0].texte) != "read") continue;
    noms.emplace_back("REPLY");  // read without a name
    for (const auto& m : mots.subspan(1))
      if (m.litteral() && nom_variable_shell(m.texte)) noms.push_back(m.texte);  // -p's prompt too: no harm
  }
  for (bool ajout = !noms.empty(); ajout;) {
    ajout = false;
    for (const auto& c : analyse.commandes)
      for (const auto& a : c.affectations)
        if (auto lue = affectation_lue(a);
            lue && std::find(noms.begin(), noms.end(), lue->first) == noms.end() && lit_une_variable(a, noms)) {
          noms.push_back(lue->first);
          ajout = true;
        }
  }
  return noms;
}

}  // namespace

bool dangereuse_shell(std::string_view ligne, unsigned profondeur) {
  const auto lue = analyse_de(ligne);
  const AnalyseShell& analyse = *lue;
  if (analyse.incertain || script_par_variable(analyse)) return true;
  const auto lues = variables_lues(analyse);
  for (const auto& c : analyse.commandes) {
    const unsigned p = profondeur + c.imbrication;
    for (const auto& a : c.affectations)
      if (affectation_dangereuse(a, p)) return true;
    std::optional<MarcheArbre> marche;
    if (!lues.empty() && std::any_of(c.mots.begin(), c.mots.end(),
                                     [&](const MotShell& m) { return lit_une_variable(m, lues); }))
      marche.emplace();
    if (dangereux(c.mots, p)) return true;
  }
  return false;
}

bool secrets_shell(std::string_view ligne, unsigned profondeur) {
  const auto lue = analyse_de(ligne);
  Liens liens;
  pour_chaque_jeton(ligne, [&](std::string_view j) {
    liens.ligne_nomme_secret = liens.ligne_nomme_secret || jeton_sensible(j, liens);
  });
  noter_boucles(ligne, liens);
  return secrets_analyse(*lue, profondeur, liens);
}

bool lecture_seule_shell(std::string_view ligne) {
  const auto lue = analyse_de(ligne);
  const AnalyseShell& analyse = *lue;
  if (analyse.incertain) return false;
  std::size_t examines = 0;
  for (const auto& c : analyse.commandes) {
    // Redirections write or read files, substitutions run commands of
    // their own, and a variable before the program can change what it runs.
    if (!c.redirections.empty() || c.imbrication > 0 || !c.affectations.empty() || c.mots.empty()) return false;
    if (!morceau_lecture(c.mots)) return false;
    ++examines;
  }
  return examines > 0;
}
