#include "local/chemins.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <system_error>
#include <type_traits>

#include "base/jsonlocal.hpp"
#include "platform/fichiers.hpp"
#include "platform/platform.hpp"
#include "base/texte.hpp"

namespace fs = std::filesystem;

Syntaxe syntaxe_systeme() {
  return fs::path::preferred_separator == '\\' ? Syntaxe::Windows : Syntaxe::Posix;
}

// ---- Components ----

namespace {

bool separateur(char c, Syntaxe s) { return c == '/' || (s == Syntaxe::Windows && c == '\\'); }

bool lettre_ascii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The component that starts at `pos`, and the position after it.
std::pair<std::string_view, std::size_t> composant_suivant(std::string_view s, std::size_t pos) {
  std::size_t fin = pos;
  while (fin < s.size() && !separateur(s[fin], Syntaxe::Windows)) ++fin;
  return {s.substr(pos, fin - pos), fin};
}

// The Windows prefix at the start of `s`, if any, and its length.
std::optional<Prefixe> lire_prefixe(std::string_view s) {
  auto sep = [&](std::size_t i) { return i < s.size() && separateur(s[i], Syntaxe::Windows); };
  if (sep(0) && sep(1)) {
    if (s.size() >= 4 && s[2] == '?' && sep(3)) {
      std::string_view reste = s.substr(4);
      if (reste.substr(0, 3) == "UNC" && sep(7)) {
        auto [serveur, apres_serveur] = composant_suivant(s, 8);
        auto [partage, fin] = composant_suivant(s, std::min(apres_serveur + 1, s.size()));
        return Prefixe{GenrePrefixe::VerbatimUnc, std::string(s.substr(0, fin)), std::string(serveur),
                       std::string(partage)};
      }
      if (reste.size() >= 2 && lettre_ascii(reste[0]) && reste[1] == ':' && (reste.size() == 2 || sep(6)))
        return Prefixe{GenrePrefixe::VerbatimLecteur, std::string(s.substr(0, 6)), std::string(1, reste[0]), {}};
      auto [nom, fin] = composant_suivant(s, 4);
      return Prefixe{GenrePrefixe::Verbatim, std::string(s.substr(0, fin)), std::string(nom), {}};
    }
    auto [serveur, apres_serveur] = composant_suivant(s, 2);
    if (serveur.empty() || apres_serveur >= s.size()) return std::nullopt;
    auto [partage, fin] = composant_suivant(s, apres_serveur + 1);
    if (partage.empty()) return std::nullopt;
    return Prefixe{GenrePrefixe::Unc, std::string(s.substr(0, fin)), std::string(serveur), std::string(partage)};
  }
  if (s.size() >= 2 && lettre_ascii(s[0]) && s[1] == ':')
    return Prefixe{GenrePrefixe::Lecteur, std::string(s.substr(0, 2)), std::string(1, s[0]), {}};
  return std::nullopt;
}

char minuscule_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool prefixe_lecteur(GenrePrefixe g) { return g == GenrePrefixe::Lecteur || g == GenrePrefixe::VerbatimLecteur; }

// A path during normalisation: the Windows prefix, the root, the names.
struct Decoupe {
  std::optional<Prefixe> prefixe;
  bool racine = false;
  std::vector<std::string> noms;
};

// What pushing one component does, the same way a path join does: a prefix
// starts over, a root keeps only the prefix, ".." never climbs above the
// start (a bare drive, a root, a share, or nothing).
void empiler(Decoupe& d, Composant c) {
  if (auto* p = std::get_if<Prefixe>(&c)) {
    d = Decoupe{std::move(*p), false, {}};
  } else if (std::holds_alternative<Racine>(c)) {
    d.racine = true;
    d.noms.clear();
  } else if (std::holds_alternative<Parent>(c)) {
    if (!d.noms.empty()) d.noms.pop_back();
  } else {
    d.noms.push_back(std::move(std::get<Nom>(c).texte));
  }
}

std::string rendre(const Decoupe& d, Syntaxe s) {
  const char sep = s == Syntaxe::Windows ? '\\' : '/';
  std::string out;
  if (d.prefixe) out = d.prefixe->texte;
  // A share or verbatim prefix needs its separator even without a root;
  // only a bare drive joins directly ("C:x", relative to that drive).
  bool separer = d.racine || (d.prefixe && !prefixe_lecteur(d.prefixe->genre));
  if (d.racine) out += sep;
  for (std::size_t i = 0; i < d.noms.size(); ++i) {
    if (i > 0 || (separer && !d.racine)) out += sep;
    out += d.noms[i];
  }
  return out;
}

bool a_prefixe(const std::vector<Composant>& c) { return !c.empty() && std::holds_alternative<Prefixe>(c[0]); }
bool a_racine(const std::vector<Composant>& c) {
  std::size_t i = a_prefixe(c) ? 1 : 0;
  return i < c.size() && std::holds_alternative<Racine>(c[i]);
}

bool absolu(const std::vector<Composant>& c, Syntaxe s) {
  if (s == Syntaxe::Posix) return a_racine(c);
  if (!a_prefixe(c)) return false;
  return a_racine(c) || !prefixe_lecteur(std::get<Prefixe>(c[0]).genre);
}

// The platform's join: an absolute path or one with a drive replaces the
// base; a rooted path keeps only the base's drive or share.
std::vector<Composant> joindre(std::vector<Composant> base, std::vector<Composant> ajout, Syntaxe s) {
  if (absolu(ajout, s) || a_prefixe(ajout)) return ajout;
  if (a_racine(ajout)) {
    std::vector<Composant> r;
    if (a_prefixe(base)) r.push_back(std::move(base[0]));
    r.insert(r.end(), std::make_move_iterator(ajout.begin()), std::make_move_iterator(ajout.end()));
    return r;
  }
  base.insert(base.end(), std::make_move_iterator(ajout.begin()), std::make_move_iterator(ajout.end()));
  return base;
}

// Junction targets (and some symbolic links') are stored in the system's
// internal namespace: "\??\" and then a drive (\??\C:\x), a share
// (\??\UNC\srv\share\x) or a volume or device (\??\Volume{…}\x,
// \??\GLOBALROOT\…). Each becomes the ordinary path of the same place;
// cutting only the "\??\" would leave a relative name (UNC\srv\…) read
// inside the link's folder. Nothing when the target names no place.
std::optional<std::string> hors_espace_interne(const std::string& cible) {
  auto sep = [&](std::size_t i) { return i < cible.size() && separateur(cible[i], Syntaxe::Windows); };
  if (!(sep(0) && cible.size() >= 4 && cible[1] == '?' && cible[2] == '?' && sep(3))) return cible;
  std::string reste = cible.substr(4);
  if (reste.size() >= 2 && lettre_ascii(reste[0]) && reste[1] == ':' && (reste.size() == 2 || sep(6))) return reste;
  if (reste.size() >= 4 && minuscule_ascii(reste[0]) == 'u' && minuscule_ascii(reste[1]) == 'n' &&
      minuscule_ascii(reste[2]) == 'c' && sep(7)) {
    std::string partage = "\\\\" + reste.substr(4);
    auto p = lire_prefixe(partage);
    if (!p || p->genre != GenrePrefixe::Unc) return std::nullopt;
    return partage;
  }
  if (reste.empty() || separateur(reste[0], Syntaxe::Windows)) return std::nullopt;
  return "\\\\?\\" + reste;
}

CheminNormalise normaliser_composants(std::vector<Composant> composants, Syntaxe s, const AccesFichiers& acces) {
  std::deque<Composant> file(std::make_move_iterator(composants.begin()), std::make_move_iterator(composants.end()));
  Decoupe resultat;
  int liens = 0;
  while (!file.empty()) {
    Composant c = std::move(file.front());
    file.pop_front();
    auto* nom = std::get_if<Nom>(&c);
    if (nom == nullptr) {
      empiler(resultat, std::move(c));
      continue;
    }
    Decoupe candidat = resultat;
    candidat.noms.push_back(nom->texte);
    std::string texte = rendre(candidat, s);
    auto genre = acces.genre_sans_suivre(texte);
    // Unreadable attributes make an ordinary name: a file about to be
    // created normalises like an existing one.
    if (!genre || *genre != GenreEntree::Lien) {
      resultat = std::move(candidat);
      continue;
    }
    if (++liens > kLiensMax) return {texte, false};
    auto cible = acces.lire_lien(texte);
    if (!cible) return {texte, false};
    if (s == Syntaxe::Windows) {
      cible = hors_espace_interne(*cible);
      if (!cible) return {texte, false};
    }
    auto composants_cible = decouper_chemin(*cible, s);
    if (absolu(composants_cible, s)) resultat = Decoupe{};
    for (auto it = composants_cible.rbegin(); it != composants_cible.rend(); ++it) file.push_front(std::move(*it));
  }
  return {rendre(resultat, s), true};
}

}  // namespace

std::vector<Composant> decouper_chemin(std::string_view s, Syntaxe syntaxe) {
  std::vector<Composant> out;
  std::size_t pos = 0;
  if (syntaxe == Syntaxe::Windows) {
    if (auto p = lire_prefixe(s)) {
      pos = p->texte.size();
      out.emplace_back(std::in_place_type<Prefixe>, std::move(*p));
    }
  }
  if (pos < s.size() && separateur(s[pos], syntaxe)) out.emplace_back(std::in_place_type<Racine>);
  while (pos < s.size()) {
    while (pos < s.size() && separateur(s[pos], syntaxe)) ++pos;
    std::size_t fin = pos;
    while (fin < s.size() && !separateur(s[fin], syntaxe)) ++fin;
    std::string_view c = s.substr(pos, fin - pos);
    if (c == "..")
      out.emplace_back(std::in_place_type<Parent>);
    else if (!c.empty() && c != ".")
      out.emplace_back(std::in_place_type<Nom>, Nom{std::string(c)});
    pos = fin;
  }
  return out;
}

bool est_absolu(std::string_view chemin, Syntaxe syntaxe) { return absolu(decouper_chemin(chemin, syntaxe), syntaxe); }

bool meme_composant(const Composant& a, const Composant& b) {
  if (a.index() != b.index()) return false;
  if (auto* pa = std::get_if<Prefixe>(&a)) {
    const auto& pb = std::get<Prefixe>(b);
    if (pa->genre != pb.genre) return false;
    if (prefixe_lecteur(pa->genre)) return minuscule_ascii(pa->premier[0]) == minuscule_ascii(pb.premier[0]);
    return pa->premier == pb.premier && pa->second == pb.second;
  }
  if (auto* na = std::get_if<Nom>(&a)) return na->texte == std::get<Nom>(b).texte;
  return true;
}

// ---- The file-system seam ----

const AccesFichiers& acces_reel() {
  static const AccesFichiers acces{
      [](const std::string& t) { return plateforme::genre_sans_suivre(chemin_texte(t)); },
      [](const std::string& t) -> std::optional<std::string> {
        auto cible = plateforme::lire_lien(chemin_texte(t));
        if (!cible) return std::nullopt;
        return texte_chemin(*cible);
      },
  };
  return acces;
}

// ---- Normal form and tool paths ----

CheminNormalise normaliser_texte(std::string_view chemin, Syntaxe syntaxe, const AccesFichiers& acces) {
  return normaliser_composants(decouper_chemin(chemin, syntaxe), syntaxe, acces);
}

ResolutionTexte resoudre_texte(std::string_view dossier, std::string_view chemin,
                               const std::optional<std::string>& profil, Syntaxe s, const AccesFichiers& acces) {
  std::vector<Composant> composants;
  if (profil && chemin == "~") {
    composants = decouper_chemin(*profil, s);
  } else if (profil && chemin.size() >= 2 && chemin[0] == '~' && (chemin[1] == '/' || chemin[1] == '\\')) {
    // The text after "~/" goes on after the profile folder, as a shell
    // writes $HOME/…: ~//w and ~/C:/x stay under it, where a join would
    // let a separator or a drive there replace it.
    composants = decouper_chemin(*profil + std::string(chemin.substr(1)), s);
  } else {
    composants = decouper_chemin(chemin, s);
  }
  composants = joindre(decouper_chemin(dossier, s), std::move(composants), s);

  CheminNormalise normal = normaliser_composants(std::move(composants), s, acces);
  CheminNormalise base = normaliser_texte(dossier, s, acces);
  // A walk stopped on a link cycle or an unreadable link tells nothing of
  // where the system would land: count it as outside, so it is asked.
  if (!normal.complet) return {std::move(normal.chemin), true};

  auto c = decouper_chemin(normal.chemin, s);
  auto d = decouper_chemin(base.chemin, s);
  bool dedans = d.size() <= c.size();
  for (std::size_t i = 0; dedans && i < d.size(); ++i) dedans = meme_composant(c[i], d[i]);
  return {std::move(normal.chemin), !dedans};
}

std::string texte_chemin(const fs::path& chemin) {
  auto u = chemin.u8string();
  return std::string(u.begin(), u.end());
}

fs::path chemin_texte(std::string_view texte) {
  // Where names are UTF-16 (Windows), an ill-formed byte stands for U+FFFD,
  // as the system's own conversion of a command line makes it: converted as
  // it was, it threw (a command's word is any text).
  if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
    if (!est_utf8_valide(texte)) {
      const std::string valide = utf8_valide(texte);
      return fs::path(std::u8string(valide.begin(), valide.end()));
    }
  }
  return fs::path(std::u8string(texte.begin(), texte.end()));
}

std::string chemin_affiche(const fs::path& chemin) { return utf8_valide(texte_chemin(chemin)); }

fs::path normaliser_chemin(const fs::path& chemin) {
  return chemin_texte(normaliser_texte(texte_chemin(chemin), syntaxe_systeme(), acces_reel()).chemin);
}

CheminOutil resoudre_chemin_outil(const fs::path& dossier, std::string_view chemin) {
  std::optional<std::string> profil;
  if (auto p = plateforme::dossier_profil()) profil = texte_chemin(*p);
  auto r = resoudre_texte(texte_chemin(dossier), chemin, profil, syntaxe_systeme(), acces_reel());
  return {chemin_texte(r.chemin), r.hors_dossier};
}

std::optional<std::string> defaut_de_chemin(std::string_view texte, Syntaxe syntaxe) {
  if (texte.find('\0') != std::string_view::npos) return "caractère nul";
  if (syntaxe == Syntaxe::Windows && !est_utf8_valide(texte)) return "UTF-8 invalide";
  return std::nullopt;
}

Resultat<std::string> argument_chemin(const nlohmann::json& arguments, std::optional<std::string_view> defaut) {
  if (auto texte = membre_texte(arguments, "chemin")) {
    if (auto defaut_texte = defaut_de_chemin(*texte, syntaxe_systeme()))
      return echec("argument 'chemin' invalide : " + *defaut_texte);
    if (!rogner(*texte).empty()) return std::string(*texte);
  }
  if (defaut) return std::string(*defaut);
  return echec("argument 'chemin' manquant");
}

// ---- Reading and walking ----

namespace {

constexpr std::size_t kOctetsTestBinaire = 8192;

}  // namespace

Resultat<std::string> lire_fichier_octets(const fs::path& chemin) {
  const std::string affiche = chemin_affiche(chemin);
  // Only a regular file, judged on the opened descriptor: a FIFO would
  // block the turn until some writer came, a device might never end.
  auto lu = plateforme::lire_fichier_regulier(chemin, kTailleLectureMax);
  switch (lu.issue) {
    case plateforme::IssueLecture::Lu:
      break;
    case plateforme::IssueLecture::Dossier:
      return echec(affiche + " est un dossier (utiliser poste__lister)");
    case plateforme::IssueLecture::PasUnFichier:
      return echec(affiche + " n'est pas un fichier ordinaire");
    case plateforme::IssueLecture::TropGros:
      if (lu.taille > 0) return echec(affiche + " est trop gros (" + std::to_string(lu.taille) + " octets)");
      return echec(affiche + " est trop gros (plus de " + std::to_string(kTailleLectureMax) + " octets)");
    case plateforme::IssueLecture::Absent:
    case plateforme::IssueLecture::Erreur:
      return echec(affiche + ": " + lu.erreur);
  }
  if (lu.octets.find('\0') < kOctetsTestBinaire) return echec(affiche + " semble être un fichier binaire");
  return std::move(lu.octets);
}

Resultat<std::string> lire_fichier_texte(const fs::path& chemin) {
  auto octets = lire_fichier_octets(chemin);
  if (!octets) return octets;
  return utf8_valide(*octets);
}

std::optional<std::string> lister_entrees(fs::directory_iterator& listage) {
  if (listage == fs::directory_iterator()) return std::nullopt;
  const fs::path chemin = listage->path();
  std::string nom = utf8_valide(texte_chemin(chemin.filename()));
  std::error_code ec;
  bool dossier = fs::is_directory(chemin, ec) && !ec;
  listage.increment(ec);
  // A listing that breaks down ends here; what was read stays.
  if (ec) listage = fs::directory_iterator();
  return dossier ? nom + "/" : nom;
}

namespace {

void parcourir_entrees(const fs::path& dossier, std::vector<FichierParcouru>& fichiers, unsigned profondeur) {
  static constexpr std::string_view kIgnores[] = {".git", ".venv", ".next", "target", "__pycache__", "node_modules"};
  if (profondeur >= 31) return;
  for (auto& entree : plateforme::lister_dossier(dossier)) {
    // The names left out are ASCII: a name with an invalid sequence (shown
    // with U+FFFD) can never be one of them.
    const std::string nom = texte_chemin(entree.chemin.filename());
    bool ignore = false;
    for (auto n : kIgnores) ignore = ignore || nom == n;
    // Links are never followed, so the walk cannot loop.
    if (ignore || entree.genre == GenreEntree::Lien) continue;
    if (entree.genre == GenreEntree::Dossier)
      parcourir_entrees(entree.chemin, fichiers, profondeur + 1);
    else
      fichiers.push_back({std::move(entree.chemin), entree.regulier});
  }
}

}  // namespace

void parcourir_dossier(const fs::path& chemin, std::vector<FichierParcouru>& fichiers, unsigned profondeur) {
  auto genre = acces_reel().genre_sans_suivre(texte_chemin(chemin));
  if (!genre || *genre == GenreEntree::Lien) return;
  if (*genre != GenreEntree::Dossier) {
    fichiers.push_back({chemin, false});
    return;
  }
  parcourir_entrees(chemin, fichiers, profondeur);
}

std::string tronquer_sortie(std::string_view texte, std::size_t maximum) {
  if (nombre_caracteres(texte) <= maximum) return std::string(texte);
  return premiers_caracteres(texte, maximum) + "\n[… tronqué]";
}
