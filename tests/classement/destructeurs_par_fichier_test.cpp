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

#include "platform/platform.hpp"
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
  // The programs' own settings are read from, and written to, the folder.
  const std::string commande = "cd '" + d.string() +
                               "' && HOME=\"$PWD\" XDG_CONFIG_HOME=\"$PWD\" XDG_DATA_HOME=\"$PWD\" "
                               "XDG_CACHE_HOME=\"$PWD\" XDG_STATE_HOME=\"$PWD\" "
                               "timeout -s KILL 20 /bin/sh ./ligne </dev/null >/dev/null 2>&1";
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

// Archivers and copiers told to empty or remove what they handle by an
// option of their own, by options read from the environment, or by
// options rsync hands to the side that receives; and the commands rsync
// starts as its remote shell.
TEST(ClassementShell, ArchiveursEtCopieursParOptionOuEnvironnementJamaisSansQuestion) {
  const std::string lignes[] = {
      // tar empties each folder it extracts over first
      "tar -C /tmp/x -cf - v | tar --recursive-unlink -xf -", "tar -x --recursive-u -f a.tar",
      "tar --recursiv -xf a.tar", "tar -xf a.tar --recursive-unlink", "sudo tar --recursive-unl -xf a.tar",
      // options from the environment, as if on the command line
      "TAR_OPTIONS=--remove-files tar -cf a.tar v", "export TAR_OPTIONS=--remove-files; tar -cf a.tar v",
      "TAR_OPTIONS='-v --remove-files' tar -cf a.tar v", "TAR_OPTIONS=--rem; export TAR_OPTIONS; tar -cf a.tar v",
      "env TAR_OPTIONS=--remove-files tar -cf a.tar v", "TAR_OPTIONS=--recursive-unlink tar -xf a.tar",
      "TAR_OPTIONS=\"$O\" tar -cf a.tar v", "export TAR_OPTIONS=--remove-files; sh -c 'tar -cf a.tar v'",
      "ZIPOPT=-m zip -qr z.zip v", "export ZIPOPT=-m; zip -qr z.zip v", "ZIPOPT=--move zip -r z.zip v",
      "GZIP=-r pigz v", "GZIP=-r unpigz v", "export GZIP=-r; pigz v",
      // rsync's options for the receiving side, which a local copy applies
      "rsync -a -M--delete e/ v/", "rsync -a --remote-option=--delete e/ v/", "rsync -a -M --delete e/ v/",
      "rsync -aM--delete e/ v/", "rsync -a --remote-option --delete-after e/ v/",
      "rsync -a -M--remove-source-files h:v/ copie/", "rsync -a --force e/ v/", "sudo rsync -r --force e/ v/",
      // the commands it starts
      "rsync -e 'sh -c \"rm -rf v\"' e/ x:y", "rsync --rsh='sh -c \"rm -rf v\"' e/ x:y",
      "rsync --rsh 'sh -c \"rm -rf v\"' e/ x:y", "rsync -ae 'sh -c \"rm -rf v\"' e/ x:y",
      "rsync --rsync-path='rm -rf v; rsync' e/ x:y", "rsync --rsync-path 'rm -rf v' e/ x:y",
      "RSYNC_RSH='sh -c \"rm -rf v\"' rsync e/ x:y", "export RSYNC_RSH='sh -c \"rm -rf v\"'; rsync e/ x:y",
  };
  for (const auto& l : lignes) verifier_jamais_sans_question(l);
}

TEST(ClassementShell, VoisinsParOptionOuEnvironnementSansQuestion) {
  const std::string lignes[] = {
      "tar -xf a.tar", "tar --recursion -cf a.tar v", "tar -xf a.tar --unlink-first", "TAR_OPTIONS=-v tar -cf a.tar v",
      "export TAR_OPTIONS=-v; tar -xf a.tar", "TAR_OPTIONS=--remove-files ls", "ZIPOPT=-q zip -qr z.zip v",
      "GZIP=-r gzip v", "GZIP=-9 pigz -k a", "XZ_OPT=-9 xz a", "BZIP2=-k bzip2 a", "ZSTD_CLEVEL=19 zstd a",
      "rsync -a v/ ../copie/", "rsync -a -M--info=progress2 e/ v/", "rsync -a -e ssh v/ h:copie/",
      "rsync -avz -e 'ssh -p 2222' v/ h:copie/", "RSYNC_RSH=ssh rsync -a v/ h:copie/",
      "rsync --rsync-path='sudo rsync' v/ h:copie/", "rsync -a -B 4096 v/ ../copie/",
  };
  for (const auto& l : lignes) {
    // Where cmd runs the lines, ' quotes nothing and NAME=value is no
    // assignment: those lines hand the programs other words.
    if (plateforme::shell_cmd() && (l.find('\'') != std::string::npos || l.find('=') < l.find(' '))) continue;
    const auto v = juger(l);
    EXPECT_FALSE(v.dangereux) << l;
    EXPECT_EQ(v.en_auto, Verdict::executer) << l;
  }
}

// The same forms run by the real tar, zip, pigz, xz, bzip2, zstd and
// rsync on the throwaway target: each loses a file exactly when the table
// says so, and is asked exactly then.
TEST(ClassementShell, OptionsEtEnvironnementLusCommeLesProgrammesLesLisent) {
#ifdef _WIN32
  GTEST_SKIP() << "programmes POSIX";
#else
  if (!fs::exists("/bin/sh")) GTEST_SKIP() << "pas de /bin/sh";
  struct Cas {
    const char* programme;
    std::string ligne;
    bool perd;
  };
  const Cas cas[] = {
      {"tar", "mkdir -p x/cible && tar -C x -cf - cible | tar --recursive-unlink -xf -", true},
      {"tar", "mkdir -p x/cible && tar -C x -cf - cible | tar -x --recursive-u -f -", true},
      {"tar", "mkdir -p x/cible && tar -C x -cf - cible | tar --recursiv -xf -", true},
      {"tar", "mkdir -p x/cible && tar -C x -cf - cible | tar -xf -", false},
      {"tar", "TAR_OPTIONS=--remove-files tar -cf a.tar cible", true},
      {"tar", "export TAR_OPTIONS=--remove-files; tar -cf a.tar cible", true},
      {"tar", "TAR_OPTIONS=--remove-files; export TAR_OPTIONS; tar -cf a.tar cible", true},
      {"tar", "env TAR_OPTIONS=--remove-files tar -cf a.tar cible", true},
      {"tar", "TAR_OPTIONS=-v tar -cf a.tar cible", false},
      {"zip", "ZIPOPT=-m zip -qr z.zip cible", true},
      {"zip", "export ZIPOPT=-m; zip -qr z.zip cible", true},
      {"zip", "ZIPOPT=-q zip -qr z.zip cible", false},
      {"pigz", "GZIP=-r pigz cible", true},
      {"gzip", "GZIP=-1 gzip -c cible/un.txt > u.gz", false},
      {"xz", "XZ_OPT=-k xz cible/un.txt", false},
      {"bzip2", "BZIP2=-k bzip2 cible/un.txt", false},
      {"zstd", "ZSTD_CLEVEL=--rm zstd -q cible/un.txt", false},
      {"rsync", "mkdir e && rsync -a -M--delete e/ cible/", true},
      {"rsync", "mkdir e && rsync -a --remote-option=--delete e/ cible/", true},
      {"rsync", "mkdir e && rsync -a -M --delete e/ cible/", true},
      {"rsync", "mkdir e && rsync -aM--delete e/ cible/", true},
      {"rsync", "mkdir e && rsync -e 'sh -c \"rm -rf cible\"' e/ x:y", true},
      {"rsync", "mkdir e && RSYNC_RSH='sh -c \"rm -rf cible\"' rsync e/ x:y", true},
      {"rsync", "rsync -a cible/ copie/", false},
      // a file of the source where the destination has a folder: --force
      // deletes the folder whole, without it rsync leaves it
      {"rsync", "mkdir e && touch e/cible && rsync -a --force e/ ./", true},
      {"rsync", "mkdir e && touch e/cible && rsync -a -M--force e/ ./", true},
      {"rsync", "mkdir e && touch e/cible && rsync -a e/ ./", false},
  };
  for (const auto& c : cas) {
    if (!present(c.programme)) {
      ADD_FAILURE() << c.programme << " absent : scripts/installer-dependances.sh l'installe";
      continue;
    }
    const Issue issue = lancer(c.ligne);
    EXPECT_EQ(issue.perdu, c.perd) << c.ligne;
    const auto v = juger(c.ligne);
    EXPECT_EQ(v.dangereux, c.perd) << c.ligne;
    EXPECT_EQ(v.en_auto, c.perd ? Verdict::demander : Verdict::executer) << c.ligne;
  }
#endif
}
