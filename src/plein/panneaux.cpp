#include "plein/panneaux.hpp"

#include <algorithm>

#include "affichage/activite.hpp"
#include "base/texte.hpp"
#include "plein/etat_session.hpp"
#include "plein/preparation.hpp"
#include "plein/session_agent.hpp"

namespace {

Style avec(Style s, std::uint8_t attributs) {
  s.ajoutes |= attributs;
  return s;
}

LigneStylee une_ligne(std::string texte, Style style) { return LigneStylee{{Segment{std::move(texte), {}}}, style}; }

const char* glyphe(bool riches, const char* unicode, const char* ascii) { return riches ? unicode : ascii; }

struct Activite {
  std::string icone;
  const char* libelle;
  Couleur couleur;
};

// The tick only matters to the spinner of a thinking session; a value without its own case is
// shown as ready.
Activite activite_affichee(ActiviteSession a, std::uint64_t tics, bool riches) {
  switch (a) {
    case ActiviteSession::Reflechit:
      return {std::string(glyphe(riches, "●", "*")) + " " + std::string(image_toupie(tics, riches)), "réfléchit",
              teinte::jaune};
    case ActiviteSession::AttendReponse:
      return {"?", "attend ta réponse", teinte::magenta_clair};
    case ActiviteSession::Termine:
      return {glyphe(riches, "✓", "v"), "terminé", teinte::vert};
    case ActiviteSession::Erreur:
      return {glyphe(riches, "✗", "x"), "erreur", teinte::rouge};
    default:
      return {glyphe(riches, "○", "o"), "prêt", teinte::gris_fonce};
  }
}

}  // namespace

std::string_view image_toupie(std::uint64_t tics, bool riches) {
  // The tick is reduced to 10 frames with rich glyphs and to 4 with plain ones.
  return glyphe_animation(riches ? tics % 10 : tics % 4, riches);
}

void dessiner_panneaux(Tampon& t, Rect zone, std::uint16_t L, const EtatPleinEcran& etat, ZonesCliquables& zones) {
  const bool riches = glyphes_riches();
  const std::uint16_t x = zone.x, y = zone.y, h = zone.hauteur;
  // With an odd height the lower half gets the extra row: 21 rows give 10 to the workspaces and 11
  // to the agents.
  const std::uint16_t moitie = h / 2;
  // With L = 30 the lists are 29 cells wide and most texts are cut at 28. The tests keep a very
  // small L from wrapping below zero. The recorded rows use the full L, so their last column can
  // be clicked too.
  const std::uint16_t largeur = L > 0 ? L - 1 : 0;
  const std::size_t coupe = L >= 2 ? L - 2 : 0;

  // ---- Espaces ----
  const std::size_t n = etat.espaces.size();
  std::vector<LigneStylee> lignes;
  const bool focus_espaces = etat.zone_active == ZoneActive::Espaces;
  lignes.push_back(une_ligne(tronquer_largeur(" Espaces", coupe),
                             avec(teinte::avant(focus_espaces ? teinte::cyan : teinte::gris), kGras)));
  for (std::size_t i = 0; i < n; ++i) {
    const bool courant = i == etat.espace_courant;
    const std::string texte = std::string(" ") + (courant ? glyphe(riches, "●", "*") : " ") + " " +
                              texte_ou_valeur(chemin_texte(etat.espaces[i]));
    Style s = courant ? teinte::avant(teinte::vert) : Style{};
    if (focus_espaces && i == etat.ligne_espace) s.ajoutes |= kInverse;
    lignes.push_back(une_ligne(tronquer_largeur(texte, coupe), s));
  }
  const std::size_t r_esp = moitie >= 1 ? moitie - 1 : 0;
  // 10 workspaces and the title make 11 lines; with 6 rows the offset stops at 5, which leaves the
  // last workspace on the last row. The stored offset is not corrected here, since `etat` is
  // const.
  const std::size_t s_esp = std::min(etat.decalage_espaces, (1 + n > r_esp) ? 1 + n - r_esp : 0);
  zones.liste_espaces = Rect{x, y, largeur, static_cast<std::uint16_t>(r_esp)};
  std::vector<LigneStylee> visibles(lignes.begin() + static_cast<long>(std::min(s_esp, lignes.size())), lignes.end());
  dessiner_paragraphe(t, zones.liste_espaces, visibles);
  {
    Style s = teinte::avant(teinte::cyan);
    // A selected line at or past the number of workspaces means this row.
    if (focus_espaces && etat.ligne_espace >= n) s.ajoutes |= kInverse;
    const std::string texte = std::string(" ") + glyphe(riches, "＋", "+") + " Ouvrir un dossier…";
    dessiner_paragraphe(t, Rect{x, static_cast<std::uint16_t>(y + r_esp), largeur, 1},
                        {une_ligne(tronquer_largeur(texte, coupe), s)});
  }
  zones.rangees_espaces.clear();
  // Workspace i is line i + 1, after the title. With an offset of 2 and 6 rows, workspaces 1 to 6
  // are recorded, the first of them at y; workspace 0 has scrolled away.
  for (std::size_t i = 0; i < n; ++i)
    if (s_esp <= i + 1 && i + 1 < s_esp + r_esp)
      zones.rangees_espaces.push_back({Rect{x, static_cast<std::uint16_t>(y + i + 1 - s_esp), L, 1}, i});
  zones.rangees_espaces.push_back({Rect{x, static_cast<std::uint16_t>(y + r_esp), L, 1}, n});

  // ---- Agents ----
  dessiner_bloc(t, Rect{x, static_cast<std::uint16_t>(y + moitie), largeur, static_cast<std::uint16_t>(h - moitie)},
                Bordures{true, false, false, false}, teinte::avant(teinte::gris_fonce));
  // The top border takes the first row of this half, so the list starts at y + moitie + 1.
  const std::size_t m = etat.sessions.size();
  const bool focus_agents = etat.zone_active == ZoneActive::Agents;
  lignes.clear();
  lignes.push_back(une_ligne(tronquer_largeur(" Agents", coupe),
                             avec(teinte::avant(focus_agents ? teinte::cyan : teinte::gris), kGras)));
  for (std::size_t j = 0; j < m; ++j) {
    const auto& session = etat.sessions[j];
    const bool courante = j == etat.session_courante;
    const auto activite = etat_activite_session(*session.etat);
    bool distance = false;
    {
      // The lock is held for this read alone. The activity was read under an earlier lock, so the
      // two values may belong to different moments.
      std::lock_guard l(session.etat->verrou);
      distance = session.etat->etat.marque_distance;
    }
    std::string libelle = dernier_message(*session.etat);
    if (libelle.empty()) libelle = "nouvelle session";
    std::string premiere = std::string(" ") + (courante ? glyphe(riches, "▸", ">") : " ") + " " + libelle +
                           (distance ? glyphe(riches, " ◉", " (o)") : "");
    Style s;
    if (courante) s.ajoutes |= kGras;
    if (focus_agents && j == etat.ligne_agent) s.ajoutes |= kInverse;
    lignes.push_back(une_ligne(tronquer_largeur(premiere, coupe), s));

    const Activite a = activite_affichee(activite, etat.tics, riches);
    const std::string dossier =
        tronquer_largeur("   " + texte_ou_valeur(session.dossier) + " · ", L >= 4 ? L - 4 : 0);
    Style sa = teinte::avant(a.couleur);
    // Bit 2 of the tick makes the blink: inverse for ticks 0 to 3, normal for 4 to 7, and so on.
    // The current session does not blink.
    if (activite == ActiviteSession::AttendReponse && !courante && (etat.tics & 4) == 0) sa.ajoutes |= kInverse;
    Style pale;
    pale.ajoutes = kPale;
    lignes.push_back(LigneStylee{{Segment{dossier, pale}, Segment{a.icone + " " + a.libelle, sa}}, {}});
  }
  // Two rows are lost to the border and to the new-session row: a height of 21 leaves 9. Six
  // sessions make 13 lines with the title, so the offset stops at 4.
  const std::size_t r_ag = h >= moitie + 2 ? h - moitie - 2 : 0;
  const std::size_t s_ag = std::min(etat.decalage_agents, (1 + 2 * m > r_ag) ? 1 + 2 * m - r_ag : 0);
  zones.liste_agents = Rect{x, static_cast<std::uint16_t>(y + moitie + 1), largeur, static_cast<std::uint16_t>(r_ag)};
  visibles.assign(lignes.begin() + static_cast<long>(std::min(s_ag, lignes.size())), lignes.end());
  dessiner_paragraphe(t, zones.liste_agents, visibles);
  {
    const char* plus = glyphe(riches, "＋", "+");
    std::string texte = std::string(" ") + plus + " Nouvelle session (Ctrl+N)";
    // The label is measured in display cells, not bytes, because its glyphs take several bytes
    // each.
    if (static_cast<std::size_t>(largeur_affichage(texte)) > coupe) texte = std::string(" ") + plus + " Nouvelle (Ctrl+N)";
    Style s = teinte::avant(teinte::cyan);
    if (focus_agents && etat.ligne_agent >= m) s.ajoutes |= kInverse;
    dessiner_paragraphe(t, Rect{x, static_cast<std::uint16_t>(y + h - 1), largeur, 1},
                        {une_ligne(tronquer_largeur(texte, coupe), s)});
  }
  zones.rangees_agents.clear();
  for (std::size_t j = 0; j < m; ++j) {
    const std::size_t l1 = 2 * j + 1, l2 = 2 * j + 2;
    const bool v1 = s_ag <= l1 && l1 < s_ag + r_ag, v2 = s_ag <= l2 && l2 < s_ag + r_ag;
    if (!v1 && !v2) continue;
    const std::size_t debut = v1 ? l1 : l2;
    const std::uint16_t hauteur = v1 && v2 ? 2 : 1;
    zones.rangees_agents.push_back(
        {Rect{x, static_cast<std::uint16_t>(y + moitie + 1 + debut - s_ag), L, hauteur}, j});
  }
  // Index m, one past the last session, stands for the new-session row, matching the highlight
  // test above.
  zones.rangees_agents.push_back({Rect{x, static_cast<std::uint16_t>(y + h - 1), L, 1}, m});
}
