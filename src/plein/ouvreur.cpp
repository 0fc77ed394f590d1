/*
 * Turns a partly typed path into completions, and a finished one into a workspace with a new
 * session. The typed text is cut at its last separator: the left part is resolved to a folder and
 * listed, the right part filters the names found. Candidates keep the left part as it was typed,
 * so they can replace the input directly. Completion works on the copy of the workspaces taken
 * when the opener was filled in, while opening reads the live state and changes it only once the
 * folder has been checked.
 */
#include "plein/ouvreur.hpp"

#include <algorithm>
#include <system_error>

#include "base/texte.hpp"
#include "local/chemins.hpp"
#include "platform/platform.hpp"
#include "plein/espaces.hpp"
#include "plein/preparation.hpp"
#include "plein/sessions.hpp"

namespace fs = std::filesystem;

namespace {

std::string separateur() { return std::string(1, plateforme::separateur_dossier()); }

bool commence_par(std::string_view texte, std::string_view debut) { return texte.substr(0, debut.size()) == debut; }

// Folds A to Z only; the bytes of accented letters must be equal.
bool egal_ascii_sans_casse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto bas = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (bas(a[i]) != bas(b[i])) return false;
  }
  return true;
}

/// The typed text cut into the folder part (up to its last separator) and
/// the prefix of the name being typed.
std::pair<std::string, std::string> couper_saisie(const std::string& saisie) {
  // "src/pl" gives "src/" and "pl"; "src/" gives "src/" and an empty prefix, which lets every
  // visible sub-folder through.
  const auto pos = saisie.find_last_of("/\\");
  if (pos != std::string::npos) return {saisie.substr(0, pos + 1), saisie.substr(pos + 1)};
  if (syntaxe_systeme() == Syntaxe::Windows && saisie.size() == 2 && saisie[1] == ':') return {saisie + separateur(), ""};
  if (saisie == "~") return {"~" + separateur(), ""};
  return {"", saisie};
}

}  // namespace

bool comparer_sans_casse(std::string_view a, std::string_view b) { return minuscules(a) < minuscules(b); }

fs::path developper_tilde(std::string_view texte, const fs::path& base) {
  std::string t(rogner(texte));
  if (t == "~" || commence_par(t, "~/") || commence_par(t, "~\\")) {
    if (auto profil = plateforme::dossier_profil()) {
      // The separators after "~" are skipped so that the rest stays relative: joining an absolute
      // path would replace the profile folder instead of extending it. "~name" is not expanded,
      // and without a known profile folder the text goes on to the rules below.
      std::size_t i = 1;
      while (i < t.size() && (t[i] == '/' || t[i] == '\\')) ++i;
      const std::string reste = t.substr(i);
      return reste.empty() ? *profil : *profil / chemin_texte(reste);
    }
  }
  // On Windows a bare "C:" means the current folder of that drive; the added separator makes it
  // the root.
  if (syntaxe_systeme() == Syntaxe::Windows && t.size() == 2 && t[1] == ':') t += separateur();
  if (est_absolu(t, syntaxe_systeme())) return chemin_texte(t);
  return base / chemin_texte(t);
}

std::vector<std::string> completer_chemin_dossier(const OuvreurDossier& ouvreur) {
  const auto [partie, prefixe] = couper_saisie(ouvreur.saisie);
  const fs::path base = chemin_texte(ouvreur.base);
  const fs::path liste = partie.empty() ? base : developper_tilde(partie, base);
  const std::string prefixe_bas = minuscules(prefixe);
  std::vector<std::string> noms;
  std::error_code ec;
  fs::directory_iterator it(liste, ec);
  // A folder that cannot be listed gives no names, and the workspaces below can still match.
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code ec2;
      if (!fs::is_directory(it->path(), ec2) || ec2) continue;
      const std::string nom = utf8_valide(texte_chemin(it->path().filename()));
      if (!commence_par(minuscules(nom), prefixe_bas)) continue;
      if (nom.starts_with('.') && !prefixe.starts_with('.')) continue;
      noms.push_back(nom);
    }
  }
  std::stable_sort(noms.begin(), noms.end(), [](const std::string& a, const std::string& b) {
    return comparer_sans_casse(a, b);
  });
  std::vector<std::string> candidats;
  // The typed part is kept unexpanded: "~/pro" completes to "~/projets/", not to the full profile
  // path.
  for (const auto& nom : noms) candidats.push_back(partie + nom + separateur());

  const std::string saisie_bas = minuscules(ouvreur.saisie);
  // A word typed without a separator may match anywhere in a workspace's path: "api" finds
  // "/srv/api-test". Once a separator is typed, only the beginning counts.
  const bool sans_separateur = ouvreur.saisie.find_first_of("/\\") == std::string::npos;
  for (const auto& espace : ouvreur.espaces) {
    const std::string affiche = utf8_valide(espace) + separateur();
    bool retenu = commence_par(minuscules(affiche), saisie_bas);
    if (!retenu && !ouvreur.saisie.empty() && sans_separateur)
      retenu = minuscules(texte_ou_valeur(chemin_texte(espace))).find(saisie_bas) != std::string::npos;
    if (!retenu) continue;
    const bool deja = std::any_of(candidats.begin(), candidats.end(),
                                  [&](const std::string& c) { return egal_ascii_sans_casse(c, affiche); });
    if (!deja) candidats.push_back(affiche);
  }
  return candidats;
}

// Compares whole code points, so the result never ends inside a UTF-8 character. "Projets/" and
// "projet-b/" agree on six characters and give "Projet". `n` only shrinks from one candidate to
// the next, and a single candidate comes back whole.
std::string prefixe_commun(const std::vector<std::string>& candidats) {
  if (candidats.empty()) return {};
  const std::u32string premier = decoder_utf8(candidats.front());
  std::size_t n = premier.size();
  const std::u32string premier_bas = decoder_utf8(minuscules(candidats.front()));
  for (std::size_t k = 1; k < candidats.size(); ++k) {
    const std::u32string autre = decoder_utf8(minuscules(candidats[k]));
    std::size_t i = 0;
    while (i < n && i < autre.size() && i < premier_bas.size() && premier_bas[i] == autre[i]) ++i;
    n = i;
  }
  return encoder_utf8(premier.substr(0, n));
}

void preremplir_dossier(EtatPleinEcran& etat) {
  // The index is held to the last workspace; the list must not be empty, or `at` throws.
  const std::string courant = etat.espaces.at(std::min(etat.espace_courant, etat.espaces.size() - 1));
  std::string saisie = utf8_valide(courant);
  saisie += separateur();
  etat.ouvreur = OuvreurDossier{std::move(saisie), etat.espaces, courant, std::nullopt};
  etat.selection = 0;
  etat.liste_visible = false;
}

Resultat<void> ouvrir_dossier(EtatPleinEcran& etat, std::string_view texte) {
  const std::string base = etat.espaces.at(std::min(etat.espace_courant, etat.espaces.size() - 1));
  const std::string t(rogner(texte));
  if (t.empty()) return echec("chemin vide : tape le dossier à ouvrir");
  const fs::path chemin = developper_tilde(t, chemin_texte(base));
  std::error_code ec;
  // The status follows symbolic links, so a link to a folder is accepted. Each refusal returns
  // before `etat` is touched.
  const auto statut = fs::status(chemin, ec);
  if (ec || !fs::exists(statut)) return echec("dossier introuvable : " + t);
  if (!fs::is_directory(statut)) return echec("ce n'est pas un dossier : " + t);
  retenir_espace(etat, texte_chemin(normaliser_chemin(chemin)));
  nouvelle_session(etat, std::nullopt);
  return {};
}
