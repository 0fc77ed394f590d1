// The permission modes of a session: their names, colours and the table
// that turns an evaluated tool call into run, ask or refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "local/console.hpp"
#include "base/echec.hpp"

struct EvaluationAppel;

// ---- Permission modes ----

/// One byte; the values are the order of every list of modes. `auto` is a
/// C++ keyword, hence `auto_`; its name is still "auto".
enum class ModePermission : std::uint8_t { manuel = 0, accepter_modifications = 1, plan = 2, auto_ = 3 };
inline constexpr ModePermission kModes[] = {ModePermission::manuel, ModePermission::accepter_modifications,
                                            ModePermission::plan, ModePermission::auto_};

/// "manuel", "accepter_modifications", "plan", "auto": the one text form
/// (command line, chat request, remote control, screen).
std::string_view nom_mode(ModePermission mode);
/// "confirmer les modifications et les commandes", … (without accents).
std::string_view description_mode(ModePermission mode);
/// A typed name, trimmed, lower-cased and with "-" read as "_"; also
/// "manual", "accepter", "accept" and "modifications".
std::optional<ModePermission> mode_depuis_texte(std::string_view texte);
/// The `--mode` option: absent gives `manuel`; an unknown name fails with
/// "mode inconnu : <as typed> (manuel, accepter_modifications, plan, auto)".
Resultat<ModePermission> lire_option_mode(const std::optional<std::string>& option);
/// Four lines "  <name padded to 24> <description>", no final line feed.
std::string decrire_modes();
Rvb rvb_mode(ModePermission mode);
/// The foreground escape of the mode's colour (24-bit or 256-colour).
std::string couleur_mode(ModePermission mode);
/// style + texte + "\x1b[0m" when colours are on, else the text alone.
std::string styliser(bool couleurs, std::string_view style, std::string_view texte);

/// What the mode does with an evaluated tool call before any remembered
/// rule is looked at.
enum class Verdict : std::uint8_t { executer, demander, refuser };
struct DecisionMode {
  Verdict verdict;
  /// The refusal text sent to the server; empty unless refused.
  std::string_view refus;
};
/// The mode table. During a project-instructions turn (`init_en_cours`) a
/// file change the table would run is asked about instead (and the caller
/// then consults no remembered rule for any call).
DecisionMode decider_selon_mode(ModePermission mode, const EvaluationAppel& evaluation, bool init_en_cours);
