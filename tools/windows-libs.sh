#!/bin/sh
# Cross-builds the picture libraries that a cross build links, as static
# libraries, for one target:
#   tools/windows-libs.sh ARCH PREFIX [SOURCES]
# ARCH i686 or x86_64: the Windows programs' libpng, giflib, libjpeg-turbo,
# libwebp (with libwebpdemux and libwebpmux) and libtiff, over
# libz-mingw-w64-dev's zlib.
# ARCH wasm32: the page's libtiff, over zlib and libjpeg-turbo, with
# emscripten (cmake/wasm32-emscripten.cmake); the page compiles its giflib
# itself (cmake/giflib.cmake) and leaves PNG, JPEG and WebP to the browser.
# Debian packages none of them for emscripten, nor any but zlib for mingw.
# They are built from Debian's own source packages, at the versions of the
# installed libpng-dev, libgif-dev, libjpeg62-turbo-dev, libwebp-dev,
# libtiff-dev and zlib1g-dev, so that these builds decode as the Linux ones
# do (tools/debian-source.sh, which says where it takes another). Nothing
# comes from anywhere else.
# libtiff reads through zlib and libjpeg (Deflate, JPEG and old JPEG) and its
# own codecs, no other library's. libjpeg-turbo is built without its SIMD
# code, whose assembler (nasm) nothing else here needs: its integer
# decoding gives the same pixels either way, as its own tests check.
# PREFIX then holds include/, lib/ (static libraries only, so that no program
# needs a DLL for them; lib/pkgconfig/ holds their pkg-config files) and
# share/licenses/ (each one's copyright and Debian source). CMake's
# find_package(PNG), (GIF), (JPEG), (TIFF) and (ZLIB) find them with
# -DCMAKE_PREFIX_PATH=PREFIX under a toolchain whose CMAKE_FIND_ROOT_PATH
# holds PREFIX, and pkg-config finds libwebp, libwebpdemux and libwebpmux
# with PKG_CONFIG_LIBDIR=PREFIX/lib/pkgconfig. libtiff is static: a program links
# libjpeg and zlib after it.
# SOURCES (default: PREFIX's parent directory/debian-sources) keeps the
# source packages between runs and may be shared by every target and other
# builds.
# PREFIX is rebuilt only when a version, ARCH, this script or the target's
# toolchain file changes.
set -eu

fail() {
  echo "windows-libs: $*" >&2
  exit 1
}

[ $# -ge 2 ] || fail "usage: $0 i686|x86_64|wasm32 PREFIX [SOURCES]"
ARCH=$1
SCRIPT=$(readlink -f "$0")
TOOLS=$(dirname "$SCRIPT")
ROOT=$(dirname "$TOOLS")
mkdir -p "$2"
PREFIX=$(readlink -f "$2")
SOURCES=$(readlink -f "${3:-$(dirname "$PREFIX")/debian-sources}")
mkdir -p "$SOURCES"
STAMP=$PREFIX/.windows-libs

# The Debian packages whose sources are built, and the toolchain's own.
case $ARCH in
  i686 | x86_64)
    TRIPLE=$ARCH-w64-mingw32
    SYSROOT=/usr/$TRIPLE
    CC=$TRIPLE-gcc-posix
    LIBRARIES="libpng-dev libgif-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev"
    TOOLCHAIN_FILE=$ROOT/cmake/mingw-w64.cmake
    have_toolchain() {
      command -v "$CC" >/dev/null && [ -f "$SYSROOT/lib/libz.a" ] && [ -f "$SYSROOT/include/zlib.h" ]
    }
    have_toolchain || "$TOOLS/install-deps.sh" windows
    have_toolchain || fail "no $CC, or libz-mingw-w64-dev holds no zlib for $TRIPLE in $SYSROOT"
    TOOLCHAIN_PACKAGE=libz-mingw-w64-dev
    ;;
  wasm32)
    LIBRARIES="zlib1g-dev libjpeg62-turbo-dev libtiff-dev"
    TOOLCHAIN_FILE=$ROOT/cmake/wasm32-emscripten.cmake
    command -v emcc >/dev/null || "$TOOLS/install-deps.sh" web
    command -v emcc >/dev/null || fail "no emcc: emscripten is not installed"
    TOOLCHAIN_PACKAGE=emscripten
    ;;
  *) fail "ARCH is i686, x86_64 or wasm32, not '$ARCH'" ;;
esac

# SRCPKG=VERSION of the source package that built the installed package $1.
source_of() {
  dpkg-query -W -f='${source:Package}=${source:Version}' "$1" 2>/dev/null ||
    fail "$1 is not installed"
}

stamp() {
  for p in $LIBRARIES $TOOLCHAIN_PACKAGE; do printf ' %s' "$(source_of "$p")"; done
  echo " $ARCH $(cat "$SCRIPT" "$TOOLCHAIN_FILE" | sha256sum | cut -c1-16)"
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

# The unpacked Debian source of the installed package $1.
source_tree() {
  "$TOOLS/debian-source.sh" "$1" "$SOURCES"
}

WORK=$PREFIX.work
rm -rf "$WORK" "$PREFIX"
mkdir -p "$WORK" "$PREFIX/lib" "$PREFIX/include"

# The notices the programs' packages carry, and which source $2 of library
# $1 came from.
license() {
  mkdir -p "$PREFIX/share/licenses/$1"
  cp "$2/debian/copyright" "$PREFIX/share/licenses/$1/"
  basename "$(dirname "$2")" | tr _ ' ' >"$PREFIX/share/licenses/$1/debian-source"
}

# The compilers and roots of the target, for the libraries that build with
# CMake: the project's own toolchain.
case $ARCH in
  wasm32) TOOLCHAIN=$ROOT/cmake/wasm32-emscripten.cmake ;;
  *)
    TOOLCHAIN=$WORK/toolchain.cmake
    printf 'set(CMAKE_SYSTEM_NAME Windows)\nset(CMAKE_SYSTEM_PROCESSOR %s)\nset(MINGW_TRIPLET %s)\ninclude(%s)\n' \
      "$ARCH" "$TRIPLE" "$ROOT/cmake/mingw-w64.cmake" >"$TOOLCHAIN"
    ;;
esac

# Builds library $1 from the Debian source of package $2 with CMake, static,
# into PREFIX, with the cache settings that follow. The libraries they build
# on are PREFIX's, named by path: zlib under libpng and libtiff, libjpeg
# under libtiff.
cmake_library() {
  name=$1
  tree=$(source_tree "$2")
  shift 2
  quiet "$WORK/$name-configure.log" cmake -S "$tree" -B "$WORK/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR:PATH=lib -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include" \
    -DJPEG_LIBRARY="$PREFIX/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$PREFIX/include" "$@"
  quiet "$WORK/$name-build.log" cmake --build "$WORK/$name" --target install -j "$(nproc)"
  license "$name" "$tree"
}

# zlib: mingw's package for Windows, Debian's source for the page, built by
# its configure script.
case $ARCH in
  wasm32)
    ZLIB_SOURCE=$(source_tree zlib1g-dev)
    cp -r "$ZLIB_SOURCE" "$WORK/zlib"
    (cd "$WORK/zlib" && quiet "$WORK/zlib-configure.log" env CC=emcc AR=emar RANLIB=emranlib CFLAGS=-O2 \
      ./configure --static --prefix="$PREFIX" --libdir="$PREFIX/lib" --includedir="$PREFIX/include")
    quiet "$WORK/zlib-build.log" make -C "$WORK/zlib" -j "$(nproc)" install
    license zlib "$ZLIB_SOURCE"
    ;;
  *)
    cp "$SYSROOT/lib/libz.a" "$PREFIX/lib/"
    cp "$SYSROOT/include/zlib.h" "$SYSROOT/include/zconf.h" "$PREFIX/include/"
    mkdir -p "$PREFIX/share/licenses/zlib"
    cp /usr/share/doc/libz-mingw-w64-dev/copyright "$PREFIX/share/licenses/zlib/"
    ;;
esac

cmake_library libjpeg-turbo libjpeg62-turbo-dev -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=OFF

if [ "$ARCH" != wasm32 ]; then
  cmake_library libpng libpng-dev \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_FILES=ON

  # giflib's Makefile builds in its own tree, which both architectures share.
  GIF_SOURCE=$(source_tree libgif-dev)
  cp -r "$GIF_SOURCE" "$WORK/giflib"
  quiet "$WORK/giflib-build.log" make -C "$WORK/giflib" -j "$(nproc)" CC="$CC" AR="$TRIPLE-ar" libgif.a
  cp "$WORK/giflib/libgif.a" "$PREFIX/lib/"
  cp "$WORK/giflib/gif_lib.h" "$PREFIX/include/"
  license giflib "$GIF_SOURCE"

  # The decoder, the demuxer of animations and the muxer with its animation
  # encoder (export's WebP); no tools, no threads (which only share out the
  # coding of one picture).
  cmake_library libwebp libwebp-dev -DWEBP_USE_THREAD=OFF -DWEBP_BUILD_ANIM_UTILS=OFF \
    -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
    -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=ON -DWEBP_BUILD_WEBPMUX=OFF \
    -DWEBP_BUILD_EXTRAS=OFF
fi

cmake_library libtiff libtiff-dev \
  -Dzlib=ON -Djpeg=ON -Dlibdeflate=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djpeg12=OFF \
  -Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF

rm -rf "$WORK"
stamp >"$STAMP"
