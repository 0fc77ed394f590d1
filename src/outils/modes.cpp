/*
 * Turns the facts found about a tool call into run, ask or refuse according to the permission
 * mode, and converts modes to and from text. Names, descriptions and colours come from one
 * constant table indexed by the mode, while the accepted spellings and the decision switches list
 * the modes separately, so a new mode has to be added in each place. The decision reads only the
 * evaluation it is given, which must therefore be filled in before it is asked.
 */
#include "outils/modes.hpp"


#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include "outils/evaluation.hpp"
#include "base/texte.hpp"

namespace {

bool parmi(std::string_view mot, std::initializer_list<std::string_view> liste) {
  return std::find(liste.begin(), liste.end(), mot) != liste.end();
}
}  // namespace

// ---- Permission modes ----

namespace {

struct FicheMode {
  std::string_view nom;
  std::string_view description;  // without accents, as in the command-line help
  Rvb couleur;
};
// The mode's numeric value is the row index, so the rows must stay in the order of the
// enumeration. The modulo keeps a value out of range inside the table: 4 reads row 0, "manuel".
const FicheMode& fiche(ModePermission mode) {
  static const FicheMode fiches[] = {
      {"manuel", "confirmer les modifications et les commandes", {190, 190, 190}},
      {"accepter_modifications", "modifications automatiques, commandes confirmees", {175, 135, 255}},
      {"plan", "lecture seule : l'agent propose un plan", {70, 190, 180}},
      {"auto", "tout automatique, sauf commandes dangereuses", {235, 200, 70}},
  };
  return fiches[static_cast<std::size_t>(mode) % std::size(fiches)];
}

}  // namespace

std::string_view nom_mode(ModePermission mode) { return fiche(mode).nom; }
std::string_view description_mode(ModePermission mode) { return fiche(mode).description; }

std::optional<ModePermission> mode_depuis_texte(std::string_view texte) {
  // Full lower-casing differs from the simple mapping of `minuscules` in
  // one unconditional case only: U+0130 becomes "i" and a combining dot.
  std::string prepare;
  for (std::size_t i = 0; i < texte.size();) {
    auto [c, n] = lire_caractere(texte, i);
    if (c == U'\u0130')
      prepare += "i\u0307";
    else
      prepare.append(texte.substr(i, n));
    i += n;
  }
  std::string t = minuscules(rogner(prepare));
  // Hyphens and underscores count alike: "Accepter-Modifications" becomes "accepter_modifications"
  // and matches below.
  std::replace(t.begin(), t.end(), '-', '_');
  if (parmi(t, {"manuel", "manual"})) return ModePermission::manuel;
  if (parmi(t, {"accepter_modifications", "accepter", "accept", "modifications"}))
    return ModePermission::accepter_modifications;
  if (t == "plan") return ModePermission::plan;
  if (t == "auto") return ModePermission::auto_;
  return std::nullopt;
}

// Only an absent option falls back to manuel; a text that names no mode is a failure, so a typing
// mistake never selects a mode silently.
Resultat<ModePermission> lire_option_mode(const std::optional<std::string>& option) {
  if (!option) return ModePermission::manuel;
  if (auto mode = mode_depuis_texte(*option)) return *mode;
  return echec("mode inconnu : " + *option + " (manuel, accepter_modifications, plan, auto)");
}

std::string decrire_modes() {
  std::string texte;
  for (auto mode : kModes) {
    if (!texte.empty()) texte += '\n';
    std::string nom(nom_mode(mode));
    // The max keeps resize from cutting a name longer than 24 bytes. "accepter_modifications" has
    // 22, so it gets two spaces of padding before the separator.
    nom.resize(std::max<std::size_t>(nom.size(), 24), ' ');
    texte += "  " + nom + " " + std::string(fiche(mode).description);
  }
  return texte;
}

Rvb rvb_mode(ModePermission mode) { return fiche(mode).couleur; }
std::string couleur_mode(ModePermission mode) { return couleur_avant_plan(rvb_mode(mode)); }

std::string styliser(bool couleurs, std::string_view style, std::string_view texte) {
  if (!couleurs) return std::string(texte);
  return std::string(style) + std::string(texte) + "\x1b[0m";
}

// A secret-bearing call needs no term of its own in `risque`, because the evaluation sets
// `dangereux` whenever it sets `sensible`.
DecisionMode decider_selon_mode(ModePermission mode, const EvaluationAppel& e, bool init_en_cours) {
  const bool risque = e.hors_dossier || e.dangereux;
  const DecisionMode executer{Verdict::executer, {}};
  const DecisionMode demander{Verdict::demander, {}};
  const DecisionMode selon_risque = risque ? demander : executer;
  switch (e.categorie) {
    case CategorieAppel::autre:
      // Must come before the general rule, which would only ask about such a read. Other reads run
      // unasked in every mode unless they are risky.
      if (mode == ModePermission::plan && e.sensible)
        return {Verdict::refuser, "mode plan : lecture d'un fichier sensible refusée"};
      return selon_risque;
    case CategorieAppel::fichier:
      switch (mode) {
        case ModePermission::manuel:
          return demander;
        case ModePermission::plan:
          return {Verdict::refuser, "mode plan : aucune modification n'est permise, propose un plan"};
        case ModePermission::accepter_modifications:
        case ModePermission::auto_:
          // The instructions file written by /init is always shown first.
          return init_en_cours ? demander : selon_risque;
      }
      break;
    case CategorieAppel::commande:
      switch (mode) {
        case ModePermission::manuel:
        case ModePermission::accepter_modifications:
          return demander;
        case ModePermission::plan:
          // Even a read-only command is asked about here, not run directly; one that reads a
          // secret is also `dangereux`, and so refused.
          if (e.lecture_seule && !e.dangereux) return demander;
          return {Verdict::refuser, "mode plan : seules les commandes de lecture sont permises"};
        case ModePermission::auto_:
          return selon_risque;
      }
      break;
  }
  return demander;  // a value outside the enumerations: ask rather than run
}
