// The line diff shown before a file is written or edited: removed lines,
// added lines and two lines of context around each change, coloured with
// SGR sequences, at most 60 lines long.
#pragma once

#include <string>
#include <string_view>

/// The listing of what changes from `ancien` to `nouveau`, its lines joined
/// by single line feeds with no final one; the empty text when both are the
/// same. Lines are split at line feeds only (a carriage return stays in its
/// line; a final line feed is followed by an empty line). Each line is
///   "\x1b[2m  " + line + "\x1b[0m"   unchanged (context),
///   "\x1b[31m- " + line + "\x1b[0m"  removed,
///   "\x1b[32m+ " + line + "\x1b[0m"  added,
///   "\x1b[2m...\x1b[0m"             lines left out between two groups,
/// and past 60 lines "\x1b[2m... (N lignes de plus)\x1b[0m" ends it.
/// Removed and added counts are minimal (longest common subsequence, with
/// removals placed before additions on a tie) as long as neither side's
/// differing middle part exceeds 2000 lines; beyond that every old middle
/// line is removed and every new one added. Never fails.
std::string afficher_diff(std::string_view ancien, std::string_view nouveau);
