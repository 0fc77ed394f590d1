#include "platform/fichiers.hpp"
#include "platform/lecture_bornee.hpp"

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "commun/dossiers_temporaires.hpp"

namespace fs = std::filesystem;
using namespace plateforme;

namespace {

struct Fichiers : DossiersTemporaires {
  fs::path d;
  void SetUp() override {
    DossiersTemporaires::SetUp();
    if (IsSkipped()) return;
    d = fs::canonical(racine);
    ecrire(d / "f.txt", "contenu");
    ecrire(d / "vide.txt", "");
    fs::create_directory(d / "dossier");
    ASSERT_EQ(::mkfifo((d / "tube").c_str(), 0600), 0);
    fs::create_symlink(d / "f.txt", d / "lien-fichier");
    fs::create_symlink("/dev/null", d / "lien-nul");
    fs::create_symlink(d / "tube", d / "lien-tube");
  }
};

const char* nom(IssueLecture i) {
  switch (i) {
    case IssueLecture::Lu: return "Lu";
    case IssueLecture::Absent: return "Absent";
    case IssueLecture::Dossier: return "Dossier";
    case IssueLecture::PasUnFichier: return "PasUnFichier";
    case IssueLecture::TropGros: return "TropGros";
    case IssueLecture::Erreur: return "Erreur";
  }
  return "?";
}

const char* nom(IssueCible i) {
  switch (i) {
    case IssueCible::Absente: return "Absente";
    case IssueCible::Reguliere: return "Reguliere";
    case IssueCible::Dossier: return "Dossier";
    case IssueCible::PasUnFichier: return "PasUnFichier";
    case IssueCible::Erreur: return "Erreur";
  }
  return "?";
}

}  // namespace

// Nothing but a regular file is read, and never past the bound: a FIFO does
// not block, a device is not read, and a pseudo-file that says it is empty
// is bounded by what is read.
TEST_F(Fichiers, LectureDesSeulsFichiersReguliers) {
  struct Cas {
    fs::path chemin;
    std::uintmax_t limite;
    IssueLecture issue;
    std::string octets;
    std::uintmax_t taille;
  };
  const Cas cas[] = {
      {d / "f.txt", 100, IssueLecture::Lu, "contenu", 0},
      {d / "f.txt", 7, IssueLecture::Lu, "contenu", 0},
      {d / "f.txt", 6, IssueLecture::TropGros, "", 7},
      {d / "vide.txt", 0, IssueLecture::Lu, "", 0},
      {d / "lien-fichier", 100, IssueLecture::Lu, "contenu", 0},
      {d / "absent", 100, IssueLecture::Absent, "", 0},
      {d / "f.txt" / "sous.txt", 100, IssueLecture::Absent, "", 0},  // a file where a folder should be
      {d / "dossier", 100, IssueLecture::Dossier, "", 0},
      {d / "tube", 100, IssueLecture::PasUnFichier, "", 0},
      {d / "lien-tube", 100, IssueLecture::PasUnFichier, "", 0},
      {d / "lien-nul", 100, IssueLecture::PasUnFichier, "", 0},
      {"/dev/zero", 100, IssueLecture::PasUnFichier, "", 0},
      // A regular file whose size reads 0 and whose content does not.
      {"/proc/self/maps", 10, IssueLecture::TropGros, "", 0},
  };
  // A caller that saw a regular file in a listing skips the look by the
  // path: the opened file alone must still give every answer.
  for (bool deja_vu : {false, true}) {
    for (const auto& c : cas) {
      auto r = lire_fichier_regulier(c.chemin, c.limite, AuDela::refuser, deja_vu);
      EXPECT_STREQ(nom(r.issue), nom(c.issue)) << c.chemin << " " << r.erreur << " " << deja_vu;
      EXPECT_EQ(r.octets, c.octets) << c.chemin << " " << deja_vu;
      EXPECT_EQ(r.taille, c.taille) << c.chemin << " " << deja_vu;
    }
  }
  auto absent = lire_fichier_regulier(d / "absent", 100);
  EXPECT_EQ(absent.erreur, "No such file or directory");
  auto proc = lire_fichier_regulier("/proc/self/maps", 1 << 20);
  EXPECT_STREQ(nom(proc.issue), "Lu");
  EXPECT_FALSE(proc.octets.empty());
}

// The bounded loop on a source that may lie about its size, read in
// pieces of any length, or fail midway.
TEST(LectureBornee, SourceQuelconque) {
  struct Cas {
    std::string nom;
    std::string contenu;
    std::uintmax_t annoncee, limite;
    std::size_t morceau;              // the most one read gives
    std::optional<std::size_t> panne;  // a read starting at this offset fails
    IssueLecture issue;
    std::string octets;
    AuDela au_dela = AuDela::refuser;
  };
  const std::string dix = "0123456789";
  const Cas cas[] = {
      {"taille juste", dix, 10, 100, 100, std::nullopt, IssueLecture::Lu, dix},
      {"annonce 0, lecture octet par octet", dix, 0, 100, 1, std::nullopt, IssueLecture::Lu, dix},
      {"fichier qui grandit", dix, 3, 100, 4, std::nullopt, IssueLecture::Lu, dix},
      {"exactement la limite", dix, 0, 10, 3, std::nullopt, IssueLecture::Lu, dix},
      {"un octet de trop", dix, 0, 9, 3, std::nullopt, IssueLecture::TropGros, ""},
      {"annonce dans la limite, contenu au-delà", dix, 2, 5, 100, std::nullopt, IssueLecture::TropGros, ""},
      {"vide", "", 0, 0, 1, std::nullopt, IssueLecture::Lu, ""},
      {"panne au milieu", dix, 10, 100, 4, 4, IssueLecture::Erreur, ""},
      {"début seul", dix, 10, 4, 3, std::nullopt, IssueLecture::Lu, "0123", AuDela::couper},
      {"début seul, annonce 0", dix, 0, 7, 2, std::nullopt, IssueLecture::Lu, "0123456", AuDela::couper},
      {"début seul plus long que le fichier", dix, 10, 50, 100, std::nullopt, IssueLecture::Lu, dix, AuDela::couper},
      {"début seul de rien", dix, 10, 0, 100, std::nullopt, IssueLecture::Lu, "", AuDela::couper},
  };
  for (const auto& c : cas) {
    std::size_t position = 0;
    auto r = lire_borne(c.annoncee, c.limite, [&](char* tampon, std::size_t n) -> Morceau {
      if (c.panne && position == *c.panne) return {0, "panne"};
      const std::size_t k = std::min({n, c.morceau, c.contenu.size() - position});
      std::copy_n(c.contenu.data() + position, k, tampon);
      position += k;
      return {k, std::nullopt};
    }, c.au_dela);
    EXPECT_STREQ(nom(r.issue), nom(c.issue)) << c.nom;
    EXPECT_EQ(r.octets, c.octets) << c.nom;
    EXPECT_EQ(r.taille, 0u) << c.nom;
    if (c.issue == IssueLecture::Erreur) {
      EXPECT_EQ(r.erreur, "panne") << c.nom;
    }
    // Never more read than one past the limit; a cut read not even that.
    EXPECT_LE(position, c.limite + (c.au_dela == AuDela::refuser ? 1 : 0)) << c.nom;
  }
}

// A listing's kinds agree with what lstat says of each entry, links never
// followed; only regular files are marked so.
TEST_F(Fichiers, ListageAvecLeGenreDesEntrees) {
  ::mkdir((d / "dossier" / "sous").c_str(), 0700);
  ecrire(d / "dossier" / "g.txt", "g");
  const std::map<std::string, std::pair<GenreEntree, bool>> attendus = {
      {"f.txt", {GenreEntree::Autre, true}},
      {"vide.txt", {GenreEntree::Autre, true}},
      {"dossier", {GenreEntree::Dossier, false}},
      {"tube", {GenreEntree::Autre, false}},
      {"lien-fichier", {GenreEntree::Lien, false}},
      {"lien-nul", {GenreEntree::Lien, false}},
      {"lien-tube", {GenreEntree::Lien, false}},
      {"dossier/sous", {GenreEntree::Dossier, false}},
      {"dossier/g.txt", {GenreEntree::Autre, true}},
  };
  // (The fixture's own folders beside them are left aside.)
  std::map<std::string, std::pair<GenreEntree, bool>> vus;
  for (const auto& dossier : {d, d / "dossier"})
    for (const auto& e : lister_dossier(dossier))
      if (const auto relatif = e.chemin.lexically_relative(d).string(); attendus.count(relatif))
        vus[relatif] = {e.genre, e.regulier};
  EXPECT_EQ(vus, attendus);
  for (const auto& [chemin, genre] : vus) {
    struct stat etat{};
    ASSERT_EQ(::lstat((d / chemin).c_str(), &etat), 0) << chemin;
    EXPECT_EQ(genre.first, genre_sans_suivre(d / chemin)) << chemin;
    EXPECT_EQ(genre.second, S_ISREG(etat.st_mode)) << chemin;
  }
  EXPECT_TRUE(lister_dossier(d / "absent").empty());
  EXPECT_TRUE(lister_dossier(d / "f.txt").empty());
}

TEST_F(Fichiers, CibleDUneEcriture) {
  struct Cas {
    fs::path chemin;
    IssueCible issue;
  };
  const Cas cas[] = {
      {d / "nouveau.txt", IssueCible::Absente},
      {d / "a" / "b" / "nouveau.txt", IssueCible::Absente},  // the write creates the folders
      {d / "f.txt" / "sous.txt", IssueCible::Absente},       // the write says why it cannot
      {d / "f.txt", IssueCible::Reguliere},
      {d / "lien-fichier", IssueCible::Reguliere},
      {d / "dossier", IssueCible::Dossier},
      {d / "tube", IssueCible::PasUnFichier},
      {d / "lien-tube", IssueCible::PasUnFichier},
      {d / "lien-nul", IssueCible::PasUnFichier},
  };
  for (const auto& c : cas) {
    auto r = examiner_cible_ecriture(c.chemin);
    EXPECT_STREQ(nom(r.issue), nom(c.issue)) << c.chemin << " " << r.erreur;
  }
  EXPECT_EQ(lire(d / "f.txt"), "contenu");  // looked at, never truncated
}

TEST_F(Fichiers, CibleQuOnNePeutPasEcrire) {
  fs::permissions(d / "f.txt", fs::perms::owner_read);
  if (::access((d / "f.txt").c_str(), W_OK) == 0) GTEST_SKIP() << "permissions ignored (root)";
  auto r = examiner_cible_ecriture(d / "f.txt");
  EXPECT_STREQ(nom(r.issue), "Erreur");
  EXPECT_EQ(r.erreur, "Permission denied");
}

// A new file is created with its mode before any byte, and never over an
// existing entry: a link planted at its name (to a file, or dangling, to
// where a file would be created) redirects nothing.
TEST_F(Fichiers, CreationExclusiveSansSuivreDeLien) {
  const fs::path neuf = d / "neuf.tmp";
  auto r = creer_fichier_neuf(neuf, "octets", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(r.issue, IssueCreation::Cree) << r.erreur;
  EXPECT_EQ(lire(neuf), "octets");
  EXPECT_EQ(fs::status(neuf).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Beyond the creation mask too: the bits asked for are set exactly.
  const mode_t masque = ::umask(077);
  auto large = creer_fichier_neuf(d / "large.tmp", "", fs::perms::owner_all | fs::perms::others_read);
  ::umask(masque);
  EXPECT_EQ(large.issue, IssueCreation::Cree) << large.erreur;
  EXPECT_EQ(fs::status(d / "large.tmp").permissions(), fs::perms::owner_all | fs::perms::others_read);

  fs::create_symlink(d / "f.txt", d / "piege-fichier.tmp");
  fs::create_symlink(d / "cible-absente", d / "piege-pendant.tmp");
  struct Cas {
    fs::path chemin;
    IssueCreation issue;
  };
  const Cas cas[] = {
      {neuf, IssueCreation::Existe},
      {d / "piege-fichier.tmp", IssueCreation::Existe},
      {d / "piege-pendant.tmp", IssueCreation::Existe},
      {d / "dossier", IssueCreation::Existe},
      {d / "absent" / "x.tmp", IssueCreation::Erreur},
  };
  for (const auto& c : cas) {
    auto e = creer_fichier_neuf(c.chemin, "ÉCRASÉ", std::nullopt);
    EXPECT_EQ(e.issue, c.issue) << c.chemin << " " << e.erreur;
  }
  EXPECT_EQ(lire(neuf), "octets");
  EXPECT_EQ(lire(d / "f.txt"), "contenu");
  EXPECT_FALSE(fs::exists(d / "cible-absente"));
  EXPECT_EQ(creer_fichier_neuf(d / "absent" / "x.tmp", "", std::nullopt).erreur, "No such file or directory");
}
