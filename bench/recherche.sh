#!/bin/sh
# Times the search tool beside ripgrep (one thread) and GNU grep on the same
# trees in the same run: the system headers, and a synthetic project whose
# big node_modules must be skipped. Then the command tool's peak memory
# while a command prints a hundred megabytes.
#
# Fair comparison: ripgrep by default honours .gitignore and skips hidden
# files, which this tool does not; it is run with --no-ignore --hidden and
# told to skip the same six names and files over 2 MiB, as the tool does.
# grep gets the same folders left out and skips binary files. Each figure is
# the median wall time of five runs of the whole process, after one run to
# warm the file cache.
#   sh bench/recherche.sh
set -eu
racine=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$racine" -B "$racine/build" -G Ninja >/dev/null
ninja -C "$racine/build" recherche >/dev/null
programme="$racine/build/recherche"

synthese="${TMPDIR:-/tmp}/nuvexo-bench-recherche"
if [ ! -f "$synthese/.fait" ]; then
  rm -rf "$synthese"
  /usr/bin/python3 - "$synthese" <<'PY'
import os, sys, random
base = sys.argv[1]
random.seed(7)
mots = ["valeur", "tampon", "ligne", "fichier", "dossier", "chemin", "texte", "octet", "index", "retour"]
def ecrire(chemin, lignes):
    os.makedirs(os.path.dirname(chemin), exist_ok=True)
    with open(chemin, "w", encoding="utf-8") as f:
        f.write("\n".join(lignes) + "\n")
def source(n, accent):
    lignes = []
    for i in range(n):
        a, b = random.choice(mots), random.choice(mots)
        lignes.append(f"    int {a}_{i} = calcul_{b}({i}, {a}); // {b} {a}")
    if accent:
        lignes.insert(n // 2, "    // un café noir, une journée entière")
    return lignes
# The project: 100 folders of 50 files (about 40 MB), a few French comments.
for d in range(100):
    for f in range(50):
        ecrire(f"{base}/projet/src/module{d:03}/fichier{f:02}.c", source(160, (d * 50 + f) % 97 == 0))
# Its dependencies: 2000 packages of 20 files (about 120 MB), never searched.
for p in range(2000):
    for f in range(20):
        ecrire(f"{base}/projet/node_modules/paquet{p:04}/lib/f{f:02}.js", source(50, f == 0))
ecrire(f"{base}/projet/.gitignore", ["node_modules/"])
open(f"{base}/.fait", "w").close()
PY
fi

# Median wall time in milliseconds of five runs of a command.
mediane() {
  "$@" >/dev/null 2>&1 || true
  for _ in 1 2 3 4 5; do
    debut=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    fin=$(date +%s%N)
    echo $(((fin - debut) / 1000000))
  done | sort -n | sed -n 3p
}

rg_equivalent() {
  rg -j1 -n --no-ignore --hidden --no-messages --max-filesize 2M \
    -g '!.git' -g '!.venv' -g '!.next' -g '!target' -g '!__pycache__' -g '!node_modules' -- "$1" "$2"
}
rg_equivalent_fichiers() {
  rg -j1 --files --no-ignore --hidden --no-messages --max-filesize 2M \
    -g '!.git' -g '!.venv' -g '!.next' -g '!target' -g '!__pycache__' -g '!node_modules' -- "$1"
}
grep_equivalent() {
  LC_ALL=C.UTF-8 grep -rnP --binary-files=without-match --exclude-dir=.git --exclude-dir=.venv \
    --exclude-dir=.next --exclude-dir=target --exclude-dir=__pycache__ --exclude-dir=node_modules -- "$1" "$2"
}
nuvexo() { "$programme" chercher "$2" "$1" 1; }

comparer() {
  motif=$1
  arbre=$2
  n=$(nuvexo "$motif" "$arbre" | sed -n 's/.*  \([0-9]*\) lignes de résultat.*/\1/p')
  r=$(rg_equivalent "$motif" "$arbre" | wc -l)
  g=$(grep_equivalent "$motif" "$arbre" | wc -l)
  t_n=$(mediane nuvexo "$motif" "$arbre")
  t_r=$(mediane rg_equivalent "$motif" "$arbre")
  t_g=$(mediane grep_equivalent "$motif" "$arbre")
  printf '%-28s %-26s nuvexo %5d ms (%d lignes)  rg -j1 %5d ms (%d)  grep -rnP %5d ms (%d)  nuvexo/rg %s\n' \
    "$arbre" "$motif" "$t_n" "$n" "$t_r" "$r" "$t_g" "$g" \
    "$(awk -v a="$t_n" -v b="$t_r" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
}

echo "Recherche (médiane de 5 exécutions, cache chaud ; objectif nuvexo/rg <= 1.2)"
for arbre in /usr/include "$synthese/projet"; do
  comparer 'zqxjv_jamais_trouvé' "$arbre"
  comparer '\b\w+é\s+\w+\b' "$arbre"
done

# The calls that read an entry's metadata, counted by strace, against the
# files searched (those rg lists with the same rules). Goal: one per file.
if command -v strace >/dev/null 2>&1; then
  echo
  echo "Appels de métadonnées (stat, lstat, fstat, newfstatat, statx ; objectif : un par fichier au plus)"
  trace=$(mktemp)
  for arbre in /usr/include "$synthese/projet"; do
    strace -f -c -o "$trace" -e trace=stat,lstat,fstat,newfstatat,statx "$programme" chercher "$arbre" zqxjv 1 >/dev/null
    appels=$(awk '$NF == "total" { print $4 }' "$trace")
    fichiers=$(rg_equivalent_fichiers "$arbre" | wc -l)
    printf '%-28s %6s appels pour %6d fichiers\n' "$arbre" "$appels" "$fichiers"
  done
  rm -f "$trace"
fi

echo
echo "Outil commande : mémoire pendant qu'une commande écrit 100 Mo (objectif : plate)"
mesure=$(mktemp)
for octets in 1000000 100000000; do
  /usr/bin/time -o "$mesure" -f "  pic de mémoire du processus entier (getrusage) : %M Kio" "$programme" commande "$octets"
  cat "$mesure"
done
rm -f "$mesure"
