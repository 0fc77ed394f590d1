// Test helpers on the program's side of the fake host: an API client signed
// in to it with tokens it issued, and scripted answers for line prompts.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hote/api.hpp"
#include "local/config.hpp"
#include "commun/hote_factice.hpp"
#include "base/http.hpp"
#include "affichage/ui.hpp"

/// The HTTP client the program builds, for a test's own runtime.
inline ClientHttp client_http(asio::any_io_executor ex) {
  auto c = construire_client_http(std::move(ex), "nuvexo-cli/0.1.8");
  if (!c) throw std::runtime_error(forme_complete(c.erreur()));
  return *c;
}

/// A client of `hote` holding `jetons`, valid for an hour.
inline ClientApi client_api_factice(asio::any_io_executor ex, HoteFactice& hote, const JetonsFactices& jetons) {
  ClientHttp http = client_http(ex);
  Decouverte d{"nuvexo-cli", hote.url("/oauth/device"), hote.url("/oauth/token"), hote.api(), std::nullopt};
  Identifiants id{hote.base(), jetons.acces, jetons.rafraichissement, secondes_depuis_1970() + 3600};
  return ClientApi{hote.base(), d, http, std::make_shared<IdentifiantsPartages>(ex, id)};
}

/// A line reader giving these lines in turn, then the end of input.
inline LectureLigne lignes_scriptees(std::vector<std::optional<std::string>> lignes) {
  auto reste = std::make_shared<std::deque<std::optional<std::string>>>(lignes.begin(), lignes.end());
  auto verrou = std::make_shared<std::mutex>();
  return [reste, verrou]() -> rt::awaitable<std::optional<std::string>> {
    std::optional<std::string> ligne;
    {
      std::lock_guard l(*verrou);
      if (!reste->empty()) {
        ligne = std::move(reste->front());
        reste->pop_front();
      }
    }
    co_return ligne;
  };
}

/// A line reader whose every read blocks (on the blocking pool) until
/// `attente` is ready, then gives `ligne`: a terminal where nobody types.
inline LectureLigne lecture_bloquee(std::shared_future<void> attente, std::optional<std::string> ligne,
                                    std::function<void()> apres = {}) {
  return [attente, ligne, apres]() -> rt::awaitable<std::optional<std::string>> {
    auto bloquer = [attente, ligne, apres]() -> std::optional<std::string> {
      attente.wait();
      if (apres) apres();
      return ligne;
    };
    co_return co_await rt::en_bloquant(std::move(bloquer));
  };
}

/// A terminal whose line read blocks until `liberer` is called: only
/// another side (the remote-control site) can answer first. The blocked
/// read is pending work of the runtime until then.
struct TerminalMuet {
  std::shared_ptr<std::promise<void>> promesse = std::make_shared<std::promise<void>>();
  LectureLigne lecture() const { return lecture_bloquee(promesse->get_future().share(), std::nullopt); }
  void liberer() const { promesse->set_value(); }
};
