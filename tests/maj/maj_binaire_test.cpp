// `nuvexo update` and `nuvexo doctor` as a user runs them. Every update runs
// a COPY of the binary placed in a temporary folder: the built one is never
// replaced.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "commun/binaire.hpp"
#include "commun/distribution_factice.hpp"
#include "commun/hote_factice.hpp"
#include "hote/auth.hpp"
#include "maj/installation.hpp"

namespace fs = std::filesystem;

namespace {

struct MajBinaire : ::testing::Test {
  DossiersIsoles dossiers;
  DistributionFactice d;
  fs::path bin;
  fs::path copie;
  std::string original;

  void SetUp() override {
    bin = dossiers.racine / "bin";
    fs::create_directories(bin);
    copie = bin / "nuvexo";
    fs::copy_file(NUVEXO_BINAIRE, copie);
    fs::permissions(copie, fs::perms(0755));
    original = lire_texte_fichier(copie);
  }

  Execution lancer(std::vector<std::string> arguments, std::map<std::string, std::string> env = {}) {
    OptionsExecution o;
    o.arguments = std::move(arguments);
    o.executable = copie;
    o.environnement = std::move(env);
    o.delai_secondes = 90;
    return lancer_nuvexo(dossiers, o);
  }
  Execution update(const std::string& adresse) { return lancer({"update", "--dist-url", adresse}); }

  std::vector<std::string> contenu_bin() const {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(bin)) noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
  }
};

}  // namespace

TEST_F(MajBinaire, PasPlusRecent) {
  d.publier("0.1.8", "nuvexo", "x");
  auto r = update(d.base());
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_EQ(r.sortie, "Version actuelle : 0.1.8\nDéjà à jour.\n");
  EXPECT_EQ(r.erreur, "");
  EXPECT_EQ(contenu_bin(), std::vector<std::string>{"nuvexo"});
}

TEST_F(MajBinaire, NouvelleVersionInstallee) {
  const std::string nouveau = script_executable("nuvexo 0.2.0");
  d.publier("0.2.0", "nuvexo", nouveau);
  auto r = update(d.base());
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_EQ(r.sortie,
            "Version actuelle : 0.1.8\n"
            "Nuvexo CLI 0.2.0 installe (0.1.8 -> 0.2.0) : redemarrer nuvexo pour l'appliquer.\n");
  EXPECT_EQ(lire_texte_fichier(copie), nouveau);
  struct stat st {};
  ASSERT_EQ(::stat(copie.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(lire_texte_fichier(concatener(copie, ".old")) == original);  // the previous binary, set aside
  EXPECT_EQ(contenu_bin(), (std::vector<std::string>{"nuvexo", "nuvexo.old"}));

  // The new one runs.
  auto v = lancer({"--version"});
  EXPECT_EQ(v.sortie, "nuvexo 0.2.0\n");
}

TEST_F(MajBinaire, EchecsFranches) {
  struct Cas {
    std::string nom;
    std::function<std::string()> preparer;  // gives the address
    std::string erreur;                     // part of standard error
  };
  const std::string nouveau = script_executable("nuvexo 0.2.0");
  const Cas cas[] = {
      {"somme fausse", [&] { d.publier("0.2.0", "nuvexo", nouveau, std::string(64, 'a')); return d.base(); },
       "Erreur : somme SHA-256 invalide pour nuvexo, mise a jour ignoree"},
      {"nom de fichier", [&] { d.publier("0.2.0", "../nuvexo", nouveau); return d.base(); },
       "Erreur : nom de fichier invalide dans le manifeste"},
      {"injoignable", [] { return HoteFactice::adresse_fermee() + "/cli"; }, "Erreur : "},
      {"http hors boucle locale", [] { return std::string("http://192.0.2.1/cli"); },
       "Erreur : téléchargement refusé en http hors de cette machine (https requis) : http://192.0.2.1/cli/latest.json"},
      {"redirection hors boucle locale",
       [&] {
         d.publier("0.2.0", "nuvexo", nouveau);
         d.rediriger("/cli/releases/0.2.0/nuvexo", "http://192.0.2.1/cli/releases/0.2.0/nuvexo");
         return d.base();
       },
       "Erreur : redirection refusée : téléchargement refusé en http"},
      {"nombre hors limites dans le manifeste",
       [&] { d.manifeste(R"({"version":"9.9.9","fichiers":{},"n":1e999})"); return d.base(); },
       "Erreur : manifeste de mise a jour illisible: number overflow parsing '1e999'"},
      {"identifiants caches",
       [&] { return "http://ana:motdepasse@" + d.racine().substr(7) + "/absent"; }, "404"},
  };
  for (const auto& c : cas) {
    auto r = update(c.preparer());
    EXPECT_EQ(r.statut, 1) << c.nom;
    EXPECT_EQ(r.sortie, "Version actuelle : 0.1.8\n") << c.nom;
    EXPECT_NE(r.erreur.find(c.erreur), std::string::npos) << c.nom << " : " << r.erreur;
    EXPECT_EQ(r.erreur.find("motdepasse"), std::string::npos) << c.nom;
    EXPECT_EQ(lire_texte_fichier(copie), original) << c.nom;
    EXPECT_EQ(contenu_bin(), std::vector<std::string>{"nuvexo"}) << c.nom;
  }
}

TEST_F(MajBinaire, ImpossibleExpliqueSansEchec) {
  struct Cas {
    std::string nom;
    std::function<void()> preparer;
    std::string raison;
  };
  const Cas cas[] = {
      {"table vide", [&] { d.manifeste(R"({"version":"0.2.0","fichiers":{}})"); }, "plateforme sans binaire publie"},
      {"autre plateforme", [&] { d.publier("0.2.0", "nuvexo.exe", "x", std::nullopt, "windows-x86_64"); },
       "plateforme sans binaire publie"},
      {"sonde en echec", [&] { d.publier("0.2.0", "nuvexo", script_executable("nuvexo 0.2.0", 1)); },
       "le binaire telecharge ne demarre pas correctement"},
      {"sonde muette", [&] { d.publier("0.2.0", "nuvexo", script_executable("bonjour")); },
       "le binaire telecharge ne demarre pas correctement"},
  };
  for (const auto& c : cas) {
    c.preparer();
    auto r = update(d.base());
    EXPECT_EQ(r.statut, 0) << c.nom << " : " << r.erreur;
    EXPECT_EQ(r.sortie, "Version actuelle : 0.1.8\nNuvexo CLI 0.2.0 disponible (mise a jour automatique impossible : " +
                            c.raison + "). Reinstaller avec install.sh / install.ps1.\n")
        << c.nom;
    EXPECT_EQ(lire_texte_fichier(copie), original) << c.nom;
    EXPECT_EQ(contenu_bin(), std::vector<std::string>{"nuvexo"}) << c.nom;
  }
}

TEST_F(MajBinaire, Doctor) {
  HoteFactice hote;
  const fs::path config = dossiers.dossier_nuvexo_config() / "config.json";
  d.publier("0.1.8", "nuvexo", "x");

  // The runs of the test binary switch automatic updates off by default;
  // "0" leaves them on.
  const std::map<std::string, std::string> maj_auto = {{"NUVEXO_NO_AUTO_UPDATE", "0"}};
  // Not signed in: a problem, status 1, and the report on standard output.
  auto r = lancer({"doctor", "--dist-url", d.base()}, maj_auto);
  EXPECT_EQ(r.statut, 1) << r.erreur;
  EXPECT_EQ(r.erreur, "");
  EXPECT_EQ(r.sortie,
            "✗ Connexion      pas connecté : lancer `nuvexo login <hôte>`\n"
            "✓ Version        0.1.8, à jour\n"
            "✓ Mise à jour    " + bin.string() + " est modifiable, automatique\n"
            "✓ Configuration  aucun fichier (" + config.string() + "), réglages par défaut\n"
            "1 problème(s) à corriger.\n");

  // Signed in, everything passes.
  auto j = hote.emettre_jetons();
  Identifiants id{hote.base(), j.acces, j.rafraichissement, 4102444800};
  ecrire_texte_fichier(dossiers.dossier_nuvexo_config() / "identifiants.json", identifiants_vers_json(id));
  r = lancer({"doctor", "--dist-url", d.base()}, maj_auto);
  EXPECT_EQ(r.statut, 0) << r.sortie;
  EXPECT_NE(r.sortie.find("✓ Accès          connecté comme ana.martin@exemple.fr (Exemple SA)\n"), std::string::npos)
      << r.sortie;
  EXPECT_NE(r.sortie.find("\nTout est en ordre.\n"), std::string::npos) << r.sortie;
  EXPECT_EQ(r.sortie.find('\x1b'), std::string::npos);  // not a terminal: no colours

  // A newer version published and the distribution address from the
  // environment: warnings only, status 0.
  d.publier("0.2.0", "nuvexo", "x");
  r = lancer({"doctor"}, {{"NUVEXO_CLI_URL", d.base()}, {"NUVEXO_NO_AUTO_UPDATE", "1"}});
  EXPECT_EQ(r.statut, 0) << r.sortie;
  EXPECT_NE(r.sortie.find("! Version        0.1.8, la 0.2.0 est disponible : `nuvexo update` (ou /maj)\n"),
            std::string::npos)
      << r.sortie;
  EXPECT_NE(r.sortie.find("automatique désactivée (maj_auto=false ou NUVEXO_NO_AUTO_UPDATE)"), std::string::npos);
  EXPECT_NE(r.sortie.find("\n1 point(s) à surveiller, rien de bloquant.\n"), std::string::npos) << r.sortie;

  // A manifest that cannot be read is one warning of the report.
  d.manifeste(R"({"version":"9.9.9","fichiers":{},"n":1e999})");
  r = lancer({"doctor", "--dist-url", d.base()}, maj_auto);
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_NE(r.sortie.find("! Version        0.1.8 (dernière version introuvable : manifeste de mise a jour illisible: "
                          "number overflow parsing '1e999')\n"),
            std::string::npos)
      << r.sortie;
  EXPECT_NE(r.sortie.find("✓ Accès"), std::string::npos) << r.sortie;

  // A malformed configuration stops every command before the report.
  ecrire_texte_fichier(config, "{");
  r = lancer({"doctor", "--dist-url", d.base()});
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.sortie, "");
}
