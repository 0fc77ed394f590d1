#include "demarrage/noninteractif.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>

#include "hote/api.hpp"
#include "conversation/chat.hpp"
#include "local/chemins.hpp"
#include "affichage/colle.hpp"
#include "local/console.hpp"
#include "local/dossiers.hpp"
#include "conversation/fil.hpp"
#include "platform/platform.hpp"
#include "platform/restauration.hpp"
#include "base/texte.hpp"
#include "affichage/ui.hpp"

namespace fs = std::filesystem;

namespace {

/// All of standard input, which must be UTF-8 text.
Resultat<std::string> lire_entree_standard() {
  std::string texte;
  char tampon[65536];
  for (;;) {
    errno = 0;
    const std::size_t n = std::fread(tampon, 1, sizeof tampon, stdin);
    texte.append(tampon, n);
    if (n < sizeof tampon) {
      if (std::ferror(stdin)) return echec(std::error_code(errno, std::generic_category()).message());
      break;
    }
  }
  if (!est_utf8_valide(texte)) return echec("texte non valide en UTF-8");
  return texte;
}

/// Standard output gathered while the turn handles what it received, and
/// written in one go before the turn waits again: a long answer then costs
/// one write per piece of the stream rather than one per line. Standard
/// error writes what is gathered first, so that both streams keep their
/// order on a shared terminal.
struct SortieGroupee {
  std::mutex verrou;
  std::string tampon;

  void vider() {
    std::lock_guard l(verrou);
    vider_verrouille();
  }
  void vider_verrouille() {
    if (tampon.empty()) return;
    ecrire_sortie_standard(tampon);
    tampon.clear();
  }
};

constexpr std::size_t kSortieGroupeeMax = 64 * 1024;

/// Sinks over a `SortieGroupee`; past 64 KiB the gathered text goes out
/// at once.
std::shared_ptr<const SortiesAffichage> sorties_groupees(const std::shared_ptr<SortieGroupee>& g) {
  return std::make_shared<const SortiesAffichage>(SortiesAffichage{
      [g](std::string_view octets) {
        std::lock_guard l(g->verrou);
        if (octets.size() >= kSortieGroupeeMax) {
          // A long line (an answer line of megabytes) goes out as it is,
          // without a second copy in the gathered text.
          g->vider_verrouille();
          ecrire_sortie_standard(octets);
          return;
        }
        g->tampon.append(octets);
        if (g->tampon.size() >= kSortieGroupeeMax) g->vider_verrouille();
      },
      [g](std::string_view octets) {
        std::lock_guard l(g->verrou);
        g->vider_verrouille();
        ecrire_erreur_standard(octets);
      }});
}

/// Writes out what is gathered when the mode ends, whichever way it ends.
struct ViderEnSortant {
  std::shared_ptr<SortieGroupee> g;
  ~ViderEnSortant() { g->vider(); }
};

}  // namespace

Resultat<std::string> question_a_envoyer(std::string_view question, const std::optional<std::string>& entree) {
  std::string texte(rogner(question));
  if (entree && !rogner(*entree).empty())
    texte = collage_entree_standard(texte, "entrée standard", sans_sauts_finaux(*entree));
  if (rogner(texte).empty()) return echec("question vide");
  if (const auto n = nombre_caracteres(texte); n > kQuestionMax)
    return echec("message trop long (" + std::to_string(n) + " caractères, maximum " + std::to_string(kQuestionMax) +
                 ")");
  return texte;
}

// GCC 12 wrongly reports a mismatched delete on the coroutine frames
// awaited here (Asio allocates them with its own aligned operator new).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {

asio::awaitable<Resultat<void>> question_unique(std::string question, const Cli& cli, ClientHttp http) {
  using namespace asio::experimental::awaitable_operators;
  auto mode = lire_option_mode(cli.mode);
  if (!mode) co_return std::move(mode).erreur();

  std::optional<std::string> entree;
  if (!plateforme::est_terminal(plateforme::Flux::Entree)) {
    auto lecture = [] { return lire_entree_standard(); };
    auto lu = co_await rt::en_bloquant(std::move(lecture));
    if (!lu) co_return avec_contexte(std::move(lu).erreur(), "lecture de l'entrée standard");
    entree = std::move(*lu);
  }
  auto texte = question_a_envoyer(question, entree);
  if (!texte) co_return std::move(texte).erreur();
  entree.reset();

  auto api = co_await ouvrir_api(std::move(http));
  if (!api) co_return std::move(api).erreur();

  auto ex = co_await asio::this_coro::executor;
  auto groupee = std::make_shared<SortieGroupee>();
  const ViderEnSortant vider_en_sortant{groupee};
  Affichage affichage = nouvel_affichage(ex, false, sorties_groupees(groupee));
  // A question asked during the answer (a tool call to confirm) must be on
  // screen before its answer is read: held output goes out before any read.
  affichage.lire_entree = [groupee, lire = affichage.lire_entree] {
    groupee->vider();
    return lire();
  };
  if (cli.json) {
    affichage.couleurs = false;
    affichage.couleurs_erreur = false;
    affichage.json = true;
  }
  std::error_code ec;
  const fs::path courant = fs::current_path(ec);
  if (ec) co_return avec_contexte(echec(ec.message()), "dossier courant illisible");
  const bool confirmation = plateforme::est_terminal(plateforme::Flux::Entree) &&
                            plateforme::est_terminal(plateforme::Flux::Sortie) && !cli.json;
  ContexteTour contexte =
      nouveau_contexte_tour(ex, std::move(*api), normaliser_chemin(courant), affichage, *mode, confirmation, true);
  contexte.vider_sortie = [groupee] { groupee->vider(); };

  Fil fil;
  if (cli.cont) {
    auto retenues = charger_retenues(contexte.dossier, contexte.client_api.hote);
    if (!retenues.empty())
      fil = nouveau_fil(retenues.front().conversation_id, retenues.front().titre);
    else  // on standard error even with --json: the answer's lines stay clean
      affichage.sorties->erreur(ligne_avertissement("aucune conversation enregistrée dans ce dossier : nouvelle conversation"));
  }

  auto course = co_await (executer_tour(contexte, fil, std::move(*texte)) || rt::attendre_ctrl_c());
  // The Ctrl-C wait left SIGINT's default action behind it.
  plateforme::installer_signaux_fin();
  if (course.index() == 1) {
    // The turn is dropped as it stands: its pending partial line is lost.
    co_await arreter_tour(contexte, fil);
    if (cli.json) ecrire_ligne_json(affichage, LigneFin{StatutFin::Interrompu, std::nullopt});
    co_return echec_interrompu();
  }
  auto& issue = std::get<0>(course);
  if (!issue) co_return std::move(issue).erreur();
  memoriser_retenue(contexte, fil);
  if (cli.json)
    ecrire_ligne_json(affichage, LigneFin{issue->erreur_serveur ? StatutFin::Erreur : StatutFin::Ok, fil.conversation_id});
  else
    affichage.sorties->sortie("\n");
  if (issue->erreur_serveur) co_return echec("le serveur a signalé une erreur");
  co_return Resultat<void>{};
}

}  // namespace

asio::awaitable<Resultat<void>> mode_non_interactif(std::string question, const Cli& cli, ClientHttp http) {
  // On one strand, as the interactive modes: the turn's races (a piece of
  // the answer against the silence deadline, the turn against Ctrl-C) end
  // the losing side by cancelling it, and a cancellation sent from another
  // thread while that side is between two waits is lost; the turn then
  // waits for data that never comes instead of reporting the silence.
  co_return co_await asio::co_spawn(asio::make_strand(co_await asio::this_coro::executor),
                                    question_unique(std::move(question), cli, std::move(http)), asio::use_awaitable);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
