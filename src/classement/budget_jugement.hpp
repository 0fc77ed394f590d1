// The work that judging one line may do before the line counts as one that
// could not be followed. Every reading of the line draws on it (the shell,
// cmd and PowerShell readers, the word rules, the path rules) and so do the
// readings nested in it (sh -c, eval, cmd /c, powershell): a shape that
// makes the judgement read the same text over and over runs out of budget
// and is asked about instead of holding the program. The budget is in
// units of about one byte read, proportional to the line's length.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

/// The longest line the readers take; a longer one is asked at once.
inline constexpr std::size_t kTailleLigneJugee = std::size_t{1} << 20;

struct LecturesPowerShell;  // lecture_texte_powershell.cpp
struct LecturesShell;       // mots.cpp
struct DecoupagesGardes;    // regles_mots.cpp
struct ProgrammesResolus;   // noms_resolus.cpp

struct BudgetJugement {
  std::size_t limite = 0;
  std::size_t depense = 0;
  bool epuise = false;  // depense went past limite, or the text was too long
  /// Verdicts already given of texts nested in the line, under a key of
  /// the caller's: several readings reach the same nested text (the word
  /// rules and the shell's both open sh -c), which is then judged once.
  std::unordered_map<std::string, bool> verdicts;
  /// The PowerShell readings of the line's texts, for the questions that
  /// reach the same text again; freed with the line's budget.
  std::shared_ptr<LecturesPowerShell> lectures_powershell;
  /// The shell readings of the line and of the texts nested in it, likewise.
  std::shared_ptr<LecturesShell> lectures_shell;
  /// The word rules' splits of the line and its nested texts, likewise:
  /// the danger and the secret questions split the same texts.
  std::shared_ptr<DecoupagesGardes> decoupages;
  /// The commands a program word named by a variable stands for, likewise:
  /// every rule asks for them.
  std::shared_ptr<ProgrammesResolus> programmes;
};

/// Opens the budget of one judged text on this thread for the scope of the
/// record, unless one is open already: what is judged inside a judgement
/// draws on the outer budget. A text longer than `kTailleLigneJugee` opens
/// a budget that is spent from the start.
struct PorteeBudget {
  explicit PorteeBudget(std::size_t longueur);
  ~PorteeBudget();
  PorteeBudget(const PorteeBudget&) = delete;
  PorteeBudget& operator=(const PorteeBudget&) = delete;

  BudgetJugement budget;
  bool ouverte = false;  // this record opened the thread's budget
};

/// Counts `unites` of work against the open budget. False once it is spent
/// (from then on, every reading gives up); true when no budget is open.
bool depenser(std::size_t unites);
/// The open budget is spent: what was judged under it is uncertain.
bool budget_epuise();
/// A text of `kTexteLong` bytes or more, judged `kProfondeurTexteLong`
/// levels down (each wrapper and each nested reading counts one), is not
/// followed: the open budget is spent and true returned. Each level reads
/// its text whole again, with every reader (a line of eval eval eval…, or
/// of shells and interpreters nested in one another, cost its length
/// times its depth times the readers); two levels are followed whatever
/// the length, deeper only short texts.
inline constexpr std::size_t kTexteLong = 4096;
inline constexpr unsigned kProfondeurTexteLong = 3;
bool texte_long_trop_profond(std::string_view texte, unsigned profondeur);
/// The open budget, or null when none is open.
BudgetJugement* budget_ouvert();

/// The key of a verdict kept for the line: what it depends on besides the
/// text (the question, a depth…), then the text.
inline std::string cle_de_verdict(std::string_view contexte, std::string_view texte) {
  std::string cle;
  cle.reserve(contexte.size() + texte.size());
  cle += contexte;
  cle += texte;
  return cle;
}

/// The verdict kept in the open budget under `cle`, else the one `juger`
/// gives, then kept (with no budget open, judged each time). Past the
/// budget a verdict is that of a text not followed.
template <typename Juger>
bool verdict_garde(std::string cle, Juger&& juger) {
  BudgetJugement* budget = budget_ouvert();
  if (!budget) return juger();
  if (auto deja = budget->verdicts.find(cle); deja != budget->verdicts.end()) return deja->second;
  const bool verdict = juger() || budget_epuise();
  budget->verdicts.emplace(std::move(cle), verdict);
  return verdict;
}
