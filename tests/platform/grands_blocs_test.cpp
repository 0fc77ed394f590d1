// Large blocks come from their own mappings: they must hold what is written
// to them, be told apart from malloc's blocks when freed, and go back to the
// system when freed.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The process's mapped size in kB, from /proc/self/status.
long taille_virtuelle_ko() {
  std::ifstream statut("/proc/self/status");
  std::string ligne;
  while (std::getline(statut, ligne))
    if (ligne.rfind("VmSize:", 0) == 0) return std::stol(ligne.substr(7));
  return -1;
}

}  // namespace

// More large blocks alive at once than are tracked apart, of sizes around
// the threshold and a huge page, mixed with small ones, freed out of order.
TEST(GrandsBlocs, ContenuGardeEtLiberationDansLeDesordre) {
  std::vector<std::unique_ptr<unsigned char[]>> blocs;
  std::vector<std::size_t> tailles;
  for (std::size_t k = 0; k < 60; ++k) {
    const std::size_t taille = k % 3 == 0 ? 100 + k : (std::size_t{1} << 20) - 7 + k * 3'000;
    blocs.push_back(std::make_unique<unsigned char[]>(taille));
    tailles.push_back(taille);
    for (std::size_t i = 0; i < taille; i += 65'521) blocs.back()[i] = static_cast<unsigned char>(k + i);
    blocs.back()[taille - 1] = static_cast<unsigned char>(k);
  }
  for (std::size_t k = 0; k < blocs.size(); k += 2) blocs[k].reset();
  for (std::size_t k = 1; k < blocs.size(); k += 2) {
    for (std::size_t i = 0; i < tailles[k]; i += 65'521)
      ASSERT_EQ(blocs[k][i], static_cast<unsigned char>(k + i)) << "bloc " << k << " octet " << i;
    ASSERT_EQ(blocs[k][tailles[k] - 1], static_cast<unsigned char>(k)) << "bloc " << k;
  }
}

// Large blocks made and freed again and again, of sizes that seldom fit
// one another, leave no more than a bounded set of mappings behind.
TEST(GrandsBlocs, RendusAuSysteme) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator serves every block and holds freed ones in quarantine";
#endif
  const long avant = taille_virtuelle_ko();
  ASSERT_GT(avant, 0);
  for (std::size_t k = 0; k < 200; ++k) {
    std::vector<char> v(((k * 7) % 40 + 1) << 20, 'x');
    ASSERT_EQ(v[v.size() / 2], 'x');
  }
  // Every block kept would be over 4 GB; what is kept for reuse is at most
  // 64 MB, and the last block is 40 MB.
  EXPECT_LT(taille_virtuelle_ko() - avant, 128 * 1024);
}
