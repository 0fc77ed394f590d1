#include "affichage/activite.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "affichage/zone.hpp"
#include "base/texte.hpp"

bool glyphes_riches() { return std::getenv("WT_SESSION") != nullptr || std::getenv("TERM_PROGRAM") != nullptr; }

std::string_view glyphe_animation(std::uint64_t image, bool riches) {
  static constexpr std::string_view kRiches[] = {"·", "✢", "✳", "✶", "✻", "✽", "✻", "✶", "✳", "✢"};
  static constexpr std::string_view kSimples[] = {"-", "\\", "|", "/"};
  if (riches) return kRiches[image % std::size(kRiches)];
  return kSimples[image % std::size(kSimples)];
}

std::size_t largeur_texte(std::string_view texte) { return nombre_caracteres(texte); }

namespace {

std::string texte_jetons(std::uint64_t caracteres) {
  const std::uint64_t t = caracteres / 4;
  if (t < 1000) return std::to_string(t);
  char tampon[32];
  std::snprintf(tampon, sizeof tampon, "%.1fk", static_cast<double>(static_cast<float>(t) / 1000.0f));
  return tampon;
}

}  // namespace

std::string ligne_activite(const EtatEnLigne& etat, int largeur, Instant maintenant, bool riches) {
  std::string gauche;
  if (etat.texte_activite) {
    const auto glyphe = glyphe_animation(etat.image_animation, riches);
    // A tool label carries the model's words: shown, never obeyed.
    const std::string texte = controles_visibles(*etat.texte_activite, false);
    const auto ecoule = maintenant > etat.debut_activite
                            ? std::chrono::duration_cast<std::chrono::seconds>(maintenant - etat.debut_activite).count()
                            : 0;
    std::string stats = std::to_string(ecoule) + "s · ↓ " + texte_jetons(etat.caracteres_recus) + " tokens";
    if (largeur > 70) stats += " · echap pour interrompre";
    if (static_cast<long long>(largeur_texte(glyphe) + largeur_texte(texte) + largeur_texte(stats)) + 6 >= largeur)
      stats = std::to_string(ecoule) + "s";
    gauche = couleur_marque() + std::string(glyphe) + " " + texte + "…\x1b[0m \x1b[2m(" + stats + ")\x1b[0m";
  }
  if (!etat.avis_affiche) return gauche;
  const std::string avis = controles_visibles(*etat.avis_affiche, false);
  const long long r = static_cast<long long>(largeur_texte(avis));
  const long long v = largeur_visible(gauche);
  if (largeur < r + v + 2) return gauche;
  return gauche + std::string(static_cast<std::size_t>(largeur - r - v), ' ') + "\x1b[32m" + avis + "\x1b[0m";
}

std::string ligne_activite(const EtatEnLigne& etat, int largeur) {
  return ligne_activite(etat, largeur, std::chrono::steady_clock::now(), glyphes_riches());
}

// ---- Start and end ----

namespace {

// The ticker's own state: its timer lives on a strand so that the stop,
// posted from any thread, never races a wait.
struct Animation {
  explicit Animation(rt::Executeur ex) : brin(asio::make_strand(ex)), minuterie(brin) {}
  asio::strand<rt::Executeur> brin;
  asio::steady_timer minuterie;
  std::atomic<bool> arret{false};
};

rt::awaitable<void> animer_ligne_etat(std::shared_ptr<Verrouille<EtatEnLigne>> etat,
                                      std::shared_ptr<Animation> animation) {
  // The first tick comes at once, then one every period.
  while (!animation->arret.load()) {
    {
      std::lock_guard l(etat->verrou);
      if (animation->arret.load()) break;
      tic_animation(etat->etat);
    }
    animation->minuterie.expires_after(kPeriodeAnimation);
    auto [erreur] = co_await animation->minuterie.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    (void)erreur;
  }
}

}  // namespace

void tic_animation(EtatEnLigne& etat) {
  if (!etat.zone_visible || !etat.texte_activite || etat.question_en_attente) return;
  ++etat.image_animation;
  // Text of an open batch waiting above the zone: the whole frame is
  // drawn now, the new spinner with it.
  if (!etat.texte_en_attente.empty()) {
    redessiner(etat);
    return;
  }
  const int largeur = largeur_zone();
  // The terminal changed width since the zone was drawn: its lines were
  // rewrapped, the activity line is no longer `hauteur_zone` rows up. The
  // whole zone is erased and drawn again.
  if (!etat.lignes_zone.empty() && largeur != etat.largeur_lignes_zone) {
    redessiner(etat);
    return;
  }
  std::string ligne = couper_visible(ligne_activite(etat, largeur), largeur);
  std::string sortie = "\x1b[?2026h\x1b[?25l";  // synchronized update, cursor hidden
  // The activity line is the zone's top line, `hauteur_zone` lines above
  // the cursor; a move of 0 counts as 1 on terminals, so none is written.
  if (etat.hauteur_zone != 0) sortie += "\x1b[" + std::to_string(etat.hauteur_zone) + "A";
  sortie += '\r';
  sortie += ligne;
  sortie += "\x1b[K";  // clear to the end of the line
  if (etat.hauteur_zone != 0) sortie += "\x1b[" + std::to_string(etat.hauteur_zone) + "B";
  sortie += '\r';
  if (etat.colonne_curseur != 0) sortie += "\x1b[" + std::to_string(etat.colonne_curseur) + "C";
  sortie += "\x1b[?25h\x1b[?2026l";
  if (!etat.lignes_zone.empty()) etat.lignes_zone.front() = std::move(ligne);
  if (etat.sorties) etat.sorties->sortie(sortie);
}

void demarrer_reflexion(const Affichage& a) {
  if (a.etat_plein) {
    std::lock_guard l(a.etat_plein->verrou);
    auto& s = a.etat_plein->etat;
    s.debut_activite = std::chrono::steady_clock::now();
    s.caracteres_recus = 0;
    s.texte_activite = "Réflexion";
    s.activite = ActiviteSession::Reflechit;
    return;
  }
  {
    std::lock_guard l(a.etat_en_ligne->verrou);
    auto& etat = a.etat_en_ligne->etat;
    etat.debut_activite = std::chrono::steady_clock::now();
    etat.caracteres_recus = 0;
    etat.texte_activite = "Reflexion";
    redessiner(etat);
  }
  if (!a.interactif || !a.executeur) return;
  auto animation = std::make_shared<Animation>(a.executeur);
  asio::co_spawn(animation->brin, animer_ligne_etat(a.etat_en_ligne, animation), asio::detached);
  std::lock_guard l(a.tache_animation->verrou);
  // A ticker left running by a start without its end is stopped first:
  // two would draw twice as fast.
  if (a.tache_animation->tache) a.tache_animation->tache->arreter();
  a.tache_animation->tache = PoigneeTache{[animation] {
    animation->arret = true;
    asio::post(animation->brin, [animation] { animation->minuterie.cancel(); });
  }};
}

void arreter_reflexion(const Affichage& a) {
  if (a.etat_plein) {
    std::lock_guard l(a.etat_plein->verrou);
    auto& s = a.etat_plein->etat;
    s.texte_activite.reset();
    s.question_en_attente.reset();
    if (auto reponse = std::exchange(s.reponse, nullptr)) reponse->fermer();
    return;
  }
  {
    std::lock_guard l(a.tache_animation->verrou);
    if (auto tache = std::exchange(a.tache_animation->tache, std::nullopt)) tache->arreter();
  }
  std::lock_guard l(a.etat_en_ligne->verrou);
  auto& etat = a.etat_en_ligne->etat;
  etat.texte_activite.reset();
  etat.question_en_attente.reset();
  redessiner(etat);
}
