// Redirects are followed here rather than by the HTTP client: curl would
// take an https address down to http, and would follow a loopback server to
// another machine over plain http, before any code of ours saw the hop.
#include "maj/telechargement.hpp"

#include <algorithm>
#include <charconv>

#include "base/texte.hpp"

namespace {

// Ten hops are followed and the eleventh is refused, so one download makes at most eleven
// requests.
constexpr int kRedirectionsMax = 10;

struct PartiesUrl {
  std::string schema;        // lower-cased
  std::string identifiants;  // before "@", empty when none
  bool a_identifiants = false;
  std::string hote_port;     // the authority without the user information
  std::string hote;          // lower-cased, without the port or the IPv6 brackets
  std::string reste;         // path, query and fragment, from the first "/", "?" or "#"
};

std::string en_minuscules_ascii(std::string_view s) {
  std::string m(s);
  for (char& c : m)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return m;
}

bool schema_valide(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  });
}

std::optional<PartiesUrl> decouper(std::string_view url) {
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || !schema_valide(url.substr(0, sep))) return std::nullopt;
  PartiesUrl p;
  p.schema = en_minuscules_ascii(url.substr(0, sep));
  std::string_view suite = url.substr(sep + 3);
  // The authority is cut off first, so an "@" or ":" in the path or query is never mistaken for
  // user information or a port.
  std::size_t fin = suite.find_first_of("/?#");
  std::string_view autorite = suite.substr(0, fin);
  p.reste = fin == std::string_view::npos ? std::string() : std::string(suite.substr(fin));
  // The last "@" separates: the authority "localhost@h" has the host "h", so a loopback name in
  // the user information does not pass for the host.
  if (std::size_t arobase = autorite.rfind('@'); arobase != std::string_view::npos) {
    p.a_identifiants = true;
    p.identifiants = std::string(autorite.substr(0, arobase));
    autorite.remove_prefix(arobase + 1);
  }
  p.hote_port = std::string(autorite);
  std::string_view hote = autorite;
  // Brackets are handled first because the colons inside an IPv6 address are not port separators:
  // "[::1]:8080" gives "::1".
  if (!hote.empty() && hote.front() == '[') {
    std::size_t ferme = hote.find(']');
    if (ferme == std::string_view::npos) return std::nullopt;
    hote = hote.substr(1, ferme - 1);
  } else if (std::size_t deux_points = hote.rfind(':'); deux_points != std::string_view::npos) {
    hote = hote.substr(0, deux_points);
  }
  p.hote = en_minuscules_ascii(hote);
  if (p.hote.empty()) return std::nullopt;
  return p;
}

/// Only the plain dotted form: the shorter forms that some resolvers accept
/// ("127.1", "2130706433") are refused with everything else.
bool est_ipv4_boucle(std::string_view h) {
  int parties = 0;
  unsigned premiere = 0;
  while (true) {
    std::size_t point = h.find('.');
    std::string_view partie = h.substr(0, point);
    unsigned v = 0;
    auto [fin, ec] = std::from_chars(partie.data(), partie.data() + partie.size(), v);
    // from_chars stops at the first non-digit without an error, hence the test that it reached the
    // end: "1a" fails there. An empty part, as after a trailing dot, fails too.
    if (partie.empty() || partie.size() > 3 || ec != std::errc() || fin != partie.data() + partie.size() || v > 255)
      return false;
    if (parties == 0) premiere = v;
    ++parties;
    if (point == std::string_view::npos) break;
    h.remove_prefix(point + 1);
  }
  return parties == 4 && premiere == 127;
}

bool est_boucle(std::string_view hote) {
  return hote == "localhost" || hote == "::1" || hote == "0:0:0:0:0:0:0:1" || est_ipv4_boucle(hote);
}

int valeur_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decoder_pourcent(std::string_view s) {
  std::string sortie;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two more characters, both hexadecimal; otherwise the "%" is kept as it
    // stands. "%3A" gives 3 * 16 + 10 = 58, a colon.
    if (s[i] == '%' && i + 2 < s.size()) {
      int h = valeur_hex(s[i + 1]);
      int b = valeur_hex(s[i + 2]);
      if (h >= 0 && b >= 0) {
        sortie += static_cast<char>(h * 16 + b);
        i += 2;
        continue;
      }
    }
    sortie += s[i];
  }
  return sortie;
}

// The standard alphabet with '=' padding, as HTTP Basic authorisation wants.
std::string base64(std::string_view octets) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string sortie;
  sortie.reserve(4 * ((octets.size() + 2) / 3));
  for (std::size_t i = 0; i < octets.size(); i += 3) {
    const std::size_t reste = std::min<std::size_t>(3, octets.size() - i);
    std::uint32_t bloc = 0;
    // Missing octets count as zero bits, and `reste` octets yield `reste` + 1 characters before
    // the padding: the two octets "a:" become "YTo=". The unsigned cast keeps an octet above 127
    // from spreading its sign bit over the block.
    for (std::size_t j = 0; j < 3; ++j)
      bloc = (bloc << 8) | (j < reste ? static_cast<std::uint8_t>(octets[i + j]) : 0u);
    for (std::size_t j = 0; j < 4; ++j)
      sortie += j <= reste ? kAlphabet[(bloc >> (18 - 6 * j)) & 0x3F] : '=';
  }
  return sortie;
}

std::string origine(const PartiesUrl& p) { return p.schema + "://" + en_minuscules_ascii(p.hote_port); }

/// An address as messages show it: no user information, controls visible.
std::string visible(std::string_view url) { return controles_visibles(separer_identifiants(url).url, false); }

}  // namespace

std::string base_distribution(std::string_view adresse) {
  while (!adresse.empty() && adresse.back() == '/') adresse.remove_suffix(1);
  return std::string(adresse);
}

AdresseSansIdentifiants separer_identifiants(std::string_view adresse) {
  auto p = decouper(adresse);
  if (!p || !p->a_identifiants) return {std::string(adresse), std::nullopt};
  std::size_t sep = adresse.find("://");
  std::string url = std::string(adresse.substr(0, sep + 3)) + p->hote_port + p->reste;
  // The first ":" separates, and it is looked for before decoding, so an encoded "%3A" stays
  // inside the user name. Without a ":" the password is empty.
  std::size_t deux_points = p->identifiants.find(':');
  std::string utilisateur = decoder_pourcent(p->identifiants.substr(0, deux_points));
  std::string mot_de_passe =
      deux_points == std::string::npos ? std::string() : decoder_pourcent(p->identifiants.substr(deux_points + 1));
  return {std::move(url), "Basic " + base64(utilisateur + ":" + mot_de_passe)};
}

// nullopt means the address is accepted: https to any host, plain http only to a loopback host. An
// accepted address has been parsed, which lets telecharger dereference the result of decouper
// without a test.
std::optional<std::string> refus_adresse(std::string_view url) {
  auto p = decouper(url);
  if (!p) return "adresse invalide : " + visible(url);
  if (p->schema == "https") return std::nullopt;
  if (p->schema == "http" && est_boucle(p->hote)) return std::nullopt;
  if (p->schema == "http") return "téléchargement refusé en http hors de cette machine (https requis) : " + visible(url);
  return "protocole refusé (https requis) : " + visible(url);
}

std::optional<std::string> refus_redirection(std::string_view depuis, std::string_view vers) {
  auto a = decouper(depuis);
  auto b = decouper(vers);
  // Stricter than refus_adresse: once on https, even http to a loopback host is refused, which
  // that function alone would accept.
  if (a && b && a->schema == "https" && b->schema != "https")
    return "redirection refusée de https vers " + b->schema + " : " + visible(vers);
  if (auto refus = refus_adresse(vers)) return "redirection refusée : " + *refus;
  return std::nullopt;
}

std::string resoudre_redirection(std::string_view courante, std::string_view location) {
  std::size_t deux_points = location.find(':');
  if (deux_points != std::string_view::npos && schema_valide(location.substr(0, deux_points)) &&
      location.find_first_of("/?#") > deux_points)
    return std::string(location);
  auto p = decouper(courante);
  if (!p) return std::string(location);
  std::string racine = p->schema + "://" + (p->a_identifiants ? p->identifiants + "@" : "") + p->hote_port;
  if (location.substr(0, 2) == "//") return p->schema + ":" + std::string(location);
  if (!location.empty() && location.front() == '/') return racine + std::string(location);
  std::string chemin = p->reste.substr(0, p->reste.find_first_of("?#"));
  if (!location.empty() && location.front() == '?') return racine + chemin + std::string(location);
  std::size_t barre = chemin.rfind('/');
  std::string dossier = barre == std::string::npos ? std::string("/") : chemin.substr(0, barre + 1);
  return racine + dossier + std::string(location);
}

// `client` is held by reference, so it must live until the coroutine ends; the address is the
// coroutine's own.
asio::awaitable<Resultat<std::string>> telecharger(std::chrono::milliseconds limite, const ClientHttp& client,
                                                  std::string adresse, std::size_t taille_max) {
  using Horloge = std::chrono::steady_clock;
  // One deadline serves the whole chain: each request gets what is left, so redirects do not start
  // the limit afresh.
  const auto echeance = Horloge::now() + limite;
  AdresseSansIdentifiants depart = separer_identifiants(adresse);
  if (auto refus = refus_adresse(depart.url)) co_return echec(*refus);
  const std::string origine_depart = origine(*decouper(depart.url));

  std::string url = depart.url;
  for (int sauts = 0;; ++sauts) {
    RequeteHttp r;
    r.url = url;
    r.suivre_redirections = false;
    auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(echeance - Horloge::now());
    // The floor of 1 ms keeps a spent deadline from giving a zero or negative limit.
    r.limite = std::max(reste, std::chrono::milliseconds(1));
    // The credentials of the address are for its own server: a redirect to
    // another one (a mirror, a storage service) does not get them.
    if (depart.autorisation && origine(*decouper(url)) == origine_depart)
      r.en_tetes.push_back({"Authorization", *depart.autorisation});
    auto flux = co_await ouvrir_flux(client, std::move(r));
    if (!flux) co_return std::move(flux).erreur();

    auto location = valeur_en_tete(flux->en_tetes, "Location");
    if (flux->statut >= 300 && flux->statut < 400 && location) {
      if (sauts + 1 > kRedirectionsMax) co_return echec("trop de redirections : " + visible(adresse));
      // User information in a Location is dropped, so a redirect cannot supply credentials of its
      // own. Relative targets are resolved against the current hop, not the starting address.
      std::string suivante = separer_identifiants(resoudre_redirection(url, *location)).url;
      // Judged before `url` changes, so each address requested has passed refus_adresse.
      if (auto refus = refus_redirection(url, suivante)) co_return echec(*refus);
      url = std::move(suivante);
      continue;
    }
    if (flux->statut >= 400 && flux->statut <= 599)
      co_return echec("erreur HTTP " + texte_statut(flux->statut) + " pour " + visible(url));

    std::string corps;
    while (true) {
      auto morceau = co_await lire_morceau(*flux);
      if (!morceau) co_return std::move(morceau).erreur();
      if (!*morceau) break;
      // Tested before appending: `corps` never exceeds `taille_max`, and a body of exactly that
      // size is accepted.
      if (corps.size() + (*morceau)->size() > taille_max)
        co_return echec("réponse trop grande (plus de " + std::to_string(taille_max) + " octets) : " + visible(url));
      corps += **morceau;
    }
    co_return corps;
  }
}
