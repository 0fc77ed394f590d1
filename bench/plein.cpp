// Cost of one full-screen frame at 200×60 with a 5000-line transcript: the
// frame drawn from the state and compared with the one on the screen, and
// the bytes that reach the terminal, in three cases side by side: nothing
// changed (idle tick), one new transcript line, one scroll step (the wheel,
// three lines). Goals: under 2 ms per frame; idle writes nothing; a new
// line rewrites only the rows that changed.
//
// Then the same screen after an answer holding one line of 1 MB (no line
// feed): the cost of an idle tick (and the share of a core that ten ticks a
// second take), of a keystroke (the key applied and the frame sent), of a
// frame while that line is still arriving, and the process's memory peak.
// Goals: keystroke under 2 ms, idle under 1 % of a core, memory under 60 MB.
//   ninja -C build plein && ./build/plein
#include <asio.hpp>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plein/cadre.hpp"
#include "plein/clavier.hpp"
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
  std::optional<EmpreinteImage> montree;
  (void)image_suivante(etat, ecran, montree, true, kLargeur, kHauteur);
  std::vector<double> durees;
  double octets = 0;
  for (int i = 0; i < kImages; ++i) {
    if (cas == Cas::NouvelleLigne) ecrire_au_dessus(session.contexte->affichage, "nouvelle ligne " + std::to_string(i) + "\n");
    if (cas == Cas::Defilement) session.defilement = static_cast<std::uint64_t>(3 * (i % 500 + 1));
    const auto debut = std::chrono::steady_clock::now();
    // Every frame drawn, as after a key.
    const std::string sortie = image_suivante(etat, ecran, montree, true, kLargeur, kHauteur);
    const auto fin = std::chrono::steady_clock::now();
    durees.push_back(std::chrono::duration<double, std::micro>(fin - debut).count());
    octets += static_cast<double>(sortie.size());
  }
  std::sort(durees.begin(), durees.end());
  return {durees[durees.size() / 2], durees.back(), octets / kImages};
}

double cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double mediane(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct MesureLongue {
  double tic_us = 0, touche_us = 0, flux_us = 0, tic_octets = 0, memoire_mo = 0;
  // Paired in the same run: a tick that always redraws, a frame whose lines
  // are all cut and drawn afresh (nothing kept from the frame before).
  double tic_force_us = 0, image_sans_coupes_us = 0;
  // A keystroke after the processor's caches were filled with other data,
  // as when keys come tens of milliseconds apart.
  double touche_froide_us = 0;
};

/// What the run loop does after a key (`force`) or a tick.
std::string passe(EtatPleinEcran& etat, EcranAffiche& ecran, std::optional<EmpreinteImage>& montree, bool force) {
  return image_suivante(etat, ecran, montree, force, kLargeur, kHauteur);
}

/// A transcript holding one answer line of 1 MB, then the prompt's echo.
MesureLongue mesurer_ligne_longue() {
  asio::io_context runtime;
  auto etat = etat_initial(runtime.get_executor(), ClientApi{}, ModePermission::manuel, std::filesystem::temp_directory_path(),
                           std::nullopt, muettes());
  nouvelle_session(etat, std::nullopt);
  auto& session = etat.sessions[0];
  std::string bloc;
  for (int i = 0; bloc.size() < 1000; ++i) bloc += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=" + std::to_string(i) + "é";
  constexpr std::size_t kTaille = 1 << 20;
  ecrire_au_dessus(session.contexte->affichage, "› donne le fichier\n");
  // The line arrives in deltas, with a frame at every tenth of them.
  std::vector<double> flux;
  std::size_t ecrit = 0;
  EcranAffiche ecran;
  std::optional<EmpreinteImage> montree;
  for (int i = 0; ecrit < kTaille; ++i) {
    ecrire_au_dessus(session.contexte->affichage, bloc);
    ecrit += bloc.size();
    if (i % 10 == 0) {
      const double t0 = cpu_us();
      (void)passe(etat, ecran, montree, true);
      flux.push_back(cpu_us() - t0);
    }
  }
  ecrire_au_dessus(session.contexte->affichage, "\n");
  (void)passe(etat, ecran, montree, true);

  std::vector<double> tics, touches;
  double octets = 0;
  for (int i = 0; i < 200; ++i) {
    const double t0 = cpu_us();
    const bool tic = tic_plein_ecran(etat);
    const auto sortie = passe(etat, ecran, montree, tic);
    tics.push_back(cpu_us() - t0);
    octets += static_cast<double>(sortie.size());
  }
  for (int i = 0; i < 200; ++i) {
    const double t0 = cpu_us();
    appliquer_evenement(etat, EvenementTerminal{EvenementTouche{Cle::Caractere, static_cast<char32_t>(U'a' + i % 26), {}}});
    (void)passe(etat, ecran, montree, true);
    touches.push_back(cpu_us() - t0);
  }
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  std::vector<double> froides;
  {
    std::vector<unsigned char> autre(32u << 20);
    unsigned somme = 0;
    for (int i = 0; i < 200; ++i) {
      for (std::size_t k = 0; k < autre.size(); k += 64) somme += ++autre[k];
      const auto debut = std::chrono::steady_clock::now();
      appliquer_evenement(etat, EvenementTerminal{EvenementTouche{Cle::Caractere, static_cast<char32_t>(U'a' + i % 26), {}}});
      (void)passe(etat, ecran, montree, true);
      froides.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - debut).count());
    }
    if (somme == 1) std::puts("");  // keeps the walk from being optimized away
  }
  std::vector<double> forces, sans_coupes;
  for (int i = 0; i < 50; ++i) {
    double t0 = cpu_us();
    (void)tic_plein_ecran(etat);
    (void)passe(etat, ecran, montree, true);
    forces.push_back(cpu_us() - t0);
    session.coupes = CacheCoupes{};
    session.vue = VueGardee{};
    t0 = cpu_us();
    (void)passe(etat, ecran, montree, true);
    sans_coupes.push_back(cpu_us() - t0);
  }
  MesureLongue m{mediane(tics), mediane(touches), mediane(flux), octets / 200, static_cast<double>(r.ru_maxrss) / 1024.0};
  m.tic_force_us = mediane(forces);
  m.image_sans_coupes_us = mediane(sans_coupes);
  m.touche_froide_us = mediane(froides);
  return m;
}

}  // namespace

int main() {
  // Nothing of the user's own folders is read.
  const auto temp = std::filesystem::temp_directory_path() / "nuvexo-bench-plein";
  setenv("XDG_DATA_HOME", temp.c_str(), 1);
  setenv("XDG_CONFIG_HOME", temp.c_str(), 1);
  // First, while the process's memory peak is its own.
  const MesureLongue longue = mesurer_ligne_longue();
  const Mesure repos = mesurer(Cas::Repos), ligne = mesurer(Cas::NouvelleLigne), defile = mesurer(Cas::Defilement);
  std::printf("plein écran %ux%u, transcription de 5000 lignes, %d images par cas\n", kLargeur, kHauteur, kImages);
  std::printf("%-22s %14s %14s %14s\n", "", "repos", "nouvelle ligne", "défilement");
  std::printf("%-22s %14.0f %14.0f %14.0f\n", "médiane (µs/image)", repos.mediane_us, ligne.mediane_us, defile.mediane_us);
  std::printf("%-22s %14.0f %14.0f %14.0f\n", "pire (µs/image)", repos.max_us, ligne.max_us, defile.max_us);
  std::printf("%-22s %14.0f %14.0f %14.0f\n", "octets écrits/image", repos.octets, ligne.octets, defile.octets);
  std::printf("\nligne de 1 Mo dans la transcription (temps processeur)\n");
  std::printf("%-34s %10.0f\n", "tic au repos (µs)", longue.tic_us);
  std::printf("%-34s %10.2f\n", "repos (% d'un cœur, 10 tics/s)", longue.tic_us * 10 / 1e6 * 100);
  std::printf("%-34s %10.0f\n", "octets écrits par tic au repos", longue.tic_octets);
  std::printf("%-34s %10.0f\n", "  le même, redessiné à chaque tic", longue.tic_force_us);
  std::printf("%-34s %10.0f\n", "touche → image envoyée (µs)", longue.touche_us);
  std::printf("%-34s %10.0f\n", "  la même, caches froids (µs)", longue.touche_froide_us);
  std::printf("%-34s %10.0f\n", "  image, chaque ligne coupée à neuf", longue.image_sans_coupes_us);
  std::printf("%-34s %10.0f\n", "image pendant l'arrivée (µs)", longue.flux_us);
  std::printf("%-34s %10.1f\n", "pic mémoire du processus (Mo)", longue.memoire_mo);
  return 0;
}
