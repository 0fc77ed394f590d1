#include "demarrage.hpp"

#include <system_error>

namespace fs = std::filesystem;

bool est_reste_mise_a_jour(const std::string& nom, const std::string& nom_executable) {
  if (!nom_executable.empty() && nom.rfind(nom_executable + ".old", 0) == 0) return true;
  return nom.rfind(".nuvexo-update-", 0) == 0;
}

void supprimer_restes_mise_a_jour(const fs::path& executable) {
  if (!executable.has_filename() || !executable.has_parent_path()) return;
  const std::string nom_executable = executable.filename().string();
  std::error_code ec;
  fs::directory_iterator it(executable.parent_path(), ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const auto& entree = *it;
    if (!est_reste_mise_a_jour(entree.path().filename().string(), nom_executable)) continue;
    // A folder with such a name is not ours to delete: only files (or links)
    // are leftovers; removing a folder would take whatever it holds.
    std::error_code ec_type;
    auto statut = entree.symlink_status(ec_type);
    if (ec_type || fs::is_directory(statut)) continue;
    std::error_code ec_suppr;
    fs::remove(entree.path(), ec_suppr);
  }
}
