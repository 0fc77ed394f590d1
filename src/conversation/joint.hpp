// What a chat message carries besides the typed text: the files named by
// "@" words, attached after the permission mode allows them, and the
// project instructions in front of a conversation's first message.
//
// The turn runs these through thin wrappers over its `ContexteTour`; here
// they take plain inputs (folder, mode, a confirmation callback, output
// sinks) so they can be run and tested alone.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/echec.hpp"
#include "outils/evaluation.hpp"
#include "outils/modes.hpp"

/// Largest attached file, in bytes (exactly this size is accepted).
inline constexpr std::uintmax_t kJointMax = 204800;
/// A NUL byte among this many first bytes makes a file binary.
inline constexpr std::size_t kOctetsTestBinaireJoint = 8192;

/// One "@" word of the typed text.
struct Mention {
  std::size_t index_arobase;  // byte index of the "@"
  std::size_t index_fin;      // byte index just after the word
  std::string chemin;         // the word after "@", trailing punctuation removed
  bool operator==(const Mention&) const = default;
};

/// The mentions in order: an "@" at the start or after Unicode white space,
/// its word up to the next white space with the trailing "!),.:;?"
/// removed; nothing inside a `texte_colle` block counts.
std::vector<Mention> chercher_mentions(std::string_view texte);

/// The content of an attached file, or the reason shown after
/// "@chemin : " ("trop gros (…)", "fichier binaire", …).
Resultat<std::string> lire_fichier_joint(const std::filesystem::path& chemin);

/// The confirmation asked before a file outside the folder or a secret is
/// attached. No folder rule is offered and no details are shown.
struct DemandeJointure {
  std::string titre;
  std::string cible;
  std::vector<std::string> raisons;
};

struct EnvironnementJointure {
  std::filesystem::path dossier;  // the working folder
  ModePermission mode = ModePermission::manuel;
  bool confirmation_possible = false;
  bool couleurs = false;  // the notice is dim when set
  /// Asks the user; true for "Oui".
  std::function<asio::awaitable<bool>(DemandeJointure)> confirmer;
  /// Shows a warning (the message alone, without "! ").
  std::function<void(const std::string&)> avertir;
  /// Writes a notice line (line feed included).
  std::function<void(const std::string&)> ecrire;
  /// Draws block ids; `identifiant_collage` when empty.
  std::function<std::string()> tirer_identifiant;
  /// Evaluates the read of a mentioned file (blocking; run on the blocking
  /// pool). The turn passes its own (`ContexteTour::evaluer`).
  std::function<decltype(evaluer_appel_outil)> evaluer = evaluer_appel_outil;
};

/// The typed text with every attachable mention replaced by its file in a
/// `texte_colle` block (blank lines around it); the text unchanged when
/// there is no mention. Never fails: a mention that cannot be attached
/// stays as text, with a warning when the user should know why (also when
/// its evaluation or its read threw: "vérification impossible, fichier non
/// joint : …", "lecture impossible, fichier non joint : …").
asio::awaitable<std::string> joindre_fichiers_selon(const EnvironnementJointure& env, std::string texte);

struct AjoutConsignes {
  std::string message;
  /// "  [<path> joint]" and a line feed, to write above the prompt.
  std::optional<std::string> notice;
};
/// The message with the project instructions found from `dossier` framed in
/// front of it; unchanged (and no notice) when there is no usable file.
/// Blocking: reads at most 20481 bytes.
AjoutConsignes ajouter_consignes_selon(const std::filesystem::path& dossier, std::string message, bool couleurs);
