/*
 * Initialises the platform layer, then runs `principal` on the runtime with the arguments after
 * the program name.
 */
#include <string>
#include <vector>

#include "demarrage.hpp"
#include "platform/platform.hpp"
#include "runtime.hpp"

int main(int argc, char** argv) {
  plateforme::initialiser();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  rt::executer_runtime([arguments = std::move(arguments)]() { return principal(arguments); });
}
