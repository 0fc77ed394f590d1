/*
 * Builds, wraps and reads error values. Wrapping touches the message chain alone and leaves the
 * typed cause as it was, so the cause tests and the exit status don't depend on how many contexts
 * were added.
 */
#include "base/echec.hpp"

Echec echec(std::string message) { return Echec{{std::move(message)}, {}}; }

Echec echec_connexion(GenreConnexion genre, std::string message) {
  // Copies the message, because the next line moves it into the cause.
  Echec e{{message}, {}};
  e.cause = ErreurConnexion{genre, std::move(message)};
  return e;
}

Echec echec_interrompu() { return Echec{{"interrompu"}, Interrompu{}}; }

Echec echec_absente() {
  return Echec{{"contrôle à distance non activé sur ce serveur"}, Absente{}};
}

Echec avec_contexte(Echec e, std::string contexte) {
  e.chaine.insert(e.chaine.begin(), std::move(contexte));
  return e;
}

std::string forme_courte(const Echec& e) { return e.chaine.empty() ? std::string() : e.chaine.front(); }

std::string forme_complete(const Echec& e) {
  std::string texte;
  for (const auto& m : e.chaine) {
    // {"a", "b"} gives "a: b"; an empty chain gives an empty string.
    if (!texte.empty()) texte += ": ";
    texte += m;
  }
  return texte;
}

const ErreurConnexion* cause_connexion(const Echec& e) { return std::get_if<ErreurConnexion>(&e.cause); }
bool porte_interrompu(const Echec& e) { return std::holds_alternative<Interrompu>(e.cause); }
bool porte_absente(const Echec& e) { return std::holds_alternative<Absente>(e.cause); }

int code_de_sortie(const Echec& e) {
  // Relies on the enum's values: Injoignable is 1, so 3 + 1 = 4.
  if (const auto* c = cause_connexion(e)) return 3 + static_cast<int>(c->genre);
  if (porte_interrompu(e)) return 130;
  return 1;
}

std::string ce_que_dit(std::exception_ptr exception) {
  try {
    // Rethrowing a null exception_ptr is undefined, so null falls through to the last return.
    if (exception) std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "exception inconnue";
}
