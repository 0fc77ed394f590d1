// Where the session loops (inline, line mode, each full-screen session)
// meet remote control: "/remote-control [off]", the openings that wait for
// the conversation to exist, the two closings, the end of the command
// channel, and the link shown with its QR code.
//
// A loop keeps one `EmplacementRecepteur` beside its `ContexteTour` and
// `Fil`; one branch of its wait reads the receiver in it: `CommandeFermee`
// calls `fermer_controle_distance`, a closed channel calls
// `canal_distance_ferme`.
#pragma once

#include <asio/awaitable.hpp>

#include <string_view>

#include "conversation/fil.hpp"
#include "distance/session.hpp"

/// "/remote-control" with what follows the command word. Empty: shows the
/// live session's link again, or opens a session for the conversation (or
/// waits for the conversation to exist); "off": cancels a waiting opening
/// or closes the session; anything else: the usage warning. Prints its own
/// messages; fails towards nobody.
asio::awaitable<void> commande_controle_distance(const ContexteTour& contexte, const Fil& fil,
                                                 std::string_view argument, EmplacementRecepteur& recepteur);

/// Closes the context's session: the poller stopped, DELETE sent (best
/// effort, silent), the marker off, also when no session was open. The
/// receiver is the caller's to drop.
asio::awaitable<void> arreter_controle_distance(const ContexteTour& contexte);

/// The host no longer knows the session (`CommandeFermee`): receiver and
/// session dropped, marker off, warning "contrôle à distance fermé
/// (session fermée ou expirée)". No request.
void fermer_controle_distance(const ContexteTour& contexte, EmplacementRecepteur& recepteur);

/// The receiver saw its channel closed without `CommandeFermee` (the
/// session went inactive): the slot emptied and the marker off, silently.
void canal_distance_ferme(const ContexteTour& contexte, EmplacementRecepteur& recepteur);

/// When the conversation-created notification fires: opens the session
/// that "/remote-control" asked for before the conversation existed.
asio::awaitable<void> ouvrir_distance_conversation_creee(const ContexteTour& contexte,
                                                         EmplacementRecepteur& recepteur);

/// After every turn: opens a session still waiting for the conversation,
/// or warns that the turn created none.
asio::awaitable<void> ouvrir_controle_distance_differe(const ContexteTour& contexte, const Fil& fil,
                                                       EmplacementRecepteur& recepteur);

/// The link and its QR code, printed in one piece.
void afficher_controle_distance(const ContexteTour& contexte, std::string_view url);
