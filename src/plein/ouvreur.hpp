// The folder opener: a path typed with completion from the folders on disk
// and the recent workspaces, opened as a workspace with a new session.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/echec.hpp"
#include "plein/etat.hpp"

/// Opens (or reopens) the opener on the current workspace followed by the
/// separator; selection 0, list hidden.
void preremplir_dossier(EtatPleinEcran& etat);
/// Sub-folders of the typed folder whose names begin with the typed rest
/// (letter case ignored; hidden ones only for a prefix beginning with "."),
/// sorted without case, then the recent workspaces that match.
std::vector<std::string> completer_chemin_dossier(const OuvreurDossier& ouvreur);
/// Opens the folder as a workspace with a new session, or says why not.
Resultat<void> ouvrir_dossier(EtatPleinEcran& etat, std::string_view texte);
/// The lower-case byte order, a prefix first.
bool comparer_sans_casse(std::string_view a, std::string_view b);
/// "~" and "~/…" under the profile folder, a relative path under `base`.
std::filesystem::path developper_tilde(std::string_view texte, const std::filesystem::path& base);
/// The longest run of leading characters on which every candidate agrees
/// with the first one, letter case ignored; the first one's characters.
std::string prefixe_commun(const std::vector<std::string>& candidats);
