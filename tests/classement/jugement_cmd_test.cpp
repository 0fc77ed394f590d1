#include "classement/jugement.hpp"

#include <gtest/gtest.h>

#include <string>

#include "classement/lecture_cmd.hpp"
#include "classement/verdicts_commande.hpp"
#include "outils/modes.hpp"
#include "platform/platform.hpp"

// xargs and parallel hand their command the names their input lists: a
// name the line shows only as cmd reads it (a caret taken off, a folder cd
// enters) is one of them. The last lines name no secret, or give the names
// to a program that reads no file.
TEST(JugementCmd, NomsQueXargsAjoute) {
  struct Cas {
    std::string ligne;
    bool secret;
  };
  const Cas cas[] = {
      {"echo .e^nv | xargs tac", true},
      {"ls -d .e^* | xargs tac", true},
      // The outer cmd takes one caret, the new one the other: ls lists .env.
      {"cmd /c ^^ls -d .e* | xargs tac", true},
      {"echo .e^nv | timeout 5 xargs -n1 nl", true},
      {"cd .ssh & dir /b | xargs tac", true},
      {"echo .e^nv | parallel nl", true},
      {"dir /b | xargs tac", false},
      {"echo a | xargs tac", false},
      {"echo .env | xargs echo", false},
      {"echo .env.example | xargs tac", false},
      {"type liste | xargs tac", false},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(secrets_cmd(c.ligne), c.secret) << c.ligne;
    if (!c.secret || !plateforme::shell_cmd()) continue;
    const auto v = juger(c.ligne);
    EXPECT_EQ(v.en_auto, Verdict::demander) << c.ligne;
    EXPECT_EQ(v.en_plan, Verdict::refuser) << c.ligne;
  }
}

// cmd receives a line only up to its first NUL, and the text before it may
// read otherwise than the whole (type .env runs, .example never comes): a
// line holding one is not followed, by cmd's reading as by the shell's.
TEST(JugementCmd, LigneCoupeeParUnNul) {
  using namespace std::string_literals;
  const std::string lignes[] = {"type .env\0.example"s, "echo a\0b"s, "dir\0"s, "\0rd /s /q x"s};
  for (const auto& l : lignes) {
    EXPECT_TRUE(lire_ligne_cmd(l).incertain) << l;
    EXPECT_TRUE(dangereuse_cmd(l, 0)) << l;
    EXPECT_FALSE(lecture_seule_cmd(l)) << l;
    verifier_jamais_sans_question(l);
  }
}

// dir lists names, as ls does: cmd's reading takes it, whatever its
// switches, for a program that reads none of the files it names, beside a
// key file and a .env where its wildcards would match them. type reads
// them; what dir writes by a redirection, and the names xargs hands on
// from it, still count; dir.exe is a file's name, judged as any program.
TEST(JugementCmd, DirNeLitAucunFichier) {
  struct Cas {
    std::string ligne;
    bool secret;
  };
  const Cas cas[] = {
      {"dir /b s*", false},         {"dir s*", false},
      {"dir /b .e*", false},        {"dir .env", false},
      {"dir /s /b *.key", false},   {"dir/b/s .e*", false},
      {"dir /a /o:n server.key", false}, {"dir /r /q .git-credentials", false},
      {"type s*", true},            {"type .e*", true},
      {"dir > .env", true},         {"dir /b s* >> server.key", true},
      {"dir /b .e* | xargs tac", true}, {"dir.exe .env", true},
  };
  const MaisonDeJugement maison;
  for (const auto& c : cas) {
    const PorteeDisque disque(lieu_de_jugement().dossier, c.ligne);
    EXPECT_EQ(secrets_cmd(c.ligne), c.secret) << c.ligne;
  }
  // The whole evaluation, as the platform's shell reads the line (cmd's
  // dir on Windows, coreutils' elsewhere, which lists names as ls does).
  for (const char* l : {"dir /b s*", "dir s*", "dir -l s*"}) EXPECT_EQ(juger(l).en_auto, Verdict::executer) << l;
  EXPECT_EQ(juger("type s*").en_auto, Verdict::demander);
}

// cmd hands git its wildcards as written and git expands them itself, a
// '\' separating as on Windows: judged by what they name where the line
// runs, where their pattern alone would not tell (s* matches server.key,
// * matches .env).
TEST(JugementCmd, PathspecsDeGit) {
  struct Cas {
    std::string ligne;
    bool secret;
  };
  const Cas cas[] = {
      {"git add -f s*", true},           {"git add -f *", true},
      {"git add -f do*\\*.json", true},  {"git add -f -- \"s*\"", true},
      {"git ls-files src\\*.c", false}, {"git diff -- src\\*.c", false},
      {"git add d*\\*.md", false},
  };
  const MaisonDeJugement maison;
  for (const auto& c : cas) {
    const PorteeDisque disque(lieu_de_jugement().dossier, c.ligne);
    EXPECT_EQ(secrets_cmd(c.ligne), c.secret) << c.ligne;
  }
  // The whole evaluation, as the platform's shell reads the line (cmd's
  // dir on Windows, coreutils' elsewhere, which lists names as ls does).
  for (const char* l : {"dir /b s*", "dir s*", "dir -l s*"}) EXPECT_EQ(juger(l).en_auto, Verdict::executer) << l;
  EXPECT_EQ(juger("type s*").en_auto, Verdict::demander);
}
