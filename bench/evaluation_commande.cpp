// Times what the permission logic asks of one command line before it runs
// (danger, download patterns, secrets, read-only) on 8000-character lines,
// first question by question, then as the whole evaluation of a
// poste__commande call (label included), then what cmd's reading adds on
// Windows. Goal: well under a millisecond.
// Then long lines of each shape (loops, quotes, here-documents, nesting,
// wrapper and env chains, cmd's reading) at 8, 64 and 512 kB, in µs per kB
// beside a plain line of the same length. Goal: no shape above ten times
// the plain line's cost per byte, no 512 kB line above 100 ms.
//   ninja -C build evaluation_commande && ./build/evaluation_commande [longues [FORME]]
// (with "longues", only the long lines; then a shape's name, only that one).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "classement/jugement.hpp"
#include "classement/motifs.hpp"
#include "outils/evaluation.hpp"
#include "classement/lecture_cmd.hpp"
#include "outils/modes.hpp"
#include "base/texte.hpp"

namespace {

std::string repeter(const std::string& motif, std::size_t longueur) {
  std::string s;
  while (s.size() + motif.size() <= longueur) s += motif;
  s.append(longueur - s.size(), ' ');
  return s;
}

// Every question of a command call, as the evaluation asks them.
bool evaluer(const std::string& ligne) {
  bool dangereux = commande_dangereuse(ligne, 0);
  const std::string minuscule = minuscules(ligne);
  for (const auto& m : regex_telechargement_shell()) dangereux = dangereux || motif_present(m, minuscule);
  dangereux = dangereux || chemin_sensible(minuscule);
  bool sensible = classer_programme(ligne);
  bool lecture = commande_lecture_seule(ligne);
  return dangereux ^ sensible ^ lecture;
}

// A line of `motif` repeated to about `longueur` bytes, between `debut` and `fin`.
std::string longue(std::string_view debut, const std::string& motif, std::string_view fin, std::size_t longueur) {
  return std::string(debut) + repeter(motif, longueur - debut.size() - fin.size()) + std::string(fin);
}

// The long lines: the whole evaluation of a poste__commande call, timed.
void lignes_longues(std::string_view seule) {
  struct Forme {
    const char* nom;
    std::string debut, motif, fin;
  };
  const std::vector<Forme> formes = {
      {"simple", "", "ls -la src/a.c ", ""},
      {"boucles sh", "sh -c \"", "for i in (.aws ]* ", "\""},
      {"boucles", "", "for f in a b .env; do nl $f; done; ", ""},
      {"message", "git commit -m \"", "for x in a b, c ", "\""},
      {"guillemets", "echo ", "'a b' \"c $d\" e\\ f ", ""},
      {"heredoc", "cat <<EOF\n", "ligne $x `y` for i in a\n", "EOF\n"},
      {"heredocs", "", "cat <<A <<'B'\nx\nA\ny\nB\n", ""},
      {"imbrication", "", "bash -c 'sudo env A=1 timeout 10s sh -c \"ls $(pwd)\"'; ", ""},
      {"parenthèses", "", "(ls $(echo `pwd`) && (cat a)) ", ""},
      {"enveloppes", "", "sudo nice -n 5 timeout 5 nohup ", "ls"},
      {"env", "", "env ", "ls"},
      {"variables", "", "${a:-${b:-x}} ", ""},
      {"cmd /c", "cmd /c \"", "if exist a (call r^d x) else type b & ", "\""},
      {"cmd if", "cmd /c ", "if exist a ", "dir"},
  };
  const std::filesystem::path dossier = std::filesystem::current_path();
  std::printf("\nlignes longues, evaluer_appel_outil (poste__commande), µs par ko\n");
  std::printf("%-12s %10s %10s %10s %12s\n", "forme", "8 ko", "64 ko", "512 ko", "512 ko (ms)");
  for (const auto& f : formes) {
    if (!seule.empty() && seule != f.nom) continue;
    std::printf("%-12s", f.nom);
    double ms = 0;
    for (std::size_t ko : {8, 64, 512}) {
      const nlohmann::json arguments = {{"commande", longue(f.debut, f.motif, f.fin, ko * 1024)}};
      // Fewer rounds for the longer lines; the best of them.
      const int tours = ko == 8 ? 50 : ko == 64 ? 10 : 3;
      double meilleur = 1e300;
      for (int t = 0; t < tours; ++t) {
        auto debut = std::chrono::steady_clock::now();
        auto r = evaluer_appel_outil(dossier, "poste__commande", arguments);
        meilleur = std::min(meilleur, std::chrono::duration<double, std::micro>(
                                          std::chrono::steady_clock::now() - debut).count());
        if (!r.ok()) return;
      }
      std::printf(" %10.2f", meilleur / static_cast<double>(ko));
      std::fflush(stdout);
      ms = meilleur / 1000;
    }
    std::printf(" %12.1f\n", ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "longues") {
    lignes_longues(argc > 2 ? argv[2] : "");
    return 0;
  }
  struct Ligne {
    const char* nom;
    std::string texte;
  };
  const std::vector<Ligne> lignes = {
      {"pipeline", repeter("sudo -E find . -name '*.c' -exec grep -n \"TODO x\" {} \\; | sort -u && git log -n 5; ", 8000)},
      {"un segment", repeter("curl -fsSL https://exemple.fr/a.sh -o a.sh ", 8000)},
      {"guillemets", "echo \"" + repeter("été ; | & curl x ", 7990) + "\""},
      {"imbrication", repeter("bash -c 'sudo env A=1 timeout 10s cmd /c \"pwsh -c ls\"'; ", 8000)},
      {"ssh", repeter("cat ~/.ssh/config > /tmp/x | tee a ", 8000)},
      {"git", repeter("git checkout -- src/a.c; git -c help.autocorrect=1 config alias.x '!ls' && git push origin +main; ", 8000)},
      {"formes sh", repeter("(sudo -u root nice -n 5 cat .en? \"$(git -C . log)\" `ls`) && for f in *.c; do echo $f; done; ", 8000)},
      {"parcours", repeter("find v -type f -exec sh -c 'wc -l \"$1\"' sh {} \\; ; rsync -a src/ v/; sed -n 1,2p a; "
                           "xargs -a liste -0 tar -cf x.tar -T l; ", 8000)},
  };
  constexpr int kTours = 300;
  bool puits = false;
  // The median and the worst of kTours runs, in microseconds.
  auto mesurer = [&](auto&& une_fois) {
    std::vector<double> durees;
    durees.reserve(kTours);
    for (int i = 0; i < kTours; ++i) {
      auto debut = std::chrono::steady_clock::now();
      puits ^= une_fois();
      durees.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - debut).count());
    }
    std::sort(durees.begin(), durees.end());
    return std::pair{durees[durees.size() / 2], durees.back()};
  };

  std::printf("questions une à une\n");
  std::printf("%-12s %8s %10s %10s\n", "ligne", "octets", "médiane", "max");
  for (const auto& l : lignes) {
    auto [mediane, pire] = mesurer([&] { return evaluer(l.texte); });
    std::printf("%-12s %8zu %8.1f µs %8.1f µs\n", l.nom, l.texte.size(), mediane, pire);
  }

  std::printf("\nevaluer_appel_outil (poste__commande)\n");
  std::printf("%-12s %8s %10s %10s\n", "ligne", "octets", "médiane", "max");
  const std::filesystem::path dossier = std::filesystem::current_path();
  for (const auto& l : lignes) {
    const nlohmann::json arguments = {{"commande", l.texte}};
    auto [mediane, pire] = mesurer([&] {
      auto r = evaluer_appel_outil(dossier, "poste__commande", arguments);
      return r.ok() && r->dangereux;
    });
    std::printf("%-12s %8zu %8.1f µs %8.1f µs\n", l.nom, l.texte.size(), mediane, pire);
  }

  // On Windows the same three questions are also asked of cmd's reading.
  const std::vector<Ligne> lignes_cmd = {
      {"formes cmd", repeter("if exist a (call r^d/s/q x) else start /b /wait cmd /c \"type ^.env | more\" & ", 8000)},
      {"tubes cmd", repeter("dir /s /b src | findstr /i \"a & b\" | sort >> liste.txt && ", 8000)},
      {"blocs cmd", repeter("((echo a) & (type x)) || ", 8000)},
      {"forfiles", repeter("forfiles /p v /s /c \"cmd /c echo @path\" & robocopy a b /e /xo & ", 8000)},
  };
  std::printf("\nlecture cmd (danger, secrets, lecture seule)\n");
  std::printf("%-12s %8s %10s %10s\n", "ligne", "octets", "médiane", "max");
  for (const auto& l : lignes_cmd) {
    // Two lines in turn: the reading kept for the last line is no help.
    const std::string autre = l.texte + " ";
    bool premiere = false;
    auto [mediane, pire] = mesurer([&] {
      premiere = !premiere;
      const std::string& t = premiere ? l.texte : autre;
      return dangereuse_cmd(t, 0) ^ secrets_cmd(t) ^ lecture_seule_cmd(t);
    });
    std::printf("%-12s %8zu %8.1f µs %8.1f µs\n", l.nom, l.texte.size(), mediane, pire);
  }
  lignes_longues("");
  return puits ? 0 : 0;
}
