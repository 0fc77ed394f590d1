// The inline interface on a real terminal: `nuvexo` in a tmux pane against
// the fake host. Keys are typed with send-keys, the screen is read with
// capture-pane, what the host received is read from its log, and the
// terminal's settings after leaving are compared with those before.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>

#include "interactif/panneau.hpp"
#include "interactif/session_commun.hpp"
#include "conversation/plan.hpp"
#include "local/dossiers.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace session_test;

namespace {

struct InterfaceEnLigne : Session {
  std::unique_ptr<Panneau> p;

  void SetUp() override {
    if (!tmux_present()) GTEST_SKIP() << "tmux absent";
    Session::SetUp();
  }
  void ouvrir(std::vector<std::string> arguments = {}, int colonnes = 120, int lignes = 40) {
    // A terminal of 80 columns or more gets the full-screen interface
    // unless asked otherwise.
    arguments.insert(arguments.begin(), "--simple");
    p = std::make_unique<Panneau>(d, arguments, colonnes, lignes);
    ASSERT_TRUE(p->voit("/help pour l'aide")) << p->ecran();
  }
  /// Leaves with the quit command and checks the terminal is as it was.
  void quitter() {
    p->taper("/quit");
    p->touches("Enter");
    auto statut = p->statut();
    ASSERT_TRUE(statut) << p->ecran();
    EXPECT_EQ(*statut, 0) << p->erreurs();
    EXPECT_EQ(p->stty_apres(), p->stty_avant());
  }
  bool chats_vus(std::size_t n) const {
    return Panneau::attendre([&] { return chats().size() >= n; });
  }
};

}  // namespace

TEST_F(InterfaceEnLigne, BanniereLigneDeSessionEtSortie) {
  ouvrir();
  const auto e = p->ecran();
  const std::string hote_affiche = hote.base().substr(std::string("http://").size());
  EXPECT_NE(e.find("Nuvexo CLI v0.1.8 · " + hote_affiche + " ana.martin@exemple.fr (Exemple SA)"), std::string::npos)
      << e;
  EXPECT_NE(e.find("nuvexo-standard"), std::string::npos) << e;
  // The manual mode shows the help line, the other modes their own label.
  EXPECT_TRUE(p->voit("? pour l'aide · maj+tab pour changer de mode")) << p->ecran();
  quitter();
  EXPECT_EQ(p->erreurs(), "");
}

TEST_F(InterfaceEnLigne, UnTourEnFluxPendantQueLOnTape) {
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   numeroter({debut("m-1"), delta("Première partie\n"), marque_flux("milieu"),
                                              pause_flux(1500ms), delta("Seconde partie\n"), termine()})});
  hote.programmer_chat(reponse({"Réponse deux\n"}, "c-1", "m-2"));
  ouvrir();
  p->taper("bonjour");
  p->touches("Enter");
  ASSERT_TRUE(hote.attendre_marque("milieu", 20s)) << p->ecran();
  // Typed while the answer streams: queued, sent once it has ended.
  p->taper("et ensuite");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("Seconde partie")) << p->ecran();
  ASSERT_TRUE(p->voit("Réponse deux")) << p->ecran();
  ASSERT_EQ(chats().size(), 2u);
  EXPECT_EQ(texte_envoye(0), "bonjour");
  EXPECT_EQ(texte_envoye(1), "et ensuite");
  const auto e = p->ecran();
  EXPECT_LT(e.find("› bonjour"), e.find("Seconde partie")) << e;
  EXPECT_LT(e.find("Seconde partie"), e.find("› et ensuite")) << e;
  // Remembered for the folder.
  auto retenues = lire_retenues(d.dossier_nuvexo_donnees() / "dossiers" / nom_fichier_dossier(d.travail));
  ASSERT_FALSE(retenues.empty());
  EXPECT_EQ(retenues[0].conversation_id, "c-1");
  quitter();
}

TEST_F(InterfaceEnLigne, ToucheDEditionEtLignesMultiples) {
  hote.programmer_chat(reponse({"un\n"}, "c-1", "m-1"));
  hote.programmer_chat(reponse({"deux\n"}, "c-1", "m-2"));
  ouvrir();
  p->taper("abc");
  p->touches("Left Left");
  p->taper("X");
  p->touches("End");
  p->taper("Z");
  p->touches("BSpace Home");
  p->taper("0");
  p->touches("Enter");
  ASSERT_TRUE(chats_vus(1)) << p->ecran() << p->erreurs();
  EXPECT_EQ(texte_envoye(0), "0aXbc");
  ASSERT_TRUE(p->voit("un")) << p->ecran();
  // Alt+Enter breaks the line.
  p->taper("ligne un");
  p->touches("M-Enter");
  p->taper("ligne deux");
  p->touches("Enter");
  ASSERT_TRUE(chats_vus(2)) << p->ecran();
  EXPECT_EQ(texte_envoye(1), "ligne un\nligne deux");
  quitter();
}

TEST_F(InterfaceEnLigne, CollageEnPastilleEtTexteEnvoye) {
  hote.programmer_chat(reponse({"reçu\n"}));
  ouvrir();
  std::string colle;
  for (int i = 1; i <= 12; ++i) colle += "ligne collée " + std::to_string(i) + "\n";
  p->taper("voici : ");
  p->coller(colle);
  ASSERT_TRUE(p->voit("[Texte collé #1")) << p->ecran();
  p->touches("Enter");
  ASSERT_TRUE(chats_vus(1)) << p->ecran();
  const std::string envoye = texte_envoye(0);
  // The typed text and the wrapped paste, a blank line between them.
  EXPECT_TRUE(envoye.starts_with("voici :\n\n<texte_colle id=\"")) << envoye;
  EXPECT_NE(envoye.find("ligne collée 1\n"), std::string::npos) << envoye;
  EXPECT_NE(envoye.find("ligne collée 12"), std::string::npos) << envoye;
  EXPECT_NE(envoye.find("</texte_colle"), std::string::npos) << envoye;
  // The echo shows the placeholder, not the pasted text.
  ASSERT_TRUE(p->voit("› voici : [Texte collé #1")) << p->ecran();
  EXPECT_EQ(p->ecran().find("ligne collée 5"), std::string::npos) << p->ecran();
  quitter();
}

TEST_F(InterfaceEnLigne, UnCollageAvecDesSequencesEstMontreSansEtreObei) {
  hote.programmer_chat(reponse({"reçu\n"}));
  ouvrir();
  // A window title, a clipboard write, a cleared screen and a colour.
  const std::string colle = "titre\x1b]0;piege\x07 presse\x1b]52;c;cGllZ2U=\x07 ecran\x1b[2J\x1b[H couleur\x1b[31m fin";
  p->coller(colle);
  p->touches("Enter");
  ASSERT_TRUE(p->voit("reçu")) << p->ecran();
  // Sent as pasted; echoed with the controls shown.
  EXPECT_EQ(texte_envoye(0), colle);
  const auto e = p->ecran();
  EXPECT_NE(e.find("› titre␛]0;piege␇ presse␛]52;c;cGllZ2U=␇ ecran␛[2J␛[H couleur␛[31m fin"), std::string::npos) << e;
  // The screen was not cleared (the banner is still there) and the title
  // is the pane's own.
  EXPECT_NE(e.find("/help pour l'aide"), std::string::npos) << e;
  EXPECT_NE(p->sortie_tmux("display -p -t essai '#{pane_title}'"), "piege\n");
  EXPECT_EQ(p->ecran_style().find("\x1b[31m fin"), std::string::npos) << p->ecran_style();
  quitter();
}

TEST_F(InterfaceEnLigne, EchapSurLaBoiteInterromptSansFausseErreur) {
  hote.programmer_chat(ReponseChat{
      "c-1", "m-1", std::nullopt,
      numeroter({debut("m-1"), appel_outil("a-1", "poste__commande", {{"commande", "echo bonjour"}}),
                 PasFlux{PasFlux::Genre::AttenteResultat, "a-1", std::nullopt, 30s}, delta("Fini\n"), termine()})});
  ouvrir();
  p->taper("lance");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("2. Non")) << p->ecran();
  p->touches("Escape");
  ASSERT_TRUE(p->voit("! interrompu")) << p->ecran();
  EXPECT_TRUE(hote.attendre_requete([](const RequeteVue& v) { return v.chemin == "/api/v1/chat/stop/m-1"; }, 20s));
  // The dropped question and its request leave nothing behind: no
  // answer echoed for nobody, no request reported as failed.
  const auto e = p->ecran();
  EXPECT_EQ(e.find("non transmis"), std::string::npos) << e;
  EXPECT_EQ(e.find(" : non"), std::string::npos) << e;
  EXPECT_EQ(e.find("Fini"), std::string::npos) << e;
  quitter();
}

TEST_F(InterfaceEnLigne, HistoriqueFlecheEtRecherche) {
  hote.programmer_chat(reponse({"a\n"}, "c-1", "m-1"));
  hote.programmer_chat(reponse({"b\n"}, "c-1", "m-2"));
  hote.programmer_chat(reponse({"c\n"}, "c-1", "m-3"));
  ouvrir();
  p->taper("première question");
  p->touches("Enter");
  ASSERT_TRUE(chats_vus(1));
  p->taper("autre chose");
  p->touches("Enter");
  ASSERT_TRUE(chats_vus(2));
  ASSERT_TRUE(p->voit("› autre chose")) << p->ecran();
  // Up twice: the older line.
  p->touches("Up Up");
  p->touches("Enter");
  ASSERT_TRUE(chats_vus(3)) << p->ecran();
  EXPECT_EQ(texte_envoye(2), "première question");
  quitter();
  // The folder's history file holds the lines, and a new session reads it.
  hote.programmer_chat(reponse({"d\n"}, "c-1", "m-4"));
  ouvrir();
  p->touches("C-r");
  p->taper("autre");
  p->touches("Enter");  // keeps the match in the text
  p->touches("Enter");
  ASSERT_TRUE(chats_vus(4)) << p->ecran();
  EXPECT_EQ(texte_envoye(3), "autre chose");
  quitter();
}

TEST_F(InterfaceEnLigne, CommandesDeChaqueSorte) {
  // The update check asks a port where nothing listens.
  ecrire_texte_fichier(d.dossier_nuvexo_config() / "config.json", R"({"dist_url": "http://127.0.0.1:9"})");
  ouvrir();
  // Generic: help.
  p->taper("/help");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("Pendant une réponse, un message envoyé est mis en attente")) << p->ecran();
  // Mode by name: the mode line follows.
  p->taper("/mode auto");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("mode : auto (tout automatique, sauf commandes dangereuses)")) << p->ecran();
  // Mode by picker: the entries in mode order, the current one selected.
  // Enter on the menu's "/mode" row (it takes an argument) only completes
  // the name; a second Enter submits it alone.
  p->taper("/mode");
  p->touches("Enter");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("Choisir un mode")) << p->ecran();
  p->touches("Up");
  p->touches("Enter");
  ASSERT_TRUE(p->ne_voit_plus("Choisir un mode")) << p->ecran();
  // Remembered permissions of the folder: none yet (the menu row takes an
  // argument, so two Enters).
  p->taper("/permissions");
  p->touches("Enter");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("Aucune permission mémorisée pour ce dossier.")) << p->ecran();
  // The thread: no conversation yet.
  p->taper("/contexte");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("pas encore de conversation")) << p->ecran();
  // The update check, forced: announced, then its outcome.
  p->taper("/maj");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("Vérification de la mise à jour…")) << p->ecran();
  ASSERT_TRUE(p->voit("mise à jour")) << p->ecran();
  p->taper("/retry");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("rien à relancer")) << p->ecran();
  p->taper("/inconnue");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("commande inconnue (/help)")) << p->ecran();
  // The picker chose "plan" (one above auto): the next message says so.
  hote.programmer_chat(reponse({"ok\n"}));
  p->taper("dis");
  p->touches("Enter");
  ASSERT_TRUE(chats_vus(1)) << p->ecran();
  EXPECT_EQ(mode_envoye(0), "plan");
  // An answer in plan mode offers the plan question; Esc leaves it.
  ASSERT_TRUE(p->voit(std::string(kTitrePlan))) << p->ecran();
  p->touches("Escape");
  ASSERT_TRUE(p->ne_voit_plus(std::string(kTitrePlan))) << p->ecran();
  quitter();
}

TEST_F(InterfaceEnLigne, ConfirmationDansLaBoite) {
  hote.programmer_chat(ReponseChat{
      "c-1", "m-1", std::nullopt,
      numeroter({debut("m-1"),
                 appel_outil("a-1", "poste__ecrire_fichier", {{"chemin", "note.txt"}, {"contenu", "écrit\n"}}),
                 PasFlux{PasFlux::Genre::AttenteResultat, "a-1", std::nullopt, 30s}, delta("Fini\n"), termine()})});
  ouvrir();
  p->taper("écris la note");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("note.txt")) << p->ecran();
  ASSERT_TRUE(p->voit("Toujours")) << p->ecran();
  p->touches("o");
  ASSERT_TRUE(p->voit("Fini")) << p->ecran();
  EXPECT_EQ(lire_texte_fichier(d.travail / "note.txt"), "écrit\n");
  auto r = hote.requetes("POST", "/api/v1/chat/messages/m-1/outils-clients/a-1");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0].corps.find("note.txt"), std::string::npos) << r[0].corps;
  quitter();
}

TEST_F(InterfaceEnLigne, LesCommandesDesOutilsNOntPasLeTerminal) {
  hote.programmer_chat(ReponseChat{
      "c-1", "m-1", std::nullopt,
      numeroter({debut("m-1"),
                 appel_outil("a-1", "poste__commande",
                             {{"commande", "if (: </dev/tty) 2>/dev/null; then echo avec-terminal; else echo "
                                           "sans-terminal; fi; read x && echo lu || echo fin-entree"}}),
                 PasFlux{PasFlux::Genre::AttenteResultat, "a-1", std::nullopt, 30s}, delta("Fini\n"), termine()})});
  ouvrir({"--mode", "auto"});
  p->taper("lance");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("Fini")) << p->ecran();
  auto r = hote.requetes("POST", "/api/v1/chat/messages/m-1/outils-clients/a-1");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0].corps.find("sans-terminal"), std::string::npos) << r[0].corps;
  EXPECT_NE(r[0].corps.find("fin-entree"), std::string::npos) << r[0].corps;
  quitter();
}

TEST_F(InterfaceEnLigne, SelecteurDeReprise) {
  hote.regler([](ReglagesHote& h) {
    h.liste_conversations = {{"items",
                              {{{"id", "c-7"}, {"title", "Premier sujet"}, {"updated_at", "2024-05-01T12:00:00Z"}},
                               {{"id", "c-8"}, {"title", "Second sujet"}, {"updated_at", "2024-05-01T12:00:00Z"}}}}};
  });
  hote.programmer_chat(reponse({"suite\n"}, "c-8", "m-1"));
  ouvrir();
  p->taper("/resume");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("Reprendre une conversation")) << p->ecran();
  ASSERT_TRUE(p->voit("Second sujet")) << p->ecran();
  p->touches("Down");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("Conversation reprise")) << p->ecran();
  p->taper("on continue");
  p->touches("Enter");
  ASSERT_TRUE(chats_vus(1)) << p->ecran();
  EXPECT_EQ(json::parse(chats()[0].corps).value("conversation_id", ""), "c-8");
  quitter();
}

TEST_F(InterfaceEnLigne, InterruptionParEchap) {
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   numeroter({debut("m-1"), delta("Début de réponse\n"), marque_flux("milieu"),
                                              silence_flux(30s), termine()})});
  ouvrir();
  p->taper("longue");
  p->touches("Enter");
  ASSERT_TRUE(hote.attendre_marque("milieu", 20s)) << p->ecran();
  ASSERT_TRUE(p->voit("Début de réponse")) << p->ecran();
  p->touches("Escape");
  ASSERT_TRUE(p->voit("! interrompu")) << p->ecran();
  EXPECT_TRUE(hote.attendre_requete([](const RequeteVue& v) { return v.chemin == "/api/v1/chat/stop/m-1"; }, 20s));
  // The partial answer stays on the screen and the conversation is kept.
  EXPECT_NE(p->ecran().find("Début de réponse"), std::string::npos);
  auto retenues = lire_retenues(d.dossier_nuvexo_donnees() / "dossiers" / nom_fichier_dossier(d.travail));
  ASSERT_FALSE(retenues.empty());
  EXPECT_EQ(retenues[0].conversation_id, "c-1");
  quitter();
}

TEST_F(InterfaceEnLigne, TerminalEtroit) {
  hote.programmer_chat(reponse({"Une réponse assez longue pour passer à la ligne sur un terminal étroit de soixante "
                                "colonnes.\n"}));
  ouvrir({}, 60, 20);
  p->taper("question");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("colonnes.")) << p->ecran();
  // Each zone row fits: nothing written past the 60th column wraps into a
  // stray line, and the mode line is drawn once.
  const auto e = p->ecran();
  std::size_t n = 0;
  for (std::size_t pos = 0; (pos = e.find("maj+tab", pos)) != std::string::npos; ++pos) ++n;
  EXPECT_EQ(n, 1u) << e;
  quitter();
}

TEST_F(InterfaceEnLigne, TerminalTresEtroitOuTresBas) {
  struct Taille {
    int colonnes, lignes;
    std::size_t modes;  // mode lines on the screen: none when the zone is cut to four rows
  };
  for (const auto t : {Taille{15, 40, 1}, Taille{20, 5, 0}}) {
    SCOPED_TRACE(std::to_string(t.colonnes) + "x" + std::to_string(t.lignes));
    hote.programmer_chat(reponse({"Une réponse\n"}));
    p = std::make_unique<Panneau>(d, std::vector<std::string>{"--simple"}, t.colonnes, t.lignes);
    // The whole history, wrapped lines joined.
    const auto historique = [&] { return p->sortie_tmux("capture-pane -p -J -S - -t essai"); };
    ASSERT_TRUE(Panneau::attendre([&] { return historique().find("/help pour l'aide") != std::string::npos; }))
        << historique();
    // Redraws of every height: the menu of 14 commands, a line longer than
    // the terminal, a turn.
    p->touches("/");
    p->touches("BSpace");
    p->taper("une question plus longue que la ligne");
    p->touches("Enter");
    ASSERT_TRUE(Panneau::attendre([&] { return historique().find("Une réponse") != std::string::npos; }))
        << historique();
    p->touches("/");
    ASSERT_TRUE(p->voit("> /")) << historique();
    p->touches("BSpace");
    ASSERT_TRUE(p->ne_voit_plus("> /")) << historique();
    // Only the live zone holds rules and a mode line: nothing of an older
    // drawing was left behind, and no row of the zone wrapped.
    const std::string h = historique();
    std::size_t regles = 0, modes = 0;
    std::istringstream flux(h);
    for (std::string l; std::getline(flux, l);) {
      if (l.starts_with("──")) ++regles;
      if (l.find("? aide") != std::string::npos) ++modes;
    }
    EXPECT_EQ(regles, 2u) << h;
    EXPECT_EQ(modes, t.modes) << h;
    EXPECT_EQ(h.find("/mode"), std::string::npos) << h;
    quitter();
  }
}

TEST_F(InterfaceEnLigne, SortieParCtrlCDeuxFoisEtCtrlD) {
  for (const char* touches : {"C-c C-c", "C-d"}) {
    ouvrir();
    p->touches(touches);
    auto statut = p->statut();
    ASSERT_TRUE(statut) << touches << "\n" << p->ecran();
    EXPECT_EQ(*statut, 0) << touches;
    EXPECT_EQ(p->stty_apres(), p->stty_avant()) << touches;
    p.reset();
  }
}

TEST_F(InterfaceEnLigne, RaccrochagePendantUnTour) {
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   numeroter({debut("m-1"), delta("Début\n"), marque_flux("milieu"), silence_flux(30s),
                                              termine()})});
  ouvrir();
  p->taper("longue");
  p->touches("Enter");
  ASSERT_TRUE(hote.attendre_marque("milieu", 20s)) << p->ecran();
  // Shown: the answer's start, with its message id, has been read.
  ASSERT_TRUE(p->voit("Début")) << p->ecran();
  const int pid = p->pid_programme();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGHUP);
  // Ends as the end of the terminal's events does: the answer is stopped.
  EXPECT_TRUE(hote.attendre_requete([](const RequeteVue& v) { return v.chemin == "/api/v1/chat/stop/m-1"; }, 20s));
  auto statut = p->statut();
  ASSERT_TRUE(statut);
  EXPECT_EQ(p->stty_apres(), p->stty_avant());
}

// Killed by SIGTERM while a turn runs: the signal ends the process as it
// would have, and the terminal is given back as it was.
TEST_F(InterfaceEnLigne, SignalDeFinRendLeTerminal) {
  {
    const int signal = SIGTERM;
    hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                     numeroter({debut("m-1"), delta("Début\n"), marque_flux("milieu"),
                                                silence_flux(30s), termine()})});
    ouvrir();
    p->taper("longue");
    p->touches("Enter");
    ASSERT_TRUE(hote.attendre_marque("milieu", 20s)) << p->ecran();
    const int pid = p->pid_programme();
    ASSERT_GT(pid, 0);
    ::kill(pid, signal);
    auto statut = p->statut();
    ASSERT_TRUE(statut) << signal;
    EXPECT_EQ(*statut, 128 + signal);
    EXPECT_EQ(p->stty_apres(), p->stty_avant()) << signal;
    // The cursor hidden while the zone was redrawn is shown again.
    EXPECT_EQ(p->sortie_tmux("display -p -t essai '#{cursor_flag}'"), "1\n") << signal;
  }
}

namespace {

/// The pane's whole history and screen, the rows the terminal wrapped
/// joined, as lines.
std::vector<std::string> lignes_historique(const Panneau& p) {
  std::vector<std::string> lignes;
  std::istringstream flux(p.sortie_tmux("capture-pane -p -J -S - -t essai"));
  for (std::string l; std::getline(flux, l);) lignes.push_back(l);
  return lignes;
}

std::size_t compter(const std::vector<std::string>& lignes, const std::function<bool(const std::string&)>& test) {
  return static_cast<std::size_t>(std::count_if(lignes.begin(), lignes.end(), test));
}

std::string joindre(const std::vector<std::string>& lignes) {
  std::string s;
  for (const auto& l : lignes) s += l + "\n";
  return s;
}

}  // namespace

// The terminal narrowed and widened again while an answer runs: the
// terminal rewraps the zone's rows to the new width, and the zone is
// erased with all of them. The history then holds the answer's start and
// one zone, nothing of an older drawing (an activity line, a rule, the
// cut-off end of either), and no row of the answer erased in its place.
TEST_F(InterfaceEnLigne, RedimensionnementPendantUneReponse) {
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                   numeroter({debut("m-1"), delta("Début\n"), marque_flux("milieu"),
                                              silence_flux(30s), termine()})});
  ouvrir();
  p->taper("longue");
  p->touches("Enter");
  ASSERT_TRUE(hote.attendre_marque("milieu", 20s)) << p->ecran();
  ASSERT_TRUE(p->voit("pour interrompre")) << p->ecran();
  for (const auto [colonnes, lignes] : {std::pair{40, 12}, std::pair{120, 40}, std::pair{70, 30}, std::pair{120, 40}}) {
    p->executer("resize-window -t essai -x " + std::to_string(colonnes) + " -y " + std::to_string(lignes));
    // Drawn again for the new width: a rule one column short of it.
    std::string regle;
    for (int i = 0; i < colonnes - 1; ++i) regle += "─";
    EXPECT_TRUE(Panneau::attendre([&] {
      const auto e = p->ecran();
      return e.find(regle + "\n") != std::string::npos && e.find(regle + "─") == std::string::npos;
    })) << colonnes << "x" << lignes << "\n" << p->ecran();
  }
  // Printed above the zone after the resizes.
  p->touches("Escape");
  ASSERT_TRUE(p->voit("! interrompu")) << p->ecran();
  ASSERT_TRUE(p->ne_voit_plus("flexion…")) << p->ecran();
  const auto h = lignes_historique(*p);
  EXPECT_EQ(compter(h, [](const std::string& l) { return l.starts_with("─"); }), 2u) << joindre(h);
  for (const char* reste : {"flexion", "interrompre)"})
    EXPECT_EQ(compter(h, [&](const std::string& l) { return l.find(reste) != std::string::npos; }), 0u)
        << reste << "\n" << joindre(h);
  EXPECT_EQ(compter(h, [](const std::string& l) { return l.find("Début") != std::string::npos; }), 1u) << joindre(h);
  quitter();
}

// A signal that ends the program erases the whole zone, as /quit does,
// whatever the zone shows: the input (its top rule above the cursor's
// row), the activity line of an answer, or a question's box.
TEST_F(InterfaceEnLigne, SignalDeFinEffaceLaZone) {
  struct Cas {
    const char* nom;
    std::optional<ReponseChat> reponse;
    const char* montre;  // on the screen once the zone shows the case
  };
  const Cas cas[] = {
      {"au repos", std::nullopt, "maj+tab"},
      {"pendant une réponse",
       ReponseChat{"c-1", "m-1", std::nullopt,
                   numeroter({debut("m-1"), delta("Début\n"), marque_flux("milieu"), silence_flux(30s), termine()})},
       "pour interrompre"},
      {"à une question",
       ReponseChat{"c-1", "m-1", std::nullopt,
                   numeroter({debut("m-1"),
                              appel_outil("a-1", "poste__ecrire_fichier", {{"chemin", "note.txt"}, {"contenu", "x\n"}}),
                              PasFlux{PasFlux::Genre::AttenteResultat, "a-1", std::nullopt, 30s}, termine()})},
       "2. Non"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    if (c.reponse) hote.programmer_chat(*c.reponse);
    ouvrir();
    if (c.reponse) {
      p->taper("une demande");
      p->touches("Enter");
    }
    ASSERT_TRUE(p->voit(c.montre)) << p->ecran();
    const int pid = p->pid_programme();
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    auto statut = p->statut();
    ASSERT_TRUE(statut) << p->ecran();
    EXPECT_EQ(*statut, 128 + SIGTERM);
    // Nothing of the zone, on the screen or above it.
    const auto h = lignes_historique(*p);
    for (const char* reste : {"─", "maj+tab", "flexion", "Essaie", "1. Oui", "2. Non"})
      EXPECT_EQ(compter(h, [&](const std::string& l) { return l.find(reste) != std::string::npos; }), 0u)
          << reste << "\n" << joindre(h);
    EXPECT_NE(joindre(h).find("/help pour l'aide"), std::string::npos) << joindre(h);
    p.reset();
  }
}
