// The activity line: its text for given states and widths, one tick of its
// ticker, and the start and end of an activity.
#include "affichage/activite.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "affichage/zone.hpp"
#include "base/texte.hpp"
#include "commun/sortie_capturee.hpp"

namespace {
const std::string kFin = "\x1b[0m";

std::string gauche(const std::string& glyphe, const std::string& texte, const std::string& stats) {
  return couleur_marque() + glyphe + " " + texte + "…" + kFin + " \x1b[2m(" + stats + ")" + kFin;
}
}  // namespace

TEST(Activite, Ligne) {
  struct Cas {
    std::string nom;
    std::optional<std::string> texte;
    std::uint64_t caracteres;
    std::optional<std::string> avis;
    int secondes;
    std::uint64_t image;
    int largeur;
    bool riches;
    std::string attendu;
  };
  const std::string kEchap = " · echap pour interrompre";
  const Cas cas[] = {
      {"3999 caractères", "Reflexion", 3999, {}, 5, 0, 79, false, gauche("-", "Reflexion", "5s · ↓ 999 tokens" + kEchap)},
      {"4000 caractères", "Reflexion", 4000, {}, 5, 1, 79, false, gauche("\\", "Reflexion", "5s · ↓ 1.0k tokens" + kEchap)},
      {"12 345 jetons", "Reflexion", 49380, {}, 0, 2, 79, false, gauche("|", "Reflexion", "0s · ↓ 12.3k tokens" + kEchap)},
      {"largeur 70 : sans échap", "Reflexion", 0, {}, 3, 3, 70, false, gauche("/", "Reflexion", "3s · ↓ 0 tokens")},
      {"largeur 71 : échap", "Reflexion", 0, {}, 3, 4, 71, false, gauche("-", "Reflexion", "3s · ↓ 0 tokens" + kEchap)},
      {"texte long, zone étroite", "Outil poste__lire_fichier", 0, {}, 12, 0, 40, true, gauche("·", "Outil poste__lire_fichier", "12s")},
      {"glyphes riches", "Recherche", 0, {}, 1, 13, 79, true, gauche("✶", "Recherche", "1s · ↓ 0 tokens" + kEchap)},
      {"contrôles montrés", "Outil a\x1b[2Jb", 0, {}, 0, 0, 79, false, gauche("-", "Outil a␛[2Jb", "0s · ↓ 0 tokens" + kEchap)},
      {"rien", {}, 0, {}, 0, 0, 79, false, ""},
      {"avis seul, à droite", {}, 0, "maj prête", 0, 0, 20, false, std::string(11, ' ') + "\x1b[32mmaj prête" + kFin},
      {"avis trop long : omis", {}, 0, "mise à jour 0.2.0 prête", 0, 0, 24, false, ""},
      {"activité et avis", "Reflexion", 0, "v2", 0, 0, 60, false,
       gauche("-", "Reflexion", "0s · ↓ 0 tokens") + std::string(60 - 2 - 30, ' ') + "\x1b[32mv2" + kFin},
  };
  const Instant debut = std::chrono::steady_clock::now();
  for (const auto& k : cas) {
    EtatEnLigne e;
    e.texte_activite = k.texte;
    e.caracteres_recus = k.caracteres;
    e.avis_affiche = k.avis;
    e.debut_activite = debut;
    e.image_animation = k.image;
    EXPECT_EQ(ligne_activite(e, k.largeur, debut + std::chrono::milliseconds(k.secondes * 1000 + 999), k.riches),
              k.attendu)
        << k.nom;
  }
  // A clock reading before the start counts 0 seconds.
  EtatEnLigne e;
  e.texte_activite = "R";
  e.debut_activite = debut;
  EXPECT_EQ(ligne_activite(e, 79, debut - std::chrono::seconds(3), false), gauche("-", "R", "0s · ↓ 0 tokens" + kEchap));
}

TEST(Activite, GlyphesDuSpinner) {
  std::string simples, riches;
  for (std::uint64_t i = 0; i < 12; ++i) {
    simples += glyphe_animation(i, false);
    riches += glyphe_animation(i, true);
  }
  EXPECT_EQ(simples, "-\\|/-\\|/-\\|/");
  EXPECT_EQ(riches, "·✢✳✶✻✽✻✶✳✢·✢");
}

TEST(Activite, UnTicRecritLaSeuleLigneDActivite) {
  SortieCapturee capture;
  auto a = capture.affichage(true, true);
  auto& e = a.etat_en_ligne->etat;
  e.zone_visible = true;
  e.texte_activite = "Reflexion";
  e.hauteur_zone = 3;
  e.colonne_curseur = 7;
  e.lignes_zone = {"ancienne", "b", "c", "d"};
  e.largeur_lignes_zone = largeur_zone();  // drawn for the terminal as it is
  tic_animation(e);
  EXPECT_EQ(e.image_animation, 1u);
  const std::string ligne = couper_visible(ligne_activite(e, largeur_zone()), largeur_zone());
  EXPECT_EQ(capture->sortie, "\x1b[?2026h\x1b[?25l\x1b[3A\r" + ligne + "\x1b[K\x1b[3B\r\x1b[7C\x1b[?25h\x1b[?2026l");
  EXPECT_EQ(e.lignes_zone.front(), ligne);

  // On the top line itself, no move of 0 (terminals read it as 1).
  capture->sortie.clear();
  e.hauteur_zone = 0;
  e.colonne_curseur = 0;
  tic_animation(e);
  EXPECT_EQ(capture->sortie.find("\x1b[0A"), std::string::npos);
  EXPECT_TRUE(capture->sortie.starts_with("\x1b[?2026h\x1b[?25l\r")) << capture->sortie;

  // The terminal changed width since the zone was drawn: its rows were
  // rewrapped, and the whole zone is erased and drawn again.
  {
    auto copie = e;
    copie.hauteur_zone = 3;
    copie.largeur_lignes_zone = largeur_zone() + 10;
    capture->sortie.clear();
    tic_animation(copie);
    EXPECT_TRUE(capture->sortie.starts_with("\x1b[?2026h\x1b[?25l\x1b[3A\r\x1b[J")) << capture->sortie;
    EXPECT_EQ(copie.largeur_lignes_zone, largeur_zone());
  }

  // A question in the zone, no activity, or no zone: nothing is drawn.
  const auto sans_rien = [&](auto changer) {
    auto copie = e;
    changer(copie);
    capture->sortie.clear();
    tic_animation(copie);
    return capture->sortie.empty();
  };
  EXPECT_TRUE(sans_rien([](EtatEnLigne& x) { x.question_en_attente = QuestionConfirmation{"t", "c", {}, {}, {}}; }));
  EXPECT_TRUE(sans_rien([](EtatEnLigne& x) { x.texte_activite.reset(); }));
  EXPECT_TRUE(sans_rien([](EtatEnLigne& x) { x.zone_visible = false; }));
}

TEST(Activite, DebutEtFin) {
  {
    SortieCapturee capture;
    auto a = capture.affichage(false, false);
    demarrer_reflexion(a);
    EXPECT_EQ(a.etat_en_ligne->etat.texte_activite, "Reflexion");
    EXPECT_FALSE(a.tache_animation->tache.has_value()) << "no ticker without a terminal";
    a.etat_en_ligne->etat.question_en_attente = QuestionConfirmation{"t", "c", {}, {}, {}};
    arreter_reflexion(a);
    EXPECT_FALSE(a.etat_en_ligne->etat.texte_activite.has_value());
    EXPECT_FALSE(a.etat_en_ligne->etat.question_en_attente.has_value());
  }
  {
    // A full-screen session: its state only, and a pending question's
    // waiter is released.
    SortieCapturee capture;
    auto a = capture.affichage(true, false);
    a.etat_plein = std::make_shared<Verrouille<EtatSessionPlein>>();
    demarrer_reflexion(a);
    EXPECT_EQ(a.etat_plein->etat.texte_activite, "Réflexion");
    EXPECT_EQ(a.etat_plein->etat.activite, ActiviteSession::Reflechit);
    EXPECT_FALSE(a.tache_animation->tache.has_value());
    auto reponse = std::make_shared<rt::UnCoup<bool>>(capture.ctx.get_executor());
    a.etat_plein->etat.reponse = reponse;
    a.etat_plein->etat.question_en_attente = QuestionConfirmation{"t", "c", {}, {}, {}};
    arreter_reflexion(a);
    EXPECT_TRUE(reponse->fini());
    EXPECT_EQ(a.etat_plein->etat.reponse, nullptr);
    EXPECT_FALSE(a.etat_plein->etat.question_en_attente.has_value());
    EXPECT_EQ(capture->sortie, "");
  }
}

TEST(Activite, LeTickerAnimeEtSArrete) {
  SortieCapturee capture;
  auto travail = asio::make_work_guard(capture.ctx);
  std::thread fil([&] { capture.ctx.run(); });
  auto a = capture.affichage(true, true);
  {
    std::lock_guard l(a.etat_en_ligne->verrou);
    a.etat_en_ligne->etat.zone_visible = true;
  }
  demarrer_reflexion(a);
  auto images = [&] {
    std::lock_guard l(a.etat_en_ligne->verrou);
    return a.etat_en_ligne->etat.image_animation;
  };
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (images() < 3 && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(images(), 3u);
  arreter_reflexion(a);
  EXPECT_FALSE(a.tache_animation->tache.has_value());
  // A tick already under way completes; none comes after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto apres = images();
  std::this_thread::sleep_for(kPeriodeAnimation * 4);
  EXPECT_EQ(images(), apres);
  travail.reset();
  capture.ctx.stop();
  fil.join();
}
