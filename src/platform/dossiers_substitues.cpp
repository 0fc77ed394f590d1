/*
 * Holds one optional set of folders for the whole process; setter and getter share a mutex, and
 * the getter returns a copy.
 */
#include "platform/dossiers_substitues.hpp"

#include <mutex>
#include <utility>

namespace plateforme {

namespace {

std::mutex verrou;
std::optional<DossiersConnus> substitues;

}  // namespace

std::optional<DossiersConnus> dossiers_substitues() {
  std::lock_guard l(verrou);
  return substitues;
}

void substituer_dossiers_connus(std::optional<DossiersConnus> dossiers) {
  std::lock_guard l(verrou);
  substitues = std::move(dossiers);
}

}  // namespace plateforme
