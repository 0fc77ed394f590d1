#include "conversation/rendu.hpp"


#include <optional>
#include <utility>

#include "base/texte.hpp"

namespace {

constexpr std::string_view kGras = "\x1b[1m";
constexpr std::string_view kAttenue = "\x1b[2m";
constexpr std::string_view kItalique = "\x1b[3m";
constexpr std::string_view kFin = "\x1b[0m";

bool est_vide(std::string_view ligne) { return rogner(ligne).empty(); }


// The character that ends just before byte `f` (f > 0).
char32_t caractere_avant(std::string_view s, std::size_t f) {
  std::size_t debut = f - 1;
  while (debut > 0 && (static_cast<unsigned char>(s[debut]) & 0xC0) == 0x80) --debut;
  return lire_caractere(s, debut).c;
}

}  // namespace

// Every marker is ASCII and no byte of a multi-byte UTF-8 character is, so
// the scan walks bytes and copies everything else untouched (even bytes
// that are not valid UTF-8).
std::string rendre_markdown_ligne(std::string_view s) {
  constexpr auto npos = std::string_view::npos;
  std::string sortie;
  sortie.reserve(s.size() + 16);
  const std::size_t n = s.size();
  // Once a link's "](" or ")" is missing after some '[', it is missing
  // after every later one too: a long line full of '[' (minified code) is
  // not searched to its end again at each of them.
  std::size_t sans_lien_apres = npos;
  std::size_t f = 0;
  while (f < n) {
    const char c = s[f];
    if (c == '`') {
      if (auto k = s.find('`', f + 1); k != npos) {
        sortie += couleur_accent();
        sortie += s.substr(f + 1, k - f - 1);
        sortie += kFin;
        f = k + 1;
        continue;
      }
    } else if (c == '*' || c == '_') {
      if (f + 1 < n && s[f + 1] == c) {
        std::size_t k = npos;
        for (std::size_t j = f + 2; j + 2 <= n; ++j) {
          if (s[j] == c && s[j + 1] == c) {
            k = j;
            break;
          }
        }
        if (k != npos && k > f + 2) {
          sortie += kGras;
          sortie += rendre_markdown_ligne(s.substr(f + 2, k - f - 2));
          sortie += kFin;
          f = k + 2;
          continue;
        }
      }
      // One marker alone: italic when it opens a word (after no letter or
      // number of any script, so an underscore inside snake_case opens none).
      const bool ouvre = f + 1 < n && !est_espace_unicode(lire_caractere(s, f + 1).c) &&
                         (f == 0 || !lettre_ou_chiffre(caractere_avant(s, f)));
      if (ouvre) {
        if (auto k = s.find(c, f + 1); k != npos && k != f + 1) {
          sortie += kItalique;
          sortie += s.substr(f + 1, k - f - 1);
          sortie += kFin;
          f = k + 1;
          continue;
        }
      }
    } else if (c == '[' && f < sans_lien_apres) {
      sans_lien_apres = f;
      if (auto p = s.find("](", f + 1); p != npos) {
        if (auto q = s.find(')', p + 2); q != npos) {
          sans_lien_apres = npos;
          sortie += couleur_info();
          sortie += s.substr(f + 1, p - f - 1);
          sortie += kFin;
          sortie += ' ';
          sortie += kAttenue;
          sortie += '(';
          sortie += s.substr(p + 2, q - p - 2);
          sortie += ')';
          sortie += kFin;
          f = q + 1;
          continue;
        }
      }
    }
    sortie += c;
    ++f;
  }
  return sortie;
}

namespace {

bool que_des_chiffres(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool separateur_tableau(std::string_view reste) {
  for (char c : reste)
    if (c != '|' && c != '-' && c != ':' && c != ' ') return false;
  return true;
}

std::string repete(std::string_view motif, std::size_t fois) {
  std::string s;
  s.reserve(motif.size() * fois);
  for (std::size_t i = 0; i < fois; ++i) s += motif;
  return s;
}

// The styled line, or nothing for a fence line that shows nothing. Opening
// and closing a code block happen here.
std::optional<std::string> rendre_ligne_couleurs(RenduFlux& r, std::string_view ligne) {
  std::size_t i = 0;
  while (i < ligne.size()) {
    auto l = lire_caractere(ligne, i);
    if (!est_espace_unicode(l.c)) break;
    i += l.longueur;
  }
  const std::string_view retrait = ligne.substr(0, i);
  const std::string_view reste = ligne.substr(i);
  const bool deux_caracteres = nombre_caracteres(reste) >= 2;
  const std::string fin(kFin);

  if (reste.starts_with("```")) {
    const bool fermeture = r.bloc_code;
    r.bloc_code = !r.bloc_code;
    const auto apres = reste.find_first_not_of('`');
    const auto langue = rogner(apres == std::string_view::npos ? std::string_view{} : reste.substr(apres));
    if (fermeture || langue.empty()) return std::nullopt;
    return std::string(kAttenue) + std::string(langue) + fin;
  }
  if (r.bloc_code) return couleur_accent() + "  " + std::string(ligne) + fin;

  const auto dieses = reste.find_first_not_of('#');
  if (dieses != std::string_view::npos && dieses >= 1 && dieses <= 6 && reste[dieses] == ' ')
    return std::string(kGras) + couleur_info() + rendre_markdown_ligne(reste.substr(dieses + 1)) + fin;

  if (deux_caracteres && (reste == "---" || reste == "***" || reste == "___"))
    return std::string(kAttenue) + repete("\xE2\x94\x80", 40) + fin;  // "─"
  if (deux_caracteres && reste.starts_with("> "))
    return std::string(kAttenue) + "\xE2\x94\x82" + fin + " " + std::string(kItalique) +  // "│"
           rendre_markdown_ligne(reste.substr(2)) + fin;
  if (deux_caracteres && (reste.starts_with("- ") || reste.starts_with("* ") || reste.starts_with("+ ")))
    return std::string(retrait) + couleur_info() + "\xE2\x80\xA2" + fin + " " +  // "•"
           rendre_markdown_ligne(reste.substr(2));

  if (auto point = reste.find(". "); point != std::string_view::npos && que_des_chiffres(reste.substr(0, point)))
    return std::string(retrait) + couleur_info() + std::string(reste.substr(0, point)) + "." + fin + " " +
           rendre_markdown_ligne(reste.substr(point + 2));

  if (reste.starts_with('|')) {
    if (separateur_tableau(reste))
      return std::string(kAttenue) + std::string(retrait) + repete("\xE2\x94\x80", nombre_caracteres(reste)) + fin;
    std::string cellules;
    for (char c : reste) {
      if (c == '|')
        cellules += std::string(kAttenue) + "\xE2\x94\x82" + fin;
      else
        cellules += c;
    }
    return cellules;
  }
  return std::string(retrait) + rendre_markdown_ligne(reste);
}

}  // namespace

namespace {

// A line at least this long, when it goes straight to the output, is
// transformed and written in pieces of this size: the held line is the
// only copy of it in memory.
constexpr std::size_t kMorceauLigne = 64 * 1024;

// Where `ligne` may be cut so that each side decodes as the whole does:
// before a byte that continues no character, or after three continuation
// bytes in a row (no character holds more). At most 3 bytes before `p`.
std::size_t coupure_sure(std::string_view ligne, std::size_t p) {
  auto suite = [&](std::size_t k) { return (static_cast<unsigned char>(ligne[k]) & 0xC0) == 0x80; };
  for (std::size_t k = p; k + 3 >= p && k > 0; --k)
    if (!suite(k)) return k;
  return p;
}

// The prefix of a text line: the block marker on the first line of a block
// (after an empty line), else the indent.
void ajouter_debut_ligne(const RenduFlux& r, std::string& texte) {
  if (r.commence)
    texte += "  ";
  else if (r.affichage.couleurs)
    texte += couleur_info() + "\xE2\x97\x8F" + std::string(kFin) + " ";  // "●"
  else
    texte += "\xE2\x97\x8F ";
}

// One line (without its line feed). With `lot`, its bytes are added there
// to be written with the lines around it (`sortie_directe` holds, or
// --json); else it is written at once. A long line going straight out is
// written in pieces, after what `lot` holds.
void afficher_ligne(RenduFlux& r, std::string_view ligne, std::string* lot) {
  const Affichage& a = r.affichage;
  if (a.json) {
    if (!r.commence && est_vide(ligne)) return;
    r.commence = true;
    if (lot && ligne.size() < kMorceauLigne) {
      ajouter_evenement_json(*lot, GenreLigne::Texte, ligne);
      return;
    }
    if (lot && !lot->empty()) a.sorties->sortie(std::exchange(*lot, {}));
    evenement_json_par_morceaux(a, GenreLigne::Texte, ligne, kMorceauLigne);
    return;
  }
  if (!r.commence && est_vide(ligne)) return;
  // The empty line before a block; under the inline zone, a write of its own.
  if (!r.commence) {
    if (lot)
      *lot += '\n';
    else
      ecrire_au_dessus(a, "\n");
  }
  // The answer comes from the host: an escape sequence in it must not move
  // the cursor or rewrite the screen, so control characters are shown.
  std::string texte;
  ajouter_debut_ligne(r, texte);
  if (a.couleurs) {
    const std::optional<std::string> rendu = rendre_ligne_couleurs(r, controles_visibles(ligne, true));
    if (!rendu) return;
    r.commence = true;
    texte += *rendu;
    texte += '\n';
    ecrire_au_dessus(a, texte);
    return;
  }
  r.commence = true;
  if (lot && ligne.size() >= kMorceauLigne) {
    // Straight out in pieces, each made visible on its own: a line of
    // megabytes is never copied whole.
    if (!lot->empty()) ecrire_au_dessus(a, std::exchange(*lot, {}));
    texte.reserve(kMorceauLigne + 16);
    while (!ligne.empty()) {
      const std::size_t n = ligne.size() <= kMorceauLigne ? ligne.size() : coupure_sure(ligne, kMorceauLigne);
      ajouter_controles_visibles(texte, ligne.substr(0, n), true);
      ligne.remove_prefix(n);
      if (ligne.empty()) texte += '\n';
      ecrire_au_dessus(a, texte);
      texte.clear();
    }
    return;
  }
  std::string& cible = lot ? *lot : texte;
  if (lot) *lot += texte;
  // Straight into the line written, its line feed counted: a line is
  // copied once, into a buffer that is not grown again.
  cible.reserve(cible.size() + ligne.size() + 1);
  ajouter_controles_visibles(cible, ligne, true);
  cible += '\n';
  if (!lot) ecrire_au_dessus(a, texte);
}

// Lines may be gathered (and a long one cut) when nothing is drawn under
// them; under the inline zone, each line is written on its own (the zone
// is erased and drawn again around it).
bool lignes_groupables(const Affichage& a) { return a.json || (!a.couleurs && sortie_directe(a)); }

void ecrire_lot(const Affichage& a, const std::string& lot) {
  if (lot.empty()) return;
  if (a.json)
    a.sorties->sortie(lot);
  else
    ecrire_au_dessus(a, lot);
}

}  // namespace

void afficher_texte_flux(RenduFlux& r, std::string_view ligne) {
  std::string lot;
  afficher_ligne(r, ligne, lignes_groupables(r.affichage) ? &lot : nullptr);
  ecrire_lot(r.affichage, lot);
}

void pousser_texte_flux(RenduFlux& r, std::string_view delta) {
  // Only the new piece is searched: a line that runs for megabytes is
  // neither searched nor copied again as each piece of it arrives.
  auto lf = delta.find('\n');
  if (lf == std::string_view::npos) {
    r.tampon.append(delta);
    return;
  }
  // The lines this piece completes go out in one write when they may.
  std::string lot;
  std::string* groupe = lignes_groupables(r.affichage) ? &lot : nullptr;
  auto afficher = [&](std::string_view piece) {
    while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.remove_suffix(1);
    afficher_ligne(r, piece, groupe);
  };
  if (r.tampon.empty()) {
    afficher(delta.substr(0, lf));
  } else {
    // The held line is completed where it lies and leaves with its memory.
    std::string ligne = std::exchange(r.tampon, {});
    ligne.append(delta.substr(0, lf));
    afficher(ligne);
  }
  delta.remove_prefix(lf + 1);
  while ((lf = delta.find('\n')) != std::string_view::npos) {
    afficher(delta.substr(0, lf));
    delta.remove_prefix(lf + 1);
  }
  r.tampon.assign(delta);
  ecrire_lot(r.affichage, lot);
}

void vider_texte_flux(RenduFlux& r, bool reinitialiser) {
  if (!r.tampon.empty()) afficher_texte_flux(r, std::exchange(r.tampon, {}));
  if (reinitialiser) {
    r.bloc_code = false;
    r.commence = false;
  }
}
