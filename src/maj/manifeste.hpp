// The update manifest that the distribution server publishes as
// "<base>/latest.json": the newest version and, per platform, the file name
// and SHA-256 of its executable.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "base/echec.hpp"
#include "base/http.hpp"

/// One published executable.
struct Fichier {
  std::string nom;
  std::string sha256;  // hexadecimal, compared without letter case

  bool operator==(const Fichier&) const = default;
};

struct Manifeste {
  std::string version;  // as received (not trimmed): also used in the download path
  std::map<std::string, Fichier> fichiers;  // by platform key

  bool operator==(const Manifeste&) const = default;
};

/// An object {"version", "fichiers"} or an array of those two values; each
/// entry of "fichiers" an object {"nom", "sha256"} or an array of both.
/// Other keys are ignored; a key twice in a manifest or entry object is an
/// error, a platform key twice keeps the later entry. Only white space may
/// follow. Errors are the reader's messages ("missing field `version`",
/// "invalid length 3, expected struct Fichier with 2 elements", ...).
Resultat<Manifeste> manifeste_depuis_json(std::string_view octets);

/// GET "<base>/latest.json" within `limite`. Download errors unchanged;
/// "manifeste de mise a jour illisible" over the reader's error;
/// "version invalide sur le serveur : '{}'" when the version does not parse.
asio::awaitable<Resultat<Manifeste>> lire_manifeste(std::chrono::milliseconds limite, const ClientHttp& client,
                                                    std::string adresse);
