// The longest line the command tool's shell takes, and how its length is
// counted: what the permission logic refuses outright must be what the
// system would refuse, and nothing it would run.
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "commun/asynchrone.hpp"

namespace fs = std::filesystem;

TEST(LimiteLigneShell, LongueurCompteeCommeLeSystemeLaCompte) {
  // Bytes where the kernel counts bytes; UTF-16 code units where
  // CreateProcessW and cmd count them.
  const bool windows = plateforme::shell_cmd();
  struct Cas {
    std::string nom;
    std::string texte;
    std::size_t octets, unites_utf16;
  };
  const Cas cas[] = {
      {"vide", "", 0, 0},
      {"ascii", "ls -la", 6, 6},
      {"deux octets, un caractère", "\xc3\xa9t\xc3\xa9", 5, 3},
      {"trois octets, un caractère", "\xe2\x82\xac", 3, 1},
      {"quatre octets, deux unités", "\xf0\x9f\x98\x80 a", 6, 4},
      {"octet isolé : un caractère de remplacement", "a\xff" "b", 3, 3},
      {"octet nul gardé", std::string("a\0b", 3), 3, 3},
  };
  for (const auto& c : cas)
    EXPECT_EQ(plateforme::longueur_ligne_shell(c.texte), windows ? c.unites_utf16 : c.octets) << c.nom;
  EXPECT_EQ(plateforme::limite_ligne_shell().unite, windows ? "caractères" : "octets");
}

namespace {

struct Issue {
  bool lancee = false;
  std::string sortie;  // standard output, or the failure to start
};

Issue lancer(const std::string& ligne) {
  plateforme::Commande c = plateforme::commande_shell(ligne, fs::temp_directory_path());
  c.sortie = plateforme::Es::Tube;
  plateforme::OptionsProcessus options;
  options.delai = std::chrono::seconds(60);
  Issue issue;
  executer([&]() -> asio::awaitable<void> {
    auto r = co_await plateforme::executer_processus(std::move(c), std::move(options));
    if (!r) {
      issue.sortie = forme_complete(r.erreur());
      co_return;
    }
    issue.lancee = true;
    issue.sortie = r->sortie;
  });
  return issue;
}

}  // namespace

// A line of exactly the limit reaches the shell whole: what it prints
// depends on its last bytes.
TEST(LimiteLigneShell, UneLigneALaLimiteArriveEntiere) {
  const std::size_t limite = plateforme::limite_ligne_shell().longueur;
  const bool windows = plateforme::shell_cmd();
  // sh prints the length of the value it was given; cmd only its last
  // command, which a cut line would not reach.
  const std::string debut = windows ? "set x=" : "x=";
  const std::string fin = windows ? "& echo fin" : "; echo ${#x}";
  const std::size_t valeur = limite - debut.size() - fin.size();
  const std::string ligne = debut + std::string(valeur, 'a') + fin;
  ASSERT_EQ(plateforme::longueur_ligne_shell(ligne), limite);
  const Issue issue = lancer(ligne);
  ASSERT_TRUE(issue.lancee) << issue.sortie;
  EXPECT_EQ(issue.sortie, windows ? "fin\r\n" : std::to_string(valeur) + "\n");
}

// One byte more and the system refuses to start the shell. cmd's own
// refusal past its limit is not seen under wine, whose cmd reads longer
// lines.
TEST(LimiteLigneShell, UnOctetDePlusEstRefuseParLeSysteme) {
  if (plateforme::shell_cmd()) GTEST_SKIP() << "le cmd de wine lit des lignes plus longues que celui de Windows";
  const std::size_t limite = plateforme::limite_ligne_shell().longueur;
  const Issue issue = lancer(": " + std::string(limite - 1, 'a'));
  EXPECT_FALSE(issue.lancee);
  EXPECT_EQ(issue.sortie, std::system_category().message(E2BIG));
}
