#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (tests/fuzz/CMakeLists.txt)
# and runs each for a bounded time, several at once, from a copy of its seed
# corpus: what libFuzzer finds stays out of the repository. A crash, a
# sanitizer's report, an input that takes too long or too much memory, or a
# failed check fails the script, after libFuzzer's report and the input in
# cause, escaped; the inputs are kept under build-fuzz/trouvailles/ to be
# read again: build-fuzz/fuzz_<target> FILE.
#   NUVEXO_FUZZ_SECONDES  the time of each target (60 by default)
#   NUVEXO_JOBS           how many targets run at once (the processors)
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
secondes="${NUVEXO_FUZZ_SECONDES:-60}"
jobs="${NUVEXO_JOBS:-$(nproc)}"
construction="$racine/build-fuzz"

cmake -S "$racine/tests/fuzz" -B "$construction" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$construction" -j "$jobs"

travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
trouvailles="$construction/trouvailles"
rm -rf "$trouvailles"

# Corpus folder (tests/fuzz/corpus-<name>, <name>.dict) and target.
corpus=(shell cmd powershell evaluation)
declare -A cible=([shell]=lecteur_shell [cmd]=lecteur_cmd [powershell]=lecteur_powershell
  [evaluation]=evaluation_commande)

lancer() {
  local nom="$1" d="$travail/$1"
  mkdir -p "$d/corpus" "$d/trouvailles" "$d/tmp"
  cp -R "$racine/tests/fuzz/corpus-$nom/." "$d/corpus/"
  # -max_len: the targets read no longer input (verifications.hpp).
  # -timeout: the judgements take milliseconds; 10 s is a hang.
  # -rss_limit_mb: libFuzzer's default, written out; a judgement's memory
  # is bounded by its budget, far below it.
  # TMPDIR: the evaluation target's folder, removed with the rest.
  TMPDIR="$d/tmp" UBSAN_OPTIONS="print_stacktrace=1" \
    "$construction/fuzz_${cible[$nom]}" -max_total_time="$secondes" -max_len=2048 -timeout=10 \
    -rss_limit_mb=2048 -dict="$racine/tests/fuzz/$nom.dict" -artifact_prefix="$d/trouvailles/" \
    -print_final_stats=1 "$d/corpus" >"$d/journal" 2>&1
}

echo "fuzz : ${#corpus[@]} cibles de ${secondes} s, $jobs à la fois"
for nom in "${corpus[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  (if lancer "$nom"; then echo 0; else echo $?; fi >"$travail/$nom.statut") &
done
wait

echec=0
for nom in "${corpus[@]}"; do
  d="$travail/$nom"
  # libFuzzer's last status line: "#N DONE cov: C ft: F corp: K/…".
  bilan="$(grep -a -E '^#[0-9]+[[:space:]]+DONE' "$d/journal" | tail -1 || true)"
  execs="$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$bilan")"
  couverture="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$bilan")"
  taille="$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$bilan")"
  statut="$(cat "$travail/$nom.statut")"
  trouvees=("$d"/trouvailles/*)
  [ -e "${trouvees[0]}" ] || trouvees=()
  if [ "$statut" = 0 ] && [ "${#trouvees[@]}" -eq 0 ]; then
    echo "fuzz ${cible[$nom]} : ${execs:-?} entrées, ${couverture:-?} arêtes couvertes, corpus de ${taille:-?}"
    continue
  fi
  echec=1
  echo "fuzz ${cible[$nom]} : ÉCHEC (statut $statut)"
  echo "--- rapport de libFuzzer ---"
  # From the first line of a report on: a failed check, a sanitizer's or
  # libFuzzer's own; the whole journal when none is found.
  debut="$(grep -a -n -m1 -E '^fuzz :|^==[0-9]+==|^ALARM|runtime error:|^SUMMARY' "$d/journal" | cut -d: -f1 || true)"
  tail -n +"${debut:-1}" "$d/journal" | head -n 200
  mkdir -p "$trouvailles/$nom"
  for f in "${trouvees[@]}"; do
    cp "$f" "$trouvailles/$nom/"
    echo "--- entrée $(basename "$f") ($(wc -c <"$f") octets), en octal échappé puis en hexadécimal ---"
    # od -c: printable bytes as they are, the others as C escapes or octal.
    od -An -c -v "$f" | head -n 40
    od -An -tx1 -v "$f" | head -n 40
    echo "relire : $construction/fuzz_${cible[$nom]} $trouvailles/$nom/$(basename "$f")"
  done
done
exit "$echec"
