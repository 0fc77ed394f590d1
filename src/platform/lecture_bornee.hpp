// The bounded read of a whole file, the same on every system: each system
// opens and judges the file its own way, then hands its one-read function
// to this loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/fichiers.hpp"

namespace plateforme {

/// The outcome of one system read: the bytes read (0 at the end of the
/// file), or the system's wording of a failure.
struct Morceau {
  std::size_t lus = 0;
  std::optional<std::string> erreur;
};
/// One read of at most `taille` bytes into `tampon`; interrupted reads are
/// retried by the function itself.
using LireMorceau = std::function<Morceau(char* tampon, std::size_t taille)>;

/// Reads until the end of the file, never keeping more than `limite` bytes:
/// `Lu` with the content, `TropGros` (size 0: only the read went past;
/// with `AuDela::couper`, `Lu` with the first `limite` bytes instead) or
/// `Erreur`. `taille_annoncee` is the size the system gave; it is only a
/// first guess, since a file may grow meanwhile or a pseudo-file say 0.
LectureFichier lire_borne(std::uintmax_t taille_annoncee, std::uintmax_t limite, const LireMorceau& lire,
                          AuDela au_dela = AuDela::refuser);

}  // namespace plateforme
