#include "plein/ecran.hpp"

#include <algorithm>
#include <atomic>

#include "base/texte.hpp"

namespace {

constexpr char32_t kRemplacement = 0xFFFD;

Style normaliser(Style s) {
  // A cell's style is applied on the default one: what it removes is
  // already absent, so only what it adds tells two cells apart.
  s.retires = 0;
  return s;
}

// What a cell shows for a character that must not reach the terminal as it
// is: the same visible symbols as the rest of the program's output.
char32_t symbole_visible(char32_t c) {
  if (c < 0x20) return 0x2400 + c;  // ␀ … ␟
  if (c == 0x7F) return 0x2421;     // ␡
  if (c >= 0x80 && c < 0xA0) return kRemplacement;
  // Direction overrides and isolates would let a label read in another
  // order than the one it is stored (and run) in.
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return kRemplacement;
  return c;
}

std::size_t indice(const Tampon& t, std::uint16_t x, std::uint16_t y) {
  return static_cast<std::size_t>(y - t.zone.y) * t.zone.largeur + (x - t.zone.x);
}

bool dans_tampon(const Tampon& t, std::uint16_t x, std::uint16_t y) { return contient(t.zone, x, y); }

bool suit_les_ecrites(const Tampon& t) { return t.ecrites.size() == t.zone.hauteur; }

const Cellule kCelluleVierge{};

// A row's leftover copy (see `Tampon::restes`), blanked before the row is
// used in any other way.
void purger(Tampon& t, std::size_t rangee) {
  if (t.restes.size() != t.zone.hauteur) return;
  Tampon::Copie& reste = t.restes[rangee];
  if (reste.numero == 0) return;
  std::fill(t.cellules.begin() + static_cast<std::ptrdiff_t>(rangee * t.zone.largeur + reste.colonnes.debut),
            t.cellules.begin() + static_cast<std::ptrdiff_t>(rangee * t.zone.largeur + reste.colonnes.fin), Cellule{});
  reste = Tampon::Copie{};
}

// The same when columns [x, x + n) of row y (absolute) are written on the
// leftover copy, or just left of a copy that starts with the right half of
// a wide character (writing there changes that half). A border drawn along
// the copy leaves it whole.
void purger_pres(Tampon& t, std::uint16_t x, std::uint16_t y, unsigned n) {
  if (t.restes.size() != t.zone.hauteur) return;
  const std::size_t rangee = y - t.zone.y;
  const Tampon::Copie& reste = t.restes[rangee];
  if (reste.numero == 0) return;
  const unsigned debut = x - t.zone.x, fin = debut + n;
  const bool dessus = debut < reste.colonnes.fin && fin > reste.colonnes.debut;
  const bool moitie = fin == reste.colonnes.debut && t.cellules[rangee * t.zone.largeur + reste.colonnes.debut].suite;
  if (dessus || moitie) purger(t, rangee);
}

bool dans_reste(const Tampon& t, std::size_t rangee, std::size_t colonne) {
  if (t.restes.size() != t.zone.hauteur) return false;
  const Tampon::Copie& reste = t.restes[rangee];
  return reste.numero != 0 && reste.colonnes.debut <= colonne && colonne < reste.colonnes.fin;
}

// Counts columns [x, x + n) of row y (absolute) as written.
void marquer(Tampon& t, std::uint16_t x, std::uint16_t y, unsigned n) {
  if (!suit_les_ecrites(t)) return;
  Etendue& e = t.ecrites[y - t.zone.y];
  const auto debut = static_cast<std::uint16_t>(x - t.zone.x);
  const auto fin = static_cast<std::uint16_t>(std::min<unsigned>(debut + n, t.zone.largeur));
  if (e.debut == e.fin) {
    e = Etendue{debut, fin};
  } else {
    e.debut = std::min(e.debut, debut);
    e.fin = std::max(e.fin, fin);
  }
  // A write on a copy, or next to it (a wide character's other half),
  // makes it a copy no longer.
  if (t.copies.size() == t.zone.hauteur) {
    Tampon::Copie& c = t.copies[y - t.zone.y];
    if (c.numero != 0 && debut <= c.colonnes.fin && fin + 1u >= c.colonnes.debut) c.numero = 0;
  }
}

// The columns of row `rangee` (relative) that may differ from blank.
Etendue ecrites(const Tampon& t, std::size_t rangee) {
  return suit_les_ecrites(t) ? t.ecrites[rangee] : Etendue{0, t.zone.largeur};
}

// Puts one character of `largeur` columns (1 or 2) at (x, y), keeping the
// grid whole: a wide character half overwritten loses its other half.
void poser(Tampon& t, std::uint16_t x, std::uint16_t y, const Symbole& symbole, const Style& style, int largeur) {
  purger_pres(t, x, y, static_cast<unsigned>(largeur));
  auto defaire = [&](std::uint16_t cx) {
    if (!dans_tampon(t, cx, y)) return;
    Cellule& c = t.cellules[indice(t, cx, y)];
    if (c.suite && cx > t.zone.x) {
      Cellule& gauche = t.cellules[indice(t, cx - 1, y)];
      gauche.symbole = " ";
    }
    Cellule* droite = (cx + 1 < t.zone.x + t.zone.largeur) ? &t.cellules[indice(t, cx + 1, y)] : nullptr;
    if (!c.suite && droite && droite->suite) {
      droite->symbole = " ";
      droite->suite = false;
    }
  };
  defaire(x);
  if (largeur == 2) defaire(x + 1);
  marquer(t, x, y, static_cast<unsigned>(largeur));
  Cellule& c = t.cellules[indice(t, x, y)];
  c.style = normaliser(combiner(c.style, style));
  c.symbole = symbole;
  c.suite = false;
  if (largeur == 2) {
    Cellule& d = t.cellules[indice(t, x + 1, y)];
    d.style = c.style;
    d.symbole.clear();
    d.suite = true;
  }
}

void ajouter_nombre(std::string& s, unsigned n) { s += std::to_string(n); }

void ajouter_couleur(std::string& s, const Couleur& c, bool fond, bool vraies_couleurs) {
  if (c.rvb && vraies_couleurs) {
    s += fond ? ";48;2;" : ";38;2;";
    ajouter_nombre(s, c.r);
    s += ';';
    ajouter_nombre(s, c.g);
    s += ';';
    ajouter_nombre(s, c.b);
    return;
  }
  unsigned i = c.rvb ? 16u + 36u * (c.r / 51u) + 6u * (c.g / 51u) + c.b / 51u : c.index;
  if (i < 8) {
    s += ';';
    ajouter_nombre(s, (fond ? 40u : 30u) + i);
  } else if (i < 16) {
    s += ';';
    ajouter_nombre(s, (fond ? 100u : 90u) + i - 8);
  } else {
    s += fond ? ";48;5;" : ";38;5;";
    ajouter_nombre(s, i);
  }
}

// One SGR sequence that sets the whole style from the default: reset first,
// so no attribute of the previous cell survives.
void ajouter_style(std::string& s, const Style& st, bool vraies_couleurs) {
  s += "\x1b[0";
  static constexpr std::pair<Attribut, const char*> kCodes[] = {
      {kGras, ";1"}, {kPale, ";2"}, {kItalique, ";3"}, {kSouligne, ";4"}, {kInverse, ";7"}};
  for (auto [a, code] : kCodes)
    if (st.ajoutes & a) s += code;
  if (st.avant) ajouter_couleur(s, *st.avant, false, vraies_couleurs);
  if (st.fond) ajouter_couleur(s, *st.fond, true, vraies_couleurs);
  if (st.soulignement) {
    const Couleur& c = *st.soulignement;
    if (c.rvb && vraies_couleurs) {
      s += ";58;2;" + std::to_string(c.r) + ';' + std::to_string(c.g) + ';' + std::to_string(c.b);
    } else {
      unsigned i = c.rvb ? 16u + 36u * (c.r / 51u) + 6u * (c.g / 51u) + c.b / 51u : c.index;
      s += ";58;5;" + std::to_string(i);
    }
  }
  s += 'm';
}

void deplacer(std::string& s, std::uint16_t x, std::uint16_t y) {
  s += "\x1b[";
  ajouter_nombre(s, y + 1u);
  s += ';';
  ajouter_nombre(s, x + 1u);
  s += 'H';
}

}  // namespace

Symbole::Symbole(std::string_view texte) {
  octets[0] = 0;
  taille = 0;
  std::size_t n = std::min(texte.size(), kCapacite);
  // Never half a character: back to the start of the one cut short.
  if (n < texte.size())
    while (n > 0 && (static_cast<unsigned char>(texte[n]) & 0xC0) == 0x80) --n;
  std::copy_n(texte.data(), n, octets.data());
  taille = static_cast<std::uint8_t>(n);
}

void ajouter_marque(Symbole& s, char32_t c) {
  char utf8[4];
  const std::size_t n = encoder_utf8(c, utf8);
  if (s.taille + n > Symbole::kCapacite) return;
  std::copy_n(utf8, n, s.octets.data() + s.taille);
  s.taille = static_cast<std::uint8_t>(s.taille + n);
}

Style combiner(const Style& dessous, const Style& dessus) {
  Style r = dessous;
  if (dessus.avant) r.avant = dessus.avant;
  if (dessus.fond) r.fond = dessus.fond;
  if (dessus.soulignement) r.soulignement = dessus.soulignement;
  r.ajoutes = static_cast<std::uint8_t>((dessous.ajoutes & ~dessus.retires) | dessus.ajoutes);
  r.retires = static_cast<std::uint8_t>((dessous.retires & ~dessus.ajoutes) | dessus.retires);
  return r;
}

std::uint16_t somme_saturee(std::uint16_t a, std::uint16_t b) {
  unsigned s = static_cast<unsigned>(a) + b;
  return static_cast<std::uint16_t>(std::min(s, 65535u));
}

std::uint16_t difference_saturee(std::uint16_t a, std::uint16_t b) {
  return a > b ? static_cast<std::uint16_t>(a - b) : 0;
}

bool contient(const Rect& r, std::uint16_t colonne, std::uint16_t rangee) {
  return r.x <= colonne && colonne < static_cast<unsigned>(r.x) + r.largeur && r.y <= rangee &&
         rangee < static_cast<unsigned>(r.y) + r.hauteur;
}

Rect intersection(const Rect& r, const Rect& limite) {
  unsigned x0 = std::max(r.x, limite.x), y0 = std::max(r.y, limite.y);
  unsigned x1 = std::min(static_cast<unsigned>(r.x) + r.largeur, static_cast<unsigned>(limite.x) + limite.largeur);
  unsigned y1 = std::min(static_cast<unsigned>(r.y) + r.hauteur, static_cast<unsigned>(limite.y) + limite.hauteur);
  if (x1 <= x0 || y1 <= y0) return Rect{static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0), 0, 0};
  return Rect{static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0), static_cast<std::uint16_t>(x1 - x0),
              static_cast<std::uint16_t>(y1 - y0)};
}

Tampon tampon_vide(std::uint16_t largeur, std::uint16_t hauteur) {
  Tampon t;
  t.zone = Rect{0, 0, largeur, hauteur};
  t.cellules.resize(static_cast<std::size_t>(largeur) * hauteur);
  t.ecrites.assign(hauteur, Etendue{});
  t.copies.assign(hauteur, Tampon::Copie{});
  t.restes.assign(hauteur, Tampon::Copie{});
  return t;
}

Cellule& cellule(Tampon& t, std::uint16_t x, std::uint16_t y) {
  purger_pres(t, x, y, 1);
  marquer(t, x, y, 1);
  return t.cellules[indice(t, x, y)];
}
const Cellule& cellule(const Tampon& t, std::uint16_t x, std::uint16_t y) {
  if (dans_reste(t, y - t.zone.y, x - t.zone.x)) return kCelluleVierge;
  return t.cellules[indice(t, x, y)];
}

std::uint16_t ecrire_texte(Tampon& t, std::uint16_t x, std::uint16_t y, std::string_view texte, const Style& style,
                           std::uint16_t largeur_max) {
  if (y < t.zone.y || y >= static_cast<unsigned>(t.zone.y) + t.zone.hauteur || x < t.zone.x) return 0;
  unsigned fin_zone = static_cast<unsigned>(t.zone.x) + t.zone.largeur;
  unsigned limite = std::min(fin_zone, static_cast<unsigned>(x) + largeur_max);
  unsigned colonne = x;
  std::optional<std::uint16_t> derniere;  // the last cell written, for zero-width marks
  for (std::size_t i = 0; i < texte.size();) {
    auto lu = lire_caractere(texte, i);
    i += lu.longueur;
    char32_t c = symbole_visible(lu.c);
    int largeur = c == lu.c ? largeur_caractere(c) : 1;
    if (largeur == 0) {
      if (derniere) ajouter_marque(t.cellules[indice(t, *derniere, y)].symbole, c);
      continue;
    }
    if (colonne + static_cast<unsigned>(largeur) > limite) break;
    Symbole symbole{std::string_view{}};
    ajouter_marque(symbole, c);
    poser(t, static_cast<std::uint16_t>(colonne), y, symbole, style, largeur);
    derniere = static_cast<std::uint16_t>(colonne);
    colonne += static_cast<unsigned>(largeur);
  }
  return static_cast<std::uint16_t>(colonne - x);
}

void dessiner_paragraphe(Tampon& t, Rect r, const std::vector<LigneStylee>& lignes) {
  r = intersection(r, t.zone);
  for (std::size_t i = 0; i < lignes.size() && i < r.hauteur; ++i) {
    const LigneStylee& ligne = lignes[i];
    auto y = static_cast<std::uint16_t>(r.y + i);
    std::uint16_t ecrit = 0;
    for (const Segment& s : ligne.segments) {
      if (ecrit >= r.largeur) break;
      ecrit = static_cast<std::uint16_t>(
          ecrit + ecrire_texte(t, static_cast<std::uint16_t>(r.x + ecrit), y, s.texte, combiner(ligne.style, s.style),
                               static_cast<std::uint16_t>(r.largeur - ecrit)));
    }
  }
}

Rect dessiner_bloc(Tampon& t, Rect r, Bordures b, const Style& style) {
  r = intersection(r, t.zone);
  if (r.largeur == 0 || r.hauteur == 0) return r;
  const std::uint16_t gauche = r.x, droite = static_cast<std::uint16_t>(r.x + r.largeur - 1);
  const std::uint16_t haut = r.y, bas = static_cast<std::uint16_t>(r.y + r.hauteur - 1);
  auto mettre = [&](std::uint16_t x, std::uint16_t y, const char* s) { poser(t, x, y, s, style, 1); };
  if (b.haut)
    for (std::uint16_t x = gauche; x <= droite; ++x) mettre(x, haut, "─");
  if (b.bas)
    for (std::uint16_t x = gauche; x <= droite; ++x) mettre(x, bas, "─");
  if (b.gauche)
    for (std::uint16_t y = haut; y <= bas; ++y) mettre(gauche, y, "│");
  if (b.droite)
    for (std::uint16_t y = haut; y <= bas; ++y) mettre(droite, y, "│");
  if (b.haut && b.gauche) mettre(gauche, haut, "┌");
  if (b.haut && b.droite) mettre(droite, haut, "┐");
  if (b.bas && b.gauche) mettre(gauche, bas, "└");
  if (b.bas && b.droite) mettre(droite, bas, "┘");

  Rect interieur = r;
  if (b.gauche && interieur.largeur) ++interieur.x, --interieur.largeur;
  if (b.droite && interieur.largeur) --interieur.largeur;
  if (b.haut && interieur.hauteur) ++interieur.y, --interieur.hauteur;
  if (b.bas && interieur.hauteur) --interieur.hauteur;
  return interieur;
}

namespace {

// The cheap tests first: most cells of two frames in a row hold the same
// one-byte symbol in the same style.
bool meme_cellule(const Cellule& a, const Cellule& b) {
  const std::size_t n = a.symbole.size();
  if (a.suite != b.suite || n != b.symbole.size()) return false;
  if (n == 1 ? a.symbole[0] != b.symbole[0] : a.symbole != b.symbole) return false;
  return a.style == b.style;
}

bool vierge(const Cellule& c) {
  return !c.suite && c.symbole.size() == 1 && c.symbole[0] == ' ' && c.style == Style{};
}

void purger_restes(Tampon& t) {
  for (std::size_t r = 0; r < t.restes.size(); ++r) purger(t, r);
}

/// The bytes from `ecran.precedent` to `image`; updates the cursor shown,
/// not the cells kept.
std::string difference(EcranAffiche& ecran, const Image& image, bool vraies_couleurs) {
  const Tampon& neuf = image.tampon;
  // A first frame, or one of another size: the screen is cleared and the
  // frame is compared with a blank one, so blank cells cost nothing.
  bool tout = !ecran.precedent || ecran.precedent->zone != neuf.zone;
  Tampon vierge;
  if (tout) vierge = tampon_vide(neuf.zone.largeur, neuf.zone.hauteur), vierge.zone = neuf.zone;
  const Tampon& avant = tout ? vierge : *ecran.precedent;

  std::string cellules;
  std::optional<std::pair<unsigned, unsigned>> position;  // where the terminal's cursor stands
  Style style_courant;  // every frame ends in the default style
  const std::size_t largeur = neuf.zone.largeur;
  for (std::uint16_t y = neuf.zone.y; y < neuf.zone.y + neuf.zone.hauteur; ++y) {
    const std::size_t r = static_cast<std::size_t>(y - neuf.zone.y);
    const Cellule* rangee = &neuf.cellules[r * largeur];
    const Cellule* rangee_avant = &avant.cellules[r * largeur];
    // Outside what either frame wrote, both are blank.
    const Etendue a = ecrites(neuf, r), b = ecrites(avant, r);
    std::size_t debut = a.debut, fin = a.fin;
    if (b.debut != b.fin) {
      debut = a.debut == a.fin ? b.debut : std::min(a.debut, b.debut);
      fin = std::max(fin, static_cast<std::size_t>(b.fin));
    }
    // Both rows hold the same copy there, untouched since: the same cells.
    Etendue sautee;
    if (neuf.copies.size() == neuf.zone.hauteur && avant.copies.size() == avant.zone.hauteur &&
        neuf.copies[r].numero != 0 && neuf.copies[r] == avant.copies[r])
      sautee = neuf.copies[r].colonnes;
    for (std::size_t i = debut; i < fin; ++i) {
      if (i == sautee.debut && sautee.debut < sautee.fin) {
        i = sautee.fin - 1u;
        continue;
      }
      const Cellule& c = rangee[i];
      if (c.suite) continue;  // written with its left half
      const bool large = i + 1 < largeur && rangee[i + 1].suite;
      const bool change = !meme_cellule(c, rangee_avant[i]) || (large && !meme_cellule(rangee[i + 1], rangee_avant[i + 1]));
      if (!change) continue;
      const auto x = static_cast<std::uint16_t>(neuf.zone.x + i);
      if (!position || *position != std::pair<unsigned, unsigned>{x, y}) deplacer(cellules, x, y);
      if (style_courant != c.style) {
        ajouter_style(cellules, c.style, vraies_couleurs);
        style_courant = c.style;
      }
      if (c.symbole.empty())
        cellules += ' ';
      else
        cellules += std::string_view(c.symbole);
      position = std::pair<unsigned, unsigned>{x + (large ? 2u : 1u), y};
    }
  }

  bool curseur_change = tout || image.curseur != ecran.curseur;
  ecran.curseur = image.curseur;
  if (cellules.empty() && !curseur_change) return {};

  std::string sortie = "\x1b[?2026h\x1b[?25l";  // synchronized update; cursor hidden while drawing
  if (tout) sortie += "\x1b[0m\x1b[2J";         // a fresh screen: clear it in the default style
  sortie += cellules;
  if (style_courant != Style{}) sortie += "\x1b[0m";
  if (image.curseur) {
    deplacer(sortie, image.curseur->first, image.curseur->second);
    sortie += "\x1b[?25h";
  }
  sortie += "\x1b[?2026l";
  return sortie;
}

}  // namespace

Tampon tampon_vierge(EcranAffiche& ecran, std::uint16_t largeur, std::uint16_t hauteur) {
  Tampon t = std::move(ecran.libre);
  ecran.libre = Tampon{};
  t.zone = Rect{0, 0, largeur, hauteur};
  const std::size_t n = static_cast<std::size_t>(largeur) * hauteur;
  const bool copies_suivies = t.copies.size() == hauteur && t.restes.size() == hauteur;
  if (t.cellules.size() == n && suit_les_ecrites(t)) {
    // Only what was drawn in it is blanked. A copy still whole is left in
    // place: the next frame most often puts the same one back.
    for (std::size_t r = 0; r < hauteur; ++r) {
      purger(t, r);
      Etendue gardee;
      if (copies_suivies && t.copies[r].numero != 0) {
        gardee = t.copies[r].colonnes;
        t.restes[r] = t.copies[r];
      }
      Etendue& e = t.ecrites[r];
      for (std::size_t i = e.debut; i < e.fin; ++i) {
        if (i == gardee.debut && gardee.debut < gardee.fin) {
          i = gardee.fin - 1u;
          continue;
        }
        Cellule& c = t.cellules[r * largeur + i];
        if (!vierge(c)) c = Cellule{};
      }
      e = Etendue{};
    }
  } else {
    t.cellules.assign(n, Cellule{});
    t.ecrites.assign(hauteur, Etendue{});
    t.restes.assign(hauteur, Tampon::Copie{});
  }
  t.copies.assign(hauteur, Tampon::Copie{});
  if (t.restes.size() != hauteur) t.restes.assign(hauteur, Tampon::Copie{});
  return t;
}

Morceau prendre_morceau(const Tampon& t, Rect r) {
  static std::atomic<std::uint64_t> prises{0};
  Morceau m;
  m.numero = ++prises;
  m.rect = intersection(r, t.zone);
  m.cellules.reserve(static_cast<std::size_t>(m.rect.largeur) * m.rect.hauteur);
  m.ecrites.assign(m.rect.hauteur, Etendue{});
  for (std::uint16_t y = 0; y < m.rect.hauteur; ++y) {
    const auto ya = static_cast<std::uint16_t>(m.rect.y + y);
    const Cellule* rangee = &t.cellules[indice(t, m.rect.x, ya)];
    const std::size_t debut_rangee = m.cellules.size();
    m.cellules.insert(m.cellules.end(), rangee, rangee + m.rect.largeur);
    // Cells left from an earlier frame are blank in this one.
    for (std::uint16_t i = 0; i < m.rect.largeur; ++i)
      if (dans_reste(t, ya - t.zone.y, m.rect.x - t.zone.x + i)) m.cellules[debut_rangee + i] = Cellule{};
    rangee = &m.cellules[debut_rangee];
    Etendue& e = m.ecrites[y];
    for (std::uint16_t i = 0; i < m.rect.largeur; ++i)
      if (!vierge(rangee[i])) {
        if (e.debut == e.fin) e.debut = i;
        e.fin = static_cast<std::uint16_t>(i + 1);
      }
  }
  return m;
}

void poser_morceau(Tampon& t, const Morceau& m) {
  if (intersection(m.rect, t.zone) != m.rect) return;  // taken from a frame of another size
  for (std::uint16_t y = 0; y < m.rect.hauteur; ++y) {
    const Etendue& e = m.ecrites[y];
    if (e.debut == e.fin) continue;
    const auto ya = static_cast<std::uint16_t>(m.rect.y + y);
    const Cellule* source = &m.cellules[static_cast<std::size_t>(y) * m.rect.largeur];
    const auto xa = static_cast<std::uint16_t>(m.rect.x + e.debut);
    const auto debut = static_cast<std::uint16_t>(xa - t.zone.x);
    const Tampon::Copie copie{m.numero, Etendue{debut, static_cast<std::uint16_t>(debut + e.fin - e.debut)}};
    const std::size_t rangee = ya - t.zone.y;
    if (t.restes.size() == t.zone.hauteur && t.restes[rangee] == copie) {
      t.restes[rangee] = Tampon::Copie{};  // the cells are already these
    } else {
      purger(t, rangee);
      std::copy(source + e.debut, source + e.fin, &t.cellules[indice(t, xa, ya)]);
    }
    marquer(t, xa, ya, e.fin - e.debut);
    if (t.copies.size() == t.zone.hauteur) t.copies[rangee] = copie;
  }
}

std::string rendre_difference(EcranAffiche& ecran, Image&& image, bool vraies_couleurs) {
  // The cells are compared with the previous frame's, then the new frame
  // takes its place and the old one's cells serve the next frame.
  purger_restes(image.tampon);
  std::string sortie = difference(ecran, image, vraies_couleurs);
  if (ecran.precedent) ecran.libre = std::move(*ecran.precedent);
  ecran.precedent = std::move(image.tampon);
  return sortie;
}

std::string rendre_difference(EcranAffiche& ecran, const Image& image, bool vraies_couleurs) {
  Image copie = image;
  return rendre_difference(ecran, std::move(copie), vraies_couleurs);
}
