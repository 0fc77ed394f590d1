// One chat turn against the company host: the request (the chat body and
// the thread bookkeeping computed from the typed text), the streamed
// answer with its stall and resume rules, what each answer event does,
// and the turn's entry and stop.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "conversation/fil.hpp"
#include "conversation/flux.hpp"
#include "base/http.hpp"
#include "outils/modes.hpp"
#include "conversation/rendu.hpp"

/// "client" of every chat request.
inline constexpr std::string_view kClientChat = "nuvexo-cli/" NUVEXO_VERSION;

/// The chat body: the one user message, the client tools of the mode with
/// the working folder and the system, and "conversation_id" only when the
/// thread has one. Generic JSON: written compact, its keys come out sorted.
nlohmann::json corps_chat(std::string_view texte, const std::filesystem::path& dossier, ModePermission mode,
                          const std::optional<std::string>& conversation_id);

/// The thread's title from a typed text: its words joined by single
/// spaces, cut to 70 characters ("…" after a cut); empty for a blank text.
std::string titre_depuis_texte(std::string_view texte);

/// The typed text, as typed, begins with "[/init]": a project-instructions
/// turn.
bool est_tour_init(std::string_view texte);

// ---- The turn ----

/// The result of a turn that ran to its end.
struct IssueTour {
  bool texte_recu = false;      // some answer text held a non-blank character
  bool erreur_serveur = false;  // the answer carried an "error" event
};

/// No data for this long (headers included) means a stalled answer.
inline constexpr std::chrono::milliseconds kDelaiSilence{120000};

/// The silence watch of a turn: each wait for data ends after `delai`, or,
/// when `fin` is set, when the wait `fin()` returns completes instead (a
/// caller that knows when the host has gone silent, such as a test, ends the
/// wait on that event rather than on the clock).
struct VeilleSilence {
  std::chrono::milliseconds delai = kDelaiSilence;
  std::function<asio::awaitable<void>()> fin;
};
/// Resumptions of an answer whose body broke or ended early.
inline constexpr std::uint32_t kReprisesMax = 3;

/// One chat turn, from the typed text to the end of the answer, entered by
/// every interface: clears `tour_annonce`, runs `envoyer_message`, relays
/// the owed "tour"/"fin" event whatever the outcome, and returns the turn's
/// result unchanged. Stopped by dropping it, then `arreter_tour`.
asio::awaitable<Resultat<IssueTour>> executer_tour(const ContexteTour& contexte, Fil& fil, std::string texte,
                                                   VeilleSilence veille = {});

/// After the caller dropped a turn: the owed "fin" event, then POST
/// /chat/stop/{answer id} within 10 seconds. Silent whatever happens.
asio::awaitable<void> arreter_tour(const ContexteTour& contexte, Fil& fil);

/// The body of a turn: attachments and project instructions, thread
/// bookkeeping, POST /chat, the answer's ids from its headers, the
/// "debut" relay, then the answer. The silence watch (`veille`)
/// covers the wait for the headers too.
asio::awaitable<Resultat<IssueTour>> envoyer_message(const ContexteTour& contexte, Fil& fil, std::string texte,
                                                     VeilleSilence veille = {});

/// Reads the streamed answer to its end: events handed to
/// `traiter_evenement`; after a silence (`veille`) the answer is
/// resumed once; a body that breaks or ends early is resumed up to 3 times
/// after n × 500 ms ("/chat/resume/{id}" with "Last-Event-ID"). Ends with
/// `conclure_tour`. A body cut when no resumption is possible fails the
/// turn, unless the host already reported an error in it.
asio::awaitable<Resultat<IssueTour>> lire_reponse(const ContexteTour& contexte, Fil& fil, FluxHttp reponse,
                                                  VeilleSilence veille = {});

/// What one answer event does to the turn: text rendered, status and trace
/// lines, sources and proposals collected, a client tool call run (and
/// awaited) once per thread, an "error" event recorded and reported.
asio::awaitable<void> traiter_evenement(const ContexteTour& contexte, Fil& fil, RenduFlux& rendu, IssueTour& issue,
                                        EvenementFlux evenement);
/// The summary once the answer is read: the pending line, the sources, and
/// the proposals to validate on the web site.
void conclure_tour(const ContexteTour& contexte, const Fil& fil, RenduFlux& rendu);

/// The first string among "titre", "objet", "nom", "resume",
/// "description", "label" of an object, cut to 100 characters.
std::optional<std::string> etiquette_arguments(const nlohmann::json& arguments);
/// "serveur · outil" from "serveur__outil" (or "serveur.outil"); the part
/// after the cut alone when the first part is empty.
std::string libelle_outil_serveur(std::string_view nom_outil);

/// The first value of a response header when it is usable: only visible
/// ASCII and tabs (an empty value is a value).
std::optional<std::string> valeur_entete(const EnTetesHttp& en_tetes, std::string_view nom);

/// The typed text with its "@" files attached (may ask the user).
asio::awaitable<std::string> joindre_fichiers(const ContexteTour& contexte, std::string texte);
/// The message with the project instructions in front, when there are any.
asio::awaitable<std::string> ajouter_consignes(const ContexteTour& contexte, std::string message);
