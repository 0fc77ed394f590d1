// Terminal events as every interface sees them (keys, pastes, mouse,
// resizes, focus), and the pure decoder that turns the bytes of a POSIX
// terminal into them. The Windows console produces the same events from its
// input records, so nothing above this layer knows about escape sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum class Cle : std::uint8_t {
  Caractere,  // `caractere` holds it
  Entree,
  Echap,
  Effacement,  // Backspace
  Tab,
  TabArriere,  // Shift+Tab
  Gauche,
  Droite,
  Haut,
  Bas,
  Debut,  // Home
  Fin,    // End
  PageHaut,
  PageBas,
  Inserer,
  Supprimer,
  F,    // function key number `numero` (1 to 12)
  Nul,  // Ctrl+Space, Ctrl+@
};

struct Modificateurs {
  bool maj = false;
  bool alt = false;
  bool ctrl = false;
  friend bool operator==(const Modificateurs&, const Modificateurs&) = default;
};

enum class GenreTouche : std::uint8_t { Appui, Repetition, Relachement };

struct EvenementTouche {
  Cle cle = Cle::Caractere;
  char32_t caractere = 0;  // only for Cle::Caractere; a letter typed with Ctrl is lower case
  int numero = 0;          // only for Cle::F
  Modificateurs modificateurs;
  GenreTouche genre = GenreTouche::Appui;
  friend bool operator==(const EvenementTouche&, const EvenementTouche&) = default;
};

/// A bracketed paste: the bytes exactly as the terminal sent them (line ends
/// untouched, possibly invalid UTF-8 or control bytes); consumers decide.
struct EvenementCollage {
  std::string texte;
  friend bool operator==(const EvenementCollage&, const EvenementCollage&) = default;
};

enum class GenreSouris : std::uint8_t {
  Appui,
  Relachement,
  Glisse,        // moved with a button held
  Deplacement,   // moved with no button held
  MoletteBas,
  MoletteHaut,
  MoletteGauche,
  MoletteDroite,
};
enum class BoutonSouris : std::uint8_t { Aucun, Gauche, Milieu, Droit };

struct EvenementSouris {
  GenreSouris genre = GenreSouris::Appui;
  BoutonSouris bouton = BoutonSouris::Aucun;  // for Appui, Relachement, Glisse
  std::uint16_t colonne = 0;  // from 0, left edge
  std::uint16_t ligne = 0;    // from 0, top edge
  Modificateurs modificateurs;
  friend bool operator==(const EvenementSouris&, const EvenementSouris&) = default;
};

struct Redimensionnement {
  std::uint16_t colonnes = 0;
  std::uint16_t lignes = 0;
  friend bool operator==(const Redimensionnement&, const Redimensionnement&) = default;
};

struct ChangementFocus {
  bool gagne = false;
  friend bool operator==(const ChangementFocus&, const ChangementFocus&) = default;
};

using EvenementTerminal =
    std::variant<EvenementTouche, EvenementCollage, EvenementSouris, Redimensionnement, ChangementFocus>;

struct Decodage {
  std::vector<EvenementTerminal> evenements;
  /// Bytes used from the front of the input; the rest is the start of an
  /// incomplete sequence, to be passed again with the bytes that follow.
  std::size_t consommes = 0;
};

/// Decodes terminal input bytes. `en_pause` says the input has been quiet
/// for a moment: a trailing Esc is then the Esc key (not the start of a
/// sequence) and a cut sequence is taken as it is. A bracketed paste always
/// waits for its end. Unknown sequences are consumed without an event.
Decodage decoder_evenements(std::string_view octets, bool en_pause);
