/*
 * Checks how the bytes of a server-sent event stream become typed events, first the cutting into
 * events, then the decoding of their data. Pieces of any size go through one DecoupeurSse, which
 * carries state such as the last id from call to call, while the caller keeps the bytes not yet
 * consumed. The results are turned into short strings so that tables of cases can compare them.
 * The quick reading of text deltas is then held to the general JSON reading, on chosen cases and
 * on pseudo-random objects.
 */
#include "conversation/flux.hpp"

#include <gtest/gtest.h>

#include "base/jsonlocal.hpp"
#include "base/texte.hpp"

namespace {

struct Lecture {
  std::vector<EvenementSse> evenements;
  std::string reste;  // bytes kept for the next piece
};

// Feeds the pieces the way the answer reader does: append, cut, drop what
// was consumed.
Lecture lire_morceaux(const std::vector<std::string>& morceaux) {
  // One cutter for the whole stream: a new one per piece would lose the last id and the data lines
  // of an event still open.
  DecoupeurSse d;
  Lecture l;
  for (const auto& m : morceaux) {
    l.reste += m;
    auto r = decouper_sse(d, l.reste);
    for (auto& e : r.evenements) l.evenements.push_back(std::move(e));
    // Consumed bytes are not always part of a finished event. After "data: a" and its line feed
    // nothing remains here and no event has come out: the line waits inside the cutter, and
    // feeding it again would double it.
    l.reste.erase(0, r.consommes);
  }
  return l;
}

std::string decrire(const std::vector<EvenementSse>& evenements) {
  std::string s;
  for (const auto& e : evenements) {
    s += "[" + e.donnees + "]";
    // An empty id gives a lone # and an absent one gives nothing, so the two stay distinct in the
    // expected strings.
    if (e.id) s += "#" + *e.id;
    s += " ";
  }
  return s;
}

// Names the alternative and its main fields. Each alternative of EvenementFlux needs its own
// branch, since the lambda has no return after the last one.
std::string decrire(const EvenementFlux& e) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, flux::Debut>) return "Debut(" + v.message_id + ")";
        if constexpr (std::is_same_v<T, flux::DeltaTexte>) return "DeltaTexte(" + v.delta + ")";
        if constexpr (std::is_same_v<T, flux::FinTexte>) return "FinTexte";
        if constexpr (std::is_same_v<T, flux::DebutReflexion>) return "DebutReflexion";
        if constexpr (std::is_same_v<T, flux::EntreeOutil>)
          return "EntreeOutil(" + v.nom_outil + ", " + json_compact(v.entree) + ")";
        if constexpr (std::is_same_v<T, flux::SortieOutil>) return "SortieOutil(" + json_compact(v.sortie) + ")";
        if constexpr (std::is_same_v<T, flux::ErreurOutil>) return "ErreurOutil(" + v.texte_erreur + ")";
        if constexpr (std::is_same_v<T, flux::Source>) return "Source(" + v.titre + ", " + v.url.value_or("-") + ")";
        if constexpr (std::is_same_v<T, flux::AppelOutilClient>)
          return "AppelOutilClient(" + v.appel.appel_id + ", " + v.appel.nom + ", " + json_compact(v.appel.arguments) +
                 ")";
        if constexpr (std::is_same_v<T, flux::Donnees>)
          return "Donnees(" + v.sorte + ", " + json_compact(v.donnees) + ")";
        if constexpr (std::is_same_v<T, flux::Erreur>) return "Erreur(" + v.texte_erreur + ")";
        if constexpr (std::is_same_v<T, flux::Fin>) return "Fin";
        if constexpr (std::is_same_v<T, flux::Termine>) return "Termine";
        if constexpr (std::is_same_v<T, flux::Ignore>) return "Ignore";
      },
      e);
}

}  // namespace

TEST(Flux, DecoupageEnEvenements) {
  struct Cas {
    std::string nom;
    std::vector<std::string> morceaux;
    std::string attendu;
    std::string reste;
  };
  // A line ends at a line feed, and the carriage returns just before it belong to that ending;
  // elsewhere a carriage return is ordinary data. At the end of a piece it must wait, as the line
  // feed may still come. One space after the colon is dropped, so "data:  c" gives " c", whereas
  // an id is trimmed on both sides, no-break space included. A field name without a colon is
  // ignored, but "id:" sets an empty id. An id stays in force for later events and a blank line
  // without data makes no event.
  const Cas cas[] = {
      {"LF", {"data: a\n\n"}, "[a] ", ""},
      {"CRLF", {"data: a\r\n\r\n"}, "[a] ", ""},
      {"plusieurs CR avant LF", {"data: a\r\r\n\n"}, "[a] ", ""},
      {"CR seul : pas une fin de ligne", {"data: a\rb\r\rdata: c\n\n"}, "[a\rb\r\rdata: c] ", ""},
      {"CR seul en fin de morceau : la ligne attend", {"data: a\r\r"}, "", "data: a\r\r"},
      {"coupure dans CRLF", {"data: a\r", "\n\r", "\n"}, "[a] ", ""},
      {"coupure dans un caractère UTF-8", {"data: \xc3", "\xa9t\xc3", "\xa9\n\n"}, "[été] ", ""},
      {"coupure dans data:", {"da", "ta", ": x\n", "\n"}, "[x] ", ""},
      {"plusieurs lignes data", {"data: a\ndata:b\ndata:  c\n\n"}, "[a\nb\n c] ", ""},
      {"ligne data vide", {"data:\n\n"}, "[] ", ""},
      {"commentaires", {": ping\n\n: encore\ndata: a\n: milieu\n\n"}, "[a] ", ""},
      {"id avec valeur, gardé pour la suite", {"id: 7\ndata: a\n\ndata: b\n\n"}, "[a]#7 [b]#7 ", ""},
      {"id sans valeur", {"id:\ndata: a\n\n"}, "[a]# ", ""},
      {"id rogné", {"id: \t x y \u00a0\ndata: a\n\n"}, "[a]#x y ", ""},
      {"id seul ne fait pas d'événement", {"id: 5\n\n\ndata: x\n\n"}, "[x]#5 ", ""},
      {"id sans deux-points ignoré", {"id\ndata: a\n\n"}, "[a] ", ""},
      {"[DONE]", {"data: [DONE]\n\n"}, "[[DONE]] ", ""},
      {"autres champs ignorés", {"event: x\nretry: 10\ndata\ndata: a\n\n"}, "[a] ", ""},
      {"UTF-8 invalide remplacé", {"data: \xff\n\n"}, "[\xEF\xBF\xBD] ", ""},
      {"reste incomplet", {"data: a\n\ndata: b"}, "[a] ", "data: b"},
      {"événement inachevé", {"data: a\n"}, "", ""},
  };
  for (const auto& c : cas) {
    const auto l = lire_morceaux(c.morceaux);
    EXPECT_EQ(decrire(l.evenements), c.attendu) << c.nom;
    EXPECT_EQ(l.reste, c.reste) << c.nom;
  }
}

TEST(Flux, OctetParOctetCommeEnUnBloc) {
  const std::string flux =
      ": ouverture\r\nid: 1\r\ndata: {\"type\":\"start\",\"messageId\":\"m\"}\r\n\r\n"
      "data: {\"type\":\"text-delta\",\"delta\":\"d\xc3\xa9j\xc3\xa0\"}\n\nid: 2\ndata: l1\ndata: l2\n\n"
      "data: [DONE]\n\n";
  std::vector<std::string> octets;
  // One byte per piece puts a cut at each possible place, including inside CRLF, inside the
  // two-byte letters and inside field names.
  for (char c : flux) octets.emplace_back(1, c);
  const auto un_bloc = lire_morceaux({flux});
  const auto un_par_un = lire_morceaux(octets);
  EXPECT_EQ(un_par_un.evenements, un_bloc.evenements);
  // Comparing the two readings is not enough, as both could be wrong in the same way; this pins
  // the actual content. The last event has no id of its own and shows 2, inherited from the one
  // before.
  EXPECT_EQ(decrire(un_bloc.evenements),
            "[{\"type\":\"start\",\"messageId\":\"m\"}]#1 [{\"type\":\"text-delta\",\"delta\":\"déjà\"}]#1 "
            "[l1\nl2]#2 [[DONE]]#2 ");
  EXPECT_TRUE(un_par_un.reste.empty());
}

// An id that cannot go into a header line is never sent back: the
// previous one stays.
TEST(Flux, IdentifiantsTransmissibles) {
  struct Cas {
    std::string id;
    bool attendu;
  };
  // Control characters are refused, tab and 0x7f included, while an empty id and non-ASCII letters
  // pass. The length is given for the last case because a plain literal would stop at the zero
  // byte.
  const Cas cas[] = {{"42", true},        {"", true},      {"é-1", true},    {"a\rb", false},
                     {"a\x1b[2J", false}, {"a\tb", false}, {"a\x7f", false}, {std::string("a\0b", 3), false}};
  for (const auto& c : cas) EXPECT_EQ(id_transmissible(c.id), c.attendu) << c.id;

  // The id as the parser hands it over: a lone CR stays inside the line.
  const auto l = lire_morceaux({"id: 3\ndata: a\n\nid: 4\rX-Injecte: 1\ndata: b\n\n"});
  ASSERT_EQ(l.evenements.size(), 2u);
  std::optional<std::string> dernier;
  retenir_id(dernier, l.evenements[0].id);
  EXPECT_EQ(dernier, "3");
  retenir_id(dernier, l.evenements[1].id);
  EXPECT_EQ(dernier, "3");
  // An event without an id leaves the remembered one alone, whereas an empty id, below, replaces
  // it.
  retenir_id(dernier, std::nullopt);
  EXPECT_EQ(dernier, "3");
  retenir_id(dernier, std::string(""));
  EXPECT_EQ(dernier, "");
}

TEST(Flux, DecodageDesEvenements) {
  struct Cas {
    std::string donnees;
    std::string attendu;
  };
  // Decoding tolerates bad input: a text field that is missing or of another type reads as empty,
  // a missing JSON value as null, and an unknown type or broken JSON gives Ignore. A source
  // without a title takes its URL as title, and a source-document never keeps its URL. A client
  // tool call uses appel_id if it is a text, else id; with neither it is ignored, as it could not
  // be identified. Its arguments stay as received, so a text holding JSON is not parsed. Types are
  // case-sensitive, and what follows "data-" is kept unchanged, even when empty.
  const Cas cas[] = {
      {"[DONE]", "Termine"},
      {" \t[DONE]\n ", "Termine"},
      {"[done]", "Ignore"},
      {R"({"type":"start","messageId":"m1"})", "Debut(m1)"},
      {R"({"type":"start"})", "Debut()"},
      {R"({"type":"start","messageId":12})", "Debut()"},
      {R"({"type":"text-delta","delta":"bon\njour"})", "DeltaTexte(bon\njour)"},
      {R"({"type":"text-delta","delta":null})", "DeltaTexte()"},
      {R"({"type":"text-end"})", "FinTexte"},
      {R"({"type":"reasoning-start","id":"r"})", "DebutReflexion"},
      {R"({"type":"tool-input-available","toolName":"web.chercher","input":{"q":"x"}})",
       "EntreeOutil(web.chercher, {\"q\":\"x\"})"},
      {R"({"type":"tool-input-available"})", "EntreeOutil(, null)"},
      {R"({"type":"tool-output-available","output":[1,"a"]})", "SortieOutil([1,\"a\"])"},
      {R"({"type":"tool-output-available"})", "SortieOutil(null)"},
      {R"({"type":"tool-input-error","errorText":"mauvais"})", "ErreurOutil(mauvais)"},
      {R"({"type":"tool-output-error","errorText":["x"]})", "ErreurOutil()"},
      {R"({"type":"source-url","title":"Doc","url":"https://d"})", "Source(Doc, https://d)"},
      {R"({"type":"source-url","url":"https://d"})", "Source(https://d, https://d)"},
      {R"({"type":"source-url","title":5,"url":7})", "Source(, -)"},
      {R"({"type":"source-document","title":"Rapport","url":"https://x"})", "Source(Rapport, -)"},
      {R"({"type":"data-outil-client","data":{"appel_id":"a1","nom":"poste__lister","arguments":{"chemin":"."}}})",
       "AppelOutilClient(a1, poste__lister, {\"chemin\":\".\"})"},
      {R"({"type":"data-outil-client","data":{"id":"a2","nom":"poste__commande","arguments":"{\"cmd\":\"ls\"}"}})",
       "AppelOutilClient(a2, poste__commande, \"{\\\"cmd\\\":\\\"ls\\\"}\")"},
      {R"({"type":"data-outil-client","data":{"appel_id":3,"id":"a3"}})", "AppelOutilClient(a3, , null)"},
      {R"({"type":"data-outil-client","data":{"appel_id":3,"nom":"x"}})", "Ignore"},
      {R"({"type":"data-outil-client","data":"a1"})", "Ignore"},
      {R"({"type":"data-outil-client"})", "Ignore"},
      {R"({"type":"data-Brouillon_Mail","data":{"titre":"T"}})", "Donnees(Brouillon_Mail, {\"titre\":\"T\"})"},
      {R"({"type":"data-research"})", "Donnees(research, null)"},
      {R"({"type":"data-"})", "Donnees(, null)"},
      {R"({"type":"error","errorText":"quota"})", "Erreur(quota)"},
      {R"({"type":"error"})", "Erreur()"},
      {R"({"type":"finish","finishReason":"stop"})", "Fin"},
      {R"({"type":"Finish"})", "Ignore"},
      {R"({"type":"start-step"})", "Ignore"},
      {R"({"type":7})", "Ignore"},
      {R"({"delta":"x"})", "Ignore"},
      {R"(["type","start"])", "Ignore"},
      {R"("start")", "Ignore"},
      {R"({"type":"start")", "Ignore"},
      {"pas du json", "Ignore"},
      {"", "Ignore"},
  };
  for (const auto& c : cas) EXPECT_EQ(decrire(decoder_evenement(c.donnees)), c.attendu) << c.donnees;
}

TEST(Flux, TexteChamp) {
  const auto v = nlohmann::json::parse(R"({"a":"x","b":1,"c":null})");
  EXPECT_EQ(texte_champ(v, "a"), "x");
  EXPECT_EQ(texte_champ(v, "b"), "");
  EXPECT_EQ(texte_champ(v, "c"), "");
  EXPECT_EQ(texte_champ(v, "z"), "");
  EXPECT_EQ(texte_champ(nlohmann::json("a"), "a"), "");
}

// Text deltas are read without building a JSON value; whatever the text,
// the outcome is the one of a general JSON reading.
TEST(Flux, DeltasLusRapidementCommeEnJson) {
  struct Cas {
    std::string donnees;
    std::optional<std::string> attendu;  // the delta taken quickly, or nothing
  };
  // A refusal is not an error: it hands the data to the general reader. That is why a null delta
  // is refused here though decoder_evenement reads it as an empty text. Key order does not matter
  // and the last duplicate wins, as in the general reading: "a" then "b" gives b, and a type
  // replaced by text-end is no longer a text delta.
  const Cas cas[] = {
      {R"({"type":"text-delta","delta":"bon\njour \"x\" \\ \/ \t"})", "bon\njour \"x\" \\ / \t"},
      {R"( { "delta" : "é" , "type" : "text-delta" } )", "é"},
      {R"({"type":"text-delta"})", ""},
      {R"({"type":"text-delta","delta":"a","delta":"b"})", "b"},
      {R"({"type":"text-delta","delta":"a","type":"text-end"})", std::nullopt},
      {R"({"type":"text-delta","delta":"\u00e9"})", std::nullopt},  // left to the general reader
      {R"({"type":"text-delta","delta":null})", std::nullopt},
      {R"({"type":"text-delta","delta":"a",})", std::nullopt},
      {"{\"type\":\"text-delta\",\"delta\":\"a\x01\"}", std::nullopt},
      {"{\"type\":\"text-delta\",\"delta\":\"\xff\"}", std::nullopt},
      {"\xEF\xBB\xBF{\"type\":\"text-delta\",\"delta\":\"a\"}", std::nullopt},
      {R"({"type":"text-delta","delta":"a"} x)", std::nullopt},
      {R"({"type":"start"})", std::nullopt},
      {"[DONE]", std::nullopt},
  };
  for (const auto& c : cas) {
    // The prefix proves that the delta is appended and that a refusal leaves the text untouched,
    // even when the reason comes late, as with the stray x after the closing brace.
    std::string texte = "avant|";
    const bool pris = ajouter_delta_texte(c.donnees, texte);
    EXPECT_EQ(pris, c.attendu.has_value()) << c.donnees;
    EXPECT_EQ(texte, "avant|" + c.attendu.value_or("")) << c.donnees;
  }
  // Invalid UTF-8 on the wire: the cutting decodes it with replacement,
  // and the delta read from the cut event, unchecked, holds U+FFFD where
  // the general reading of the same event does.
  DecoupeurSse decoupeur;
  const auto d = decouper_sse_vues(decoupeur, "data: {\"type\":\"text-delta\",\"delta\":\"a\xff\xc3\"}\n\n");
  ASSERT_EQ(d.evenements.size(), 1u);
  std::string texte;
  // The last argument states that the data is already valid UTF-8, which holds here because the
  // cutting has replaced the bad bytes.
  EXPECT_TRUE(ajouter_delta_texte(d.evenements[0].donnees, texte, true));
  EXPECT_EQ(texte, "a\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(decrire(decoder_evenement(d.evenements[0].donnees)), "DeltaTexte(" + texte + ")");

  // Random flat and not-so-flat objects, some broken: the quick reading
  // never disagrees with the general one.
  const std::string cles[] = {R"("type")", R"("delta")", R"("id")", R"("de\u006cta")", R"("ty\"pe")"};
  const std::string valeurs[] = {R"("text-delta")", R"("text-end")", R"("a\nb")", R"("\u00e9t\u00e9")", R"("é")",
                                 R"("x\\y\"z")", R"("\q")",          "null",       "12",       R"({"a":"b"})",
                                 R"("")",           "\"\x7f\""};
  const std::string blancs[] = {"", " ", "\n\t", "\r"};
  std::uint32_t graine = 99;
  // The seed is fixed, so a build draws the same numbers at each run and a failure can be
  // replayed. Unsigned arithmetic wraps at 32 bits, and bits 16 to 30 are kept, giving 0 to 32767:
  // the first draw is 28592.
  auto hasard = [&] { return graine = graine * 1103515245u + 12345u, (graine >> 16) & 0x7FFF; };
  for (int n = 0; n < 20000; ++n) {
    std::string t = blancs[hasard() % 4] + "{";
    const int paires = static_cast<int>(hasard() % 4);
    for (int p = 0; p < paires; ++p) {
      if (p) t += ",";
      t += blancs[hasard() % 4] + cles[hasard() % std::size(cles)] + blancs[hasard() % 4] + ":" +
           blancs[hasard() % 4] + valeurs[hasard() % std::size(valeurs)] + blancs[hasard() % 4];
    }
    t += "}" + blancs[hasard() % 4];
    // The text holds at least the two braces, so the modulo never divides by zero. The byte
    // removed may be half of an é, which leaves invalid UTF-8.
    if (hasard() % 8 == 0) t.erase(hasard() % t.size(), 1);  // now and then broken
    // With false as last argument a syntax error gives a discarded value instead of an exception.
    const auto general = nlohmann::json::parse(t, nullptr, false);
    std::optional<std::string> attendu;
    if (!general.is_discarded() && general.is_object() && general.contains("type") && general["type"] == "text-delta")
      attendu = texte_champ(general, "delta");
    std::string texte;
    const bool pris = ajouter_delta_texte(t, texte);
    // The quick reading may decline a valid delta, so only what it accepts is compared. An empty
    // attendu never equals a text, which also catches an object accepted though it is no text
    // delta.
    if (pris) {
      ASSERT_EQ(attendu, texte) << t;
    }
    // Data already known to be UTF-8 is read the same without the check.
    if (est_utf8_valide(t)) {
      std::string verifie;
      ASSERT_EQ(ajouter_delta_texte(t, verifie, true), pris) << t;
      ASSERT_EQ(verifie, texte) << t;
    }
    const auto e = decoder_evenement(t);
    if (attendu) {
      ASSERT_EQ(decrire(e), "DeltaTexte(" + *attendu + ")") << t;
    } else {
      // Ignore would be too narrow here: an object of type text-end decodes to FinTexte.
      ASSERT_FALSE(std::holds_alternative<flux::DeltaTexte>(e)) << t;
    }
  }
}
