#include "conversation/flux.hpp"

#include "base/jsonlocal.hpp"
#include "base/texte.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

using nlohmann::json;

// ---- Server-sent events ----

DecoupageSseVues decouper_sse_vues(DecoupeurSse& d, std::string_view octets) {
  DecoupageSseVues r;
  const auto dernier_lf = octets.rfind('\n');
  if (dernier_lf == std::string_view::npos) return r;
  // Only complete lines are taken. When they are valid UTF-8 as a whole
  // (the usual case: one check, eight bytes at a time), lines are read in
  // place; otherwise each line is decoded with replacement, as it always is.
  const std::string_view complet = octets.substr(0, dernier_lf + 1);
  const bool valide = est_utf8_valide(complet);
  r.evenements.reserve(std::min<std::size_t>(complet.size() / 64, 1024));
  // Data lines of this call, as views; those of earlier calls are in
  // `d.lignes_donnees`. The current id too: `d.id_courant` is only
  // replaced once the call is over, from a copy the events can point to.
  std::vector<std::string_view> en_cours;
  std::optional<std::string_view> id;
  if (d.id_courant) id = r.stockage.emplace_back(*d.id_courant);
  bool id_change = false;
  std::size_t debut = 0;
  while (debut < complet.size()) {
    // Blank lines (one per event) need no search.
    const std::size_t lf = complet[debut] == '\n' ? debut : complet.find('\n', debut);
    std::string_view l = complet.substr(debut, lf - debut);
    debut = lf + 1;
    if (!valide) l = r.stockage.emplace_back(utf8_valide(l));
    while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.remove_suffix(1);
    if (l.empty()) {
      // A blank line completes the event, when it has data; the id stays
      // current either way.
      if (d.lignes_donnees.empty() && en_cours.empty()) continue;
      std::string_view donnees;
      if (d.lignes_donnees.empty() && en_cours.size() == 1) {
        donnees = en_cours.front();
      } else {
        std::string& jointes = r.stockage.emplace_back();
        bool premiere = true;
        auto joindre = [&](std::string_view valeur) {
          if (!premiere) jointes += '\n';
          premiere = false;
          jointes += valeur;
        };
        for (const auto& valeur : d.lignes_donnees) joindre(valeur);
        for (const auto valeur : en_cours) joindre(valeur);
        donnees = jointes;
      }
      r.evenements.push_back({donnees, id});
      d.lignes_donnees.clear();
      en_cours.clear();
    } else if (l.front() == ':') {
      // comment (keep-alive)
    } else if (l.starts_with("data:")) {
      std::string_view valeur = l.substr(5);
      if (valeur.starts_with(' ')) valeur.remove_prefix(1);
      en_cours.push_back(valeur);
    } else if (l.starts_with("id:")) {
      // An empty id is still an id. The one space after the colon is taken
      // off first: most ids are then a number, which trimming returns at once.
      std::string_view valeur = l.substr(3);
      if (valeur.starts_with(' ')) valeur.remove_prefix(1);
      id = rogner(valeur);
      id_change = true;
    }
    // Any other field ("event:", "retry:", "data" without its colon) is ignored.
  }
  // An event still open keeps its lines for the next call; the id stays.
  for (const auto valeur : en_cours) d.lignes_donnees.emplace_back(valeur);
  if (id_change) d.id_courant = std::string(*id);
  r.consommes = complet.size();
  return r;
}

DecoupageSse decouper_sse(DecoupeurSse& d, std::string_view octets) {
  auto vues = decouper_sse_vues(d, octets);
  DecoupageSse r;
  r.evenements.reserve(vues.evenements.size());
  for (const auto& e : vues.evenements)
    r.evenements.push_back({std::string(e.donnees), e.id ? std::optional<std::string>(*e.id) : std::nullopt});
  r.consommes = vues.consommes;
  return r;
}

std::size_t octets_evenement_ouvert(const DecoupeurSse& d) {
  std::size_t n = 0;
  for (const auto& ligne : d.lignes_donnees) n += ligne.size() + 1;
  return n;
}

bool id_transmissible(std::string_view id) {
  for (char c : id) {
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
  return std::string(membre_texte(valeur, nom).value_or(""));
}

namespace {

json valeur_champ(const json& objet, std::string_view nom) {
  auto it = objet.find(std::string(nom));
  return it == objet.end() ? json() : *it;
}

std::optional<std::string> chaine(const json& objet, std::string_view nom) {
  auto texte = membre_texte(objet, nom);
  if (!texte) return std::nullopt;
  return std::string(*texte);
}

}  // namespace

namespace {

bool blanc_json(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One JSON string at `i` (on its opening quote); `i` ends past the closing
// quote. The text itself when it holds no escape, else its unescaped form
// in `tampon`. Nothing for what the quick reader leaves to the general one
// (\u escapes) and for what is no JSON string.
inline std::optional<std::string_view> lire_chaine_rapide(std::string_view t, std::size_t& i, std::string& tampon,
                                                          unsigned char& hors_ascii) {
  if (i >= t.size() || t[i] != '"') return std::nullopt;
  const std::size_t ouverture = ++i;
  i = fin_de_texte_json(t, i, hors_ascii);
  if (i < t.size() && t[i] == '"') return std::string_view(t.data() + ouverture, i++ - ouverture);
  tampon.assign(t.data() + ouverture, i - ouverture);
  for (;;) {
    if (i >= t.size() || t[i] != '\\' || ++i >= t.size()) return std::nullopt;
    switch (t[i++]) {
      case '"': tampon += '"'; break;
      case '\\': tampon += '\\'; break;
      case '/': tampon += '/'; break;
      case 'b': tampon += '\b'; break;
      case 'f': tampon += '\f'; break;
      case 'n': tampon += '\n'; break;
      case 'r': tampon += '\r'; break;
      case 't': tampon += '\t'; break;
      default: return std::nullopt;
    }
    const std::size_t debut = i;
    i = fin_de_texte_json(t, i, hors_ascii);
    tampon.append(t.data() + debut, i - debut);
    if (i < t.size() && t[i] == '"') {
      ++i;
      return std::string_view(tampon);
    }
  }
}

enum class CleDelta : std::uint8_t { Delta, Type, Autre };

}  // namespace

// Most events of an answer are text deltas: a flat object whose values
// are all strings. Read here without building a JSON value (each event
// would otherwise cost a whole parse); anything else, or anything unusual
// in it, gives false and goes to the general reader, so both always
// agree. As there, the last of duplicate keys wins.
bool ajouter_delta_texte(std::string_view t, std::string& texte, bool utf8_verifie) {
  std::size_t i = 0;
  // Blanks between the tokens are rare: one comparison says there is none.
  auto blancs = [&] {
    while (i < t.size() && static_cast<unsigned char>(t[i]) <= ' ' && blanc_json(t[i])) ++i;
  };
  blancs();
  if (i >= t.size() || t[i] != '{') return false;
  ++i;
  std::string tampon_cle, tampon_valeur, tampon_delta;
  std::string_view delta;
  unsigned char hors_ascii = 0;
  bool type_delta = false;
  blancs();
  if (i < t.size() && t[i] == '}') return false;
  // The two keys and the type value of every delta are first compared as
  // they are written (a string without escapes is its own bytes), before
  // any scanning; their lengths are constants, so each comparison is a
  // few word loads.
  auto litteral = [&]<std::size_t N>(const char (&attendu)[N]) {
    constexpr std::size_t n = N - 1;
    if (t.size() - i < n || std::memcmp(t.data() + i, attendu, n) != 0) return false;
    i += n;
    return true;
  };
  for (;;) {
    blancs();
    CleDelta cle;
    if (litteral("\"delta\"")) {
      cle = CleDelta::Delta;
    } else if (litteral("\"type\"")) {
      cle = CleDelta::Type;
    } else {
      const auto lue = lire_chaine_rapide(t, i, tampon_cle, hors_ascii);
      if (!lue) return false;
      cle = *lue == "delta" ? CleDelta::Delta : *lue == "type" ? CleDelta::Type : CleDelta::Autre;
    }
    blancs();
    if (i >= t.size() || t[i] != ':') return false;
    ++i;
    blancs();
    if (cle != CleDelta::Delta && litteral("\"text-delta\"")) {
      if (cle == CleDelta::Type) type_delta = true;
    } else {
      const auto valeur = lire_chaine_rapide(t, i, cle == CleDelta::Delta ? tampon_delta : tampon_valeur, hors_ascii);
      if (!valeur) return false;
      if (cle == CleDelta::Delta)
        delta = *valeur;
      else if (cle == CleDelta::Type)
        type_delta = *valeur == "text-delta";
    }
    blancs();
    if (i < t.size() && t[i] == ',') {
      ++i;
      continue;
    }
    if (i < t.size() && t[i] == '}') break;
    return false;
  }
  ++i;
  blancs();
  if (i != t.size() || !type_delta) return false;
  // The general reader refuses text that is not UTF-8: so does this one
  // (outside the strings, anything but ASCII has already failed), unless
  // the caller has already checked it.
  if (!utf8_verifie && (hors_ascii & 0x80) && !est_utf8_valide(t)) return false;
  texte.append(delta);
  return true;
}

EvenementFlux decoder_evenement(std::string_view donnees) {
  if (std::string delta; ajouter_delta_texte(donnees, delta)) return flux::DeltaTexte{std::move(delta)};
  if (rogner(donnees) == "[DONE]") return flux::Termine{};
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
  if (t.starts_with("data-")) return flux::Donnees{std::string(t.substr(5)), valeur_champ(v, "data")};
  if (t == "error") return flux::Erreur{texte_champ(v, "errorText")};
  if (t == "finish") return flux::Fin{};
  return flux::Ignore{};
}
