#include "commun/hote_factice.hpp"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <stdexcept>

#include <asio.hpp>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Folds ASCII letters only, whatever the locale. The sizes are compared first because std::equal
// is given no end for b and would read past it.
bool egal_sans_casse(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto bas = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return bas(x) == bas(y);
         });
}

// Malformed escapes are copied as they are instead of failing: "a%2Fb%" gives "a/b%" and "%zz"
// stays "%zz". plus_espace is for form data and queries; in a path a "+" is a plain character.
std::string decoder_pourcent(std::string_view s, bool plus_espace) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string sortie;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+' && plus_espace) {
      sortie += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      // For "%2F": 2 * 16 + 15 = 47, the code of "/".
      sortie += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      sortie += s[i];
    }
  }
  return sortie;
}

// The first match wins when a name is repeated. nullopt means absent, which differs from present
// with an empty value.
std::optional<std::string> premier(const PairesTexte& paires, std::string_view nom, bool casse) {
  for (const auto& [k, v] : paires)
    if (casse ? k == nom : egal_sans_casse(k, nom)) return v;
  return std::nullopt;
}

// Writes n in base 26, lowest digit first: 1 gives "WDJB-BAAA", 27 gives "WDJB-BBAA". Codes stay
// distinct for 26^4 = 456976 values, then repeat; n must not be negative.
std::string nouveau_code_utilisateur(int n) {
  // Letters only, like the codes a user types, with the counter in them.
  std::string code = "WDJB-";
  for (int i = 0; i < 4; ++i) {
    code += static_cast<char>('A' + n % 26);
    n /= 26;
  }
  return code;
}

}  // namespace

// Splits before decoding, so an encoded "&" or "=" stays inside its value. Repeated names are kept
// in order and empty pairs are skipped: "a=1&&b" gives (a, 1) and (b, "").
PairesTexte decoder_formulaire(std::string_view texte) {
  PairesTexte champs;
  while (!texte.empty()) {
    std::size_t et = texte.find('&');
    std::string_view paire = texte.substr(0, et);
    std::size_t egal = paire.find('=');
    std::string_view nom = paire.substr(0, egal);
    // Without "=", egal is npos and egal + 1 would wrap to 0, making the whole pair its own value;
    // hence the separate case.
    std::string_view valeur = egal == std::string_view::npos ? std::string_view() : paire.substr(egal + 1);
    if (!paire.empty()) champs.emplace_back(decoder_pourcent(nom, true), decoder_pourcent(valeur, true));
    // Needed before the step below: with et at npos, et + 1 wraps to 0, nothing would be removed
    // and the loop would not end.
    if (et == std::string_view::npos) break;
    texte.remove_prefix(et + 1);
  }
  return champs;
}

// HTTP header names ignore case; form fields and query parameters are matched exactly.
std::optional<std::string> RequeteVue::en_tete(std::string_view nom) const { return premier(en_tetes, nom, false); }
std::optional<std::string> RequeteVue::champ(std::string_view nom) const { return premier(champs, nom, true); }
std::optional<std::string> RequeteVue::parametre(std::string_view nom) const {
  return premier(decoder_formulaire(requete), nom, true);
}

ReponseFactice reponse_json(int statut, const json& corps) { return ReponseFactice{statut, corps.dump()}; }

// One device authorization. The client polls with device_code while the test decides by user_code.
// The first token exchange after an approval moves the state to Utilise, so a code yields tokens
// once.
struct Code {
  std::string device_code;
  std::string user_code;
  EtatCode etat = EtatCode::EnAttente;
};

// motif has to match the whole decoded path, not a part of it.
struct RouteAjoutee {
  std::string methode;
  std::regex motif;
  GestionnaireFactice gestionnaire;
};

// A scripted chat answer and which of its one-shot steps were played.
struct ReponseJouee {
  // Not changed once queued, so streaming connections read it without the lock.
  ReponseChat reponse;
  // One flag per step of reponse.pas, shared by the connections that play this answer and guarded
  // by the host's mutex.
  std::vector<bool> joue;
};

// An ended session stays in the list with vivante false, so its events can still be read
// afterwards.
struct SessionFactice {
  bool vivante = true;
  std::deque<json> commandes;
  std::vector<json> evenements;
};

// State shared by the server's threads and the test. Its own methods take no lock: the caller must
// already hold m.
struct HoteFactice::Etat {
  mutable std::mutex m;
  // A vector of pairs rather than a map, which keeps the sessions in order of creation.
  std::vector<std::pair<std::string, SessionFactice>> sessions;
  int compteur_sessions = 0;
  // The pointer is good only while m stays held: creating a session may move the vector's
  // elements. After a wait, look the session up again.
  SessionFactice* session(const std::string& id) {
    for (auto& [nom, s] : sessions)
      if (nom == id) return &s;
    return nullptr;
  }
  bool arret = false;
  std::deque<std::shared_ptr<ReponseJouee>> chats;
  // Answers already taken from chats, kept by resume key so that a dropped stream can be picked up
  // again.
  std::map<std::string, std::shared_ptr<ReponseJouee>> par_message;
  std::vector<std::string> marques;
  // Its waiters look for different things (a request, a mark, a command, the shutdown), so
  // notify_one could wake the wrong one.
  mutable std::condition_variable arrivee;
  ReglagesHote reglages;
  std::vector<RequeteVue> journal;
  // Queued answers are used up one per request; those of fixees stay until removed.
  std::map<std::pair<std::string, std::string>, std::deque<ReponseFactice>> programmees;
  std::map<std::pair<std::string, std::string>, ReponseFactice> fixees;
  std::vector<RouteAjoutee> routes;
  std::vector<std::string> acces_emis;
  std::set<std::string> acces_valides;
  std::set<std::string> refresh_valides;
  std::set<std::string> revoques;
  std::vector<Code> codes;
  int compteur = 0;

  // The caller holds m. The counter is shared with the device codes: if the first device request
  // makes "appareil-1", its exchange gives "acces-2" and "rafraichi-2". Without avec_refresh,
  // refresh_garde is handed back and stays valid.
  JetonsFactices emettre(bool avec_refresh, const std::string& refresh_garde) {
    ++compteur;
    JetonsFactices j{"acces-" + std::to_string(compteur), avec_refresh ? "rafraichi-" + std::to_string(compteur) : refresh_garde};
    acces_emis.push_back(j.acces);
    acces_valides.insert(j.acces);
    refresh_valides.insert(j.rafraichissement);
    return j;
  }
};

// One catch-all handler per method: paths are sorted out in servir, not by httplib, so that
// logging and scripted answers come before any route.
HoteFactice::HoteFactice() : serveur_(std::make_unique<httplib::Server>()), etat_(std::make_unique<Etat>()) {
  auto h = [this](const httplib::Request& req, httplib::Response& res) { servir(req, res); };
  serveur_->Get(".*", h);
  serveur_->Post(".*", h);
  serveur_->Put(".*", h);
  serveur_->Patch(".*", h);
  serveur_->Delete(".*", h);
  // Bound before the thread starts, so the port is known, and a failure is thrown, before the
  // constructor returns.
  port_ = serveur_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("hôte factice : pas de port");
  fil_ = std::thread([this] { serveur_->listen_after_bind(); });
  // stop() before the loop runs would leave the loop running for good.
  while (!serveur_->is_running()) std::this_thread::sleep_for(1ms);
}

HoteFactice::~HoteFactice() { arreter(); }

// May be called more than once: a second call finds the server stopped and the thread already
// joined, so the destructor can follow an explicit stop.
void HoteFactice::arreter() {
  {
    // Scripted pauses end at once: the server's threads are joined below.
    std::lock_guard l(etat_->m);
    // Set under the lock: otherwise a waiter that has just tested its condition but is not yet
    // asleep could miss the notification.
    etat_->arret = true;
  }
  etat_->arrivee.notify_all();
  if (serveur_->is_running()) serveur_->stop();
  if (fil_.joinable()) fil_.join();
}

// base() and url() read only the port, fixed at construction, so they can be called with the mutex
// held, as api() and the built-in routes do.
std::string HoteFactice::base() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string HoteFactice::url(std::string_view chemin) const { return base() + std::string(chemin); }
std::string HoteFactice::api() const {
  std::lock_guard l(etat_->m);
  return etat_->reglages.api.value_or(url("/api/v1"));
}

// changer runs with the mutex held. It must not call a method of the host that locks, such as
// api(): std::mutex is not recursive.
void HoteFactice::regler(const std::function<void(ReglagesHote&)>& changer) {
  std::lock_guard l(etat_->m);
  changer(etat_->reglages);
}

JetonsFactices HoteFactice::emettre_jetons() {
  std::lock_guard l(etat_->m);
  return etat_->emettre(true, "");
}

// Takes the mutex itself, so a caller must not hold it. The scheme is matched with its exact case,
// and 7 is the length of "Bearer ".
bool HoteFactice::autorise(const RequeteVue& r) const {
  auto valeur = r.en_tete("Authorization");
  if (!valeur || valeur->rfind("Bearer ", 0) != 0) return false;
  std::lock_guard l(etat_->m);
  return etat_->acces_valides.count(valeur->substr(7)) > 0;
}

std::vector<std::string> HoteFactice::jetons_emis() const {
  std::lock_guard l(etat_->m);
  return etat_->acces_emis;
}

std::set<std::string> HoteFactice::jetons_revoques() const {
  std::lock_guard l(etat_->m);
  return etat_->revoques;
}

namespace {

// An empty user_code reaches all codes still pending. A given one is changed whatever its state,
// even after it was used; an unknown one changes nothing. The caller holds the mutex.
void changer_etat(std::vector<Code>& codes, const std::string& user_code, EtatCode etat) {
  for (auto& c : codes)
    if ((user_code.empty() && c.etat == EtatCode::EnAttente) || c.user_code == user_code) c.etat = etat;
}

}  // namespace

void HoteFactice::approuver(const std::string& user_code) {
  std::lock_guard l(etat_->m);
  changer_etat(etat_->codes, user_code, EtatCode::Approuve);
}
void HoteFactice::refuser(const std::string& user_code) {
  std::lock_guard l(etat_->m);
  changer_etat(etat_->codes, user_code, EtatCode::Refuse);
}
void HoteFactice::expirer(const std::string& user_code) {
  std::lock_guard l(etat_->m);
  changer_etat(etat_->codes, user_code, EtatCode::Expire);
}
std::optional<EtatCode> HoteFactice::etat_code(const std::string& user_code) const {
  std::lock_guard l(etat_->m);
  for (const auto& c : etat_->codes)
    if (c.user_code == user_code) return c.etat;
  return std::nullopt;
}

// Adds to the end of the queue, so two calls for the same path play one after the other. The path
// is the decoded one, without its query.
void HoteFactice::programmer(const std::string& methode, const std::string& chemin, std::vector<ReponseFactice> reponses) {
  std::lock_guard l(etat_->m);
  auto& file = etat_->programmees[{methode, chemin}];
  for (auto& r : reponses) file.push_back(std::move(r));
}

// nullopt removes the fixed answer, and the path goes back to the added and built-in routes.
void HoteFactice::fixer(const std::string& methode, const std::string& chemin, std::optional<ReponseFactice> reponse) {
  std::lock_guard l(etat_->m);
  if (reponse)
    etat_->fixees[{methode, chemin}] = std::move(*reponse);
  else
    etat_->fixees.erase({methode, chemin});
}

// The list is searched from its end: a route added later takes precedence over an earlier one
// matching the same path. An invalid pattern throws here, not when a request comes.
void HoteFactice::route(const std::string& methode, const std::string& motif, GestionnaireFactice gestionnaire) {
  std::lock_guard l(etat_->m);
  etat_->routes.push_back({methode, std::regex(motif), std::move(gestionnaire)});
}

std::vector<RequeteVue> HoteFactice::journal() const {
  std::lock_guard l(etat_->m);
  return etat_->journal;
}

// journal() returns a copy, so its entries can be moved out without touching the real log, and no
// lock is needed here.
std::vector<RequeteVue> HoteFactice::requetes(std::string_view methode, std::string_view chemin) const {
  std::vector<RequeteVue> choisies;
  for (auto& r : journal())
    if (r.methode == methode && r.chemin == chemin) choisies.push_back(std::move(r));
  return choisies;
}

// Requests logged before the call count too, so one that came early is not missed. condition runs
// under the mutex and must not call back into the host. False means the delay ran out.
bool HoteFactice::attendre_requete(const std::function<bool(const RequeteVue&)>& condition,
                                   std::chrono::milliseconds delai) const {
  std::unique_lock l(etat_->m);
  return etat_->arrivee.wait_for(l, delai, [&] {
    return std::any_of(etat_->journal.begin(), etat_->journal.end(), condition);
  });
}

std::string HoteFactice::adresse_fermee() {
  // A port the system just gave and took back: nothing listens there.
  asio::io_context ctx;
  asio::ip::tcp::acceptor a(ctx, {asio::ip::make_address("127.0.0.1"), 0});
  // Read before closing: a closed acceptor has no local endpoint to give.
  int port = a.local_endpoint().port();
  a.close();
  return "http://127.0.0.1:" + std::to_string(port);
}

void HoteFactice::servir(const httplib::Request& req, httplib::Response& res) {
  RequeteVue r;
  r.methode = req.method;
  r.chemin = req.path;
  r.cible = req.target;
  // Kept still encoded; parametre() decodes it after splitting, so an encoded "&" in a value
  // survives.
  if (auto q = req.target.find('?'); q != std::string::npos) r.requete = req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers) r.en_tetes.emplace_back(k, v);
  r.corps = req.body;
  // A prefix test, so that a type followed by "; charset=utf-8" is still read as a form.
  if (auto type = r.en_tete("Content-Type"); type && type->rfind("application/x-www-form-urlencoded", 0) == 0)
    r.champs = decoder_formulaire(r.corps);

  // The choice is made under the lock and copied out. The delay and the handler then run unlocked,
  // so other requests are served meanwhile and a handler can call the host's own methods.
  std::optional<ReponseFactice> scriptee;
  GestionnaireFactice gestionnaire;
  {
    std::lock_guard l(etat_->m);
    // Logged before it is answered: attendre_requete can return while the client still waits for
    // its response.
    etat_->journal.push_back(r);
    const std::pair<std::string, std::string> cle{r.methode, r.chemin};
    // A drained queue falls through. With one queued 500 and a fixed 200 on a path, the first
    // request gets 500 and the next ones 200.
    if (auto it = etat_->programmees.find(cle); it != etat_->programmees.end() && !it->second.empty()) {
      scriptee = std::move(it->second.front());
      it->second.pop_front();
    } else if (auto f = etat_->fixees.find(cle); f != etat_->fixees.end()) {
      scriptee = f->second;
    } else {
      for (auto it = etat_->routes.rbegin(); it != etat_->routes.rend(); ++it) {
        if (it->methode == r.methode && std::regex_match(r.chemin, it->motif)) {
          gestionnaire = it->gestionnaire;
          break;
        }
      }
    }
  }
  etat_->arrivee.notify_all();

  if (scriptee) {
    if (scriptee->delai.count() > 0) std::this_thread::sleep_for(scriptee->delai);
    res.status = scriptee->statut;
    for (const auto& [k, v] : scriptee->en_tetes) res.set_header(k, v);
    // With neither body nor type, set_content is left out and no Content-Type is set.
    if (!scriptee->corps.empty() || !scriptee->type.empty()) res.set_content(scriptee->corps, scriptee->type);
    return;
  }
  if (gestionnaire) {
    gestionnaire(r, req, res);
    return;
  }
  if (r.methode == "POST" && r.chemin == "/oauth/token") {
    std::chrono::milliseconds delai;
    {
      std::lock_guard l(etat_->m);
      // Copied out because patienter takes the same mutex.
      delai = etat_->reglages.delai_jetons;
    }
    if (delai.count() > 0 && !patienter(delai)) return;
  }
  // Each of these returns false when the route is not its own, which hands the request to the
  // next.
  if (repondre_chat(r, res)) return;
  if (repondre_distance(r, res)) return;
  if (!repondre_interne(r, res)) {
    res.status = 404;
    res.set_content(json{{"detail", "route inconnue"}}.dump(), "application/json");
  }
}

// The built-in routes: what a company host does when nothing is scripted.
bool HoteFactice::repondre_interne(const RequeteVue& r, httplib::Response& res) {
  auto repondre = [&](int statut, const json& corps) {
    res.status = statut;
    res.set_content(corps.dump(), "application/json");
  };
  auto erreur_oauth = [&](const std::string& code) { repondre(400, json{{"error", code}}); };
  // Held to the end of the method. That is why tokens are made by etat_->emettre rather than
  // emettre_jetons, and why "/api/v1/me" checks its header here instead of calling autorise: both
  // would lock again.
  std::lock_guard l(etat_->m);
  const ReglagesHote& g = etat_->reglages;

  if (r.methode == "GET" && r.chemin == "/api/v1/cli/configuration") {
    // Each address can be replaced by a setting, so a test can announce endpoints other than this
    // server's.
    json d = {{"client_id", g.client_id},
              {"device_authorization_endpoint", g.device_authorization_endpoint.value_or(url("/oauth/device"))},
              {"token_endpoint", g.token_endpoint.value_or(url("/oauth/token"))},
              {"api", g.api.value_or(url("/api/v1"))}};
    if (g.version_min_cli) d["version_min_cli"] = *g.version_min_cli;
    repondre(200, d);
    return true;
  }
  if (r.methode == "POST" && r.chemin == "/oauth/device") {
    if (r.champ("client_id") != g.client_id) {
      erreur_oauth("invalid_client");
      return true;
    }
    ++etat_->compteur;
    Code c{"appareil-" + std::to_string(etat_->compteur), nouveau_code_utilisateur(etat_->compteur)};
    etat_->codes.push_back(c);
    json d = {{"device_code", c.device_code}, {"user_code", c.user_code}, {"verification_uri", url("/activer")}};
    if (g.uri_complete) d["verification_uri_complete"] = url("/activer?user_code=" + c.user_code);
    if (g.expiration_code) d["expires_in"] = *g.expiration_code;
    if (g.intervalle) d["interval"] = *g.intervalle;
    repondre(200, d);
    return true;
  }
  if (r.methode == "POST" && r.chemin == "/oauth/token") {
    if (r.champ("client_id") != g.client_id) {
      erreur_oauth("invalid_client");
      return true;
    }
    auto jetons = [&](const JetonsFactices& j, bool avec_refresh) {
      json d = {{"access_token", j.acces}, {"token_type", "Bearer"}};
      if (avec_refresh) d["refresh_token"] = j.rafraichissement;
      if (g.expires_in) d["expires_in"] = *g.expires_in;
      repondre(200, d);
    };
    auto type = r.champ("grant_type").value_or("");
    if (type == "urn:ietf:params:oauth:grant-type:device_code") {
      auto device_code = r.champ("device_code").value_or("");
      auto it = std::find_if(etat_->codes.begin(), etat_->codes.end(),
                             [&](const Code& c) { return c.device_code == device_code; });
      if (it == etat_->codes.end()) return erreur_oauth("invalid_grant"), true;
      switch (it->etat) {
        case EtatCode::EnAttente: erreur_oauth("authorization_pending"); break;
        case EtatCode::Refuse: erreur_oauth("access_denied"); break;
        case EtatCode::Expire: erreur_oauth("expired_token"); break;
        case EtatCode::Utilise: erreur_oauth("invalid_grant"); break;
        case EtatCode::Approuve:
          // Changed before the tokens are issued: a second exchange of the same code gets
          // invalid_grant.
          it->etat = EtatCode::Utilise;
          jetons(etat_->emettre(true, ""), true);
          break;
      }
      return true;
    }
    if (type == "refresh_token") {
      auto refresh = r.champ("refresh_token").value_or("");
      if (!etat_->refresh_valides.count(refresh)) {
        repondre(400, json{{"error", "invalid_grant"}, {"error_description", "jeton de rafraîchissement inconnu"}});
        return true;
      }
      // With rotation, refreshing "rafraichi-2" when the counter is at 2 gives "acces-3" and
      // "rafraichi-3", and the old token is refused from then on. Without it, the old token stays
      // valid and the answer carries no refresh_token.
      if (g.nouveau_refresh) etat_->refresh_valides.erase(refresh);
      jetons(etat_->emettre(g.nouveau_refresh, refresh), g.nouveau_refresh);
      return true;
    }
    erreur_oauth("unsupported_grant_type");
    return true;
  }
  if (r.methode == "POST" && r.chemin == "/oauth/revoke") {
    res.status = g.statut_revocation;
    // A status outside 2xx plays a failed revocation: the token stays valid and is not recorded.
    if (g.statut_revocation >= 200 && g.statut_revocation <= 299) {
      auto jeton = r.champ("token").value_or("");
      etat_->refresh_valides.erase(jeton);
      etat_->revoques.insert(jeton);
    }
    return true;
  }
  // Lets a process other than the test approve a code, as the script of ecrire_ouvreur_approbateur
  // does. Without user_code, all pending codes are approved.
  if (r.methode == "POST" && r.chemin == "/test/approuver") {
    changer_etat(etat_->codes, r.parametre("user_code").value_or(""), EtatCode::Approuve);
    res.status = 204;
    return true;
  }
  if (r.methode == "GET" && r.chemin == "/api/v1/me") {
    auto valeur = r.en_tete("Authorization").value_or("");
    if (valeur.rfind("Bearer ", 0) != 0 || !etat_->acces_valides.count(valeur.substr(7))) {
      repondre(401, json{{"detail", "jeton invalide ou expiré"}});
      return true;
    }
    repondre(200, g.profil);
    return true;
  }
  return false;
}

// ---- Scripted chat answers ----

PasFlux evenement_flux(const json& donnees, std::optional<std::string> id) {
  // One server-sent event: the id "7" with {"a":1} gives "id: 7", then "data: {"a":1}", then the
  // blank line that ends the event. dump() without indentation writes no line break, so one data
  // line is enough.
  std::string texte;
  if (id) texte += "id: " + *id + "\n";
  texte += "data: " + donnees.dump() + "\n\n";
  // The id is also kept on the step, where a resume looks for it. It is moved only here, after its
  // last use above.
  return PasFlux{PasFlux::Genre::Octets, std::move(texte), std::move(id)};
}
// Sent as given and without an id, so a client cannot resume from this step.
PasFlux octets_flux(std::string octets) { return PasFlux{PasFlux::Genre::Octets, std::move(octets)}; }
PasFlux fin_flux() { return octets_flux("data: [DONE]\n\n"); }
PasFlux pause_flux(std::chrono::milliseconds duree) { return PasFlux{PasFlux::Genre::Pause, {}, {}, duree}; }
// Unlike a pause, which each connection passing over it waits through again, a silence is played
// once for the whole answer.
PasFlux silence_flux(std::chrono::milliseconds duree) { return PasFlux{PasFlux::Genre::Silence, {}, {}, duree}; }
// A cut leaves the chunked body unfinished, while fermeture_flux ends it properly; neither sends
// "[DONE]" by itself.
PasFlux coupure_flux() { return PasFlux{PasFlux::Genre::Coupure}; }
PasFlux fermeture_flux() { return PasFlux{PasFlux::Genre::Fermeture}; }
PasFlux attente_resultat_flux(std::string appel_id, std::chrono::milliseconds duree) {
  return PasFlux{PasFlux::Genre::AttenteResultat, std::move(appel_id), {}, duree};
}
PasFlux marque_flux(std::string nom) { return PasFlux{PasFlux::Genre::Marque, std::move(nom)}; }

void HoteFactice::programmer_chat(ReponseChat reponse) {
  auto jouee = std::make_shared<ReponseJouee>();
  // Sized before the move below, which would leave pas empty and the flags too short for the
  // steps.
  jouee->joue.assign(reponse.pas.size(), false);
  jouee->reponse = std::move(reponse);
  std::lock_guard l(etat_->m);
  etat_->chats.push_back(std::move(jouee));
}

// Marks are not used up: a name already reached returns true at once, however often it is asked
// for.
bool HoteFactice::attendre_marque(const std::string& nom, std::chrono::milliseconds delai) const {
  std::unique_lock l(etat_->m);
  return etat_->arrivee.wait_for(l, delai, [&] {
    return std::find(etat_->marques.begin(), etat_->marques.end(), nom) != etat_->marques.end();
  });
}

// True when the whole duration went by, false as soon as the host stops. The mutex must not be
// held by the caller; the wait releases it, so requests go on being served.
bool HoteFactice::patienter(std::chrono::milliseconds duree) const {
  std::unique_lock l(etat_->m);
  return !etat_->arrivee.wait_for(l, duree, [&] { return etat_->arret; });
}

namespace {

// nullopt also when nothing follows the prefix: "/api/v1/chat/resume/" has no id,
// "/api/v1/chat/resume/m1" gives "m1".
std::optional<std::string> apres_prefixe(const std::string& chemin, std::string_view prefixe) {
  if (chemin.rfind(prefixe, 0) != 0 || chemin.size() == prefixe.size()) return std::nullopt;
  return chemin.substr(prefixe.size());
}

}  // namespace

bool HoteFactice::repondre_chat(const RequeteVue& r, httplib::Response& res) {
  auto repondre = [&](int statut, const json& corps) {
    res.status = statut;
    res.set_content(corps.dump(), "application/json");
  };
  // The prefix ends with "/", so a path such as "/api/v1/chatter" is left to the other routes.
  const bool chat = r.chemin == "/api/v1/chat" || r.chemin.rfind("/api/v1/chat/", 0) == 0;
  const bool conversations = r.chemin == "/api/v1/conversations" || r.chemin.rfind("/api/v1/conversations/", 0) == 0;
  if (!chat && !conversations) return false;
  // Checked before any lock is taken here, since autorise locks the mutex.
  if (!autorise(r)) {
    repondre(401, json{{"detail", "jeton invalide ou expiré"}});
    return true;
  }

  std::shared_ptr<ReponseJouee> jouee;
  std::size_t debut = 0;
  if (r.methode == "POST" && r.chemin == "/api/v1/chat") {
    std::lock_guard l(etat_->m);
    if (etat_->chats.empty()) {
      repondre(500, json{{"detail", "aucune réponse programmée"}});
      return true;
    }
    jouee = etat_->chats.front();
    etat_->chats.pop_front();
    // cle_reprise takes precedence over message_id. An answer with neither cannot be resumed: the
    // resume route will not find it.
    if (auto cle = jouee->reponse.cle_reprise ? jouee->reponse.cle_reprise : jouee->reponse.message_id)
      etat_->par_message[*cle] = jouee;
  } else if (auto id = apres_prefixe(r.chemin, "/api/v1/chat/resume/"); id && r.methode == "GET") {
    std::lock_guard l(etat_->m);
    auto it = etat_->par_message.find(*id);
    if (it == etat_->par_message.end()) {
      repondre(404, json{{"detail", "réponse inconnue"}});
      return true;
    }
    jouee = it->second;
    // Restarts just after the step with that id: for steps with ids 1 and 2 then the end, "1"
    // gives debut = 1 and sends from the second event. An unknown id replays from the start.
    if (auto dernier = r.en_tete("Last-Event-ID")) {
      const auto& pas = jouee->reponse.pas;
      for (std::size_t i = 0; i < pas.size(); ++i)
        if (pas[i].id == *dernier) debut = i + 1;
    }
  } else if (auto arret = apres_prefixe(r.chemin, "/api/v1/chat/stop/");
             r.methode == "POST" && ((arret && arret->find('/') == std::string::npos) ||
                                     r.chemin.find("/outils-clients/") != std::string::npos)) {
    // One answer id is one path segment: "/chat/stop/../../me" is no stop route.
    int statut = 200;
    // The posted result is already in the journal, which is where an AttenteResultat step looks
    // for it; only the status has to be chosen here.
    if (r.chemin.find("/outils-clients/") != std::string::npos) {
      std::lock_guard l(etat_->m);
      statut = etat_->reglages.statut_resultat_outil;
    }
    repondre(statut, json::object());
    return true;
  } else if (r.methode == "GET" && r.chemin == "/api/v1/conversations") {
    std::lock_guard l(etat_->m);
    repondre(200, etat_->reglages.liste_conversations);
    return true;
  } else if (auto id = apres_prefixe(r.chemin, "/api/v1/conversations/"); id && r.methode == "GET") {
    std::lock_guard l(etat_->m);
    auto it = etat_->reglages.conversations.find(*id);
    if (it == etat_->reglages.conversations.end())
      repondre(404, json{{"detail", "conversation introuvable"}});
    else
      repondre(200, it->second);
    return true;
  } else {
    return false;
  }

  const ReponseChat& reponse = jouee->reponse;
  // A stop during the wait counts as handled, so that no other route tries to answer.
  if (reponse.delai_en_tetes.count() > 0 && !patienter(reponse.delai_en_tetes)) return true;
  res.status = 200;
  if (reponse.conversation_id) res.set_header("x-nuvexo-conversation-id", *reponse.conversation_id);
  if (reponse.message_id) res.set_header("x-nuvexo-message-id", *reponse.message_id);
  res.set_header("Cache-Control", "no-cache");
  // Runs after this method has returned, hence the shared_ptr captured by value. One call plays
  // all the remaining steps, and finishes with done() or with false.
  res.set_chunked_content_provider("text/event-stream", [this, jouee, debut](std::size_t, httplib::DataSink& sink) {
    const auto& pas = jouee->reponse.pas;
    using G = PasFlux::Genre;
    auto une_fois = [](const PasFlux& p) { return p.genre == G::Silence || p.genre == G::Coupure || p.genre == G::Fermeture; };
    // Steps played once over all connections of the answer. The one right
    // after an event is claimed before the event is sent: a client that
    // reads it and comes back at once must not find it still free (and
    // play a silence again) because this connection has not reached it.
    std::vector<bool> a_moi(pas.size(), false);
    // The caller holds the mutex. joue tells the other connections that a step is taken; a_moi
    // remembers that this one took it and must still play it.
    auto reclamer = [&](std::size_t j) {
      if (!jouee->joue[j]) jouee->joue[j] = a_moi[j] = true;
    };
    for (std::size_t i = debut; i < pas.size(); ++i) {
      const PasFlux& p = pas[i];
      if (une_fois(p)) {
        std::lock_guard l(etat_->m);
        reclamer(i);
        // Played elsewhere. With an event of id 1, a silence and an event of id 2, a client that
        // leaves during the silence and resumes after 1 gets event 2 at once.
        if (!a_moi[i]) continue;
      }
      switch (p.genre) {
        case G::Octets:
          if (i + 1 < pas.size() && une_fois(pas[i + 1])) {
            std::lock_guard l(etat_->m);
            reclamer(i + 1);
          }
          // False means the client is gone, and the remaining steps are dropped.
          if (!sink.write(p.texte.data(), p.texte.size())) return false;
          break;
        case G::Pause:
        case G::Silence:
          if (!patienter(p.duree)) return false;
          break;
        case G::Coupure:
          return false;  // cpp-httplib then closes the connection without the last chunk
        case G::Fermeture:
          // Sends the last chunk, so the body ends correctly; the steps after this one are not
          // played.
          sink.done();
          return true;
        case G::AttenteResultat: {
          const std::string fin = "/outils-clients/" + p.texte;
          std::unique_lock l(etat_->m);
          // A result posted earlier ends the wait at once, since the whole journal is searched.
          // Running out of time is no error: the stream goes on with the next step.
          etat_->arrivee.wait_for(l, p.duree, [&] {
            return etat_->arret || std::any_of(etat_->journal.begin(), etat_->journal.end(), [&](const RequeteVue& v) {
                     return v.methode == "POST" && v.chemin.ends_with(fin);
                   });
          });
          break;
        }
        case G::Marque: {
          {
            std::lock_guard l(etat_->m);
            etat_->marques.push_back(p.texte);
          }
          etat_->arrivee.notify_all();
          break;
        }
      }
    }
    sink.done();
    return true;
  });
  return true;
}

// Both the journal's path and the host's address are written into the script, so it serves this
// host alone. The path sits between single quotes and must not contain one. An address without
// user_code leaves the code empty, which approves all pending codes.
std::filesystem::path ecrire_ouvreur_approbateur(const std::filesystem::path& dossier, const HoteFactice& hote) {
  std::filesystem::create_directories(dossier);
  const auto script = dossier / "xdg-open";
  const auto journal = dossier / "ouvertures.txt";
  // "--data ''" sends a Content-Length: without one cpp-httplib waits for a
  // body, then answers 400.
  {
    std::ofstream f(script, std::ios::binary | std::ios::trunc);
    f << "#!/bin/sh\n"
         "# Stand-in for the browser: notes the address and approves its code.\n"
         "printf '%s\\n' \"$1\" >> '"
      << journal.string()
      << "'\n"
         "code=$(printf '%s\\n' \"$1\" | sed -n 's/.*[?&]user_code=\\([^&]*\\).*/\\1/p')\n"
         "curl -s -o /dev/null --data '' '"
      << hote.url("/test/approuver")
      << "?user_code='\"$code\"\n"
         "exit 0\n";
  }
  // Done once the block above has closed the file: the text is flushed, and the system can refuse
  // to run a file still open for writing.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

// ---- Remote-control sessions ----

void HoteFactice::pousser_commandes_distance(const std::string& session_id, std::vector<json> commandes) {
  {
    std::lock_guard l(etat_->m);
    // An unknown session is ignored and its commands are dropped.
    if (auto* s = etat_->session(session_id))
      for (auto& c : commandes) s->commandes.push_back(std::move(c));
  }
  // Wakes a GET of "/commandes" that is waiting for something to deliver.
  etat_->arrivee.notify_all();
}

void HoteFactice::oublier_session_distance(const std::string& session_id) {
  {
    std::lock_guard l(etat_->m);
    // Marked rather than erased: a waiting poll wakes and answers 404, and evenements_distance
    // still finds the events.
    if (auto* s = etat_->session(session_id)) s->vivante = false;
  }
  etat_->arrivee.notify_all();
}

std::vector<std::string> HoteFactice::sessions_distance() const {
  std::lock_guard l(etat_->m);
  std::vector<std::string> ids;
  for (const auto& [id, s] : etat_->sessions)
    if (s.vivante) ids.push_back(id);
  return ids;
}

std::vector<json> HoteFactice::evenements_distance(const std::string& session_id) const {
  std::lock_guard l(etat_->m);
  if (auto* s = etat_->session(session_id)) return s->evenements;
  return {};
}

bool HoteFactice::repondre_distance(const RequeteVue& r, httplib::Response& res) {
  auto repondre = [&](int statut, const json& corps) {
    res.status = statut;
    res.set_content(corps.dump(), "application/json");
  };
  constexpr std::string_view kRacine = "/api/v1/code/sessions";
  // The raw path: an id holding an encoded "/" stays one segment.
  std::string_view chemin(r.cible);
  chemin = chemin.substr(0, chemin.find('?'));
  if (!chemin.starts_with(kRacine)) return false;
  chemin.remove_prefix(kRacine.size());
  if (!autorise(r)) {
    repondre(401, json{{"detail", "jeton invalide ou expiré"}});
    return true;
  }

  if (chemin.empty() && r.methode == "POST") {
    std::lock_guard l(etat_->m);
    const ReglagesHote& g = etat_->reglages;
    // When the feature is off, creation answers like a host that lacks the route.
    if (!g.controle_distance) {
      repondre(404, json{{"detail", "Not Found"}});
      return true;
    }
    // Parsing without exceptions yields a discarded value for bad JSON, which is not an object and
    // so gets the 400 below.
    json corps = json::parse(r.corps, nullptr, false);
    if (!corps.is_object()) {
      repondre(400, json{{"detail", "corps invalide"}});
      return true;
    }
    if (g.refuser_systeme && corps.contains("systeme")) {
      repondre(422, json{{"detail", "champ inconnu : systeme"}});
      return true;
    }
    // The argument of value_or is evaluated in any case, so the counter advances even when an id
    // was imposed: after an imposed first id, the next session is "s-2".
    std::string id = g.prochain_session_id.value_or("s-" + std::to_string(++etat_->compteur_sessions));
    // An imposed id serves once. It is reset through etat_ because g is a const reference.
    etat_->reglages.prochain_session_id.reset();
    etat_->sessions.emplace_back(id, SessionFactice{});
    // Replaces the body only: the session has been created all the same.
    if (g.reponse_creation)
      repondre(200, *g.reponse_creation);
    else
      repondre(200, json{{"session_id", id}, {"url", url("/code/" + id)}});
    return true;
  }

  // "/{id}" or "/{id}/{route}".
  if (!chemin.starts_with("/")) return false;
  chemin.remove_prefix(1);
  const auto barre = chemin.find('/');
  // Decoded after the split: "/a%2Fb/commandes" gives the id "a/b" and the route "/commandes".
  const std::string id = decoder_pourcent(chemin.substr(0, barre), false);
  const std::string route = barre == std::string_view::npos ? "" : std::string(chemin.substr(barre));
  const bool connue = route.empty() || route == "/evenements" || route == "/commandes";
  if (!connue) return false;

  // A unique_lock because "/commandes" waits on it and the other routes release it before
  // notifying or answering.
  std::unique_lock l(etat_->m);
  // Looks the session up anew at each call, since the vector may have moved while the lock was
  // released. Returns null for an ended session as for an unknown one.
  auto vivante = [&] {
    auto* s = etat_->session(id);
    return s && s->vivante ? s : nullptr;
  };
  if (!vivante()) {
    l.unlock();
    repondre(404, json{{"detail", "session inconnue"}});
    return true;
  }
  if (route.empty() && r.methode == "DELETE") {
    vivante()->vivante = false;
    l.unlock();
    etat_->arrivee.notify_all();
    repondre(200, json::object());
    return true;
  }
  if (route == "/evenements" && r.methode == "POST") {
    // A body that is not JSON is stored as a discarded value rather than refused.
    vivante()->evenements.push_back(json::parse(r.corps, nullptr, false));
    l.unlock();
    repondre(200, json::object());
    return true;
  }
  if (route == "/commandes" && r.methode == "GET") {
    // Stays 0 when the parameter is absent or not a number, and the poll then answers at once.
    int attente = 0;
    try {
      attente = std::stoi(r.parametre("attente").value_or("0"));
    } catch (...) {
    }
    // A long poll: it ends on a command, the end of the session, the shutdown or the delay. When
    // the delay runs out with nothing queued, the answer is a 200 with an empty list.
    etat_->arrivee.wait_for(l, std::chrono::seconds(attente), [&] {
      auto* s = vivante();
      return etat_->arret || !s || !s->commandes.empty();
    });
    auto* s = vivante();
    if (!s) {
      l.unlock();
      repondre(404, json{{"detail", "session inconnue"}});
      return true;
    }
    // Emptied under the lock, so that two polls at once cannot both receive the same command.
    json commandes = json::array();
    while (!s->commandes.empty()) {
      commandes.push_back(std::move(s->commandes.front()));
      s->commandes.pop_front();
    }
    l.unlock();
    repondre(200, json{{"commandes", std::move(commandes)}});
    return true;
  }
  return false;
}

// Compresses that many zero bytes, once per size. The reference stays valid because a std::map
// does not move its elements. The lock is held during compression, so another caller waits instead
// of getting a half-built string.
const std::string& bombe_gzip(std::uint64_t octets) {
  static std::mutex m;
  static std::map<std::uint64_t, std::string> faites;
  std::lock_guard l(m);
  auto [it, nouvelle] = faites.try_emplace(octets);
  if (!nouvelle) return it->second;
  z_stream z{};
  // 15 + 16: a gzip wrapper rather than zlib's own.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  const std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> sortie(1 << 16);
  std::string& bombe = it->second;
  // Feeds blocks of 1 MiB: 2.5 MiB goes in as 1, 1 and 0.5, the last with Z_FINISH. For 0, a
  // single empty block is finished, which still gives a complete gzip stream.
  for (std::uint64_t reste = octets;;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(reste, zeros.size()));
    reste -= n;
    // zlib declares its input pointer non-const by default, but deflate only reads from it.
    z.next_in = const_cast<unsigned char*>(zeros.data());
    z.avail_in = static_cast<uInt>(n);
    const int vidage = reste == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // A full output buffer may leave data behind in zlib, so it is called again; the last block
    // also goes on until Z_STREAM_END, without which the trailer could be missing.
    do {
      z.next_out = sortie.data();
      z.avail_out = static_cast<uInt>(sortie.size());
      rc = deflate(&z, vidage);
      bombe.append(reinterpret_cast<const char*>(sortie.data()), sortie.size() - z.avail_out);
    } while (z.avail_out == 0 || (vidage == Z_FINISH && rc != Z_STREAM_END));
    if (reste == 0) break;
  }
  deflateEnd(&z);
  return bombe;
}

// corps must already be gzip data, such as that of bombe_gzip: nothing is compressed here.
void repondre_gzip(httplib::Response& res, int statut, const std::string& corps) {
  res.status = statut;
  res.set_header("Content-Encoding", "gzip");
  // A type the server does not compress again: the bytes go out as given.
  res.set_content(corps, "application/octet-stream");
}

void repondre_sans_fin(httplib::Response& res, int statut, std::string motif, const std::string& type) {
  res.status = statut;
  // done() is never called, so the server asks for block after block for as long as the client
  // reads.
  res.set_chunked_content_provider(type, [motif = std::move(motif)](std::size_t, httplib::DataSink& sink) {
    // Holds whole copies of motif, so it may go past 64 KiB: 3 bytes give 21846 copies, or 65538
    // bytes. motif must not be empty, or the block would never fill.
    std::string bloc;
    while (bloc.size() < 64 * 1024) bloc += motif;
    // False once the client is gone: the connection is then closed.
    return sink.write(bloc.data(), bloc.size());
  });
}
