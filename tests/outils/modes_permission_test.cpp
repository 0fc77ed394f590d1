/*
 * Pins down the permission modes: their names and numbers, the text accepted for them, their
 * colours, and the verdict they give for a tool call. The larger tests walk a table and add the
 * row's name, mode or input to a failure message, so one broken row can be told from the others.
 * Text goes in through mode_depuis_texte or lire_option_mode and comes back through nom_mode. In
 * the last test, each row is turned into an EvaluationAppel and handed to decider_selon_mode with
 * the mode.
 */
#include <gtest/gtest.h>

#include "local/console.hpp"
#include "outils/evaluation.hpp"
#include "outils/modes.hpp"

namespace {

// Turns a failed parse into "(aucun)", so that a table can hold successes and failures in one text
// column. The parentheses keep it distinct from the four mode names.
std::string nom_ou_rien(std::optional<ModePermission> m) { return m ? std::string(nom_mode(*m)) : "(aucun)"; }

}  // namespace

// Name and number are fixed together, and the name is parsed back, so nom_mode and
// mode_depuis_texte must stay inverses. The enumerator auto_ has an underscore because auto is a
// keyword; its text has none.
TEST(ModesPermission, NomsEtValeurs) {
  struct Cas {
    ModePermission mode;
    int valeur;
    std::string nom;
  };
  const Cas cas[] = {{ModePermission::manuel, 0, "manuel"},
                     {ModePermission::accepter_modifications, 1, "accepter_modifications"},
                     {ModePermission::plan, 2, "plan"},
                     {ModePermission::auto_, 3, "auto"}};
  for (const auto& c : cas) {
    EXPECT_EQ(nom_mode(c.mode), c.nom);
    EXPECT_EQ(static_cast<int>(c.mode), c.valeur) << c.nom;
    EXPECT_EQ(mode_depuis_texte(c.nom), c.mode) << c.nom;
  }
}

TEST(ModesPermission, ModeDepuisTexte) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  // The first row is trimmed, lower-cased and has its hyphen read as an underscore. Short forms
  // such as "accept" are matched whole: "modification" and "automatique" are near misses and give
  // nothing, and a space inside a word is not removed.
  const Cas cas[] = {
      {"  Accepter-Modifications \t", "accepter_modifications"},
      {"MANUAL", "manuel"},
      {"manuel", "manuel"},
      {"Plan", "plan"},
      {"auto", "auto"},
      {"accept", "accepter_modifications"},
      {"ACCEPTER", "accepter_modifications"},
      {"modifications", "accepter_modifications"},
      {"\u00a0plan\u3000", "plan"},  // Unicode white space trimmed
      {"modification", "(aucun)"},
      {"accepte", "(aucun)"},
      {"", "(aucun)"},
      {"   ", "(aucun)"},
      {"automatique", "(aucun)"},
      {"pl an", "(aucun)"},
      // Full lower-casing: the dotted capital I becomes "i" plus a
      // combining dot, which no name holds.
      {"accepter_mod\u0130fications", "(aucun)"},
  };
  for (const auto& c : cas) EXPECT_EQ(nom_ou_rien(mode_depuis_texte(c.entree)), c.attendu) << c.entree;
}

TEST(ModesPermission, OptionMode) {
  // An option that was not given succeeds with manuel, whereas unknown text is an error.
  auto absent = lire_option_mode(std::nullopt);
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(*absent, ModePermission::manuel);
  auto plan = lire_option_mode(std::string("PLAN"));
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(*plan, ModePermission::plan);
  // The error quotes the text as received, neither trimmed nor lower-cased, which is why the
  // expected message has two spaces on each side of Turbo.
  auto inconnu = lire_option_mode(std::string(" Turbo "));
  ASSERT_FALSE(inconnu.ok());
  EXPECT_EQ(forme_complete(inconnu.erreur()), "mode inconnu :  Turbo  (manuel, accepter_modifications, plan, auto)");
}

TEST(ModesPermission, DescriptionDesModes) {
  // Names are padded to 25 columns after a two-space indent: accepter_modifications has 22 letters
  // and gets 3 spaces, manuel has 6 and gets 19. The last line has no newline.
  EXPECT_EQ(decrire_modes(),
            "  manuel                   confirmer les modifications et les commandes\n"
            "  accepter_modifications   modifications automatiques, commandes confirmees\n"
            "  plan                     lecture seule : l'agent propose un plan\n"
            "  auto                     tout automatique, sauf commandes dangereuses");
}

TEST(ModesPermission, Couleurs) {
  struct Cas {
    ModePermission mode;
    int r, g, b, index;
  };
  // The indexes fit 16 + 36r + 6g + b, each channel divided by 51 and rounded down. For 235, 200,
  // 70 the steps are 4, 3, 1, giving 16 + 144 + 18 + 1 = 179. Rounding to the nearest cube colour
  // would change the green step to 4.
  const Cas cas[] = {{ModePermission::manuel, 190, 190, 190, 145},
                     {ModePermission::accepter_modifications, 175, 135, 255, 141},
                     {ModePermission::plan, 70, 190, 180, 73},
                     {ModePermission::auto_, 235, 200, 70, 179}};
  for (const auto& c : cas) {
    const Rvb rvb = rvb_mode(c.mode);
    EXPECT_EQ(index_256(rvb), c.index) << nom_mode(c.mode);
    // The capability is read once per process; check the form it chose.
    const std::string attendu = couleurs_24_bits() ? "\x1b[38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) +
                                                         ";" + std::to_string(c.b) + "m"
                                                   : "\x1b[38;5;" + std::to_string(c.index) + "m";
    EXPECT_EQ(couleur_mode(c.mode), attendu) << nom_mode(c.mode);
  }
}

// With styling off, the text must come back without any escape bytes, not even the closing reset.
TEST(ModesPermission, Styliser) {
  EXPECT_EQ(styliser(false, "\x1b[2m", "texte"), "texte");
  EXPECT_EQ(styliser(true, "\x1b[2m", "texte"), "\x1b[2mtexte\x1b[0m");
}

TEST(ModesPermission, TableDesDecisions) {
  using enum ModePermission;
  struct Cas {
    std::string nom;
    ModePermission mode;
    CategorieAppel categorie;
    bool hors_dossier, dangereux, sensible, lecture_seule, init;
    Verdict attendu;
    std::string refus;
  };
  const auto A = CategorieAppel::autre, F = CategorieAppel::fichier, C = CategorieAppel::commande;
  const auto X = Verdict::executer, D = Verdict::demander, R = Verdict::refuser;
  // The booleans follow the order hors_dossier, dangereux, sensible, lecture_seule, init. A
  // refusal text is present exactly when the verdict is R. Leaving the folder asks even in auto,
  // and init makes a write ask again but leaves a plain read alone. In plan, a command that is
  // both read-only and dangerous is refused, so the danger flag outweighs lecture_seule.
  const Cas cas[] = {
      {"lecture simple, manuel", manuel, A, false, false, false, false, false, X, ""},
      {"lecture hors dossier, auto", auto_, A, true, false, false, false, false, D, ""},
      {"lecture d'un secret, manuel", manuel, A, false, true, true, false, false, D, ""},
      {"lecture d'un secret, plan", plan, A, false, true, true, false, false, R,
       "mode plan : lecture d'un fichier sensible refusée"},
      {"lecture hors dossier, plan", plan, A, true, false, false, false, false, D, ""},
      {"lecture, plan", plan, A, false, false, false, false, false, X, ""},
      {"écriture, manuel", manuel, F, false, false, false, false, false, D, ""},
      {"écriture, accepter", accepter_modifications, F, false, false, false, false, false, X, ""},
      {"écriture hors dossier, accepter", accepter_modifications, F, true, false, false, false, false, D, ""},
      {"écriture d'un secret, accepter", accepter_modifications, F, false, true, true, false, false, D, ""},
      {"écriture, plan", plan, F, false, false, false, false, false, R,
       "mode plan : aucune modification n'est permise, propose un plan"},
      {"écriture, auto", auto_, F, false, false, false, false, false, X, ""},
      {"écriture, auto, /init", auto_, F, false, false, false, false, true, D, ""},
      {"écriture, accepter, /init", accepter_modifications, F, false, false, false, false, true, D, ""},
      {"lecture, auto, /init", auto_, A, false, false, false, false, true, X, ""},
      {"commande de lecture, manuel", manuel, C, false, false, false, true, false, D, ""},
      {"commande, accepter", accepter_modifications, C, false, false, false, false, false, D, ""},
      {"commande de lecture, plan", plan, C, false, false, false, true, false, D, ""},
      {"commande, plan", plan, C, false, false, false, false, false, R,
       "mode plan : seules les commandes de lecture sont permises"},
      {"commande de lecture dangereuse, plan", plan, C, false, true, false, true, false, R,
       "mode plan : seules les commandes de lecture sont permises"},
      {"commande, auto", auto_, C, false, false, false, false, false, X, ""},
      {"commande dangereuse, auto", auto_, C, false, true, false, false, false, D, ""},
  };
  for (const auto& c : cas) {
    // A fresh object for each row keeps flags from leaking into the next one. The init flag
    // travels as a separate argument, not inside the evaluation.
    EvaluationAppel e;
    e.categorie = c.categorie;
    e.hors_dossier = c.hors_dossier;
    e.dangereux = c.dangereux;
    e.sensible = c.sensible;
    e.lecture_seule = c.lecture_seule;
    const auto d = decider_selon_mode(c.mode, e, c.init);
    EXPECT_EQ(d.verdict, c.attendu) << c.nom;
    EXPECT_EQ(d.refus, c.refus) << c.nom;
  }
}
