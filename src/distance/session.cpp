/*
 * Carries a remote-control session from the creation request to its closing on the host. The
 * creation answer yields an id and a link, which go into a shared record that the later calls work
 * from. Events are posted while the record's `actif` flag is true, and a 404 clears it. A
 * permission question is registered under a fresh id, then leaves the map by a decision or by
 * withdrawal; `verrou_demandes` guards that map, and the one-shot answers are completed or closed
 * after the lock is released.
 */
#include "distance/session.hpp"

#include <cstdlib>

#include "base/texte.hpp"
#include "platform/platform.hpp"

using nlohmann::json;

namespace {

/// An environment variable that is set and valid UTF-8.
std::optional<std::string> variable_lisible(const char* nom) {
  const char* v = std::getenv(nom);
  if (!v || !est_utf8_valide(v)) return std::nullopt;
  // Copied at once, because the pointer from `getenv` may stop being valid when the environment
  // changes.
  return std::string(v);
}

}  // namespace

// ---- Opening and closing ----

json corps_creation_session(const std::string& conversation_id, const std::filesystem::path& dossier,
                            ModePermission mode) {
  auto machine = variable_lisible("HOSTNAME");
  if (!machine) machine = variable_lisible("COMPUTERNAME");
  return {{"conversation_id", conversation_id},
          {"dossier", utf8_valide(dossier.string())},
          {"machine", machine.value_or("poste")},
          {"mode", nom_mode(mode)},
          {"systeme", plateforme::nom_systeme()}};
}

std::optional<std::pair<std::string, std::string>> lire_creation_session(const json& reponse, std::string_view hote) {
  if (!reponse.is_object()) return std::nullopt;
  auto id = reponse.find("session_id");
  if (id == reponse.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
  std::string session_id = id->get<std::string>();
  auto url = reponse.find("url");
  // A "url" that is present but not a string counts as missing. In the fallback the id is encoded,
  // since it has to stay a single path segment.
  std::string lien = url != reponse.end() && url->is_string()
                         ? url->get<std::string>()
                         : std::string(hote) + "/code/" + encoder_segment(session_id);
  return std::pair{std::move(session_id), std::move(lien)};
}

std::shared_ptr<SessionDistance> nouvelle_session_distance(ClientApi api, std::string session_id, std::string url) {
  auto s = std::make_shared<SessionDistance>();
  s->client_api = cloner_client_api(api);
  s->session_id = std::move(session_id);
  s->url = std::move(url);
  return s;
}

asio::awaitable<void> supprimer_session_hote(const SessionDistance& session) {
  const ClientApi& api = session.client_api;
  const std::string& id = session.session_id;
  // The builder takes the token as a parameter so that the request can be built again with a
  // refreshed one. Its captured references hold because this coroutine's frame lives until the
  // awaited call ends.
  ConstructeurRequete construire = [&api, &id](const std::string& jeton) {
    return requete_fermer_session(api, id, jeton);
  };
  co_await appel_authentifie(api, std::move(construire), Controle::Session);
}

// ---- Events ----

asio::awaitable<void> envoyer_evenement_session(SessionDistance& session, json evenement) {
  if (!session.actif.load()) co_return;
  // Built once, outside the builder, so a resend after a refresh carries the same body.
  const CorpsJson corps(evenement);
  const ClientApi& api = session.client_api;
  const std::string& id = session.session_id;
  ConstructeurRequete construire = [&api, &id, &corps](const std::string& jeton) {
    return requete_evenements_session(api, id, jeton, corps);
  };
  auto reponse = co_await appel_authentifie(api, std::move(construire), Controle::Session);
  // The host no longer knows the session: nothing more goes to it.
  if (!reponse && porte_absente(reponse.erreur())) session.actif.store(false);
}

// ---- Permission requests ----

std::string prochain_id_demande(SessionDistance& session) {
  // `fetch_add` returns the value before the addition: the first call gets 0 and numbers its
  // request 1, as in "d4242-1" for process 4242. Being atomic, it gives concurrent callers
  // different numbers.
  const std::uint64_t n = session.compteur_demandes.fetch_add(1) + 1;
  return "d" + std::to_string(plateforme::identifiant_processus()) + "-" + std::to_string(n);
}

std::shared_ptr<rt::UnCoup<bool>> inscrire_demande(SessionDistance& session, const std::string& id,
                                                   rt::Executeur ex) {
  auto reponse = std::make_shared<rt::UnCoup<bool>>(std::move(ex));
  std::shared_ptr<rt::UnCoup<bool>> remplacee;
  {
    std::lock_guard l(session.verrou_demandes);
    // For a new id, `operator[]` inserts a null pointer, so `remplacee` stays null and there is
    // nothing to close.
    auto& entree = session.demandes[id];
    remplacee = std::exchange(entree, reponse);
  }
  if (remplacee) remplacee->fermer();
  return reponse;
}

void retirer_demande(SessionDistance& session, const std::string& id,
                     const std::shared_ptr<rt::UnCoup<bool>>& reponse) {
  std::lock_guard l(session.verrou_demandes);
  auto it = session.demandes.find(id);
  // Comparing the pointers matters when an id is reused: if B has replaced A, A's late withdrawal
  // finds B here and leaves it waiting.
  if (it != session.demandes.end() && it->second == reponse) session.demandes.erase(it);
}

bool repondre_demande(SessionDistance& session, const std::string& id, bool accepter) {
  std::shared_ptr<rt::UnCoup<bool>> reponse;
  {
    std::lock_guard l(session.verrou_demandes);
    auto it = session.demandes.find(id);
    if (it == session.demandes.end()) return false;
    // Moved out and erased under one lock, so a second decision on the same id finds no entry and
    // gets false.
    reponse = std::move(it->second);
    session.demandes.erase(it);
  }
  // A question that already gave up is no error.
  reponse->envoyer(accepter);
  return true;
}
