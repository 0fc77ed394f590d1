// libcurl, with the TLS, SSH, LDAP and Kerberos libraries it brings along,
// costs several milliseconds at every process start (their constructors and
// symbol lookups), more than all the rest of the program. Commands that
// never reach a server (`version`, `completions`, `--help`) should not pay
// for it, so the program is not linked with libcurl: the few entry points
// the HTTP module uses are defined here and load the library on first call.
// (On Windows the linker's delay-loading does the same job.)
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

struct Curl {
  bool charge = false;
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_pause) easy_pause = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_setopt) multi_setopt = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_assign) multi_assign = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_socket_action) multi_socket_action = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

template <class F>
bool lier(void* bib, const char* nom, F& f) {
  f = reinterpret_cast<F>(::dlsym(bib, nom));
  return f != nullptr;
}

Curl charger() {
  Curl c;
  void* bib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (bib == nullptr) return c;
  c.charge = lier(bib, "curl_global_init", c.global_init) && lier(bib, "curl_easy_init", c.easy_init) &&
             lier(bib, "curl_easy_cleanup", c.easy_cleanup) && lier(bib, "curl_easy_setopt", c.easy_setopt) &&
             lier(bib, "curl_easy_getinfo", c.easy_getinfo) && lier(bib, "curl_easy_pause", c.easy_pause) &&
             lier(bib, "curl_easy_strerror", c.easy_strerror) && lier(bib, "curl_multi_init", c.multi_init) &&
             lier(bib, "curl_multi_cleanup", c.multi_cleanup) && lier(bib, "curl_multi_setopt", c.multi_setopt) &&
             lier(bib, "curl_multi_add_handle", c.multi_add_handle) &&
             lier(bib, "curl_multi_remove_handle", c.multi_remove_handle) &&
             lier(bib, "curl_multi_assign", c.multi_assign) && lier(bib, "curl_multi_info_read", c.multi_info_read) &&
             lier(bib, "curl_multi_socket_action", c.multi_socket_action) &&
             lier(bib, "curl_multi_strerror", c.multi_strerror) && lier(bib, "curl_slist_append", c.slist_append) &&
             lier(bib, "curl_slist_free_all", c.slist_free_all);
  return c;
}

const Curl& curl() {
  static const Curl c = charger();
  return c;
}

// Every handle comes from curl_global_init / curl_*_init, which fail when
// the library is missing, so the other entry points are only reached with a
// loaded library.

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  if (!curl().charge) return CURLE_FAILED_INIT;
  return curl().global_init(flags);
}

const char* curl_easy_strerror(CURLcode code) {
  if (!curl().charge) return "libcurl introuvable (libcurl.so.4)";
  return curl().easy_strerror(code);
}

const char* curl_multi_strerror(CURLMcode code) {
  if (!curl().charge) return "libcurl introuvable (libcurl.so.4)";
  return curl().multi_strerror(code);
}

CURL* curl_easy_init(void) { return curl().charge ? curl().easy_init() : nullptr; }
CURLM* curl_multi_init(void) { return curl().charge ? curl().multi_init() : nullptr; }
void curl_easy_cleanup(CURL* h) { curl().easy_cleanup(h); }
CURLcode curl_easy_pause(CURL* h, int bits) { return curl().easy_pause(h, bits); }
CURLMcode curl_multi_cleanup(CURLM* m) { return curl().multi_cleanup(m); }
CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) { return curl().multi_add_handle(m, h); }
CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) { return curl().multi_remove_handle(m, h); }
CURLMcode curl_multi_assign(CURLM* m, curl_socket_t s, void* p) { return curl().multi_assign(m, s, p); }
CURLMsg* curl_multi_info_read(CURLM* m, int* restants) { return curl().multi_info_read(m, restants); }
CURLMcode curl_multi_socket_action(CURLM* m, curl_socket_t s, int bits, int* en_cours) {
  return curl().multi_socket_action(m, s, bits, en_cours);
}
struct curl_slist* curl_slist_append(struct curl_slist* l, const char* s) {
  return curl().charge ? curl().slist_append(l, s) : nullptr;
}
void curl_slist_free_all(struct curl_slist* l) {
  if (curl().charge) curl().slist_free_all(l);
}

// The option number tells the type of the one variadic argument: long below
// 10000, object or function pointers below 30000, curl_off_t below 40000,
// blob pointers above.
CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  va_list ap;
  va_start(ap, option);
  CURLcode r;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    r = curl().easy_setopt(h, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_OFF_T)
    r = curl().easy_setopt(h, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_BLOB)
    r = curl().easy_setopt(h, option, va_arg(ap, curl_off_t));
  else
    r = curl().easy_setopt(h, option, va_arg(ap, void*));
  va_end(ap);
  return r;
}

CURLMcode curl_multi_setopt(CURLM* m, CURLMoption option, ...) {
  va_list ap;
  va_start(ap, option);
  CURLMcode r;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    r = curl().multi_setopt(m, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_OFF_T)
    r = curl().multi_setopt(m, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_BLOB)
    r = curl().multi_setopt(m, option, va_arg(ap, curl_off_t));
  else
    r = curl().multi_setopt(m, option, va_arg(ap, void*));
  va_end(ap);
  return r;
}

// Every information item is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  va_list ap;
  va_start(ap, info);
  CURLcode r = curl().easy_getinfo(h, info, va_arg(ap, void*));
  va_end(ap);
  return r;
}

}  // extern "C"
