// The sign-in address prompt on a real terminal: `nuvexo login` runs in a
// tmux pane of a private tmux server with isolated folders, keys are typed
// with send-keys, and the pane is read with capture-pane. Standard error
// goes to a file, so its exact bytes can be checked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include <signal.h>

#include "commun/hote_factice.hpp"
#include "commun/panneau_tmux.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kTitre = "  Connexion à Nuvexo — adresse de ton espace (Entrée valide, Échap quitte)";

/// `nuvexo login …` in the pane of a tmux server of its own.
struct Panneau : PanneauTmux {
  Panneau(const DossiersIsoles& dossiers, std::vector<std::string> arguments,
          const std::map<std::string, std::string>& variables)
      : PanneauTmux(dossiers, avec_login(std::move(arguments)), 100, 30, variables) {}

  static std::vector<std::string> avec_login(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "login");
    return arguments;
  }

  /// The last prompt line drawn on the pane.
  std::string ligne_adresse() const {
    std::string e = ecran(), derniere;
    for (std::size_t p = 0; (p = e.find("  adresse : [", p)) != std::string::npos; ++p)
      derniere = e.substr(p, e.find('\n', p) - p);
    return derniere;
  }
  /// Waits until the prompt shows `texte` with the cursor at `colonne`.
  bool champ(const std::string& texte, int colonne) const {
    return attendre([&] { return ligne_adresse() == "  adresse : [" + texte + "]" && colonne_curseur() == colonne; });
  }
  int titres() const {
    std::string e = ecran();
    int n = 0;
    for (std::size_t p = 0; (p = e.find(kTitre, p)) != std::string::npos; ++p) ++n;
    return n;
  }
};

std::string ligne_rouge(const std::string& message) { return "\x1b[31m" + message + "\x1b[0m\n"; }

}  // namespace

TEST(InviteAdresse, EditionDuChampPuisEchap) {
  if (!tmux_present()) GTEST_SKIP() << "tmux absent";
  DossiersIsoles d;
  Panneau p(d, {}, {});
  // Nothing known: the example host, cursor at the end (13 + 20).
  ASSERT_TRUE(p.champ("nuvexo.entreprise.fr", 33)) << p.ecran();
  EXPECT_EQ(p.titres(), 1) << p.ecran();

  p.touches("Home");
  ASSERT_TRUE(p.champ("nuvexo.entreprise.fr", 13)) << p.ecran();
  p.touches("Left x");  // Left at the start does nothing
  ASSERT_TRUE(p.champ("xnuvexo.entreprise.fr", 14)) << p.ecran();
  p.touches("Right Right é");  // inserted in the middle
  ASSERT_TRUE(p.champ("xnuévexo.entreprise.fr", 17)) << p.ecran();
  p.touches("BSpace");
  ASSERT_TRUE(p.champ("xnuvexo.entreprise.fr", 16)) << p.ecran();
  p.touches("Delete");
  ASSERT_TRUE(p.champ("xnuexo.entreprise.fr", 16)) << p.ecran();
  p.touches("End Right");  // Right at the end does nothing
  ASSERT_TRUE(p.champ("xnuexo.entreprise.fr", 33)) << p.ecran();
  p.touches("Left C-x Up Tab");  // Ctrl with another letter, and keys without effect
  ASSERT_TRUE(p.champ("xnuexo.entreprise.fr", 32)) << p.ecran();
  // A resize changes nothing and redraws the line.
  p.executer("resize-window -t essai -x 90 -y 30");
  ASSERT_TRUE(p.champ("xnuexo.entreprise.fr", 32)) << p.ecran();

  p.touches("Escape");
  EXPECT_EQ(p.statut(), 0) << p.ecran();
  EXPECT_EQ(p.erreurs(), "");
  EXPECT_EQ(p.titres(), 1) << p.ecran();
}

TEST(InviteAdresse, DernierHotePreRempliPuisConnexion) {
  if (!tmux_present()) GTEST_SKIP() << "tmux absent";
  DossiersIsoles d;
  HoteFactice hote;
  const fs::path ouvreurs = d.racine / "ouvreurs";
  ecrire_ouvreur_approbateur(ouvreurs, hote);
  ecrire_texte_fichier(d.dossier_nuvexo_config() / "config.json", "{\"dernier_hote\": \"" + hote.base() + "\"}");
  // The last host wins over the variable, and keeps its http scheme.
  Panneau p(d, {}, {{"NUVEXO_HOTE", "autre.exemple.fr"}, {"PATH", ouvreurs.string() + ":/usr/bin:/bin"}});
  ASSERT_TRUE(p.champ(hote.base(), 13 + static_cast<int>(hote.base().size()))) << p.ecran();

  p.touches("Enter");
  EXPECT_EQ(p.statut(), 0) << p.ecran() << p.erreurs();
  EXPECT_EQ(p.erreurs(), "");
  EXPECT_NE(p.ecran().find("Connecté : ana.martin@exemple.fr (Exemple SA)"), std::string::npos) << p.ecran();
  EXPECT_TRUE(fs::exists(d.dossier_nuvexo_config() / "identifiants.json"));
  EXPECT_EQ(hote.requetes("POST", "/oauth/device").size(), 1u);
}

TEST(InviteAdresse, TroisEchecsRendentLeTroisieme) {
  if (!tmux_present()) GTEST_SKIP() << "tmux absent";
  DossiersIsoles d;
  const std::string fermee = HoteFactice::adresse_fermee();
  // No configuration: the variable, trimmed and without its "/".
  Panneau p(d, {}, {{"NUVEXO_HOTE", "  " + fermee + "/ "}});
  const int colonne = 13 + static_cast<int>(fermee.size());
  const std::string message = ligne_rouge(fermee.substr(7) + " est injoignable (réseau, VPN ?)");
  for (int tentative = 1; tentative <= 3; ++tentative) {
    ASSERT_TRUE(p.attendre([&] { return p.titres() == tentative; })) << tentative << p.ecran();
    ASSERT_TRUE(p.champ(fermee, colonne)) << tentative << p.ecran();
    p.touches("Enter");
  }
  // The third failure ends the prompt with its own status (unreachable):
  // shown like the others, then reported once more as the command's error.
  EXPECT_EQ(p.statut(), 4) << p.ecran();
  std::string attendu = message + message + message + "\x1b[31mErreur : " + message.substr(5);
  EXPECT_EQ(p.erreurs(), attendu);
  EXPECT_EQ(p.titres(), 3) << p.ecran();
}

TEST(InviteAdresse, ChampVideEchoueEtEchapNeRedemandeRien) {
  if (!tmux_present()) GTEST_SKIP() << "tmux absent";
  DossiersIsoles d;
  Panneau p(d, {}, {});
  ASSERT_TRUE(p.champ("nuvexo.entreprise.fr", 33)) << p.ecran();
  p.touches("-N 25 BSpace");
  ASSERT_TRUE(p.champ("", 13)) << p.ecran();
  p.touches("Enter");
  // "hôte vide", then the previous text is offered again.
  ASSERT_TRUE(p.attendre([&] { return p.titres() == 2; })) << p.ecran();
  ASSERT_TRUE(p.champ("nuvexo.entreprise.fr", 33)) << p.ecran();
  EXPECT_EQ(p.erreurs(), ligne_rouge("hôte vide"));
  p.touches("Escape");
  EXPECT_EQ(p.statut(), 0) << p.ecran();
  // The earlier failure is not reported again.
  EXPECT_EQ(p.erreurs(), ligne_rouge("hôte vide"));
}

TEST(InviteAdresse, HoteDonneEnEchecPuisCtrlC) {
  if (!tmux_present()) GTEST_SKIP() << "tmux absent";
  DossiersIsoles d;
  const std::string donne = HoteFactice::adresse_fermee() + "/";
  Panneau p(d, {donne}, {{"NUVEXO_HOTE", "autre.exemple.fr"}});
  // The failed host comes back as typed (its "/" included), not normalised.
  ASSERT_TRUE(p.champ(donne, 13 + static_cast<int>(donne.size()))) << p.ecran();
  EXPECT_EQ(p.erreurs(), ligne_rouge(donne.substr(7, donne.size() - 8) + " est injoignable (réseau, VPN ?)"));
  p.touches("C-c");
  EXPECT_EQ(p.statut(), 0) << p.ecran();
  EXPECT_EQ(p.titres(), 1) << p.ecran();
  EXPECT_EQ(p.erreurs(), ligne_rouge(donne.substr(7, donne.size() - 8) + " est injoignable (réseau, VPN ?)"));
}

// A signal that ends the program during the prompt (raw mode on) leaves the
// terminal as it found it: echo and line editing back for the shell.
TEST(InviteAdresse, SignalDeFinRendLeTerminalIntact) {
  if (!tmux_present()) GTEST_SKIP() << "tmux absent";
  struct Cas {
    const char* nom;
    int signal;
  };
  for (const Cas& c : {Cas{"SIGTERM", SIGTERM}, Cas{"SIGHUP", SIGHUP}, Cas{"SIGQUIT", SIGQUIT}, Cas{"SIGINT", SIGINT}}) {
    DossiersIsoles d;
    Panneau p(d, {}, {});
    // The prompt is drawn once raw mode is on.
    ASSERT_TRUE(Panneau::attendre([&] { return !p.ligne_adresse().empty(); })) << c.nom << "\n" << p.ecran();
    const int pid = p.pid_programme();
    ASSERT_GT(pid, 0) << c.nom;
    ASSERT_EQ(::kill(pid, c.signal), 0) << c.nom;
    auto statut = p.statut();
    ASSERT_TRUE(statut) << c.nom << "\n" << p.ecran();
    EXPECT_EQ(*statut, 128 + c.signal) << c.nom;
    ASSERT_TRUE(Panneau::attendre([&] { return !p.stty_apres().empty(); })) << c.nom;
    EXPECT_EQ(p.stty_apres(), p.stty_avant()) << c.nom;
  }
}
