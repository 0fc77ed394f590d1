// The slash commands of the interactive session: the help text, the
// generic commands both front ends end with (quit, new, help, mode), and the
// line mode's own order of recognition. The inline interface's order, with
// its pickers, is in the inline loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime.hpp"
#include "conversation/fil.hpp"

/// The help of "/help" and of the line mode's start: eight lines, no final
/// line feed.
extern const std::string_view TEXTE_AIDE;

/// A command's text after its slash, cut at its first blank (U+0020 only):
/// the word, and the rest trimmed of Unicode white space (none without a
/// blank).
struct MotCommande {
  std::string_view mot;
  std::optional<std::string_view> argument;
};
MotCommande couper_commande(std::string_view texte);

/// The words the thread commands take ("model", "modele", "modèle",
/// "export", "context", "contexte").
bool est_mot_fil(std::string_view mot);

/// The generic commands, on the text after the slash: "q", "quit", "exit"
/// (true: the session ends), "new", "help", "mode" with or without a name;
/// any other word is answered "commande inconnue (/help)". Words are
/// case-sensitive. "mode" with a name changes the context's mode only (no
/// remote-control event; the caller refreshes what shows it).
bool commande_en_ligne(ContexteTour& contexte, Fil& fil, std::string_view texte);


/// One slash command of the line mode (`texte` trimmed, starting with "/",
/// other than "/init" which the line mode sends as a message): "/resume"
/// with its optional number, "/doctor", "/permissions", the thread words,
/// then `commande_en_ligne`. True: the session ends.
rt::awaitable<bool> commande_mode_ligne(ContexteTour& contexte, Fil& fil, std::string texte);
