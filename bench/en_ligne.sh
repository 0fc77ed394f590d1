#!/usr/bin/env bash
# A long answer in the inline interface (`nuvexo --simple`) against `cat`
# of the same text, in one tmux pane of the same size, paired in one run:
# the bytes written to the terminal (caught with tmux's pipe-pane) and the
# time from the key that starts it to its last line on the screen (the
# pane read every 20 ms, for both). Goal: at most 1.5 times the text's
# bytes and 2 times cat's time.
#   bench/en_ligne.sh [megaoctets] [colonnes] [lignes]   (default 4, 100, 30)
# NUVEXO_AVANT=<another nuvexo binary> measures it too, in the same run.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
mo="${1:-4}"
colonnes="${2:-100}"
lignes="${3:-30}"
cmake -S "$racine" -B "$racine/build" -G Ninja >/dev/null
ninja -C "$racine/build" nuvexo serveur_flux >/dev/null

tmp="$(mktemp -d)"
serveur=""
tm="tmux -L nuvexo-bench-$$ -f /dev/null"
trap '$tm kill-server 2>/dev/null || true; [ -n "$serveur" ] && kill "$serveur" 2>/dev/null; rm -rf "$tmp"' EXIT
"$racine/build/serveur_flux" "$mo" texte "$tmp/texte.txt" >"$tmp/serveur.txt" &
serveur=$!
for _ in $(seq 1 400); do grep -q '^octets' "$tmp/serveur.txt" 2>/dev/null && break; sleep 0.05; done
port=$(awk '/^port/ {print $2}' "$tmp/serveur.txt")
octets_texte=$(stat -c %s "$tmp/texte.txt")
derniere=$(tail -1 "$tmp/texte.txt" | cut -d' ' -f1-2)

source "$racine/bench/utilisateur.sh"
preparer_utilisateur "$tmp"
identifier "http://127.0.0.1:$port"
cd "$tmp/travail"

$tm new-session -d -s banc -x "$colonnes" -y "$lignes" "sh"
$tm set -g history-limit 1000 >/dev/null
ecran() { $tm capture-pane -p -t banc; }
attendre() {  # attendre TEXTE [secondes]: 0 once the screen shows TEXTE
  local fin=$(($(date +%s) + ${2:-120}))
  while [ "$(date +%s)" -lt "$fin" ]; do
    ecran | grep -qF -- "$1" && return 0
    sleep 0.02
  done
  return 1
}
maintenant() { date +%s%N; }
duree() { awk -v d=$(($2 - $1)) 'BEGIN { printf "%.3f", d / 1e9 }'; }

# `cat` of the text: the time until its last line shows.
mesurer_cat() {
  $tm send-keys -t banc "clear" Enter
  sleep 0.3
  local debut
  debut=$(maintenant)
  $tm send-keys -t banc "cat $tmp/texte.txt" Enter
  attendre "$derniere" || { echo "cat : dernière ligne jamais vue" >&2; exit 1; }
  duree "$debut" "$(maintenant)"
}

# The same text as an answer in the inline interface: the time until its
# last line shows, and the bytes the program wrote to the pane meanwhile.
mesurer_nuvexo() {  # mesurer_nuvexo BINAIRE
  $tm send-keys -t banc "clear; $1 --simple" Enter
  attendre "/help pour l'aide" 20 || { echo "nuvexo ne démarre pas" >&2; exit 1; }
  rm -f "$tmp/octets"
  $tm pipe-pane -o -t banc "cat > $tmp/octets"
  $tm send-keys -t banc -l "flux"
  sleep 0.3
  local debut fin
  debut=$(maintenant)
  $tm send-keys -t banc Enter
  attendre "$derniere" || { echo "nuvexo : dernière ligne jamais vue" >&2; exit 1; }
  fin=$(maintenant)
  attendre "? pour l'aide" 60 || true
  $tm pipe-pane -t banc
  $tm send-keys -t banc -l "/quit"
  sleep 0.2
  $tm send-keys -t banc Enter
  sleep 0.5
  echo "$(duree "$debut" "$fin") $(stat -c %s "$tmp/octets")"
}

meilleur() { tr ' ' '\n' | grep . | sort -g | head -1; }
avant="${NUVEXO_AVANT:-}"
t_cat="" r_nuvexo="" r_avant=""
for _ in 1 2 3; do
  t_cat+="$(mesurer_cat) "
  r_nuvexo+="$(mesurer_nuvexo "$racine/build/nuvexo")"$'\n'
  [ -n "$avant" ] && r_avant+="$(mesurer_nuvexo "$avant")"$'\n'
done
t_cat=$(echo "$t_cat" | meilleur)
echo "réponse de $(awk -v o="$octets_texte" 'BEGIN { printf "%.1f", o / 1048576 }') Mo de texte, volet de ${colonnes}x${lignes}"
printf "cat              : %7s s\n" "$t_cat"
rapport() {  # rapport NOM RESULTATS
  local meilleur_t octets
  meilleur_t=$(echo "$2" | awk 'NF { print $1 }' | sort -g | head -1)
  octets=$(echo "$2" | awk -v t="$meilleur_t" '$1 == t { print $2; exit }')
  printf "%-16s : %7s s  %10s octets  temps/cat %.2f  octets/texte %.2f\n" "$1" "$meilleur_t" "$octets" \
    "$(awk -v a="$meilleur_t" -v b="$t_cat" 'BEGIN { print a / b }')" \
    "$(awk -v a="$octets" -v b="$octets_texte" 'BEGIN { print a / b }')"
}
rapport "nuvexo --simple" "$r_nuvexo"
[ -n "$avant" ] && rapport "$avant" "$r_avant"
echo "objectif : temps/cat <= 2, octets/texte <= 1.5"
