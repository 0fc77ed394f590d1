// Windows implementation of the file seam: attributes and reparse points
// read without following links, files judged on the opened handle.
#include "platform/fichiers.hpp"

#include "platform/lecture_bornee.hpp"
#include "platform/texte_windows.hpp"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace plateforme {

namespace {

bool introuvable(DWORD e) { return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME; }

/// Opens the entry itself: a link or junction is not followed, a folder can
/// be opened too (backup semantics), and nobody else is kept from anything.
Poignee ouvrir_entree(const std::filesystem::path& chemin, DWORD acces) {
  return Poignee(::CreateFileW(chemin.c_str(), acces, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The reparse data of a symbolic link or a junction (ntifs.h, which the
// user-mode headers leave out).
struct EnteteReparse {
  ULONG etiquette;
  USHORT longueur_donnees;
  USHORT reserve;
};
struct NomsReparse {
  USHORT decalage_substitut;
  USHORT longueur_substitut;
  USHORT decalage_affiche;
  USHORT longueur_affiche;
};

}  // namespace

std::optional<GenreEntree> genre_sans_suivre(const std::filesystem::path& chemin) {
  Poignee h = ouvrir_entree(chemin, FILE_READ_ATTRIBUTES);
  if (!h.valide()) return std::nullopt;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info)) return std::nullopt;
  // Name surrogates (symbolic links, junctions) name another entry; other
  // reparse points (deduplicated or cloud files) are what they hold.
  if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(info.ReparseTag))
    return GenreEntree::Lien;
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return GenreEntree::Dossier;
  return GenreEntree::Autre;
}

std::optional<std::filesystem::path> lire_lien(const std::filesystem::path& chemin) {
  Poignee h = ouvrir_entree(chemin, FILE_READ_ATTRIBUTES);
  if (!h.valide()) return std::nullopt;
  std::vector<unsigned char> tampon(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD lus = 0;
  if (!::DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, tampon.data(),
                         static_cast<DWORD>(tampon.size()), &lus, nullptr))
    return std::nullopt;
  if (lus < sizeof(EnteteReparse) + sizeof(NomsReparse)) return std::nullopt;
  EnteteReparse entete;
  std::memcpy(&entete, tampon.data(), sizeof entete);
  std::size_t debut_noms = sizeof(EnteteReparse);
  std::size_t debut_chemins;
  if (entete.etiquette == IO_REPARSE_TAG_SYMLINK)
    debut_chemins = debut_noms + sizeof(NomsReparse) + sizeof(ULONG);  // then the flags
  else if (entete.etiquette == IO_REPARSE_TAG_MOUNT_POINT)
    debut_chemins = debut_noms + sizeof(NomsReparse);
  else
    return std::nullopt;
  NomsReparse noms;
  std::memcpy(&noms, tampon.data() + debut_noms, sizeof noms);
  std::size_t debut = debut_chemins + noms.decalage_substitut;
  std::size_t fin = debut + noms.longueur_substitut;
  if (fin > lus || noms.longueur_substitut == 0 || noms.longueur_substitut % sizeof(wchar_t) != 0) return std::nullopt;
  std::wstring cible(noms.longueur_substitut / sizeof(wchar_t), L'\0');
  std::memcpy(cible.data(), tampon.data() + debut, noms.longueur_substitut);
  return std::filesystem::path(cible);
}

std::vector<EntreeDossier> lister_dossier(const std::filesystem::path& dossier) {
  // The listing's own kinds would miss junctions: each entry is read as a
  // link is told apart everywhere else.
  std::vector<EntreeDossier> entrees;
  std::error_code ec;
  std::filesystem::directory_iterator listage(dossier, ec);
  for (; !ec && listage != std::filesystem::directory_iterator(); listage.increment(ec)) {
    auto genre = genre_sans_suivre(listage->path());
    if (genre) entrees.push_back({listage->path(), *genre, false});
  }
  return entrees;
}

bool lister_noms(const std::filesystem::path& dossier,
                 const std::function<bool(std::string_view nom, GenreEntree genre)>& chaque) {
  // The listing gives each entry's attributes and, for a reparse point, its
  // tag: a name surrogate (link, junction) is told apart as
  // `genre_sans_suivre` does, with no call per entry.
  WIN32_FIND_DATAW donnees{};
  const std::filesystem::path motif = dossier / L"*";
  HANDLE h = ::FindFirstFileExW(motif.c_str(), FindExInfoBasic, &donnees, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty drive root
  do {
    const std::wstring_view large_nom = donnees.cFileName;
    if (large_nom == L"." || large_nom == L"..") continue;
    const bool lien = (donnees.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      IsReparseTagNameSurrogate(donnees.dwReserved0);
    const GenreEntree genre = lien ? GenreEntree::Lien
                              : (donnees.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? GenreEntree::Dossier
                                                                                          : GenreEntree::Autre;
    if (!chaque(etroit(large_nom), genre)) break;
  } while (::FindNextFileW(h, &donnees));
  ::FindClose(h);
  return true;
}

LectureFichier lire_fichier_regulier(const std::filesystem::path& chemin, std::uintmax_t limite,
                                     AuDela au_dela, bool deja_vu_regulier) {
  // By the path first, so that a device is not even opened; then again on
  // the handle, which is what counts.
  if (!deja_vu_regulier) {
    WIN32_FILE_ATTRIBUTE_DATA attributs{};
    if (!::GetFileAttributesExW(chemin.c_str(), GetFileExInfoStandard, &attributs)) {
      DWORD e = ::GetLastError();
      return {introuvable(e) ? IssueLecture::Absent : IssueLecture::Erreur, {}, 0, message_systeme(e)};
    }
    if ((attributs.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {IssueLecture::Dossier, {}, 0, {}};
    if ((attributs.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return {IssueLecture::PasUnFichier, {}, 0, {}};
  }

  Poignee h(::CreateFileW(chemin.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valide()) {
    DWORD e = ::GetLastError();
    return {introuvable(e) ? IssueLecture::Absent : IssueLecture::Erreur, {}, 0, message_systeme(e)};
  }
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) return {IssueLecture::PasUnFichier, {}, 0, {}};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return {IssueLecture::Erreur, {}, 0, message_systeme(::GetLastError())};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {IssueLecture::Dossier, {}, 0, {}};
  const std::uintmax_t taille = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (au_dela == AuDela::refuser && taille > limite) return {IssueLecture::TropGros, {}, taille, {}};

  // The size may lie (a file that grows meanwhile): the read itself stops
  // one byte past the limit.
  return lire_borne(taille, limite, [&h](char* tampon, std::size_t n) -> Morceau {
    DWORD lus = 0;
    const DWORD voulu = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!::ReadFile(h.get(), tampon, voulu, &lus, nullptr)) return {0, message_systeme(::GetLastError())};
    return {lus, std::nullopt};
  }, au_dela);
}

CibleEcriture examiner_cible_ecriture(const std::filesystem::path& chemin) {
  DWORD attributs = ::GetFileAttributesW(chemin.c_str());
  if (attributs == INVALID_FILE_ATTRIBUTES) {
    DWORD e = ::GetLastError();
    if (introuvable(e)) return {IssueCible::Absente, {}};
    return {IssueCible::Erreur, message_systeme(e)};
  }
  if ((attributs & FILE_ATTRIBUTE_DIRECTORY) != 0) return {IssueCible::Dossier, {}};
  if ((attributs & FILE_ATTRIBUTE_DEVICE) != 0) return {IssueCible::PasUnFichier, {}};
  // Opened for writing, never truncated: this only proves we may write it.
  Poignee h(::CreateFileW(chemin.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valide()) {
    DWORD e = ::GetLastError();
    if (introuvable(e)) return {IssueCible::Absente, {}};
    return {IssueCible::Erreur, message_systeme(e)};
  }
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) return {IssueCible::PasUnFichier, {}};
  return {IssueCible::Reguliere, {}};
}

CreationFichier creer_fichier_neuf(const std::filesystem::path& chemin, std::string_view octets,
                                   std::optional<std::filesystem::perms> permissions) {
  // Access to the file follows the folder's access list (the per-user
  // folders are the user's alone); the POSIX bits have no meaning here.
  (void)permissions;
  // CREATE_NEW refuses any existing entry; with OPEN_REPARSE_POINT a link
  // at the name is never followed to create its target.
  Poignee h(::CreateFileW(chemin.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valide()) {
    DWORD e = ::GetLastError();
    if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) return {IssueCreation::Existe, {}};
    return {IssueCreation::Erreur, message_systeme(e)};
  }
  // The file is ours from here: a failure removes it.
  auto abandon = [&](DWORD e) {
    h.fermer();
    ::DeleteFileW(chemin.c_str());
    return CreationFichier{IssueCreation::Erreur, message_systeme(e)};
  };
  std::size_t ecrit = 0;
  while (ecrit < octets.size()) {
    DWORD n = 0;
    DWORD morceau = static_cast<DWORD>(std::min<std::size_t>(octets.size() - ecrit, 1u << 30));
    if (!::WriteFile(h.get(), octets.data() + ecrit, morceau, &n, nullptr)) return abandon(::GetLastError());
    ecrit += n;
  }
  HANDLE brut = h.liberer();
  if (!::CloseHandle(brut)) {
    DWORD e = ::GetLastError();
    ::DeleteFileW(chemin.c_str());
    return {IssueCreation::Erreur, message_systeme(e)};
  }
  return {IssueCreation::Cree, {}};
}

}  // namespace plateforme
