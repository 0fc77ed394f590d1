// A full-screen state for tests that draw frames and dispatch events
// without a terminal: its sessions' tasks are queued on a runtime that is
// never run (they never start), and whatever is printed lands in the
// sessions' transcripts.
#pragma once

#include <asio.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "affichage/choix_confirmation.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "local/chemins.hpp"
#include "plein/cadre.hpp"
#include "plein/clavier.hpp"
#include "plein/plein_ecran.hpp"
#include "plein/sessions.hpp"

inline std::shared_ptr<const SortiesAffichage> sorties_muettes() {
  return std::make_shared<const SortiesAffichage>(
      SortiesAffichage{[](std::string_view) {}, [](std::string_view) {}});
}

struct BancPlein {
  asio::io_context runtime;  // declared first: outlives the state
  EtatPleinEcran etat;

  explicit BancPlein(const std::filesystem::path& dossier,
                     std::optional<std::filesystem::path> fichier_espaces = std::nullopt) {
    etat = etat_initial(runtime.get_executor(), ClientApi{}, ModePermission::manuel, dossier,
                        std::move(fichier_espaces), sorties_muettes());
    nouvelle_session(etat, std::nullopt);
  }

  Image dessiner(std::uint16_t largeur, std::uint16_t hauteur) {
    Image image{tampon_vide(largeur, hauteur), std::nullopt};
    dessiner_plein_ecran(image, etat);
    return image;
  }
  /// The question the last frame showed has been on the screen long enough
  /// to be read.
  void lire_question() { etat.zones.question_montree_a -= kDelaiLectureQuestion; }
  void ecrire(std::size_t session, std::string_view texte) {
    ecrire_au_dessus(etat.sessions.at(session).contexte->affichage, texte);
  }
};

/// One row of a frame as text, continuation cells left out.
inline std::string rangee(const Tampon& t, std::uint16_t y) {
  std::string s;
  for (std::uint16_t x = t.zone.x; x < t.zone.x + t.zone.largeur; ++x)
    if (!cellule(t, x, y).suite) s += cellule(t, x, y).symbole;
  return s;
}
/// The row from column `x`, `largeur` columns.
inline std::string morceau(const Tampon& t, std::uint16_t x, std::uint16_t y, std::uint16_t largeur) {
  std::string s;
  for (std::uint16_t c = x; c < x + largeur && c < t.zone.largeur; ++c)
    if (!cellule(t, c, y).suite) s += cellule(t, c, y).symbole;
  return s;
}
inline std::string sans_blancs_finaux(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

/// Rich glyphs for the life of the value (the frame reads the environment).
struct GlyphesRiches {
  GlyphesRiches() { setenv("TERM_PROGRAM", "tmux", 1); }
  ~GlyphesRiches() { unsetenv("TERM_PROGRAM"); }
};

inline EvenementTouche touche(Cle cle, Modificateurs m = {}) {
  EvenementTouche t;
  t.cle = cle;
  t.modificateurs = m;
  return t;
}
inline EvenementTouche caractere(char32_t c, Modificateurs m = {}) {
  EvenementTouche t;
  t.cle = Cle::Caractere;
  t.caractere = c;
  t.modificateurs = m;
  return t;
}
inline constexpr Modificateurs kCtrl{false, false, true};
inline constexpr Modificateurs kAlt{false, true, false};

/// Isolated user folders and a project folder "projet" in them.
struct ProjetTemporaire : DossiersTemporaires {
  std::filesystem::path projet;
  void SetUp() override {
    DossiersTemporaires::SetUp();
    projet = racine / "projet";
    std::filesystem::create_directories(projet);
  }
};
