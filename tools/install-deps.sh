#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# As root it runs apt-get; otherwise it prints the command and fails.
# "web" adds what the page and the WebAssembly suites need: emscripten to
# build them (its CMake toolchain file, under /usr/share/emscripten, and
# node, which runs the suites), npm (for the page's video muxers and
# puppeteer-core) and Chromium to test the page. "windows" adds what the Windows builds
# need: mingw-w64 for both architectures with its zlib, wine for both (the
# 32-bit one, wine32, comes from the i386 architecture, which is added to
# dpkg when missing), groff for the manuals as text, wixl and msitools for
# the MSIs and icoutils (wrestool) to read the programs' resources back.
set -e
PACKAGES="cmake ninja-build g++ clang libclang-rt-14-dev pkg-config googletest libgtest-dev libbenchmark-dev \
valgrind gifsicle libgif-dev libpng-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev libavformat-dev libavcodec-dev libavutil-dev libcli11-dev liballegro4-dev hyperfine dpkg-dev debhelper lintian tmux ffmpeg \
libjpeg-turbo-progs webp libtiff-tools libimage-exiftool-perl \
g++-s390x-linux-gnu qemu-user"
if [ "$1" = web ]; then
  PACKAGES="$PACKAGES emscripten chromium"
  # npm comes with Debian's package or with a nodejs of another origin.
  command -v npm >/dev/null || PACKAGES="$PACKAGES npm"
fi
if [ "$1" = windows ]; then
  PACKAGES="$PACKAGES g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev \
wine wine64 wine32:i386 groff-base procps bsdutils wixl msitools icoutils"
fi
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  case "$missing" in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
  esac
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
else
  echo "missing packages; run as root:" >&2
  echo "  apt-get install -y$missing" >&2
  exit 1
fi
