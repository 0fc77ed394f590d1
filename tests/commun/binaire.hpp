// Runs the built `nuvexo` executable as a user would, with its folders
// isolated in a temporary tree, and collects what it printed.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct Execution {
  int statut = -1;  // exit status, or 128 + signal
  std::string sortie;
  std::string erreur;
  long memoire_max_ko = 0;  // peak resident memory of the process
};

/// A temporary HOME with its own configuration and data folders, removed at
/// the end. Every run of the binary gets only these folders.
struct DossiersIsoles {
  DossiersIsoles();
  ~DossiersIsoles();
  DossiersIsoles(const DossiersIsoles&) = delete;
  DossiersIsoles& operator=(const DossiersIsoles&) = delete;

  std::filesystem::path racine;
  std::filesystem::path accueil;        // HOME
  std::filesystem::path configuration;  // XDG_CONFIG_HOME
  std::filesystem::path donnees;        // XDG_DATA_HOME
  std::filesystem::path travail;        // working folder of the runs

  std::filesystem::path dossier_nuvexo_config() const { return configuration / "nuvexo"; }
  std::filesystem::path dossier_nuvexo_donnees() const { return donnees / "nuvexo"; }
};

struct OptionsExecution {
  std::vector<std::string> arguments;
  /// Added to (or replacing) the minimal environment: PATH, HOME, XDG_*.
  std::map<std::string, std::string> environnement;
  std::optional<std::string> entree;  // standard input; absent: /dev/null
  std::optional<std::filesystem::path> executable;  // another copy of the binary
  int delai_secondes = 30;
  /// Run on a thread of its own while the binary runs, with its process
  /// id (to send it a signal, for instance); joined before returning.
  std::function<void(int pid)> pendant;
};

/// Sends SIGINT (Ctrl-C) to a process.
void interrompre_processus(int pid);

/// Runs the binary and waits for it (killed past the delay).
Execution lancer_nuvexo(const DossiersIsoles& dossiers, const OptionsExecution& options);
Execution lancer_nuvexo(const DossiersIsoles& dossiers, std::vector<std::string> arguments);

std::string lire_texte_fichier(const std::filesystem::path& chemin);
void ecrire_texte_fichier(const std::filesystem::path& chemin, const std::string& contenu);

/// Whether tmux can be run here (terminal tests are skipped without it).
inline bool tmux_present() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

/// A word quoted for /bin/sh.
inline std::string entre_quotes(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
