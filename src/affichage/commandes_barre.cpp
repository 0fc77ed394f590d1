/*
 * Holds the table of slash commands and filters it by what has been typed so far. Matches come
 * back in table order as pointers into the table, so nothing is copied and the caller must not
 * free them.
 */
#include "affichage/commandes_barre.hpp"

#include <string>

#include "base/texte.hpp"

const std::array<CommandeBarre, 14> COMMANDES_BARRE = {{
    {"/mode", true, "changer de mode : manuel, accepter_modifications, plan, auto"},
    {"/new", false, "nouvelle conversation"},
    {"/remote-control", false, "ouvrir le contrôle à distance (off pour fermer)"},
    {"/retry", false, "renvoyer le dernier message"},
    {"/resume", false, "reprendre une conversation de ce dossier"},
    {"/init", false, "créer un NUVEXO.md (consignes du projet)"},
    {"/model", false, "modèle qui a répondu et modèles proposés"},
    {"/export", true, "écrire la conversation en Markdown dans un fichier"},
    {"/contexte", false, "taille du contexte utilisée sur la fenêtre du modèle"},
    {"/permissions", true, "permissions mémorisées de ce dossier (supprimer <n>, vider)"},
    {"/doctor", false, "diagnostic : connexion, version, accès, mise à jour, configuration"},
    {"/maj", false, "vérifier tout de suite la mise à jour"},
    {"/help", false, "aide et raccourcis"},
    {"/quit", false, "quitter"},
}};

std::vector<const CommandeBarre*> menu_commandes(std::u32string_view texte) {
  std::vector<const CommandeBarre*> lignes;
  if (texte.empty() || texte.front() != U'/') return lignes;
  // A space means the command name is finished and an argument may follow, so the menu closes.
  for (char32_t c : texte)
    if (est_espace_unicode(c)) return lignes;
  const std::string octets = encoder_utf8(texte);
  // "/re" lists /remote-control, /retry and /resume; "/" alone lists the whole table. The
  // comparison is case-sensitive, so "/RE" finds nothing.
  for (const auto& commande : COMMANDES_BARRE)
    if (commande.nom.starts_with(octets)) lignes.push_back(&commande);
  return lignes;
}
