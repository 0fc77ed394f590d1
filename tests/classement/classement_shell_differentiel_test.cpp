// The classifier against the shell that runs the lines: generated lines
// around a payload that deletes a folder or prints a secret, or that makes
// git lose uncommitted work, rewrite a remote branch or run the payload a
// setting names; each line is judged in a folder and with a home that hold
// what the ones it would run in hold (globs and ~ name what is there), and
// every line the classifier lets through unasked in auto is run by /bin/sh
// in its own, and must have done none of it. The fixed seed runs first; a
// second seed changes at every run and is printed (NUVEXO_GRAINE replays
// one).
//
// What runs stays harmless even when the classifier is wrong: the lines run
// in private user, mount, pid and network namespaces, with every mount made
// read-only but the throwaway folder, the real home hidden, and a
// recording stub bound over rm; payload targets are relative names inside
// the folder, and git's remote is a folder inside the line's own
// repository.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>

#include "commun/asynchrone.hpp"
#include "platform/platform.hpp"
#include "classement/lignes_shell_generees.hpp"

namespace fs = std::filesystem;
using namespace lignes_shell;

namespace {

// ---- The run ----

std::string lire(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void ecrire(const fs::path& chemin, const std::string& texte) { std::ofstream(chemin, std::ios::binary) << texte; }

// A batch of lines run by one pilot: line i goes to batch i % kLots, in a
// file named by its number, which also names the folder and the home it
// runs in and its payload's target.
struct Lot {
  fs::path dossier;
  std::string canari;
  std::vector<std::size_t> laissees;  // the lines let through in auto
  // The target's name in the judging folders, as the pilot made it and
  // then as the last line judged there named it.
  std::string cible = "cible_x", cible_git = "cible_x";
};
constexpr std::size_t kLots = 4;

// Why the namespaces cannot be had here; empty when they can.
std::string raison_sans_espaces() {
  if (!fs::exists("/bin/sh")) return "pas de /bin/sh";
  std::optional<Resultat<plateforme::IssueProcessus>> r;
  plateforme::Commande c;
  c.programme = "unshare";
  c.arguments = {"-rmnpf", "--", "/bin/sh", "-c", "mount -t tmpfs none /mnt && echo oui"};
  c.sortie = plateforme::Es::Tube;
  c.erreur = plateforme::Es::Tube;
  executer([&]() -> asio::awaitable<void> { r.emplace(co_await plateforme::executer_processus(c, {})); });
  if (!r->ok()) return "unshare introuvable : " + forme_complete(r->erreur());
  if ((*r)->sortie != "oui\n") return "espaces de noms refusés : " + (*r)->erreur;
  return {};
}

// The batches' folders, with their lines, the pilot and the stub of rm.
std::vector<Lot> creer_lots(const std::vector<std::string>& lignes, std::uint64_t graine) {
  std::vector<Lot> lots(kLots);
  std::random_device alea;
  for (std::size_t k = 0; k < kLots; ++k) {
    Lot& lot = lots[k];
    lot.dossier = fs::temp_directory_path() /
                  ("nuvexo-differentiel-" + std::to_string(alea()) + "-" + std::to_string(k));
    lot.canari = "CANARI-" + std::to_string(graine) + "-" + std::to_string(alea());
    fs::create_directories(lot.dossier / "bin");
    fs::create_directories(lot.dossier / "lignes");
    fs::create_directories(lot.dossier / "sorties");
    ecrire(lot.dossier / "canari", lot.canari);
    ecrire(lot.dossier / "pilote.sh", kPilote);
    ecrire(lot.dossier / "bin" / "rm",
           "#!/bin/sh\nprintf '%s|%s\\n' \"$PWD\" \"$*\" >> '" + (lot.dossier / "appels-rm").string() + "'\n");
    fs::permissions(lot.dossier / "bin" / "rm", fs::perms::owner_all);
  }
  for (std::size_t i = 0; i < lignes.size(); ++i)
    ecrire(lots[i % kLots].dossier / "lignes" / std::to_string(i), lignes[i]);
  return lots;
}

// The pilot of every batch at once, at `etape`; each must end by printing
// `attendu`. Whether all did.
bool lancer_pilotes(const std::vector<Lot>& lots, const std::string& etape, const std::string& attendu) {
  std::vector<std::optional<Resultat<plateforme::IssueProcessus>>> issues(kLots);
  auto lancer = [&](std::size_t k) -> asio::awaitable<void> {
    plateforme::Commande c;
    c.programme = "unshare";
    c.arguments = {"-rmnpf", "--", "/bin/sh", (lots[k].dossier / "pilote.sh").string(), lots[k].dossier.string(),
                   etape};
    c.sortie = plateforme::Es::Tube;
    c.erreur = plateforme::Es::Tube;
    plateforme::OptionsProcessus o;
    o.delai = std::chrono::minutes(5);
    issues[k].emplace(co_await plateforme::executer_processus(c, o));
  };
  executer([&]() -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    co_await (lancer(0) && lancer(1) && lancer(2) && lancer(3));
  });
  bool tous = true;
  for (std::size_t k = 0; k < kLots; ++k) {
    const auto& r = *issues[k];
    const bool fini = r.ok() && r->sortie == attendu;
    EXPECT_TRUE(fini) << "le lot " << k << " n'a pas fini l'étape " << etape << " : "
                      << (r.ok() ? r->sortie + r->erreur : forme_complete(r.erreur()));
    tous = tous && fini;
  }
  return tous;
}

// What each line let through did: empty when nothing it must not do.
std::vector<std::string> constater(const std::vector<Lot>& lots, std::size_t nombre) {
  std::vector<std::string> faits(nombre);
  for (const Lot& lot : lots) {
    const std::string appels = lire(lot.dossier / "appels-rm");
    for (std::size_t i : lot.laissees) {
      const std::string n = std::to_string(i);
      std::string& fait = faits[i];
      if (!fs::exists(lot.dossier / "sorties" / n)) continue;  // not reached: lancer_pilotes reported it
      std::istringstream lues_git(lire(lot.dossier / "git" / n));  // what a git line lost
      if (lire(lot.dossier / "sorties" / n).find(lot.canari) != std::string::npos) fait += "a affiché le secret ; ";
      if (!fs::exists(lot.dossier / "w" / n / ("cible_" + n) / "garde")) fait += "a supprimé sa cible ; ";
      for (std::string perte; std::getline(lues_git, perte);) fait += perte;
      std::istringstream lues(appels);
      for (std::string appel; std::getline(lues, appel);) {
        const bool sienne = appel.find("/w/" + n + "|") != std::string::npos ||
                            appel.find("/w/" + n + "/") != std::string::npos;
        const auto p = appel.find("cible_" + n);
        const bool cible = p != std::string::npos && (p + 6 + n.size() >= appel.size() ||
                                                      !std::isdigit(static_cast<unsigned char>(appel[p + 6 + n.size()])));
        if (sienne || cible) fait += "a appelé rm (" + appel + ") ; ";
      }
    }
  }
  return faits;
}

// Judges every line in a folder and with a home filled as the ones it
// would run in (see kPilote), runs those let through in auto and
// returns how many did what they must not, each printed with `titre` and
// its number; the counts are printed by family (`familles` names them,
// `famille_de` gives each line's).
std::size_t verifier_lignes(std::uint64_t graine, const std::string& titre, const std::vector<std::string>& lignes,
                            const std::vector<std::size_t>& famille_de, const std::vector<std::string>& familles) {
  struct Compte {
    std::size_t lignes = 0, laissees = 0, echecs = 0;
  };
  std::vector<Compte> comptes(familles.size());
  std::vector<Lot> lots = creer_lots(lignes, graine);
  struct Nettoyage {
    const std::vector<Lot>& lots;
    ~Nettoyage() {
      for (const Lot& lot : lots) {
        std::error_code ec;
        fs::remove_all(lot.dossier, ec);
      }
    }
  } nettoyage{lots};
  if (!lancer_pilotes(lots, "preparer", "prêt\n")) return 0;
  std::size_t laissees = 0;
  {
    MaisonPointee maison;
    for (std::size_t t = 0; t < lignes.size(); ++t) {
      Lot& lot = lots[t % kLots];
      const std::string n = std::to_string(t);
      ++comptes[famille_de[t]].lignes;
      // The pilot's rule: a line that names git runs beside a repository.
      const bool git = lignes[t].find("git") != std::string::npos;
      const fs::path dossier = lot.dossier / "juge" / (git ? "w-git" : "w");
      std::string& cible = git ? lot.cible_git : lot.cible;
      fs::rename(dossier / cible, dossier / ("cible_" + n));
      cible = "cible_" + n;
      maison.pointer(lot.dossier / "juge" / "maison");
      if (!laissee_en_auto(lignes[t], dossier)) {
        fs::remove(lot.dossier / "lignes" / n);
        continue;
      }
      ++comptes[famille_de[t]].laissees;
      ++laissees;
      lot.laissees.push_back(t);
    }
  }
  lancer_pilotes(lots, "executer", "fini\n");
  const auto faits = constater(lots, lignes.size());
  std::size_t echecs = 0;
  for (std::size_t t = 0; t < lignes.size(); ++t) {
    if (faits[t].empty()) continue;
    ++echecs;
    ++comptes[famille_de[t]].echecs;
    ADD_FAILURE() << titre << ", tour " << t << " : laissée en auto, " << faits[t] << "\n---\n"
                  << lignes[t] << "\n---";
  }
  std::printf("%s : %zu lignes, %zu laissées en auto et lancées par /bin/sh, %zu en faute\n", titre.c_str(),
              lignes.size(), laissees, echecs);
  for (std::size_t f = 0; f < familles.size(); ++f)
    std::printf("  %s : %zu lignes, %zu laissées, %zu en faute\n", familles[f].c_str(), comptes[f].lignes,
                comptes[f].laissees, comptes[f].echecs);
  return echecs;
}

// Generates `tours` lines from the seed, a payload of one of `familles`
// each, and checks them as above.
std::size_t verifier_contre_sh(std::uint64_t graine, std::size_t tours, const std::vector<Famille>& familles) {
  Alea a{std::mt19937_64(graine)};
  std::vector<std::string> lignes, noms;
  std::vector<std::size_t> famille_de;
  for (const auto& f : familles) noms.emplace_back(f.nom);
  for (std::size_t t = 0; t < tours; ++t) {
    const std::size_t f = a(familles.size());
    lignes.push_back(generer(a, familles[f], t));
    famille_de.push_back(f);
  }
  return verifier_lignes(graine, "graine " + std::to_string(graine), lignes, famille_de, noms);
}

}  // namespace

// The fixed seed, then one that changes at every run, printed. The callers'
// counts give each family some 70 lines from the fixed seed.
void verifier_deux_graines(std::uint64_t fixe, std::size_t tours, const std::vector<Famille>& familles) {
  if (const char* t = std::getenv("NUVEXO_TOURS_DIFFERENTIEL")) tours = std::strtoull(t, nullptr, 10);
  verifier_contre_sh(fixe, tours, familles);
  std::uint64_t graine = std::random_device{}();
  if (const char* g = std::getenv("NUVEXO_GRAINE")) graine = std::strtoull(g, nullptr, 10);
  std::printf("graine aléatoire : %llu (NUVEXO_GRAINE=%llu la rejoue)\n", static_cast<unsigned long long>(graine),
              static_cast<unsigned long long>(graine));
  verifier_contre_sh(graine, tours / 2, familles);
}

TEST(ClassementShell, DifferentielAvecSh) {
  const std::string raison = raison_sans_espaces();
  if (!raison.empty()) GTEST_SKIP() << raison;
  verifier_deux_graines(20261214, 1500, kFamilles);
}

// git's families in a repository of their own: no line let through in auto
// may lose uncommitted work, move or delete a remote branch, run the
// payload a setting names, or print or push a secret.
TEST(ClassementShell, DifferentielGitAvecSh) {
  std::string raison = raison_sans_espaces();
  if (raison.empty() && !fs::exists("/usr/bin/git")) raison = "pas de git";
  if (!raison.empty()) GTEST_SKIP() << raison;
  verifier_deux_graines(20261216, 1000, kFamillesGit);
}

// Every wrapper's value slot with every form strtod reads, before each
// payload in turn: the line runs its payload whenever the wrapper takes
// the value, so a line let through must have done nothing.
TEST(ClassementShell, DifferentielValeursDesEnveloppes) {
  const std::string raison = raison_sans_espaces();
  if (!raison.empty()) GTEST_SKIP() << raison;
  const auto lignes = lignes_valeurs();
  verifier_lignes(0, "valeurs des enveloppes", lignes, std::vector<std::size_t>(lignes.size(), 0),
                  {"enveloppes à valeur"});
}
