/*
 * Recognises slash commands and runs them, for both the inline loop and the line mode. A line is
 * cut into a word and an optional argument, and the word picks the branch. The line mode's
 * coroutine tries the commands that may suspend or need their own parsing first, then hands what
 * is left to the synchronous dispatcher, which the inline loop also uses as its last resort. Both
 * report by their boolean whether the user asked to leave, and both change the caller's context
 * and conversation through references.
 */
#include "interactif/commandes.hpp"

#include "conversation/reprise.hpp"
#include "local/console.hpp"
#include "maj/diagnostic.hpp"
#include "outils/permissions.hpp"
#include "base/texte.hpp"

const std::string_view TEXTE_AIDE =
    "Commandes (taper / pour la liste) : /mode [nom]  /new  /resume  /maj  /help  /quit\n"
    "Modes : manuel (confirmer modifications et commandes), accepter_modifications, plan (lecture seule, propose un "
    "plan), auto.\n"
    "/resume liste les conversations du CLI du serveur (avec leur dossier) ; /resume <n> reprend la n-ième. /init "
    "crée un NUVEXO.md (consignes du projet, joint au premier message) ; /model montre le modèle qui a répondu et ceux "
    "proposés ; /export [chemin] écrit la conversation en Markdown ; /permissions liste et retire les permissions "
    "mémorisées (« Toujours pour ce dossier ») ; /doctor diagnostique la connexion et la mise à jour ; /contexte "
    "montre la taille du contexte. Maj+Tab change de mode. Hors interface : nuvexo -p \"question\" [--json] [--mode "
    "…] répond sur la sortie standard. Echap ou Ctrl-C interrompt la réponse ; Ctrl-C deux fois (ou Ctrl-D) sur une "
    "ligne vide quitte.\n"
    "Pendant une réponse, un message envoyé est mis en attente puis traité à la suite.\n"
    "Ctrl+R cherche dans l'historique des messages (par dossier) ; Ctrl+L efface l'écran.\n"
    "Nouvelle ligne : \\ puis Entrée (ou Maj+Entrée). Flèches haut/bas : historique. Un long collage devient une "
    "pastille.\n"
    "@fichier dans un message joint le contenu du fichier (Tab complète le chemin ; texte seulement, 200 Ko max ; "
    "fichier sensible : confirmation).\n"
    "Mise à jour : téléchargée en arrière-plan au lancement (une vérification toutes les 6 h) ; /maj vérifie tout de "
    "suite ; désactiver : maj_auto=false dans la config ou NUVEXO_NO_AUTO_UPDATE=1";

// Cuts at the first space only. No space gives no argument, while a trailing space gives a present
// but empty one: "mode" and "mode " differ, and "resume  3" gives "resume" and "3". The word is a
// view into `texte`, which must outlive it.
MotCommande couper_commande(std::string_view texte) {
  const auto blanc = texte.find(' ');
  if (blanc == std::string_view::npos) return {texte, std::nullopt};
  return {texte.substr(0, blanc), rogner(texte.substr(blanc + 1))};
}

// Both callers test this before falling back to `commande_en_ligne`, which doesn't know these
// words and would call them unknown.
bool est_mot_fil(std::string_view mot) {
  return mot == "model" || mot == "modele" || mot == "modèle" || mot == "export" || mot == "context" ||
         mot == "contexte";
}

// Expects the text without its slash. True comes from the quit words alone; an unknown command
// warns and returns false.
bool commande_en_ligne(ContexteTour& contexte, Fil& fil, std::string_view texte) {
  const auto [mot, argument] = couper_commande(texte);
  const Affichage& a = contexte.affichage;
  if (mot == "q" || mot == "quit" || mot == "exit") return true;
  if (mot == "new") {
    // Assigned through the reference, so the caller's next turn starts from the fresh state.
    fil = Fil{};
    ecrire_au_dessus(a, attenue("nouvelle conversation") + "\n");
  } else if (mot == "help") {
    std::string aide(TEXTE_AIDE);
    aide += '\n';
    ecrire_au_dessus(a, aide);
  } else if (mot == "mode" && argument && !argument->empty()) {
    const auto mode = mode_depuis_texte(*argument);
    if (!mode) {
      afficher_avertissement(a, "mode inconnu (manuel, accepter_modifications, plan, auto)");
    } else {
      // Only the context changes here; the inline loop redraws its mode line on its next pass,
      // through `appliquer_mode`.
      contexte.mode = *mode;
      afficher_ligne(a, attenue("mode : " + std::string(nom_mode(*mode)) + " (" +
                                std::string(description_mode(*mode)) + ")"));
    }
  } else if (mot == "mode") {
    // Reached with a missing or blank argument. The inline loop opens its list for a bare "mode"
    // before getting here.
    afficher_ligne(a, "Mode actuel : " + std::string(nom_mode(contexte.mode)) + "\n" + decrire_modes());
  } else {
    afficher_avertissement(a, "commande inconnue (/help)");
  }
  return false;
}

namespace {

/// `texte` is `nom` alone or `nom`, a blank and more: the rest, trimmed.
std::optional<std::string_view> suite_de(std::string_view texte, std::string_view nom) {
  if (!texte.starts_with(nom)) return std::nullopt;
  auto reste = texte.substr(nom.size());
  if (reste.empty()) return reste;
  // A longer word sharing the prefix is refused: "/resume 3" gives "3", "/resumes" gives none.
  if (reste.front() != ' ') return std::nullopt;
  return rogner(reste);
}

}  // namespace

// `texte` is taken by value so the views cut from it stay valid across suspensions. It must not be
// empty, since `substr(1)` would throw.
rt::awaitable<bool> commande_mode_ligne(ContexteTour& contexte, Fil& fil, std::string texte) {
  const Affichage& a = contexte.affichage;
  if (auto argument = suite_de(texte, "/resume")) {
    const std::string arg(*argument);
    auto liste = co_await lister_conversations_cli(contexte);
    if (liste.empty()) {
      ecrire_au_dessus(a, attenue("aucune conversation du CLI à reprendre") + "\n");
    } else if (arg.empty()) {
      ecrire_au_dessus(a, afficher_liste_reprise(liste) + "\n");
    } else if (auto n = lire_numero(arg); n && *n >= 1 && *n <= liste.size()) {
      // Numbers shown to the user start at 1: with three conversations, 3 picks index 2, while 0
      // and 4 get the warning.
      auto& choisie = liste[*n - 1];
      annoncer_reprise(contexte, fil, choisie.id, choisie.title);
    } else {
      afficher_avertissement(a, "numéro invalide : /resume pour voir la liste");
    }
    co_return false;
  }
  const std::string_view apres_barre = std::string_view(texte).substr(1);
  // The whole rest must match, so "/doctor x" falls through and ends as an unknown command.
  if (rogner(apres_barre) == "doctor") {
    co_await commande_doctor(contexte.client_api, a);
    co_return false;
  }
  if (auto argument = suite_de(texte, "/permissions")) {
    commande_permissions(contexte.dossier, a, *argument);
    co_return false;
  }
  const auto [mot, argument] = couper_commande(apres_barre);
  if (est_mot_fil(mot)) {
    co_await commande_fil(contexte, fil, mot, argument.value_or(std::string_view{}));
    co_return false;
  }
  co_return commande_en_ligne(contexte, fil, apres_barre);
}
