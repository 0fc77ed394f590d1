/*
 * Fetches the host's conversation list as JSON, reduces it to entries, formats them for the
 * terminal and puts the chosen one in place as the thread. The listing coroutine pulls entries one
 * at a time from the parsed page and turns to the folder's memory when none came out. Display goes
 * through ligne_conversation, which the numbered list reuses, so both clean the host's text in the
 * same way. The overloads taking `maintenant` do the work and the shorter ones supply the clock.
 * An unreadable date becomes 0, which the display takes as "no age to show".
 */
#include "conversation/reprise.hpp"

#include <charconv>

#include "base/jsonlocal.hpp"
#include "local/chemins.hpp"
#include "local/config.hpp"
#include "local/dossiers.hpp"
#include "platform/platform.hpp"
#include "base/texte.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

/// A signed decimal number (one leading sign allowed), the whole text.
std::optional<std::int64_t> entier(std::string_view t) {
  // from_chars reads a leading minus but refuses a plus, so the plus is dropped first.
  if (t.starts_with('+')) t.remove_prefix(1);
  std::int64_t v = 0;
  auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // `fin` must reach the end of the text: "12a" parses as 12 but is refused. A value beyond 64
  // bits sets `ec`.
  if (ec != std::errc() || fin != t.data() + t.size() || t.empty()) return std::nullopt;
  return v;
}

// Pieces that are not numbers are dropped without a report: "2024-xx-01" gives two values, and
// lire_date_conversation refuses the date by that count.
std::vector<std::int64_t> entiers_separes(std::string_view t, char separateur) {
  std::vector<std::int64_t> valeurs;
  for (;;) {
    const auto s = t.find(separateur);
    if (auto v = entier(t.substr(0, s))) valeurs.push_back(*v);
    if (s == std::string_view::npos) break;
    t.remove_prefix(s + 1);
  }
  return valeurs;
}

// Days from 1970-01-01 in the proleptic Gregorian calendar (years counted
// from March, 400-year eras); no range check, so overflow is checked.
std::optional<std::int64_t> jours_depuis_1970(std::int64_t a, std::int64_t m, std::int64_t j) {
  // Bounding each part by 2^40 keeps the products below, up to 146097 per era, well inside 64
  // bits.
  if (a < -(std::int64_t{1} << 40) || a > (std::int64_t{1} << 40) || m < -(std::int64_t{1} << 40) ||
      m > (std::int64_t{1} << 40) || j < -(std::int64_t{1} << 40) || j > (std::int64_t{1} << 40))
    return std::nullopt;
  // January and February count in the year before, which puts the leap day at the very end of a
  // counted year.
  a -= m <= 2 ? 1 : 0;
  // Rounds towards minus infinity: year -1 falls in era -1 as its year 399, so `annee_ere` stays
  // within 0..399.
  const std::int64_t ere = (a >= 0 ? a : a - 399) / 400;
  const std::int64_t annee_ere = a - ere * 400;
  // For 1970-01-01 the counted year is 1969: era 4, year 369 of it, day (153 * 10 + 2) / 5 = 306.
  // That makes day 135080 of the era, and 4 * 146097 + 135080 - 719468 = 0.
  const std::int64_t jour_annee = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + j - 1;
  const std::int64_t jour_ere = annee_ere * 365 + annee_ere / 4 - annee_ere / 100 + jour_annee;
  return ere * 146097 + jour_ere - 719468;
}

/// The folder with the user's profile folder shown as "~".
std::string dossier_affiche(std::string_view texte) {
  auto profil = plateforme::dossier_profil();
  if (!profil) return std::string(texte);
  // The host keeps the folder as the workstation wrote it: with
  // backslashes on Windows.
  const bool windows = syntaxe_systeme() == Syntaxe::Windows;
  auto separateur = [windows](char c) { return c == '/' || (windows && c == '\\'); };
  std::string p = texte_chemin(*profil);
  while (p.size() > 1 && separateur(p.back())) p.pop_back();
  if (texte == p) return "~";
  // The character after the prefix must be a separator: with the profile "/home/ann",
  // "/home/ann/src" becomes "~/src" but "/home/anna" stays whole.
  if (texte.starts_with(p) && texte.size() > p.size() && separateur(texte[p.size()]))
    return "~" + std::string(texte.substr(p.size()));
  return std::string(texte);
}

}  // namespace

std::uint64_t lire_date_conversation(std::string_view texte) {
  const auto coupe = texte.find_first_of("T ");
  const std::string_view date = texte.substr(0, coupe);
  std::string_view heure = coupe == std::string_view::npos ? std::string_view() : texte.substr(coupe + 1);
  const auto jma = entiers_separes(date, '-');
  if (jma.size() != 3) return 0;
  // Leaves "12:00:00" from "12:00:00.123+02:00".
  if (auto fin = heure.find_first_of("+.Z"); fin != std::string_view::npos) heure = heure.substr(0, fin);
  std::vector<std::int64_t> hms = heure.empty() ? std::vector<std::int64_t>{} : entiers_separes(heure, ':');
  // Missing time parts count as zero, so a bare date means midnight and the three reads below stay
  // in bounds.
  hms.resize(std::max<std::size_t>(hms.size(), 3), 0);
  auto jours = jours_depuis_1970(jma[0], jma[1], jma[2]);
  if (!jours) return 0;
  std::int64_t total = 0, h = 0, m = 0;
  // Hours, minutes and seconds are whatever number the text held, so each product and sum is
  // checked for overflow.
  if (__builtin_mul_overflow(*jours, 86400, &total) || __builtin_mul_overflow(hms[0], 3600, &h) ||
      __builtin_mul_overflow(hms[1], 60, &m) || __builtin_add_overflow(total, h, &total) ||
      __builtin_add_overflow(total, m, &total) || __builtin_add_overflow(total, hms[2], &total))
    return 0;
  // A negative total would wrap to a huge unsigned value; it becomes 0 like an unreadable date.
  return total > 0 ? static_cast<std::uint64_t>(total) : 0;
}

std::optional<EntreeConversation> lire_conversations_serveur(const json& items, std::size_t& position) {
  while (position < items.size()) {
    // `position` moves before the checks, so a skipped element is not met again and the caller's
    // loop ends. `items` must be an array, which the caller tests.
    const json& e = items[position++];
    if (!e.is_object()) continue;
    auto id = membre_texte(e, "id");
    if (!id) continue;
    EntreeConversation entree;
    entree.id = std::string(*id);
    entree.title = "(sans titre)";
    // A title made only of blanks keeps the placeholder, while a kept title is stored untrimmed.
    if (auto t = membre_texte(e, "title"); t && !rogner(*t).empty()) entree.title = std::string(*t);
    if (auto d = membre_texte(e, "poste_dossier"); d && !d->empty()) entree.poste_dossier = std::string(*d);
    if (auto u = membre_texte(e, "updated_at")) entree.updated_at = lire_date_conversation(*u);
    return entree;
  }
  return std::nullopt;
}

// `api` is held by reference across the wait and must outlive the coroutine; `dossier` is a copy
// in its frame.
asio::awaitable<std::vector<EntreeConversation>> lister_conversations_cli(const ClientApi& api, fs::path dossier) {
  std::vector<EntreeConversation> entrees;
  auto reponse = co_await lire_json(api, "/conversations?origine=cli&per_page=20");
  if (reponse && reponse->is_object()) {
    if (auto items = reponse->find("items"); items != reponse->end() && items->is_array()) {
      std::size_t position = 0;
      while (auto e = lire_conversations_serveur(*items, position)) entrees.push_back(std::move(*e));
    }
  }
  if (!entrees.empty()) co_return entrees;
  // Whatever went wrong, the folder's own memory is the next best list.
  for (auto& r : charger_retenues(dossier, api.hote))
    entrees.push_back({std::move(r.conversation_id), std::move(r.titre), texte_chemin(dossier), r.maj});
  co_return entrees;
}

asio::awaitable<std::vector<EntreeConversation>> lister_conversations_cli(const ContexteTour& contexte) {
  co_return co_await lister_conversations_cli(contexte.client_api, contexte.dossier);
}

std::string age_conversation(std::uint64_t d) {
  // Divisions truncate: 7199 seconds reads "il y a 1 h".
  if (d <= 59) return "à l'instant";
  if (d <= 3599) return "il y a " + std::to_string(d / 60) + " min";
  if (d <= 86399) return "il y a " + std::to_string(d / 3600) + " h";
  return "il y a " + std::to_string(d / 86400) + " j";
}

std::vector<std::pair<std::string, std::string>> ligne_conversation(const std::vector<EntreeConversation>& entrees,
                                                                    std::uint64_t maintenant) {
  std::vector<std::pair<std::string, std::string>> lignes;
  for (const auto& e : entrees) {
    std::string detail;
    // Titles and folders come from the host: shown, never obeyed.
    if (e.poste_dossier) detail = controles_visibles(dossier_affiche(*e.poste_dossier), false);
    if (e.updated_at != 0) {
      if (!detail.empty()) detail += " · ";
      // A date ahead of the local clock counts as age 0, since the unsigned subtraction would
      // wrap.
      detail += age_conversation(maintenant > e.updated_at ? maintenant - e.updated_at : 0);
    }
    lignes.emplace_back(controles_visibles(e.title, false), std::move(detail));
  }
  return lignes;
}

std::vector<std::pair<std::string, std::string>> ligne_conversation(const std::vector<EntreeConversation>& entrees) {
  return ligne_conversation(entrees, secondes_depuis_1970());
}

std::string afficher_liste_reprise(const std::vector<EntreeConversation>& entrees, std::uint64_t maintenant) {
  std::string texte;
  std::size_t n = 0;
  for (const auto& [titre, detail] : ligne_conversation(entrees, maintenant)) {
    const std::string numero = std::to_string(++n);
    // Pads one-digit numbers so that " 9." lines up with "10."; the size test avoids an unsigned
    // underflow from 100 on.
    texte += "  " + std::string(numero.size() < 2 ? 2 - numero.size() : 0, ' ') + numero + ". " + titre;
    if (!detail.empty()) texte += "  (" + detail + ")";
    texte += "\n";
  }
  return texte + "Reprendre : /resume <numéro>";
}

std::string afficher_liste_reprise(const std::vector<EntreeConversation>& entrees) {
  return afficher_liste_reprise(entrees, secondes_depuis_1970());
}

void annoncer_reprise(const ContexteTour& contexte, Fil& fil, std::string conversation_id, std::string titre) {
  const std::string lien = contexte.client_api.hote + "/chat?conversation_id=" + conversation_id;
  ecrire_au_dessus(contexte.affichage, "\nConversation reprise : " + controles_visibles(titre, false) + "\n  \x1b[2m" +
                                           controles_visibles(lien, false) + "\x1b[0m\n");
  // Stays last: it moves away the id and title that the announcement reads.
  fil = nouveau_fil(std::move(conversation_id), std::move(titre));
}
