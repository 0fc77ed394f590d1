// The diagnostic: its report text, each check against the fake host and
// distribution server, and the /doctor entry point.
#include <gtest/gtest.h>

#include "commun/asynchrone.hpp"
#include "commun/client_factice.hpp"
#include "commun/distribution_factice.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "commun/sortie_capturee.hpp"
#include "hote/auth.hpp"
#include "local/config.hpp"
#include "maj/diagnostic.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using S = StatutVerification;

TEST(AfficherDiagnostic, LignesEtResume) {
  // Fields are given as detail, name, status, whereas the printed line puts the name before the
  // detail.
  const std::vector<Verification> tous = {
      {"h répond (API a)", "Connexion", S::EnOrdre},   {"0.1.8, à jour", "Version", S::EnOrdre},
      {"connecté comme ?", "Accès", S::EnOrdre},       {"d est modifiable, automatique", "Mise à jour", S::EnOrdre},
      {"c lisible", "Configuration", S::EnOrdre},
  };
  // Names are padded by characters, not bytes: "Accès" takes six bytes but gets ten spaces, as
  // five characters in a 15-column field.
  EXPECT_EQ(afficher_diagnostic(tous, false),
            "✓ Connexion      h répond (API a)\n"
            "✓ Version        0.1.8, à jour\n"
            "✓ Accès          connecté comme ?\n"
            "✓ Mise à jour    d est modifiable, automatique\n"
            "✓ Configuration  c lisible\n"
            "Tout est en ordre.");
  struct Cas {
    std::vector<S> statuts;
    std::string resume;
  };
  // Problems take over the summary: one problem with two warnings reports just the one problem.
  // Warnings are counted when there is no problem, and an empty list is in order.
  const Cas cas[] = {
      {{}, "Tout est en ordre."},
      {{S::ASurveiller, S::EnOrdre, S::ASurveiller}, "2 point(s) à surveiller, rien de bloquant."},
      {{S::Probleme, S::ASurveiller, S::ASurveiller}, "1 problème(s) à corriger."},
      {{S::Probleme, S::Probleme}, "2 problème(s) à corriger."},
  };
  for (const auto& c : cas) {
    std::vector<Verification> liste;
    for (S s : c.statuts) liste.push_back({"d", "Version", s});
    std::string texte = afficher_diagnostic(liste, false);
    // The summary is the text after the last line break. For the empty list there is none, and
    // npos + 1 wraps to 0, so the whole text is compared.
    EXPECT_EQ(texte.substr(texte.rfind('\n') + 1), c.resume);
    // Warnings alone must not make a_un_probleme true.
    EXPECT_EQ(a_un_probleme(liste), c.resume.find("problème") != std::string::npos);
  }
  // Colour wraps the mark alone; the name, the detail and the summary stay plain.
  EXPECT_EQ(afficher_diagnostic({{"d", "Version", S::EnOrdre}, {"d", "Accès", S::ASurveiller},
                                 {"d", "Connexion", S::Probleme}},
                                true),
            "\x1b[32m✓\x1b[0m Version        d\n"
            "\x1b[33m!\x1b[0m Accès          d\n"
            "\x1b[31m✗\x1b[0m Connexion      d\n"
            "1 problème(s) à corriger.");
  // A label longer than the column is not cut; a detail from a server
  // cannot carry escape sequences to the terminal.
  EXPECT_EQ(afficher_diagnostic({{"x\x1b[2Jy", "Un libellé bien long", S::EnOrdre}}, false),
            "✓ Un libellé bien long x␛[2Jy\nTout est en ordre.");
}

namespace {

// Gives each test a fake host, a fake distribution server and a placeholder executable in
// temporary folders. Nobody is connected until connecter() stores credentials.
struct Diagnostic : DossiersTemporaires {
  HoteFactice hote;
  DistributionFactice d;
  fs::path exe;

  void SetUp() override {
    DossiersTemporaires::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be checked here
    // before racine is used. The two variables are then cleared so that the caller's environment
    // cannot switch automatic updates off.
    if (IsSkipped()) return;
    ::unsetenv("NUVEXO_NO_AUTO_UPDATE");
    ::unsetenv("NUVEXO_DISABLE_AUTOUPDATE");
    exe = racine / "bin" / "nuvexo";
    ecrire(exe, "x");
    // Matches the version the checks report for the running program, so the default outcome is "à
    // jour".
    d.publier("0.1.8", "nuvexo", "x");
  }

  fs::path config() const { return racine / "config" / "nuvexo" / "config.json"; }

  // Stores freshly issued tokens for the fake host, with an expiry one hour ahead.
  void connecter() {
    auto j = hote.emettre_jetons();
    ASSERT_TRUE(ecrire_identifiants({hote.base(), j.acces, j.rafraichissement, secondes_depuis_1970() + 3600}));
  }

  // Runs the checks to their end and returns their lines. An empty address means the fake
  // distribution server, and no cible means the placeholder exe. Without avec_api no handle is
  // passed in, yet an Accès line can still appear once connecter() has stored credentials.
  std::vector<Verification> diagnostiquer_ici(std::string adresse = "", std::optional<fs::path> cible = {},
                                              bool avec_api = false) {
    if (adresse.empty()) adresse = d.base();
    std::vector<Verification> r;
    executer([&]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      std::optional<ClientApi> api;
      if (avec_api) api = client_api_factice(ex, hote, hote.emettre_jetons());
      ClientHttp client = client_http(ex);
      std::optional<fs::path> executable = cible ? cible : exe;
      r = co_await diagnostiquer(client, adresse, api, executable);
    });
    return r;
  }

  // Returns a pointer into the given list, or null when no line has that name. The list must
  // therefore outlive the pointer, and a temporary must not be passed if the result is kept.
  static const Verification* ligne(const std::vector<Verification>& l, std::string_view nom) {
    for (const auto& v : l)
      if (v.nom == nom) return &v;
    return nullptr;
  }
};

}  // namespace

TEST_F(Diagnostic, ToutEnOrdre) {
  connecter();
  ecrire(config(), "{\"maj_auto\": true}");
  auto l = diagnostiquer_ici();
  const std::vector<Verification> attendu = {
      {hote.base() + " répond (API " + hote.api() + ")", "Connexion", S::EnOrdre},
      {"0.1.8, à jour", "Version", S::EnOrdre},
      {"connecté comme ana.martin@exemple.fr (Exemple SA)", "Accès", S::EnOrdre},
      {(racine / "bin").string() + " est modifiable, automatique", "Mise à jour", S::EnOrdre},
      {config().string() + " lisible", "Configuration", S::EnOrdre},
  };
  // Comparing whole vectors also fixes the order of the lines, which other tests rely on when they
  // index l[0] or l[3].
  EXPECT_EQ(l, attendu);
}

TEST_F(Diagnostic, SansIdentifiants) {
  auto l = diagnostiquer_ici();
  ASSERT_EQ(l.size(), 4u);  // no Accès line without a handle
  EXPECT_EQ(l[0], (Verification{"pas connecté : lancer `nuvexo login <hôte>`", "Connexion", S::Probleme}));
  EXPECT_EQ(ligne(l, "Accès"), nullptr);
  // With no Accès line, Configuration moves from index 4 to 3. A missing configuration file is in
  // order, since the defaults apply.
  EXPECT_EQ(l[3], (Verification{"aucun fichier (" + config().string() + "), réglages par défaut", "Configuration",
                                S::EnOrdre}));
  // A handle given by the session is used even so.
  auto avec = diagnostiquer_ici("", std::nullopt, true);
  ASSERT_NE(ligne(avec, "Accès"), nullptr);
  EXPECT_EQ(ligne(avec, "Accès")->statut, S::EnOrdre);
  EXPECT_EQ(avec[0].statut, S::Probleme);  // the stored credentials are still what Connexion reads
}

TEST_F(Diagnostic, Version) {
  connecter();
  struct Cas {
    std::string nom;
    std::optional<std::string> minimum;
    std::function<void()> preparer;
    bool injoignable;
    Verification attendu;
  };
  // The cases run in order against the same servers: the first publishes 0.2.0 and the third
  // publishes 0.1.8 again. In the second, the host's minimum of 0.2.0 is reported as a problem
  // although the distribution server cannot be reached.
  const Cas cas[] = {
      {"plus recente", std::nullopt, [&] { d.publier("0.2.0", "nuvexo", "x"); }, false,
       {"0.1.8, la 0.2.0 est disponible : `nuvexo update` (ou /maj)", "Version", S::ASurveiller}},
      {"minimum depasse", "0.2.0", [] {}, true,
       {"0.1.8 est trop ancienne pour ce serveur (minimum 0.2.0) : lancer `nuvexo update`", "Version",
        S::Probleme}},
      {"minimum respecte", "0.1.0", [&] { d.publier("0.1.8", "nuvexo", "x"); }, false,
       {"0.1.8, à jour", "Version", S::EnOrdre}},
      {"injoignable", std::nullopt, [] {}, true,
       {"", "Version", S::ASurveiller}},
  };
  for (const auto& c : cas) {
    // Set for each case, even to nullopt, so that the minimum of the previous case does not carry
    // over.
    hote.regler([&](ReglagesHote& r) { r.version_min_cli = c.minimum; });
    c.preparer();
    auto l = diagnostiquer_ici(c.injoignable ? HoteFactice::adresse_fermee() : d.base());
    const Verification* v = ligne(l, "Version");
    ASSERT_NE(v, nullptr) << c.nom;
    EXPECT_EQ(v->statut, c.attendu.statut) << c.nom;
    if (c.nom == "injoignable") {
      // The reason between the parentheses depends on the failure, so the test checks the start
      // and the closing parenthesis.
      EXPECT_EQ(v->detail.rfind("0.1.8 (dernière version introuvable : ", 0), 0u) << v->detail;
      EXPECT_EQ(v->detail.back(), ')');
    } else {
      EXPECT_EQ(v->detail, c.attendu.detail) << c.nom;
    }
  }
}

TEST_F(Diagnostic, ConnexionEtAcces) {
  connecter();
  // This profile has a role but neither an address nor an organisation, so the name falls back to
  // "?" while access still counts as in order.
  hote.regler([](ReglagesHote& r) { r.profil = {{"role", "membre"}}; });
  auto l = diagnostiquer_ici();
  ASSERT_NE(ligne(l, "Accès"), nullptr);
  EXPECT_EQ(*ligne(l, "Accès"), (Verification{"connecté comme ?", "Accès", S::EnOrdre}));

  // An error answer from the host turns Accès into a problem, and the server's own message must
  // reach the detail.
  hote.fixer("GET", "/api/v1/me", reponse_json(500, {{"detail", "panne"}}));
  l = diagnostiquer_ici();
  EXPECT_EQ(ligne(l, "Accès")->statut, S::Probleme);
  EXPECT_NE(ligne(l, "Accès")->detail.find("panne"), std::string::npos);

  // Comes last because the earlier steps need a running host. The credentials remain stored, which
  // is how Connexion can still name the host it failed to reach.
  hote.arreter();
  l = diagnostiquer_ici();
  EXPECT_EQ(l[0].statut, S::Probleme);
  EXPECT_EQ(l[0].detail.rfind(hote.base() + " injoignable : ", 0), 0u) << l[0].detail;
  EXPECT_EQ(ligne(l, "Accès"), nullptr);  // no handle could be opened
}

TEST_F(Diagnostic, MiseAJourEtConfiguration) {
  struct Cas {
    std::string nom;
    std::optional<std::string> config;
    const char* variable;
    std::optional<fs::path> executable;
    Verification maj;
    S statut_config;
  };
  const std::string dossier = (racine / "bin").string();
  // The setting and the variable give the same text, and the status stays in order: turning
  // updates off is a choice, not a fault.
  const std::string desactivee = " est modifiable, automatique désactivée (maj_auto=false ou NUVEXO_NO_AUTO_UPDATE)";
  // A regular file used as a parent folder: nothing can be created beneath it, even with rights
  // that would override folder permissions.
  ecrire(racine / "fichier", "x");
  // An empty configuration file is a problem for Configuration, yet the update line still shows
  // the automatic default. The bare name "nuvexo" has no parent path, hence the last case.
  const Cas cas[] = {
      {"maj_auto false", "{\"maj_auto\": false}", nullptr, exe, {dossier + desactivee, "Mise à jour", S::EnOrdre},
       S::EnOrdre},
      {"variable", std::nullopt, "NUVEXO_NO_AUTO_UPDATE", exe, {dossier + desactivee, "Mise à jour", S::EnOrdre},
       S::EnOrdre},
      {"config vide", "", nullptr, exe, {dossier + " est modifiable, automatique", "Mise à jour", S::EnOrdre},
       S::Probleme},
      {"dossier non inscriptible", std::nullopt, nullptr, racine / "fichier" / "nuvexo",
       {"écriture impossible dans " + (racine / "fichier").string() +
            " : la mise à jour automatique est impossible, relancer `nuvexo update` avec les droits nécessaires",
        "Mise à jour", S::ASurveiller},
       S::EnOrdre},
      {"sans dossier", std::nullopt, nullptr, fs::path("nuvexo"),
       {"dossier de l'exécutable introuvable", "Mise à jour", S::ASurveiller}, S::EnOrdre},
  };
  for (const auto& c : cas) {
    // The file and the variable outlive an iteration, so both are reset first. An absent config
    // means no file at all, unlike the empty string, which writes an empty one.
    fs::remove(config());
    if (c.config) ecrire(config(), *c.config);
    ::unsetenv("NUVEXO_NO_AUTO_UPDATE");
    if (c.variable) ::setenv(c.variable, "1", 1);
    auto l = diagnostiquer_ici("", c.executable);
    ASSERT_NE(ligne(l, "Mise à jour"), nullptr) << c.nom;
    // Lines are looked up by name because connecter() is not called here: there is no Accès line,
    // and Connexion is not what this test examines.
    EXPECT_EQ(*ligne(l, "Mise à jour"), c.maj) << c.nom;
    EXPECT_EQ(ligne(l, "Configuration")->statut, c.statut_config) << c.nom;
  }
  ::unsetenv("NUVEXO_NO_AUTO_UPDATE");
  fs::remove(config());
  ecrire(config(), "");
  auto l = diagnostiquer_ici();
  EXPECT_EQ(ligne(l, "Configuration")->detail.rfind(config().string() + " invalide : ", 0), 0u);
  // Done last, since from here on the configuration folder can no longer be found. That is a
  // warning, not a problem.
  sans_dossiers();
  l = diagnostiquer_ici();
  EXPECT_EQ(*ligne(l, "Configuration"),
            (Verification{"dossier de configuration introuvable", "Configuration", S::ASurveiller}));
}

TEST_F(Diagnostic, CommandeDoctor) {
  ecrire(config(), "{\"dist_url\": \"" + d.base() + "\"}");
  SortieCapturee capture;
  Affichage a = capture.affichage(false, true);
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    // The session's handle gives a good Accès line even though nothing is stored, which leaves
    // Connexion as the one problem in the summary.
    ClientApi api = client_api_factice(ex, hote, hote.emettre_jetons());
    co_await commande_doctor(api, a);
  });
  const std::string& sortie = capture->sortie;
  const std::string annonce = "\x1b[2mDiagnostic en cours…\x1b[0m\n";
  // The announcement must open the output, ahead of the report itself.
  ASSERT_EQ(sortie.rfind(annonce, 0), 0u) << sortie;
  EXPECT_NE(sortie.find("\x1b[32m✓\x1b[0m Version        0.1.8, à jour\n"), std::string::npos) << sortie;
  EXPECT_NE(sortie.find("Accès          connecté comme ana.martin@exemple.fr"), std::string::npos) << sortie;
  EXPECT_EQ(sortie.back(), '\n');
  EXPECT_NE(sortie.find("1 problème(s) à corriger.\n"), std::string::npos) << sortie;  // no stored credentials
  EXPECT_EQ(d.requetes("/cli/latest.json").size(), 1u);  // the configured address, not the built-in one
}
