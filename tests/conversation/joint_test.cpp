/*
 * Checks how "@path" mentions in a message are found, judged, read and replaced by wrapped blocks,
 * and how project instructions are put ahead of a message. The search and the readers are also
 * called directly; the other attachment tests run the whole coroutine on a private event loop.
 * Their fixture plays the terminal: it answers the questions, supplies the identifiers, and
 * records warnings, notices and questions. Those records and the identifier counter build up over
 * successive calls in one test, which is why some tests clear a list between two calls.
 */
#include "conversation/joint.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <functional>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "affichage/colle.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "conversation/consignes.hpp"

namespace fs = std::filesystem;

// Readable failures: "{5,11,a.txt}" rather than bytes.
void PrintTo(const Mention& m, std::ostream* os) {
  *os << "{" << m.index_arobase << "," << m.index_fin << "," << m.chemin << "}";
}

// Positions are byte offsets: the "@" itself, then one past the last byte kept. In "voir @a.txt,
// merci" the "@" is byte 5 and the five bytes of the path end at 11, the comma being dropped.
// Accents count double in UTF-8, so "@é/ü.txt" ends at 10, not 8.
TEST(Mentions, Recherche) {
  struct Cas {
    std::string nom;
    std::string texte;
    std::vector<Mention> attendu;
  };
  // In the pasted block case the opening line takes 24 bytes with its newline, "@dedans" and its
  // newline 8, the closing tag 24 and the space 1, so "@dehors" starts at 57. A block left open,
  // or closed under another id, hides every mention up to the end of the text.
  const Cas cas[] = {
      {"ponctuation finale retirée", "voir @a.txt, merci", {{5, 11, "a.txt"}}},
      {"ponctuation répétée", "@a!?),.:;", {{0, 2, "a"}}},
      {"points intérieurs gardés", "@a.b.c.", {{0, 6, "a.b.c"}}},
      {"adresse : @ après une lettre", "mail@exemple.fr", {}},
      {"@ après une parenthèse", "(@a)", {}},
      {"@ seul", "@ x @", {}},
      {"mot vide après ponctuation", "@,. fin", {}},
      {"espace insécable avant", "x\u00a0@a", {{3, 5, "a"}}},
      {"caractères accentués", "@é/ü.txt", {{0, 10, "é/ü.txt"}}},
      {"deux mentions", "@a @b\n@c", {{0, 2, "a"}, {3, 5, "b"}, {6, 8, "c"}}},
      {"dans un bloc collé",
       "<texte_colle id=\"1234\">\n@dedans\n</texte_colle id=\"1234\"> @dehors",
       {{57, 64, "dehors"}}},
      {"bloc avec titre",
       "<texte_colle id=\"z1\" titre=\"t\">\n@in\n</texte_colle id=\"z1\">\n@out",
       {{59, 63, "out"}}},
      {"bloc jamais fermé", "<texte_colle id=\"1234\">\n@dedans\n@encore", {}},
      {"fermeture d'un autre bloc", "<texte_colle id=\"1\">\n@a\n</texte_colle id=\"2\"> @b", {}},
      {"bloc sans id", "<texte_colle >@a</texte_colle id=\"\"> @b", {{37, 39, "b"}}},
      {"id coupé au id= suivant", "<texte_colle id=\"abid=\"x\">@a</texte_colle id=\"ab\"> @b", {{51, 53, "b"}}},
      {"collé contre la fermeture", "<texte_colle id=\"1\">\n</texte_colle id=\"1\">@x", {}},
      {"sans espace après texte_colle", "<texte_colle>\n@a", {{14, 16, "a"}}},
  };
  for (const auto& c : cas) EXPECT_EQ(chercher_mentions(c.texte), c.attendu) << c.nom;
}

namespace {

struct Joint : DossiersTemporaires {
  fs::path dossier;
  std::vector<std::string> avertissements;
  std::vector<std::string> notices;
  std::vector<DemandeJointure> demandes;
  // The answer given to each question; a test sets it before the call it concerns.
  bool reponse = true;
  // Counts draws over the whole test, not per call: a second attachment in the same test gets
  // "id000001" even when it comes from a separate call to joindre.
  int tirages = 0;
  std::vector<std::string> ids_prevus;  // drawn in order, then "id00000N"

  void SetUp() override {
    DossiersTemporaires::SetUp();
    // A skip raised in the base SetUp returns from that function alone, so it has to be tested
    // here before the temporary root is used.
    if (IsSkipped()) return;
    dossier = racine / "projet";
    fs::create_directories(dossier / ".git");
  }

  // The callbacks capture the fixture and write into its lists, so the result must not outlive the
  // test. Colours are left at their default; a test that wants them sets the field afterwards.
  EnvironnementJointure environnement(ModePermission mode, bool confirmation_possible) {
    EnvironnementJointure env;
    env.dossier = dossier;
    env.mode = mode;
    env.confirmation_possible = confirmation_possible;
    // A coroutine lambda reaches its captures through the closure object, which must therefore
    // live until the coroutine ends. The request is taken by value so that it lives in the
    // coroutine's own frame.
    env.confirmer = [this](DemandeJointure d) -> asio::awaitable<bool> {
      demandes.push_back(std::move(d));
      co_return reponse;
    };
    env.avertir = [this](const std::string& m) { avertissements.push_back(m); };
    env.ecrire = [this](const std::string& t) { notices.push_back(t); };
    env.tirer_identifiant = [this] {
      const int n = tirages++;
      if (n < static_cast<int>(ids_prevus.size())) return ids_prevus[n];
      // Gives eight characters for draws 0 to 9, such as "id000003".
      return "id" + std::string(5, '0') + std::to_string(n);
    };
    return env;
  }

  // Runs the coroutine to its end on a loop of its own, so that tests can treat it as a plain
  // function. An exception is carried out of the completion handler and rethrown here, where the
  // test framework reports it against the running test.
  std::string joindre(const EnvironnementJointure& env, std::string texte) {
    asio::io_context ctx;
    // Keeps run() from returning if the loop is briefly out of work while the coroutine is still
    // pending. The completion handler must release it, or run() would never return.
    auto garde = asio::make_work_guard(ctx);
    std::string resultat;
    std::exception_ptr erreur;
    asio::co_spawn(ctx, joindre_fichiers_selon(env, std::move(texte)), [&](std::exception_ptr e, std::string r) {
      erreur = e;
      resultat = std::move(r);
      garde.reset();
    });
    ctx.run();
    if (erreur) std::rethrow_exception(erreur);
    return resultat;
  }
};

// Expected blocks come from the production wrapper, so the tests using this check the id, title,
// content and placement of a block rather than the wrapper's own format.
std::string bloc(const std::string& id, const std::string& titre, const std::string& texte) {
  return envelopper_collage(id, titre, texte);
}

}  // namespace

// With no mention, outer blanks and the final newline survive. Once a mention is present the
// message is trimmed even if nothing gets attached, as DossierOuAbsentRestentTelsQuels shows.
TEST_F(Joint, SansMentionTexteInchange) {
  const auto env = environnement(ModePermission::manuel, true);
  EXPECT_EQ(joindre(env, "  rien à joindre \n"), "  rien à joindre \n");
  EXPECT_TRUE(notices.empty());
}

TEST_F(Joint, FichierDuDossier) {
  ecrire(dossier / "a.txt", "l1\nl2\n\n\r\n");
  const auto env = environnement(ModePermission::manuel, false);
  // The blank line ends of the file are dropped before wrapping, leaving two lines for the notice
  // to count. The space before the mention goes too, while the comma that the search left out of
  // the path stays after the block.
  EXPECT_EQ(joindre(env, "voir @a.txt, merci"), "voir\n\n" + bloc("id000000", "a.txt", "l1\nl2") + "\n\n, merci");
  EXPECT_EQ(notices, std::vector<std::string>{"  [Fichier a.txt +2 lignes]\n"});
  EXPECT_TRUE(avertissements.empty());
  EXPECT_TRUE(demandes.empty());
}

TEST_F(Joint, DeuxFichiersEtTexteEntreEux) {
  ecrire(dossier / "a.txt", "A");
  fs::create_directories(dossier / "src");
  ecrire(dossier / "src" / "b.rs", "B\n");
  auto env = environnement(ModePermission::auto_, false);
  env.couleurs = true;
  // Text between two blocks loses its trailing blanks but keeps its leading ones: "  et" and a tab
  // become "  et". The tab before the first mention vanishes, since no text is left there.
  EXPECT_EQ(joindre(env, "\t@a.txt  et\t@src/b.rs"),
            bloc("id000000", "a.txt", "A") + "\n\n  et\n\n" + bloc("id000001", "src/b.rs", "B"));
  EXPECT_EQ(notices, (std::vector<std::string>{"\x1b[2m  [Fichier a.txt +1 lignes]\x1b[0m\n",
                                               "\x1b[2m  [Fichier src/b.rs +1 lignes]\x1b[0m\n"}));
}

// A missing name or a folder is taken as ordinary text: no warning and no question, even though a
// terminal is available.
TEST_F(Joint, DossierOuAbsentRestentTelsQuels) {
  fs::create_directories(dossier / "src");
  const auto env = environnement(ModePermission::manuel, true);
  EXPECT_EQ(joindre(env, "  voir @absent et @src "), "voir @absent et @src");
  EXPECT_TRUE(avertissements.empty());
  EXPECT_TRUE(demandes.empty());
}

TEST_F(Joint, HorsDuDossier) {
  ecrire(racine / "dehors.txt", "x");
  const std::string chemin = (racine / "dehors.txt").string();
  // No terminal to ask: not attached, one warning.
  EXPECT_EQ(joindre(environnement(ModePermission::auto_, false), "lis @" + chemin), "lis @" + chemin);
  EXPECT_EQ(avertissements,
            std::vector<std::string>{"@" + chemin + " : confirmation impossible sans terminal, fichier non joint"});
  // Asked, refused: kept as text, silently.
  avertissements.clear();
  reponse = false;
  EXPECT_EQ(joindre(environnement(ModePermission::auto_, true), "lis @" + chemin), "lis @" + chemin);
  ASSERT_EQ(demandes.size(), 1u);
  EXPECT_EQ(demandes[0].titre, "Joindre un fichier");
  EXPECT_EQ(demandes[0].cible, chemin);
  EXPECT_EQ(demandes[0].raisons, std::vector<std::string>{"hors du dossier de travail"});
  EXPECT_TRUE(avertissements.empty());
  // Asked, accepted: attached.
  reponse = true;
  // Still the first identifier: the two calls that attached nothing drew none.
  EXPECT_EQ(joindre(environnement(ModePermission::auto_, true), "lis @" + chemin),
            "lis\n\n" + bloc("id000000", chemin, "x"));
  // "~/" is the profile folder, outside the working folder.
  ecrire(racine / "home" / "notes.txt", "n");
  demandes.clear();
  // The title and the question keep the "~/" spelling as typed, while the file is read from the
  // profile folder. This is the second draw of the test, hence "id000001".
  EXPECT_EQ(joindre(environnement(ModePermission::manuel, true), "@~/notes.txt"), bloc("id000001", "~/notes.txt", "n"));
  ASSERT_EQ(demandes.size(), 1u);
  EXPECT_EQ(demandes[0].cible, "~/notes.txt");
}

// Being inside the working folder does not exempt a sensitive file. Plan mode refuses it with a
// warning and no question; the three other modes ask, auto included, and a refusal by the person
// leaves no warning.
TEST_F(Joint, FichierSensible) {
  ecrire(dossier / ".env", "CLE=1");
  EXPECT_EQ(joindre(environnement(ModePermission::plan, true), "@.env"), "@.env");
  EXPECT_EQ(avertissements, std::vector<std::string>{"@.env : lecture refusée dans ce mode"});
  EXPECT_TRUE(demandes.empty());
  avertissements.clear();
  for (auto mode : {ModePermission::manuel, ModePermission::accepter_modifications, ModePermission::auto_}) {
    demandes.clear();
    reponse = false;
    EXPECT_EQ(joindre(environnement(mode, true), "@.env"), "@.env") << nom_mode(mode);
    ASSERT_EQ(demandes.size(), 1u) << nom_mode(mode);
    EXPECT_EQ(demandes[0].titre, "Joindre un fichier sensible");
    EXPECT_EQ(demandes[0].raisons,
              std::vector<std::string>{"lecture d'un fichier sensible : son contenu sera envoyé au modèle"});
  }
  EXPECT_TRUE(avertissements.empty());
}

TEST_F(Joint, LectureDuFichier) {
  struct Cas {
    std::string nom;
    std::string contenu;
    std::string attendu;  // "" when read, else the reason
  };
  // These two strings frame the binary check, which looks for a NUL in the first 8192 bytes: index
  // 8191 is the last one seen, index 8192 the first one ignored.
  std::string nul_8191(9000, 'a');
  nul_8191[8191] = '\0';
  std::string nul_8192(9000, 'a');
  nul_8192[8192] = '\0';
  // The limit is inclusive: 204800 bytes is exactly 200 × 1024. Sizes are shown in whole Ko
  // rounded down, so 204801 still reads as 200 and 300000 (292.97) as 292.
  const Cas cas[] = {
      {"204800 octets", std::string(204800, 'x'), ""},
      {"204801 octets", std::string(204801, 'x'), "trop gros (200 Ko, maximum 200 Ko)"},
      {"300000 octets", std::string(300000, 'x'), "trop gros (292 Ko, maximum 200 Ko)"},
      {"NUL à 8191", nul_8191, "fichier binaire"},
      {"NUL à 8192 seulement", nul_8192, ""},
      {"UTF-8 invalide", "abc\xff", "fichier binaire (UTF-8 invalide)"},
      {"vide", "", ""},
  };
  for (const auto& c : cas) {
    ecrire(racine / "f", c.contenu);
    auto r = lire_fichier_joint(racine / "f");
    EXPECT_EQ(r.ok() ? "" : forme_complete(r.erreur()), c.attendu) << c.nom;
    if (r.ok()) {
      EXPECT_EQ(*r, c.contenu) << c.nom;
    }
  }
  fs::create_directories(racine / "d");
  auto dossier_lu = lire_fichier_joint(racine / "d");
  ASSERT_FALSE(dossier_lu.ok());
  EXPECT_EQ(forme_complete(dossier_lu.erreur()), "ce n'est pas un fichier");
  auto absent = lire_fichier_joint(racine / "absent");
  ASSERT_FALSE(absent.ok());
#ifdef _WIN32
  // The system's own wording, in its language.
  EXPECT_TRUE(forme_complete(absent.erreur()).starts_with("lecture impossible (")) << forme_complete(absent.erreur());
#else
  EXPECT_EQ(forme_complete(absent.erreur()), "lecture impossible (No such file or directory)");
#endif
}

// The attached file and the project instructions are judged on the opened
// file: a path that turns into a FIFO between a check and the open (here a
// link swapped back and forth) never blocks the turn, and never gives the
// FIFO's bytes. Whoever blocks on the FIFO is released by the swapper,
// which then writes "tube" into it: what the reader returns shows it.
TEST_F(Joint, TubeEchangeApresLeControle) {
#ifdef _WIN32
  GTEST_SKIP() << "pas de tubes nommés POSIX sous Windows : couvert par les tests Linux";
#else
  const fs::path fichier = racine / "vrai.md";
  const fs::path tube = racine / "tube";
  const fs::path cible = racine / "NUVEXO.md";
  ecrire(fichier, "contenu");
  ASSERT_EQ(::mkfifo(tube.c_str(), 0600), 0);
  struct Cas {
    std::string nom;
    std::function<std::optional<std::string>()> lire;
  };
  const Cas cas[] = {
      {"consignes", [&] { return lire_consignes(cible); }},
      {"fichier joint", [&]() -> std::optional<std::string> {
         auto r = lire_fichier_joint(cible);
         return r.ok() ? std::optional(*r) : std::nullopt;
       }},
  };
  for (const auto& c : cas) {
    // The swapper of the previous case may have left the link on either target, and creating a
    // symlink fails if the name exists.
    fs::remove(cible);
    fs::create_symlink(fichier, cible);
    std::atomic<bool> fini = false;
    std::thread echangeur([&] {
      // A write to a FIFO whose reader is gone must not end the test.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      // The mask belongs to this thread alone, and SIGPIPE is sent to the thread that wrote, so
      // blocking it here is enough: the write then fails with an error instead.
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      const fs::path provisoire = racine / "provisoire";
      for (bool vers_tube = true; !fini; vers_tube = !vers_tube) {
        fs::remove(provisoire);
        fs::create_symlink(vers_tube ? tube : fichier, provisoire);
        // Renaming over the link swaps it in one step, so the reader finds one target or the other
        // and never a missing name.
        fs::rename(provisoire, cible);
        // A non-blocking open for writing fails when nobody has the FIFO open for reading. A valid
        // descriptor therefore means a reader was caught on it, and this open is what releases one
        // that was waiting.
        const int fd = ::open(tube.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          (void)!::write(fd, "tube", 4);
          ::close(fd);
        }
      }
    });
    std::size_t contenus = 0;
    for (int i = 0; i < 3000; ++i) {
      auto lu = c.lire();
      // An empty result is accepted, as the link may point to the FIFO at that moment; a result
      // holding anything but the regular file's text, such as "tube", is the failure sought.
      ASSERT_TRUE(!lu || *lu == "contenu") << c.nom << " : " << *lu;
      contenus += lu.has_value();
    }
    // Must come before the join, since the swapper loops until it sees this flag.
    fini = true;
    echangeur.join();
    EXPECT_GT(contenus, 0u) << c.nom;  // the regular file was read at times
  }
#endif
}

// Unlike a missing file, one that exists but cannot be read as text is reported, and the mention
// stays in the message as typed.
TEST_F(Joint, RefusDeLectureAverti) {
  ecrire(dossier / "gros.bin", std::string(204801, 'x'));
  EXPECT_EQ(joindre(environnement(ModePermission::manuel, true), "vois @gros.bin !"), "vois @gros.bin !");
  EXPECT_EQ(avertissements, std::vector<std::string>{"@gros.bin : trop gros (200 Ko, maximum 200 Ko)"});
  EXPECT_TRUE(notices.empty());
}

TEST_F(Joint, IdentifiantsSansCollision) {
  ecrire(dossier / "a.txt", "contient aaaaaaaa ici");
  ecrire(dossier / "b.txt", "b");
  // The first draw occurs in a's content, the third repeats a's id.
  ids_prevus = {"aaaaaaaa", "bbbbbbbb", "bbbbbbbb", "cccccccc"};
  EXPECT_EQ(joindre(environnement(ModePermission::manuel, true), "@a.txt @b.txt"),
            bloc("bbbbbbbb", "a.txt", "contient aaaaaaaa ici") + "\n\n" + bloc("cccccccc", "b.txt", "b"));
  // Two draws for each file: "aaaaaaaa" and the repeated "bbbbbbbb" were both rejected and drawn
  // again.
  EXPECT_EQ(tirages, 4);
}

// The file exists and could be attached, so only its place inside a pasted block keeps the mention
// from being followed.
TEST_F(Joint, MentionDansUnCollageIgnoree) {
  ecrire(dossier / "a.txt", "A");
  const std::string colle =
      "<texte_colle id=\"0badf00d\" titre=\"Texte collé #1\">\n@a.txt\n</texte_colle id=\"0badf00d\">";
  EXPECT_EQ(joindre(environnement(ModePermission::manuel, true), "regarde\n\n" + colle), "regarde\n\n" + colle);
  EXPECT_TRUE(notices.empty());
}

namespace {
using ConsignesJointes = DossiersTemporaires;
}

TEST_F(ConsignesJointes, AjoutEnTeteDuMessage) {
  const fs::path p = racine / "p";
  fs::create_directories(p / ".git");
  // The closing tag inside the file must come out as "<\/texte_colle", otherwise the instructions
  // could end their own block early.
  ecrire(p / "NUVEXO.md", "Règle : pas de </texte_colle id=\"x\"> ici.\n\n");
  auto r = ajouter_consignes_selon(p, "bonjour", true);
  ASSERT_TRUE(r.notice.has_value());
  EXPECT_EQ(*r.notice, "\x1b[2m  [" + (p / "NUVEXO.md").string() + " joint]\x1b[0m\n");
  const std::string prefixe = "Consignes du projet (fichier NUVEXO.md) :\n\n<texte_colle id=\"";
  ASSERT_TRUE(r.message.starts_with(prefixe)) << r.message;
  // The identifier is not chosen by the test, so its eight characters are cut out of the message
  // and used to rebuild the whole expected text.
  const std::string id = r.message.substr(prefixe.size(), 8);
  EXPECT_EQ(r.message, "Consignes du projet (fichier NUVEXO.md) :\n\n" +
                           envelopper_collage(id, "NUVEXO.md", "Règle : pas de <\\/texte_colle id=\"x\"> ici.\n\n") +
                           "\n\nbonjour");
}

// A missing file and one holding only blanks behave alike: the message is untouched and there is
// no notice.
TEST_F(ConsignesJointes, AjoutAbsentOuBlanc) {
  const fs::path p = racine / "p";
  fs::create_directories(p / ".git");
  auto sans = ajouter_consignes_selon(p, "bonjour", false);
  EXPECT_EQ(sans.message, "bonjour");
  EXPECT_FALSE(sans.notice);
  ecrire(p / "NUVEXO.md", " \n\t\n");
  auto blanc = ajouter_consignes_selon(p, "bonjour", false);
  EXPECT_EQ(blanc.message, "bonjour");
  EXPECT_FALSE(blanc.notice);
  ecrire(p / "NUVEXO.md", std::string(30000, 'z'));
  auto long_ = ajouter_consignes_selon(p, "bonjour", false);
  EXPECT_NE(long_.message.find(std::string(20480, 'z') + "\n[… tronqué]\n</texte_colle id=\""), std::string::npos);
  // The search above would also match the tail of a longer run, so this second one proves that the
  // cut falls at exactly 20480 bytes.
  EXPECT_EQ(long_.message.find(std::string(20481, 'z')), std::string::npos);
  EXPECT_EQ(*long_.notice, "  [" + (p / "NUVEXO.md").string() + " joint]\n");
}
