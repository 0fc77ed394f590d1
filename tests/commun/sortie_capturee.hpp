// An output handle whose writes are captured instead of reaching the
// process's standard streams.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "affichage/ui.hpp"

struct Capture {
  std::string sortie;
  std::string erreur;
  std::size_t ecritures = 0;  // pieces written on standard output
};

struct SortieCapturee {
  asio::io_context ctx;
  std::shared_ptr<Capture> capture = std::make_shared<Capture>();

  Capture* operator->() { return capture.get(); }

  Affichage affichage(bool interactif, bool couleurs) {
    auto c = capture;
    auto sorties = std::make_shared<const SortiesAffichage>(SortiesAffichage{
        [c](std::string_view o) {
          c->sortie.append(o);
          ++c->ecritures;
        },
        [c](std::string_view o) { c->erreur.append(o); }});
    auto a = nouvel_affichage(ctx.get_executor(), interactif, std::move(sorties));
    a.couleurs = couleurs;
    return a;
  }
};
