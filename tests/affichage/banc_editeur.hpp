// A line editor driven key by key at chosen instants, on a handle whose
// zone counts as shown so every redraw is one captured write.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "affichage/editeur.hpp"
#include "affichage/ui.hpp"
#include "base/texte.hpp"
#include "commun/sortie_capturee.hpp"

inline EvenementTouche touche(Cle cle, Modificateurs m = {}) { return EvenementTouche{.cle = cle, .modificateurs = m}; }
inline EvenementTouche car(char32_t c, Modificateurs m = {}) {
  return EvenementTouche{.cle = Cle::Caractere, .caractere = c, .modificateurs = m};
}
inline EvenementTouche ctrl(char32_t c) { return car(c, {.ctrl = true}); }

/// The characters of a UTF-8 text as key presses.
inline std::vector<EvenementTerminal> tape(std::string_view texte) {
  std::vector<EvenementTerminal> touches;
  for (char32_t c : decoder_utf8(texte)) touches.push_back(car(c));
  return touches;
}

struct BancEditeur {
  using ms = std::chrono::milliseconds;
  SortieCapturee capture;
  Affichage a = capture.affichage(true, false);
  Instant maintenant = std::chrono::steady_clock::now();

  BancEditeur() { a.etat_en_ligne->etat.zone_visible = true; }

  EditeurLigne& editeur() { return a.etat_en_ligne->etat.editeur; }
  EtatEnLigne& etat() { return a.etat_en_ligne->etat; }
  std::string texte() { return encoder_utf8(editeur().texte); }
  std::size_t redessins() const { return capture.capture->ecritures; }

  /// One event `ecart` after the previous one (a second: plain typing).
  ActionTouche envoyer(const EvenementTerminal& e, bool occupe = false, ms ecart = ms(1000)) {
    maintenant += ecart;
    return touche_ligne_a(a, e, occupe, maintenant);
  }
  /// Every event in turn; the last action.
  ActionTouche envoyer(const std::vector<EvenementTerminal>& es, bool occupe = false, ms ecart = ms(1000)) {
    ActionTouche derniere;
    for (const auto& e : es) derniere = envoyer(e, occupe, ecart);
    return derniere;
  }
};

/// Key lists written one after the other.
inline std::vector<EvenementTerminal> suite(std::initializer_list<std::vector<EvenementTerminal>> morceaux) {
  std::vector<EvenementTerminal> tout;
  for (const auto& m : morceaux) tout.insert(tout.end(), m.begin(), m.end());
  return tout;
}
