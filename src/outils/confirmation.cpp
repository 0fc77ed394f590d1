#include "outils/confirmation.hpp"

#include "local/console.hpp"
#include "base/texte.hpp"

namespace {

constexpr std::string_view kFin = "\x1b[0m";
constexpr std::string_view kAttenue = "\x1b[2m";

/// Split at every line feed; a final line feed leaves a last empty line.
std::vector<std::string_view> lignes(std::string_view texte) {
  std::vector<std::string_view> sortie;
  for (auto n = texte.find('\n'); n != std::string_view::npos; n = texte.find('\n')) {
    sortie.push_back(texte.substr(0, n));
    texte.remove_prefix(n + 1);
  }
  sortie.push_back(texte);
  return sortie;
}

}  // namespace

std::string texte_question_en_lignes(const QuestionConfirmation& q) {
  std::string t = "  " + couleur_accent() + q.titre + std::string(kFin) + "\n";
  // The target is the model's command or path: its control characters are
  // shown, not obeyed, so nothing can hide or rewrite what is asked. The
  // details (the diff) were made harmless when built and keep their colours.
  for (auto l : lignes(q.cible)) t += "    " + controles_visibles(l, true) + "\n";
  if (q.details)
    for (auto l : lignes(*q.details)) t += "    " + std::string(l) + "\n";
  for (const auto& r : q.raisons) t += "  " + couleur_avant_plan({240, 140, 70}) + "! " + r + std::string(kFin) + "\n";
  if (q.regle)
    t += "  " + std::string(kAttenue) + "t = oui, et toujours pour ce dossier : " + controles_visibles(*q.regle, false) +
         std::string(kFin) + "\n";
  return t;
}

std::string invite_confirmation(const QuestionConfirmation& q) {
  return "  " + couleur_accent() + "? Confirmer" + std::string(kFin) + " " + std::string(kAttenue) +
         (q.regle ? "[o/N/t]" : "[o/N]") + std::string(kFin) + " ";
}

ReponseConfirmation lire_reponse(std::string_view ligne, bool regle_offerte) {
  auto r = minuscules(rogner(ligne));
  if (r == "o" || r == "y" || r == "oui" || r == "yes") return ReponseConfirmation::Oui;
  if ((r == "t" || r == "toujours") && regle_offerte) return ReponseConfirmation::Toujours;
  return ReponseConfirmation::Non;
}

rt::awaitable<ReponseConfirmation> confirmation_en_lignes(Affichage affichage, QuestionConfirmation question) {
  ecrire_au_dessus(affichage, texte_question_en_lignes(question));
  ecrire_au_dessus(affichage, invite_confirmation(question));
  // On the blocking pool rather than on the turn's worker: a turn dropped
  // by Ctrl-C must not wait for a line that may never come.
  auto lecture = affichage.lire_entree;
  if (!lecture) co_return ReponseConfirmation::Non;
  auto ligne = co_await rt::en_bloquant(std::move(lecture));
  if (!ligne) co_return ReponseConfirmation::Non;
  co_return lire_reponse(*ligne, question.regle.has_value());
}

rt::awaitable<ReponseConfirmation> demander_confirmation(Affichage affichage, QuestionConfirmation question) {
  // The full-screen path (a handle with `etat_plein`) and the inline box
  // (`zone_visible` set) take their turn here when their interfaces land;
  // until then no display has either, and every question is asked plainly.
  co_return co_await confirmation_en_lignes(std::move(affichage), std::move(question));
}
