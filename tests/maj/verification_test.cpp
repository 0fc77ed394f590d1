// The update check of a session: its period, the time stamp in config.json,
// the switches, the notices, and the /maj entry point.
#include <gtest/gtest.h>

#include "platform/platform.hpp"

#include <fstream>

#include "commun/asynchrone.hpp"
#include "commun/client_factice.hpp"
#include "commun/distribution_factice.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "commun/sortie_capturee.hpp"
#include "local/config.hpp"
#include "maj/installation.hpp"
#include "maj/verification.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A fake distribution server, an executable to update and one notice slot make up the fixture.
// verifier() runs a check against them, and its effects are read from outside: manifest requests,
// the stamp in config.json, the pending notice.
struct VerifMaj : DossiersTemporaires {
  DistributionFactice d;
  fs::path exe;
  // Shared by the checks of one test and not renewed between table rows, so a row has to take its
  // notice before the next one starts.
  std::shared_ptr<AvisMaj> avis = nouvel_avis_maj();

  void SetUp() override {
    DossiersTemporaires::SetUp();
    // A skip in the base SetUp returns from that function alone; without this line the code below
    // would still write under the root.
    if (IsSkipped()) return;
    ::unsetenv("NUVEXO_NO_AUTO_UPDATE");
    ::unsetenv("NUVEXO_DISABLE_AUTOUPDATE");
    exe = racine / "bin" / "nuvexo";
    ecrire(exe, script_executable("nuvexo 0.1.8"));
    fs::permissions(exe, fs::perms(0755));
  }
  // The environment belongs to the process, so the switches are cleared before and after a test:
  // one left set would turn the check off in the tests that follow.
  void TearDown() override {
    ::unsetenv("NUVEXO_NO_AUTO_UPDATE");
    ::unsetenv("NUVEXO_DISABLE_AUTOUPDATE");
    DossiersTemporaires::TearDown();
  }

  fs::path config() const { return racine / "config" / "nuvexo" / "config.json"; }
  void ecrire_config(const Config& c) { ecrire(config(), config_vers_json(c)); }
  std::optional<std::uint64_t> derniere() const {
    auto c = charger_config();
    return c ? c->derniere_verif_maj : std::nullopt;
  }
  // The count runs from the start of the test, so a table row compares it with the count taken
  // just before its own check.
  std::size_t lectures_manifeste() const { return d.requetes("/cli/latest.json").size(); }

  // An empty cible stands for exe here, so this helper cannot express a session without an
  // executable; SansExecutableRienNeSeFait builds its own CibleMaj for that.
  void verifier(bool force, std::optional<fs::path> cible = std::nullopt) {
    executer([&]() -> asio::awaitable<void> {
      auto client = client_http(co_await asio::this_coro::executor);
      std::string base = d.base();
      CibleMaj c{cible ? cible : exe, {}};
      co_await verifier_mise_a_jour(client, base, avis, force, c);
    });
  }
};

}  // namespace

TEST_F(VerifMaj, InterrupteursDEnvironnement) {
  struct Cas {
    std::optional<std::string> no_auto, disable;
    bool desactivee;
  };
  // The two variables follow different rules. NUVEXO_NO_AUTO_UPDATE leaves the check on when empty
  // or "0", yet "false" turns it off; NUVEXO_DISABLE_AUTOUPDATE acts by being present, so "" and
  // "0" turn it off too. In the last row the first variable would leave the check on and the
  // second one decides.
  const Cas cas[] = {
      {std::nullopt, std::nullopt, false}, {"", std::nullopt, false},     {"0", std::nullopt, false},
      {"1", std::nullopt, true},           {"false", std::nullopt, true}, {std::nullopt, "", true},
      {std::nullopt, "0", true},           {"0", "", true},
  };
  for (const auto& c : cas) {
#ifdef _WIN32
    // Windows has no empty variable: setting one to "" removes it.
    if (c.no_auto == "" || c.disable == "") continue;
#endif
    ::unsetenv("NUVEXO_NO_AUTO_UPDATE");
    ::unsetenv("NUVEXO_DISABLE_AUTOUPDATE");
    if (c.no_auto) ::setenv("NUVEXO_NO_AUTO_UPDATE", c.no_auto->c_str(), 1);
    if (c.disable) ::setenv("NUVEXO_DISABLE_AUTOUPDATE", c.disable->c_str(), 1);
    EXPECT_EQ(maj_auto_desactivee(), c.desactivee) << c.no_auto.value_or("-") << " / " << c.disable.value_or("-");
  }
}

TEST_F(VerifMaj, LancementEnArrierePlan) {
  d.publier("0.1.8", "nuvexo", "x");
  struct Cas {
    std::optional<bool> maj_auto;
    const char* variable;
    bool lancee;
  };
  // An unset setting behaves as true, and either variable wins over the setting.
  const Cas cas[] = {
      {std::nullopt, nullptr, true},
      {true, nullptr, true},
      {false, nullptr, false},
      {std::nullopt, "NUVEXO_NO_AUTO_UPDATE", false},
      {true, "NUVEXO_DISABLE_AUTOUPDATE", false},
  };
  for (const auto& c : cas) {
    // A launched row leaves a fresh stamp behind. Kept, it would make the second row find a check
    // made moments ago and request nothing.
    fs::remove(config());
    ::unsetenv("NUVEXO_NO_AUTO_UPDATE");
    ::unsetenv("NUVEXO_DISABLE_AUTOUPDATE");
    if (c.variable) ::setenv(c.variable, "1", 1);
    const std::size_t avant = lectures_manifeste();
    executer([&]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      // The result says whether a check was started, not how it ended, so the request count and
      // the stamp are read once executer() has returned.
      bool lancee = lancer_verif_maj_fond(ex, client_http(ex), d.base(), avis, c.maj_auto, CibleMaj{exe, {}});
      EXPECT_EQ(lancee, c.lancee);
      // The detached check ends by itself; the runtime waits for it here.
    });
    EXPECT_EQ(lectures_manifeste(), avant + (c.lancee ? 1 : 0));
    EXPECT_EQ(derniere().has_value(), c.lancee);
  }
  EXPECT_EQ(prendre_avis_maj(*avis), std::nullopt);  // up to date: the background check stays quiet
}

TEST_F(VerifMaj, PeriodeDeSixHeures) {
  d.publier("0.1.8", "nuvexo", "x");
  struct Cas {
    std::string nom;
    std::int64_t il_y_a;  // seconds; negative: in the future
    bool force;
    bool verifie;
  };
  // Six hours are 21600 s and the bound is included: at 21590 s the check waits, at 21600 s it
  // runs. A stamp in the future counts as due; otherwise a clock set back would hold the checks
  // until it caught up. With force, a recent stamp does not matter.
  const Cas cas[] = {
      // Just under six hours, with room for a slow run between writing the
      // date and the check.
      {"21590 s", 21590, false, false}, {"21600 s", 21600, false, true}, {"dans le futur", -60, false, true},
      {"force recent", 10, true, true},  {"force 21599 s", 21599, true, true},
  };
  for (const auto& c : cas) {
    // The subtraction is signed so that a negative age moves forward: -60 gives now + 60.
    const std::uint64_t t = static_cast<std::uint64_t>(static_cast<std::int64_t>(secondes_depuis_1970()) - c.il_y_a);
    ecrire_config(Config{.derniere_verif_maj = t});
    const std::size_t avant = lectures_manifeste();
    verifier(c.force);
    EXPECT_EQ(lectures_manifeste(), avant + (c.verifie ? 1 : 0)) << c.nom;
    if (c.verifie) {
      EXPECT_NE(derniere(), t) << c.nom;
    } else {
      EXPECT_EQ(derniere(), t) << c.nom;
    }
  }
}

TEST_F(VerifMaj, AvisEtHorodatage) {
  struct Cas {
    std::string nom;
    std::function<void()> preparer;
    bool force;
    std::optional<std::string> avis;
    bool horodate;
  };
  const std::string nouveau = script_executable("nuvexo 0.2.0");
  // 1e999 is valid JSON syntax but does not fit in a double, so the parser reports an overflow
  // rather than a syntax error. The check has to turn that into an ordinary failure as well.
  const std::string kHorsLimites = R"({"version":"9.9.9","fichiers":{},"n":1e999})";
  // The stamp is written once a manifest has been read, even if the install then fails, as with
  // the wrong checksum. An HTTP error or an unreadable manifest leaves it out, so the next check
  // is still due. Failures and "up to date" are told when forced; a version installed or lacking a
  // binary is announced even unforced.
  const Cas cas[] = {
      {"injoignable", [&] { d.programmer("/cli/latest.json", {ReponseFactice{500, "panne", "text/plain"}}); }, false,
       std::nullopt, false},
      {"injoignable force", [&] { d.programmer("/cli/latest.json", {ReponseFactice{500, "panne", "text/plain"}}); },
       true, "Vérification de la mise à jour impossible : erreur HTTP 500 Internal Server Error pour " + d.base() +
                 "/latest.json",
       false},
      {"nombre hors limites", [&] { d.manifeste(kHorsLimites); }, false, std::nullopt, false},
      {"nombre hors limites force", [&] { d.manifeste(kHorsLimites); }, true,
       "Vérification de la mise à jour impossible : manifeste de mise a jour illisible: number overflow parsing "
       "'1e999'",
       false},
      {"a jour", [&] { d.publier("0.1.8", "nuvexo", "x"); }, false, std::nullopt, true},
      {"a jour force", [&] { d.publier("0.1.8", "nuvexo", "x"); }, true, "✔ Nuvexo est à jour (0.1.8)", true},
      {"somme fausse", [&] { d.publier("0.2.0", "nuvexo", nouveau, std::string(64, '0')); }, false, std::nullopt,
       true},
      {"somme fausse forcee", [&] { d.publier("0.2.0", "nuvexo", nouveau, std::string(64, '0')); }, true,
       "Vérification de la mise à jour impossible : somme SHA-256 invalide pour nuvexo, mise a jour ignoree", true},
      {"sans binaire", [&] { d.manifeste(R"({"version":"0.2.0","fichiers":{}})"); }, false,
       "⬆ Nuvexo 0.2.0 disponible — mise à jour automatique impossible (plateforme sans binaire publie) ; "
       "réinstalle avec install.sh / install.ps1",
       true},
      {"installee", [&] { d.publier("0.2.0", "nuvexo", nouveau); }, false,
       "⬆ Nuvexo 0.2.0 installée — relance nuvexo pour l'utiliser", true},
  };
  for (const auto& c : cas) {
    fs::remove(config());
    // Version 0.1.8 is put back and, with the config removed, no stamp holds back an unforced row:
    // rows do not depend on their order.
    ecrire(exe, script_executable("nuvexo 0.1.8"));
    c.preparer();
    verifier(c.force);
    EXPECT_EQ(prendre_avis_maj(*avis), c.avis) << c.nom;
    EXPECT_EQ(derniere().has_value(), c.horodate) << c.nom;
  }
}

TEST_F(VerifMaj, HorodatageGardeLesReglages) {
  d.publier("0.1.8", "nuvexo", "x");
  // verifier() passes the fake server's address itself, so this dist_url is there to be preserved.
  // With no stamp set, the unforced check is due and has to rewrite the file.
  ecrire_config(Config{.dist_url = "https://ailleurs.exemple/cli", .maj_auto = true, .souris = false});
  verifier(false);
  auto c = charger_config();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->dist_url, "https://ailleurs.exemple/cli");
  EXPECT_EQ(c->maj_auto, true);
  EXPECT_EQ(c->souris, false);
  EXPECT_TRUE(c->derniere_verif_maj.has_value());
  // No temporary file is left beside it.
  EXPECT_EQ(entrees(config().parent_path()), std::vector<std::string>{"config.json"});
}

TEST_F(VerifMaj, ConfigIllisibleJamaisEcrasee) {
  // Read as "never checked" and left as it is: rewriting it would keep the
  // time stamp alone and lose whatever the user wrote.
  d.publier("0.1.8", "nuvexo", "x");
  const std::string illisible = "{\"dist_url\": \"https://x\", \"maj_auto\": ";
  ecrire(config(), illisible);
  verifier(false);
  EXPECT_EQ(lectures_manifeste(), 1u);
  EXPECT_EQ(lire(config()), illisible);
}

TEST_F(VerifMaj, SansExecutableRienNeSeFait) {
  d.publier("0.2.0", "nuvexo", "x");
  executer([&]() -> asio::awaitable<void> {
    auto client = client_http(co_await asio::this_coro::executor);
    std::string base = d.base();
    // Even forced, a check with no executable to replace stops before the network: no request, no
    // notice, no stamp.
    CibleMaj c{std::nullopt, {}};
    co_await verifier_mise_a_jour(client, base, avis, true, c);
  });
  EXPECT_EQ(lectures_manifeste(), 0u);
  EXPECT_EQ(prendre_avis_maj(*avis), std::nullopt);
  EXPECT_FALSE(derniere().has_value());
}

TEST_F(VerifMaj, UnSeulAvisEnAttente) {
  noter_avis_maj(*avis, "premier");
  noter_avis_maj(*avis, "second");
  EXPECT_EQ(prendre_avis_maj(*avis), "second");
  EXPECT_EQ(prendre_avis_maj(*avis), std::nullopt);
}

TEST_F(VerifMaj, AdresseDesCommandesDeSession) {
  EXPECT_EQ(url_distribution(), kAdresseDistribution);
  ecrire_config(Config{.dist_url = "https://miroir.exemple/cli"});
  EXPECT_EQ(url_distribution(), "https://miroir.exemple/cli");
  // An empty address in the config is returned as it is; the fallback is for a missing value or an
  // unreadable file.
  ecrire_config(Config{.dist_url = ""});
  EXPECT_EQ(url_distribution(), "");
  ecrire(config(), "{");
  EXPECT_EQ(url_distribution(), kAdresseDistribution);
  // The command line's variable is not looked at.
  ::setenv("NUVEXO_CLI_URL", "https://ligne.exemple/cli", 1);
  EXPECT_EQ(url_distribution(), kAdresseDistribution);
  ::unsetenv("NUVEXO_CLI_URL");
}

TEST_F(VerifMaj, CommandeMaj) {
  d.publier("0.1.8", "nuvexo", "x");
  // commande_maj() is not given an address, so the fake server is reached through dist_url in the
  // config.
  ecrire_config(Config{.dist_url = d.base(), .derniere_verif_maj = secondes_depuis_1970()});
  for (bool couleurs : {false, true}) {
    SortieCapturee capture;
    Affichage a = capture.affichage(false, couleurs);
    executer([&]() -> asio::awaitable<void> {
      ClientHttp client = client_http(co_await asio::this_coro::executor);
      CibleMaj c{exe, {}};
      co_await commande_maj(a, client, avis, c);
    });
    const std::string& sortie = capture->sortie;
    // The output holds the progress line alone; the outcome goes to the notice slot.
    EXPECT_EQ(sortie, couleurs ? "\x1b[2mVérification de la mise à jour…\x1b[0m\n"
                               : "Vérification de la mise à jour…\n");
    // Forced: the recent time stamp does not hold it back.
    EXPECT_EQ(prendre_avis_maj(*avis), "✔ Nuvexo est à jour (0.1.8)");
  }
}

TEST(TexteIssue, CommandeUpdate) {
  EXPECT_EQ(texte_issue_update(AJour{}), "Déjà à jour.");
  // The test passes the new version alone. The 0.1.8 in the expected text comes from the program,
  // so this line has to follow its version.
  EXPECT_EQ(texte_issue_update(Installee{"0.2.0"}),
            "Nuvexo CLI 0.2.0 installe (0.1.8 -> 0.2.0) : redemarrer nuvexo pour l'appliquer.");
  EXPECT_EQ(texte_issue_update(Impossible{"0.2.0", "plateforme sans binaire publie"}),
            "Nuvexo CLI 0.2.0 disponible (mise a jour automatique impossible : plateforme sans binaire publie). "
            "Reinstaller avec install.sh / install.ps1.");
  // A server's text cannot move the cursor or recolour the terminal.
  EXPECT_EQ(texte_issue_update(Installee{"0.2.0\x1b[2J"}).find('\x1b'), std::string::npos);
}
