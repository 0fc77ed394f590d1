// Child processes on Windows: started suspended with CreateProcessW, put in
// a job object before they run (so that ending the job ends every process
// they started), handed only their three standard handles (an explicit
// inheritance list), their pipes read through Asio's overlapped handles and
// their exit learnt by waiting on the process handle.
#include "platform/platform.hpp"

#include "base/texte.hpp"
#include "platform/ligne_commande.hpp"
#include "platform/texte_windows.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/windows/object_handle.hpp>
#include <asio/windows/stream_handle.hpp>

#include <algorithm>
#include <atomic>
#include <utility>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace plateforme {

namespace {

using asio::windows::object_handle;
using asio::windows::stream_handle;
using namespace asio::experimental::awaitable_operators;

constexpr std::size_t taille_lecture = 64 * 1024;

std::wstring dossier_systeme() {
  wchar_t tampon[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(tampon, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"C:\\Windows\\System32";
  return std::wstring(tampon, n);
}

/// The program's file. A bare name is looked for in the absolute folders
/// of PATH only: CreateProcessW's own search starts with the current
/// folder, where a project could have planted a program of that name.
std::optional<std::wstring> trouver_programme(const std::string& programme) {
  std::wstring nom = large(programme);
  std::filesystem::path p(nom);
  if (p.is_absolute()) return nom;
  if (nom.find_first_of(L"\\/") != std::wstring::npos) return std::nullopt;
  const bool a_extension = p.has_extension();
  DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring chemins(n, L'\0');
  if (n > 0) chemins.resize(::GetEnvironmentVariableW(L"PATH", chemins.data(), n));
  std::size_t debut = 0;
  while (debut <= chemins.size()) {
    std::size_t fin = chemins.find(L';', debut);
    if (fin == std::wstring::npos) fin = chemins.size();
    std::filesystem::path dossier(chemins.substr(debut, fin - debut));
    debut = fin + 1;
    if (!dossier.is_absolute()) continue;
    for (const wchar_t* ext : {L"", L".exe", L".com"}) {
      if (a_extension && *ext != L'\0') break;
      if (!a_extension && *ext == L'\0') continue;
      std::filesystem::path candidat = dossier / (nom + ext);
      DWORD attributs = ::GetFileAttributesW(candidat.c_str());
      if (attributs != INVALID_FILE_ATTRIBUTES && !(attributs & FILE_ATTRIBUTE_DIRECTORY)) return candidat.wstring();
    }
  }
  return std::nullopt;
}

std::atomic<unsigned> compteur_tubes{0};

struct Tube {
  Poignee notre;   // overlapped, for Asio
  Poignee enfant;  // inheritable, blocking
};

/// Anonymous pipes cannot be overlapped, so a named pipe of our own (one
/// instance, local clients only) stands in for one.
Resultat<Tube> ouvrir_tube(bool enfant_lit) {
  std::wstring nom = L"\\\\.\\pipe\\nuvexo-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                     std::to_wstring(compteur_tubes.fetch_add(1)) + L"-" + std::to_wstring(::GetTickCount64());
  Tube t;
  t.notre = Poignee(::CreateNamedPipeW(
      nom.c_str(), (enfant_lit ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, taille_lecture, taille_lecture, 0,
      nullptr));
  if (!t.notre.valide()) return echec(message_systeme(::GetLastError()));
  SECURITY_ATTRIBUTES heritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  t.enfant = Poignee(::CreateFileW(nom.c_str(), enfant_lit ? GENERIC_READ : GENERIC_WRITE, 0, &heritable, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!t.enfant.valide()) return echec(message_systeme(::GetLastError()));
  return t;
}

Resultat<Poignee> ouvrir_nul() {
  SECURITY_ATTRIBUTES heritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Poignee h(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &heritable,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valide()) return echec(message_systeme(::GetLastError()));
  return h;
}

/// A copy of our own standard handle that the child may inherit; the null
/// device when we have none.
Resultat<Poignee> copie_heritable(DWORD quel) {
  HANDLE h = ::GetStdHandle(quel);
  HANDLE copie = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copie, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return ouvrir_nul();
  return Poignee(copie);
}

struct Lance {
  Poignee processus;
  Poignee travail;  // the job, when the whole tree is to be ended with it
  Poignee entree;   // our ends of the pipes, when the stream is one
  Poignee sortie;
  Poignee erreur;
};

Resultat<Lance> lancer(const Commande& c, bool groupe) {
  Lance lance;
  Poignee bouts_enfant[3];
  auto prevoir = [&](Es es, DWORD quel, bool enfant_lit, Poignee& notre, Poignee& enfant) -> Resultat<void> {
    switch (es) {
      case Es::Nul: {
        auto n = ouvrir_nul();
        if (!n) return std::move(n).erreur();
        enfant = std::move(*n);
        break;
      }
      case Es::Tube: {
        auto t = ouvrir_tube(enfant_lit);
        if (!t) return std::move(t).erreur();
        notre = std::move(t->notre);
        enfant = std::move(t->enfant);
        break;
      }
      case Es::Herite: {
        auto h = copie_heritable(quel);
        if (!h) return std::move(h).erreur();
        enfant = std::move(*h);
        break;
      }
    }
    return {};
  };
  if (auto r = prevoir(c.entree, STD_INPUT_HANDLE, true, lance.entree, bouts_enfant[0]); !r) return std::move(r).erreur();
  if (auto r = prevoir(c.sortie, STD_OUTPUT_HANDLE, false, lance.sortie, bouts_enfant[1]); !r)
    return std::move(r).erreur();
  if (auto r = prevoir(c.erreur, STD_ERROR_HANDLE, false, lance.erreur, bouts_enfant[2]); !r)
    return std::move(r).erreur();

  // Only these three handles reach the child, whatever else is inheritable
  // in this process at the time (another thread's pipes included).
  HANDLE liste[3] = {bouts_enfant[0].get(), bouts_enfant[1].get(), bouts_enfant[2].get()};
  SIZE_T taille = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &taille);
  std::vector<unsigned char> memoire(taille);
  auto* attributs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoire.data());
  if (!::InitializeProcThreadAttributeList(attributs, 1, 0, &taille)) return echec(message_systeme(::GetLastError()));
  struct Liberer {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~Liberer() { ::DeleteProcThreadAttributeList(a); }
  } liberer{attributs};
  if (!::UpdateProcThreadAttribute(attributs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, liste, sizeof liste, nullptr,
                                   nullptr))
    return echec(message_systeme(::GetLastError()));

  auto programme = trouver_programme(c.programme);
  if (!programme) return echec(message_systeme(ERROR_FILE_NOT_FOUND));
  std::wstring ligne = large(ligne_de_commande(etroit(*programme), c.arguments));
  std::wstring dossier = c.dossier ? c.dossier->wstring() : std::wstring();

  STARTUPINFOEXW demarrage{};
  demarrage.StartupInfo.cb = sizeof demarrage;
  demarrage.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  demarrage.StartupInfo.hStdInput = liste[0];
  demarrage.StartupInfo.hStdOutput = liste[1];
  demarrage.StartupInfo.hStdError = liste[2];
  demarrage.lpAttributeList = attributs;
  // Suspended until it is in its job; a process group of its own, so the
  // console's Ctrl+C reaches us and not it.
  DWORD drapeaux = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(programme->c_str(), ligne.data(), nullptr, nullptr, TRUE, drapeaux, nullptr,
                        c.dossier ? dossier.c_str() : nullptr, &demarrage.StartupInfo, &info))
    return echec(message_systeme(::GetLastError()));
  lance.processus = Poignee(info.hProcess);
  Poignee fil(info.hThread);

  if (groupe) {
    // Closing the job's last handle ends every process in it: even if this
    // process dies, the tree does not outlive it.
    Poignee travail(::CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
    limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!travail.valide() ||
        !::SetInformationJobObject(travail.get(), JobObjectExtendedLimitInformation, &limites, sizeof limites) ||
        !::AssignProcessToJobObject(travail.get(), info.hProcess)) {
      DWORD e = ::GetLastError();
      ::TerminateProcess(info.hProcess, 1);
      return echec(message_systeme(e));
    }
    lance.travail = std::move(travail);
  }
  if (::ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
    DWORD e = ::GetLastError();
    ::TerminateProcess(info.hProcess, 1);
    return echec(message_systeme(e));
  }
  return lance;
}

/// Ends the child, and with its job every process it started.
void terminer(const Lance& l) {
  if (l.travail.valide()) ::TerminateJobObject(l.travail.get(), 1);
  ::TerminateProcess(l.processus.get(), 1);
}

/// The started child until it is known to have ended. Dropping the
/// operation before that ends it (its job with it).
struct Enfant {
  Lance* lance;
  bool fini = false;
  explicit Enfant(Lance* l) : lance(l) {}
  Enfant(const Enfant&) = delete;
  Enfant& operator=(const Enfant&) = delete;
  ~Enfant() {
    if (!fini) terminer(*lance);
  }
};

asio::awaitable<void> lire_flux(stream_handle* d, std::string* garde, std::uint64_t* total, std::size_t limite,
                                const std::function<void(std::string_view)>* suivi, asio::error_code* panne) {
  if (d == nullptr) co_return;
  std::vector<char> tampon(taille_lecture);
  for (;;) {
    auto [ec, n] = co_await d->async_read_some(asio::buffer(tampon), asio::experimental::as_tuple(asio::use_awaitable));
    *total += n;
    if (*suivi && n > 0) (*suivi)(std::string_view(tampon.data(), n));
    if (garde->size() < limite) garde->append(tampon.data(), std::min(n, limite - garde->size()));
    if (!ec) continue;
    // Every writer gone: a pipe reports it as broken, not as an end of file.
    if (ec == asio::error::eof || ec == asio::error::broken_pipe) co_return;
    if (ec == asio::error::operation_aborted) throw asio::system_error(ec);
    *panne = ec;
    asio::error_code ignore;
    d->close(ignore);
    co_return;
  }
}

asio::awaitable<void> ecrire_entree(stream_handle* d, const std::string* texte) {
  if (d == nullptr) co_return;
  std::size_t fait = 0;
  while (fait < texte->size()) {
    std::size_t morceau = std::min(texte->size() - fait, taille_lecture);
    auto [ec, n] = co_await d->async_write_some(asio::buffer(texte->data() + fait, morceau),
                                                asio::experimental::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) throw asio::system_error(ec);
    if (ec) break;  // the child reads no more
    fait += n;
  }
  asio::error_code ignore;
  d->close(ignore);
}

asio::awaitable<void> attendre_sortie(object_handle* processus) {
  auto [ec] = co_await processus->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  if (ec == asio::error::operation_aborted) throw asio::system_error(ec);
}

asio::awaitable<Resultat<IssueProcessus>> executer(Commande commande, OptionsProcessus options, bool groupe) {
  auto ex = co_await asio::this_coro::executor;
  auto lance = lancer(commande, groupe);
  if (!lance) co_return std::move(lance).erreur();
  Enfant enfant(&*lance);

  // Asio owns duplicates; ours stay with `lance` for ending the child.
  auto dupliquer = [](HANDLE h) {
    HANDLE copie = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copie, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return copie;
  };
  std::optional<stream_handle> entree, sortie, erreur;
  if (lance->entree.valide()) entree.emplace(ex, lance->entree.liberer());
  if (lance->sortie.valide()) sortie.emplace(ex, lance->sortie.liberer());
  if (lance->erreur.valide()) erreur.emplace(ex, lance->erreur.liberer());
  object_handle processus(ex, dupliquer(lance->processus.get()));

  auto ptr = [](std::optional<stream_handle>& d) { return d ? &*d : nullptr; };
  IssueProcessus issue;
  asio::error_code panne_sortie, panne_erreur;
  bool termine = false;
  auto tout = [&]() -> asio::awaitable<void> {
    // Exit and the end of both pipes together: a child that exits while a
    // process it started still writes to our pipe is not done.
    co_await (lire_flux(ptr(sortie), &issue.sortie, &issue.octets_sortie, options.limite_capture,
                        &options.suivi_sortie, &panne_sortie) &&
              lire_flux(ptr(erreur), &issue.erreur, &issue.octets_erreur, options.limite_capture,
                        &options.suivi_erreur, &panne_erreur) &&
              ecrire_entree(ptr(entree), &commande.texte_entree) && attendre_sortie(&processus));
    termine = true;
  };
  // Reads of pipes and the wait on a process here do not stop when asked
  // to: the time limit, and the operation being dropped, end the job
  // instead, which closes the pipes and ends the process, and so the wait.
  auto garde = [&]() -> asio::awaitable<void> {
    asio::steady_timer minuteur(ex);
    if (options.delai)
      minuteur.expires_after(*options.delai);
    else
      minuteur.expires_at(asio::steady_timer::time_point::max());
    auto [ec] = co_await minuteur.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (!ec) issue.delai_depasse = true;
    if (!termine) terminer(*lance);
  };
  co_await (tout() || garde());

  if (issue.delai_depasse || panne_sortie || panne_erreur) {
    // The limit is enforced by ending the job: every process of the tree.
    terminer(*lance);
    asio::error_code ignore;
    if (sortie) sortie->close(ignore);
    if (erreur) erreur->close(ignore);
    if (entree) entree->close(ignore);
    co_await attendre_sortie(&processus);
  }
  enfant.fini = true;
  DWORD code = 0;
  if (::GetExitCodeProcess(lance->processus.get(), &code) && code != STILL_ACTIVE)
    issue.code = static_cast<std::int32_t>(code);
  if (panne_sortie) co_return echec(panne_sortie.message());
  if (panne_erreur) co_return echec(panne_erreur.message());
  co_return issue;
}

}  // namespace

asio::awaitable<Resultat<IssueProcessus>> executer_processus(Commande commande, OptionsProcessus options) {
  return executer(std::move(commande), std::move(options), true);
}

Commande commande_shell(const std::string& texte, const std::filesystem::path& dossier) {
  Commande c;
  // The system's own interpreter, by its full path.
  c.programme = etroit(dossier_systeme() + L"\\cmd.exe");
  c.arguments = {"/C", texte};
  c.dossier = dossier;
  return c;
}

bool shell_cmd() { return true; }

asio::awaitable<bool> ouvrir_url(std::string url) {
  // Anything else could be a local file, a script address or a program.
  const std::string schema = minuscules(std::string_view(url).substr(0, 8));
  if (!schema.starts_with("http://") && !schema.starts_with("https://")) co_return false;
  // rundll32 hands the rest of its command line to the handler as it
  // stands, unparsed: an address with blanks, quotes or control characters
  // could not reach it whole.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == 0x7f) co_return false;
  Commande c;
  c.programme = etroit(dossier_systeme() + L"\\rundll32.exe");
  c.arguments = {"url.dll,FileProtocolHandler", std::move(url)};
  OptionsProcessus options;
  options.delai = std::chrono::seconds(10);
  // Past the bound only the opener is ended, never the browser it started.
  auto r = co_await executer(std::move(c), options, false);
  co_return r.ok() && !r->delai_depasse && r->code == 0;
}

}  // namespace plateforme
