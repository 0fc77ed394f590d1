// The tool call pipeline inside one process: its texts as pure functions,
// then whole calls against the fake host with scripted answers to the
// confirmation (yes, no, always and the rule it remembers), and the race
// between the terminal and a remote-control site.
#include "conversation/agent.hpp"
#include "commun/client_factice.hpp"
#include "conversation/chat.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <future>

#include "commun/asynchrone.hpp"
#include "local/chemins.hpp"
#include "local/config.hpp"
#include "local/console.hpp"
#include "local/dossiers.hpp"
#include "commun/dossiers_temporaires.hpp"
#include "commun/hote_factice.hpp"
#include "base/jsonlocal.hpp"
#include "outils/permissions.hpp"
#include "commun/sortie_capturee.hpp"
#include "distance/session.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Compares the text functions with exact strings through tables of cases, then runs whole tool
// calls through the Pipeline fixture. A test sets the mode, the scripted answers and the thread
// state on the fixture; appel builds a fresh context from them, runs one call to its end and
// returns the output it added, while resultat reads what the host was sent. Remembered rules live
// in the permission file of the working folder, so they carry over from one call to the next
// within a test. The race tests put a SiteFactice session in the context first, then set
// course_confirmation between that site and a terminal read.
const std::string kEsc = "\x1b";

/// Answers the prompts with the given lines, then the end of input.

EvaluationAppel evaluation(CategorieAppel categorie, bool hors = false, bool dangereux = false, bool sensible = false,
                           std::string libelle = "Exécuter : ls") {
  // The diff stays unset here; the tests that need one assign it afterwards.
  EvaluationAppel e;
  e.libelle = std::move(libelle);
  e.categorie = categorie;
  e.hors_dossier = hors;
  e.dangereux = dangereux;
  e.sensible = sensible;
  return e;
}

}  // namespace

// ---- Texts ----

TEST(AppelOutilTextes, Description) {
  struct Cas {
    std::string nom;
    json arguments;
    std::string attendu;
  };
  // Longer than the 120 characters after which a command is cut on the call line.
  const std::string longue(200, 'x');
  // A missing or blank folder reads as ".", while a path of the wrong type leaves the text empty.
  // Line breaks become spaces, but a carriage return or an escape turns into its visible symbol. A
  // search pattern is cut at 60 characters and a command at 120. A tool without a label of its own
  // shows its first two arguments in key order: of b, a and c, only a and b appear. The literals
  // with a direction mark are split in two because a hex escape would swallow a following letter
  // such as "f".
  const Cas cas[] = {
      {"poste__lister", {{"chemin", "src"}}, "Lister  src"},
      {"poste__lister", {{"chemin", "   "}}, "Lister  ."},
      {"poste__lister", json::object(), "Lister  ."},
      {"poste__lister", {{"chemin", " a "}}, "Lister   a "},  // shown untrimmed
      {"poste__lire_fichier", {{"chemin", "a\nb"}}, "Lire  a b"},
      {"poste__lire_fichier", {{"chemin", 3}}, "Lire  "},
      {"poste__ecrire_fichier", {{"chemin", "x.md"}, {"contenu", "c"}}, "Écrire  x.md"},
      {"poste__modifier_fichier", {{"chemin", "y.md"}}, "Modifier  y.md"},
      {"poste__chercher", {{"motif", "TODO"}}, "Chercher  \"TODO\" dans ."},
      {"poste__chercher", {{"motif", std::string(70, 'm')}, {"chemin", "src"}},
       "Chercher  \"" + std::string(60, 'm') + "…\" dans src"},
      {"poste__commande", {{"commande", "make\n&& make test"}}, "Exécuter  make && make test"},
      {"poste__commande", {{"commande", longue}}, "Exécuter  " + std::string(120, 'x') + "…"},
      // Control characters are shown, not obeyed.
      {"poste__commande", {{"commande", "ls\r" + kEsc + "[2Jrm"}}, "Exécuter  ls\xE2\x90\x8D\xE2\x90\x9B[2Jrm"},
      {"poste__lire_fichier", {{"chemin", "a" + kEsc + "[31mb"}}, "Lire  a\xE2\x90\x9B[31mb"},
      {"serveur__outil", {{"b", 2}, {"a", "x"}, {"c", 3}}, "serveur__outil  a=x b=2"},
      {"mal" + kEsc + "[1m", json(nullptr), "mal\xE2\x90\x9B[1m  "},
      // A right-to-left override cannot reorder what the user reads.
      {"poste__commande", {{"commande", "echo \xE2\x80\xAE" "fr- mr"}}, "Exécuter  echo <U+202E>fr- mr"},
      {"poste__lire_fichier", {{"chemin", "\xE2\x81\xA7" "a\xE2\x81\xA9"}}, "Lire  <U+2067>a<U+2069>"},
      {"outil\xE2\x80\xAB", json(nullptr), "outil<U+202B>  "},
  };
  for (const auto& c : cas) EXPECT_EQ(description_appel(c.nom, c.arguments), c.attendu) << c.nom << " " << c.arguments;
  // Both forms start with a line break that parts the call from earlier output; with colours, the
  // bullet takes the mark's colour and the label is bold.
  EXPECT_EQ(ligne_appel("Lire  a", false), "\n● Lire  a");
  EXPECT_EQ(ligne_appel("Lire  a", true), "\n" + couleur_marque() + "●\x1b[0m \x1b[1mLire  a\x1b[0m");
}

TEST(AppelOutilTextes, LibelleComplet) {
  struct Cas {
    EvaluationAppel e;
    std::string attendu;
  };
  // The parts keep a fixed order: the danger prefix, the label, the folder warning, then the
  // sensitive file warning. A dash opens the first warning and a colon joins the second to it. The
  // sensitive wording depends on the category: a read warns that the content goes to the model, a
  // file change only names the secrets.
  const Cas cas[] = {
      {evaluation(CategorieAppel::commande), "Exécuter : ls"},
      {evaluation(CategorieAppel::autre, true, false, false, "Lire /etc/x"), "Lire /etc/x — HORS du dossier de travail"},
      {evaluation(CategorieAppel::autre, true, true, true, "Lire ~/.ssh/id"),
       "DANGEREUX : Lire ~/.ssh/id — HORS du dossier de travail : lecture d'un fichier sensible : son contenu sera "
       "envoyé au modèle"},
      {evaluation(CategorieAppel::fichier, false, true, true, "Créer .env (1 lignes)"),
       "DANGEREUX : Créer .env (1 lignes) — fichier sensible (secrets)"},
      {evaluation(CategorieAppel::commande, false, true), "DANGEREUX : Exécuter : ls"},
  };
  for (const auto& c : cas) EXPECT_EQ(libelle_complet(c.e), c.attendu) << c.attendu;
}

TEST(AppelOutilTextes, Question) {
  struct Cas {
    std::string nom;
    json arguments;
    EvaluationAppel e;
    std::string titre;
    std::string cible;
    std::vector<std::string> raisons;
  };
  // Unlike the call line, the target of a command keeps its line breaks, so a command of several
  // lines is shown as it is; escapes are still made visible. A command that is not a string gives
  // an empty target, whereas the other tools fall back to the label passed in. For a sensitive
  // file, its own reason replaces the general one about danger, and it comes before the reason
  // about the folder.
  const Cas cas[] = {
      {"poste__commande", {{"commande", "ls\n" + kEsc + "[2J"}}, evaluation(CategorieAppel::commande),
       "Exécuter la commande", "ls\n\xE2\x90\x9B[2J", {}},
      {"poste__commande", {{"commande", 5}}, evaluation(CategorieAppel::commande, false, true), "Exécuter la commande",
       "", {"commande dangereuse"}},
      {"poste__ecrire_fichier", {{"chemin", "a.txt"}}, evaluation(CategorieAppel::fichier, true), "Écrire le fichier",
       "a.txt", {"hors du dossier de travail"}},
      {"poste__modifier_fichier", {{"chemin", ".env"}}, evaluation(CategorieAppel::fichier, false, true, true),
       "Modifier le fichier", ".env", {"fichier sensible (secrets)"}},
      {"poste__lire_fichier", {{"chemin", "/x/.env"}}, evaluation(CategorieAppel::autre, true, true, true),
       "Lire un fichier sensible", "/x/.env",
       {"lecture d'un fichier sensible : son contenu sera envoyé au modèle", "hors du dossier de travail"}},
      {"poste__lire_fichier", {{"chemin", "/x"}}, evaluation(CategorieAppel::autre, true), "Lire le fichier", "/x",
       {"hors du dossier de travail"}},
      {"poste__lister", json::object(), evaluation(CategorieAppel::autre, true, false, false, "Lister /"),
       "Lister le dossier", "LIBELLE", {"hors du dossier de travail"}},
      {"poste__chercher", {{"chemin", "/"}}, evaluation(CategorieAppel::autre, true), "Chercher dans les fichiers", "/",
       {"hors du dossier de travail"}},
      {"autre", {{"chemin", 1}}, evaluation(CategorieAppel::autre), "Confirmer l'action", "LIBELLE", {}},
  };
  for (const auto& c : cas) {
    // A copy, because the table is const; giving each row a diff also checks that the details pass
    // through for every tool.
    auto e = c.e;
    e.diff = "\x1b[32m+ x\x1b[0m";
    auto q = question_appel(c.nom, c.arguments, e, "LIBELLE");
    EXPECT_EQ(q.titre, c.titre) << c.nom;
    EXPECT_EQ(q.cible, c.cible) << c.nom;
    EXPECT_EQ(q.raisons, c.raisons) << c.nom;
    EXPECT_EQ(q.details, e.diff) << c.nom;  // the question keeps the diff's colours
    // question_appel proposes no rule by itself. A question that offers "always" carries the
    // rule's text in this field, as in the race test where the terminal answers first.
    EXPECT_FALSE(q.regle) << c.nom;
  }
}

TEST(AppelOutilTextes, StatutEtEvenements) {
  struct Cas {
    IssueAppel issue;
    std::string statut;
  };
  // A refusal keeps its status even when its text starts like an error. For a result, only the
  // exact word "Erreur" at the start counts: "Erreu" and the lower case "erreur" are both ok.
  const Cas cas[] = {
      {{IssueAppel::Genre::Refus, "Erreur : x"}, "refus"},
      {{IssueAppel::Genre::Resultat, "Erreur"}, "erreur"},
      {{IssueAppel::Genre::Resultat, "Erreur : x"}, "erreur"},
      {{IssueAppel::Genre::Resultat, "Erreu"}, "ok"},
      {{IssueAppel::Genre::Resultat, ""}, "ok"},
      {{IssueAppel::Genre::Resultat, "erreur"}, "ok"},
  };
  for (const auto& c : cas) EXPECT_EQ(statut_issue(c.issue), c.statut) << c.issue.texte;

  const AppelOutil appel{"a-1", "poste__ecrire_fichier", {{"chemin", "x"}, {"contenu", "l1\nl2"}}};
  // The whole JSON text can be compared because object keys come out sorted. In the summary, the
  // line break of the content is written as a backslash and an n, which the JSON then escapes once
  // more.
  EXPECT_EQ(json_compact(evenement_debut_outil(appel)),
            R"({"appel_id":"a-1","nom":"poste__ecrire_fichier","resume":"chemin=x, contenu=l1\\nl2","type":"outil_demarre"})");
  // Both texts are one character over their limit, 10000 for the output and 20000 for the diff.
  // The marker is added after the cut, so what is sent is longer than the limit by the marker's
  // length.
  const std::string longue(10001, 's');
  auto fin = evenement_fin_outil(appel, {IssueAppel::Genre::Resultat, longue}, std::string(20001, 'd'));
  EXPECT_EQ(fin["sortie"], std::string(10000, 's') + "\n[… tronqué]");
  EXPECT_EQ(fin["diff"], std::string(20000, 'd') + "\n[… tronqué]");
  EXPECT_EQ(fin["statut"], "ok");
  EXPECT_EQ(fin["type"], "outil_termine");
  // A refusal sends neither its text nor an empty diff: both keys are left out of the event.
  auto refus = evenement_fin_outil(appel, {IssueAppel::Genre::Refus, "non"}, std::nullopt);
  EXPECT_EQ(json_compact(refus),
            R"({"appel_id":"a-1","nom":"poste__ecrire_fichier","resume":"chemin=x, contenu=l1\\nl2","statut":"refus","type":"outil_termine"})");
}

TEST(AppelOutilTextes, Demande) {
  auto fichier = evaluation(CategorieAppel::fichier, false, false, false, "Modifier a.txt");
  // The diff is given with its terminal colours; the event must carry it as plain text, since the
  // escapes mean nothing outside a terminal.
  fichier.diff = "\x1b[31m- a\x1b[0m\n\x1b[32m+ b\x1b[0m";
  // A file request names its path and shows the change through the diff alone; the old and new
  // texts of the arguments are not sent.
  EXPECT_EQ(json_compact(evenement_demande("d1-1", "a-1", "poste__modifier_fichier", fichier,
                                           {{"chemin", "a.txt"}, {"ancien", "a"}, {"nouveau", "b"}})),
            R"({"appel_id":"a-1","categorie":"fichier","chemin":"a.txt","dangereux":false,"demande_id":"d1-1",)"
            R"("diff":"- a\n+ b","outil":"poste__modifier_fichier","resume":"Modifier a.txt","type":"demande"})");
  auto commande = evaluation(CategorieAppel::commande, false, true, false, "Exécuter : rm -rf x");
  // A command request carries the command in place of the path, and has no diff key because its
  // evaluation has no diff.
  EXPECT_EQ(json_compact(evenement_demande("d1-2", "a-2", "poste__commande", commande, {{"commande", "rm -rf x"}})),
            R"({"appel_id":"a-2","categorie":"commande","commande":"rm -rf x","dangereux":true,"demande_id":"d1-2",)"
            R"("outil":"poste__commande","resume":"Exécuter : rm -rf x","type":"demande"})");

  struct Cas {
    std::string nom;
    EvaluationAppel e;
    json arguments;
    bool attendu;
  };
  // The limit counts characters, not bytes: 7999 letters and one "é" make 8000 characters in 8001
  // bytes and still pass. Only a command needs usable text here; a file request passes even with
  // no arguments.
  const Cas cas[] = {
      {"fichier", fichier, json::object(), true},
      {"commande", commande, {{"commande", "ls"}}, true},
      {"8000 caractères", commande, {{"commande", std::string(7999, 'a') + "é"}}, true},
      {"8001 caractères", commande, {{"commande", std::string(8001, 'a')}}, false},
      {"vide", commande, {{"commande", ""}}, false},
      {"pas un texte", commande, {{"commande", 1}}, false},
      {"absente", commande, json::object(), false},
  };
  for (const auto& c : cas) EXPECT_EQ(demande_distance_possible(c.e, c.arguments), c.attendu) << c.nom;
}

// ---- Whole calls with scripted answers ----

namespace {

struct Pipeline : DossiersTemporaires {
  HoteFactice hote;
  SortieCapturee capture;
  JetonsFactices jetons;
  fs::path travail;
  Fil fil;
  // Read each time contexte builds a context, so a test can change it between two calls and the
  // next call follows it.
  ModePermission mode = ModePermission::manuel;
  bool confirmation = true;
  // Each context gets a copy, yet a script is used up across calls: "n", "o", "t" answers three
  // calls in a row. With an empty script, the first question meets the end of input, which counts
  // as no.
  LectureLigne lecture = lignes_scriptees({});

  void SetUp() override {
    DossiersTemporaires::SetUp();
    // A skip inside the base SetUp only returns from that function, so without this check the rest
    // would run on folders that were not prepared.
    if (IsSkipped()) return;
    jetons = hote.emettre_jetons();
    fs::create_directories(racine / "travail");
    travail = normaliser_chemin(racine / "travail");
    // Results are posted under this id, and resultat looks for them under the same one.
    fil.message_id = "m-1";
  }

  /// An interactive line-mode context: traces, questions and warnings all
  /// reach standard output in order.
  ContexteTour contexte(asio::any_io_executor ex) {
    ClientApi api = client_api_factice(ex, hote, jetons);
    // Interactive but without colours: the call lines are plain, while the question and the
    // warnings still carry escapes in the expected texts.
    auto a = capture.affichage(true, false);
    a.lire_entree = lecture;
    return nouveau_contexte_tour(ex, api, travail, a, mode, confirmation, false);
  }

  /// Runs one call; returns what was written during it.
  std::string appel(const std::string& id, const std::string& nom, json arguments) {
    // The capture grows during the whole test; remembering its length lets appel return only what
    // this call added. The coroutine below captures by reference, so it has to finish before appel
    // returns.
    const auto avant = capture->sortie.size();
    executer([&]() -> asio::awaitable<void> {
      auto c = contexte(co_await asio::this_coro::executor);
      // Named first: g++ 12 destroys twice a braced temporary passed to a
      // coroutine inside co_await.
      AppelOutil a{id, nom, std::move(arguments)};
      co_await executer_appel_outil(c, fil, std::move(a));
    });
    return capture->sortie.substr(avant);
  }

  /// The body posted for the call, or "" when none was.
  std::string resultat(const std::string& id) const {
    // If an id was used twice, this is the body of the latest post; tests give each call its own
    // id to keep the results apart.
    auto r = hote.requetes("POST", "/api/v1/chat/messages/m-1/outils-clients/" + id);
    return r.empty() ? "" : r.back().corps;
  }

  // Reads the file again each time, so it shows what the pipeline really stored. The path must
  // exist, since it is dereferenced unchecked.
  std::vector<Regle> regles() const { return lire_permissions(*chemin_permissions(travail)); }
};

// The exact text of a question that offers a rule: "t" is explained on its own line and listed
// among the answers. Without a rule the choices are only "[o/N]", as the piped command checks.
std::string question_commande(const std::string& commande, const std::string& regle) {
  const std::string accent = couleur_accent();
  return "  " + accent + "Exécuter la commande\x1b[0m\n    " + commande +
         "\n  \x1b[2mt = oui, et toujours pour ce dossier : " + regle + "\x1b[0m\n  " + accent +
         "? Confirmer\x1b[0m \x1b[2m[o/N/t]\x1b[0m ";
}

}  // namespace

TEST_F(Pipeline, OuiNonToujoursPuisLaRegleCouvreLaSuite) {
#ifdef _WIN32
  GTEST_SKIP() << "commande ou script écrit pour /bin/sh : couvert par les tests Linux";
#endif
  // Gives the listing a known content: ".", ".." and "f.txt" with -a, and "f.txt" alone without
  // it.
  ecrire(travail / "f.txt", "x");
  // One answer for each of the first three calls; the two after them must do without.
  lecture = lignes_scriptees({"n", "o", "t"});
  const std::string question = question_commande("ls -a", "lancer les commandes « ls … »");

  // The argument is given under the alias "command", and the question still shows the command. A
  // refusal posts a "refus" body instead of a result.
  EXPECT_EQ(appel("a-1", "poste__commande", {{"command", "ls -a"}}),
            "\n● Exécuter  ls -a\n" + question + "  └ refusé\n");
  EXPECT_EQ(resultat("a-1"), R"({"refus":"l'utilisateur a refusé"})");

  // The trace shows the first output line and counts the others: after "." come ".." and "f.txt",
  // hence two. The blank line and the return code in the posted result are not counted.
  EXPECT_EQ(appel("a-2", "poste__commande", {{"commande", "ls -a"}}),
            "\n● Exécuter  ls -a\n" + question + "  └ . (+2 lignes)\n");
  EXPECT_EQ(resultat("a-2"), R"({"resultat":".\n..\nf.txt\n\n[code retour : 0]"})");
  // A plain yes holds for one call and stores nothing, which is why the same command is asked
  // about again below.
  EXPECT_TRUE(regles().empty());

  EXPECT_EQ(appel("a-3", "poste__commande", {{"commande", "ls -a"}}),
            "\n● Exécuter  ls -a\n" + question + "  └ . (+2 lignes)\n");
  // The rule keeps the command's first word, not its options, so it also covers a bare "ls".
  EXPECT_EQ(regles(), (std::vector<Regle>{{GenreRegle::commande, "ls"}}));

  // No answer left: the rule alone lets these run, without a question.
  EXPECT_EQ(appel("a-4", "poste__commande", {{"commande", "  ls  "}}),
            "\n● Exécuter    ls  \n  autorisé par une permission de ce dossier (/permissions)\n  └ f.txt\n");
  // The spaces around the command stay on the call line but do not stop the rule from matching.
  EXPECT_EQ(resultat("a-4"), R"({"resultat":"f.txt\n\n[code retour : 0]"})");
  // A pipe is never covered: asked, and the end of input answers no.
  auto sortie = appel("a-5", "poste__commande", {{"commande", "ls | wc -l"}});
  // The first word is "ls" here too, but since no rule can cover a pipe, the question does not
  // offer "t".
  EXPECT_NE(sortie.find("[o/N]"), std::string::npos) << sortie;
  EXPECT_EQ(resultat("a-5"), R"({"refus":"l'utilisateur a refusé"})");
}

TEST_F(Pipeline, ToujoursPourUnDossierDeFichiers) {
  // The full word is accepted just like the letter "t".
  lecture = lignes_scriptees({"toujours"});
  auto sortie = appel("a-1", "poste__ecrire_fichier", {{"file_path", "docs/guide/intro.md"}, {"content", "bonjour\n"}});
  EXPECT_NE(sortie.find("t = oui, et toujours pour ce dossier : modifier des fichiers sous docs/guide/"),
            std::string::npos)
      << sortie;
  EXPECT_EQ(lire(travail / "docs/guide/intro.md"), "bonjour\n");
  // The rule names the file's folder, relative to the working folder and with a final slash. It
  // therefore covers docs/guide/x/y.md, one level deeper, but not docs/index.md.
  EXPECT_EQ(regles(), (std::vector<Regle>{{GenreRegle::modification, "docs/guide/"}}));

  // The next file under that folder runs with its diff traced, no question.
  sortie = appel("a-2", "poste__ecrire_fichier", {{"chemin", "docs/guide/x/y.md"}, {"contenu", "y"}});
  EXPECT_EQ(sortie.find("Confirmer"), std::string::npos) << sortie;
  // The label and the diff take the place of the question, so the user still sees what is written
  // when a rule answers for them.
  EXPECT_NE(sortie.find("  autorisé par une permission de ce dossier (/permissions)\n  Créer docs/guide/x/y.md (1 lignes)\n    "),
            std::string::npos)
      << sortie;
  EXPECT_EQ(lire(travail / "docs/guide/x/y.md"), "y");
  // Outside the folder of the rule: asked, refused at the end of input.
  appel("a-3", "poste__ecrire_fichier", {{"chemin", "docs/index.md"}, {"contenu", "z"}});
  EXPECT_EQ(resultat("a-3"), R"({"refus":"l'utilisateur a refusé"})");
  EXPECT_FALSE(fs::exists(travail / "docs/index.md"));
}

TEST_F(Pipeline, ModePlanRefuseSansDemanderMemeAvecUneRegle) {
#ifdef _WIN32
  GTEST_SKIP() << "commande ou script écrit pour /bin/sh : couvert par les tests Linux";
#endif
  mode = ModePermission::plan;
  // In manual mode this rule would let the write through without a question; plan mode has to
  // refuse before rules count.
  ASSERT_TRUE(ecrire_permissions(*chemin_permissions(travail), {{GenreRegle::modification, "a.txt"}}));
  // The first three calls must be refused without reading an answer. If one of them asked, it
  // would find "o", run, and fail the checks.
  lecture = lignes_scriptees({"o", "o"});
  // Two lines on purpose: the first tells that the mode refused, the second is the line that ends
  // any refused call.
  EXPECT_EQ(appel("a-1", "poste__ecrire_fichier", {{"chemin", "a.txt"}, {"contenu", "x"}}),
            "\n● Écrire  a.txt\n  └ refusé (plan)\n  └ refusé\n");
  EXPECT_EQ(resultat("a-1"), R"({"refus":"mode plan : aucune modification n'est permise, propose un plan"})");
  EXPECT_FALSE(fs::exists(travail / "a.txt"));
  appel("a-2", "poste__commande", {{"commande", "rm -rf x"}});
  // The model gets a reason fitted to each kind of refusal: a file change, a command that is not
  // read-only, or a sensitive read.
  EXPECT_EQ(resultat("a-2"), R"({"refus":"mode plan : seules les commandes de lecture sont permises"})");
  appel("a-3", "poste__lire_fichier", {{"chemin", ".env"}});
  // No .env exists in the folder, so the refusal comes from the path alone, before any read.
  EXPECT_EQ(resultat("a-3"), R"({"refus":"mode plan : lecture d'un fichier sensible refusée"})");
  // A read-only command is asked about, and runs on a yes.
  auto sortie = appel("a-4", "poste__commande", {{"commande", "printf ok"}});
  EXPECT_NE(sortie.find("? Confirmer"), std::string::npos) << sortie;
  // printf writes no final line break, so the one before the return code is added by the tool.
  // This is also why the output of ls, which ends with its own, is followed by a blank line.
  EXPECT_EQ(resultat("a-4"), R"({"resultat":"ok\n[code retour : 0]"})");
}

TEST_F(Pipeline, TourDInstructionsDemandeSansConsulterLesRegles) {
  // Auto mode and the stored rule would each let this write through. With init_en_cours set
  // neither counts, so the call must ask, and with no confirmation available it is refused.
  mode = ModePermission::auto_;
  confirmation = false;
  fil.init_en_cours = true;
  ASSERT_TRUE(ecrire_permissions(*chemin_permissions(travail), {{GenreRegle::modification, "NUVEXO.md"}}));
  // The person and the model are told different things: the warning on screen names the modes that
  // would allow the action, while the posted refusal tells the model to ask the person to run it.
  EXPECT_EQ(appel("a-1", "poste__ecrire_fichier", {{"chemin", "NUVEXO.md"}, {"contenu", "# Projet\n"}}),
            "\n● Écrire  NUVEXO.md\n\x1b[33m! Créer NUVEXO.md (1 lignes) : confirmation impossible hors terminal, "
            "refusé (relancer avec --mode accepter_modifications ou --mode auto pour l'autoriser)\x1b[0m\n"
            "  └ refusé\n");
  EXPECT_EQ(resultat("a-1"),
            R"({"refus":"aucun terminal interactif pour confirmer cette action ; demande à la personne de la lancer elle-même"})");
  EXPECT_FALSE(fs::exists(travail / "NUVEXO.md"));
  // Outside that turn the same rule lets it through.
  fil.init_en_cours = false;
  // Confirmation is still unavailable and manual mode would ask, so only the rule can explain that
  // the file gets written.
  mode = ModePermission::manuel;
  EXPECT_NE(appel("a-2", "poste__ecrire_fichier", {{"chemin", "NUVEXO.md"}, {"contenu", "# Projet\n"}})
                .find("autorisé par une permission de ce dossier"),
            std::string::npos);
  EXPECT_EQ(lire(travail / "NUVEXO.md"), "# Projet\n");
}

TEST_F(Pipeline, RefusHorsTerminalMontreLesControlesCommeLaLigneDAppel) {
  confirmation = false;
  // A right-to-left override: the hint shows it as the call line does,
  // never raw (the command would read "rm -rf" on screen).
  const std::string sortie = appel("a-1", "poste__commande", {{"commande", "echo \xE2\x80\xAE" "fr- mr"}});
  // The override must be made visible in both places, the call line and the hint, because each
  // prints the command on its own.
  EXPECT_EQ(sortie,
            "\n● Exécuter  echo <U+202E>fr- mr\n\x1b[33m! Exécuter : echo <U+202E>fr- mr : confirmation "
            "impossible hors terminal, refusé (relancer avec --mode accepter_modifications ou --mode auto pour "
            "l'autoriser)\x1b[0m\n  └ refusé\n");
  EXPECT_EQ(resultat("a-1"),
            R"({"refus":"aucun terminal interactif pour confirmer cette action ; demande à la personne de la lancer elle-même"})");
}

TEST_F(Pipeline, EvaluationImpossibleEtArgumentsEnTexte) {
#ifdef _WIN32
  GTEST_SKIP() << "commande ou script écrit pour /bin/sh : couvert par les tests Linux";
#endif
  // When the evaluation fails, only the call line is shown: no question and no result line. The
  // model still gets a result, the error text, so the call does not stay unanswered.
  EXPECT_EQ(appel("a-1", "poste__inconnu", {{"x", 1}}), "\n● poste__inconnu  x=1\n");
  EXPECT_EQ(resultat("a-1"), R"({"resultat":"Erreur : outil inconnu : poste__inconnu"})");
  // Arguments given as a JSON text, with an alias inside.
  mode = ModePermission::auto_;
  // Both steps are needed here: the text is parsed as JSON, then "cmd" is read as "commande". Auto
  // mode keeps a question out of the expected output.
  EXPECT_EQ(appel("a-2", "poste__commande", "{\"cmd\":\"printf ok\"}"), "\n● Exécuter  printf ok\n  └ ok\n");
  EXPECT_EQ(resultat("a-2"), R"({"resultat":"ok\n[code retour : 0]"})");
  // A text that is not JSON: no arguments at all.
  appel("a-3", "poste__commande", "{cmd");
  // Unreadable arguments count as an empty object, so the model gets the ordinary error for a
  // missing argument rather than a refusal.
  EXPECT_EQ(resultat("a-3"), R"({"resultat":"Erreur : argument 'commande' manquant"})");
}

TEST_F(Pipeline, SansIdentifiantDeReponseRienNEstEnvoye) {
  fil.message_id.reset();
  // The tool still runs and its result is traced; only the sending fails, with a warning. Listing
  // inside the working folder asks no question in manual mode.
  EXPECT_EQ(appel("a-1", "poste__lister", json::object()),
            "\n● Lister  .\n  └ (dossier vide)\n\x1b[33m! résultat d'outil impossible à envoyer : message inconnu\x1b[0m\n");
  // Goes through every request the host received, because without a message id there is no single
  // path to look for.
  for (const auto& r : hote.journal()) EXPECT_EQ(r.chemin.find("outils-clients"), std::string::npos) << r.chemin;
}

TEST_F(Pipeline, PermissionsDuContexte) {
  ASSERT_TRUE(ecrire_permissions(*chemin_permissions(travail), {{GenreRegle::commande, "git status"}}));
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    // With no argument the command lists the rules, numbered from 1; the next call deletes by that
    // number, with "rm" accepted for "supprimer".
    commande_permissions(c, "");
    commande_permissions(c, "rm 1");
    co_return;
  });
  EXPECT_EQ(capture->sortie,
            "Permissions mémorisées pour ce dossier :\n  1. lancer les commandes « git status … »\n"
            "Supprimer : /permissions supprimer <n> · /permissions vider\n"
            "supprimée : lancer les commandes « git status … »\n");
  // The deletion has to reach the file, not just the context, since regles reads it again.
  EXPECT_TRUE(regles().empty());
}

// ---- The race between the terminal and the site ----

namespace {

/// A live remote-control session of the fake host, put in the context's
/// slot; what the site received is read back from the host.
struct SiteFactice {
  HoteFactice& hote;
  std::shared_ptr<SessionDistance> session;

  // Opens a session on the fake host, puts it in the context's slot, then opens the request, which
  // is given nothing but the context to find that session. It must run before publies and
  // en_attente, which both use the session it stores.
  asio::awaitable<DemandeDistance> demande(const ContexteTour& c) {
    auto ex = co_await asio::this_coro::executor;
    json corps = {{"conversation_id", "c-1"}};
    auto creee = co_await creer_session_distance(c.client_api, std::move(corps));
    // EXPECT rather than ASSERT: the plain return inside ASSERT does not compile in a coroutine.
    EXPECT_TRUE(creee);
    session = nouvelle_session_distance(c.client_api, (*creee)["session_id"], (*creee)["url"]);
    c.distance->session = session;
    auto d = ouvrir_demande_distance(c, ex);
    EXPECT_TRUE(d);
    co_return std::move(*d);
  }
  std::vector<std::string> publies() const {
    std::vector<std::string> corps;
    // Keeps only the events posted to this session, so requests for other paths on the same host
    // do not count.
    for (const auto& r : hote.requetes("POST", "/api/v1/code/sessions/" + session->session_id + "/evenements"))
      corps.push_back(r.corps);
    return corps;
  }
  bool en_attente(const std::string& id) const {
    // The table of pending requests is shared with the code that answers them, so it is read under
    // its lock.
    std::lock_guard l(session->verrou_demandes);
    return session->demandes.count(id) > 0;
  }
};

// The id of the first request: the process number, then 1. In process 4242 it is "d4242-1".
const std::string kDemande1 = "d" + std::to_string(plateforme::identifiant_processus()) + "-1";

}  // namespace

TEST_F(Pipeline, CourseLeTerminalRepondDAbord) {
  lecture = lignes_scriptees({"t"});
  SiteFactice site{hote};
  ReponseConfirmation r{};
  // Noted inside the coroutine, because the race removes the request and the earlier state could
  // not be checked afterwards.
  bool en_attente_pendant = false;
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto c = contexte(ex);
    auto demande = co_await site.demande(c);
    en_attente_pendant = site.en_attente(demande.demande_id);
    // The last field is the rule's text, which lets the scripted "t" be an answer to this
    // question.
    QuestionConfirmation q{"Exécuter la commande", "ls", {}, std::nullopt, "lancer les commandes « ls … »"};
    r = co_await course_confirmation(c, demande, q, "Exécuter : ls");
  });
  EXPECT_EQ(r, ReponseConfirmation::Toujours);
  // Withdrawn from the pending requests: a later decision answers nothing.
  EXPECT_TRUE(en_attente_pendant);
  EXPECT_FALSE(site.en_attente(kDemande1));
  // Answering a request that is gone returns false, so a late click on the site cannot change what
  // the terminal decided.
  EXPECT_FALSE(repondre_demande(*site.session, kDemande1, false));
  // The site is told the outcome so that it can close its question. It sees "always" as a plain
  // yes; the rule stays on this side.
  EXPECT_EQ(site.publies(),
            std::vector<std::string>{R"({"accepter":true,"demande_id":")" + kDemande1 + R"(","type":"decision"})"});
}

TEST_F(Pipeline, CourseLeSiteRepondDAbord) {
  // Both answers go through the same path; each pass has its own terminal, session and context, so
  // nothing is left from the first.
  for (bool accepter : {false, true}) {
    TerminalMuet terminal;
    // Set before contexte is called, which copies it into the context; this read stays pending, so
    // only the site can answer.
    lecture = terminal.lecture();
    SiteFactice site{hote};
    ReponseConfirmation r{};
    std::shared_ptr<Verrouille<EtatSessionPlein>> plein;
    executer([&]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      auto c = contexte(ex);
      // A full-screen session waiting for this answer.
      plein = std::make_shared<Verrouille<EtatSessionPlein>>();
      // Puts the screen in the state of a question being asked: activity, question and reply slot
      // are all set, so that the checks below can tell that the race cleared each of them.
      plein->etat.activite = ActiviteSession::AttendReponse;
      plein->etat.question_en_attente = QuestionConfirmation{"Exécuter la commande", "ls", {}, {}, {}};
      plein->etat.reponse = std::make_shared<rt::UnCoup<bool>>(ex);
      // Attached before the race starts, since course_confirmation reaches the screen state only
      // through the context.
      c.affichage.etat_plein = plein;
      auto demande = co_await site.demande(c);
      // What the poller does with the site's decision.
      EXPECT_TRUE(repondre_demande(*site.session, demande.demande_id, accepter));
      QuestionConfirmation q{"Exécuter la commande", "ls", {}, {}, {}};
      r = co_await course_confirmation(c, demande, std::move(q), "DANGEREUX : Exécuter : ls");
      // The abandoned read is still pending work of this runtime.
      terminal.liberer();
    });
    // The site decides with a boolean, so it can give yes or no but never "always".
    EXPECT_EQ(r, accepter ? ReponseConfirmation::Oui : ReponseConfirmation::Non);
    EXPECT_TRUE(site.publies().empty());  // no decision goes back to the site
    EXPECT_FALSE(site.en_attente(kDemande1));
    // The question and its reply slot must both go: a question left behind would stay on screen
    // after it was settled, and a key pressed later would have a slot to answer.
    EXPECT_FALSE(plein->etat.question_en_attente);
    EXPECT_FALSE(plein->etat.reponse);
    EXPECT_EQ(plein->etat.activite, ActiviteSession::Reflechit);
    // ASSERT stops the test here, because calling back on an empty list is undefined.
    ASSERT_FALSE(plein->etat.lignes.empty());
    // Only the end of the line is compared; it keeps a trace that the answer came from the site,
    // together with the full label and its danger prefix.
    EXPECT_TRUE(plein->etat.lignes.back().ends_with(std::string("  \x1b[2m? DANGEREUX : Exécuter : ls : ") +
                                                    (accepter ? "oui" : "non") + " (depuis le site)\x1b[0m"))
        << plein->etat.lignes.back();
  }
}

TEST_F(Pipeline, CourseLeSiteFermeSansRepondre) {
  TerminalMuet terminal;
  lecture = terminal.lecture();
  SiteFactice site{hote};
  ReponseConfirmation r{};
  std::shared_ptr<Verrouille<EtatEnLigne>> en_ligne;
  executer([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto c = contexte(ex);
    // Keeps a share of the inline state, so it can still be read once the context is gone.
    en_ligne = c.affichage.etat_en_ligne;
    en_ligne->etat.question_en_attente = QuestionConfirmation{"t", "c", {}, {}, {}};
    auto demande = co_await site.demande(c);
    // Closes the reply channel without a value, as opposed to a decision of false.
    demande.reponse->fermer();
    QuestionConfirmation q{"t", "c", {}, {}, {}};
    r = co_await course_confirmation(c, demande, std::move(q), "Exécuter : ls");
    terminal.liberer();
  });
  // A channel closed without an answer counts as no, so the action is never run for want of a
  // reply.
  EXPECT_EQ(r, ReponseConfirmation::Non);
  // The inline question is withdrawn; with no zone shown, no line.
  EXPECT_FALSE(en_ligne->etat.question_en_attente);
  EXPECT_EQ(capture->sortie.find("depuis le site"), std::string::npos);
}

// A file outside the working folder is attached only after the user says
// yes to the same plain question the tool calls use.
TEST_F(Pipeline, FichierJointHorsDuDossierApresConfirmation) {
  // Written beside the working folder, not in it, which is what makes the mention need a
  // confirmation.
  ecrire(racine / "ailleurs.txt", "contenu");
  const std::string mention = "@" + (racine / "ailleurs.txt").string();
  // The same message is sent twice: the first answer refuses, the second accepts. A refusal is
  // thus not remembered for the file.
  lecture = lignes_scriptees({"n", "o"});
  std::string refuse, accepte;
  executer([&]() -> asio::awaitable<void> {
    auto c = contexte(co_await asio::this_coro::executor);
    refuse = co_await joindre_fichiers(c, "lis " + mention);
    accepte = co_await joindre_fichiers(c, "lis " + mention);
  });
  // After a no, the message goes on unchanged, with the mention still in it and none of the file's
  // content.
  EXPECT_EQ(refuse, "lis " + mention);
  // After a yes, the content itself is placed in the message, inside a pasted text block.
  EXPECT_NE(accepte.find("<texte_colle"), std::string::npos) << accepte;
  EXPECT_NE(accepte.find("contenu"), std::string::npos) << accepte;
  // Both questions went to the same output; the title and the reason are looked for apart, so the
  // layout between them is left free.
  EXPECT_NE(capture->sortie.find("Joindre un fichier"), std::string::npos) << capture->sortie;
  EXPECT_NE(capture->sortie.find("hors du dossier de travail"), std::string::npos) << capture->sortie;
}
