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

// The line handed to the command tool that makes cmd run `ligne`: the line
// itself where the tool runs cmd /C, else through cmd /c as one argument.
inline std::string par_cmd(const std::string& ligne) {
  if (plateforme::shell_cmd()) return ligne;
  std::string cite = "'";
  for (char c : ligne) cite += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "cmd /c " + cite + "'";
}
