#include "affichage/ui.hpp"

#include <nlohmann/json.hpp>


#include "affichage/zone.hpp"
#include "local/console.hpp"
#include "local/lecteur_lignes.hpp"
#include "base/jsonlocal.hpp"
#include "platform/platform.hpp"
#include "base/texte.hpp"

std::shared_ptr<const SortiesAffichage> sorties_standard() {
  static const auto sorties = std::make_shared<const SortiesAffichage>(
      SortiesAffichage{[](std::string_view o) { ecrire_sortie_standard(o); },
                       [](std::string_view o) { ecrire_erreur_standard(o); }});
  return sorties;
}

Affichage nouvel_affichage(rt::Executeur ex, bool interactif) {
  return nouvel_affichage(std::move(ex), interactif, sorties_standard());
}

Affichage nouvel_affichage(rt::Executeur ex, bool interactif, std::shared_ptr<const SortiesAffichage> sorties) {
  Affichage a;
  auto canal = std::make_shared<CanalTouches>(ex);
  a.tache_animation = std::make_shared<EmplacementTache>();
  a.reception_touches = std::make_shared<ReceptionTouches>(ex, canal);
  a.envoi_touches = std::move(canal);
  a.etat_en_ligne = std::make_shared<Verrouille<EtatEnLigne>>();
  a.etat_en_ligne->etat.debut_activite = std::chrono::steady_clock::now();
  a.etat_en_ligne->etat.sorties = sorties;
  a.interactif = interactif;
  a.couleurs = plateforme::est_terminal(plateforme::Flux::Sortie);
  a.couleurs_erreur = plateforme::est_terminal(plateforme::Flux::Erreur);
  a.sorties = std::move(sorties);
  a.lire_entree = [] { return lire_ligne(""); };
  a.executeur = std::move(ex);
  return a;
}

rt::awaitable<std::optional<std::string>> lire_ligne(std::string invite) {
  ecrire_sortie_standard(invite);
  // Every plain prompt takes its line from the one reader of standard
  // input: a prompt given up (Ctrl-C, a dropped turn) leaves the line it
  // caused to be read to the next prompt, and piped lines are never lost
  // between two reads.
  co_return co_await prendre_ligne(lecteur_entree_standard());
}

// ---- Printing ----

namespace {

// Complete lines go to the transcript (carriage returns dropped only once
// their line is complete), the tail waits in `ligne_en_cours`.
void ecrire_transcription(EtatSessionPlein& s, std::string_view texte) {
  for (auto n = texte.find('\n'); n != std::string_view::npos; n = texte.find('\n')) {
    std::string ligne = std::exchange(s.ligne_en_cours, {});
    ligne.append(texte.substr(0, n));
    std::erase(ligne, '\r');
    s.lignes.push_back(std::move(ligne));
    texte.remove_prefix(n + 1);
  }
  s.ligne_en_cours.append(texte);
  while (s.lignes.size() > kLignesTranscript) {
    s.lignes.pop_front();
    ++s.lignes_oubliees;
  }
}

// The text with CR LF line ends and one at its end: the zone is always
// drawn again at the start of a line.
void ajouter_crlf(std::string& sortie, std::string_view texte) {
  sortie.reserve(sortie.size() + texte.size() + texte.size() / 32 + 8);
  for (auto lf = texte.find('\n'); lf != std::string_view::npos; lf = texte.find('\n')) {
    sortie.append(texte.substr(0, lf));
    sortie += "\r\n";
    texte.remove_prefix(lf + 1);
  }
  sortie.append(texte);
  if (!sortie.ends_with("\r\n")) sortie += "\r\n";
}

// Past this much text waiting, a batch is drawn at once: the frame stays
// a size the terminal takes in a few milliseconds.
constexpr std::size_t kLotMax = 128 * 1024;

// The zone is erased, the text written and the zone drawn again in one
// piece, so a reader of the terminal never sees half a zone; inside a
// batch the text waits for the batch's frame.
void ecrire_sous_zone(EtatEnLigne& etat, std::string_view texte) {
  ajouter_crlf(etat.texte_en_attente, texte);
  if (!etat.lot_ouvert || etat.texte_en_attente.size() >= kLotMax) dessiner_texte_en_attente(etat);
}

}  // namespace

void ecrire_au_dessus(const Affichage& a, std::string_view texte) {
  if (a.etat_plein) {
    std::lock_guard l(a.etat_plein->verrou);
    ecrire_transcription(a.etat_plein->etat, texte);
    return;
  }
  if (a.json) {
    // Scripts read standard output line by line as JSON: a stray text
    // there would break them, so it becomes a progress line.
    auto rogne = rogner(texte);
    if (!rogne.empty()) evenement_json(a, GenreLigne::Trace, rogne);
    return;
  }
  // Inline state first, then standard output: the order every writer keeps.
  std::lock_guard l(a.etat_en_ligne->verrou);
  if (texte.empty()) return;
  auto& etat = a.etat_en_ligne->etat;
  if (etat.zone_visible)
    ecrire_sous_zone(etat, texte);
  else
    a.sorties->sortie(texte);
}

namespace {
// Print mode and line mode draw no zone: nothing to gather, no lock taken
// per slice of the answer.
bool sans_zone(const Affichage& a) { return a.etat_plein || a.json || !a.interactif; }
}  // namespace

void ouvrir_lot(const Affichage& a) {
  if (sans_zone(a)) return;
  std::lock_guard l(a.etat_en_ligne->verrou);
  a.etat_en_ligne->etat.lot_ouvert = true;
}

void fermer_lot(const Affichage& a) {
  if (sans_zone(a)) return;
  std::lock_guard l(a.etat_en_ligne->verrou);
  auto& etat = a.etat_en_ligne->etat;
  etat.lot_ouvert = false;
  dessiner_texte_en_attente(etat);
}

void afficher_ligne(const Affichage& a, std::string_view texte) {
  std::string t(texte);
  t += '\n';
  ecrire_au_dessus(a, t);
}

namespace {
// The message may hold a text from the host (an error detail): its escape
// sequences must not reach the terminal.
std::string ligne_avertissement_sure(std::string_view message) {
  return ligne_avertissement(controles_visibles(message, true));
}
}  // namespace

void afficher_avertissement(const Affichage& a, std::string_view message) {
  if (a.json) {
    evenement_json(a, GenreLigne::Avertissement, message);
    return;
  }
  ecrire_au_dessus(a, ligne_avertissement_sure(message));
}

void afficher_citation(const Affichage& a, std::string_view texte) {
  // A pasted line or a message typed on the remote-control site may hold
  // escape sequences: the echo shows them as the input zone did, it never
  // obeys them. Only the line feeds keep their effect.
  std::string t = "\n\x1b[2m\xE2\x80\xBA ";  // "›"
  for (std::size_t debut = 0;;) {
    const auto saut = texte.find('\n', debut);
    t += controles_visibles(texte.substr(debut, saut == std::string_view::npos ? saut : saut - debut), false);
    if (saut == std::string_view::npos) break;
    t += "\n  ";
    debut = saut + 1;
  }
  t += "\x1b[0m\n";
  ecrire_au_dessus(a, t);
}

void regler_texte_affichage(const Affichage& a, std::optional<std::string> texte) {
  if (a.etat_plein) {
    std::lock_guard l(a.etat_plein->verrou);
    a.etat_plein->etat.texte_activite = std::move(texte);
    return;
  }
  std::lock_guard l(a.etat_en_ligne->verrou);
  a.etat_en_ligne->etat.texte_activite = std::move(texte);
  redessiner(a.etat_en_ligne->etat);
}

void regler_mode_affiche(Verrouille<EtatEnLigne>& etat, std::string libelle, std::string couleur) {
  std::lock_guard l(etat.verrou);
  etat.etat.mode_affiche = std::pair{std::move(libelle), std::move(couleur)};
  redessiner(etat.etat);
}

void regler_drapeau_affichage(const Affichage& a, bool valeur) {
  if (a.etat_plein) {
    std::lock_guard l(a.etat_plein->verrou);
    a.etat_plein->etat.marque_distance = valeur;
    return;
  }
  std::lock_guard l(a.etat_en_ligne->verrou);
  auto& etat = a.etat_en_ligne->etat;
  if (etat.marque_distance == valeur) return;
  etat.marque_distance = valeur;
  redessiner(etat);
}

// ---- --json lines ----

namespace {
const char* nom_genre(GenreLigne g) {
  switch (g) {
    case GenreLigne::Texte: return "texte";
    case GenreLigne::Trace: return "trace";
    case GenreLigne::Avertissement: return "avertissement";
    case GenreLigne::Erreur: return "erreur";
  }
  return "texte";
}
const char* nom_statut(StatutFin s) {
  switch (s) {
    case StatutFin::Ok: return "ok";
    case StatutFin::Erreur: return "erreur";
    case StatutFin::Interrompu: return "interrompu";
  }
  return "ok";
}
}  // namespace

namespace {

// A JSON string as the JSON writer escapes it (quote, backslash, the short
// escapes, other controls as \u00xx in lower case, everything else as it
// is), for text already valid UTF-8.
// Its text between the quotes; every byte is escaped on its own, so a text
// cut anywhere gives the same bytes piece by piece.
void ajouter_interieur_chaine_json(std::string& sortie, std::string_view texte) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t debut = 0;
  unsigned char hors_ascii = 0;
  for (std::size_t i = 0; (i = fin_de_texte_json(texte, i, hors_ascii)) < texte.size(); ++i) {
    const auto c = static_cast<unsigned char>(texte[i]);
    sortie.append(texte.substr(debut, i - debut));
    debut = i + 1;
    switch (c) {
      case '"': sortie += "\\\""; break;
      case '\\': sortie += "\\\\"; break;
      case '\b': sortie += "\\b"; break;
      case '\f': sortie += "\\f"; break;
      case '\n': sortie += "\\n"; break;
      case '\r': sortie += "\\r"; break;
      case '\t': sortie += "\\t"; break;
      default:
        sortie += "\\u00";
        sortie += kHex[c >> 4];
        sortie += kHex[c & 0xF];
    }
  }
  sortie.append(texte.substr(debut));
}

void ajouter_chaine_json(std::string& sortie, std::string_view texte) {
  sortie += '"';
  ajouter_interieur_chaine_json(sortie, texte);
  sortie += '"';
}

}  // namespace

namespace {

// The most common line (one per line of a long answer), written directly
// from valid UTF-8: the same bytes as the generic value gives.
void ajouter_ligne_message(std::string& sortie, GenreLigne genre, std::string_view texte) {
  sortie.reserve(sortie.size() + texte.size() + 32);
  sortie += "{\"texte\":";
  ajouter_chaine_json(sortie, texte);
  sortie += ",\"type\":\"";
  sortie += nom_genre(genre);
  sortie += "\"}\n";
}

std::string texte_ligne_message(GenreLigne genre, std::string_view texte) {
  std::string sortie;
  ajouter_ligne_message(sortie, genre, texte);
  return sortie;
}

}  // namespace

std::string texte_ligne_json(const LigneJson& ligne) {
  if (const auto* m = std::get_if<LigneMessage>(&ligne); m && est_utf8_valide(m->texte))
    return texte_ligne_message(m->genre, m->texte);
  // A generic value (std::map) writes its keys sorted.
  nlohmann::json objet = nlohmann::json::object();
  if (const auto* m = std::get_if<LigneMessage>(&ligne)) {
    objet["texte"] = m->texte;
    objet["type"] = nom_genre(m->genre);
  } else {
    const auto& fin = std::get<LigneFin>(ligne);
    if (fin.statut != StatutFin::Interrompu)
      objet["conversation_id"] = fin.conversation_id ? nlohmann::json(*fin.conversation_id) : nlohmann::json(nullptr);
    objet["statut"] = nom_statut(fin.statut);
    objet["type"] = "fin";
  }
  return json_compact(objet) + "\n";
}

void ecrire_ligne_json(const Affichage& a, const LigneJson& ligne) { a.sorties->sortie(texte_ligne_json(ligne)); }

void evenement_json(const Affichage& a, GenreLigne genre, std::string_view texte) {
  // Without the copy into a line value: an answer line may be megabytes.
  if (est_utf8_valide(texte))
    a.sorties->sortie(texte_ligne_message(genre, texte));
  else
    ecrire_ligne_json(a, LigneMessage{genre, std::string(texte)});
}

void ajouter_evenement_json(std::string& sortie, GenreLigne genre, std::string_view texte) {
  if (est_utf8_valide(texte))
    ajouter_ligne_message(sortie, genre, texte);
  else
    sortie += texte_ligne_json(LigneMessage{genre, std::string(texte)});
}

void evenement_json_par_morceaux(const Affichage& a, GenreLigne genre, std::string_view texte, std::size_t taille) {
  if (!est_utf8_valide(texte) || texte.size() <= taille) {
    evenement_json(a, genre, texte);
    return;
  }
  std::string morceau;
  morceau.reserve(taille + taille / 4 + 32);
  morceau = "{\"texte\":\"";
  for (std::size_t i = 0; i < texte.size(); i += taille) {
    ajouter_interieur_chaine_json(morceau, texte.substr(i, taille));
    if (i + taille < texte.size()) {
      a.sorties->sortie(morceau);
      morceau.clear();
    }
  }
  morceau += "\",\"type\":\"";
  morceau += nom_genre(genre);
  morceau += "\"}\n";
  a.sorties->sortie(morceau);
}

bool sortie_directe(const Affichage& a) {
  if (a.etat_plein || a.json) return false;
  std::lock_guard l(a.etat_en_ligne->verrou);
  return !a.etat_en_ligne->etat.zone_visible;
}

// ---- Traces and warnings ----

void emettre_trace(const Affichage& a, bool non_interactif, std::string_view texte) {
  if (a.json) {
    evenement_json(a, GenreLigne::Trace, rogner(texte));
  } else if (non_interactif) {
    std::string t(texte);
    t += '\n';
    a.sorties->erreur(t);
  } else {
    afficher_ligne(a, texte);
  }
}

void emettre_avertissement(const Affichage& a, bool non_interactif, std::string_view texte) {
  if (a.json)
    evenement_json(a, GenreLigne::Avertissement, texte);
  else if (!non_interactif)
    afficher_avertissement(a, texte);
  else
    a.sorties->erreur(ligne_avertissement_sure(texte));
}

// ---- Colours ----

std::string couleur_marque() { return couleur_avant_plan({215, 119, 87}); }
std::string couleur_accent() { return couleur_avant_plan({230, 180, 120}); }
std::string couleur_info() { return couleur_avant_plan({120, 190, 255}); }
