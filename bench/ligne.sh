#!/usr/bin/env bash
# One long answer line in `nuvexo -p` (no line feed for megabytes, as a
# minified file or a base64 blob comes): wall time and peak memory for a
# line of 8 MiB and one of 64 MiB, in text and in --json. The work is
# linear when the 64/8 time ratio stays near 8. Goal: ratio <= 11, peak
# memory about the line's size at most.
#   bench/ligne.sh [petit] [grand]   (MiB; default 8 and 64)
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
petit="${1:-8}"
grand="${2:-64}"
binaire="${NUVEXO:-$racine/build/nuvexo}"
cmake -S "$racine" -B "$racine/build" -G Ninja >/dev/null
ninja -C "$racine/build" nuvexo serveur_flux >/dev/null

tmp="$(mktemp -d)"
serveurs=()
trap 'for s in "${serveurs[@]}"; do kill "$s" 2>/dev/null; done; rm -rf "$tmp"' EXIT

source "$racine/bench/utilisateur.sh"
preparer_utilisateur "$tmp"
cd "$tmp/travail"

# A server per size, its base address in the variable named $2. Not in a
# command substitution: the exit trap would not know of its process.
demarrer() {
  "$racine/build/serveur_flux" "$1" ligne >"$tmp/serveur$1.txt" &
  serveurs+=($!)
  for _ in $(seq 1 400); do grep -q '^octets' "$tmp/serveur$1.txt" 2>/dev/null && break; sleep 0.05; done
  printf -v "$2" 'http://127.0.0.1:%s' "$(awk '/^port/ {print $2}' "$tmp/serveur$1.txt")"
}
demarrer "$petit" base_petit
demarrer "$grand" base_grand


# Best wall time of three runs, and the peak resident memory of that run:
# "secondes kio".
mesurer() {  # mesurer <base> [--json]
  identifier "$1"
  shift
  local m="" k="" t debut fin kio
  for _ in 1 2 3; do
    debut=$(date +%s%N)
    /usr/bin/time -o "$tmp/memoire" -f "%M" "$binaire" -p "ligne" "$@" >"$tmp/sortie"
    fin=$(date +%s%N)
    t=$(awk -v d=$((fin - debut)) 'BEGIN { printf "%.3f", d / 1e9 }')
    kio=$(tail -1 "$tmp/memoire")
    if [ -z "$m" ] || awk -v a="$t" -v b="$m" 'BEGIN { exit !(a < b) }'; then m=$t; k=$kio; fi
  done
  echo "$m $k"
}

echo "Une ligne de réponse sans saut de ligne, nuvexo -p vers un fichier (meilleur de 3)"
for mode in texte json; do
  option=()
  [ "$mode" = json ] && option=(--json)
  read -r t_p k_p < <(mesurer "$base_petit" "${option[@]}")
  sortie_petit=$(stat -c %s "$tmp/sortie")
  read -r t_g k_g < <(mesurer "$base_grand" "${option[@]}")
  sortie_grand=$(stat -c %s "$tmp/sortie")
  printf '%-6s %3s Mio : %6s s  %7d Kio  (sortie %d octets)\n' "$mode" "$petit" "$t_p" "$k_p" "$sortie_petit"
  printf '%-6s %3s Mio : %6s s  %7d Kio  (sortie %d octets)\n' "$mode" "$grand" "$t_g" "$k_g" "$sortie_grand"
  awk -v a="$t_g" -v b="$t_p" -v k="$k_g" -v g="$grand" -v r="$((grand / petit))" 'BEGIN {
    printf "%-6s rapport %d/%d : %.1f (linéaire : %d ; objectif <= 11)  mémoire %.2f fois la ligne\n",
      "", g, g / r, (b > 0 ? a / b : 0), r, k / 1024 / g }'
done
