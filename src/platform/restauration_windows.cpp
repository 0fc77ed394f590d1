// Windows side of the restore registry: the console's Ctrl handler for the
// events that end the process, WriteFile for the restoring bytes.
#include "platform/restauration.hpp"

#include "platform/texte_windows.hpp"

#include <atomic>

namespace plateforme {

namespace {

// Runs on a thread the system starts for the event. Ctrl+C and Ctrl+Break
// reach it only when nothing handled them before (an Asio signal_set on
// SIGINT goes through the C library's handler, registered later and so
// asked first); the close, log-off and shut-down events always do. Returning
// FALSE lets the next handler, in the end the system's, end the process as
// it would have without us.
BOOL WINAPI sur_evenement_console(DWORD) noexcept {
  executer_restaurations();
  return FALSE;
}

std::atomic<bool> installe{false};

}  // namespace

void ecrire_restauration(std::string_view octets) noexcept {
  HANDLE sortie = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (sortie == nullptr || sortie == INVALID_HANDLE_VALUE) return;
  const DWORD sauve = ::GetLastError();
  while (!octets.empty()) {
    DWORD n = 0;
    if (!::WriteFile(sortie, octets.data(), static_cast<DWORD>(octets.size()), &n, nullptr) || n == 0) break;
    octets.remove_prefix(n);
  }
  ::SetLastError(sauve);
}

void installer_signaux_fin() {
  // Registering twice would run the handler twice; once is enough, as the
  // C library's handler never takes ours over.
  if (installe.exchange(true)) return;
  ::SetConsoleCtrlHandler(sur_evenement_console, TRUE);
}

}  // namespace plateforme
