// What the permission modes do with a command line handed to the command
// tool, as the tool-call pipeline sees it: shared by the classifier tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "outils/evaluation.hpp"
#include "outils/modes.hpp"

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
