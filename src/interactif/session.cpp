/*
 * Runs a session from sign-in to its last turn: it checks the requested mode, signs in if needed,
 * opens the host, then hands control to one of three front ends, full screen, inline or line mode.
 * The last two share a turn context and a thread that live in the session coroutine's frame and
 * are passed by reference, so each loop is awaited before that frame ends. In line mode, a line
 * read from input becomes a command or a message, and a message may lead to further turns through
 * plan approval. Failures travel back as results, and only those that must end the session leave
 * the loop.
 */
#include "interactif/session.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include <system_error>

#include "affichage/activite.hpp"
#include "affichage/banniere.hpp"
#include "affichage/historique.hpp"
#include "conversation/chat.hpp"
#include "conversation/consignes.hpp"
#include "conversation/plan.hpp"
#include "conversation/reprise.hpp"
#include "hote/api.hpp"
#include "hote/auth.hpp"
#include "hote/connexion.hpp"
#include "interactif/boucle.hpp"
#include "interactif/commandes.hpp"
#include "local/chemins.hpp"
#include "local/console.hpp"
#include "local/dossiers.hpp"
#include "platform/platform.hpp"
#include "platform/terminal.hpp"
#include "plein/plein_ecran.hpp"
#include "base/texte.hpp"

namespace fs = std::filesystem;

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

constexpr std::string_view kVersion = NUVEXO_VERSION;
// Clear the screen, cursor to the top-left corner.
constexpr std::string_view kEffacerEcran = "\x1b[2J\x1b[H";
constexpr std::string_view kInviteLigne = "\nvous > ";

}  // namespace

std::string hote_sans_schema(std::string_view hote) {
  while (hote.starts_with("https://")) hote.remove_prefix(8);
  while (hote.starts_with("http://")) hote.remove_prefix(7);
  return std::string(hote);
}

// Compares whole components rather than characters, so with the profile "/home/an" the path
// "/home/anna" stays unchanged. With "/home/u", "/home/u/src" leaves "src" after the common part
// and becomes "~/src".
std::string chemin_avec_profil_selon(const fs::path& chemin, const std::optional<fs::path>& profil) {
  const std::string tel_quel = chemin_affiche(chemin);
  if (!profil || profil->empty()) return tel_quel;
  auto c = chemin.begin();
  for (auto p = profil->begin(); p != profil->end(); ++p, ++c) {
    // "/home/u/" iterates as "/", "home", "u" and a last empty component, which has no counterpart
    // in "/home/u/src" and would make the comparison fail.
    if (p->empty() && std::next(p) == profil->end()) break;  // a trailing separator
    // The end test comes first because a path shorter than the profile has no component left to
    // dereference.
    if (c == chemin.end() || *c != *p) return tel_quel;
  }
  fs::path reste;
  // Empty components are dropped, so a trailing separator on the path does not show: "/home/u/"
  // gives "~" and "/home/u/src/" gives "~/src".
  for (; c != chemin.end(); ++c)
    if (!c->empty()) reste /= *c;
  if (reste.empty()) return "~";
  // The system's own separator: "~\projet\sous" on Windows, where the rest
  // is written with backslashes.
  return std::string("~") + static_cast<char>(fs::path::preferred_separator) + chemin_affiche(reste);
}

std::string chemin_avec_profil(const fs::path& chemin) {
  return chemin_avec_profil_selon(chemin, plateforme::dossier_profil());
}

// ---- Line mode ----

namespace {

/// One message and the plan answers that follow it, each as a turn raced
/// against Ctrl-C. An error is returned only when it ends the session.
rt::awaitable<Resultat<void>> tours_mode_ligne(ContexteTour& contexte, Fil& fil, std::string texte) {
  using namespace asio::experimental::awaitable_operators;
  const Affichage& a = contexte.affichage;
  std::optional<std::string> message = std::move(texte);
  while (message) {
    std::string envoi = std::move(*message);
    // Moving the string out leaves the optional engaged, so without this reset the loop would send
    // another turn after the last one.
    message.reset();
    demarrer_reflexion(a);
    // The first side to finish cancels the other; index 0 holds the turn's result and index 1
    // means Ctrl-C won.
    auto course = co_await (executer_tour(contexte, fil, std::move(envoi)) || rt::attendre_ctrl_c());
    // Stopped before the outcome is examined, so the interruption, the error and the normal end
    // all leave the indicator off.
    arreter_reflexion(a);
    if (course.index() == 1) {
      afficher_avertissement(a, "interrompu");
      co_await arreter_tour(contexte, fil);
      co_return Resultat<void>{};
    }
    auto& issue = std::get<0>(course);
    if (!issue) {
      const auto* cause = cause_connexion(issue.erreur());
      // Not being signed in is the one error passed up to end the session; any other is shown as a
      // warning and counts as success, so the prompt comes back.
      if (cause && cause->genre == GenreConnexion::NonConnecte) co_return std::move(issue).erreur();
      afficher_avertissement(a, forme_complete(issue.erreur()));
      co_return Resultat<void>{};
    }
    // Reached only by a turn that returned no error, and before the plan question, so the thread
    // is recorded whatever the answer is.
    memoriser_retenue(contexte, fil);
    // A plan is put to the user only if text arrived without a server error. The answer, if any,
    // is the next pass's message; an empty one ends the loop.
    if (contexte.mode == ModePermission::plan && issue->texte_recu && !issue->erreur_serveur)
      message = co_await approuver_plan(contexte);
  }
  co_return Resultat<void>{};
}

}  // namespace

rt::awaitable<Resultat<void>> mode_ligne(ContexteTour& contexte, Fil& fil, std::shared_ptr<AvisMaj> avis) {
  using namespace asio::experimental::awaitable_operators;
  const Affichage& a = contexte.affichage;
  ecrire_au_dessus(a, attenue(TEXTE_AIDE) + "\n");
  for (;;) {
    afficher_avis(a, *avis);
    auto lecture = co_await (lire_ligne(std::string(kInviteLigne)) || rt::attendre_ctrl_c());
    // The Ctrl-C test must come first, since slot 0 holds a line only when the read won. An empty
    // optional there is the end of input.
    if (lecture.index() == 1 || !std::get<0>(lecture)) {
      ecrire_au_dessus(a, "\n");
      afficher_avis(a, *avis);
      co_return Resultat<void>{};
    }
    const std::string ligne = std::move(*std::get<0>(lecture));
    const std::string t(rogner(ligne));
    if (t.empty()) continue;
    std::string texte;
    // Matched exactly and before the general slash test: "/init" becomes a message, while "/init
    // x" goes to the commands.
    if (t == "/init") {
      auto requete = preparer_init(contexte.dossier);
      if (!requete) {
        afficher_avertissement(a, forme_complete(requete.erreur()));
        continue;
      }
      texte = std::move(*requete);
    } else if (t.starts_with('/')) {
      const bool quitter = co_await commande_mode_ligne(contexte, fil, t);
      if (quitter) {
        afficher_avis(a, *avis);
        co_return Resultat<void>{};
      }
      continue;
    } else {
      texte = t;
    }
    auto r = co_await tours_mode_ligne(contexte, fil, std::move(texte));
    if (!r) co_return r;
  }
}

// ---- Set-up ----

namespace {

void ecrire_direct(std::string_view texte) { ecrire_sortie_standard(texte); }

}  // namespace

rt::awaitable<Resultat<void>> session_interactive(Cli cli, ClientHttp http, std::string distribution,
                                                  std::optional<bool> maj_auto) {
  // Checked before any prompt or network call, so a bad mode fails at once.
  auto mode = lire_option_mode(cli.mode);
  if (!mode) co_return std::move(mode).erreur();
  const bool interactif = est_interactif();

  // Without a terminal nobody can answer, so the sign-in prompt is skipped and opening the host
  // decides.
  if (interactif && !lire_identifiants()) {
    ecrire_direct(kEffacerEcran);
    ecrire_direct(banniere());
    auto invite = co_await demander_adresse(std::nullopt, http);
    if (!invite) co_return std::move(invite).erreur();
    // A successful but negative answer ends the session without an error.
    if (!*invite) co_return Resultat<void>{};
  }
  auto api = co_await ouvrir_api(http);
  if (!api) co_return std::move(api).erreur();
  auto lu = co_await profil(*api);
  std::optional<Profil> p;
  // A failed profile request is not fatal: the default model label stays and the identity is left
  // blank.
  if (lu) p = std::move(*lu);
  std::string modele = "modèle par défaut";
  if (p && p->is_object())
    if (auto it = p->find("chat_model"); it != p->end() && it->is_string()) modele = it->get<std::string>();

  auto ex = co_await asio::this_coro::executor;
  const auto taille = plateforme::taille_terminal();
  // Full screen needs at least 80 columns; at 79, or when the size is unknown, the inline
  // interface is used.
  if (interactif && !cli.simple && taille && taille->colonnes >= 80) {
    std::error_code ec_plein;
    const fs::path ici = fs::current_path(ec_plein);
    if (ec_plein) co_return avec_contexte(echec(ec_plein.message()), "dossier courant illisible");
    std::optional<Retenue> retenue;
    if (cli.cont) {
      auto retenues = charger_retenues(normaliser_chemin(ici), api->hote);
      if (!retenues.empty())
        retenue = retenues.front();
      else
        ecrire_erreur_standard(ligne_avertissement("aucune conversation enregistrée dans ce dossier : nouvelle conversation"));
    }
    auto avis = nouvel_avis_maj();
    lancer_verif_maj_fond(ex, http, distribution, avis, maj_auto);
    co_return co_await lancer_plein_ecran(std::move(*api), *mode, normaliser_chemin(ici), distribution,
                                          std::move(avis), std::move(retenue));
  }
  Affichage affichage = nouvel_affichage(ex, interactif);
  std::error_code ec;
  const fs::path courant = fs::current_path(ec);
  if (ec) co_return avec_contexte(echec(ec.message()), "dossier courant illisible");
  // Copied now because the next statement moves the API object away, and the host is still needed
  // for display and for finding kept conversations.
  const std::string hote = api->hote;
  ContexteTour contexte =
      nouveau_contexte_tour(ex, std::move(*api), normaliser_chemin(courant), affichage, *mode, true, false);

  // The host's model name and identity are outside text: shown, never obeyed.
  const std::string hote_affiche = controles_visibles(hote_sans_schema(hote), false);
  if (interactif) {
    charger_historique_dossier(*affichage.etat_en_ligne, contexte.dossier);
    ecrire_direct(kEffacerEcran);
    ecrire_direct(banniere());
    const std::string identite = p ? controles_visibles(identite_profil(*p), false) : std::string();
    ecrire_direct("  " + attenue("Nuvexo CLI v" + std::string(kVersion) + " · " + hote_affiche + " " + identite) +
                  "\n");
  } else {
    ecrire_direct(gras("Nuvexo CLI") + " " + attenue("v" + std::string(kVersion) + " - " + hote_affiche) + "\n");
  }

  Fil fil;
  if (cli.cont) {
    auto retenues = charger_retenues(contexte.dossier, hote);
    if (!retenues.empty())
      annoncer_reprise(contexte, fil, retenues.front().conversation_id, retenues.front().titre);
    else
      ecrire_erreur_standard(ligne_avertissement("aucune conversation enregistrée dans ce dossier : nouvelle conversation"));
  }
  auto avis = nouvel_avis_maj();
  lancer_verif_maj_fond(ex, http, std::move(distribution), avis, maj_auto);

  // Leaves before the terminal reader is started, as the line mode reads its own lines.
  if (!interactif) {
    // On one strand: a line read that completes just as Ctrl-C wins its
    // race then always sees that it lost, and keeps the line for later.
    co_return co_await asio::co_spawn(asio::make_strand(ex), mode_ligne(contexte, fil, avis), asio::use_awaitable);
  }

  ecrire_direct("  " + attenue(chemin_avec_profil(contexte.dossier) + " · " + controles_visibles(modele, false)) + "\n");
  ecrire_direct("  " + attenue("/help pour l'aide · Maj+Tab change de mode · Echap interrompt une réponse") + "\n");
  // Shared by the reader, which is given it at start, and the inline loop that receives it below.
  auto evenements = std::make_shared<plateforme::CanalEvenements>(ex);
  auto lecteur = plateforme::LecteurTerminal::demarrer(evenements);
  if (!lecteur) co_return std::move(lecteur).erreur();
  // The result is held so that the reader is stopped before returning, whether the loop succeeded
  // or failed.
  auto r = co_await boucle_interface_en_ligne(contexte, fil, avis, evenements);
  lecteur->arreter();
  co_return r;
}
