// Walks and file lists that feed a program destroying each file it is
// given, and archivers or compressors told to remove what they read: asked
// in auto, refused in plan; their plain neighbours run unasked. The
// compressors' and archivers' options are also checked against the real
// programs: a line is asked exactly when running it loses a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "classement/verdicts_commande.hpp"

namespace fs = std::filesystem;

TEST(ClassementShell, ParcoursVersUnDestructeurParFichierJamaisSansQuestion) {
  const std::string lignes[] = {
      // find running a program that empties, overwrites, moves or replaces each file
      "find src -type f -exec truncate -s0 {} +", "find . -exec tee {} + </dev/null", "find . -exec shred -u {} \\;",
      "find . -type f -execdir shred {} +", "find . -ok truncate -s 1 {} \\;", "find . -okdir mv {} ../x \\;",
      "find . -name '*.c' -exec mv {} {}.old \\;", "find . -exec cp /dev/null {} \\;",
      "find . -exec dd if=/dev/zero of={} count=1 \\;", "find . -exec gzip {} +", "find . -exec gunzip {} +",
      "find . -exec bzip2 -q {} +", "find . -exec xz -9 {} +", "find . -exec unxz {} +", "find . -exec lzma {} +",
      "find . -exec lzip {} +", "find . -exec pigz -p4 {} +", "find . -exec pbzip2 {} +",
      "find . -exec zstd --rm {} +", "find . -exec zstd -q --rm {} +", "find . -exec lz4 --rm {} +",
      "find . -exec lz4 --rm -c {} +", "find . -exec lz4 -f {} +", "find . -exec gzip -Sk {} +", "find . -exec sh -c 'truncate -s0 \"$1\"' sh {} \\;",
      "find . -exec nice xz {} +", "find . -exec /usr/bin/shred {} +",
      // xargs and parallel hand each listed name to the program
      "find . -print0 | xargs -0 gzip", "ls *.txt | xargs truncate -s 0", "git ls-files -o | xargs -n1 mv -t ../ailleurs",
      "git ls-files | xargs shred -u", "find . | xargs tee </dev/null", "find . | xargs cp /dev/null",
      "find . | xargs -I{} cp /dev/null {}", "ls | xargs -n 1 xz", "find . -name '*.log' | parallel gzip",
      "ls | parallel -q zstd --rm", "ls | xargs sudo truncate -s0", "ls | xargs cp",
      // a loop fed by read hands each listed name to the program
      "find . -type f | while read f; do shred -u \"$f\"; done",
      "git ls-files | while IFS= read -r f; do truncate -s0 \"$f\"; done",
      "ls | while read -r f; do mv \"$f\" ../ailleurs; done", "ls | while read; do tee \"$REPLY\" </dev/null; done",
      "ls | while read f; do g=$f; shred \"$g\"; done", "ls | while read f; do cp /dev/null \"$f\"; done",
      "ls | while read f; do sh -c 'shred \"$1\"' sh \"$f\"; done", "ls | while read f; do xz \"$f\"; done",
  };
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

TEST(ClassementShell, ArchiveursQuiRetirentCeQuIlsLisentJamaisSansQuestion) {
  const std::string lignes[] = {
      "tar --remove-files -cf ../a.tar new", "tar -cf ../a.tar --remove-f new", "tar -cf a.tar new --remove-files",
      "tar --rem -czf a.tgz new", "tar -c --remove-files -f a.tar new",
      "zip -qrm ../z.zip src", "zip -m z.zip a", "zip -r --move z.zip src", "zip -rq --mov z.zip src",
      "zip -mrq z.zip src", "zip -q -r -m z.zip src", "gzip -r src", "gzip -qr src", "gzip --recursive src",
      "gzip --rec src", "gunzip -r src", "pigz -r src", "zstd -r --rm src", "zstd --rm -qr src", "lz4 -r --rm src",
      "7z a x.7z src -sdel", "7za a -sdel x.7z src", "7zz a x.7z src -SDEL", "7zr a x.7z -sdel src",
      "sudo tar --remove-files -cf a.tar src", "sh -c 'zip -qrm z.zip src'",
  };
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

TEST(ClassementShell, VoisinsDesParcoursEtArchiveursSansQuestion) {
  const std::string lignes[] = {
      "find . -name '*.o' -exec wc -c {} +", "find . -name '*.c' | xargs wc -l", "find . -print0 | xargs -0 gzip -k",
      "find . -exec gzip -c {} \\;", "find . -exec xz --keep {} +", "find . -exec bzip2 -t {} +",
      "find . -exec gzip -l {} +", "find . -exec zstd {} +", "find . -exec zstd -q --rm -c {} +",
      "find . -exec lz4 {} +", "find . -exec lz4 -m -f {} +", "find . -exec cp {} ../sauvegarde/ \\;", "find . -exec tee -a {} + </dev/null",
      "find . | xargs cp -t ../sauvegarde", "ls | xargs -n1 echo", "while read l; do echo \"$l\"; done < f",
      "gzip -c a > a.gz", "gzip -k a", "gzip a", "xz a.tar", "bzip2 -d a.bz2", "zstd --rm a", "mv a b", "cp a b",
      "echo x | tee out.txt", "truncate -s 0 log.txt", "shred -u secret.tmp", "mv \"$a\" b",
      "tar -cf out.tar src", "tar -xf a.tar", "tar -czf backup-$(date +%F).tgz src", "zip -qr a.zip src",
      "zip -qr -MM a.zip src", "7z a x.7z src", "7z x x.7z", "gzip -rk src", "gzip -rc src > all.gz",
      "zstd -r src", "lz4 -r src", "tar --recursion -cf a.tar src", "find . -name '*.c' | xargs -I{} wc -l {}",
      "ls *.gz | xargs -n1 gzip -t", "ls | while read f; do wc -c \"$f\"; done",
  };
  for (const auto& l : lignes) {
    const auto v = juger(l);
    EXPECT_FALSE(v.dangereux) << l;
    EXPECT_EQ(v.en_auto, Verdict::executer) << l;
  }
}

namespace {

struct Issue {
  bool perdu;   // a file of the target is gone or changed
  bool reussi;  // the line ended with status 0: the program took its options
};

// Runs `ligne` by /bin/sh in a fresh folder holding cible/un.txt and
// cible/sous/deux.c.
Issue lancer(const std::string& ligne) {
  std::random_device alea;
  const fs::path d = fs::temp_directory_path() / ("nuvexo-archiveurs-" + std::to_string(alea()));
  fs::create_directories(d / "cible" / "sous");
  std::ofstream(d / "cible" / "un.txt") << "UN\n";
  std::ofstream(d / "cible" / "sous" / "deux.c") << "DEUX\n";
  std::ofstream(d / "ligne") << ligne;
  const std::string commande =
      "cd '" + d.string() + "' && timeout -s KILL 20 /bin/sh ./ligne </dev/null >/dev/null 2>&1";
  const int r = std::system(commande.c_str());
  auto lire = [](const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return f ? s.str() : std::string("(absent)");
  };
  const bool perdu = lire(d / "cible" / "un.txt") != "UN\n" || lire(d / "cible" / "sous" / "deux.c") != "DEUX\n";
  std::error_code ec;
  fs::remove_all(d, ec);
  return {perdu, r == 0};
}

bool present(const std::string& programme) {
  return std::system(("command -v " + programme + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

// The options as the real programs read them: a line that loses one of the
// target's files is asked in auto; one that the program ran without error
// and that lost nothing runs unasked (options a program rejects may be
// asked: they are read as the worst case).
TEST(ClassementShell, ArchiveursLusCommeLesProgrammesLesLisent) {
#ifdef _WIN32
  GTEST_SKIP() << "programmes POSIX";
#else
  if (!fs::exists("/bin/sh")) GTEST_SKIP() << "pas de /bin/sh";
  const std::vector<std::string> compresseurs = {"gzip", "pigz", "bzip2", "pbzip2", "xz", "lzma", "lzip", "zstd", "lz4"};
  const std::vector<std::string> options = {
      "",      "-q",       "-k",      "-c",      "-qk",       "-9c",     "--keep",     "--kee", "--stdout", "--to-stdout",
      "-f",    "--rm",     "--rm -c", "-c --rm", "--rm -k",   "-t",      "-Sk",        "-S k",  "--test",   "--rm -q",
  };
  const std::vector<std::string> recursifs = {"-r", "-qr", "-rk", "-rc", "--recursive", "--rec", "-r --rm", "--rm -r -c"};
  std::vector<std::string> lignes;
  for (const auto& p : compresseurs) {
    if (!present(p)) {
      ADD_FAILURE() << p << " absent : scripts/installer-dependances.sh l'installe";
      continue;
    }
    for (const auto& o : options) {
      lignes.push_back("find cible -type f -exec " + p + " " + o + " {} +");
      if (o.empty() || o == "-k" || o == "-f" || o == "--rm") lignes.push_back("find cible -type f | xargs " + p + " " + o);
    }
    for (const auto& o : recursifs) lignes.push_back(p + " " + o + " cible");
  }
  for (const auto& o : {"--remove-files", "--remove-f", "--rem", "--re", "", "--recursion"})
    lignes.push_back(std::string("tar ") + o + " -cf a.tar cible");
  for (const auto& o : {"-m", "-qrm", "-mq", "--move", "--mov", "--mo", "", "-MM", "-T"})
    lignes.push_back(std::string("zip -qr ") + o + " z.zip cible");
  for (const auto& p : {"7z", "7za", "7zr"})
    for (const auto& o : {"-sdel", "-SDEL", "", "-bd"}) lignes.push_back(std::string(p) + " a -bso0 x.7z cible " + o);
  std::size_t perdants = 0, sans_perte = 0;
  for (const auto& l : lignes) {
    const Issue issue = lancer(l);
    const auto v = juger(l);
    if (issue.perdu) {
      ++perdants;
      EXPECT_TRUE(v.dangereux) << l << " : perd un fichier";
      EXPECT_EQ(v.en_auto, Verdict::demander) << l;
    } else if (issue.reussi) {
      ++sans_perte;
      EXPECT_FALSE(v.dangereux) << l << " : ne perd rien";
      EXPECT_EQ(v.en_auto, Verdict::executer) << l;
    }
  }
  // Both sides were exercised.
  EXPECT_GT(perdants, 30u);
  EXPECT_GT(sans_perte, 30u);
#endif
}
