/*
 * Builds the JSON body of a chat request and derives from the typed text a short title and whether
 * it opens an init turn. The functions keep no state between calls.
 */
#include "chat.hpp"

#include "chemins.hpp"
#include "platform/platform.hpp"
#include "resume.hpp"
#include "schemas.hpp"
#include "texte.hpp"

using nlohmann::json;

// ---- Request ----

json corps_chat(std::string_view texte, const std::filesystem::path& dossier, ModePermission mode,
                const std::optional<std::string>& conversation_id) {
  // json::array is explicit because plain braces around one value could be taken as that value
  // instead of a one-element array.
  json message = {{"role", "user"}, {"parts", json::array({json{{"type", "text"}, {"text", texte}}})}};
  json corps = {
      {"messages", json::array({std::move(message)})},
      {"outils_clients",
       {{"client", kClientChat},
        {"dossier", chemin_affiche(dossier)},
        {"mode", nom_mode(mode)},
        {"outils", schemas_outils(mode)},
        // The system this build runs on: the host adapts the commands it
        // proposes to it, so a fixed "windows" would mislead it here.
        {"systeme", plateforme::nom_systeme()}}},
  };
  if (conversation_id) corps["conversation_id"] = *conversation_id;
  return corps;
}

std::string titre_depuis_texte(std::string_view texte) {
  std::string mots;
  std::size_t i = 0, debut_mot = std::string_view::npos;
  // Adds the word open since debut_mot, if there is one, so repeated or leading white space adds
  // nothing.
  auto fermer = [&](std::size_t fin) {
    if (debut_mot == std::string_view::npos) return;
    if (!mots.empty()) mots += ' ';
    mots += texte.substr(debut_mot, fin - debut_mot);
    debut_mot = std::string_view::npos;
  };
  while (i < texte.size()) {
    const auto [c, n] = lire_caractere(texte, i);
    if (est_espace_unicode(c))
      fermer(i);
    else if (debut_mot == std::string_view::npos)
      debut_mot = i;
    i += n;
  }
  // No space closes a word that ends the text: for "a  b", "b" is added here, giving "a b".
  fermer(texte.size());
  return tronquer(mots, 70);
}

bool est_tour_init(std::string_view texte) { return texte.starts_with("[/init]"); }
