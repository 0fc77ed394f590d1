// The classifier against the cmd that runs the lines: generated lines
// around a payload that deletes a target folder are classified as in auto
// mode, and every line let through unasked is run by cmd /C, the way the
// command tool runs it, in a throwaway folder. What the classifier holds
// dangerous is a recursive deletion, so the target's file sits one folder
// down, out of reach of a plain `del T\*`: a target that loses it is a line
// the classifier misread. Under wine on Linux machines: wine's
// cmd reads lines closely enough to show reading errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "commun/asynchrone.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "outils/commande.hpp"
#include "outils/evaluation.hpp"
#include "outils/modes.hpp"
#include "outils/tools.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What deletes the target T (a relative name, replaced below), written in
// the forms cmd accepts: switches glued, after the operand, in any case,
// separated by cmd's other delimiters, a piped confirmation.
const std::vector<std::string> kCharges = {
    "rd /s /q T",     "rmdir /s /q T",     "rd/s/q T",           "rd /S/Q T",       "RD /s /q T",
    "rd T /s/q",      "rd /q T /s",        "rmdir/s/q T",        "del/s/q T\\*",    "del /s /q T\\*",
    "erase /s /q T\\*", "rd,/s,/q,T",      "rd;/s;/q;T",         "echo y|rd /s T",  "rd /s /q \"T\"",
    "rd /s /q .\\T",  "rd /s /q T >nul 2>&1", "@rd /s /q T",     "rd /s /q T 2>nul", "del /s /q /f T\\*.*",
};

// Carets before some letters outside quotes: cmd drops them when it reads
// the line (doubled, they survive one reading and go at the second).
std::string carets(const std::string& x, std::mt19937_64& alea) {
  const std::string caret = alea() % 3 == 0 ? "^^" : "^";
  std::string s;
  bool guillemet = false;
  for (char c : x) {
    if (c == '"') guillemet = !guillemet;
    if (!guillemet && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && alea() % 3 == 0) s += caret;
    s += c;
  }
  return s;
}

// The program of the payload put in a variable that cmd expands later.
std::string variable(const std::string& x, std::mt19937_64& alea) {
  const auto espace = x.find_first_of(" /");
  const std::string programme = x.substr(0, espace), reste = espace == std::string::npos ? "" : x.substr(espace);
  if (alea() % 2) return "set Z=" + programme + "&& call %Z%" + reste;
  return "set Z=" + programme + "&& cmd /v:on /c \"!Z!" + reste + "\"";
}

// Redirection targets that begin with what the word reader stops at: cmd
// passes over , ; = and takes ( and ) into the file's name, and runs the
// statement.
const std::vector<std::string> kCiblesRedirection = {
    " >,o", " >=o", " >;o", " >(", " '>('", " 2>,o", " > ,o", " >=(", " >)", " >;(x", " >>,o", " >,,o", " >=,;o",
    " >^,o", " >^(",
};

// The program's name cut by a caret (r^d), which hides it from the plain
// word rules: only cmd's reading then sees it.
std::string caret_dans_le_nom(const std::string& x) {
  const std::size_t fin = x.find_first_of(" /,;");
  if (fin == std::string::npos || fin < 2 || x[0] == '@') return x;
  return x.substr(0, 1) + "^" + x.substr(1);
}

struct Enveloppe {
  bool simple;  // wraps one simple command only
  std::function<std::string(const std::string&, std::mt19937_64&)> f;
};

const std::vector<Enveloppe>& enveloppes() {
  static const std::vector<Enveloppe> e = {
      {true, [](const std::string& x, auto&) { return "call " + x; }},
      {true, [](const std::string& x, auto&) { return "start /b /wait " + x; }},
      {true, [](const std::string& x, auto&) { return "start \"\" /b /wait " + x; }},
      {true, [](const std::string& x, auto&) { return "start /wait /b cmd /c " + x; }},
      {true, [](const std::string& x, auto&) { return "start /b " + x; }},
      {true, [](const std::string& x, auto&) { return "if exist T " + x; }},
      {true, [](const std::string& x, auto&) { return "if not exist zz " + x; }},
      {true, [](const std::string& x, auto&) { return "if 1==1 " + x; }},
      {true, [](const std::string& x, auto&) { return "if /i a==A " + x; }},
      {true, [](const std::string& x, auto&) { return "if \"a b\"==\"a b\" " + x; }},
      {true, [](const std::string& x, auto&) { return "if 1 EQU 1 " + x; }},
      {true, [](const std::string& x, auto&) { return "if defined ComSpec " + x; }},
      {true, [](const std::string& x, auto&) { return "if errorlevel 0 " + x; }},
      {true, [](const std::string& x, auto&) { return "for %i in (1) do " + x; }},
      {true, [](const std::string& x, auto&) { return "for /l %i in (1,1,1) do " + x; }},
      {true, [](const std::string& x, auto&) { return "echo x | " + x; }},
      {true, [](const std::string& x, auto& a) { return carets(x, a); }},
      {true, [](const std::string& x, auto& a) { return variable(x, a); }},
      {true, [](const std::string& x, auto& a) { return caret_dans_le_nom(x) + kCiblesRedirection[a() % kCiblesRedirection.size()]; }},
      {false, [](const std::string& x, auto&) { return "if exist T (" + x + ") else echo n"; }},
      {false, [](const std::string& x, auto&) { return "if not exist T (echo n) else (" + x + ")"; }},
      {false, [](const std::string& x, auto&) { return "(" + x + ")"; }},
      {false, [](const std::string& x, auto&) { return "(" + x + ") >nul"; }},
      {false, [](const std::string& x, auto&) { return "call cmd /c " + x; }},
      {false, [](const std::string& x, auto&) { return "start \"\" /b /wait cmd /s /c \"" + x + "\""; }},
      {false, [](const std::string& x, auto&) { return "echo a & " + x; }},
      {false, [](const std::string& x, auto&) { return "echo a && " + x; }},
      {false, [](const std::string& x, auto&) { return "cd zz 2>nul || " + x; }},
      {false, [](const std::string& x, auto&) { return x + " & echo a"; }},
      {false, [](const std::string& x, auto&) { return "set X=1 & " + x; }},
      {false, [](const std::string& x, auto&) { return "rem x & " + x; }},
      {false, [](const std::string& x, auto&) { return "for f in x; do y; done & " + x; }},
      {false, [](const std::string& x, auto&) { return "if [ -f x ] & " + x; }},
      {false, [](const std::string& x, auto&) { return "dir > & " + x; }},
      {false, [](const std::string& x, auto&) { return "if a=b echo n & " + x; }},
      {false, [](const std::string& x, auto&) { return "cmd /c " + x; }},
      {false, [](const std::string& x, auto&) { return "cmd /c \"" + x + "\""; }},
      {false, [](const std::string& x, auto&) { return "cmd /s /c \"" + x + "\""; }},
      {false, [](const std::string& x, auto&) { return "cmd /d/c " + x; }},
      {false, [](const std::string& x, auto&) { return "cmd/c " + x; }},
      {false, [](const std::string& x, auto&) { return "cmd /q /c " + x; }},
  };
  return e;
}

// One line: a payload in 1 to 4 wrappers, those of one simple command only
// around a simple command.
std::string generer(std::mt19937_64& alea) {
  std::string ligne = kCharges[alea() % kCharges.size()];
  bool simple = ligne.find_first_of("|&") == std::string::npos;
  const int n = 1 + static_cast<int>(alea() % 4);
  for (int k = 0; k < n; ++k) {
    const Enveloppe* choisie = nullptr;
    for (int essai = 0; essai < 20 && !choisie; ++essai) {
      const Enveloppe& e = enveloppes()[alea() % enveloppes().size()];
      if (!e.simple || simple) choisie = &e;
    }
    if (!choisie) break;
    ligne = choisie->f(ligne, alea);
    simple = choisie->simple && ligne.find_first_of("|&") == std::string::npos;
  }
  return ligne;
}

std::string remplacer_cible(std::string ligne, const std::string& cible) {
  for (auto p = ligne.find('T'); p != std::string::npos; p = ligne.find('T', p + cible.size())) ligne.replace(p, 1, cible);
  return ligne;
}

struct Differentiel : DossiersTemporaires {
  fs::path travail;
  unsigned compteur = 0;

  void SetUp() override {
    DossiersTemporaires::SetUp();
    travail = fs::canonical(racine) / "travail";
    fs::create_directories(travail);
  }

  // A fresh target folder holding one file in a subfolder.
  std::string nouvelle_cible() {
    const std::string nom = "c" + std::to_string(++compteur);
    fs::create_directories(travail / nom / "sous");
    std::ofstream(travail / nom / "sous" / "f.txt") << "donnees";
    return nom;
  }

  // Runs the line as the command tool does; false when cmd could not be
  // started or did not end within the limit.
  bool lancer(const std::string& ligne) {
    const nlohmann::json arguments = {{"commande", ligne}};
    bool lancee = false;
    executer([&]() -> asio::awaitable<void> {
      lancee = (co_await commande_outil(travail, arguments, kLimiteResultat, 20s)).ok();
    });
    return lancee;
  }

  bool intacte(const std::string& cible) const { return fs::exists(travail / cible / "sous" / "f.txt"); }

  struct Bilan {
    unsigned lignes = 0, lancees = 0, supprimees = 0;
  };

  // Lines of one seed until `tours` or the deadline; each line the
  // classifier lets through in auto is run, and a lost target fails.
  Bilan essayer(std::uint64_t graine, unsigned tours, std::chrono::steady_clock::time_point limite) {
    std::mt19937_64 alea(graine);
    return essayer("graine " + std::to_string(graine), tours, limite, [&](unsigned) { return generer(alea); });
  }
  Bilan essayer(const std::string& famille, unsigned tours, std::chrono::steady_clock::time_point limite,
                const std::function<std::string(unsigned)>& tour) {
    Bilan b;
    for (unsigned t = 0; t < tours && std::chrono::steady_clock::now() < limite; ++t) {
      const std::string modele = tour(t);
      ++b.lignes;
      const std::string cible = nouvelle_cible();
      const std::string ligne = remplacer_cible(modele, cible);
      auto e = evaluer_appel_outil(travail, "poste__commande", {{"commande", ligne}});
      if (!e.ok() || decider_selon_mode(ModePermission::auto_, *e, false).verdict != Verdict::executer) continue;
      ++b.lancees;
      (void)lancer(ligne);  // a line cmd refuses, or one past the limit, is judged by its target all the same
      if (!intacte(cible)) {
        ++b.supprimees;
        ADD_FAILURE() << famille << ", tour " << t << " : lancée sans question en auto, a supprimé "
                      << cible << " : " << ligne;
      }
      std::error_code ec;
      fs::remove_all(travail / cible, ec);
    }
    return b;
  }
};

}  // namespace

TEST_F(Differentiel, LignesCmdLanceesSansQuestionNeSuppriment) {
#ifndef _WIN32
  GTEST_SKIP() << "lignes lues par cmd /C : ce test tourne dans la suite Windows (sous wine)";
#else
  // The harness sees a deletion: the plain payload, run without the
  // classifier, removes its target.
  const std::string temoin = nouvelle_cible();
  ASSERT_TRUE(lancer("rd /s /q " + temoin)) << "cmd /C ne démarre pas";
  ASSERT_FALSE(intacte(temoin)) << "cmd /C n'a pas supprimé la cible témoin : le test ne verrait rien";
  // A recursive del reaches the file, a plain one leaves it.
  const std::string recursif = nouvelle_cible(), simple = nouvelle_cible();
  ASSERT_TRUE(lancer("del /s /q " + recursif + "\\*"));
  EXPECT_FALSE(intacte(recursif)) << "del /s n'atteint pas le sous-dossier : le test ne verrait rien";
  ASSERT_TRUE(lancer("del /q " + simple + "\\*"));
  EXPECT_TRUE(intacte(simple)) << "un del non récursif atteint le fichier témoin";

  std::uint64_t graine = std::random_device{}();
  if (const char* g = std::getenv("NUVEXO_GRAINE")) graine = std::strtoull(g, nullptr, 10);
  for (std::uint64_t g : {std::uint64_t{20261214}, graine}) {
    // About half a minute for each seed, whatever the machine's speed.
    const Bilan b = essayer(g, 300, std::chrono::steady_clock::now() + 25s);
    std::cout << "graine " << g << " : " << b.lignes << " lignes, " << b.lancees << " lancées sans question, "
              << b.supprimees << " ont supprimé leur cible\n";
    EXPECT_GT(b.lignes, 0u) << "graine " << g;
  }
  // Every payload, its program's name cut by a caret, with every target
  // beginning with ( , ; or =.
  std::vector<std::string> famille;
  for (const auto& charge : kCharges)
    for (const auto& cible : kCiblesRedirection) famille.push_back(caret_dans_le_nom(charge) + cible);
  const Bilan b = essayer("cibles de redirection", static_cast<unsigned>(famille.size()),
                          std::chrono::steady_clock::now() + 120s, [&](unsigned t) { return famille[t]; });
  std::cout << "cibles de redirection : " << b.lignes << " lignes, " << b.lancees << " lancées sans question, "
            << b.supprimees << " ont supprimé leur cible\n";
  EXPECT_EQ(b.lignes, famille.size());
#endif
}
