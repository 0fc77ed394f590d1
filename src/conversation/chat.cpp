#include "conversation/chat.hpp"

#include "outils/confirmation.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>

#include "conversation/agent.hpp"
#include "hote/api.hpp"
#include "local/chemins.hpp"
#include "conversation/joint.hpp"
#include "base/jsonlocal.hpp"
#include "platform/platform.hpp"
#include "outils/resume.hpp"
#include "conversation/schemas.hpp"
#include "base/texte.hpp"

using nlohmann::json;

// ---- Request ----

json corps_chat(std::string_view texte, const std::filesystem::path& dossier, ModePermission mode,
                const std::optional<std::string>& conversation_id) {
  json message = {{"role", "user"}, {"parts", json::array({json{{"type", "text"}, {"text", texte}}})}};
  json corps = {
      {"messages", json::array({std::move(message)})},
      {"outils_clients",
       {{"client", kClientChat},
        {"dossier", chemin_affiche(dossier)},
        {"mode", nom_mode(mode)},
        {"outils", schemas_outils(mode)},
        // The system this build runs on: the host adapts the commands it
        // proposes to it, so a fixed "windows" would mislead it here.
        {"systeme", plateforme::nom_systeme()}}},
  };
  if (conversation_id) corps["conversation_id"] = *conversation_id;
  return corps;
}

std::string titre_depuis_texte(std::string_view texte) {
  std::string mots;
  std::size_t i = 0, debut_mot = std::string_view::npos;
  auto fermer = [&](std::size_t fin) {
    if (debut_mot == std::string_view::npos) return;
    if (!mots.empty()) mots += ' ';
    mots += texte.substr(debut_mot, fin - debut_mot);
    debut_mot = std::string_view::npos;
  };
  while (i < texte.size()) {
    const auto [c, n] = lire_caractere(texte, i);
    if (est_espace_unicode(c))
      fermer(i);
    else if (debut_mot == std::string_view::npos)
      debut_mot = i;
    i += n;
  }
  fermer(texte.size());
  return tronquer(mots, 70);
}

bool est_tour_init(std::string_view texte) { return texte.starts_with("[/init]"); }

// ---- The turn ----

// GCC 12 wrongly reports a mismatched delete on the coroutine frames below
// (Asio allocates them with its own aligned operator new).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

using namespace asio::experimental::awaitable_operators;
using std::chrono::milliseconds;

constexpr std::string_view kAttenue = "\x1b[2m";
constexpr std::string_view kGras = "\x1b[1m";
constexpr const char* kTexteSilence = "Le serveur ne répond plus (120 s sans données) ; Échap pour abandonner ou /retry";
constexpr const char* kRepriseImpossible = "flux interrompu et reprise impossible";

// One wait of the silence watch, `minuterie` being armed for its delay.
asio::awaitable<void> attendre_silence(const VeilleSilence& veille, asio::steady_timer& minuterie) {
  if (veille.fin)
    co_await veille.fin();
  else
    co_await minuterie.async_wait(asio::use_awaitable);
}
/// Bytes of answer cut into events at a time.
constexpr std::size_t kTrancheMax = 64 * 1024;

/// The prints of one step of the answer, drawn as one frame (inline zone).
struct LotAffichage {
  const Affichage& affichage;
  bool ouvert = false;
  void ouvrir() {
    if (!std::exchange(ouvert, true)) ouvrir_lot(affichage);
  }
  void fermer() {
    if (std::exchange(ouvert, false)) fermer_lot(affichage);
  }
  ~LotAffichage() { fermer(); }
};

void vider_sortie(const ContexteTour& c) {
  if (c.vider_sortie) c.vider_sortie();
}

/// Text from the host for a line of the turn: made harmless on a terminal,
/// kept as it is in JSON lines.
std::string visible(const ContexteTour& c, std::string_view texte) {
  return c.affichage.json ? std::string(texte) : controles_visibles(texte, false);
}

std::string marque(const ContexteTour& c) {
  return couleurs_traces(c) ? couleur_marque() + "\xE2\x97\x8F\x1b[0m" : "\xE2\x97\x8F";  // "●"
}

void trace(const ContexteTour& c, std::string_view texte) {
  emettre_trace(c.affichage, c.non_interactif, texte);
}
void avertissement(const ContexteTour& c, std::string_view texte) {
  emettre_avertissement(c.affichage, c.non_interactif, texte);
}
/// A notice of the turn's preparation (an attached file, the project
/// instructions): above the prompt, or a trace line in --json mode, where
/// nothing goes raw on standard output.
void notice(const ContexteTour& c, const std::string& texte) {
  if (c.affichage.json)
    trace(c, texte);
  else
    ecrire_au_dessus(c.affichage, texte);
}

nlohmann::json evenement_tour(std::string_view etat, const Fil& fil) {
  return {{"etat", etat},
          {"message_id", fil.message_id ? nlohmann::json(*fil.message_id) : nlohmann::json(nullptr)},
          {"type", "tour"}};
}

/// A dropped turn (the caller took Ctrl-C or Esc) must print nothing more:
/// operations it was waiting on may still hand back a value first.
asio::awaitable<bool> abandonne() {
  auto etat = co_await asio::this_coro::cancellation_state;
  co_return etat.cancelled() != asio::cancellation_type::none;
}

void ajouter_caracteres(const Affichage& a, std::uint64_t n) {
  if (a.etat_plein) {
    std::lock_guard l(a.etat_plein->verrou);
    a.etat_plein->etat.caracteres_recus += n;
    return;
  }
  std::lock_guard l(a.etat_en_ligne->verrou);
  a.etat_en_ligne->etat.caracteres_recus += n;
}

enum class ClasseDonnees : std::uint8_t { recherche, edition_document, proposition, source, aucune };

ClasseDonnees classer_donnees(std::string_view sorte) {
  const std::string s = minuscules(sorte);
  if (s == "research") return ClasseDonnees::recherche;
  if (s == "document_edition") return ClasseDonnees::edition_document;
  for (const char* mot : {"brouillon", "proposition", "valider", "validation", "action", "workflow", "mail"})
    if (s.find(mot) != std::string::npos) return ClasseDonnees::proposition;
  if (s.find("source") != std::string::npos || s.find("citation") != std::string::npos || s == "reference")
    return ClasseDonnees::source;
  return ClasseDonnees::aucune;
}

/// Every event but a client tool call: nothing here waits.
void appliquer_evenement(const ContexteTour& c, Fil& fil, RenduFlux& rendu, IssueTour& issue,
                         const EvenementFlux& evenement) {
  const bool couleurs = couleurs_traces(c);
  auto vider = [&] { vider_texte_flux(rendu, true); };
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, flux::Debut>) {
          if (!fil.message_id && !e.message_id.empty()) fil.message_id = e.message_id;
        } else if constexpr (std::is_same_v<T, flux::DeltaTexte>) {
          if (!issue.texte_recu && !rogner(e.delta).empty()) issue.texte_recu = true;
          ajouter_caracteres(c.affichage, nombre_caracteres(e.delta));
          pousser_texte_flux(rendu, e.delta);
        } else if constexpr (std::is_same_v<T, flux::FinTexte>) {
          vider();
        } else if constexpr (std::is_same_v<T, flux::DebutReflexion>) {
          regler_texte_affichage(c.affichage, "Réflexion");
        } else if constexpr (std::is_same_v<T, flux::EntreeOutil>) {
          vider();
          std::string texte = libelle_outil_serveur(e.nom_outil);
          // The summary's values are already made visible by its builder.
          if (auto resume = lignes_appel_outil(e.entree); !resume.empty()) texte += "  " + resume;
          trace(c, "\n" + marque(c) + " " + styliser(couleurs, kGras, visible(c, texte)));
          regler_texte_affichage(c.affichage, "Outil " + controles_visibles(e.nom_outil, false));
        } else if constexpr (std::is_same_v<T, flux::SortieOutil>) {
          const std::string sortie = e.sortie.is_string() ? e.sortie.template get<std::string>() : json_compact(e.sortie);
          trace(c, styliser(couleurs, kAttenue, "  └ " + resume_resultat_outil(sortie)));
          regler_texte_affichage(c.affichage, "Réflexion");
        } else if constexpr (std::is_same_v<T, flux::ErreurOutil>) {
          trace(c, styliser(couleurs, kAttenue, "  └ erreur : " + visible(c, tronquer(e.texte_erreur, 160))));
        } else if constexpr (std::is_same_v<T, flux::Source>) {
          fil.sources.push_back({e.titre, e.url});
        } else if constexpr (std::is_same_v<T, flux::Donnees>) {
          switch (classer_donnees(e.sorte)) {
            case ClasseDonnees::recherche:
              regler_texte_affichage(c.affichage, "Recherche");
              break;
            case ClasseDonnees::edition_document:
              vider();
              trace(c, styliser(couleurs, kAttenue, "  document de travail modifié (visible dans Nuvexo)"));
              break;
            case ClasseDonnees::proposition: {
              vider();
              ++fil.propositions;
              auto etiquette = etiquette_arguments(e.donnees);
              const std::string suffixe = etiquette ? " : " + *etiquette : " (" + e.sorte + ")";
              trace(c, marque(c) + " À valider dans Nuvexo" + visible(c, suffixe));
              break;
            }
            case ClasseDonnees::source: {
              std::optional<std::string> url;
              if (auto u = e.donnees.is_object() ? e.donnees.find("url") : e.donnees.end();
                  u != e.donnees.end() && u->is_string())
                url = u->template get<std::string>();
              fil.sources.push_back({etiquette_arguments(e.donnees).value_or(e.sorte), std::move(url)});
              break;
            }
            case ClasseDonnees::aucune:
              break;
          }
        } else if constexpr (std::is_same_v<T, flux::Erreur>) {
          vider();
          issue.erreur_serveur = true;
          avertissement(c, "erreur du serveur : " + (e.texte_erreur.empty() ? std::string("inconnue") : e.texte_erreur));
        }
        // Client tool calls are awaited by `traiter_evenement`; the end
        // events and ignored ones never reach here.
      },
      evenement);
}

}  // namespace

std::optional<std::string> valeur_entete(const EnTetesHttp& en_tetes, std::string_view nom) {
  auto valeur = valeur_en_tete(en_tetes, nom);
  if (!valeur) return std::nullopt;
  for (char c : *valeur) {
    const auto o = static_cast<unsigned char>(c);
    if (o != '\t' && (o < 32 || o > 126)) return std::nullopt;
  }
  return std::string(*valeur);
}

std::optional<std::string> etiquette_arguments(const nlohmann::json& arguments) {
  for (const char* cle : {"titre", "objet", "nom", "resume", "description", "label"})
    if (auto texte = membre_texte(arguments, cle)) return tronquer(*texte, 100);
  return std::nullopt;
}

std::string libelle_outil_serveur(std::string_view nom) {
  std::size_t coupe = nom.find("__");
  std::size_t largeur = 2;
  if (coupe == std::string_view::npos) {
    coupe = nom.find('.');
    largeur = 1;
  }
  if (coupe == std::string_view::npos) return std::string(nom);
  const std::string_view avant = nom.substr(0, coupe), apres = nom.substr(coupe + largeur);
  if (avant.empty()) return std::string(apres);
  return std::string(avant) + " · " + std::string(apres);
}

asio::awaitable<void> traiter_evenement(const ContexteTour& c, Fil& fil, RenduFlux& rendu, IssueTour& issue,
                                        EvenementFlux evenement) {
  auto* appel = std::get_if<flux::AppelOutilClient>(&evenement);
  if (!appel) {
    appliquer_evenement(c, fil, rendu, issue, evenement);
    co_return;
  }
  // A resumed answer may deliver the same call again; it is marked before
  // it runs, so a failed call is not run twice either. Another answer's
  // call of the same id is a new call.
  if (!fil.appels_executes.emplace(fil.message_id.value_or(""), appel->appel.appel_id).second) co_return;
  vider_texte_flux(rendu, true);
  co_await executer_appel_outil(c, fil, std::move(appel->appel));
}

void conclure_tour(const ContexteTour& c, const Fil& fil, RenduFlux& rendu) {
  const bool couleurs = couleurs_traces(c);
  vider_texte_flux(rendu, false);
  if (!fil.sources.empty()) {
    trace(c, "\n" + styliser(couleurs, kAttenue, "Sources :"));
    for (const auto& s : fil.sources) {
      std::string ligne = "  · " + s.titre;
      if (s.url) ligne += " (" + *s.url + ")";
      trace(c, styliser(couleurs, kAttenue, visible(c, ligne)));
    }
  }
  if (fil.propositions > 0) {
    const std::string lien =
        fil.conversation_id ? c.client_api.hote + "/chat?conversation_id=" + *fil.conversation_id : std::string();
    trace(c, "\n" + marque(c) + " " + std::to_string(fil.propositions) +
                 " proposition(s) à valider dans Nuvexo (elles ne s'exécutent jamais depuis le terminal) : " +
                 visible(c, lien));
  }
}

asio::awaitable<Resultat<IssueTour>> lire_reponse(const ContexteTour& c, Fil& fil, FluxHttp reponse,
                                                  VeilleSilence veille) {
  auto ex = co_await asio::this_coro::executor;
  Affichage affichage = c.affichage;  // copies share everything; the renderer holds one
  RenduFlux rendu{{}, affichage};
  IssueTour issue;
  std::optional<FluxHttp> corps(std::move(reponse));  // none: a resumption is due
  std::string octets;       // the incomplete last line
  DecoupeurSse decoupeur;
  std::optional<std::string> dernier_id;  // sent as "Last-Event-ID"
  std::uint32_t reprises = 0, silences = 0;
  bool termine = false;
  asio::steady_timer minuterie(ex);

  // Each rule gives an error to end the turn with, or nothing to go on.
  auto regle_silence = [&]() -> std::optional<Echec> {
    if (!fil.message_id || silences == 1) return echec(kTexteSilence);
    silences = 1;
    vider_texte_flux(rendu, false);
    avertissement(c, "aucune donnée du serveur depuis un moment, reprise du flux");
    corps.reset();
    return std::nullopt;
  };

  while (!termine) {
    vider_sortie(c);
    if (!corps) {
      // The deadline is armed afresh before every wait, headers included.
      minuterie.expires_after(veille.delai);
      auto reprise = co_await (reprendre_flux(c.client_api, *fil.message_id, dernier_id) ||
                               attendre_silence(veille, minuterie));
      if (co_await abandonne()) co_return echec("interrompu");
      if (reprise.index() == 1) {
        if (auto e = regle_silence()) co_return std::move(*e);
        continue;
      }
      auto& r = std::get<0>(reprise);
      if (!r) co_return std::move(r).erreur();
      corps = std::move(*r);
      octets.clear();
      decoupeur = DecoupeurSse{};
      continue;
    }

    std::optional<Resultat<std::optional<std::string>>> lu;
    if (morceau_pret(*corps)) {
      // Nothing to wait for: no race (and no hop to another thread) for a
      // piece already there, which is every piece of an answer arriving
      // faster than it is shown.
      lu.emplace(co_await lire_morceau(*corps));
    } else {
      minuterie.expires_after(veille.delai);
      auto course = co_await (lire_morceau(*corps) || attendre_silence(veille, minuterie));
      if (co_await abandonne()) co_return echec("interrompu");
      if (course.index() == 1) {
        if (auto e = regle_silence()) co_return std::move(*e);
        continue;
      }
      lu.emplace(std::move(std::get<0>(course)));
    }
    auto& morceau = *lu;
    if (morceau && *morceau) {
      // The piece is cut where it lies, in slices that end on a line feed,
      // so a large piece is neither copied nor turned into one huge list of
      // events; only an incomplete last line is kept for the next piece.
      std::string_view reste = **morceau;
      std::vector<std::string_view> tranches;
      if (!octets.empty()) {
        const auto lf = reste.find('\n');
        octets.append(reste.substr(0, lf == std::string_view::npos ? reste.size() : lf + 1));
        reste.remove_prefix(lf == std::string_view::npos ? reste.size() : lf + 1);
        if (lf != std::string_view::npos) tranches.push_back(octets);
      }
      while (!reste.empty()) {
        const auto limite = std::min(reste.size(), kTrancheMax);
        auto fin = reste.rfind('\n', limite - 1);
        if (fin == std::string_view::npos) fin = reste.find('\n', limite);
        if (fin == std::string_view::npos) break;
        tranches.push_back(reste.substr(0, fin + 1));
        reste.remove_prefix(fin + 1);
      }
      // Consecutive text deltas are rendered as one text: the lines come
      // out the same, at a fraction of the cost for a long answer.
      std::string deltas;
      auto appliquer_deltas = [&] {
        if (deltas.empty()) return;
        appliquer_evenement(c, fil, rendu, issue, flux::DeltaTexte{std::move(deltas)});
        deltas.clear();
      };
      for (const auto tranche : tranches) {
        // One slice, one frame under the inline zone.
        LotAffichage lot{c.affichage};
        lot.ouvrir();
        auto d = decouper_sse_vues(decoupeur, tranche);
        // The id to resume from only matters once the turn waits: it is
        // taken from the last events backwards, before a tool call and at
        // the end of the slice.
        std::size_t retenus = 0;
        auto retenir = [&](std::size_t jusqua) {
          for (std::size_t k = jusqua; k > retenus; --k) {
            const auto& id = d.evenements[k - 1].id;
            // As `retenir_id`: an id that would forge a header is never kept.
            if (id && id_transmissible(*id)) {
              dernier_id = std::string(*id);
              break;
            }
          }
          retenus = jusqua;
        };
        for (std::size_t k = 0; k < d.evenements.size(); ++k) {
          if (ajouter_delta_texte(d.evenements[k].donnees, deltas, true)) continue;
          auto e = decoder_evenement(d.evenements[k].donnees);
          if (auto* texte = std::get_if<flux::DeltaTexte>(&e)) {
            deltas += texte->delta;
            continue;
          }
          appliquer_deltas();
          if (std::holds_alternative<flux::Fin>(e) || std::holds_alternative<flux::Termine>(e)) {
            termine = true;  // what this piece still holds is handled, nothing more is read
            continue;
          }
          if (std::holds_alternative<flux::Ignore>(e)) continue;
          if (std::holds_alternative<flux::AppelOutilClient>(e)) {
            retenir(k + 1);
            lot.fermer();
            vider_sortie(c);  // the text before the call is on screen while it runs
            co_await traiter_evenement(c, fil, rendu, issue, std::move(e));
            lot.ouvrir();
          } else {
            appliquer_evenement(c, fil, rendu, issue, e);
          }
        }
        appliquer_deltas();
        retenir(d.evenements.size());
        lot.fermer();
        // An answer that arrives faster than the terminal shows it would
        // otherwise keep this strand from one slice to the next: the
        // session's loop reads the keys (Esc above all) and signals in
        // between, and a turn it dropped stops here.
        if (!c.non_interactif) {
          co_await asio::post(ex, asio::use_awaitable);
          if (co_await abandonne()) co_return echec("interrompu");
        }
      }
      if (!tranches.empty() && tranches.front().data() == octets.data()) octets.clear();
      octets.append(reste);
      rendre_morceau(*corps, std::move(**morceau));
      if (octets.size() + octets_evenement_ouvert(decoupeur) > kEvenementSseMax)
        co_return echec("événement du flux trop long (plus de " + std::to_string(kEvenementSseMax) + " octets)");
      continue;
    }

    // The body ended, or broke, before the answer's end. A transport
    // failure is dropped: only the resumption matters.
    if (issue.erreur_serveur) break;
    // Without the answer's id nothing can be resumed; ending normally would
    // pass a truncated answer off as complete.
    if (!fil.message_id || reprises == kReprisesMax) co_return echec(kRepriseImpossible);
    ++reprises;
    vider_texte_flux(rendu, false);
    avertissement(c, "flux interrompu, reprise (" + std::to_string(reprises) + "/" + std::to_string(kReprisesMax) + ")");
    corps.reset();
    minuterie.expires_after(milliseconds(500) * reprises);
    co_await minuterie.async_wait(asio::use_awaitable);
  }
  conclure_tour(c, fil, rendu);
  vider_sortie(c);
  co_return issue;
}

asio::awaitable<std::string> joindre_fichiers(const ContexteTour& c, std::string texte) {
  EnvironnementJointure env;
  env.dossier = c.dossier;
  env.mode = c.mode;
  env.confirmation_possible = c.confirmation_possible;
  env.couleurs = c.affichage.couleurs;
  env.evaluer = c.evaluer;
  const Affichage& a = c.affichage;
  env.confirmer = [&a](DemandeJointure d) -> asio::awaitable<bool> {
    QuestionConfirmation question;
    question.titre = std::move(d.titre);
    question.cible = std::move(d.cible);
    question.raisons = std::move(d.raisons);
    const auto reponse = co_await demander_confirmation(a, std::move(question));
    co_return reponse != ReponseConfirmation::Non;
  };
  env.avertir = [&a](const std::string& message) { afficher_avertissement(a, message); };
  env.ecrire = [&c](const std::string& texte_notice) { notice(c, texte_notice); };
  co_return co_await joindre_fichiers_selon(env, std::move(texte));
}

asio::awaitable<std::string> ajouter_consignes(const ContexteTour& c, std::string message) {
  auto travail = [dossier = c.dossier, message = std::move(message), couleurs = c.affichage.couleurs]() mutable {
    return ajouter_consignes_selon(dossier, std::move(message), couleurs);
  };
  auto ajout = co_await rt::en_bloquant(std::move(travail));
  if (ajout.notice) notice(c, *ajout.notice);
  co_return std::move(ajout.message);
}

asio::awaitable<Resultat<IssueTour>> envoyer_message(const ContexteTour& c, Fil& fil, std::string texte,
                                                     VeilleSilence veille) {
  std::string message = co_await joindre_fichiers(c, texte);
  if (!fil.conversation_id) message = co_await ajouter_consignes(c, std::move(message));
  fil.init_en_cours = est_tour_init(texte);
  if (!fil.titre) fil.titre = titre_depuis_texte(texte);
  fil.propositions = 0;
  fil.dernier_texte = texte;
  fil.sources.clear();
  ecrire_partage_texte(*c.conversation_partagee, *c.conversation_creee, fil.conversation_id);

  vider_sortie(c);  // the notices are out before the wait
  const CorpsJson corps(corps_chat(message, c.dossier, c.mode, fil.conversation_id));
  message = {};
  const ClientApi& api = c.client_api;
  ConstructeurRequete construire = [&api, &corps](const std::string& jeton) { return requete_chat(api, jeton, corps); };
  // The request has no time limit of its own: the silence watch covers the
  // wait for the headers as it covers the body.
  asio::steady_timer minuterie(co_await asio::this_coro::executor, veille.delai);
  auto course = co_await (appel_authentifie(api, std::move(construire)) || attendre_silence(veille, minuterie));
  if (course.index() == 1) co_return echec(kTexteSilence);
  auto& reponse = std::get<0>(course);
  if (!reponse) co_return std::move(reponse).erreur();

  if (auto id = valeur_entete(reponse->en_tetes, "x-nuvexo-conversation-id")) {
    ecrire_partage_texte(*c.conversation_partagee, *c.conversation_creee, *id);
    fil.conversation_id = std::move(*id);
  }
  // The answer id belongs to this turn: without the header, the previous
  // turn's id must not be resumed, stopped or given tool results; the
  // answer's "start" event fills it instead.
  fil.message_id = valeur_entete(reponse->en_tetes, "x-nuvexo-message-id");
  co_await relayer_evenement(c, evenement_tour("debut", fil));
  fil.tour_annonce = true;
  co_return co_await lire_reponse(c, fil, std::move(*reponse), std::move(veille));
}

asio::awaitable<Resultat<IssueTour>> executer_tour(const ContexteTour& c, Fil& fil, std::string texte,
                                                   VeilleSilence veille) {
  fil.tour_annonce = false;
  auto resultat = co_await envoyer_message(c, fil, std::move(texte), std::move(veille));
  if (fil.tour_annonce) {
    co_await relayer_evenement(c, evenement_tour("fin", fil));
    fil.tour_annonce = false;
  }
  co_return resultat;
}

asio::awaitable<void> arreter_tour(const ContexteTour& c, Fil& fil) {
  if (fil.tour_annonce) {
    co_await relayer_evenement(c, evenement_tour("fin", fil));
    fil.tour_annonce = false;
  }
  if (!fil.message_id) co_return;
  const std::string id = *fil.message_id;
  const ClientApi& api = c.client_api;
  ConstructeurRequete construire = [&api, &id](const std::string& jeton) { return requete_stop(api, id, jeton); };
  // The stop request has its own 15 s limit; the user waits 10 s at most.
  asio::steady_timer delai(co_await asio::this_coro::executor, std::chrono::seconds(10));
  co_await (appel_authentifie(api, std::move(construire)) || delai.async_wait(asio::use_awaitable));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
