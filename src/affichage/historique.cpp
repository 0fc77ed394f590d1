/*
 * Loads the input history of a working folder into the editor and runs the Ctrl+R search over it.
 * Each search key updates the query or the match index, then shows the match in the input text, or
 * the saved text when there is none. The search state is taken out of the editor at the start of a
 * key and put back only if the search goes on. touche_recherche takes no lock, so its caller must
 * hold the state's.
 */
#include "affichage/historique.hpp"

#include <algorithm>
#include <mutex>

#include "affichage/ui.hpp"
#include "base/texte.hpp"
#include "local/dossiers.hpp"

void charger_historique_dossier(Verrouille<EtatEnLigne>& etat, const std::filesystem::path& dossier) {
  std::lock_guard l(etat.verrou);
  auto& editeur = etat.etat.editeur;
  // The same folder, or the same file, stays as it is: the full-screen loop
  // calls this before every frame. Rereading would reset the user's
  // browsing each time, and working out the file's path cost more than the
  // rest of the input area.
  if (editeur.dossier_historique && editeur.dossier_historique->native() == dossier.native()) return;
  // Recorded before the file is compared, so that a folder with no file, or one sharing the loaded
  // file, is not worked out again at the next call.
  editeur.dossier_historique = dossier;
  const auto chemin = chemin_historique(dossier);
  if (chemin && editeur.fichier_historique && *editeur.fichier_historique == *chemin) return;
  editeur.fichier_historique = chemin;
  editeur.lignes_historique = chemin ? lire_historique(*chemin) : std::vector<std::string>{};
  editeur.position_historique = editeur.lignes_historique.size();
}

std::optional<std::size_t> chercher_historique(const std::vector<std::string>& lignes, std::string_view requete,
                                               std::size_t debut) {
  const std::string cherche = minuscules(requete);
  // The bound is exclusive and i stays one above the index tested, so the unsigned counter can
  // reach entry 0 without wrapping. With 5 lines and debut 5, entries 4 down to 0 are tried.
  for (std::size_t i = std::min(debut, lignes.size()); i > 0; --i)
    if (minuscules(lignes[i - 1]).find(cherche) != std::string::npos) return i - 1;
  return std::nullopt;
}

namespace {

bool est_ctrl(const EvenementTouche& t, char32_t c) {
  return t.cle == Cle::Caractere && t.modificateurs.ctrl && t.caractere == c;
}

void enlever_dernier_caractere(std::string& texte) {
  if (texte.empty()) return;
  // Steps back over UTF-8 continuation bytes to the lead byte: for "é" (C3 A9) it moves from A9 to
  // C3 and erases both.
  std::size_t i = texte.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(texte[i]) & 0xC0) == 0x80) --i;
  texte.erase(i);
}

}  // namespace

void touche_recherche(EditeurLigne& editeur, const EvenementTouche& touche) {
  // The search must be running, as the optional is read unchecked.
  RechercheHistorique r = std::move(*editeur.recherche);
  editeur.recherche.reset();
  const auto& lignes = editeur.lignes_historique;
  const std::size_t nombre = lignes.size();

  auto montrer = [&] {
    if (r.trouve && *r.trouve < nombre) {
      editeur.texte = decoder_utf8(lignes[*r.trouve]);
      editeur.curseur = editeur.texte.size();
    } else {
      editeur.texte = r.texte_sauve;
      editeur.curseur = std::min(r.curseur_sauve, editeur.texte.size());
    }
  };
  // Browsing restarts from the newest entry, not from the match.
  auto finir = [&] { editeur.position_historique = nombre; };

  if (touche.cle == Cle::Entree) {
    montrer();
    return finir();
  }
  if (touche.cle == Cle::Echap || est_ctrl(touche, U'c') || est_ctrl(touche, U'g')) {
    editeur.texte = r.texte_sauve;
    editeur.curseur = std::min(r.curseur_sauve, editeur.texte.size());
    return finir();
  }
  if (touche.cle == Cle::Effacement) {
    enlever_dernier_caractere(r.requete);
    // A shorter query may match newer entries, so the search restarts from the end.
    r.trouve = chercher_historique(lignes, r.requete, nombre);
  } else if (est_ctrl(touche, U'r')) {
    // The current index is an exclusive bound, so only older entries are tried; when none matches,
    // the current one stays.
    if (auto f = chercher_historique(lignes, r.requete, r.trouve ? *r.trouve : nombre)) r.trouve = f;
  } else if (touche.cle == Cle::Caractere && !touche.modificateurs.ctrl) {
    ajouter_utf8(r.requete, touche.caractere);
    // The + 1 lets the current match be tried first: at entry 3, the search starts from bound 4
    // and stays on 3 if it still fits. Failing that and all older ones, the next line starts over
    // from the newest.
    auto f = chercher_historique(lignes, r.requete, r.trouve ? *r.trouve + 1 : nombre);
    if (!f) f = chercher_historique(lignes, r.requete, nombre);
    r.trouve = f;
  }
  montrer();
  editeur.recherche = std::move(r);
}
