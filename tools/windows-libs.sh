#!/bin/sh
# Cross-builds the picture libraries that the Windows programs link, as
# static libraries, for one architecture:
#   tools/windows-libs.sh ARCH PREFIX [SOURCES]      (ARCH: i686 or x86_64)
# libpng and giflib have no mingw package in Debian. They are built from
# Debian's own source packages, at the versions of the installed libpng-dev
# and libgif-dev so that the Windows programs decode as the Linux ones do
# (tools/debian-source.sh, which says where it takes another). zlib is
# libz-mingw-w64-dev's. Nothing comes from anywhere else.
# PREFIX then holds include/ (png.h, pngconf.h, pnglibconf.h, libpng16/,
# gif_lib.h, zlib.h, zconf.h), lib/ (libpng16.a and libpng.a, libgif.a,
# libz.a: static only, so that no program needs a DLL for them) and
# share/licenses/ (each one's copyright and Debian source). CMake's find_package(PNG), find_package(GIF) and
# find_package(ZLIB) find them with -DCMAKE_PREFIX_PATH=PREFIX under a mingw
# toolchain whose CMAKE_FIND_ROOT_PATH holds PREFIX.
# SOURCES (default: PREFIX's parent directory/debian-sources) keeps the
# source packages between runs and may be shared by both architectures and
# other builds.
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

PNG_SOURCE=$("$(dirname "$SCRIPT")/debian-source.sh" libpng-dev "$SOURCES")
GIF_SOURCE=$("$(dirname "$SCRIPT")/debian-source.sh" libgif-dev "$SOURCES")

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
