#!/usr/bin/env bash
# Throughput of a long streamed answer: `nuvexo -p` (and `-p --json`)
# writing it to a file, against `curl -N` reading the same stream from the
# same local server, in the same run. Goal: at least 0.8 of curl's speed in
# text and 0.7 in --json, with peak memory flat (not growing with the answer).
#   bench/flux.sh [megaoctets]   (default 64)
# NUVEXO_AVANT=<another nuvexo binary> measures it too, in the same run,
# for figures before and after a change.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
mo="${1:-64}"
cmake -S "$racine" -B "$racine/build" -G Ninja >/dev/null
ninja -C "$racine/build" nuvexo serveur_flux >/dev/null

tmp="$(mktemp -d)"
serveur=""
trap '[ -n "$serveur" ] && kill "$serveur" 2>/dev/null; rm -rf "$tmp"' EXIT
"$racine/build/serveur_flux" "$mo" >"$tmp/serveur.txt" &
serveur=$!
for _ in $(seq 1 200); do grep -q '^octets' "$tmp/serveur.txt" 2>/dev/null && break; sleep 0.05; done
port=$(awk '/^port/ {print $2}' "$tmp/serveur.txt")
octets=$(awk '/^octets/ {print $2}' "$tmp/serveur.txt")
base="http://127.0.0.1:$port"

# A signed-in user of that host, in folders of its own.
source "$racine/bench/utilisateur.sh"
preparer_utilisateur "$tmp"
identifier "$base"
cd "$tmp/travail"

secondes() {  # runs the command, prints its wall time in seconds
  local debut fin
  debut=$(date +%s%N)
  "$@"
  fin=$(date +%s%N)
  awk -v d=$((fin - debut)) 'BEGIN { printf "%.3f", d / 1e9 }'
}
meilleur() {  # best of five runs
  local m="" t
  for _ in 1 2 3 4 5; do
    t=$(secondes "$@")
    if [ -z "$m" ] || awk -v a="$t" -v b="$m" 'BEGIN { exit !(a < b) }'; then m=$t; fi
  done
  echo "$m"
}
lancer_curl() { curl -sN "$base/flux" -o "$tmp/curl.txt"; }
lancer_nuvexo() { "$racine/build/nuvexo" -p "flux" >"$tmp/nuvexo.txt"; }
lancer_nuvexo_json() { "$racine/build/nuvexo" -p "flux" --json >"$tmp/nuvexo.json"; }

avant="${NUVEXO_AVANT:-}"
lancer_avant() { "$avant" -p "flux" >/dev/null; }
lancer_avant_json() { "$avant" -p "flux" --json >/dev/null; }

# Best of five each, curl first and last: this machine's load varies.
t_curl=$(meilleur lancer_curl)
t_nuvexo=$(meilleur lancer_nuvexo)
t_json=$(meilleur lancer_nuvexo_json)
if [ -n "$avant" ]; then
  t_avant=$(meilleur lancer_avant)
  t_avant_json=$(meilleur lancer_avant_json)
fi
t_curl2=$(meilleur lancer_curl)
if awk -v a="$t_curl2" -v b="$t_curl" 'BEGIN { exit !(a < b) }'; then t_curl=$t_curl2; fi
[ "$(stat -c %s "$tmp/curl.txt")" = "$octets" ] || { echo "curl n'a pas tout reçu" >&2; exit 1; }
grep -q '"statut":"ok"' "$tmp/nuvexo.json" || { echo "nuvexo --json n'a pas fini" >&2; exit 1; }

debit() { awk -v o="$octets" -v t="$1" 'BEGIN { printf "%.1f", o / 1048576 / t }'; }
echo "flux de $(awk -v o="$octets" 'BEGIN { printf "%.1f", o / 1048576 }') Mo d'événements text-delta"
printf "curl -N          : %6s s  %7s Mo/s\n" "$t_curl" "$(debit "$t_curl")"
printf "nuvexo -p        : %6s s  %7s Mo/s  (sortie : %s octets)\n" "$t_nuvexo" "$(debit "$t_nuvexo")" \
  "$(stat -c %s "$tmp/nuvexo.txt")"
printf "nuvexo -p --json : %6s s  %7s Mo/s\n" "$t_json" "$(debit "$t_json")"
awk -v c="$t_curl" -v n="$t_nuvexo" -v j="$t_json" \
  'BEGIN { printf "rapport au débit de curl : %.2f (texte), %.2f (json) ; objectif : >= 0.80 (texte), >= 0.70 (json)\n", c / n, c / j }'
if [ -n "$avant" ]; then
  awk -v c="$t_curl" -v n="$t_avant" -v j="$t_avant_json" -v a="$avant" \
    'BEGIN { printf "%s, même run : %.2f (texte), %.2f (json)\n", a, c / n, c / j }'
fi
memoire() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }
echo "pic de mémoire : $(memoire "$racine/build/nuvexo" -p "flux") Kio (texte), $(memoire "$racine/build/nuvexo" -p "flux" --json) Kio (json)"

