#!/usr/bin/env bash
# Checks the layering of src/: a module includes only headers of its own
# folder or of folders listed before it here. A folder missing from the list
# is an error too, so a new subsystem has to be placed on purpose.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
ordre=(base platform local affichage hote outils distance conversation maj plein interactif demarrage)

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

if [ "$fautes" -ne 0 ]; then
  echo "$fautes inclusion(s) hors de l'ordre des couches"
  exit 1
fi
echo "couches de src/ respectées"
