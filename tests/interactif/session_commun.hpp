// What the interactive session's tests share: a signed-in user in isolated
// folders, the fake host, and scripted answers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commun/binaire.hpp"
#include "commun/hote_factice.hpp"
#include "hote/auth.hpp"
#include "local/config.hpp"

namespace session_test {

inline PasFlux ev(const nlohmann::json& donnees) {
  return PasFlux{PasFlux::Genre::Octets, donnees.dump(), "?"};
}
inline PasFlux debut(const std::string& id) { return ev({{"type", "start"}, {"messageId", id}}); }
inline PasFlux delta(const std::string& t) { return ev({{"type", "text-delta"}, {"delta", t}}); }
inline PasFlux fin_texte() { return ev({{"type", "text-end"}}); }
inline PasFlux termine() { return ev({{"type", "finish"}}); }
inline PasFlux appel_outil(const std::string& id, const std::string& nom, const nlohmann::json& arguments) {
  return ev({{"type", "data-outil-client"}, {"data", {{"appel_id", id}, {"nom", nom}, {"arguments", arguments}}}});
}

/// The events numbered 1, 2, … as their ids, then "[DONE]".
inline std::vector<PasFlux> numeroter(std::vector<PasFlux> pas) {
  int n = 0;
  for (auto& p : pas)
    if (p.id == "?") p = evenement_flux(nlohmann::json::parse(p.texte), std::to_string(++n));
  pas.push_back(fin_flux());
  return pas;
}

/// A whole answer: start, the deltas, the end of the text and "finish".
inline ReponseChat reponse(const std::vector<std::string>& deltas, std::string conversation = "c-1",
                           std::string message = "m-1") {
  std::vector<PasFlux> e{debut(message)};
  for (const auto& d : deltas) e.push_back(delta(d));
  e.push_back(fin_texte());
  e.push_back(termine());
  return ReponseChat{conversation, message, std::nullopt, numeroter(e)};
}

/// A signed-in user in a project folder, and the host.
struct Session : ::testing::Test {
  DossiersIsoles d;
  HoteFactice hote;

  void SetUp() override {
    auto jetons = hote.emettre_jetons();
    Identifiants id{hote.base(), jetons.acces, jetons.rafraichissement, secondes_depuis_1970() + 3600};
    ecrire_texte_fichier(d.dossier_nuvexo_config() / "identifiants.json", identifiants_vers_json(id));
    std::filesystem::create_directories(d.travail / ".git");
  }

  std::vector<RequeteVue> chats() const { return hote.requetes("POST", "/api/v1/chat"); }
  /// The text the i-th chat request sent.
  std::string texte_envoye(std::size_t i) const {
    return nlohmann::json::parse(chats().at(i).corps)["messages"][0]["parts"][0]["text"].get<std::string>();
  }
  std::string mode_envoye(std::size_t i) const {
    return nlohmann::json::parse(chats().at(i).corps)["outils_clients"]["mode"].get<std::string>();
  }
};

}  // namespace session_test
