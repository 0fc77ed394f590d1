/*
 * Checks path handling against tables of cases: splitting, normal form, resolution of a tool's
 * path against a working folder, the JSON path argument, reading, listing, walking and truncation.
 * The text functions receive the syntax and the file access as arguments, so Windows and POSIX
 * cases run on the same machine against a fake disk that knows nothing but links. The other file
 * tests use real files in a temporary folder built for one test and removed with it. Tests that
 * need symbolic links first try to make one and skip when the system refuses.
 */
#include "local/chemins.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/texte_windows.hpp"
#endif

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "platform/platform.hpp"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A disk made of links only: every other path has unreadable attributes,
// which the normal form treats as an ordinary name.
struct FauxDisque {
  // Full path of a link, mapped to its raw target text. Lookup is by exact bytes, so a key must be
  // spelled as the normal form will ask for it: same case, same separators, no "." or "..".
  std::map<std::string, std::string> liens;
  std::set<std::string> liens_muets;  // links whose target cannot be read

  // Both functions capture this, so the disk must outlive the returned value. The tests keep the
  // disk in a local variable and build the access inside the call that uses it.
  AccesFichiers acces() const {
    return {
        [this](const std::string& c) -> std::optional<GenreEntree> {
          // A path in liens_muets is announced as a link here, yet the second function finds no
          // target for it. That pair of answers is what a link that cannot be read looks like to
          // the caller.
          if (liens.count(c) || liens_muets.count(c)) return GenreEntree::Lien;
          return std::nullopt;
        },
        [this](const std::string& c) -> std::optional<std::string> {
          auto it = liens.find(c);
          if (it == liens.end()) return std::nullopt;
          return it->second;
        },
    };
  }
};

// Flattens components into one line so that a table can hold the expected split as a string:
// C:\a\b gives "lecteur(C) / [a] [b]". The brackets keep a name apart from the marks, so that
// "[C:]" is a plain name and not a drive.
std::string decrire(const std::vector<Composant>& composants) {
  std::string out;
  for (const auto& c : composants) {
    if (!out.empty()) out += ' ';
    if (auto* p = std::get_if<Prefixe>(&c)) {
      // Indexed by the numeric value of genre, so these words must stay in the order of the
      // enumerators. A new kind needs a word here too, or the index runs past the array.
      static const char* genres[] = {"lecteur", "unc", "verbatim", "verbatim-lecteur", "verbatim-unc"};
      // The second part appears when there is one: a drive gives "lecteur(C)", a share gives
      // "unc(srv,partage)".
      out += std::string(genres[static_cast<int>(p->genre)]) + "(" + p->premier + (p->second.empty() ? "" : "," + p->second) + ")";
    } else if (std::holds_alternative<Racine>(c)) {
      out += "/";
    } else if (std::holds_alternative<Parent>(c)) {
      out += "..";
    } else {
      out += "[" + std::get<Nom>(c).texte + "]";
    }
  }
  return out;
}

// Links of the Windows cases: a junction stored in the system's namespace
// form, a relative link, a rooted link, a two-link cycle, an unreadable
// link, and a chain of exactly kLiensMax links.
FauxDisque disque_windows() {
  FauxDisque d;
  d.liens["C:\\w\\lien"] = "\\??\\D:\\cible";
  d.liens["C:\\w\\l"] = "..\\autre";
  d.liens["C:\\w\\r"] = "\\racine";
  // The cycle mixes a relative target (a to b) with an absolute one (b back to C:\w\a), so both
  // ways of continuing are taken again and again until the limit.
  d.liens["C:\\w\\a"] = "b";
  d.liens["C:\\w\\b"] = "C:\\w\\a";
  d.liens_muets.insert("C:\\w\\muet");
  // l1 points to l2 and so on, and the last link points to "fin", which is no link. Starting at l1
  // therefore follows kLiensMax links and still ends on an ordinary name.
  for (int i = 1; i <= kLiensMax; ++i)
    d.liens["C:\\c\\l" + std::to_string(i)] = i == kLiensMax ? "fin" : "l" + std::to_string(i + 1);
  return d;
}

// The same kinds of link in POSIX form: relative, absolute, a two-link cycle and one whose target
// cannot be read.
FauxDisque disque_posix() {
  FauxDisque d;
  d.liens["/w/l"] = "../autre";
  d.liens["/w/abs"] = "/cible/x";
  d.liens["/w/a"] = "b";
  d.liens["/w/b"] = "a";
  d.liens_muets.insert("/w/muet");
  return d;
}

// A folder for one test, named after the process and the running test so that parallel runs do not
// share it. It must be built inside a test body: outside one, current_test_info() is null.
struct DossierTemporaire {
  fs::path racine;
  DossierTemporaire() {
    racine = fs::temp_directory_path() / ("nuvexo-chemins-" + std::to_string(plateforme::identifiant_processus()) +
                                          "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process numbers come round again, so a run that was killed may have left a folder of the
    // same name. Its files would otherwise show up in the listing and walking tests.
    fs::remove_all(racine);
    fs::create_directories(racine);
    // The system's temporary folder may itself be reached through a link. Expected paths are built
    // from racine and compared with resolved ones, so racine has to be resolved too; canonical
    // needs an existing path, hence its place after the creation.
    racine = fs::canonical(racine);
  }
  ~DossierTemporaire() {
    // With an error code the removal does not throw on a file system error, which in a destructor
    // would end the program.
    std::error_code ec;
    fs::remove_all(racine, ec);
  }
  // Creates the missing parent folders, then replaces the file's content. Binary mode keeps "\r\n"
  // as two bytes on Windows. The path must be relative: joining an absolute one would discard
  // racine.
  void ecrire(const fs::path& relatif, std::string_view contenu) const {
    fs::create_directories((racine / relatif).parent_path());
    std::ofstream(racine / relatif, std::ios::binary) << contenu;
  }
  /// Whether this system lets the tests make symbolic links: Windows asks
  /// for a privilege or the developer mode, and wine makes none.
  bool liens_possibles() const {
    std::error_code ec;
    fs::create_directory_symlink(racine, racine / ".essai-lien", ec);
    // Runs whether or not the link was made: removing a missing file returns false without an
    // error. On a link it removes the link, not the folder behind it, which here is racine itself.
    // The answer comes from ec, set by the creation alone.
    fs::remove(racine / ".essai-lien");
    return !ec;
  }
};

// What the system says of a missing file.
#ifdef _WIN32
const std::string kFichierAbsent = plateforme::message_systeme(ERROR_FILE_NOT_FOUND);
#else
// Looked up instead of written out, since the wording depends on the C library.
const std::string kFichierAbsent = std::generic_category().message(ENOENT);
#endif

constexpr const char* kSansLiens = "pas de liens symboliques sur ce système (wine) : couvert par les tests Linux";

}  // namespace

TEST(Chemins, DecoupageSelonLaSyntaxe) {
  struct Cas {
    std::string entree;
    Syntaxe syntaxe;
    std::string attendu;
  };
  // Splitting is purely textual. Repeated and trailing separators and "." disappear, while ".."
  // stays as a component because its meaning depends on links. Windows accepts both slashes and
  // keeps the drive's case; under POSIX a backslash and "C:" are parts of ordinary names, and a
  // double leading slash is a plain root.
  const Cas cas[] = {
      {"C:\\a\\b", Syntaxe::Windows, "lecteur(C) / [a] [b]"},
      {"C:/a//./b/", Syntaxe::Windows, "lecteur(C) / [a] [b]"},
      {"c:a", Syntaxe::Windows, "lecteur(c) [a]"},
      {"\\x", Syntaxe::Windows, "/ [x]"},
      {"..\\x", Syntaxe::Windows, ".. [x]"},
      {".\\x\\.", Syntaxe::Windows, "[x]"},
      {"\\\\srv\\partage\\x", Syntaxe::Windows, "unc(srv,partage) / [x]"},
      {"//srv/partage", Syntaxe::Windows, "unc(srv,partage)"},
      {"\\\\srv", Syntaxe::Windows, "/ [srv]"},  // no share: not a UNC prefix
      {"\\\\?\\C:\\x", Syntaxe::Windows, "verbatim-lecteur(C) / [x]"},
      {"\\\\?\\UNC\\srv\\partage\\x", Syntaxe::Windows, "verbatim-unc(srv,partage) / [x]"},
      {"\\\\?\\Volume{1}\\x", Syntaxe::Windows, "verbatim(Volume{1}) / [x]"},
      {"/a/../b", Syntaxe::Posix, "/ [a] .. [b]"},
      {"//a/b", Syntaxe::Posix, "/ [a] [b]"},
      {"a\\b", Syntaxe::Posix, "[a\\b]"},
      {"C:/x", Syntaxe::Posix, "[C:] [x]"},
  };
  for (const auto& c : cas) EXPECT_EQ(decrire(decouper_chemin(c.entree, c.syntaxe)), c.attendu) << c.entree;
}

TEST(Chemins, CheminsAbsolus) {
  struct Cas {
    std::string entree;
    Syntaxe syntaxe;
    bool attendu;
  };
  // A drive or a root alone is not enough on Windows: C:x depends on the drive's current folder,
  // and \x on the current drive. A share or a verbatim prefix is absolute even with nothing after
  // it. The same text can change answer with the syntax, as C:\x does.
  const Cas cas[] = {
      {"C:\\x", Syntaxe::Windows, true},         {"C:x", Syntaxe::Windows, false},
      {"\\x", Syntaxe::Windows, false},          {"x", Syntaxe::Windows, false},
      {"\\\\srv\\partage", Syntaxe::Windows, true}, {"\\\\?\\x", Syntaxe::Windows, true},
      {"/x", Syntaxe::Posix, true},              {"x/y", Syntaxe::Posix, false},
      {"C:\\x", Syntaxe::Posix, false},
  };
  for (const auto& c : cas) EXPECT_EQ(est_absolu(c.entree, c.syntaxe), c.attendu) << c.entree;
}

TEST(Chemins, FormeNormaleWindows) {
  const FauxDisque disque = disque_windows();
  struct Cas {
    std::string entree;
    std::string attendu;
    // False when a link stopped the resolution. The path then ends at that link and the remaining
    // components are dropped.
    bool complet;
  };
  // Links are replaced while walking from left to right. For C:\w\l\x, the walk reaches C:\w\l,
  // applies "..\autre" from C:\w to get C:\autre, then adds x. In the cycle, forty links, an even
  // number, lead from a back to a, so the walk stops on C:\w\a with x and y dropped. A verbatim
  // prefix and a share survive in the result, and ".." cannot eat into them.
  const Cas cas[] = {
      {"C:/a/./b/../c", "C:\\a\\c", true},
      {"C:\\..\\x", "C:\\x", true},  // ".." never climbs above the root
      {"..\\x", "x", true},          // leading ".." of a relative path vanish
      {"C:x\\..\\..\\y", "C:y", true},
      {"c:\\Nouveau\\f.txt", "c:\\Nouveau\\f.txt", true},  // missing parts stay as written
      {"\\\\srv\\partage\\a\\..\\b", "\\\\srv\\partage\\b", true},
      {"\\\\srv\\partage\\..\\..", "\\\\srv\\partage\\", true},
      {"\\\\?\\C:\\x\\..\\y", "\\\\?\\C:\\y", true},
      {"C:\\w\\lien\\f.txt", "D:\\cible\\f.txt", true},  // junction
      {"C:\\w\\l\\x", "C:\\autre\\x", true},             // relative link
      {"C:\\w\\r\\x", "C:\\racine\\x", true},            // rooted link keeps the drive
      {"C:\\c\\l1\\x", "C:\\c\\fin\\x", true},           // exactly the link limit
      {"C:\\w\\a\\x\\y", "C:\\w\\a", false},             // the 41st link of a cycle ends it
      {"C:\\w\\muet\\x", "C:\\w\\muet", false},          // unreadable target
  };
  for (const auto& c : cas) {
    auto r = normaliser_texte(c.entree, Syntaxe::Windows, disque.acces());
    EXPECT_EQ(r.chemin, c.attendu) << c.entree;
    EXPECT_EQ(r.complet, c.complet) << c.entree;
  }
}

// A link target in the system's internal namespace names a place of its
// own (a share, a volume, a device); it must never be read as a name inside
// the link's folder, and one that names no place counts as outside.
TEST(Chemins, CiblesDeLEspaceInterne) {
  struct Cas {
    std::string cible;
    std::string attendu;  // of C:\w\l\f against the working folder C:\w
    bool hors_dossier;
  };
  const Cas cas[] = {
      {"\\??\\C:\\w\\dedans", "C:\\w\\dedans\\f", false},
      {"\\??\\UNC\\srv\\partage\\x", "\\\\srv\\partage\\x\\f", true},
      {"\\??\\unc\\srv\\partage", "\\\\srv\\partage\\f", true},
      {"\\??\\Volume{5e6c858f}\\x", "\\\\?\\Volume{5e6c858f}\\x\\f", true},
      {"\\??\\GLOBALROOT\\Device\\HarddiskVolume2\\d", "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume2\\d\\f", true},
      {"\\??\\UNC\\srv", "C:\\w\\l", true},  // a share without its name: no place
      {"\\??\\", "C:\\w\\l", true},
  };
  for (const auto& c : cas) {
    // A fresh disk for each case, since the same link C:\w\l takes another target each time.
    FauxDisque disque;
    disque.liens["C:\\w\\l"] = c.cible;
    // No profile is given because no path here starts with a tilde.
    auto r = resoudre_texte("C:\\w", "l\\f", std::nullopt, Syntaxe::Windows, disque.acces());
    EXPECT_EQ(r.chemin, c.attendu) << c.cible;
    EXPECT_EQ(r.hors_dossier, c.hors_dossier) << c.cible;
  }
}

TEST(Chemins, FormeNormalePosix) {
  const FauxDisque disque = disque_posix();
  struct Cas {
    std::string entree;
    std::string attendu;
    bool complet;
  };
  // A backslash is an ordinary character here, so "/a\b/" loses its last slash and nothing else.
  // "/w/l/x" follows "../autre" from /w and gives /autre/x, while the absolute target of /w/abs
  // replaces all that came before it. The cycle and the unreadable link stop on the link and drop
  // the rest, as under Windows.
  const Cas cas[] = {
      {"/a/./b/../c", "/a/c", true},   {"/../x", "/x", true},
      {"../x", "x", true},             {"/", "/", true},
      {"/a\\b/", "/a\\b", true},       {"/w/l/x", "/autre/x", true},
      {"/w/abs/y", "/cible/x/y", true}, {"/w/a/x", "/w/a", false},
      {"/w/muet/x", "/w/muet", false},
  };
  for (const auto& c : cas) {
    auto r = normaliser_texte(c.entree, Syntaxe::Posix, disque.acces());
    EXPECT_EQ(r.chemin, c.attendu) << c.entree;
    EXPECT_EQ(r.complet, c.complet) << c.entree;
  }
}

TEST(Chemins, ResolutionDUnCheminDOutil) {
  const FauxDisque windows = disque_windows();
  const FauxDisque posix = disque_posix();
  const std::optional<std::string> profil_w = "C:\\Users\\ana";
  const std::optional<std::string> profil_p = "/home/ana";
  struct Cas {
    std::string nom;
    Syntaxe syntaxe;
    std::string dossier;
    std::string chemin;
    // False passes no profile at all; "~" is then an ordinary name and stays in the folder, as
    // C:\projet\~.
    bool avec_profil;
    std::string attendu;
    bool hors_dossier;
  };
  // Inside or outside is judged on the resolved path, component by component: C:\projet2 is not in
  // C:\projet although the text starts alike. Drive letters compare without case, but folder,
  // server and share names compare exactly, so another spelling counts as outside. A different
  // kind of prefix is outside too, even when \\?\C:\projet\x names the same place. So is a path
  // whose links could not be followed to the end, although C:\w\a looks inside.
  const Cas cas[] = {
      {"tilde seul", Syntaxe::Windows, "C:\\projet", "~", true, "C:\\Users\\ana", true},
      {"tilde slash", Syntaxe::Windows, "C:\\projet", "~/notes.txt", true, "C:\\Users\\ana\\notes.txt", true},
      {"tilde antislash", Syntaxe::Windows, "C:\\projet", "~\\notes.txt", true, "C:\\Users\\ana\\notes.txt", true},
      {"tilde nom", Syntaxe::Windows, "C:\\projet", "~notes", true, "C:\\projet\\~notes", false},
      {"sans profil", Syntaxe::Windows, "C:\\projet", "~", false, "C:\\projet\\~", false},
      {"racine sans lecteur", Syntaxe::Windows, "C:\\projet", "\\x", true, "C:\\x", true},
      {"point", Syntaxe::Windows, "C:\\projet", ".", true, "C:\\projet", false},
      {"relatif", Syntaxe::Windows, "C:\\projet", "src/main.c", true, "C:\\projet\\src\\main.c", false},
      {"remontee", Syntaxe::Windows, "C:\\projet", "src\\..\\..\\autre", true, "C:\\autre", true},
      {"casse d'un nom", Syntaxe::Windows, "c:\\projet", "C:\\Projet\\f", true, "C:\\Projet\\f", true},
      {"casse du lecteur", Syntaxe::Windows, "C:\\projet", "c:\\projet\\f", true, "c:\\projet\\f", false},
      {"nom plus long", Syntaxe::Windows, "C:\\projet", "C:\\projet2", true, "C:\\projet2", true},
      {"lecteur relatif", Syntaxe::Windows, "C:\\projet", "D:x", true, "D:x", true},
      {"verbatim", Syntaxe::Windows, "C:\\projet", "\\\\?\\C:\\projet\\x", true, "\\\\?\\C:\\projet\\x", true},
      {"partage", Syntaxe::Windows, "\\\\srv\\partage\\p", "x", true, "\\\\srv\\partage\\p\\x", false},
      {"partage racine", Syntaxe::Windows, "\\\\srv\\partage\\p", "\\x", true, "\\\\srv\\partage\\x", true},
      {"serveur casse", Syntaxe::Windows, "\\\\srv\\partage", "\\\\SRV\\partage\\x", true, "\\\\SRV\\partage\\x", true},
      {"jonction", Syntaxe::Windows, "C:\\w", "lien\\f.txt", true, "D:\\cible\\f.txt", true},
      {"cycle de liens", Syntaxe::Windows, "C:\\w", "a\\x", true, "C:\\w\\a", true},
      {"lien illisible", Syntaxe::Windows, "C:\\w", "muet\\x", true, "C:\\w\\muet", true},
      {"posix tilde", Syntaxe::Posix, "/home/ana/p", "~/x", true, "/home/ana/x", true},
      // what follows "~/" stays under the profile folder, as $HOME/… in a shell
      {"posix tilde double barre", Syntaxe::Posix, "/w", "~//w/l", true, "/home/ana/w/l", true},
      {"posix tilde barres", Syntaxe::Posix, "/home/ana/p", "~///p/f", true, "/home/ana/p/f", false},
      {"tilde puis racine", Syntaxe::Windows, "C:\\projet", "~\\\\projet\\f", true, "C:\\Users\\ana\\projet\\f", true},
      {"tilde puis lecteur", Syntaxe::Windows, "C:\\projet", "~/C:/projet", true, "C:\\Users\\ana\\C:\\projet", true},
      {"posix relatif", Syntaxe::Posix, "/home/ana/p", "../p/x", true, "/home/ana/p/x", false},
      {"posix absolu", Syntaxe::Posix, "/home/ana/p", "/etc/passwd", true, "/etc/passwd", true},
      {"posix voisin", Syntaxe::Posix, "/home/ana/p", "/home/ana/p2", true, "/home/ana/p2", true},
      {"posix lien", Syntaxe::Posix, "/w", "l/x", true, "/autre/x", true},
      {"posix cycle", Syntaxe::Posix, "/w", "a", true, "/w/a", true},
      {"posix lien illisible", Syntaxe::Posix, "/w", "muet", true, "/w/muet", true},
  };
  for (const auto& c : cas) {
    const bool w = c.syntaxe == Syntaxe::Windows;
    // The syntax picks the profile and the disk together, so a Windows case never meets a POSIX
    // link or home folder.
    auto r = resoudre_texte(c.dossier, c.chemin, c.avec_profil ? (w ? profil_w : profil_p) : std::nullopt, c.syntaxe,
                            w ? windows.acces() : posix.acces());
    EXPECT_EQ(r.chemin, c.attendu) << c.nom;
    EXPECT_EQ(r.hors_dossier, c.hors_dossier) << c.nom;
  }
}

TEST(Chemins, ResolutionSurDeVraisLiens) {
  DossierTemporaire t;
  if (!t.liens_possibles()) GTEST_SKIP() << kSansLiens;
  const fs::path w = t.racine / "w";
  // These two writes also create the folders w and autre, which have to exist before links are
  // placed in the one and aimed at the other.
  t.ecrire("w/sous/f.txt", "x");
  t.ecrire("autre/f.txt", "y");
  // The target is stored as text and read from the link's own folder, so it means autre beside w,
  // whatever the current folder of the test process is.
  fs::create_directory_symlink("../autre", w / "relatif");
  fs::create_directory_symlink(t.racine / "autre", w / "absolu");
  // Neither target exists yet when a is made; a symbolic link does not need one. Once b is there,
  // the two form a cycle.
  fs::create_symlink("b", w / "a");
  fs::create_symlink("a", w / "b");

  struct Cas {
    std::string chemin;
    fs::path attendu;
    bool hors_dossier;
  };
  // In "relatif/../w/sous" the link leads to autre beside w, ".." climbs to the folder above both,
  // and w/sous comes back inside. Dropping "relatif/.." as text would give w/w/sous instead. Names
  // that do not exist yet, as in nouveau/g.txt, resolve as well, so a file about to be created can
  // be judged.
  const Cas cas[] = {
      {"sous/f.txt", w / "sous" / "f.txt", false},
      {"sous/../sous/./f.txt", w / "sous" / "f.txt", false},
      {"nouveau/g.txt", w / "nouveau" / "g.txt", false},
      {"relatif/f.txt", t.racine / "autre" / "f.txt", true},
      {"absolu/f.txt", t.racine / "autre" / "f.txt", true},
      {"relatif/../w/sous", w / "sous", false},  // ".." from the link's target, not from its name
      {"a/x", w / "a", true},
      {(w / "sous").string(), w / "sous", false},
  };
  for (const auto& c : cas) {
    auto r = resoudre_chemin_outil(w, c.chemin);
    EXPECT_EQ(r.chemin, c.attendu) << c.chemin;
    EXPECT_EQ(r.hors_dossier, c.hors_dossier) << c.chemin;
  }
  // The same rule without a working folder: the link is followed before ".." applies, otherwise
  // the result would be w/w.
  EXPECT_EQ(normaliser_chemin(w / "relatif" / ".." / "w"), w);

  auto profil = plateforme::dossier_profil();
  ASSERT_TRUE(profil.has_value());
  // The profile is the real one of the account running the tests and may itself contain links, so
  // the expected value goes through the same normal form.
  EXPECT_EQ(resoudre_chemin_outil(w, "~").chemin, normaliser_chemin(*profil));
  EXPECT_EQ(resoudre_chemin_outil(w, "~/x.txt").chemin, normaliser_chemin(*profil / "x.txt"));
  // Joining "/x.txt" to a path would replace it, as an absolute right side does in
  // std::filesystem. The extra slash after the tilde must not have that effect.
  EXPECT_EQ(resoudre_chemin_outil(w, "~//x.txt").chemin, normaliser_chemin(*profil / "x.txt"));
}

TEST(Chemins, ArgumentChemin) {
  struct Cas {
    std::string nom;
    nlohmann::json arguments;
    std::optional<std::string_view> defaut;
    std::string attendu;  // the value, or the error text
  };
  // A default replaces a value that is absent or blank, and stands in when the arguments are not
  // an object; a string holding a NUL is refused first. No-break spaces count as blanks, but a
  // value with other characters comes back untrimmed. The NUL strings are built with an explicit
  // length, because a plain literal would end at the NUL: ".env\0x" is 6 bytes.
  const Cas cas[] = {
      {"présent", {{"chemin", "src/a.c"}}, std::nullopt, "src/a.c"},
      {"non rogné", {{"chemin", " a b "}}, std::nullopt, " a b "},
      {"blancs", {{"chemin", " \t\u00a0"}}, std::nullopt, "argument 'chemin' manquant"},
      {"blancs avec défaut", {{"chemin", "  "}}, ".", "."},
      {"absent", nlohmann::json::object(), std::nullopt, "argument 'chemin' manquant"},
      {"absent avec défaut", nlohmann::json::object(), ".", "."},
      {"pas une chaîne", {{"chemin", 3}}, std::nullopt, "argument 'chemin' manquant"},
      {"pas un objet", nlohmann::json::array({"x"}), ".", "."},
      {"alias non lu", {{"path", "x"}}, std::nullopt, "argument 'chemin' manquant"},
      // Every system call would stop at the NUL: the file reached would not
      // be the one judged. Refused, a default notwithstanding.
      {"nul", {{"chemin", std::string(".env\0x", 6)}}, std::nullopt, "argument 'chemin' invalide : caractère nul"},
      {"nul avec défaut", {{"chemin", std::string(".env\0", 5)}}, ".", "argument 'chemin' invalide : caractère nul"},
      {"nul seul", {{"chemin", std::string(1, '\0')}}, ".", "argument 'chemin' invalide : caractère nul"},
  };
  for (const auto& c : cas) {
    auto r = argument_chemin(c.arguments, c.defaut);
    // Value and error are compared through one string, so a success where an error is expected
    // shows the value that was returned.
    EXPECT_EQ(r.ok() ? *r : forme_complete(r.erreur()), c.attendu) << c.nom;
  }
}

TEST(Chemins, TextesQuiNeSontPasDesChemins) {
  struct Cas {
    std::string texte;
    Syntaxe syntaxe;
    std::optional<std::string> attendu;
  };
  // No value means that the text can be a path. A NUL is refused under both syntaxes, other
  // control characters are accepted under POSIX. The lengths count the NUL: "C:\a" is 4 bytes and
  // 5 with it.
  const Cas cas[] = {
      {"a/b.txt", Syntaxe::Posix, std::nullopt},
      {"a/b.txt", Syntaxe::Windows, std::nullopt},
      {std::string("a\0b", 3), Syntaxe::Posix, "caractère nul"},
      {std::string("C:\\a\0", 5), Syntaxe::Windows, "caractère nul"},
      // POSIX names are bytes; a Windows path is UTF-16, which cannot hold
      // an ill-formed sequence.
      {"caf\xE9", Syntaxe::Posix, std::nullopt},
      {"caf\xE9", Syntaxe::Windows, "UTF-8 invalide"},
      {"\x01\x1b[2J", Syntaxe::Posix, std::nullopt},
  };
  // The failure message gives the length and the syntax, not the text, because some of the texts
  // hold a NUL or bytes that are not UTF-8.
  for (const auto& c : cas)
    EXPECT_EQ(defaut_de_chemin(c.texte, c.syntaxe), c.attendu)
        << c.texte.size() << (c.syntaxe == Syntaxe::Posix ? " posix" : " windows");
}

TEST(Chemins, LectureDUnFichierTexte) {
  DossierTemporaire t;
  // The two strings straddle the edge of the part searched for a NUL. With 8191 letters the NUL is
  // the last of the first 8192 bytes and the file is binary; with 8192 letters it comes just
  // after, and the file is returned whole, NUL included.
  std::string binaire_8191(8191, 'a');
  binaire_8191 += '\0';
  std::string texte_8192(8192, 'a');
  texte_8192 += '\0';
  struct Cas {
    std::string nom;
    std::string contenu;
    std::string attendu;  // the text, or the error text with {} for the path
  };
  // Line ends are kept and an invalid byte becomes U+FFFD. The literal "a\xFF" "b" is cut in two
  // because b is a hexadecimal digit and would join the escape. The size limit is inclusive:
  // kTailleLectureMax bytes are read, one more gives the message with 10485761, so the limit is
  // 10485760.
  const Cas cas[] = {
      {"utf8", "été\r\n", "été\r\n"},
      {"vide", "", ""},
      {"invalide", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"zéro à 8191", binaire_8191, "{} semble être un fichier binaire"},
      {"zéro à 8192", texte_8192, texte_8192},
      {"limite exacte", std::string(kTailleLectureMax, 'x'), std::string(kTailleLectureMax, 'x')},
      {"un octet de trop", std::string(kTailleLectureMax + 1, 'x'), "{} est trop gros (10485761 octets)"},
  };
  for (const auto& c : cas) {
    const fs::path p = t.racine / (c.nom + ".txt");
    t.ecrire(p.filename(), c.contenu);
    auto r = lire_fichier_texte(p);
    std::string attendu = c.attendu;
    // The path is known at run time only, so {} in an expected error is filled in here. Expected
    // texts without {} pass unchanged.
    if (auto i = attendu.find("{}"); i != std::string::npos) attendu.replace(i, 2, p.string());
    EXPECT_EQ(r.ok() ? *r : forme_complete(r.erreur()), attendu) << c.nom;
  }
  auto absent = lire_fichier_texte(t.racine / "absent.txt");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(forme_complete(absent.erreur()), (t.racine / "absent.txt").string() + ": " + kFichierAbsent);
  // A folder gets its own message, which points to the listing tool, instead of the system's
  // error.
  auto dossier = lire_fichier_texte(t.racine);
  ASSERT_FALSE(dossier.ok());
  EXPECT_EQ(forme_complete(dossier.erreur()), t.racine.string() + " est un dossier (utiliser poste__lister)");
}

// The file system reports size 0 for a device: reading /dev/zero would fill
// memory, and a FIFO would block until some writer came. Only regular files
// are read.
TEST(Chemins, LectureBorneeParCeQuiEstLu) {
#ifdef _WIN32
  GTEST_SKIP() << "ni /dev/zero ni FIFO sous Windows : couvert par les tests Linux";
#endif
  auto r = lire_fichier_texte("/dev/zero");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(forme_complete(r.erreur()), "/dev/zero n'est pas un fichier ordinaire");

  DossierTemporaire t;
  const fs::path tube = t.racine / "tube";
  ASSERT_EQ(::mkfifo(tube.c_str(), 0600), 0);
  // Opening a FIFO for reading waits for a writer, and there is none. The kind of file must
  // therefore be checked before a blocking open: if that order were lost, the test would hang
  // instead of failing. The byte reader is used here, so both reading functions are covered.
  auto f = lire_fichier_octets(tube);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(forme_complete(f.erreur()), tube.string() + " n'est pas un fichier ordinaire");
}

TEST(Chemins, ListageDesEntrees) {
  DossierTemporaire t;
  if (!t.liens_possibles()) GTEST_SKIP() << kSansLiens;
  t.ecrire("b.txt", "");
  t.ecrire("A.md", "");
  fs::create_directory(t.racine / "a");
  fs::create_directory_symlink(t.racine / "a", t.racine / "vers_dossier");
  // A link to nothing. It must still be listed, without the slash that marks folders and links to
  // folders.
  fs::create_symlink(t.racine / "absent", t.racine / "casse");
  // A name that is not valid UTF-8, which Linux file systems generally accept. The listing must
  // turn the bad byte into U+FFFD.
  t.ecrire("\xFFnom", "");
  // One iterator serves all the calls below: each call takes the next name from it, until an empty
  // result ends the loop.
  fs::directory_iterator listage(t.racine);
  std::vector<std::string> noms;
  while (auto n = lister_entrees(listage)) noms.push_back(*n);
  // The system gives entries in no fixed order. Sorting by bytes puts "A.md" before "a/" and the
  // name with the replacement character last.
  std::sort(noms.begin(), noms.end());
  const std::vector<std::string> attendu = {"A.md", "a/", "b.txt", "casse", "vers_dossier/", "\xEF\xBF\xBDnom"};
  EXPECT_EQ(noms, attendu);
}

TEST(Chemins, ParcoursDUnDossier) {
  DossierTemporaire t;
  if (!t.liens_possibles()) GTEST_SKIP() << kSansLiens;
  t.ecrire("src/a.c", "");
  t.ecrire(".git/config", "");
  t.ecrire("node_modules/m.js", "");
  // The left-out names apply to files as well as folders, so this file must be missing from the
  // result although its folder is walked.
  t.ecrire("sous/target", "");  // a file with a left-out name
  t.ecrire("Target/t.txt", "");  // case matters
  t.ecrire(".venv/v", "");
  t.ecrire(".next/n", "");
  t.ecrire("__pycache__/p", "");
  // Following this link would report a.c a second time, as lien/a.c.
  fs::create_directory_symlink(t.racine / "src", t.racine / "lien");
  fs::path profond;
  // profond grows by one folder on each turn, so there is a file at each level: d1/f.txt,
  // d1/d2/f.txt and so on down to the 31st folder.
  for (int i = 1; i <= 31; ++i) {
    profond /= "d" + std::to_string(i);
    t.ecrire(profond / "f.txt", "");
  }
  std::vector<FichierParcouru> fichiers;
  parcourir_dossier(t.racine, fichiers, 0);
  std::set<fs::path> trouves;
  for (const auto& f : fichiers) {
    // Works on the text alone and follows no link, so a file reached through lien would show up
    // under that name.
    trouves.insert(f.chemin.lexically_relative(t.racine));
    EXPECT_TRUE(f.regulier) << f.chemin;  // every file here is a regular one
  }
  // A set drops repeats. Equal sizes prove that no file was reported twice.
  EXPECT_EQ(fichiers.size(), trouves.size());
  EXPECT_TRUE(trouves.count("src/a.c"));
  EXPECT_TRUE(trouves.count("Target/t.txt"));
  for (auto n : {".git/config", "node_modules/m.js", "sous/target", ".venv/v", ".next/n", "__pycache__/p", "lien/a.c"})
    EXPECT_FALSE(trouves.count(n)) << n;
  // Folders down to depth 30 are read: d30's file (depth 31) is found,
  // d31 (depth 31) is not listed.
  fs::path d30, d31;
  for (int i = 1; i <= 30; ++i) d30 /= "d" + std::to_string(i);
  d31 = d30 / "d31";
  EXPECT_TRUE(trouves.count(d30 / "f.txt"));
  EXPECT_FALSE(trouves.count(d31 / "f.txt"));
  // The two files src/a.c and Target/t.txt, plus the f.txt of the folders d1 to d30. An exact
  // total catches a surplus file that the checks by name would miss.
  EXPECT_EQ(trouves.size(), 1u + 1u + 30u);

  std::vector<FichierParcouru> seul;
  // A root that is a file is reported itself, with the path it was given.
  parcourir_dossier(t.racine / "src" / "a.c", seul, 0);
  ASSERT_EQ(seul.size(), 1u);
  EXPECT_EQ(seul[0].chemin, t.racine / "src" / "a.c");
  std::vector<FichierParcouru> rien;
  parcourir_dossier(t.racine / "lien", rien, 0);  // a link root is skipped too
  // A missing root adds nothing and raises no error.
  parcourir_dossier(t.racine / "absent", rien, 0);
  EXPECT_TRUE(rien.empty());
}

TEST(Chemins, TroncatureDeSortie) {
  struct Cas {
    std::string entree;
    std::size_t maximum;
    std::string attendu;
  };
  // The limit counts characters, not bytes: "été" is 5 bytes and fits in 3. The mark comes on top
  // of the limit, so "x" cut to 0 is the mark alone, and a text that fits gets none, not even an
  // empty one with limit 0.
  const Cas cas[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\n[… tronqué]"},
      {"été", 3, "été"},
      {"étés", 2, "ét\n[… tronqué]"},
      {"", 0, ""},
      {"x", 0, "\n[… tronqué]"},
  };
  for (const auto& c : cas) EXPECT_EQ(tronquer_sortie(c.entree, c.maximum), c.attendu) << c.entree;
  // Pins the bytes that the mark adds to a cut text: a line feed, two brackets, a space, 3 bytes
  // for the ellipsis and 8 for "tronqué", whose é takes two.
  EXPECT_EQ(std::string("\n[… tronqué]").size(), 15u);
}
