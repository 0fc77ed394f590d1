// The plain word rules: the command splitter and the classifiers of a line
// cut into words at its separators (dangerous, secret-bearing, read-only).
#include "classement/jugement.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

#include "classement/budget_jugement.hpp"
#include "classement/chemins_sensibles.hpp"
#include "classement/git.hpp"
#include "classement/lecture_powershell.hpp"
#include "classement/motifs.hpp"
#include "platform/platform.hpp"
#include "base/texte.hpp"
#include "classement/comparaisons.hpp"

namespace {

// rsync's deletions in the destination, or of the sources once copied,
// and --force, which deletes a folder of the destination whole where the
// source has a file of its name, without --delete (it takes no
// abbreviation of them); also given as -M/--remote-option,
// which a local copy applies as its own; and the commands it runs: -e and
// --rsh start the remote shell, --rsync-path is run by it.
bool rsync_dangereux(Mots suite, unsigned profondeur) {
  auto suppression = [](const std::string& m) {
    return parmi(m, {"--delete", "--del", "--delete-before", "--delete-during", "--delete-delay", "--delete-after",
                     "--delete-excluded", "--delete-missing-args", "--remove-source-files", "--remove-sent-files",
                     "--force"});
  };
  for (std::size_t i = 0; i < suite.size(); ++i) {
    const std::string& m = suite[i];
    if (suppression(minuscules(m))) return true;
    std::optional<std::string> distante, commande;
    const std::string_view t = m;
    const auto suivant = [&]() -> std::optional<std::string> {
      if (i + 1 >= suite.size()) return std::nullopt;
      return suite[++i];
    };
    if (commence(t, "--")) {
      const auto egal = t.find('=');
      const std::string_view nom = t.substr(0, egal);
      const std::optional<std::string> valeur =
          egal != std::string_view::npos ? std::optional(std::string(t.substr(egal + 1)))
          : parmi(nom, {"--remote-option", "--rsh", "--rsync-path"}) ? suivant()
                                                                    : std::nullopt;
      if (nom == "--remote-option") distante = valeur;
      if (nom == "--rsh" || nom == "--rsync-path") commande = valeur;
    } else if (t.size() >= 2 && t[0] == '-') {
      // A run of letters up to one that takes a value: the rest of the
      // word, or the next word.
      for (std::size_t k = 1; k < t.size(); ++k) {
        if (std::string_view("BeTfM@").find(t[k]) == std::string_view::npos) continue;
        const std::optional<std::string> valeur =
            k + 1 < t.size() ? std::optional(std::string(t.substr(k + 1))) : suivant();
        if (t[k] == 'M') distante = valeur;
        if (t[k] == 'e') commande = valeur;
        break;
      }
    }
    if (distante && suppression(minuscules(*distante))) return true;
    if (commande && commande_dangereuse(*commande, profondeur + 1)) return true;
  }
  return false;
}

}  // namespace

namespace {

Segments decouper(std::string_view s);

}  // namespace

Segments decouper_ligne_commande(std::string_view s) {
  if (!depenser(s.size())) return {};  // the line is judged uncertain as a whole
  return decouper(s);
}

struct DecoupagesGardes {
  struct Garde {
    std::string texte;
    std::shared_ptr<const Segments> segments;
  };
  std::array<Garde, 8> gardes;  // the most recent first
};

std::shared_ptr<const Segments> segments_de(std::string_view s) {
  if (!depenser(s.size())) return std::make_shared<const Segments>();
  BudgetJugement* budget = budget_ouvert();
  if (!budget) return std::make_shared<const Segments>(decouper(s));
  if (!budget->decoupages) budget->decoupages = std::make_shared<DecoupagesGardes>();
  auto& g = budget->decoupages->gardes;
  const auto trouve =
      std::find_if(g.begin(), g.end(), [&](const DecoupagesGardes::Garde& x) { return x.segments && x.texte == s; });
  if (trouve != g.end()) {
    std::rotate(g.begin(), trouve, trouve + 1);
    return g.front().segments;
  }
  std::rotate(g.begin(), g.end() - 1, g.end());  // the oldest makes room
  g.front().texte.assign(s);
  g.front().segments = std::make_shared<const Segments>(decouper(s));
  return g.front().segments;
}

namespace {

Segments decouper(std::string_view s) {
  Segments segments;
  std::size_t i = 0;
  std::vector<std::string> segment;
  std::optional<std::string> mot;  // absent until a character or a quote starts it
  // A segment's words are reserved at its first one, counted up to the
  // next separator: growing a segment of 260,000 words a doubling at a
  // time moved each word twice.
  auto finir_mot = [&] {
    if (mot) {
      if (segment.empty()) segment.reserve(mots_avant_separateur(s, i, "\n&;|"));
      segment.push_back(std::move(*mot));
    }
    mot.reset();
  };
  auto mot_courant = [&]() -> std::string& {
    if (!mot) mot.emplace();
    return *mot;
  };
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

}  // namespace

std::string joindre_continuations(std::string_view ligne) {
  if (ligne.find("\\\n") == std::string_view::npos) return std::string(ligne);
  std::string jointe;
  jointe.reserve(ligne.size());
  bool simples = false, doubles = false;
  for (std::size_t i = 0; i < ligne.size(); ++i) {
    const char c = ligne[i];
    if (simples) {
      simples = c != '\'';
    } else if (c == '\\' && i + 1 < ligne.size()) {
      if (ligne[i + 1] == '\n') {
        ++i;
        continue;
      }
      jointe += c;
      jointe += ligne[++i];
      continue;
    } else if (c == '"') {
      doubles = !doubles;
    } else if (c == '\'' && !doubles) {
      simples = true;
    }
    jointe += c;
  }
  return jointe;
}

namespace {

bool dangereuse_lue(std::string_view ligne, unsigned profondeur) {
  // The plain word rules (also those of cmd /c), then the line as /bin/sh
  // reads it: a verdict of either is enough.
  // Each split is held while its segments are judged: a nested text's
  // split may push it out of the kept ones.
  if (const auto segments = segments_de(ligne); std::any_of(segments->begin(), segments->end(), [&](Mots m) {
        return classer_commande(m, profondeur);
      }))
    return true;
  if (const std::string jointe = joindre_continuations(ligne); jointe != ligne)
    if (const auto segments = segments_de(jointe); std::any_of(segments->begin(), segments->end(), [&](Mots m) {
          return classer_commande(m, profondeur);
        }))
      return true;
  // Where the line runs through cmd /C, also as cmd reads it.
  if (plateforme::shell_cmd() && dangereuse_cmd(ligne, profondeur)) return true;
  // A line written for PowerShell, as PowerShell reads it.
  if (dangereuse_ligne_powershell(ligne, profondeur)) return true;
  return dangereuse_shell(ligne, profondeur);
}

}  // namespace

bool commande_dangereuse(std::string_view ligne, unsigned profondeur) {
  // A line that runs out of its budget (one too long to read at all is out
  // of it from the start) could not be followed: dangerous, as one nested
  // past the bound.
  const PorteeBudget portee(ligne.size());
  if (budget_epuise() || texte_long_trop_profond(ligne, profondeur)) return true;
  // A nested text is reached by several readings (the word rules and the
  // shell's both open sh -c, eval and cmd /c): judged once at each depth,
  // under a walk or not, instead of once per path that leads to it, which
  // doubled the work at each level.
  auto juger = [&] { return dangereuse_lue(ligne, profondeur) || budget_epuise(); };
  if (profondeur == 0 || environnement_herite()) return juger();
  const char contexte[] = {static_cast<char>(profondeur), sous_une_marche() ? 'm' : '-'};
  return verdict_garde(cle_de_verdict({contexte, 2}, ligne), juger);
}

bool classer_suite_commande(Mots arguments, std::size_t marqueur, unsigned profondeur) {
  if (marqueur + 2 == arguments.size()) return commande_dangereuse(arguments[marqueur + 1], profondeur + 1);
  return classer_commande(arguments.subspan(marqueur + 1), profondeur + 1);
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
  if (sous_une_marche() && detruit_ses_fichiers(nom, suite)) return true;
  if (*genre == Genre::Enveloppe || *genre == Genre::Timeout) {
    // Only its leading options and duration are looked at, in any case: the
    // words are not all lowered first, which a chain of wrappers before a
    // long command did again at each one.
    // xargs runs its command on every name its input lists.
    std::optional<MarcheArbre> marche;
    if (nom == "xargs") marche.emplace();
    std::size_t i = 0;
    while (i < suite.size() && !suite[i].empty() && (commence(suite[i], "-") || suite[i].find('=') != std::string::npos))
      ++i;
    if (*genre == Genre::Timeout && i < suite.size() &&
        std::all_of(suite[i].begin(), suite[i].end(),
                    [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == 's' || c == 'S'; }))
      ++i;  // the duration (30, 1.5, 10s); an empty word too
    return classer_commande(suite.subspan(i), profondeur + 1);
  }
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
      return rsync_dangereux(suite, profondeur);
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
      // --remove-files, and --recursive-unlink, which empties each folder
      // it extracts over first. Abbreviations shorter than --rem and
      // --recursiv are ambiguous to tar (--recursion, --record-size).
      return un([](const std::string& m) {
        return longue_ou_prefixe(m, "--remove-files", 5) || longue_ou_prefixe(m, "--recursive-unlink", 10);
      });
    case Genre::Zip:
      // -m in any run of letters (zip -m is not -M); --mo is ambiguous to zip.
      return une_option(suite, [](const std::string& m) {
        return (m[1] != '-' && m.find('m') != std::string::npos) || longue_ou_prefixe(m, "--move", 5);
      });
    case Genre::SeptZip:
      // Switches anywhere, in any case.
      return un([](const std::string& m) { return commence(m, "-sdel"); });
    case Genre::Enveloppe:
    case Genre::Timeout:
      break;  // judged above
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
        // Read as the other readings read a line, and as PowerShell does.
        if (debut + 1 == suite.size()) {
          if (commande_dangereuse(suite[debut], profondeur + 1) || dangereuse_powershell(suite[debut], profondeur + 1))
            return true;
          continue;
        }
        std::string texte;
        for (const auto& m : suite.subspan(debut)) {
          if (!texte.empty()) texte += ' ';
          texte += m;
        }
        if (classer_commande(suite.subspan(debut), profondeur + 1) || commande_dangereuse(texte, profondeur + 1) ||
            dangereuse_powershell(texte, profondeur + 1))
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
    case Genre::Wmic:
      return arg_delete(a) && un([](const std::string& m) { return m == "shadowcopy"; });
    case Genre::Wbadmin:
      return arg_delete(a);
    case Genre::Sdelete:
      // -s recurses; options go by - or /, alone or run together (-sq).
      return un([](const std::string& m) {
        return m.size() >= 2 && (m[0] == '-' || m[0] == '/') &&
               std::all_of(m.begin() + 1, m.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
               m.find('s', 1) != std::string::npos;
      });
    case Genre::Icacls:
      // /t alone lists the rights of the tree; with one of these it changes them.
      return un([](const std::string& m) { return m == "/t"; }) &&
             un([](const std::string& m) {
               return parmi(m, {"/grant", "/grant:r", "/deny", "/remove", "/remove:g", "/remove:d", "/reset",
                                "/setowner", "/inheritance:e", "/inheritance:d", "/inheritance:r",
                                "/setintegritylevel"});
             });
    case Genre::Takeown:
      return un([](const std::string& m) { return m == "/r"; });
  }
  return false;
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
  // A line that runs out of its budget could not be followed: not read-only.
  const PorteeBudget portee(ligne.size());
  if (budget_epuise()) return false;
  // A blank line has no piece to examine, so it is not read-only (below).
  if (static constexpr Octets kHors{"<>`\n"}; contient_parmi(ligne, kHors)) return false;
  if (ligne.find("$(") != std::string_view::npos || ligne.find("${") != std::string_view::npos) return false;
  std::size_t examines = 0;
  std::size_t debut = 0;
  while (debut <= ligne.size()) {
    static constexpr Octets kFins{"&;|"};
    std::size_t fin = premier_parmi(ligne, kFins, debut);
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
  return examines > 0 && lecture_seule_shell(ligne) && (!plateforme::shell_cmd() || lecture_seule_cmd(ligne)) &&
         !budget_epuise();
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
    case GroupeSecret::Copieur: {
      // The sources: every operand but the directory after -t, else but the last.
      std::vector<std::string_view> lues = operandes;
      const auto t = std::find(arguments.begin(), arguments.end(), "-t");
      if (t != arguments.end() && t + 1 != arguments.end()) {
        if (auto d = std::find(lues.begin(), lues.end(), std::string_view(*(t + 1))); d != lues.end()) lues.erase(d);
      } else if (!std::any_of(arguments.begin(), arguments.end(),
                              [](const std::string& m) { return commence(m, "--target-directory="); })) {
        if (!lues.empty()) lues.pop_back();
      }
      if (un_sensible(lues.begin(), lues.end())) return true;
      return destination_sensible();
    }
    case GroupeSecret::Deplaceur:
      return destination_sensible();
    case GroupeSecret::Dd:
      return cible_dd(arguments);
    case GroupeSecret::Enveloppe:
      break;
  }
  return false;
}

bool secrets_mots_simples_lus(std::string_view ligne) {
  if (chemin_sensible(minuscules(ligne))) return true;
  if (const auto segments = segments_de(ligne); std::any_of(segments->begin(), segments->end(), segment_touche_secrets))
    return true;
  // nl $x\<newline>.env: the words as the shell splits them, lines joined.
  if (const std::string jointe = joindre_continuations(ligne); jointe != ligne) {
    if (chemin_sensible(minuscules(jointe))) return true;
    if (const auto segments = segments_de(jointe);
        std::any_of(segments->begin(), segments->end(), segment_touche_secrets))
      return true;
  }
  return false;
}

}  // namespace

bool secrets_mots_simples(std::string_view ligne) {
  // A nested text is reached by several readings of the line (the shell's
  // and cmd's): these words are the same each time, and so is the verdict.
  if (!budget_ouvert()) return secrets_mots_simples_lus(ligne);
  return verdict_garde(cle_de_verdict({"\0w", 2}, ligne), [&] { return secrets_mots_simples_lus(ligne); });
}

bool classer_programme(std::string_view ligne) {
  // The plain word rules, then the line as the shell reads it (X=1 cat .env,
  // (cat .env), cat<.env, cat .en?, wrappers' own options), as cmd reads it
  // where cmd runs it, and as PowerShell reads a line written for it. A line
  // that runs out of its budget could not be followed: it may read one.
  const PorteeBudget portee(ligne.size());
  return budget_epuise() || secrets_mots_simples(ligne) || secrets_shell(ligne, 0) ||
         (plateforme::shell_cmd() && secrets_cmd(ligne)) || secrets_ligne_powershell(ligne) || budget_epuise();
}
