/*
 * Feeds tables of inputs to the JSON readers and writers and checks both the values they give and
 * the full error texts, line and column included. In the reading tests, a row's text goes through
 * one reader, and `verifier` compares the result with the expected value or message. `kFiche` is
 * the shared record description: it drives reading from text, from a list and from a `json` value,
 * as well as writing. The writing test also reads its output back, and the last test checks a text
 * scan against a plain byte-by-byte loop.
 */
#include "base/jsonlocal.hpp"

#include "base/texte.hpp"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// A record with required and optional fields, like the remembered
// conversations and the credentials.
struct Fiche {
  std::string nom;
  std::uint64_t age = 0;
  // Optional so that a missing key or null stays distinct from false: `["a", 3, null]` leaves it
  // empty, `["a", 3, false]` holds false.
  std::optional<bool> actif;
  bool operator==(const Fiche&) const = default;
};

// The order of the fields matters twice: it gives each one its position in the array form and its
// place in the written object. `annees` is a second key accepted for `age` on reading; errors and
// output still say `age`. The title `struct Fiche` appears word for word in error messages, so
// renaming it changes the expected texts below.
const Enregistrement<Fiche> kFiche{"struct Fiche",
                                   {
                                       {"nom", &Fiche::nom},
                                       {"age", &Fiche::age, {"annees"}},
                                       {"actif", &Fiche::actif},
                                   }};

/// One case of a table: the value read when no message is expected, else
/// the error in full.
template <class T>
void verifier(const Resultat<T>& r, const T& attendu, const std::string& message, const std::string& entree) {
  if (message.empty()) {
    // A failed ASSERT returns from this helper alone, before `*r` is reached. The calling loop
    // then goes on to its next row, and `entree` in the output tells which row failed.
    ASSERT_TRUE(r.ok()) << entree << " : " << forme_complete(r.erreur());
    EXPECT_EQ(*r, attendu) << entree;
  } else {
    ASSERT_FALSE(r.ok()) << entree;
    EXPECT_EQ(forme_complete(r.erreur()), message) << entree;
  }
}

}  // namespace

TEST(JsonLocal, LectureStricte) {
  struct Cas {
    std::string entree;
    json attendu;         // when it reads
    std::string message;  // else the error
  };
  // Rows that expect an error leave `attendu` as `{}`, which is not compared. Columns count
  // characters, not bytes: in the control character row, `é` takes two bytes but one column, so
  // the bad byte is at column 3. An early end is reported just past the last character, and a
  // duplicate key at the start of its second occurrence. For nesting, the 130th open bracket is
  // the one refused.
  const Cas cas[] = {
      {"{}", json::object(), ""},
      {" [] \n", json::array(), ""},
      {"{\"b\": [1, -2, 1.5, true, null], \"a\": \"x\"}",
       json{{"a", "x"}, {"b", {1, -2, 1.5, true, nullptr}}}, ""},
      {"\"\\u00e9\\ud83d\\ude00\\n\\/\"", json("é😀\n/"), ""},
      {"18446744073709551615", json(18446744073709551615ULL), ""},
      {"-0", json(0), ""},
      {"", {}, "fin de texte inattendue à la ligne 1, colonne 1"},
      {"   \n ", {}, "fin de texte inattendue à la ligne 2, colonne 2"},
      {"\xEF\xBB\xBF{}", {}, "marque d'ordre des octets (BOM) non acceptée à la ligne 1, colonne 1"},
      {"{\"a\": 1, \"a\": 2}", {}, "clé `a` en double à la ligne 1, colonne 10"},
      {"{\"x\": {\"a\": 1,\n \"a\": 2}}", {}, "clé `a` en double à la ligne 2, colonne 2"},
      {"{} x", {}, "caractères en trop après la valeur à la ligne 1, colonne 4"},
      {"[1,]", {}, "caractère « ] » inattendu à la ligne 1, colonne 4"},
      {"{\n  \"a\": tru\n}", {}, "valeur attendue à la ligne 2, colonne 8"},
      {"\"é\x01\"", {}, "caractère de contrôle dans une chaîne à la ligne 1, colonne 3"},
      {"\"a\xFF\"", {}, "UTF-8 invalide à la ligne 1, colonne 3"},
      {"\"\\ud800x\"", {}, "substitut UTF-16 isolé à la ligne 1, colonne 2"},
      {"\"\\q\"", {}, "échappement invalide à la ligne 1, colonne 2"},
      {"01", {}, "nombre invalide à la ligne 1, colonne 1"},
      {"1e999", {}, "nombre hors limites à la ligne 1, colonne 1"},
      {"[\"a\"", {}, "fin de texte inattendue à la ligne 1, colonne 5"},
      {std::string(200, '['), {}, "imbrication trop profonde à la ligne 1, colonne 130"},
  };
  for (const auto& c : cas) {
    auto r = lire_json(c.entree);
    verifier(r, c.attendu, c.message, c.entree);
  }
}

TEST(JsonLocal, LectureDEnregistrement) {
  struct Cas {
    std::string entree;
    Fiche attendu;
    std::string message;
  };
  // The error position depends on the fault. A missing field is reported at the closing brace or
  // bracket (column 12 for `{"nom": "a"}`), a wrong type at the value, a duplicate at the second
  // key, even when it is spelled `annees`. With too many elements, the column is that of the first
  // extra one. Null is a type error for the required `nom` but simply leaves `actif` empty.
  const Cas cas[] = {
      {"{\"age\": 3, \"nom\": \"a\"}", {"a", 3, {}}, ""},
      {"{\"nom\": \"a\", \"annees\": 3, \"actif\": true, \"autre\": {\"x\": [1]}}", {"a", 3, true}, ""},
      {"{\"nom\": \"a\", \"age\": 3, \"actif\": null}", {"a", 3, {}}, ""},
      {"[\"a\", 3]", {"a", 3, {}}, ""},
      {"[\"a\", 3, false]", {"a", 3, false}, ""},
      {"[\"a\", 3, null]", {"a", 3, {}}, ""},
      {"{\"nom\": \"a\"}", {}, "missing field `age` à la ligne 1, colonne 12"},
      {"[\"a\"]", {}, "missing field `age` à la ligne 1, colonne 5"},
      {"{\"nom\": null, \"age\": 1}", {}, "type invalide : null, chaîne attendue à la ligne 1, colonne 9"},
      {"[\"a\", 3, true, 4]", {}, "invalid length 4, expected struct Fiche with at most 3 elements à la ligne 1, colonne 16"},
      {"{\"nom\": \"a\", \"age\": 1, \"annees\": 2}", {}, "duplicate field `age` à la ligne 1, colonne 24"},
      // Unknown keys are skipped whatever their value: repeated, or holding
      // repeats of their own.
      {"{\"nom\": \"a\", \"age\": 1, \"z\": 0, \"z\": [true]}", {"a", 1, {}}, ""},
      {"{\"z\": {\"k\": 1, \"k\": 2}, \"nom\": \"a\", \"age\": 1}", {"a", 1, {}}, ""},
      {"{\"nom\": \"a\", \"age\": 1, \"nom\": \"b\"}", {}, "duplicate field `nom` à la ligne 1, colonne 24"},
      {"{\"nom\": \"a\", \"age\": 1.5}", {}, "type invalide : nombre à virgule, entier non signé attendu à la ligne 1, colonne 21"},
      {"{\"nom\": \"a\", \"age\": -4}", {}, "type invalide : entier `-4`, entier non signé attendu à la ligne 1, colonne 21"},
      {"{\"nom\": \"a\", \"age\": 1, \"actif\": 1}", {}, "type invalide : entier `1`, booléen attendu à la ligne 1, colonne 33"},
      {"{\"nom\": 7, \"age\": 1}", {}, "type invalide : entier `7`, chaîne attendue à la ligne 1, colonne 9"},
      {"\"a\"", {}, "type invalide : chaîne, struct Fiche attendu à la ligne 1, colonne 1"},
      {"true", {}, "type invalide : booléen `true`, struct Fiche attendu à la ligne 1, colonne 1"},
  };
  for (const auto& c : cas) {
    auto r = lire_enregistrement(c.entree, kFiche);
    verifier(r, c.attendu, c.message, c.entree);
  }
}

TEST(JsonLocal, TableauCompletExigeChaqueValeur) {
  struct Paire {
    std::string cle;
    std::optional<std::uint64_t> valeur;
    bool operator==(const Paire&) const = default;
  };
  // The final `true` makes the array form supply each value, optional ones included: `["a"]` fails
  // here, while `["a", 3]` is enough for `kFiche`. The object form is not affected and may still
  // omit `valeur`.
  const Enregistrement<Paire> kPaire{"struct Paire", {{"cle", &Paire::cle}, {"valeur", &Paire::valeur}}, true};
  struct Cas {
    std::string entree;
    Paire attendu;
    std::string message;
  };
  // The length in the message counts the whole array, though the column is that of the first
  // surplus element: `["a", 1, [2], 3]` gives length 4 and column 10, where `[2]` starts.
  const Cas cas[] = {
      {"[\"a\", 2]", {"a", 2}, ""},
      {"[\"a\", null]", {"a", {}}, ""},
      {"{\"cle\": \"a\"}", {"a", {}}, ""},
      {"[\"a\"]", {}, "invalid length 1, expected struct Paire with 2 elements à la ligne 1, colonne 5"},
      {"[]", {}, "invalid length 0, expected struct Paire with 2 elements à la ligne 1, colonne 2"},
      {"[\"a\", 1, [2], 3]", {}, "invalid length 4, expected struct Paire with 2 elements à la ligne 1, colonne 10"},
  };
  for (const auto& c : cas) {
    auto r = lire_enregistrement(c.entree, kPaire);
    verifier(r, c.attendu, c.message, c.entree);
  }
}

// A host answer whose reader knows a few keys: a repeat of one of them is
// refused (which value would count?), any other repeat is skipped.
TEST(JsonLocal, RepetitionsDesSeulesClesConnuesRefusees) {
  const std::vector<std::string_view> connues = {"access_token", "error"};
  struct Cas {
    std::string entree;
    json attendu;
    std::string message;
  };
  // When a repeat is skipped, the first value stays: `x` remains 1. The known names count at the
  // top level only, so `error` repeated inside `o` is accepted. A skipped value must still be
  // valid JSON, as the last row shows.
  const Cas cas[] = {
      {R"({"access_token": "a", "x": 1, "x": {"y": 2}})", json{{"access_token", "a"}, {"x", 1}}, ""},
      {R"({"access_token": "a", "o": {"k": 1, "k": 2}})", json{{"access_token", "a"}, {"o", {{"k", 1}}}}, ""},
      {R"({"o": {"error": 1, "error": 2}})", json{{"o", {{"error", 1}}}}, ""},
      {R"({"access_token": "a", "access_token": "b"})", {}, "clé `access_token` en double à la ligne 1, colonne 23"},
      {R"({"error": "x", "x": 0, "error": "y"})", {}, "clé `error` en double à la ligne 1, colonne 24"},
      {R"({"x": 1, "x": })", {}, "caractère « } » inattendu à la ligne 1, colonne 15"},
  };
  for (const auto& c : cas) {
    auto r = lire_json_cles_connues(c.entree, connues);
    verifier(r, c.attendu, c.message, c.entree);
  }
}

TEST(JsonLocal, MembreTexte) {
  const json objet = {{"t", "x"}, {"vide", ""}, {"n", 1}, {"nul", nullptr}, {"o", {{"t", "y"}}}};
  struct Cas {
    json valeur;
    std::string cle;
    std::optional<std::string> attendu;
  };
  // An empty string is a found text, unlike an absent key, a null or a number. A value that is not
  // an object gives nothing, even an array or a string containing the key's name.
  const Cas cas[] = {
      {objet, "t", "x"},     {objet, "vide", ""},         {objet, "n", std::nullopt},
      {objet, "nul", std::nullopt}, {objet, "absent", std::nullopt}, {objet, "o", std::nullopt},
      {json::array({"t"}), "t", std::nullopt}, {json("t"), "t", std::nullopt}, {json(), "t", std::nullopt},
  };
  for (const auto& c : cas) {
    auto r = membre_texte(c.valeur, c.cle);
    // The found text is copied into a `std::string` so that both sides compare as the same
    // optional type.
    EXPECT_EQ(r ? std::optional<std::string>(std::string(*r)) : std::nullopt, c.attendu) << c.valeur.dump() << " " << c.cle;
  }
}

TEST(JsonLocal, ListeDEnregistrementsToutOuRien) {
  // One list may mix the object and array forms.
  auto r = lire_liste_enregistrements("[{\"nom\":\"a\",\"age\":1}, [\"b\", 2, true]]", kFiche);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (std::vector<Fiche>{{"a", 1, {}}, {"b", 2, true}}));

  // The first record is good, yet the whole call fails. The column counts from the start of the
  // full text: 33 is the closing brace of the second record.
  auto mauvais = lire_liste_enregistrements("[{\"nom\":\"a\",\"age\":1}, {\"nom\":\"b\"}]", kFiche);
  ASSERT_FALSE(mauvais.ok());
  EXPECT_EQ(forme_complete(mauvais.erreur()), "missing field `age` à la ligne 1, colonne 33");

  auto objet = lire_liste_enregistrements("{}", kFiche);
  ASSERT_FALSE(objet.ok());
  EXPECT_EQ(forme_complete(objet.erreur()), "type invalide : objet, tableau attendu à la ligne 1, colonne 1");
}

TEST(JsonLocal, EnregistrementDepuisUneValeur) {
  auto r = enregistrement_depuis_valeur(json{{"nom", "n"}, {"age", 9}}, kFiche);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (Fiche{"n", 9, {}}));
  EXPECT_FALSE(enregistrement_depuis_valeur(json(nullptr), kFiche).ok());
}

TEST(JsonLocal, EcritureDansLOrdreDesChamps) {
  struct Cas {
    Fiche entree;
    std::string compact;
    std::string indente;
  };
  // An empty `actif` leaves its key out, while false is written. `nom` must come before `age`, an
  // order that plain `json` would lose because it sorts its keys. The literals are split after
  // `\xFF` because `b` is a hex digit and would be taken into the escape.
  const Cas cas[] = {
      {{"b", 2, {}}, R"({"nom":"b","age":2})", "{\n  \"nom\": \"b\",\n  \"age\": 2\n}"},
      {{"é\"\\\n\x01", 0, false}, R"({"nom":"é\"\\\n\u0001","age":0,"actif":false})",
       "{\n  \"nom\": \"é\\\"\\\\\\n\\u0001\",\n  \"age\": 0,\n  \"actif\": false\n}"},
      // invalid UTF-8 is replaced, never thrown
      {{"a\xFF" "b", 1, {}}, "{\"nom\":\"a\xEF\xBF\xBD" "b\",\"age\":1}",
       "{\n  \"nom\": \"a\xEF\xBF\xBD" "b\",\n  \"age\": 1\n}"},
  };
  for (const auto& c : cas) {
    auto v = enregistrement_vers_json(c.entree, kFiche);
    EXPECT_EQ(json_compact(v), c.compact) << c.compact;
    EXPECT_EQ(json_indente(v), c.indente) << c.compact;
    // Reading back can match only when `nom` was valid UTF-8; otherwise the written text holds the
    // replacement character in place of the original byte.
    if (est_utf8_valide(c.entree.nom)) {
      auto relu = lire_enregistrement(json_indente(v), kFiche);
      ASSERT_TRUE(relu.ok()) << c.compact;
      EXPECT_EQ(*relu, c.entree);
    }
  }
  EXPECT_EQ(json_indente(nlohmann::ordered_json::object()), "{}");
  // The text ends in the middle of a two-byte sequence, and the lone lead byte becomes one
  // replacement character.
  EXPECT_EQ(json_compact(json::array({"x\xC3"})), "[\"x\xEF\xBF\xBD\"]");
}

// The scan of a JSON string's plain run stops at the first quote,
// backslash or control byte, whatever its place in a block of eight, and
// reports a byte with its high bit only when one was passed.
TEST(JsonLocal, FinDeTexteOctetParOctet) {
  auto reference = [](std::string_view t, std::size_t i, bool& haut) {
    haut = false;
    for (; i < t.size(); ++i) {
      // Without the cast, where `char` is signed, bytes from 0x80 up would be negative and pass
      // for control bytes.
      const auto c = static_cast<unsigned char>(t[i]);
      if (c < 0x20 || c == '"' || c == '\\') break;
      haut = haut || c >= 0x80;
    }
    return i;
  };
  for (int octet = 0; octet < 256; ++octet) {
    for (std::size_t place = 0; place < 20; ++place) {
      // A background of `\xC3` sets the high bit everywhere, so bytes after the stop must not leak
      // into the flag: with a quote at place 0 and a start at 0, the scan returns 0 and the flag
      // stays clear. With `x`, only the tested byte can set it.
      for (const char fond : {'x', '\xC3'}) {
        std::string t(20, fond);
        t[place] = static_cast<char>(octet);
        // Starting at 3 shifts the blocks and leaves some tested bytes behind the start, where
        // they must not count: a quote at place 1 still gives 20, the end of the text. The 20
        // bytes make two blocks of eight plus four left over, or one left over from 3.
        for (std::size_t debut : {std::size_t{0}, std::size_t{3}}) {
          bool haut_attendu = false;
          const std::size_t attendu = reference(t, debut, haut_attendu);
          unsigned char hors_ascii = 0;
          ASSERT_EQ(fin_de_texte_json(t, debut, hors_ascii), attendu) << octet << " en " << place;
          // Only the top bit of `hors_ascii` is compared; its other bits are free to hold
          // anything.
          ASSERT_EQ((hors_ascii & 0x80) != 0, haut_attendu) << octet << " en " << place << " depuis " << debut;
        }
      }
    }
  }
}
