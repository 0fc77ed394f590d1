// A client tool call from its arrival in the answer to the result posted
// back to the host: the call shown, evaluated, decided by the permission
// mode and the folder's remembered rules, asked about when needed (in the
// terminal, and on the remote-control site when one is live), run, and
// answered. Nothing here fails towards the turn: every problem ends as a
// refusal, an error text sent as the tool's output, or a warning line.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "outils/evaluation.hpp"
#include "outils/modes.hpp"
#include "conversation/fil.hpp"
#include "base/runtime.hpp"
#include "affichage/ui.hpp"

/// What the host receives for a call: {"resultat": texte} when the tool
/// ran (or failed, "Erreur : …"), {"refus": texte} when it did not run.
struct IssueAppel {
  enum class Genre : std::uint8_t { Resultat, Refus };
  Genre genre = Genre::Resultat;
  std::string texte;
};

/// Sent when a call needs asking and no terminal can ask.
inline constexpr std::string_view kRefusSansTerminal =
    "aucun terminal interactif pour confirmer cette action ; demande à la personne de la lancer elle-même";
inline constexpr std::string_view kRefusUtilisateur = "l'utilisateur a refusé";
/// Said when the checks of a call (its evaluation, the mode, the rules, the
/// question) threw: followed by " : " and what the exception said.
inline constexpr std::string_view kVerificationImpossible =
    "vérification de l'appel impossible, rien n'a été exécuté";
/// Said when the tool threw while it ran; followed the same way.
inline constexpr std::string_view kOutilInterrompu = "l'outil s'est arrêté sur une erreur interne";

// ---- The pipeline ----

/// Handles one client tool call, awaited by the turn with the answer
/// stream paused; never fails. The turn runs each call id once per thread.
/// An exception thrown while the call is checked or run is that call's
/// outcome (`issue_verification_impossible`, or "Erreur : " and
/// `kOutilInterrompu`), posted as any other; only a dropped turn's
/// cancellation goes on up.
asio::awaitable<void> executer_appel_outil(const ContexteTour& contexte, const Fil& fil, AppelOutil appel);

/// Runs the tool with the activity line naming it, traces the one-line
/// summary of its text ("  └ …") and returns the text unchanged.
asio::awaitable<std::string> executer_outil_avec_statut(const ContexteTour& contexte, std::string nom,
                                                        nlohmann::json arguments);

/// The trace lines of a call about to run (a file change: its label and
/// its diff; nothing for the other calls).
void tracer_appel_outil(const ContexteTour& contexte, const EvaluationAppel& evaluation);

/// Posts the outcome to "/chat/messages/{message_id}/outils-clients/{appel_id}"
/// (ids percent-encoded as path segments) with the authenticated call
/// pattern. 2xx and 409 are done; any failure is one warning "résultat de
/// {} non transmis : {}" (404: "appel d'outil inconnu du serveur (404)").
/// Without an answer id nothing is posted: warning "résultat d'outil
/// impossible à envoyer : message inconnu".
asio::awaitable<void> envoyer_resultat_outil(const ContexteTour& contexte, const Fil& fil, const AppelOutil& appel,
                                             const IssueAppel& issue);

// ---- Its texts and events (pure) ----

/// The call as first shown: "Lire  src/a.cpp", "Exécuter  make -j4",
/// "Chercher  \"motif\" dans .", … (verb, two spaces, argument); line feeds
/// made spaces and every control character made visible.
std::string description_appel(std::string_view nom, const nlohmann::json& arguments);
/// "\n● " and the description, the marker coloured and the text bold when
/// `couleurs` is set.
std::string ligne_appel(std::string_view description, bool couleurs);

/// The evaluation's label with what makes the call risky: " — HORS du
/// dossier de travail", the secret-file note, "DANGEREUX : " in front.
std::string libelle_complet(const EvaluationAppel& evaluation);
/// The question about a call (without the rule on offer); its target has
/// its control characters made visible.
QuestionConfirmation question_appel(std::string_view nom, const nlohmann::json& arguments,
                                    const EvaluationAppel& evaluation, const std::string& libelle);

/// What a caught exception says, fit for a terminal line and for the host:
/// valid UTF-8, control characters made visible, 300 characters at most;
/// "exception inconnue" when it is not a std::exception.
std::string texte_exception(std::exception_ptr exception);
/// The outcome of a call whose checks threw (`quoi`: `texte_exception`):
/// in auto mode a refusal, so that the model never reads it as a run; in
/// the other modes an error text ("Erreur : …"). Both say nothing ran.
IssueAppel issue_verification_impossible(ModePermission mode, std::string_view quoi);

/// "refus", "erreur" (an output text beginning with "Erreur") or "ok".
std::string_view statut_issue(const IssueAppel& issue);
/// The remote "outil_demarre" event of a call (normalised arguments).
nlohmann::json evenement_debut_outil(const AppelOutil& appel);
/// The remote "outil_termine" event; `diff` is the evaluation's diff
/// without its escape sequences, when there is one.
nlohmann::json evenement_fin_outil(const AppelOutil& appel, const IssueAppel& issue,
                                   const std::optional<std::string>& diff);

// ---- Confirmation, in the terminal and on the remote-control site ----

/// One question also put to the remote-control site: its id is registered
/// in the pending requests of the session that asked, with `reponse`, on
/// which that session's poller sends the site's decision.
struct DemandeDistance {
  std::shared_ptr<SessionDistance> session;
  std::string demande_id;                     // "d{pid}-{n}"
  std::shared_ptr<rt::UnCoup<bool>> reponse;  // closed without a value: no
};
/// The next request of the context's live remote-control session; none
/// without one. The answer wakes its waiter on `ex`.
std::optional<DemandeDistance> ouvrir_demande_distance(const ContexteTour& contexte, rt::Executeur ex);

/// Asks about one call and returns the answer; never fails. Only the
/// terminal asks, unless a remote-control session is live and the call is
/// not a command whose text is missing, empty or over 8000 characters:
/// then the site is asked too and the first answer wins.
asio::awaitable<ReponseConfirmation> confirmer_appel_outil(std::string libelle, std::string nom,
                                                           std::string appel_id, const ContexteTour& contexte,
                                                           const EvaluationAppel& evaluation,
                                                           const nlohmann::json& arguments,
                                                           QuestionConfirmation question);
/// The site may be asked too: any call but a command whose text is
/// missing, not a string, empty or over 8000 characters.
bool demande_distance_possible(const EvaluationAppel& evaluation, const nlohmann::json& arguments);
/// The "demande" event of a remote question.
nlohmann::json evenement_demande(const std::string& demande_id, const std::string& appel_id, std::string_view nom,
                                 const EvaluationAppel& evaluation, const nlohmann::json& arguments);
/// The race itself, once the "demande" is announced: a terminal answer is
/// posted as "decision" (5 s at most) and its id withdrawn; a site answer
/// withdraws the terminal question and is shown as a line.
asio::awaitable<ReponseConfirmation> course_confirmation(const ContexteTour& contexte, const DemandeDistance& demande,
                                                         QuestionConfirmation question, std::string libelle);

/// "/permissions" with the text after the command name, for the context's
/// working folder and display.
void commande_permissions(const ContexteTour& contexte, std::string_view argument);
