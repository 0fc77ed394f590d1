// An advisory lock on a lock file, shared by every process of the user:
// the credentials refresh takes it so that one process refreshes and the
// others reuse its result. POSIX: flock(2) on the open file; Windows:
// LockFileEx. The system drops the lock with the process, so a process that
// dies while holding it blocks nobody.
#pragma once

#include <cstdint>
#include <filesystem>

namespace plateforme {

/// A lock held while the record lives; moved, never copied.
struct VerrouFichier {
  VerrouFichier() = default;
  VerrouFichier(VerrouFichier&& autre) noexcept;
  VerrouFichier& operator=(VerrouFichier&& autre) noexcept;
  VerrouFichier(const VerrouFichier&) = delete;
  VerrouFichier& operator=(const VerrouFichier&) = delete;
  ~VerrouFichier();

  bool pris() const { return poignee != -1; }
  void liberer();

  std::intptr_t poignee = -1;  // the system's descriptor or handle, -1 when none
};

enum class IssueVerrou : std::uint8_t {
  Pris,
  Occupe,     // another process holds it
  Impossible  // the lock file cannot be opened or locked (a read-only folder, say)
};
struct EssaiVerrou {
  IssueVerrou issue;
  VerrouFichier verrou;  // Pris: holds the lock
};
/// One attempt, without waiting, at the lock of `chemin`: the file is
/// created when missing (readable by its owner only), never through a link,
/// and is left in place afterwards (deleting it would let two processes
/// each lock a file of that name).
EssaiVerrou essayer_verrou_fichier(const std::filesystem::path& chemin);

}  // namespace plateforme
