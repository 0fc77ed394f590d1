/*
 * Real shell commands run through the poste__commande tool, and the text it returns is compared
 * whole: standard output, a section for standard error, then the exit code, or an error message.
 * Tests that need a short time limit call commande_outil() directly, with one second. Those that
 * end a command early have the shell write process numbers to a file in the working directory,
 * then poll until those processes have stopped. The incremental UTF-8 counter is checked apart,
 * against a decoding of the same bytes in one go.
 */
#include "outils/commande.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "commun/asynchrone.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "base/texte.hpp"
#include "local/chemins.hpp"
#include "outils/tools.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

TEST(SuiviUtf8, DecodeCommeLeTexteEntierOuQueSoitLaCoupure) {
  struct Cas {
    std::string nom;
    std::string entree;
  };
  const Cas cas[] = {
      {"ascii", "abc def"},
      {"accents", "été, noël, 日本, 🙂"},
      {"latin-1", "caf\xE9 cr\xE8me"},
      {"tronque a la fin", "ok \xF0\x9F\x99"},
      {"suites invalides", "\x80\xBF\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xFE"},
      {"remplacement deja la", "x\uFFFDy"},
      {"blancs", " \t\n\u00a0\u3000"},
      {"vide", ""},
  };
  for (const auto& c : cas) {
    const std::string attendu = utf8_valide(c.entree);
    bool non_blanc = false;
    for (char32_t ch : decoder_utf8(c.entree)) non_blanc = non_blanc || !est_espace_unicode(ch);
    // Every way of cutting the bytes in two pieces, and one byte at a time.
    for (std::size_t coupe = 0; coupe <= c.entree.size() + 1; ++coupe) {
      // 0 keeps no text, 4 falls inside the longer entries and 1000 exceeds them.
      for (std::size_t garde : {std::size_t{0}, std::size_t{4}, std::size_t{1000}}) {
        SuiviUtf8 s;
        s.garde = garde;
        // The extra value, size + 1, selects the one-byte-at-a-time pass. For the empty entry, 0
        // adds two empty pieces and 1 adds nothing.
        if (coupe <= c.entree.size()) {
          s.ajouter(std::string_view(c.entree).substr(0, coupe));
          s.ajouter(std::string_view(c.entree).substr(coupe));
        } else {
          for (char o : c.entree) s.ajouter(std::string_view(&o, 1));
        }
        // An unfinished sequence, as in "ok \xF0\x9F\x99", could still be completed by later
        // bytes, so it can be counted as invalid only once the end is announced.
        s.terminer();
        const std::string nom = c.nom + " coupe " + std::to_string(coupe) + " garde " + std::to_string(garde);
        // The count is that of the repaired text, not of the input: the latin-1 entry has 10
        // bytes, two of them become U+FFFD at three bytes each, which gives 14.
        EXPECT_EQ(s.octets, attendu.size()) << nom;
        EXPECT_EQ(s.non_blanc, non_blanc) << nom;
        // Whole characters up to at least `garde` bytes.
        const std::size_t garde_attendue = garde == 0 ? 0 : std::min(attendu.size(), coupure_octets(attendu, garde + 3));
        EXPECT_TRUE(attendu.starts_with(s.debut)) << nom;
        EXPECT_GE(s.debut.size(), std::min(garde, attendu.size())) << nom;
        EXPECT_LE(s.debut.size(), garde_attendue) << nom;
      }
    }
  }
}

namespace {

struct Commande : DossiersTemporaires {
  fs::path travail;
  void SetUp() override {
    DossiersTemporaires::SetUp();
    if (IsSkipped()) return;
    // The temporary root may lie behind a symbolic link, whereas `pwd -P` prints the resolved path
    // it is compared with.
    travail = fs::canonical(racine) / "travail";
    fs::create_directories(travail);
  }
  std::string commande(const std::string& texte) const {
    std::string r;
    const json arguments = {{"commande", texte}};
    executer([&]() -> asio::awaitable<void> { r = co_await executer_outil(travail, "poste__commande", arguments); });
    return r;
  }
};

std::vector<std::string> lignes(const std::string& texte) {
  std::vector<std::string> l;
  std::istringstream s(texte);
  for (std::string x; std::getline(s, x);) l.push_back(x);
  return l;
}

/// Gone, or a zombie left to init: it runs no more.
bool ne_tourne_plus(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/stat");
  std::string stat;
  if (!std::getline(f, stat)) return true;
  // The line reads "42 (sh) Z ...", and the name in parentheses may itself hold spaces or ")".
  // Searching from the end finds the true close; the state letter is two characters further.
  auto fin_nom = stat.rfind(')');
  return fin_nom != std::string::npos && fin_nom + 2 < stat.size() && stat[fin_nom + 2] == 'Z';
}

template <class P>
bool devient_vrai(P p) {
  // A killed process takes a moment to disappear, so the condition is polled for about five
  // seconds, then tested a last time for the result.
  for (int i = 0; i < 500 && !p(); ++i) std::this_thread::sleep_for(10ms);
  return p();
}

}  // namespace

// These commands are written for /bin/sh; Windows runs them through cmd /C,
// which has its own test below.
#ifdef _WIN32
#define SHELL_POSIX_SEULEMENT() GTEST_SKIP() << "commande écrite pour /bin/sh : cmd /C a son propre test"
#else
// This has to be a macro: GTEST_SKIP() returns from the function it is written in, so inside a
// helper it would not leave the test body.
#define SHELL_POSIX_SEULEMENT() static_cast<void>(0)
#endif

#ifdef _WIN32
TEST_F(Commande, CmdSortieErreurCodeEtGuillemets) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  const Cas cas[] = {
      {"echo ok", "ok\r\n\n[code retour : 0]"},
      // The text reaches cmd as typed: its quotes stay, no backslash is added.
      {"echo \"a b\"", "\"a b\"\r\n\n[code retour : 0]"},
      {"echo a& echo b>&2& exit /b 3", "a\r\n\n[stderr]\nb\r\n\n[code retour : 3]"},
      {"cd", texte_chemin(travail) + "\r\n\n[code retour : 0]"},
  };
  for (const auto& c : cas) EXPECT_EQ(commande(c.entree), c.attendu) << c.entree;
}

// The time limit ends the whole tree: a grandchild started in the
// background would otherwise write its file a few seconds later.
TEST_F(Commande, CmdLeDelaiFinitToutLArbre) {
  std::optional<Resultat<SortieCommande>> r;
  const json arguments = {
      {"commande", "start /b cmd /c \"ping -n 4 127.0.0.1 >nul & echo x> tard.txt\" & ping -n 30 127.0.0.1 >nul"}};
  auto debut = std::chrono::steady_clock::now();
  executer([&]() -> asio::awaitable<void> { r = co_await commande_outil(travail, arguments, kLimiteResultat, 1s); });
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s);
  ASSERT_FALSE(r->ok());
  EXPECT_EQ(texte_resultat(r->erreur()), "Erreur : commande interrompue après 1 s");
  // Four pings take about three seconds, so a grandchild that outlived the one-second limit would
  // have written its file within this wait.
  std::this_thread::sleep_for(6s);
  EXPECT_FALSE(fs::exists(travail / "tard.txt"));
}
#endif

TEST_F(Commande, SortieErreurEtCode) {
  SHELL_POSIX_SEULEMENT();
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  // The text is standard output, then "\n[stderr]\n" and standard error unless that is blank, then
  // "\n[code retour : N]". So "a\n" and "b\n" with code 3 give "a\n\n[stderr]\nb\n\n[code retour :
  // 3]". A command ended by a signal reports 128 plus its number: 137 for KILL, which is 9.
  const Cas cas[] = {
      {"echo ok", "ok\n\n[code retour : 0]"},
      {"", "\n[code retour : 0]"},
      {"printf 'sur erreur' >&2", "\n[stderr]\nsur erreur\n[code retour : 0]"},
      {"echo a; echo b >&2; exit 3", "a\n\n[stderr]\nb\n\n[code retour : 3]"},
      {"printf '\\n  \\n\\t' >&2; exit 1", "\n[code retour : 1]"},  // blank standard error: no section
      {"printf ' x ' >&2", "\n[stderr]\n x \n[code retour : 0]"},     // kept untrimmed
      {"kill -KILL $$", "\n[code retour : 137]"},
      {"cat; echo fin", "fin\n\n[code retour : 0]"},  // standard input is empty
      {"printf 'caf\\351'", "caf\uFFFD\n[code retour : 0]"},
      {"echo un | tr a-z A-Z", "UN\n\n[code retour : 0]"},
  };
  for (const auto& c : cas) EXPECT_EQ(commande(c.entree), c.attendu) << c.entree;
  EXPECT_EQ(commande("pwd -P"), travail.string() + "\n\n[code retour : 0]");
}

TEST_F(Commande, ArgumentEtDossierAbsents) {
  SHELL_POSIX_SEULEMENT();
  std::string r;
  const json sans_commande = {{"cmd", "ls"}};
  executer([&]() -> asio::awaitable<void> { r = co_await executer_outil(travail, "poste__commande", sans_commande); });
  EXPECT_EQ(r, "Erreur : argument 'commande' manquant");
  const fs::path absent = travail / "absent";
  const json vraie = {{"commande", "true"}};
  executer([&]() -> asio::awaitable<void> { r = co_await executer_outil(absent, "poste__commande", vraie); });
  EXPECT_EQ(r, "Erreur : No such file or directory");
}

TEST_F(Commande, UneLongueSortieEstCoupeeAvecSonTotalExact) {
  SHELL_POSIX_SEULEMENT();
  struct Cas {
    std::string entree;
    std::string debut;
    std::uint64_t total;
  };
  const std::string code = "\n[code retour : 0]";
  // The total covers the whole text before the cut. In the first row it is 20000000 bytes of
  // output, 10 for "\n[stderr]\n", 4 for "fin\n" and 18 for the code line, so 20000032, although
  // at most 30000 are kept.
  const Cas cas[] = {
      // Standard error and the code line are past the cut.
      {"yes | head -c 20000000; echo fin >&2", "", 20000000 + 10 + 4 + code.size()},
      // Every byte 0xFF becomes U+FFFD: three bytes each in the text.
      {"head -c 50000 /dev/zero | tr '\\0' '\\377'", "", 150000 + code.size()},
      // 29999 bytes then "é": the character that would straddle the bound is left out.
      {"head -c 29999 /dev/zero | tr '\\0' a; printf 'é'", std::string(29999, 'a'), 30001 + code.size()},
  };
  for (const auto& c : cas) {
    auto r = commande(c.entree);
    const std::string note = "\n[... sortie tronquée, " + std::to_string(c.total) + " octets au total]";
    ASSERT_TRUE(r.ends_with(note)) << c.entree << "\n" << r.substr(r.size() > 200 ? r.size() - 200 : 0);
    const std::string garde = r.substr(0, r.size() - note.size());
    EXPECT_LE(garde.size(), 30000u) << c.entree;
    EXPECT_TRUE(est_utf8_valide(garde)) << c.entree;
    if (c.entree.starts_with("yes")) {
      EXPECT_EQ(garde.size(), 30000u);
      EXPECT_EQ(garde.substr(0, 6), "y\ny\ny\n");
    } else if (c.entree.starts_with("head -c 50000")) {
      EXPECT_EQ(garde.size(), 30000u);
      EXPECT_EQ(nombre_caracteres(garde), 10000u);
    } else {
      EXPECT_EQ(garde, c.debut);
    }
  }
}

TEST_F(Commande, LeDelaiFinitLaCommandeEtCeQuElleALance) {
  SHELL_POSIX_SEULEMENT();
  std::optional<Resultat<SortieCommande>> r;
  // The two numbers are the shell's own and that of the background sleep. `wait` keeps the shell
  // alive, so both are running when the limit falls.
  const json arguments = {{"commande", "echo $$ > pids; sleep 30 & echo $! >> pids; echo sortie; wait"}};
  auto debut = std::chrono::steady_clock::now();
  executer([&]() -> asio::awaitable<void> { r = co_await commande_outil(travail, arguments, kLimiteResultat, 1s); });
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s);
  ASSERT_FALSE(r->ok());
  EXPECT_EQ(texte_resultat(r->erreur()), "Erreur : commande interrompue après 1 s");
  auto pids = lignes(lire(travail / "pids"));
  ASSERT_EQ(pids.size(), 2u);
  for (const auto& pid : pids) EXPECT_TRUE(devient_vrai([&] { return ne_tourne_plus(pid); })) << pid;
}

TEST_F(Commande, AbandonnerLAttenteNeLaisseAucunProcessus) {
  SHELL_POSIX_SEULEMENT();
  const json arguments = {{"commande", "echo $$ > pids; sleep 30 & echo $! >> pids; wait"}};
  auto pids_ecrits = [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 1000 && lignes(lire(travail / "pids")).size() < 2; ++i) co_await dormir(10ms);
  };
  executer([&]() -> asio::awaitable<void> {
    // With ||, the side that finishes first cancels the other. pids_ecrits() finishes once both
    // numbers are in the file, so the command is dropped while its two processes exist; index 1
    // confirms that it won.
    auto r = co_await (executer_outil(travail, "poste__commande", arguments) || pids_ecrits());
    EXPECT_EQ(r.index(), 1u);
  });
  auto pids = lignes(lire(travail / "pids"));
  ASSERT_EQ(pids.size(), 2u);
  for (const auto& pid : pids) EXPECT_TRUE(devient_vrai([&] { return ne_tourne_plus(pid); })) << pid;
}

TEST_F(Commande, AucunDescripteurNestHerite) {
  SHELL_POSIX_SEULEMENT();
  // Opened without close-on-exec, as a library might do.
  std::FILE* ouvert = std::fopen((travail / "ouvert").string().c_str(), "w");
  ASSERT_NE(ouvert, nullptr);
  // $$ is the shell, so the listing leaves out the descriptor ls opens to read the directory. The
  // file opened above would show as a fourth number.
  EXPECT_EQ(commande("ls /proc/$$/fd"), "0\n1\n2\n\n[code retour : 0]");
  std::fclose(ouvert);
}
