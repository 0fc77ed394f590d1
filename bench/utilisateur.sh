# Sourced by the benches that run nuvexo against bench/serveur_flux.
#   preparer_utilisateur DOSSIER: HOME and the XDG folders there, and a
#     working folder DOSSIER/travail that is a repository;
#   identifier ADRESSE: that user signed in to the host at ADRESSE.
preparer_utilisateur() {
  export HOME="$1/accueil" XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/donnees" NUVEXO_NO_AUTO_UPDATE=1
  mkdir -p "$HOME" "$XDG_CONFIG_HOME/nuvexo" "$1/travail/.git"
}

identifier() {
  printf '{\n  "hote": "%s",\n  "access_token": "a",\n  "refresh_token": "r",\n  "expire_a": %s\n}' \
    "$1" $(( $(date +%s) + 3600 )) >"$XDG_CONFIG_HOME/nuvexo/identifiants.json"
  chmod 600 "$XDG_CONFIG_HOME/nuvexo/identifiants.json"
}
