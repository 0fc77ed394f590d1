/*
 * Draws one full-screen frame into an image's cell buffer: a left column of panels and, to its
 * right, a header, the visible slice of the transcript, a status row and the input area. The input
 * lines are built first, because their number sets the height of that area and leaves the rest to
 * the transcript. Session data shared with other threads is copied under its lock, then cut and
 * styled after the lock is released. The transcript view and each input row keep the cells they
 * last drew and put them back while their content is unchanged. Click zones are gathered in a
 * fresh record while drawing and replace the previous frame's at the end, so mouse lookups match
 * what is on screen.
 */
#include "plein/cadre.hpp"

#include <algorithm>
#include <chrono>

#include "affichage/activite.hpp"
#include "affichage/boite.hpp"
#include "affichage/ui.hpp"
#include "affichage/zone.hpp"
#include "base/texte.hpp"
#include "local/chemins.hpp"
#include "local/console.hpp"
#include "plein/coupe.hpp"
#include "plein/etat_session.hpp"
#include "plein/ouvreur.hpp"
#include "plein/panneaux.hpp"
#include "plein/preparation.hpp"
#include "plein/session_agent.hpp"

namespace {

constexpr std::string_view kTropEtroit = "Terminal trop étroit pour l'interface plein écran (80 colonnes minimum).";

const char* glyphe(bool riches, const char* unicode, const char* ascii) { return riches ? unicode : ascii; }

// Clamps instead of wrapping, so an oversized coordinate lands off screen at 65535 rather than
// back inside it.
std::uint16_t u16(std::size_t v) { return static_cast<std::uint16_t>(std::min<std::size_t>(v, 65535)); }

/// The input area's lines and the cursor within them.
struct Saisie {
  std::vector<std::string> lignes;
  std::size_t ligne_curseur = 0;
  std::size_t colonne_curseur = 0;
  // True when the lines are a confirmation box; the input then gets no cursor.
  bool question = false;
  std::size_t choix_montres = 0;  // answers of the box
  // Index, in the full candidate list, of the first one shown; added to a row's rank to find which
  // candidate was clicked.
  std::size_t debut_candidats = 0;
  std::size_t candidats_montres = 0;
  // An error line sits between the prompt and the candidates and pushes them down by one row.
  bool ligne_erreur = false;
};

// Expects etat.ouvreur to be set; it is dereferenced without a check.
Saisie lignes_ouvreur(const EtatPleinEcran& etat, std::uint16_t R, bool riches) {
  const OuvreurDossier& o = *etat.ouvreur;
  Saisie s;
  s.lignes.push_back("\x1b[1mOuvrir un dossier\x1b[0m \x1b[2m(Tab complète · ↑↓ choisit · Entrée ouvre · Échap annule)\x1b[0m");
  const std::string invite = glyphe(riches, "›", ">");
  s.lignes.push_back(couleur_marque() + invite + " \x1b[0m" + o.saisie);
  if (o.erreur) {
    const std::string rouge = couleurs_24_bits() ? "\x1b[38;2;230;100;100m" : "\x1b[38;5;167m";
    s.lignes.push_back(rouge + glyphe(riches, "✗", "x") + " " + *o.erreur + "\x1b[0m");
    s.ligne_erreur = true;
  }
  const auto candidats = completer_chemin_dossier(o);
  if (candidats.empty()) {
    s.lignes.push_back("  \x1b[2m(aucun sous-dossier)\x1b[0m");
  } else {
    const std::size_t sel = etat.selection;
    // A window of six candidates that follows the selection: with sel = 7 it starts at 2 and shows
    // 2 to 7, the selected one last.
    const std::size_t f = sel >= 6 ? sel - 5 : 0;
    s.debut_candidats = f;
    // The floor of 20 keeps the unsigned subtraction from wrapping; the 6 covers the four-column
    // prefix and leaves two columns spare.
    const std::size_t coupe = std::max<std::size_t>(20, R) - 6;
    for (std::size_t i = f; i < candidats.size() && i < f + 6; ++i) {
      // While the list is not visible nothing is highlighted, unless there is a single candidate.
      const bool choisi = i == sel && (etat.liste_visible || candidats.size() == 1);
      std::string ligne = "  " + (choisi ? invite : std::string(" ")) + " " + tronquer_largeur(candidats[i], coupe);
      if (choisi) ligne = couleur_marque() + ligne + "\x1b[0m";
      s.lignes.push_back(std::move(ligne));
      ++s.candidats_montres;
    }
  }
  // The cursor is on the prompt line, just below the title, after the prompt glyph and its space.
  s.ligne_curseur = 1;
  s.colonne_curseur = 2 + static_cast<std::size_t>(largeur_affichage(o.saisie));
  return s;
}

// Picks what fills the input area, by rising priority: the typed text, the current session's
// pending question, the folder opener. The two locks are taken one after the other, never nested.
Saisie lignes_saisie(EtatPleinEcran& etat, std::uint16_t R, bool riches, ZonesCliquables& zones) {
  Saisie s;
  {
    auto& v = *etat.saisie.etat_en_ligne;
    std::lock_guard l(v.verrou);
    auto d = dessiner_saisie(v.etat, std::max<int>(10, R), riches);
    s.lignes = std::move(d.lignes);
    s.ligne_curseur = d.ligne_curseur;
    s.colonne_curseur = static_cast<std::size_t>(std::max(0, d.colonne_curseur));
  }
  auto& courante = session_courante(etat);
  std::optional<QuestionConfirmation> question;
  std::uint64_t choix = 0;
  // Identifies the question by the object that receives its answer, without keeping that object
  // alive.
  std::weak_ptr<rt::UnCoup<bool>> identite;
  {
    std::lock_guard l(courante.etat->verrou);
    if (courante.etat->etat.question_en_attente) {
      question = courante.etat->etat.question_en_attente;
      choix = courante.etat->etat.choix;
      identite = courante.etat->etat.reponse;
    }
  }
  // A question hidden behind the opener is not recorded as drawn, so its display time starts
  // afresh once the opener closes.
  if (question && !etat.ouvreur) {
    const auto& avant = etat.zones.question_dessinee;
    // Neither owner orders before the other: both weak pointers share one control block, so this
    // is the question already on screen and its first display time is kept. This still works once
    // the object has expired.
    const bool deja = !avant.owner_before(identite) && !identite.owner_before(avant);
    zones.question_dessinee = identite;
    zones.question_montree_a = deja ? etat.zones.question_montree_a : std::chrono::steady_clock::now();
  }
  if (question) {
    // Starts from an empty record so that the typed text's cursor position does not carry over to
    // the box.
    s = Saisie{};
    s.lignes = dessiner_confirmation(*question, choix, std::max<int>(20, R), riches);
    s.question = true;
    s.choix_montres = nombre_choix(*question);
  }
  if (etat.ouvreur) s = lignes_ouvreur(etat, R, riches);
  return s;
}

LigneStylee ligne_preparee(std::string_view texte) { return composer_lignes(nettoyer_pour_affichage(texte)); }

}  // namespace

std::optional<std::size_t> zone_cliquee(const Rangees& rangees, std::uint16_t colonne, std::uint16_t rangee) {
  // The first rectangle that contains the point wins, so order matters if zones overlap.
  for (const auto& [r, i] : rangees)
    if (contient(r, colonne, rangee)) return i;
  return std::nullopt;
}

std::vector<LigneStylee> couper_en_lignes(std::string_view ligne, std::size_t largeur) {
  return couper_depuis(ligne, Reprise{}, largeur);
}

void dessiner_plein_ecran(Image& image, EtatPleinEcran& etat) {
  Tampon& t = image.tampon;
  image.curseur.reset();
  const Rect zone = t.zone;
  const std::uint16_t x = zone.x, y = zone.y, w = zone.largeur, h = zone.hauteur;
  const bool riches = glyphes_riches();
  // The left column takes 22% of the width, but at least 24 columns: 120 columns give 26 and leave
  // 94, while 80 would give 17 and so get 24, leaving 56.
  const std::uint16_t L = std::max<std::uint16_t>(24, static_cast<std::uint16_t>(w * 22 / 100));
  const std::uint16_t R = w > L ? w - L : 0;

  ZonesCliquables zones;
  Saisie saisie = lignes_saisie(etat, R, riches, zones);

  etat.trop_etroit = w < kColonnesMin || h < kLignesMin;
  if (etat.trop_etroit) {
    dessiner_paragraphe(t, zone, {LigneStylee{{Segment{std::string(kTropEtroit), {}}}, {}}});
    return;
  }

  const std::size_t n = saisie.lignes.size();
  // The input area is at least four rows high and grows with its content up to three quarters of
  // the screen: with h = 40, 10 lines take 10 rows and 35 lines take 30.
  std::size_t H = 4;
  if (n >= 4) {
    const std::size_t M = (3u * h / 4 >= 5) ? 3u * h / 4 : 4;
    H = std::min(n, M);
  }
  // More input lines than the area shows: it scrolls just enough to keep
  // the cursor's line in view.
  std::size_t haut_saisie = 0;
  if (n > H) {
    std::size_t& d = etat.decalage_saisie;
    if (saisie.ligne_curseur < d) d = saisie.ligne_curseur;
    if (saisie.ligne_curseur >= d + H) d = saisie.ligne_curseur - H + 1;
    // Lines may have been removed since the last frame; this keeps the area from scrolling past
    // the last one.
    d = std::min(d, n - H);
    haut_saisie = d;
  } else {
    etat.decalage_saisie = 0;
  }
  // The area's row of input line `i`, when it is shown.
  auto rang_saisie = [&](std::size_t i) -> std::optional<std::size_t> {
    if (i < haut_saisie || i - haut_saisie >= H) return std::nullopt;
    return i - haut_saisie;
  };
  const std::uint16_t yS = u16(y + h - H);
  // Rows left once the header, the status row and the input are taken out: with h = 40 and H = 4,
  // the input starts at row 36, the status is on row 35 and the transcript has the 34 rows
  // between.
  const std::uint16_t T = yS > y + 2 ? u16(yS - 1 - y - 1) : 0;

  // Left column and its separator.
  dessiner_bloc(t, Rect{x, y, L, h}, Bordures{false, true, false, false}, teinte::avant(teinte::gris_fonce));
  dessiner_panneaux(t, zone, L, etat, zones);

  auto& session = session_courante(etat);
  // Header and transcript leave one blank column after the separator; the status row and the input
  // area do not.
  const std::uint16_t xd = u16(x + L + 1);
  const std::uint16_t Rd = R > 0 ? R - 1 : 0;

  // Header.
  {
    const std::string nom = texte_ou_valeur(session.dossier);
    Style entete = teinte::avant(teinte::cyan);
    entete.ajoutes = kGras;
    Style pale;
    pale.ajoutes = kPale;
    const std::size_t c = nombre_caracteres(nom);
    // Six columns are set aside besides the name: the glyph and its space, the two spaces before
    // the path, and two spare.
    const std::size_t reste = Rd > c + 6 ? Rd - (c + 6) : 0;
    dessiner_paragraphe(t, Rect{xd, y, Rd, 1},
                        {LigneStylee{{Segment{std::string(glyphe(riches, "▣", "#")) + " " + nom, entete},
                                      Segment{"  " + tronquer_largeur(chemin_affiche(session.dossier), reste), pale}},
                                     {}}});
  }

  // Transcript: where each line's display lines start is kept from frame
  // to frame (by line number, for this width); only the bytes of the
  // display lines in the view are copied, cut and styled, and while nothing
  // the view shows has changed its cells are put back as last drawn.
  std::optional<std::string> texte_activite;
  std::optional<Instant> debut;
  std::uint64_t recus = 0;
  {
    // Display lines to count from the bottom: those in the view plus those scrolled out of sight
    // below it.
    const std::size_t besoin = T + session.defilement;
    const std::size_t W = std::max<std::size_t>(Rd, 1);
    // A copy of one transcript line's visible bytes, with the state to resume cutting from, so
    // that the costly work runs without the session's lock.
    struct Extrait {
      std::string octets;
      Reprise depuis;
      std::size_t lignes;
    };
    std::vector<Extrait> extraits;  // newest first
    const Rect rect_vue = intersection(Rect{xd, u16(y + 1), Rd, T}, t.zone);
    VueGardee& gardee = session.vue;
    bool reprise = false;  // the view as last drawn is put back
    {
      std::lock_guard l(session.etat->verrou);
      const auto& s = session.etat->etat;
      texte_activite = s.texte_activite;
      debut = s.debut_activite;
      recus = s.caracteres_recus;
      // The text itself is not compared, only counts, sizes, scroll and rectangle. This holds as
      // long as lines are only added, dropped from the front or lengthened; an edit in place that
      // keeps the length needs gardee.valide cleared.
      reprise = gardee.valide && gardee.lignes_oubliees == s.lignes_oubliees && gardee.lignes == s.lignes.size() &&
                gardee.en_cours == s.ligne_en_cours.size() && gardee.defilement == session.defilement &&
                gardee.cellules.rect == rect_vue;
      if (!reprise) {
        // Stays false until the new cells are stored below, so a half-updated record is never
        // reused.
        gardee.valide = false;
        gardee.lignes_oubliees = s.lignes_oubliees;
        gardee.lignes = s.lignes.size();
        gardee.en_cours = s.ligne_en_cours.size();
        // The line still being received counts as one more line, after the finished ones.
        const std::size_t total = s.lignes.size() + (s.ligne_en_cours.empty() ? 0 : 1);
        auto texte = [&](std::size_t i) -> std::string_view {
          return i < s.lignes.size() ? std::string_view(s.lignes[i]) : std::string_view(s.ligne_en_cours);
        };
        accorder_cache(session.coupes, W, s.lignes_oubliees);
        // Counted from the newest line up until the view and what is scrolled
        // below it are covered.
        std::vector<const CoupeLigne*> coupes;  // newest first
        std::size_t N = 0;
        for (std::size_t i = total; i-- > 0 && N < besoin;) {
          // Entries are keyed by the line's number since the start, dropped lines included, so a
          // key keeps naming the same line when old ones are forgotten.
          coupes.push_back(&coupe_ligne(session.coupes, s.lignes_oubliees + i, texte(i), i < s.lignes.size()));
          N += coupes.back()->debuts.size();
        }
        // Fewer lines than asked for means the whole transcript was counted:
        // the scroll value is brought back within it, so PgDn acts at once.
        session.defilement = std::min<std::size_t>(session.defilement, N > T ? N - T : 0);
        // The view: display lines [defilement, defilement + T) counted from
        // the newest one.
        const std::size_t bas = session.defilement, haut = std::min(N, bas + T);
        // k counts the display lines below the current line. With bas = 2 and T = 10, haut is 12:
        // a newest line of 5 gives its first 3, the next of 4 gives all, and one of 6 above them
        // (k = 9) gives only its last 3, which makes 10.
        std::size_t k = 0;
        for (std::size_t j = 0; j < coupes.size() && k < haut; ++j) {
          const std::size_t n = coupes[j]->debuts.size();
          // Display lines of this line in the view, counted from its top.
          const std::size_t premiere = k + n > haut ? k + n - haut : 0;
          const std::size_t fin = k < bas ? (k + n > bas ? k + n - bas : 0) : n;
          if (premiere < fin) {
            auto [octets, depuis] = extrait_vue(*coupes[j], texte(total - 1 - j), premiere, fin);
            extraits.push_back({std::string(octets), depuis, fin - premiere});
          }
          k += n;
        }
      }
    }
    if (reprise) {
      poser_morceau(t, gardee.cellules);
    } else {
      std::vector<LigneStylee> vue;
      // The extracts were gathered newest first; drawing needs the oldest on top.
      for (auto it = extraits.rbegin(); it != extraits.rend(); ++it) {
        auto morceaux = couper_depuis(it->octets, it->depuis, W);
        // Drops display lines past the number asked for; the minimum keeps resize from adding
        // empty ones.
        morceaux.resize(std::min(morceaux.size(), it->lignes));
        for (auto& m : morceaux) vue.push_back(std::move(m));
      }
      dessiner_paragraphe(t, Rect{xd, u16(y + 1), Rd, T}, vue);
      // Stored after the scroll value was brought back within the transcript, since the next frame
      // compares against that corrected value.
      gardee.defilement = session.defilement;
      gardee.cellules = prendre_morceau(t, rect_vue);
      gardee.valide = true;
    }
  }

  // Status row.
  {
    std::vector<Segment> gauche;
    Style accent = teinte::avant(teinte::accent);
    // The first case that applies takes the row: a session close awaiting confirmation, then a
    // pending question, then the running activity. The index is checked because the list of
    // sessions may have become shorter.
    if (etat.fermeture_en_attente && *etat.fermeture_en_attente < etat.sessions.size()) {
      const std::string libelle = dernier_message(*etat.sessions[*etat.fermeture_en_attente].etat);
      gauche.push_back({"? Fermer la session « " + tronquer_largeur(libelle, 20) + " » (un tour est en cours) ? [o/N]",
                        accent});
    } else if (auto titre = titre_question_en_attente(*session.etat)) {
      gauche.push_back({"? " + tronquer_largeur(*titre, R > 10 ? R - 10 : 0) + " ", accent});
    } else if (texte_activite) {
      gauche.push_back({std::string(image_toupie(etat.tics, riches)) + " " + *texte_activite + "… ", accent});
      long secondes = 0;
      if (debut) {
        const auto ecoule = std::chrono::steady_clock::now() - *debut;
        if (ecoule.count() > 0) secondes = std::chrono::duration_cast<std::chrono::seconds>(ecoule).count();
      }
      Style pale;
      pale.ajoutes = kPale;
      // The token count is an estimate of four characters each: 1000 characters received show as
      // 250.
      gauche.push_back({"(" + std::to_string(secondes) + "s · ↓ " + std::to_string(recus / 4) +
                            " tokens · echap pour interrompre)",
                        pale});
    }
    std::optional<Segment> droite;
    if (session.defilement != 0) {
      droite = Segment{"↓ " + std::to_string(session.defilement) + " lignes plus bas (PgDn)", teinte::avant(teinte::gris)};
    } else if (etat.avis_affiche) {
      droite = Segment{*etat.avis_affiche, teinte::avant(teinte::vert)};
    }
    std::size_t a = 0;
    for (const auto& s : gauche) a += nombre_caracteres(s.texte);
    if (droite) {
      const std::size_t b = nombre_caracteres(droite->texte);
      // The right-hand text is shortened only if more than 14 columns remain. With R = 60, a = 30
      // and b = 40 it is cut to 27 plus the ellipsis, which leaves exactly the two-space gap
      // tested below; with less room it is left out.
      if (a + 14 < R && R < a + b + 2) droite->texte = tronquer_largeur(droite->texte, R - a - 3) + "…";
      const std::size_t b2 = nombre_caracteres(droite->texte);
      if (R >= a + b2 + 2) {
        gauche.push_back({std::string(R - a - b2, ' '), {}});
        gauche.push_back(*droite);
      }
    }
    dessiner_paragraphe(t, Rect{u16(x + L), u16(yS - 1), R, 1}, {LigneStylee{std::move(gauche), {}}});
  }

  // Input area: a row whose text is the one it was last drawn from is put
  // back as it was (a key changes one row; its borders and hints are long
  // runs of styled text, costly to read and draw again).
  {
    // Kept by screen row, not by input line: after a scroll the texts differ and the rows are
    // drawn again.
    etat.saisie_gardee.resize(H);
    for (std::size_t r = 0; r < H && haut_saisie + r < n; ++r) {
      const std::string& texte = saisie.lignes[haut_saisie + r];
      const Rect rangee{u16(x + L), u16(yS + r), R, 1};
      RangeeGardee& gardee = etat.saisie_gardee[r];
      if (gardee.texte == texte && gardee.cellules.rect == intersection(rangee, t.zone) && gardee.cellules.numero != 0) {
        poser_morceau(t, gardee.cellules);
      } else {
        dessiner_paragraphe(t, rangee, {ligne_preparee(texte)});
        gardee.texte = texte;
        gardee.cellules = prendre_morceau(t, rangee);
      }
    }
  }

  // What the mouse may click.
  if (saisie.question && n >= 1 + saisie.choix_montres) {
    const std::size_t k = saisie.choix_montres;
    for (std::size_t b = 0; b < 2; ++b) {
      if (auto r = rang_saisie(n - 1 - k + b)) zones.boutons_question.push_back({Rect{u16(x + L), u16(yS + *r), R, 1}, b});
    }
  }
  if (etat.ouvreur) {
    for (std::size_t k = 0; k < saisie.candidats_montres; ++k) {
      // Candidates follow the title and the prompt, plus the error line when there is one.
      if (auto r = rang_saisie((saisie.ligne_erreur ? 3 : 2) + k))
        zones.rangees_ouvreur.push_back({Rect{u16(x + L), u16(yS + *r), R, 1}, saisie.debut_candidats + k});
    }
  }
  zones.panneau_espaces = Rect{x, y, L, u16(h / 2)};
  // Takes what the halving leaves, so an odd height is still fully covered: 41 rows split into 20
  // and 21.
  zones.panneau_agents = Rect{x, u16(y + h / 2), L, u16(h - h / 2)};
  // Wider than the drawn transcript: it also covers the header and the status row.
  zones.zone_transcription = Rect{u16(x + L), y, R, u16(yS - y)};
  zones.zone_saisie = Rect{u16(x + L), yS, R, u16(H)};
  // Replaced only now, because lignes_saisie reads the previous frame's question from etat.zones.
  etat.zones = std::move(zones);

  // Cursor.
  const bool question = saisie.question;
  const auto rang_curseur = rang_saisie(saisie.ligne_curseur);
  // The opener shows its cursor whichever zone is active; otherwise the input must be active, with
  // no question or close confirmation waiting for an answer.
  if (rang_curseur && (etat.ouvreur || (etat.zone_active == ZoneActive::Saisie && !question && !etat.fermeture_en_attente))) {
    // Text wider than the area leaves the cursor on the last column instead of outside it.
    const std::size_t col = std::min<std::size_t>(saisie.colonne_curseur, R > 0 ? R - 1 : 0);
    image.curseur = std::make_pair(u16(x + L + col), u16(yS + *rang_curseur));
  }
}
