// The full-screen interface on a real terminal: `nuvexo` in a tmux pane
// against the fake host, at 120×40 and 80×24. Keys are typed with
// send-keys, mouse reports injected as raw bytes, the screen read with
// capture-pane; after each way out (/quit, Ctrl-C, SIGTERM) the terminal
// must be back on the main screen with its cursor, without mouse
// reporting, in its original mode.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "interactif/panneau.hpp"
#include "interactif/session_commun.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace session_test;

namespace {

struct PleinEcran : Session {
  std::unique_ptr<Panneau> p;

  void SetUp() override {
    if (!tmux_present()) GTEST_SKIP() << "tmux absent";
    Session::SetUp();
  }
  void ouvrir(int colonnes = 120, int lignes = 40, std::vector<std::string> arguments = {}) {
    p = std::make_unique<Panneau>(d, arguments, colonnes, lignes, std::map<std::string, std::string>{{"TERM_PROGRAM", "tmux"}});
    ASSERT_TRUE(p->voit("Nouvelle session ·")) << p->ecran();
    ASSERT_TRUE(p->voit("maj+tab pour changer de mode")) << p->ecran() << p->erreurs();
  }
  std::string format(const std::string& f) const {
    auto s = p->sortie_tmux("display -p -t essai '" + f + "'");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  /// A left click at a cell (from 0), as the terminal reports it (SGR).
  void clic(int colonne, int rangee) const {
    const std::string octets = "\x1b[<0;" + std::to_string(colonne + 1) + ";" + std::to_string(rangee + 1) + "M";
    std::string hex;
    for (unsigned char c : octets) {
      char b[4];
      std::snprintf(b, sizeof b, "%02x ", c);
      hex += b;
    }
    p->touches("-H " + hex);
  }
  /// A line typed, then Enter after a person's pause: keys that come
  /// faster than anyone types are taken for a paste, whose line breaks stay
  /// in the text.
  void envoyer(const std::string& texte) const {
    p->taper(texte);
    ASSERT_TRUE(p->voit(texte)) << p->ecran();
    std::this_thread::sleep_for(150ms);
    p->touches("Enter");
  }
  /// The terminal as it was before: main screen, cursor shown, no mouse
  /// reporting, the original settings.
  void terminal_rendu(const std::string& comment) {
    auto statut = p->statut();
    ASSERT_TRUE(statut) << comment << "\n" << p->ecran();
    EXPECT_EQ(format("#{alternate_on}"), "0") << comment;
    EXPECT_EQ(format("#{cursor_flag}"), "1") << comment;
    EXPECT_EQ(format("#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}"), "000") << comment;
    EXPECT_EQ(p->stty_apres(), p->stty_avant()) << comment;
  }
};

}  // namespace

TEST_F(PleinEcran, DispositionEtSortieParQuit) {
  for (auto [w, h] : {std::pair{120, 40}, std::pair{80, 24}}) {
    ouvrir(w, h);
    const std::string nom = std::to_string(w) + "x" + std::to_string(h);
    EXPECT_EQ(format("#{alternate_on}"), "1") << nom;
    EXPECT_EQ(format("#{mouse_sgr_flag}"), "1") << nom;
    const auto e = p->ecran();
    EXPECT_NE(e.find(" Espaces"), std::string::npos) << e;
    EXPECT_NE(e.find(" ● travail"), std::string::npos) << e;
    EXPECT_NE(e.find(" Agents"), std::string::npos) << e;
    EXPECT_NE(e.find(" ▸ nouvelle session"), std::string::npos) << e;
    EXPECT_NE(e.find("▣ travail"), std::string::npos) << e;
    EXPECT_NE(e.find(w >= 141 ? "Nouvelle session (Ctrl+N)" : "Nouvelle (Ctrl+N)"), std::string::npos) << e;
    // Idle: the 100 ms ticks redraw, and nothing reaches the terminal.
    const fs::path sortie = p->dossier / ("sortie-inactive-" + nom);
    p->executer("pipe-pane -o -t essai " + entre_quotes("cat >> " + entre_quotes(sortie.string())));
    ASSERT_TRUE(Panneau::attendre([&] { return fs::exists(sortie); }));
    std::this_thread::sleep_for(1500ms);  // fifteen ticks
    EXPECT_EQ(fs::file_size(sortie), 0u) << nom << ": " << json(lire_texte_fichier(sortie)).dump();
    // The capture does see what is written: one key typed shows up.
    p->taper("x");
    EXPECT_TRUE(Panneau::attendre([&] { return fs::file_size(sortie) > 0; })) << nom;
    p->executer("pipe-pane -t essai");
    p->touches("BSpace");
    envoyer("/quit");
    terminal_rendu("/quit " + nom);
    EXPECT_EQ(*p->statut(), 0) << p->erreurs();
    p.reset();
  }
}

TEST_F(PleinEcran, DeuxSessionsEnMemeTemps) {
  // The first answer takes its time: the second session answers meanwhile.
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   numeroter({debut("m-1"), delta("Réponse A début\n"), pause_flux(1500ms),
                                              delta("Réponse A fin\n"), fin_texte(), termine()})});
  hote.programmer_chat(reponse({"Réponse B\n"}, "c-2", "m-2"));
  ouvrir();
  envoyer("question A");
  ASSERT_TRUE(p->voit("Réponse A début")) << p->ecran();
  p->touches("C-n");
  ASSERT_TRUE(p->ne_voit_plus("Réponse A début")) << p->ecran();
  envoyer("question B");
  ASSERT_TRUE(p->voit("Réponse B")) << p->ecran();
  // Back to the first with Ctrl+Up: its answer went on meanwhile.
  p->touches("C-Up");
  ASSERT_TRUE(p->voit("Réponse A fin")) << p->ecran();
  EXPECT_NE(p->ecran().find("question A"), std::string::npos);
  // Both labels in the Agents panel; a click on the second selects it.
  EXPECT_TRUE(p->voit("question B"));
  // 120×40: left column 26, Agents list from row 21; session 1 on rows 24–25.
  clic(5, 24);
  ASSERT_TRUE(p->voit("Réponse B")) << p->ecran();
  EXPECT_TRUE(p->ne_voit_plus("Réponse A fin")) << p->ecran();
  // Alt+1 goes back to the first.
  p->touches("M-1");
  ASSERT_TRUE(p->voit("Réponse A fin")) << p->ecran();
  ASSERT_EQ(chats().size(), 2u);
  EXPECT_EQ(texte_envoye(0), "question A");
  EXPECT_EQ(texte_envoye(1), "question B");
  p->touches("C-c");
  p->touches("C-c");
  terminal_rendu("Ctrl-C");
}

TEST_F(PleinEcran, QuestionRepondueSurPlace) {
  hote.programmer_chat(ReponseChat{
      "c-1", "m-1", std::nullopt,
      numeroter({debut("m-1"), appel_outil("a-1", "poste__commande", {{"commande", "printf ok > fait.txt"}}),
                 attente_resultat_flux("a-1"), delta("Fait.\n"), fin_texte(), termine()})});
  ouvrir(80, 24);
  envoyer("lance la commande");
  ASSERT_TRUE(p->voit("1. Oui")) << p->ecran();
  // The activity in the Agents panel (cut at its edge at 80 columns).
  EXPECT_TRUE(p->voit("travail · ? attend")) << p->ecran();
  p->touches("o");
  ASSERT_TRUE(p->voit("Fait.")) << p->ecran();
  EXPECT_TRUE(fs::exists(d.travail / "fait.txt"));
  EXPECT_TRUE(p->voit("terminé")) << p->ecran();
  envoyer("/quit");
  terminal_rendu("/quit");
}

TEST_F(PleinEcran, EspaceRecentEtOuvreurDeDossier) {
  const fs::path ancien = d.racine / "ancien";
  fs::create_directories(ancien);
  fs::create_directories(d.travail / "sources");
  fs::create_directories(d.dossier_nuvexo_donnees());
  ecrire_texte_fichier(d.dossier_nuvexo_donnees() / "espaces.json", json::array({ancien.string()}).dump());
  ouvrir();
  ASSERT_TRUE(p->voit("   ancien")) << p->ecran();
  // Tab to the Espaces panel, Down to the second row, Enter: a session there.
  p->touches("Tab");
  p->touches("Down");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("Nouvelle session · " + ancien.string())) << p->ecran();
  // The working folder heads the file, the reopened one is first now.
  EXPECT_TRUE(Panneau::attendre([&] {
    return lire_texte_fichier(d.dossier_nuvexo_donnees() / "espaces.json") ==
           json::array({ancien.string(), d.travail.string()}).dump();
  })) << lire_texte_fichier(d.dossier_nuvexo_donnees() / "espaces.json");
  // Back to the first session; Ctrl+O opens the opener on its folder.
  p->touches("M-1");
  p->touches("C-o");
  ASSERT_TRUE(p->voit("Ouvrir un dossier (Tab complète")) << p->ecran();
  p->taper("so");
  p->touches("Tab");
  ASSERT_TRUE(p->voit(d.travail.string() + "/sources/")) << p->ecran();
  p->touches("Enter");
  ASSERT_TRUE(p->voit("Nouvelle session · " + (d.travail / "sources").string())) << p->ecran();
  const int pid = p->pid_programme();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  terminal_rendu("SIGTERM");
}

TEST_F(PleinEcran, RedimensionnementSousQuatreVingtColonnes) {
  ouvrir();
  p->executer("resize-window -t essai -x 70 -y 24");
  ASSERT_TRUE(p->voit("Terminal trop étroit pour l'interface plein écran")) << p->ecran();
  EXPECT_EQ(p->ecran().find("Espaces"), std::string::npos);
  p->executer("resize-window -t essai -x 100 -y 30");
  ASSERT_TRUE(p->voit(" Espaces")) << p->ecran();
  EXPECT_TRUE(p->ne_voit_plus("Terminal trop étroit"));
  p->executer("resize-window -t essai -x 120 -y 40");
  ASSERT_TRUE(p->voit("Nouvelle session ·")) << p->ecran();
  EXPECT_TRUE(p->ne_voit_plus("Terminal trop étroit"));
  envoyer("/quit");
  terminal_rendu("/quit après redimensionnement");
}

TEST_F(PleinEcran, SourisCoupeeEtRetenue) {
  ouvrir(80, 24);
  EXPECT_EQ(format("#{mouse_sgr_flag}"), "1");
  envoyer("/souris off");
  ASSERT_TRUE(p->voit("Souris coupée")) << p->ecran();
  EXPECT_TRUE(Panneau::attendre([&] { return format("#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}") == "000"; }));
  const auto config = d.dossier_nuvexo_config() / "config.json";
  EXPECT_TRUE(Panneau::attendre([&] { return lire_texte_fichier(config).find("\"souris\": false") != std::string::npos; }))
      << lire_texte_fichier(config);
  envoyer("/quit");
  terminal_rendu("/quit");
  // The next start leaves the mouse to the terminal.
  p.reset();
  ouvrir(80, 24);
  EXPECT_EQ(format("#{mouse_sgr_flag}"), "0");
  envoyer("/quit");
  terminal_rendu("/quit");
}

// A paste sent as the first message: the Agents panel labels the session
// with the line as the input showed it (the paste's placeholder), not with
// the text sent for it.
TEST_F(PleinEcran, LibelleDeSessionApresUnCollage) {
  hote.programmer_chat(reponse({"reçu\n"}));
  ouvrir();
  std::string colle;
  for (int i = 1; i <= 12; ++i) colle += "ligne collée " + std::to_string(i) + "\n";
  p->taper("voir ");
  p->coller(colle);
  ASSERT_TRUE(p->voit("voir [Texte collé #1 +12 lignes]")) << p->ecran();
  std::this_thread::sleep_for(150ms);
  p->touches("Enter");
  ASSERT_TRUE(p->voit("reçu")) << p->ecran();
  ASSERT_EQ(chats().size(), 1u);
  EXPECT_NE(texte_envoye(0).find("<texte_colle id="), std::string::npos) << texte_envoye(0);
  EXPECT_TRUE(p->voit(" ▸ voir [Texte collé #1")) << p->ecran();
  EXPECT_EQ(p->ecran().find("texte_colle"), std::string::npos) << p->ecran();
  envoyer("/quit");
  terminal_rendu("/quit");
}

// ---- Start-up and tick, without a terminal ----

#include "commun/dossiers_temporaires.hpp"
#include "plein/banc_plein.hpp"
#include "plein/espaces.hpp"
#include "local/dossiers.hpp"

namespace {
struct DemarragePlein : DossiersTemporaires {};
}  // namespace

TEST_F(DemarragePlein, EspacesDuFichierApresLeDossierDeTravail) {
  std::vector<std::string> dossiers;
  for (const char* nom : {"a", "b", "c", "travail", "e"}) {
    fs::create_directories(racine / nom);
    dossiers.push_back((racine / nom).string());
  }
  const fs::path fichier = racine / "donnees" / "nuvexo" / "espaces.json";
  fs::create_directories(fichier.parent_path());
  ecrire(fichier, json(dossiers).dump());
  // Started in the fourth one: first in the panel, the others in file
  // order without it, and first in the file.
  BancPlein b(racine / "travail", fichier);
  EXPECT_EQ(b.etat.espaces, (std::vector<std::string>{dossiers[3], dossiers[0], dossiers[1], dossiers[2], dossiers[4]}));
  EXPECT_EQ(lire_espaces(fichier), b.etat.espaces);
  // Opening the third row keeps the panel's order and heads the file.
  ouvrir_espace(b.etat, 2);
  EXPECT_EQ(b.etat.espaces[2], dossiers[1]);
  EXPECT_EQ(b.etat.espace_courant, 2u);
  EXPECT_EQ(lire_espaces(fichier).front(), dossiers[1]);
  EXPECT_EQ(b.etat.sessions.back().dossier, normaliser_chemin(dossiers[1]));
  // Opened again: its session is chosen, no new one.
  choisir_session(b.etat, 0);
  ouvrir_espace(b.etat, 2);
  EXPECT_EQ(b.etat.sessions.size(), 2u);
  EXPECT_EQ(b.etat.session_courante, 1u);
}

TEST_F(DemarragePlein, HistoriqueDuDossierDeLaSessionCourante) {
  // The input area's history is the current session's folder's, whichever
  // session was current at the frame before.
  std::vector<std::string> dossiers;
  for (const char* nom : {"a", "b"}) {
    fs::create_directories(racine / nom);
    dossiers.push_back(normaliser_chemin(racine / nom).string());
    const auto fichier = chemin_historique(dossiers.back());
    ASSERT_TRUE(fichier);
    ajouter_historique(*fichier, std::string("tapé dans ") + nom);
  }
  const fs::path espaces = racine / "donnees" / "nuvexo" / "espaces.json";
  fs::create_directories(espaces.parent_path());
  ecrire(espaces, json(dossiers).dump());
  BancPlein b(dossiers[0], espaces);
  auto historique = [&] {
    preparer_saisie(b.etat);
    std::lock_guard l(b.etat.saisie.etat_en_ligne->verrou);
    return b.etat.saisie.etat_en_ligne->etat.editeur.lignes_historique;
  };
  using Lignes = std::vector<std::string>;
  EXPECT_EQ(historique(), Lignes{"tapé dans a"});
  ouvrir_espace(b.etat, 1);
  EXPECT_EQ(historique(), Lignes{"tapé dans b"});
  EXPECT_EQ(historique(), Lignes{"tapé dans b"});
  choisir_session(b.etat, 0);
  EXPECT_EQ(historique(), Lignes{"tapé dans a"});
  nouvelle_session(b.etat, std::nullopt);  // in the first folder again
  EXPECT_EQ(historique(), Lignes{"tapé dans a"});
  choisir_session(b.etat, 1);
  EXPECT_EQ(historique(), Lignes{"tapé dans b"});
}

TEST_F(DemarragePlein, AvisDeMiseAJourMontreUneFois) {
  BancPlein b(racine);
  nouvelle_session(b.etat, std::nullopt);
  noter_avis_maj(*b.etat.avis, "nuvexo 0.2.0 installé");
  tic_plein_ecran(b.etat);
  EXPECT_EQ(b.etat.tics, 1u);
  EXPECT_EQ(b.etat.avis_affiche, std::optional<std::string>("nuvexo 0.2.0 installé"));
  auto lignes = [&](std::size_t i) {
    std::lock_guard l(b.etat.sessions[i].etat->verrou);
    return b.etat.sessions[i].etat->etat.lignes;
  };
  // In the current session's transcript, dim, once.
  EXPECT_EQ(lignes(1).back(), "\x1b[2mnuvexo 0.2.0 installé\x1b[0m");
  tic_plein_ecran(b.etat);
  const auto apres = lignes(1);
  EXPECT_EQ(std::count(apres.begin(), apres.end(), "\x1b[2mnuvexo 0.2.0 installé\x1b[0m"), 1);
  EXPECT_EQ(lignes(0).size(), 2u);  // the other session's greeting only
  // At the status row's right end, in green.
  const Image image = b.dessiner(120, 40);
  const std::string statut = rangee(image.tampon, 35);
  EXPECT_TRUE(sans_blancs_finaux(statut).ends_with("nuvexo 0.2.0 installé")) << statut;
  EXPECT_EQ(cellule(image.tampon, 119, 35).style.avant, std::optional<Couleur>(couleur_index(2)));
}

// An idle tick draws nothing: the frame is built again only when something
// it shows may have changed since the last one (what a session's task
// wrote, its mode, the size, a notice, a closed burst), and at every tick
// while something on it moves by itself (a spinner). When the frame is
// skipped, drawing it would have sent nothing either.
TEST_F(DemarragePlein, TicSansChangementNeRedessinePas) {
  BancPlein b(racine);
  nouvelle_session(b.etat, std::nullopt);  // sessions 0 and 1, the second current
  EcranAffiche ecran;
  std::optional<EmpreinteImage> montree;
  ASSERT_FALSE(image_suivante(b.etat, ecran, montree, true, 120, 40).empty());
  auto session = [&](std::size_t i, const std::function<void(EtatSessionPlein&)>& f) {
    std::lock_guard l(b.etat.sessions[i].etat->verrou);
    f(b.etat.sessions[i].etat->etat);
  };
  std::uint16_t w = 120, h = 40;
  struct Cas {
    const char* nom;
    std::function<void()> changer;
    bool redessine;
    std::optional<bool> visible;  // bytes sent; none when either may be right
  };
  const Cas cas[] = {
      {"rien", [] {}, false, false},
      {"ligne dans la session courante", [&] { b.ecrire(1, "bonjour\n"); }, true, true},
      {"morceau de ligne", [&] { b.ecrire(1, "début d'une ligne"); }, true, true},
      {"rien après la ligne", [] {}, false, false},
      {"ligne dans l'autre session", [&] { b.ecrire(0, "ailleurs\n"); }, true, std::nullopt},
      {"libellé de l'autre session", [&] { memoriser_dernier_message(*b.etat.sessions[0].etat, "autre sujet"); }, true,
       true},
      {"marque du contrôle à distance", [&] { session(1, [](auto& s) { s.marque_distance = true; }); }, true, true},
      {"mode changé hors du clavier",
       [&] { std::atomic_ref<ModePermission>(b.etat.sessions[1].contexte->mode).store(ModePermission::plan); }, true,
       true},
      {"taille", [&] { w = 100, h = 30; }, true, true},
      {"rien à la nouvelle taille", [] {}, false, false},
      {"tour en cours",
       [&] {
         session(1, [](auto& s) {
           s.activite = ActiviteSession::Reflechit;
           s.texte_activite = "Réflexion";
           // In the future the seconds shown stay 0: no second boundary
           // crossed between two frames of this test.
           s.debut_activite = std::chrono::steady_clock::now() + std::chrono::hours(1);
         });
       },
       true, true},
      {"tour en cours, tic suivant", [] {}, true, true},  // the spinner turns
      {"tour fini",
       [&] {
         session(1, [](auto& s) {
           s.activite = ActiviteSession::Termine;
           s.texte_activite.reset();
         });
       },
       true, true},
      {"rien après le tour", [] {}, false, false},
      {"avis de mise à jour", [&] { noter_avis_maj(*b.etat.avis, "nuvexo 0.3.0 installé"); }, true, true},
      {"rien après l'avis", [] {}, false, false},
  };
  for (const auto& c : cas) {
    c.changer();
    const bool tic = tic_plein_ecran(b.etat);
    EXPECT_EQ(image_a_redessiner(montree, empreinte_image(b.etat, w, h), tic), c.redessine) << c.nom;
    const std::string sortie = image_suivante(b.etat, ecran, montree, tic, w, h);
    if (c.visible) {
      EXPECT_EQ(!sortie.empty(), *c.visible) << c.nom;
    }
    // Nothing was missed: the whole frame drawn now sends nothing more.
    EXPECT_EQ(image_suivante(b.etat, ecran, montree, true, w, h), "") << c.nom;
  }
}
