// Remote control from the inline interface, through the real binary in a
// tmux pane against the fake host: the opening, the link and its QR code
// read back from the screen, the site's commands delivered into the loop,
// its decision answering a question, its interruption, and the closings.
#include <gtest/gtest.h>

#include <sstream>

#include "distance/qr.hpp"
#include "interactif/panneau.hpp"
#include "interactif/session_commun.hpp"

using nlohmann::json;
using namespace std::chrono_literals;
using namespace session_test;

namespace {

struct DistanceEnLigne : Session {
  std::unique_ptr<Panneau> p;

  void SetUp() override {
    if (!tmux_present()) GTEST_SKIP() << "tmux absent";
    Session::SetUp();
  }
  void ouvrir() {
    // --simple: the inline interface on a terminal wide enough for the
    // full-screen one.
    p = std::make_unique<Panneau>(d, std::vector<std::string>{"--simple"}, 120, 50);
    ASSERT_TRUE(p->voit("/help pour l'aide")) << p->ecran();
  }
  void commande(const std::string& texte) {
    p->taper(texte);
    p->touches("Enter");
  }
  void quitter() {
    commande("/quit");
    auto statut = p->statut();
    ASSERT_TRUE(statut) << p->ecran();
    EXPECT_EQ(*statut, 0) << p->erreurs();
    EXPECT_EQ(p->stty_apres(), p->stty_avant());
  }
  std::vector<json> evenements(const std::string& session) const { return hote.evenements_distance(session); }
  bool evenement_vu(const std::string& session, const std::function<bool(const json&)>& test) const {
    return Panneau::attendre([&] {
      for (const auto& e : evenements(session))
        if (test(e)) return true;
      return false;
    });
  }
};

/// The QR code on the screen read back into module rows: the lines drawn
/// with "█", "▀", "▄" and spaces after the two-column indent, the two light
/// columns of the border dropped. The light rows and columns at the edges
/// come back as blanks, which the capture trims; the rows with a dark module
/// start at the code's first row.
std::vector<std::vector<bool>> relire_qr(const std::string& ecran, std::size_t largeur) {
  const std::string plein = "\xE2\x96\x88", haut = "\xE2\x96\x80", bas = "\xE2\x96\x84";
  std::vector<std::vector<bool>> rangs;
  std::istringstream flux(ecran);
  for (std::string l; std::getline(flux, l);) {
    const bool bloc = l.find(plein) != std::string::npos || l.find(haut) != std::string::npos ||
                      l.find(bas) != std::string::npos;
    if (!l.starts_with("  ") || !bloc) {
      if (!rangs.empty()) break;  // the code's lines are contiguous
      continue;
    }
    std::vector<bool> h, b;
    bool autre = false;
    for (std::size_t i = 2; i < l.size();) {
      if (l.compare(i, 3, plein) == 0) h.push_back(true), b.push_back(true), i += 3;
      else if (l.compare(i, 3, haut) == 0) h.push_back(true), b.push_back(false), i += 3;
      else if (l.compare(i, 3, bas) == 0) h.push_back(false), b.push_back(true), i += 3;
      else if (l[i] == ' ') h.push_back(false), b.push_back(false), i += 1;
      else autre = true, i = l.size();
    }
    if (autre) {
      if (!rangs.empty()) break;
      continue;
    }
    for (auto* r : {&h, &b}) {
      r->erase(r->begin(), r->begin() + std::min<std::size_t>(2, r->size()));
      r->resize(largeur, false);
      rangs.push_back(*r);
    }
  }
  return rangs;
}

}  // namespace

TEST_F(DistanceEnLigne, OuvertureLienQrCommandesEtFermeture) {
  hote.programmer_chat(reponse({"Bonjour à vous\n"}, "c-1", "m-1"));
  hote.programmer_chat(reponse({"Réponse au site\n"}, "c-1", "m-2"));
  hote.programmer_chat(reponse({"Troisième\n"}, "c-1", "m-3"));
  ouvrir();
  // Asked before the conversation exists: it opens once the first turn
  // has created it.
  commande("/remote-control");
  ASSERT_TRUE(p->voit("contrôle à distance : ouverture dès que la conversation est créée")) << p->ecran();
  commande("bonjour");
  ASSERT_TRUE(Panneau::attendre([&] { return hote.sessions_distance().size() == 1; })) << p->ecran();
  const std::string session = hote.sessions_distance().front();
  const std::string lien = hote.url("/code/" + session);
  ASSERT_TRUE(p->voit(lien)) << p->ecran();
  ASSERT_TRUE(p->voit("Bonjour à vous")) << p->ecran();
  auto creation = hote.requetes("POST", "/api/v1/code/sessions");
  ASSERT_EQ(creation.size(), 1u);
  EXPECT_EQ(json::parse(creation[0].corps).value("conversation_id", ""), "c-1") << creation[0].corps;

  // The code drawn on the screen is the link's.
  const auto m = encoder_qr(lien);
  ASSERT_TRUE(m);
  const auto rangs = relire_qr(p->ecran(), static_cast<std::size_t>(m->largeur));
  ASSERT_GE(rangs.size(), static_cast<std::size_t>(m->largeur)) << p->ecran();
  for (int r = 0; r < m->largeur; ++r)
    for (int c = 0; c < m->largeur; ++c) ASSERT_EQ(rangs[r][c], m->sombre(r, c)) << "(" << r << ", " << c << ")";
  // The marker on the mode line.
  ASSERT_TRUE(p->voit("contrôle à distance")) << p->ecran();

  // A message from the site runs as a turn, echoed, not sent back.
  hote.pousser_commandes_distance(session, {{{"id", "1"}, {"type", "message"}, {"texte", "depuis le site"}}});
  ASSERT_TRUE(p->voit("› depuis le site")) << p->ecran();
  ASSERT_TRUE(p->voit("Réponse au site")) << p->ecran();
  ASSERT_EQ(chats().size(), 2u);
  EXPECT_EQ(texte_envoye(1), "depuis le site");
  // A mode from the site: the mode line follows, the next turn uses it.
  hote.pousser_commandes_distance(session, {{{"id", "2"}, {"type", "mode"}, {"mode", "auto"}}});
  ASSERT_TRUE(p->voit("mode auto activé")) << p->ecran();
  // A line typed here is reported to the site.
  commande("encore");
  ASSERT_TRUE(p->voit("Troisième")) << p->ecran();
  EXPECT_EQ(mode_envoye(2), "auto");
  EXPECT_TRUE(evenement_vu(session, [](const json& e) {
    return e.value("type", "") == "message_utilisateur" && e.value("texte", "") == "encore";
  }));
  for (const auto& e : evenements(session))
    EXPECT_FALSE(e.value("type", "") == "message_utilisateur" && e.value("texte", "") == "depuis le site") << e;

  // Closed from here: the session ends on the host and the marker goes.
  commande("/remote-control off");
  ASSERT_TRUE(p->voit("contrôle à distance fermé")) << p->ecran();
  EXPECT_TRUE(Panneau::attendre([&] { return hote.sessions_distance().empty(); }));
  EXPECT_EQ(hote.requetes("DELETE", "/api/v1/code/sessions/" + session).size(), 1u);
  quitter();
}

TEST_F(DistanceEnLigne, DecisionDuSiteEtInterruption) {
  hote.programmer_chat(reponse({"Prêt\n"}, "c-1", "m-1"));
  hote.programmer_chat(ReponseChat{
      "c-1", "m-2", std::nullopt,
      numeroter({debut("m-2"),
                 appel_outil("a-1", "poste__ecrire_fichier", {{"chemin", "note.txt"}, {"contenu", "écrit\n"}}),
                 PasFlux{PasFlux::Genre::AttenteResultat, "a-1", std::nullopt, 30s}, delta("Fini\n"), termine()})});
  hote.programmer_chat(ReponseChat{"c-1", "m-3", std::nullopt,
                                   numeroter({debut("m-3"), delta("Long début\n"), marque_flux("long"),
                                              silence_flux(30s), termine()})});
  ouvrir();
  commande("bonjour");
  ASSERT_TRUE(p->voit("Prêt")) << p->ecran();
  commande("/remote-control");
  ASSERT_TRUE(Panneau::attendre([&] { return hote.sessions_distance().size() == 1; })) << p->ecran();
  const std::string session = hote.sessions_distance().front();

  // The question is shown here and posted to the site, which answers first.
  commande("écris la note");
  ASSERT_TRUE(p->voit("Toujours")) << p->ecran();
  std::string demande;
  ASSERT_TRUE(evenement_vu(session, [&](const json& e) {
    if (e.value("type", "") != "demande") return false;
    demande = e.value("demande_id", "");
    return e.value("chemin", "") == "note.txt";
  }));
  hote.pousser_commandes_distance(session,
                                  {{{"id", "1"}, {"type", "decision"}, {"demande_id", demande}, {"accepter", true}}});
  ASSERT_TRUE(p->voit("Fini")) << p->ecran();
  ASSERT_TRUE(p->voit("(depuis le site)")) << p->ecran();
  EXPECT_EQ(lire_texte_fichier(d.travail / "note.txt"), "écrit\n");
  // The question that lost the race says nothing: only the site's answer.
  EXPECT_EQ(p->ecran().find(" : non"), std::string::npos) << p->ecran();

  // An interruption from the site stops the running answer as Esc does.
  commande("longue réponse");
  ASSERT_TRUE(hote.attendre_marque("long", 20s)) << p->ecran();
  ASSERT_TRUE(p->voit("Long début")) << p->ecran();
  hote.pousser_commandes_distance(session, {{{"id", "2"}, {"type", "interrompre"}}});
  ASSERT_TRUE(p->voit("interrompu")) << p->ecran();
  EXPECT_TRUE(hote.attendre_requete([](const RequeteVue& v) { return v.chemin == "/api/v1/chat/stop/m-3"; }));
  // Leaving closes the session on the host.
  quitter();
  EXPECT_TRUE(hote.sessions_distance().empty());
}

TEST_F(DistanceEnLigne, EntreesDuSiteNiObeiesNiRenvoyees) {
  hote.programmer_chat(reponse({"Prêt\n"}, "c-1", "m-1"));
  hote.programmer_chat(reponse({"Vu du site\n"}, "c-1", "m-2"));
  hote.programmer_chat(reponse({"Relancé du site\n"}, "c-1", "m-3"));
  hote.programmer_chat(reponse({"Relancé d'ici\n"}, "c-1", "m-4"));
  ouvrir();
  commande("bonjour");
  ASSERT_TRUE(p->voit("Prêt")) << p->ecran();
  commande("/remote-control");
  ASSERT_TRUE(Panneau::attendre([&] { return hote.sessions_distance().size() == 1; })) << p->ecran();
  const std::string session = hote.sessions_distance().front();

  // A site message holding a title, a cleared screen and a colour: sent
  // as it is, echoed with its controls shown.
  const std::string texte = "titre\x1b]0;piege\x07 ecran\x1b[2J\x1b[H couleur\x1b[31m fin";
  hote.pousser_commandes_distance(session, {{{"id", "1"}, {"type", "message"}, {"texte", texte}}});
  ASSERT_TRUE(p->voit("Vu du site")) << p->ecran();
  EXPECT_EQ(texte_envoye(1), texte);
  EXPECT_NE(p->ecran().find("› titre␛]0;piege␇ ecran␛[2J␛[H couleur␛[31m fin"), std::string::npos) << p->ecran();
  EXPECT_NE(p->ecran().find("/help pour l'aide"), std::string::npos) << p->ecran();
  EXPECT_NE(p->sortie_tmux("display -p -t essai '#{pane_title}'"), "piege\n");

  // The site's /retry sends the text again without reporting it back; the
  // same command typed here is reported.
  hote.pousser_commandes_distance(session, {{{"id", "2"}, {"type", "message"}, {"texte", "/retry"}}});
  ASSERT_TRUE(p->voit("Relancé du site")) << p->ecran();
  EXPECT_EQ(texte_envoye(2), texte);
  commande("/retry");
  ASSERT_TRUE(p->voit("Relancé d'ici")) << p->ecran();
  EXPECT_EQ(texte_envoye(3), texte);
  const auto relais = [&] {
    std::size_t n = 0;
    for (const auto& e : evenements(session))
      if (e.value("type", "") == "message_utilisateur" && e.value("texte", "") == texte) ++n;
    return n;
  };
  ASSERT_TRUE(Panneau::attendre([&] { return relais() >= 1; }));
  EXPECT_EQ(relais(), 1u);
  quitter();
}

TEST_F(DistanceEnLigne, NonActiveEtSessionExpiree) {
  hote.programmer_chat(reponse({"Prêt\n"}, "c-1", "m-1"));
  ouvrir();
  commande("bonjour");
  ASSERT_TRUE(p->voit("Prêt")) << p->ecran();
  hote.regler([](ReglagesHote& r) { r.controle_distance = false; });
  commande("/remote-control");
  ASSERT_TRUE(p->voit("contrôle à distance non activé sur ce serveur")) << p->ecran();
  hote.regler([](ReglagesHote& r) { r.controle_distance = true; });
  commande("/remote-control");
  ASSERT_TRUE(Panneau::attendre([&] { return hote.sessions_distance().size() == 1; })) << p->ecran();
  // The host forgets the session: the next poll sees it gone.
  hote.oublier_session_distance(hote.sessions_distance().front());
  ASSERT_TRUE(p->voit("contrôle à distance fermé (session fermée ou expirée)")) << p->ecran();
  ASSERT_TRUE(p->ne_voit_plus("◉ contrôle à distance")) << p->ecran();
  quitter();
}
