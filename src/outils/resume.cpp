/*
 * Turns a tool call's JSON arguments, its output and its file change into short display texts.
 * Argument previews go through `apercu`, where terminal and remote control differ only in what
 * replaces a line feed and where the value is cut. Results and diffs share a line splitter
 * instead. The functions keep no state between calls.
 */
#include "outils/resume.hpp"

#include <optional>

#include "outils/evaluation.hpp"
#include "base/jsonlocal.hpp"
#include "base/texte.hpp"

using nlohmann::json;

std::string tronquer(std::string_view texte, std::size_t maximum) {
  // A text of at most `maximum` bytes has at most that many characters.
  if (texte.size() <= maximum || nombre_caracteres(texte) <= maximum) return std::string(texte);
  // The "…" comes on top of the limit: with a maximum of 40, a longer text gives 41 characters.
  return premiers_caracteres(texte, maximum) + "…";
}

namespace {

// Line feeds replaced by `saut`, control characters made visible (tabs
// kept), cut to `maximum` characters. Only the beginning of a long value
// is looked at: the replacements never shorten the text, so its first
// maximum + 1 characters decide both the cut and what is shown.
std::string apercu_valeur(const json& valeur, std::string_view saut, std::size_t maximum) {
  std::string texte = valeur.is_string() ? premiers_caracteres(valeur.get_ref<const std::string&>(), maximum + 1)
                                         : json_compact(valeur);
  std::string remplace;
  remplace.reserve(texte.size());
  for (char c : texte) {
    if (c == '\n' && valeur.is_string())
      remplace += saut;
    else
      remplace += c;
  }
  // Line feeds in strings must be replaced before this step, or `controles_visibles` would get
  // them first and `saut` would not show.
  return tronquer(controles_visibles(remplace, true), maximum);
}

std::string apercu(std::string_view cle, const json& valeur, std::string_view saut, std::size_t maximum) {
  return controles_visibles(cle, false) + "=" + apercu_valeur(valeur, saut, maximum);
}

// Lines at "\n", a "\r" before it dropped, no empty line after a final
// line break.
template <class Action>
void pour_chaque_ligne(std::string_view texte, Action action) {
  while (!texte.empty()) {
    auto p = texte.find('\n');
    std::string_view ligne = texte.substr(0, p);
    if (p != std::string_view::npos && !ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    action(ligne);
    // Without this exit, `npos + 1` wraps to 0, nothing is removed and the loop never ends.
    if (p == std::string_view::npos) break;
    texte.remove_prefix(p + 1);
  }
}

}  // namespace

std::string apercu_argument(std::string_view cle, const json& valeur) { return apercu(cle, valeur, " ", 40); }

std::string lignes_appel_outil(const json& arguments) {
  if (!arguments.is_object()) return "";
  std::string ligne;
  int n = 0;
  for (auto it = arguments.begin(); it != arguments.end() && n < 2; ++it, ++n) {
    if (n > 0) ligne += ' ';
    ligne += apercu_argument(it.key(), it.value());
  }
  return ligne;
}

std::string apercu_commande(std::string_view cle, const json& valeur) { return apercu(cle, valeur, "\\n", 60); }

std::string resume_appel_outil(const json& arguments) {
  if (arguments.is_null()) return "";
  std::string resume;
  if (arguments.is_object()) {
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
      if (it != arguments.begin()) resume += ", ";
      resume += apercu_commande(it.key(), it.value());
    }
  } else {
    resume = controles_visibles(json_compact(arguments), true);
  }
  // The cut falls on the joined text, so it may land inside an argument or drop later ones.
  return tronquer(resume, 140);
}

std::string resume_resultat_outil(std::string_view sortie) {
  static constexpr std::string_view kCode = "[code retour :";
  std::string_view premiere;
  std::size_t gardees = 0;
  std::optional<std::string_view> code;
  pour_chaque_ligne(sortie, [&](std::string_view brute) {
    const std::string_view ligne = rogner(brute);
    if (ligne.empty() || ligne == "[stderr]") return;
    if (ligne.size() > kCode.size() && ligne.starts_with(kCode) && ligne.ends_with(']')) {
      // "[code retour : 2]" has 17 bytes and the prefix 14, so 17 - 14 - 1 = 2 bytes are taken: "
      // 2". A later such line replaces an earlier one.
      code = rogner(ligne.substr(kCode.size(), ligne.size() - kCode.size() - 1));
      return;
    }
    if (gardees++ == 0) premiere = ligne;
  });
  // 161 is one more than the cut, so `tronquer` can still tell that the line was longer and add
  // "…".
  std::string resume = gardees == 0 ? "(vide)" : tronquer(controles_visibles(premiers_caracteres(premiere, 161), true), 160);
  // Three kept lines give " (+2 lignes)"; empty, "[stderr]" and code lines are not counted.
  if (gardees > 1) resume += " (+" + std::to_string(gardees - 1) + " lignes)";
  if (code && *code != "0") resume += " · code " + controles_visibles(*code, true);
  return resume;
}

std::vector<std::string> lignes_trace_appel(const EvaluationAppel& evaluation) {
  std::vector<std::string> lignes;
  if (evaluation.categorie != CategorieAppel::fichier) return lignes;
  lignes.push_back("  " + evaluation.libelle);
  // Without a diff, the label stands alone.
  if (evaluation.diff) pour_chaque_ligne(*evaluation.diff, [&](std::string_view l) { lignes.push_back("    " + std::string(l)); });
  return lignes;
}
