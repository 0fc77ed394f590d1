// Odd local files met by the built binary: a FIFO or a device where a file
// of the configuration folder is expected. Each command ends, promptly and
// with its usual outcome for an unreadable file, instead of waiting forever
// or filling memory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "commun/binaire.hpp"

namespace fs = std::filesystem;

namespace {

/// Puts `genre` ("tube" or "zero") at `chemin`.
void planter(const fs::path& chemin, const std::string& genre) {
  fs::create_directories(chemin.parent_path());
  if (genre == "tube")
    ASSERT_EQ(::mkfifo(chemin.c_str(), 0600), 0);
  else
    fs::create_symlink("/dev/zero", chemin);
}

}  // namespace

TEST(FichiersLocaux, UneConfigurationQuiNEstPasUnFichierArreteLaCommandeSansAttendre) {
  for (const std::string genre : {"tube", "zero"}) {
    DossiersIsoles d;
    const fs::path fichier = d.dossier_nuvexo_config() / "config.json";
    planter(fichier, genre);
    OptionsExecution o;
    o.arguments = {"version"};
    o.delai_secondes = 20;
    auto r = lancer_nuvexo(d, o);
    EXPECT_EQ(r.statut, 1) << genre << "\n" << r.erreur;
    EXPECT_EQ(r.sortie, "") << genre;
    EXPECT_NE(r.erreur.find("Erreur : lecture de " + fichier.string() + ": pas un fichier ordinaire"), std::string::npos)
        << genre << "\n" << r.erreur;
  }
}

TEST(FichiersLocaux, DesIdentifiantsQuiNeSontPasUnFichierValentAbsence) {
  for (const std::string genre : {"tube", "zero"}) {
    DossiersIsoles d;
    planter(d.dossier_nuvexo_config() / "identifiants.json", genre);
    OptionsExecution o;
    o.arguments = {"whoami"};
    o.delai_secondes = 20;
    auto r = lancer_nuvexo(d, o);
    EXPECT_EQ(r.statut, 3) << genre << "\n" << r.erreur;
    EXPECT_NE(r.erreur.find("pas connecté"), std::string::npos) << genre << "\n" << r.erreur;
  }
}
