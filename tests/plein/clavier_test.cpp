// Keys, pastes and mouse events of the full-screen interface applied to its
// state: the global keys as a table, closing a busy session, a question
// answered only by keys typed once it was on the screen, the lines the
// input area submits, the mouse by the rectangles of the last frame, and
// the mouse setting.
#include "plein/clavier.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "commun/dossiers_temporaires.hpp"
#include "local/config.hpp"
#include "base/texte.hpp"
#include "plein/banc_plein.hpp"
#include "plein/preparation.hpp"
#include "plein/etat_session.hpp"
#include "plein/ouvreur.hpp"

namespace fs = std::filesystem;

namespace {

struct ClavierPlein : ProjetTemporaire {};

/// The messages waiting in a session's channel, taken out.
std::vector<MessageSession> messages(SessionPlein& s) {
  std::vector<MessageSession> m;
  while (auto v = s.canal->essayer_recevoir()) m.push_back(std::move(*v));
  return m;
}

void taper(EtatPleinEcran& etat, std::string_view texte) {
  for (char32_t c : decoder_utf8(texte)) appliquer_evenement(etat, caractere(c));
}

std::string texte_saisi(EtatPleinEcran& etat) {
  std::lock_guard l(etat.saisie.etat_en_ligne->verrou);
  return encoder_utf8(etat.saisie.etat_en_ligne->etat.editeur.texte);
}

void mettre_activite(SessionPlein& s, ActiviteSession a) {
  std::lock_guard l(s.etat->verrou);
  s.etat->etat.activite = a;
}

/// A question put in the session as the confirmation prompt puts it.
std::shared_ptr<rt::UnCoup<bool>> poser_question(BancPlein& b, std::size_t session) {
  auto reponse = std::make_shared<rt::UnCoup<bool>>(b.runtime.get_executor());
  auto& s = *b.etat.sessions.at(session).etat;
  std::lock_guard l(s.verrou);
  s.etat.question_en_attente = QuestionConfirmation{"Commande", "ls", {}, std::nullopt, std::nullopt};
  s.etat.reponse = reponse;
  s.etat.choix = 0;
  s.etat.activite = ActiviteSession::AttendReponse;
  return reponse;
}

}  // namespace

TEST_F(ClavierPlein, ToucheGlobales) {
  struct Cas {
    const char* nom;
    std::vector<EvenementTouche> touches;
    std::size_t sessions, courante;
    ZoneActive zone;
  } cas[] = {
      {"Tab fait le tour des zones", {touche(Cle::Tab)}, 3, 2, ZoneActive::Espaces},
      {"Tab deux fois", {touche(Cle::Tab), touche(Cle::Tab)}, 3, 2, ZoneActive::Agents},
      {"Tab trois fois", {touche(Cle::Tab), touche(Cle::Tab), touche(Cle::Tab)}, 3, 2, ZoneActive::Saisie},
      {"Ctrl+N", {caractere(U'n', kCtrl)}, 4, 3, ZoneActive::Saisie},
      {"Ctrl+Bas depuis la dernière revient à la première", {touche(Cle::Bas, kCtrl)}, 3, 0, ZoneActive::Saisie},
      {"Ctrl+Haut", {touche(Cle::Haut, kCtrl)}, 3, 1, ZoneActive::Saisie},
      {"Alt+1", {caractere(U'1', kAlt)}, 3, 0, ZoneActive::Saisie},
      {"Alt+9 sans neuvième session", {caractere(U'9', kAlt)}, 3, 2, ZoneActive::Saisie},
      {"Échap hors de la saisie y revient", {touche(Cle::Tab), touche(Cle::Echap)}, 3, 2, ZoneActive::Saisie},
      {"Ctrl+W d'une session au repos", {caractere(U'w', kCtrl)}, 2, 1, ZoneActive::Saisie},
      {"Agents : Haut puis Entrée choisit", {touche(Cle::Tab), touche(Cle::Tab), touche(Cle::Haut), touche(Cle::Entree)}, 3, 1, ZoneActive::Saisie},
      {"Agents : ＋ crée une session", {touche(Cle::Tab), touche(Cle::Tab), touche(Cle::Bas), touche(Cle::Entree)}, 4, 3, ZoneActive::Saisie},
      {"relâchement ignoré", {[] { auto t = caractere(U'n', kCtrl); t.genre = GenreTouche::Relachement; return t; }()}, 3, 2, ZoneActive::Saisie},
  };
  for (const auto& c : cas) {
    BancPlein b(projet);
    nouvelle_session(b.etat, std::nullopt);
    nouvelle_session(b.etat, std::nullopt);
    for (const auto& t : c.touches) appliquer_evenement(b.etat, t);
    EXPECT_EQ(b.etat.sessions.size(), c.sessions) << c.nom;
    EXPECT_EQ(b.etat.session_courante, c.courante) << c.nom;
    EXPECT_EQ(b.etat.zone_active, c.zone) << c.nom;
    EXPECT_FALSE(b.etat.quitter) << c.nom;
  }
}

TEST_F(ClavierPlein, FermerLaDerniereSessionEnCreeUneNouvelle) {
  BancPlein b(projet);
  auto premiere = b.etat.sessions[0].canal;
  appliquer_evenement(b.etat, caractere(U'w', kCtrl));
  ASSERT_EQ(b.etat.sessions.size(), 1u);
  EXPECT_NE(b.etat.sessions[0].canal, premiere);
}

TEST_F(ClavierPlein, FermerUneSessionOccupeeDemandeConfirmation) {
  GlyphesRiches riches;
  BancPlein b(projet);
  nouvelle_session(b.etat, std::nullopt);
  memoriser_dernier_message(*b.etat.sessions[1].etat, "refactoriser le module");
  mettre_activite(b.etat.sessions[1], ActiviteSession::Reflechit);
  appliquer_evenement(b.etat, caractere(U'w', kCtrl));
  EXPECT_EQ(b.etat.fermeture_en_attente, std::optional<std::size_t>(1));
  const Image image = b.dessiner(120, 40);
  EXPECT_TRUE(rangee(image.tampon, 35).find("? Fermer la session « refactoriser le modu » (un tour est en cours) ? [o/N]") !=
              std::string::npos)
      << rangee(image.tampon, 35);
  EXPECT_FALSE(image.curseur);
  // A click while the close waits does nothing; any key but o/y cancels.
  const auto plus = b.etat.zones.rangees_agents.back().first;
  appliquer_evenement(b.etat, EvenementSouris{GenreSouris::Appui, BoutonSouris::Gauche, plus.x, plus.y, {}});
  EXPECT_EQ(b.etat.sessions.size(), 2u);
  appliquer_evenement(b.etat, caractere(U'n'));
  EXPECT_FALSE(b.etat.fermeture_en_attente);
  EXPECT_EQ(b.etat.sessions.size(), 2u);
  EXPECT_EQ(texte_saisi(b.etat), "");  // the key was consumed
  // Again, confirmed with "O": the session leaves the list at once.
  appliquer_evenement(b.etat, caractere(U'w', kCtrl));
  appliquer_evenement(b.etat, caractere(U'O'));
  ASSERT_EQ(b.etat.sessions.size(), 1u);
  EXPECT_EQ(b.etat.session_courante, 0u);
}

TEST_F(ClavierPlein, QuestionRepondueSeulementApresAffichage) {
  BancPlein b(projet);
  (void)b.dessiner(120, 40);
  taper(b.etat, "bonj");
  auto reponse = poser_question(b, 0);
  // Typed while the question is not on the screen yet: the word goes on in
  // the editor, nothing is answered.
  taper(b.etat, "o");
  // (A pause before Enter, so that the keys are not taken for a paste.)
  {
    auto& v = *b.etat.saisie.etat_en_ligne;
    std::lock_guard l(v.verrou);
    v.etat.editeur.rafale.reset();
    v.etat.editeur.derniere_touche -= std::chrono::seconds(1);
  }
  appliquer_evenement(b.etat, touche(Cle::Entree));
  EXPECT_FALSE(reponse->fini());
  EXPECT_TRUE(titre_question_en_attente(*b.etat.sessions[0].etat));
  auto m = messages(b.etat.sessions[0]);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(std::get<MessageTexte>(m[0]).texte, "bonjo");
  // Drawn, but not on the screen long enough to be read yet.
  (void)b.dessiner(120, 40);
  EXPECT_FALSE(question_montree(b.etat));
  // Then read, then a key: the answer.
  b.lire_question();
  (void)b.dessiner(120, 40);
  EXPECT_TRUE(question_montree(b.etat));
  appliquer_evenement(b.etat, caractere(U'o'));
  ASSERT_TRUE(reponse->fini());
  EXPECT_FALSE(titre_question_en_attente(*b.etat.sessions[0].etat));
  EXPECT_EQ(etat_activite_session(*b.etat.sessions[0].etat), ActiviteSession::Reflechit);
}

TEST_F(ClavierPlein, QuestionAffichee) {
  struct Cas {
    const char* nom;
    std::vector<EvenementTouche> touches;
    bool decide, interrompu;
  } cas[] = {
      {"n refuse", {caractere(U'n')}, true, false},
      {"Bas puis Entrée refuse", {touche(Cle::Bas), touche(Cle::Entree)}, true, false},
      {"Bas seul ne décide rien", {touche(Cle::Bas)}, false, false},
      {"Échap refuse et interrompt", {touche(Cle::Echap)}, true, true},
      {"Ctrl+C refuse et interrompt", {caractere(U'c', kCtrl)}, true, true},
      {"PgUp n'agit pas pendant la question", {touche(Cle::PageHaut)}, false, false},
      {"Ctrl+O n'approuve pas", {caractere(U'o', kCtrl)}, false, false},
      {"Alt+1 n'approuve pas", {caractere(U'1', kAlt)}, false, false},
      {"Ctrl+N ne refuse pas", {caractere(U'n', kCtrl)}, false, false},
  };
  for (const auto& c : cas) {
    BancPlein b(projet);
    auto reponse = poser_question(b, 0);
    (void)b.dessiner(120, 40);
    b.lire_question();
    for (const auto& t : c.touches) appliquer_evenement(b.etat, t);
    EXPECT_EQ(reponse->fini(), c.decide) << c.nom;
    EXPECT_EQ(b.etat.sessions.size(), 1u) << c.nom;
    EXPECT_EQ(b.etat.sessions[0].defilement, 0u) << c.nom;
    const auto m = messages(b.etat.sessions[0]);
    EXPECT_EQ(!m.empty() && std::holds_alternative<MessageInterrompre>(m[0]), c.interrompu) << c.nom;
  }
  // A click on the button "1. Oui" accepts.
  BancPlein b(projet);
  auto reponse = poser_question(b, 0);
  (void)b.dessiner(120, 40);
  b.lire_question();
  const auto oui = b.etat.zones.boutons_question.at(0).first;
  appliquer_evenement(b.etat, EvenementSouris{GenreSouris::Appui, BoutonSouris::Gauche, static_cast<std::uint16_t>(oui.x + 3), oui.y, {}});
  ASSERT_TRUE(reponse->fini());
}

TEST_F(ClavierPlein, LignesSoumises) {
  struct Cas {
    const char* nom;
    std::string ligne;
    std::size_t sessions;
    bool quitter;
    std::optional<std::string> commande, texte;
  } cas[] = {
      {"message", "bonjour", 1, false, std::nullopt, "bonjour"},
      {"/new avec argument", "/new foo", 2, false, std::nullopt, std::nullopt},
      {"/New n'est pas /new", "/New", 1, false, "/New", std::nullopt},
      {"/quit entouré de blancs", "  /quit  ", 1, true, std::nullopt, std::nullopt},
      {"/quit avec argument", "/quit maintenant", 1, true, std::nullopt, std::nullopt},
      {"/model pour la session", "/model", 1, false, "/model", std::nullopt},
      {"plusieurs lignes commençant par /", "/etc/hosts\nà lire", 1, false, std::nullopt, "/etc/hosts\nà lire"},
      {"blanc", "   ", 1, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cas) {
    BancPlein b(projet);
    soumettre_ligne_plein(b.etat, c.ligne);
    EXPECT_EQ(b.etat.sessions.size(), c.sessions) << c.nom;
    EXPECT_EQ(b.etat.quitter, c.quitter) << c.nom;
    const auto m = messages(b.etat.sessions[0]);
    std::optional<std::string> commande, texte;
    for (const auto& v : m) {
      if (auto* x = std::get_if<MessageCommande>(&v)) commande = x->ligne;
      if (auto* x = std::get_if<MessageTexte>(&v)) texte = x->texte;
    }
    EXPECT_EQ(commande, c.commande) << c.nom;
    EXPECT_EQ(texte, c.texte) << c.nom;
  }
}

TEST_F(ClavierPlein, ModeSuivantEnvoyeALaSession) {
  BancPlein b(projet);
  b.etat.sessions[0].contexte->mode = ModePermission::auto_;
  appliquer_evenement(b.etat, touche(Cle::TabArriere));
  EXPECT_EQ(b.etat.sessions[0].contexte->mode, ModePermission::manuel);
  const auto m = messages(b.etat.sessions[0]);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(std::get<MessageMode>(m[0]).mode, ModePermission::manuel);
}

TEST_F(ClavierPlein, SourisParLesRectanglesDuDernierCadre) {
  BancPlein b(projet);
  fs::create_directories(racine / "autre");
  b.etat.espaces.push_back(texte_chemin(racine / "autre"));
  nouvelle_session(b.etat, std::nullopt);
  (void)b.dessiner(120, 40);
  auto clic = [&](const Rect& r) {
    appliquer_evenement(b.etat, EvenementSouris{GenreSouris::Appui, BoutonSouris::Gauche, r.x, r.y, {}});
  };
  // The first session's rows.
  clic(b.etat.zones.rangees_agents.at(0).first);
  EXPECT_EQ(b.etat.session_courante, 0u);
  EXPECT_EQ(b.etat.zone_active, ZoneActive::Saisie);
  // The second workspace: no session works there, a new one is made.
  (void)b.dessiner(120, 40);
  clic(b.etat.zones.rangees_espaces.at(1).first);
  EXPECT_EQ(b.etat.sessions.size(), 3u);
  EXPECT_EQ(b.etat.sessions[2].dossier, normaliser_chemin(racine / "autre"));
  EXPECT_EQ(b.etat.espace_courant, 1u);
  // The wheel over the transcript scrolls the current session.
  appliquer_evenement(b.etat, EvenementSouris{GenreSouris::MoletteHaut, BoutonSouris::Aucun, 60, 5, {}});
  EXPECT_EQ(b.etat.sessions[2].defilement, 3u);
  // The "＋" row of Espaces opens the folder opener.
  (void)b.dessiner(120, 40);
  clic(b.etat.zones.rangees_espaces.back().first);
  ASSERT_TRUE(b.etat.ouvreur);
}

TEST_F(ClavierPlein, SourisCoupeeSansEcraserUneConfigIllisible) {
  BancPlein b(projet);
  const fs::path config = racine / "config" / "nuvexo" / "config.json";
  fs::create_directories(config.parent_path());
  // Readable: the key is added, the others kept.
  ecrire(config, R"({"dist_url": "https://exemple.fr/cli"})");
  soumettre_ligne_plein(b.etat, "/souris off");
  EXPECT_FALSE(b.etat.souris);
  EXPECT_EQ(b.etat.souris_a_appliquer, SourisAAppliquer::Couper);
  enregistrer_souris(false);
  auto lu = charger_config();
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->souris, std::optional<bool>(false));
  EXPECT_EQ(lu->dist_url, std::optional<std::string>("https://exemple.fr/cli"));
  // Unparsable: left exactly as it is.
  const std::string casse = "{\"souris\": tru";
  ecrire(config, casse);
  soumettre_ligne_plein(b.etat, "/souris");
  EXPECT_TRUE(b.etat.souris);
  EXPECT_EQ(b.etat.souris_a_appliquer, SourisAAppliquer::Activer);
  enregistrer_souris(true);
  std::ifstream f(config);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), casse);
}

TEST_F(ClavierPlein, OuvreurAvecCompletion) {
#ifdef _WIN32
  GTEST_SKIP() << "attendus écrits avec des chemins POSIX (« / », UTF-8 dans des std::string) : couvert par les tests Linux";
#endif
  fs::create_directories(projet / "src");
  fs::create_directories(projet / "Scripts");
  fs::create_directories(projet / "sortie");
  fs::create_directories(projet / ".secret");
  std::ofstream(projet / "style.txt") << "x";
  BancPlein b(projet);
  appliquer_evenement(b.etat, caractere(U'o', kCtrl));
  ASSERT_TRUE(b.etat.ouvreur);
  const std::string base = texte_chemin(projet) + "/";
  EXPECT_EQ(b.etat.ouvreur->saisie, base);
  taper(b.etat, "s");
  EXPECT_EQ(completer_chemin_dossier(*b.etat.ouvreur),
            (std::vector<std::string>{base + "Scripts/", base + "sortie/", base + "src/"}));
  // Tab with "s": the prefix is what is typed, so the first candidate.
  appliquer_evenement(b.etat, touche(Cle::Tab));
  EXPECT_EQ(b.etat.ouvreur->saisie, base + "Scripts/");
  // Backspace back to "…/S", then "r": one candidate, which Tab takes.
  for (int i = 0; i < 7; ++i) appliquer_evenement(b.etat, touche(Cle::Effacement));
  EXPECT_EQ(b.etat.ouvreur->saisie, base + "S");
  taper(b.etat, "r");
  appliquer_evenement(b.etat, touche(Cle::Tab));
  EXPECT_EQ(b.etat.ouvreur->saisie, base + "src/");
  // Hidden folders only for a prefix beginning with ".".
  EXPECT_TRUE(completer_chemin_dossier(OuvreurDossier{base + ".", {}, texte_chemin(projet), std::nullopt}) ==
              std::vector<std::string>{base + ".secret/"});
  // Enter opens it: a workspace first in the panel, a new session on it.
  appliquer_evenement(b.etat, touche(Cle::Entree));
  EXPECT_FALSE(b.etat.ouvreur);
  ASSERT_EQ(b.etat.sessions.size(), 2u);
  EXPECT_EQ(b.etat.sessions[1].dossier, normaliser_chemin(projet / "src"));
  EXPECT_EQ(b.etat.espaces.front(), texte_chemin(normaliser_chemin(projet / "src")));
  EXPECT_EQ(b.etat.espace_courant, 0u);
  // Arrows show the list and Enter opens the highlighted candidate.
  b.etat.espace_courant = 1;
  appliquer_evenement(b.etat, caractere(U'o', kCtrl));
  taper(b.etat, "so");
  appliquer_evenement(b.etat, touche(Cle::Bas));
  EXPECT_TRUE(b.etat.liste_visible);
  EXPECT_EQ(b.etat.selection, 0u);  // one candidate: the move wraps onto it
  appliquer_evenement(b.etat, touche(Cle::Entree));
  EXPECT_EQ(b.etat.sessions.back().dossier, normaliser_chemin(projet / "sortie"));
}

TEST_F(ClavierPlein, OuvrirUnDossierEtSesErreurs) {
  std::ofstream(projet / "notes.txt") << "x";
  fs::create_directories(racine / "home" / "travail");
  struct Cas {
    std::string texte;
    std::optional<std::string> erreur;
    fs::path dossier;
  } cas[] = {
      {"   ", "chemin vide : tape le dossier à ouvrir", {}},
      {"xyz", "dossier introuvable : xyz", {}},
      {" notes.txt ", "ce n'est pas un dossier : notes.txt", {}},
      {"~/travail", std::nullopt, racine / "home" / "travail"},
      {".", std::nullopt, projet},
  };
  for (const auto& c : cas) {
    BancPlein b(projet);
    auto r = ouvrir_dossier(b.etat, c.texte);
    if (c.erreur) {
      ASSERT_FALSE(r) << c.texte;
      EXPECT_EQ(forme_complete(r.erreur()), *c.erreur);
      EXPECT_EQ(b.etat.sessions.size(), 1u);
    } else {
      ASSERT_TRUE(r) << c.texte;
      EXPECT_EQ(b.etat.sessions.back().dossier, normaliser_chemin(c.dossier)) << c.texte;
      EXPECT_EQ(b.etat.sessions.size(), 2u) << c.texte;  // a new session even on a folder already open
    }
  }
  // /espace writes the error in the current session with the usage.
  BancPlein b(projet);
  soumettre_ligne_plein(b.etat, "/espace xyz");
  std::lock_guard l(b.etat.sessions[0].etat->verrou);
  const auto& lignes = b.etat.sessions[0].etat->etat.lignes;
  ASSERT_FALSE(lignes.empty());
  EXPECT_NE(lignes.back().find("dossier introuvable : xyz (usage : /espace <chemin>)"), std::string::npos);
}
