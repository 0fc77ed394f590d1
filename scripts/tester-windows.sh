#!/usr/bin/env bash
# Cross-builds the Windows executable and the test suite with mingw-w64,
# then runs the tests under wine through CTest. The native libraries come
# from scripts/dependances-windows.sh (built once per machine, then cached).
# NUVEXO_JOBS: parallel jobs of the build and of CTest (2).
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${NUVEXO_JOBS:-2}"
debut=$(date +%s)

prefixe="$(NUVEXO_JOBS="$jobs" bash "$racine/scripts/dependances-windows.sh" | tail -1)"
construction="$racine/build-windows"

# wine keeps its state in a prefix of this build's own, never the user's.
# Its first start lays the prefix out; the dialogs for the .NET and HTML
# runtimes are turned off, and the tests see no display.
export WINEPREFIX="$construction/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$construction"
# The first start lays the prefix out and leaves its own server behind.
wine cmd /c exit 0 </dev/null
wineserver -w
# One wine server for the whole run, warmed by one command: without it the
# first test hangs on pipes inherited from the server's start.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit 0 </dev/null

# Release: without debug information; with it the test program weighs
# over half a gigabyte.
cmake -S "$racine" -B "$construction" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$racine/cmake/mingw-w64.cmake" -DNUVEXO_PREFIXE_WINDOWS="$prefixe" >/dev/null
cmake --build "$construction" -j "$jobs"
# Now and then a test program hangs under wine, mostly once its tests have
# passed: its last thread waits, inside wine's NtTerminateProcess, on a lock
# of wine's own ntdll held by a thread that no longer exists (seen with gdb
# after several different tests, about one run in 200 on a loaded machine).
# A test that runs out of time is run once more; one that hangs twice fails.
if ! ctest --test-dir "$construction" --output-on-failure -j "$jobs" --repeat after-timeout:2 </dev/null; then
  # Wine also fails now and then to start a test program at all: it ends
  # within a tenth of a second without a line of output (seen twice in three
  # full runs on a loaded machine, each time another test). When every
  # failure is of that kind, those tests are run once more; any other
  # failure stands.
  temporaire="$construction/Testing/Temporary"
  muets="$(awk '/^[0-9]+\/[0-9]+ Test: /{nom=$3; vide=0}
                /^Output:/{getline; getline; vide=($0=="<end of output>")}
                /^Test Failed\./{if (vide) print nom}' "$temporaire/LastTest.log" | sort)"
  echoues="$(cut -d: -f2 "$temporaire/LastTestsFailed.log" | sort)"
  [ -n "$muets" ] && [ "$muets" = "$echoues" ] || exit 1
  echo "sans sortie (wine ne les a pas lancés), relancés : $(echo $muets)"
  ctest --test-dir "$construction" --output-on-failure --rerun-failed </dev/null
fi
echo "tester-windows : $(($(date +%s) - debut)) s"
