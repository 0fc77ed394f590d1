// The link of a remote-control session and its QR code drawn with text
// characters, two module rows per line, so a telephone can open the site.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A QR code's modules, row by row; `largeur` × `largeur`.
struct MatriceQr {
  int largeur = 0;
  std::vector<bool> sombres;
  /// Dark module at (ligne, colonne); outside the matrix counts as light.
  bool sombre(int ligne, int colonne) const;
};

/// The bytes of `texte` as a QR code at error-correction level M, case
/// kept, in the smallest version that holds them; nothing when even
/// version 40 cannot.
std::optional<MatriceQr> encoder_qr(std::string_view texte);

/// The code's lines: a light border of two modules on the left, the right
/// and the top and three rows at the bottom; "█", "▀", "▄" or a space for
/// each pair of rows. Each line is two spaces, black on white when
/// `couleurs`, the characters, and "\n".
std::string dessiner_qr(const MatriceQr& matrice, bool couleurs);

/// The whole block printed when a session opens or is shown again: the
/// link (its control characters removed), how to close it, the code of the
/// link as received when it fits, and an empty line.
std::string texte_controle_distance(std::string_view url, bool couleurs);
