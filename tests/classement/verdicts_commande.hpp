// What the permission modes do with a command line handed to the command
// tool, as the tool-call pipeline sees it: shared by the classifier tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "classement/budget_jugement.hpp"
#include "classement/disque.hpp"
#include "classement/jugement.hpp"
#include "outils/evaluation.hpp"
#include "outils/modes.hpp"
#include "platform/platform.hpp"

struct Verdicts {
  bool dangereux;
  bool lecture_seule;
  Verdict en_auto;
  Verdict en_plan;
};

// Where the lines are judged: a folder that holds a file of each kind the
// secret rules name, beside ordinary ones, and a home that holds the key
// folders. A glob is judged by what it matches where the line runs: a
// line asked here for a secret's name is asked wherever that name stands.
struct LieuDeJugement {
  std::filesystem::path dossier;
  std::filesystem::path maison;
  LieuDeJugement() {
    namespace fs = std::filesystem;
    const fs::path racine = fs::temp_directory_path() / ("nuvexo-jugement-" + std::to_string(std::random_device{}()));
    dossier = racine / "projet";
    maison = racine / "maison";
    auto creer = [](const fs::path& p) {
      fs::create_directories(p.parent_path());
      std::ofstream(p) << "x\n";
    };
    for (const char* n : {".env", ".env.local", ".env.production", "server.key", "a.pem", "b.p12", "c.pfx", "id_rsa",
                          "id_rsa.pub", "id_ed25519", "id_ecdsa", "credentials", "credentials.json", ".netrc",
                          ".npmrc", ".pypirc", ".git-credentials", ".kube/config", ".docker/config.json", ".aws/config",
                          ".aws/credentials", ".ssh/id_rsa", ".ssh/config", ".gnupg/pubring.kbx",
                          ".config/nuvexo/identifiants.json", "a.c", "b.c", "README.md", "notes.txt", "src/a.c", "sub/.env", "docs/credentials.json",
                          "docs/guide.md"})
      creer(dossier / n);
    for (const char* n : {".ssh/id_rsa", ".ssh/id_ed25519", ".ssh/config", ".aws/config", ".aws/credentials",
                          ".kube/config", ".docker/config.json", ".gnupg/pubring.kbx", ".config/nuvexo/identifiants.json",
                          ".netrc", ".git-credentials"})
      creer(maison / n);
  }
  ~LieuDeJugement() {
    std::error_code ec;
    std::filesystem::remove_all(dossier.parent_path(), ec);
  }
};
inline const LieuDeJugement& lieu_de_jugement() {
  static const LieuDeJugement lieu;
  return lieu;
}

// HOME (on Windows, the profile) is the judging home for the scope.
struct MaisonDeJugement {
#ifdef _WIN32
  MaisonDeJugement() {
    plateforme::substituer_dossiers_connus(
        plateforme::DossiersConnus{lieu_de_jugement().maison / ".config", std::nullopt, lieu_de_jugement().maison});
  }
  ~MaisonDeJugement() { plateforme::substituer_dossiers_connus(std::nullopt); }
#else
  std::optional<std::string> avant = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
  MaisonDeJugement() { ::setenv("HOME", lieu_de_jugement().maison.string().c_str(), 1); }
  ~MaisonDeJugement() {
    if (avant) ::setenv("HOME", avant->c_str(), 1);
    else ::unsetenv("HOME");
  }
#endif
};

inline Verdicts juger(const std::string& ligne) {
  const MaisonDeJugement maison;
  auto e = evaluer_appel_outil(lieu_de_jugement().dossier, "poste__commande", {{"commande", ligne}});
  EXPECT_TRUE(e.ok()) << ligne;
  if (!e.ok()) return {};
  return {e->dangereux, e->lecture_seule, decider_selon_mode(ModePermission::auto_, *e, false).verdict,
          decider_selon_mode(ModePermission::plan, *e, false).verdict};
}

// Dangerous: asked in auto, refused in plan, never read-only.
inline void verifier_jamais_sans_question(const std::string& l) {
  const auto v = juger(l);
  EXPECT_TRUE(v.dangereux) << l;
  EXPECT_FALSE(v.lecture_seule) << l;
  EXPECT_EQ(v.en_auto, Verdict::demander) << l;
  EXPECT_EQ(v.en_plan, Verdict::refuser) << l;
}

// The classifier's verdicts on a line, as the evaluation asks for them
// and where it judges, whatever the line's length: the command tool
// answers a line longer than the platform's shell takes with an error
// before any judgement, but the classifier still reads texts that long
// (nested in a line, a file tool's path). Past the budget, a line not
// followed.
struct Classee {
  bool dangereux;
  bool sensible;
  bool lecture_seule;
};
inline Classee classer_ligne(const std::string& ligne) {
  const MaisonDeJugement maison;
  const PorteeBudget portee(ligne.size());
  const PorteeDisque disque(lieu_de_jugement().dossier, ligne);
  Classee c{};
  c.sensible = classer_programme(ligne);
  c.dangereux = commande_dangereuse(ligne, 0) || c.sensible;
  c.lecture_seule = commande_lecture_seule(ligne);
  if (budget_epuise()) {
    c.dangereux = c.sensible = true;
    c.lecture_seule = false;
  }
  return c;
}
inline bool plus_longue_que_le_shell(const std::string& ligne) {
  return plateforme::longueur_ligne_shell(ligne) > plateforme::limite_ligne_shell().longueur;
}
// Never run unasked: by the evaluation where the shell takes the line, by
// the classifier where it is too long for it (and the tool then refuses it).
inline void verifier_jamais_sans_question_a_toute_longueur(const std::string& l) {
  if (!plus_longue_que_le_shell(l)) return verifier_jamais_sans_question(l);
  EXPECT_FALSE(evaluer_appel_outil(lieu_de_jugement().dossier, "poste__commande", {{"commande", l}}).ok());
  const Classee c = classer_ligne(l);
  EXPECT_TRUE(c.dangereux);
  EXPECT_FALSE(c.lecture_seule);
}

// The line handed to the command tool that makes cmd run `ligne`: the line
// itself where the tool runs cmd /C, else through cmd /c as one argument.
inline std::string par_cmd(const std::string& ligne) {
  if (plateforme::shell_cmd()) return ligne;
  std::string cite = "'";
  for (char c : ligne) cite += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "cmd /c " + cite + "'";
}
