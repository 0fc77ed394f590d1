// What differs between the Windows console and a POSIX terminal, behind one
// portable contract. platform_posix.cpp implements it here; a
// platform_windows.cpp takes its place on Windows. No OS type appears here.
#pragma once

#include <asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/echec.hpp"

namespace plateforme {

/// Reads what must be read once at start-up (the executable's path).
/// Called by `main` before anything else.
void initialiser();

// ---- Known folders (looked up at every call, never cached) ----

/// The per-user roaming configuration root (not yet followed by "nuvexo").
std::optional<std::filesystem::path> dossier_configuration_systeme();
/// The per-user local data root (not yet followed by "nuvexo").
std::optional<std::filesystem::path> dossier_donnees_systeme();
/// The user's profile folder, for "~".
std::optional<std::filesystem::path> dossier_profil();

/// For tests: folders that stand in for the three above until called again
/// with nothing (an absent member: as if the system had none). Windows'
/// known folders follow no environment variable a test could set.
struct DossiersConnus {
  std::optional<std::filesystem::path> configuration;
  std::optional<std::filesystem::path> donnees;
  std::optional<std::filesystem::path> profil;
};
void substituer_dossiers_connus(std::optional<DossiersConnus> dossiers);

/// Path of the running executable, as read by `initialiser`.
std::optional<std::filesystem::path> chemin_executable();

// ---- Console ----

enum class Flux : std::uint8_t { Entree, Sortie, Erreur };
bool est_terminal(Flux flux);
/// Writes every byte on standard output or error (not `Entree`), in order
/// and in one piece: writers on other threads wait for the whole of it. A
/// short write goes on with the rest, and an output that takes nothing for
/// now (a terminal that drains slowly, left non-blocking by another
/// program) is waited on: the bytes arrive late, never lost. Fails only on
/// a real error (a closed pipe, a device gone).
Resultat<void> ecrire_flux(Flux flux, std::string_view octets);
/// Every later `ecrire_flux` writes nothing and succeeds. Called from the
/// handler of a signal that ends the process (it is safe there), so that
/// the restores it writes are the last bytes: a frame another thread starts
/// meanwhile would hide the cursor again.
void arreter_ecritures() noexcept;

struct TailleTerminal {
  int colonnes;
  int lignes;
};
/// Size of the terminal on standard output, when it can be read.
std::optional<TailleTerminal> taille_terminal();

// ---- System ----

/// The system name sent to the host ("windows", "linux").
std::string nom_systeme();
/// The platform key of the update manifest ("windows-x86_64", "linux-x86_64").
std::string cle_plateforme_maj();
/// The separator the folder opener appends ('\\' or '/').
char separateur_dossier();
std::uint32_t identifiant_processus();

/// SHA-256 of the bytes (BCrypt on Windows, libcrypto loaded on first use
/// on POSIX); all zeros when the system's library is missing.
std::array<std::uint8_t, 32> empreinte_sha256(std::string_view octets);

// ---- Files of the self-update ----

/// Writes a file that is going to be run: created new, never over an
/// existing entry nor through a link planted at its name, executable by
/// everyone and writable by its owner only (0755 on POSIX), its content
/// flushed to disk before it is closed. Errors carry the system's wording;
/// a file this call created is removed again when a later step fails.
Resultat<void> ecrire_executable(const std::filesystem::path& chemin, std::string_view octets);

/// Keeps the running executable also under `de_cote`, replacing what is
/// there. POSIX: a hard link, so the executable's own path never goes
/// missing while the new one is renamed over it; where the file system
/// refuses links, a rename (Windows' way: a running program can be renamed,
/// not replaced). True when the executable was moved, so that a failed swap
/// has to move it back.
Resultat<bool> mettre_de_cote(const std::filesystem::path& executable, const std::filesystem::path& de_cote);

// ---- Processes ----

enum class Es : std::uint8_t {
  Nul,    // the null device
  Tube,   // a pipe whose content is returned
  Herite  // the parent's own stream
};

struct Commande {
  std::string programme;
  std::vector<std::string> arguments;  // without the program name
  std::optional<std::filesystem::path> dossier;
  Es entree = Es::Nul;  // Tube: `texte_entree` is written then closed
  Es sortie = Es::Nul;
  Es erreur = Es::Nul;
  std::string texte_entree;
};

struct OptionsProcessus {
  /// Past this the child (its whole process group) is ended; none: no limit.
  std::optional<std::chrono::milliseconds> delai;
  /// Bytes kept of each captured stream; the rest is counted, not kept.
  std::size_t limite_capture = 1 << 20;
  /// When set, sees every piece of the captured stream as it is read, kept
  /// or not (a caller that needs more than a count of what it drops).
  std::function<void(std::string_view)> suivi_sortie;
  std::function<void(std::string_view)> suivi_erreur;
};

struct IssueProcessus {
  /// Exit code as a signed 32-bit number; absent when ended by a signal.
  std::optional<std::int32_t> code;
  std::optional<int> signal;
  bool delai_depasse = false;
  std::string sortie;  // kept part of standard output
  std::string erreur;  // kept part of standard error
  std::uint64_t octets_sortie = 0;  // whole length written on standard output
  std::uint64_t octets_erreur = 0;
};

/// Runs a program and waits for it. The child inherits no descriptor beyond
/// its three standard streams. Dropping the awaiting operation (cancellation)
/// ends the child's whole process group. Fails when it cannot start,
/// or when a pipe cannot be read (the child is then ended).
asio::awaitable<Resultat<IssueProcessus>> executer_processus(Commande commande, OptionsProcessus options);

/// The command of the command tool: `cmd /C <texte>` or `/bin/sh -c <texte>`.
Commande commande_shell(const std::string& texte, const std::filesystem::path& dossier);
/// Whether `commande_shell` hands its text to cmd rather than /bin/sh, so
/// that the permission logic reads the line as the interpreter that runs it.
bool shell_cmd();

/// The longest text `commande_shell` can hand to its shell, in the unit the
/// system counts it in; a longer one cannot run at all.
struct LimiteLigneShell {
  std::size_t longueur;
  std::string_view unite;  // that unit, for messages: "octets", "caractères"
};
LimiteLigneShell limite_ligne_shell();
/// A text's length as that limit counts it: bytes on POSIX (the kernel's
/// bound on one argument), UTF-16 code units on Windows (CreateProcessW's
/// and cmd's, ill-formed UTF-8 counted as its conversion replaces it).
std::size_t longueur_ligne_shell(std::string_view texte);

/// Opens an http(s) address in the user's browser, with arguments (never
/// through a shell) and a bounded wait. True when the opener said it opened.
asio::awaitable<bool> ouvrir_url(std::string url);

}  // namespace plateforme
