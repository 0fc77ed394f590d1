// The terminal-control layer: raw mode, the terminal modes the interfaces
// switch on and off, the few line commands of the one-line prompts, and the
// reader thread that turns the terminal's input into `EvenementTerminal`s.
// terminal_posix.cpp implements it over termios; a Windows file would read
// console input records into the same events. No OS type appears here.
#pragma once

#include <chrono>
#include <memory>

#include "base/echec.hpp"
#include "base/runtime.hpp"
#include "base/touches.hpp"

namespace plateforme {

// ---- Raw mode (console-wide state) ----

/// Keys reach the program one by one and unechoed; Ctrl-C, Ctrl-Z, Ctrl-S
/// arrive as keys. Output is untouched ("\n" still goes to the next line's
/// start). Keys typed before the switch are kept. Does nothing when on.
Resultat<void> activer_mode_brut();
/// Puts back the settings that raw mode replaced. Does nothing when off.
Resultat<void> desactiver_mode_brut();
bool mode_brut_actif();

/// Raw mode for the life of the guard, switched off again on every way out
/// (return, exception, cancelled coroutine). A guard made while raw mode was
/// already on leaves it on: only the one that switched it on switches it off.
class GardeModeBrut {
 public:
  GardeModeBrut();
  ~GardeModeBrut();
  GardeModeBrut(const GardeModeBrut&) = delete;
  GardeModeBrut& operator=(const GardeModeBrut&) = delete;
  /// Raw mode is on (switching may have failed; callers go on without it).
  bool actif() const { return actif_; }

 private:
  bool actif_ = false;
  bool a_retablir_ = false;
};

// ---- Terminal modes and line commands, written on standard output ----
// Each is written and flushed at once.

/// Pastes arrive as one `EvenementCollage` instead of typed keys.
Resultat<void> activer_collage_crochets();
Resultat<void> desactiver_collage_crochets();
/// Mouse presses, releases, drags and wheel arrive as `EvenementSouris`.
Resultat<void> activer_capture_souris();
Resultat<void> desactiver_capture_souris();
/// Moves the cursor to `colonne` (from 0) of the current line.
Resultat<void> aller_a_colonne(int colonne);
/// Clears the whole current line; the cursor stays where it is.
Resultat<void> effacer_ligne();

// ---- Events ----

/// An Esc followed by nothing for this long is the Esc key itself, not the
/// start of a sequence cut between two reads.
inline constexpr std::chrono::milliseconds kDelaiEchapSeul{50};

using CanalEvenements = rt::CanalIllimite<EvenementTerminal>;

/// Reads standard input on a thread of its own, decodes it and sends every
/// event, and a `Redimensionnement` at each change of the terminal's size,
/// into the channel. At the end of input (or a read error) the channel is
/// closed. Only one reader may run at a time: it owns standard input.
///
/// That thread runs an executor of the reader's own (`executeur`): a
/// coroutine run there that waits on the channel gets each key on the thread
/// that read it, without being handed to another thread first (on an idle
/// machine, waking a second thread costs about as much as drawing a frame).
class LecteurTerminal {
 public:
  /// Starts the thread; fails only when the system refuses its resources.
  static Resultat<LecteurTerminal> demarrer(std::shared_ptr<CanalEvenements> canal);

  LecteurTerminal(LecteurTerminal&&) noexcept;
  LecteurTerminal& operator=(LecteurTerminal&&) noexcept;
  /// Stops the thread (see `arreter`).
  ~LecteurTerminal();

  /// Wakes the thread, stops it and waits for it; returns at once. The
  /// channel stays open, holding the events already sent; bytes of a
  /// sequence still incomplete are dropped. Work still queued on
  /// `executeur` is dropped with it.
  void arreter();

  /// The reader's own executor, one thread, alive until `arreter`.
  rt::Executeur executeur() const;
  /// Sends into the channel at once the keys already waiting to be read,
  /// where reading and receiving share that thread (call it from
  /// `executeur`); elsewhere the reader thread sends them by itself.
  void lire_en_attente();

  struct Etat;

 private:
  explicit LecteurTerminal(std::unique_ptr<Etat> etat);
  std::unique_ptr<Etat> etat_;
};

// ---- Loss of the terminal ----

/// A signal set that fires when the terminal goes away (its window closed,
/// the connection dropped: SIGHUP here). While it exists the process is not
/// ended by that signal: its owner decides what a hangup does.
std::unique_ptr<asio::signal_set> veille_perte_terminal(rt::Executeur ex);

}  // namespace plateforme
