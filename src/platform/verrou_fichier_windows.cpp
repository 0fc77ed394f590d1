// Windows implementation of the lock file: LockFileEx on its first byte.
#include "platform/verrou_fichier.hpp"

#include "platform/texte_windows.hpp"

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
  if (poignee == -1) return;
  HANDLE h = reinterpret_cast<HANDLE>(std::exchange(poignee, -1));
  OVERLAPPED position{};
  ::UnlockFileEx(h, 0, 1, 0, &position);
  ::CloseHandle(h);
}

EssaiVerrou essayer_verrou_fichier(const std::filesystem::path& chemin) {
  // Shared for reading and writing: the lock, not the sharing mode, is what
  // excludes the other processes. OPEN_REPARSE_POINT: a link at the name is
  // opened itself, never followed.
  HANDLE h = ::CreateFileW(chemin.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {IssueVerrou::Impossible, {}};
  EssaiVerrou essai{IssueVerrou::Pris, {}};
  essai.verrou.poignee = reinterpret_cast<std::intptr_t>(h);
  OVERLAPPED position{};
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &position)) return essai;
  const DWORD e = ::GetLastError();
  // liberer() would unlock a range this handle does not hold.
  ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(essai.verrou.poignee, -1)));
  return {e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING ? IssueVerrou::Occupe : IssueVerrou::Impossible, {}};
}

}  // namespace plateforme
