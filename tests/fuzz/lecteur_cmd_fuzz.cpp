// The cmd /C reader and the classifiers over it: what must hold of any
// line's reading and verdicts. Seeds in corpus-cmd/. See verifications.hpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/verifications.hpp"
#include "classement/jugement.hpp"
#include "classement/lecture_cmd.hpp"

namespace {

std::string decrire(const LectureCmd& l) {
  std::string d = l.incertain ? "?" : "";
  for (const auto& c : l.commandes) {
    d += "\n" + std::to_string(c.niveau) + " " + c.texte;
    for (const auto& cible : c.cibles) d += " >" + cible;
  }
  return d;
}

// The line's first command as cmd finds it: after blanks, cmd's other
// delimiters and '@'.
std::string_view debut_de_commande(std::string_view ligne) {
  const auto i = ligne.find_first_not_of(" \t\v\f,;=@");
  return i == std::string_view::npos ? std::string_view() : ligne.substr(i);
}

// A redirection, with its handle's digit or without (<x, >x, 2>&1).
bool redirection_en_tete(std::string_view t) {
  if (t.empty()) return false;
  if (t[0] == '<' || t[0] == '>') return true;
  return t.size() >= 2 && t[0] >= '0' && t[0] <= '9' && (t[1] == '<' || t[1] == '>');
}

// A keyword as cmd's reader finds one: in any case, then the end of the
// text or a character that is no name character (if(, for/f, for and a
// DEL), so that the wrappers that run no keyword skip what the reader
// takes for one.
bool commence_par_mot(std::string_view t, std::string_view mot) {
  if (t.size() < mot.size()) return false;
  for (std::size_t i = 0; i < mot.size(); ++i)
    if ((t[i] | 0x20) != mot[i]) return false;
  if (t.size() == mot.size()) return true;
  const char c = t[mot.size()];
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
}

// A line asked stays asked when cmd reaches it through @, call, a new cmd
// or an if that holds: each runs the line's first command as the line
// itself does, and the rest of the line after it.
void verifier_enveloppes(std::string_view ligne) {
  const std::string x(ligne);
  const std::string_view debut = debut_de_commande(ligne);
  std::vector<std::string> enveloppes = {"@" + x};
  // The outer cmd takes the redirections of the line for its own command
  // (one without a target makes it refuse the whole statement, and nothing
  // runs), and a line feed ends the command it hands on. It also reads the
  // line once before the new cmd reads it, as call does: carets and % go
  // once more, and what runs is another line (PowerShell^& runs a program
  // named PowerShell&, cmd /c PowerShell^& runs PowerShell alone).
  if (x.find_first_of("<>\n^%") == std::string::npos) enveloppes.push_back("cmd /c " + x);
  // if takes what follows its condition as its command: an empty one, or
  // an else, makes a line of another meaning.
  if (!debut.empty() && !commence_par_mot(debut, "else") && debut[0] != ')' && debut[0] != '&' &&
      debut[0] != '|' && debut[0] != '\n' && !redirection_en_tete(debut))
    enveloppes.push_back("if 1==1 " + x);
  // call reads its command a second time (carets and % go once more) and
  // runs neither a block, an if, a for nor a rem; a line that begins with
  // a redirection or a separator gives it no command: the redirection is
  // call's own, and what follows it is no longer at the head of a command
  // (call 2>x if … runs no if; call @2>&1git, where the '@' makes the 2
  // plain text, runs a program named 2).
  if (!debut.empty() && x.find_first_of("^%\n") == std::string::npos && debut[0] != '(' && debut[0] != ')' &&
      debut[0] != '&' && debut[0] != '|' && !redirection_en_tete(debut) && !commence_par_mot(debut, "if") &&
      !commence_par_mot(debut, "for") && !commence_par_mot(debut, "rem") && !commence_par_mot(debut, "else"))
    enveloppes.push_back("call " + x);
  for (const auto& e : enveloppes)
    if (!dangereuse_cmd(e, 0) && !secrets_cmd(e)) fuzz::echec("plus demandée une fois enveloppée", e);
}

void lire(std::string_view ligne) {
  const LectureCmd l = lire_ligne_cmd(ligne);
  FUZZ_VERIFIER(decrire(l) == decrire(lire_ligne_cmd(ligne)));
  std::size_t directes = 0;
  for (const auto& c : l.commandes) {
    FUZZ_VERIFIER(c.niveau < kProfondeurMax);  // second readings are followed so deep, no deeper
    if (c.niveau == 0) ++directes;
  }
  // Each command the line runs itself is read from text of its own.
  FUZZ_VERIFIER(directes <= ligne.size());
  // A line the reader cannot follow is asked, and never read-only.
  const bool dangereuse = dangereuse_cmd(ligne, 0);
  if (l.incertain) {
    FUZZ_VERIFIER(dangereuse);
    FUZZ_VERIFIER(!lecture_seule_cmd(ligne));
  }
  // A line asked only because the reader cannot follow it may be followed
  // once wrapped (a block before a pipe runs in a new cmd, as it does under
  // cmd /c): what the reader found is what must stay found.
  const bool demandee = dangereuse || secrets_cmd(ligne);
  if (demandee && !l.incertain) verifier_enveloppes(ligne);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const fuzz::Entree entree(donnees, taille);
  if (entree.trop_longue) return -1;
  lire(entree.texte);
  return 0;
}
