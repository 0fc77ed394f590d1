// The bounded read loop shared by the POSIX and Windows file seams.
#include "platform/lecture_bornee.hpp"

#include <algorithm>

namespace plateforme {

LectureFichier lire_borne(std::uintmax_t taille_annoncee, std::uintmax_t limite, const LireMorceau& lire,
                          AuDela au_dela) {
  // The buffer holds one byte past the limit, so a read that goes past it
  // is seen without reading further; a cut read stops at the limit.
  const std::uintmax_t plafond = au_dela == AuDela::couper ? limite : limite + 1;
  LectureFichier lecture{IssueLecture::Lu, {}, 0, {}};
  std::string& octets = lecture.octets;
  octets.resize(static_cast<std::size_t>(std::min(taille_annoncee + 1, plafond)));
  std::size_t lu = 0;
  for (;;) {
    if (lu == octets.size()) {
      if (octets.size() == plafond) {
        if (au_dela == AuDela::couper) break;
        return {IssueLecture::TropGros, {}, 0, {}};
      }
      octets.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(octets.size() * 2, plafond)));
    }
    Morceau m = lire(octets.data() + lu, octets.size() - lu);
    if (m.erreur) return {IssueLecture::Erreur, {}, 0, std::move(*m.erreur)};
    if (m.lus == 0) break;
    lu += std::min(m.lus, octets.size() - lu);
  }
  if (lu > limite) return {IssueLecture::TropGros, {}, 0, {}};
  octets.resize(lu);
  return lecture;
}

}  // namespace plateforme
