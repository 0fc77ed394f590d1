/*
 * Turns the bytes of an update manifest into a Manifeste; a bad manifest comes back as an error
 * value. lire_manifeste downloads the bytes, has manifeste_depuis_json read them, then requires a
 * version that parses. The reading has two stages: during the parse a callback keeps a stack of
 * open containers to catch repeated fields, which the finished tree can no longer show; afterwards
 * deux_champs, texte and fichier_depuis walk the tree and check its shape. Syntax errors are
 * therefore reported first, then duplicates, then missing or mistyped fields.
 */
#include "maj/manifeste.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <vector>

#include "base/texte.hpp"
#include "base/version.hpp"
#include "maj/telechargement.hpp"

namespace {

using nlohmann::json;

// nlohmann keeps the last of two equal keys without a word, which is right
// for a platform key given twice and wrong for a field of the manifest or
// of an entry. The parse callback sees every key in its place, so each
// object learns which of the three it is while it is being read.
enum class Role : std::uint8_t { Manifeste, Fichiers, Fichier, Autre };

// One container still open during the parse. For an array, `index` is the position of the next
// element; for an object, `cle_courante` is the key whose value comes next, and `cles` is filled
// only where a repeat is an error.
struct Cadre {
  Role role;
  bool tableau;
  std::size_t index = 0;
  std::set<std::string> cles;
  std::string cle_courante;
};

// Must run before the parent's index moves on, since it reads the child's own position. In
// ["1.2.0", {...}] the string has already raised the index to 1, so the object gets
// Role::Fichiers, as it would under the key "fichiers".
Role role_enfant(const Cadre& parent) {
  switch (parent.role) {
    case Role::Manifeste:
      if (parent.tableau) return parent.index == 1 ? Role::Fichiers : Role::Autre;
      return parent.cle_courante == "fichiers" ? Role::Fichiers : Role::Autre;
    case Role::Fichiers:
      return parent.tableau ? Role::Autre : Role::Fichier;
    default:
      return Role::Autre;
  }
}

std::string nature(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string: return "string " + controles_visibles(v.dump(), false);
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::object: return "map";
    case json::value_t::array: return "sequence";
    default: return "value";
  }
}

Echec type_invalide(const json& v, std::string_view attendu) {
  return echec("invalid type: " + nature(v) + ", expected " + std::string(attendu));
}

Echec longueur_invalide(std::size_t n, std::string_view record) {
  return echec("invalid length " + std::to_string(n) + ", expected " + std::string(record) + " with 2 elements");
}

/// The two fields of a record given as an object or as an array.
Resultat<std::pair<const json*, const json*>> deux_champs(const json& v, std::string_view record, const char* premier,
                                                          const char* second) {
  // The array form is positional and takes exactly two elements; the object form tolerates extra
  // keys. The pointers returned lead into `v`, which has to outlive them.
  if (v.is_array()) {
    if (v.size() != 2) return longueur_invalide(v.size(), record);
    return std::pair{&v[0], &v[1]};
  }
  if (!v.is_object()) return type_invalide(v, record);
  auto a = v.find(premier);
  if (a == v.end()) return echec(std::string("missing field `") + premier + "`");
  auto b = v.find(second);
  if (b == v.end()) return echec(std::string("missing field `") + second + "`");
  return std::pair{&*a, &*b};
}

Resultat<std::string> texte(const json& v) {
  if (!v.is_string()) return type_invalide(v, "a string");
  return v.get<std::string>();
}

Resultat<Fichier> fichier_depuis(const json& v) {
  auto champs = deux_champs(v, "struct Fichier", "nom", "sha256");
  if (!champs) return std::move(champs).erreur();
  auto nom = texte(*champs->first);
  if (!nom) return std::move(nom).erreur();
  auto somme = texte(*champs->second);
  if (!somme) return std::move(somme).erreur();
  return Fichier{std::move(*nom), std::move(*somme)};
}

}  // namespace

Resultat<Manifeste> manifeste_depuis_json(std::string_view octets) {
  // nlohmann skips a UTF-8 byte order mark silently, so it is refused here, before the parse.
  if (octets.substr(0, 3) == "\xEF\xBB\xBF") return echec("expected value at line 1 column 1");
  std::vector<Cadre> pile;
  std::optional<std::string> doublon;
  auto rappel = [&](int, json::parse_event_t evenement, json& lu) {
    switch (evenement) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        // The role is taken first and the index raised after; the other way round, the second
        // element of an array manifest would be seen at index 2 and its entries would escape the
        // duplicate check.
        Role role = pile.empty() ? Role::Manifeste : role_enfant(pile.back());
        if (!pile.empty() && pile.back().tableau) ++pile.back().index;
        pile.push_back({role, evenement == json::parse_event_t::array_start});
        break;
      }
      case json::parse_event_t::key: {
        Cadre& c = pile.back();
        c.cle_courante = lu.get<std::string>();
        // Platform keys, seen in a Fichiers frame, may repeat. Only the first duplicate is kept
        // for the message.
        bool champ_unique = c.role == Role::Manifeste || c.role == Role::Fichier;
        if (champ_unique && !c.cles.insert(c.cle_courante).second && !doublon)
          doublon = "duplicate field `" + controles_visibles(c.cle_courante, false) + "`";
        break;
      }
      case json::parse_event_t::value:
        // Scalars are counted here and containers at their start event, because the parser sends
        // no value event for a container.
        if (!pile.empty() && pile.back().tableau) ++pile.back().index;
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        pile.pop_back();
        break;
    }
    return true;
  };
  json document;
  try {
    document = json::parse(octets.begin(), octets.end(), rappel);
  } catch (const json::exception& e) {
    // Not only syntax: a number out of range ("1e999") is refused while
    // reading too, and is as much a bad manifest.
    std::string message = e.what();
    // "[json.exception.parse_error.101] parse error at ...": the tag says
    // nothing to a user.
    if (auto fin = message.find("] "); message.rfind("[json.exception", 0) == 0 && fin != std::string::npos)
      message.erase(0, fin + 2);
    return echec(message);
  }
  // Holds even for an entry that a later one with the same platform key has replaced in the tree.
  if (doublon) return echec(*doublon);

  auto champs = deux_champs(document, "struct Manifeste", "version", "fichiers");
  if (!champs) return std::move(champs).erreur();
  auto version = texte(*champs->first);
  if (!version) return std::move(version).erreur();
  const json& fichiers = *champs->second;
  if (!fichiers.is_object()) return type_invalide(fichiers, "a map");
  Manifeste m{std::move(*version), {}};
  for (const auto& [cle, valeur] : fichiers.items()) {
    auto f = fichier_depuis(valeur);
    if (!f) return std::move(f).erreur();
    m.fichiers[cle] = std::move(*f);
  }
  return m;
}

asio::awaitable<Resultat<Manifeste>> lire_manifeste(std::chrono::milliseconds limite, const ClientHttp& client,
                                                    std::string adresse) {
  std::string url = base_distribution(adresse) + "/latest.json";
  auto corps = co_await telecharger(limite, client, std::move(url), kTailleMaxManifeste);
  if (!corps) co_return std::move(corps).erreur();
  auto m = manifeste_depuis_json(*corps);
  if (!m) co_return avec_contexte(std::move(m).erreur(), "manifeste de mise a jour illisible");
  if (!analyser_version(m->version))
    co_return echec("version invalide sur le serveur : '" + controles_visibles(m->version, false) + "'");
  co_return std::move(*m);
}
