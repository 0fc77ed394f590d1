// An output handle whose writes are captured instead of reaching the
// process's standard streams.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "affichage/ui.hpp"

struct Capture {
  std::string sortie;
  std::string erreur;
  std::size_t ecritures = 0;  // pieces written on standard output
  std::size_t plus_grande = 0;  // bytes of the largest of them
  // For a test thread that waits for a text while the program writes; the
  // fields above are read once the program's run has ended.
  std::mutex m;
  std::condition_variable ecrit;

  /// Waits until standard output holds `texte` (false after `delai`).
  bool attendre_sortie(std::string_view texte, std::chrono::milliseconds delai = std::chrono::seconds(60)) {
    std::unique_lock l(m);
    const auto fin = std::chrono::steady_clock::now() + delai;
    // Looked at again every 20 ms too, whatever path the text came by.
    while (sortie.find(texte) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= fin) return false;
      ecrit.wait_for(l, std::chrono::milliseconds(20));
    }
    return true;
  }
};

struct SortieCapturee {
  asio::io_context ctx;
  std::shared_ptr<Capture> capture = std::make_shared<Capture>();

  Capture* operator->() { return capture.get(); }

  Affichage affichage(bool interactif, bool couleurs) {
    auto c = capture;
    auto sorties = std::make_shared<const SortiesAffichage>(SortiesAffichage{
        [c](std::string_view o) {
          {
            std::lock_guard l(c->m);
            c->sortie.append(o);
            ++c->ecritures;
            c->plus_grande = std::max(c->plus_grande, o.size());
          }
          c->ecrit.notify_all();
        },
        [c](std::string_view o) { c->erreur.append(o); }});
    auto a = nouvel_affichage(ctx.get_executor(), interactif, std::move(sorties));
    a.couleurs = couleurs;
    return a;
  }
};
