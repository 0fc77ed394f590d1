// `nuvexo` in a pane of a private tmux server, as a person runs it: its
// folders isolated, keys typed with send-keys, the screen read with
// capture-pane, the terminal's settings taken with `stty -a` in the same
// pane before and after the run (and the file status flags of the pane's
// open terminal, which the program shares with the shell), its exit
// status and standard error kept in files. After the run a `cat` reads the
// pane's terminal as the next program would.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commun/binaire.hpp"

struct PanneauTmux {
  const DossiersIsoles& d;
  std::filesystem::path dossier;
  std::string tmux;

  PanneauTmux(const DossiersIsoles& dossiers, const std::vector<std::string>& arguments, int colonnes = 120,
              int lignes = 40, const std::map<std::string, std::string>& variables = {})
      : d(dossiers), dossier(dossiers.racine / "panneau") {
    namespace fs = std::filesystem;
    std::random_device alea;
    fs::create_directories(dossier);
    // A pane opened again in the same test starts without the last one's
    // status and settings.
    for (const char* nom : {"statut", "statut.tmp", "stty-avant", "stty-apres", "drapeaux-avant", "drapeaux-apres",
                            "erreurs", "cat-lu", "cat-erreurs"})
      fs::remove(dossier / nom);
    // A history long enough to read a long answer back whole.
    ecrire_texte_fichier(dossier / "tmux.conf", "set -g history-limit 200000\n");
    tmux = "tmux -L nuvexo-panneau-" + std::to_string(alea()) + "-" + std::to_string(alea()) + " -f " +
           entre_quotes((dossier / "tmux.conf").string()) + " ";
    // Nothing of the test's own environment reaches the program (no
    // NUVEXO_HOTE of the developer's, say): only what is listed here.
    std::map<std::string, std::string> env = {{"HOME", d.accueil.string()},
                                              {"XDG_CONFIG_HOME", d.configuration.string()},
                                              {"XDG_DATA_HOME", d.donnees.string()},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"LANG", "C.UTF-8"},
                                              {"NUVEXO_NO_AUTO_UPDATE", "1"}};
    for (const auto& [k, v] : variables) env[k] = v;
    const auto f = [&](const char* nom) { return entre_quotes((dossier / nom).string()); };
    // No core file from a test that ends the program with SIGQUIT.
    std::string commande = "cd " + entre_quotes(d.travail.string()) + "\nulimit -c 0\n";
    commande += "stty -a > " + f("stty-avant") + "\n";
    // grep's standard input is the pane's terminal, opened once for the
    // shell and everything it starts: the flags are that description's.
    commande += "grep '^flags' /proc/self/fdinfo/0 > " + f("drapeaux-avant") + "\n";
    commande += "env -i TERM=\"$TERM\"";
    for (const auto& [k, v] : env) commande += " " + k + "=" + entre_quotes(v);
    commande += " " + entre_quotes(NUVEXO_BINAIRE);
    for (const auto& a : arguments) commande += " " + entre_quotes(a);
    commande += " 2> " + f("erreurs") + "\n";
    commande += "echo $? > " + f("statut.tmp") + "\n";
    commande += "stty -a > " + f("stty-apres") + "\n";
    commande += "grep '^flags' /proc/self/fdinfo/0 > " + f("drapeaux-apres") + "\n";
    commande += "mv " + f("statut.tmp") + " " + f("statut") + "\n";
    commande += "cat > " + f("cat-lu") + " 2> " + f("cat-erreurs") + "\nsleep 120\n";
    ecrire_texte_fichier(dossier / "essai.sh", commande);
    executer("new-session -d -s essai -x " + std::to_string(colonnes) + " -y " + std::to_string(lignes) + " " +
             entre_quotes("sh " + entre_quotes((dossier / "essai.sh").string())));
  }
  ~PanneauTmux() { executer("kill-server 2>/dev/null"); }
  PanneauTmux(const PanneauTmux&) = delete;
  PanneauTmux& operator=(const PanneauTmux&) = delete;

  int executer(const std::string& commande) const { return std::system((tmux + commande).c_str()); }
  std::string sortie_tmux(const std::string& commande) const {
    const auto f = dossier / "tmux.txt";
    executer(commande + " > " + entre_quotes(f.string()));
    return lire_texte_fichier(f);
  }
  std::string ecran() const { return sortie_tmux("capture-pane -p -t essai"); }
  /// The screen with its escape sequences (colours, dim).
  std::string ecran_style() const { return sortie_tmux("capture-pane -p -e -t essai"); }
  int colonne_curseur() const { return std::atoi(sortie_tmux("display -p -t essai '#{cursor_x}'").c_str()); }
  /// Named keys, sent after a pause as a person's would be: typed text and
  /// an Enter less than 30 ms apart are one burst, read as a paste, and a
  /// question takes no answer in the first 150 ms it is shown.
  void touches(const std::string& t) const {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    executer("send-keys -t essai " + t);
  }
  /// Text typed as it is (no key names). Returns once the program shows
  /// the end of it once more than before (or after a few seconds when it
  /// does not): keys that reach a busy program together read as one burst,
  /// a paste. Counted, because the same text may be on the screen already
  /// (the echo of the same command typed earlier).
  void taper(const std::string& t) const {
    std::string fin = t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
    while (!fin.empty() && fin.back() == ' ') fin.pop_back();
    std::size_t debut = fin.size() > 12 ? fin.size() - 12 : 0;
    while (debut > 0 && (static_cast<unsigned char>(fin[debut]) & 0xC0) == 0x80) --debut;
    fin = fin.substr(debut);
    const auto occurrences = [&] {
      const std::string e = ecran();
      std::size_t n = 0;
      for (std::size_t p = 0; !fin.empty() && (p = e.find(fin, p)) != std::string::npos; p += fin.size()) ++n;
      return n;
    };
    const std::size_t avant = occurrences();
    executer("send-keys -t essai -l " + entre_quotes(t));
    if (!fin.empty()) attendre([&] { return occurrences() > avant; }, std::chrono::seconds(3));
  }
  /// A bracketed paste of `texte`, as a terminal sends it.
  void coller(const std::string& texte) const {
    executer("set-buffer -b colle " + entre_quotes(texte));
    executer("paste-buffer -p -d -b colle -t essai");
  }

  static bool attendre(const std::function<bool()>& condition,
                       std::chrono::milliseconds delai = std::chrono::seconds(20)) {
    for (auto fin = std::chrono::steady_clock::now() + delai; std::chrono::steady_clock::now() < fin;) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }
  bool voit(const std::string& texte) const {
    return attendre([&] { return ecran().find(texte) != std::string::npos; });
  }
  bool ne_voit_plus(const std::string& texte) const {
    return attendre([&] { return ecran().find(texte) == std::string::npos; });
  }
  std::optional<int> statut() const {
    if (!attendre([&] { return std::filesystem::exists(dossier / "statut"); })) return std::nullopt;
    return std::atoi(lire_texte_fichier(dossier / "statut").c_str());
  }
  std::string erreurs() const { return lire_texte_fichier(dossier / "erreurs"); }
  std::string stty_avant() const { return lire_texte_fichier(dossier / "stty-avant"); }
  std::string stty_apres() const { return lire_texte_fichier(dossier / "stty-apres"); }
  std::string drapeaux_avant() const { return lire_texte_fichier(dossier / "drapeaux-avant"); }
  std::string drapeaux_apres() const { return lire_texte_fichier(dossier / "drapeaux-apres"); }
  /// Once the program ended: a line typed to the `cat` that runs next in
  /// the pane, then the end of input. What it read, and its errors
  /// ("Resource temporarily unavailable" on a terminal left non-blocking).
  std::pair<std::string, std::string> lecture_apres_sortie() const {
    const auto lu = dossier / "cat-lu";
    attendre([&] { return std::filesystem::exists(lu); });
    touches("'ligne lue' Enter");
    attendre([&] { return lire_texte_fichier(lu) == "ligne lue\n" || !erreurs_cat().empty(); }, std::chrono::seconds(3));
    touches("C-d");
    return {lire_texte_fichier(lu), erreurs_cat()};
  }
  std::string erreurs_cat() const { return lire_texte_fichier(dossier / "cat-erreurs"); }
  /// The whole pane, its history included, without the styles.
  std::string historique() const { return sortie_tmux("capture-pane -p -J -S - -E - -t essai"); }
  /// The process id of the program in the pane (the shell's child).
  int pid_programme() const {
    int pid = 0;
    attendre([&] {
      auto shell = sortie_tmux("display -p -t essai '#{pane_pid}'");
      const auto f = dossier / "pid.txt";
      std::system(("pgrep -P " + std::to_string(std::atoi(shell.c_str())) + " -n > " + entre_quotes(f.string())).c_str());
      pid = std::atoi(lire_texte_fichier(f).c_str());
      return pid > 0;
    });
    return pid;
  }
};
