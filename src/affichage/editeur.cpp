/*
 * Turns terminal events into edits of the input text and an ActionTouche telling the caller what
 * to do next. touche_ligne_a holds the state's lock for the whole step and offers the event in
 * turn to paste, resize, the list picker, the history search, Ctrl+R and Ctrl+L, the pending
 * question and, last, the plain editor. The key routines share one Pas and run under that lock
 * without taking it themselves. Keys arriving too fast form a burst, closed by a later slow key or
 * by tic_rafale; a long burst is then replaced by the placeholder of a stored paste.
 */
#include "affichage/editeur.hpp"

#include <mutex>
#include <utility>
#include <variant>

#include "affichage/choix_confirmation.hpp"
#include "affichage/commandes_barre.hpp"
#include "affichage/historique.hpp"
#include "affichage/mentions.hpp"
#include "affichage/ui.hpp"
#include "affichage/zone.hpp"
#include "base/texte.hpp"
#include "local/dossiers.hpp"

namespace {

using namespace std::chrono_literals;

// Two keys closer than this are too fast for typing: a paste arriving as
// keystrokes (a terminal without bracketed paste).
constexpr auto kEcartRafale = 30ms;
// A burst with no key for this long is over.
constexpr auto kSilenceRafale = 60ms;

constexpr std::string_view kEffacerEcran = "\x1b[2J";  // ED 2: the whole screen
constexpr std::string_view kCoinHautGauche = "\x1b[H";  // cursor to row 1, column 1

ActionTouche rien() { return {}; }
ActionTouche action(ActionTouche::Genre g) { return {.genre = g}; }

// The letter is compared in lower case, and modifiers other than Ctrl are not looked at.
bool ctrl_et(const EvenementTouche& t, char32_t c) {
  return t.cle == Cle::Caractere && t.modificateurs.ctrl && t.caractere == c;
}

// The cursor must not lie beyond the text, or the string's insert throws. It ends just after the
// inserted characters.
void inserer(EditeurLigne& e, std::u32string_view s) {
  e.texte.insert(e.curseur, s);
  e.curseur += s.size();
}

/// Characters of the first stored paste's placeholder that the text ends
/// with just before the cursor (`avant`) or begins with just after it, 0
/// when none: Backspace and Delete take such a placeholder as one piece.
std::size_t etiquette_touchee(const EditeurLigne& e, bool avant) {
  // Placeholders are not marked in the text: each is rebuilt from the paste's number (index + 1)
  // and content, then compared. Once the user has altered one character of it, it no longer
  // matches and is deleted like ordinary text.
  for (std::size_t i = 0; i < e.collages.size(); ++i) {
    const std::u32string etiquette = decoder_utf8(etiquette_collage(i + 1, e.collages[i].texte));
    const std::u32string_view texte(e.texte);
    const bool touche = avant ? texte.substr(0, e.curseur).ends_with(etiquette)
                              : texte.substr(e.curseur).starts_with(etiquette);
    if (touche) return etiquette.size();
  }
  return 0;
}

/// The state of one key step, with the helpers its rules share.
struct Pas {
  EtatEnLigne& etat;
  EditeurLigne& e;
  // Set by every redraw made through this step, so that editer can tell whether the screen still
  // shows the old state.
  bool redessine = false;

  void redessiner_zone() {
    redessiner(etat);
    redessine = true;
  }
  /// Back to the first menu row, then redraw.
  void remettre() {
    // An edit can change which menu rows match, so the old row number would point at another
    // command.
    e.selection = 0;
    redessiner_zone();
  }
  void inserer_et_remettre(std::u32string_view s) {
    inserer(e, s);
    remettre();
  }
  // Stored pastes are left in the list; soumettre is what empties it.
  void vider() {
    e.texte.clear();
    e.curseur = 0;
  }
};

ActionTouche touche_selecteur(Pas& p, const EvenementTouche& t) {
  auto& s = *p.etat.selecteur;
  const std::size_t n = s.entrees.size();
  const bool annule = t.cle == Cle::Echap || ctrl_et(t, U'c') || (t.cle == Cle::Caractere && t.caractere == U'q');
  if (t.cle == Cle::Entree) {
    // Copied first, because the reset destroys the picker that s refers to.
    const std::size_t i = s.choisi;
    p.etat.selecteur.reset();
    p.redessiner_zone();
    return {.genre = ActionTouche::Genre::Choix, .index = i};
  }
  if (annule) {
    p.etat.selecteur.reset();
    p.redessiner_zone();
    return action(ActionTouche::Genre::Annule);
  }
  switch (t.cle) {
    // Adding n before subtracting 1 keeps the unsigned value from wrapping below zero: with 5
    // entries, row 0 gives (0 + 5 - 1) % 5 = 4, the last one. The test for n == 0 avoids a modulo
    // by zero.
    case Cle::Haut: s.choisi = n == 0 ? 0 : (s.choisi % n + n - 1) % n; break;
    case Cle::Bas:
    case Cle::Tab: s.choisi = n == 0 ? 0 : (s.choisi + 1) % n; break;
    case Cle::Debut: s.choisi = 0; break;
    case Cle::Fin: s.choisi = n == 0 ? 0 : n - 1; break;
    default: return rien();
  }
  p.redessiner_zone();
  return rien();
}

// The question is not closed here. A decision index becomes the letter a user could have typed (0
// gives "o", 1 gives "n", 2 gives "t") and is sent on as a key event to whoever waits for it. The
// third choice exists only when the question carries a rule.
ActionTouche touche_question(Pas& p, const Affichage& a, const EvenementTouche& t) {
  if (t.cle == Cle::Echap || ctrl_et(t, U'c')) return action(ActionTouche::Genre::Interrompre);
  const std::size_t nombre = p.etat.question_en_attente->regle ? 3 : 2;
  if (auto decision = touche_choix(t, p.etat.choix, nombre)) {
    static constexpr char32_t kReponses[] = {U'o', U'n', U't'};
    // Nobody waiting (the question was just dropped): the answer goes nowhere.
    if (a.envoi_touches) (void)a.envoi_touches->envoyer(EvenementTouche{.cle = Cle::Caractere, .caractere = kReponses[*decision]});
  }
  p.redessiner_zone();
  return rien();
}

/// Ctrl+W: back over blanks, then over the word before them.
void effacer_mot(EditeurLigne& e) {
  // With "foo bar  " and the cursor at 9, the first loop stops at 7 and the second at 4, so five
  // characters go and "foo " stays. Only the space counts as a blank: a line feed is erased as
  // part of the word.
  std::size_t i = e.curseur;
  while (i > 0 && e.texte[i - 1] == U' ') --i;
  while (i > 0 && e.texte[i - 1] != U' ') --i;
  e.texte.erase(i, e.curseur - i);
  e.curseur = i;
}

// Submits the line in two forms: the history and ligne_brute keep it with its placeholders, while
// the caller receives the pastes expanded. A blank line is submitted too but not remembered.
ActionTouche soumettre(Pas& p) {
  auto& e = p.e;
  std::string brute = encoder_utf8(e.texte);
  p.vider();
  // Only the newest entry is compared, so repeating a line at once adds nothing, while A, B, A
  // keeps all three.
  if (!rogner(brute).empty() && (e.lignes_historique.empty() || e.lignes_historique.back() != brute)) {
    e.lignes_historique.push_back(brute);
    if (e.fichier_historique) ajouter_historique(*e.fichier_historique, brute);
  }
  // Set after the push, so that browsing starts again from the line just added.
  e.position_historique = e.lignes_historique.size();
  // Emptying the list here makes the next line number its pastes from 1 again. The taken list is
  // still needed for the expansion below.
  const auto collages = liste_collages(std::exchange(e.collages, {}));
  std::string a_envoyer = developper_collages(brute, collages);
  e.suggestion = nombre_aleatoire();
  e.ligne_brute = std::move(brute);
  p.remettre();
  return {.genre = ActionTouche::Genre::Ligne, .texte = std::move(a_envoyer)};
}

// The order of the tests matters: a line break forced by speed, Shift or Alt comes before the
// menu, the menu before the trailing backslash, and submission is what remains.
ActionTouche entree(Pas& p, const EvenementTouche& t, bool rapide, const std::vector<const CommandeBarre*>& menu) {
  auto& e = p.e;
  // Keys too fast to be typed: a pasted text keeps its line breaks rather
  // than being submitted line by line.
  if ((rapide && !e.texte.empty()) || t.modificateurs.maj || t.modificateurs.alt) {
    p.inserer_et_remettre(U"\n");
    return rien();
  }
  if (!menu.empty()) {
    const CommandeBarre& c = *menu[e.selection % menu.size()];
    if (c.prend_argument) {
      e.texte = decoder_utf8(c.nom) + U" ";
      e.curseur = e.texte.size();
      p.remettre();
      return rien();
    }
    // A command without argument goes straight to the caller, bypassing soumettre, so it leaves
    // the history untouched. Clearing the text does not harm c, which points into the command
    // table.
    p.vider();
    p.remettre();
    return {.genre = ActionTouche::Genre::Ligne, .texte = std::string(c.nom)};
  }
  // A backslash just before the cursor turns Enter into a line break. One character replaces
  // another, so the cursor stays valid where it is.
  if (e.curseur > 0 && e.texte[e.curseur - 1] == U'\\') {
    e.texte[e.curseur - 1] = U'\n';
    p.remettre();
    return rien();
  }
  return soumettre(p);
}

ActionTouche caractere(Pas& p, const EvenementTouche& t, bool occupe) {
  auto& e = p.e;
  const char32_t c = t.caractere;
  // Tested before the modifiers, so a line break received as a character is inserted even with
  // Ctrl held, and both forms are stored as a line feed.
  if (c == U'\n' || c == U'\r') {
    p.inserer_et_remettre(U"\n");
    return rien();
  }
  if (!t.modificateurs.ctrl) {
    p.inserer_et_remettre(std::u32string(1, c));
    return rien();
  }
  switch (c) {
    case U'a':
      e.curseur = 0;
      p.remettre();
      break;
    case U'c':
      // Ctrl+C does the first thing that applies: clear the text, interrupt the running turn, or
      // quit on the second press. Clearing does not count as the first press, so leaving an idle
      // editor that holds text takes three: clear, arm, quit.
      if (!e.texte.empty()) {
        p.vider();
        p.remettre();
      } else if (occupe) {
        return action(ActionTouche::Genre::Interrompre);
      } else if (e.ctrl_c_arme) {
        e.ctrl_c_arme = false;
        return action(ActionTouche::Genre::Quitter);
      } else {
        e.ctrl_c_arme = true;
        p.remettre();
      }
      break;
    case U'd':
      // With text present or a turn running, Ctrl+D deletes nothing and only redraws.
      if (!occupe && e.texte.empty()) return action(ActionTouche::Genre::Quitter);
      p.redessiner_zone();
      break;
    case U'e':
      e.curseur = e.texte.size();
      p.remettre();
      break;
    case U'u':
      // Erases from the start of the whole text, so in a multi-line input the earlier lines go
      // too.
      e.texte.erase(0, e.curseur);
      e.curseur = 0;
      p.remettre();
      break;
    case U'w':
      effacer_mot(e);
      p.remettre();
      break;
    default: break;
  }
  return rien();
}

ActionTouche editer(Pas& p, const EvenementTouche& t, bool occupe, Instant maintenant) {
  auto& e = p.e;
  // Worked out once from the text as it was before the key. While it has rows, Up, Down, Tab and
  // Enter act on the menu instead of the history, mentions or submission.
  const auto menu = menu_commandes(e.texte);
  const std::size_t n = menu.size();

  const bool rapide = maintenant - e.derniere_touche < kEcartRafale;
  // Updated for every key that gets here, arrows included, since the next key's speed is measured
  // from it.
  e.derniere_touche = maintenant;
  const bool saisie = (t.cle == Cle::Caractere || t.cle == Cle::Entree) && !t.modificateurs.ctrl;
  // A burst is recognised only at its second key, hence the anchor: "a" typed at cursor 0 leaves
  // the anchor at 0, and "b" 10 ms later opens the burst at 0, so "a" belongs to it. A slow key
  // closes the open burst before its own character is added.
  if (saisie) {
    if (rapide && !e.rafale)
      e.rafale = e.ancre_rafale;  // the burst began where the previous key was typed
    else if (!rapide && e.rafale)
      detecter_collage_rafale(e);
    // Must follow the detection above, which may replace the burst by a placeholder and move the
    // cursor.
    e.ancre_rafale = e.curseur;
  } else if (!rapide && e.rafale) {
    detecter_collage_rafale(e);
  }

  // Remembered for the end of the step, because the next line disarms on any key but Ctrl+C.
  const bool etait_arme = e.ctrl_c_arme;
  if (!ctrl_et(t, U'c')) e.ctrl_c_arme = false;

  ActionTouche resultat = rien();
  switch (t.cle) {
    case Cle::Effacement:
      if (e.curseur > 0) {
        // Removes a whole placeholder when the cursor is right after one, otherwise one character.
        // The stored paste stays in the list, so the numbers of later pastes do not shift.
        const std::size_t k = std::max<std::size_t>(etiquette_touchee(e, true), 1);
        e.texte.erase(e.curseur - k, k);
        e.curseur -= k;
        p.remettre();
      }
      break;
    case Cle::Entree: resultat = entree(p, t, rapide, menu); break;
    case Cle::Gauche:
      if (e.curseur > 0) {
        --e.curseur;
        p.remettre();
      }
      break;
    case Cle::Droite:
      if (e.curseur < e.texte.size()) {
        ++e.curseur;
        p.remettre();
      }
      break;
    case Cle::Haut:
      if (n > 0) {
        e.selection = (e.selection % n + n - 1) % n;
        p.redessiner_zone();
      } else if (e.position_historique > 0) {
        // A position equal to the size means not browsing: with 4 entries, the first Up goes from
        // 4 to 3, the newest. The minimum pulls a position beyond the end back before the
        // subtraction.
        e.position_historique = std::min(e.position_historique, e.lignes_historique.size()) - 1;
        e.texte = decoder_utf8(e.lignes_historique[e.position_historique]);
        e.curseur = e.texte.size();
        p.remettre();
      }
      break;
    case Cle::Bas:
      if (n > 0) {
        e.selection = (e.selection % n + 1) % n;
        p.redessiner_zone();
      } else if (e.position_historique < e.lignes_historique.size()) {
        ++e.position_historique;
        // One step past the newest entry leaves browsing with an empty text.
        e.texte = e.position_historique < e.lignes_historique.size()
                      ? decoder_utf8(e.lignes_historique[e.position_historique])
                      : std::u32string();
        e.curseur = e.texte.size();
        p.remettre();
      }
      break;
    case Cle::Debut:
      e.curseur = 0;
      p.remettre();
      break;
    case Cle::Fin:
      e.curseur = e.texte.size();
      p.remettre();
      break;
    case Cle::Tab:
      if (n > 0) {
        const CommandeBarre& c = *menu[e.selection % n];
        // Unlike Enter, Tab only fills in the name and does not submit it. The blank added for an
        // argument closes the menu, since a text with white space matches no row.
        e.texte = decoder_utf8(c.nom);
        if (c.prend_argument) e.texte += U' ';
        e.curseur = e.texte.size();
      } else if (mention_au_curseur(e.texte, e.curseur)) {
        completer_mention(e);
      }
      p.remettre();
      break;
    case Cle::TabArriere: resultat = action(ActionTouche::Genre::CycleMode); break;
    case Cle::Supprimer:
      if (e.curseur < e.texte.size()) {
        const std::size_t k = std::max<std::size_t>(etiquette_touchee(e, false), 1);
        e.texte.erase(e.curseur, k);
        p.remettre();
      }
      break;
    case Cle::Echap:
      // Interrupting keeps what has been typed meanwhile; only an idle Escape clears it.
      if (occupe) {
        resultat = action(ActionTouche::Genre::Interrompre);
      } else {
        p.vider();
        p.remettre();
      }
      break;
    case Cle::Caractere: resultat = caractere(p, t, occupe); break;
    default: break;  // PageUp, PageDown, Insert, F keys, Nul
  }
  // The hint to press Ctrl-C again must not outlive the key that disarmed it.
  if (etait_arme && !e.ctrl_c_arme && !p.redessine && resultat.genre != ActionTouche::Genre::Quitter)
    p.redessiner_zone();
  return resultat;
}

}  // namespace

ActionTouche touche_ligne(const Affichage& a, const EvenementTerminal& evenement, bool occupe,
                          std::optional<std::uint64_t> numero) {
  return touche_ligne_a(a, evenement, occupe, std::chrono::steady_clock::now(), numero);
}

ActionTouche touche_ligne_a(const Affichage& a, const EvenementTerminal& evenement, bool occupe, Instant maintenant,
                            std::optional<std::uint64_t> numero) {
  std::lock_guard l(a.etat_en_ligne->verrou);
  EtatEnLigne& etat = a.etat_en_ligne->etat;
  Pas p{etat, etat.editeur};
  // Typed while the answer was still streaming, before the box showed or
  // too soon after to be a reply to it: the user meant it for the input line.
  const bool question = etat.question_en_attente && !(numero && *numero <= etat.evenements_avant_question) &&
                        maintenant - etat.question_montree_a >= kDelaiLectureQuestion;

  // Comes ahead of the question, so pasted text goes into the input line and is not read as an
  // answer.
  if (const auto* c = std::get_if<EvenementCollage>(&evenement)) {
    coller_texte(p.e, c->texte);
    p.redessiner_zone();
    return rien();
  }
  if (std::holds_alternative<Redimensionnement>(evenement)) {
    p.redessiner_zone();
    return rien();
  }
  const auto* t = std::get_if<EvenementTouche>(&evenement);
  // Some terminals report a key's release as well as its press; acting on both would apply the key
  // twice.
  if (!t || t->genre == GenreTouche::Relachement) return rien();

  // An open picker or search takes every key, even with a question pending: Ctrl+C there cancels
  // the picker or search rather than the running answer.
  if (etat.selecteur) return touche_selecteur(p, *t);
  if (p.e.recherche) {
    touche_recherche(p.e, *t);
    p.redessiner_zone();
    return rien();
  }
  if (t->modificateurs.ctrl && !question) {
    if (ctrl_et(*t, U'r')) {
      // The query starts empty with no match, so the text stays as it is until the next key. The
      // saved copy is what a cancelled search restores.
      p.e.recherche = RechercheHistorique{.texte_sauve = p.e.texte, .curseur_sauve = p.e.curseur};
      p.redessiner_zone();
      return rien();
    }
    if (ctrl_et(*t, U'l')) {
      if (etat.zone_visible && etat.sorties) {
        // The zone leaves the screen before the screen is cleared: a
        // terminal that keeps a cleared screen in its scrollback (tmux)
        // keeps the output there, not one more copy of the zone per press.
        std::string s;
        effacer_zone_avant_effacement_ecran(s, etat);
        // Output still waiting is written before the clear, so that it does not appear afterwards
        // on the emptied screen.
        s += std::exchange(etat.texte_en_attente, {});
        s += kEffacerEcran;
        s += kCoinHautGauche;
        etat.sorties->sortie(s);
        // The next redraw must not try to erase rows that the clear has already removed.
        etat.hauteur_zone = 0;
        etat.lignes_zone.clear();  // nothing of the zone is left on the screen
        p.redessiner_zone();
      }
      // Returned even when no zone is shown and nothing was written here, so the caller learns of
      // the key in both cases.
      return action(ActionTouche::Genre::Effacer);
    }
  }
  // An event numbered 7 goes to the editor if 7 events had been read before the box was drawn;
  // number 8 may answer, once the reading delay has passed.
  if (question) return touche_question(p, a, *t);
  return editer(p, *t, occupe, maintenant);
}

bool menu_ouvert(Verrouille<EtatEnLigne>& etat) {
  std::lock_guard l(etat.verrou);
  const auto& e = etat.etat.editeur;
  // These are the conditions under which Tab completes something in editer, and the two places
  // must agree.
  return !menu_commandes(e.texte).empty() || mention_au_curseur(e.texte, e.curseur).has_value();
}

bool rafale_en_cours(Verrouille<EtatEnLigne>& etat) {
  std::lock_guard l(etat.verrou);
  return etat.etat.editeur.rafale.has_value();
}

void tic_rafale(Verrouille<EtatEnLigne>& etat) { tic_rafale_a(etat, std::chrono::steady_clock::now()); }

// Without this tick, the end of a paste would be noticed only at the next key. With the last key
// at 0 ms and ticks at 40 and 80 ms, the first leaves the burst open and the second closes it.
void tic_rafale_a(Verrouille<EtatEnLigne>& etat, Instant maintenant) {
  std::lock_guard l(etat.verrou);
  auto& e = etat.etat.editeur;
  // A clock reading before the last key counts as not yet quiet.
  if (!e.rafale || maintenant < e.derniere_touche || maintenant - e.derniere_touche < kSilenceRafale) return;
  if (detecter_collage_rafale(e)) redessiner(etat.etat);
}

void coller_texte(EditeurLigne& editeur, std::string_view texte) {
  // Line ends are normalised before the length is judged, so the test and the stored text see the
  // same content.
  std::string normal = utf8_valide(normaliser_sauts(texte));
  if (est_long_collage(normal)) {
    // Stored before the placeholder is built, because the list's new size is the paste's number.
    // The text is then read through c, since normal has been moved from.
    editeur.collages.push_back({std::move(normal)});
    const auto& c = editeur.collages.back();
    inserer(editeur, decoder_utf8(etiquette_collage(editeur.collages.size(), c.texte)));
  } else {
    inserer(editeur, decoder_utf8(normal));
  }
}

bool detecter_collage_rafale(EditeurLigne& editeur) {
  // The burst is closed whatever the outcome, so a short one is not examined again.
  const auto debut = std::exchange(editeur.rafale, std::nullopt);
  // Deleting or moving back during the burst can leave the cursor at or before its start; there is
  // then nothing to take.
  if (!debut || *debut >= editeur.curseur || editeur.curseur > editeur.texte.size()) return false;
  const std::string rafale = encoder_utf8(std::u32string_view(editeur.texte).substr(*debut, editeur.curseur - *debut));
  if (!est_long_collage(rafale)) return false;
  // The typed characters go first, as coller_texte inserts at the cursor. A burst from 3 to 203
  // loses its 200 characters, the cursor returns to 3, and the placeholder lands there.
  editeur.texte.erase(*debut, editeur.curseur - *debut);
  editeur.curseur = *debut;
  coller_texte(editeur, rafale);
  return true;
}

char32_t caractere_affiche(char32_t c) {
  if (c == U'\n') return c;
  return caractere_visible(c);
}
