// Times the line diff of an edit beside GNU `diff --minimal` on the same
// files, in the same run. GNU diff is timed as a whole process (start-up,
// reading both files, output to the null device); ours is shown both on
// texts already in memory and with the two files read first.
#include "outils/diff.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

namespace {

double mediane(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double millisecondes(int repetitions, F&& f) {
  std::vector<double> durees;
  for (int k = 0; k < repetitions; ++k) {
    const auto debut = Horloge::now();
    f();
    durees.push_back(std::chrono::duration<double, std::milli>(Horloge::now() - debut).count());
  }
  return mediane(durees);
}

std::string lire(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::string texte(static_cast<std::size_t>(fs::file_size(chemin)), '\0');
  f.read(texte.data(), static_cast<std::streamsize>(texte.size()));
  return texte;
}

void ecrire(const fs::path& chemin, const std::string& texte) {
  std::ofstream f(chemin, std::ios::binary);
  f << texte;
}

std::size_t lignes_du_listing(const std::string& listing) {
  return listing.empty() ? 0 : static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n')) + 1;
}

void mesurer(const fs::path& dossier, const char* nom, const std::string& ancien, const std::string& nouveau,
             int repetitions) {
  const fs::path fa = dossier / "ancien.txt";
  const fs::path fb = dossier / "nouveau.txt";
  ecrire(fa, ancien);
  ecrire(fb, nouveau);

  std::string listing;
  const double en_memoire = millisecondes(repetitions, [&] { listing = afficher_diff(ancien, nouveau); });
  const double avec_lecture = millisecondes(repetitions, [&] {
    const std::string a = lire(fa);
    const std::string b = lire(fb);
    listing = afficher_diff(a, b);
  });
  const std::string commande = "diff --minimal '" + fa.string() + "' '" + fb.string() + "' > /dev/null";
  int statut = 0;
  const double gnu = millisecondes(repetitions, [&] { statut = std::system(commande.c_str()); });

  std::printf("%s\n", nom);
  std::printf("  taille          : %zu + %zu octets, listing de %zu lignes\n", ancien.size(), nouveau.size(),
              lignes_du_listing(listing));
  std::printf("  afficher_diff   : %9.3f ms (textes en mémoire)\n", en_memoire);
  std::printf("  lecture + diff  : %9.3f ms (les deux fichiers lus d'abord)\n", avec_lecture);
  std::printf("  diff --minimal  : %9.3f ms (processus complet%s)\n", gnu,
              statut == -1 ? ", ÉCHEC du lancement" : "");
}

std::string joindre(const std::vector<std::string>& lignes) {
  std::string t;
  for (const auto& l : lignes) {
    t += l;
    t += '\n';
  }
  return t;
}

}  // namespace

int main() {
  const fs::path dossier = fs::temp_directory_path() / ("nuvexo_bench_diff_" + std::to_string(std::random_device{}()));
  fs::create_directories(dossier);
  std::mt19937 alea(42);

  const double lancement = millisecondes(20, [] { (void)std::system("true"); });
  std::printf("lancement d'un processus vide par le shell : %.3f ms (compris dans les temps de GNU diff)\n\n",
              lancement);

  {
    std::vector<std::string> a, b;
    for (int k = 0; k < 2000; ++k) {
      a.push_back("ancienne ligne " + std::to_string(k) + " du premier fichier");
      b.push_back("nouvelle ligne " + std::to_string(k) + " du second fichier");
    }
    mesurer(dossier, "2000 lignes, aucune ligne en commun", joindre(a), joindre(b), 20);
  }
  {
    // Lines drawn from eight words: every line has many partners on the
    // other side, the hardest case for a longest common subsequence.
    static const char* const mots[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    std::vector<std::string> a, b;
    for (int k = 0; k < 2000; ++k) {
      a.push_back(mots[alea() % 8]);
      b.push_back(mots[alea() % 8]);
    }
    mesurer(dossier, "2000 lignes, changements partout (huit lignes possibles)", joindre(a), joindre(b), 20);
  }
  {
    std::vector<std::string> a;
    for (int k = 0; k < 2000; ++k) a.push_back("ligne " + std::to_string(k));
    std::vector<std::string> b = a;
    for (std::size_t k = 0; k < b.size(); k += 2) b[k] = "modifiée " + std::to_string(k);
    mesurer(dossier, "2000 lignes, une ligne sur deux changée", joindre(a), joindre(b), 20);
  }

  std::vector<std::string> grand;
  grand.reserve(1000000);
  for (int k = 0; k < 1000000; ++k) grand.push_back("ligne numéro " + std::to_string(k) + " du grand fichier de test");
  const std::string ancien = joindre(grand);
  {
    std::vector<std::string> b = grand;
    b[500000] = "la seule ligne changée";
    mesurer(dossier, "1 000 000 lignes, une ligne changée au milieu", ancien, joindre(b), 7);
  }
  {
    // The first and the last lines change: the differing middle is the
    // whole file, past the 2000-line limit, so every line is listed as
    // removed then added (only the first 60 are written).
    std::vector<std::string> b = grand;
    b.front() = "première ligne changée";
    b.back() = "dernière ligne changée";
    mesurer(dossier, "1 000 000 lignes, première et dernière lignes changées", ancien, joindre(b), 7);
  }

  fs::remove_all(dossier);
  return 0;
}
