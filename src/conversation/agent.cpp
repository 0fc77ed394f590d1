#include "conversation/agent.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>

#include <exception>
#include <random>

#include "affichage/boite.hpp"
#include "base/jsonlocal.hpp"
#include "distance/session.hpp"
#include "hote/api.hpp"
#include "local/chemins.hpp"
#include "outils/confirmation.hpp"
#include "local/dossiers.hpp"
#include "base/http.hpp"
#include "outils/modes.hpp"
#include "outils/permissions.hpp"
#include "outils/resume.hpp"
#include "base/texte.hpp"
#include "outils/tools.hpp"

using nlohmann::json;

namespace {

constexpr std::string_view kAttenue = "\x1b[2m";
constexpr std::string_view kFin = "\x1b[0m";

std::string sans_sauts(std::string_view texte) {
  std::string s(texte);
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

/// The path of a listing or a search: "." unless a non-blank text is given.
std::string chemin_ou_point(const json& arguments) {
  const auto chemin = membre_texte(arguments, "chemin");
  if (!chemin || rogner(*chemin).empty()) return ".";
  return std::string(*chemin);
}

void trace(const ContexteTour& c, std::string_view texte) { emettre_trace(c.affichage, c.non_interactif, texte); }
void trace_attenuee(const ContexteTour& c, std::string_view texte) {
  trace(c, styliser(couleurs_traces(c), kAttenue, texte));
}
void avertissement(const ContexteTour& c, std::string_view texte) {
  emettre_avertissement(c.affichage, c.non_interactif, texte);
}

IssueAppel refus(std::string_view texte) { return {IssueAppel::Genre::Refus, std::string(texte)}; }

}  // namespace

// ---- Texts and events ----

std::string description_appel(std::string_view nom, const json& arguments) {
  auto argument = [&](std::string_view cle) {
    const auto t = membre_texte(arguments, cle);
    return t ? sans_sauts(*t) : std::string();
  };
  std::string d;
  if (nom == "poste__lister")
    d = "Lister  " + chemin_ou_point(arguments);
  else if (nom == "poste__lire_fichier")
    d = "Lire  " + argument("chemin");
  else if (nom == "poste__ecrire_fichier")
    d = "Écrire  " + argument("chemin");
  else if (nom == "poste__modifier_fichier")
    d = "Modifier  " + argument("chemin");
  else if (nom == "poste__chercher")
    d = "Chercher  \"" + tronquer(argument("motif"), 60) + "\" dans " + chemin_ou_point(arguments);
  else if (nom == "poste__commande")
    d = "Exécuter  " + tronquer(argument("commande"), 120);
  else  // the preview is already harmless
    return bidi_visibles(controles_visibles(nom, false) + "  " + lignes_appel_outil(arguments));
  // A carriage return or an escape sequence in a path or a command must not
  // paint over the line: shown, not obeyed. One control character gives
  // one symbol, so the cuts above still hold. A bidirectional override
  // would show the command in another order than the one that runs.
  return texte_sur(d);
}

std::string ligne_appel(std::string_view description, bool couleurs) {
  if (!couleurs) return "\n\xE2\x97\x8F " + std::string(description);  // "●"
  return "\n" + couleur_marque() + "\xE2\x97\x8F" + std::string(kFin) + " \x1b[1m" + std::string(description) +
         std::string(kFin);
}

std::string libelle_complet(const EvaluationAppel& e) {
  std::string l = e.libelle;
  if (e.hors_dossier) l += " — HORS du dossier de travail";
  if (e.sensible)
    l += e.categorie == CategorieAppel::autre ? " : lecture d'un fichier sensible : son contenu sera envoyé au modèle"
                                              : " — fichier sensible (secrets)";
  if (e.dangereux) l = "DANGEREUX : " + l;
  return l;
}

QuestionConfirmation question_appel(std::string_view nom, const json& arguments, const EvaluationAppel& e,
                                    const std::string& libelle) {
  QuestionConfirmation q;
  const bool lecture_sensible = e.categorie == CategorieAppel::autre && e.sensible;
  if (nom == "poste__modifier_fichier")
    q.titre = "Modifier le fichier";
  else if (nom == "poste__ecrire_fichier")
    q.titre = "Écrire le fichier";
  else if (nom == "poste__commande")
    q.titre = "Exécuter la commande";
  else if (lecture_sensible)
    q.titre = "Lire un fichier sensible";
  else if (nom == "poste__chercher")
    q.titre = "Chercher dans les fichiers";
  else if (nom == "poste__lister")
    q.titre = "Lister le dossier";
  else if (nom == "poste__lire_fichier")
    q.titre = "Lire le fichier";
  else
    q.titre = "Confirmer l'action";

  std::string cible;
  if (nom == "poste__commande") {
    cible = membre_texte(arguments, "commande").value_or("");
  } else {
    cible = membre_texte(arguments, "chemin").value_or(libelle);
  }
  // Every display of the question (lines, box, full-screen) gets a target
  // that cannot move the cursor; its lines stay lines.
  q.cible = controles_visibles(cible, true);

  if (lecture_sensible)
    q.raisons.emplace_back("lecture d'un fichier sensible : son contenu sera envoyé au modèle");
  else if (e.sensible)
    q.raisons.emplace_back("fichier sensible (secrets)");
  else if (e.dangereux)
    q.raisons.emplace_back("commande dangereuse");
  if (e.hors_dossier) q.raisons.emplace_back("hors du dossier de travail");
  q.details = e.diff;
  return q;
}

std::string texte_exception(std::exception_ptr exception) {
  // The text may quote outside bytes (a parser's message about a command),
  // and it goes into a JSON body: valid UTF-8, nothing that moves the cursor.
  return tronquer(controles_visibles(utf8_valide(ce_que_dit(exception)), false), 300);
}

IssueAppel issue_verification_impossible(ModePermission mode, std::string_view quoi) {
  std::string texte = std::string(kVerificationImpossible) + " : " + std::string(quoi);
  // In auto mode the model expects its calls to run: a refusal tells it
  // plainly that this one did not.
  if (mode == ModePermission::auto_) return refus(texte);
  return {IssueAppel::Genre::Resultat, "Erreur : " + std::move(texte)};
}

std::string_view statut_issue(const IssueAppel& issue) {
  if (issue.genre == IssueAppel::Genre::Refus) return "refus";
  return issue.texte.starts_with("Erreur") ? "erreur" : "ok";
}

json evenement_debut_outil(const AppelOutil& appel) {
  return {{"type", "outil_demarre"},
          {"appel_id", appel.appel_id},
          {"nom", appel.nom},
          {"resume", resume_appel_outil(appel.arguments)}};
}

json evenement_fin_outil(const AppelOutil& appel, const IssueAppel& issue, const std::optional<std::string>& diff) {
  json e = {{"type", "outil_termine"},
            {"appel_id", appel.appel_id},
            {"nom", appel.nom},
            {"statut", statut_issue(issue)},
            {"resume", resume_appel_outil(appel.arguments)}};
  if (issue.genre == IssueAppel::Genre::Resultat) e["sortie"] = tronquer_sortie(issue.texte, 10000);
  if (diff) e["diff"] = tronquer_sortie(*diff, 20000);
  return e;
}

// ---- Confirmation ----

std::optional<DemandeDistance> ouvrir_demande_distance(const ContexteTour& contexte, rt::Executeur ex) {
  auto session = session_distance(contexte);
  if (!session) return std::nullopt;
  DemandeDistance d;
  d.demande_id = prochain_id_demande(*session);
  d.reponse = inscrire_demande(*session, d.demande_id, std::move(ex));
  d.session = std::move(session);
  return d;
}

bool demande_distance_possible(const EvaluationAppel& evaluation, const json& arguments) {
  if (evaluation.categorie != CategorieAppel::commande) return true;
  const auto commande = membre_texte(arguments, "commande");
  return commande && !commande->empty() && nombre_caracteres(*commande) <= 8000;
}

json evenement_demande(const std::string& demande_id, const std::string& appel_id, std::string_view nom,
                       const EvaluationAppel& e, const json& arguments) {
  json d = {{"type", "demande"},
            {"demande_id", demande_id},
            {"appel_id", appel_id},
            {"categorie", nom_categorie(e.categorie)},
            {"outil", nom},
            {"resume", e.libelle},
            {"dangereux", e.dangereux}};
  if (e.categorie == CategorieAppel::commande)
    if (const auto commande = membre_texte(arguments, "commande")) d["commande"] = *commande;
  if (const auto chemin = membre_texte(arguments, "chemin")) d["chemin"] = *chemin;
  if (e.diff) d["diff"] = tronquer_sortie(nettoyer_controle(*e.diff), 20000);
  return d;
}

namespace {

/// The site answered first: the terminal question goes away.
void retirer_question_locale(const Affichage& a, const std::string& libelle, bool accepter) {
  const std::string ligne = "  " + std::string(kAttenue) + "? " + libelle + " : " + (accepter ? "oui" : "non") +
                            " (depuis le site)" + std::string(kFin) + "\n";
  if (a.etat_plein) {
    {
      std::lock_guard l(a.etat_plein->verrou);
      auto& s = a.etat_plein->etat;
      s.question_en_attente.reset();
      if (s.reponse) s.reponse->fermer();
      s.reponse.reset();
      if (s.activite == ActiviteSession::AttendReponse) s.activite = ActiviteSession::Reflechit;
    }
    ecrire_au_dessus(a, ligne);
    return;
  }
  bool zone_active = false;
  {
    std::lock_guard l(a.etat_en_ligne->verrou);
    auto& s = a.etat_en_ligne->etat;
    s.question_en_attente.reset();
    redessiner(s);
    zone_active = s.zone_visible;
  }
  if (zone_active) ecrire_au_dessus(a, ligne);
}

bool pile_ou_face() {
  thread_local std::minstd_rand generateur{std::random_device{}()};
  return (generateur() & 1u) != 0;
}

}  // namespace

asio::awaitable<ReponseConfirmation> course_confirmation(const ContexteTour& contexte, const DemandeDistance& demande,
                                                         QuestionConfirmation question, std::string libelle) {
  using namespace asio::experimental::awaitable_operators;
  // Neither side is preferred when both are ready: the order is drawn.
  std::optional<ReponseConfirmation> locale;
  std::optional<bool> site;
  if (pile_ou_face()) {
    auto r = co_await (demander_confirmation(contexte.affichage, std::move(question)) || demande.reponse->recevoir());
    if (r.index() == 0)
      locale = std::get<0>(r);
    else
      site = std::get<1>(r).value_or(false);
  } else {
    auto r = co_await (demande.reponse->recevoir() || demander_confirmation(contexte.affichage, std::move(question)));
    if (r.index() == 1)
      locale = std::get<1>(r);
    else
      site = std::get<0>(r).value_or(false);
  }

  if (site) {
    // The poller already took the id out of the pending requests.
    retirer_question_locale(contexte.affichage, libelle, *site);
    co_return *site ? ReponseConfirmation::Oui : ReponseConfirmation::Non;
  }
  // A decision arriving later from the site finds nothing to answer.
  retirer_demande(*demande.session, demande.demande_id, demande.reponse);
  const json decision = {{"type", "decision"},
                         {"demande_id", demande.demande_id},
                         {"accepter", *locale != ReponseConfirmation::Non}};
  asio::steady_timer limite(co_await asio::this_coro::executor, std::chrono::seconds(5));
  co_await (envoyer_evenement_session(*demande.session, decision) || limite.async_wait(asio::use_awaitable));
  co_return *locale;
}

asio::awaitable<ReponseConfirmation> confirmer_appel_outil(std::string libelle, std::string nom, std::string appel_id,
                                                           const ContexteTour& contexte,
                                                           const EvaluationAppel& evaluation, const json& arguments,
                                                           QuestionConfirmation question) {
  std::optional<DemandeDistance> demande;
  if (demande_distance_possible(evaluation, arguments))
    demande = ouvrir_demande_distance(contexte, co_await asio::this_coro::executor);
  if (!demande) co_return co_await demander_confirmation(contexte.affichage, std::move(question));
  // A failed announcement still lets the terminal answer.
  json annonce = evenement_demande(demande->demande_id, appel_id, nom, evaluation, arguments);
  co_await envoyer_evenement_session(*demande->session, std::move(annonce));
  co_return co_await course_confirmation(contexte, *demande, std::move(question), std::move(libelle));
}

// ---- The pipeline ----

void tracer_appel_outil(const ContexteTour& contexte, const EvaluationAppel& evaluation) {
  // The diff is coloured when it is built; scripts reading JSON lines get
  // its text without the colours (its outside parts are already harmless).
  for (const auto& ligne : lignes_trace_appel(evaluation))
    trace(contexte, contexte.affichage.json ? nettoyer_controle(ligne) : ligne);
}

asio::awaitable<std::string> executer_outil_avec_statut(const ContexteTour& contexte, std::string nom, json arguments) {
  regler_texte_affichage(contexte.affichage, "Outil " + controles_visibles(nom, false));
  std::string texte = co_await contexte.executer(contexte.dossier, std::move(nom), std::move(arguments));
  trace_attenuee(contexte, "  └ " + resume_resultat_outil(texte));
  regler_texte_affichage(contexte.affichage, "Réflexion");
  co_return texte;
}

namespace {

/// What the mode, the folder's rules and the user make of an evaluated
/// call: nothing when it runs, else the refusal to answer with.
asio::awaitable<std::optional<IssueAppel>> decider(const ContexteTour& c, const Fil& fil, const AppelOutil& appel,
                                                   const EvaluationAppel& e) {
  const ModePermission mode = c.mode;  // a change made meanwhile applies to the next call
  const DecisionMode decision = decider_selon_mode(mode, e, fil.init_en_cours);
  bool executer = decision.verdict == Verdict::executer;
  std::optional<IssueAppel> refuse;

  if (decision.verdict == Verdict::refuser) {
    trace_attenuee(c, "  └ refusé (" + std::string(nom_mode(mode)) + ")");
    refuse = refus(decision.refus);
  } else if (decision.verdict == Verdict::demander) {
    // The instructions file of /init is always shown: no rule for any call.
    if (!fil.init_en_cours &&
        appel_autorise_par_regles(chemin_permissions(c.dossier), e, appel.nom, appel.arguments, c.dossier)) {
      trace_attenuee(c, "  autorisé par une permission de ce dossier (/permissions)");
      executer = true;
    } else {
      const std::string libelle = libelle_complet(e);
      if (!c.confirmation_possible) {
        // Shown as the call line shows it: the order on screen is the
        // order of what would have run.
        avertissement(c, texte_sur(libelle) +
                             " : confirmation impossible hors terminal, refusé (relancer avec --mode "
                             "accepter_modifications ou --mode auto pour l'autoriser)");
        refuse = refus(kRefusSansTerminal);
      } else {
        QuestionConfirmation question = question_appel(appel.nom, appel.arguments, e, libelle);
        auto regle = proposer_regle(e, appel.nom, appel.arguments, c.dossier);
        if (regle) question.regle = controles_visibles(regle->description, false);
        const auto reponse = co_await confirmer_appel_outil(libelle, appel.nom, appel.appel_id, c, e,
                                                            appel.arguments, std::move(question));
        if (reponse == ReponseConfirmation::Non) {
          refuse = refus(kRefusUtilisateur);
        } else {
          // A failed write of the rule is silent: the call runs anyway.
          if (reponse == ReponseConfirmation::Toujours && regle) retenir_regle(c.dossier, regle->regle);
          executer = true;
        }
      }
    }
  }

  if (executer) co_return std::nullopt;
  trace_attenuee(c, "  └ refusé");
  co_return refuse;
}

/// After a step of a call threw: a turn that was dropped meanwhile goes on
/// unwinding with the exception, as it would have without the catch; any
/// other exception is the call's to answer for.
void relancer_si_abandonne(const asio::cancellation_state& etat, std::exception_ptr faute) {
  if (etat.cancelled() != asio::cancellation_type::none) std::rethrow_exception(faute);
}

}  // namespace

// GCC 12 wrongly reports a mismatched delete on this coroutine's frame
// (Asio allocates it with its own aligned operator new).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<void> executer_appel_outil(const ContexteTour& c, const Fil& fil, AppelOutil appel) {
  appel.arguments = arguments_recus(appel.arguments);
  normaliser_arguments(appel.arguments);
  trace(c, ligne_appel(description_appel(appel.nom, appel.arguments), couleurs_traces(c)));
  json debut = evenement_debut_outil(appel);
  co_await relayer_evenement(c, std::move(debut));

  // The call is the actor here: whatever throws while it is checked or run
  // becomes its outcome, posted as any other, so the host's turn goes on
  // and the model reads what happened. Left to rise, the exception ended
  // the turn without a result and the host waited for one that never came.
  std::optional<IssueAppel> issue;  // none after the checks: the call runs
  std::optional<EvaluationAppel> evaluation;
  std::optional<std::string> diff;
  std::exception_ptr faute;
  try {
    // The evaluation may read the file a change would replace (10 MiB at
    // most): on the blocking pool. The work owns copies of its inputs: a
    // dropped turn does not stop it.
    auto travail = [evaluer = c.evaluer, dossier = c.dossier, nom = appel.nom, arguments = appel.arguments] {
      return evaluer(dossier, nom, arguments);
    };
    auto evaluee = co_await rt::en_bloquant(std::move(travail));
    if (!evaluee) {
      issue = {IssueAppel::Genre::Resultat, "Erreur : " + forme_complete(evaluee.erreur())};
    } else {
      evaluation = std::move(*evaluee);
      if (evaluation->diff) diff = nettoyer_controle(*evaluation->diff);
      issue = co_await decider(c, fil, appel, *evaluation);
    }
  } catch (...) {
    faute = std::current_exception();
  }
  if (faute) {
    relancer_si_abandonne(co_await asio::this_coro::cancellation_state, faute);
    // Whatever the checks got to, the call does not run: a half-made
    // decision is no decision.
    const std::string quoi = texte_exception(faute);
    avertissement(c, std::string(kVerificationImpossible) + " : " + quoi);
    issue = issue_verification_impossible(c.mode, quoi);
    if (issue->genre == IssueAppel::Genre::Refus) trace_attenuee(c, "  └ refusé");
  }

  if (!issue) {
    try {
      tracer_appel_outil(c, *evaluation);
      std::string sortie = co_await executer_outil_avec_statut(c, appel.nom, appel.arguments);
      issue = {IssueAppel::Genre::Resultat, std::move(sortie)};
    } catch (...) {
      faute = std::current_exception();
    }
    if (faute) {
      relancer_si_abandonne(co_await asio::this_coro::cancellation_state, faute);
      const std::string texte = std::string(kOutilInterrompu) + " : " + texte_exception(faute);
      regler_texte_affichage(c.affichage, "Réflexion");
      avertissement(c, texte);
      issue = {IssueAppel::Genre::Resultat, "Erreur : " + texte};
    }
  }

  json fin = evenement_fin_outil(appel, *issue, diff);
  co_await relayer_evenement(c, std::move(fin));
  co_await envoyer_resultat_outil(c, fil, appel, *issue);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

asio::awaitable<void> envoyer_resultat_outil(const ContexteTour& contexte, const Fil& fil, const AppelOutil& appel,
                                             const IssueAppel& issue) {
  if (!fil.message_id) {
    avertissement(contexte, "résultat d'outil impossible à envoyer : message inconnu");
    co_return;
  }

  json corps = json::object();
  corps[issue.genre == IssueAppel::Genre::Refus ? "refus" : "resultat"] = issue.texte;
  // The ids come from the host: as path segments, "../.." cannot reach
  // another route.
  const std::string chemin = "/chat/messages/" + encoder_segment(*fil.message_id) + "/outils-clients/" +
                             encoder_segment(appel.appel_id);
  const CorpsJson texte_corps(corps);
  const ClientApi& api = contexte.client_api;
  ConstructeurRequete construire = [&api, &chemin, &texte_corps](const std::string& jeton) {
    return requete_post(api, chemin, jeton, texte_corps);
  };
  auto reponse = co_await envoyer_authentifie(api, std::move(construire));
  std::optional<Echec> erreur;
  if (!reponse) {
    erreur = std::move(reponse).erreur();
  } else if (reponse->statut == 404) {
    erreur = echec("appel d'outil inconnu du serveur (404)");
  } else if (reponse->statut != 409) {
    auto verifiee = co_await verifier_reponse(std::move(*reponse));
    if (!verifiee) erreur = std::move(verifiee).erreur();
  }
  // A request cancelled because its turn was dropped did not fail: the
  // user stopped the turn, and nothing more is said about its calls.
  const auto annulation = co_await asio::this_coro::cancellation_state;
  if (erreur && annulation.cancelled() == asio::cancellation_type::none)
    avertissement(contexte, "résultat de " + appel.nom + " non transmis : " + forme_complete(*erreur));
}

void commande_permissions(const ContexteTour& contexte, std::string_view argument) {
  commande_permissions(contexte.dossier, contexte.affichage, argument);
}
