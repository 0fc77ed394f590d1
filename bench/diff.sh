#!/bin/sh
# Builds the line-diff benchmark and runs it once.
set -eu
racine=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$racine" -B "$racine/build" -G Ninja >/dev/null
ninja -C "$racine/build" diff >/dev/null
exec "$racine/build/diff"
