/*
 * Routes each terminal event to the handler that may take it. A key first meets a pending close,
 * then a shown question, then the folder opener, then the global shortcuts, and only then the
 * focused zone, whose last resort is the line editor. A branch that takes the key returns, so the
 * order of these tests decides who wins. The mouse path follows its own order and relies on the
 * rectangles recorded by the last full frame. Both paths change the same state and share the
 * helpers that open folders and answer questions.
 */
#include "plein/clavier.hpp"

#include <asio/detached.hpp>

#include "affichage/choix_confirmation.hpp"
#include "affichage/editeur.hpp"
#include "base/texte.hpp"
#include "plein/cadre.hpp"
#include "plein/etat_session.hpp"
#include "plein/ouvreur.hpp"
#include "plein/sessions.hpp"

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

bool ctrl_lettre(const EvenementTouche& t, char32_t c) {
  return t.cle == Cle::Caractere && t.caractere == c && t.modificateurs.ctrl;
}

// The session is moved out before the erase, and the spawned coroutine then owns it while it shuts
// down, detached from the interface. When the last one goes, a new session is requested first,
// since `size() - 1` on an empty list would wrap. The index is then clamped: closing index 2 of
// three gives min(2, 1) = 1, while closing index 0 leaves 0, which now names the next session.
void fermer_session(EtatPleinEcran& etat, std::size_t i) {
  if (i >= etat.sessions.size()) return;
  SessionPlein session = std::move(etat.sessions[i]);
  etat.sessions.erase(etat.sessions.begin() + static_cast<long>(i));
  asio::co_spawn(etat.executeur, fermer_session_plein(std::move(session)), asio::detached);
  if (etat.sessions.empty()) nouvelle_session(etat, std::nullopt);
  etat.session_courante = etat.ligne_agent = std::min(etat.session_courante, etat.sessions.size() - 1);
}

// Only a session that is thinking or waiting for an answer needs confirmation. Its index is stored
// and the next key press, read in `touche`, decides; in other states the session closes at once.
void demander_fermeture(EtatPleinEcran& etat) {
  const std::size_t i = etat.session_courante;
  if (i < etat.sessions.size()) {
    const auto a = etat_activite_session(*etat.sessions[i].etat);
    if (a == ActiviteSession::Reflechit || a == ActiviteSession::AttendReponse) {
      etat.fermeture_en_attente = i;
      return;
    }
  }
  fermer_session(etat, i);
}

// On failure the opener stays, with the typed text intact and the error stored in it, so the user
// can correct the path.
void ouvrir_choisi(EtatPleinEcran& etat, const std::string& texte) {
  auto r = ouvrir_dossier(etat, texte);
  if (r) {
    etat.ouvreur.reset();
  } else if (etat.ouvreur) {
    etat.ouvreur->erreur = forme_complete(r.erreur());
  }
}

void touche_ouvreur(EtatPleinEcran& etat, const EvenementTouche& t) {
  auto& o = *etat.ouvreur;
  // Candidates are computed again from the input at each use, so a selection made in the old list
  // means nothing once the text changes. The old error goes with it.
  auto editer = [&] {
    etat.selection = 0;
    etat.liste_visible = false;
    o.erreur.reset();
  };
  switch (t.cle) {
    case Cle::Effacement: {
      // Decoded first so that one press removes a whole code point: dropping the last byte of "é"
      // would leave invalid UTF-8.
      std::u32string s = decoder_utf8(o.saisie);
      if (!s.empty()) s.pop_back();
      o.saisie = encoder_utf8(s);
      editer();
      return;
    }
    case Cle::Entree: {
      const auto candidats = completer_chemin_dossier(o);
      std::string texte = o.saisie;
      // The highlighted candidate wins over the typed text only once the arrows have shown the
      // list. The index is clamped because the candidates have just been recomputed.
      if (etat.liste_visible && !candidats.empty()) texte = candidats[std::min(etat.selection, candidats.size() - 1)];
      ouvrir_choisi(etat, texte);
      return;
    }
    case Cle::Haut:
    case Cle::Bas: {
      const auto candidats = completer_chemin_dossier(o);
      if (candidats.empty()) return;
      const std::size_t n = candidats.size();
      // Wraps at both ends: with three candidates, Up from 0 gives (0 + 3 - 1) % 3 = 2 and Down
      // from 2 gives 0. Adding `n` before subtracting keeps the unsigned value from wrapping below
      // zero.
      etat.selection = t.cle == Cle::Haut ? (etat.selection % n + n - 1) % n : (etat.selection + 1) % n;
      etat.liste_visible = true;
      return;
    }
    case Cle::Tab: {
      const auto candidats = completer_chemin_dossier(o);
      if (candidats.empty()) return;
      const std::string prefixe = prefixe_commun(candidats);
      // Tab works in two stages. With 4 characters typed and a common prefix of 9, the input
      // becomes the prefix; if the next Tab finds the same prefix, 9 < 9 fails and the selected
      // candidate is taken. A single candidate or a list already shown skips the first stage.
      if (candidats.size() >= 2 && !etat.liste_visible && nombre_caracteres(o.saisie) < nombre_caracteres(prefixe)) {
        o.saisie = prefixe;
      } else {
        o.saisie = candidats[std::min(etat.selection, candidats.size() - 1)];
      }
      editer();
      return;
    }
    case Cle::Echap:
      etat.ouvreur.reset();
      return;
    case Cle::Caractere:
      // Control combinations are swallowed here, so they never add their letter to the path.
      if (t.modificateurs.ctrl) {
        if (t.caractere == U'c') etat.ouvreur.reset();
        return;
      }
      ajouter_utf8(o.saisie, t.caractere);
      editer();
      return;
    default:
      return;
  }
}

void par_focus(EtatPleinEcran& etat, const EvenementTerminal& e, const EvenementTouche& t) {
  if (etat.zone_active == ZoneActive::Espaces) {
    if (t.cle != Cle::Entree) return;
    // The row just past the last workspace is a valid position: it starts the folder opener
    // instead of opening an entry. The agents panel uses its own extra row the same way, for a new
    // session.
    if (etat.ligne_espace >= etat.espaces.size()) {
      preremplir_dossier(etat);
    } else {
      ouvrir_espace(etat, etat.ligne_espace);
    }
    return;
  }
  if (etat.zone_active == ZoneActive::Agents) {
    if (t.cle != Cle::Entree) return;
    if (etat.ligne_agent >= etat.sessions.size()) {
      nouvelle_session(etat, std::nullopt);
    } else {
      choisir_session(etat, etat.ligne_agent);
      etat.zone_active = ZoneActive::Saisie;
    }
    return;
  }
  const ActionTouche action = touche_ligne(etat.saisie, e, session_occupee(etat));
  switch (action.genre) {
    case ActionTouche::Genre::Ligne:
      soumettre_ligne_plein(etat, action.texte);
      break;
    case ActionTouche::Genre::Quitter:
      etat.quitter = true;
      break;
    case ActionTouche::Genre::Interrompre:
      interrompre_session_courante(etat);
      break;
    case ActionTouche::Genre::CycleMode:
      cycler_mode_session(etat);
      break;
    case ActionTouche::Genre::Effacer:
      vider_sortie_session(*session_courante(etat).etat);
      break;
    default:
      break;
  }
}

void touche(EtatPleinEcran& etat, const EvenementTerminal& e, const EvenementTouche& t) {
  // Must come first: where the terminal reports releases, letting go of the keys of Ctrl+W would
  // otherwise cancel the close they had just asked for.
  if (t.genre == GenreTouche::Relachement) return;
  if (etat.fermeture_en_attente) {
    const std::size_t i = *etat.fermeture_en_attente;
    // Cleared before the key is looked at, so one key settles the matter: o or y closes, anything
    // else abandons. Either way the key is consumed and does not reach the editor.
    etat.fermeture_en_attente.reset();
    if (t.cle == Cle::Caractere &&
        (t.caractere == U'o' || t.caractere == U'O' || t.caractere == U'y' || t.caractere == U'Y'))
      fermer_session(etat, i);
    return;
  }
  auto& courante = session_courante(etat);
  // A question that is pending but not yet shown long enough does not capture the key, which
  // continues down as ordinary typing.
  if (question_montree(etat)) {
    if (t.cle == Cle::Echap || ctrl_lettre(t, U'c')) {
      repondre_confirmation(*courante.etat, false);
      courante.canal->envoyer(MessageInterrompre{});
    } else if (!t.modificateurs.ctrl && !t.modificateurs.alt) {
      // A shortcut (Ctrl+O, Alt+1…) is never read as its letter or digit:
      // it would approve a tool call by accident.
      touche_confirmation_session(*courante.etat, t);
    }
    return;
  }
  if (etat.ouvreur) {
    touche_ouvreur(etat, t);
    return;
  }
  const bool ctrl = t.modificateurs.ctrl;
  switch (t.cle) {
    case Cle::Haut:
    case Cle::Bas: {
      const bool haut = t.cle == Cle::Haut;
      if (ctrl) {
        changer_session(etat, haut ? -1 : 1);
        return;
      }
      if (etat.zone_active == ZoneActive::Espaces) {
        // The upper bound is `size()`, not `size() - 1`, to reach the extra row: with two
        // workspaces the positions are 0, 1 and 2.
        etat.ligne_espace = haut ? (etat.ligne_espace > 0 ? etat.ligne_espace - 1 : 0)
                                 : std::min(etat.ligne_espace + 1, etat.espaces.size());
        return;
      }
      if (etat.zone_active == ZoneActive::Agents) {
        etat.ligne_agent = haut ? (etat.ligne_agent > 0 ? etat.ligne_agent - 1 : 0)
                                : std::min(etat.ligne_agent + 1, etat.sessions.size());
        return;
      }
      break;
    }
    case Cle::PageHaut:
      courante.defilement += 10;
      return;
    case Cle::PageBas:
      // Stops at 0, the end of the transcript: from 7, a page down gives 0.
      courante.defilement = courante.defilement > 10 ? courante.defilement - 10 : 0;
      return;
    case Cle::Tab:
      // While the editor's menu is open, Tab belongs to it and goes on to `par_focus`; otherwise
      // it moves the focus to the next zone.
      if (etat.zone_active == ZoneActive::Saisie && menu_ouvert(*etat.saisie.etat_en_ligne)) break;
      etat.zone_active = etat.zone_active == ZoneActive::Espaces  ? ZoneActive::Agents
                         : etat.zone_active == ZoneActive::Agents ? ZoneActive::Saisie
                                                                  : ZoneActive::Espaces;
      return;
    case Cle::TabArriere:
      cycler_mode_session(etat);
      return;
    case Cle::Echap:
      // Escape does one thing per press: interrupt a busy session, else return the focus to the
      // input, else go to the editor.
      if (session_occupee(etat)) {
        interrompre_session_courante(etat);
        return;
      }
      if (etat.zone_active != ZoneActive::Saisie) {
        etat.zone_active = ZoneActive::Saisie;
        return;
      }
      break;
    case Cle::Caractere:
      if (ctrl_lettre(t, U'n')) {
        nouvelle_session(etat, std::nullopt);
        return;
      }
      if (ctrl_lettre(t, U'o')) {
        preremplir_dossier(etat);
        return;
      }
      if (ctrl_lettre(t, U'w')) {
        demander_fermeture(etat);
        return;
      }
      // Alt+1 selects index 0 and Alt+9 index 8.
      if (t.modificateurs.alt && t.caractere >= U'1' && t.caractere <= U'9') {
        choisir_session(etat, static_cast<std::size_t>(t.caractere - U'1'));
        return;
      }
      break;
    default:
      break;
  }
  par_focus(etat, e, t);
}

void souris(EtatPleinEcran& etat, const EvenementSouris& s) {
  // The rectangles are those of the last full frame, not of the size
  // message on the screen now.
  if (etat.trop_etroit) return;
  const auto& z = etat.zones;
  if (s.genre == GenreSouris::MoletteBas || s.genre == GenreSouris::MoletteHaut) {
    const bool bas = s.genre == GenreSouris::MoletteBas;
    auto defiler = [bas](std::size_t& valeur, std::size_t max) {
      valeur = bas ? std::min(valeur + 3, max) : (valeur > 3 ? valeur - 3 : 0);
    };
    if (contient(z.panneau_espaces, s.colonne, s.ligne)) {
      // One row per workspace plus the extra one. With 10 workspaces and a height of 6, the offset
      // stops at 11 - 6 = 5, so a step from 4 gives 5, not 7. A list that fits gets a maximum of
      // 0, which also avoids an unsigned wrap.
      const std::size_t lignes = etat.espaces.size() + 1;
      defiler(etat.decalage_espaces, lignes > z.liste_espaces.hauteur ? lignes - z.liste_espaces.hauteur : 0);
    } else if (contient(z.panneau_agents, s.colonne, s.ligne)) {
      // Each session takes two rows here, plus one for the extra entry: 4 sessions make 9 rows.
      const std::size_t lignes = 2 * etat.sessions.size() + 1;
      defiler(etat.decalage_agents, lignes > z.liste_agents.hauteur ? lignes - z.liste_agents.hauteur : 0);
    } else {
      auto& d = session_courante(etat).defilement;
      // The transcript's offset counts back from its end, so the wheel acts in the opposite
      // direction to the panels.
      d = bas ? (d > 3 ? d - 3 : 0) : d + 3;
    }
    return;
  }
  if (s.genre != GenreSouris::Appui || s.bouton != BoutonSouris::Gauche) return;
  if (question_montree(etat)) {
    if (auto b = zone_cliquee(z.boutons_question, s.colonne, s.ligne)) {
      // A click becomes the matching key press, so mouse and keyboard answers go through the same
      // function.
      EvenementTouche t;
      t.cle = Cle::Caractere;
      t.caractere = *b == 0 ? U'o' : U'n';
      touche_confirmation_session(*session_courante(etat).etat, t);
    }
    return;
  }
  if (etat.ouvreur) {
    if (auto k = zone_cliquee(z.rangees_ouvreur, s.colonne, s.ligne)) {
      const auto candidats = completer_chemin_dossier(*etat.ouvreur);
      // The rank comes from the last frame but the candidates are recomputed now, and there may be
      // fewer of them.
      if (*k < candidats.size()) ouvrir_choisi(etat, candidats[*k]);
    }
    return;
  }
  // Clicks on the panels cannot change sessions while a close awaits its confirming key.
  if (etat.fermeture_en_attente) return;
  if (contient(z.panneau_espaces, s.colonne, s.ligne)) {
    etat.zone_active = ZoneActive::Espaces;
    if (auto k = zone_cliquee(z.rangees_espaces, s.colonne, s.ligne)) {
      etat.ligne_espace = *k;
      if (*k >= etat.espaces.size()) {
        preremplir_dossier(etat);
      } else {
        ouvrir_espace(etat, *k);
      }
    }
  } else if (contient(z.panneau_agents, s.colonne, s.ligne)) {
    etat.zone_active = ZoneActive::Agents;
    if (auto k = zone_cliquee(z.rangees_agents, s.colonne, s.ligne)) {
      etat.ligne_agent = *k;
      if (*k >= etat.sessions.size()) {
        nouvelle_session(etat, std::nullopt);
      } else {
        choisir_session(etat, *k);
        etat.zone_active = ZoneActive::Saisie;
      }
    }
  } else if (contient(z.zone_transcription, s.colonne, s.ligne) || contient(z.zone_saisie, s.colonne, s.ligne)) {
    etat.zone_active = ZoneActive::Saisie;
  }
}

}  // namespace

bool question_montree(EtatPleinEcran& etat) {
  auto& s = *session_courante(etat).etat;
  // Held until the return, so that the question and its answer slot are read as one consistent
  // pair.
  std::lock_guard l(s.verrou);
  if (!s.etat.question_en_attente || !s.etat.reponse) return false;
  const auto& vue = etat.zones.question_dessinee;
  const std::weak_ptr<rt::UnCoup<bool>> vide;
  // Equivalence with an empty weak pointer means that no question was ever recorded. `expired()`
  // could not tell this from a question whose slot is gone.
  if (!vue.owner_before(vide) && !vide.owner_before(vue)) return false;  // nothing shown
  // Compares ownership, not addresses: the weak pointer keeps its control block alive, so a newer
  // question cannot be mistaken for the one drawn, even if its slot reuses the same memory.
  if (vue.owner_before(s.etat.reponse) || s.etat.reponse.owner_before(vue)) return false;
  return std::chrono::steady_clock::now() - etat.zones.question_montree_a >= kDelaiLectureQuestion;
}

void appliquer_evenement(EtatPleinEcran& etat, const EvenementTerminal& evenement) {
  if (const auto* t = std::get_if<EvenementTouche>(&evenement)) {
    touche(etat, evenement, *t);
  } else if (std::holds_alternative<EvenementCollage>(evenement)) {
    // A paste bypasses `touche`, so a pasted "o" neither answers a question nor confirms a close.
    // The action returned by the editor is dropped: pasting does not submit.
    if (etat.zone_active == ZoneActive::Saisie && !etat.ouvreur) (void)touche_ligne(etat.saisie, evenement, session_occupee(etat));
  } else if (const auto* s = std::get_if<EvenementSouris>(&evenement)) {
    souris(etat, *s);
  }
}

void soumettre_ligne_plein(EtatPleinEcran& etat, std::string ligne) {
  // The editor keeps the line as typed (paste placeholders included) for
  // the echo; `ligne` has the pastes expanded.
  std::optional<std::string> preparee;
  {
    auto& v = *etat.saisie.etat_en_ligne;
    std::lock_guard l(v.verrou);
    // Taken out even when the line turns out to be blank, so that it cannot become the echo of a
    // later message. The lock ends with this block, before anything is sent.
    preparee = std::exchange(v.etat.editeur.ligne_brute, std::nullopt);
  }
  const std::string_view t = rogner(ligne);
  if (t.empty()) return;
  // A text of several lines is a message even if it starts with a slash, as with a pasted path
  // followed by other lines.
  if (!t.starts_with('/') || t.find('\n') != std::string_view::npos) {
    std::string affichee = preparee ? std::move(*preparee) : ligne;
    envoyer_session(etat, MessageTexte{ligne, std::move(affichee), true});
    return;
  }
  const auto espace = t.find(' ');
  // Without a space, `espace` is `npos` and the whole text is the command word, with an empty
  // argument.
  const std::string_view mot = t.substr(0, espace);
  const std::string argument(espace == std::string_view::npos ? std::string_view{} : rogner(t.substr(espace + 1)));
  if (mot == "/new") {
    nouvelle_session(etat, std::nullopt);
  } else if (mot == "/maj") {
    verifier_maj_plein(etat);
  } else if (mot == "/quit") {
    etat.quitter = true;
  } else if (mot == "/espace") {
    commande_espace(etat, argument);
  } else if (mot == "/souris") {
    commande_souris(etat, argument);
  } else {
    envoyer_session(etat, MessageCommande{std::string(t)});
  }
}

void commande_espace(EtatPleinEcran& etat, std::string_view argument) {
  auto r = ouvrir_dossier(etat, argument);
  // Unlike the opener, which keeps its own error, the command reports the failure in the current
  // session's display.
  if (!r) afficher_avertissement(session_courante(etat).contexte->affichage, forme_complete(r.erreur()) + " (usage : /espace <chemin>)");
}
