// JSON of the local files: a strict reader (positions in every message) and
// writers that never throw. Records are described once, as a table of
// fields, and read and written from that table.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/echec.hpp"

/// One JSON value and nothing but white space after it. Stricter than
/// nlohmann's own parser: a byte-order mark, a key given twice in an object
/// and invalid UTF-8 are errors. Messages end with "à la ligne L, colonne C".
Resultat<nlohmann::json> lire_json(std::string_view octets);

/// The member `cle` of `valeur` when `valeur` is an object and that member
/// a string (empty or not); nothing otherwise. The view lives as long as
/// `valeur`.
std::optional<std::string_view> membre_texte(const nlohmann::json& valeur, std::string_view cle);

/// `lire_json` for an answer whose reader knows only some keys of its
/// top-level object: a repeat of one of `cles_connues` is still an error,
/// any other repeated key is skipped (its first value kept).
Resultat<nlohmann::json> lire_json_cles_connues(std::string_view octets,
                                                const std::vector<std::string_view>& cles_connues);

/// Compact form (no space, no line break). Invalid UTF-8 in a text is
/// written as U+FFFD instead of throwing.
template <class J>
std::string json_compact(const J& valeur) {
  return valeur.dump(-1, ' ', false, J::error_handler_t::replace);
}
/// Two-space pretty form, without a final line break.
template <class J>
std::string json_indente(const J& valeur) {
  return valeur.dump(2, ' ', false, J::error_handler_t::replace);
}

// ---- Records ----
//
// A local record is read leniently: keys in any order, unknown keys ignored
// (also when given twice), null for an optional field means absent, a field
// given twice is an error naming it, and the record may also be an array
// of its values in field order (missing trailing values absent, one too many an error; a record
// marked `tableau_complet` needs every value, null standing for absent).
// Messages: "missing field `k`", "duplicate field `k`", "invalid length n,
// expected <record> with [at most] N elements", "type invalide : …".

enum class GenreChamp : std::uint8_t { Texte, Booleen, Entier };
using ValeurChamp = std::variant<std::string, bool, std::uint64_t>;

struct DescriptionChamp {
  std::string_view nom;
  std::vector<std::string_view> alias;  // other keys accepted when reading
  GenreChamp genre;
  bool obligatoire;
};
struct DescriptionEnregistrement {
  std::string_view nom;  // named in messages, e.g. "struct Config"
  std::vector<DescriptionChamp> champs;
  bool tableau_complet = false;
};
/// One entry per field, in declaration order; absent when not given.
using ChampsLus = std::vector<std::optional<ValeurChamp>>;

/// One record as the whole text.
Resultat<ChampsLus> lire_champs(std::string_view octets, const DescriptionEnregistrement& d);
/// A JSON array of records as the whole text; one bad element fails it all.
Resultat<std::vector<ChampsLus>> lire_liste_champs(std::string_view octets, const DescriptionEnregistrement& d);

/// A field of record `R`: a plain member is required, an optional one is not.
template <class R>
using MembreChamp = std::variant<std::string R::*, std::optional<std::string> R::*, bool R::*,
                                 std::optional<bool> R::*, std::uint64_t R::*,
                                 std::optional<std::uint64_t> R::*>;

template <class R>
struct Champ {
  std::string_view nom;
  MembreChamp<R> membre;
  std::vector<std::string_view> alias;  // other keys accepted when reading
};

template <class R>
struct Enregistrement {
  std::string_view nom;
  std::vector<Champ<R>> champs;
  bool tableau_complet = false;  // the array form holds exactly one value per field
};

namespace json_detail {

template <class T>
struct Genre;
template <>
struct Genre<std::string> {
  static constexpr GenreChamp valeur = GenreChamp::Texte;
};
template <>
struct Genre<bool> {
  static constexpr GenreChamp valeur = GenreChamp::Booleen;
};
template <>
struct Genre<std::uint64_t> {
  static constexpr GenreChamp valeur = GenreChamp::Entier;
};

template <class T>
struct Optionnel {
  using type = T;
  static constexpr bool oui = false;
};
template <class T>
struct Optionnel<std::optional<T>> {
  using type = T;
  static constexpr bool oui = true;
};

template <class R>
DescriptionEnregistrement description(const Enregistrement<R>& e) {
  DescriptionEnregistrement d{e.nom, {}, e.tableau_complet};
  for (const auto& c : e.champs) {
    std::visit(
        [&](auto membre) {
          using M = std::remove_reference_t<decltype(std::declval<R&>().*membre)>;
          using O = Optionnel<M>;
          d.champs.push_back({c.nom, c.alias, Genre<typename O::type>::valeur, !O::oui});
        },
        c.membre);
  }
  return d;
}

template <class R>
R construire(const Enregistrement<R>& e, ChampsLus champs) {
  R r{};
  for (std::size_t i = 0; i < e.champs.size(); ++i) {
    if (!champs[i]) continue;
    std::visit(
        [&](auto membre) {
          using M = std::remove_reference_t<decltype(r.*membre)>;
          r.*membre = std::get<typename Optionnel<M>::type>(std::move(*champs[i]));
        },
        e.champs[i].membre);
  }
  return r;
}

}  // namespace json_detail

template <class R>
Resultat<R> lire_enregistrement(std::string_view octets, const Enregistrement<R>& e) {
  auto champs = lire_champs(octets, json_detail::description(e));
  if (!champs) return std::move(champs).erreur();
  return json_detail::construire(e, std::move(*champs));
}

template <class R>
Resultat<std::vector<R>> lire_liste_enregistrements(std::string_view octets, const Enregistrement<R>& e) {
  auto liste = lire_liste_champs(octets, json_detail::description(e));
  if (!liste) return std::move(liste).erreur();
  std::vector<R> sortie;
  sortie.reserve(liste->size());
  for (auto& champs : *liste) sortie.push_back(json_detail::construire(e, std::move(champs)));
  return sortie;
}

/// A record from a value already parsed (an answer body, say). Positions in
/// messages then refer to the value's compact form.
template <class R>
Resultat<R> enregistrement_depuis_valeur(const nlohmann::json& valeur, const Enregistrement<R>& e) {
  return lire_enregistrement(json_compact(valeur), e);
}

/// The record's fields in declaration order, absent ones left out.
template <class R>
nlohmann::ordered_json enregistrement_vers_json(const R& r, const Enregistrement<R>& e) {
  auto objet = nlohmann::ordered_json::object();
  for (const auto& c : e.champs) {
    std::visit(
        [&](auto membre) {
          const auto& v = r.*membre;
          if constexpr (json_detail::Optionnel<std::remove_cvref_t<decltype(v)>>::oui) {
            if (v) objet[std::string(c.nom)] = *v;
          } else {
            objet[std::string(c.nom)] = v;
          }
        },
        c.membre);
  }
  return objet;
}

// ---- Plain runs of JSON strings ----

/// The bytes that end a plain run inside a JSON string: a quote, a
/// backslash, a control character.
inline constexpr auto kFinDeTexteJson = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = t['\\'] = true;
  return t;
}();

/// The first such byte of `t` from `i` on (or its size): eight bytes at a
/// time (the usual bit tricks for "has a byte equal to" and "has a byte
/// below": the lowest byte they flag is exact, as a borrow only runs
/// upwards), then a table lookup per byte for the last few. `hors_ascii`
/// collects the high bit of every byte passed. Shared by the quick reader
/// of the stream's events and the writer of JSON lines.
inline std::size_t fin_de_texte_json(std::string_view t, std::size_t i, unsigned char& hors_ascii) {
  constexpr std::uint64_t un = 0x0101010101010101ULL, haut = 0x8080808080808080ULL;
  std::uint64_t vus = 0;
  while (i + 8 <= t.size()) {
    std::uint64_t v;
    std::memcpy(&v, t.data() + i, 8);
    const std::uint64_t guillemet = v ^ (un * '"'), barre = v ^ (un * '\\');
    const std::uint64_t marques = (((guillemet - un) & ~guillemet) | ((barre - un) & ~barre) | ((v - un * 0x20) & ~v)) & haut;
    if (marques == 0) {
      vus |= v;
      i += 8;
      continue;
    }
    if constexpr (std::endian::native == std::endian::little) {
      // The first flagged byte is the lowest one: the bytes below it are passed.
      const int avant = std::countr_zero(marques) / 8;
      if (avant > 0) vus |= v & (~std::uint64_t{0} >> (64 - 8 * avant));
      hors_ascii |= (vus & haut) ? 0x80 : 0;
      return i + static_cast<std::size_t>(avant);
    }
    break;
  }
  unsigned char octets_vus = (vus & haut) ? 0x80 : 0;  // a local: the reference would be stored at every byte
  const char* p = t.data();
  const std::size_t n = t.size();
  while (i < n && !kFinDeTexteJson[static_cast<unsigned char>(p[i])]) octets_vus |= static_cast<unsigned char>(p[i++]);
  hors_ascii |= octets_vus;
  return i;
}
