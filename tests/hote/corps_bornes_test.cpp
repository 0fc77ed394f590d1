// A hostile or broken host against the built binary: a gzip body that
// inflates to a gigabyte, a body that never ends, an error body that never
// ends, a single answer event of 40 MB. Each ends with a clear error, and
// the process's peak memory stays far below what the host sent.
#include <gtest/gtest.h>

#include <filesystem>

#include "commun/binaire.hpp"
#include "commun/hote_factice.hpp"
#include "conversation/flux.hpp"
#include "hote/auth.hpp"
#include "local/config.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::uint64_t kGigaoctet = std::uint64_t{1} << 30;
// Far below what the host sends, far above a normal run.
constexpr long kMemoireMaxKo = 400 * 1024;
#if defined(__SANITIZE_ADDRESS__)
// Freed blocks wait in the address sanitizer's quarantine (256 MB by
// default), so its peak says nothing of what the program holds: the plain
// build checks the bound.
constexpr bool kMemoireMesurable = false;
#else
constexpr bool kMemoireMesurable = true;
#endif

/// Credentials of `hote` in the isolated configuration folder.
void connecter(HoteFactice& hote, const DossiersIsoles& d) {
  auto jetons = hote.emettre_jetons();
  Identifiants id{hote.base(), jetons.acces, jetons.rafraichissement, secondes_depuis_1970() + 3600};
  ecrire_texte_fichier(d.dossier_nuvexo_config() / "identifiants.json", identifiants_vers_json(id));
  fs::create_directories(d.travail / ".git");
}

Execution lancer(const DossiersIsoles& d, std::vector<std::string> arguments) {
  OptionsExecution o;
  o.arguments = std::move(arguments);
  o.delai_secondes = 120;
  return lancer_nuvexo(d, o);
}

}  // namespace

TEST(CorpsBornes, ReponsesDemesureesFiniesParUneErreurClaire) {
  const std::string& bombe = bombe_gzip(kGigaoctet);
  ASSERT_LT(bombe.size(), 4u << 20);
  struct Cas {
    std::string nom;
    std::string route;
    std::function<void(httplib::Response&)> repondre;
    int statut;
    std::string message;  // found in the error line
  };
  const std::string trop_long_decouverte = "réponse trop longue (plus de " + std::to_string(kTailleDecouverteMax) + " octets)";
  const Cas cas[] = {
      {"découverte en bombe gzip", "/api/v1/cli/configuration",
       [&](httplib::Response& res) { repondre_gzip(res, 200, bombe); }, 4,
       "réponse de découverte illisible: " + trop_long_decouverte},
      {"découverte sans fin", "/api/v1/cli/configuration",
       [](httplib::Response& res) { repondre_sans_fin(res, 200, "[[[[[[[[", "application/json"); }, 4,
       "réponse de découverte illisible: " + trop_long_decouverte},
      {"profil en bombe gzip", "/api/v1/me", [&](httplib::Response& res) { repondre_gzip(res, 200, bombe); }, 1,
       "profil illisible: réponse trop longue (plus de 1048576 octets)"},
      // Only the start of an error body is read: the message comes at once.
      {"erreur sans fin", "/api/v1/me",
       [](httplib::Response& res) { repondre_sans_fin(res, 500, "panne ", "text/plain"); }, 1,
       "erreur du serveur (500 Internal Server Error) : panne panne "},
      {"erreur en bombe gzip", "/api/v1/me", [&](httplib::Response& res) { repondre_gzip(res, 502, bombe); }, 1,
       "erreur du serveur (502 Bad Gateway) : "},
  };
  for (const auto& c : cas) {
    DossiersIsoles d;
    HoteFactice hote;
    connecter(hote, d);
    auto repondre = c.repondre;
    hote.route("GET", c.route, [repondre](const RequeteVue&, const httplib::Request&, httplib::Response& res) { repondre(res); });
    auto r = lancer(d, {"whoami"});
    EXPECT_EQ(r.statut, c.statut) << c.nom << "\n" << r.erreur;
    EXPECT_NE(r.erreur.find(c.message), std::string::npos) << c.nom << "\n" << r.erreur;
    EXPECT_EQ(r.sortie, "") << c.nom;
    if (kMemoireMesurable) EXPECT_LT(r.memoire_max_ko, kMemoireMaxKo) << c.nom;
  }
}

TEST(CorpsBornes, UnEvenementDeQuaranteMegaoctetsArreteLeTour) {
  DossiersIsoles d;
  HoteFactice hote;
  connecter(hote, d);
  const std::string enorme = "data: {\"type\":\"text-delta\",\"delta\":\"" + std::string(40u << 20, 'a') + "\"}\n\n";
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   {evenement_flux({{"type", "start"}, {"messageId", "m-1"}}, "1"), octets_flux(enorme),
                                    fin_flux()}});
  auto r = lancer(d, {"-p", "Salut ?"});
  EXPECT_EQ(r.statut, 1) << r.erreur;
  EXPECT_NE(r.erreur.find("événement du flux trop long (plus de " + std::to_string(kEvenementSseMax) + " octets)"),
            std::string::npos)
      << r.erreur;
  if (kMemoireMesurable) EXPECT_LT(r.memoire_max_ko, kMemoireMaxKo);
  // Data lines of one event count together, as much as one long line.
  std::string lignes;
  for (int i = 0; i < 20; ++i) lignes += "data: " + std::string(1u << 20, 'b') + "\n";
  hote.programmer_chat(ReponseChat{"c-2", "m-2", std::nullopt, {octets_flux(lignes + "\n"), fin_flux()}});
  auto l = lancer(d, {"-p", "Salut ?"});
  EXPECT_EQ(l.statut, 1) << l.erreur;
  EXPECT_NE(l.erreur.find("événement du flux trop long"), std::string::npos) << l.erreur;
}
