// A fixture that points HOME and the XDG folders (on Windows, the known
// folders) at a fresh temporary folder, so tests of local files never touch
// the real user folders.
#pragma once

#include <gtest/gtest.h>

#include "platform/platform.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

struct DossiersTemporaires : ::testing::Test {
  std::filesystem::path racine;

  void SetUp() override {
    std::random_device alea;
    racine = std::filesystem::temp_directory_path() /
             ("nuvexo-test-" + std::to_string(alea()) + "-" + std::to_string(alea()));
    std::filesystem::create_directories(racine / "home");
#ifdef _WIN32
    // Windows' known folders follow no variable: the platform layer is told.
    plateforme::substituer_dossiers_connus(
        plateforme::DossiersConnus{racine / "config", racine / "donnees", racine / "home"});
#else
    ::setenv("HOME", (racine / "home").string().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (racine / "config").string().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (racine / "donnees").string().c_str(), 1);
#endif
  }

  void TearDown() override {
#ifdef _WIN32
    plateforme::substituer_dossiers_connus(std::nullopt);
#endif
    std::error_code ec;
    std::filesystem::remove_all(racine, ec);
  }

  /// As if no per-user folder could be found.
  static void sans_dossiers() {
#ifdef _WIN32
    plateforme::substituer_dossiers_connus(plateforme::DossiersConnus{});
#else
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
#endif
  }

  static void ecrire(const std::filesystem::path& p, const std::string& contenu) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contenu;
  }

  static std::string lire(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  /// Names of the entries of a folder, to see what a writer left behind.
  static std::vector<std::string> entrees(const std::filesystem::path& dossier) {
    std::vector<std::string> noms;
    for (const auto& e : std::filesystem::directory_iterator(dossier)) noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
  }
};
