#!/usr/bin/env bash
# Installs what is missing, builds nuvexo and runs it with the given arguments.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
bash "$racine/scripts/installer-dependances.sh"
cmake -S "$racine" -B "$racine/build" -G Ninja >/dev/null
cmake --build "$racine/build" --target nuvexo >/dev/null
exec "$racine/build/nuvexo" "$@"
