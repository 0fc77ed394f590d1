/*
 * Runs the file tools by name against a real temporary folder and compares their full answer,
 * errors included, with the expected text. The fixture makes a fresh working folder for each test,
 * and its helper drives the tool coroutine to its end and returns the text. Tests then read the
 * folder back, since a refused or failed call must leave files, permissions and directory entries
 * as they were. Many expected texts hold POSIX messages and paths, so those tests skip themselves
 * on Windows. One test does real work only when another starts it in a child process.
 */
#include "outils/tools.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/texte_windows.hpp"
#endif

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "commun/asynchrone.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What the system says of a missing file.
#ifdef _WIN32
const std::string kAbsent = plateforme::message_systeme(ERROR_FILE_NOT_FOUND);
#else
// Asked from the library and not spelled out, so the expected text follows the wording of the
// platform the test runs on.
const std::string kAbsent = std::generic_category().message(ENOENT);
#endif


/// A working folder of its own under the fixture's temporary folder (HOME
/// points into it too, for "~").
struct Outils : DossiersTemporaires {
  // Canonical, because the tools answer with resolved paths: if the temporary folder were reached
  // through a symbolic link, the paths built by abs would not match the messages.
  fs::path travail;
  void SetUp() override {
    DossiersTemporaires::SetUp();
    // A GTEST_SKIP in the base SetUp only returns from that function. Without this check the code
    // below would go on with a folder that may not have been set up.
    if (IsSkipped()) return;
    travail = fs::canonical(racine) / "travail";
    fs::create_directories(travail);
  }
  std::string outil(const std::string& nom, json arguments) const {
    std::string r;
    // The coroutine writes into r through the lambda's capture, and the captures live in the
    // closure, not in the coroutine frame. Both hold only because executer finishes the coroutine
    // before it returns.
    executer([&]() -> asio::awaitable<void> { r = co_await executer_outil(travail, nom, arguments); });
    return r;
  }
  /// The absolute path as the messages show it.
  std::string abs(const std::string& relatif) const { return (travail / relatif).string(); }
};

std::string lignes_numerotees(int premiere, int derniere) {
  std::string s;
  for (int i = premiere; i <= derniere; ++i) {
    std::string n = std::to_string(i);
    s += std::string(n.size() < 5 ? 5 - n.size() : 0, ' ') + n + "\tl" + std::to_string(i) + "\n";
  }
  return s;
}

// Every line ends with a line feed, the last one too, so n = 2001 must be read as 2001 lines and
// not as 2001 plus an empty one.
std::string fichier_de_lignes(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "l" + std::to_string(i) + "\n";
  return s;
}

}  // namespace

TEST_F(Outils, DispatchParNomExact) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  // Names match byte for byte: a capital, a trailing space or a missing prefix makes the tool
  // unknown, and the error repeats the name as it was given. The last row shows that the exact
  // name does reach the tool.
  const Cas cas[] = {
      {"poste__Lister", "Erreur : outil inconnu : poste__Lister"},
      {"poste__lister ", "Erreur : outil inconnu : poste__lister "},
      {"lister", "Erreur : outil inconnu : lister"},
      {"", "Erreur : outil inconnu : "},
      {"poste__lister", "(dossier vide)"},
  };
  for (const auto& c : cas) EXPECT_EQ(outil(c.entree, json::object()), c.attendu) << c.entree;
}

TEST_F(Outils, LireFichier) {
  // Covers three endings at once: "\r\n" loses its carriage return, "\n" is plain, and a final
  // "\r" with no line feed after it is kept as content.
  ecrire(travail / "f.txt", "un\r\ndeux\ntrois\r");
  ecrire(travail / "vide.txt", "");
  ecrire(travail / "deux-mille-un.txt", fichier_de_lignes(2001));
  // The explicit length keeps the NUL byte; built from the bare literal, the string would stop at
  // "ab" and the file would pass for text.
  ecrire(travail / "binaire", std::string("ab\0cd", 5));
  ecrire(racine / "home" / "notes.txt", "au profil\n");
  fs::create_directories(travail / "dossier");
  const std::string tout = "    1\tun\n    2\tdeux\n    3\ttrois\r\n";
  struct Cas {
    json entree;
    std::string attendu;
  };
  // The u suffix stores an unsigned number, the type the parser gives a non-negative integer.
  // Text, negative and floating values are ignored, even 3.0 and 1e0, and the default applies.
  // Zero counts as 1 for both debut and nombre. The largest 64-bit debut with a nombre of 5000
  // checks that the end of the range does not wrap round: a plain sum would come to 4999. A start
  // past the last line gives the same answer as an empty file.
  const Cas cas[] = {
      {{{"chemin", "f.txt"}}, tout},
      {{{"chemin", "f.txt"}, {"debut", 2u}}, "    2\tdeux\n    3\ttrois\r\n"},
      {{{"chemin", "f.txt"}, {"debut", 0u}}, tout},
      {{{"chemin", "f.txt"}, {"nombre", 0u}}, "    1\tun\n[... 3 lignes au total, utiliser debut pour la suite]\n"},
      {{{"chemin", "f.txt"}, {"debut", 2u}, {"nombre", 1u}},
       "    2\tdeux\n[... 3 lignes au total, utiliser debut pour la suite]\n"},
      {{{"chemin", "f.txt"}, {"debut", "3"}}, tout},
      {{{"chemin", "f.txt"}, {"debut", -3}}, tout},
      {{{"chemin", "f.txt"}, {"debut", 3.5}}, tout},
      {{{"chemin", "f.txt"}, {"debut", 3.0}}, tout},
      {json::parse(R"({"chemin": "f.txt", "debut": 2, "nombre": 1e0})"), "    2\tdeux\n    3\ttrois\r\n"},
      {{{"chemin", "f.txt"}, {"debut", 4u}}, "(fichier vide)"},
      {{{"chemin", "f.txt"}, {"debut", 18446744073709551615ull}, {"nombre", 5000u}}, "(fichier vide)"},
      {{{"chemin", "vide.txt"}}, "(fichier vide)"},
      {{{"chemin", "deux-mille-un.txt"}},
       lignes_numerotees(1, 2000) + "[... 2001 lignes au total, utiliser debut pour la suite]\n"},
      {{{"chemin", "deux-mille-un.txt"}, {"debut", 2001u}}, " 2001\tl2001\n"},
      {{{"chemin", "deux-mille-un.txt"}, {"debut", 2u}, {"nombre", 5000u}}, lignes_numerotees(2, 2001)},
      {{{"chemin", "~/notes.txt"}}, "    1\tau profil\n"},
      {{{"chemin", "   "}}, "Erreur : argument 'chemin' manquant"},
      {{{"path", "f.txt"}}, "Erreur : argument 'chemin' manquant"},
      {json::array({"f.txt"}), "Erreur : argument 'chemin' manquant"},
      {{{"chemin", "absent.txt"}}, "Erreur : " + abs("absent.txt") + ": " + kAbsent},
      {{{"chemin", "dossier"}}, "Erreur : " + abs("dossier") + " est un dossier (utiliser poste__lister)"},
      {{{"chemin", "binaire"}}, "Erreur : " + abs("binaire") + " semble être un fichier binaire"},
  };
  for (const auto& c : cas) EXPECT_EQ(outil("poste__lire_fichier", c.entree), c.attendu) << c.entree.dump();
}

TEST_F(Outils, LireUnLongFichierNumeroteSurPlusDeCinqChiffres) {
  std::string s;
  for (int i = 1; i <= 123456; ++i) s += i == 7 ? "sept\n" : i == 123456 ? "dernière\n" : "\n";
  ecrire(travail / "long.txt", s);
  EXPECT_EQ(outil("poste__lire_fichier", {{"chemin", "long.txt"}, {"debut", 7u}, {"nombre", 1u}}),
            "    7\tsept\n[... 123456 lignes au total, utiliser debut pour la suite]\n");
  // Six digits fill more than the five columns, so no padding is left. The last line has been
  // reached, hence no footer.
  EXPECT_EQ(outil("poste__lire_fichier", {{"chemin", "long.txt"}, {"debut", 123456u}}), "123456\tdernière\n");
}

TEST_F(Outils, LimitesDeTailleDeLecture) {
  // Exactly 10 MiB is read (and its result cut); one byte more is refused.
  std::string dix_mio(10485760, 'a');
  // A line feed at every hundredth byte gives 104857 full lines, 10485700 bytes, and leaves 60
  // letters as an unfinished last line: 104858 lines in total.
  for (std::size_t i = 99; i < dix_mio.size(); i += 100) dix_mio[i] = '\n';
  ecrire(travail / "juste.txt", dix_mio);
  ecrire(travail / "trop.txt", dix_mio + "b");
  auto lu = outil("poste__lire_fichier", {{"chemin", "juste.txt"}});
  EXPECT_EQ(lu.substr(0, 9), "    1\taaa");
  // 104858 lines of 99 bytes (the last one shorter); 2000 shown, 106 bytes each.
  const std::string pied = "[... 104858 lignes au total, utiliser debut pour la suite]\n";
  // The total counts the whole text before the cut, footer included: 2000 lines of 5 + 1 + 99 + 1
  // = 106 bytes make 212000, plus the footer. The footer itself lies beyond byte 30000 and so is
  // not shown.
  EXPECT_TRUE(lu.ends_with("\n[... sortie tronquée, " + std::to_string(2000 * 106 + pied.size()) + " octets au total]"))
      << lu.substr(lu.size() - 200);
  EXPECT_EQ(outil("poste__lire_fichier", {{"chemin", "trop.txt"}}),
            "Erreur : " + abs("trop.txt") + " est trop gros (10485761 octets)");
}

TEST_F(Outils, ResultatCoupeATrenteMilleOctetsSurUnCaractere) {
#ifdef _WIN32
  GTEST_SKIP() << "attendus écrits avec des chemins POSIX (« / », UTF-8 dans des std::string) : couvert par les tests Linux";
#endif
  struct Cas {
    std::string nom;
    std::string contenu;  // one line: the result is "    1\t" + line + "\n"
    std::string attendu;
  };
  // "    1\t" is 6 bytes, the final line feed 1: a line of 29993 bytes makes 30000.
  const std::string pile(29993, 'x');
  // The limit is inclusive, so 30000 bytes pass untouched. With one byte more, only the final line
  // feed is dropped, and the notice brings its own in front. In the last row "é" starts at offset
  // 29999, so the cut moves back to there and the total is 30002.
  const Cas cas[] = {
      {"exactement", pile, "    1\t" + pile + "\n"},
      {"un de plus", pile + "y", "    1\t" + pile + "y" + "\n[... sortie tronquée, 30001 octets au total]"},
      // "é" (2 bytes) would straddle byte 30000: cut before it.
      {"caractere", std::string(29993, 'x') + "é",
       "    1\t" + pile + "\n[... sortie tronquée, 30002 octets au total]"},
  };
  for (const auto& c : cas) {
    ecrire(travail / "l.txt", c.contenu + "\n");
    EXPECT_EQ(outil("poste__lire_fichier", {{"chemin", "l.txt"}}), c.attendu) << c.nom;
  }
  // Also an error text: a path name long enough (names of 200 bytes).
  std::string nom_long;
  // Each round adds 180 + 2 + 1 = 183 bytes, so the path grows to 31110. Each single name stays
  // below the usual limit of 255 bytes; it is the whole path that the system finds too long.
  for (int i = 0; i < 170; ++i) {
    nom_long.append(180, 'd');
    nom_long += "é/";
  }
  auto erreur = outil("poste__lire_fichier", {{"chemin", nom_long + "absent"}});
  const std::string complet = "Erreur : " + abs(nom_long + "absent") + ": File name too long";
  // Stops here if the message were short: the case would prove nothing, and the index below would
  // fall outside the string.
  ASSERT_GT(complet.size(), 30000u);
  // Byte 30000 is the first one dropped. If it is a UTF-8 continuation byte (10xxxxxx), step back
  // to the lead byte so that the whole character goes. Where it falls depends on the length of the
  // temporary path, so the place is computed, not written down.
  std::size_t coupe = 30000;
  while ((static_cast<unsigned char>(complet[coupe]) & 0xC0) == 0x80) --coupe;
  EXPECT_EQ(erreur, complet.substr(0, coupe) + "\n[... sortie tronquée, " + std::to_string(complet.size()) +
                        " octets au total]");
}

TEST_F(Outils, Lister) {
#ifdef _WIN32
  GTEST_SKIP() << "pas de liens symboliques sous wine : couvert par les tests Linux";
#endif
  fs::create_directories(travail / "d" / "a");
  ecrire(travail / "d" / "b.txt", "");
  ecrire(travail / "d" / "A.md", "");
  ecrire(travail / "d" / ".cache", "");
  fs::create_directory_symlink(travail / "d" / "a", travail / "d" / "lien");
  fs::create_directories(travail / "vide");
  ecrire(travail / "f.txt", "");
  struct Cas {
    json entree;
    std::string attendu;
  };
  // Sorted by byte value, so "." comes before capitals and capitals before small letters. Hidden
  // files are listed, and a link to a folder gets the slash of a folder. A blank path, or null in
  // place of the arguments, lists the working folder.
  const Cas cas[] = {
      {{{"chemin", "d"}}, ".cache\nA.md\na/\nb.txt\nlien/"},
      {{{"chemin", "vide"}}, "(dossier vide)"},
      {{{"chemin", "  "}}, "d/\nf.txt\nvide/"},
      {json(nullptr), "d/\nf.txt\nvide/"},
      {{{"chemin", "f.txt"}}, "Erreur : " + abs("f.txt") + ": Not a directory"},
      {{{"chemin", "absent"}}, "Erreur : " + abs("absent") + ": No such file or directory"},
  };
  for (const auto& c : cas) EXPECT_EQ(outil("poste__lister", c.entree), c.attendu) << c.entree.dump();
}

TEST_F(Outils, Ecrire) {
#ifdef _WIN32
  GTEST_SKIP() << "attendus écrits avec des chemins POSIX (« / », UTF-8 dans des std::string) : couvert par les tests Linux";
#endif
  // A plain file where a later case needs a folder: writing "fichier/sous.txt" must fail, and the
  // error names the parent that is in the way.
  ecrire(travail / "fichier", "");
  struct Cas {
    json entree;
    std::string attendu;
  };
  // Order matters: the "x/y" row expects a folder that the "x/y/z.txt" row created along with its
  // missing parents. Sizes are in bytes, so "é" counts 2. An empty contenu is valid and makes an
  // empty file; an absent or non-text one is an error.
  const Cas cas[] = {
      {{{"chemin", "e.txt"}, {"contenu", "é"}}, abs("e.txt") + " écrit (2 octets)"},
      {{{"chemin", "x/y/z.txt"}, {"contenu", "profond"}}, abs("x/y/z.txt") + " écrit (7 octets)"},
      {{{"chemin", "vide.txt"}, {"contenu", ""}}, abs("vide.txt") + " écrit (0 octets)"},
      {{{"contenu", "sans chemin"}}, "Erreur : argument 'chemin' manquant"},
      {json::object(), "Erreur : argument 'chemin' manquant"},
      {{{"chemin", "a.txt"}}, "Erreur : argument 'contenu' manquant"},
      {{{"chemin", "a.txt"}, {"contenu", 3}}, "Erreur : argument 'contenu' manquant"},
      {{{"chemin", "fichier/sous.txt"}, {"contenu", "x"}}, "Erreur : " + abs("fichier") + ": Not a directory"},
      {{{"chemin", "x/y"}, {"contenu", "x"}}, "Erreur : " + abs("x/y") + ": Is a directory"},
  };
  for (const auto& c : cas) EXPECT_EQ(outil("poste__ecrire_fichier", c.entree), c.attendu) << c.entree.dump();
  EXPECT_EQ(lire(travail / "e.txt"), "é");
  EXPECT_EQ(lire(travail / "x" / "y" / "z.txt"), "profond");
  EXPECT_FALSE(fs::exists(travail / "a.txt"));
  // The full listing also shows that the refused calls left nothing behind.
  EXPECT_EQ(entrees(travail), (std::vector<std::string>{"e.txt", "fichier", "vide.txt", "x"}));
}

TEST_F(Outils, EcrireRemplaceToutEtGardeLesPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "droits POSIX des fichiers : couvert par les tests Linux";
#endif
  const auto script = travail / "script.sh";
  ecrire(script, "#!/bin/sh\necho ancien, bien plus long que le nouveau\n");
  // Mode 0750, whose execute bits a newly created file would not normally have, so losing the old
  // permissions would be noticed.
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // The new text is shorter than the old one, 10 + 13 = 23 bytes, so a write that did not drop the
  // old tail would leave some of it in the file.
  EXPECT_EQ(outil("poste__ecrire_fichier", {{"chemin", "script.sh"}, {"contenu", "#!/bin/sh\necho nouveau\n"}}),
            abs("script.sh") + " écrit (23 octets)");
  EXPECT_EQ(lire(script), "#!/bin/sh\necho nouveau\n");
  EXPECT_EQ(fs::status(script).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  // The same promise holds for an edit: content changes, mode does not.
  EXPECT_EQ(outil("poste__modifier_fichier", {{"chemin", "script.sh"}, {"ancien", "nouveau"}, {"nouveau", "modifié"}}),
            abs("script.sh") + " modifié");
  EXPECT_EQ(lire(script), "#!/bin/sh\necho modifié\n");
  EXPECT_EQ(fs::status(script).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(entrees(travail), std::vector<std::string>{"script.sh"});  // no temporary file left
}

TEST_F(Outils, UnFichierQuOnNePeutEcrireResteIntact) {
  const auto fichier = travail / "lecture-seule.txt";
  ecrire(fichier, "protégé");
  // The file is read-only but its folder stays writable, so putting a new file in its place would
  // succeed. The refusal has to come from the permissions of the file itself.
  fs::permissions(fichier, fs::perms::owner_read | fs::perms::group_read);
  // Tries a real open because root passes over permission bits. Mode in|out does not truncate, so
  // the probe leaves the content alone.
  if (std::fstream(fichier, std::ios::in | std::ios::out)) GTEST_SKIP() << "permissions ignored (root)";
  EXPECT_EQ(outil("poste__ecrire_fichier", {{"chemin", "lecture-seule.txt"}, {"contenu", "x"}}),
            "Erreur : " + abs("lecture-seule.txt") + ": Permission denied");
  EXPECT_EQ(lire(fichier), "protégé");
}

// Run in a child whose file-size limit is 512 bytes (see the next test):
// the write fails midway, as on a full disk.
TEST_F(Outils, EnfantEcritSousUneLimiteDeTaille) {
  // In an ordinary run the variable is not set and the test skips itself; the next test sets it
  // for the child.
  const char* cible = std::getenv("NUVEXO_TEST_CIBLE_LIMITEE");
  if (cible == nullptr) GTEST_SKIP() << "run by EcrireEchoueAuMilieuSansTronquer";
  fs::path c(cible);
  std::string r;
  // 100000 bytes go far past the limit. The tool is run in the folder of the target, because this
  // process has a working folder of its own from SetUp.
  const json arguments = {{"chemin", c.filename().string()}, {"contenu", std::string(100000, 'n')}};
  auto ecrire_gros = [&]() -> asio::awaitable<void> {
    r = co_await executer_outil(c.parent_path(), "poste__ecrire_fichier", arguments);
  };
  executer(ecrire_gros);
  // The child's output is discarded, so its answer goes back through a file beside the target.
  // That file is under the same size limit, so the answer has to stay short.
  std::ofstream(c.string() + ".issue") << r;
}

TEST_F(Outils, EcrireEchoueAuMilieuSansTronquer) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFO, /dev/zero ou /proc : couvert par les tests Linux";
#endif
  const auto fichier = travail / "precieux.txt";
  ecrire(fichier, "contenu d'origine");
  // Resolved here, because inside the shell command /proc/self would mean the shell and not this
  // test program.
  const fs::path binaire = fs::read_symlink("/proc/self/exe");
  // Going over the limit raises SIGXFSZ, which kills a process by default. The empty trap makes
  // the shell ignore it, and ignored signals stay ignored in the program it starts, so the write
  // returns an error that the tool can report. The paths stand in single quotes and so must not
  // contain one.
  const std::string commande = "ulimit -f 1; trap '' XFSZ; NUVEXO_TEST_CIBLE_LIMITEE='" + fichier.string() + "' '" +
                               binaire.string() +
                               "' --gtest_filter=Outils.EnfantEcritSousUneLimiteDeTaille >/dev/null 2>&1";
  ASSERT_EQ(std::system(commande.c_str()), 0);
  const std::string issue = lire(fs::path(fichier.string() + ".issue"));
  EXPECT_TRUE(issue.starts_with("Erreur : " + fichier.string() + ": ")) << issue;
  EXPECT_EQ(lire(fichier), "contenu d'origine");
  // Only the target and the answer file remain: a half-written temporary file would show up here.
  EXPECT_EQ(entrees(travail), (std::vector<std::string>{"precieux.txt", "precieux.txt.issue"}));
}

TEST_F(Outils, Modifier) {
  struct Cas {
    std::string nom;
    std::string avant;
    json arguments;  // "chemin" is added
    std::string attendu;
    std::string apres;
  };
  const std::string chemin = abs("m.txt");
  // The text must occur exactly once, with case respected. Occurrences are counted without
  // overlap: in "aaa", "aa" is found at 0 and the search goes on from 2, so it counts once and
  // gives "Xa". An empty nouveau deletes the passage, while an absent one is an error.
  const Cas cas[] = {
      {"une fois", "a = 1;\nb = 2;\n", json{{"ancien", "b = 2"}, {"nouveau", "b = 3"}}, chemin + " modifié",
       "a = 1;\nb = 3;\n"},
      {"sans chevauchement", "aaa", json{{"ancien", "aa"}, {"nouveau", "X"}}, chemin + " modifié", "Xa"},
      {"nouveau vide", "garder ceci", json{{"ancien", " ceci"}, {"nouveau", ""}}, chemin + " modifié", "garder"},
      {"deux fois", "x x", json{{"ancien", "x"}, {"nouveau", "y"}},
       "Erreur : 'ancien' apparaît 2 fois, ajouter du contexte pour le rendre unique", "x x"},
      {"introuvable", "abc", json{{"ancien", "abd"}, {"nouveau", "y"}}, "Erreur : 'ancien' introuvable dans le fichier",
       "abc"},
      {"casse", "Abc", json{{"ancien", "abc"}, {"nouveau", "y"}}, "Erreur : 'ancien' introuvable dans le fichier", "Abc"},
      {"ancien vide", "abc", json{{"ancien", ""}, {"nouveau", "y"}}, "Erreur : 'ancien' ne doit pas être vide", "abc"},
      {"ancien absent", "abc", json{{"nouveau", "y"}}, "Erreur : argument 'ancien' manquant", "abc"},
      {"nouveau absent", "abc", json{{"ancien", "a"}}, "Erreur : argument 'nouveau' manquant", "abc"},
  };
  for (const auto& c : cas) {
    // Written afresh for each row, so no case depends on the edit made before it.
    ecrire(travail / "m.txt", c.avant);
    json arguments = c.arguments;
    arguments["chemin"] = "m.txt";
    EXPECT_EQ(outil("poste__modifier_fichier", arguments), c.attendu) << c.nom;
    // Checked for the refused rows too: an error must leave the file unchanged.
    EXPECT_EQ(lire(travail / "m.txt"), c.apres) << c.nom;
  }
  // Both arguments are wrong here, which fixes the order of the checks: the missing chemin is
  // reported before the empty ancien.
  EXPECT_EQ(outil("poste__modifier_fichier", {{"ancien", ""}, {"nouveau", "y"}}), "Erreur : argument 'chemin' manquant");
  EXPECT_EQ(outil("poste__modifier_fichier", {{"chemin", "absent"}, {"ancien", "a"}, {"nouveau", "y"}}),
            "Erreur : " + abs("absent") + ": " + kAbsent);
  ecrire(travail / "binaire", std::string("a\0b", 3));
  EXPECT_EQ(outil("poste__modifier_fichier", {{"chemin", "binaire"}, {"ancien", "a"}, {"nouveau", "y"}}),
            "Erreur : " + abs("binaire") + " semble être un fichier binaire");
  // The empty `ancien` is refused before the file is looked at.
  EXPECT_EQ(outil("poste__modifier_fichier", {{"chemin", "absent"}, {"ancien", ""}, {"nouveau", "y"}}),
            "Erreur : 'ancien' ne doit pas être vide");
}

TEST_F(Outils, ModifierUnFichierNonUtf8GardeSesOctets) {
  // Latin-1 bytes around the edit, and a lone continuation byte inside a line.
  const std::string avant = "caf\xE9 cr\xE8me\nligne \x80 \xC3\xA9t\xC3\xA9 \xFF\nfin caf\xE9\n";
  ecrire(travail / "latin1.txt", avant);
  // The edit works on raw bytes: the UTF-8 "été" is found between \x80 and \xFF, and those invalid
  // bytes come out as they went in. Decoding and re-encoding the file would have replaced them.
  EXPECT_EQ(outil("poste__modifier_fichier", {{"chemin", "latin1.txt"}, {"ancien", "été"}, {"nouveau", "hiver"}}),
            abs("latin1.txt") + " modifié");
  EXPECT_EQ(lire(travail / "latin1.txt"), "caf\xE9 cr\xE8me\nligne \x80 hiver \xFF\nfin caf\xE9\n");

  // What the model read shows U+FFFD in place of those bytes: quoting them
  // cannot match, and the message says why.
  EXPECT_EQ(outil("poste__modifier_fichier", {{"chemin", "latin1.txt"}, {"ancien", "caf\uFFFD cr"}, {"nouveau", "x"}}),
            "Erreur : 'ancien' introuvable dans le fichier (ses octets non UTF-8, lus comme U+FFFD, ne peuvent pas "
            "être cités)");
  // A plain ASCII part next to an invalid byte can still be matched; it is refused here only
  // because it occurs twice.
  EXPECT_EQ(outil("poste__modifier_fichier", {{"chemin", "latin1.txt"}, {"ancien", "caf"}, {"nouveau", "x"}}),
            "Erreur : 'ancien' apparaît 2 fois, ajouter du contexte pour le rendre unique");
  EXPECT_EQ(lire(travail / "latin1.txt"), "caf\xE9 cr\xE8me\nligne \x80 hiver \xFF\nfin caf\xE9\n");
}

// A path holding a NUL byte names another file for every system call (they
// stop at the NUL) than for the checks that judged it: ".env\0x" would read
// ".env" while no secret-file rule matches the whole text. Every tool
// refuses it before touching anything.
TEST_F(Outils, UnCheminAvecUnOctetNulEstRefuseParChaqueOutil) {
  ecrire(travail / ".env", "SECRET=1\n");
  const std::string nul = "Erreur : argument 'chemin' invalide : caractère nul";
  struct Cas {
    std::string outil;
    json arguments;
  };
  // The lengths are given because a bare literal would end at the NUL and test plain ".env"
  // instead: ".env\0x" is 4 + 1 + 1 = 6 bytes.
  const Cas cas[] = {
      {"poste__lire_fichier", {{"chemin", std::string(".env\0x", 6)}}},
      {"poste__lister", {{"chemin", std::string(".\0", 2)}}},
      {"poste__chercher", {{"motif", "SECRET"}, {"chemin", std::string(".env\0", 5)}}},
      {"poste__ecrire_fichier", {{"chemin", std::string(".env\0.txt", 9)}, {"contenu", "écrasé"}}},
      {"poste__modifier_fichier", {{"chemin", std::string(".env\0.txt", 9)}, {"ancien", "1"}, {"nouveau", "2"}}},
  };
  for (const auto& c : cas) EXPECT_EQ(outil(c.outil, c.arguments), nul) << c.outil;
  // Had the write or the edit gone through, the system would have opened ".env" itself, so its
  // content is what proves the refusal.
  EXPECT_EQ(lire(travail / ".env"), "SECRET=1\n");
  EXPECT_EQ(entrees(travail), std::vector<std::string>{".env"});
}

// A FIFO would block the turn until some writer came; a device may never
// end or swallow what is written. The file tools refuse anything but a
// regular file (a missing one is created by a write), and leave it as it is.
TEST_F(Outils, SeulsLesFichiersOrdinairesSontLusModifiesOuRemplaces) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFO, /dev/zero ou /proc : couvert par les tests Linux";
#endif
  // Nothing ever opens the other end, so a tool that opened the pipe in the ordinary blocking way
  // would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((travail / "tube").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", travail / "zero");
  fs::create_symlink("/dev/null", travail / "nul");
  // The messages show the resolved path, as for every tool.
  const std::pair<std::string, std::string> cas[] = {{"tube", abs("tube")}, {"zero", "/dev/zero"}, {"nul", "/dev/null"}};
  for (const auto& [nom, resolu] : cas) {
    const std::string refus = "Erreur : " + resolu + " n'est pas un fichier ordinaire";
    EXPECT_EQ(outil("poste__lire_fichier", {{"chemin", nom}}), refus) << nom;
    EXPECT_EQ(outil("poste__modifier_fichier", {{"chemin", nom}, {"ancien", "a"}, {"nouveau", "b"}}), refus) << nom;
    EXPECT_EQ(outil("poste__ecrire_fichier", {{"chemin", nom}, {"contenu", "x"}}), refus) << nom;
  }
  // symlink_status looks at the entry itself without following it, so a link or pipe replaced by a
  // regular file would be seen.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(travail / "tube")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(travail / "zero")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(travail / "nul")));
  EXPECT_EQ(entrees(travail), (std::vector<std::string>{"nul", "tube", "zero"}));
  // The search passes over the FIFO without waiting on it.
  ecrire(travail / "a.txt", "x\n");
  // A match is given as path relative to the working folder, line number, then text. The pipe and
  // both device links are still in the folder and add nothing to the result.
  EXPECT_EQ(outil("poste__chercher", {{"motif", "x"}}), "a.txt:1:x");
}
