// Text at the Windows API boundary, for the *_windows.cpp files only: the
// program's text is UTF-8, the system's wide calls take UTF-16.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace plateforme {

/// UTF-8 to UTF-16; ill-formed sequences become U+FFFD.
inline std::wstring large(std::string_view texte) {
  if (texte.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, texte.data(), static_cast<int>(texte.size()), nullptr, 0);
  std::wstring sortie(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, texte.data(), static_cast<int>(texte.size()), sortie.data(), n);
  return sortie;
}

/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
inline std::string etroit(std::wstring_view texte) {
  if (texte.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, texte.data(), static_cast<int>(texte.size()), nullptr, 0, nullptr,
                                nullptr);
  std::string sortie(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, texte.data(), static_cast<int>(texte.size()), sortie.data(), n, nullptr,
                          nullptr);
  return sortie;
}

/// The system's wording of an error code, without its trailing line break.
inline std::string message_systeme(DWORD code) {
  wchar_t* tampon = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&tampon), 0, nullptr);
  std::string texte = n > 0 && tampon != nullptr ? etroit(std::wstring_view(tampon, n)) : std::string();
  if (tampon != nullptr) ::LocalFree(tampon);
  while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\r' || texte.back() == ' ')) texte.pop_back();
  if (texte.empty()) texte = "erreur système " + std::to_string(code);
  return texte;
}

/// A handle closed when its owner goes.
class Poignee {
 public:
  Poignee() = default;
  explicit Poignee(HANDLE h) : h_(h) {}
  Poignee(Poignee&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Poignee& operator=(Poignee&& o) noexcept {
    if (this != &o) {
      fermer();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  Poignee(const Poignee&) = delete;
  Poignee& operator=(const Poignee&) = delete;
  ~Poignee() { fermer(); }
  HANDLE get() const { return h_; }
  bool valide() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE liberer() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void fermer() {
    if (valide()) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace plateforme
