/*
 * Serves a fake download site on a local port from a thread of its own, so update tests can
 * publish versions, script failures and look at the requests received. Tests fill the tables of
 * files, redirections and scripted answers, and servir reads them on the server's threads; the
 * mutex m_ guards these tables, the journal and the stop flag. The last function builds a small
 * program that can be published as a release.
 */
#include "commun/distribution_factice.hpp"

#include <iterator>

#include <fstream>

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "maj/installation.hpp"  // somme_sha256

using namespace std::chrono_literals;

DistributionFactice::DistributionFactice() : serveur_(std::make_unique<httplib::Server>()) {
  serveur_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { servir(req, res); });
  port_ = serveur_->bind_to_any_port("127.0.0.1");
  // The port is bound before the thread starts, so it is known as soon as the object exists. The
  // wait below matters for arreter, which stops the server only if it is running and would
  // otherwise join a thread still listening.
  if (port_ <= 0) throw std::runtime_error("distribution factice : pas de port");
  fil_ = std::thread([this] { serveur_->listen_after_bind(); });
  while (!serveur_->is_running()) std::this_thread::sleep_for(1ms);
}

DistributionFactice::~DistributionFactice() { arreter(); }

void DistributionFactice::arreter() {
  {
    // The flag is set and announced before the server stops, since a handler waiting out a
    // scripted delay would hold up the join. A second call, as from the destructor, finds nothing
    // left to join.
    std::lock_guard l(m_);
    arret_ = true;
  }
  arret_cv_.notify_all();
  if (serveur_->is_running()) serveur_->stop();
  if (fil_.joinable()) fil_.join();
}

std::string DistributionFactice::racine() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string DistributionFactice::base() const { return racine() + "/cli"; }

void DistributionFactice::publier(const std::string& version, const std::string& nom, const std::string& contenu,
                                  std::optional<std::string> sha256, const std::string& cle) {
  // Passing a sha256 that differs from the content's own sum makes a release whose check must
  // fail. Publishing again replaces the manifest, while files of earlier versions stay available.
  nlohmann::json m = {{"version", version},
                      {"fichiers", {{cle, {{"nom", nom}, {"sha256", sha256.value_or(somme_sha256(contenu))}}}}}};
  manifeste(m.dump());
  fichier("/cli/releases/" + version + "/" + nom, contenu);
}

void DistributionFactice::manifeste(std::string corps) { fichier("/cli/latest.json", std::move(corps)); }

void DistributionFactice::fichier(const std::string& chemin, std::string contenu) {
  std::lock_guard l(m_);
  fichiers_[chemin] = std::move(contenu);
}

void DistributionFactice::programmer(const std::string& chemin, std::vector<ReponseFactice> reponses) {
  std::lock_guard l(m_);
  auto& file = programmes_[chemin];
  file.insert(file.end(), reponses.begin(), reponses.end());
}

void DistributionFactice::rediriger(const std::string& chemin, std::string location, int statut) {
  std::lock_guard l(m_);
  redirections_[chemin] = {statut, std::move(location)};
}

std::vector<RequeteVue> DistributionFactice::journal() const {
  std::lock_guard l(m_);
  return journal_;
}

std::vector<RequeteVue> DistributionFactice::requetes(const std::string& chemin) const {
  std::vector<RequeteVue> r;
  // journal takes the lock and returns a copy, so this method must not hold m_ itself.
  for (auto& v : journal())
    if (v.chemin == chemin) r.push_back(v);
  return r;
}

void DistributionFactice::servir(const httplib::Request& req, httplib::Response& res) {
  RequeteVue vue;
  vue.methode = req.method;
  vue.chemin = req.path;
  vue.cible = req.target;
  for (const auto& [k, v] : req.headers) vue.en_tetes.emplace_back(k, v);
  std::unique_lock l(m_);
  journal_.push_back(vue);
  // Scripted answers come first and are used once each, in order. With one 503 queued for a
  // published file, the first request gets 503 and the second gets the file.
  if (auto p = programmes_.find(req.path); p != programmes_.end() && !p->second.empty()) {
    // Copied and removed before the wait, which releases the mutex: other requests may change the
    // queue meanwhile.
    ReponseFactice r = p->second.front();
    p->second.erase(p->second.begin());
    // A scripted delay ends early when the server stops.
    if (arret_cv_.wait_for(l, r.delai, [&] { return arret_; })) return;
    res.status = r.statut;
    for (const auto& [k, v] : r.en_tetes) res.set_header(k, v);
    res.set_content(r.corps, r.type);
    return;
  }
  if (auto r = redirections_.find(req.path); r != redirections_.end()) {
    res.status = r->second.first;
    res.set_header("Location", r->second.second);
    return;
  }
  if (auto f = fichiers_.find(req.path); f != fichiers_.end()) {
    res.status = 200;
    res.set_content(f->second, "application/octet-stream");
    return;
  }
  res.status = 404;
  res.set_content("introuvable", "text/plain");
}

std::string script_executable(const std::string& sortie, int code, int pause) {
#ifdef _WIN32
  // A copy of the stand-in program with what it must do appended.
  std::ifstream f(NUVEXO_SONDE, std::ios::binary);
  std::string programme((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (programme.empty()) throw std::runtime_error(std::string("programme de substitution illisible : ") + NUVEXO_SONDE);
  return programme + "\nNUVEXO-SONDE\n" + sortie + "\n" + std::to_string(code) + "\n" + std::to_string(pause) + "\n";
#else
  // The text goes between single quotes, so it must contain none itself. With "1.2", code 3 and no
  // pause, the script prints 1.2 and exits with 3.
  std::string s = "#!/bin/sh\n";
  // The sleeping child keeps the probe's pipes open: only ending the whole
  // process group ends the probe.
  if (pause > 0) s += "sleep " + std::to_string(pause) + " &\nwait\n";
  s += "printf '%s\\n' '" + sortie + "'\nexit " + std::to_string(code) + "\n";
  return s;
#endif
}
