#include "conversation/joint.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "local/chemins.hpp"
#include "affichage/colle.hpp"
#include "conversation/agent.hpp"
#include "conversation/consignes.hpp"
#include "outils/evaluation.hpp"
#include "base/runtime.hpp"
#include "base/texte.hpp"
#include "platform/fichiers.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOuverture = "<texte_colle ";
constexpr std::string_view kAttributId = "id=\"";

/// Byte index just after the paste block that opens at `debut`, or the end
/// of the text when its closing tag never comes.
std::size_t fin_bloc_colle(std::string_view t, std::size_t debut) {
  std::string id;
  if (auto a = t.find(kAttributId, debut); a != std::string_view::npos) {
    const std::size_t d = a + kAttributId.size();
    // The id stops at the next quote, or where the next id=" begins.
    const std::size_t f = std::min({t.find('"', d), t.find(kAttributId, d), t.size()});
    id = t.substr(d, f - d);
  }
  const std::string fermeture = "</texte_colle id=\"" + id + "\">";
  const auto f = t.find(fermeture, debut);
  return f == std::string_view::npos ? t.size() : f + fermeture.size();
}

std::string trop_gros(std::uintmax_t taille) {
  return "trop gros (" + std::to_string(taille / 1024) + " Ko, maximum " + std::to_string(kJointMax / 1024) + " Ko)";
}

/// `f()`, or what the exception it threw says, as an error beginning with
/// `quoi`. Run on the blocking pool, where no cancellation can come: any
/// exception there is a fault of the work.
template <class F>
auto sans_exception(std::string_view quoi, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    return echec(std::string(quoi) + " : " + texte_exception(std::current_exception()));
  }
}

/// A mention that names an existing regular file, with what the permission
/// logic says of reading it.
struct Examen {
  fs::path chemin;
  EvaluationAppel evaluation;
};
/// None for a word that names no regular file, or whose read the
/// evaluation rejects.
std::optional<Examen> examiner(const std::function<decltype(evaluer_appel_outil)>& evaluer, const fs::path& dossier,
                               const std::string& chemin) {
  auto resolu = resoudre_chemin_outil(dossier, chemin);
  std::error_code ec;
  if (!fs::is_regular_file(resolu.chemin, ec)) return std::nullopt;
  auto evaluation = evaluer(dossier, "poste__lire_fichier", nlohmann::json{{"chemin", chemin}});
  if (!evaluation) return std::nullopt;
  return Examen{std::move(resolu.chemin), std::move(*evaluation)};
}

}  // namespace

std::vector<Mention> chercher_mentions(std::string_view t) {
  std::vector<Mention> mentions;
  bool apres_espace = true;  // at the start, or after Unicode white space
  std::size_t i = 0;
  while (i < t.size()) {
    if (t.substr(i).starts_with(kOuverture)) {
      i = fin_bloc_colle(t, i);
      apres_espace = false;  // the closing ">"
      continue;
    }
    const auto [c, n] = lire_caractere(t, i);
    if (c == U'@' && apres_espace) {
      std::size_t fin = i + 1;
      while (fin < t.size()) {
        const auto [d, m] = lire_caractere(t, fin);
        if (est_espace_unicode(d)) break;
        fin += m;
      }
      std::string_view mot = t.substr(i + 1, fin - i - 1);
      while (!mot.empty() && std::string_view("!),.:;?").find(mot.back()) != std::string_view::npos)
        mot.remove_suffix(1);
      if (!mot.empty()) {
        mentions.push_back({i, i + 1 + mot.size(), std::string(mot)});
        i += 1 + mot.size();
        apres_espace = false;
        continue;
      }
    }
    apres_espace = est_espace_unicode(c);
    i += n;
  }
  return mentions;
}

Resultat<std::string> lire_fichier_joint(const fs::path& chemin) {
  // Judged on the opened file, never by its path alone: a FIFO put in the
  // file's place after the mention was examined must not block the turn.
  auto lu = plateforme::lire_fichier_regulier(chemin, kJointMax);
  switch (lu.issue) {
    case plateforme::IssueLecture::Lu:
      break;
    case plateforme::IssueLecture::Dossier:
    case plateforme::IssueLecture::PasUnFichier:
      return echec("ce n'est pas un fichier");
    case plateforme::IssueLecture::TropGros:
      // Size 0: the file grew past the limit while it was read.
      return echec(trop_gros(lu.taille > 0 ? lu.taille : kJointMax + 1));
    case plateforme::IssueLecture::Absent:
    case plateforme::IssueLecture::Erreur:
      return echec("lecture impossible (" + lu.erreur + ")");
  }
  std::string octets = std::move(lu.octets);
  if (std::string_view(octets).substr(0, kOctetsTestBinaireJoint).find('\0') != std::string_view::npos)
    return echec("fichier binaire");
  if (!est_utf8_valide(octets)) return echec("fichier binaire (UTF-8 invalide)");
  return octets;
}

// GCC 12 wrongly reports a mismatched delete on the frame of the awaitable
// that the confirmation callback (a std::function) returns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<std::string> joindre_fichiers_selon(const EnvironnementJointure& env, std::string texte) {
  const auto mentions = chercher_mentions(texte);
  if (mentions.empty()) co_return texte;
  const std::function<std::string()> tirer =
      env.tirer_identifiant ? env.tirer_identifiant : std::function<std::string()>(identifiant_collage);
  auto avertir = [&](const Mention& m, std::string_view quoi) {
    if (env.avertir) env.avertir("@" + m.chemin + " : " + std::string(quoi));
  };

  const std::string_view t = texte;
  std::string sortie;
  std::size_t fin_precedente = 0;
  std::vector<std::string> utilises;
  for (const auto& m : mentions) {
    // File-system work runs on a thread of its own; it owns copies of its
    // inputs, since a stopped turn does not stop it. The work is a named
    // value: GCC 12 destroys a lambda temporary of a co_await expression
    // twice. A fault of the evaluation leaves the file out: attaching it
    // would send a file nobody checked.
    auto examen_bloquant = [evaluer = env.evaluer, dossier = env.dossier, chemin = m.chemin] {
      return sans_exception("vérification impossible, fichier non joint",
                            [&]() -> Resultat<std::optional<Examen>> { return examiner(evaluer, dossier, chemin); });
    };
    auto examine = co_await rt::en_bloquant(std::move(examen_bloquant));
    if (!examine) {
      avertir(m, forme_complete(examine.erreur()));
      continue;
    }
    const auto& examen = *examine;
    if (!examen) continue;  // not an existing file: the word stays as typed
    const auto& e = examen->evaluation;
    // The rule the tool pipeline applies to any read.
    const auto decision = decider_selon_mode(env.mode, e, false);
    if (decision.verdict == Verdict::refuser) {
      avertir(m, "lecture refusée dans ce mode");
      continue;
    }
    if (decision.verdict == Verdict::demander) {
      if (!env.confirmation_possible || !env.confirmer) {
        avertir(m, "confirmation impossible sans terminal, fichier non joint");
        continue;
      }
      DemandeJointure demande{e.sensible ? "Joindre un fichier sensible" : "Joindre un fichier", m.chemin, {}};
      if (e.sensible) demande.raisons.push_back("lecture d'un fichier sensible : son contenu sera envoyé au modèle");
      if (e.hors_dossier) demande.raisons.push_back("hors du dossier de travail");
      if (!co_await env.confirmer(std::move(demande))) continue;
    }
    auto lecture_bloquante = [chemin = examen->chemin] {
      return sans_exception("lecture impossible, fichier non joint", [&] { return lire_fichier_joint(chemin); });
    };
    auto contenu = co_await rt::en_bloquant(std::move(lecture_bloquante));
    if (!contenu) {
      avertir(m, forme_complete(contenu.erreur()));
      continue;
    }
    std::string id;
    do {
      id = tirer();
    } while (std::find(utilises.begin(), utilises.end(), id) != utilises.end() ||
             contenu->find(id) != std::string::npos);

    std::string_view avant = t.substr(fin_precedente, m.index_arobase - fin_precedente);
    while (!avant.empty() && (avant.back() == ' ' || avant.back() == '\t')) avant.remove_suffix(1);
    sortie += avant;
    if (!sortie.empty() && sortie.back() != '\n') sortie += "\n\n";
    sortie += envelopper_collage(id, m.chemin, sans_sauts_finaux(*contenu));
    sortie += "\n\n";
    utilises.push_back(std::move(id));
    fin_precedente = m.index_fin;
    if (env.ecrire) {
      const std::string notice =
          "  [Fichier " + m.chemin + " +" + std::to_string(compter_lignes(*contenu)) + " lignes]";
      env.ecrire(styliser(env.couleurs, "\x1b[2m", notice) + "\n");
    }
  }
  std::string_view reste = t.substr(fin_precedente);
  while (!reste.empty() && (reste.front() == ' ' || reste.front() == '\t')) reste.remove_prefix(1);
  sortie += reste;
  co_return std::string(rogner(sortie));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

AjoutConsignes ajouter_consignes_selon(const fs::path& dossier, std::string message, bool couleurs) {
  const auto chemin = trouver_consignes_projet(dossier);
  if (!chemin) return {std::move(message), std::nullopt};
  auto texte = lire_consignes(*chemin);
  if (!texte || rogner(*texte).empty()) return {std::move(message), std::nullopt};
  // The file must not be able to close the block it is sent in.
  static constexpr std::string_view kFermeture = "</texte_colle", kEchappee = "<\\/texte_colle";
  for (auto p = texte->find(kFermeture); p != std::string::npos; p = texte->find(kFermeture, p + kEchappee.size()))
    texte->replace(p, kFermeture.size(), kEchappee);
  const std::string bloc = envelopper_collage(identifiant_collage(), kFichierConsignes, *texte);
  std::string cadre = "Consignes du projet (fichier " + std::string(kFichierConsignes) + ") :\n\n" + bloc;
  const std::string notice = "  [" + chemin_affiche(*chemin) + " joint]";
  return {cadre + "\n\n" + message, styliser(couleurs, "\x1b[2m", notice) + "\n"};
}
