#!/bin/sh
# Cross-builds the picture libraries that the Windows programs link, as
# static libraries, for one architecture:
#   tools/windows-libs.sh ARCH PREFIX [SOURCES]      (ARCH: i686 or x86_64)
# libpng and giflib have no mingw package in Debian. They are built from
# Debian's own source packages, at the versions of the installed libpng-dev
# and libgif-dev so that the Windows programs decode as the Linux ones do;
# apt-get source checks them against the archive's signed indexes. zlib is
# libz-mingw-w64-dev's. Nothing comes from anywhere else.
# PREFIX then holds include/ (png.h, pngconf.h, pnglibconf.h, libpng16/,
# gif_lib.h, zlib.h, zconf.h), lib/ (libpng16.a and libpng.a, libgif.a,
# libz.a: static only, so that no program needs a DLL for them) and
# share/licenses/ (each one's copyright and Debian source). CMake's find_package(PNG), find_package(GIF) and
# find_package(ZLIB) find them with -DCMAKE_PREFIX_PATH=PREFIX under a mingw
# toolchain whose CMAKE_FIND_ROOT_PATH holds PREFIX.
# SOURCES (default: PREFIX's parent directory/debian-sources) keeps the
# source packages between runs and may be shared by both architectures.
# PREFIX is rebuilt only when a version, ARCH or this script changes.
set -eu

fail() {
  echo "windows-libs: $*" >&2
  exit 1
}

[ $# -ge 2 ] || fail "usage: $0 i686|x86_64 PREFIX [SOURCES]"
ARCH=$1
case $ARCH in
  i686 | x86_64) ;;
  *) fail "ARCH is i686 or x86_64, not '$ARCH'" ;;
esac
TRIPLE=$ARCH-w64-mingw32
SYSROOT=/usr/$TRIPLE
CC=$TRIPLE-gcc-posix
SCRIPT=$(readlink -f "$0")
mkdir -p "$2"
PREFIX=$(readlink -f "$2")
SOURCES=$(readlink -f "${3:-$(dirname "$PREFIX")/debian-sources}")
mkdir -p "$SOURCES"
STAMP=$PREFIX/.windows-libs

have_toolchain() {
  command -v "$CC" >/dev/null && [ -f "$SYSROOT/lib/libz.a" ] && [ -f "$SYSROOT/include/zlib.h" ]
}
have_toolchain || "$(dirname "$SCRIPT")/install-deps.sh" windows
have_toolchain || fail "no $CC, or libz-mingw-w64-dev holds no zlib for $TRIPLE in $SYSROOT"

# SRCPKG=VERSION of the source package that built the installed package $1.
source_of() {
  dpkg-query -W -f='${source:Package}=${source:Version}' "$1" 2>/dev/null ||
    fail "$1 is not installed"
}

stamp() {
  echo "$ARCH $(source_of libpng-dev) $(source_of libgif-dev) $(source_of libz-mingw-w64-dev)" \
    "$(sha256sum <"$SCRIPT" | cut -c1-16)"
}

[ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$(stamp)" ] && exit 0
[ -f "$STAMP" ] || [ -z "$(ls -A "$PREFIX")" ] ||
  fail "$PREFIX is neither empty nor made by this script; give an empty or a new directory"

# Runs a command with its output in the log $1, shown when it fails.
quiet() {
  log=$1
  shift
  "$@" >"$log" 2>&1 || {
    tail -n 30 "$log" >&2
    fail "$(basename "$log" .log) failed; the whole log: $log"
  }
}

as_root() {
  [ "$(id -u)" -eq 0 ] || fail "as root: $*"
}

# apt-get source needs the archive's source indexes: a deb-src entry beside
# each entry of Debian's sources, read when this script first adds it.
ensure_deb_src() {
  grep -Eqs '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources && return 0
  debian=/etc/apt/sources.list.d/debian.sources
  [ -f $debian ] || fail "no deb-src entry and no $debian to make one from"
  as_root "add deb-src entries to /etc/apt/sources.list.d/ (apt-get source needs them)"
  sed 's/^Types: deb$/Types: deb-src/' $debian >/etc/apt/sources.list.d/debian-src.sources
  quiet "$SOURCES/apt-update.log" apt-get update
}

source_versions() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p'
}

# The upstream part of a Debian version: without its Debian revision.
upstream() {
  echo "${1%-*}"
}

# Unpacks Debian's source package of the installed binary package $1 into
# SOURCES, once per version, and prints the unpacked tree's path. When the
# archive cannot give that very version (it keeps only the newest of each
# suite, and a mirror may lack the security suite's sources), the newest one
# it gives of the same upstream version is taken, and said so.
fetch_source() {
  want=$(source_of "$1")
  package=${want%=*}
  ensure_deb_src
  for version in "${want#*=}" $(source_versions "$package" | awk -v w="${want#*=}" -v u="$(upstream "${want#*=}")-" \
    'index($0, u) == 1 && $0 != w' |
    sort -Vru); do
    dir=$SOURCES/${package}_$version
    if [ ! -f "$dir/.unpacked" ]; then
      rm -rf "$dir"
      mkdir -p "$dir"
      (cd "$dir" && apt-get source --only-source "$package=$version" >"$dir/apt-get-source.log" 2>&1) || continue
      touch "$dir/.unpacked"
    fi
    [ "$version" = "${want#*=}" ] ||
      echo "windows-libs: $package $version, as the archive gives no source of $1's ${want#*=}" >&2
    find "$dir" -mindepth 1 -maxdepth 1 -type d
    return
  done
  tail -n 5 "$SOURCES/${want%=*}_${want#*=}/apt-get-source.log" >&2
  fail "the archive gives no source of $package ${want#*=} (the installed $1's) nor of its upstream version"
}

# Both architectures may run at once and share SOURCES.
exec 9>"$SOURCES/.lock"
flock 9
PNG_SOURCE=$(fetch_source libpng-dev)
GIF_SOURCE=$(fetch_source libgif-dev)
flock -u 9

WORK=$PREFIX.work
rm -rf "$WORK" "$PREFIX"
mkdir -p "$WORK" "$PREFIX/lib" "$PREFIX/include"

quiet "$WORK/libpng-configure.log" cmake -S "$PNG_SOURCE" -B "$WORK/libpng" -G Ninja \
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR="$ARCH" -DCMAKE_C_COMPILER="$CC" \
  -DCMAKE_RC_COMPILER="$TRIPLE-windres" -DCMAKE_FIND_ROOT_PATH="$SYSROOT" \
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DZLIB_LIBRARY="$SYSROOT/lib/libz.a" -DZLIB_INCLUDE_DIR="$SYSROOT/include" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_FILES=ON
quiet "$WORK/libpng-build.log" cmake --build "$WORK/libpng" --target install -j "$(nproc)"

# giflib's Makefile builds in its own tree, which both architectures share.
cp -r "$GIF_SOURCE" "$WORK/giflib"
quiet "$WORK/giflib-build.log" make -C "$WORK/giflib" -j "$(nproc)" CC="$CC" AR="$TRIPLE-ar" libgif.a
cp "$WORK/giflib/libgif.a" "$PREFIX/lib/"
cp "$WORK/giflib/gif_lib.h" "$PREFIX/include/"

cp "$SYSROOT/lib/libz.a" "$PREFIX/lib/"
cp "$SYSROOT/include/zlib.h" "$SYSROOT/include/zconf.h" "$PREFIX/include/"

# The notices the programs' packages carry, and which source each came from.
for l in libpng:"$PNG_SOURCE" giflib:"$GIF_SOURCE"; do
  mkdir -p "$PREFIX/share/licenses/${l%%:*}"
  cp "${l#*:}/debian/copyright" "$PREFIX/share/licenses/${l%%:*}/"
  basename "$(dirname "${l#*:}")" | tr _ ' ' >"$PREFIX/share/licenses/${l%%:*}/debian-source"
done
mkdir -p "$PREFIX/share/licenses/zlib"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$PREFIX/share/licenses/zlib/"

rm -rf "$WORK"
stamp >"$STAMP"
