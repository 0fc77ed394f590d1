// The terminal the program shares with the shell that started it: its open
// file description (standard input, output and error, and the shell's own)
// must keep its file status flags while the program runs and after every
// way of leaving, in both interfaces; and an answer streamed as fast as
// the host can send it reaches the screen whole, whatever the terminal's
// pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "interactif/panneau.hpp"
#include "interactif/session_commun.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace session_test;

namespace {

/// The "flags:" value of an fdinfo file (octal), none when unreadable.
std::optional<long> drapeaux(const std::string& fdinfo) {
  const auto p = fdinfo.find("flags:");
  if (p == std::string::npos) return std::nullopt;
  return std::strtol(fdinfo.c_str() + p + 6, nullptr, 8);
}

constexpr long kNonBloquant = 04000;  // O_NONBLOCK on Linux

struct TerminalPartage : Session {
  std::unique_ptr<Panneau> p;

  void SetUp() override {
    if (!tmux_present()) GTEST_SKIP() << "tmux absent";
    Session::SetUp();
  }
  void ouvrir(bool plein, int colonnes = 120, int lignes = 40) {
    std::vector<std::string> arguments;
    if (!plein) arguments.push_back("--simple");
    p = std::make_unique<Panneau>(d, arguments, colonnes, lignes,
                                  std::map<std::string, std::string>{{"TERM_PROGRAM", "tmux"}});
    ASSERT_TRUE(p->voit(plein ? "maj+tab pour changer de mode" : "/help pour l'aide")) << p->ecran();
  }
  /// The flags of the program's standard input, output and error now.
  void sans_non_bloquant(const std::string& comment) const {
    const int pid = p->pid_programme();
    ASSERT_GT(pid, 0) << comment;
    for (int fd = 0; fd < 3; ++fd) {
      const auto f = drapeaux(lire_texte_fichier("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd)));
      ASSERT_TRUE(f) << comment << " fd " << fd;
      EXPECT_EQ(*f & kNonBloquant, 0) << comment << " fd " << fd << " : " << std::oct << *f;
    }
  }
};

struct Sortie {
  const char* nom;
  const char* texte;    // typed first, when there is one
  const char* touches;  // nullptr: the signal below
  int signal;
};

}  // namespace

// Every way of leaving, in both interfaces: the description's flags are
// those found at the start, and the next program in the pane reads the
// terminal as usual.
TEST_F(TerminalPartage, DrapeauxDuTerminalInchangesASortie) {
  const Sortie sorties[] = {{"/quit", "/quit", "Enter", 0},
                            {"Ctrl-D", nullptr, "C-d", 0},
                            {"Ctrl-C deux fois", nullptr, "C-c C-c", 0},
                            {"SIGTERM", nullptr, nullptr, SIGTERM},
                            {"SIGHUP", nullptr, nullptr, SIGHUP}};
  for (const bool plein : {false, true}) {
    for (const auto& s : sorties) {
      const std::string comment = std::string(plein ? "plein écran, " : "en ligne, ") + s.nom;
      ouvrir(plein);
      sans_non_bloquant(comment);
      if (s.texte != nullptr) p->taper(s.texte);
      if (s.touches != nullptr) {
        p->touches(s.touches);
      } else {
        const int pid = p->pid_programme();
        ASSERT_GT(pid, 0) << comment;
        ::kill(pid, s.signal);
      }
      ASSERT_TRUE(p->statut()) << comment << "\n" << p->ecran();
      ASSERT_FALSE(p->drapeaux_avant().empty()) << comment;
      EXPECT_EQ(p->drapeaux_apres(), p->drapeaux_avant()) << comment;
      EXPECT_EQ(p->stty_apres(), p->stty_avant()) << comment;
      const auto [lu, erreurs] = p->lecture_apres_sortie();
      EXPECT_EQ(lu, "ligne lue\n") << comment;
      EXPECT_EQ(erreurs, "") << comment;
      p.reset();
    }
  }
}

// An answer sent as fast as the host can, into a pane whose terminal
// drains at tmux's pace: every line is on the screen or in its history,
// once and in order, and the zone is whole again afterwards.
TEST_F(TerminalPartage, LongueReponseEnLigneArriveEntiere) {
  for (const int nombre : {300, 50'000}) {
    const std::string comment = std::to_string(nombre) + " lignes";
    std::vector<PasFlux> pas{debut("m-1")};
    // Lines gathered in deltas of 50, as a fast model sends them.
    std::string morceau;
    for (int i = 1; i <= nombre; ++i) {
      morceau += "ligne " + std::to_string(i) + " sur " + std::to_string(nombre) + "\n";
      if (i % 50 == 0 || i == nombre) {
        pas.push_back(delta(morceau));
        morceau.clear();
      }
    }
    pas.push_back(fin_texte());
    pas.push_back(termine());
    hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt, numeroter(pas)});
    ouvrir(false, 100, 30);
    p->taper("vite");
    p->touches("Enter");
    const std::string derniere = "ligne " + std::to_string(nombre) + " sur " + std::to_string(nombre);
    ASSERT_TRUE(Panneau::attendre([&] { return p->ecran().find(derniere) != std::string::npos; }, 120s))
        << comment << "\n" << p->ecran();
    // The turn is over once the zone shows its idle mode line again.
    ASSERT_TRUE(p->voit("? pour l'aide")) << comment << "\n" << p->ecran();
    std::istringstream historique(p->historique());
    int attendue = 1;
    std::string ligne;
    int activites = 0;
    while (std::getline(historique, ligne)) {
      if (ligne.find("Reflexion") != std::string::npos || ligne.find("Réflexion") != std::string::npos) ++activites;
      const auto debut_ligne = ligne.find("ligne ");
      if (debut_ligne == std::string::npos || ligne.find(" sur " + std::to_string(nombre)) == std::string::npos)
        continue;
      const int n = std::atoi(ligne.c_str() + debut_ligne + 6);
      ASSERT_EQ(n, attendue) << comment << " : « " << ligne << " »";
      ++attendue;
    }
    EXPECT_EQ(attendue, nombre + 1) << comment;
    // No activity line left behind in the scrollback.
    EXPECT_EQ(activites, 0) << comment;
    p->taper("/quit");
    p->touches("Enter");
    ASSERT_TRUE(p->statut()) << comment;
    EXPECT_EQ(p->drapeaux_apres(), p->drapeaux_avant()) << comment;
    p.reset();
  }
}

// A key that reaches the terminal right after the host hands a command
// call, while the turn still runs and before the question is on the
// screen, was meant for the input line: it never answers the question. A
// key typed once the box shows does.
TEST_F(TerminalPartage, ToucheAvantLaQuestionNeRepondPas) {
  for (const bool plein : {false, true}) {
    const std::string comment = plein ? "plein écran" : "en ligne";
    const std::string message = plein ? "m-2" : "m-1", appel = plein ? "a-2" : "a-1";
    const std::string resultat = "/api/v1/chat/messages/" + message + "/outils-clients/" + appel;
    hote.programmer_chat(ReponseChat{
        "c-1", message, std::nullopt,
        numeroter({debut(message), delta("Je lance.\n"),
                   appel_outil(appel, "poste__commande", {{"commande", "printf ok > fait.txt"}}), marque_flux(appel),
                   attente_resultat_flux(appel, 30s), delta("Fait.\n"), fin_texte(), termine()})});
    ouvrir(plein);
    p->taper("lance la commande");
    std::this_thread::sleep_for(150ms);
    p->touches("Enter");
    ASSERT_TRUE(hote.attendre_marque(appel, 20s)) << comment << "\n" << p->ecran();
    // At once: no pause a person would make.
    p->executer("send-keys -t essai o");
    ASSERT_TRUE(p->voit("2. Non")) << comment << "\n" << p->ecran();
    // The question waits: nothing ran, nothing was posted.
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(fs::exists(d.travail / "fait.txt")) << comment;
    EXPECT_TRUE(hote.requetes("POST", resultat).empty()) << comment;
    EXPECT_NE(p->ecran().find("2. Non"), std::string::npos) << comment << "\n" << p->ecran();
    p->touches("o");
    ASSERT_TRUE(p->voit("Fait.")) << comment << "\n" << p->ecran();
    EXPECT_EQ(lire_texte_fichier(d.travail / "fait.txt"), "ok") << comment;
    EXPECT_EQ(hote.requetes("POST", resultat).size(), 1u) << comment;
    ::kill(p->pid_programme(), SIGTERM);
    ASSERT_TRUE(p->statut()) << comment;
    p.reset();
    fs::remove(d.travail / "fait.txt");
  }
}

// Ended by SIGTERM while an answer pours in at full speed: the restores
// written from the signal are the last bytes, so no frame another thread
// started meanwhile hides the cursor again. Several tries: the race is
// one of timing.
TEST_F(TerminalPartage, SignalPendantUnFluxRapideRendLeCurseur) {
  for (int essai = 0; essai < 4; ++essai) {
    const std::string comment = "essai " + std::to_string(essai);
    std::vector<PasFlux> pas{debut("m-1")};
    // Small deltas, a line break every few: each is one print above the zone.
    for (int i = 0; i < 60000; ++i) pas.push_back(delta(i % 9 == 8 ? "d'une longue réponse\n" : "morceau "));
    pas.push_back(termine());
    hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt, numeroter(pas)});
    ouvrir(false, 100, 30);
    p->taper("vite");
    p->touches("Enter");
    ASSERT_TRUE(p->voit("d'une longue réponse")) << comment << "\n" << p->ecran();
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * (essai + 1)));
    ::kill(p->pid_programme(), SIGTERM);
    const auto statut = p->statut();
    ASSERT_TRUE(statut) << comment;
    EXPECT_EQ(*statut, 128 + SIGTERM) << comment;
    EXPECT_EQ(p->sortie_tmux("display -p -t essai '#{cursor_flag}'"), "1\n") << comment;
    EXPECT_EQ(p->drapeaux_apres(), p->drapeaux_avant()) << comment;
    p.reset();
  }
}

namespace {

// A flood: `nombre` lines sent as fast as the host can, in deltas of 50
// lines as a fast model sends them, then the marker "fin-du-flot"; the
// steps in `suite` follow it.
std::vector<PasFlux> flot(int nombre, std::vector<PasFlux> suite) {
  std::vector<PasFlux> pas{debut("m-1")};
  std::string morceau;
  for (int i = 1; i <= nombre; ++i) {
    morceau += "ligne " + std::to_string(i) + " d'un long flot de texte sans pause\n";
    if (i % 50 == 0 || i == nombre) {
      pas.push_back(delta(morceau));
      morceau.clear();
    }
  }
  pas.push_back(marque_flux("fin-du-flot"));
  for (auto& s : suite) pas.push_back(std::move(s));
  return pas;
}

// A sanitized build draws several times slower; what a person waits for
// stays below a second in the ordinary one.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kReaction = 3s;
#else
constexpr auto kReaction = 1s;
#endif

// The inline interface at 100x30, a question sent, and a second into its
// answer: 60,000 lines streamed at full speed, then the stream kept open.
void flot_puis_silence(Session& s, std::unique_ptr<Panneau>& p, const std::function<void()>& ouvrir) {
  s.hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt,
                                     numeroter(flot(60'000, {silence_flux(60s), fin_texte(), termine()}))});
  ouvrir();
  p->taper("vite");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("d'un long flot")) << p->ecran();
  std::this_thread::sleep_for(1s);
}

}  // namespace

// Esc a second into a 60,000-line answer that the host streams at full
// speed and keeps open: the answer stops there and then, the host is asked
// to stop it, and nothing more of it is drawn.
TEST_F(TerminalPartage, EchapPendantUnFlotInterromptAussitot) {
  ASSERT_NO_FATAL_FAILURE(flot_puis_silence(*this, p, [&] { ouvrir(false, 100, 30); }));
  p->executer("send-keys -t essai Escape");
  EXPECT_TRUE(hote.attendre_requete([](const RequeteVue& v) { return v.chemin == "/api/v1/chat/stop/m-1"; },
                                    kReaction + 200ms))
      << p->ecran();
  EXPECT_TRUE(Panneau::attendre([&] { return p->ecran().find("! interrompu") != std::string::npos; }, kReaction))
      << p->ecran();
  // Nothing of the answer comes after the interruption, and the zone is
  // back, idle.
  ASSERT_TRUE(p->voit("? pour l'aide")) << p->ecran();
  const std::string h = p->historique();
  const auto interrompu = h.rfind("! interrompu");
  ASSERT_NE(interrompu, std::string::npos);
  EXPECT_EQ(h.find("d'un long flot", interrompu), std::string::npos) << h.substr(interrompu);
  p->taper("/quit");
  p->touches("Enter");
  ASSERT_TRUE(p->statut());
  EXPECT_EQ(p->stty_apres(), p->stty_avant());
  EXPECT_EQ(p->drapeaux_apres(), p->drapeaux_avant());
}

// Keys typed one by one while the flood is drawn stay keys: a line and its
// Enter are queued as the next message, what follows stays in the input.
TEST_F(TerminalPartage, TouchesTapeesPendantUnFlotRestentDesTouches) {
  hote.programmer_chat(ReponseChat{"c-1", "m-1", std::nullopt, numeroter(flot(60'000, {fin_texte(), termine()}))});
  hote.programmer_chat(reponse({"Réponse deux\n"}, "c-1", "m-2"));
  ouvrir(false, 100, 30);
  p->taper("vite");
  p->touches("Enter");
  ASSERT_TRUE(p->voit("d'un long flot")) << p->ecran();
  // Typed as a person types, 120 ms between keys.
  for (const char* touche : {"-l 'abc def'", "Enter", "-l g", "-l h", "-l i"}) {
    p->executer(std::string("send-keys -t essai ") + touche);
    std::this_thread::sleep_for(120ms);
  }
  ASSERT_TRUE(p->voit("Réponse deux")) << p->ecran();
  ASSERT_TRUE(p->voit("? pour l'aide")) << p->ecran();
  ASSERT_EQ(chats().size(), 2u) << p->ecran();
  EXPECT_EQ(texte_envoye(1), "abc def");
  // "ghi" waits in the input line, the last line holding text.
  std::istringstream ecran(p->ecran());
  std::vector<std::string> lignes;
  for (std::string l; std::getline(ecran, l);)
    if (l.find_first_not_of(' ') != std::string::npos) lignes.push_back(l);
  const auto saisie = std::find_if(lignes.rbegin(), lignes.rend(),
                                   [](const std::string& l) { return l.find("ghi") != std::string::npos; });
  ASSERT_NE(saisie, lignes.rend()) << p->ecran();
  EXPECT_EQ(saisie->find("abc"), std::string::npos) << p->ecran();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(chats().size(), 2u);
  ::kill(p->pid_programme(), SIGTERM);
  ASSERT_TRUE(p->statut());
}

// A hangup during the flood ends the program at once, the terminal given
// back as it was.
TEST_F(TerminalPartage, RaccrochagePendantUnFlotFinitAussitot) {
  ASSERT_NO_FATAL_FAILURE(flot_puis_silence(*this, p, [&] { ouvrir(false, 100, 30); }));
  const int pid = p->pid_programme();
  ASSERT_GT(pid, 0);
  const auto envoi = std::chrono::steady_clock::now();
  ::kill(pid, SIGHUP);
  const bool fini = Panneau::attendre([&] { return ::kill(pid, 0) != 0; }, kReaction);
  EXPECT_TRUE(fini) << "encore là après "
                    << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - envoi)
                           .count()
                    << " ms";
  ASSERT_TRUE(p->statut());
  EXPECT_EQ(p->stty_apres(), p->stty_avant());
  EXPECT_EQ(p->drapeaux_apres(), p->drapeaux_avant());
  EXPECT_EQ(p->sortie_tmux("display -p -t essai '#{cursor_flag}'"), "1\n");
}

// Ctrl-L clears the screen without leaving a copy of the zone in the
// scrollback (tmux keeps a cleared screen there): the banner stays in the
// history once, the zone is only on the screen.
TEST_F(TerminalPartage, CtrlLNeLaissePasDeZoneDansLHistorique) {
  ouvrir(false, 100, 30);
  for (int i = 0; i < 3; ++i) p->touches("C-l");
  ASSERT_TRUE(p->voit("? pour l'aide")) << p->ecran();
  std::this_thread::sleep_for(300ms);
  const std::string h = p->historique();
  std::size_t zones = 0;
  for (std::size_t i = 0; (i = h.find("? pour l'aide", i)) != std::string::npos; ++i) ++zones;
  EXPECT_EQ(zones, 1u) << h;
  EXPECT_NE(h.find("/help pour l'aide"), std::string::npos) << h;
  p->taper("/quit");
  p->touches("Enter");
  ASSERT_TRUE(p->statut());
}
