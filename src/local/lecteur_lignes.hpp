// Standard input read line by line for the plain prompts (the line mode, a
// question asked on plain lines, the plan question). One reader owns the
// stream: a line is read only when someone asks for one, and a line read
// for a waiter that gave up (a prompt abandoned by Ctrl-C, a turn dropped)
// is kept for the next waiter instead of being lost with it.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "base/runtime.hpp"

/// Reads one line, blocking: the line without its trailing carriage returns
/// and line feeds, none at the end of input or on a read error.
using SourceLignes = std::function<std::optional<std::string>()>;

/// One line of `flux` as `SourceLignes` says; a last line without its line
/// feed still counts.
std::optional<std::string> lire_ligne_flux(std::istream& flux);

struct LecteurLignes;

/// A reader over `source`; its thread starts at the first demand and reads
/// one line per demand. The end of input is final.
std::shared_ptr<LecteurLignes> nouveau_lecteur_lignes(SourceLignes source);
/// The process's one reader of standard input.
std::shared_ptr<LecteurLignes> lecteur_entree_standard();

/// The next line, none at the end of input. Dropping the wait (a lost race,
/// a cancelled task) takes nothing: the line it caused to be read goes to
/// the next caller.
rt::awaitable<std::optional<std::string>> prendre_ligne(std::shared_ptr<LecteurLignes> lecteur);
