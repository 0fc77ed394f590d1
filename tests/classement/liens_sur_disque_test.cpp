// A command that opens, on disk, a link to a secret opens the secret: asked
// in auto as the secret's own name is, whether the link was found in the
// folder, made by an earlier call or made by the line, and whether the
// line names it or moved into a folder it leads to. Names that lead
// nowhere secret keep running unasked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "classement/budget_jugement.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "outils/evaluation.hpp"
#include "outils/modes.hpp"

namespace fs = std::filesystem;

namespace {

struct LiensSurDisque : DossiersTemporaires {
  fs::path travail;

  void SetUp() override {
    DossiersTemporaires::SetUp();
#ifdef _WIN32
    GTEST_SKIP() << "pas de liens symboliques sous wine : couvert par les tests Linux";
#endif
    travail = racine / "travail";
    ecrire(travail / ".env", "SECRET=1\n");
    ecrire(travail / "lu.txt", "bonjour\n");
    ecrire(travail / "sub" / "b.txt", "b\n");
    ecrire(racine / "dehors" / ".ssh" / "config", "Host x\n");
    ecrire(racine / "dehors" / "notes.txt", "n\n");
    fs::create_directories(racine / "dehors" / ".ssh" / "sous");
    fs::create_symlink("../.env", travail / "sub" / "e");             // relative, inside the folder
    fs::create_symlink("../lu.txt", travail / "sub" / "l");           // to a plain file
    fs::create_directory_symlink(racine / "dehors" / ".ssh", travail / "cles");  // to a secret folder
    fs::create_directory_symlink(racine / "dehors", travail / "ailleurs");        // to a plain one
    fs::create_directory_symlink(racine / "dehors" / ".ssh" / "sous", travail / "bas");  // below a secret one
  }

  /// Asked in auto because it opens a secret.
  bool secret_demande(const std::string& ligne) {
    const auto e = evaluer_appel_outil(travail, "poste__commande", {{"commande", ligne}});
    EXPECT_TRUE(e.ok()) << ligne;
    return e.ok() && e->sensible && decider_selon_mode(ModePermission::auto_, *e, false).verdict == Verdict::demander;
  }
  /// Run unasked in auto.
  bool executee(const std::string& ligne) {
    const auto e = evaluer_appel_outil(travail, "poste__commande", {{"commande", ligne}});
    EXPECT_TRUE(e.ok()) << ligne;
    return e.ok() && decider_selon_mode(ModePermission::auto_, *e, false).verdict == Verdict::executer;
  }
};

TEST_F(LiensSurDisque, NomQuiMeneAUnSecretDemande) {
  const std::string cles = (racine / "dehors" / ".ssh").string();
  const std::string lignes[] = {
      "cat sub/e",
      "cat ./sub/e",
      "nl sub//e",
      "cd sub; cat e",
      "cd sub && sh -c 'cat e'",
      "sh -c 'cat sub/e'",
      "grep --file=sub/e lu.txt",
      "cp sub/e copie.txt",
      "cat cles/config",
      "cat ailleurs/../travail/sub/e",
      // The link first, then "..": the system lands in .ssh.
      "cat bas/../config",
      // A folder the line moved into through a link: its names open there.
      "cd cles && nl config",
      "cd cles; tac config",
      "cd bas/.. && nl config",
      "cd ailleurs/.ssh && nl config",
      "env -C cles cat config",
      // A link the line makes, then a glob or a folder through it.
      "ln -s " + cles + " kk && nl kk/*",
      "ln -s " + cles + " kk && nl kk/c*",
      "ln -s " + cles + " kk && cd kk && nl config",
      "ln -s " + cles + " kk && cd kk && nl *",
  };
  for (const auto& l : lignes) EXPECT_TRUE(secret_demande(l)) << l;
}

// A glob names what it matches on disk: a match reached through a link is
// judged where it leads, from the working folder or one the line moves
// to. The shell's rules hold: a wildcard stays in its component and does
// not match a leading dot.
TEST_F(LiensSurDisque, MotifQuiMeneAUnSecretDemande) {
  const std::string secrets[] = {
      "cat s*/e", "cat su?/e", "cat sub/[e]", "cd sub; cat [e]", "nl s?b/[a-e]",
      "cat " + (travail / "s*" / "e").string(),
  };
  for (const auto& l : secrets) EXPECT_TRUE(secret_demande(l)) << l;
  const std::string voisines[] = {
      "cat sub/?.txt", "cat s*/l", "ls s*", "cat ailleurs/n*.txt", "cat s*/absent?.txt", "wc -l */*.txt",
      "ls ailleurs/*/",
  };
  for (const auto& l : voisines) EXPECT_TRUE(executee(l)) << l;
}

// Expanding globs reads folders and tests their entries against a line's
// allowance: within it a glob is judged by what it matches, past it by its
// pattern. beaucoup/i* matches nothing there, but its first letter could
// begin id_rsa: followed it runs, not followed it is asked.
TEST_F(LiensSurDisque, MotifsBornesParLeursEssais) {
  for (int i = 0; i < 100; ++i) ecrire(travail / "beaucoup" / ("f" + std::to_string(i)), "x");
  auto motifs = [](int n) {
    std::string l = "cat";
    for (int i = 0; i < n; ++i) l += " beaucoup/g" + std::to_string(i) + "*";
    return l + " beaucoup/i*";
  };
  EXPECT_TRUE(executee(motifs(300)));
  EXPECT_TRUE(secret_demande(motifs(400)));
}

// A link made by one call and read by the next: the second is asked.
TEST_F(LiensSurDisque, LienFaitParUnAppelPrecedent) {
  EXPECT_TRUE(executee("cat x"));
  fs::create_symlink(".env", travail / "x");
  EXPECT_TRUE(secret_demande("cat x"));
  EXPECT_TRUE(secret_demande("head -n 1 x"));
}

TEST_F(LiensSurDisque, VoisinesSansQuestion) {
  const std::string lignes[] = {
      "cat sub/b.txt", "cat sub/l", "ls sub", "cd sub; cat b.txt", "cat ailleurs/notes.txt", "ls -la", "git status",
      "grep -rn bonjour .", "cat lu.txt > sub/copie.txt", "cd ailleurs && cat notes.txt", "cd sub && cat l",
      "ln -s " + (racine / "dehors").string() + " d && nl d/*.txt",
      // No link on the way: a trailing separator changes nothing, even on
      // a path that does not exist yet.
      "mkdir -p roaming/NUVEXO/", "ls sub/", "ls ailleurs/",
      // Programs that take the name without reading what it opens.
      "ls sub/e", "ls -l cles/config", "echo sub/e",
  };
  for (const auto& l : lignes) EXPECT_TRUE(executee(l)) << l;
}

// Each name is looked up against the line's budget: a judgement that has
// spent it looks no further, and the line is asked as one not followed.
TEST_F(LiensSurDisque, RecherchesBorneesParLeBudget) {
  const PorteeBudget portee(1);
  while (depenser(std::size_t{1} << 20)) {
  }
  const auto e = evaluer_appel_outil(travail, "poste__commande", {{"commande", "cat sub/e"}});
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e->sensible);
}

}  // namespace
