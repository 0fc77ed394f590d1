#include "platform/ligne_commande.hpp"

namespace plateforme {

namespace {

char minuscule(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool egal_sans_casse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (minuscule(a[i]) != minuscule(b[i])) return false;
  return true;
}

/// Whether the program is the command interpreter, by its file name.
bool est_cmd(std::string_view programme) {
  auto fin = programme.find_last_of("\\/");
  std::string_view nom = fin == std::string_view::npos ? programme : programme.substr(fin + 1);
  return egal_sans_casse(nom, "cmd.exe") || egal_sans_casse(nom, "cmd");
}

}  // namespace

std::string citer_argument(std::string_view a) {
  if (!a.empty() && a.find_first_of(" \t\"") == std::string_view::npos) return std::string(a);
  const bool entre_guillemets = a.empty() || a.find_first_of(" \t") != std::string_view::npos;
  std::string sortie;
  if (entre_guillemets) sortie += '"';
  std::size_t barres = 0;
  for (char c : a) {
    if (c == '\\') {
      ++barres;
      continue;
    }
    if (c == '"') {
      sortie.append(barres * 2 + 1, '\\');
    } else {
      sortie.append(barres, '\\');
    }
    sortie += c;
    barres = 0;
  }
  sortie.append(entre_guillemets ? barres * 2 : barres, '\\');
  if (entre_guillemets) sortie += '"';
  return sortie;
}

std::string ligne_de_commande(std::string_view programme, const std::vector<std::string>& arguments) {
  std::string ligne = citer_argument(programme);
  // cmd drops the first and the last quote of what follows /C (or keeps
  // both around a lone program path, which is as right).
  if (est_cmd(programme) && arguments.size() == 2 && egal_sans_casse(arguments[0], "/c"))
    return ligne + " " + arguments[0] + " \"" + arguments[1] + "\"";
  for (const auto& a : arguments) ligne += " " + citer_argument(a);
  return ligne;
}

}  // namespace plateforme
