#include <cstdio>
#include <cstdlib>

#include "platform/platform.hpp"
#include "runtime.hpp"

int main() {
  plateforme::initialiser();
  rt::executer_runtime([]() -> rt::awaitable<void> {
    std::fflush(stdout);
    std::_Exit(0);
    co_return;
  });
}
