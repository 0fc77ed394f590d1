// Where a judged line runs: the folder whose files its names and globs
// open. While a record is open on this thread, the judgements read what is
// on disk there: a glob is expanded as the shell or the program that gets
// it expands it, a name is followed through the links on its way. Without
// one they look at the text alone. Every entry read counts against the
// line's budget and an allowance of its own; past either, what was to be
// read is not followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Who expands a wildcard: the POSIX shell (dash: * ? [..] within one
/// component, a leading dot only when written, byte by byte, case kept),
/// or on Windows the program itself (cmd's programs: * and ? in the last
/// component; PowerShell's cmdlets: * ? [..] in any; both ignore case and
/// match a leading dot; '\' separates there).
enum class Jokers : std::uint8_t { sh, cmd, powershell };

struct EtatDisque;  // disque.cpp

/// Opens the folder of the judged line for the scope of the record, unless
/// one is open already (a line judged inside a judgement runs in the same
/// folder). The line's length sets the allowance of entries read or
/// tested.
struct PorteeDisque {
  /// `allocation`: the entries the line may read or test, in place of the
  /// one its length gives.
  PorteeDisque(const std::filesystem::path& dossier, std::string_view ligne,
               std::optional<std::size_t> allocation = std::nullopt);
  ~PorteeDisque();
  PorteeDisque(const PorteeDisque&) = delete;
  PorteeDisque& operator=(const PorteeDisque&) = delete;

  std::unique_ptr<EtatDisque> etat;  // null when this record opened none
};

/// A record is open: the folder of the line is known.
bool disque_ouvert();
/// The line judged in the open record, as it was handed over; none when
/// no record is open.
std::optional<std::string_view> ligne_sur_disque();

/// The folder `texte` names as the line writes it, on disk: "" is the
/// line's working folder, a relative name is read from it, ~ and ~/… from
/// HOME. None when no record is open, or for ~user.
std::optional<std::filesystem::path> dossier_sur_disque(std::string_view texte);

/// The words `motif` expands to from the folder `depuis`, as `jokers`
/// expands it, in the order the shell gives them: each as the line shows
/// it (the pattern's folders as written, then the names found). For sh,
/// `motif` is a glob form (quoted characters escaped with '\'). Empty when
/// nothing matches: the shell then hands the word on as it is written.
/// None when it cannot be followed: no record open, a cmd wildcard before
/// the last component, or the line's budget or allowance spent. An
/// expansion the allowance cannot pay for (a folder of more entries than
/// are left) costs none of it: what it read is given back, and it is
/// refused again at once; `trop_grand` then says so.
std::optional<std::vector<std::string>> developper_glob(const std::filesystem::path& depuis, std::string_view motif,
                                                        Jokers jokers, bool* trop_grand = nullptr);

/// Pays for `noms` names a glob's matches (or a variable's values) hand
/// on to a command, `octets` long in all: each counts as an entry read
/// against the line's allowance, and its bytes against its budget. False
/// past either (then they are not followed); true when no record is open.
bool payer_noms(std::size_t noms, std::size_t octets);

/// A git pathspec's pattern, its magic read: the text git matches against
/// the paths of its work tree, from the folder the walk starts in ('/'
/// between components, no "./" nor "//").
struct MotifGit {
  std::string motif;
  bool casse_ignoree = false;  // :(icase)
  bool par_composant = false;  // :(glob): * ? [..] stop at '/', "**/" crosses folders
  bool litteral = false;       // :(literal): no wildcard
};

/// `chemin` (from the same folder) is one `motif` names, as git decides:
/// the pattern itself or a folder above the path, or matched by its
/// wildcards ('\' quotes, [!..] and [^..], classes), which cross '/' and
/// match a leading dot unless :(glob). None when the match would take more
/// work than a name is allowed; counted against the line's budget.
std::optional<bool> chemin_git_correspond(const MotifGit& motif, std::string_view chemin);

/// What `motif` names under `depuis` as git walks its work tree: every
/// file, link or other non-folder it names, each as a path from `depuis`,
/// sorted; folders are read recursively, .git skipped, links not followed.
/// Each entry read or tested is charged as a glob's are. None when it
/// cannot be followed: no record open, or the line's budget or allowance
/// spent (`trop_grand`, as for a glob).
std::optional<std::vector<std::string>> developper_pathspec(const std::filesystem::path& depuis,
                                                            const MotifGit& motif, bool* trop_grand = nullptr);

/// The text a glob form stands for, its quoting backslashes taken out:
/// what sh hands on when the glob matches nothing.
std::string sans_echappements(std::string_view motif);

/// One name against one component of a pattern, as `jokers` matches it
/// (the leading-dot rule aside).
bool nom_correspond(std::string_view composant, std::string_view nom, Jokers jokers);

/// Where `nom`, opened from `depuis`, leads when a symbolic link stands on
/// its way (the name itself or a folder above it): resolved as the system
/// opens it, a link first and the ".." after it. None when no link stands
/// there, or the name leads nowhere.
std::optional<std::filesystem::path> cible_par_un_lien(const std::filesystem::path& depuis,
                                                       const std::filesystem::path& nom);

/// The same for a name as the line writes it, the place given as text;
/// counted against the line's budget (none past it).
std::optional<std::string> cible_texte_par_un_lien(const std::filesystem::path& depuis, std::string_view nom);

/// The same for a path as the line writes it, read from the line's folder
/// (relative), HOME (~/…) or the root: what it opens is judged there.
std::optional<std::string> cible_texte_sur_disque(std::string_view chemin);

/// Something (a link too) is at `nom` from `depuis`. None when no record is
/// open or the budget is spent: then it cannot be told.
std::optional<bool> existe_sur_disque(const std::filesystem::path& depuis, std::string_view nom);

/// The text may move what runs in it to another folder: a cd, pushd or
/// Set-Location, git -C, --git-dir or --work-tree, GIT_DIR, env -C… as a
/// word anywhere in it (in sh -c '…' too), whatever runs it. Plain text.
bool texte_change_de_dossier(std::string_view texte);

/// What a path through /proc opens for the line's own process (/dev/fd,
/// /dev/stdin… lead there too): its working folder (/proc/self/cwd…), the
/// root (/proc/…/root), or a place that cannot be followed: another
/// process's folder (/proc/<n>/cwd, /proc/*/cwd), a folder held by a
/// descriptor (/proc/self/fd/3/…). Plain text: nothing is read.
struct CheminProc {
  enum class Sorte : std::uint8_t { aucun, dossier_courant, racine, inconnu } sorte = Sorte::aucun;
  std::string reste;  // what follows the folder, without a leading '/'
};
CheminProc chemin_par_proc(std::string_view chemin);
