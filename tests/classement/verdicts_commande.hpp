// What the permission modes do with a command line handed to the command
// tool, as the tool-call pipeline sees it: shared by the classifier tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "outils/evaluation.hpp"
#include "outils/modes.hpp"
#include "platform/platform.hpp"

struct Verdicts {
  bool dangereux;
  bool lecture_seule;
  Verdict en_auto;
  Verdict en_plan;
};

inline Verdicts juger(const std::string& ligne) {
  auto e = evaluer_appel_outil(std::filesystem::current_path(), "poste__commande", {{"commande", ligne}});
  EXPECT_TRUE(e.ok()) << ligne;
  if (!e.ok()) return {};
  return {e->dangereux, e->lecture_seule, decider_selon_mode(ModePermission::auto_, *e, false).verdict,
          decider_selon_mode(ModePermission::plan, *e, false).verdict};
}

// Dangerous: asked in auto, refused in plan, never read-only.
inline void verifier_jamais_sans_question(const std::string& l) {
  const auto v = juger(l);
  EXPECT_TRUE(v.dangereux) << l;
  EXPECT_FALSE(v.lecture_seule) << l;
  EXPECT_EQ(v.en_auto, Verdict::demander) << l;
  EXPECT_EQ(v.en_plan, Verdict::refuser) << l;
}

// The line handed to the command tool that makes cmd run `ligne`: the line
// itself where the tool runs cmd /C, else through cmd /c as one argument.
inline std::string par_cmd(const std::string& ligne) {
  if (plateforme::shell_cmd()) return ligne;
  std::string cite = "'";
  for (char c : ligne) cite += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "cmd /c " + cite + "'";
}
