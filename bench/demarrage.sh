#!/usr/bin/env bash
# Start-up cost: wall time of `nuvexo version` against a trivial process
# (`/bin/true`), measured in the same run. Goal: within 3x of it.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
binaire="${1:-$racine/build/nuvexo}"
n="${N:-200}"
[ -x "$binaire" ] || cmake --build "$racine/build" --target nuvexo >/dev/null

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/donnees"

mesurer() {
  local debut fin
  debut=$(date +%s%N)
  for ((i = 0; i < n; i++)); do "$@" >/dev/null; done
  fin=$(date +%s%N)
  echo $(( (fin - debut) / n / 1000 ))
}

# Warm the caches once.
"$binaire" version >/dev/null; /bin/true

t_nuvexo=$(mesurer "$binaire" version)
t_true=$(mesurer /bin/true)
echo "nuvexo version : ${t_nuvexo} us par lancement (moyenne sur $n)"
echo "/bin/true      : ${t_true} us par lancement"
awk -v a="$t_nuvexo" -v b="$t_true" 'BEGIN { printf "rapport        : %.2f (objectif : <= 3)\n", a / b }'
