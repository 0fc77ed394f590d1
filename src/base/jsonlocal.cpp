/*
 * Reads JSON text into nlohmann values, or into lists of fields matched against a record
 * description, and stops at the first fault with a message giving its line and column. The public
 * readers pass a small function to `lire_texte_entier`, which creates one `Lecteur`, refuses a
 * byte-order mark, runs the function and then requires the end of the text. The functions below it
 * share that `Lecteur` and move its position past whatever they accept. A fault at any depth
 * throws `ErreurLecture`, which `lire_texte_entier` turns into a failed `Resultat`. Record readers
 * work straight from the text and go through `lire_valeur` for the values. `membre_texte` stands
 * apart: it looks into a value already built.
 */
#include "base/jsonlocal.hpp"

#include <charconv>
#include <limits>
#include <algorithm>

#include "base/texte.hpp"

// nlohmann's parser skips a byte-order mark, keeps the last of two equal
// keys and gives no position for a value, so the local files get a small
// recursive-descent reader of their own. It builds nlohmann values so the
// rest of the program keeps one JSON type.

namespace {

using nlohmann::json;

// Local files nest two levels deep; the bound only keeps a crafted file
// from exhausting the stack.
constexpr int kProfondeurMax = 128;

// Internal to the reader: it unwinds the recursion from any depth and is caught in
// `lire_texte_entier`, so callers see a `Resultat` instead.
struct ErreurLecture {
  std::string message;
};

// The cursor shared by the reading functions. `pos` is the byte offset of the next unread
// character, and going back is never needed: one character of lookahead picks the branch.
struct Lecteur {
  // A view, not a copy: the caller's bytes must stay alive for the whole read.
  std::string_view texte;
  std::size_t pos = 0;
  /// Set: only these keys of the top-level object may not be repeated;
  /// other repeats are skipped. Unset: every repeat is an error.
  const std::vector<std::string_view>* cles_connues = nullptr;
  /// Inside a value read only to be skipped: nothing in it is looked at,
  /// so no repeat in it is an error.
  bool valeur_ignoree = false;
};

// `profondeur` is the depth of the object holding the key, 0 for the top-level one. The
// skipped-value test comes first because it overrides both modes.
bool repetition_refusee(const Lecteur& l, std::string_view cle, int profondeur) {
  if (l.valeur_ignoree) return false;
  if (l.cles_connues == nullptr) return true;
  return profondeur == 0 && std::find(l.cles_connues->begin(), l.cles_connues->end(), cle) != l.cles_connues->end();
}

std::string position(std::string_view texte, std::size_t pos) {
  std::size_t ligne = 1;
  std::size_t colonne = 1;
  for (std::size_t i = 0; i < pos && i < texte.size(); ++i) {
    unsigned char o = static_cast<unsigned char>(texte[i]);
    if (o == '\n') {
      ++ligne;
      colonne = 1;
    } else if ((o & 0xC0) != 0x80) {  // columns count characters, not bytes
      ++colonne;
    }
  }
  return " à la ligne " + std::to_string(ligne) + ", colonne " + std::to_string(colonne);
}

// Being `[[noreturn]]`, it lets callers end a branch with it and leave no value to return or
// variable to set.
[[noreturn]] void erreur(const Lecteur& l, std::size_t pos, const std::string& message) {
  throw ErreurLecture{message + position(l.texte, pos)};
}

bool fini(const Lecteur& l) { return l.pos >= l.texte.size(); }

// Skips just the four characters JSON allows as whitespace; a form feed or a non-breaking space
// stays in place and is refused by the next read.
void sauter_espaces(Lecteur& l) {
  while (!fini(l)) {
    char c = l.texte[l.pos];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++l.pos;
  }
}

std::string nom_visible(std::string_view nom) { return controles_visibles(nom, false); }

// The character is quoted only when it is printable ASCII. A byte from 0x80 up may be one part of
// a longer sequence, and copying it alone would put invalid UTF-8 in the message.
[[noreturn]] void caractere_inattendu(const Lecteur& l) {
  if (fini(l)) erreur(l, l.pos, "fin de texte inattendue");
  unsigned char c = static_cast<unsigned char>(l.texte[l.pos]);
  if (c > 0x20 && c < 0x7F) erreur(l, l.pos, std::string("caractère « ") + static_cast<char>(c) + " » inattendu");
  erreur(l, l.pos, "caractère inattendu");
}

// Skips whitespace first, so callers need not do so before a punctuation mark.
void attendre(Lecteur& l, char c) {
  sauter_espaces(l);
  if (fini(l) || l.texte[l.pos] != c) caractere_inattendu(l);
  ++l.pos;
}

// A wrong letter is reported at the start of the word, a cut text at its end. What follows the
// word is not checked here: in "truex" the word passes and the "x" is refused by the next read.
void litteral(Lecteur& l, std::string_view mot) {
  std::size_t debut = l.pos;
  for (char c : mot) {
    if (fini(l) || l.texte[l.pos] != c) {
      if (fini(l)) erreur(l, l.pos, "fin de texte inattendue");
      erreur(l, debut, "valeur attendue");
    }
    ++l.pos;
  }
}

// Needs exactly four digits, in either letter case, and leaves the position after them: "00e9"
// gives 0xE9.
unsigned hex4(Lecteur& l) {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) {
    if (fini(l)) erreur(l, l.pos, "fin de texte inattendue");
    char c = l.texte[l.pos];
    unsigned chiffre;
    if (c >= '0' && c <= '9')
      chiffre = c - '0';
    else if (c >= 'a' && c <= 'f')
      chiffre = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      chiffre = c - 'A' + 10;
    else
      erreur(l, l.pos, "séquence \\u invalide");
    v = v * 16 + chiffre;
    ++l.pos;
  }
  return v;
}

// Returns the decoded content and leaves the position after the closing quote. Runs of text are
// copied as they are; only escapes are translated.
std::string lire_chaine(Lecteur& l) {
  attendre(l, '"');
  std::string sortie;
  for (;;) {
    if (fini(l)) erreur(l, l.pos, "fin de texte inattendue dans une chaîne");
    unsigned char c = static_cast<unsigned char>(l.texte[l.pos]);
    if (c == '"') {
      ++l.pos;
      return sortie;
    }
    if (c < 0x20) erreur(l, l.pos, "caractère de contrôle dans une chaîne");
    if (c >= 0x80) {
      auto lu = lire_caractere(l.texte, l.pos);
      // U+FFFD is how a bad sequence shows up here, but the text may also contain that character
      // legitimately. Comparing with its own three bytes tells the two apart.
      if (lu.c == 0xFFFD && l.texte.substr(l.pos, 3) != "\xEF\xBF\xBD") erreur(l, l.pos, "UTF-8 invalide");
      sortie.append(l.texte.substr(l.pos, lu.longueur));
      l.pos += lu.longueur;
      continue;
    }
    ++l.pos;
    if (c != '\\') {
      sortie += static_cast<char>(c);
      continue;
    }
    if (fini(l)) erreur(l, l.pos, "fin de texte inattendue dans une chaîne");
    // Escape errors point at the backslash, even when the fault is found in the second half of a
    // surrogate pair.
    std::size_t debut_echappement = l.pos - 1;
    char e = l.texte[l.pos++];
    switch (e) {
      case '"': sortie += '"'; break;
      case '\\': sortie += '\\'; break;
      case '/': sortie += '/'; break;
      case 'b': sortie += '\b'; break;
      case 'f': sortie += '\f'; break;
      case 'n': sortie += '\n'; break;
      case 'r': sortie += '\r'; break;
      case 't': sortie += '\t'; break;
      case 'u': {
        char32_t u = hex4(l);
        // A low half may only come second, after a high half that has consumed it below.
        if (u >= 0xDC00 && u <= 0xDFFF) erreur(l, debut_echappement, "substitut UTF-16 isolé");
        if (u >= 0xD800 && u <= 0xDBFF) {
          // `substr` accepts a position equal to the size and gives a shorter view, so a text
          // ending here fails the comparison instead of throwing.
          if (l.texte.substr(l.pos, 2) != "\\u") erreur(l, debut_echappement, "substitut UTF-16 isolé");
          l.pos += 2;
          char32_t bas = hex4(l);
          if (bas < 0xDC00 || bas > 0xDFFF) erreur(l, debut_echappement, "substitut UTF-16 isolé");
          u = 0x10000 + ((u - 0xD800) << 10) + (bas - 0xDC00);
        }
        ajouter_utf8(sortie, u);
        break;
      }
      default:
        erreur(l, debut_echappement, "échappement invalide");
    }
  }
}

// Checks the JSON grammar by hand before converting, since `from_chars` alone would accept forms
// JSON forbids, such as "01". The result is unsigned, signed or floating according to how the
// number is written, and `lire_valeur_champ` relies on that distinction.
json lire_nombre(Lecteur& l) {
  std::size_t debut = l.pos;
  auto chiffres = [&] {
    std::size_t d = l.pos;
    while (!fini(l) && l.texte[l.pos] >= '0' && l.texte[l.pos] <= '9') ++l.pos;
    // At least one digit is required, which refuses "-", "1." and "1e".
    if (l.pos == d) caractere_inattendu(l);
  };
  bool negatif = !fini(l) && l.texte[l.pos] == '-';
  if (negatif) ++l.pos;
  if (!fini(l) && l.texte[l.pos] == '0') {
    ++l.pos;
    if (!fini(l) && l.texte[l.pos] >= '0' && l.texte[l.pos] <= '9') erreur(l, debut, "nombre invalide");
  } else {
    chiffres();
  }
  // A fraction or an exponent makes the number floating even when its value is whole: 1.0 and 1e2
  // are not integers for a record field.
  bool entier = true;
  if (!fini(l) && l.texte[l.pos] == '.') {
    ++l.pos;
    chiffres();
    entier = false;
  }
  if (!fini(l) && (l.texte[l.pos] == 'e' || l.texte[l.pos] == 'E')) {
    ++l.pos;
    if (!fini(l) && (l.texte[l.pos] == '+' || l.texte[l.pos] == '-')) ++l.pos;
    chiffres();
    entier = false;
  }
  std::string_view jeton = l.texte.substr(debut, l.pos - debut);
  const char* d = jeton.data();
  const char* f = d + jeton.size();
  // An integer too large for 64 bits fails here and falls through to the floating conversion:
  // 18446744073709551616 becomes a double, with the loss of precision that implies.
  if (entier) {
    if (negatif) {
      std::int64_t v;
      if (std::from_chars(d, f, v).ec == std::errc()) return json(v);
    } else {
      std::uint64_t v;
      if (std::from_chars(d, f, v).ec == std::errc()) return json(v);
    }
  }
  double v = 0;
  auto r = std::from_chars(d, f, v);
  // A number such as 1e400 is an error rather than an infinity.
  if (r.ec == std::errc::result_out_of_range) erreur(l, debut, "nombre hors limites");
  return json(v);
}

// Declared ahead because objects and arrays call it for their members while it calls them.
json lire_valeur(Lecteur& l, int profondeur);

// `profondeur` is the object's own depth; its members are read one level deeper. After a comma the
// loop insists on another key, so a trailing comma is refused.
json lire_objet(Lecteur& l, int profondeur) {
  attendre(l, '{');
  json objet = json::object();
  sauter_espaces(l);
  if (!fini(l) && l.texte[l.pos] == '}') {
    ++l.pos;
    return objet;
  }
  for (;;) {
    sauter_espaces(l);
    std::size_t debut_cle = l.pos;
    if (fini(l) || l.texte[l.pos] != '"') caractere_inattendu(l);
    std::string cle = lire_chaine(l);
    // Tested before the value is read, so a refused repeat is reported at its key and its value is
    // never parsed.
    const bool repetee = objet.contains(cle);
    if (repetee && repetition_refusee(l, cle, profondeur))
      erreur(l, debut_cle, "clé `" + nom_visible(cle) + "` en double");
    attendre(l, ':');
    json valeur = lire_valeur(l, profondeur + 1);
    // When a repeat is tolerated the first value wins: {"a":1,"a":2} keeps 1. The later value has
    // still been parsed, so it must be well formed.
    if (!repetee) objet[cle] = std::move(valeur);
    sauter_espaces(l);
    if (!fini(l) && l.texte[l.pos] == ',') {
      ++l.pos;
      continue;
    }
    attendre(l, '}');
    return objet;
  }
}

// A trailing comma is refused here too: `lire_valeur` then meets the "]" where a value must begin.
json lire_tableau(Lecteur& l, int profondeur) {
  attendre(l, '[');
  json tableau = json::array();
  sauter_espaces(l);
  if (!fini(l) && l.texte[l.pos] == ']') {
    ++l.pos;
    return tableau;
  }
  for (;;) {
    tableau.push_back(lire_valeur(l, profondeur + 1));
    sauter_espaces(l);
    if (!fini(l) && l.texte[l.pos] == ',') {
      ++l.pos;
      continue;
    }
    attendre(l, ']');
    return tableau;
  }
}

json lire_valeur(Lecteur& l, int profondeur) {
  sauter_espaces(l);
  // Checked before descending. The top-level value has depth 0, so 129 nested brackets pass when
  // the innermost is empty, and a value inside that one is refused.
  if (profondeur > kProfondeurMax) erreur(l, l.pos, "imbrication trop profonde");
  if (fini(l)) erreur(l, l.pos, "fin de texte inattendue");
  char c = l.texte[l.pos];
  switch (c) {
    case '{': return lire_objet(l, profondeur);
    case '[': return lire_tableau(l, profondeur);
    case '"': return lire_chaine(l);
    case 't': litteral(l, "true"); return true;
    case 'f': litteral(l, "false"); return false;
    case 'n': litteral(l, "null"); return nullptr;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return lire_nombre(l);
      caractere_inattendu(l);
  }
}

void debut_de_texte(Lecteur& l) {
  // Whitespace skipping would not pass over these bytes; the test gives them a message of their
  // own instead of a plain unexpected character.
  if (l.texte.substr(0, 3) == "\xEF\xBB\xBF") erreur(l, 0, "marque d'ordre des octets (BOM) non acceptée");
}

void fin_de_texte(Lecteur& l) {
  sauter_espaces(l);
  if (!fini(l)) erreur(l, l.pos, "caractères en trop après la valeur");
}

/// What a value is, for "type invalide : X, Y attendu".
std::string nature(const json& v) {
  // Booleans and integers are shown with their value, other kinds by name alone, so a string's
  // content does not enter the message.
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return v.get<bool>() ? "booléen `true`" : "booléen `false`";
    case json::value_t::string: return "chaîne";
    case json::value_t::number_integer: return "entier `" + v.dump() + "`";
    case json::value_t::number_unsigned: return "entier `" + v.dump() + "`";
    case json::value_t::number_float: return "nombre à virgule";
    case json::value_t::object: return "objet";
    case json::value_t::array: return "tableau";
    default: return "valeur";
  }
}

/// What was expected, participle agreed.
std::string attente(GenreChamp g) {
  switch (g) {
    case GenreChamp::Texte: return "chaîne attendue";
    case GenreChamp::Booleen: return "booléen attendu";
    case GenreChamp::Entier: return "entier non signé attendu";
  }
  return "valeur attendue";
}

// For a text field in {"nom": 3} the message reads "type invalide : entier `3`, chaîne attendue à
// la ligne 1, colonne 9".
[[noreturn]] void type_invalide(const Lecteur& l, std::size_t pos, const json& v, const std::string& attente) {
  erreur(l, pos, "type invalide : " + nature(v) + ", " + attente);
}

/// One field value; absent for null on an optional field.
std::optional<ValeurChamp> lire_valeur_champ(Lecteur& l, const DescriptionChamp& champ, int profondeur) {
  sauter_espaces(l);
  // Taken after the whitespace, so a type error points at the value itself.
  std::size_t debut = l.pos;
  json v = lire_valeur(l, profondeur);
  // A null on a required field goes on to the switch, matches no kind and ends as a type error,
  // not as a missing field.
  if (v.is_null() && !champ.obligatoire) return std::nullopt;
  switch (champ.genre) {
    case GenreChamp::Texte:
      if (v.is_string()) return ValeurChamp(v.get<std::string>());
      break;
    case GenreChamp::Booleen:
      if (v.is_boolean()) return ValeurChamp(v.get<bool>());
      break;
    case GenreChamp::Entier:
      // Non-negative integers arrive as unsigned from `lire_nombre`. So -5, 5.0 and integers
      // beyond 64 bits are all type errors.
      if (v.is_number_unsigned()) return ValeurChamp(v.get<std::uint64_t>());
      if (v.is_number_integer() && v.get<std::int64_t>() == 0) return ValeurChamp(std::uint64_t{0});  // "-0"
      break;
  }
  type_invalide(l, debut, v, attente(champ.genre));
}

// Record messages keep one fixed English wording: the errors of the host's
// answers (discovery, device authorization, tokens) are documented with it.
std::string champ_manquant(const DescriptionChamp& champ) { return "missing field `" + std::string(champ.nom) + "`"; }

// With three fields and two elements: "invalid length 2, expected ... with 3 elements", or "with
// at most 3 elements" when a shorter array is allowed.
std::string longueur_invalide(const DescriptionEnregistrement& d, std::size_t n) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(d.nom) + " with " +
         (d.tableau_complet ? "" : "at most ") + std::to_string(d.champs.size()) + " elements";
}

// Returns the index in `d.champs`, which is also the slot in `ChampsLus`. The first field whose
// name or alias matches wins.
std::optional<std::size_t> champ_de_cle(const DescriptionEnregistrement& d, std::string_view cle) {
  for (std::size_t i = 0; i < d.champs.size(); ++i) {
    if (d.champs[i].nom == cle) return i;
    for (auto alias : d.champs[i].alias)
      if (alias == cle) return i;
  }
  return std::nullopt;
}

// Fields may come in any order; each value lands in the slot of its description.
ChampsLus lire_enregistrement_objet(Lecteur& l, const DescriptionEnregistrement& d, int profondeur) {
  ChampsLus champs(d.champs.size());
  // Kept apart from `champs` because an optional field given as null leaves its slot empty yet
  // counts as seen, so a second occurrence is still a duplicate.
  std::vector<bool> vus(d.champs.size(), false);
  attendre(l, '{');
  sauter_espaces(l);
  bool vide = !fini(l) && l.texte[l.pos] == '}';
  if (vide) ++l.pos;
  while (!vide) {
    sauter_espaces(l);
    std::size_t debut_cle = l.pos;
    if (fini(l) || l.texte[l.pos] != '"') caractere_inattendu(l);
    std::string cle = lire_chaine(l);
    attendre(l, ':');
    if (auto i = champ_de_cle(d, cle)) {
      // An alias and its field count as one key.
      if (vus[*i]) erreur(l, debut_cle, "duplicate field `" + std::string(d.champs[*i].nom) + "`");
      vus[*i] = true;
      champs[*i] = lire_valeur_champ(l, d.champs[*i], profondeur + 1);
    } else {
      // Unknown keys are skipped whatever their value, repeated ones too.
      const bool avant = l.valeur_ignoree;
      // The previous state is restored after the value, so the keys that follow are checked as
      // before. An exception skips the restoring, but it also ends the whole read.
      l.valeur_ignoree = true;
      lire_valeur(l, profondeur + 1);
      l.valeur_ignoree = avant;
    }
    sauter_espaces(l);
    if (!fini(l) && l.texte[l.pos] == ',') {
      ++l.pos;
      continue;
    }
    attendre(l, '}');
    break;
  }
  // Runs for an empty object too. A required slot is empty here only when its key was absent,
  // since null was refused earlier. The position is the closing brace, and the first missing field
  // in description order is named.
  for (std::size_t i = 0; i < d.champs.size(); ++i)
    if (d.champs[i].obligatoire && !champs[i]) erreur(l, l.pos - 1, champ_manquant(d.champs[i]));
  return champs;
}

// Reads the fields by position: element n fills field n of the description.
ChampsLus lire_enregistrement_tableau(Lecteur& l, const DescriptionEnregistrement& d, int profondeur) {
  ChampsLus champs(d.champs.size());
  const std::size_t attendu = d.champs.size();
  attendre(l, '[');
  sauter_espaces(l);
  std::size_t n = 0;
  // Where the first value too many begins, so that the length error can point at it once the whole
  // array has been counted.
  std::size_t debut_surplus = 0;
  if (!fini(l) && l.texte[l.pos] == ']') {
    ++l.pos;
  } else {
    for (;;) {
      sauter_espaces(l);
      // Values past the last field are read only to be counted.
      if (n == attendu) debut_surplus = l.pos;
      if (n < attendu)
        champs[n] = lire_valeur_champ(l, d.champs[n], profondeur + 1);
      else
        lire_valeur(l, profondeur + 1);
      ++n;
      sauter_espaces(l);
      if (!fini(l) && l.texte[l.pos] == ',') {
        ++l.pos;
        continue;
      }
      attendre(l, ']');
      break;
    }
  }
  // With two fields and [1,2,3,4], the message gives length 4 and the position of the 3.
  if (n > attendu) erreur(l, debut_surplus, longueur_invalide(d, n));
  // The array ended early. A description with `tableau_complet` refuses any shortfall, even of
  // optional fields; otherwise only a required field is an error and optional ones stay empty.
  for (std::size_t i = n; i < attendu; ++i) {
    if (d.tableau_complet) erreur(l, l.pos - 1, longueur_invalide(d, n));
    if (d.champs[i].obligatoire) erreur(l, l.pos - 1, champ_manquant(d.champs[i]));
  }
  return champs;
}

ChampsLus lire_un_enregistrement(Lecteur& l, const DescriptionEnregistrement& d, int profondeur) {
  sauter_espaces(l);
  if (!fini(l) && l.texte[l.pos] == '{') return lire_enregistrement_objet(l, d, profondeur);
  if (!fini(l) && l.texte[l.pos] == '[') return lire_enregistrement_tableau(l, d, profondeur);
  // Neither form of record: the value is read in full so the message can say what it is. If it is
  // itself malformed, that error comes first.
  std::size_t debut = l.pos;
  json v = lire_valeur(l, profondeur);
  type_invalide(l, debut, v, std::string(d.nom) + " attendu");
}

// `lire` receives the reader at the first byte and must consume one whole value. The return type
// follows from what it returns. Only `ErreurLecture` is converted; other exceptions, such as a
// failed allocation, pass through.
template <class F>
auto lire_texte_entier(std::string_view octets, F lire) -> Resultat<decltype(lire(std::declval<Lecteur&>()))> {
  Lecteur l{octets};
  try {
    debut_de_texte(l);
    auto valeur = lire(l);
    fin_de_texte(l);
    return valeur;
  } catch (const ErreurLecture& e) {
    return echec(e.message);
  }
}

}  // namespace

// With no list of known keys set, a repeated key is refused at every depth.
Resultat<nlohmann::json> lire_json(std::string_view octets) {
  return lire_texte_entier(octets, [](Lecteur& l) { return lire_valeur(l, 0); });
}

// Only a pointer to the list is kept, for the length of this call. A repeat of another key, or of
// any key in a nested object, is tolerated and its first value kept.
Resultat<nlohmann::json> lire_json_cles_connues(std::string_view octets,
                                                const std::vector<std::string_view>& cles_connues) {
  return lire_texte_entier(octets, [&](Lecteur& l) {
    l.cles_connues = &cles_connues;
    return lire_valeur(l, 0);
  });
}

// The view points into `valeur` and holds only while that string is neither changed nor destroyed.
// A missing key, a value of another kind and a non-object all give nothing.
std::optional<std::string_view> membre_texte(const nlohmann::json& valeur, std::string_view cle) {
  if (!valeur.is_object()) return std::nullopt;
  auto it = valeur.find(cle);
  if (it == valeur.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

// Accepts one record in either form, an object by key or an array by position.
Resultat<ChampsLus> lire_champs(std::string_view octets, const DescriptionEnregistrement& d) {
  return lire_texte_entier(octets, [&](Lecteur& l) { return lire_un_enregistrement(l, d, 0); });
}

// The outer array is depth 0 and its records depth 1. An empty array gives an empty list, and a
// single bad record fails the whole read.
Resultat<std::vector<ChampsLus>> lire_liste_champs(std::string_view octets, const DescriptionEnregistrement& d) {
  return lire_texte_entier(octets, [&](Lecteur& l) {
    std::vector<ChampsLus> liste;
    sauter_espaces(l);
    // As for a single record, another kind of value is read first so that the error can describe
    // it.
    if (fini(l) || l.texte[l.pos] != '[') {
      std::size_t debut = l.pos;
      json v = lire_valeur(l, 0);
      type_invalide(l, debut, v, "tableau attendu");
    }
    ++l.pos;
    sauter_espaces(l);
    if (!fini(l) && l.texte[l.pos] == ']') {
      ++l.pos;
      return liste;
    }
    for (;;) {
      liste.push_back(lire_un_enregistrement(l, d, 1));
      sauter_espaces(l);
      if (!fini(l) && l.texte[l.pos] == ',') {
        ++l.pos;
        continue;
      }
      attendre(l, ']');
      return liste;
    }
  });
}
