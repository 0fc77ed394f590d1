// The short texts that show a tool call and its result: the terminal
// preview of a call's arguments, their summary for remote control, the
// one-line summary of a result and the trace lines of a file change. All
// lengths count characters (Unicode scalar values), never bytes; every
// text that comes from the call or the tool has its control characters
// made visible, so that it cannot rewrite the screen it is shown on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

struct EvaluationAppel;

/// The text when it has at most `maximum` characters, else its first
/// `maximum` characters followed by "…".
std::string tronquer(std::string_view texte, std::size_t maximum);

/// "cle=valeur" for the terminal: a string value with its line feeds made
/// spaces, any other value as compact JSON; the value cut to 40 characters.
std::string apercu_argument(std::string_view cle, const nlohmann::json& valeur);
/// The first two arguments in key order, previewed and joined by one
/// space; the empty text when the arguments are not an object.
std::string lignes_appel_outil(const nlohmann::json& arguments);

/// "cle=valeur" for remote control: line feeds written "\n", the value cut
/// to 60 characters.
std::string apercu_commande(std::string_view cle, const nlohmann::json& valeur);
/// Every argument in key order joined by ", " (null: empty; not an object:
/// its JSON text), cut to 140 characters.
std::string resume_appel_outil(const nlohmann::json& arguments);

/// The first meaningful line of a tool's output (or "(vide)"), cut to 160
/// characters, then " (+N lignes)" for the other lines and " · code C" for
/// a command's non-zero exit code.
std::string resume_resultat_outil(std::string_view sortie);

/// The trace lines of a call about to run: for a write or an edit, two
/// blanks and the label, then four blanks and each line of the diff; for
/// any other call none. The turn emits each one as a trace line.
std::vector<std::string> lignes_trace_appel(const EvaluationAppel& evaluation);
