#include "platform/enregistrements_console.hpp"

#include <optional>
#include <utility>

namespace plateforme {

namespace {

// Virtual-key codes and control-key bits of the Windows API.
enum : std::uint16_t {
  kVkRetour = 0x08,
  kVkTab = 0x09,
  kVkEntree = 0x0D,
  kVkMaj = 0x10,
  kVkCtrl = 0x11,
  kVkAlt = 0x12,
  kVkPause = 0x13,
  kVkVerrMaj = 0x14,
  kVkEchap = 0x1B,
  kVkEspace = 0x20,
  kVkPageHaut = 0x21,
  kVkPageBas = 0x22,
  kVkFin = 0x23,
  kVkDebut = 0x24,
  kVkGauche = 0x25,
  kVkHaut = 0x26,
  kVkDroite = 0x27,
  kVkBas = 0x28,
  kVkInserer = 0x2D,
  kVkSupprimer = 0x2E,
  kVk2 = 0x32,  // Ctrl+@ is Ctrl+Shift+2 on most layouts
  kVkA = 0x41,
  kVkZ = 0x5A,
  kVkWinGauche = 0x5B,
  kVkWinDroite = 0x5C,
  kVkMenuContexte = 0x5D,
  kVkF1 = 0x70,
  kVkF12 = 0x7B,
  kVkVerrNum = 0x90,
  kVkDefil = 0x91,
  kVkMajGauche = 0xA0,  // to 0xA5: left and right Shift, Ctrl, Alt
  kVkAltDroite = 0xA5,
};
enum : std::uint32_t {
  kAltDroite = 0x01,
  kAltGauche = 0x02,
  kCtrlDroite = 0x04,
  kCtrlGauche = 0x08,
  kMaj = 0x10,
};
enum : std::uint32_t {
  kBoutonGauche = 0x01,
  kBoutonDroit = 0x02,
  kBoutonMilieu = 0x04,
  kDeplace = 0x01,
  kMolette = 0x04,
  kMoletteHorizontale = 0x08,
};

Modificateurs modificateurs_de(std::uint32_t etat) {
  return {.maj = (etat & kMaj) != 0,
          .alt = (etat & (kAltGauche | kAltDroite)) != 0,
          .ctrl = (etat & (kCtrlGauche | kCtrlDroite)) != 0};
}

bool touche_modificatrice(std::uint16_t vk) {
  return vk == kVkMaj || vk == kVkCtrl || vk == kVkAlt || vk == kVkVerrMaj || vk == kVkWinGauche ||
         vk == kVkWinDroite || vk == kVkMenuContexte || vk == kVkVerrNum || vk == kVkDefil || vk == kVkPause ||
         (vk >= kVkMajGauche && vk <= kVkAltDroite);
}

/// The keys known by their code, whatever character they carry.
bool touche_speciale(std::uint16_t vk, EvenementTouche& t) {
  switch (vk) {
    case kVkEntree: t.cle = Cle::Entree; return true;
    case kVkEchap: t.cle = Cle::Echap; return true;
    case kVkRetour: t.cle = Cle::Effacement; return true;
    case kVkTab: t.cle = Cle::Tab; return true;
    case kVkGauche: t.cle = Cle::Gauche; return true;
    case kVkDroite: t.cle = Cle::Droite; return true;
    case kVkHaut: t.cle = Cle::Haut; return true;
    case kVkBas: t.cle = Cle::Bas; return true;
    case kVkDebut: t.cle = Cle::Debut; return true;
    case kVkFin: t.cle = Cle::Fin; return true;
    case kVkPageHaut: t.cle = Cle::PageHaut; return true;
    case kVkPageBas: t.cle = Cle::PageBas; return true;
    case kVkInserer: t.cle = Cle::Inserer; return true;
    case kVkSupprimer: t.cle = Cle::Supprimer; return true;
    default:
      if (vk >= kVkF1 && vk <= kVkF12) {
        t.cle = Cle::F;
        t.numero = vk - kVkF1 + 1;
        return true;
      }
      return false;
  }
}

/// A control character as the key that types it, the way a terminal's
/// byte is read: 0x01-0x1A are Ctrl+a to Ctrl+z, 0x1C-0x1F Ctrl+\ ] ^ _.
EvenementTouche touche_controle(char32_t c, bool alt) {
  EvenementTouche t;
  t.modificateurs.alt = alt;
  switch (c) {
    case 0x00: t.cle = Cle::Nul; break;
    case 0x08:
    case 0x7f: t.cle = Cle::Effacement; break;
    case 0x09: t.cle = Cle::Tab; break;
    case 0x0a:
    case 0x0d: t.cle = Cle::Entree; break;
    case 0x1b: t.cle = Cle::Echap; break;
    default:
      t.caractere = c <= 0x1a ? U'a' + (c - 1) : c + 0x40;
      t.modificateurs.ctrl = true;
  }
  return t;
}

/// The event of one key press, or nothing (a modifier alone, half of a
/// surrogate pair, a key that types nothing).
std::optional<EvenementTouche> touche_de(TraducteurConsole& etat, const ToucheConsole& k) {
  Modificateurs m = modificateurs_de(k.etat_controle);
  // AltGr is reported as right Alt with left Ctrl; the character it typed
  // (€, @, { on many layouts) is the key, not a Ctrl+Alt combination.
  if ((k.etat_controle & kAltDroite) && (k.etat_controle & kCtrlGauche) && k.unite >= 0x20) m.ctrl = m.alt = false;

  if (touche_modificatrice(k.code_virtuel)) return std::nullopt;
  EvenementTouche t;
  if (touche_speciale(k.code_virtuel, t)) {
    t.modificateurs = m;
    if (t.cle == Cle::Tab && m.maj) {
      t.cle = Cle::TabArriere;  // Shift+Tab is its own key
      t.modificateurs.maj = false;
    }
    return t;
  }
  if (m.ctrl && k.code_virtuel >= kVkA && k.code_virtuel <= kVkZ) {
    t.caractere = U'a' + (k.code_virtuel - kVkA);
    t.modificateurs = {.alt = m.alt, .ctrl = true};
    return t;
  }
  if (m.ctrl && (k.code_virtuel == kVkEspace || k.code_virtuel == kVk2)) {
    t.cle = Cle::Nul;
    t.modificateurs.alt = m.alt;
    return t;
  }

  char16_t u = k.unite;
  if (u == 0) return std::nullopt;
  char32_t c;
  if (u >= 0xD800 && u <= 0xDBFF) {
    etat.haut_en_attente = u;
    return std::nullopt;
  }
  if (u >= 0xDC00 && u <= 0xDFFF) {
    c = etat.haut_en_attente != 0 ? 0x10000 + ((etat.haut_en_attente - 0xD800) << 10) + (u - 0xDC00) : 0xFFFD;
    etat.haut_en_attente = 0;
  } else {
    c = u;
  }
  if (c < 0x20 || c == 0x7f) return touche_controle(c, m.alt);
  // The character already carries Shift (its case); Ctrl with a character
  // that is no letter types nothing a terminal could send.
  t.caractere = c;
  t.modificateurs = {.alt = m.alt};
  return t;
}

void pousser_souris(std::vector<EvenementTerminal>& sortie, GenreSouris genre, BoutonSouris bouton,
                    const SourisConsole& s) {
  EvenementSouris e;
  e.genre = genre;
  e.bouton = bouton;
  e.colonne = static_cast<std::uint16_t>(s.x < 0 ? 0 : s.x);
  int ligne = s.y - s.haut_fenetre;
  e.ligne = static_cast<std::uint16_t>(ligne < 0 ? 0 : ligne);
  e.modificateurs = modificateurs_de(s.etat_controle);
  sortie.emplace_back(e);
}

}  // namespace

std::vector<EvenementTerminal> traduire_touche(TraducteurConsole& etat, const ToucheConsole& k) {
  std::vector<EvenementTerminal> sortie;
  std::optional<EvenementTouche> t;
  if (k.enfoncee) {
    t = touche_de(etat, k);
  } else if (k.code_virtuel == kVkAlt && k.unite != 0) {
    // Alt+numpad codes deliver their character on Alt's release.
    ToucheConsole compose = k;
    compose.code_virtuel = 0;
    compose.etat_controle = 0;
    t = touche_de(etat, compose);
  }
  if (!t) return sortie;
  // A key held down comes as one record with a count, where a terminal
  // sends the key again and again.
  for (std::uint16_t i = 0; i < (k.repetitions == 0 ? 1 : k.repetitions); ++i) sortie.emplace_back(*t);
  return sortie;
}

std::vector<EvenementTerminal> traduire_souris(TraducteurConsole& etat, const SourisConsole& s) {
  std::vector<EvenementTerminal> sortie;
  if (s.drapeaux & (kMolette | kMoletteHorizontale)) {
    // The wheel's delta is the signed high word: positive away from the user
    // (up) or to the right.
    auto delta = static_cast<std::int16_t>(s.boutons >> 16);
    GenreSouris genre = (s.drapeaux & kMolette) ? (delta > 0 ? GenreSouris::MoletteHaut : GenreSouris::MoletteBas)
                                                 : (delta > 0 ? GenreSouris::MoletteDroite : GenreSouris::MoletteGauche);
    pousser_souris(sortie, genre, BoutonSouris::Aucun, s);
    return sortie;
  }
  constexpr std::pair<std::uint32_t, BoutonSouris> kBoutons[] = {
      {kBoutonGauche, BoutonSouris::Gauche}, {kBoutonMilieu, BoutonSouris::Milieu}, {kBoutonDroit, BoutonSouris::Droit}};
  const std::uint32_t maintenant = s.boutons & (kBoutonGauche | kBoutonDroit | kBoutonMilieu);
  bool change = false;
  for (auto [bit, bouton] : kBoutons) {
    if ((maintenant & bit) && !(etat.boutons_avant & bit)) {
      pousser_souris(sortie, GenreSouris::Appui, bouton, s);
      change = true;
    } else if (!(maintenant & bit) && (etat.boutons_avant & bit)) {
      pousser_souris(sortie, GenreSouris::Relachement, bouton, s);
      change = true;
    }
  }
  // A move with a button held is a drag; a move with none is left out, as
  // the terminal's mouse modes in use report none.
  if (!change && (s.drapeaux & kDeplace) && maintenant != 0) {
    for (auto [bit, bouton] : kBoutons) {
      if (maintenant & bit) {
        pousser_souris(sortie, GenreSouris::Glisse, bouton, s);
        break;
      }
    }
  }
  etat.boutons_avant = maintenant;
  return sortie;
}

}  // namespace plateforme
