#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Non-interactive and idempotent: when everything is present it only checks and returns.
set -euo pipefail

paquets=(
  cmake ninja-build g++ pkg-config
  libasio-dev libcurl4-openssl-dev nlohmann-json3-dev libpcre2-dev
  libqrencode-dev libssl-dev libutf8proc-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  tmux zsh fish elvish curl diffutils ripgrep grep rsync git patch
  zip p7zip-full pigz lzip pbzip2 zstd lz4 xz-utils bzip2 parallel
  netcat-openbsd iproute2 wget
  valgrind gdb linux-perf hyperfine bubblewrap screen eatmydata numactl cpulimit ltrace
  clang libclang-rt-14-dev llvm
)

manquants=()
for p in "${paquets[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    manquants+=("$p")
  fi
done

if [ "${#manquants[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installation des paquets : ${manquants[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${manquants[@]}" </dev/null
