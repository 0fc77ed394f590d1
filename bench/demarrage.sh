#!/usr/bin/env bash
# Start-up cost: wall time of `nuvexo version` against a dynamically linked
# C++ hello built with the same compiler (what any C++ program pays to
# start), measured in the same run, alternately. Also the dynamic linker's
# own count of symbol bindings for each. Goal: within 1.5x of the hello.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
binaire="${1:-$racine/build/nuvexo}"
n="${N:-200}"
[ -x "$binaire" ] || cmake --build "$racine/build" --target nuvexo >/dev/null

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/donnees"

# The hello: libstdc++ linked dynamically, as the program is.
compilateur=$(sed -n 's/^CMAKE_CXX_COMPILER:FILEPATH=//p' "$racine/build/CMakeCache.txt" 2>/dev/null || true)
printf '#include <iostream>\nint main() { std::cout << "bonjour" << std::endl; }\n' >"$tmp/bonjour.cpp"
"${compilateur:-c++}" -O2 -o "$tmp/bonjour" "$tmp/bonjour.cpp"

# Microseconds per launch over n launches.
mesurer() {
  local debut fin
  debut=$(date +%s%N)
  for ((i = 0; i < n; i++)); do "$@" >/dev/null; done
  fin=$(date +%s%N)
  echo $(( (fin - debut) / n / 1000 ))
}

# Warm the caches once.
"$binaire" version >/dev/null; "$tmp/bonjour" >/dev/null

# Alternate rounds, the best of each: this machine's load varies.
t_nuvexo="" t_bonjour=""
for _ in 1 2 3 4 5; do
  a=$(mesurer "$binaire" version)
  b=$(mesurer "$tmp/bonjour")
  if [ -z "$t_nuvexo" ] || [ "$a" -lt "$t_nuvexo" ]; then t_nuvexo=$a; fi
  if [ -z "$t_bonjour" ] || [ "$b" -lt "$t_bonjour" ]; then t_bonjour=$b; fi
done
liaisons() { LD_DEBUG=statistics "$@" 2>&1 >/dev/null | sed -n 's/.*number of relocations: *\([0-9]*\).*/\1/p' | head -1; }
echo "nuvexo version : ${t_nuvexo} us par lancement (meilleure série de $n), $(liaisons "$binaire" version) relocations"
echo "bonjour C++    : ${t_bonjour} us par lancement, $(liaisons "$tmp/bonjour") relocations"
awk -v a="$t_nuvexo" -v b="$t_bonjour" 'BEGIN { printf "rapport        : %.2f (objectif : <= 1.5)\n", a / b }'
