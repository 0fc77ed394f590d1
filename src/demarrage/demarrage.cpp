#include "demarrage/demarrage.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <cstdlib>
#include <system_error>

#include "hote/api.hpp"
#include "hote/auth.hpp"
#include "local/config.hpp"
#include "hote/connexion.hpp"
#include "local/console.hpp"
#include "base/http.hpp"
#include "demarrage/noninteractif.hpp"
#include "maj/diagnostic.hpp"
#include "maj/verification.hpp"
#include "affichage/ui.hpp"
#include "interactif/session.hpp"
#include "platform/platform.hpp"
#include "platform/restauration.hpp"
#include "base/texte.hpp"

namespace fs = std::filesystem;

// GCC 12 pairs Asio's frame allocation with the class's own operator delete
// once both are inlined and warns of a mismatch that is not there: both
// sides end in the global operators.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

bool est_reste_mise_a_jour(const std::string& nom, const std::string& nom_executable) {
  if (!nom_executable.empty() && nom.rfind(nom_executable + ".old", 0) == 0) return true;
  return nom.rfind(".nuvexo-update-", 0) == 0;
}

void supprimer_restes_mise_a_jour(const fs::path& executable) {
  if (!executable.has_filename() || !executable.has_parent_path()) return;
  const std::string nom_executable = executable.filename().string();
  std::error_code ec;
  fs::directory_iterator it(executable.parent_path(), ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const auto& entree = *it;
    if (!est_reste_mise_a_jour(entree.path().filename().string(), nom_executable)) continue;
    // A folder with such a name is not ours to delete: only files (or links)
    // are leftovers; removing a folder would take whatever it holds.
    std::error_code ec_type;
    auto statut = entree.symlink_status(ec_type);
    if (ec_type || fs::is_directory(statut)) continue;
    std::error_code ec_suppr;
    fs::remove(entree.path(), ec_suppr);
  }
}

namespace {

constexpr const char* kVersion = NUVEXO_VERSION;
// The User-Agent of every request, and the client name the chat request carries.
constexpr const char* kAgent = "nuvexo-cli/" NUVEXO_VERSION;

// A branch whose subsystem is not part of this build yet says so plainly
// rather than pretending to work.
Resultat<void> pas_encore(const char* quoi) {
  return echec(std::string(quoi) + " : pas encore disponible dans cette version de nuvexo");
}

/// The identity, the host, then the role and the model when the profile
/// holds them as texts.
rt::awaitable<Resultat<void>> whoami(ClientHttp http) {
  auto api = co_await ouvrir_api(std::move(http));
  if (!api) co_return std::move(api).erreur();
  auto p = co_await profil(*api);
  if (!p) co_return std::move(p).erreur();
  std::string texte = gras(identite_profil(*p)) + "\n";
  texte += "  serveur : " + api->hote + "\n";
  auto ligne = [&](const char* cle, const char* libelle) {
    auto it = p->is_object() ? p->find(cle) : p->end();
    if (it != p->end() && it->is_string())
      texte += std::string("  ") + libelle + " : " + controles_visibles(it->get<std::string>(), false) + "\n";
  };
  ligne("role", "rôle");
  ligne("chat_model", "modèle");
  co_return ecrire_sortie_standard_verifiee(texte);
}

/// `login`: with a host, one sign-in; on a terminal, the address prompt
/// takes over after a failure (or from the start without a host), and
/// leaving it is no failure.
rt::awaitable<Resultat<void>> login(Login commande, ClientHttp http) {
  const bool interactif = est_interactif();
  if (commande.hote) {
    auto r = co_await connexion(*commande.hote, http);
    if (r || !interactif) co_return r;
    ecrire_erreur_standard(ligne_erreur(r.erreur()));
  } else if (!interactif) {
    co_return erreur_adresse_manquante();
  }
  auto invite = co_await demander_adresse(std::move(commande.hote), std::move(http));
  if (!invite) co_return std::move(invite).erreur();
  co_return Resultat<void>{};
}

Resultat<void> afficher_version() { return ecrire_sortie_standard_verifiee(std::string("nuvexo ") + kVersion + "\n"); }

/// The end of every command: status 0, or the red error line (and, for
/// `-p --json`, its JSON line) with the error's status.
[[noreturn]] void finir(const Resultat<void>& resultat, bool ligne_json) {
  if (resultat) terminer_processus(0);
  const Echec& e = resultat.erreur();
  ecrire_erreur_standard(ligne_erreur_fatale(e));
  if (ligne_json) {
    ecrire_sortie_standard(texte_ligne_json(LigneMessage{GenreLigne::Erreur, forme_complete(e)}));
  }
  terminer_processus(code_de_sortie(e));
}

// The JSON error line is for scripts reading `-p --json`, and for them only.
bool veut_ligne_json(const Cli& cli) { return cli.json && cli.print.has_value(); }

}  // namespace

void terminer_sur_exception(std::exception_ptr exception) {
  // One thread ends the process; another one failing meanwhile waits for it.
  static std::atomic_flag deja = ATOMIC_FLAG_INIT;
  if (deja.test_and_set()) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  const std::string quoi = ce_que_dit(exception);
  // The terminal is given back first (main screen, cursor, raw mode off):
  // written before, the line would vanish with the full-screen interface's
  // alternate screen. What was printed before still comes first.
  std::fflush(stdout);
  std::fflush(stderr);
  plateforme::executer_restaurations();
  // The text may quote outside bytes (a parser's message).
  ecrire_erreur_standard(ligne_erreur_fatale(echec("erreur interne : " + controles_visibles(utf8_valide(quoi), false))));
  terminer_processus(1);
}

void terminer_processus(int statut) {
  std::fflush(stdout);
  std::fflush(stderr);
  // After the flush: what was printed stays before the restoring bytes.
  plateforme::executer_restaurations();
  std::_Exit(statut);
}

// GCC 12 wrongly reports a mismatched delete on the coroutine frames
// awaited here (Asio allocates them with its own aligned operator new).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
rt::awaitable<Resultat<void>> executer(Cli cli) {
  auto ex = co_await asio::this_coro::executor;
  auto http = construire_client_http(ex, kAgent);
  if (!http) co_return std::move(http).erreur();

  if (auto executable = plateforme::chemin_executable()) supprimer_restes_mise_a_jour(*executable);

  auto config = charger_config();
  if (!config) co_return std::move(config).erreur();

  std::string adresse_distribution = cli.dist_url   ? *cli.dist_url
                                     : config->dist_url ? *config->dist_url
                                                        : std::string(kAdresseDistribution);

  if (!cli.commande) {
    if (cli.print) co_return co_await mode_non_interactif(*cli.print, cli, *http);
    co_return co_await session_interactive(std::move(cli), *http, std::move(adresse_distribution), config->maj_auto);
  }
  const auto& commande = *cli.commande;
  if (std::holds_alternative<Version>(commande)) co_return afficher_version();
  if (const auto* c = std::get_if<Completions>(&commande)) {
    co_return ecrire_sortie_standard_verifiee(script_completion(c->shell));
  }
  if (const auto* l = std::get_if<Login>(&commande)) co_return co_await login(*l, *http);
  if (std::holds_alternative<Logout>(commande)) co_return co_await deconnexion(*http);
  if (std::holds_alternative<Whoami>(commande)) co_return co_await whoami(*http);
  if (const auto* a = std::get_if<Ask>(&commande)) co_return co_await mode_non_interactif(a->question, cli, *http);
  if (std::holds_alternative<Doctor>(commande)) {
    // The report is the whole answer: a failed check sets the status
    // without an error line of its own.
    if (co_await rapport_doctor(*http, adresse_distribution)) terminer_processus(1);
    co_return Resultat<void>{};
  }
  co_return co_await commande_update(*http, adresse_distribution);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

Cli demarrer_sans_runtime(const std::vector<std::string>& arguments) {
  auto analyse = analyser_ligne_de_commande(arguments);
  if (auto* arret = std::get_if<ArretImmediat>(&analyse)) {
    // The help or the version is the whole result: failing to write it is
    // a failure, not a success.
    if (auto ecrit = ecrire_sortie_standard_verifiee(arret->sortie); !ecrit) {
      ecrire_erreur_standard(ligne_erreur_fatale(ecrit.erreur()));
      terminer_processus(1);
    }
    ecrire_erreur_standard(arret->erreur);
    terminer_processus(arret->statut);
  }
  Cli cli = std::get<Cli>(std::move(analyse));
  if (cli.commande && std::holds_alternative<Version>(*cli.commande)) {
    // What `executer` does before answering `version`, less the HTTP client
    // (nothing is sent): nothing here needs the runtime, and starting its
    // threads cost more than the whole answer.
    if (auto executable = plateforme::chemin_executable()) supprimer_restes_mise_a_jour(*executable);
    auto config = charger_config();
    finir(config ? afficher_version() : Resultat<void>(std::move(config).erreur()), veut_ligne_json(cli));
  }
  return cli;
}

rt::awaitable<void> principal(Cli cli) {
  const bool ligne_json = veut_ligne_json(cli);
  finir(co_await executer(std::move(cli)), ligne_json);
}
