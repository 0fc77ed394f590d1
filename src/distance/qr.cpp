#include "distance/qr.hpp"

#include <qrencode.h>

#include <memory>

#include "base/texte.hpp"

bool MatriceQr::sombre(int ligne, int colonne) const {
  if (ligne < 0 || colonne < 0 || ligne >= largeur || colonne >= largeur) return false;
  return sombres[static_cast<std::size_t>(ligne) * static_cast<std::size_t>(largeur) + static_cast<std::size_t>(colonne)];
}

std::optional<MatriceQr> encoder_qr(std::string_view texte) {
  struct Liberer {
    void operator()(QRcode* c) const { QRcode_free(c); }
  };
  std::unique_ptr<QRcode, Liberer> code;
  if (texte.find('\0') == std::string_view::npos) {
    const std::string c_texte(texte);
    // Case kept (last argument 1): otherwise the library upper-cases the
    // text to fit the alphanumeric mode, and the link would change.
    code.reset(QRcode_encodeString(c_texte.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
  } else {
    // A NUL would end the C string above: the bytes go as one 8-bit segment.
    code.reset(QRcode_encodeData(static_cast<int>(texte.size()), reinterpret_cast<const unsigned char*>(texte.data()),
                                 0, QR_ECLEVEL_M));
  }
  if (!code) return std::nullopt;
  MatriceQr m;
  m.largeur = code->width;
  const std::size_t n = static_cast<std::size_t>(m.largeur) * static_cast<std::size_t>(m.largeur);
  m.sombres.resize(n);
  for (std::size_t i = 0; i < n; ++i) m.sombres[i] = (code->data[i] & 1) != 0;
  return m;
}

std::string dessiner_qr(const MatriceQr& m, bool couleurs) {
  // Black on white, so the code reads the same on a dark terminal.
  const std::string_view avant = couleurs ? "\x1b[30;47m" : "";
  const std::string_view apres = couleurs ? "\x1b[0m" : "";
  std::string sortie;
  for (int r = -2; r < m.largeur + 2; r += 2) {
    sortie += "  ";
    sortie += avant;
    for (int c = -2; c < m.largeur + 2; ++c) {
      const bool haut = m.sombre(r, c);
      const bool bas = m.sombre(r + 1, c);
      if (haut && bas)
        sortie += "\xE2\x96\x88";  // █
      else if (haut)
        sortie += "\xE2\x96\x80";  // ▀
      else if (bas)
        sortie += "\xE2\x96\x84";  // ▄
      else
        sortie += ' ';
    }
    sortie += apres;
    sortie += '\n';
  }
  return sortie;
}

std::string texte_controle_distance(std::string_view url, bool couleurs) {
  // The link comes from the host: shown without what could move the cursor,
  // encoded as it came.
  std::string texte = "\n  Contrôle à distance ouvert : " + sans_controles(url) + "\n  /remote-control off pour le fermer.\n";
  if (auto matrice = encoder_qr(url)) texte += dessiner_qr(*matrice, couleurs);
  texte += '\n';
  return texte;
}
