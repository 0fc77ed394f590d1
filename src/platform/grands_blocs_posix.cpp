// Large blocks (a long command's word lists, a big file's text) are mapped
// here on 2 MiB pages where the kernel allows it, instead of coming from
// the C heap's 4 KiB pages. On a virtual machine a first touch of a page
// is slow (about 16 µs a page measured here), and a 512 kB command line
// judged in a fresh process touched some 6,000 of them: most of its time.
// Small blocks stay with malloc, whose heap is marked likewise below (glibc
// has a setting for it, but only as an environment variable read at
// start-up, which the commands the program runs would inherit).
//
// Left out under AddressSanitizer, whose own allocator must see every block.
#if !defined(__SANITIZE_ADDRESS__)

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

constexpr std::size_t kPageEnorme = std::size_t{2} << 20;
// Below this the rounding up to a whole huge page would cost more memory
// than the pages save.
constexpr std::size_t kGrandBloc = std::size_t{1} << 20;

struct Bloc {
  void* debut = nullptr;
  std::size_t taille = 0;
  bool libre = false;  // freed, kept for the next block of about its size
};

// The blocks mapped here, so that delete tells them from malloc's. Few are
// alive at once; when the table is full, malloc serves.
std::mutex verrou;
std::array<Bloc, 32> blocs{};
// Freed blocks are kept, up to this much, rather than unmapped: a judgement
// run again would otherwise touch every page afresh, and glibc's heap keeps
// as much of what it frees.
constexpr std::size_t kGardeMax = std::size_t{64} << 20;
std::size_t garde = 0;

void demapper(Bloc& b) {
  ::munmap(b.debut, b.taille);
  if (b.libre) garde -= b.taille;
  b = {};
}

Bloc* plus_grand_libre() {
  Bloc* pris = nullptr;
  for (auto& b : blocs)
    if (b.debut && b.libre && (!pris || b.taille > pris->taille)) pris = &b;
  return pris;
}

void* mapper(std::size_t octets) {
  if (octets < kGrandBloc || octets > (std::size_t{1} << 40)) return nullptr;
  const std::size_t taille = (octets + kPageEnorme - 1) & ~(kPageEnorme - 1);
  const std::lock_guard garde_verrou(verrou);
  // A kept block that fits without wasting more than half of it.
  Bloc* pris = nullptr;
  for (auto& b : blocs)
    if (b.debut && b.libre && b.taille >= taille && b.taille / 2 <= taille && (!pris || b.taille < pris->taille))
      pris = &b;
  if (pris) {
    pris->libre = false;
    garde -= pris->taille;
    return pris->debut;
  }
  Bloc* place = nullptr;
  for (auto& b : blocs)
    if (!b.debut) {
      place = &b;
      break;
    }
  if (!place) {
    place = plus_grand_libre();
    if (!place) return nullptr;
    demapper(*place);
  }
  // Mapped one huge page larger, then trimmed to a 2 MiB boundary: only an
  // aligned range can be backed by huge pages.
  void* brut = ::mmap(nullptr, taille + kPageEnorme, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (brut == MAP_FAILED) return nullptr;
  const auto adresse = reinterpret_cast<std::uintptr_t>(brut);
  const std::uintptr_t aligne = (adresse + kPageEnorme - 1) & ~(std::uintptr_t{kPageEnorme} - 1);
  if (aligne > adresse) ::munmap(brut, aligne - adresse);
  if (const std::size_t apres = kPageEnorme - (aligne - adresse); apres > 0)
    ::munmap(reinterpret_cast<void*>(aligne + taille), apres);
  void* debut = reinterpret_cast<void*>(aligne);
  ::madvise(debut, taille, MADV_HUGEPAGE);  // a hint: where refused, ordinary pages
  *place = {debut, taille, false};
  return debut;
}

bool rendre(void* p) {
  // Every block mapped here starts on a huge page boundary; malloc's rarely do.
  if (reinterpret_cast<std::uintptr_t>(p) & (kPageEnorme - 1)) return false;
  const std::lock_guard garde_verrou(verrou);
  for (auto& b : blocs)
    if (b.debut == p && !b.libre) {
      b.libre = true;
      garde += b.taille;
      while (garde > kGardeMax) demapper(*plus_grand_libre());
      return true;
    }
  return false;
}

void* allouer(std::size_t octets) noexcept {
  if (void* p = mapper(octets)) return p;
  for (;;) {
    if (void* p = std::malloc(octets == 0 ? 1 : octets)) return p;
    std::new_handler gestion = std::get_new_handler();
    if (!gestion) return nullptr;
    try {
      gestion();
    } catch (...) {
      return nullptr;
    }
  }
}

void liberer(void* p) noexcept {
  if (p && !rendre(p)) std::free(p);
}

// The C heap on huge pages too, set up before main while one thread runs.
// Every thread allocates from the main heap (a thread's own heap lies in
// a mapping of its own, on small pages). It grows 64 MiB at a time, and
// its first such step is marked for huge pages; what it grows past that
// stays on ordinary ones. Blocks up to 1 MiB come from it rather than
// from a mapping each, which a fresh process touches page after page.
struct TasEnorme {
  TasEnorme() {
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kGrandBloc));
    ::mallopt(M_TOP_PAD, 64 << 20);
    // Grown now, past what is left at its top, so that the mapping to mark
    // is there.
    const struct mallinfo2 avant = ::mallinfo2();
    if (void* p = std::malloc(avant.keepcost + (64 << 10))) std::free(p);
    const struct mallinfo2 apres = ::mallinfo2();
    const auto fin = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t debut = fin - apres.arena;
    const std::uintptr_t haut = (debut + kPageEnorme - 1) & ~(std::uintptr_t{kPageEnorme} - 1);
    const std::uintptr_t bas = fin & ~(std::uintptr_t{kPageEnorme} - 1);
    if (bas > haut) ::madvise(reinterpret_cast<void*>(haut), bas - haut, MADV_HUGEPAGE);
  }
};
const TasEnorme tas_enorme;

}  // namespace

void* operator new(std::size_t octets) {
  if (void* p = allouer(octets)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t octets) {
  if (void* p = allouer(octets)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t octets, const std::nothrow_t&) noexcept { return allouer(octets); }
void* operator new[](std::size_t octets, const std::nothrow_t&) noexcept { return allouer(octets); }
void operator delete(void* p) noexcept { liberer(p); }
void operator delete[](void* p) noexcept { liberer(p); }
void operator delete(void* p, std::size_t) noexcept { liberer(p); }
void operator delete[](void* p, std::size_t) noexcept { liberer(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { liberer(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { liberer(p); }

#endif
