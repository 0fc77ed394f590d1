// The link block and its QR code as drawn in the terminal, read back from
// the drawn characters into modules.
#include "distance/qr.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base/texte.hpp"

namespace {

const std::string kPlein = "\xE2\x96\x88";  // █
const std::string kHaut = "\xE2\x96\x80";   // ▀
const std::string kBas = "\xE2\x96\x84";    // ▄

std::vector<std::string> lignes(const std::string& texte) {
  std::vector<std::string> v;
  std::istringstream flux(texte);
  for (std::string l; std::getline(flux, l);) v.push_back(l);
  return v;
}

/// The drawn lines (indent and colours removed) read back into module rows:
/// each character gives the top and bottom modules of its column.
std::vector<std::vector<bool>> relire(const std::vector<std::string>& dessin) {
  std::vector<std::vector<bool>> rangs;
  for (const auto& brute : dessin) {
    std::string l = brute.substr(2);  // the indent
    std::vector<bool> haut, bas;
    for (std::size_t i = 0; i < l.size();) {
      if (l.compare(i, 3, kPlein) == 0) {
        haut.push_back(true), bas.push_back(true), i += 3;
      } else if (l.compare(i, 3, kHaut) == 0) {
        haut.push_back(true), bas.push_back(false), i += 3;
      } else if (l.compare(i, 3, kBas) == 0) {
        haut.push_back(false), bas.push_back(true), i += 3;
      } else if (l[i] == ' ') {
        haut.push_back(false), bas.push_back(false), i += 1;
      } else {
        ADD_FAILURE() << "caractère inattendu dans « " << l << " »";
        return {};
      }
    }
    rangs.push_back(std::move(haut));
    rangs.push_back(std::move(bas));
  }
  return rangs;
}

/// The 15 format bits as placed beside the top-left finder, unmasked.
int bits_de_format(const MatriceQr& m) {
  auto bit = [&](int ligne, int colonne) { return m.sombre(ligne, colonne) ? 1 : 0; };
  int bits = 0;
  for (int i = 0; i <= 5; ++i) bits |= bit(i, 8) << i;
  bits |= bit(7, 8) << 6;
  bits |= bit(8, 8) << 7;
  bits |= bit(8, 7) << 8;
  for (int i = 9; i < 15; ++i) bits |= bit(8, 14 - i) << i;
  return bits ^ 0x5412;
}

/// The BCH(15,5) check bits of the format's five data bits.
int controle_format(int donnees) {
  int reste = donnees;
  for (int i = 0; i < 10; ++i) reste = (reste << 1) ^ ((reste >> 9) * 0x537);
  return (donnees << 10) | (reste & 0x3FF);
}

}  // namespace

TEST(QrCode, LesBlocsDessinesRedonnentLaMatriceDuLien) {
  const std::string liens[] = {"https://x.fr/a", "https://nuvexo.exemple.fr/code/s-42?jeton=AbCdEf",
                               "https://h.fr/" + std::string(300, 'z')};
  for (const auto& lien : liens) {
    auto m = encoder_qr(lien);
    ASSERT_TRUE(m) << lien;
    const auto dessin = lignes(dessiner_qr(*m, false));
    ASSERT_EQ(dessin.size(), static_cast<std::size_t>((m->largeur + 5) / 2)) << lien;
    const auto rangs = relire(dessin);
    // Two light rows on top, two light columns on the left; the drawn
    // modules inside are the code's.
    ASSERT_EQ(rangs.size(), static_cast<std::size_t>(m->largeur + 5));
    for (int r = -2; r < m->largeur + 3; ++r) {
      ASSERT_EQ(rangs[r + 2].size(), static_cast<std::size_t>(m->largeur + 4));
      for (int c = -2; c < m->largeur + 2; ++c)
        ASSERT_EQ(rangs[r + 2][c + 2], m->sombre(r, c)) << lien << " (" << r << ", " << c << ")";
    }
    // The code itself: level M (format bits 00), the format's check bits
    // right, and the version the length calls for.
    const int format = bits_de_format(*m);
    EXPECT_EQ(format >> 13, 0) << "niveau de correction";
    EXPECT_EQ(format, controle_format(format >> 10));
    EXPECT_EQ((m->largeur - 17) % 4, 0);
  }
}

TEST(QrCode, PlusPetiteVersionEtCasseGardee) {
  // 14 bytes is the most version 1 holds in byte mode at level M.
  EXPECT_EQ(encoder_qr("https://x.fr/a")->largeur, 21);
  EXPECT_EQ(encoder_qr("https://x.fr/ab")->largeur, 25);
  // Upper-casing would let "HTTPS://X.FR/A" fit the alphanumeric mode: the
  // matrices differ only if the case was kept.
  EXPECT_NE(encoder_qr("https://x.fr/abcdefgh")->sombres, encoder_qr("HTTPS://X.FR/ABCDEFGH")->sombres);
  // Version 40 at level M holds 2331 bytes.
  EXPECT_TRUE(encoder_qr(std::string(2331, 'a')));
  EXPECT_FALSE(encoder_qr(std::string(2332, 'a')));
}

TEST(QrCode, LignesDuDessin) {
  auto m = encoder_qr("https://x.fr/a");
  ASSERT_TRUE(m);
  for (bool couleurs : {false, true}) {
    const auto dessin = lignes(dessiner_qr(*m, couleurs));
    ASSERT_EQ(dessin.size(), 13u);
    const std::string avant = couleurs ? "\x1b[30;47m" : "";
    const std::string apres = couleurs ? "\x1b[0m" : "";
    for (std::size_t i = 0; i < dessin.size(); ++i) {
      const std::string& l = dessin[i];
      ASSERT_TRUE(l.starts_with("  " + avant)) << i;
      ASSERT_TRUE(l.ends_with(apres)) << i;
      const std::string corps = l.substr(2 + avant.size(), l.size() - 2 - avant.size() - apres.size());
      EXPECT_EQ(corps.find('\x1b'), std::string::npos) << i;
      EXPECT_EQ(largeur_affichage(corps), 25) << i;
      EXPECT_EQ(nombre_caracteres(corps), 25u) << i;
      if (i == 0 || i == 12) {
        EXPECT_EQ(corps, std::string(25, ' ')) << i;
      }
      if (i == 11) {
        // Rows 19 and 20, then the light border: upper halves only.
        std::string reste = corps;
        for (auto p = reste.find(kHaut); p != std::string::npos; p = reste.find(kHaut)) reste.replace(p, 3, " ");
        EXPECT_EQ(reste, std::string(25, ' ')) << corps;
        EXPECT_NE(corps, std::string(25, ' '));
      }
    }
  }
}

TEST(QrCode, BlocDuLien) {
  struct Cas {
    std::string nom;
    std::string url;
    std::string lien_affiche;
    bool code;
  };
  const Cas cas[] = {
      {"simple", "https://x.fr/code/s-1", "https://x.fr/code/s-1", true},
      // What could move the cursor or clear the screen is not printed; the
      // code still holds the link as received.
      {"controles", "https://x.fr/\x1b[2J\r\x07s\x7f-1\xC2\x9B", "https://x.fr/[2Js-1", true},
      {"trop long", "https://x.fr/" + std::string(2400, 'a'), "https://x.fr/" + std::string(2400, 'a'), false},
  };
  for (const auto& c : cas) {
    const std::string tete = "\n  Contrôle à distance ouvert : " + c.lien_affiche + "\n  /remote-control off pour le fermer.\n";
    std::string attendu = tete;
    if (c.code) attendu += dessiner_qr(*encoder_qr(c.url), true);
    attendu += "\n";
    const std::string texte = texte_controle_distance(c.url, true);
    EXPECT_EQ(texte, attendu) << c.nom;
    EXPECT_TRUE(texte.starts_with("\n")) << c.nom;
    EXPECT_TRUE(texte.ends_with("\n\n")) << c.nom;
  }
}
