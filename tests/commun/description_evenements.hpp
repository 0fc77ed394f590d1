// A short readable form of terminal events, so that a failed comparison
// shows "Ctrl+c Alt+Entree" rather than bytes.
#pragma once

#include <string>
#include <vector>

#include "base/texte.hpp"
#include "base/touches.hpp"

// The order is fixed, so equal sets of modifiers give equal text: Ctrl with Maj is "Ctrl+Maj+",
// and no modifier adds nothing.
inline std::string decrire_modificateurs(const Modificateurs& m) {
  std::string s;
  if (m.ctrl) s += "Ctrl+";
  if (m.alt) s += "Alt+";
  if (m.maj) s += "Maj+";
  return s;
}

inline std::string decrire(const EvenementTerminal& e) {
  if (auto* t = std::get_if<EvenementTouche>(&e)) {
    // Indexed by the numeric value of Cle, so the names must stay in the order of that
    // enumeration; a key added there needs its name here.
    static const char* noms[] = {"", "Entree", "Echap", "Effacement", "Tab", "TabArriere",
                                 "Gauche", "Droite", "Haut", "Bas", "Debut", "Fin",
                                 "PageHaut", "PageBas", "Inserer", "Supprimer", "F", "Nul"};
    std::string s = decrire_modificateurs(t->modificateurs);
    if (t->cle == Cle::Caractere) {
      // Control characters would not show in a test's message, so their code is written instead,
      // in decimal: 0x1B gives "U+27".
      if (t->caractere < 0x20)
        s += "U+" + std::to_string(static_cast<unsigned>(t->caractere));
      else
        ajouter_utf8(s, t->caractere);
    } else {
      s += noms[static_cast<int>(t->cle)];
      // The table holds only the letter; the number completes it, as in "F5".
      if (t->cle == Cle::F) s += std::to_string(t->numero);
    }
    if (t->genre == GenreTouche::Repetition) s += "(repetition)";
    if (t->genre == GenreTouche::Relachement) s += "(relachement)";
    return s;
  }
  if (auto* c = std::get_if<EvenementCollage>(&e)) return "Collage(" + controles_visibles(c->texte, false) + ")";
  if (auto* m = std::get_if<EvenementSouris>(&e)) {
    // Both tables follow the order of their enumerations. The button names carry their own leading
    // space, so an event with no button leaves no gap: "Souris(Appui Gauche 10,5)" against
    // "Souris(Deplacement 10,5)", column first.
    static const char* genres[] = {"Appui", "Relachement", "Glisse", "Deplacement",
                                   "MoletteBas", "MoletteHaut", "MoletteGauche", "MoletteDroite"};
    static const char* boutons[] = {"", " Gauche", " Milieu", " Droit"};
    return "Souris(" + decrire_modificateurs(m->modificateurs) + genres[static_cast<int>(m->genre)] +
           boutons[static_cast<int>(m->bouton)] + " " + std::to_string(m->colonne) + "," +
           std::to_string(m->ligne) + ")";
  }
  if (auto* r = std::get_if<Redimensionnement>(&e))
    return "Taille(" + std::to_string(r->colonnes) + "x" + std::to_string(r->lignes) + ")";
  if (auto* f = std::get_if<ChangementFocus>(&e)) return f->gagne ? "FocusGagne" : "FocusPerdu";
  return "?";
}

/// Events separated by single spaces.
inline std::string decrire(const std::vector<EvenementTerminal>& evenements) {
  std::string s;
  for (const auto& e : evenements) {
    if (!s.empty()) s += ' ';
    s += decrire(e);
  }
  return s;
}
