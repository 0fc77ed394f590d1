// Windows implementation of the platform layer: known folders, the console's
// output set-up, the executable's path and the files of the self-update.
#include "platform/platform.hpp"

#include "platform/dossiers_substitues.hpp"

#include "platform/ligne_commande.hpp"
#include "platform/restauration.hpp"
#include "platform/texte_windows.hpp"

#include <bcrypt.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace plateforme {

namespace {

std::optional<std::filesystem::path> chemin_executable_lu;

std::optional<std::filesystem::path> dossier_connu(REFKNOWNFOLDERID id) {
  PWSTR texte = nullptr;
  HRESULT r = ::SHGetKnownFolderPath(id, 0, nullptr, &texte);
  std::optional<std::filesystem::path> chemin;
  if (SUCCEEDED(r) && texte != nullptr && *texte != L'\0') chemin = std::filesystem::path(texte);
  // Freed on failure too: the call may hand back a buffer either way.
  ::CoTaskMemFree(texte);
  return chemin;
}

// ---- Console output ----
// Escape sequences and UTF-8 text are what every interface writes, so the
// console is set up for them once, at start, and put back on every way out
// (the restore registry runs this from the exit path and the Ctrl handler).

struct ConsoleSortie {
  HANDLE sortie = nullptr;
  HANDLE erreur = nullptr;
  DWORD mode_sortie = 0;
  DWORD mode_erreur = 0;
  bool sortie_changee = false;
  bool erreur_changee = false;
  UINT page_sortie = 0;
};
ConsoleSortie console;

void remettre_console(void*) noexcept {
  if (console.sortie_changee) ::SetConsoleMode(console.sortie, console.mode_sortie);
  if (console.erreur_changee) ::SetConsoleMode(console.erreur, console.mode_erreur);
  if (console.page_sortie != 0) ::SetConsoleOutputCP(console.page_sortie);
}

/// Virtual-terminal processing on a console handle; false when the handle
/// is no console or the console has no such mode (before Windows 10).
bool preparer_sortie(HANDLE h, DWORD& avant) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &avant)) return false;
  // Without DISABLE_NEWLINE_AUTO_RETURN: "\n" goes on to the next line's
  // start, as it does on a POSIX terminal with ONLCR.
  DWORD voulu = avant | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  return voulu == avant || ::SetConsoleMode(h, voulu);
}

void preparer_console() {
  console.sortie = ::GetStdHandle(STD_OUTPUT_HANDLE);
  console.erreur = ::GetStdHandle(STD_ERROR_HANDLE);
  console.sortie_changee = preparer_sortie(console.sortie, console.mode_sortie);
  console.erreur_changee = console.erreur != console.sortie && preparer_sortie(console.erreur, console.mode_erreur);
  if (console.sortie_changee || console.erreur_changee) {
    UINT page = ::GetConsoleOutputCP();
    if (page != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) console.page_sortie = page;
    // A full table only loses the restore; the program goes on.
    (void)enregistrer_restauration(remettre_console, nullptr);
  }
}

/// Whether a pipe is the pseudo-terminal of an MSYS or Cygwin terminal:
/// its name reads like \msys-<id>-pty<n>-to-master.
bool tube_pseudo_terminal(HANDLE h) {
  if (::GetFileType(h) != FILE_TYPE_PIPE) return false;
  std::vector<unsigned char> tampon(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(tampon.data());
  if (!::GetFileInformationByHandleEx(h, FileNameInfo, info, static_cast<DWORD>(tampon.size()))) return false;
  std::wstring_view nom(info->FileName, info->FileNameLength / sizeof(wchar_t));
  bool systeme = nom.find(L"msys-") != std::wstring_view::npos || nom.find(L"cygwin-") != std::wstring_view::npos;
  return systeme && nom.find(L"-pty") != std::wstring_view::npos && nom.find(L"-master") != std::wstring_view::npos;
}

}  // namespace

void initialiser() {
  std::vector<wchar_t> tampon(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, tampon.data(), static_cast<DWORD>(tampon.size()));
    if (n == 0) break;
    if (n < tampon.size()) {
      chemin_executable_lu = std::filesystem::path(std::wstring(tampon.data(), n));
      break;
    }
    if (tampon.size() >= 32768) break;
    tampon.resize(tampon.size() * 2);
  }
  preparer_console();
}

std::optional<std::filesystem::path> dossier_configuration_systeme() {
  if (auto d = dossiers_substitues()) return d->configuration;
  return dossier_connu(FOLDERID_RoamingAppData);
}
std::optional<std::filesystem::path> dossier_donnees_systeme() {
  if (auto d = dossiers_substitues()) return d->donnees;
  return dossier_connu(FOLDERID_LocalAppData);
}
std::optional<std::filesystem::path> dossier_profil() {
  if (auto d = dossiers_substitues()) return d->profil;
  return dossier_connu(FOLDERID_Profile);
}
std::optional<std::filesystem::path> chemin_executable() { return chemin_executable_lu; }

bool est_terminal(Flux flux) {
  DWORD quel = flux == Flux::Entree ? STD_INPUT_HANDLE : flux == Flux::Sortie ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  HANDLE h = ::GetStdHandle(quel);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) return true;
  return tube_pseudo_terminal(h);
}

namespace {
std::atomic<bool> ecritures_arretees{false};
}  // namespace

void arreter_ecritures() noexcept { ecritures_arretees.store(true, std::memory_order_relaxed); }

Resultat<void> ecrire_flux(Flux flux, std::string_view octets) {
  if (ecritures_arretees.load(std::memory_order_relaxed)) return {};
  // The console takes the bytes through the C runtime, which holds its
  // stream's lock for the call: one writer at a time.
  std::FILE* f = flux == Flux::Erreur ? stderr : stdout;
  if (std::fwrite(octets.data(), 1, octets.size(), f) != octets.size() || std::fflush(f) != 0) {
    std::clearerr(f);
    return echec("écriture impossible");
  }
  return {};
}

std::optional<TailleTerminal> taille_terminal() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  int colonnes = info.srWindow.Right - info.srWindow.Left + 1;
  int lignes = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (colonnes <= 0 || lignes <= 0) return std::nullopt;
  return TailleTerminal{colonnes, lignes};
}

std::string nom_systeme() { return "windows"; }
std::string cle_plateforme_maj() { return "windows-x86_64"; }
char separateur_dossier() { return '\\'; }
std::uint32_t identifiant_processus() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

namespace {
// cmd reads a command line of at most 8,191 characters: its whole command
// line, its own path and "/C" included (through a C runtime's system(),
// which runs "C:\WINDOWS\system32\cmd.exe /c " and its command, commands
// of 8,160 characters ran and longer ones were refused). CreateProcessW
// takes 32,767 with the terminating NUL. Wine's cmd reads longer lines.
constexpr std::size_t kLigneCmd = 8'191;
constexpr std::size_t kLigneCreateProcess = 32'766;
}  // namespace

LimiteLigneShell limite_ligne_shell() {
  // What commande_shell makes of an empty line: cmd's path, " /C " and the
  // two quotes the line goes between.
  const Commande vide = commande_shell("", {});
  const std::size_t autour = longueur_ligne_shell(ligne_de_commande(vide.programme, vide.arguments));
  return {std::min(kLigneCmd, kLigneCreateProcess) - autour, "caractères"};
}

std::size_t longueur_ligne_shell(std::string_view texte) {
  // Counted as `large` converts it, without making the copy; in pieces whose
  // length the call's int holds, each cut before a character's first byte.
  constexpr std::size_t kMorceau = std::size_t{1} << 30;
  std::size_t unites = 0;
  while (!texte.empty()) {
    std::size_t n = std::min(texte.size(), kMorceau);
    for (int k = 0; k < 3 && n < texte.size() && (static_cast<unsigned char>(texte[n]) & 0xC0) == 0x80; ++k) --n;
    unites += static_cast<std::size_t>(
        std::max(::MultiByteToWideChar(CP_UTF8, 0, texte.data(), static_cast<int>(n), nullptr, 0), 0));
    texte.remove_prefix(n);
  }
  return unites;
}

std::array<std::uint8_t, 32> empreinte_sha256(std::string_view octets) {
  std::array<std::uint8_t, 32> somme{};
  BCRYPT_ALG_HANDLE algo = nullptr;
  BCRYPT_HASH_HANDLE calcul = nullptr;
  // These calls fail only without the system's crypto provider; the sum is
  // then all zeros, which no published file has.
  if (BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algo, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
      BCRYPT_SUCCESS(::BCryptCreateHash(algo, &calcul, nullptr, 0, nullptr, 0, 0))) {
    bool ok = true;
    // The length is a ULONG: large inputs go in pieces.
    constexpr std::size_t kMorceau = 1u << 30;
    for (std::size_t fait = 0; ok && fait < octets.size(); fait += kMorceau) {
      std::size_t n = std::min(kMorceau, octets.size() - fait);
      ok = BCRYPT_SUCCESS(::BCryptHashData(
          calcul, reinterpret_cast<PUCHAR>(const_cast<char*>(octets.data() + fait)), static_cast<ULONG>(n), 0));
    }
    if (!ok || !BCRYPT_SUCCESS(::BCryptFinishHash(calcul, somme.data(), static_cast<ULONG>(somme.size()), 0)))
      somme.fill(0);
  }
  if (calcul != nullptr) ::BCryptDestroyHash(calcul);
  if (algo != nullptr) ::BCryptCloseAlgorithmProvider(algo, 0);
  return somme;
}

// ---- Files of the self-update ----

Resultat<void> ecrire_executable(const std::filesystem::path& chemin, std::string_view octets) {
  // Not shared for writing while it is written: nothing runs it half-done.
  // CREATE_NEW: the name is predictable, and an entry planted there (a
  // link with OPEN_REPARSE_POINT not followed) must not take the write.
  Poignee f(::CreateFileW(chemin.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!f.valide()) return echec(message_systeme(::GetLastError()));
  auto abandon = [&](DWORD e) -> Resultat<void> {
    f.fermer();
    ::DeleteFileW(chemin.c_str());
    return echec(message_systeme(e));
  };
  std::size_t ecrits = 0;
  while (ecrits < octets.size()) {
    DWORD n = 0;
    DWORD morceau = static_cast<DWORD>(std::min<std::size_t>(octets.size() - ecrits, 1u << 30));
    if (!::WriteFile(f.get(), octets.data() + ecrits, morceau, &n, nullptr)) return abandon(::GetLastError());
    ecrits += n;
  }
  if (!::FlushFileBuffers(f.get())) return abandon(::GetLastError());
  HANDLE h = f.liberer();
  if (!::CloseHandle(h)) {
    const DWORD e = ::GetLastError();
    ::DeleteFileW(chemin.c_str());
    return echec(message_systeme(e));
  }
  return {};
}

Resultat<bool> mettre_de_cote(const std::filesystem::path& executable, const std::filesystem::path& de_cote) {
  // A running executable cannot be replaced or deleted, but it can be
  // renamed: the new one then takes its name.
  if (::MoveFileExW(executable.c_str(), de_cote.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  return echec(message_systeme(::GetLastError()));
}

}  // namespace plateforme
