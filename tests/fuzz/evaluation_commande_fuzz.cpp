// The whole evaluation of a command tool call, as the permission logic
// receives it: every reading and judgement of the line together, and the
// look on disk for names that lead to a secret through a link. Run in a
// small folder made once at start-up, with secrets, sources and links in
// it. Seeds in corpus-evaluation/. See verifications.hpp.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "fuzz/verifications.hpp"
#include "base/echec.hpp"
#include "base/texte.hpp"
#include "classement/analyse_shell.hpp"
#include "outils/evaluation.hpp"
#include "outils/modes.hpp"

namespace {

namespace fs = std::filesystem;

fs::path g_dossier;

void ecrire(const fs::path& chemin, std::string_view octets) {
  std::ofstream f(chemin, std::ios::binary);
  f << octets;
  if (!f) fuzz::echec("dossier d'essai : écriture impossible de " + chemin.string());
}

// A working folder as the tool finds one: secrets at its top, sources
// beside them, links that lead to a secret under a harmless name (one to a
// file, one to a folder that holds one) and one that leads nowhere.
fs::path creer_dossier() {
  std::string modele = (fs::temp_directory_path() / "nuvexo-fuzz-XXXXXX").string();
  if (!mkdtemp(modele.data())) fuzz::echec("dossier d'essai : mkdtemp a échoué");
  const fs::path d = modele;
  ecrire(d / ".env", "JETON=x\n");
  ecrire(d / "server.key", "-----BEGIN PRIVATE KEY-----\n");
  fs::create_directories(d / "src");
  fs::create_directories(d / "config" / ".ssh");
  ecrire(d / "config" / ".ssh" / "id_ed25519", "clé\n");
  ecrire(d / "src" / "main.cpp", "int main() {}\n");
  ecrire(d / "src" / "outil.hpp", "#pragma once\n");
  ecrire(d / "README.md", "# essai\n");
  std::error_code e;
  fs::create_symlink(".env", d / "notes", e);
  if (!e) fs::create_symlink("../config", d / "src" / "reglages", e);
  if (!e) fs::create_symlink("absent", d / "casse", e);
  if (e) fuzz::echec("dossier d'essai : lien impossible : " + e.message());
  return d;
}

void supprimer_dossier() {
  std::error_code e;
  fs::remove_all(g_dossier, e);
}

// C0 and C1 controls and DEL, which a terminal could act on.
bool controle(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

struct Vu {
  std::string libelle;
  bool dangereux, sensible, lecture_seule;
  bool operator==(const Vu&) const = default;
};

Resultat<EvaluationAppel> evaluer_sans_exception(std::string_view ligne) {
  try {
    return evaluer_appel_outil(g_dossier, "poste__commande", {{"commande", std::string(ligne)}});
  } catch (const std::exception& x) {
    fuzz::echec(std::string("exception : ") + x.what());
  }
}

Vu evaluer(std::string_view ligne) {
  Resultat<EvaluationAppel> e = evaluer_sans_exception(ligne);
  if (!e.ok()) fuzz::echec("évaluation en échec : " + forme_complete(e.erreur()));
  FUZZ_VERIFIER(e->categorie == CategorieAppel::commande);
  FUZZ_VERIFIER(!e->hors_dossier && !e->diff);
  // A secret read or written is asked as a danger is.
  FUZZ_VERIFIER(!e->sensible || e->dangereux);
  // A dangerous command is asked in auto mode and refused in plan mode,
  // read-only or not: `lecture_seule` says what kind of programs run (cat
  // .env only reads, and reads a secret), the mode table weighs the
  // danger above it. No mode runs it unasked.
  if (e->dangereux) {
    FUZZ_VERIFIER(decider_selon_mode(ModePermission::auto_, *e, false).verdict == Verdict::demander);
    FUZZ_VERIFIER(decider_selon_mode(ModePermission::plan, *e, false).verdict == Verdict::refuser);
    for (const ModePermission m : kModes)
      FUZZ_VERIFIER(decider_selon_mode(m, *e, false).verdict != Verdict::executer);
  }
  // The label reaches the terminal: valid UTF-8, with no control left in it.
  FUZZ_VERIFIER(e->libelle.starts_with("Exécuter : "));
  FUZZ_VERIFIER(est_utf8_valide(e->libelle));
  for (std::size_t i = 0; i < e->libelle.size();) {
    const auto c = lire_caractere(e->libelle, i);
    FUZZ_VERIFIER(!controle(c.c));
    i += c.longueur;
  }
  return {std::move(e->libelle), e->dangereux, e->sensible, e->lecture_seule};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dossier = creer_dossier();
  std::atexit(supprimer_dossier);
  // The links are there to be followed: a folder whose link the
  // evaluation does not see would leave that part of it unexercised.
  if (!evaluer("cat notes").sensible || evaluer("cat README.md").sensible)
    fuzz::echec("dossier d'essai : le lien notes vers .env n'est pas vu seul");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const fuzz::Entree entree(donnees, taille);
  if (entree.trop_longue) return -1;
  const std::string_view ligne = entree.texte;
  const Vu v = evaluer(ligne);
  // A line the shell reading cannot follow is asked.
  if (analyser_ligne_shell(ligne).incertain) FUZZ_VERIFIER(v.dangereux);
  // The verdicts are the line's alone: judged again (kept readings and
  // verdicts of the line, and of the inputs before it, now in place), the
  // same.
  if (!(evaluer(ligne) == v)) fuzz::echec("un autre verdict la seconde fois");
  return 0;
}
