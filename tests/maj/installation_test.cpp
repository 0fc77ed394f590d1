// Installing an update over a stand-in executable in a temporary folder:
// the outcomes, what the folder holds afterwards, and the probe.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "commun/asynchrone.hpp"
#include "commun/client_factice.hpp"
#include "commun/distribution_factice.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "maj/installation.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Installation : DossiersTemporaires {
  DistributionFactice d;
  fs::path dossier;
  fs::path exe;
  const std::string ancien = script_executable("nuvexo 0.1.8");
  const std::string nouveau = script_executable("nuvexo 0.2.0");

  void SetUp() override {
    DossiersTemporaires::SetUp();
    if (IsSkipped()) return;
    dossier = racine / "bin";
    exe = dossier / "nuvexo";
    ecrire(exe, ancien);
    fs::permissions(exe, fs::perms(0755));
  }

  /// Reads the manifest as published, then installs it over `cible`.
  Resultat<IssueMiseAJour> installer(OptionsInstallation options = {}, std::optional<fs::path> cible = {}) {
    std::optional<Resultat<IssueMiseAJour>> r;
    executer([&]() -> asio::awaitable<void> {
      auto client = client_http(co_await asio::this_coro::executor);
      auto corps = co_await telecharger_manifeste(client);
      std::string base = d.base();
      fs::path executable = cible.value_or(exe);
      auto issue = co_await installer_mise_a_jour(std::move(corps), client, base, executable, options);
      r.emplace(std::move(issue));
    });
    return std::move(*r);
  }

  asio::awaitable<Manifeste> telecharger_manifeste(const ClientHttp& client) {
    auto m = co_await lire_manifeste(10s, client, d.base());
    if (!m) throw std::runtime_error(forme_complete(m.erreur()));
    co_return std::move(*m);
  }

  std::size_t telechargements() const {
    std::size_t n = 0;
    for (const auto& r : d.journal()) n += r.chemin.rfind("/cli/releases/", 0) == 0;
    return n;
  }
};

std::string texte(const Resultat<IssueMiseAJour>& r) {
  if (!r) return "Echec " + forme_complete(r.erreur());
  if (std::holds_alternative<AJour>(*r)) return "AJour";
  if (auto* i = std::get_if<Installee>(&*r)) return "Installee " + i->version;
  auto& p = std::get<Impossible>(*r);
  return "Impossible " + p.version + " : " + p.raison;
}

}  // namespace

TEST(InstallationPure, SommeNomEtConcatenation) {
  EXPECT_EQ(somme_sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(somme_sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  struct Cas {
    std::string nom;
    bool valide;
  };
  for (const Cas& c : {Cas{"nuvexo", true}, Cas{"nuvexo.exe", true}, Cas{"..nuvexo", true}, Cas{"", false},
                       Cas{".", false}, Cas{"..", false}, Cas{"../nuvexo", false}, Cas{"a/b", false},
                       Cas{"a\\b", false}, Cas{"/nuvexo", false}})
    EXPECT_EQ(nom_fichier_valide(c.nom), c.valide) << c.nom;
  EXPECT_EQ(concatener("/opt/nuvexo/nuvexo", ".old"), fs::path("/opt/nuvexo/nuvexo.old"));
  EXPECT_EQ(concatener("/opt/nuvexo/", ".old"), fs::path("/opt/nuvexo/.old"));
  EXPECT_EQ(concatener("nuvexo.exe", ".old-42"), fs::path("nuvexo.exe.old-42"));
}

TEST_F(Installation, SondeEcriture) {
  EXPECT_TRUE(sonde_ecriture(dossier));
  EXPECT_EQ(entrees(dossier), std::vector<std::string>{"nuvexo"});  // the probe file is gone
  EXPECT_FALSE(sonde_ecriture(exe));  // a file is no folder
  EXPECT_FALSE(sonde_ecriture(racine / "absent"));
}

TEST_F(Installation, VersionPasPlusRecente) {
  for (std::string v : {"0.1.8", "0.1.7", " 0.1.8 ", "0.0.99"}) {
    d.publier(v, "nuvexo", nouveau);
    auto r = installer();
    EXPECT_EQ(texte(r), "AJour") << v;
  }
  // A version that does not parse never gets past the manifest reader;
  // handed over anyway, it counts as not newer.
  std::optional<Resultat<IssueMiseAJour>> r;
  // Built outside the coroutine: g++ 12 mishandles a braced map there.
  Manifeste illisible{"abc", {{plateforme::cle_plateforme_maj(), {"nuvexo", somme_sha256(nouveau)}}}};
  executer([&]() -> asio::awaitable<void> {
    auto client = client_http(co_await asio::this_coro::executor);
    Manifeste m = illisible;
    std::string base = d.base();
    fs::path executable = exe;
    OptionsInstallation o;
    auto issue = co_await installer_mise_a_jour(std::move(m), client, base, executable, o);
    r.emplace(std::move(issue));
  });
  EXPECT_EQ(texte(*r), "AJour");
  EXPECT_EQ(telechargements(), 0u);
  EXPECT_EQ(lire(exe), ancien);
}

TEST_F(Installation, NouvelleVersionMiseEnPlace) {
  fs::create_directories(dossier);
  d.publier("0.2.0", "nuvexo", nouveau);
  auto r = installer();
  ASSERT_EQ(texte(r), "Installee 0.2.0");
  EXPECT_EQ(lire(exe), nouveau);
#ifndef _WIN32  // Windows files have no mode bits
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::mask, fs::perms(0755));
#endif
  EXPECT_EQ(lire(concatener(exe, ".old")), ancien);
  // Nothing else is left: no downloaded copy, no probe file.
  EXPECT_EQ(entrees(dossier), (std::vector<std::string>{"nuvexo", "nuvexo.old"}));

  // A second update in the same process replaces the same path again; the
  // earlier set-aside copy is replaced.
  const std::string troisieme = script_executable("nuvexo 0.3.0");
  d.publier("0.3.0", "nuvexo", troisieme);
  EXPECT_EQ(texte(installer()), "Installee 0.3.0");
  EXPECT_EQ(lire(exe), troisieme);
  EXPECT_EQ(lire(concatener(exe, ".old")), nouveau);
}

TEST_F(Installation, VersionAvecBlancsEtNomEncodes) {
  // The text goes into the address untouched (percent-encoded) and is what
  // the probe looks for.
  d.publier(" 0.2.0 ", "nuvexo x", script_executable("nuvexo  0.2.0 "));
  auto r = installer();
  EXPECT_EQ(texte(r), "Installee  0.2.0 ");
  ASSERT_EQ(telechargements(), 1u);
  EXPECT_EQ(d.journal().back().cible, "/cli/releases/%200.2.0%20/nuvexo%20x");
}

TEST_F(Installation, SommeComparee) {
  struct Cas {
    std::string somme;
    bool acceptee;
  };
  const std::string juste = somme_sha256(nouveau);
  std::string majuscules = juste;
  for (char& c : majuscules) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Cas& c : {Cas{majuscules, true}, Cas{juste + " ", false}, Cas{std::string(64, '0'), false}, Cas{"", false}}) {
    ecrire(exe, ancien);
    d.publier("0.2.0", "nuvexo", nouveau, c.somme);
    auto r = installer();
    if (c.acceptee) {
      EXPECT_EQ(texte(r), "Installee 0.2.0") << c.somme;
    } else {
      EXPECT_EQ(texte(r), "Echec somme SHA-256 invalide pour nuvexo, mise a jour ignoree") << c.somme;
      // Nothing was written beside the executable.
      EXPECT_EQ(entrees(dossier), std::vector<std::string>{"nuvexo"}) << c.somme;
      EXPECT_EQ(lire(exe), ancien);
    }
    fs::remove(concatener(exe, ".old"));
  }
}

TEST_F(Installation, NomDeFichierRefuse) {
  for (std::string nom : {"../nuvexo", "a/b", "a\\b", "", ".", ".."}) {
    d.manifeste(nlohmann::json{{"version", "0.2.0"},
                               {"fichiers", {{plateforme::cle_plateforme_maj(), {{"nom", nom}, {"sha256", somme_sha256(nouveau)}}}}}}
                    .dump());
    EXPECT_EQ(texte(installer()), "Echec nom de fichier invalide dans le manifeste") << nom;
  }
  EXPECT_EQ(telechargements(), 0u);
}

TEST_F(Installation, PlateformeSansBinaire) {
  // A platform other than this one.
  const std::string autre = plateforme::cle_plateforme_maj() == "windows-x86_64" ? "linux-x86_64" : "windows-x86_64";
  d.publier("0.2.0", "nuvexo.exe", nouveau, std::nullopt, autre);
  EXPECT_EQ(texte(installer()), "Impossible 0.2.0 : plateforme sans binaire publie");
  d.manifeste(R"({"version":"0.2.0","fichiers":{}})");
  EXPECT_EQ(texte(installer()), "Impossible 0.2.0 : plateforme sans binaire publie");
  // The key comes from the platform: a test may name another one.
  d.publier("0.2.0", "nuvexo.exe", nouveau, std::nullopt, autre);
  EXPECT_EQ(texte(installer({.cle_plateforme = autre})), "Installee 0.2.0");
}

TEST_F(Installation, DossierNonInscriptible) {
  // A regular file where the folder should be: nothing can be created there
  // (a read-only folder would not do, tests may run as root).
  ecrire(racine / "fichier", "x");
  const fs::path cible = racine / "fichier" / "nuvexo";
  d.publier("0.2.0", "nuvexo", nouveau);
  EXPECT_EQ(texte(installer({}, cible)),
            "Impossible 0.2.0 : " + (racine / "fichier").string() + " n'est pas inscriptible : lance `sudo nuvexo update`");
  EXPECT_EQ(telechargements(), 0u);
}

TEST_F(Installation, TelechargementEchoue) {
  d.publier("0.2.0", "nuvexo", nouveau);
  d.programmer("/cli/releases/0.2.0/nuvexo", {ReponseFactice{503, "indisponible", "text/plain"}});
  auto r = installer();
  ASSERT_FALSE(r);
  EXPECT_NE(forme_complete(r.erreur()).find("503"), std::string::npos);
  EXPECT_EQ(entrees(dossier), std::vector<std::string>{"nuvexo"});
}

TEST_F(Installation, SondeQuiEchoue) {
  struct Cas {
    std::string nom;
    std::string contenu;
  };
  const Cas cas[] = {
      {"sortie 1", script_executable("nuvexo 0.2.0", 1)},
      {"autre version", script_executable("nuvexo 0.1.9")},
      {"pas un programme", "\x7f" "ELF tronque"},
  };
  for (const auto& c : cas) {
    d.publier("0.2.0", "nuvexo", c.contenu);
    EXPECT_EQ(texte(installer()), "Impossible 0.2.0 : le binaire telecharge ne demarre pas correctement") << c.nom;
    EXPECT_EQ(lire(exe), ancien) << c.nom;
    EXPECT_EQ(entrees(dossier), std::vector<std::string>{"nuvexo"}) << c.nom;
  }
}

TEST_F(Installation, SondeBloqueeArreteeAvecSonGroupe) {
#ifdef _WIN32
  GTEST_SKIP() << "sonde écrite pour /bin/sh, processus suivis par kill(2) : couvert par les tests Linux";
#else
  // The probe and a child of its own write their ids, then wait for good.
  const fs::path pids = racine / "pids";
  d.publier("0.2.0", "nuvexo",
            "#!/bin/sh\necho $$ > '" + pids.string() + "'\nsleep 600 &\necho $! >> '" + pids.string() +
                "'\nwait\n");
  EXPECT_EQ(texte(installer({.delai_sonde = 500ms})),
            "Impossible 0.2.0 : le binaire telecharge ne demarre pas correctement");
  EXPECT_EQ(entrees(dossier), std::vector<std::string>{"nuvexo"});
  std::ifstream f(pids);
  std::vector<int> ids;
  for (int id; f >> id;) ids.push_back(id);
  ASSERT_EQ(ids.size(), 2u);
  for (int id : ids) {
    // Gone once reaped; a generous deadline for a loaded machine.
    auto fin = std::chrono::steady_clock::now() + 20s;
    while (::kill(id, 0) == 0 && std::chrono::steady_clock::now() < fin) std::this_thread::sleep_for(20ms);
    EXPECT_NE(::kill(id, 0), 0) << id;
  }
#endif
}

TEST_F(Installation, AncienneCopieDeCote) {
  d.publier("0.2.0", "nuvexo", nouveau);
  // An earlier set-aside copy is replaced.
  ecrire(concatener(exe, ".old"), "très ancien");
  EXPECT_EQ(texte(installer()), "Installee 0.2.0");
  EXPECT_EQ(lire(concatener(exe, ".old")), ancien);

  // One that cannot be deleted (here a folder with content) is left, and
  // the previous executable goes to ".old-<pid>".
  fs::remove(concatener(exe, ".old"));
  ecrire(exe, ancien);
  ecrire(concatener(exe, ".old") / "occupe", "x");
  EXPECT_EQ(texte(installer()), "Installee 0.2.0");
  const std::string pid = std::to_string(plateforme::identifiant_processus());
  EXPECT_EQ(lire(concatener(exe, ".old-" + pid)), ancien);
  EXPECT_TRUE(fs::exists(concatener(exe, ".old") / "occupe"));

  // An empty folder is no set-aside copy either: it stays as it is.
  fs::remove_all(concatener(exe, ".old"));
  fs::remove(concatener(exe, ".old-" + pid));
  fs::create_directory(concatener(exe, ".old"));
  ecrire(exe, ancien);
  EXPECT_EQ(texte(installer()), "Installee 0.2.0");
  EXPECT_TRUE(fs::is_directory(concatener(exe, ".old")));
  EXPECT_TRUE(fs::is_empty(concatener(exe, ".old")));
  EXPECT_EQ(lire(concatener(exe, ".old-" + pid)), ancien);
  EXPECT_EQ(lire(exe), nouveau);
}

// The probe file and the downloaded copy have predictable names: links
// planted there (to a file, or dangling, to where a file would be created)
// redirect nothing, and the update still goes through.
TEST_F(Installation, LiensPlantesSansEffet) {
#ifdef _WIN32
  GTEST_SKIP() << "pas de liens symboliques sous wine : couvert par les tests Linux";
#endif
  const std::string pid = std::to_string(plateforme::identifiant_processus());
  const fs::path dehors = racine / "dehors";
  fs::create_directories(dehors);
  ecrire(dehors / "victime", "intact");
  fs::create_symlink(dehors / "victime", dossier / (".nuvexo-update-sonde-" + pid));
  fs::create_symlink(dehors / "cree", dossier / (".nuvexo-update-" + pid + ".exe"));

  EXPECT_TRUE(sonde_ecriture(dossier));
  EXPECT_EQ(lire(dehors / "victime"), "intact");

  fs::create_symlink(dehors / "victime", dossier / (".nuvexo-update-sonde-" + pid));
  d.publier("0.2.0", "nuvexo", nouveau);
  EXPECT_EQ(texte(installer()), "Installee 0.2.0");
  EXPECT_EQ(lire(exe), nouveau);
  EXPECT_EQ(lire(dehors / "victime"), "intact");
  EXPECT_FALSE(fs::exists(dehors / "cree"));
  EXPECT_EQ(entrees(dehors), std::vector<std::string>{"victime"});
  EXPECT_EQ(entrees(dossier), (std::vector<std::string>{"nuvexo", "nuvexo.old"}));
}
