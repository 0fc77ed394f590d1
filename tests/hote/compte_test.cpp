// `whoami` and `logout` as a user runs them: the built binary, isolated
// folders, credentials written in its configuration folder, and the fake
// company host.
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include "hote/auth.hpp"
#include "commun/binaire.hpp"
#include "local/config.hpp"
#include "commun/hote_factice.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// gtest builds a new fixture for each test, so every test has its own folders and fake host. A
// logged-in test calls `connecter` to write credentials, runs the binary, then checks what it
// printed and what the host received. Without `connecter` the run starts logged out.
struct Compte : ::testing::Test {
  DossiersIsoles d;
  HoteFactice hote;
  JetonsFactices jetons;

  fs::path fichier() const { return d.dossier_nuvexo_config() / "identifiants.json"; }

  /// Credentials for `base` whose access token is valid for another hour.
  Identifiants connecter(const std::string& base) {
    // The tokens come from the fixture's host even when `base` is another address, such as a
    // closed port: the file is then well formed and the connection is what fails.
    jetons = hote.emettre_jetons();
    // An expiry 3600 seconds ahead keeps the binary from refreshing on its own account, so a
    // refresh seen on the host comes from a 401.
    Identifiants id{base, jetons.acces, jetons.rafraichissement, secondes_depuis_1970() + 3600};
    ecrire_texte_fichier(fichier(), identifiants_vers_json(id));
    return id;
  }
};

const std::string kAvertissement = "\x1b[33m! ";
const std::string kFin = "\x1b[0m\n";

}  // namespace

TEST_F(Compte, WhoamiAfficheLIdentite) {
  connecter(hote.base());
  auto r = lancer_nuvexo(d, {"whoami"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_EQ(r.sortie, "\x1b[1mana.martin@exemple.fr (Exemple SA)\x1b[0m\n"
                      "  serveur : " + hote.base() + "\n"
                      "  rôle : membre\n"
                      "  modèle : nuvexo-standard\n");
  EXPECT_EQ(r.erreur, "");
  auto me = hote.requetes("GET", "/api/v1/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_EQ(me[0].en_tete("Authorization"), "Bearer " + jetons.acces);
  EXPECT_EQ(me[0].en_tete("User-Agent"), "nuvexo-cli/0.1.8");
}

TEST_F(Compte, WhoamiSansRoleNiModele) {
  connecter(hote.base());
  // A null role and a numeric model are left out of the output instead of failing the command, and
  // without a company the title has no parentheses.
  hote.regler([](ReglagesHote& g) { g.profil = {{"email", "x@y"}, {"role", nullptr}, {"chat_model", 3}}; });
  auto r = lancer_nuvexo(d, {"whoami"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_EQ(r.sortie, "\x1b[1mx@y\x1b[0m\n  serveur : " + hote.base() + "\n");
}

TEST_F(Compte, WhoamiSansIdentifiants) {
  auto r = lancer_nuvexo(d, {"whoami"});
  EXPECT_EQ(r.statut, 3);
  EXPECT_EQ(r.sortie, "");
  EXPECT_EQ(r.erreur, "\x1b[31mErreur : pas connecté : lancer `nuvexo login <hôte>`\x1b[0m\n");
  EXPECT_TRUE(hote.journal().empty());
}

TEST_F(Compte, Whoami401RafraichitPuisRenvoie) {
  const auto ancien = connecter(hote.base());
  // The queued answer serves one request: the first GET gets the 401, and the resend reaches the
  // host's normal route.
  hote.programmer("GET", "/api/v1/me", {reponse_json(401, {{"detail", "expiré"}})});
  auto r = lancer_nuvexo(d, {"whoami"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_EQ(r.sortie.rfind("\x1b[1mana.martin@exemple.fr (Exemple SA)\x1b[0m\n", 0), 0u) << r.sortie;

  auto me = hote.requetes("GET", "/api/v1/me");
  ASSERT_EQ(me.size(), 2u);
  auto refresh = hote.requetes("POST", "/oauth/token");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].champs, (PairesTexte{{"grant_type", "refresh_token"},
                                            {"refresh_token", ancien.refresh_token},
                                            {"client_id", "nuvexo-cli"}}));
  // `connecter` issued a first access token, so the last one in the list is that of the refresh.
  const std::string nouveau = hote.jetons_emis().back();
  EXPECT_EQ(me[0].en_tete("Authorization"), "Bearer " + ancien.access_token);
  EXPECT_EQ(me[1].en_tete("Authorization"), "Bearer " + nouveau);

  auto fichier_json = json::parse(lire_texte_fichier(fichier()));
  EXPECT_EQ(fichier_json["access_token"], nouveau);
  // The host replaces the refresh token too; keeping the old one in the file would make the next
  // refresh fail.
  EXPECT_NE(fichier_json["refresh_token"], ancien.refresh_token);
  EXPECT_EQ(fichier_json["hote"], hote.base());
  // Equality after the mask means exactly 0600: one group or other bit would fail the test.
  EXPECT_EQ(fs::status(fichier()).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
}

// Processes sharing one configuration folder, whose access token has
// expired, against a host that replaces the refresh token at each refresh
// and refuses the old one: one refreshes, the others use its pair. Each
// round starts them together (a latch), first many, then two.
TEST_F(Compte, RafraichissementPartageEntreProcessus) {
  connecter(hote.base());
  struct Cas {
    int processus;
    int tours;
  };
  for (const Cas c : {Cas{50, 1}, Cas{2, 5}}) {
    for (int tour = 0; tour < c.tours; ++tour) {
      // The pair in the file, expired: every process has to refresh.
      auto id = json::parse(lire_texte_fichier(fichier()));
      // Only the expiry changes: the refresh token stays the one written by the previous round,
      // which the host still accepts.
      id["expire_a"] = 0;
      ecrire_texte_fichier(fichier(), id.dump());
      // The host's journal grows over the rounds, so the check below compares with the count taken
      // here.
      const std::size_t refresh_avant = hote.requetes("POST", "/oauth/token").size();

      // Sized before the threads start: each one writes its own element, so no lock is needed and
      // the storage never moves.
      std::vector<Execution> executions(static_cast<std::size_t>(c.processus));
      // A latch can't be reset, hence a new one for each round. With a count above the number of
      // threads, `arrive_and_wait` would block for good.
      std::latch depart(c.processus);
      std::vector<std::thread> fils;
      for (int i = 0; i < c.processus; ++i)
        fils.emplace_back([&, i] {
          OptionsExecution o;
          o.arguments = {"whoami"};
          o.delai_secondes = 120;
          depart.arrive_and_wait();
          executions[static_cast<std::size_t>(i)] = lancer_nuvexo(d, o);
        });
      // The joins come before the results are read, and a thread destroyed while still joinable
      // would end the test program.
      for (auto& f : fils) f.join();
      for (const auto& e : executions) {
        EXPECT_EQ(e.statut, 0) << c.processus << " processus, tour " << tour << " : " << e.erreur;
        EXPECT_EQ(e.sortie.rfind("\x1b[1mana.martin@exemple.fr", 0), 0u) << e.sortie;
      }
      // One refresh for them all: the others waited for its pair.
      EXPECT_EQ(hote.requetes("POST", "/oauth/token").size(), refresh_avant + 1) << c.processus << " processus";
      auto apres = json::parse(lire_texte_fichier(fichier()));
      EXPECT_EQ(apres["access_token"], hote.jetons_emis().back());
    }
  }
}

TEST_F(Compte, WhoamiRefusDeLHote) {
  // `toujours` chooses between a lasting answer and a single one; the last two fields are the
  // requests expected on the host.
  struct Cas {
    std::string nom;
    ReponseFactice reponse;
    bool toujours;
    int statut;
    std::string message;
    std::size_t requetes_me;
    std::size_t rafraichissements;
  };
  // A first 401 leads to one refresh and one resend; a second 401 ends the command, hence 2
  // profile requests and 1 refresh. A 403 or a 500 is final at once: 1 request, no refresh. The
  // exit status is 3 for refused access and 1 for a server error.
  const Cas cas[] = {
      {"deux 401", reponse_json(401, {{"detail", "jeton refusé"}}), true, 3,
       "accès refusé (401 Unauthorized) : relancer `nuvexo login` (jeton refusé)", 2, 1},
      {"403", reponse_json(403, {{"detail", "compte suspendu"}}), false, 3,
       "accès refusé (403 Forbidden) : relancer `nuvexo login` (compte suspendu)", 1, 0},
      {"500 HTML", ReponseFactice{500, "<html><body>Erreur</body></html>", "text/html"}, false, 1,
       "erreur du serveur (500 Internal Server Error) : <html><body>Erreur</body></html>", 1, 0},
  };
  for (const auto& c : cas) {
    // A new host for each case starts the request counts at zero; the credentials file is
    // rewritten with its address.
    HoteFactice h;
    auto j = h.emettre_jetons();
    ecrire_texte_fichier(fichier(), identifiants_vers_json({h.base(), j.acces, j.rafraichissement,
                                                            secondes_depuis_1970() + 3600}));
    if (c.toujours)
      h.fixer("GET", "/api/v1/me", c.reponse);
    else
      h.programmer("GET", "/api/v1/me", {c.reponse});
    auto r = lancer_nuvexo(d, {"whoami"});
    EXPECT_EQ(r.statut, c.statut) << c.nom;
    EXPECT_EQ(r.sortie, "") << c.nom;
    EXPECT_EQ(r.erreur, "\x1b[31mErreur : " + c.message + kFin) << c.nom;
    EXPECT_EQ(h.requetes("GET", "/api/v1/me").size(), c.requetes_me) << c.nom;
    EXPECT_EQ(h.requetes("POST", "/oauth/token").size(), c.rafraichissements) << c.nom;
  }
}

TEST_F(Compte, WhoamiHoteInjoignable) {
  const std::string fermee = HoteFactice::adresse_fermee();
  connecter(fermee);
  auto r = lancer_nuvexo(d, {"whoami"});
  EXPECT_EQ(r.statut, 4);
  EXPECT_EQ(r.sortie, "");
  EXPECT_EQ(r.erreur, "\x1b[31mErreur : " + fermee.substr(7) + " est injoignable (réseau, VPN ?)" + kFin);
}

TEST_F(Compte, WhoamiVersionTropAncienne) {
  connecter(hote.base());
  hote.regler([](ReglagesHote& g) { g.version_min_cli = "0.2.0"; });
  auto r = lancer_nuvexo(d, {"whoami"});
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.sortie, "");
  EXPECT_EQ(r.erreur,
            "\x1b[31mErreur : cette version du CLI (0.1.8) est trop ancienne pour ce serveur (minimum 0.2.0) : "
            "lancer `nuvexo update`" + kFin);
  EXPECT_TRUE(hote.requetes("GET", "/api/v1/me").empty());
}

TEST_F(Compte, LogoutRevoqueEtEfface) {
  const auto id = connecter(hote.base());
  auto r = lancer_nuvexo(d, {"logout"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  EXPECT_EQ(r.sortie, "Jeton révoqué sur " + hote.base() + ".\nDéconnecté.\n");
  EXPECT_EQ(r.erreur, "");
  EXPECT_FALSE(fs::exists(fichier()));
  auto revocations = hote.requetes("POST", "/oauth/revoke");
  ASSERT_EQ(revocations.size(), 1u);
  // This compares the raw body, so the field order counts. The token is inserted as it is, which
  // holds while issued tokens contain no character that form encoding changes.
  EXPECT_EQ(revocations[0].corps, "client_id=nuvexo-cli&token=" + id.refresh_token + "&token_type_hint=refresh_token");
  EXPECT_EQ(revocations[0].en_tete("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(revocations[0].en_tete("Authorization"), std::nullopt);
  EXPECT_EQ(hote.jetons_revoques(), std::set<std::string>{id.refresh_token});

  // A second run finds nothing to do and sends nothing.
  auto encore = lancer_nuvexo(d, {"logout"});
  EXPECT_EQ(encore.statut, 0);
  EXPECT_EQ(encore.sortie, "Pas de session enregistrée.\n");
  EXPECT_EQ(encore.erreur, "");
  EXPECT_EQ(hote.journal().size(), 2u);  // discovery and revocation of the first run
}

TEST_F(Compte, LogoutFormulaireEncode) {
  connecter(hote.base());
  Identifiants id{hote.base(), "a", "r é&=+/", secondes_depuis_1970() + 3600};
  ecrire_texte_fichier(fichier(), identifiants_vers_json(id));
  // The client id comes from the host's settings, so an id that needs escaping shows that the
  // binary sends the announced one, encoded.
  hote.regler([](ReglagesHote& g) { g.client_id = "cli id&1"; });
  auto r = lancer_nuvexo(d, {"logout"});
  EXPECT_EQ(r.statut, 0) << r.erreur;
  auto revocations = hote.requetes("POST", "/oauth/revoke");
  ASSERT_EQ(revocations.size(), 1u);
  // Space becomes +, é its two UTF-8 bytes %C3%A9, and the literal & = + / become %26 %3D %2B %2F;
  // a raw + would be read back as a space.
  EXPECT_EQ(revocations[0].corps, "client_id=cli+id%261&token=r+%C3%A9%26%3D%2B%2F&token_type_hint=refresh_token");
  EXPECT_EQ(revocations[0].champs, (PairesTexte{{"client_id", "cli id&1"}, {"token", "r é&=+/"},
                                                {"token_type_hint", "refresh_token"}}));
}

TEST_F(Compte, LogoutRevocationRefusee) {
  connecter(hote.base());
  hote.regler([](ReglagesHote& g) { g.statut_revocation = 400; });
  auto r = lancer_nuvexo(d, {"logout"});
  EXPECT_EQ(r.statut, 0);
  EXPECT_EQ(r.sortie, "Déconnecté.\n");
  EXPECT_EQ(r.erreur, kAvertissement +
                          "révocation impossible (révocation refusée (400 Bad Request)) : jeton local effacé quand même" +
                          kFin);
  EXPECT_FALSE(fs::exists(fichier()));
}

TEST_F(Compte, LogoutRevocationSansReponse) {
  connecter(hote.base());
  const std::string fermee = HoteFactice::adresse_fermee();
  // Discovery still answers; moving the token endpoint to a closed port is enough to leave the
  // revocation without a reply.
  hote.regler([&](ReglagesHote& g) { g.token_endpoint = fermee + "/oauth/token"; });
  auto r = lancer_nuvexo(d, {"logout"});
  EXPECT_EQ(r.statut, 0);
  EXPECT_EQ(r.sortie, "Déconnecté.\n");
  EXPECT_EQ(r.erreur.rfind(kAvertissement + "révocation impossible (", 0), 0u) << r.erreur;
  EXPECT_NE(r.erreur.find(") : jeton local effacé quand même" + kFin), std::string::npos) << r.erreur;
  EXPECT_FALSE(fs::exists(fichier()));
}

TEST_F(Compte, LogoutHoteInjoignable) {
  const std::string fermee = HoteFactice::adresse_fermee();
  connecter(fermee);
  auto r = lancer_nuvexo(d, {"logout"});
  EXPECT_EQ(r.statut, 0);
  EXPECT_EQ(r.sortie, "Déconnecté.\n");
  EXPECT_EQ(r.erreur, kAvertissement + "serveur injoignable (" + fermee.substr(7) +
                          " est injoignable (réseau, VPN ?)) : jeton local effacé sans révocation" + kFin);
  EXPECT_FALSE(fs::exists(fichier()));
}

TEST_F(Compte, LogoutFichierIllisibleLaisseEnPlace) {
  // `hote` is a number, so the file can't be read as credentials: logout reports no session and
  // doesn't delete what it couldn't read.
  ecrire_texte_fichier(fichier(), "{\"hote\": 3}");
  auto r = lancer_nuvexo(d, {"logout"});
  EXPECT_EQ(r.statut, 0);
  EXPECT_EQ(r.sortie, "Pas de session enregistrée.\n");
  EXPECT_TRUE(fs::exists(fichier()));
}
