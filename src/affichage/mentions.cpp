/*
 * Finds the "@" word that ends at the cursor and completes it from a folder listing.
 * completer_mention splits the typed prefix at its last slash, lists the folder part, filters and
 * sorts the names, then writes the completion back over the mention. When the folder cannot be
 * listed or nothing matches, the text and cursor stay as they were.
 */
#include "affichage/mentions.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/texte.hpp"
#include "local/chemins.hpp"

namespace fs = std::filesystem;

std::optional<MentionCurseur> mention_au_curseur(std::u32string_view texte, std::size_t curseur) {
  curseur = std::min(curseur, texte.size());
  std::size_t debut = curseur;
  while (debut > 0 && !est_espace_unicode(texte[debut - 1])) --debut;
  // The first test covers a cursor right after a blank, and keeps the index within the text. In
  // "see @src/ma" with the cursor at 11, debut is 4 and the prefix is "src/ma"; in "a@b" the word
  // starts with "a", so there is no mention.
  if (debut >= curseur || texte[debut] != U'@') return std::nullopt;
  for (std::size_t i = debut; i < curseur; ++i)
    if (texte[i] == U'<' || texte[i] == U'>') return std::nullopt;
  return MentionCurseur{debut, std::u32string(texte.substr(debut + 1, curseur - debut - 1))};
}

std::vector<std::string> completer_chemin(const std::vector<EntreeDossier>& entrees, std::string_view nom,
                                          std::string_view partie_dossier) {
  std::vector<std::string> candidats;
  for (const auto& e : entrees) {
    if (!e.nom.starts_with(nom)) continue;
    // Hidden names only when asked for.
    if (e.nom.starts_with('.') && !nom.starts_with('.')) continue;
    std::string c(partie_dossier);
    c += e.nom;
    if (e.dossier) c += '/';
    candidats.push_back(std::move(c));
  }
  return candidats;
}

namespace {

// Gives nothing when the folder cannot be opened; an error while reading on ends the list but
// keeps the entries already read. A link to a folder counts as a folder.
std::optional<std::vector<EntreeDossier>> lister(const fs::path& dossier) {
  std::error_code ec;
  fs::directory_iterator it(dossier, ec);
  if (ec) return std::nullopt;
  std::vector<EntreeDossier> entrees;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code ec_type;
    const bool est_dossier = it->is_directory(ec_type);  // unreadable metadata: a file
    entrees.push_back({utf8_valide(texte_chemin(it->path().filename())), est_dossier && !ec_type});
  }
  return entrees;
}

/// The longest common prefix of the texts, in whole characters.
std::u32string prefixe_commun(const std::vector<std::string>& textes) {
  // The list must not be empty. Comparing decoded characters matters: "é" and "è" share their
  // first UTF-8 byte, and a byte-wise prefix could end in the middle of a character.
  std::u32string p = decoder_utf8(textes.front());
  for (const auto& t : textes) {
    const std::u32string c = decoder_utf8(t);
    std::size_t n = 0;
    while (n < p.size() && n < c.size() && p[n] == c[n]) ++n;
    p.resize(n);
  }
  return p;
}

}  // namespace

void completer_mention(EditeurLigne& editeur) {
  const auto mention = mention_au_curseur(editeur.texte, editeur.curseur);
  if (!mention) return;
  std::error_code ec;
  fs::path travail = fs::current_path(ec);
  if (ec) travail.clear();
  travail = normaliser_chemin(travail);

  const std::string prefixe = encoder_utf8(mention->prefixe);
  const auto barre = prefixe.rfind('/');
  // The slash stays with the folder part so that names can be appended directly: "src/ma" gives
  // "src/" and "ma", while "ma" alone gives an empty folder part and the current folder is listed.
  const std::string partie_dossier = barre == std::string::npos ? "" : prefixe.substr(0, barre + 1);
  const std::string nom = barre == std::string::npos ? prefixe : prefixe.substr(barre + 1);
  const fs::path dossier = partie_dossier.empty() ? travail : resoudre_chemin_outil(travail, partie_dossier).chemin;

  const auto entrees = lister(dossier);
  if (!entrees) return;
  auto candidats = completer_chemin(*entrees, nom, partie_dossier);
  if (candidats.empty()) return;
  // Directory iteration has no specified order; sorting makes the candidates' order repeatable.
  std::sort(candidats.begin(), candidats.end());

  std::u32string completion;
  if (candidats.size() == 1) {
    completion = decoder_utf8(candidats.front());
  } else {
    std::u32string commun = prefixe_commun(candidats);
    // The common prefix is used only if it adds characters: with "src/main.cpp" and "src/map.hpp",
    // "src/m" grows to "src/ma", but "src/ma" gains nothing from it.
    if (mention->prefixe.size() < commun.size()) {
      completion = std::move(commun);
    } else {
      completion = decoder_utf8(candidats[editeur.selection % candidats.size()]);
      ++editeur.selection;
    }
  }
  const std::u32string remplacement = U"@" + completion;
  // Only the part from "@" to the cursor is replaced; characters after the cursor stay. For "see
  // @src/m" completed to "src/ma", seven characters are written at 4 and the cursor ends at 11.
  editeur.texte.replace(mention->debut, editeur.curseur - mention->debut, remplacement);
  editeur.curseur = mention->debut + remplacement.size();
}
