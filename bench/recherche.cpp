// Two figures of the client tools, driven by bench/recherche.sh:
//   recherche chercher <dossier> <motif> [fois]
//     runs the search tool on a tree as the tool runs it (working folder =
//     the tree), prints the best and median wall time of `fois` runs and
//     the number of result lines;
//   recherche commande <octets>
//     runs the command tool on a command that prints that many bytes and
//     prints the process's peak resident memory before and after.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <asio.hpp>
#include <nlohmann/json.hpp>

#include "outils/recherche.hpp"
#include "outils/tools.hpp"

namespace {

/// Peak resident memory of this process in KiB (VmHWM), -1 when unknown.
long pic_memoire_kio() {
  std::ifstream f("/proc/self/status");
  for (std::string ligne; std::getline(f, ligne);)
    if (ligne.rfind("VmHWM:", 0) == 0) return std::strtol(ligne.c_str() + 6, nullptr, 10);
  return -1;
}

std::size_t nombre_lignes(const std::string& texte) {
  return texte.empty() ? 0 : static_cast<std::size_t>(std::count(texte.begin(), texte.end(), '\n')) + 1;
}

int chercher(const std::string& dossier, const std::string& motif, int fois) {
  const nlohmann::json arguments = {{"motif", motif}};
  std::vector<double> durees;
  std::string texte;
  for (int i = 0; i < fois; ++i) {
    auto debut = std::chrono::steady_clock::now();
    auto r = chercher_outil(dossier, arguments);
    durees.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count());
    texte = r ? *r : "Erreur : " + forme_complete(r.erreur());
  }
  std::sort(durees.begin(), durees.end());
  std::printf("nuvexo  meilleur %.3f s  médiane %.3f s  %zu lignes de résultat\n", durees.front(),
              durees[durees.size() / 2], texte == "(aucun résultat)" ? 0 : nombre_lignes(texte));
  if (texte.rfind("Erreur : ", 0) == 0) std::printf("%s\n", texte.c_str());
  return 0;
}

int commande(unsigned long long octets) {
  const long avant = pic_memoire_kio();
  const nlohmann::json arguments = {{"commande", "head -c " + std::to_string(octets) + " /dev/zero | tr '\\0' x"}};
  std::string texte;
  asio::io_context ctx;
  auto debut = std::chrono::steady_clock::now();
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> { texte = co_await executer_outil(".", "poste__commande", arguments); },
      asio::detached);
  ctx.run();
  const double duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
  const long apres = pic_memoire_kio();
  const auto note = texte.rfind("\n[...");
  std::printf("commande de %llu octets : %.3f s, pic de mémoire %ld Kio avant, %ld Kio après (+%ld Kio)\n", octets,
              duree, avant, apres, apres - avant);
  std::printf("  résultat : %zu octets, fin : %s\n", texte.size(),
              note == std::string::npos ? "(pas de coupure)" : texte.substr(note + 1).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() >= 3 && a[0] == "chercher") return chercher(a[1], a[2], a.size() >= 4 ? std::atoi(a[3].c_str()) : 5);
  if (a.size() == 2 && a[0] == "commande") return commande(std::stoull(a[1]));
  std::fprintf(stderr, "usage : recherche chercher <dossier> <motif> [fois] | recherche commande <octets>\n");
  return 2;
}
