// Where a name written on a line opens, for the secret test.
#include "classement/noms_ouverts.hpp"

#include <algorithm>
#include <cstdint>

#include "classement/budget_jugement.hpp"
#include "classement/chemins_sensibles.hpp"
#include "classement/comparaisons.hpp"
#include "classement/globs.hpp"

void ajouter_renvoi(Liens& liens, std::string lien, std::optional<std::string> cible) {
  std::string cle = lien;
  cle += cible ? '\1' : '\0';
  if (cible) cle += *cible;
  if (!liens.renvois_vus.insert(std::move(cle)).second) return;
  liens.octets_renvois += lien.size() + 1;
  liens.renvois.emplace_back(std::move(lien), std::move(cible));
}

// The last component of a path, trailing slashes and a leading "./" aside.
std::string_view dernier_composant(std::string_view t) {
  while (t.size() > 1 && t.back() == '/') t.remove_suffix(1);
  if (auto p = t.rfind('/'); p != std::string_view::npos) t.remove_prefix(p + 1);
  return t;
}

// ---- Where a name opens ----


// The value of a word when the line shows all of it (f=src; cd $f);
// none for a glob or an expansion the line does not assign.
std::optional<std::string> texte_connu(const MotShell& m, const Liens& liens) {
  if (m.glob || m.processus) return std::nullopt;
  if (!m.expansion) return m.texte;
  const Morceaux x = morceaux(m, liens.variables, &liens.budget_valeurs);
  if (x.trop || x.inconnu) return std::nullopt;
  return x.joint;
}

// Opened from the current folder: not "/…", "~…", a backslash first or "c:…".
bool relatif(std::string_view t) {
  return !t.empty() && t[0] != '/' && t[0] != '~' && t[0] != '\\' && !(t.size() >= 2 && t[1] == ':');
}

std::string joindre(std::string_view dossier, std::string_view nom) {
  if (dossier.empty() || !relatif(nom)) return std::string(nom);
  std::string r(dossier);
  if (r.back() != '/') r += '/';
  r += nom;
  return r;
}


// A name without its leading "./" and trailing '/', to compare names.
std::string_view sans_point(std::string_view t) {
  while (commence(t, "./")) t.remove_prefix(2);
  while (t.size() > 1 && t.back() == '/') t.remove_suffix(1);
  return t;
}

namespace {

// A name may open something else than itself: the line moved (or the
// command runs elsewhere than where the line started), HOME was given a
// value, a link or copy was made.
bool deplacements(const Liens& liens) {
  return liens.dossiers.size() > 1 || (liens.dossiers.size() == 1 && !liens.dossiers[0].empty()) ||
         liens.dossier_inconnu || !liens.maisons.empty() || liens.maison_inconnue || !liens.renvois.empty();
}

// Past this many, the paths a name may open are not followed.
constexpr std::size_t kCheminsMax = 64;

// The paths a name written on the line may open, itself included: joined
// to each folder the line may stand in, ~ as each value HOME is given, and
// through the links and copies made earlier. `motif`: the name is a glob
// form, and what is spliced in is kept literal. None: one of those cannot
// be followed, and the name could open anything.
std::optional<std::vector<std::string>> chemins_ouverts(std::string_view nom, const Liens& liens, bool motif) {
  auto litteral = [&](std::string_view t) { return motif ? motif_litteral(t) : std::string(t); };
  if (relatif(nom) && liens.dossier_inconnu) return std::nullopt;
  std::vector<std::string> chemins;
  bool trop = false;
  auto ajouter = [&](std::string c) {
    if (std::find(chemins.begin(), chemins.end(), c) != chemins.end()) return;
    if (chemins.size() >= kCheminsMax) {
      trop = true;
      return;
    }
    chemins.push_back(std::move(c));
  };
  for (const auto& d : liens.dossiers)
    ajouter(relatif(nom) && !d.empty() ? litteral(d) + "/" + std::string(nom) : std::string(nom));
  for (std::size_t i = 0; i < chemins.size() && !trop; ++i) {
    const std::string c = chemins[i];  // copied: `ajouter` may move the vector
    if (c[0] == '~' && (c.size() == 1 || c[1] == '/')) {
      if (liens.maison_inconnue) return std::nullopt;
      for (const auto& h : liens.maisons) ajouter(litteral(h) + c.substr(1));
    }
    const std::string_view v = sans_point(c);
    // Each name of the line looks through every link made on it: counted
    // against the line's budget, so that a line of many links is asked
    // rather than judged for minutes.
    if (!liens.renvois.empty() && !depenser(liens.octets_renvois)) return std::nullopt;
    for (const auto& [lien, cible] : liens.renvois) {
      // Compared where it stands unless escaped for a glob form.
      std::string echappe;
      std::string_view l = lien;
      if (motif) l = echappe = motif_litteral(lien);
      if (!(v == l || (commence(v, l) && v[l.size()] == '/'))) continue;
      if (!cible) return std::nullopt;
      ajouter(litteral(*cible) + std::string(v.substr(l.size())));
    }
  }
  if (trop) return std::nullopt;
  return chemins;
}

bool chemin_ouvert_sensible(std::string_view nom, const Liens& liens) {
  // Through /proc: the folder the line has reached, the root, or a place
  // not followed.
  if (const CheminProc p = chemin_par_proc(nom); p.sorte != CheminProc::Sorte::aucun) {
    switch (p.sorte) {
      case CheminProc::Sorte::dossier_courant:
        return liens.dossier_inconnu || chemin_ouvert_sensible(p.reste.empty() ? "." : p.reste, liens);
      case CheminProc::Sorte::racine:
        return chemin_ouvert_sensible("/" + p.reste, liens);
      case CheminProc::Sorte::inconnu:
      case CheminProc::Sorte::aucun:
        break;
    }
    return true;
  }
  if (est_chemin_sensible(nom)) return true;
  std::optional<std::vector<std::string>> chemins;
  if (deplacements(liens)) {
    chemins = chemins_ouverts(nom, liens, false);
    if (!chemins) return true;
  } else {
    chemins.emplace(1, std::string(nom));
  }
  // By its text where it opens, then on disk where a link on its way leads.
  return std::any_of(chemins->begin(), chemins->end(), [](const std::string& c) {
    if (est_chemin_sensible(c)) return true;
    const auto cible = cible_texte_sur_disque(c);
    return cible && est_chemin_sensible(*cible);
  });
}

}  // namespace

void deplacer(std::vector<std::string>& dossiers, bool& inconnu, std::string_view cible) {
  // Once the line may stand in a folder it does not show, a relative name
  // could open anything, and an absolute one opens itself wherever the
  // line stands: the folders known no longer count. A line of a hundred
  // thousand cd joined each to every folder known, in vain.
  if (inconnu) return;
  const std::size_t avant = dossiers.size();
  for (std::size_t i = 0; i < avant; ++i) {
    std::string d = joindre(dossiers[i], cible);
    if (std::find(dossiers.begin(), dossiers.end(), d) != dossiers.end()) continue;
    if (dossiers.size() >= kCheminsMax) {
      inconnu = true;
      return;
    }
    dossiers.push_back(std::move(d));
    if (!relatif(cible)) return;
  }
}

// HOME=…, export HOME=…, local HOME=…: what a later ~ or $HOME opens.
void noter_maisons(Liens& liens) {
  liens.maisons.clear();
  for (const std::size_t place : liens.variables.places_de("HOME")) {
    const MotShell& valeur = liens.variables.valeurs[place].second;
    if (const auto t = texte_connu(valeur, liens)) {
      if (std::find(liens.maisons.begin(), liens.maisons.end(), *t) == liens.maisons.end()) liens.maisons.push_back(*t);
    } else {
      liens.maison_inconnue = true;
    }
  }
}

namespace {

// A glob judged where it opens, by `juge`: joined to each folder the line
// may stand in, ~ and links followed (cd ~/.aws && cat co*).
template <class F>
bool glob_ouvert(const MotShell& m, const Liens& liens, F juge) {
  if (!deplacements(liens)) return false;
  const auto chemins = chemins_ouverts(m.motif, liens, true);
  if (!chemins) return true;
  return std::any_of(chemins->begin(), chemins->end(), [&](const std::string& c) {
    MotShell g;
    g.texte = g.motif = c;
    g.glob = true;
    return juge(g);
  });
}

// A glob through /proc, judged by `juge` where it opens: from the folder
// the line has reached, or from the root. One that opens a place not
// followed could match anything. None: no /proc on its way.
template <class F>
std::optional<bool> glob_par_proc(const MotShell& m, const Liens& liens, F juge) {
  if (!m.glob || m.expansion) return std::nullopt;
  const CheminProc p = chemin_par_proc(m.motif);
  switch (p.sorte) {
    case CheminProc::Sorte::aucun:
      return std::nullopt;
    case CheminProc::Sorte::inconnu:
      return true;
    case CheminProc::Sorte::dossier_courant:
      if (liens.dossier_inconnu) return true;
      break;
    case CheminProc::Sorte::racine:
      break;
  }
  MotShell g;
  g.glob = true;
  g.texte = g.motif = (p.sorte == CheminProc::Sorte::racine ? "/" : "") + p.reste;
  return juge(g) || glob_ouvert(g, liens, juge);
}

}  // namespace

bool sensible(const MotShell& m, const Liens& liens) {
  if (m.litteral()) {
    const auto nom = dernier_composant(m.texte);
    if (std::find(liens.noms.begin(), liens.noms.end(), nom) != liens.noms.end()) return true;
    return chemin_ouvert_sensible(m.texte, liens);
  }
  if (const auto proc = glob_par_proc(m, liens, pourrait_nommer_secret)) return *proc;
  if (pourrait_nommer_secret(m)) return true;
  return m.glob && glob_ouvert(m, liens, pourrait_nommer_secret);
}

namespace {

// A glob that could match a secret as sh expands it: its wildcards never
// match a leading dot, so a hidden secret only by a glob written with the
// dot; the others (id_*, *.pem, credentials*) by any glob that crosses them.
bool glob_cache_sensible(const MotShell& m) {
  const auto nom = dernier_composant(m.texte);
  if (commence(nom, ".") || m.texte.find("/.") != std::string::npos) return pourrait_nommer_secret(m);
  // The line drawn: a glob is taken for a name rule only by what it fixes
  // itself, a first letter for the rules on how a name begins (id_*,
  // cred*), a last one for the endings (*.pem). So * and *.c, which every
  // build line uses, stay plain.
  const auto c = composants_normaux(composants(m.motif));
  if (c.empty() || c.back().empty()) return false;
  const Composant& dernier = c.back();
  auto fixe = [](const Element& e) { return e.sorte == Element::Sorte::lettre; };
  if (fixe(dernier.back()))
    for (auto regle : {"*.pem", "*.key", "*.p12", "*.pfx"})
      if (croise(dernier, regle)) return true;
  if (fixe(dernier.front()))
    for (auto regle : {"id_rsa*", "id_ed25519*", "id_ecdsa*", "credentials", "credentials.*", "identifiants.json"})
      if (croise(dernier, regle) && (std::string_view(regle) != "identifiants.json" ||
                                     (c.size() >= 2 && croise(c[c.size() - 2], "nuvexo"))))
        return true;
  return false;
}

}  // namespace

// By the rules a glob of the line is judged by, except that the
// wildcards match a leading dot too: *.env finds .env, where the shell's
// would not.
bool motif_point_compris_secret(std::string_view motif) {
  MotShell m;
  m.texte = minuscules(motif);
  if (static constexpr Octets kJokers{"*?["}; !contient_parmi(m.texte, kJokers)) return est_chemin_sensible(m.texte);
  m.glob = true;
  m.motif = m.texte;
  if (glob_cache_sensible(m)) return true;
  const auto c = composants_normaux(composants(m.motif));
  if (c.empty() || c.back().empty()) return false;
  for (auto regle : {".env", ".netrc", ".npmrc", ".pypirc", ".git-credentials", ".ssh", ".gnupg"})
    if (croise(c.back(), regle)) return true;
  return false;
}

namespace {

// -o.env, -cf.env, -lfid_rsa: a value glued to its option letter. The value
// may begin after any letter of a run of option letters.
bool option_collee_sensible(const MotShell& m, const Liens& liens) {
  if (!m.litteral() || m.texte.size() < 3 || m.texte[0] != '-' || m.texte[1] == '-') return false;
  const std::string_view t = m.texte;
  for (std::size_t j = 2; j < t.size() && j <= 16; ++j) {
    const char x = t[j - 1];
    if (!((x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9'))) break;
    if (sensible(mot_litteral(t.substr(j)), liens)) return true;
  }
  return false;
}

}  // namespace

bool glob_non_suivi(const MotShell& m, const Liens& liens) {
  return m.glob && !m.expansion && liens.globs_non_suivis.contains(static_cast<const std::string&>(m.motif));
}

bool operande_litteral_sensible(const MotShell& m, const Liens& liens) {
  if (const auto proc = glob_par_proc(m, liens, glob_cache_sensible)) return *proc;
  if (glob_non_suivi(m, liens)) {
    // Not followed where it would have been: whatever a secret's name
    // could match, asked; the line drawn below is for what is followed.
    const bool point = liens.jokers && *liens.jokers != Jokers::sh;
    auto secret = [point](const MotShell& g) { return motif_pourrait_nommer_secret(g.motif, point); };
    return secret(m) || glob_ouvert(m, liens, secret);
  }
  if (m.glob) return glob_cache_sensible(m) || glob_ouvert(m, liens, glob_cache_sensible);
  if (sensible(m, liens)) return true;
  if (option_collee_sensible(m, liens)) return true;
  const auto egal = m.texte.find('=');
  return egal != std::string::npos && sensible(mot_litteral(std::string_view(m.texte).substr(egal + 1)), liens);
}

namespace {

// A word with expansions: what its text shows of the value. The literal
// text around the expansions ($PWD/.env), a variable's value assigned on
// the line (f=.env; nl $f); a bare $f nothing on the line assigns stays
// unknown, as every loop over files has one.
bool expansion_sensible(const MotShell& m, const Liens& liens) {
  // A word the line does not show (what xargs adds): a secret when the
  // line names one somewhere, as echo .env | xargs fold does.
  if (m.texte == mot_inconnu().texte) return liens.ligne_nomme_secret;
  // $(echo .env), `ls -d .e*`: what the command prints is the value; a
  // secret-bearing word in it counts.
  if (m.texte.find("$(") != std::string::npos || m.texte.find('`') != std::string::npos) {
    bool secret = false;
    pour_chaque_jeton(m.texte, [&](std::string_view j) { secret = secret || jeton_sensible(j, liens); });
    if (secret) return true;
  }
  // $XDG_CONFIG_HOME/nuvexo: the text as written names the folder.
  if (est_chemin_sensible(m.texte)) return true;
  Morceaux x = morceaux(m, liens.variables, &liens.budget_valeurs);
  if (x.trop) return true;  // not followed: it could name one
  // $HOME after HOME is given a value the line does not show.
  if (liens.maison_inconnue && std::find(x.noms.begin(), x.noms.end(), "HOME") != x.noms.end()) return true;
  for (const auto& nom : x.noms)
    if (std::find(liens.noms_secrets.begin(), liens.noms_secrets.end(), nom) != liens.noms_secrets.end()) return true;
  if (operande_litteral_sensible(mot_avec_jokers(x.joint), liens)) return true;
  return std::any_of(x.litteraux.begin(), x.litteraux.end(),
                     [&](const std::string& t) { return operande_litteral_sensible(mot_avec_jokers(t), liens); });
}

}  // namespace

// The rules for a program whose operands are not listed: a word, or the
// value after '=' of an option, that names a secret; a glob that could
// match a hidden one.
bool operande_sensible(const MotShell& m, const Liens& liens) {
  if (m.processus) return false;
  if (m.expansion) return expansion_sensible(m, liens);
  return operande_litteral_sensible(m, liens);
}

bool jeton_sensible(std::string_view jeton, const Liens& liens) {
  return operande_litteral_sensible(mot_avec_jokers(jeton), liens);
}

// f=.env, export f=…, env f=… : the value a later $f stands for, and
// whether it names a secret itself. f=$(echo .env) holds what a command
// prints: a secret-bearing word in the command counts.
void noter_affectation(const MotShell& a, Liens& liens) {
  auto lue = affectation_lue(a);
  if (!lue) return;
  const MotShell& valeur = lue->second;
  bool secret = valeur.expansion ? expansion_sensible(valeur, liens) : operande_litteral_sensible(valeur, liens);
  // Where the value is not followed, every word of text the line gives the
  // variable counts: .env in f="$x .env", what a command prints in
  // f=$(echo .env).
  if (!secret && valeur.expansion)
    pour_chaque_jeton(valeur.texte, [&](std::string_view j) { secret = secret || jeton_sensible(j, liens); });
  if (secret) liens.noms_secrets.push_back(lue->first);
  liens.variables.push_back(std::move(*lue));
}

// for f in .env; do nl $f; done: the reader keeps a loop's words out of its
// commands, so they are looked for in the text. A word read too widely
// here only makes a line asked.
void noter_boucles(std::string_view ligne, Liens& liens) {
  auto blanc = [&](std::size_t i) { return i < ligne.size() && (ligne[i] == ' ' || ligne[i] == '\t'); };
  // A loop's words run to the next ';' or line feed, even inside quotes, so
  // the loops of one stretch share its end: each stretch is cut into words
  // once, and a loop's words name a secret when the stretch's last such
  // word starts after its "in" (a line of many "for x in" stays linear).
  std::size_t fin_troncon = 0;
  std::size_t dernier_secret = std::string_view::npos;  // in the stretch; npos when none
  bool troncon_lu = false;
  for (std::size_t p = ligne.find("for"); p != std::string_view::npos; p = ligne.find("for", p + 3)) {
    if ((p > 0 && caractere_de_nom(ligne[p - 1])) || !blanc(p + 3)) continue;
    std::size_t i = p + 3;
    while (blanc(i)) ++i;
    const std::size_t debut = i;
    while (i < ligne.size() && caractere_de_nom(ligne[i])) ++i;
    const std::string nom(ligne.substr(debut, i - debut));
    while (blanc(i)) ++i;
    if (!nom_variable_shell(nom) || ligne.substr(i, 2) != "in" || !blanc(i + 2)) continue;
    if (!troncon_lu || i > fin_troncon) {
      troncon_lu = true;
      static constexpr Octets kFins{";\n"};
      fin_troncon = std::min(premier_parmi(ligne, kFins, i), ligne.size());
      dernier_secret = std::string_view::npos;
      pour_chaque_jeton(ligne.substr(i + 2, fin_troncon - i - 2), [&](std::string_view j) {
        if (jeton_sensible(j, liens)) dernier_secret = static_cast<std::size_t>(j.data() - ligne.data());
      });
    }
    if (dernier_secret != std::string_view::npos && dernier_secret > i + 2 &&
        std::find(liens.noms_secrets.begin(), liens.noms_secrets.end(), nom) == liens.noms_secrets.end())
      liens.noms_secrets.push_back(nom);
  }
}
