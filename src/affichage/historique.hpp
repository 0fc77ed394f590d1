// The input history of a working folder as the line editor holds it:
// loading the folder's file, and the Ctrl+R search through it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "affichage/editeur.hpp"
#include "base/touches.hpp"

/// Points the editor at the history file of `dossier` and loads it, unless
/// that folder or that file is already the one loaded (then the browsing
/// position and a running search stay). Without a data folder the history is empty and
/// kept in memory only. Nothing is redrawn.
void charger_historique_dossier(Verrouille<EtatEnLigne>& etat, const std::filesystem::path& dossier);

/// The newest entry below index `debut` whose lower-case form contains the
/// lower-case query (an empty query matches the first entry looked at).
std::optional<std::size_t> chercher_historique(const std::vector<std::string>& lignes, std::string_view requete,
                                               std::size_t debut);

/// One key of a running Ctrl+R search: typing narrows it, Ctrl+R goes to
/// older matches, Enter keeps the match in the text, Esc, Ctrl+C and Ctrl+G
/// put the text back as it was. The caller redraws.
void touche_recherche(EditeurLigne& editeur, const EvenementTouche& touche);
