// `login` as a user runs it without a terminal: the built binary, isolated
// folders, the fake company host, and a stand-in for the browser opener
// first on PATH (it approves the code, as the user would in the browser).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "commun/binaire.hpp"
#include "commun/hote_factice.hpp"
#include "base/jsonlocal.hpp"
#include "base/texte.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string kRouge = "\x1b[31mErreur : ";
const std::string kFin = "\x1b[0m\n";

struct Login : ::testing::Test {
  DossiersIsoles d;
  HoteFactice hote;
  fs::path ouvreurs = d.racine / "ouvreurs";

  void SetUp() override { ecrire_ouvreur_approbateur(ouvreurs, hote); }

  Execution login(std::vector<std::string> arguments) {
    OptionsExecution o;
    o.arguments = {"login"};
    o.arguments.insert(o.arguments.end(), arguments.begin(), arguments.end());
    o.environnement["PATH"] = ouvreurs.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    return lancer_nuvexo(d, o);
  }
  Execution login_hote() { return login({hote.base()}); }

  fs::path identifiants() const { return d.dossier_nuvexo_config() / "identifiants.json"; }
  std::string ouvertures() const { return lire_texte_fichier(ouvreurs / "ouvertures.txt"); }
  std::string affiche() const { return hote.base().substr(7); }
};

std::string lignes_code(const std::string& base, const std::string& adresse, const std::string& code) {
  return "\nPour vous connecter à \x1b[1m" + base + "\x1b[0m, ouvrez cette adresse :\n  " + adresse +
         "\nCode à vérifier dans le navigateur : \x1b[1m" + code + "\x1b[0m\n\n";
}

const std::string kOuvert = "\x1b[2mOuverture du navigateur… en attente de votre validation.\x1b[0m\n";
const std::string kIntrouvable =
    "\x1b[2mNavigateur introuvable : ouvrez l'adresse ci-dessus à la main. En attente de votre validation.\x1b[0m\n";

}  // namespace

TEST_F(Login, SansTerminalConnecteParLeNavigateurEtEnregistre) {
  // Typed with spaces, capitals and a trailing "/": the base URL is clean.
  const std::string port = hote.base().substr(hote.base().rfind(':') + 1);
  const std::string base = "http://localhost:" + port;
  auto r = login({"  http://LocalHost:" + port + "/ "});
  ASSERT_EQ(r.statut, 0) << r.sortie << r.erreur;
  EXPECT_EQ(r.erreur, "");

  auto device = hote.requetes("POST", "/oauth/device");
  ASSERT_EQ(device.size(), 1u);
  EXPECT_EQ(device[0].champs, (PairesTexte{{"client_id", "nuvexo-cli"}, {"scope", "openid offline_access"}}));
  EXPECT_EQ(device[0].en_tete("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(device[0].en_tete("Authorization"), std::nullopt);
  const std::string code = "WDJB-BAAA";
  const std::string complete = hote.url("/activer?user_code=" + code);
  EXPECT_EQ(ouvertures(), complete + "\n");

  const std::string chemin = identifiants().string();
  EXPECT_EQ(r.sortie, lignes_code(base, complete, code) + kOuvert +
                          "Connecté : \x1b[1mana.martin@exemple.fr (Exemple SA)\x1b[0m\n"
                          "\x1b[2mIdentifiants enregistrés dans " + chemin + "\x1b[0m\n");

  // The credentials, private to the user, and the last host.
  struct stat st {};
  ASSERT_EQ(::stat(identifiants().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto id = json::parse(lire_texte_fichier(identifiants()));
  EXPECT_EQ(id["hote"], base);
  EXPECT_EQ(id["access_token"], hote.jetons_emis().back());
  EXPECT_TRUE(id["refresh_token"].is_string());
  auto config = json::parse(lire_texte_fichier(d.dossier_nuvexo_config() / "config.json"));
  EXPECT_EQ(config, json({{"dernier_hote", base}}));

  // The greeting read the profile with the new token.
  auto me = hote.requetes("GET", "/api/v1/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_EQ(me[0].en_tete("Authorization"), "Bearer " + hote.jetons_emis().back());
}

TEST_F(Login, SansAdresseCompleteOuvreLAdresseSimpleEtProfilIllisible) {
  hote.regler([](ReglagesHote& g) { g.uri_complete = false; });
  hote.fixer("GET", "/api/v1/me", ReponseFactice{500, "panne", "text/plain"});
  // Without the code in the address, the stand-in approves every pending code.
  auto r = login_hote();
  ASSERT_EQ(r.statut, 0) << r.sortie << r.erreur;
  EXPECT_EQ(ouvertures(), hote.url("/activer") + "\n");
  EXPECT_EQ(r.sortie, lignes_code(hote.base(), hote.url("/activer"), "WDJB-BAAA") + kOuvert + "Connecté à " +
                          hote.base() + ".\n\x1b[2mIdentifiants enregistrés dans " + identifiants().string() +
                          "\x1b[0m\n");
  EXPECT_TRUE(fs::exists(identifiants()));
}

TEST_F(Login, HoteInjoignable) {
  const std::string fermee = HoteFactice::adresse_fermee();
  auto r = login({fermee});
  EXPECT_EQ(r.statut, 4);
  EXPECT_EQ(r.sortie, "");
  EXPECT_EQ(r.erreur, kRouge + fermee.substr(7) + " est injoignable (réseau, VPN ?)" + kFin);
  EXPECT_FALSE(fs::exists(identifiants()));
}

TEST_F(Login, HoteSansLeService) {
  hote.fixer("GET", "/api/v1/cli/configuration", reponse_json(404, {{"detail", "introuvable"}}));
  auto r = login_hote();
  EXPECT_EQ(r.statut, 4);
  EXPECT_EQ(r.erreur, kRouge +
                          "Ce serveur ne propose pas encore le CLI Nuvexo (fonction pas activée ou mise à jour en "
                          "cours). Vérifie l'adresse : " +
                          affiche() + "." + kFin);
  EXPECT_TRUE(hote.requetes("POST", "/oauth/device").empty());
}

TEST_F(Login, VersionRefuseeEtUneSeuleTentative) {
  struct Cas {
    std::string minimum;
    bool refuse;
  };
  const Cas cas[] = {{"0.2.0", true}, {"0.1.9", true}, {"0.1.8", false}, {"0.1.7", false}, {"pas une version", false}};
  for (const auto& c : cas) {
    HoteFactice h;
    h.regler([&](ReglagesHote& g) {
      g.version_min_cli = c.minimum;
      // Accepted clients stop at the device request, quickly.
      g.device_authorization_endpoint = h.url("/refus");
    });
    auto r = login({h.base()});
    EXPECT_EQ(r.statut, 1) << c.minimum;
    EXPECT_EQ(r.erreur.find("trop ancienne") != std::string::npos, c.refuse) << c.minimum << " : " << r.erreur;
    if (c.refuse) {
      EXPECT_EQ(r.erreur,
                kRouge + "cette version du CLI (0.1.8) est trop ancienne pour ce serveur : lancer `nuvexo update`" + kFin);
    }
    // Without a terminal there is no second attempt.
    EXPECT_EQ(h.requetes("GET", "/api/v1/cli/configuration").size(), 1u) << c.minimum;
  }
}

TEST_F(Login, DemandeDAutorisationRefuseeCoupeLeCorps) {
  std::string corps;
  for (int i = 0; i < 250; ++i) corps += "é\x1b" "bc";  // 1000 characters
  hote.programmer("POST", "/oauth/device", {ReponseFactice{503, corps, "text/plain; charset=utf-8"}});
  auto r = login_hote();
  EXPECT_EQ(r.statut, 1);
  std::string coupe;
  for (int i = 0; i < 50; ++i) coupe += "é\u241b" "bc";  // the first 200, escapes shown
  EXPECT_EQ(r.erreur, kRouge + "demande d'autorisation refusée (503 Service Unavailable) : " + coupe + kFin);
}

TEST_F(Login, ReponseDAutorisationIllisible) {
  hote.programmer("POST", "/oauth/device", {reponse_json(200, {{"device_code", "dc"}, {"verification_uri", "v"}})});
  auto r = login_hote();
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.erreur.rfind(kRouge + "réponse d'autorisation illisible: décodage du corps de la réponse impossible: "
                                    "missing field `user_code`",
                           0),
            0u)
      << r.erreur;
}

TEST_F(Login, CodeRefuseOuExpire) {
  struct Cas {
    std::string code;
    std::string message;
  };
  const Cas cas[] = {{"access_denied", "connexion refusée dans le navigateur"},
                     {"expired_token", "le code a expiré : relancer `nuvexo login`"}};
  for (const auto& c : cas) {
    HoteFactice h;
    ecrire_ouvreur_approbateur(ouvreurs, h);
    h.programmer("POST", "/oauth/token", {reponse_json(400, {{"error", c.code}})});
    auto r = login({h.base()});
    EXPECT_EQ(r.statut, 1) << c.code;
    EXPECT_EQ(r.erreur, kRouge + c.message + kFin) << c.code;
    EXPECT_FALSE(fs::exists(identifiants())) << c.code;
    EXPECT_FALSE(fs::exists(d.dossier_nuvexo_config() / "config.json")) << c.code;
  }
}

TEST_F(Login, AdresseDeVerificationHostileMontreeJamaisOuverte) {
  // Not an http(s) address, with an escape in it: the opener must not see
  // it, the user sees it harmless and is told to open it by hand.
  const std::string hostile = "file:///etc/passwd\x1b[2J";
  hote.route("POST", "/oauth/device", [&](const RequeteVue&, const httplib::Request&, httplib::Response& res) {
    res.set_content(json({{"device_code", "dc"},
                          {"user_code", "AB\x1b[31m"},
                          {"verification_uri", "https://h/activer"},
                          {"verification_uri_complete", hostile},
                          {"interval", 0}})
                        .dump(),
                    "application/json");
  });
  hote.fixer("POST", "/oauth/token", reponse_json(400, {{"error", "access_denied"}}));
  auto r = login_hote();
  EXPECT_EQ(r.statut, 1);
  EXPECT_FALSE(fs::exists(ouvreurs / "ouvertures.txt"));
  EXPECT_EQ(r.sortie, lignes_code(hote.base(), "file:///etc/passwd\u241b[2J", "AB\u241b[31m") + kIntrouvable);
  EXPECT_EQ(r.erreur, kRouge + "connexion refusée dans le navigateur" + kFin);
}

TEST_F(Login, SansHoteNiTerminal) {
  auto r = login({});
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.sortie, "");
  EXPECT_EQ(r.erreur, kRouge + "adresse manquante : lancer `nuvexo login <hôte>` (par exemple nuvexo.entreprise.fr)" + kFin);
  EXPECT_TRUE(hote.journal().empty());
}

TEST_F(Login, AdresseInvalide) {
  auto r = login({" h.fr/chemin"});
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.erreur, kRouge + "hôte invalide :  h.fr/chemin (attendu : nuvexo.entreprise.fr)" + kFin);
}

TEST_F(Login, OuvreurEnEchecLaConnexionContinue) {
  // The opener reports a failure (after the user got the page all the
  // same): the user is told to open the address by hand, and the polling
  // goes on to the sign-in.
  auto script = ouvreurs / "xdg-open";
  ecrire_texte_fichier(script, lire_texte_fichier(script).replace(lire_texte_fichier(script).rfind("exit 0"), 6, "exit 3"));
  auto r = login_hote();
  ASSERT_EQ(r.statut, 0) << r.sortie << r.erreur;
  EXPECT_NE(r.sortie.find(kIntrouvable + "Connecté : "), std::string::npos) << r.sortie;
  EXPECT_EQ(r.sortie.find(kOuvert), std::string::npos) << r.sortie;
  EXPECT_TRUE(fs::exists(identifiants()));
}

// A host asking for a day between polls of a code valid two seconds: the
// login ends with the expiry message once the code is gone, not a day later.
TEST_F(Login, IntervalleDemesureNeRepoussePasLEcheance) {
  hote.regler([](ReglagesHote& g) {
    g.intervalle = 100000;
    g.expiration_code = 2;
  });
  OptionsExecution o;
  o.arguments = {"login", hote.base()};
  // No opener on PATH: nobody approves the code.
  o.environnement["PATH"] = (d.racine / "vide").string();
  o.delai_secondes = 120;  // killed past it: the test then fails on the status
  auto r = lancer_nuvexo(d, o);
  EXPECT_EQ(r.statut, 1) << r.sortie << r.erreur;
  EXPECT_EQ(r.erreur, kRouge + "le code a expiré : relancer `nuvexo login`" + kFin);
  EXPECT_FALSE(fs::exists(identifiants()));
}
