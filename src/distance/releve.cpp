#include "distance/releve.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "base/jsonlocal.hpp"
#include "base/texte.hpp"
#include "hote/api.hpp"
#include "hote/auth.hpp"

using nlohmann::json;

namespace {

constexpr std::uint32_t kAttenteSecondes = 25;  // the host holds a poll this long while idle
// The longest command id taken as the cursor. The cursor goes into every
// poll's address: a longer one (megabytes from a broken host) would make
// every later poll fail before it leaves, and remote control would die
// without a word.
constexpr std::size_t kIdMax = 1024;

/// A token from `jeton_valide`, which runs as a task of its own: when the
/// poller is stopped meanwhile, the refresh still completes and stores what
/// the host answered. Stopping it halfway could lose a refresh token the
/// host has already replaced, and with it the sign-in.
asio::awaitable<Resultat<std::string>> jeton_sans_abandon(const ClientApi& api, std::optional<std::string> refuse) {
  auto ex = co_await asio::this_coro::executor;
  auto issue = std::make_shared<rt::UnCoup<Resultat<std::string>>>(ex);
  auto rafraichir = [api, refuse, issue]() -> asio::awaitable<void> {
    issue->envoyer(co_await jeton_valide(api, refuse));
  };
  asio::co_spawn(ex, std::move(rafraichir), asio::detached);
  auto jeton = co_await issue->recevoir();
  if (!jeton) throw asio::system_error(asio::error::operation_aborted);
  co_return std::move(*jeton);
}

/// Whether the task was told to stop (a dropped wait may still hand back a value).
asio::awaitable<bool> arrete() {
  auto etat = co_await asio::this_coro::cancellation_state;
  co_return etat.cancelled() != asio::cancellation_type::none;
}

/// One poll: the authenticated call pattern with its token waits kept whole.
asio::awaitable<Resultat<json>> interroger(const SessionDistance& s, const std::string& curseur) {
  const ClientApi& api = s.client_api;
  std::string utilise;  // the token of the last request
  auto envoyer = [&](std::optional<std::string> refuse) -> asio::awaitable<Resultat<FluxHttp>> {
    auto jeton = co_await jeton_sans_abandon(api, std::move(refuse));
    if (!jeton) co_return std::move(jeton).erreur();
    utilise = *jeton;
    auto reponse =
        co_await ouvrir_flux(api.http, requete_commandes_session(api, s.session_id, curseur, kAttenteSecondes, *jeton));
    if (!reponse) co_return erreur_injoignable(reponse.erreur());
    co_return std::move(*reponse);
  };
  auto reponse = co_await envoyer(std::nullopt);
  if (reponse && reponse->statut == 401) {
    reponse->lien.reset();  // the refused answer's transfer ends before the refresh
    reponse = co_await envoyer(utilise);
  }
  if (!reponse) co_return std::move(reponse).erreur();
  auto verifiee = co_await verifier_reponse_session(std::move(*reponse));
  if (!verifiee) co_return std::move(verifiee).erreur();
  auto corps = co_await lire_reste(*verifiee, kTailleJsonMax);
  if (!corps) co_return std::move(corps).erreur();
  auto valeur = lire_json(*corps);
  if (!valeur) co_return echec_decodage(std::move(valeur).erreur());
  co_return std::move(*valeur);
}

const std::string* texte_cle(const json& objet, const char* cle) {
  auto it = objet.find(cle);
  if (it == objet.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

bool traiter_commandes(SessionDistance& session, CanalCommandes& envoi, const json& corps, std::string& curseur) {
  if (!corps.is_object()) return true;
  auto liste = corps.find("commandes");
  if (liste == corps.end() || !liste->is_array()) return true;
  for (const json& c : *liste) {
    if (!c.is_object()) continue;
    // The cursor moves before the type is read: a command of another kind
    // is passed over for good. A command whose id cannot be the cursor is
    // ignored whole: handled without moving the cursor, it would come back
    // with the next poll.
    if (const auto* id = texte_cle(c, "id")) {
      if (id->size() > kIdMax) continue;
      curseur = *id;
    }
    const auto* type = texte_cle(c, "type");
    if (!type) continue;
    std::optional<CommandeDistance> commande;
    if (*type == "message") {
      const auto* texte = texte_cle(c, "texte");
      if (!texte || rogner(*texte).empty()) continue;
      commande = CommandeTexte{*texte};
    } else if (*type == "mode") {
      const auto* nom = texte_cle(c, "mode");
      auto mode = nom ? mode_depuis_texte(*nom) : std::nullopt;
      if (!mode) continue;
      commande = CommandeMode{*mode};
    } else if (*type == "decision") {
      const auto* demande = texte_cle(c, "demande_id");
      if (!demande) continue;
      auto accepter = c.find("accepter");
      // Only the JSON value true accepts; the decision answers the one
      // question it names, on this session only.
      repondre_demande(session, *demande, accepter != c.end() && accepter->is_boolean() && accepter->get<bool>());
      continue;
    } else if (*type == "interrompre") {
      commande = CommandeInterrompre{};
    } else {
      continue;
    }
    if (!envoi.envoyer(std::move(*commande))) return false;
  }
  return true;
}

asio::awaitable<void> relever_commandes_distance(std::shared_ptr<SessionDistance> session,
                                                 std::shared_ptr<CanalCommandes> envoi) {
  // However the task ends (stopped included), the loop sees the channel
  // closed once it has taken what was sent.
  struct Fermeture {
    CanalCommandes& canal;
    ~Fermeture() { canal.fermer(); }
  } fermeture{*envoi};

  std::string curseur = "0";
  while (session->actif.load()) {
    auto corps = co_await interroger(*session, curseur);
    if (co_await arrete()) co_return;
    if (!corps) {
      if (porte_absente(corps.erreur())) {
        session->actif.store(false);
        envoi->envoyer(CommandeFermee{});
        co_return;
      }
      asio::steady_timer pause(co_await asio::this_coro::executor, session->delai_reprise);
      co_await pause.async_wait(asio::use_awaitable);
      continue;
    }
    if (!traiter_commandes(*session, *envoi, *corps, curseur)) co_return;
  }
}

void lancer_releve(rt::Executeur ex, const std::shared_ptr<SessionDistance>& session,
                   std::shared_ptr<CanalCommandes> envoi) {
  // The task runs on a strand of its own so that the stop, posted there,
  // never races with a step of the task on another worker thread.
  auto brin = asio::make_strand(std::move(ex));
  auto signal = std::make_shared<asio::cancellation_signal>();
  // The task's frame keeps the signal alive as long as its slot may be used.
  auto tache = [session, envoi = std::move(envoi), signal]() -> asio::awaitable<void> {
    co_await relever_commandes_distance(session, envoi);
  };
  auto slot = signal->slot();
  {
    std::lock_guard l(session->verrou_tache);
    session->tache_releve = PoigneeTache{[brin, signal] {
      asio::post(brin, [signal] { signal->emit(asio::cancellation_type::terminal); });
    }};
  }
  asio::co_spawn(brin, std::move(tache), asio::bind_cancellation_slot(slot, asio::detached));
}

void arreter_releve(SessionDistance& session) {
  std::optional<PoigneeTache> tache;
  {
    std::lock_guard l(session.verrou_tache);
    tache = std::exchange(session.tache_releve, std::nullopt);
  }
  if (tache) tache->arreter();
}
