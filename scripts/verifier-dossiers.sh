#!/usr/bin/env bash
# Checks the layering of src/: a module includes only headers of its own
# folder or of folders listed before it here. A folder missing from the list
# is an error too, so a new subsystem has to be placed on purpose.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
ordre=(base platform local affichage hote classement outils distance conversation maj plein interactif demarrage)

rang() {
  local i
  for i in "${!ordre[@]}"; do
    if [ "${ordre[$i]}" = "$1" ]; then echo "$i"; return; fi
  done
  echo -1
}

fautes=0
for dossier in "$racine"/src/*/; do
  nom="$(basename "$dossier")"
  r="$(rang "$nom")"
  if [ "$r" -lt 0 ]; then
    echo "src/$nom : dossier absent de l'ordre des couches (scripts/verifier-dossiers.sh)"
    fautes=$((fautes + 1))
    continue
  fi
  while IFS=: read -r fichier ligne inclus; do
    cible="${inclus%%/*}"
    rc="$(rang "$cible")"
    if [ "$rc" -lt 0 ] || [ "$rc" -gt "$r" ]; then
      echo "${fichier#"$racine"/}:$ligne inclut $inclus (src/$cible n'est pas sous src/$nom)"
      fautes=$((fautes + 1))
    fi
  done < <(grep -Hno '#include "[^"]*"' -r "$dossier" | sed 's/#include "\(.*\)"$/\1/')
done

# Inside src/classement/, the floors: a module includes only the modules
# listed before it here (the path and name rules at the bottom, then the
# readers, the program tables and unwrapping, the judgements on top), so no
# two of its files import each other. The judgements recurse into each other
# through what a line nests (sh -c, cmd /c): they share the one header
# jugement.hpp, which danger.cpp, secrets.cpp, lecture_seule.cpp,
# regles_mots.cpp and jugement_cmd.cpp implement together.
etages=(comparaisons budget_jugement disque chemins_sensibles globs motifs analyse_shell lecture_cmd lecture_powershell lecture_texte_powershell programmes mots git fiches
  lanceurs deballage lecture_git noms_ouverts noms_resolus lieux selecteurs_git jugement)
module_de() {
  case "$1" in
    danger | secrets | lecture_seule | regles_mots | jugement_cmd | jugement_powershell) echo jugement ;;
    *) echo "$1" ;;
  esac
}
rang_etage() {
  local i
  for i in "${!etages[@]}"; do
    if [ "${etages[$i]}" = "$1" ]; then echo "$i"; return; fi
  done
  echo -1
}
for fichier in "$racine"/src/classement/*.cpp "$racine"/src/classement/*.hpp; do
  [ -e "$fichier" ] || continue
  nom="$(basename "$fichier")"
  module="$(module_de "${nom%.*}")"
  r="$(rang_etage "$module")"
  if [ "$r" -lt 0 ]; then
    echo "src/classement/$nom : module absent des étages (scripts/verifier-dossiers.sh)"
    fautes=$((fautes + 1))
    continue
  fi
  while IFS=: read -r ligne inclus; do
    cible="${inclus#classement/}"
    cible="${cible%.hpp}"
    rc="$(rang_etage "$cible")"
    if [ "$rc" -lt 0 ] || [ "$rc" -gt "$r" ]; then
      echo "src/classement/$nom:$ligne inclut $inclus (pas sous l'étage de $module)"
      fautes=$((fautes + 1))
    fi
  done < <(grep -no '#include "classement/[^"]*"' "$fichier" | sed 's/#include "\(.*\)"$/\1/')
done

if [ "$fautes" -ne 0 ]; then
  echo "$fautes inclusion(s) hors de l'ordre des couches"
  exit 1
fi
echo "couches de src/ respectées"
