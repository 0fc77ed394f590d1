#include "outils/commande.hpp"

#include <memory>
#include <utility>

#include "outils/evaluation.hpp"
#include "platform/platform.hpp"
#include "base/texte.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

/// The longest UTF-8 sequence: a character is decoded only once this many
/// bytes are there (or the stream has ended), so a piece cut inside a
/// character decodes as the whole stream would.
constexpr std::size_t kOctetsCaractereMax = 4;

/// Decodes from the start of `t`; returns the bytes consumed.
std::size_t decoder(SuiviUtf8& s, std::string_view t, bool fin) {
  std::size_t i = 0;
  while (i < t.size()) {
    if (static_cast<unsigned char>(t[i]) < 0x80) {
      // ASCII runs in one go: most output is plain text.
      std::size_t j = i + 1;
      while (j < t.size() && static_cast<unsigned char>(t[j]) < 0x80) ++j;
      const std::string_view run = t.substr(i, j - i);
      s.octets += run.size();
      for (std::size_t k = 0; !s.non_blanc && k < run.size(); ++k)
        s.non_blanc = !est_espace_unicode(static_cast<char32_t>(run[k]));
      if (s.debut.size() < s.garde) s.debut.append(run.substr(0, s.garde - s.debut.size()));
      i = j;
      continue;
    }
    if (!fin && i + kOctetsCaractereMax > t.size()) break;
    const auto l = lire_caractere(t, i);
    // An ill-formed sequence becomes U+FFFD, three bytes, whatever its length.
    const std::size_t longueur = l.c == 0xFFFD ? 3 : l.longueur;
    s.octets += longueur;
    s.non_blanc = s.non_blanc || !est_espace_unicode(l.c);
    if (s.debut.size() < s.garde) {
      if (l.c == 0xFFFD)
        ajouter_utf8(s.debut, l.c);
      else
        s.debut.append(t.substr(i, l.longueur));
    }
    i += l.longueur;
  }
  return i;
}

}  // namespace

void SuiviUtf8::ajouter(std::string_view morceau) {
  if (attente.empty()) {
    const std::size_t pris = decoder(*this, morceau, false);
    attente.assign(morceau.substr(pris));
    return;
  }
  // At most three bytes wait: complete them with the start of this piece.
  std::string tampon = std::move(attente);
  tampon.append(morceau);
  const std::size_t pris = decoder(*this, tampon, false);
  attente.assign(std::string_view(tampon).substr(pris));
}

void SuiviUtf8::terminer() {
  decoder(*this, attente, true);
  attente.clear();
}

asio::awaitable<Resultat<SortieCommande>> commande_outil(fs::path dossier, json arguments, std::size_t garde,
                                                         std::chrono::seconds delai) {
  auto lue = lire_argument_alias(arguments, "commande");
  if (!lue) co_return std::move(lue).erreur();

  plateforme::Commande commande = plateforme::commande_shell(std::string(*lue), dossier);
  commande.entree = plateforme::Es::Nul;  // a command that reads input sees its end at once
  commande.sortie = plateforme::Es::Tube;
  commande.erreur = plateforme::Es::Tube;

  // The text is decoded as it comes, keeping only its beginning: `yes` or a
  // long build log would otherwise fill memory before the cut. The
  // platform's own copy is not needed; the counts here are of the decoded
  // text, whose length is the one the cut note gives.
  auto sortie = std::make_shared<SuiviUtf8>();
  auto erreur = std::make_shared<SuiviUtf8>();
  sortie->garde = garde;
  erreur->garde = garde;
  plateforme::OptionsProcessus options;
  options.delai = delai;
  options.limite_capture = 0;
  options.suivi_sortie = [sortie](std::string_view m) { sortie->ajouter(m); };
  options.suivi_erreur = [erreur](std::string_view m) { erreur->ajouter(m); };

  auto issue = co_await plateforme::executer_processus(std::move(commande), std::move(options));
  if (!issue) co_return std::move(issue).erreur();
  if (issue->delai_depasse) co_return echec("commande interrompue après " + std::to_string(delai.count()) + " s");
  sortie->terminer();
  erreur->terminer();

  std::int32_t code = 0;
  if (issue->code) {
    code = *issue->code;
  } else if (issue->signal) {
    // Ended by a signal: no exit code exists; the shell's own convention.
    code = 128 + *issue->signal;
  } else {
    co_return echec("fin de la commande inconnue");
  }
  const std::string ligne_code = "\n[code retour : " + std::to_string(code) + "]";
  constexpr std::string_view kSectionErreur = "\n[stderr]\n";

  SortieCommande r;
  r.octets_total = sortie->octets + (erreur->non_blanc ? kSectionErreur.size() + erreur->octets : 0) + ligne_code.size();
  // Past a part held only in its beginning, the text is already long
  // enough for the cut: nothing after it would be shown.
  r.debut = std::move(sortie->debut);
  if (sortie->octets > r.debut.size()) co_return r;
  if (erreur->non_blanc) {
    r.debut += kSectionErreur;
    r.debut += erreur->debut;
    if (erreur->octets > erreur->debut.size()) co_return r;
  }
  r.debut += ligne_code;
  co_return r;
}
