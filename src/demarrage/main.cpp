#include <string>
#include <vector>

#include "demarrage/demarrage.hpp"
#include "platform/platform.hpp"
#include "base/runtime.hpp"

int main(int argc, char** argv) {
  plateforme::initialiser();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  rt::executer_runtime([arguments = std::move(arguments)]() { return principal(arguments); });
}
