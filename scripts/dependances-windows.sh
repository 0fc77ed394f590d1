#!/usr/bin/env bash
# Installs the cross toolchain and wine, then cross-builds the native
# libraries of the Windows executable from Debian's source packages (PCRE2,
# utf8proc, libqrencode, zlib, libcurl with Schannel) into a cache folder
# outside the tree, once per machine: a second run finds them and only
# prints the folder. Also lays there an include folder holding only the
# header-only libraries (Asio, nlohmann-json, cpp-httplib), so the cross
# compiler never sees the build machine's /usr/include.
#
# Prints the prefix to pass as -DNUVEXO_PREFIXE_WINDOWS on its last line.
# NUVEXO_CACHE_WINDOWS chooses the cache (default /var/cache/nuvexo-windows
# as root, else ~/.cache/nuvexo-windows); NUVEXO_JOBS the parallel jobs (2).
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${NUVEXO_JOBS:-2}"
if [ "$(id -u)" -eq 0 ]; then
  cache="${NUVEXO_CACHE_WINDOWS:-/var/cache/nuvexo-windows}"
  sudo_cmd=()
else
  cache="${NUVEXO_CACHE_WINDOWS:-$HOME/.cache/nuvexo-windows}"
  sudo_cmd=(sudo)
fi
journal() { echo "dependances-windows: $*" >&2; }

# ---- Packages of the build machine ----
paquets=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64 dpkg-dev cmake ninja-build libasio-dev nlohmann-json3-dev googletest xz-utils bzip2)
manquants=()
for p in "${paquets[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
done
# `apt-get source` needs the source lists; Debian's images ship only the binary ones.
sources_src=/etc/apt/sources.list.d/nuvexo-deb-src.sources
besoin_src=0
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  besoin_src=1
fi
if [ "${#manquants[@]}" -gt 0 ] || [ "$besoin_src" -eq 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if [ "$besoin_src" -eq 1 ]; then
    modele=/etc/apt/sources.list.d/debian.sources
    if [ -f "$modele" ]; then
      sed 's/^Types: deb$/Types: deb-src/' "$modele" | "${sudo_cmd[@]}" tee "$sources_src" >/dev/null
    elif grep -qs '^deb ' /etc/apt/sources.list; then
      # The older one-line form.
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
        "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/nuvexo-deb-src.list >/dev/null
    else
      journal "ni $modele ni /etc/apt/sources.list pour en déduire les sources"
      exit 1
    fi
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  if [ "${#manquants[@]}" -gt 0 ]; then
    journal "installation : ${manquants[*]}"
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${manquants[@]}" </dev/null >&2
  fi
fi

# ---- Pinned source versions ----
# Bookworm's versions whose files the archive serves (a security revision
# whose files are gone from it cannot be fetched: pcre2's +deb12u2, zlib's
# +deb12u1). Change a version here and the cache key changes with it.
declare -A version=(
  [pcre2]=10.42-1
  [utf8proc]=2.8.0-1
  [qrencode]=4.1.1-1
  [zlib]=1:1.2.13.dfsg-1
  [curl]=7.88.1-10+deb12u15
  [cpp-httplib]=0.11.4+ds-1+deb12u1
)
# Bump when the build recipe below changes, so the cache is rebuilt.
recette=1
cle="r$recette"
for p in pcre2 utf8proc qrencode zlib curl cpp-httplib; do cle="$cle $p=${version[$p]}"; done
cle="$(printf '%s' "$cle" | sha256sum | cut -c1-16)"
prefixe="$cache/$cle"
if [ -f "$prefixe/.complet" ]; then
  echo "$prefixe"
  exit 0
fi

"${sudo_cmd[@]}" mkdir -p "$cache"
[ -w "$cache" ] || "${sudo_cmd[@]}" chown "$(id -u):$(id -g)" "$cache"
exec 9>"$cache/.verrou"
flock 9
if [ -f "$prefixe/.complet" ]; then
  echo "$prefixe"
  exit 0
fi
debut=$(date +%s)
rm -rf "$prefixe"
travail="$prefixe.travail"
rm -rf "$travail"
mkdir -p "$travail" "$prefixe"

# ---- Sources ----
# qrencode's Debian part is missing from the archive: its orig tarball
# is all that is needed, so a package is unpacked from whatever came.
extraire() {
  local p="$1" v="${version[$1]}"
  (cd "$travail" && apt-get source -qq --download-only "$p=$v" >&2) || true
  local dsc
  dsc="$(ls "$travail/${p}_"*.dsc 2>/dev/null | head -1 || true)"
  if [ -n "$dsc" ] && (cd "$travail" && dpkg-source -x --no-check "$dsc" "$travail/$p" >/dev/null 2>&1); then
    :
  else
    rm -rf "$travail/$p"
    local orig
    orig="$(ls "$travail/${p}_"*.orig.tar.* | head -1)"
    mkdir -p "$travail/$p"
    tar -xf "$orig" -C "$travail/$p" --strip-components=1
  fi
}

configurer() {
  local source="$1"
  shift
  cmake -S "$source" -B "$source/construction" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$racine/cmake/mingw-w64.cmake" -DNUVEXO_PREFIXE_WINDOWS="$prefixe" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefixe" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF "$@" >&2
}

cmake_croise() {
  local source="$1"
  configurer "$@"
  cmake --build "$source/construction" -j "$jobs" >&2
  cmake --install "$source/construction" >&2
}

for p in zlib pcre2 utf8proc qrencode curl cpp-httplib; do
  journal "source $p ${version[$p]}"
  extraire "$p"
done

journal "zlib"
# Only the static library: the DLL's resource file is not in Debian's source.
configurer "$travail/zlib"
cmake --build "$travail/zlib/construction" -j "$jobs" --target zlibstatic >&2
mkdir -p "$prefixe/lib" "$prefixe/include"
cp "$travail/zlib/construction/libzlibstatic.a" "$prefixe/lib/libz.a"
cp "$travail/zlib/zlib.h" "$travail/zlib/construction/zconf.h" "$prefixe/include/"

journal "pcre2"
cmake_croise "$travail/pcre2" -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
  -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF

journal "utf8proc"
cmake_croise "$travail/utf8proc" -DUTF8PROC_INSTALL=ON

journal "qrencode"
cmake_croise "$travail/qrencode" -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -DWITHOUT_PNG=ON

journal "curl (Schannel)"
# HTTP only: the program restricts every transfer to http and https anyway.
cmake_croise "$travail/curl" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
  -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=ON -DZLIB_LIBRARY="$prefixe/lib/libz.a" \
  -DZLIB_INCLUDE_DIR="$prefixe/include" -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DBUILD_CURL_EXE=OFF \
  -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none -DENABLE_MANUAL=OFF

# ---- Header-only libraries ----
entetes="$prefixe/entetes-seules"
mkdir -p "$entetes"
cp -r /usr/include/asio /usr/include/asio.hpp /usr/include/nlohmann "$entetes/"
# Debian's own httplib.h is the declarations of its shared library; the
# source package has the whole header-only one.
cp "$travail/cpp-httplib/httplib.h" "$entetes/"

printf '%s\n' "${!version[@]}" | sort | while read -r p; do echo "$p ${version[$p]}"; done >"$prefixe/versions"
rm -rf "$travail"
touch "$prefixe/.complet"
journal "fait en $(($(date +%s) - debut)) s dans $prefixe"
echo "$prefixe"
