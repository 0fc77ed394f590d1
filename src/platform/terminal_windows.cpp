// Windows terminal layer: the console's input modes for raw mode and mouse
// capture, and the reader thread that reads console input records
// (ReadConsoleInputW) and turns them into the events the rest of the
// program knows. Standard input that is a pipe (the pseudo-terminal of an
// MSYS or Cygwin terminal) is read as bytes through the POSIX decoder.
#include "platform/terminal.hpp"

#include "platform/enregistrements_console.hpp"
#include "platform/platform.hpp"
#include "platform/restauration.hpp"
#include "platform/terminal_commun.hpp"
#include "platform/texte_windows.hpp"

#include <atomic>
#include <csignal>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace plateforme {

namespace {

HANDLE entree_standard() { return ::GetStdHandle(STD_INPUT_HANDLE); }

Echec erreur_systeme(const char* quoi) { return echec(std::string(quoi) + " : " + message_systeme(::GetLastError())); }

// ---- Raw mode ----

std::mutex verrou_mode;
bool mode_brut = false;
DWORD mode_sauve = 0;
JetonRestauration jeton_brut;

void remettre_mode(void*) noexcept { ::SetConsoleMode(entree_standard(), mode_sauve); }

}  // namespace

Resultat<void> activer_mode_brut() {
  std::lock_guard l(verrou_mode);
  if (mode_brut) return {};
  DWORD avant = 0;
  if (!::GetConsoleMode(entree_standard(), &avant)) return erreur_systeme("mode brut impossible");
  // No line editing, no echo, Ctrl+C as a key (no processed input); size
  // changes arrive as records. Input is read as records, never as the
  // console's own escape sequences.
  DWORD brut = (avant & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                          ENABLE_VIRTUAL_TERMINAL_INPUT)) |
               ENABLE_WINDOW_INPUT;
  if (!::SetConsoleMode(entree_standard(), brut)) return erreur_systeme("mode brut impossible");
  mode_sauve = avant;
  mode_brut = true;
  if (auto j = enregistrer_restauration(remettre_mode, nullptr)) jeton_brut = *j;
  return {};
}

Resultat<void> desactiver_mode_brut() {
  std::lock_guard l(verrou_mode);
  if (!mode_brut) return {};
  if (!::SetConsoleMode(entree_standard(), mode_sauve)) return erreur_systeme("retour du mode normal impossible");
  mode_brut = false;
  retirer_restauration(std::exchange(jeton_brut, {}));
  return {};
}

bool mode_brut_actif() {
  std::lock_guard l(verrou_mode);
  return mode_brut;
}

// The console reports pastes as typed keys: its input records have no
// bracketed form, and the escape sequences a terminal would wrap a paste
// in would come back as keys. So bracketed paste stays off here.
Resultat<void> activer_collage_crochets() { return {}; }
Resultat<void> desactiver_collage_crochets() { return {}; }

namespace {

/// Changes input-mode bits; quick edit (selection with the mouse) has to
/// be off for the console to report the mouse, and is put back after.
Resultat<void> changer_mode_souris(bool avec) {
  HANDLE h = entree_standard();
  DWORD mode = 0;
  if (!::GetConsoleMode(h, &mode)) return erreur_systeme("capture de la souris impossible");
  static DWORD edition_rapide = ENABLE_QUICK_EDIT_MODE;
  if (avec) {
    edition_rapide = mode & ENABLE_QUICK_EDIT_MODE;
    mode = (mode | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS) & ~ENABLE_QUICK_EDIT_MODE;
  } else {
    mode = (mode & ~ENABLE_MOUSE_INPUT) | ENABLE_EXTENDED_FLAGS | edition_rapide;
  }
  if (!::SetConsoleMode(h, mode)) return erreur_systeme("capture de la souris impossible");
  return {};
}

}  // namespace

Resultat<void> activer_capture_souris() { return changer_mode_souris(true); }
Resultat<void> desactiver_capture_souris() { return changer_mode_souris(false); }

// ---- Reader ----

struct LecteurTerminal::Etat {
  std::shared_ptr<CanalEvenements> canal;
  // The reader's executor: console input cannot be waited on by the
  // context, so keys still go from the reader thread to this one.
  asio::io_context contexte{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> travail;
  std::thread fil_contexte;
  Poignee arret_demande;  // an event the stop request sets
  Poignee fil_systeme;    // the reader thread, for cancelling a blocked pipe read
  std::atomic<bool> arret{false};
  std::thread fil;
};

namespace {

bool envoyer(CanalEvenements& canal, std::vector<EvenementTerminal>& evenements) {
  for (auto& e : evenements)
    if (!canal.envoyer(std::move(e))) return false;
  return true;
}

void lire_console(LecteurTerminal::Etat& etat, HANDLE entree) {
  CanalEvenements& canal = *etat.canal;
  TraducteurConsole traducteur;
  INPUT_RECORD enregistrements[128];
  for (;;) {
    HANDLE attentes[2] = {etat.arret_demande.get(), entree};
    DWORD r = ::WaitForMultipleObjects(2, attentes, FALSE, INFINITE);
    if (etat.arret.load() || r == WAIT_OBJECT_0) return;
    if (r != WAIT_OBJECT_0 + 1) {
      canal.fermer();
      return;
    }
    DWORD n = 0;
    if (!::ReadConsoleInputW(entree, enregistrements, 128, &n)) {
      canal.fermer();
      return;
    }
    std::vector<EvenementTerminal> evenements;
    for (DWORD i = 0; i < n; ++i) {
      const INPUT_RECORD& e = enregistrements[i];
      std::vector<EvenementTerminal> faits;
      if (e.EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& k = e.Event.KeyEvent;
        faits = traduire_touche(traducteur, {.enfoncee = k.bKeyDown != FALSE,
                                             .repetitions = k.wRepeatCount,
                                             .code_virtuel = k.wVirtualKeyCode,
                                             .unite = static_cast<char16_t>(k.uChar.UnicodeChar),
                                             .etat_controle = k.dwControlKeyState});
      } else if (e.EventType == MOUSE_EVENT) {
        const MOUSE_EVENT_RECORD& m = e.Event.MouseEvent;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        SHORT haut = ::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info) ? info.srWindow.Top : 0;
        faits = traduire_souris(traducteur, {.x = m.dwMousePosition.X,
                                             .y = m.dwMousePosition.Y,
                                             .boutons = m.dwButtonState,
                                             .etat_controle = m.dwControlKeyState,
                                             .drapeaux = m.dwEventFlags,
                                             .haut_fenetre = haut});
      } else if (e.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        // The record holds the buffer's size; the window's is what is drawn on.
        if (auto t = taille_terminal())
          faits.emplace_back(Redimensionnement{static_cast<std::uint16_t>(t->colonnes),
                                               static_cast<std::uint16_t>(t->lignes)});
      }
      for (auto& f : faits) evenements.push_back(std::move(f));
    }
    if (!envoyer(canal, evenements)) return;
  }
}

/// Bytes waiting in a pipe, without reading them; false when it is broken.
bool octets_en_attente(HANDLE entree, DWORD& n) { return ::PeekNamedPipe(entree, nullptr, 0, nullptr, &n, nullptr); }

void lire_tube(LecteurTerminal::Etat& etat, HANDLE entree) {
  CanalEvenements& canal = *etat.canal;
  std::string tampon;
  char bloc[1 << 16];
  for (;;) {
    // A pipe cannot be waited on: a lone Esc is decided by looking at the
    // pipe for a short while before the blocking read.
    if (!tampon.empty()) {
      DWORD n = 0;
      auto fin = std::chrono::steady_clock::now() + kDelaiEchapSeul;
      while (octets_en_attente(entree, n) && n == 0 && std::chrono::steady_clock::now() < fin && !etat.arret.load())
        ::Sleep(5);
      if (n == 0) {
        Decodage d = decoder_evenements(tampon, true);
        tampon.erase(0, d.consommes);
        if (!envoyer(canal, d.evenements)) return;
      }
    }
    if (etat.arret.load()) return;
    DWORD lus = 0;
    // arreter() cancels this read from its thread.
    BOOL ok = ::ReadFile(entree, bloc, sizeof bloc, &lus, nullptr);
    if (etat.arret.load()) return;
    if (!ok || lus == 0) {
      Decodage d = decoder_evenements(tampon, true);
      envoyer(canal, d.evenements);
      canal.fermer();
      return;
    }
    tampon.append(bloc, lus);
    Decodage d = decoder_evenements(tampon, false);
    tampon.erase(0, d.consommes);
    if (!envoyer(canal, d.evenements)) return;
  }
}

}  // namespace

Resultat<LecteurTerminal> LecteurTerminal::demarrer(std::shared_ptr<CanalEvenements> canal) {
  auto etat = std::make_unique<Etat>();
  etat->canal = std::move(canal);
  etat->arret_demande = Poignee(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!etat->arret_demande.valide()) return erreur_systeme("lecture du terminal impossible");
  HANDLE entree = entree_standard();
  DWORD mode = 0;
  const bool console = ::GetConsoleMode(entree, &mode) != FALSE;
  Etat* e = etat.get();
  std::promise<void> pret;
  auto fil_pret = pret.get_future();
  try {
    etat->fil = std::thread([e, entree, console, &pret] {
      HANDLE moi = nullptr;
      ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &moi, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
      e->fil_systeme = Poignee(moi);
      pret.set_value();
      if (console)
        lire_console(*e, entree);
      else
        lire_tube(*e, entree);
    });
  } catch (const std::system_error& ex) {
    return echec(std::string("lecture du terminal impossible : ") + ex.what());
  }
  fil_pret.wait();
  etat->travail.emplace(etat->contexte.get_executor());
  LecteurTerminal lecteur(std::move(etat));
  try {
    e->fil_contexte = std::thread([e] { e->contexte.run(); });
  } catch (const std::system_error& ex) {
    return echec(std::string("lecture du terminal impossible : ") + ex.what());  // the reader stops with `lecteur`
  }
  return lecteur;
}

LecteurTerminal::LecteurTerminal(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
LecteurTerminal::LecteurTerminal(LecteurTerminal&&) noexcept = default;
LecteurTerminal& LecteurTerminal::operator=(LecteurTerminal&& autre) noexcept {
  if (this != &autre) {
    arreter();
    etat_ = std::move(autre.etat_);
  }
  return *this;
}
LecteurTerminal::~LecteurTerminal() { arreter(); }

void LecteurTerminal::arreter() {
  if (!etat_) return;
  if (etat_->fil.joinable()) {
    etat_->arret.store(true);
    ::SetEvent(etat_->arret_demande.get());
    // A pipe read blocks until data comes: cancel it until the thread is out.
    while (::WaitForSingleObject(etat_->fil_systeme.get(), 10) == WAIT_TIMEOUT)
      ::CancelSynchronousIo(etat_->fil_systeme.get());
    etat_->fil.join();
  }
  if (etat_->fil_contexte.joinable()) {
    etat_->contexte.stop();
    etat_->fil_contexte.join();
  }
}

rt::Executeur LecteurTerminal::executeur() const { return etat_->contexte.get_executor(); }

void LecteurTerminal::lire_en_attente() {}

// The C library reports the console's close, log-off and shut-down events
// (and Ctrl+Break) as SIGBREAK: the console going away.
std::unique_ptr<asio::signal_set> veille_perte_terminal(rt::Executeur ex) {
  return std::make_unique<asio::signal_set>(std::move(ex), SIGBREAK);
}

}  // namespace plateforme
