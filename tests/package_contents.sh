#!/bin/sh
# Checks the unpacked Debian package: PACKAGE_DIR holds the .deb and root/,
# the tree dpkg -x made of it. Runs both programs from it on the sample and
# builds the consumer through the packaged pkg-config file.
set -eu
pkg=$1 sample=$2 consumer=$3
root=$pkg/root
deb=$(ls "$pkg"/*.deb)
fail() { echo "package: $*" >&2; exit 1; }

for f in usr/bin/pageconv usr/bin/flipbook usr/include/raster/raster.h \
         usr/share/man/man1/pageconv.1 usr/share/man/man1/flipbook.1; do
  [ -e "$root/$f" ] || fail "$f missing"
done
find "$root" -name libraster.a | grep -q . || fail "libraster.a missing"
find "$root" -name raster-config.cmake | grep -q . || fail "the CMake package is missing"
pc=$(find "$root" -name raster.pc)
[ -n "$pc" ] || fail "raster.pc missing"
# Only the raster library's header is installed.
[ "$(ls "$root/usr/include")" = raster ] || fail "headers besides raster/: $(ls "$root/usr/include")"

# Dependencies worked out from the programs: the C++ runtime and the
# picture libraries flipbook links.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libpng libgif; do
  echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$sample" "$work/life.pag"
"$root/usr/bin/pageconv" "$work/life.pag" > /dev/null
"$root/usr/bin/flipbook" verify "$work/life.pag" "$work/life.kdk"
"$root/usr/bin/flipbook" --version | grep -q "flipbook" || fail "flipbook --version"

PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs raster > "$work/flags"
c++ "$consumer" $(cat "$work/flags") -o "$work/consumer"
"$work/consumer"
