// libcurl's multi handle driven by Asio through the socket interface: curl
// says which sockets it wants to read or write and when its timer is due;
// each wish becomes an Asio wait, each completed wait a call back into curl.
// Every call into curl runs on one strand, so curl stays single-threaded
// while the coroutines awaiting answers run anywhere on the runtime.
//
// A thread per request, stopped through the progress callback, was the
// tempting alternative: stopping a stalled stream that way took about a
// second, against milliseconds for removing an easy handle from the multi
// handle.
#include "base/http.hpp"

#include "base/runtime.hpp"
#include "base/texte.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// Past this many unread body bytes the transfer is paused until the reader
// has caught up, so a fast server cannot fill memory.
constexpr std::size_t kTamponMax = std::size_t{1} << 20;
constexpr long kRedirectionsMax = 10;
constexpr long kLectureCurl = 100 * 1024;
// What libcurl keeps for a paused transfer. It inflates a compressed read
// whole even once the transfer is paused; past this it fails the transfer.
constexpr std::size_t kPauseCurlMax = std::size_t{64} << 20;

bool egal_sans_casse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto minuscule = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (minuscule(a[i]) != minuscule(b[i])) return false;
  }
  return true;
}

std::string_view rogner_blancs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// What curl would send unchecked: CR and LF would start a header of their own.
bool porte_un_controle(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    auto o = static_cast<unsigned char>(c);
    return (o < 32 && o != '\t') || o == 127;
  });
}

bool methode_valide(std::string_view m) {
  return !m.empty() && std::all_of(m.begin(), m.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

Echec echec_curl(CURLcode code, const char* tampon_erreur) {
  Echec e = echec(curl_easy_strerror(code));
  std::string detail = tampon_erreur ? tampon_erreur : "";
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  // The detail may quote a URL taken from a server's redirect.
  detail = controles_visibles(utf8_valide(detail), false);
  if (!detail.empty() && detail != e.chaine.front()) e.chaine.push_back(std::move(detail));
  return e;
}

}  // namespace

// One transfer: the easy handle with what it points to, and the state shared
// with the coroutine that awaits the answer.
struct Transfert {
  explicit Transfert(asio::any_io_executor ex) : reveil(std::move(ex)) {}
  ~Transfert() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(en_tetes_envoyes);
  }
  Transfert(const Transfert&) = delete;
  Transfert& operator=(const Transfert&) = delete;

  CURL* easy = nullptr;
  curl_slist* en_tetes_envoyes = nullptr;
  std::string corps_envoye;  // curl reads the body from here, it does not copy it
  char tampon_erreur[CURL_ERROR_SIZE] = {};

  // Touched on the strand only.
  EnTetesHttp bloc;  // headers of the response being received
  bool annonce_brin = false;
  bool abandonne = false;

  // Shared with the awaiting coroutine, under `m`.
  std::mutex m;
  bool annonce = false;  // status and headers of the final response are known
  int statut = 0;
  EnTetesHttp en_tetes;
  std::string tampon;  // body bytes not read yet
  std::string libre;   // a read piece given back: the next `tampon`, its memory already touched
  bool en_pause = false;
  bool reprise_demandee = false;
  bool fini = false;
  bool demesure = false;  // failed while paused: more than `kPauseCurlMax` bytes waited
  std::optional<Echec> erreur;
  rt::Notification reveil;
};

using SocketAsio = asio::ip::tcp::socket;

// One socket of curl, watched by Asio. POSIX: a socket object of its own
// over curl's descriptor, released (never closed) when the watch ends.
// Windows: the socket object that opened the socket for curl (see
// `ouvrir_socket`), shared: a socket joins one completion port once in its
// life, so a second socket object over the same socket, or over a
// duplicate, could never watch it again after a first watch ended (curl
// watches a kept-alive connection anew for each request).
struct SocketCurl {
  std::shared_ptr<SocketAsio> s;
#ifdef _WIN32
  // A socket curl opened without us (the wake-up of its threaded name
  // lookup): it never joins the completion port, so its state is tested
  // on a short timer instead (`s` is empty then).
  std::unique_ptr<asio::steady_timer> sonde;
  std::chrono::milliseconds pas_sonde{1};
#endif
  curl_socket_t fd = CURL_SOCKET_BAD;
  int voulu = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
  bool attente_lecture = false;
  bool attente_ecriture = false;
  bool action_prevue = false;
  bool retire = false;
};

// The watch ends: its waits end too (their handlers see operation_aborted),
// and curl keeps its socket.
void lacher(SocketCurl& s) {
  asio::error_code ec;
#ifdef _WIN32
  if (s.sonde) s.sonde->cancel();
  if (s.s) s.s->cancel(ec);
#else
  if (s.s->is_open()) s.s->release(ec);
#endif
}

struct MoteurHttp : std::enable_shared_from_this<MoteurHttp> {
  MoteurHttp(asio::any_io_executor e, std::string ua)
      : ex(e), brin(asio::make_strand(e)), minuterie(brin), user_agent(std::move(ua)) {}
  ~MoteurHttp();

  asio::any_io_executor ex;
  asio::strand<asio::any_io_executor> brin;
  asio::steady_timer minuterie;
  std::string user_agent;
  // Made on the first request, so that commands which never reach a server
  // never load or initialise libcurl.
  std::once_flag preparation;
  std::optional<Echec> echec_preparation;
  CURLM* multi = nullptr;
  std::map<curl_socket_t, std::shared_ptr<SocketCurl>> sockets;
  std::map<CURL*, std::shared_ptr<Transfert>> actifs;
#ifdef _WIN32
  // The sockets opened for curl, from their opening to curl's closing them.
  std::map<curl_socket_t, std::shared_ptr<SocketAsio>> ouverts;
#endif
  bool en_destruction = false;
};

struct LienTransfert {
  std::shared_ptr<MoteurHttp> moteur;
  std::shared_ptr<Transfert> transfert;
};

namespace {

// ---- The strand side: everything below calls curl or is called by it. ----

void armer(MoteurHttp& m, const std::shared_ptr<SocketCurl>& s);
void evenement(MoteurHttp& m, const std::shared_ptr<SocketCurl>& s, int bits);

#ifdef _WIN32
// The state of a socket outside the completion port, as CURL_CSELECT_* bits.
int etat_socket(curl_socket_t fd, int voulu) {
  fd_set lecture, ecriture, erreur;
  FD_ZERO(&lecture);
  FD_ZERO(&ecriture);
  FD_ZERO(&erreur);
  if (voulu & CURL_POLL_IN) FD_SET(fd, &lecture);
  if (voulu & CURL_POLL_OUT) FD_SET(fd, &ecriture);
  FD_SET(fd, &erreur);
  timeval zero{0, 0};
  if (::select(0, &lecture, &ecriture, &erreur, &zero) == SOCKET_ERROR) return CURL_CSELECT_ERR;
  int bits = 0;
  if (FD_ISSET(fd, &lecture)) bits |= CURL_CSELECT_IN;
  if (FD_ISSET(fd, &ecriture)) bits |= CURL_CSELECT_OUT;
  if (FD_ISSET(fd, &erreur)) bits |= CURL_CSELECT_ERR;
  return bits;
}

// Tests the socket now, then again after a pause that grows from 1 ms to
// 32 ms: a lookup usually ends within milliseconds, a slow one costs a
// test every 32 ms.
void sonder(MoteurHttp& m, const std::shared_ptr<SocketCurl>& s) {
  if (s->retire) return;
  std::weak_ptr<MoteurHttp> faible = m.weak_from_this();
  if (int pret = etat_socket(s->fd, s->voulu); pret != 0) {
    if (s->action_prevue) return;
    s->action_prevue = true;
    s->pas_sonde = std::chrono::milliseconds(1);
    // Posted: this may run inside a curl callback, which must not call curl.
    asio::post(m.brin, [faible, s, pret] {
      s->action_prevue = false;
      if (auto m = faible.lock()) evenement(*m, s, pret);
    });
    return;
  }
  if (!s->sonde) s->sonde = std::make_unique<asio::steady_timer>(m.brin);
  s->sonde->expires_after(s->pas_sonde);
  s->pas_sonde = std::min(s->pas_sonde * 2, std::chrono::milliseconds(32));
  s->sonde->async_wait([faible, s](asio::error_code ec) {
    if (ec) return;
    if (auto m = faible.lock()) sonder(*m, s);
  });
}
#endif

void annoncer(Transfert& t) {
  long code = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
  t.annonce_brin = true;
  {
    std::lock_guard l(t.m);
    t.annonce = true;
    t.statut = static_cast<int>(code);
    t.en_tetes = std::move(t.bloc);
  }
  t.reveil.notifier();
}

bool depasse_la_pause(CURLcode code) {
#if LIBCURL_VERSION_NUM >= 0x080600
  if (code == CURLE_TOO_LARGE) return true;
#endif
  return code == CURLE_OUT_OF_MEMORY;
}

void terminer(Transfert& t, CURLcode code) {
  std::optional<Echec> erreur;
  if (code != CURLE_OK) erreur = echec_curl(code, t.tampon_erreur);
  // A body-less answer is announced here; a failure before the final
  // headers leaves the answer unannounced: the wait for it fails.
  if (!erreur && !t.annonce_brin) annoncer(t);
  {
    std::lock_guard l(t.m);
    t.fini = true;
    // A compressed read that inflated past what curl holds for a paused
    // transfer: curl only says it ran out of memory.
    if (t.en_pause && depasse_la_pause(code)) {
      t.demesure = true;
      erreur = echec("réponse démesurée : un morceau compressé dépasse 64 Mio une fois décompressé");
    }
    t.erreur = std::move(erreur);
  }
  t.reveil.notifier();
}

void lire_messages(MoteurHttp& m) {
  int restants = 0;
  while (CURLMsg* msg = curl_multi_info_read(m.multi, &restants)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    CURLcode code = msg->data.result;  // msg dies with the removal below
    auto it = m.actifs.find(easy);
    if (it == m.actifs.end()) {
      curl_multi_remove_handle(m.multi, easy);
      continue;
    }
    auto t = std::move(it->second);
    m.actifs.erase(it);
    curl_multi_remove_handle(m.multi, easy);
    terminer(*t, code);
  }
}

void action(MoteurHttp& m, curl_socket_t fd, int bits) {
  int en_cours = 0;
  curl_multi_socket_action(m.multi, fd, bits, &en_cours);
  lire_messages(m);
}

void evenement(MoteurHttp& m, const std::shared_ptr<SocketCurl>& s, int bits) {
  if (s->retire) return;
  if (!(s->voulu & CURL_POLL_IN)) bits &= ~CURL_CSELECT_IN;
  if (!(s->voulu & CURL_POLL_OUT)) bits &= ~CURL_CSELECT_OUT;
  if (bits != 0) action(m, s->fd, bits);
  armer(m, s);
}

// Asio's epoll waits are edge-triggered: they report changes, not states.
// curl expects to be told of a state (its own loop polls, and its epoll
// example is level-triggered): were a call to leave bytes unread or room to
// write, no further change would ever wake it. So each wait is doubled by an
// immediate, non-blocking test of the socket's state.
void armer(MoteurHttp& m, const std::shared_ptr<SocketCurl>& s) {
  if (s->retire) return;
  std::weak_ptr<MoteurHttp> faible = m.weak_from_this();
#ifdef _WIN32
  if (!s->s) {
    sonder(m, s);
    return;
  }
#endif
  if ((s->voulu & CURL_POLL_IN) && !s->attente_lecture) {
    s->attente_lecture = true;
    s->s->async_wait(asio::socket_base::wait_read, [faible, s](asio::error_code ec) {
      s->attente_lecture = false;
      if (ec == asio::error::operation_aborted) return;
      if (auto m = faible.lock()) evenement(*m, s, ec ? CURL_CSELECT_ERR : CURL_CSELECT_IN);
    });
  }
  if ((s->voulu & CURL_POLL_OUT) && !s->attente_ecriture) {
    s->attente_ecriture = true;
    s->s->async_wait(asio::socket_base::wait_write, [faible, s](asio::error_code ec) {
      s->attente_ecriture = false;
      if (ec == asio::error::operation_aborted) return;
      if (auto m = faible.lock()) evenement(*m, s, ec ? CURL_CSELECT_ERR : CURL_CSELECT_OUT);
    });
  }
  int pret = 0;
  auto tester = [&](asio::socket_base::wait_type type, int bit) {
    asio::error_code ec;
    s->s->wait(type, ec);  // non-blocking socket: a test, not a wait
    if (!ec) pret |= bit;
    else if (ec != asio::error::would_block) pret |= CURL_CSELECT_ERR;
  };
  if (s->voulu & CURL_POLL_IN) tester(asio::socket_base::wait_read, CURL_CSELECT_IN);
  if (s->voulu & CURL_POLL_OUT) tester(asio::socket_base::wait_write, CURL_CSELECT_OUT);
  if (pret != 0 && !s->action_prevue) {
    s->action_prevue = true;
    // Posted: this may run inside a curl callback, which must not call curl.
    asio::post(m.brin, [faible, s, pret] {
      s->action_prevue = false;
      if (auto m = faible.lock()) evenement(*m, s, pret);
    });
  }
}

int rappel_socket(CURL*, curl_socket_t fd, int quoi, void* moteur, void* socketp) {
  auto& m = *static_cast<MoteurHttp*>(moteur);
  auto it = m.sockets.find(fd);
  // A record curl does not know (socketp empty) belongs to a closed socket
  // whose number was reused.
  if (it != m.sockets.end() && (quoi == CURL_POLL_REMOVE || socketp != it->second.get())) {
    auto s = it->second;
    s->retire = true;
    lacher(*s);
    m.sockets.erase(it);
    it = m.sockets.end();
  }
  if (quoi == CURL_POLL_REMOVE || m.en_destruction) return 0;
  if (it == m.sockets.end()) {
    auto s = std::make_shared<SocketCurl>();
    asio::error_code ec;
#ifdef _WIN32
    // A socket curl opened itself is tested by `sonder`: refusing it would
    // leave the multi handle dead and every request waiting for good.
    if (auto ouvert = m.ouverts.find(fd); ouvert != m.ouverts.end()) s->s = ouvert->second;
#else
    s->s = std::make_shared<SocketAsio>(m.brin);
    // The protocol given here is never used: Asio only watches the socket.
    s->s->assign(asio::ip::tcp::v4(), fd, ec);
#endif
    if (!ec && s->s) s->s->non_blocking(true, ec);
    if (ec) return -1;
    s->fd = fd;
    curl_multi_assign(m.multi, fd, s.get());
    it = m.sockets.emplace(fd, std::move(s)).first;
  }
  it->second->voulu = quoi;
  armer(m, it->second);
  return 0;
}

#ifdef _WIN32
// curl opens its sockets through Asio, which owns them until curl closes
// them. Not inherited: a command run meanwhile must not hold a connection.
curl_socket_t ouvrir_socket(void* moteur, curlsocktype, curl_sockaddr* adresse) {
  auto& m = *static_cast<MoteurHttp*>(moteur);
  SOCKET fd = ::WSASocketW(adresse->family, adresse->socktype, adresse->protocol, nullptr, 0,
                           WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (fd == INVALID_SOCKET) return CURL_SOCKET_BAD;
  auto s = std::make_shared<SocketAsio>(m.brin);
  asio::error_code ec;
  s->assign(adresse->family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), fd, ec);
  if (ec) {
    ::closesocket(fd);
    return CURL_SOCKET_BAD;
  }
  m.ouverts[fd] = std::move(s);
  return fd;
}

int fermer_socket(void* moteur, curl_socket_t fd) {
  auto& m = *static_cast<MoteurHttp*>(moteur);
  auto it = m.ouverts.find(fd);
  if (it == m.ouverts.end()) return ::closesocket(fd);
  asio::error_code ec;
  it->second->close(ec);
  m.ouverts.erase(it);
  return ec ? 1 : 0;
}
#endif

int rappel_minuterie(CURLM*, long ms, void* moteur) {
  auto& m = *static_cast<MoteurHttp*>(moteur);
  if (m.en_destruction) return 0;
  if (ms < 0) {
    m.minuterie.cancel();
    return 0;
  }
  m.minuterie.expires_after(std::chrono::milliseconds(ms));
  m.minuterie.async_wait([faible = m.weak_from_this()](asio::error_code ec) {
    if (ec) return;
    if (auto m = faible.lock()) action(*m, CURL_SOCKET_TIMEOUT, 0);
  });
  return 0;
}

size_t rappel_en_tete(char* p, size_t taille, size_t n, void* donnees) {
  auto& t = *static_cast<Transfert*>(donnees);
  size_t total = taille * n;
  if (t.annonce_brin) return total;  // trailers
  std::string_view ligne(p, total);
  while (!ligne.empty() && (ligne.back() == '\n' || ligne.back() == '\r')) ligne.remove_suffix(1);
  if (ligne.substr(0, 5) == "HTTP/") {
    t.bloc.clear();  // a new response: the previous one was a redirect or 1xx
  } else if (ligne.empty()) {
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    // A redirect that curl will follow is not the answer (curl follows any
    // 3xx with a Location); should curl not follow it, the answer is
    // announced with the first body byte or at the end of the transfer.
    bool intermediaire = (code >= 100 && code < 200) ||
                         (code >= 300 && code < 400 && valeur_en_tete(t.bloc, "Location"));
    if (!intermediaire) annoncer(t);
  } else if (auto dp = ligne.find(':'); dp != std::string_view::npos) {
    t.bloc.push_back({std::string(rogner_blancs(ligne.substr(0, dp))), std::string(rogner_blancs(ligne.substr(dp + 1)))});
  }
  return total;
}

size_t rappel_ecriture(char* p, size_t taille, size_t n, void* donnees) {
  auto& t = *static_cast<Transfert*>(donnees);
  size_t total = taille * n;
  if (!t.annonce_brin) annoncer(t);
  {
    std::lock_guard l(t.m);
    if (t.tampon.size() >= kTamponMax) {
      // curl keeps these bytes and gives them again after the resumption.
      t.en_pause = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t.tampon.append(p, total);
  }
  t.reveil.notifier();
  return total;
}

void demarrer(const std::shared_ptr<MoteurHttp>& moteur, const std::shared_ptr<Transfert>& transfert) {
  asio::post(moteur->brin, [m = moteur, t = transfert] {
    if (t->abandonne) return;
    m->actifs.emplace(t->easy, t);
    CURLMcode c = curl_multi_add_handle(m->multi, t->easy);
    if (c != CURLM_OK) {
      m->actifs.erase(t->easy);
      Echec e = echec(curl_multi_strerror(c));
      {
        std::lock_guard l(t->m);
        t->fini = true;
        t->erreur = std::move(e);
      }
      t->reveil.notifier();
    }
  });
}

void reprendre(MoteurHttp& m, Transfert& t) {
  if (t.abandonne || !m.actifs.count(t.easy)) return;
  {
    std::lock_guard l(t.m);
    t.en_pause = false;
    t.reprise_demandee = false;
  }
  curl_easy_pause(t.easy, CURLPAUSE_CONT);  // may call the write callback at once
  lire_messages(m);
}

// ---- The request side. ----

curl_slist* ajouter_en_tete(curl_slist* liste, std::string_view nom, std::string_view valeur, bool& ok) {
  // "Nom:" would remove curl's own header; "Nom;" sends an empty one.
  std::string ligne(nom);
  if (valeur.empty()) {
    ligne += ';';
  } else {
    ligne += ": ";
    ligne += valeur;
  }
  curl_slist* suite = curl_slist_append(liste, ligne.c_str());
  if (!suite) {
    ok = false;
    return liste;
  }
  return suite;
}

Resultat<std::shared_ptr<Transfert>> preparer(const MoteurHttp& m, RequeteHttp r) {
  if (!methode_valide(r.methode)) return echec("méthode HTTP invalide : " + controles_visibles(r.methode, false));
  for (const auto& h : r.en_tetes) {
    if (h.nom.empty() || porte_un_controle(h.nom) || porte_un_controle(h.valeur)) {
      return echec("en-tête HTTP invalide (nom vide ou caractère de contrôle) : " + controles_visibles(h.nom, false));
    }
  }
  auto t = std::make_shared<Transfert>(m.ex);
  t->easy = curl_easy_init();
  if (!t->easy) return echec("libcurl : création de la requête impossible");

  bool liste_ok = true;
  bool accept = false;
  bool expect = false;
  for (const auto& h : r.en_tetes) {
    accept = accept || egal_sans_casse(h.nom, "Accept");
    expect = expect || egal_sans_casse(h.nom, "Expect");
    t->en_tetes_envoyes = ajouter_en_tete(t->en_tetes_envoyes, h.nom, h.valeur, liste_ok);
  }
  if (!accept) t->en_tetes_envoyes = ajouter_en_tete(t->en_tetes_envoyes, "Accept", "*/*", liste_ok);
  // curl would add "Expect: 100-continue" to large bodies and wait for an
  // answer that some servers never give.
  if (!expect) {
    curl_slist* suite = curl_slist_append(t->en_tetes_envoyes, "Expect:");
    if (suite) t->en_tetes_envoyes = suite;
    liste_ok = liste_ok && suite;
  }
  if (!liste_ok) return echec("libcurl : création de la requête impossible");

  CURLcode c = CURLE_OK;
  auto opt = [&](CURLoption o, auto v) {
    if (c == CURLE_OK) c = curl_easy_setopt(t->easy, o, v);
  };
  opt(CURLOPT_ERRORBUFFER, t->tampon_erreur);
  opt(CURLOPT_URL, r.url.c_str());
  opt(CURLOPT_NOSIGNAL, 1L);
#ifdef _WIN32
  opt(CURLOPT_OPENSOCKETFUNCTION, &ouvrir_socket);
  opt(CURLOPT_OPENSOCKETDATA, &m);
  opt(CURLOPT_CLOSESOCKETFUNCTION, &fermer_socket);
  opt(CURLOPT_CLOSESOCKETDATA, &m);
#endif
  // Without these, curl would also fetch file://, ftp://... URLs, and follow
  // redirects to them.
  opt(CURLOPT_PROTOCOLS_STR, "http,https");
  opt(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  opt(CURLOPT_FOLLOWLOCATION, r.suivre_redirections ? 1L : 0L);
  opt(CURLOPT_MAXREDIRS, kRedirectionsMax);
  // HTTP/2 where the library has it; one built without it (the Windows
  // build) refuses the option and speaks HTTP/1.1, which serves as well.
  if (c == CURLE_OK) (void)curl_easy_setopt(t->easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  opt(CURLOPT_ACCEPT_ENCODING, "");
  opt(CURLOPT_USERAGENT, m.user_agent.c_str());
  opt(CURLOPT_HTTPHEADER, t->en_tetes_envoyes);
  // A proxy's answer to CONNECT is not the server's answer.
  opt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  opt(CURLOPT_HEADERFUNCTION, &rappel_en_tete);
  opt(CURLOPT_HEADERDATA, t.get());
  // A long streamed answer arrives in reads of this size: curl's 16 KiB
  // default costs six times the reads, callbacks and wake-ups.
  opt(CURLOPT_BUFFERSIZE, kLectureCurl);
  opt(CURLOPT_WRITEFUNCTION, &rappel_ecriture);
  opt(CURLOPT_WRITEDATA, t.get());
  if (r.limite) opt(CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(r.limite->count())));

  if (r.methode == "HEAD") {
    opt(CURLOPT_NOBODY, 1L);
  } else if (r.methode == "GET" && !r.corps) {
    opt(CURLOPT_HTTPGET, 1L);
  } else {
    if (r.corps || r.methode == "POST") {
      t->corps_envoye = r.corps ? std::move(*r.corps) : std::string();
      opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->corps_envoye.size()));
      opt(CURLOPT_POSTFIELDS, t->corps_envoye.data());
    }
    if (r.methode != "POST") opt(CURLOPT_CUSTOMREQUEST, r.methode.c_str());
  }
  if (c != CURLE_OK) return echec_curl(c, t->tampon_erreur);
  return t;
}

}  // namespace

MoteurHttp::~MoteurHttp() {
  en_destruction = true;
  for (auto& [fd, s] : sockets) {
    s->retire = true;
    lacher(*s);
  }
  sockets.clear();
  for (auto& [easy, t] : actifs) curl_multi_remove_handle(multi, easy);
  actifs.clear();
  minuterie.cancel();
  if (multi) curl_multi_cleanup(multi);
}

void FermerLien::operator()(LienTransfert* lien) const {
  std::unique_ptr<LienTransfert> garde(lien);
  // Removing the easy handle ends the transfer at once and closes its
  // connection; curl_easy_cleanup then runs on the strand too.
  asio::post(lien->moteur->brin, [m = lien->moteur, t = lien->transfert]() mutable {
    t->abandonne = true;
    if (m->actifs.erase(t->easy) > 0) curl_multi_remove_handle(m->multi, t->easy);
    t.reset();
  });
}

Resultat<ClientHttp> construire_client_http(asio::any_io_executor ex, std::string user_agent) {
  return ClientHttp{std::make_shared<MoteurHttp>(std::move(ex), std::move(user_agent))};
}

namespace {

Resultat<void> preparer_moteur(MoteurHttp& m) {
  std::call_once(m.preparation, [&m] {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) {
      m.echec_preparation = avec_contexte(echec(curl_easy_strerror(init)), "initialisation de libcurl");
      return;
    }
    m.multi = curl_multi_init();
    if (!m.multi) {
      m.echec_preparation = echec("initialisation de libcurl impossible");
      return;
    }
    curl_multi_setopt(m.multi, CURLMOPT_SOCKETFUNCTION, &rappel_socket);
    curl_multi_setopt(m.multi, CURLMOPT_SOCKETDATA, &m);
    curl_multi_setopt(m.multi, CURLMOPT_TIMERFUNCTION, &rappel_minuterie);
    curl_multi_setopt(m.multi, CURLMOPT_TIMERDATA, &m);
  });
  if (m.echec_preparation) return *m.echec_preparation;
  return {};
}

}  // namespace

asio::awaitable<Resultat<FluxHttp>> ouvrir_flux(const ClientHttp& client, RequeteHttp requete) {
  auto moteur = client.moteur;
  if (auto p = preparer_moteur(*moteur); !p) co_return std::move(p).erreur();
  auto prepare = preparer(*moteur, std::move(requete));
  if (!prepare) co_return std::move(prepare).erreur();
  std::shared_ptr<Transfert> t = std::move(*prepare);
  FluxHttp flux;
  // From here on, leaving this function without the stream (cancellation
  // included) ends the transfer.
  flux.lien.reset(new LienTransfert{moteur, t});
  demarrer(moteur, t);
  for (;;) {
    std::optional<Echec> erreur;
    bool pret = false;
    {
      std::lock_guard l(t->m);
      if (t->annonce) {
        flux.statut = t->statut;
        flux.en_tetes = std::move(t->en_tetes);
        pret = true;
      } else if (t->fini) {
        erreur = t->erreur ? *t->erreur : echec("réponse absente");
      }
    }
    if (pret) break;
    if (erreur) co_return std::move(*erreur);
    if (!co_await t->reveil.attendre()) co_return echec("requête annulée");
  }
  co_return std::move(flux);
}

asio::awaitable<Resultat<std::optional<std::string>>> lire_morceau(FluxHttp& flux) {
  if (!flux.lien) co_return echec("flux fermé");
  auto m = flux.lien->moteur;
  auto t = flux.lien->transfert;
  for (;;) {
    std::optional<std::string> morceau;
    std::optional<Echec> erreur;
    bool fin = false;
    bool relancer = false;
    {
      std::lock_guard l(t->m);
      if (!t->tampon.empty()) {
        // The next bytes get a buffer of the same size at once: one grown
        // again from nothing copied every piece several times over (a long
        // answer read slower than it arrives fills 1 MiB pieces). A piece
        // given back is that buffer: fresh memory would cost a page fault
        // every 4 KiB of the stream.
        const std::size_t capacite = t->tampon.capacity();
        morceau = std::exchange(t->tampon, std::exchange(t->libre, std::string()));
        t->tampon.clear();
        t->tampon.reserve(capacite);
        if (t->en_pause && !t->reprise_demandee) relancer = t->reprise_demandee = true;
      } else if (t->fini) {
        if (t->erreur) erreur = *t->erreur;
        fin = true;
      }
    }
    if (relancer) asio::post(m->brin, [m, t] { reprendre(*m, *t); });
    if (morceau) co_return std::move(morceau);
    if (erreur) co_return std::move(*erreur);
    if (fin) co_return std::optional<std::string>();
    if (!co_await t->reveil.attendre()) co_return echec("lecture annulée");
  }
}

void rendre_morceau(FluxHttp& flux, std::string morceau) {
  if (!flux.lien || morceau.capacity() > 2 * kTamponMax) return;
  Transfert& t = *flux.lien->transfert;
  std::lock_guard l(t.m);
  if (morceau.capacity() > t.libre.capacity()) t.libre = std::move(morceau);
}

bool morceau_pret(const FluxHttp& flux) {
  if (!flux.lien) return true;
  Transfert& t = *flux.lien->transfert;
  std::lock_guard l(t.m);
  return !t.tampon.empty() || t.fini;
}

namespace {

Echec trop_long(std::size_t taille_max) {
  return echec("réponse trop longue (plus de " + std::to_string(taille_max) + " octets)");
}

}  // namespace

asio::awaitable<Resultat<std::string>> lire_reste(FluxHttp& flux, std::size_t taille_max) {
  std::string corps;
  for (;;) {
    auto morceau = co_await lire_morceau(flux);
    if (!morceau) {
      // Curl gave up holding more than `kPauseCurlMax` bytes past these.
      if (flux.lien && flux.lien->transfert->demesure && taille_max < corps.size() + kPauseCurlMax)
        co_return trop_long(taille_max);
      co_return std::move(morceau).erreur();
    }
    if (!*morceau) co_return corps;
    if (corps.size() + (*morceau)->size() > taille_max) {
      flux.lien.reset();  // ends the transfer: nothing more is inflated
      co_return trop_long(taille_max);
    }
    corps += **morceau;
  }
}

asio::awaitable<Resultat<std::string>> lire_debut(FluxHttp& flux, std::size_t taille_max) {
  std::string corps;
  while (corps.size() < taille_max) {
    auto morceau = co_await lire_morceau(flux);
    if (!morceau) co_return std::move(morceau).erreur();
    if (!*morceau) co_return corps;
    corps.append(**morceau, 0, taille_max - corps.size());
  }
  flux.lien.reset();
  co_return corps;
}

asio::awaitable<Resultat<ReponseHttp>> envoyer_requete(const ClientHttp& client, RequeteHttp requete,
                                                       std::size_t taille_max) {
  auto flux = co_await ouvrir_flux(client, std::move(requete));
  if (!flux) co_return std::move(flux).erreur();
  auto corps = co_await lire_reste(*flux, taille_max);
  if (!corps) co_return std::move(corps).erreur();
  co_return ReponseHttp{flux->statut, std::move(flux->en_tetes), std::move(*corps)};
}

// curl's own text for its time limit; no other failure carries it.
bool est_delai_depasse(const Echec& e) {
  std::string_view delai = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
  return std::find(e.chaine.begin(), e.chaine.end(), delai) != e.chaine.end();
}

// ---- Pure helpers. ----

std::optional<std::string_view> valeur_en_tete(const EnTetesHttp& en_tetes, std::string_view nom) {
  for (const auto& h : en_tetes) {
    if (egal_sans_casse(h.nom, nom)) return std::string_view(h.valeur);
  }
  return std::nullopt;
}

void corps_json(RequeteHttp& requete, std::string json) {
  std::erase_if(requete.en_tetes, [](const EnTeteHttp& h) { return egal_sans_casse(h.nom, "Content-Type"); });
  requete.en_tetes.push_back({"Content-Type", "application/json"});
  requete.corps = std::move(json);
}

void corps_formulaire(RequeteHttp& requete, const std::vector<std::pair<std::string, std::string>>& champs) {
  std::erase_if(requete.en_tetes, [](const EnTeteHttp& h) { return egal_sans_casse(h.nom, "Content-Type"); });
  requete.en_tetes.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  requete.corps = encoder_formulaire(champs);
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void pourcent(std::string& sortie, unsigned char o) {
  sortie += '%';
  sortie += kHex[o >> 4];
  sortie += kHex[o & 0xF];
}

bool alphanumerique(unsigned char o) {
  return (o >= 'a' && o <= 'z') || (o >= 'A' && o <= 'Z') || (o >= '0' && o <= '9');
}

// The form serializer of the URL standard: space becomes "+".
void encoder_champ(std::string& sortie, std::string_view s) {
  for (char c : s) {
    auto o = static_cast<unsigned char>(c);
    if (alphanumerique(o) || o == '*' || o == '-' || o == '.' || o == '_') {
      sortie += c;
    } else if (o == ' ') {
      sortie += '+';
    } else {
      pourcent(sortie, o);
    }
  }
}

}  // namespace

std::string encoder_formulaire(const std::vector<std::pair<std::string, std::string>>& champs) {
  std::string sortie;
  for (const auto& [nom, valeur] : champs) {
    if (!sortie.empty()) sortie += '&';
    encoder_champ(sortie, nom);
    sortie += '=';
    encoder_champ(sortie, valeur);
  }
  return sortie;
}

std::string encoder_pourcent(std::string_view texte) {
  std::string sortie;
  for (char c : texte) {
    auto o = static_cast<unsigned char>(c);
    if (alphanumerique(o) || o == '-' || o == '.' || o == '_' || o == '~') {
      sortie += c;
    } else {
      pourcent(sortie, o);
    }
  }
  return sortie;
}

std::string encoder_segment(std::string_view segment) {
  // "." and ".." are left unencoded by the rule above, and curl would
  // resolve them as path steps.
  if (segment == "." || segment == "..") {
    std::string sortie;
    for (std::size_t i = 0; i < segment.size(); ++i) sortie += "%2E";
    return sortie;
  }
  return encoder_pourcent(segment);
}

bool statut_succes(int statut) { return statut >= 200 && statut <= 299; }

namespace {

std::string charset_de(std::string_view type_contenu) {
  std::size_t pos = type_contenu.find(';');
  while (pos != std::string_view::npos) {
    std::string_view suite = type_contenu.substr(pos + 1);
    std::size_t fin = suite.find(';');
    std::string_view parametre = rogner_blancs(suite.substr(0, fin));
    std::size_t egal = parametre.find('=');
    if (egal != std::string_view::npos && egal_sans_casse(rogner_blancs(parametre.substr(0, egal)), "charset")) {
      std::string_view v = rogner_blancs(parametre.substr(egal + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      std::string minuscules(v);
      for (char& c : minuscules) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      return minuscules;
    }
    pos = fin == std::string_view::npos ? fin : pos + 1 + fin;
  }
  return {};
}

// Labels that the encoding standard maps to windows-1252: browsers, and so
// servers, take "iso-8859-1" and "us-ascii" to mean it.
bool est_windows_1252(std::string_view label) {
  static const char* const kLabels[] = {
      "ansi_x3.4-1968", "ascii",      "cp1252",          "cp819",      "csisolatin1", "ibm819",
      "iso-8859-1",     "iso-ir-100", "iso8859-1",       "iso88591",   "iso_8859-1",  "iso_8859-1:1987",
      "l1",             "latin1",     "us-ascii",        "windows-1252", "x-cp1252",
  };
  return std::any_of(std::begin(kLabels), std::end(kLabels), [&](const char* l) { return label == l; });
}

// Code points of the bytes 0x80 to 0x9F in windows-1252; the other bytes
// are their own code points.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string decoder_texte(std::string_view type_contenu, std::string_view octets) {
  if (!est_windows_1252(charset_de(type_contenu))) return utf8_valide(octets);
  std::string sortie;
  sortie.reserve(octets.size() + octets.size() / 2);
  for (char c : octets) {
    auto o = static_cast<unsigned char>(c);
    ajouter_utf8(sortie, (o >= 0x80 && o < 0xA0) ? kWindows1252[o - 0x80] : o);
  }
  return sortie;
}

std::string texte_reponse(const ReponseHttp& reponse) {
  return decoder_texte(valeur_en_tete(reponse.en_tetes, "Content-Type").value_or(""), reponse.corps);
}

std::string raison_statut(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

std::string texte_statut(int code) { return std::to_string(code) + " " + raison_statut(code); }
