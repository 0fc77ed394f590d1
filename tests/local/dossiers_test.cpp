/*
 * Checks how a working folder's path becomes the names of its conversation, history and permission
 * files, and how the first two are read and written. Tests first ask chemin_retenues or
 * chemin_historique for the location, then save through the API and compare raw bytes, or plant
 * raw text and read it back. Both readers turn a malformed file into an empty list, and the next
 * write replaces it. Conversation saves return an error with its causes, while history writes fail
 * silently.
 */
#include "local/dossiers.hpp"

#include <gtest/gtest.h>

#include "local/chemins.hpp"
#include "local/config.hpp"
#include "commun/dossiers_temporaires.hpp"

namespace fs = std::filesystem;

TEST(Dossiers, NomDeFichierDUnDossier) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  // This makes 75 characters, "/srv/" plus seven blocks of ten, so the 60-character cut keeps
  // exactly the last six blocks. The "/autre" case below reuses the same tail, which leaves the
  // hash as the sole difference between the two names.
  const std::string long_ = std::string("/srv/") + [] {
    std::string s;
    for (int i = 0; i < 7; ++i) s += "abcdefghij";
    return s;
  }();
  // Characters such as ":", "\" and "é" each become "-" without merging, hyphens at both ends are
  // trimmed, and only then is the text cut to 60. With "/r/" and 59 q, trimming leaves "r-" plus
  // 59 q, 61 characters; the cut drops the "r" and the name starts with a hyphen. An empty path
  // still gets a name, made of the hash alone.
  const Cas cas[] = {
      {"C:\\projets\\site-web", "C--projets-site-web-d4379b49.json"},
      {"abc", "abc-0541574b.json"},
      {"", "-84222325.json"},
      {"C:\\Données\\été", "C--Donn-es--t-5a138831.json"},
      {"--a--", "a-88f57a18.json"},
      {"日本/x", "x-25ba3746.json"},  // one "-" per character, not per byte
      // the last 60 characters, the hash over the whole text
      {long_, "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij-13d20653.json"},
      {"/autre" + long_.substr(4), "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij-788f3a21.json"},
      // nothing is trimmed after the cut
      {"/r/" + std::string(59, 'q'), "-" + std::string(59, 'q') + "-43b588be.json"},
#ifndef _WIN32
      // bytes that are not UTF-8 count as U+FFFD (a Windows path is UTF-16)
      {"/a\xFF" "b", "a-b-0afc7130.json"},
#endif
  };
  // chemin_texte reads the text as UTF-8 on every system (fs::path's own
  // constructor takes it in the local code page on Windows).
  for (const auto& c : cas) EXPECT_EQ(nom_fichier_dossier(chemin_texte(c.entree)), c.attendu) << c.entree;
  EXPECT_EQ(nom_fichier_historique("abc"), "abc-0541574b.historique.json");
  EXPECT_EQ(nom_fichier_permissions("abc"), "abc-0541574b.permissions.json");
}

class DossiersFichiers : public DossiersTemporaires {
 protected:
  // The tests never create this folder; its path merely supplies the text from which file names
  // are derived.
  const fs::path travail = "/projets/site";
};

TEST_F(DossiersFichiers, CheminsDansLeDossierDeDonnees) {
  fs::path donnees = racine / "donnees" / "nuvexo";
  std::string nom = nom_fichier_dossier(travail);
  EXPECT_EQ(chemin_retenues(travail), donnees / "dossiers" / nom);
  EXPECT_EQ(chemin_historique(travail), donnees / "historique" / nom_fichier_historique(travail));
  EXPECT_EQ(chemin_permissions(travail), donnees / "permissions" / nom_fichier_permissions(travail));
  sans_dossiers();
  EXPECT_FALSE(chemin_retenues(travail).has_value());
  EXPECT_FALSE(chemin_historique(travail).has_value());
  EXPECT_FALSE(chemin_permissions(travail).has_value());
  // Without a data folder, loading falls back to an empty list, but saving has to report that
  // nothing was kept.
  EXPECT_TRUE(charger_retenues(travail, "https://h").empty());
  auto r = enregistrer_retenue(travail, {"c", "https://h", "t", 1});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(forme_complete(r.erreur()), "répertoire de données introuvable");
}

TEST_F(DossiersFichiers, MemeConversationRemplaceeEtEcritureCompacte) {
  ASSERT_TRUE(enregistrer_retenue(travail, {"c1", "https://h", "Premier", 100}).ok());
  ASSERT_TRUE(enregistrer_retenue(travail, {"c2", "https://h", "Second", 200}).ok());
  // Same id and host as the first save, so that entry is replaced, not duplicated, and its time of
  // 300 puts it ahead of c2 at 200.
  ASSERT_TRUE(enregistrer_retenue(travail, {"c1", "https://h", "Premier \"bis\"", 300}).ok());
  fs::path chemin = *chemin_retenues(travail);
  EXPECT_EQ(lire(chemin),
            "[{\"conversation_id\":\"c1\",\"hote\":\"https://h\",\"titre\":\"Premier \\\"bis\\\"\",\"maj\":300},"
            "{\"conversation_id\":\"c2\",\"hote\":\"https://h\",\"titre\":\"Second\",\"maj\":200}]");
  // The folder holds the final file and nothing else, so a save leaves no temporary file behind.
  EXPECT_EQ(entrees(chemin.parent_path()), std::vector<std::string>{chemin.filename().string()});
}

TEST_F(DossiersFichiers, OnzeConversationsGardentLesDixPlusRecentes) {
  // The time equals the index, so c1 is the oldest and is the one dropped when the eleventh entry
  // exceeds the limit of ten.
  for (int i = 1; i <= 11; ++i)
    ASSERT_TRUE(enregistrer_retenue(travail, {"c" + std::to_string(i), "https://h", "t", std::uint64_t(i)}).ok());
  auto liste = charger_retenues(travail, "https://h");
  ASSERT_EQ(liste.size(), 10u);
  EXPECT_EQ(liste.front().conversation_id, "c11");
  EXPECT_EQ(liste.back().conversation_id, "c2");
}

TEST_F(DossiersFichiers, UneConversationParHote) {
  ASSERT_TRUE(enregistrer_retenue(travail, {"c", "https://a", "t", 1}).ok());
  ASSERT_TRUE(enregistrer_retenue(travail, {"c", "https://b", "t", 2}).ok());
  // An entry is identified by id and host together. Both share one file, which lire_retenues
  // returns whole, while charger_retenues filters by host.
  EXPECT_EQ(lire_retenues(*chemin_retenues(travail)).size(), 2u);
  EXPECT_EQ(charger_retenues(travail, "https://a"), (std::vector<Retenue>{{"c", "https://a", "t", 1}}));
  EXPECT_EQ(charger_retenues(travail, "https://b"), (std::vector<Retenue>{{"c", "https://b", "t", 2}}));
  EXPECT_TRUE(charger_retenues(travail, "https://A").empty());  // compared byte for byte
}

TEST_F(DossiersFichiers, LectureDuFichierDesConversations) {
  struct Cas {
    std::string contenu;
    std::vector<std::string> ids;  // in the order read
  };
  // In the first case the times are a=1, b=3, c=2, d=3, hence b, d, c, a. Key order is free and
  // the unknown key "autre" is ignored, but an array must have exactly four elements. One bad
  // entry, a repeated key or trailing text discards the whole list, valid entries included.
  const Cas cas[] = {
      // newest first, equal times in file order, array elements accepted
      {R"([{"conversation_id":"a","hote":"h","titre":"t","maj":1},)"
       R"(["b","h","t",3],)"
       R"({"maj":2,"titre":"t","hote":"h","conversation_id":"c","autre":[1]},)"
       R"({"conversation_id":"d","hote":"h","titre":"t","maj":3}])",
       {"b", "d", "c", "a"}},
      {"[]", {}},
      {R"([["a","h","t",1],{"conversation_id":"b","hote":"h","titre":"t"}])", {}},  // one lacks maj
      {R"([["a","h","t"]])", {}},
      {R"([["a","h","t",1,2]])", {}},
      {R"([{"conversation_id":"a","hote":"h","titre":"t","maj":1,"maj":2}])", {}},
      {R"({"conversation_id":"a","hote":"h","titre":"t","maj":1})", {}},
      {R"([["a","h","t",1]] x)", {}},
      {"", {}},
  };
  fs::path chemin = *chemin_retenues(travail);
  for (const auto& c : cas) {
    ecrire(chemin, c.contenu);
    std::vector<std::string> ids;
    for (const auto& r : lire_retenues(chemin)) ids.push_back(r.conversation_id);
    EXPECT_EQ(ids, c.ids) << c.contenu;
  }
  fs::remove(chemin);
  EXPECT_TRUE(lire_retenues(chemin).empty());
}

TEST_F(DossiersFichiers, FichierMalformeRemplaceParLaNouvelleEntree) {
  fs::path chemin = *chemin_retenues(travail);
  ecrire(chemin, R"([["a","h","t",1],{"conversation_id":"b","hote":"h","titre":"t"}])");
  // The planted file reads as empty because one entry lacks maj, so the valid entry "a" is lost
  // too and the save still succeeds.
  ASSERT_TRUE(enregistrer_retenue(travail, {"n", "h", "t", 5}).ok());
  EXPECT_EQ(lire(chemin), R"([{"conversation_id":"n","hote":"h","titre":"t","maj":5}])");
}

TEST_F(DossiersFichiers, EntreeDuMoment) {
  // Taken before the call, so that the two bounds below hold even if the second changes during the
  // test.
  std::uint64_t avant = secondes_depuis_1970();
  Retenue sans_titre = retenue_du_moment("c", "https://h", std::nullopt);
  EXPECT_EQ(sans_titre.titre, "conversation");
  EXPECT_GE(sans_titre.maj, avant);
  EXPECT_LE(sans_titre.maj, secondes_depuis_1970());
  EXPECT_EQ(retenue_du_moment("c", "https://h", "Mon titre").titre, "Mon titre");
}

TEST_F(DossiersFichiers, CausesDEchecDeLEnregistrement) {
  // The data folder is a file: its sub-folder cannot be created.
  fs::path donnees = racine / "donnees" / "nuvexo";
  ecrire(donnees, "x");
  auto creation = enregistrer_retenue(travail, {"c", "h", "t", 1});
  ASSERT_FALSE(creation.ok());
  ASSERT_EQ(creation.erreur().chaine.size(), 2u);
  EXPECT_EQ(creation.erreur().chaine[0], "création de " + (donnees / "dossiers").string());
  // The blocking file must go, or the data folder could not be created for the second half of the
  // test.
  fs::remove(donnees);

  // A non-empty folder in place of the file: the rename fails, the cause is
  // the system's text alone, and the folder is left as it was.
  fs::path chemin = *chemin_retenues(travail);
  ecrire(chemin / "garde", "contenu");
  auto renommage = enregistrer_retenue(travail, {"c", "h", "t", 1});
  ASSERT_FALSE(renommage.ok());
  ASSERT_EQ(renommage.erreur().chaine.size(), 1u);
  EXPECT_FALSE(renommage.erreur().chaine[0].empty());
  EXPECT_EQ(lire(chemin / "garde"), "contenu");
  EXPECT_EQ(entrees(chemin.parent_path()), std::vector<std::string>{chemin.filename().string()});
}

TEST_F(DossiersFichiers, Historique) {
  fs::path chemin = *chemin_historique(travail);
  EXPECT_TRUE(lire_historique(chemin).empty());
  ajouter_historique(chemin, "\xC2\xA0 \xE3\x80\x80\t");  // only white space
  EXPECT_FALSE(fs::exists(chemin));
  ajouter_historique(chemin, "un");
  ajouter_historique(chemin, "un");
  // Lines are compared and stored untrimmed: the second "un" repeats the line before it and is
  // skipped, but " un " counts as different.
  ajouter_historique(chemin, " un ");
  ajouter_historique(chemin, "deux \"é\"");
  EXPECT_EQ(lire(chemin), "[\"un\",\" un \",\"deux \\\"é\\\"\"]");
  EXPECT_EQ(lire_historique(chemin), (std::vector<std::string>{"un", " un ", "deux \"é\""}));
  EXPECT_EQ(entrees(chemin.parent_path()), std::vector<std::string>{chemin.filename().string()});
}

TEST_F(DossiersFichiers, HistoriqueGardeLesCinqCentsDernieres) {
  fs::path chemin = *chemin_historique(travail);
  // One line over the limit of 500 pushes out "ligne 1". Unlike conversations, history is kept
  // oldest first.
  for (int i = 1; i <= 501; ++i) ajouter_historique(chemin, "ligne " + std::to_string(i));
  auto lignes = lire_historique(chemin);
  ASSERT_EQ(lignes.size(), 500u);
  EXPECT_EQ(lignes.front(), "ligne 2");
  EXPECT_EQ(lignes.back(), "ligne 501");
}

TEST_F(DossiersFichiers, HistoriqueMalformeOuImpossibleAEcrire) {
  fs::path chemin = *chemin_historique(travail);
  // In turn: an element that is not a string, an object instead of an array, trailing text, a byte
  // order mark, and invalid UTF-8.
  const std::string malformes[] = {"[\"a\", 1]", "{}", "[\"a\"] [", "\xEF\xBB\xBF[]", "[\"a\",\"a\xFF\"]"};
  for (const auto& m : malformes) {
    ecrire(chemin, m);
    EXPECT_TRUE(lire_historique(chemin).empty()) << m;
  }
  // The file still holds the last malformed text here; the new line replaces it instead of being
  // appended.
  ajouter_historique(chemin, "a");
  EXPECT_EQ(lire(chemin), "[\"a\"]");

  // Its folder cannot exist: nothing happens, nothing is reported.
  fs::path impossible = chemin / "sous" / "x.historique.json";
  ajouter_historique(impossible, "b");
  EXPECT_FALSE(fs::exists(impossible));
  EXPECT_EQ(lire(chemin), "[\"a\"]");
}
