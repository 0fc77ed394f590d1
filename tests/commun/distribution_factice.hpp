// A distribution server for the tests: a real HTTP server on 127.0.0.1
// (port of the system's choice) serving "<base>/latest.json" and
// "<base>/releases/<version>/<nom>", with scripted answers (statuses,
// delays, bodies), redirects, and a log of the requests it received.
//
//   DistributionFactice d;
//   d.publier("0.2.0", "nuvexo", contenu);               // manifest + file
//   d.manifeste(R"({"version": "0.2", "fichiers": {}})"); // a raw manifest
//   d.programmer("/cli/latest.json", {ReponseFactice{500, "panne"}});
//   d.rediriger("/cli/latest.json", "http://10.0.0.1/latest.json");
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commun/hote_factice.hpp"  // ReponseFactice, RequeteVue
#include "platform/platform.hpp"

class DistributionFactice {
 public:
  DistributionFactice();
  ~DistributionFactice();
  DistributionFactice(const DistributionFactice&) = delete;
  DistributionFactice& operator=(const DistributionFactice&) = delete;

  /// "http://127.0.0.1:<port>": the server itself.
  std::string racine() const;
  /// racine() + "/cli": the distribution address given to the program.
  std::string base() const;

  /// The manifest announcing `version` with one entry under `cle`, and the
  /// file served at "/cli/releases/<version>/<nom>". `sha256`: the
  /// content's own digest unless given.
  void publier(const std::string& version, const std::string& nom, const std::string& contenu,
               std::optional<std::string> sha256 = std::nullopt, const std::string& cle = plateforme::cle_plateforme_maj());
  /// The body of "/cli/latest.json", as it is.
  void manifeste(std::string corps);
  /// A file at a decoded path of the server ("/cli/...").
  void fichier(const std::string& chemin, std::string contenu);
  /// Answers given in order, one per GET of the decoded path, before the
  /// file or the redirect there.
  void programmer(const std::string& chemin, std::vector<ReponseFactice> reponses);
  /// Every GET of the decoded path answers `statut` with this Location.
  void rediriger(const std::string& chemin, std::string location, int statut = 302);

  std::vector<RequeteVue> journal() const;
  /// The requests of one decoded path.
  std::vector<RequeteVue> requetes(const std::string& chemin) const;

  void arreter();

 private:
  void servir(const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<httplib::Server> serveur_;
  int port_ = 0;
  std::thread fil_;
  mutable std::mutex m_;
  std::condition_variable arret_cv_;
  bool arret_ = false;
  std::map<std::string, std::string> fichiers_;
  std::map<std::string, std::vector<ReponseFactice>> programmes_;
  std::map<std::string, std::pair<int, std::string>> redirections_;
  std::vector<RequeteVue> journal_;
};

/// The content of a small executable for the tests: a shell script that
/// prints `sortie` and exits with `code`; with `pause` it first sleeps that
/// many seconds in a child process of its own group (a hanging probe). On
/// Windows, a copy of tests/sonde_windows.cpp's program that does the same
/// (its pause in its own process).
std::string script_executable(const std::string& sortie, int code = 0, int pause = 0);
