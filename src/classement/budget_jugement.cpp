#include "classement/budget_jugement.hpp"

namespace {

// Units per byte of the judged text. A plain line is read about ten times
// (the word rules, the shell reading, the secret and read-only questions,
// cmd's reading on Windows); nested readings and the path rules of each
// word add to that. The margin keeps every line that is read a bounded
// number of times within budget, so that only a shape that re-reads its
// own text without end is cut short.
constexpr std::size_t kUnitesParOctet = 256;
// Short lines get the budget of a line of this many bytes.
constexpr std::size_t kOctetsPlancher = 16 * 1024;

thread_local BudgetJugement* courant = nullptr;

}  // namespace

PorteeBudget::PorteeBudget(std::size_t longueur) {
  if (courant) return;
  if (longueur > kTailleLigneJugee)
    budget.epuise = true;
  else
    budget.limite = (longueur > kOctetsPlancher ? longueur : kOctetsPlancher) * kUnitesParOctet;
  courant = &budget;
  ouverte = true;
}

PorteeBudget::~PorteeBudget() {
  if (ouverte) courant = nullptr;
}

bool depenser(std::size_t unites) {
  if (!courant) return true;
  if (courant->epuise) return false;
  courant->depense += unites;
  if (courant->depense > courant->limite) courant->epuise = true;
  return !courant->epuise;
}

bool budget_epuise() { return courant && courant->epuise; }

bool texte_long_trop_profond(std::string_view texte, unsigned profondeur) {
  if (!courant || profondeur < kProfondeurTexteLong || texte.size() < kTexteLong) return false;
  courant->epuise = true;
  return true;
}

BudgetJugement* budget_ouvert() { return courant; }
