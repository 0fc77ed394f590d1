// POSIX implementation of the file seam.
#include "platform/fichiers.hpp"

#include "platform/lecture_bornee.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace plateforme {

namespace {

std::string texte_errno(int numero) {
  if (numero == 0) return "erreur d'entrée-sortie";
  return std::generic_category().message(numero);
}

/// Nothing at the path: no such entry, or a file where the path needs a
/// folder ("f.txt/x.txt").
bool absent(int numero) { return numero == ENOENT || numero == ENOTDIR; }

/// Closes on every path out.
struct Descripteur {
  int fd = -1;
  explicit Descripteur(int f) : fd(f) {}
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  ~Descripteur() {
    if (fd >= 0) ::close(fd);
  }
};

int ouvrir(const std::filesystem::path& chemin, int drapeaux, mode_t mode = 0) {
  int fd;
  do fd = ::open(chemin.c_str(), drapeaux | O_CLOEXEC | O_NOCTTY, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::optional<GenreEntree> genre_sans_suivre(const std::filesystem::path& chemin) {
  struct stat etat{};
  if (::lstat(chemin.c_str(), &etat) != 0) return std::nullopt;
  if (S_ISLNK(etat.st_mode)) return GenreEntree::Lien;
  if (S_ISDIR(etat.st_mode)) return GenreEntree::Dossier;
  return GenreEntree::Autre;
}

std::optional<std::filesystem::path> lire_lien(const std::filesystem::path& chemin) {
  std::error_code ec;
  auto cible = std::filesystem::read_symlink(chemin, ec);
  if (ec) return std::nullopt;
  return cible;
}

std::vector<EntreeDossier> lister_dossier(const std::filesystem::path& dossier) {
  std::vector<EntreeDossier> entrees;
  DIR* d = ::opendir(dossier.c_str());
  if (d == nullptr) return entrees;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    EntreeDossier entree{dossier / e->d_name};
    switch (e->d_type) {
      case DT_LNK: entree.genre = GenreEntree::Lien; break;
      case DT_DIR: entree.genre = GenreEntree::Dossier; break;
      case DT_REG: entree.regulier = true; break;
      case DT_UNKNOWN: {
        // A file system that leaves the kind out of its listings.
        struct stat etat{};
        if (::lstat(entree.chemin.c_str(), &etat) != 0) continue;
        if (S_ISLNK(etat.st_mode))
          entree.genre = GenreEntree::Lien;
        else if (S_ISDIR(etat.st_mode))
          entree.genre = GenreEntree::Dossier;
        else
          entree.regulier = S_ISREG(etat.st_mode);
        break;
      }
      default: break;  // a FIFO, a device, a socket
    }
    entrees.push_back(std::move(entree));
  }
  ::closedir(d);
  return entrees;
}

bool lister_noms(const std::filesystem::path& dossier,
                 const std::function<bool(std::string_view nom, GenreEntree genre)>& chaque) {
  DIR* d = ::opendir(dossier.c_str());
  if (d == nullptr) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view nom = e->d_name;
    if (nom == "." || nom == "..") continue;
    GenreEntree genre = e->d_type == DT_LNK ? GenreEntree::Lien : e->d_type == DT_DIR ? GenreEntree::Dossier
                                                                                     : GenreEntree::Autre;
    if (e->d_type == DT_UNKNOWN) {
      // A file system that leaves the kind out of its listings.
      struct stat etat{};
      if (::lstat((dossier / e->d_name).c_str(), &etat) == 0)
        genre = S_ISLNK(etat.st_mode) ? GenreEntree::Lien : S_ISDIR(etat.st_mode) ? GenreEntree::Dossier
                                                                                   : GenreEntree::Autre;
    }
    if (!chaque(nom, genre)) break;
  }
  ::closedir(d);
  return true;
}

LectureFichier lire_fichier_regulier(const std::filesystem::path& chemin, std::uintmax_t limite, AuDela au_dela,
                                     bool deja_vu_regulier) {
  // By the path first, so that a device is not even opened (opening some
  // has effects); then again on the descriptor, which is what counts.
  struct stat etat{};
  if (!deja_vu_regulier) {
    if (::stat(chemin.c_str(), &etat) != 0) {
      const int e = errno;
      return {absent(e) ? IssueLecture::Absent : IssueLecture::Erreur, {}, 0, texte_errno(e)};
    }
    if (S_ISDIR(etat.st_mode)) return {IssueLecture::Dossier, {}, 0, {}};
    if (!S_ISREG(etat.st_mode)) return {IssueLecture::PasUnFichier, {}, 0, {}};
  }

  // Without O_NONBLOCK, a FIFO put in the file's place meanwhile would
  // block the open until some writer came.
  Descripteur d(ouvrir(chemin, O_RDONLY | O_NONBLOCK));
  if (d.fd < 0) {
    const int e = errno;
    return {absent(e) ? IssueLecture::Absent : IssueLecture::Erreur, {}, 0, texte_errno(e)};
  }
  if (::fstat(d.fd, &etat) != 0) return {IssueLecture::Erreur, {}, 0, texte_errno(errno)};
  if (S_ISDIR(etat.st_mode)) return {IssueLecture::Dossier, {}, 0, {}};
  if (!S_ISREG(etat.st_mode)) return {IssueLecture::PasUnFichier, {}, 0, {}};
  const auto taille = static_cast<std::uintmax_t>(std::max<off_t>(etat.st_size, 0));
  if (au_dela == AuDela::refuser && taille > limite) return {IssueLecture::TropGros, {}, taille, {}};

  // The size may lie (a file that grows meanwhile, a pseudo-file that says
  // 0): the read itself stops one byte past the limit.
  return lire_borne(taille, limite, [&d](char* tampon, std::size_t n) -> Morceau {
    for (;;) {
      const ssize_t lus = ::read(d.fd, tampon, n);
      if (lus >= 0) return {static_cast<std::size_t>(lus), std::nullopt};
      if (errno != EINTR) return {0, texte_errno(errno)};
    }
  }, au_dela);
}

CibleEcriture examiner_cible_ecriture(const std::filesystem::path& chemin) {
  struct stat etat{};
  if (::stat(chemin.c_str(), &etat) != 0) {
    const int e = errno;
    if (absent(e)) return {IssueCible::Absente, {}};
    return {IssueCible::Erreur, texte_errno(e)};
  }
  if (S_ISDIR(etat.st_mode)) return {IssueCible::Dossier, {}};
  if (!S_ISREG(etat.st_mode)) return {IssueCible::PasUnFichier, {}};
  // Opened for writing, never truncated: the rename that follows replaces
  // the file, and this open only proves we may write it (POSIX asks the
  // rename for the folder's permission alone).
  Descripteur d(ouvrir(chemin, O_WRONLY | O_NONBLOCK));
  if (d.fd < 0) {
    const int e = errno;
    if (e == ENOENT) return {IssueCible::Absente, {}};
    // A FIFO without a reader, swapped in since the check above.
    if (e == ENXIO) return {IssueCible::PasUnFichier, {}};
    return {IssueCible::Erreur, texte_errno(e)};
  }
  if (::fstat(d.fd, &etat) != 0) return {IssueCible::Erreur, texte_errno(errno)};
  if (!S_ISREG(etat.st_mode)) return {IssueCible::PasUnFichier, {}};
  return {IssueCible::Reguliere, {}};
}

CreationFichier creer_fichier_neuf(const std::filesystem::path& chemin, std::string_view octets,
                                   std::optional<std::filesystem::perms> permissions) {
  // O_EXCL alone already refuses a link at the name, dangling or not;
  // O_NOFOLLOW says it twice.
  const mode_t mode = permissions ? static_cast<mode_t>(*permissions) & 07777 : 0666;
  Descripteur d(ouvrir(chemin, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode));
  if (d.fd < 0) {
    const int e = errno;
    if (e == EEXIST || e == ELOOP) return {IssueCreation::Existe, {}};
    return {IssueCreation::Erreur, texte_errno(e)};
  }
  // The file is ours from here: a failure removes it, so no partial file
  // stays behind.
  auto abandon = [&](int e) {
    ::unlink(chemin.c_str());
    return CreationFichier{IssueCreation::Erreur, texte_errno(e)};
  };
  // The creation mask narrowed the mode above; the bits asked for are set
  // exactly, still before any content is there to be read.
  if (permissions && ::fchmod(d.fd, mode) != 0) return abandon(errno);
  std::size_t ecrit = 0;
  while (ecrit < octets.size()) {
    const ssize_t n = ::write(d.fd, octets.data() + ecrit, octets.size() - ecrit);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    ecrit += static_cast<std::size_t>(n);
  }
  const int fd = d.fd;
  d.fd = -1;
  // A delayed write error (a network file system) shows at the close.
  if (::close(fd) != 0 && errno != EINTR) return abandon(errno);
  return {IssueCreation::Cree, {}};
}

}  // namespace plateforme
