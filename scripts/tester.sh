#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then the
# same tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (skipped with NUVEXO_SANS_SANITIZERS=1); then a minute of libFuzzer for
# each fuzz target (skipped with NUVEXO_SANS_FUZZ=1, see scripts/fuzzer.sh);
# then the Windows build and its tests under wine (skipped with
# NUVEXO_SANS_WINDOWS=1).
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
bash "$racine/scripts/installer-dependances.sh"
jobs="$(nproc)"

cmake -S "$racine" -B "$racine/build" -G Ninja >/dev/null
cmake --build "$racine/build" -j "$jobs"
ctest --test-dir "$racine/build" --output-on-failure -j "$jobs"

if [ "${NUVEXO_SANS_SANITIZERS:-0}" != "1" ]; then
  cmake -S "$racine" -B "$racine/build-san" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUVEXO_SANITIZE=ON >/dev/null
  cmake --build "$racine/build-san" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$racine/build-san" --output-on-failure -j "$jobs"
fi

if [ "${NUVEXO_SANS_FUZZ:-0}" != "1" ]; then
  NUVEXO_JOBS="$jobs" bash "$racine/scripts/fuzzer.sh"
fi

if [ "${NUVEXO_SANS_WINDOWS:-0}" != "1" ]; then
  NUVEXO_JOBS="$jobs" bash "$racine/scripts/tester-windows.sh"
fi
