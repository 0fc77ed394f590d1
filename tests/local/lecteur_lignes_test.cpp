// The one reader of standard input behind every plain prompt: line ends,
// the end of input, and a prompt given up that must not take a line with it.
#include "local/lecteur_lignes.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <condition_variable>
#include <sstream>

#include "commun/asynchrone.hpp"

using namespace std::chrono_literals;

namespace {

/// A source that hands out its lines only when the test releases them, one
/// at a time, as a person typing would.
struct ClavierLent {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::optional<std::string>> a_taper;
  std::size_t lectures = 0;  // reads the reader started

  void taper(std::optional<std::string> l) {
    std::lock_guard v(m);
    a_taper.push_back(std::move(l));
    cv.notify_all();
  }
  SourceLignes source() {
    return [this]() -> std::optional<std::string> {
      std::unique_lock v(m);
      ++lectures;
      cv.notify_all();
      cv.wait(v, [&] { return !a_taper.empty(); });
      auto l = std::move(a_taper.front());
      a_taper.pop_front();
      return l;
    };
  }
  void attendre_lectures(std::size_t n) {
    std::unique_lock v(m);
    cv.wait_for(v, 20s, [&] { return lectures >= n; });
  }
};

}  // namespace

TEST(LecteurLignes, FinsDeLigneEtFinDEntree) {
  std::istringstream entree("a\r\n\nb\r\r\nfin sans saut");
  auto lecteur = nouveau_lecteur_lignes([&] { return lire_ligne_flux(entree); });
  executer([&]() -> asio::awaitable<void> {
    const std::optional<std::string> attendu[] = {"a", "", "b", "fin sans saut", std::nullopt, std::nullopt};
    for (const auto& a : attendu) EXPECT_EQ(co_await prendre_ligne(lecteur), a);
  });
}

TEST(LecteurLignes, LecturesSimultaneesChacuneSaLigne) {
  constexpr int kLignes = 2000;
  std::string texte;
  for (int i = 0; i < kLignes; ++i) texte += "ligne numéro " + std::to_string(i) + "\n";
  std::istringstream entree(texte);
  auto lecteur = nouveau_lecteur_lignes([&] { return lire_ligne_flux(entree); });
  std::vector<std::string> lues[2];
  executer([&]() -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    auto tout_lire = [&](std::vector<std::string>& sortie) -> asio::awaitable<void> {
      while (auto l = co_await prendre_ligne(lecteur)) sortie.push_back(*l);
    };
    co_await (tout_lire(lues[0]) && tout_lire(lues[1]));
  });
  std::vector<std::string> toutes(lues[0]);
  toutes.insert(toutes.end(), lues[1].begin(), lues[1].end());
  std::sort(toutes.begin(), toutes.end());
  std::vector<std::string> attendu;
  for (int i = 0; i < kLignes; ++i) attendu.push_back("ligne numéro " + std::to_string(i));
  std::sort(attendu.begin(), attendu.end());
  EXPECT_EQ(toutes, attendu);
}

TEST(LecteurLignes, UneInviteAbandonneeLaisseSaLigneALaSuivante) {
  // A question abandoned by Ctrl-C: its read already started; the line typed
  // afterwards answers the next prompt instead of vanishing with the first.
  ClavierLent clavier;
  auto lecteur = nouveau_lecteur_lignes(clavier.source());
  executer([&]() -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    auto course = co_await (prendre_ligne(lecteur) || dormir(50ms));
    EXPECT_EQ(course.index(), 1u) << "nobody typed: the timer wins";
    clavier.attendre_lectures(1);
    clavier.taper("ligne suivante");
    EXPECT_EQ(co_await prendre_ligne(lecteur), "ligne suivante");
    // Only one read was started for both prompts: nothing is read ahead.
    clavier.taper("jamais demandée");
    co_await dormir(50ms);
    EXPECT_EQ(clavier.lectures, 1u);
    EXPECT_EQ(co_await prendre_ligne(lecteur), "jamais demandée");
  });
}

TEST(LecteurLignes, UneLigneLivreeAUneInviteAnnuleeNEstPasPerdue) {
  // The line arrives just as its waiter gives up: whichever side wins, the
  // line is either returned or kept for the next prompt, never dropped.
  for (int essai = 0; essai < 50; ++essai) {
    ClavierLent clavier;
    auto lecteur = nouveau_lecteur_lignes(clavier.source());
    std::vector<std::string> recues;
    // The race runs on a strand, as the line mode's do: the losing side
    // then always learns it lost before it could hand its line over.
    auto course = [&]() -> asio::awaitable<void> {
      using namespace asio::experimental::awaitable_operators;
      auto ex = co_await asio::this_coro::executor;
      asio::post(ex, [&] { clavier.taper("x" + std::to_string(essai)); });
      auto c = co_await (prendre_ligne(lecteur) || dormir(std::chrono::milliseconds(essai % 3)));
      if (c.index() == 0 && std::get<0>(c)) recues.push_back(*std::get<0>(c));
      if (recues.empty()) {
        auto l = co_await prendre_ligne(lecteur);
        if (l) recues.push_back(*l);
      }
    };
    executer([&]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      co_await asio::co_spawn(asio::make_strand(ex), course(), asio::use_awaitable);
    });
    ASSERT_EQ(recues, std::vector<std::string>{"x" + std::to_string(essai)}) << "essai " << essai;
  }
}
