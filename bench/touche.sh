#!/usr/bin/env bash
# Keystroke to screen in the full-screen interface against bash at a prompt,
# in the same kind of terminal (a pseudo-terminal of 200×60 each), paired in
# one run: first with an empty transcript, then after an answer holding one
# line of 1 MB. Goal: nuvexo within 1.5x of the shell prompt.
#   bench/touche.sh [touches] [binaire]   (default 300, build/nuvexo)
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
touches="${1:-300}"
binaire="${2:-$racine/build/nuvexo}"
cmake -S "$racine" -B "$racine/build" -G Ninja >/dev/null
ninja -C "$racine/build" nuvexo serveur_flux touche >/dev/null

tmp="$(mktemp -d)"
serveur=""
trap '[ -n "$serveur" ] && kill "$serveur" 2>/dev/null; rm -rf "$tmp"' EXIT
# The host answers any question with one line of 1 MB.
"$racine/build/serveur_flux" 1 ligne >"$tmp/serveur.txt" &
serveur=$!
for _ in $(seq 1 200); do grep -q '^octets' "$tmp/serveur.txt" 2>/dev/null && break; sleep 0.05; done
port=$(awk '/^port/ {print $2}' "$tmp/serveur.txt")

# A signed-in user of that host, in folders of its own.
source "$racine/bench/utilisateur.sh"
preparer_utilisateur "$tmp"
identifier "http://127.0.0.1:$port"

echo "== transcription vide"
"$racine/build/touche" "$touches" 20 "$tmp/travail" "$binaire"
echo
echo "== après une réponse d'une ligne de 1 Mo"
"$racine/build/touche" "$touches" 20 "$tmp/travail" "$binaire" flux
