// Patterns over a whole line: a download piped into a shell, a program that
// writes files beside a key folder.
#include "classement/motifs.hpp"

#include <stdexcept>


bool chemin_sensible(std::string_view ligne) {
  if (ligne.find(".ssh") == std::string_view::npos && ligne.find(".gnupg") == std::string_view::npos) return false;
  return ligne.find('>') != std::string_view::npos || motif_present(regex_commandes_ssh(), ligne);
}

namespace {

Expression compiler_constante(std::string_view motif, const char* erreur) {
  auto r = compiler_expression(motif);
  // The patterns are constants of the program: a failure is a defect.
  if (!r) throw std::logic_error(std::string(erreur) + ": " + forme_complete(r.erreur()));
  return *r;
}

}  // namespace

const std::array<Expression, 3>& regex_telechargement_shell() {
  // A function-local static: built once, safely when several threads ask
  // first at the same moment, then read without locking.
  static const std::array<Expression, 3> motifs{
      compiler_constante(
          R"re(\b(curl|wget)\b[^|\n]*\|\s*(sudo\s+(-\S+\s+)*)?(env\s+)?(/\S*/)?(sh|bash|zsh|dash|ksh|fish)\b)re",
          "regex valide"),
      compiler_constante(R"re(\b(sh|bash|zsh|dash|ksh)\b\s+-c\s+["']?\$\(\s*(curl|wget)\b)re", "regex valide"),
      compiler_constante(R"re(\b(sh|bash|zsh|dash|ksh)\b\s*<\s*\(\s*(curl|wget)\b)re", "regex valide"),
  };
  return motifs;
}

const Expression& regex_commandes_ssh() {
  static const Expression motif = compiler_constante(
      R"re(\b(tee|cp|mv|ln|install|rsync|scp|sed|truncate|touch|mkdir|ssh-keygen|ssh-copy-id|rm|chmod|chown|dd|curl|wget|perl|python3?|awk|gpg)\b)re",
      "regex ssh valide");
  return motif;
}

bool motif_present(const Expression& expression, std::string_view texte) {
  auto r = chercher(expression, texte);
  return !r || *r;
}
