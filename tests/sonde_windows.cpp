// A stand-in for a published nuvexo.exe in the Windows tests, where the
// published versions cannot be /bin/sh scripts: it prints the text, waits
// the pause and exits with the code written after the last marker of its
// own file (the tests append them to a copy of this program).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  std::wstring chemin(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, chemin.data(), static_cast<DWORD>(chemin.size()));
  chemin.resize(n);
  std::FILE* f = ::_wfopen(chemin.c_str(), L"rb");
  if (f == nullptr) return 120;
  std::string contenu;
  char tampon[65536];
  for (std::size_t lu; (lu = std::fread(tampon, 1, sizeof tampon, f)) > 0;) contenu.append(tampon, lu);
  std::fclose(f);
  const std::string marque = "\nNUVEXO-SONDE\n";
  const auto p = contenu.rfind(marque);
  if (p == std::string::npos) return 121;
  // sortie \n code \n pause \n
  std::string reste = contenu.substr(p + marque.size());
  const auto a = reste.find('\n');
  const auto b = reste.find('\n', a + 1);
  if (a == std::string::npos || b == std::string::npos) return 122;
  const std::string sortie = reste.substr(0, a);
  const int code = std::atoi(reste.substr(a + 1, b - a - 1).c_str());
  const int pause = std::atoi(reste.substr(b + 1).c_str());
  if (pause > 0) ::Sleep(static_cast<DWORD>(pause) * 1000);
  std::printf("%s\n", sortie.c_str());
  std::fflush(stdout);
  return code;
}
