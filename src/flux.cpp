/*
 * Cuts server-sent event bytes into complete events, then turns each event's data into one typed
 * value. Unfinished events live in the caller's DecoupeurSse, so their lines may arrive over
 * several calls, but an unfinished line is not kept there: the caller presents the bytes past
 * `consommes` again, followed by the new ones. Decoding holds no state, and input it cannot use
 * becomes `Ignore` instead of an error.
 */
#include "flux.hpp"

#include "texte.hpp"

using nlohmann::json;

// ---- Server-sent events ----

DecoupageSse decouper_sse(DecoupeurSse& d, std::string_view octets) {
  DecoupageSse r;
  std::size_t debut = 0;
  for (auto lf = octets.find('\n'); lf != std::string_view::npos; lf = octets.find('\n', debut)) {
    // Validated one whole line at a time: a line feed byte never occurs inside a multi-byte UTF-8
    // character, so a character split between two reads is not damaged.
    std::string ligne = utf8_valide(octets.substr(debut, lf - debut));
    debut = lf + 1;
    while (!ligne.empty() && (ligne.back() == '\r' || ligne.back() == '\n')) ligne.pop_back();
    const std::string_view l = ligne;
    if (l.empty()) {
      // A blank line completes the event, when it has data; the id stays
      // current either way.
      if (d.lignes_donnees.empty()) continue;
      std::string donnees;
      for (const auto& valeur : d.lignes_donnees) {
        // Compares addresses, not text, so repeated values still get their separator: "data: a",
        // "data: a" and a blank line give "a\na".
        if (&valeur != &d.lignes_donnees.front()) donnees += '\n';
        donnees += valeur;
      }
      r.evenements.push_back({std::move(donnees), d.id_courant});
      d.lignes_donnees.clear();
    } else if (l.front() == ':') {
      // comment (keep-alive)
    } else if (l.starts_with("data:")) {
      std::string_view valeur = l.substr(5);
      // One space only belongs to the syntax; "data:  x" keeps its second space.
      if (valeur.starts_with(' ')) valeur.remove_prefix(1);
      d.lignes_donnees.emplace_back(valeur);
    } else if (l.starts_with("id:")) {
      d.id_courant = std::string(rogner(l.substr(3)));  // an empty id is still an id
    }
    // Any other field ("event:", "retry:", "data" without its colon) is ignored.
  }
  // For "data: a\nda" this is 8: the trailing "da" waits for its line feed. Without any line feed
  // it is 0.
  r.consommes = debut;
  return r;
}

bool id_transmissible(std::string_view id) {
  for (char c : id) {
    // Where char is signed, bytes from 128 up would be negative and fail the test below as control
    // characters.
    const auto o = static_cast<unsigned char>(c);
    if (o < 32 || o == 127) return false;
  }
  return true;
}

void retenir_id(std::optional<std::string>& dernier_id, const std::optional<std::string>& id) {
  // Keeping the previous id means the host replays a little more than
  // needed; sending no id at all would replay the whole answer.
  if (id && id_transmissible(*id)) dernier_id = *id;
}

// ---- Decoding ----

std::string texte_champ(const json& valeur, std::string_view nom) {
  if (!valeur.is_object()) return {};
  auto it = valeur.find(std::string(nom));
  if (it == valeur.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

namespace {

json valeur_champ(const json& objet, std::string_view nom) {
  auto it = objet.find(std::string(nom));
  return it == objet.end() ? json() : *it;
}

// Unlike `texte_champ`, tells a missing or non-string field (nullopt) from an empty string.
std::optional<std::string> chaine(const json& objet, std::string_view nom) {
  auto it = objet.find(std::string(nom));
  if (it == objet.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

EvenementFlux decoder_evenement(std::string_view donnees) {
  if (rogner(donnees) == "[DONE]") return flux::Termine{};
  // The last argument turns exceptions off; bad JSON comes back as a discarded value.
  const json v = json::parse(donnees.begin(), donnees.end(), nullptr, false);
  if (v.is_discarded() || !v.is_object()) return flux::Ignore{};
  const auto type = chaine(v, "type");
  if (!type) return flux::Ignore{};
  const std::string_view t = *type;

  if (t == "start") return flux::Debut{texte_champ(v, "messageId")};
  if (t == "text-delta") return flux::DeltaTexte{texte_champ(v, "delta")};
  if (t == "text-end") return flux::FinTexte{};
  if (t == "reasoning-start") return flux::DebutReflexion{};
  if (t == "tool-input-available") return flux::EntreeOutil{texte_champ(v, "toolName"), valeur_champ(v, "input")};
  if (t == "tool-output-available") return flux::SortieOutil{valeur_champ(v, "output")};
  if (t == "tool-input-error" || t == "tool-output-error") return flux::ErreurOutil{texte_champ(v, "errorText")};
  if (t == "source-url") {
    auto url = chaine(v, "url");
    auto titre = chaine(v, "title");
    return flux::Source{titre ? *titre : url.value_or(""), url};
  }
  if (t == "source-document") return flux::Source{texte_champ(v, "title"), std::nullopt};
  if (t == "data-outil-client") {
    const json data = valeur_champ(v, "data");
    if (!data.is_object()) return flux::Ignore{};
    auto appel_id = chaine(data, "appel_id");
    if (!appel_id) appel_id = chaine(data, "id");
    if (!appel_id) return flux::Ignore{};
    return flux::AppelOutilClient{{*appel_id, texte_champ(data, "nom"), valeur_champ(data, "arguments")}};
  }
  // Has to stay after the "data-outil-client" test, which would otherwise match here and arrive as
  // plain data.
  if (t.starts_with("data-")) return flux::Donnees{std::string(t.substr(5)), valeur_champ(v, "data")};
  if (t == "error") return flux::Erreur{texte_champ(v, "errorText")};
  if (t == "finish") return flux::Fin{};
  return flux::Ignore{};
}
