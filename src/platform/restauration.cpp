// The restore registry: a fixed table of slots changed only with atomic
// compare-and-swap, so a signal handler (POSIX) or the console's Ctrl
// handler thread (Windows) can walk it while a thread registers or retires.
// A mutex was the obvious table guard; a handler that interrupts its holder
// would wait for it forever. The system's side (the handlers, the raw
// write) is in restauration_posix.cpp and restauration_windows.cpp.
#include "platform/restauration.hpp"

#include <array>
#include <atomic>

namespace plateforme {

namespace {

// The state word of a slot packs a generation (high bits) with the state
// (low byte): a token retires only the registration it was given for, even
// after its slot was freed and taken again.
enum Etat : std::uint64_t { Libre = 0, Reserve = 1, Pret = 2, Fait = 3 };

constexpr std::uint64_t mot(std::uint32_t generation, Etat etat) {
  return (static_cast<std::uint64_t>(generation) << 8) | etat;
}
constexpr Etat etat_de(std::uint64_t m) { return static_cast<Etat>(m & 0xff); }
constexpr std::uint32_t generation_de(std::uint64_t m) { return static_cast<std::uint32_t>(m >> 8); }

struct Emplacement {
  std::atomic<std::uint64_t> etat{0};
  std::atomic<std::uint64_t> ordre{0};  // registration order: latest runs first
  std::atomic<ActionRestauration> action{nullptr};
  std::atomic<void*> contexte{nullptr};
  std::atomic<std::size_t> longueur{0};  // bytes of `octets` (no action)
  char octets[kOctetsSequenceMax];
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the handler needs lock-free atomics");
static_assert(std::atomic<ActionRestauration>::is_always_lock_free, "the handler needs lock-free atomics");

std::array<Emplacement, kRestaurationsMax> table;
std::atomic<std::uint64_t> compteur_ordre{1};

/// Takes a free slot and fills it; `remplir` writes its fields.
template <class F>
Resultat<JetonRestauration> enregistrer(F remplir) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    Emplacement& e = table[i];
    std::uint64_t m = e.etat.load();
    if (etat_de(m) != Libre) continue;
    const std::uint32_t generation = generation_de(m) + 1;
    if (!e.etat.compare_exchange_strong(m, mot(generation, Reserve))) continue;
    remplir(e);
    e.ordre.store(compteur_ordre.fetch_add(1));
    e.etat.store(mot(generation, Pret));  // publishes the fields to the handler
    return JetonRestauration{static_cast<std::int32_t>(i), generation};
  }
  return echec("trop de restaurations du terminal enregistrées");
}

}  // namespace

Resultat<JetonRestauration> enregistrer_restauration(ActionRestauration action, void* contexte) {
  if (action == nullptr) return echec("restauration sans action");
  return enregistrer([&](Emplacement& e) {
    e.action.store(action);
    e.contexte.store(contexte);
    e.longueur.store(0);
  });
}

Resultat<JetonRestauration> enregistrer_sequence_restauration(std::string_view octets) {
  if (octets.size() > kOctetsSequenceMax) return echec("séquence de restauration trop longue");
  return enregistrer([&](Emplacement& e) {
    e.action.store(nullptr);
    e.contexte.store(nullptr);
    for (std::size_t i = 0; i < octets.size(); ++i) e.octets[i] = octets[i];
    e.longueur.store(octets.size());
  });
}

void retirer_restauration(JetonRestauration jeton) {
  if (jeton.emplacement < 0 || static_cast<std::size_t>(jeton.emplacement) >= table.size()) return;
  Emplacement& e = table[static_cast<std::size_t>(jeton.emplacement)];
  // Ready or already run: either way the registration ends here. A slot
  // whose generation moved on belongs to someone else.
  for (Etat etat : {Pret, Fait}) {
    std::uint64_t attendu = mot(jeton.generation, etat);
    if (e.etat.compare_exchange_strong(attendu, mot(jeton.generation, Libre))) return;
  }
}

void executer_restaurations() noexcept {
  for (;;) {
    // The ready slot registered last.
    Emplacement* choisi = nullptr;
    std::uint64_t mot_choisi = 0, ordre_choisi = 0;
    for (Emplacement& e : table) {
      std::uint64_t m = e.etat.load();
      if (etat_de(m) != Pret) continue;
      std::uint64_t ordre = e.ordre.load();
      if (choisi == nullptr || ordre > ordre_choisi) {
        choisi = &e;
        mot_choisi = m;
        ordre_choisi = ordre;
      }
    }
    if (choisi == nullptr) return;
    // Whoever wins the swap runs it: a second thread or a nested signal
    // finds it done and moves on.
    if (!choisi->etat.compare_exchange_strong(mot_choisi, mot(generation_de(mot_choisi), Fait))) continue;
    if (ActionRestauration action = choisi->action.load())
      action(choisi->contexte.load());
    else
      ecrire_restauration(std::string_view(choisi->octets, choisi->longueur.load()));
  }
}

GardeRestauration::GardeRestauration(ActionRestauration action, void* contexte) {
  if (auto j = enregistrer_restauration(action, contexte)) jeton_ = *j;
}

GardeRestauration GardeRestauration::sequence(std::string_view octets) {
  GardeRestauration g;
  if (auto j = enregistrer_sequence_restauration(octets)) g.jeton_ = *j;
  return g;
}

GardeRestauration::~GardeRestauration() { retirer_restauration(jeton_); }

GardeRestauration::GardeRestauration(GardeRestauration&& autre) noexcept : jeton_(autre.jeton_) {
  autre.jeton_ = {};
}

GardeRestauration& GardeRestauration::operator=(GardeRestauration&& autre) noexcept {
  if (this != &autre) {
    retirer_restauration(jeton_);
    jeton_ = autre.jeton_;
    autre.jeton_ = {};
  }
  return *this;
}

}  // namespace plateforme
