// What a client tool call would do, before it runs: its label for the
// confirmation, the diff of a file change, and the facts the permission
// logic decides on (outside the folder, dangerous, secret-bearing,
// read-only, category). The evaluation reads the file a write or an edit
// would change, to build the diff, and changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/echec.hpp"

/// One client tool call as the answer stream hands it over.
struct AppelOutil {
  std::string appel_id;
  std::string nom;  // normally one of the six poste__ tools
  nlohmann::json arguments;  // normally an object
};

/// Values are the wire order; names are the "categorie" of remote control.
enum class CategorieAppel : std::uint8_t { autre = 0, fichier = 1, commande = 2 };
/// "autre", "fichier" or "commande".
std::string_view nom_categorie(CategorieAppel categorie);

struct EvaluationAppel {
  /// Subject of the confirmation question; control characters made visible.
  std::string libelle;
  /// Line diff of a write or an edit (SGR-coloured, control characters of
  /// the file and of the arguments made visible).
  std::optional<std::string> diff;
  bool hors_dossier = false;  // never set for commands
  bool dangereux = false;     // a dangerous command, or a file call on a secret
  bool sensible = false;      // touches a secret-bearing file
  bool lecture_seule = false; // commands only
  CategorieAppel categorie = CategorieAppel::autre;
};

/// The "arguments" of a call as received: a JSON string is parsed (any
/// JSON type may come out; a text that is not JSON gives null), any other
/// value is kept.
nlohmann::json arguments_recus(const nlohmann::json& valeur);

/// Brings alias keys to their canonical names, in place: for each canonical
/// key that is missing, the first alias present ("path", "file_path", … for
/// "chemin"; "content", … for "contenu"; "old_string", … for "ancien";
/// "new_string", … for "nouveau"; "command", "cmd" for "commande";
/// "pattern", "query", "regex" for "motif") is moved under it. Later
/// aliases stay as they are. A value that is not an object is left alone.
void normaliser_arguments(nlohmann::json& arguments);

/// The string under `cle` (an empty one too), borrowed from `arguments`;
/// else "argument '<cle>' manquant".
Resultat<std::string_view> lire_argument_alias(const nlohmann::json& arguments, std::string_view cle);

/// The evaluation of one call against the working folder; the failure is
/// "outil inconnu : <nom>", the missing argument's message, or for a
/// command longer than the platform's shell takes "commande trop longue :
/// …" (its length and the limit; nothing judged). Blocking (it may read one
/// file of at most 10 MiB, and a command's globs read folders): an
/// asynchronous caller runs it on the blocking pool.
Resultat<EvaluationAppel> evaluer_appel_outil(const std::filesystem::path& dossier, std::string_view nom,
                                             const nlohmann::json& arguments);
