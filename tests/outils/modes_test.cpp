/*
 * Pins down how paths, arguments and command lines are judged: whether they touch secrets, force
 * or delete something, or feed a download to a shell. The tests start with program names and
 * paths, go on to whole command lines, then take the argument predicates and the text patterns one
 * at a time. Tables supply the input and the expected answer, including near misses that must not
 * match. The final tests run the patterns on long lines and from several threads at once.
 */
#include "classement/chemins_sensibles.hpp"
#include "classement/jugement.hpp"
#include "classement/motifs.hpp"
#include "outils/modes.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/texte.hpp"

namespace {

// Puts each word between guillemets so that a failure message shows where words end: the single
// word "a b" prints as «a b», two words as «a» «b». An empty word still prints its quotes, so the
// separator test on out also holds after it.
std::string joindre(const std::vector<std::string>& mots) {
  std::string out;
  for (const auto& m : mots) out += (out.empty() ? "" : " ") + ("«" + m + "»");
  return out;
}

}  // namespace

TEST(Modes, NomDeProgramme) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  // The result is the last path component, lower-cased beyond ASCII too, with one ".exe" removed:
  // "a.exe.exe" keeps its first suffix. A path ending in a separator, or a bare ".exe", gives an
  // empty name, which callers must be able to take.
  const Cas cas[] = {
      {"C:\\Windows\\System32\\CMD.EXE", "cmd"}, {"/usr/bin/Sudo", "sudo"}, {"rm", "rm"},
      {".exe", ""},  {"a.exe.exe", "a.exe"},     {"ÉCHO", "écho"},         {"x/", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(normaliser_separateurs(c.entree), c.attendu) << c.entree;
}

TEST(Modes, CheminsSensibles) {
  struct Cas {
    std::string regle;
    std::string chemin;
    bool attendu;
  };
  const Cas cas[] = {
      {"dossier de clés .ssh", "C:/Users/Ana/.ssh/known_hosts", true},
      {"dossier de clés, antislash", "C:\\Users\\Ana\\.ssh\\known_hosts", true},
      {"dossier de clés .aws, casse", "~/.AWS/config", true},
      {"dossier de clés .gnupg", "/home/a/.gnupg/pubring.kbx", true},
      {"dossier de clés seul", ".ssh", true},
      {"nom voisin", "/x/.sshd/config", false},
      {"registre de conteneurs", "/home/a/.docker/config.json", true},
      {"config.json ailleurs", "/home/a/.dockerx/config.json", false},
      {"config.json plus bas", "/home/a/.docker/x/config.json", false},
      {"grappe", "C:\\Users\\a\\.kube\\config", true},
      {"config ailleurs", "/etc/config", false},
      {"fichier d'environnement", "/p/.env", true},
      {"variante locale", ".env.local", true},
      {"variante production", "app/.env.production", true},
      {"modèle example", ".env.example", false},
      {"modèle sample", ".env.sample", false},
      {"modèle template", ".env.template", false},
      {"suffixe env", "prod.env", false},
      {"clé KEY", "server.KEY", true},
      {"suffixe seul", ".pem", true},
      {"p12", "a/b.p12", true},
      {"pfx", "b.pfx", true},
      {"clé privée", "id_rsa", true},
      {"clé publique", "id_ed25519.pub", true},
      {"ecdsa", "/k/id_ecdsa_sk", true},
      {"identifiants", "credentials", true},
      {"identifiants json", "credentials.json", true},
      {"netrc", "~/.netrc", true},
      {"npmrc", ".npmrc", true},
      {"pypirc", ".pypirc", true},
      {"git-credentials", ".git-credentials", true},
      {"autre nom", "my_credentials", false},
      {"key.txt", "key.txt", false},
      {"vide", "", false},
      // Names without a '.': the rules' own, in any case, and what lower
      // case makes of a character outside ASCII.
      {"identifiants, capitales", "CREDENTIALS", true},
      {"clé privée, capitales", "ID_RSA", true},
      {"dossier de ce programme, capitales", "C:\\Users\\a\\AppData\\Roaming\\Nuvexo", true},
      {"dossier de ce programme, barre finale", "roaming/NUVEXO/", true},
      {"I à point suscrit", "CREDENT\xC4\xB0" "ALS", true},
      {"signe kelvin", "~/.\xE2\x84\xAA" "ube/config", true},
      {"octets invalides avant le nom", "\xFF\xFE/CREDENTIALS", true},
      {"accents dans le chemin", "C:\\Users\\\xC3\x89lodie\\AppData\\Roaming\\NUVEXO", true},
      {"octet invalide dans le dossier", "\xFF/ID_RSA", true},
      {"octets invalides seuls", "\xFF\xFE", false},
      {"nom accentué", "caf\xC3\xA9", false},
      {"nom seul de ce programme", "nuvexo", false},
      {"tiret pour souligné", "id-rsa", false},
  };
  for (const auto& c : cas) EXPECT_EQ(est_chemin_sensible(c.chemin), c.attendu) << c.regle << " : " << c.chemin;
}

// A line counts only when it both names one of the two key folders and holds a sign of writing,
// such as a redirection or a writing command. Reading a key is therefore false here, although
// classer_programme gives true for the same cat line in the next test.
TEST(Modes, EcritureDansUnDossierDeCles) {
  struct Cas {
    std::string ligne;
    bool attendu;
  };
  const Cas cas[] = {
      {"cat ~/.ssh/id_rsa", false},  // no '>' and cat writes nothing
      {"echo x >> ~/.ssh/authorized_keys", true},
      {"ssh-keygen -f ~/.ssh/k", true},
      {"gpg --import k.asc ~/.gnupg", true},
      {"python3 x.py ~/.ssh", true},
      {"rm -f ~/.aws/credentials", false},  // only .ssh and .gnupg are looked for
      {"ls ~/.ssh", false},
      {"écp ~/.ssh/x", false},  // é is a letter: no word boundary before cp
  };
  for (const auto& c : cas) EXPECT_EQ(chemin_sensible(c.ligne), c.attendu) << c.ligne;
}

// The program decides which operands matter. A reader such as cat is judged on what it opens,
// while mv is judged on where it writes: "mv .env /tmp/x" is false and "mv /tmp/x .env" is true.
// Redirection targets count whatever the program, in either direction, with or without a space.
TEST(Modes, ProgrammesQuiTouchentDesSecrets) {
  struct Cas {
    std::string ligne;
    bool attendu;
  };
  // Wrappers are peeled off before the program is looked up: in "env A=1 nohup cat .env", env, its
  // assignment and nohup are passed over, leaving cat with .env. "sudo -s" leaves no program and
  // is false. A trailing -t without a value, as in "install a.txt -t", must also be handled
  // without a following word to read.
  const Cas cas[] = {
      // readers: every operand
      {"cat ~/.ssh/id_rsa", true},
      {"type .env", true},
      {"gc .env", true},
      {"Get-Content C:\\Users\\a\\.aws\\credentials", true},
      {"grep -r x .env.local", true},
      {"base64 server.key", true},
      {"cat README.md", false},
      // writers: every operand
      {"touch a .npmrc", true},
      {"shred -u id_rsa", true},
      // sed prints what it reads, as awk does, and in place writes it
      {"sed -i s/a/b/ .env", true},
      {"sed s/a/b/ .env", true},
      {"sed --in-place=.bak s/a/b/ .env", true},
      {"sed s/a/b/ notes.txt", false},
      // copiers: sources, then the destination
      {"cp .env /tmp/x", true},
      {"cp /tmp/x .env", true},
      {"scp a b", false},
      {"rsync -a ~/.aws/ host:/b", true},
      // movers and installers: the destination only
      {"mv .env /tmp/x", false},
      {"mv /tmp/x .env", true},
      {"install -t ~/.aws a.txt", true},
      {"install ~/.aws/x a.txt", true},
      {"ln -s x --target-directory=.aws", true},
      {"ln -s x --target-directory=src", false},
      {"install a.txt -t", false},
      // block copy
      {"dd if=x of=.ENV", true},
      {"dd if=.env of=x", false},
      // wrappers
      {"sudo -E cat ~/.aws/credentials", true},
      {"sudo -u root cat ~/.aws/credentials", true},  // sudo's option values are skipped
      {"env A=1 nohup cat .env", true},
      {"X=1 cat .env", true},  // a leading assignment is not the program
      {"sudo -s", false},
      // redirections
      {"echo hi 2>~/.netrc", true},
      {"echo hi > .env", true},
      {"echo hi &>> .pypirc", true},
      {"sort <.env", true},
      {"sort < .env", true},
      {"echo hi > notes.txt", false},
      // several segments, and chemin_sensible first
      {"ls; cat .env", true},
      {"cat x | tee ~/.ssh/authorized_keys", true},
      {"ls | wc -l", false},
  };
  for (const auto& c : cas) EXPECT_EQ(classer_programme(c.ligne), c.attendu) << c.ligne;
}

// The predicates share one signature, so a plain function pointer can sit in the table beside its
// name, which is there for the failure message.
TEST(Modes, PredicatsDArguments) {
  using Predicat = bool (*)(Mots);
  struct Cas {
    std::string predicat;
    Predicat f;
    std::vector<std::string> mots;
    bool attendu;
  };
  // Single-dash letters may be bundled, so "-uf" holds f, but "--f" is no bundle. Slash switches
  // are not bundled: "/sq" is not "/s". A shortened -recurse needs at least "-rec". A drive is
  // exactly one ASCII letter and a colon, so "c:\" fails. For cible_dd every of= word is looked
  // at, not just the first: "of=x" followed by "of=.env" is true, and an empty target is false.
  const Cas cas[] = {
      {"arg_force", arg_force, {"-f"}, true},
      {"arg_force", arg_force, {"-uf"}, true},
      {"arg_force", arg_force, {"-fd"}, true},
      {"arg_force", arg_force, {"--force-with-lease"}, true},
      {"arg_force", arg_force, {"--follow-tags"}, false},
      {"arg_force", arg_force, {"--f"}, false},
      {"arg_force", arg_force, {"push", "-"}, false},
      {"arg_hard", arg_hard, {"--hard"}, true},
      {"arg_hard", arg_hard, {"--hardx", "-hard"}, false},
      {"arg_delete_find", arg_delete_find, {".", "-delete"}, true},
      {"arg_delete_find", arg_delete_find, {"--delete"}, false},
      {"arg_slash_s", arg_slash_s, {"/q", "/s"}, true},
      {"arg_slash_s", arg_slash_s, {"/sq"}, false},
      {"arg_recurse", arg_recurse, {"-rec"}, true},
      {"arg_recurse", arg_recurse, {"-recurse"}, true},
      {"arg_recurse", arg_recurse, {"-re"}, false},
      {"arg_lecteur", arg_lecteur, {"c:"}, true},
      {"arg_lecteur", arg_lecteur, {"D:"}, true},
      {"arg_lecteur", arg_lecteur, {"cd", "c:\\", "1:", "é:"}, false},
      {"arg_slash_w", arg_slash_w, {"/w"}, true},
      {"arg_slash_w", arg_slash_w, {"/w:c:\\temp"}, true},
      {"arg_slash_w", arg_slash_w, {"/wx"}, false},
      {"arg_delete", arg_delete, {"delete"}, true},
      {"arg_delete", arg_delete, {"-delete"}, false},
      {"arg_shadows", arg_shadows, {"shadows"}, true},
      {"arg_shadows", arg_shadows, {"shadow"}, false},
      {"cible_dd", cible_dd, {"if=a", "OF=~/.ssh/id_rsa"}, true},
      {"cible_dd", cible_dd, {"of=x", "of=.env"}, true},
      {"cible_dd", cible_dd, {"of=", "if=.env"}, false},
      {"sed_en_place", sed_en_place, {"-i"}, true},
      {"sed_en_place", sed_en_place, {"-ni"}, true},
      {"sed_en_place", sed_en_place, {"-i.bak"}, true},
      {"sed_en_place", sed_en_place, {"--in-place=.bak"}, true},
      {"sed_en_place", sed_en_place, {"--in-place"}, true},
      {"sed_en_place", sed_en_place, {"--inplace", "-e", "--in-place-x", "i"}, false},
      {"git_branch_modifie", git_branch_modifie, {"-d"}, true},
      {"git_branch_modifie", git_branch_modifie, {"-D"}, true},
      {"git_branch_modifie", git_branch_modifie, {"-dr"}, true},
      {"git_branch_modifie", git_branch_modifie, {"-M"}, true},
      {"git_branch_modifie", git_branch_modifie, {"--delete", "-", "-a"}, false},
      {"git_config_lecture", git_config_lecture, {"--get"}, true},
      {"git_config_lecture", git_config_lecture, {"-l"}, true},
      {"git_config_lecture", git_config_lecture, {"--list"}, true},
      {"git_config_lecture", git_config_lecture, {"--get-all"}, true},
      {"git_config_lecture", git_config_lecture, {"--get-regexp", "user.name"}, false},
  };
  for (const auto& c : cas) EXPECT_EQ(c.f(c.mots), c.attendu) << c.predicat << " " << joindre(c.mots);
}

// The answer is the index of the first matching switch itself, not of the word after it. Since 0
// is a valid position, as for "/k" in front, a missing switch has to be nullopt, and callers must
// test for a value rather than for a nonzero number.
TEST(Modes, PredicatsDePosition) {
  using Predicat = std::optional<std::size_t> (*)(Mots);
  struct Cas {
    std::string predicat;
    Predicat f;
    std::vector<std::string> mots;
    std::optional<std::size_t> attendu;
  };
  const Cas cas[] = {
      {"position_slash_c", position_slash_c, {"/q", "/c", "del", "x"}, 1},
      {"position_slash_c", position_slash_c, {"/k", "/c"}, 0},
      {"position_slash_c", position_slash_c, {"x", "/r"}, 1},
      {"position_slash_c", position_slash_c, {"/C", "/cx"}, std::nullopt},  // already lower-cased by the caller
      {"position_exec", position_exec, {".", "-exec", "rm"}, 1},
      {"position_exec", position_exec, {"-execdir", "-exec"}, 0},
      {"position_exec", position_exec, {"-ok", "rm"}, std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(c.f(c.mots), c.attendu) << c.predicat << " " << joindre(c.mots);
}

TEST(Modes, Affectation) {
  struct Cas {
    std::string mot;
    bool attendu;
  };
  // Only the text before the first '=' is checked: it must be non-empty and made of letters,
  // digits or underscores, accented letters and a leading digit included. The value may be empty
  // or hold another '=', as in "A=b=c".
  const Cas cas[] = {
      {"FOO=bar", true}, {"_x=", true}, {"é1=2", true}, {"1X=y", true}, {"A=b=c", true},
      {"=x", false},     {"a-b=c", false}, {"abc", false}, {"", false},   {"a b=c", false},
  };
  for (const auto& c : cas) EXPECT_EQ(est_affectation(c.mot), c.attendu) << c.mot;
}

TEST(Modes, MotifsDeTelechargement) {
  struct Cas {
    std::size_t motif;
    std::string texte;
    bool attendu;
  };
  // The first column is an index into the returned patterns, so their order matters: 0 is a
  // download piped to a shell, 1 a download substituted into -c, 2 a download read through <( ).
  // The pipe must be on the same line as the download, and the shell name must be a whole word,
  // which rules out shellcheck. The rows hold lower-case text only and say nothing about capitals.
  const Cas cas[] = {
      {0, "curl -s x | sh", true},
      {0, "curl -s x | sudo -e bash", true},
      {0, "wget -qo- x |env /bin/zsh", true},
      {0, "curl x | fish", true},
      {0, "curl x > f; sh", false},
      {0, "curl x\n| sh", false},
      {0, "curl x | shellcheck", false},
      {0, "écurl x | sh", false},  // Unicode word boundary
      {0, "curl x |\u00a0sh", true},  // Unicode white space
      {1, "bash -c \"$(curl -fssl x)\"", true},
      {1, "sh -c '$( wget x)'", true},
      {1, "bash -c 'curl x'", false},
      {2, "bash <(curl x)", true},
      {2, "zsh < ( wget x)", true},
      {2, "bash < f", false},
  };
  const auto& motifs = regex_telechargement_shell();
  for (const auto& c : cas) EXPECT_EQ(motif_present(motifs[c.motif], c.texte), c.attendu) << c.motif << " : " << c.texte;
}

TEST(Modes, MotifDesCommandesSsh) {
  struct Cas {
    std::string texte;
    bool attendu;
  };
  // The pattern looks at the command word alone; no key folder is needed for a match. The word
  // must be complete, so "chmodx" fails, and python matches bare or with a 3, not with a 2.
  const Cas cas[] = {
      {"tee x", true},   {"python x", true}, {"python3 x", true}, {"ssh-copy-id h", true},
      {"install x", true}, {"cat x", false}, {"chmodx", false},   {"python2 x", false},
  };
  for (const auto& c : cas) EXPECT_EQ(motif_present(regex_commandes_ssh(), c.texte), c.attendu) << c.texte;
}

// Long lines of our own patterns stay far below the match limit: a line
// that does not match is judged so, not given up on (which would count
// as a match).
TEST(Modes, MotifsSurUneLigneLongue) {
  // Repeats the opening of the piped form without ever giving a pipe, so each curl is a new place
  // to start and fail. Whole pieces of 7 characters are added, so the text stops at 1143 * 7 =
  // 8001.
  std::string curls;
  while (curls.size() < 8000) curls += "curl x ";
  // Does the same for the two forms that begin with a shell: bash -c keeps coming back, but no
  // substitution follows. The 8-character piece lands on exactly 8000.
  std::string shells;
  while (shells.size() < 8000) shells += "bash -c ";
  for (const auto& m : regex_telechargement_shell()) {
    EXPECT_EQ(chercher(m, curls), false);
    EXPECT_EQ(chercher(m, shells), false);
  }
  // A single run of letters has word boundaries at its two ends only, so this tries one very long
  // word instead of many short ones.
  EXPECT_EQ(chercher(regex_commandes_ssh(), std::string(8000, 'a')), false);
}

TEST(Modes, MotifsPartagesEntreFils) {
  std::vector<std::thread> fils;
  // One counter per thread, sized before any thread starts, so threads write to different elements
  // and need no lock. The element type must not become bool: vector<bool> packs several elements
  // into one byte, and neighbouring writes would then race.
  std::vector<int> justes(8, 0);
  for (int f = 0; f < 8; ++f)
    fils.emplace_back([&, f] {
      // Matching and non-matching texts alternate, so a result mixed up between threads would show
      // as a lost point. The comparison with pair gives 1 when the answer is right, so two checks
      // over 200 rounds make 400.
      for (int i = 0; i < 200; ++i) {
        bool pair = i % 2 == 0;
        justes[f] += motif_present(regex_telechargement_shell()[0], pair ? "curl x | sh" : "curl x") == pair;
        justes[f] += motif_present(regex_commandes_ssh(), pair ? "cp a b" : "cat a") == pair;
      }
    });
  // The counters may be read only after the joins, which also keep the locals captured by
  // reference alive until every thread has finished.
  for (auto& t : fils) t.join();
  for (int f = 0; f < 8; ++f) EXPECT_EQ(justes[f], 400) << "fil " << f;
}
