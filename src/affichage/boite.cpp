/*
 * Turns a confirmation question into framed terminal lines and into a one-line echo. The box is
 * first gathered as unframed rows, each a text and an optional style: target, details, warnings,
 * then answers. A last pass cuts, pads and frames them to one width. Text from the question goes
 * through texte_sur before it is drawn, and styles are kept apart from it so that escapes never
 * enter the width arithmetic.
 */
#include "affichage/boite.hpp"

#include <algorithm>

#include "base/texte.hpp"
#include "local/console.hpp"

namespace {

constexpr std::string_view kFin = "\x1b[0m";
constexpr std::string_view kAttenue = "\x1b[2m";
constexpr std::string_view kGras = "\x1b[1m";

struct Glyphes {
  std::string_view haut_gauche, haut_droite, bas_gauche, bas_droite, horizontal, vertical, alerte, marque;
};
constexpr Glyphes kRiches{"┌", "┐", "└", "┘", "─", "│", "⚠", "›"};
constexpr Glyphes kSimples{"+", "+", "+", "+", "-", "|", "!", ">"};

struct Rangee {
  std::string texte;
  std::string style;  // empty: unstyled
};

// Split at line feeds; a carriage return before a line feed is dropped and
// a final line feed leaves no empty last line.
std::vector<std::string_view> lignes_details(std::string_view texte) {
  // The views point into the caller's text, which must outlive them. An empty text gives no line
  // at all, unlike lignes_cible.
  std::vector<std::string_view> sortie;
  while (!texte.empty()) {
    auto n = texte.find('\n');
    auto ligne = texte.substr(0, n);
    if (n != std::string_view::npos && ligne.ends_with('\r')) ligne.remove_suffix(1);
    sortie.push_back(ligne);
    if (n == std::string_view::npos) break;
    texte.remove_prefix(n + 1);
  }
  return sortie;
}

}  // namespace

// An empty text still gives one empty line, so the box always has a target row: "a\n" gives "a"
// and "", where lignes_details would give "a" alone. A carriage return is kept in its line.
std::vector<std::string_view> lignes_cible(std::string_view texte) {
  std::vector<std::string_view> sortie;
  for (auto n = texte.find('\n'); n != std::string_view::npos; n = texte.find('\n')) {
    sortie.push_back(texte.substr(0, n));
    texte.remove_prefix(n + 1);
  }
  sortie.push_back(texte);
  return sortie;
}

std::string texte_sur(std::string_view texte) { return bidi_visibles(controles_visibles(texte, false)); }

std::size_t nombre_choix(const QuestionConfirmation& q) { return q.regle ? 3 : 2; }
// The number is an index into the answers in the order dessiner_confirmation lists them and
// touche_choix returns them: 0 Oui, 1 Non, 2 Toujours. A bare Enter on a question with warnings
// therefore answers Non.
std::uint64_t choix_initial(const QuestionConfirmation& q) { return q.raisons.empty() ? 0 : 1; }

std::vector<std::string> dessiner_confirmation(const QuestionConfirmation& q, std::uint64_t choix, int largeur,
                                               bool riches) {
  const Glyphes& g = riches ? kRiches : kSimples;
  // The floor of 20 keeps the inner widths `w - 6` and `w - 4` positive on a tiny terminal; the
  // box may then be wider than `largeur`.
  const int w = std::max(largeur, 20);
  std::vector<std::string> lignes;

  // Top border with the title; the border keeps its width whatever the title.
  const std::string titre = couper_visible(texte_sur(q.titre), w - 6);
  const int t = largeur_visible(titre);
  std::string haut = std::string(g.haut_gauche) + std::string(g.horizontal) + " " + std::string(kGras) +
                     couleur_marque() + titre + std::string(kFin) + " ";
  // Corners, first dash and the two spaces take 5 columns besides the title. For w = 20 and a
  // title of 5, 10 more dashes are drawn: 5 + 5 + 10 = 20.
  for (int i = 0; i < std::max(w - (t + 5), 0); ++i) haut += g.horizontal;
  haut += g.haut_droite;
  lignes.push_back(std::move(haut));

  std::vector<Rangee> corps;
  for (auto l : lignes_cible(q.cible)) corps.push_back({texte_sur(l), {}});
  if (q.details) {
    // Cleaned as a whole before the split, so the +/- test below sees the real first character of
    // a line. The result is held in a named string because the views from lignes_details point
    // into it.
    const std::string propres = nettoyer_controle(*q.details);
    for (auto l : lignes_details(propres)) {
      std::string style;
      if (l.starts_with('+')) style = couleur_avant_plan({110, 200, 130});
      else if (l.starts_with('-')) style = couleur_avant_plan({230, 100, 100});
      corps.push_back({texte_sur(l), style});
    }
  }
  // Target and details share this limit. Eight rows stay as they are; ten become seven and "… +3
  // lignes". Warnings and answers are added afterwards, so they are never cut away.
  if (corps.size() > 8) {
    const auto coupees = corps.size() - 7;
    corps.resize(7);
    corps.push_back({"… +" + std::to_string(coupees) + " lignes", std::string(kAttenue)});
  }
  std::vector<Rangee> rangees = std::move(corps);
  for (const auto& r : q.raisons)
    rangees.push_back({std::string(g.alerte) + " " + texte_sur(r), couleur_avant_plan({240, 140, 70})});
  std::vector<std::string> reponses = {"1. Oui", "2. Non"};
  if (q.regle) reponses.push_back("3. Toujours pour ce dossier : " + texte_sur(*q.regle));
  for (std::size_t i = 0; i < reponses.size(); ++i) {
    // A `choix` beyond the last answer highlights none of them.
    if (i == choix)
      rangees.push_back({std::string(g.marque) + " " + reponses[i], std::string(kGras) + couleur_marque()});
    else
      rangees.push_back({"  " + reponses[i], {}});
  }

  for (const auto& r : rangees) {
    // Cut by display columns, not characters: wide characters must not
    // push the right border out.
    const std::string c = couper_visible(r.texte, w - 4);
    std::string ligne = std::string(g.vertical) + " ";
    // The style wraps text that is already cut, so its closing reset can't be lost to the cut.
    ligne += r.style.empty() ? c : r.style + c + std::string(kFin);
    // Measured on the cut text, since a wide character that does not fit may leave it a column
    // short. For w = 20 the inside is 16 columns: a text of 5 gets 11 spaces, and the borders with
    // their spaces make up the other 4.
    ligne.append(static_cast<std::size_t>(std::max(w - 4 - largeur_visible(c), 0)), ' ');
    ligne += " ";
    ligne += g.vertical;
    lignes.push_back(std::move(ligne));
  }

  std::string bas(g.bas_gauche);
  for (int i = 0; i < w - 2; ++i) bas += g.horizontal;
  bas += g.bas_droite;
  lignes.push_back(std::move(bas));
  return lignes;
}

std::string premiere_ligne(const QuestionConfirmation& q) {
  if (q.cible.empty()) return q.titre;
  std::string_view premiere = q.cible;
  if (auto n = premiere.find('\n'); n != std::string_view::npos) {
    premiere = premiere.substr(0, n);
    // A CR LF target would otherwise leave its carriage return at the end of the summary.
    if (premiere.ends_with('\r')) premiere.remove_suffix(1);
  }
  return q.titre + " : " + premiers_caracteres(premiere, 80);
}

std::string texte_reponse(ReponseConfirmation r) {
  switch (r) {
    case ReponseConfirmation::Oui: return "oui";
    case ReponseConfirmation::Toujours: return "oui, toujours pour ce dossier";
    case ReponseConfirmation::Non: break;
  }
  return "non";
}

std::string ligne_echo_confirmation(const QuestionConfirmation& q, ReponseConfirmation r) {
  // texte_sur runs over title and target together, after the cut to 80, so characters it makes
  // visible can lengthen the echo beyond that.
  return "  " + std::string(kAttenue) + "? " + texte_sur(premiere_ligne(q)) + " : " + texte_reponse(r) +
         std::string(kFin) + "\n";
}
