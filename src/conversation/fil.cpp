/*
 * Builds the thread and context that conversation turns run in, guards the slots they share with
 * other tasks, and carries out the thread commands. The shared slots are allocated once in
 * `nouveau_contexte_tour`; the conversation text and the remote session are then read under their
 * own locks, and callers get copies. Remote events go through `session_distance`, which decides
 * whether a live session exists. For commands, `commande_fil` picks a coroutine that fetches JSON
 * from the host, hands it to a function that only builds text, and prints the result. Host and
 * file failures end as warnings on the display, not as errors to the caller.
 */
#include "conversation/fil.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/jsonlocal.hpp"
#include "distance/session.hpp"
#include "local/chemins.hpp"
#include "local/config.hpp"
#include "local/console.hpp"
#include "local/dossiers.hpp"
#include "platform/fichiers.hpp"
#include "base/texte.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

// ---- Thread and context ----

Fil nouveau_fil(std::string conversation_id, std::string titre) {
  Fil fil;
  fil.conversation_id = std::move(conversation_id);
  fil.titre = std::move(titre);
  return fil;
}

// Starts from a default `Fil` instead of clearing a copy, so the answer id, the retry text and the
// executed calls are left behind, and a field added later starts blank unless it is copied here.
Fil fil_vierge_depuis(const Fil& fil) {
  Fil vierge;
  vierge.conversation_id = fil.conversation_id;
  vierge.titre = fil.titre;
  return vierge;
}

bool couleurs_traces(const ContexteTour& c) {
  // JSON print mode falls to the second branch and uses the ordinary colour flag; the error
  // stream's flag counts only for print mode without JSON.
  return c.non_interactif && !c.affichage.json ? c.affichage.couleurs_erreur : c.affichage.couleurs;
}

ContexteTour nouveau_contexte_tour(rt::Executeur ex, ClientApi api, fs::path dossier, Affichage affichage,
                                   ModePermission mode, bool confirmation_possible, bool non_interactif) {
  ContexteTour c;
  c.client_api = std::move(api);
  c.dossier = std::move(dossier);
  c.affichage = std::move(affichage);
  // These slots sit behind shared pointers so that copies of the context still refer to the same
  // state. `session_distance` dereferences `distance` without a null test, so a context must be
  // built here or be given its slots another way.
  c.distance = std::make_shared<EmplacementDistance>();
  c.conversation_partagee = std::make_shared<PartageTexte>();
  c.conversation_creee = std::make_shared<rt::Notification>(std::move(ex));
  c.ouverture_distance_attendue = std::make_shared<std::atomic<bool>>(false);
  c.confirmation_possible = confirmation_possible;
  c.non_interactif = non_interactif;
  c.mode = mode;
  return c;
}

std::optional<std::string> lire_partage_texte(PartageTexte& slot) {
  // The copy is made while the lock is held; a reference would outlive the lock and could be read
  // while another task replaces the text.
  std::lock_guard l(slot.verrou);
  return slot.valeur;
}

void ecrire_partage_texte(PartageTexte& slot, rt::Notification& notification, std::optional<std::string> valeur) {
  // Recorded before the move, since a moved-from optional would still report that it has a value.
  const bool presente = valeur.has_value();
  {
    std::lock_guard l(slot.verrou);
    slot.valeur = std::move(valeur);
  }
  // The signal comes after the text is stored and the lock released, so a woken reader finds the
  // new text and does not wait on this lock. Clearing the slot signals nobody.
  if (presente) notification.notifier();
}

std::shared_ptr<SessionDistance> session_distance(const ContexteTour& contexte) {
  bool eteinte = false;
  {
    // `session` is a reference into the slot and is valid only inside this block. Returning it
    // copies the shared pointer, which keeps the session alive for the caller even if the slot is
    // emptied right after.
    std::lock_guard l(contexte.distance->verrou);
    const auto& session = contexte.distance->session;
    if (session && session->actif.load()) return session;
    eteinte = session != nullptr;
  }
  // The display is touched only once the lock is released. An empty slot leaves the marker alone,
  // while a dead session stays in the slot, so each later call turns the marker off again.
  if (eteinte) regler_drapeau_affichage(contexte.affichage, false);
  return nullptr;
}

asio::awaitable<void> relayer_evenement(const ContexteTour& contexte, json evenement) {
  // The local shared pointer lives in the coroutine frame across the wait, so the session cannot
  // be destroyed while the event is being sent.
  if (auto session = session_distance(contexte)) co_await envoyer_evenement_session(*session, std::move(evenement));
}

asio::awaitable<void> changer_mode(ContexteTour& contexte, ModePermission mode) {
  // Set before the first suspension, so the new mode already applies while the relay is in
  // progress.
  contexte.mode = mode;
  // Named first: g++ 12 mishandles a braced temporary inside co_await.
  json evenement = {{"mode", nom_mode(mode)}, {"type", "mode"}};
  co_await relayer_evenement(contexte, std::move(evenement));
}

void memoriser_retenue(const ContexteTour& contexte, const Fil& fil) {
  if (!fil.conversation_id) return;
  auto e = enregistrer_retenue(contexte.dossier,
                               retenue_du_moment(*fil.conversation_id, contexte.client_api.hote, fil.titre));
  if (!e)
    emettre_avertissement(contexte.affichage, contexte.non_interactif,
                          "mémorisation de la conversation impossible : " + forme_complete(e.erreur()));
}

// ---- Pure parts of the thread commands ----

std::string formater_jetons(std::uint64_t n) {
  // Counts below 1000 are exact, larger ones keep one decimal: 12345 gives "12.3k" then "12,3k",
  // and 200000 gives "200.0k" then "200k". The ".0k" test has to run before the dot becomes a
  // comma.
  if (n < 1000) return std::to_string(n);
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%.1fk", static_cast<double>(n) / 1000.0);
  std::string texte = tampon;
  if (texte.ends_with(".0k")) texte.replace(texte.size() - 3, 3, "k");
  for (char& c : texte)
    if (c == '.') c = ',';
  return texte;
}

namespace {

std::optional<std::string> texte_membre(const json& objet, const char* cle) {
  auto texte = membre_texte(objet, cle);
  if (!texte) return std::nullopt;
  return std::string(*texte);
}

std::optional<std::uint64_t> entier_positif_ou_nul(const json& objet, const char* cle) {
  if (!objet.is_object()) return std::nullopt;
  auto it = objet.find(cle);
  // A fraction or a negative number is no measure.
  if (it == objet.end() || !it->is_number_integer()) return std::nullopt;
  // The JSON library can hold a non-negative integer as signed or unsigned, so only the signed
  // form needs the sign test before the conversion.
  if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) return std::nullopt;
  return it->get<std::uint64_t>();
}

// "2024-05-01T09:30:00.123Z" → "2024-05-01 09:30:00".
std::string date_export(std::string date) {
  for (char& c : date)
    if (c == 'T') c = ' ';
  // Drops the fraction or a positive offset without converting the time: "09:30:00+02:00" becomes
  // "09:30:00".
  if (auto coupe = date.find_first_of(".+"); coupe != std::string::npos) date.resize(coupe);
  return date;
}

constexpr std::string_view kAttenue = "\x1b[2m";

}  // namespace

std::string nom_export(std::string_view titre) {
  std::u32string remplace;
  // Works on code points, not bytes, so the cut to 40 below cannot split a UTF-8 sequence.
  for (char32_t c : decoder_utf8(minuscules(titre))) remplace += lettre_ou_chiffre(c) ? c : U'-';
  std::u32string nom;
  // Splits at dashes and joins the non-empty pieces with one dash. "Plan: v2!" has become
  // "plan--v2-"; its pieces are "plan", an empty one and "v2", which gives "plan-v2".
  for (std::size_t i = 0; i < remplace.size();) {
    const auto fin = remplace.find(U'-', i);
    const auto morceau = remplace.substr(i, fin == std::u32string::npos ? std::u32string::npos : fin - i);
    if (!morceau.empty()) {
      if (!nom.empty()) nom += U'-';
      nom += morceau;
    }
    if (fin == std::u32string::npos) break;
    i = fin + 1;
  }
  if (nom.size() > 40) nom.resize(40);
  if (nom.empty()) return "conversation";
  return encoder_utf8(nom);
}

std::string texte_export(const json& conversation) {
  std::string titre = "Conversation Nuvexo";
  if (auto t = texte_membre(conversation, "title"); t && !rogner(*t).empty()) titre = rogner(*t);
  std::string texte = "# " + titre + "\n\n";
  if (auto d = texte_membre(conversation, "poste_dossier"); d && !d->empty()) texte += "_Dossier : " + *d + "_\n\n";
  // A value that is not an object takes the same path as a missing key, and the export then holds
  // only its heading and folder line.
  const auto messages = conversation.is_object() ? conversation.find("messages") : conversation.end();
  if (messages == conversation.end() || !messages->is_array()) return texte;
  for (const auto& m : *messages) {
    auto role = texte_membre(m, "role");
    auto contenu = texte_membre(m, "content");
    // Messages whose role or content is not text, or whose content is blank, are left out of the
    // export.
    if (!role || !contenu || rogner(*contenu).empty()) continue;
    const std::string orateur = *role == "assistant" ? "Nuvexo" : *role == "user" ? "Vous" : *role;
    std::string date;
    if (auto c = texte_membre(m, "created_at")) date = " (" + date_export(*c) + ")";
    texte += "## " + orateur + date + "\n\n" + std::string(rogner(*contenu)) + "\n\n";
  }
  return texte;
}

std::string texte_modele(const Profil& profil, const std::optional<json>& conversation) {
  // Every text here comes from the host and is shown on a terminal.
  auto visible = [](std::string_view t) { return controles_visibles(t, false); };
  std::string texte;
  std::optional<std::string> derniere;
  if (conversation) {
    const auto messages = conversation->is_object() ? conversation->find("messages") : conversation->end();
    if (messages != conversation->end() && messages->is_array()) {
      // Walks back from the newest message and stops at the first assistant answer that names its
      // model; newer answers without a model are passed over.
      for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
        auto modele = texte_membre(*it, "model");
        if (texte_membre(*it, "role") != "assistant" || !modele || modele->empty()) continue;
        auto libelle = texte_membre(*it, "model_label");
        const std::string nom = libelle && !libelle->empty() ? *libelle : *modele;
        std::string ligne = "Dernière réponse : " + visible(nom);
        if (nom != *modele) ligne += " (" + visible(*modele) + ")";
        if (auto repli = it->find("model_fallback"); repli != it->end() && *repli == true)
          ligne += " — repli, ce n'est pas le modèle choisi";
        derniere = ligne + "\n";
        break;
      }
    }
  }
  texte += derniere.value_or("Dernière réponse : aucune pour l'instant.\n");

  const std::string modele_compte = texte_membre(profil, "chat_model").value_or("");
  const auto modeles = profil.is_object() ? profil.find("chat_models") : profil.end();
  if (modeles != profil.end() && modeles->is_array() && !modeles->empty()) {
    texte += "Modèles proposés :\n";
    for (const auto& m : *modeles) {
      const std::string id = texte_membre(m, "id").value_or("?");
      std::string ligne = "  ";
      ligne += id == modele_compte ? "\xE2\x80\xBA" : " ";  // "›"
      ligne += " " + visible(texte_membre(m, "label").value_or(id));
      // Whole thousands, rounded down: 200000 shows "200k". Without a valid window the part is
      // left out.
      if (auto fenetre = entier_positif_ou_nul(m, "context_window"))
        ligne += " · fenêtre " + std::to_string(*fenetre / 1000) + "k";
      if (auto d = texte_membre(m, "description"); d && !d->empty()) ligne += " — " + visible(*d);
      texte += ligne + "\n";
    }
    texte += "\xE2\x80\xBA = modèle de votre compte. ";
  }
  texte +=
      "Le serveur ne permet pas de choisir le modèle pour une seule session : le choix se fait dans les réglages du "
      "compte, sur le site.\n";
  return texte;
}

// The percentage is rounded down and may exceed 100: 250000 tokens in a window of 200000 give 1 ×
// 100 + 50000 × 100 / 200000 = 125. A zero window is turned away first because it would be a
// division by zero.
std::string ligne_contexte(const json& conversation) {
  const auto t = entier_positif_ou_nul(conversation, "context_tokens");
  const auto w = entier_positif_ou_nul(conversation, "context_window");
  if (!t || !w || *w == 0) return "Contexte : le serveur n'a pas encore de mesure pour cette conversation.";
  // t × 100 / w without overflowing for large counts.
  const std::uint64_t pourcent = *t / *w * 100 + (*t % *w) * 100 / *w;
  std::string ligne = "Contexte : " + formater_jetons(*t) + " / " + formater_jetons(*w) + " jetons (" +
                      std::to_string(pourcent) + " %)";
  if (auto modele = texte_membre(conversation, "context_model")) ligne += " · " + controles_visibles(*modele, false);
  return ligne;
}

// ---- The commands ----

asio::awaitable<Resultat<json>> lire_conversation(const ClientApi& api, const Fil& fil) {
  if (!fil.conversation_id) co_return echec("pas encore de conversation : envoyer d'abord un message");
  co_return co_await lire_json(api, "/conversations/" + encoder_segment(*fil.conversation_id));
}

namespace {

// Returns void so that coroutines can warn and leave in one statement, `co_return avertir(...)`.
void avertir(const ContexteTour& c, std::string_view texte) { afficher_avertissement(c.affichage, texte); }

void ligne_attenuee(const ContexteTour& c, const std::string& texte) {
  ecrire_au_dessus(c.affichage, styliser(c.affichage.couleurs, kAttenue, texte) + "\n");
}

/// Creates the file, failing when something is already there: an export
/// never replaces a file.
Resultat<void> ecrire_nouveau_fichier(const fs::path& chemin, const std::string& texte) {
  // This creation has the last word on whether the name is free; a file that appears after the
  // checks in `exporter` is reported here as already existing.
  auto creation = plateforme::creer_fichier_neuf(chemin, texte, std::nullopt);
  switch (creation.issue) {
    case plateforme::IssueCreation::Cree: return {};
    case plateforme::IssueCreation::Existe: return echec(std::make_error_code(std::errc::file_exists).message());
    case plateforme::IssueCreation::Erreur: break;
  }
  return echec(creation.erreur);
}

bool existe(const fs::path& chemin) {
  std::error_code ec;
  // Looks at the link itself, so a dangling symbolic link counts as taken. A failed lookup reads
  // as free and leaves the outcome to the creation.
  return fs::exists(fs::symlink_status(chemin, ec));
}

// `argument` is read after the first wait, so the text behind it must outlive this coroutine.
asio::awaitable<void> exporter(const ContexteTour& c, const Fil& fil, std::string_view argument) {
  auto conversation = co_await lire_conversation(c.client_api, fil);
  if (!conversation) co_return avertir(c, forme_complete(conversation.erreur()));
  std::string titre = texte_membre(*conversation, "title").value_or(fil.titre.value_or(""));

  fs::path chemin;
  const std::string_view nom = rogner(argument);
  if (!nom.empty()) {
    chemin = c.dossier / chemin_texte(nom);  // an absolute name replaces the folder
    if (existe(chemin)) co_return avertir(c, chemin_affiche(chemin) + " existe déjà : choisir un autre nom");
  } else {
    const std::string base = nom_export(titre);
    chemin = c.dossier / chemin_texte(base + ".md");
    // Tries "plan.md", then "plan-2.md" up to "plan-999.md", and gives up when all are taken.
    for (int n = 2; existe(chemin); ++n) {
      if (n > 999) co_return avertir(c, "trop de fichiers du même nom");
      chemin = c.dossier / chemin_texte(base + "-" + std::to_string(n) + ".md");
    }
  }
  auto texte = texte_export(*conversation);
  // The closure owns its path and text because it runs apart from this coroutine; the path is
  // copied, not moved, since the messages below still need it.
  auto ecriture = [chemin, texte = std::move(texte)] { return ecrire_nouveau_fichier(chemin, texte); };
  auto ecrit = co_await rt::en_bloquant(std::move(ecriture));
  if (!ecrit)
    co_return avertir(c, "écriture de " + chemin_affiche(chemin) + " impossible : " + forme_complete(ecrit.erreur()));
  ligne_attenuee(c, "Conversation exportée : " + chemin_affiche(chemin));
}

asio::awaitable<void> contexte_conversation(const ContexteTour& c, const Fil& fil) {
  auto conversation = co_await lire_conversation(c.client_api, fil);
  if (!conversation) co_return avertir(c, forme_complete(conversation.erreur()));
  ligne_attenuee(c, ligne_contexte(*conversation));
}

asio::awaitable<void> modele(const ContexteTour& c, const Fil& fil) {
  // The profile is required and its failure ends the command, whereas the conversation is
  // optional.
  auto p = co_await profil(c.client_api);
  if (!p) co_return avertir(c, forme_complete(p.erreur()));
  std::optional<json> conversation;
  if (fil.conversation_id) {
    // An unreadable conversation only loses the last-answer line.
    if (auto lue = co_await lire_conversation(c.client_api, fil)) conversation = std::move(*lue);
  }
  ecrire_au_dessus(c.affichage, texte_modele(*p, conversation));
}

}  // namespace

// True means the word was recognised, not that the command succeeded: a failed export has printed
// its warning and still returns true.
asio::awaitable<bool> commande_fil(const ContexteTour& contexte, const Fil& fil, std::string_view mot,
                                   std::string_view argument) {
  if (mot == "model" || mot == "modele" || mot == "modèle") {
    co_await modele(contexte, fil);
  } else if (mot == "export") {
    co_await exporter(contexte, fil, argument);
  } else if (mot == "context" || mot == "contexte") {
    co_await contexte_conversation(contexte, fil);
  } else {
    co_return false;
  }
  co_return true;
}
