// The terminal layer for real. This test binary runs itself as a child:
// inside tmux, where the child reads keys from the pane's terminal while the
// parent types them with send-keys, then checks what was read and that the
// terminal was given back in its normal mode; and with a pipe as input, to
// see the end of input close the event channel.
#include "platform/terminal.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "commun/description_evenements.hpp"
#include "platform/platform.hpp"

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
namespace fs = std::filesystem;

namespace {

constexpr const char* kVariableSortie = "NUVEXO_TEST_TERMINAL_SORTIE";
constexpr const char* kVariableSortieTube = "NUVEXO_TEST_TUBE_SORTIE";

std::string lire_fichier(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

/// Events read until the key "q", or until nothing came for a while. With
/// `montrer`, each is written on a line of its own as it comes, so that the
/// typist can wait for it before the next key.
std::vector<EvenementTerminal> recevoir_jusqua_q(asio::io_context& ctx, std::shared_ptr<plateforme::CanalEvenements> canal,
                                                 bool montrer = false) {
  std::vector<EvenementTerminal> recus;
  asio::co_spawn(
      ctx,
      [&]() -> rt::awaitable<void> {
        for (;;) {
          asio::steady_timer delai(co_await asio::this_coro::executor, 15s);
          auto r = co_await (canal->recevoir() || delai.async_wait(asio::use_awaitable));
          if (r.index() == 1) co_return;
          auto e = std::get<0>(std::move(r));
          if (!e) co_return;
          auto* t = std::get_if<EvenementTouche>(&*e);
          if (t && t->cle == Cle::Caractere && t->caractere == U'q') co_return;
          if (montrer) {
            std::printf("vu %s\r\n", decrire(*e).c_str());
            std::fflush(stdout);
          }
          recus.push_back(std::move(*e));
        }
      },
      asio::detached);
  ctx.run();
  return recus;
}

}  // namespace

// Runs only inside the tmux pane of Terminal.ModeBrutEtLecteurDansTmux.
TEST(TerminalEnfant, LitLesEvenementsDuTerminal) {
  const char* sortie = std::getenv(kVariableSortie);
  if (sortie == nullptr) GTEST_SKIP() << "lancé par Terminal.ModeBrutEtLecteurDansTmux";
  ASSERT_TRUE(plateforme::est_terminal(plateforme::Flux::Entree));

  // Keys typed while the terminal is still in its normal mode must survive
  // the switch to raw mode.
  std::printf("pret-normal\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(1s);

  std::vector<EvenementTerminal> recus;
  {
    plateforme::GardeModeBrut brut;
    ASSERT_TRUE(brut.actif());
    EXPECT_TRUE(plateforme::mode_brut_actif());
    (void)plateforme::activer_collage_crochets();
    (void)plateforme::activer_capture_souris();
    asio::io_context ctx;
    auto canal = std::make_shared<plateforme::CanalEvenements>(ctx.get_executor());
    auto lecteur = plateforme::LecteurTerminal::demarrer(canal);
    ASSERT_TRUE(lecteur.ok());
    std::printf("pret-brut\n");
    std::fflush(stdout);
    recus = recevoir_jusqua_q(ctx, canal, true);
    lecteur->arreter();
    (void)plateforme::desactiver_capture_souris();
    (void)plateforme::desactiver_collage_crochets();
  }
  EXPECT_FALSE(plateforme::mode_brut_actif());
  std::ofstream(sortie, std::ios::binary) << decrire(recus);
}

// Runs only with its input given by Terminal.FinDEntreeFermeLeCanal; with
// NUVEXO_TEST_TUBE_EXECUTEUR set, the events are received on the reader's
// own executor, as the full screen receives them.
TEST(TerminalEnfant, FinDEntreeFermeLeCanal) {
  const char* sortie = std::getenv(kVariableSortieTube);
  if (sortie == nullptr) GTEST_SKIP() << "lancé par Terminal.FinDEntreeFermeLeCanal";
  const bool sur_le_lecteur = std::getenv("NUVEXO_TEST_TUBE_EXECUTEUR") != nullptr;
  asio::io_context ctx;
  auto canal = std::make_shared<plateforme::CanalEvenements>(ctx.get_executor());
  auto lecteur = plateforme::LecteurTerminal::demarrer(canal);
  ASSERT_TRUE(lecteur.ok());
  std::vector<EvenementTerminal> recus;
  bool ferme = false;
  auto recevoir = [&]() -> rt::awaitable<void> {
    asio::steady_timer delai(co_await asio::this_coro::executor, 10s);
    for (;;) {
      auto r = co_await (canal->recevoir() || delai.async_wait(asio::use_awaitable));
      if (r.index() == 1) co_return;
      auto e = std::get<0>(std::move(r));
      if (!e) {
        ferme = true;
        co_return;
      }
      recus.push_back(std::move(*e));
    }
  };
  if (sur_le_lecteur) {
    auto fin = asio::co_spawn(lecteur->executeur(), recevoir(), asio::use_future);
    ASSERT_EQ(fin.wait_for(15s), std::future_status::ready);
  } else {
    asio::co_spawn(ctx, recevoir(), asio::detached);
    ctx.run();
  }
  lecteur->arreter();
  EXPECT_TRUE(ferme);
  std::ofstream(sortie, std::ios::binary) << decrire(recus);
}

// The end of input decides the bytes left (a cut sequence, a lone Esc) and
// closes the channel, whatever standard input is: a pipe or a socket (waited
// on by the reader's executor) or a file (read in turns posted to it), with
// the events received on another executor or on the reader's own.
TEST(Terminal, FinDEntreeFermeLeCanal) {
#ifdef _WIN32
  GTEST_SKIP() << "une console Windows lit des enregistrements, pas un tube d'octets : couvert par les tests Linux";
#endif
  plateforme::initialiser();
  auto binaire = plateforme::chemin_executable();
  ASSERT_TRUE(binaire.has_value());
  const fs::path dossier =
      fs::temp_directory_path() / ("nuvexo-tube-" + std::to_string(plateforme::identifiant_processus()));
  fs::create_directories(dossier);
  const fs::path sortie = dossier / "sortie", octets = dossier / "octets";
  std::ofstream(octets, std::ios::binary) << "ab\033[A\303\033";
  struct Cas {
    const char* entree;  // how the child's standard input is given
    bool sur_le_lecteur;
  };
  for (const Cas& c : {Cas{"tube", false}, Cas{"tube", true}, Cas{"fichier", false}, Cas{"fichier", true}}) {
    SCOPED_TRACE(std::string(c.entree) + (c.sur_le_lecteur ? ", reçus sur l'exécuteur du lecteur" : ""));
    fs::remove(sortie);
    const std::string enfant = std::string(c.sur_le_lecteur ? "NUVEXO_TEST_TUBE_EXECUTEUR=1 " : "") +
                               kVariableSortieTube + "='" + sortie.string() + "' '" + binaire->string() +
                               "' --gtest_filter=TerminalEnfant.FinDEntreeFermeLeCanal > /dev/null";
    const std::string commande = std::string(c.entree) == "tube" ? "cat '" + octets.string() + "' | " + enfant
                                                                   : enfant + " < '" + octets.string() + "'";
    EXPECT_EQ(std::system(commande.c_str()), 0);
    EXPECT_EQ(lire_fichier(sortie), "a b Haut \xef\xbf\xbd Echap");
  }
  fs::remove_all(dossier);
}

TEST(Terminal, ModeBrutEtLecteurDansTmux) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux absent";
  plateforme::initialiser();
  auto binaire = plateforme::chemin_executable();
  ASSERT_TRUE(binaire.has_value());

  fs::path dossier = fs::temp_directory_path() / ("nuvexo-terminal-" + std::to_string(plateforme::identifiant_processus()));
  fs::remove_all(dossier);
  fs::create_directories(dossier);
  const std::string tmux = "tmux -L nuvexo-test-" + std::to_string(plateforme::identifiant_processus()) + " ";
  auto executer = [&](const std::string& commande) { return std::system((tmux + commande).c_str()); };
  // The tmux server and the folder go away whatever happens below.
  struct Nettoyage {
    std::function<void()> f;
    ~Nettoyage() { f(); }
  } nettoyage{[&] {
    executer("kill-server 2>/dev/null");
    fs::remove_all(dossier);
  }};
  auto ecran = [&] {
    executer("capture-pane -p -t essai > '" + (dossier / "ecran").string() + "'");
    return lire_fichier(dossier / "ecran");
  };
  auto attendre = [&](auto condition) {
    for (auto fin = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < fin;) {
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  // The child shows each event as it reads it: the next keys wait for it,
  // so their order is the reader's, whatever the machine's load.
  auto vu = [&](const std::string& evenement) {
    return attendre([&] { return ecran().find("vu " + evenement + "\n") != std::string::npos; });
  };

  // In the pane: the reading test, then its exit status and the terminal
  // settings it left behind. A script, so that the pane's shell is sh
  // whatever the user's shell is.
  std::ofstream(dossier / "essai.sh") << "cd '" << dossier.string() << "'\n"
                                      << kVariableSortie << "='" << (dossier / "evenements").string() << "' '"
                                      << binaire->string() << "' --gtest_filter='TerminalEnfant.LitLesEvenementsDuTerminal' 2> erreurs\n"
                                      << "echo $? > statut.tmp\n"
                                      << "stty -a > stty\n"
                                      << "mv statut.tmp statut\n"
                                      << "sleep 60\n";
  ASSERT_EQ(executer("new-session -d -s essai -x 80 -y 24 \"sh '" + (dossier / "essai.sh").string() + "'\""), 0);

  ASSERT_TRUE(attendre([&] { return ecran().find("pret-normal") != std::string::npos; })) << ecran();
  executer("send-keys -t essai é x Up");
  ASSERT_TRUE(attendre([&] { return ecran().find("pret-brut") != std::string::npos; })) << ecran();

  executer("send-keys -t essai Home End M-Enter C-c C-Up S-Left Delete PageDown F5 BTab");
  // A lone Esc, then a key once the reader has told it apart.
  executer("send-keys -t essai Escape");
  ASSERT_TRUE(vu("Echap")) << ecran();
  executer("send-keys -t essai z");
  // A paste (tmux puts the bracketed-paste markers around it when the
  // program asked for them, and turns line feeds into CR).
  std::ofstream(dossier / "colle") << "l1\nl2 \x1b[A";
  executer("load-buffer -b nuvexo '" + (dossier / "colle").string() + "'");
  executer("paste-buffer -p -b nuvexo -t essai");
  // Mouse reports as the terminal sends them: left press and release, wheel.
  executer("send-keys -t essai -H 1b 5b 3c 30 3b 35 3b 33 4d 1b 5b 3c 30 3b 35 3b 33 6d 1b 5b 3c 36 35 3b 31 3b 31 4d");
  ASSERT_TRUE(vu("Souris(MoletteBas 0,0)")) << ecran();
  executer("resize-window -t essai -x 90 -y 20");
  ASSERT_TRUE(vu("Taille(90x20)")) << ecran();
  executer("send-keys -t essai q");

  bool fini = attendre([&] { return fs::exists(dossier / "statut"); });
  ASSERT_TRUE(fini) << ecran();

  EXPECT_EQ(lire_fichier(dossier / "statut"), "0\n") << lire_fichier(dossier / "erreurs") << ecran();
  EXPECT_EQ(lire_fichier(dossier / "evenements"),
            "é x Haut Debut Fin Alt+Entree Ctrl+c Ctrl+Haut Maj+Gauche Supprimer PageBas F5 TabArriere "
            "Echap z Collage(l1\xe2\x90\x8dl2 \xe2\x90\x9b[A) Souris(Appui Gauche 4,2) "
            "Souris(Relachement Gauche 4,2) Souris(MoletteBas 0,0) Taille(90x20)");

  // The terminal is back in its normal mode: line editing, echo, signals.
  std::istringstream stty(lire_fichier(dossier / "stty"));
  std::set<std::string> reglages{std::istream_iterator<std::string>(stty), {}};
  for (const char* r : {"icanon", "echo", "isig", "icrnl", "ixon", "opost", "onlcr"})
    EXPECT_TRUE(reglages.count(r)) << r << " manque dans :\n" << lire_fichier(dossier / "stty");
}
