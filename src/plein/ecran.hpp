// The full-screen drawing layer: a frame is a grid of cells (a symbol, a
// style, and whether the cell continues the wide character on its left),
// drawn at every pass (a kept rectangle may be put back whole), then
// compared with the frame the terminal shows so that only the cells that
// changed are written.
//
// Nothing here reads the terminal or the clock: `rendre_difference` turns
// two frames into bytes, and the caller writes them in one piece.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---- Styles ----

/// A colour of the 256-colour palette (0 to 15 are the terminal's own
/// sixteen), or a true colour.
struct Couleur {
  bool rvb = false;
  std::uint8_t index = 0;  // when !rvb
  std::uint8_t r = 0, g = 0, b = 0;

  bool operator==(const Couleur&) const = default;
};
inline Couleur couleur_index(std::uint8_t i) { return Couleur{false, i, 0, 0, 0}; }
inline Couleur couleur_rvb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Couleur{true, 0, r, g, b}; }

/// Attributes, as bits of `Style::ajoutes` and `Style::retires`.
enum Attribut : std::uint8_t {
  kGras = 1,
  kPale = 2,
  kItalique = 4,
  kSouligne = 8,
  kInverse = 16,
};

/// A change of style: colours that replace the ones underneath when set,
/// attributes to add and to remove. A cell's style is the result of every
/// change applied on the default style.
struct Style {
  std::optional<Couleur> avant;  // foreground
  std::optional<Couleur> fond;   // background
  std::optional<Couleur> soulignement;
  std::uint8_t ajoutes = 0;
  std::uint8_t retires = 0;

  bool operator==(const Style&) const = default;
};
/// `dessus` applied on `dessous`: its colours win where set, its removed
/// attributes are taken away, its added ones put on.
Style combiner(const Style& dessous, const Style& dessus);

// ---- Rectangles (16-bit, sums saturate at 65535, differences at 0) ----

struct Rect {
  std::uint16_t x = 0, y = 0, largeur = 0, hauteur = 0;

  bool operator==(const Rect&) const = default;
};
std::uint16_t somme_saturee(std::uint16_t a, std::uint16_t b);
std::uint16_t difference_saturee(std::uint16_t a, std::uint16_t b);
bool contient(const Rect& r, std::uint16_t colonne, std::uint16_t rangee);
/// The part of `r` inside `limite`.
Rect intersection(const Rect& r, const Rect& limite);

// ---- Cells and frames ----

/// What one cell shows: one character and the zero-width marks joined to
/// it, as UTF-8, held in the cell itself. A frame is 12,000 cells blanked,
/// drawn and compared at every key: a heap string per cell made that the
/// frame's main cost. Marks that would pass `kCapacite` bytes are left out
/// (a terminal draws at most a few on one cell anyway).
struct Symbole {
  static constexpr std::size_t kCapacite = 15;
  // The bytes past `taille` are always zero, so two symbols compare whole.
  std::array<char, kCapacite> octets{' '};
  std::uint8_t taille = 1;

  Symbole() = default;
  Symbole(std::string_view texte);  // cut at a character's end to fit
  Symbole(const char* texte) : Symbole(std::string_view(texte)) {}

  std::size_t size() const { return taille; }
  bool empty() const { return taille == 0; }
  char operator[](std::size_t i) const { return octets[i]; }
  operator std::string_view() const { return {octets.data(), taille}; }
  void clear() { *this = Symbole(std::string_view{}); }

  bool operator==(const Symbole&) const = default;
  friend bool operator==(const Symbole& a, std::string_view b) { return std::string_view(a) == b; }
  friend bool operator==(const Symbole& a, const char* b) { return std::string_view(a) == b; }
};
/// Adds a zero-width mark to the symbol; left out when it does not fit.
void ajouter_marque(Symbole& s, char32_t c);

struct Cellule {
  Symbole symbole;  // one character and its zero-width marks; empty for `suite`
  Style style;
  bool suite = false;  // right half of a double-width character

  bool operator==(const Cellule&) const = default;
};

/// Columns [debut, fin) of one row, counted from the zone's left edge.
struct Etendue {
  std::uint16_t debut = 0, fin = 0;
  bool operator==(const Etendue&) const = default;
};

/// One frame: `zone.largeur` × `zone.hauteur` cells, row by row; the zone's
/// origin is the terminal's top-left cell (0, 0).
struct Tampon {
  Rect zone;
  std::vector<Cellule> cellules;
  // Per row, the columns written since the frame was blank: every cell
  // outside is blank, so a frame is blanked and compared by what was drawn
  // in it. Without one per row, every cell counts as written.
  std::vector<Etendue> ecrites;
  // Per row, the columns put back from a kept rectangle (`Morceau::numero`,
  // 0 for none) and not written since: two frames whose row holds the same
  // copy need not be compared there.
  struct Copie {
    std::uint64_t numero = 0;
    Etendue colonnes;
    bool operator==(const Copie&) const = default;
  };
  std::vector<Copie> copies;
  // Per row, a copy left from the frame these cells last held (blanking
  // skipped it): it is not part of this frame. Putting the same copy back
  // costs nothing; any other use of the row blanks it first.
  std::vector<Copie> restes;
};
Tampon tampon_vide(std::uint16_t largeur, std::uint16_t hauteur);
/// The cell at an absolute position; the position must be inside the zone.
/// The mutable one counts the cell as written; a cell left from an earlier
/// frame reads as blank.
Cellule& cellule(Tampon& t, std::uint16_t x, std::uint16_t y);
const Cellule& cellule(const Tampon& t, std::uint16_t x, std::uint16_t y);

/// The cells of a rectangle of a frame, kept to be put back in a later frame
/// when what they show has not changed (a transcript view redrawn at every
/// key costs far more than a copy).
struct Morceau {
  std::uint64_t numero = 0;  // tells this taking from every other one
  Rect rect;
  std::vector<Cellule> cellules;  // row by row
  std::vector<Etendue> ecrites;   // per row, relative to the rectangle: where it is not blank
};
/// The cells of `r` (within the frame).
Morceau prendre_morceau(const Tampon& t, Rect r);
/// Puts the kept cells back where they were taken, onto cells that must be
/// blank (a frame just blanked, nothing drawn there yet). Rows that still
/// hold this very copy from an earlier frame are kept as they are.
void poser_morceau(Tampon& t, const Morceau& m);

/// What a drawing pass produces: the cells and where the cursor stands
/// (none hides it).
struct Image {
  Tampon tampon;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> curseur;  // column, row
};

// ---- Drawing ----

/// A span of text in one style, and a line made of spans with a style of
/// its own applied under every span.
struct Segment {
  std::string texte;
  Style style;
};
struct LigneStylee {
  std::vector<Segment> segments;
  Style style;
};

/// Writes a text from (x, y) in `style` (applied over the cells' current
/// style), within `largeur_max` columns and the frame: characters that would
/// pass the limit are left out, a wide character that does not fit whole is
/// left out. Zero-width characters join the preceding cell's symbol. Control
/// characters never reach a cell: C0/C1 controls are dropped, and the
/// direction overrides and isolates (U+202A–U+202E, U+2066–U+2069) are drawn
/// as a visible "�" so text cannot be shown in another order than it is
/// stored. Returns the columns written.
std::uint16_t ecrire_texte(Tampon& t, std::uint16_t x, std::uint16_t y, std::string_view texte, const Style& style,
                           std::uint16_t largeur_max);
/// Styled lines from the rectangle's top, one per row, without wrapping:
/// cut at its right edge, rows past its bottom not drawn.
void dessiner_paragraphe(Tampon& t, Rect r, const std::vector<LigneStylee>& lignes);

struct Bordures {
  bool haut = false, droite = false, bas = false, gauche = false;
};
inline constexpr Bordures kToutesBordures{true, true, true, true};
/// A block's borders with the plain box set ("┌┐└┘│─") in `style`; returns
/// the inner rectangle.
Rect dessiner_bloc(Tampon& t, Rect r, Bordures bordures, const Style& style);

// ---- Sending a frame by difference ----

/// Where the terminal stands after the last frame sent: the cells it shows,
/// and none before the first frame (or after a resize: everything is
/// written again).
struct EcranAffiche {
  std::optional<Tampon> precedent;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> curseur;  // as last shown
  Tampon libre;  // the frame before `precedent`, its cells kept to draw the next one in
};

/// A blank frame of that size, drawn in the cells of the frame before the
/// last one sent (a frame of 200×60 is 12,000 cells: not allocated anew at
/// every key).
Tampon tampon_vierge(EcranAffiche& ecran, std::uint16_t largeur, std::uint16_t hauteur);

/// The bytes that bring the terminal from `ecran.precedent` to `image`,
/// inside one synchronized update: only changed cells are written, the
/// cursor is moved only where the next changed cell is not the next cell
/// written, the style is changed only when it differs from the last one
/// written. True colours become the nearest 256-colour index when
/// `vraies_couleurs` is false. The cursor is hidden while drawing and shown
/// at the image's position at the end (left hidden when it has none).
/// Updates `ecran`. An identical frame with the same cursor gives nothing
/// at all, so an idle screen costs no bytes.
std::string rendre_difference(EcranAffiche& ecran, const Image& image, bool vraies_couleurs);
/// The same, the image's cells kept by `ecran` rather than copied.
std::string rendre_difference(EcranAffiche& ecran, Image&& image, bool vraies_couleurs);
