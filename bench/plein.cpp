// Cost of one full-screen frame at 200×60 with a 5000-line transcript: the
// frame drawn from the state and compared with the one on the screen, and
// the bytes that reach the terminal, in three cases side by side: nothing
// changed (idle tick), one new transcript line, one scroll step (the wheel,
// three lines). Goals: under 2 ms per frame; idle writes nothing; a new
// line rewrites only the rows that changed.
//   ninja -C build plein && ./build/plein
#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plein/cadre.hpp"
#include "plein/ecran.hpp"
#include "plein/plein_ecran.hpp"
#include "plein/sessions.hpp"

namespace {

constexpr std::uint16_t kLargeur = 200, kHauteur = 60;
constexpr int kImages = 300;

struct Mesure {
  double mediane_us = 0, max_us = 0, octets = 0;
};

std::shared_ptr<const SortiesAffichage> muettes() {
  return std::make_shared<const SortiesAffichage>(SortiesAffichage{[](std::string_view) {}, [](std::string_view) {}});
}

enum class Cas { Repos, NouvelleLigne, Defilement };

Mesure mesurer(Cas cas) {
  asio::io_context runtime;  // never run: the session's task stays queued
  auto etat = etat_initial(runtime.get_executor(), ClientApi{}, ModePermission::manuel, std::filesystem::temp_directory_path(),
                           std::nullopt, muettes());
  nouvelle_session(etat, std::nullopt);
  auto& session = etat.sessions[0];
  for (int i = 0; i < 5000; ++i)
    ecrire_au_dessus(session.contexte->affichage,
                     "\x1b[2mligne\x1b[0m " + std::to_string(i) + " : le texte d'une réponse, assez long pour remplir une bonne partie de la largeur\n");
  EcranAffiche ecran;
  {
    Image image{tampon_vide(kLargeur, kHauteur), std::nullopt};
    dessiner_plein_ecran(image, etat);
    (void)rendre_difference(ecran, image, true);
  }
  std::vector<double> durees;
  double octets = 0;
  for (int i = 0; i < kImages; ++i) {
    if (cas == Cas::NouvelleLigne) ecrire_au_dessus(session.contexte->affichage, "nouvelle ligne " + std::to_string(i) + "\n");
    if (cas == Cas::Defilement) session.defilement = static_cast<std::uint64_t>(3 * (i % 500 + 1));
    const auto debut = std::chrono::steady_clock::now();
    Image image{tampon_vide(kLargeur, kHauteur), std::nullopt};
    dessiner_plein_ecran(image, etat);
    const std::string sortie = rendre_difference(ecran, image, true);
    const auto fin = std::chrono::steady_clock::now();
    durees.push_back(std::chrono::duration<double, std::micro>(fin - debut).count());
    octets += static_cast<double>(sortie.size());
  }
  std::sort(durees.begin(), durees.end());
  return {durees[durees.size() / 2], durees.back(), octets / kImages};
}

}  // namespace

int main() {
  // Nothing of the user's own folders is read.
  const auto temp = std::filesystem::temp_directory_path() / "nuvexo-bench-plein";
  setenv("XDG_DATA_HOME", temp.c_str(), 1);
  setenv("XDG_CONFIG_HOME", temp.c_str(), 1);
  const Mesure repos = mesurer(Cas::Repos), ligne = mesurer(Cas::NouvelleLigne), defile = mesurer(Cas::Defilement);
  std::printf("plein écran %ux%u, transcription de 5000 lignes, %d images par cas\n", kLargeur, kHauteur, kImages);
  std::printf("%-22s %14s %14s %14s\n", "", "repos", "nouvelle ligne", "défilement");
  std::printf("%-22s %14.0f %14.0f %14.0f\n", "médiane (µs/image)", repos.mediane_us, ligne.mediane_us, defile.mediane_us);
  std::printf("%-22s %14.0f %14.0f %14.0f\n", "pire (µs/image)", repos.max_us, ligne.max_us, defile.max_us);
  std::printf("%-22s %14.0f %14.0f %14.0f\n", "octets écrits/image", repos.octets, ligne.octets, defile.octets);
  return 0;
}
