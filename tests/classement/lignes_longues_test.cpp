// Very long command lines from the model: judged without exhausting a
// small thread stack, and in about linear time.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "classement/verdicts_commande.hpp"

namespace {

std::string repeter(const std::string& motif, std::size_t fois) {
  std::string s;
  s.reserve(motif.size() * fois);
  for (std::size_t k = 0; k < fois; ++k) s += motif;
  return s;
}

// Runs `f` on a thread with a 1 MB stack, Windows' default for a thread.
void sur_pile_de_1_mo(const std::function<void()>& f) {
  pthread_attr_t attributs;
  ASSERT_EQ(pthread_attr_init(&attributs), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributs, 1 << 20), 0);
  pthread_t fil;
  auto corps = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&fil, &attributs, corps, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(fil, nullptr);
  pthread_attr_destroy(&attributs);
}

// Lines whose words, wrappers or nesting repeat thousands of times: each
// the worst case, since it cannot be followed to its end.
std::vector<std::string> lignes_profondes() {
  return {
      repeter("env ", 20000) + "ls",
      repeter("env A=1 ", 10000) + "ls",
      repeter("sudo nice timeout 5 nohup ", 5000) + "ls",
      repeter("/usr/bin/env -i ", 10000) + "ls",
      repeter("command exec ", 10000) + "ls",
      repeter("find . -exec ", 5000) + "ls",
      repeter("sh -c ", 10000) + "ls",
      "echo " + repeter("${x-", 20000) + repeter("}", 20000),
      "echo \"" + repeter("${x:-\"", 20000) + "a" + repeter("\"}", 20000) + "\"",
      "echo " + repeter("$((1+", 20000) + "1" + repeter("))", 20000),
      "echo " + repeter("$(", 20000) + "ls" + repeter(")", 20000),
      repeter("(", 20000) + "ls" + repeter(")", 20000),
      "echo " + repeter("${x-$((", 10000) + "1" + repeter("))}", 10000),
      "cmd /c " + repeter("if exist a ", 20000) + "dir",
      "cmd /c " + repeter("if exist a (", 20000) + "dir" + repeter(")", 20000),
      "cmd /c " + repeter("cmd /c ", 10000) + "dir",
  };
}

TEST(LignesLongues, ProfondeurSansEpuiserUnePileDe1Mo) {
  for (const auto& l : lignes_profondes())
    sur_pile_de_1_mo([&] {
      SCOPED_TRACE(l.substr(0, 40) + "… (" + std::to_string(l.size()) + " octets)");
      verifier_jamais_sans_question_a_toute_longueur(l);
    });
}

// The bound only changes what lies past it: short chains keep their verdict.
TEST(LignesLongues, ChainesCourtesInchangees) {
  const std::vector<std::string> laissees = {
      "env ls -la",  "env env ls", "env A=1 env B=2 ls", "timeout 5 nice ls", "echo ${x-${y-a}}",
      "echo $(( (1+2) * $((3)) ))", "echo $(echo $(echo a))",
  };
  for (const auto& l : laissees)
    sur_pile_de_1_mo([&] {
      const auto v = juger(l);
      EXPECT_FALSE(v.dangereux) << l;
      EXPECT_EQ(v.en_auto, Verdict::executer) << l;
    });
  for (const auto& l : {"env ls -la", "env env ls", "env env env env ls"})
    EXPECT_TRUE(juger(l).lecture_seule) << l;
  for (const auto& l : {"env env rm -rf v", "echo ${x-$(rm -rf v)}", "cmd /c if exist a if exist b rd /s /q v"})
    verifier_jamais_sans_question(l);
}

// Long lines of each shape, 512 kB: judging must end, where it used to
// take minutes. The bound is generous (the sanitizers' build is slow); the
// speed itself is measured by bench/evaluation_commande. Longer than the
// shell takes, such a line gets an error from the command tool; the
// classifier still reads texts that long, nested or as a file's path.
std::string longue(const std::string& debut, const std::string& motif, const std::string& fin) {
  constexpr std::size_t kLongueur = 512 * 1024;
  return debut + repeter(motif, (kLongueur - debut.size() - fin.size()) / motif.size()) + fin;
}

TEST(LignesLongues, JugementDesLignesDe512KoSeTermine) {
  const std::vector<std::string> lignes = {
      longue("", "ls -la src/a.c ", ""),
      longue("sh -c \"", "for i in (.aws ]* ", "\""),
      longue("", "for f in a b .env; do nl $f; done; ", ""),
      longue("git commit -m \"", "for x in a b, c ", "\""),
      longue("echo ", "'a b' \"c $d\" e\\ f ", ""),
      longue("cat <<EOF\n", "ligne $x `y` for i in a\n", "EOF\n"),
      longue("", "cat <<A <<'B'\nx\nA\ny\nB\n", ""),
      longue("", "bash -c 'sudo env A=1 timeout 10s sh -c \"ls $(pwd)\"'; ", ""),
      longue("", "(ls $(echo `pwd`) && (cat a)) ", ""),
      longue("", "sudo nice -n 5 timeout 5 nohup ", "ls"),
      longue("", "env ", "ls"),
      longue("cat ", "[", ""),
      longue("", "cp .env x; ", "cat x"),
      longue("cmd /c \"", "if exist a (call r^d x) else type b & ", "\""),
      longue("cmd /c ", "if exist a ", "dir"),
      longue("cmd /c ", "start /d x ", "dir"),
  };
  for (const auto& l : lignes) {
    // Judged on a thread of its own, so that a hang is reported, not waited for.
    auto fini = std::make_shared<std::atomic<bool>>(false);
    std::thread([l, fini] {
      (void)classer_ligne(l);
      *fini = true;
    }).detach();
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!*fini && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(*fini) << "toujours pas jugée après une minute : " << l.substr(0, 60) << "…";
  }
}

}  // namespace

namespace {

// A word of ':' is a path after each of its ':' (git's rev:path, scp's
// host:path): those readings are made in one pass, so a 512 kB word of ':'
// is judged in a few seconds, with the verdicts of the short forms. The
// single timed test of the classifier: its bound only catches a cost of
// the word's length squared (minutes in the ordinary build). The
// sanitizers' build, unoptimised, took 17 s for one such line on a slow
// machine, and gets a bound of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kDelaiDeuxPoints = std::chrono::seconds(60);
#else
constexpr auto kDelaiDeuxPoints = std::chrono::seconds(10);
#endif

TEST(LignesLongues, MotDeDeuxPointsJugeEnQuelquesSecondes) {
  struct Cas {
    std::string ligne;
    Verdict en_auto;
  };
  const std::vector<Cas> cas = {
      {longue("ls ", ":", ""), Verdict::executer},
      {longue("cat ", "/:", ""), Verdict::executer},
      {longue("git show HEAD", ":", ""), Verdict::executer},
      {longue("ls ", "a:", ""), Verdict::executer},
      {longue("cat ", ":", ".env"), Verdict::demander},
      {longue("git show HEAD", ":", ".kube//config"), Verdict::demander},
      {longue("cat ", "/:", "/.ssh/id_rsa"), Verdict::demander},
  };
  for (const auto& c : cas) {
    auto verdict = std::make_shared<std::atomic<int>>(-1);
    std::thread([l = c.ligne, verdict] {
      const Classee e = classer_ligne(l);
      *verdict = static_cast<int>(e.dangereux ? Verdict::demander : Verdict::executer);
    }).detach();
    const auto limite = std::chrono::steady_clock::now() + kDelaiDeuxPoints;
    while (*verdict == -1 && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(*verdict, -1) << "pas jugée en " << kDelaiDeuxPoints.count() << " s : " << c.ligne.substr(0, 40) << "…";
    EXPECT_EQ(*verdict, static_cast<int>(c.en_auto)) << c.ligne.substr(0, 40) << "…";
  }
  // The file tools' paths go through the same rules.
  const std::string chemin = longue("", ":", ".env");
  const auto debut = std::chrono::steady_clock::now();
  auto e = evaluer_appel_outil(std::filesystem::current_path(), "poste__lire_fichier", {{"chemin", chemin}});
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e->sensible);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, kDelaiDeuxPoints);
}

}  // namespace
