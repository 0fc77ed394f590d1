// The slash commands as the line editor's menu knows them: the table shown
// under the input line while a command is typed, and the filter that picks
// its rows. What each command does belongs to the interactive session.
#pragma once

#include <array>
#include <string_view>
#include <vector>

struct CommandeBarre {
  std::string_view nom;  // as typed, with its leading slash
  /// Chosen from the menu, a command that takes an argument fills the input
  /// with its name and a blank instead of being submitted.
  bool prend_argument = false;
  std::string_view description;
};

/// The menu's rows, in menu order. Other accepted words ("q", "exit",
/// "modele", "modèle", "context") are known to the dispatchers only.
extern const std::array<CommandeBarre, 14> COMMANDES_BARRE;

/// The rows whose name starts with the whole text, in table order: none
/// unless the text starts with "/" and holds no white space (the menu
/// closes once an argument is begun).
std::vector<const CommandeBarre*> menu_commandes(std::u32string_view texte);
