#include "base/touches.hpp"

#include <optional>

#include "base/texte.hpp"

namespace {

constexpr unsigned char kEsc = 0x1b;
// Bracketed paste: the terminal wraps pasted text in these two markers.
constexpr std::string_view kDebutCollage = "\x1b[200~";
constexpr std::string_view kFinCollage = "\x1b[201~";

struct Sortie {
  std::vector<EvenementTerminal>& evenements;
  void touche(Cle cle, Modificateurs m = {}, GenreTouche genre = GenreTouche::Appui) {
    evenements.push_back(EvenementTouche{.cle = cle, .modificateurs = m, .genre = genre});
  }
  void caractere(char32_t c, Modificateurs m = {}, GenreTouche genre = GenreTouche::Appui) {
    evenements.push_back(EvenementTouche{.cle = Cle::Caractere, .caractere = c, .modificateurs = m, .genre = genre});
  }
  void fonction(int numero, Modificateurs m) {
    evenements.push_back(EvenementTouche{.cle = Cle::F, .numero = numero, .modificateurs = m});
  }
};

unsigned char octet(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

/// A single control byte as the key that sends it (Alt added by the caller).
EvenementTouche touche_controle(unsigned char b) {
  EvenementTouche t;
  switch (b) {
    case 0x00: t.cle = Cle::Nul; break;
    case 0x08:  // ^H: Backspace on terminals that do not send DEL
    case 0x7f: t.cle = Cle::Effacement; break;
    case 0x09: t.cle = Cle::Tab; break;
    case 0x0a:  // Ctrl+J, or Enter on a terminal that translates it
    case 0x0d: t.cle = Cle::Entree; break;
    case kEsc: t.cle = Cle::Echap; break;
    default:
      // 0x01-0x1A are Ctrl+a to Ctrl+z; 0x1C-0x1F are Ctrl+\ ] ^ _.
      t.caractere = b <= 0x1a ? U'a' + (b - 1) : static_cast<char32_t>(b + 0x40);
      t.modificateurs.ctrl = true;
  }
  return t;
}

bool est_controle(unsigned char b) { return b < 0x20 || b == 0x7f; }

/// Length a UTF-8 lead byte announces (1 for an invalid lead, which then
/// decodes to U+FFFD on its own).
std::size_t longueur_annoncee(unsigned char b) {
  if (b >= 0xc2 && b <= 0xdf) return 2;
  if (b >= 0xe0 && b <= 0xef) return 3;
  if (b >= 0xf0 && b <= 0xf4) return 4;
  return 1;
}

/// A character cut by the end of the bytes read so far: its lead byte and
/// every continuation byte present are valid, only bytes are missing.
bool caractere_coupe(std::string_view s, std::size_t pos) {
  std::size_t n = longueur_annoncee(octet(s, pos));
  if (pos + n <= s.size()) return false;
  for (std::size_t i = pos + 1; i < s.size(); ++i)
    if ((octet(s, i) & 0xc0) != 0x80) return false;
  return true;
}

/// C1 controls (U+0080-U+009F) are never typed keys: dropping them keeps a
/// stray 8-bit control from reaching the screen through an echoed buffer.
bool est_c1(char32_t c) { return c >= 0x80 && c <= 0x9f; }

Modificateurs modificateurs_xterm(int parametre) {
  // xterm sends 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl (8 Meta and beyond ignored).
  int bits = parametre > 1 ? parametre - 1 : 0;
  return {.maj = (bits & 1) != 0, .alt = (bits & 2) != 0, .ctrl = (bits & 4) != 0};
}

GenreTouche genre_kitty(int type) {
  // The keyboard protocol with event types appends ":1" press, ":2" repeat, ":3" release.
  return type == 2 ? GenreTouche::Repetition : type == 3 ? GenreTouche::Relachement : GenreTouche::Appui;
}

/// Parameters of a CSI sequence: each field may hold ':' sub-fields; the
/// first is the value, the second is kept (event type of a modifier field).
struct Champ {
  std::optional<int> valeur;
  int sous_champ = 0;
};

std::vector<Champ> lire_champs(std::string_view p) {
  std::vector<Champ> champs(1);
  int rang = 0;  // index of the sub-field being read
  for (char ch : p) {
    Champ& c = champs.back();
    if (ch == ';') {
      champs.emplace_back();
      rang = 0;
    } else if (ch == ':') {
      ++rang;
    } else if (ch >= '0' && ch <= '9') {
      int chiffre = ch - '0';
      if (rang == 0) {
        int v = c.valeur.value_or(0);
        c.valeur = v > 100000 ? v : v * 10 + chiffre;  // capped: no overflow on garbage
      } else if (rang == 1 && c.sous_champ < 100000) {
        c.sous_champ = c.sous_champ * 10 + chiffre;
      }
    }
  }
  return champs;
}

int valeur(const std::vector<Champ>& champs, std::size_t i, int defaut) {
  return i < champs.size() && champs[i].valeur ? *champs[i].valeur : defaut;
}

/// A key given by its code point (`CSI code;mod u`, `CSI 27;mod;code ~`).
void touche_par_code(Sortie& sortie, int code, Modificateurs m, GenreTouche genre) {
  if (code == 9 && m.maj) {
    m.maj = false;  // Shift+Tab is its own key
    sortie.touche(Cle::TabArriere, m, genre);
    return;
  }
  if (code < 0x20 || code == 0x7f) {
    EvenementTouche t = touche_controle(static_cast<unsigned char>(code));
    t.modificateurs.maj |= m.maj;
    t.modificateurs.alt |= m.alt;
    t.modificateurs.ctrl |= m.ctrl;
    t.genre = genre;
    sortie.evenements.push_back(t);
    return;
  }
  char32_t c = static_cast<char32_t>(code);
  // Private-use codes name keys (keypad, media, modifiers alone): none used.
  if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff) || est_c1(c) || (c >= 0xe000 && c <= 0xf8ff)) return;
  sortie.caractere(c, m, genre);
}

void souris_sgr(Sortie& sortie, std::string_view parametres, bool relachement) {
  auto champs = lire_champs(parametres);
  if (champs.size() != 3 || !champs[0].valeur || !champs[1].valeur || !champs[2].valeur) return;
  int b = *champs[0].valeur;
  EvenementSouris e;
  // Bits of the button field: 4 Shift, 8 Alt (Meta), 16 Ctrl, 32 motion, 64 wheel.
  e.modificateurs = {.maj = (b & 4) != 0, .alt = (b & 8) != 0, .ctrl = (b & 16) != 0};
  auto coordonnee = [](int v) { return static_cast<std::uint16_t>(v < 1 ? 0 : v > 65536 ? 65535 : v - 1); };
  e.colonne = coordonnee(*champs[1].valeur);
  e.ligne = coordonnee(*champs[2].valeur);
  if (b & 128) return;  // buttons 8 to 11: not used
  int bouton = b & 3;
  if (b & 64) {
    static constexpr GenreSouris molettes[] = {GenreSouris::MoletteHaut, GenreSouris::MoletteBas,
                                               GenreSouris::MoletteGauche, GenreSouris::MoletteDroite};
    if (relachement) return;
    e.genre = molettes[bouton];
  } else {
    static constexpr BoutonSouris boutons[] = {BoutonSouris::Gauche, BoutonSouris::Milieu, BoutonSouris::Droit,
                                               BoutonSouris::Aucun};
    e.bouton = boutons[bouton];
    if (b & 32)
      e.genre = bouton == 3 ? GenreSouris::Deplacement : GenreSouris::Glisse;
    else
      e.genre = relachement ? GenreSouris::Relachement : GenreSouris::Appui;
  }
  sortie.evenements.push_back(e);
}

/// A complete CSI sequence (the paste start excepted) turned into its event,
/// or nothing when it is unknown.
void interpreter_csi(Sortie& sortie, std::string_view parametres, std::string_view intermediaires, char final) {
  if (!intermediaires.empty()) return;
  if (!parametres.empty() && parametres[0] == '<') {
    if (final == 'M' || final == 'm') souris_sgr(sortie, parametres.substr(1), final == 'm');
    return;
  }
  // Other private markers ('?', '>', '=') start answers to queries we never send.
  if (!parametres.empty() && (parametres[0] < '0' || parametres[0] > ';')) return;
  auto champs = lire_champs(parametres);
  int p0 = valeur(champs, 0, 1);
  Modificateurs m = modificateurs_xterm(valeur(champs, 1, 1));
  GenreTouche genre = champs.size() > 1 ? genre_kitty(champs[1].sous_champ) : GenreTouche::Appui;
  switch (final) {
    case 'A': sortie.touche(Cle::Haut, m, genre); return;
    case 'B': sortie.touche(Cle::Bas, m, genre); return;
    case 'C': sortie.touche(Cle::Droite, m, genre); return;
    case 'D': sortie.touche(Cle::Gauche, m, genre); return;
    case 'H': sortie.touche(Cle::Debut, m, genre); return;
    case 'F': sortie.touche(Cle::Fin, m, genre); return;
    case 'P': sortie.fonction(1, m); return;  // F1-F4 with modifiers: CSI 1;mP...
    case 'Q': sortie.fonction(2, m); return;
    case 'R': sortie.fonction(3, m); return;
    case 'S': sortie.fonction(4, m); return;
    case 'Z':  // Shift+Tab
      m.maj = false;
      sortie.touche(Cle::TabArriere, m, genre);
      return;
    case 'I':  // focus reports, when the terminal has them on
    case 'O':
      if (parametres.empty()) sortie.evenements.emplace_back(std::in_place_type<ChangementFocus>, final == 'I');
      return;
    case 'u':  // CSI code;mod u: keys the legacy encoding cannot tell apart
      touche_par_code(sortie, p0, m, genre);
      return;
    case '~': break;
    default: return;
  }
  // CSI n;mod ~ (xterm, tmux and the VT220 editing keypad).
  switch (p0) {
    case 1:  // tmux sends Home and End as CSI 1~ and CSI 4~
    case 7: sortie.touche(Cle::Debut, m, genre); return;  // rxvt
    case 2: sortie.touche(Cle::Inserer, m, genre); return;
    case 3: sortie.touche(Cle::Supprimer, m, genre); return;
    case 4:
    case 8: sortie.touche(Cle::Fin, m, genre); return;
    case 5: sortie.touche(Cle::PageHaut, m, genre); return;
    case 6: sortie.touche(Cle::PageBas, m, genre); return;
    case 11: case 12: case 13: case 14: case 15: sortie.fonction(p0 - 10, m); return;  // F1-F5
    case 17: case 18: case 19: case 20: case 21: sortie.fonction(p0 - 11, m); return;  // F6-F10
    case 23: case 24: sortie.fonction(p0 - 12, m); return;  // F11, F12
    case 27:  // xterm modifyOtherKeys: CSI 27;mod;code ~
      if (champs.size() == 3) touche_par_code(sortie, valeur(champs, 2, 0), m, genre);
      return;
    default: return;  // 201 (a paste end without its start) and the rest
  }
}

/// SS3 sequences: ESC O then one letter (application cursor and keypad mode).
std::optional<EvenementTouche> touche_ss3(unsigned char f) {
  EvenementTouche t;
  switch (f) {
    case 'A': t.cle = Cle::Haut; break;
    case 'B': t.cle = Cle::Bas; break;
    case 'C': t.cle = Cle::Droite; break;
    case 'D': t.cle = Cle::Gauche; break;
    case 'H': t.cle = Cle::Debut; break;
    case 'F': t.cle = Cle::Fin; break;
    case 'M': t.cle = Cle::Entree; break;  // keypad Enter
    case 'P': case 'Q': case 'R': case 'S':  // F1-F4
      t.cle = Cle::F;
      t.numero = f - 'P' + 1;
      break;
    default: return std::nullopt;
  }
  return t;
}

constexpr std::size_t kIncomplet = 0;

/// Decodes one character at `pos` (not ESC, not a control byte). Returns the
/// bytes used, or kIncomplet when it is cut by the end and more may come.
std::size_t lire_texte(Sortie& sortie, std::string_view s, std::size_t pos, bool en_pause, Modificateurs m) {
  if (!en_pause && caractere_coupe(s, pos)) return kIncomplet;
  CaractereLu lu = lire_caractere(s, pos);
  if (!est_c1(lu.c)) sortie.caractere(lu.c, m);
  return lu.longueur;
}

/// Decodes what starts with ESC at `pos`. Returns the bytes used, or
/// kIncomplet when the sequence may still be completed by the next read.
std::size_t lire_echappement(Sortie& sortie, std::string_view s, std::size_t pos, bool en_pause) {
  const std::size_t n = s.size();
  if (pos + 1 == n) {
    if (!en_pause) return kIncomplet;
    sortie.touche(Cle::Echap);
    return 1;
  }
  unsigned char suivant = octet(s, pos + 1);
  const Modificateurs alt{.alt = true};

  if (suivant == '[') {
    if (s.substr(pos).starts_with(kDebutCollage)) {
      std::size_t debut = pos + kDebutCollage.size();
      std::size_t fin = s.find(kFinCollage, debut);
      // A paste may come in many reads and is never cut by a pause.
      if (fin == std::string_view::npos) return kIncomplet;
      sortie.evenements.push_back(EvenementCollage{std::string(s.substr(debut, fin - debut))});
      return fin + kFinCollage.size() - pos;
    }
    std::size_t j = pos + 2;
    while (j < n && octet(s, j) >= 0x30 && octet(s, j) <= 0x3f) ++j;
    std::size_t fin_parametres = j;
    while (j < n && octet(s, j) >= 0x20 && octet(s, j) <= 0x2f) ++j;
    if (j == n) {
      // Cut by the end of the bytes read: the rest may still be coming.
      if (!en_pause) return kIncomplet;
      // After a pause, a bare "ESC [" is Alt+[; a longer cut sequence is
      // dropped rather than typed as text.
      if (j == pos + 2) sortie.caractere(U'[', alt);
      return j - pos;
    }
    unsigned char final = octet(s, j);
    if (final < 0x40 || final > 0x7e) {
      // Not a sequence after all: "ESC [" was Alt+[, or a broken sequence
      // is dropped up to the byte that broke it.
      if (j == pos + 2) {
        sortie.caractere(U'[', alt);
        return 2;
      }
      return j - pos;
    }
    if (final == '[' && j == pos + 2) {
      // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
      if (j + 1 == n) {
        if (!en_pause) return kIncomplet;
        return 3;
      }
      unsigned char lettre = octet(s, j + 1);
      if (lettre < 0x40 || lettre > 0x7e) return 3;
      if (lettre >= 'A' && lettre <= 'E') sortie.fonction(lettre - 'A' + 1, {});
      return 4;
    }
    interpreter_csi(sortie, s.substr(pos + 2, fin_parametres - pos - 2),
                    s.substr(fin_parametres, j - fin_parametres), static_cast<char>(final));
    return j + 1 - pos;
  }

  if (suivant == 'O') {
    if (pos + 2 == n) {
      if (!en_pause) return kIncomplet;
      sortie.caractere(U'O', alt);
      return 2;
    }
    unsigned char final = octet(s, pos + 2);
    if (final < 0x40 || final > 0x7e) {
      sortie.caractere(U'O', alt);
      return 2;
    }
    if (auto t = touche_ss3(final)) sortie.evenements.push_back(*t);
    return 3;
  }

  if (suivant == kEsc) {
    // Esc pressed twice: the first is a key of its own.
    sortie.touche(Cle::Echap);
    return 1;
  }
  if (est_controle(suivant)) {
    // ESC before a control byte is Alt with that key (ESC CR is Alt+Enter).
    EvenementTouche t = touche_controle(suivant);
    t.modificateurs.alt = true;
    sortie.evenements.push_back(t);
    return 2;
  }
  std::size_t l = lire_texte(sortie, s, pos + 1, en_pause, alt);
  return l == kIncomplet ? kIncomplet : l + 1;
}

}  // namespace

Decodage decoder_evenements(std::string_view s, bool en_pause) {
  Decodage d;
  Sortie sortie{d.evenements};
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = octet(s, i);
    std::size_t l;
    if (b == kEsc) {
      l = lire_echappement(sortie, s, i, en_pause);
    } else if (est_controle(b)) {
      sortie.evenements.push_back(touche_controle(b));
      l = 1;
    } else {
      l = lire_texte(sortie, s, i, en_pause, {});
    }
    if (l == kIncomplet) break;
    i += l;
  }
  d.consommes = i;
  return d;
}
