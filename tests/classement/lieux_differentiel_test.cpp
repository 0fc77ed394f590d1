// Where each command of a line runs, against dash: generated lines of
// moves, lists, pipelines, subshells, groups and negations, each with
// probes that print the folder dash runs them in; the folders the judgement
// gives a probe must hold that one (or be unknown). A move that fails
// (cd to a missing folder) and cd alone (HOME) are among them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "classement/analyse_shell.hpp"
#include "classement/disque.hpp"
#include "classement/lieux.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "local/chemins.hpp"

namespace fs = std::filesystem;

namespace {

struct Generateur {
  std::mt19937_64 alea;
  int sondes = 0;
  std::size_t operator()(std::size_t n) { return static_cast<std::size_t>(alea() % n); }

  std::string sonde() { return "echo P" + std::to_string(++sondes) + " \"$PWD\""; }
  std::string element(int profondeur) {
    static const char* kCibles[] = {"a", "b", "a/c", "..", ".", "absent", "c", "a/c/.."};
    switch ((*this)(profondeur > 0 ? 9 : 6)) {
      case 0:
      case 1:
        return "cd " + std::string(kCibles[(*this)(std::size(kCibles))]);
      case 2:
        return (*this)(2) ? "true" : "false";
      case 3:
        return (*this)(3) ? "cd" : "cd -";
      case 4:
      case 5:
        return sonde();
      case 6:
        return "( " + suite(profondeur - 1) + " )";
      case 7:
        return "{ " + suite(profondeur - 1) + "; }";
      default:
        return "! " + element(profondeur - 1);
    }
  }
  std::string suite(int profondeur) {
    static const char* kLiens[] = {" && ", " && ", " || ", "; ", " | "};
    std::string s = element(profondeur);
    for (std::size_t n = (*this)(4); n > 0; --n) s += kLiens[(*this)(std::size(kLiens))] + element(profondeur);
    return s;
  }
};

struct LieuxContreDash : DossiersTemporaires {};

TEST_F(LieuxContreDash, ChaqueSondeTourneDansUnDossierPrevu) {
  if (!fs::exists("/bin/sh")) GTEST_SKIP() << "pas de /bin/sh";
  const fs::path w = fs::canonical(racine) / "w";
  for (const char* d : {"a/c", "b", "c"}) fs::create_directories(w / d);
  const fs::path maison = fs::canonical(racine / "home");

  std::vector<std::string> lignes;
  Generateur g{std::mt19937_64(20261218)};
  for (int i = 0; i < 600; ++i) {
    g.sondes = 0;
    std::string l = g.suite(2);
    if (g.sondes == 0) l += " && " + g.sonde();
    lignes.push_back(l);
  }

  // dash runs every line from the folder, each in a subshell of its own.
  const fs::path script = racine / "lignes.sh";
  {
    std::ostringstream s;
    for (std::size_t i = 0; i < lignes.size(); ++i)
      s << "echo L" << i << "\n(cd '" << w.string() << "' && HOME='" << maison.string() << "' && OLDPWD='"
        << w.string() << "' && eval '" << lignes[i] << "') 2>/dev/null\n";
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(s.str().c_str(), f);
    std::fclose(f);
  }
  std::map<std::size_t, std::map<std::string, std::set<std::string>>> vus;  // line, probe: folders
  {
    std::FILE* p = ::popen(("/bin/sh '" + script.string() + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char tampon[8192];
    std::size_t ligne = 0;
    while (std::fgets(tampon, sizeof tampon, p)) {
      std::string t(tampon);
      if (!t.empty() && t.back() == '\n') t.pop_back();
      if (t.size() > 1 && t[0] == 'L') {
        ligne = std::stoul(t.substr(1));
        continue;
      }
      const auto blanc = t.find(' ');
      if (blanc == std::string::npos || t[0] != 'P') continue;
      vus[ligne][t.substr(0, blanc)].insert(t.substr(blanc + 1));
    }
    ::pclose(p);
  }
  ASSERT_FALSE(vus.empty());

  std::size_t sondes = 0, precises = 0;
  ::setenv("HOME", maison.string().c_str(), 1);
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    const PorteeDisque disque(w, lignes[i]);
    const AnalyseShell analyse = analyser_ligne_shell(lignes[i]);
    ASSERT_FALSE(analyse.incertain) << lignes[i];
    Liens liens;
    liens.ligne = lignes[i];
    liens.analyse = &analyse;
    noter_dossiers(analyse, liens);
    for (std::size_t k = 0; k < analyse.commandes.size(); ++k) {
      const auto& mots = analyse.commandes[k].mots;
      if (mots.size() < 2 || mots[0].texte != "echo") continue;
      const auto trouves = vus[i].find(mots[1].texte);
      if (trouves == vus[i].end()) continue;  // dash did not run it
      const DansCommande ici(liens, k);
      ++sondes;
      if (liens.dossier_inconnu) continue;
      std::set<std::string> prevus;
      for (const std::string& d : liens.dossiers) {
        const auto chemin = dossier_sur_disque(d);
        ASSERT_TRUE(chemin) << d;
        std::error_code ec;
        prevus.insert(texte_chemin(fs::weakly_canonical(*chemin, ec)));
      }
      if (prevus.size() == 1) ++precises;
      for (const std::string& dossier : trouves->second)
        EXPECT_TRUE(prevus.count(dossier) > 0)
            << lignes[i] << "\n"
            << mots[1].texte << " a tourné dans " << dossier << ", hors de ce que prévoit le jugement";
    }
  }
  std::printf("%zu sondes lancées par dash, %zu dans un seul dossier prévu\n", sondes, precises);
  EXPECT_GT(sondes, 300u);
}

}  // namespace
