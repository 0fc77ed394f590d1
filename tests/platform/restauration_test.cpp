// The restore registry: what runs, in which order, how many times, and what a
// signal that ends the process does with it. The signal cases run in a forked
// child whose standard output is a pipe: the bytes the restore wrote and the
// way the child ended are read by the parent.
#include "platform/restauration.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace plateforme;

namespace {

// What the in-process actions did, in order.
std::vector<int> journal;
void noter(void* contexte) noexcept { journal.push_back(*static_cast<int*>(contexte)); }

int un = 1, deux = 2, trois = 3;

TEST(Restauration, DerniereEnregistreeDAbordEtUneSeuleFois) {
  journal.clear();
  GardeRestauration a(noter, &un);
  GardeRestauration b(noter, &deux);
  GardeRestauration c(noter, &trois);
  ASSERT_TRUE(a.active() && b.active() && c.active());
  retirer_restauration({});  // the empty token retires nothing
  { GardeRestauration retiree(noter, &deux); }  // retired before the end: never runs
  executer_restaurations();
  EXPECT_EQ(journal, (std::vector<int>{3, 2, 1}));
  executer_restaurations();
  EXPECT_EQ(journal, (std::vector<int>{3, 2, 1})) << "an action ran twice";
}

TEST(Restauration, UnJetonPerimeNeRetireQueLeSien) {
  journal.clear();
  auto ancien = enregistrer_restauration(noter, &un);
  ASSERT_TRUE(ancien);
  retirer_restauration(*ancien);
  // The freed slot is taken again; the old token must not retire the new one.
  GardeRestauration nouvelle(noter, &deux);
  retirer_restauration(*ancien);
  executer_restaurations();
  EXPECT_EQ(journal, std::vector<int>{2});
}

TEST(Restauration, TableEtSequenceBornees) {
  journal.clear();
  std::vector<GardeRestauration> gardes;
  for (std::size_t i = 0; i < kRestaurationsMax; ++i) {
    gardes.emplace_back(noter, &un);
    ASSERT_TRUE(gardes.back().active()) << i;
  }
  EXPECT_FALSE(enregistrer_restauration(noter, &un)) << "a full table took one more";
  EXPECT_FALSE(GardeRestauration(noter, &un).active());
  gardes.pop_back();
  EXPECT_TRUE(GardeRestauration(noter, &un).active()) << "a retired slot was not freed";
  gardes.clear();

  EXPECT_FALSE(enregistrer_sequence_restauration(std::string(kOctetsSequenceMax + 1, 'x')));
  EXPECT_FALSE(enregistrer_restauration(nullptr, nullptr));
  executer_restaurations();
  EXPECT_TRUE(journal.empty()) << "retired actions ran";
}

struct IssueEnfant {
  std::string sortie;
  int statut = 0;
};

/// Forks; the child runs `corps` with its standard output on a pipe, then
/// exits 0 if it is still alive.
template <class F>
IssueEnfant dans_un_enfant(F corps) {
  int tube[2];
  if (::pipe(tube) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(tube[1], STDOUT_FILENO);
    ::close(tube[0]);
    ::close(tube[1]);
    corps();
    ::_exit(0);
  }
  ::close(tube[1]);
  IssueEnfant issue;
  char bloc[256];
  for (ssize_t n; (n = ::read(tube[0], bloc, sizeof bloc)) > 0;) issue.sortie.append(bloc, static_cast<std::size_t>(n));
  ::close(tube[0]);
  ::waitpid(pid, &issue.statut, 0);
  return issue;
}

void ecrire_fin(void*) noexcept { ecrire_restauration("[fin]"); }

TEST(Restauration, UnSignalDeFinRestaurePuisTermineCommeIlLAurait) {
  struct Cas {
    const char* nom;
    int signal;
  };
  for (const Cas& c : {Cas{"SIGTERM", SIGTERM}, Cas{"SIGHUP", SIGHUP}, Cas{"SIGQUIT", SIGQUIT}, Cas{"SIGINT", SIGINT}}) {
    auto issue = dans_un_enfant([&] {
      ::signal(c.signal, SIG_DFL);
      installer_signaux_fin();
      installer_signaux_fin();  // twice: still one handler, one restore
      (void)enregistrer_restauration(ecrire_fin, nullptr);
      (void)enregistrer_sequence_restauration("\x1b[?25h");
      ::raise(c.signal);
      ecrire_restauration("[survécu]");
    });
    EXPECT_EQ(issue.sortie, "\x1b[?25h[fin]") << c.nom;
    EXPECT_TRUE(WIFSIGNALED(issue.statut)) << c.nom;
    if (WIFSIGNALED(issue.statut)) {
      EXPECT_EQ(WTERMSIG(issue.statut), c.signal) << c.nom;
    }
  }
}

TEST(Restauration, UnSignalIgnoreAuDepartLeReste) {
  auto issue = dans_un_enfant([] {
    ::signal(SIGHUP, SIG_IGN);
    installer_signaux_fin();
    (void)enregistrer_restauration(ecrire_fin, nullptr);
    ::raise(SIGHUP);
    ecrire_restauration("[survécu]");
  });
  EXPECT_EQ(issue.sortie, "[survécu]");
  EXPECT_TRUE(WIFEXITED(issue.statut) && WEXITSTATUS(issue.statut) == 0);
}

}  // namespace
