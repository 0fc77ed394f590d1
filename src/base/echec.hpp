// The error value of every fallible operation: a message with the chain of
// contexts added on the way out, and at most one typed cause that callers
// test by type (never by text).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

enum class GenreConnexion : std::uint8_t { NonConnecte = 0, Injoignable = 1 };

/// Not signed in (or refused), or the host could not be reached.
struct ErreurConnexion {
  GenreConnexion genre;
  std::string message;
};
/// The user stopped a non-interactive answer.
struct Interrompu {};
/// A remote-control route answered 404.
struct Absente {};

using CauseTypee = std::variant<std::monostate, ErreurConnexion, Interrompu, Absente>;

struct Echec {
  /// Outermost message first; the last one is the underlying error's text.
  std::vector<std::string> chaine;
  CauseTypee cause;
};

/// A plain error with one message.
Echec echec(std::string message);
/// An error whose underlying cause is typed; its text is the cause's text.
Echec echec_connexion(GenreConnexion genre, std::string message);
Echec echec_interrompu();
Echec echec_absente();

/// Wraps the error in one more context message (it becomes the outermost).
Echec avec_contexte(Echec e, std::string contexte);

/// The outermost message alone.
std::string forme_courte(const Echec& e);
/// Every message from the outermost to the innermost, joined by ": ".
std::string forme_complete(const Echec& e);

const ErreurConnexion* cause_connexion(const Echec& e);
bool porte_interrompu(const Echec& e);
bool porte_absente(const Echec& e);

/// Exit status of a final error: 3 not signed in, 4 unreachable, 130
/// interrupted, 1 otherwise.
int code_de_sortie(const Echec& e);

/// Success with a value, or an `Echec`.
template <class T>
class [[nodiscard]] Resultat {
 public:
  Resultat(T valeur) : v_(std::in_place_index<0>, std::move(valeur)) {}
  Resultat(Echec e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }

  Echec& erreur() & { return std::get<1>(v_); }
  const Echec& erreur() const& { return std::get<1>(v_); }
  Echec&& erreur() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Echec> v_;
};

template <>
class [[nodiscard]] Resultat<void> {
 public:
  Resultat() = default;
  Resultat(Echec e) : e_(std::move(e)) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }

  Echec& erreur() & { return *e_; }
  const Echec& erreur() const& { return *e_; }
  Echec&& erreur() && { return std::move(*e_); }

 private:
  std::optional<Echec> e_;
};

/// Adds a context message to a failed result; a success passes unchanged.
template <class T>
Resultat<T> contexte(Resultat<T> r, std::string message) {
  if (r.ok()) return r;
  return avec_contexte(std::move(r).erreur(), std::move(message));
}

/// What a caught exception says: its what(), or "exception inconnue" when
/// it is no std::exception (or none).
std::string ce_que_dit(std::exception_ptr exception);
