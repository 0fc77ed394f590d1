#include "local/lecteur_lignes.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

/// One caller waiting for a line. `livree` is written by the reader's
/// thread under the reader's lock; the wake-up is posted to the caller's
/// executor so the caller's channel is only ever touched on its runtime.
struct Attente {
  std::optional<std::optional<std::string>> livree;
  std::shared_ptr<rt::UnCoup<bool>> reveil;
  rt::Executeur ex;
};

void reveiller(const std::shared_ptr<Attente>& a) {
  auto suivi = asio::prefer(a->ex, asio::execution::outstanding_work.tracked);
  asio::post(suivi, [reveil = a->reveil] { reveil->envoyer(true); });
}

}  // namespace

struct LecteurLignes {
  SourceLignes source;
  std::mutex verrou;
  std::condition_variable demande;
  std::deque<std::string> pretes;  // read for a caller that gave up
  std::deque<std::shared_ptr<Attente>> attentes;
  /// Lines the thread still owes, the one being read included. A waiter
  /// that gives up leaves its line owed: the next waiter takes it over
  /// instead of asking for one more.
  std::size_t dues = 0;
  bool fin = false;
  bool fil_lance = false;
};

std::optional<std::string> lire_ligne_flux(std::istream& flux) {
  std::string ligne;
  if (!std::getline(flux, ligne)) return std::nullopt;
  while (!ligne.empty() && (ligne.back() == '\r' || ligne.back() == '\n')) ligne.pop_back();
  return ligne;
}

std::shared_ptr<LecteurLignes> nouveau_lecteur_lignes(SourceLignes source) {
  auto l = std::make_shared<LecteurLignes>();
  l->source = std::move(source);
  return l;
}

std::shared_ptr<LecteurLignes> lecteur_entree_standard() {
  static const auto lecteur = nouveau_lecteur_lignes([] { return lire_ligne_flux(std::cin); });
  return lecteur;
}

namespace {

// The thread blocks in the source, never under the lock. It is detached:
// the process ends without waiting for a read that may never complete.
void lire_en_boucle(std::shared_ptr<LecteurLignes> l) {
  for (;;) {
    {
      std::unique_lock verrou(l->verrou);
      l->demande.wait(verrou, [&] { return l->dues > 0; });
    }
    std::optional<std::string> ligne;
    try {
      ligne = l->source();
    } catch (...) {
      ligne.reset();  // a failed read is the end of input
    }
    std::lock_guard verrou(l->verrou);
    --l->dues;
    if (!ligne) {
      l->fin = true;
      for (auto& a : l->attentes) {
        a->livree.emplace(std::nullopt);
        reveiller(a);
      }
      l->attentes.clear();
      return;
    }
    if (l->attentes.empty()) {
      l->pretes.push_back(std::move(*ligne));
    } else {
      auto a = std::move(l->attentes.front());
      l->attentes.pop_front();
      a->livree.emplace(std::move(*ligne));
      reveiller(a);
    }
  }
}

/// Whatever happens to the waiting caller, a line delivered to it and not
/// taken goes back to the front of the ready lines.
struct GardeAttente {
  std::shared_ptr<LecteurLignes> lecteur;
  std::shared_ptr<Attente> attente;
  bool prise = false;
  ~GardeAttente() {
    std::lock_guard verrou(lecteur->verrou);
    auto& file = lecteur->attentes;
    auto it = std::find(file.begin(), file.end(), attente);
    if (it != file.end()) {
      // Its line stays owed: read, it will wait for the next waiter.
      file.erase(it);
      return;
    }
    if (!prise && attente->livree && *attente->livree) lecteur->pretes.push_front(std::move(**attente->livree));
  }
};

}  // namespace

rt::awaitable<std::optional<std::string>> prendre_ligne(std::shared_ptr<LecteurLignes> lecteur) {
  auto ex = co_await asio::this_coro::executor;
  auto attente = std::make_shared<Attente>();
  {
    std::lock_guard verrou(lecteur->verrou);
    if (!lecteur->pretes.empty()) {
      std::string ligne = std::move(lecteur->pretes.front());
      lecteur->pretes.pop_front();
      co_return ligne;
    }
    if (lecteur->fin) co_return std::nullopt;
    attente->reveil = std::make_shared<rt::UnCoup<bool>>(ex);
    attente->ex = ex;
    lecteur->attentes.push_back(attente);
    if (lecteur->dues < lecteur->attentes.size()) ++lecteur->dues;
    if (!lecteur->fil_lance) {
      lecteur->fil_lance = true;
      std::thread(lire_en_boucle, lecteur).detach();
    }
  }
  lecteur->demande.notify_one();
  GardeAttente garde{lecteur, attente};
  co_await attente->reveil->recevoir();
  auto etat = co_await asio::this_coro::cancellation_state;
  if (etat.cancelled() != asio::cancellation_type::none) co_return std::nullopt;  // the guard keeps the line
  std::lock_guard verrou(lecteur->verrou);
  if (!attente->livree) co_return std::nullopt;
  garde.prise = true;
  co_return std::move(*attente->livree);
}
