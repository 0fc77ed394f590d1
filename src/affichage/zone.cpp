#include "affichage/zone.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "affichage/activite.hpp"
#include "affichage/boite.hpp"
#include "affichage/commandes_barre.hpp"
#include "affichage/editeur.hpp"
#include "base/texte.hpp"
#include "local/console.hpp"
#include "platform/platform.hpp"
#include "platform/restauration.hpp"

// Escape sequences of the zone.
namespace {
constexpr std::string_view kDebutSynchro = "\x1b[?2026h";  // begin synchronized update
constexpr std::string_view kFinSynchro = "\x1b[?2026l";    // end synchronized update
constexpr std::string_view kCacherCurseur = "\x1b[?25l";
constexpr std::string_view kMontrerCurseur = "\x1b[?25h";
constexpr std::string_view kEffacerFinEcran = "\x1b[J";  // ED 0: cursor to the end of the screen
constexpr std::string_view kEffacerFinLigne = "\x1b[K";  // EL 0: cursor to the end of the line
constexpr std::string_view kFin = "\x1b[0m";
constexpr std::string_view kAttenue = "\x1b[2m";
constexpr std::string_view kGras = "\x1b[1m";
constexpr std::string_view kInverse = "\x1b[7m";
constexpr std::string_view kFinInverse = "\x1b[27m";

// Cursor moves; a count of 0 means 1 to terminals, so none is written.
void monter(std::string& s, std::size_t n) {
  if (n != 0) s += "\x1b[" + std::to_string(n) + "A";
}
void descendre(std::string& s, std::size_t n) {
  if (n != 0) s += "\x1b[" + std::to_string(n) + "B";
}
void aller_colonne(std::string& s, int colonne) {
  s += '\r';
  if (colonne > 0) s += "\x1b[" + std::to_string(colonne) + "C";
}

// The height of the zone last drawn, for the erase of a signal handler:
// that handler may not take the state's lock.
std::atomic<std::uint16_t> hauteur_dessinee{0};

std::string regle(int largeur) {
  std::string s(kAttenue);
  for (int i = 0; i < largeur; ++i) s += "─";
  s += kFin;
  return s;
}

}  // namespace

int largeur_zone_selon(std::optional<int> colonnes) {
  if (!colonnes) return 79;
  // Laid out for the real width: a row longer than the terminal would wrap,
  // and the zone's recorded height would no longer reach its first row.
  return std::max(*colonnes - 1, 1);
}

int largeur_zone() {
  const auto taille = plateforme::taille_terminal();
  return largeur_zone_selon(taille ? std::optional<int>(taille->colonnes) : std::nullopt);
}

std::size_t hauteur_zone_max() {
  const auto taille = plateforme::taille_terminal();
  if (!taille) return kHauteurIllimitee;
  // One row is left above the zone: a zone from the screen's first row
  // would be erased by clearing the whole screen, which some terminals
  // (tmux among them) first scroll into their history.
  return static_cast<std::size_t>(std::max(taille->lignes - 1, 1));
}

std::string texte_attenue(std::string_view texte) {
  return std::string(kAttenue) + std::string(texte) + std::string(kFin);
}

// ---- The input area ----

namespace {

constexpr std::string_view kSuggestions[] = {
    "résume les mails non lus",
    "explique ce dossier",
    "corrige les tests qui échouent",
    "prépare un compte rendu en Word",
    "cherche où est gérée l'authentification",
    "écris un test pour cette fonction",
    "liste les fichiers modifiés récemment",
    "résume ce document en cinq points",
};

struct Enveloppe {
  std::vector<std::string> lignes;  // the drawn characters, no prompt
  std::size_t ligne_curseur = 0;
  int colonne_curseur = 2;
};

// Cuts the text into lines that start at column 2; no word breaking. A
// control character is drawn as its visible symbol and takes that
// symbol's width, so the cursor stays where it is drawn.
Enveloppe envelopper(const std::u32string& texte, std::size_t curseur, int largeur) {
  Enveloppe e;
  e.lignes.emplace_back();
  int colonne = 2;
  bool curseur_place = false;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char32_t c = texte[i];
    if (c == U'\n') {
      if (i == curseur) {
        e.ligne_curseur = e.lignes.size() - 1;
        e.colonne_curseur = colonne;
        curseur_place = true;
      }
      e.lignes.emplace_back();
      colonne = 2;
      continue;
    }
    const char32_t affiche = caractere_affiche(c);
    const int w = largeur_caractere(affiche);
    if (colonne + w > largeur) {
      e.lignes.emplace_back();
      colonne = 2;
    }
    if (i == curseur) {
      e.ligne_curseur = e.lignes.size() - 1;
      e.colonne_curseur = colonne;
      curseur_place = true;
    }
    ajouter_utf8(e.lignes.back(), affiche);
    colonne += w;
  }
  if (!curseur_place) {
    if (colonne >= largeur) {
      e.lignes.emplace_back();
      colonne = 2;
    }
    e.ligne_curseur = e.lignes.size() - 1;
    e.colonne_curseur = colonne;
  }
  return e;
}

void surligner_collages(std::string& ligne, const std::vector<std::string>& etiquettes) {
  for (const auto& etiquette : etiquettes) {
    const std::string remplace = std::string(kInverse) + etiquette + std::string(kFinInverse);
    for (auto p = ligne.find(etiquette); p != std::string::npos; p = ligne.find(etiquette, p + remplace.size()))
      ligne.replace(p, etiquette.size(), remplace);
  }
}

std::string ligne_recherche(const RechercheHistorique& r) {
  const char* etat = r.requete.empty() ? "tape pour chercher" : r.trouve ? "Ctrl+R : plus ancien" : "aucun message";
  return couleur_marque() + "  recherche dans l'historique : " + controles_visibles(r.requete, false) +
         std::string(kFin) + " " + std::string(kAttenue) + "(" + etat + " · Entree garder · Echap annuler)" +
         std::string(kFin);
}

std::vector<std::string> lignes_menu(const std::vector<const CommandeBarre*>& menu, std::uint64_t selection,
                                     int largeur) {
  std::vector<std::string> lignes;
  const std::size_t choisie = selection % menu.size();
  for (std::size_t i = 0; i < menu.size(); ++i) {
    std::string nom(menu[i]->nom);
    const auto n = nombre_caracteres(nom);
    if (n < 10) nom.append(10 - n, ' ');
    std::string rangee =
        premiers_caracteres("  " + nom + " " + std::string(menu[i]->description), static_cast<std::size_t>(largeur));
    if (i == choisie)
      lignes.push_back(std::string(kGras) + couleur_marque() + rangee + std::string(kFin));
    else
      lignes.push_back(std::string(kAttenue) + rangee + std::string(kFin));
  }
  return lignes;
}

std::string ligne_mode(const EtatEnLigne& etat, int largeur, bool riches) {
  const std::string libelle = etat.mode_affiche ? etat.mode_affiche->first : std::string();
  std::string long_, court;
  if (libelle == "accepter_modifications") {
    const std::string g = riches ? "⏵⏵" : ">>";
    long_ = g + " modifications acceptées (maj+tab pour changer)";
    court = g + " modifs acceptées (maj+tab)";
  } else if (libelle == "plan") {
    const std::string g = riches ? "⏸" : "||";
    long_ = g + " mode plan (maj+tab pour changer)";
    court = g + " mode plan (maj+tab)";
  } else if (libelle == "auto") {
    const std::string g = riches ? "◉" : "(o)";
    long_ = g + " mode auto activé (maj+tab pour changer)";
    court = g + " mode auto (maj+tab)";
  } else {
    long_ = "? pour l'aide · maj+tab pour changer de mode";
    court = "? aide · maj+tab";
  }
  const std::string q = etat.en_attente > 0 ? " · " + std::to_string(etat.en_attente) + " en attente" : "";
  std::vector<std::string> candidats;
  if (etat.marque_distance) {
    const std::string d = riches ? "◉" : "(o)";
    candidats = {long_ + q + " · " + d + " contrôle à distance", court + q + " · " + d + " contrôle à distance",
                 court + " · " + d + " distance", court + " · " + d};
  } else {
    candidats = {long_ + q, court + q, court};
  }
  std::string texte;
  for (const auto& c : candidats)
    if (nombre_caracteres(c) <= static_cast<std::size_t>(largeur)) {
      texte = c;
      break;
    }
  if (texte.empty()) texte = premiers_caracteres(candidats.back(), static_cast<std::size_t>(largeur));
  const std::string couleur = etat.mode_affiche ? etat.mode_affiche->second : couleur_avant_plan({150, 150, 150});
  return couleur + texte + std::string(kFin);
}

}  // namespace

SaisieDessinee dessiner_saisie(const EtatEnLigne& etat, int largeur, bool riches) {
  const auto& ed = etat.editeur;
  SaisieDessinee d;
  d.lignes.push_back(regle(largeur));
  const std::string premier = couleur_marque() + (riches ? "❯" : ">") + std::string(kFin) + " ";
  if (ed.texte.empty() && !etat.question_en_attente) {
    const std::string indice = "Essaie \"" + std::string(kSuggestions[ed.suggestion & 7]) + "\"";
    d.lignes.push_back(premier + std::string(kAttenue) +
                       premiers_caracteres(indice, static_cast<std::size_t>(std::max(largeur - 3, 0))) +
                       std::string(kFin));
    d.ligne_curseur = 1;
    d.colonne_curseur = 2;
  } else {
    const auto e = envelopper(ed.texte, ed.curseur, largeur);
    std::vector<std::string> etiquettes;
    for (std::size_t i = 0; i < ed.collages.size(); ++i)
      etiquettes.push_back(etiquette_collage(i + 1, ed.collages[i].texte));
    for (std::size_t i = 0; i < e.lignes.size(); ++i) {
      std::string ligne = e.lignes[i];
      surligner_collages(ligne, etiquettes);
      d.lignes.push_back((i == 0 ? premier : std::string("  ")) + ligne);
    }
    d.ligne_curseur = 1 + e.ligne_curseur;
    d.colonne_curseur = e.colonne_curseur;
  }
  d.lignes.push_back(regle(largeur));
  if (ed.recherche) {
    d.lignes.push_back(ligne_recherche(*ed.recherche));
  } else if (ed.ctrl_c_arme) {
    d.lignes.push_back(couleur_marque() + "  Appuyer a nouveau sur Ctrl-C pour quitter" + std::string(kFin));
  } else if (const auto menu = menu_commandes(ed.texte); !menu.empty()) {
    for (auto& l : lignes_menu(menu, ed.selection, largeur)) d.lignes.push_back(std::move(l));
  } else {
    d.lignes.push_back(ligne_mode(etat, largeur, riches));
  }
  return d;
}

SaisieDessinee dessiner_saisie(const EtatEnLigne& etat, int largeur) {
  return dessiner_saisie(etat, largeur, glyphes_riches());
}

// ---- The picker ----

SelecteurDessine dessiner_selecteur(const SelecteurListe& s, int largeur, bool riches) {
  (void)riches;  // the picker's glyphs have no plain form
  SelecteurDessine d;
  d.lignes.push_back(regle(largeur));
  d.lignes.push_back(std::string(kGras) +
                     premiers_caracteres(controles_visibles(s.titre, false), static_cast<std::size_t>(largeur)) +
                     std::string(kFin));
  const std::size_t n = s.entrees.size();
  const std::size_t debut =
      std::min(s.choisi >= 9 ? s.choisi - 9 : std::size_t{0}, n >= 10 ? n - 10 : std::size_t{0});
  for (std::size_t i = debut; i < n && i < debut + 10; ++i) {
    const auto& e = s.entrees[i];
    const bool choisie = i == s.choisi;
    // Conversation titles and folders come from the host.
    const std::string nom_sur = controles_visibles(e.nom, false);
    const std::string nom = choisie ? std::string(kGras) + couleur_marque() + nom_sur + std::string(kFin) : nom_sur;
    std::string rangee = (choisie ? couleur_marque() + "›" + std::string(kFin) : std::string(" ")) + " " + nom;
    const long long place = static_cast<long long>(largeur) - 6 - static_cast<long long>(nombre_caracteres(nom));
    if (!e.description.empty() && place >= 10)
      rangee += "  " + std::string(kAttenue) +
                premiers_caracteres(controles_visibles(e.description, false), static_cast<std::size_t>(place)) +
                std::string(kFin);
    if (choisie) d.ligne_choisie = d.lignes.size();
    d.lignes.push_back(std::move(rangee));
  }
  if (n == 0) d.ligne_choisie = 1;
  d.lignes.push_back(regle(largeur));
  std::string compte;
  if (n > 10) compte = " · " + std::to_string(s.choisi + 1) + "/" + std::to_string(n);
  d.lignes.push_back(std::string(kAttenue) + "  ↑/↓ choisir · Entree valider · Echap annuler" + compte +
                     std::string(kFin));
  return d;
}

// ---- The zone ----

ZoneDessinee composer_zone(const EtatEnLigne& etat, int largeur, bool riches, std::size_t hauteur) {
  ZoneDessinee z;
  z.lignes.push_back(ligne_activite(etat, largeur, std::chrono::steady_clock::now(), riches));
  if (etat.selecteur) {
    auto s = dessiner_selecteur(*etat.selecteur, largeur, riches);
    z.ligne_curseur = 1 + s.ligne_choisie;
    for (auto& l : s.lignes) z.lignes.push_back(std::move(l));
  } else if (etat.question_en_attente) {
    for (auto& l : dessiner_confirmation(*etat.question_en_attente, etat.choix, largeur, riches))
      z.lignes.push_back(std::move(l));
    z.ligne_curseur = z.lignes.size() - 1;
  } else {
    auto s = dessiner_saisie(etat, largeur, riches);
    z.ligne_curseur = 1 + s.ligne_curseur;
    z.colonne_curseur = s.colonne_curseur;
    for (auto& l : s.lignes) z.lignes.push_back(std::move(l));
  }
  // The zone must never wrap: a wrapped line would leave the recorded
  // height wrong and stale rows behind at the next erase.
  for (auto& l : z.lignes)
    if (largeur_visible(l) > largeur) l = couper_visible(l, largeur);
  // Nor be taller than the terminal: its first rows would scroll away and
  // no erase could reach them. The rows kept are those from the top that
  // still show the cursor's row.
  hauteur = std::max<std::size_t>(hauteur, 1);
  if (z.lignes.size() > hauteur) {
    const std::size_t debut = z.ligne_curseur >= hauteur ? z.ligne_curseur + 1 - hauteur : 0;
    z.lignes.erase(z.lignes.begin() + static_cast<std::ptrdiff_t>(debut + hauteur), z.lignes.end());
    z.lignes.erase(z.lignes.begin(), z.lignes.begin() + static_cast<std::ptrdiff_t>(debut));
    z.ligne_curseur -= debut;
  }
  return z;
}

void effacer_zone_saisie(std::string& sortie, std::uint16_t hauteur) {
  monter(sortie, hauteur);
  sortie += '\r';
  sortie += kEffacerFinEcran;
}

void dessiner_zone_saisie(std::string& sortie, EtatEnLigne& etat) {
  dessiner_zone_selon(sortie, etat, largeur_zone(), glyphes_riches(), hauteur_zone_max());
}

void dessiner_zone_selon(std::string& sortie, EtatEnLigne& etat, int largeur, bool riches, std::size_t hauteur) {
  auto z = composer_zone(etat, largeur, riches, hauteur);
  for (std::size_t i = 0; i < z.lignes.size(); ++i) {
    if (i > 0) sortie += "\r\n";
    sortie += z.lignes[i];
  }
  monter(sortie, z.lignes.size() - 1 - z.ligne_curseur);
  aller_colonne(sortie, z.colonne_curseur);
  etat.hauteur_zone = static_cast<std::uint16_t>(z.ligne_curseur);
  hauteur_dessinee = etat.hauteur_zone;
  etat.colonne_curseur = static_cast<std::uint16_t>(z.colonne_curseur);
  etat.lignes_zone = std::move(z.lignes);
  etat.largeur_lignes_zone = largeur;
  etat.hauteur_lignes_zone = hauteur;
}

namespace {

// Rewrites only the lines that differ from those on the screen. The cursor
// is on line `hauteur_zone` of the zone; lines below the old zone's last
// one do not exist yet and are reached by line feeds (which scroll at the
// bottom of the screen), the others by cursor moves.
void redessiner_difference(std::string& sortie, EtatEnLigne& etat, ZoneDessinee z) {
  const auto& avant = etat.lignes_zone;
  std::size_t actuelle = etat.hauteur_zone;
  std::size_t existantes = avant.size();
  auto aller_a = [&](std::size_t cible) {
    if (cible < actuelle) {
      monter(sortie, actuelle - cible);
    } else if (cible > actuelle) {
      const std::size_t dernier = existantes - 1;
      const std::size_t par_deplacement = std::min(cible, dernier);
      if (par_deplacement > actuelle) descendre(sortie, par_deplacement - actuelle);
      for (std::size_t l = std::max(par_deplacement, actuelle); l < cible; ++l) sortie += "\r\n";
      existantes = std::max(existantes, cible + 1);
    }
    actuelle = cible;
  };
  for (std::size_t i = 0; i < z.lignes.size(); ++i) {
    if (i < avant.size() && avant[i] == z.lignes[i]) continue;
    aller_a(i);
    sortie += '\r';
    sortie += z.lignes[i];
    sortie += kEffacerFinLigne;
  }
  if (avant.size() > z.lignes.size()) {
    aller_a(z.lignes.size());
    sortie += '\r';
    sortie += kEffacerFinEcran;
  }
  aller_a(z.ligne_curseur);
  aller_colonne(sortie, z.colonne_curseur);
  etat.hauteur_zone = static_cast<std::uint16_t>(z.ligne_curseur);
  hauteur_dessinee = etat.hauteur_zone;
  etat.colonne_curseur = static_cast<std::uint16_t>(z.colonne_curseur);
  etat.lignes_zone = std::move(z.lignes);
}

}  // namespace

void dessiner_texte_en_attente(EtatEnLigne& etat) {
  if (etat.texte_en_attente.empty() || !etat.zone_visible) return;
  std::string sortie;
  sortie.reserve(etat.texte_en_attente.size() + 1024);
  sortie += kDebutSynchro;
  sortie += kCacherCurseur;
  effacer_zone_affichee(sortie, etat);
  sortie += etat.texte_en_attente;
  dessiner_zone_saisie(sortie, etat);
  sortie += kMontrerCurseur;
  sortie += kFinSynchro;
  // The buffer is kept for the next frame, unless a long line made it
  // large.
  if (etat.texte_en_attente.capacity() > 1024 * 1024)
    std::string().swap(etat.texte_en_attente);
  else
    etat.texte_en_attente.clear();
  if (etat.sorties) etat.sorties->sortie(sortie);
}

void redessiner(EtatEnLigne& etat) {
  if (!etat.zone_visible) return;
  // Text waiting above the zone goes first, with the zone drawn whole
  // under it.
  if (!etat.texte_en_attente.empty()) {
    dessiner_texte_en_attente(etat);
    return;
  }
  redessiner_selon(etat, largeur_zone(), glyphes_riches(), hauteur_zone_max());
}

void redessiner_selon(EtatEnLigne& etat, int largeur, bool riches, std::size_t hauteur) {
  std::string sortie;
  sortie += kDebutSynchro;
  sortie += kCacherCurseur;
  if (!etat.lignes_zone.empty() && etat.largeur_lignes_zone == largeur && etat.hauteur_lignes_zone == hauteur) {
    auto z = composer_zone(etat, largeur, riches, hauteur);
    if (z.lignes == etat.lignes_zone && z.ligne_curseur == etat.hauteur_zone &&
        z.colonne_curseur == etat.colonne_curseur)
      return;  // nothing on the screen would change
    redessiner_difference(sortie, etat, std::move(z));
  } else {
    // A new size reflows the terminal's lines: the whole zone is erased
    // and drawn again.
    effacer_zone_saisie(sortie, static_cast<std::uint16_t>(std::min<std::size_t>(
                                    rangees_jusqu_au_curseur(etat, largeur + 1), UINT16_MAX)));
    dessiner_zone_selon(sortie, etat, largeur, riches, hauteur);
  }
  sortie += kMontrerCurseur;
  sortie += kFinSynchro;
  if (etat.sorties) etat.sorties->sortie(sortie);
}

std::size_t rangees_jusqu_au_curseur(const EtatEnLigne& etat, int colonnes) {
  const auto& lignes = etat.lignes_zone;
  if (lignes.size() <= etat.hauteur_zone || colonnes < 1) return etat.hauteur_zone;
  // tmux and most terminals rewrap the screen's lines to a narrower width,
  // the cursor with them; the old count would start the erase inside the
  // zone and leave its top rows in the scrollback. A terminal that cuts the
  // lines instead (xterm) loses to this erase the rows of output just above
  // the zone: the lesser harm, and rarer.
  std::size_t rangees = 0;
  for (std::size_t i = 0; i < etat.hauteur_zone; ++i) {
    const int largeur = largeur_visible(lignes[i]);
    rangees += largeur <= colonnes ? 1 : static_cast<std::size_t>((largeur + colonnes - 1) / colonnes);
  }
  return rangees + static_cast<std::size_t>(etat.colonne_curseur / colonnes);
}

void effacer_zone_affichee(std::string& sortie, const EtatEnLigne& etat) {
  const auto taille = plateforme::taille_terminal();
  const std::size_t rangees = taille ? rangees_jusqu_au_curseur(etat, taille->colonnes) : etat.hauteur_zone;
  effacer_zone_saisie(sortie, static_cast<std::uint16_t>(std::min<std::size_t>(rangees, UINT16_MAX)));
}

void effacer_zone_avant_effacement_ecran(std::string& sortie, const EtatEnLigne& etat) {
  const auto taille = plateforme::taille_terminal();
  const std::size_t rangees = taille ? rangees_jusqu_au_curseur(etat, taille->colonnes) : etat.hauteur_zone;
  // From the cursor's row down (not the top-left corner: the zone has a
  // line above its input), then each row above it.
  sortie += '\r';
  sortie += kEffacerFinEcran;
  for (std::size_t i = 0; i < rangees; ++i) sortie += "\x1b[A\x1b[2K";
}

void effacer_zone_sur_signal(void*) noexcept {
  // What `effacer_zone_saisie` writes, built on the stack: no allocation
  // in a signal handler.
  char tampon[32];
  char* fin = tampon;
  const auto ajouter = [&fin](std::string_view s) { fin = std::copy(s.begin(), s.end(), fin); };
  if (const std::uint16_t hauteur = hauteur_dessinee; hauteur != 0) {
    ajouter("\x1b[");
    fin = std::to_chars(fin, tampon + sizeof tampon, hauteur).ptr;
    ajouter("A");
  }
  ajouter("\r");
  ajouter(kEffacerFinEcran);
  plateforme::ecrire_restauration(std::string_view(tampon, static_cast<std::size_t>(fin - tampon)));
}
