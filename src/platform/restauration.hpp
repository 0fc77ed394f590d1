// Terminal restore on every way out of the process. Whoever changes the
// terminal's state (raw mode, alternate screen, hidden cursor, mouse capture,
// bracketed paste, an inline zone drawn below the cursor) registers here how
// to put it back; the registry runs each registered action once when the
// process ends: normal exit and fatal error (`executer_restaurations`, called
// by the one exit path), and a signal that ends it (SIGTERM, SIGHUP, SIGQUIT,
// SIGINT when nothing else handles it), from the signal handler.
//
// Usage (an interface that takes the terminal over):
//
//   // Undoes what `entrer` did; runs from a signal handler too.
//   void sortir(void*) noexcept { plateforme::ecrire_restauration("\x1b[?1049l\x1b[?25h"); }
//   ...
//   entrer();
//   plateforme::GardeRestauration garde(sortir, nullptr);
//   ...                         // every way out of the scope:
//   sortir(nullptr);            // undo it on the normal path first,
//                               // then the guard's destructor retires it
//
// or, for a fixed sequence of bytes only, `GardeRestauration::sequence(...)`.
// Raw mode (terminal.hpp) registers itself: its users need nothing more.
//
// An action runs at most once, latest registered first, from whatever thread
// ends the process or receives the signal. So an action may only call
// async-signal-safe functions (write, tcsetattr, …): no lock, no allocation,
// no stdio, no exception. It reads only what stays valid while it is
// registered (its context, static data). Undo the state on the normal path
// BEFORE retiring the action: a signal in between then finds the work done
// twice, which every restore bears, never left undone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/echec.hpp"

namespace plateforme {

/// A restore action; see the rules above.
using ActionRestauration = void (*)(void* contexte) noexcept;

/// Registrations held at a time (the interfaces need a handful).
inline constexpr std::size_t kRestaurationsMax = 32;
/// Longest byte sequence `enregistrer_sequence_restauration` keeps.
inline constexpr std::size_t kOctetsSequenceMax = 120;

/// A registration, to retire it. The empty token retires nothing.
struct JetonRestauration {
  std::int32_t emplacement = -1;
  std::uint32_t generation = 0;
};

/// Registers an action. Fails only when the table is full.
Resultat<JetonRestauration> enregistrer_restauration(ActionRestauration action, void* contexte);
/// Registers bytes to write on standard output on restore (a copy is kept).
/// Fails when the table is full or the sequence is longer than kOctetsSequenceMax.
Resultat<JetonRestauration> enregistrer_sequence_restauration(std::string_view octets);
/// Retires a registration that has not run; does nothing for one that ran
/// or was retired already. Never runs the action.
void retirer_restauration(JetonRestauration jeton);

/// Runs every registered action not run yet, latest first. Async-signal-safe.
/// Called on the process's way out; an action that runs is not run again.
void executer_restaurations() noexcept;

/// Writes the bytes on standard output with write(2), retrying after a
/// partial write or an interruption, giving up on an error. For actions:
/// async-signal-safe, unbuffered (stdio's buffer is flushed before the exit
/// path runs the actions, so the order of the bytes is kept).
void ecrire_restauration(std::string_view octets) noexcept;

/// Installs the handler of the signals that end the process: it runs the
/// registered actions, then lets the signal end the process as it would
/// have (same signal, same status seen by the parent). A signal the process
/// started with ignored (nohup, a background job) stays ignored. Idempotent.
/// An Asio `signal_set` on one of these signals takes it over while it
/// lives and leaves the default action behind it: call this again after.
void installer_signaux_fin();

/// Registered for the life of the guard; retired by its destructor (which
/// does not run the action: undo the state on the normal path first).
/// Registration may fail (full table): the guard is then empty and the
/// program goes on without the restore, as it would without the registry.
class GardeRestauration {
 public:
  GardeRestauration() = default;
  GardeRestauration(ActionRestauration action, void* contexte);
  static GardeRestauration sequence(std::string_view octets);
  ~GardeRestauration();
  GardeRestauration(GardeRestauration&& autre) noexcept;
  GardeRestauration& operator=(GardeRestauration&& autre) noexcept;
  GardeRestauration(const GardeRestauration&) = delete;
  GardeRestauration& operator=(const GardeRestauration&) = delete;
  bool active() const { return jeton_.emplacement >= 0; }

 private:
  JetonRestauration jeton_;
};

}  // namespace plateforme
