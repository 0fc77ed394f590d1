// POSIX implementation of the lock file: flock(2), which belongs to the
// open file, so two opens in one process exclude each other too.
#include "platform/verrou_fichier.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace plateforme {

VerrouFichier::VerrouFichier(VerrouFichier&& autre) noexcept : poignee(std::exchange(autre.poignee, -1)) {}

VerrouFichier& VerrouFichier::operator=(VerrouFichier&& autre) noexcept {
  if (this != &autre) {
    liberer();
    poignee = std::exchange(autre.poignee, -1);
  }
  return *this;
}

VerrouFichier::~VerrouFichier() { liberer(); }

void VerrouFichier::liberer() {
  // Closing the last descriptor of the open file releases the lock.
  if (poignee != -1) ::close(static_cast<int>(std::exchange(poignee, -1)));
}

EssaiVerrou essayer_verrou_fichier(const std::filesystem::path& chemin) {
  int fd;
  do fd = ::open(chemin.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return {IssueVerrou::Impossible, {}};
  EssaiVerrou essai{IssueVerrou::Pris, {}};
  essai.verrou.poignee = fd;
  int r;
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r == 0) return essai;
  const bool occupe = errno == EWOULDBLOCK;
  essai.verrou.liberer();
  return {occupe ? IssueVerrou::Occupe : IssueVerrou::Impossible, {}};
}

}  // namespace plateforme
