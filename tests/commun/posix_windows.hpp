// The two POSIX environment calls the tests use, for the Windows build of
// the tests (included before every test file by CMake there).
#pragma once

#ifdef _WIN32
#include <cstdlib>

inline int setenv(const char* nom, const char* valeur, int remplacer) {
  if (!remplacer && std::getenv(nom) != nullptr) return 0;
  return _putenv_s(nom, valeur);
}
inline int unsetenv(const char* nom) { return _putenv_s(nom, ""); }
// Windows has no FIFOs: a test that makes one fails here, loudly; the
// tests that need one skip themselves before.
#include <cerrno>
inline int mkfifo(const wchar_t*, int) {
  errno = ENOSYS;
  return -1;
}
#endif
