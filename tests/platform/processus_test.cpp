/*
 * Runs real child processes through executer_processus and checks their exit status, captured
 * output, input, time limit and cancellation, then runs ouvrir_url against small scripts named
 * xdg-open. Most process tests build a command with shell, run it to its end with lancer and
 * inspect the result. Where survivors matter, the script records pids in a temporary folder or
 * prints them, and /proc then tells what still runs. PATH and the SIGPIPE disposition belong to
 * the whole test process, so the tests that change them put them back.
 */
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include "commun/asynchrone.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using plateforme::Commande;
using plateforme::Es;
using plateforme::IssueProcessus;
using plateforme::OptionsProcessus;

namespace {



// A folder of its own for one test, removed with its contents at the end of the scope. mkdtemp
// writes the final name over the X's, which is why it gets a modifiable string.
struct DossierTemporaire {
  fs::path chemin;
  DossierTemporaire() {
    std::string modele = (fs::temp_directory_path() / "nuvexo-processus-XXXXXX").string();
    chemin = mkdtemp(modele.data());
  }
  ~DossierTemporaire() {
    // With an error code, remove_all reports a failed removal without throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(chemin, ec);
  }
};

/// Puts a folder first on PATH for the life of the value.
struct CheminEnTete {
  std::string ancien;
  // With seul, the folder is the whole PATH, so programs installed elsewhere cannot be found by
  // name. Declare this after the DossierTemporaire it points to: PATH is then restored before the
  // folder goes.
  explicit CheminEnTete(const fs::path& dossier, bool seul = false) {
    if (const char* p = std::getenv("PATH")) ancien = p;
    std::string nouveau = seul ? dossier.string() : dossier.string() + ":" + ancien;
    setenv("PATH", nouveau.c_str(), 1);
  }
  ~CheminEnTete() { setenv("PATH", ancien.c_str(), 1); }
};

void ecrire_script(const fs::path& chemin, const std::string& corps) {
  // The temporary stream closes at the end of this statement. The script must be complete and no
  // longer open for writing when it is run, or Linux refuses to execute it.
  std::ofstream(chemin) << "#!/bin/sh\n" << corps;
  fs::permissions(chemin, fs::perms::owner_all);
}

// A file that does not exist reads as an empty string, so a caller can poll for one that a child
// has yet to create.
std::string lire(const fs::path& chemin) {
  std::ifstream f(chemin);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A final newline adds no empty entry: "12\n34\n" gives two lines.
std::vector<std::string> lignes(const std::string& texte) {
  std::vector<std::string> l;
  std::istringstream s(texte);
  for (std::string x; std::getline(s, x);) l.push_back(x);
  return l;
}

/// The state letter of a process (R, S, Z...), nothing once it is gone.
std::optional<char> etat(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/stat");
  std::string stat;
  if (!std::getline(f, stat)) return std::nullopt;
  // The process name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the one to find. In "42 (a) b) S 1", the state is two characters after it.
  auto fin_nom = stat.rfind(')');
  if (fin_nom == std::string::npos || fin_nom + 2 >= stat.size()) return std::nullopt;
  return stat[fin_nom + 2];
}

/// A process reaped by us leaves no trace; a grandchild handed to init may
/// linger as a zombie if init does not reap, but it no longer runs.
bool disparu(const std::string& pid) { return !etat(pid).has_value(); }
bool ne_tourne_plus(const std::string& pid) {
  auto e = etat(pid);
  return !e || *e == 'Z';
}

// Polls every 10 ms and tests once more after the deadline, so a false answer describes the end of
// the wait. It blocks the thread, so it is for use once executer has returned, not inside a
// coroutine.
template <class P>
bool devient_vrai(P p, std::chrono::milliseconds limite = 5000ms) {
  auto fin = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fin) {
    if (p()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return p();
}

// The path is taken by value so that the coroutine keeps its own copy while suspended. It gives up
// silently after 1000 rounds, about ten seconds, so callers must check the line count themselves.
asio::awaitable<void> attendre_lignes(fs::path chemin, std::size_t n) {
  for (int i = 0; i < 1000 && lignes(lire(chemin)).size() < n; ++i) co_await dormir(10ms);
}

// Both outputs are captured, but the input stays as commande_shell set it; tests that send text
// switch it to Es::Tube.
Commande shell(const std::string& texte, const fs::path& dossier) {
  Commande c = plateforme::commande_shell(texte, dossier);
  c.sortie = Es::Tube;
  c.erreur = Es::Tube;
  return c;
}

// Blocks until the process is over. A failure to start becomes an exception, which fails the test;
// tests that expect such a failure call executer_processus themselves.
IssueProcessus lancer(Commande c, OptionsProcessus o = {}) {
  std::optional<Resultat<IssueProcessus>> r;
  executer([&]() -> asio::awaitable<void> { r = co_await plateforme::executer_processus(std::move(c), o); });
  if (!r->ok()) throw std::runtime_error(forme_complete(r->erreur()));
  return std::move(**r);
}

}  // namespace

TEST(Processus, CodeDeSortieOuSignal) {
  DossierTemporaire d;
  struct Cas {
    std::string entree;
    std::optional<std::int32_t> code;
    std::optional<int> signal;
  };
  // Exactly one of code and signal is set in each case. $$ is the shell's own pid, so the shell
  // kills itself; 255 must not come back as -1.
  const Cas cas[] = {
      {"exit 0", 0, std::nullopt},
      {"exit 3", 3, std::nullopt},
      {"exit 255", 255, std::nullopt},
      {"kill -TERM $$", std::nullopt, SIGTERM},
      {"kill -KILL $$", std::nullopt, SIGKILL},
  };
  for (const auto& c : cas) {
    auto issue = lancer(shell(c.entree, d.chemin));
    EXPECT_EQ(issue.code, c.code) << c.entree;
    EXPECT_EQ(issue.signal, c.signal) << c.entree;
    EXPECT_FALSE(issue.delai_depasse) << c.entree;
  }
}

TEST(Processus, SortieEtErreurSontLuesAPart) {
  DossierTemporaire d;
  auto issue = lancer(shell("printf 'sur la sortie'; printf 'sur erreur' >&2; exit 1", d.chemin));
  EXPECT_EQ(issue.sortie, "sur la sortie");
  EXPECT_EQ(issue.erreur, "sur erreur");
  EXPECT_EQ(issue.octets_sortie, 13u);
  EXPECT_EQ(issue.octets_erreur, 10u);
  EXPECT_EQ(issue.code, 1);
}

TEST(Processus, LaCaptureEstBorneeMaisLeTotalEstExact) {
  DossierTemporaire d;
  OptionsProcessus o;
  o.limite_capture = 1000;
  // The limit applies to each stream separately. Reading has to go on past it: 5,000,000 bytes do
  // not fit in a pipe, so the writer would otherwise block and the total would be wrong.
  auto issue = lancer(shell("yes | head -c 5000000; yes erreur | head -c 70000 >&2", d.chemin), o);
  EXPECT_EQ(issue.sortie.size(), 1000u);
  EXPECT_EQ(issue.sortie.substr(0, 6), "y\ny\ny\n");
  EXPECT_EQ(issue.octets_sortie, 5000000u);
  EXPECT_EQ(issue.erreur.size(), 1000u);
  EXPECT_EQ(issue.octets_erreur, 70000u);
  EXPECT_EQ(issue.code, 0);
}

TEST(Processus, LeTexteDEntreeArriveEntierPuisSaFin) {
  DossierTemporaire d;
  // Larger than a pipe's buffer: writing and reading must go together.
  std::string texte;
  for (int i = 0; texte.size() < 300000; ++i) texte += "ligne " + std::to_string(i) + " é\n";
  auto c = shell("cat; echo fin", d.chemin);
  c.entree = Es::Tube;
  c.texte_entree = texte;
  OptionsProcessus o;
  // Raised above the 300,000 or so bytes sent back, so that the comparison covers the whole text.
  // The final "fin" appears only if cat saw the end of its input.
  o.limite_capture = 1 << 20;
  auto issue = lancer(c, o);
  EXPECT_EQ(issue.sortie, texte + "fin\n");
  EXPECT_EQ(issue.code, 0);
}

TEST(Processus, UnEnfantQuiNeLitPasSonEntreeNeNousArretePas) {
  DossierTemporaire d;
  // Our write then meets a closed pipe: the program must not die of SIGPIPE.
  auto c = shell("exec 0<&-; exit 4", d.chemin);
  c.entree = Es::Tube;
  // 1 MiB is more than a pipe holds by default, so the write cannot complete before the child
  // closes its end.
  c.texte_entree = std::string(1 << 20, 'x');
  EXPECT_EQ(lancer(c).code, 4);
}

// An ignored signal stays ignored across exec. If the child inherited that, yes would get a write
// error and complain on standard error instead of dying quietly, hence the check that erreur is
// empty.
TEST(Processus, UnSigpipeIgnoreIciNeLestPasChezLEnfant) {
  DossierTemporaire d;
  auto ancien = std::signal(SIGPIPE, SIG_IGN);
  auto issue = lancer(shell("yes | head -c 4", d.chemin));
  std::signal(SIGPIPE, ancien);
  EXPECT_EQ(issue.sortie, "y\ny\n");
  EXPECT_EQ(issue.erreur, "");
}

TEST(Processus, EntreeNulleDonneLaFinToutDeSuite) {
  DossierTemporaire d;
  OptionsProcessus o;
  // If the input stayed open, cat would wait forever; the limit turns that into a failed check
  // instead of a hung test.
  o.delai = 20s;
  auto issue = lancer(shell("cat; echo vide", d.chemin), o);
  EXPECT_EQ(issue.sortie, "vide\n");
  EXPECT_FALSE(issue.delai_depasse);
}

TEST(Processus, LeDossierDeTravailEstRespecte) {
  DossierTemporaire d;
  fs::create_directory(d.chemin / "sous dossier");
  auto issue = lancer(shell("pwd -P", d.chemin / "sous dossier"));
  // pwd -P prints the path with links resolved, so the expected one is made canonical too, in case
  // the temporary folder lies behind a link.
  EXPECT_EQ(issue.sortie, fs::canonical(d.chemin / "sous dossier").string() + "\n");
}

TEST(Processus, LesArgumentsPassentTelsQuels) {
  Commande c;
  c.programme = "printf";
  // No shell is involved, so nothing is expanded. printf reuses its format for each argument, and
  // the brackets make the empty last one visible as [].
  c.arguments = {"[%s]", "a b", "$HOME", "'; echo x", ""};
  c.sortie = Es::Tube;
  EXPECT_EQ(lancer(c).sortie, "[a b][$HOME]['; echo x][]");
}

TEST(Processus, AucunDescripteurNestHerite) {
  DossierTemporaire d;
  // A descriptor opened without close-on-exec, as a library might do.
  std::FILE* ouvert = std::fopen((d.chemin / "ouvert").c_str(), "w");
  ASSERT_NE(ouvert, nullptr);
  // $$ names the shell, so the list leaves out the descriptor that ls opens to read the folder.
  // Anything beyond 0, 1 and 2 would be a leak from this process.
  auto c = shell("ls /proc/$$/fd", d.chemin);
  c.entree = Es::Tube;
  auto issue = lancer(c);
  std::fclose(ouvert);
  EXPECT_EQ(issue.sortie, "0\n1\n2\n");
}

// Both failures must come back as an error of the start itself, not as an exit code from a child
// that was launched and then gave up.
TEST(Processus, UnProgrammeOuUnDossierIntrouvableEstUnEchec) {
  DossierTemporaire d;
  Commande inconnu;
  inconnu.programme = "nuvexo-programme-qui-n-existe-pas";
  Commande sans_dossier = shell("true", d.chemin / "absent");
  for (auto* c : {&inconnu, &sans_dossier}) {
    std::optional<Resultat<IssueProcessus>> r;
    executer([&]() -> asio::awaitable<void> { r = co_await plateforme::executer_processus(*c, {}); });
    ASSERT_FALSE(r->ok()) << c->programme;
    EXPECT_EQ(forme_complete(r->erreur()), "No such file or directory") << c->programme;
  }
}

TEST(Processus, LeDelaiFinitToutLeGroupe) {
  DossierTemporaire d;
  auto pids = d.chemin / "pids";
  OptionsProcessus o;
  o.delai = 300ms;
  auto debut = std::chrono::steady_clock::now();
  // The shell writes its own pid, then that of its background sleep, and waits. Killing the shell
  // alone would leave the sleep running.
  auto issue = lancer(shell("echo $$ > pids; sleep 30 & echo $! >> pids; wait", d.chemin), o);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s);
  EXPECT_TRUE(issue.delai_depasse);
  EXPECT_EQ(issue.signal, SIGKILL);
  EXPECT_FALSE(issue.code.has_value());
  auto l = lignes(lire(pids));
  ASSERT_EQ(l.size(), 2u);
  // The shell is our direct child and must already be reaped when lancer returns. The sleep passes
  // to another parent, so its end is polled for and a zombie is accepted.
  EXPECT_TRUE(disparu(l[0])) << "shell " << l[0];
  EXPECT_TRUE(devient_vrai([&] { return ne_tourne_plus(l[1]); })) << "sleep " << l[1];
}

TEST(Processus, UnPetitEnfantQuiGardeLeTubeNeRetientQueJusquAuDelai) {
  DossierTemporaire d;
  OptionsProcessus o;
  o.delai = 500ms;
  auto debut = std::chrono::steady_clock::now();
  // The shell exits at once, but the sleep inherits the output pipe and keeps it open, so the end
  // of the output is not reached before the limit. That is how exit code 0 and delai_depasse can
  // both hold.
  auto issue = lancer(shell("sleep 30 & echo $!", d.chemin), o);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s);
  EXPECT_TRUE(issue.delai_depasse);
  // The shell itself had ended on its own; what it wrote is kept.
  EXPECT_EQ(issue.code, 0);
  auto l = lignes(issue.sortie);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_TRUE(devient_vrai([&] { return ne_tourne_plus(l[0]); })) << "sleep " << l[0];
}

TEST(Processus, AbandonnerLAttenteFinitToutLeGroupe) {
  DossierTemporaire d;
  auto pids = d.chemin / "pids";
  executer([&]() -> asio::awaitable<void> {
    auto c = shell("echo $$ > pids; sleep 30 & echo $! >> pids; wait", d.chemin);
    // The first operation to finish cancels the other. Index 1 means that the wait for the pids
    // won, so the process run was dropped while the shell was still waiting.
    auto r = co_await (plateforme::executer_processus(c, {}) || attendre_lignes(pids, 2));
    EXPECT_EQ(r.index(), 1u);
  });
  auto l = lignes(lire(pids));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_TRUE(devient_vrai([&] { return disparu(l[0]); })) << "shell " << l[0];
  EXPECT_TRUE(devient_vrai([&] { return ne_tourne_plus(l[1]); })) << "sleep " << l[1];
}

namespace {

bool ouvrir(const std::string& url) {
  bool ouvert = false;
  executer([&]() -> asio::awaitable<void> { ouvert = co_await plateforme::ouvrir_url(url); });
  return ouvert;
}

}  // namespace

TEST(OuvrirUrl, SeulesLesAdressesWebSontPasseesALOuvreur) {
  DossierTemporaire d;
  auto trace = d.chemin / "trace";
  // The script appends the argument count, then each argument on its own line. A missing trace
  // file thus shows that the opener was not run.
  ecrire_script(d.chemin / "xdg-open", "printf '%s\\n' \"$#\" \"$@\" >> '" + trace.string() + "'\n");
  CheminEnTete chemin(d.chemin);

  // Besides other schemes, these cover text that an opener would take for an option, a leading
  // space and a scheme that merely begins with http.
  const std::string refusees[] = {"file:///etc/passwd", "javascript:alert(1)", "-h", "--help",
                                  " https://exemple.test", "httpx://exemple.test", "ftp://exemple.test", ""};
  for (const auto& url : refusees) EXPECT_FALSE(ouvrir(url)) << url;
  EXPECT_FALSE(fs::exists(trace));

  struct Cas {
    std::string entree;
  };
  // The scheme matches in either case, and the address must arrive unchanged as a single argument:
  // the $(id), backquotes and quotes must reach the script unexpanded.
  const Cas acceptees[] = {{"https://exemple.test/device?code=AB-CD&x=1;y=$(id)`id` 'q'"},
                           {"HTTP://Exemple.test"},
                           {"hTTpS://exemple.test/-h"}};
  for (const auto& c : acceptees) {
    // The script appends, so a trace left from the previous address would spoil the exact
    // comparison.
    fs::remove(trace);
    EXPECT_TRUE(ouvrir(c.entree)) << c.entree;
    EXPECT_EQ(lire(trace), "1\n" + c.entree + "\n") << c.entree;
  }
}

TEST(OuvrirUrl, UnEchecDeLOuvreurDonneFaux) {
  DossierTemporaire d;
  ecrire_script(d.chemin / "xdg-open", "exit 3\n");
  {
    CheminEnTete chemin(d.chemin);
    EXPECT_FALSE(ouvrir("https://exemple.test"));
  }
  // No opener at all.
  DossierTemporaire vide;
  // Only the empty folder is on PATH, so an xdg-open installed on the machine cannot be picked up.
  CheminEnTete chemin(vide.chemin, true);
  EXPECT_FALSE(ouvrir("https://exemple.test"));
}

TEST(OuvrirUrl, PasseLaBorneLOuvreurEstFiniMaisPasLeNavigateur) {
  DossierTemporaire d;
  auto pids = d.chemin / "pids";
  // Like xdg-open without a desktop session: it waits for the browser.
  ecrire_script(d.chemin / "xdg-open",
                "echo $$ > '" + pids.string() + "'\nsleep 60 &\necho $! >> '" + pids.string() + "'\nwait\n");
  CheminEnTete chemin(d.chemin);
  // The script would wait 60 seconds for its child, so this returns only because the opener is cut
  // short, and that counts as a failure.
  EXPECT_FALSE(ouvrir("https://exemple.test"));
  auto l = lignes(lire(pids));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_TRUE(disparu(l[0])) << "opener " << l[0];
  EXPECT_TRUE(etat(l[1]).has_value() && *etat(l[1]) != 'Z') << "browser " << l[1];

  // The sleep playing the browser is meant to survive the call, so the test ends it here. Exit
  // code 0 also confirms that the pid still existed.
  Commande tuer;
  tuer.programme = "kill";
  tuer.arguments = {"-KILL", l[1]};
  EXPECT_EQ(lancer(tuer).code, 0);
}
