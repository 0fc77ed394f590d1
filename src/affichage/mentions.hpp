// "@" mentions in the input: a word starting with "@" names a file to
// attach; Tab completes it against the file system as a shell completes
// paths.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "affichage/editeur.hpp"

/// The mention the cursor ends: the position of its "@" and the characters
/// typed after it. None when the word under the cursor does not start with
/// "@" before the cursor, or holds "<" or ">" between the two.
struct MentionCurseur {
  std::size_t debut;
  std::u32string prefixe;
  friend bool operator==(const MentionCurseur&, const MentionCurseur&) = default;
};
std::optional<MentionCurseur> mention_au_curseur(std::u32string_view texte, std::size_t curseur);

/// One entry of a folder listing.
struct EntreeDossier {
  std::string nom;  // valid UTF-8
  bool dossier = false;
};
/// The entries whose name starts with `nom` (byte-wise, case-sensitive;
/// names starting with "." only when `nom` does too), each as
/// `partie_dossier` + name, with "/" after a folder; in listing order.
std::vector<std::string> completer_chemin(const std::vector<EntreeDossier>& entrees, std::string_view nom,
                                          std::string_view partie_dossier);

/// Tab in a mention: the folder part of the prefix is resolved against the
/// current folder ("~" forms and absolute paths too) and listed; one
/// candidate is taken whole, several complete to their common prefix, then
/// cycle with `selection`. A folder that cannot be listed changes nothing.
void completer_mention(EditeurLigne& editeur);
