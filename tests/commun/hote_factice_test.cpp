// The fake company host's device flow and its browser stand-in, which the
// sign-in tests rely on.
#include "commun/hote_factice.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "commun/dossiers_temporaires.hpp"

using nlohmann::json;

namespace {

// Posts a form to the host and returns the parsed answer. When no HTTP answer arrives, it returns
// a null JSON value and leaves `*statut` as it was, so a caller that starts it at 0 can tell this
// from a real status.
json poster(const HoteFactice& hote, const std::string& chemin, const httplib::Params& champs, int* statut) {
  httplib::Client c("127.0.0.1", std::stoi(hote.base().substr(hote.base().rfind(':') + 1)));
  auto r = c.Post(chemin, champs);
  if (!r) return nullptr;
  *statut = r->status;
  // With exceptions turned off, a body that is not JSON gives a discarded value instead of
  // throwing.
  return json::parse(r->body, nullptr, false);
}

}  // namespace

// Each test gets its own host, so codes, tokens and settings never carry over from one test to the
// next.
struct HoteFacticeAppareil : DossiersTemporaires {
  HoteFactice hote;
};

TEST_F(HoteFacticeAppareil, CodeApprouveParLOuvreurDeSubstitution) {
#ifdef _WIN32
  GTEST_SKIP() << "commande ou script écrit pour /bin/sh : couvert par les tests Linux";
#endif
  int statut = 0;
  auto code = poster(hote, "/oauth/device", {{"client_id", "nuvexo-cli"}, {"scope", "openid offline_access"}}, &statut);
  // Stops here on a failed request, since the string conversions below throw when the fields are
  // absent.
  ASSERT_EQ(statut, 200);
  const std::string device_code = code["device_code"];
  const std::string user_code = code["user_code"];
  EXPECT_EQ(code["verification_uri_complete"], hote.url("/activer?user_code=" + user_code));
  EXPECT_EQ(code["interval"], 0);

  // The same poll is sent three times, and only the state of the code changes its result: pending,
  // then tokens, then refused as already used.
  const httplib::Params sondage = {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                   {"device_code", device_code},
                                   {"client_id", "nuvexo-cli"}};
  EXPECT_EQ(poster(hote, "/oauth/token", sondage, &statut)["error"], "authorization_pending");
  EXPECT_EQ(statut, 400);

  auto script = ecrire_ouvreur_approbateur(racine / "bin", hote);
  const std::string adresse = code["verification_uri_complete"];
  // The single quotes keep the shell from treating the "?" of the address as a wildcard.
  ASSERT_EQ(std::system((script.string() + " '" + adresse + "'").c_str()), 0);
  EXPECT_EQ(hote.etat_code(user_code), EtatCode::Approuve);
  EXPECT_EQ(lire(racine / "bin" / "ouvertures.txt"), adresse + "\n");

  auto jetons = poster(hote, "/oauth/token", sondage, &statut);
  EXPECT_EQ(statut, 200);
  EXPECT_EQ(jetons["access_token"], hote.jetons_emis().back());
  EXPECT_TRUE(jetons["refresh_token"].is_string());
  // A code gives tokens once.
  EXPECT_EQ(poster(hote, "/oauth/token", sondage, &statut)["error"], "invalid_grant");
}

TEST_F(HoteFacticeAppareil, RefusExpirationEtAdresseSansCode) {
#ifdef _WIN32
  GTEST_SKIP() << "commande ou script écrit pour /bin/sh : couvert par les tests Linux";
#endif
  // Set before the codes are requested, because the setting shapes the device authorization
  // answer.
  hote.regler([](ReglagesHote& g) { g.uri_complete = false; });
  int statut = 0;
  auto a = poster(hote, "/oauth/device", {{"client_id", "nuvexo-cli"}}, &statut);
  auto b = poster(hote, "/oauth/device", {{"client_id", "nuvexo-cli"}}, &statut);
  EXPECT_FALSE(a.contains("verification_uri_complete"));
  hote.refuser(a["user_code"]);
  hote.expirer(b["user_code"]);
  auto sonder = [&](const json& code) {
    return poster(hote, "/oauth/token",
                  {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                   {"device_code", code["device_code"]},
                   {"client_id", "nuvexo-cli"}},
                  &statut)["error"];
  };
  EXPECT_EQ(sonder(a), "access_denied");
  EXPECT_EQ(sonder(b), "expired_token");

  // Without a code in the address, the stand-in approves every pending one.
  auto c = poster(hote, "/oauth/device", {{"client_id", "nuvexo-cli"}}, &statut);
  auto script = ecrire_ouvreur_approbateur(racine / "bin", hote);
  ASSERT_EQ(std::system((script.string() + " '" + hote.url("/activer") + "'").c_str()), 0);
  EXPECT_EQ(hote.etat_code(c["user_code"]), EtatCode::Approuve);
  // `a` was refused earlier, so approving every pending code must leave it alone while `c`
  // changes.
  EXPECT_EQ(hote.etat_code(a["user_code"]), EtatCode::Refuse);

  EXPECT_EQ(poster(hote, "/oauth/device", {{"client_id", "autre"}}, &statut)["error"], "invalid_client");
}
