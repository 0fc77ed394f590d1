#include <exception>
#include <string>
#include <vector>

#include "demarrage/demarrage.hpp"
#include "platform/platform.hpp"
#include "platform/restauration.hpp"
#include "base/runtime.hpp"

int main(int argc, char** argv) {
  plateforme::initialiser();
  // Before anything can change the terminal: a signal that ends the process
  // from here on restores it.
  plateforme::installer_signaux_fin();
  // Whatever escapes (a thread's exception, a noexcept boundary) ends the
  // process with the error line and status 1, the terminal restored.
  std::set_terminate([] { terminer_sur_exception(std::current_exception()); });
  // Help, version and usage errors end here, without starting the runtime.
  Cli cli = demarrer_sans_runtime(std::vector<std::string>(argv + 1, argv + argc));
  rt::executer_runtime([cli = std::move(cli)]() { return principal(cli); }, terminer_sur_exception);
}
