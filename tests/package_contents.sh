#!/bin/sh
# package_contents.sh PACKAGE_DIR SAMPLE HEADER CONSUMER_DIR VERSION
# Checks the Debian packages in PACKAGE_DIR, and root/, the tree dpkg -x made
# of the three: what each holds, their control fields, the shared library's
# soname and exports, both programs run on the sample, and the consumer
# built through the packaged pkg-config file.
set -eu
pkg=$1 sample=$2 header=$3 consumer=$4 version=$5
root=$pkg/root
lib=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg --print-architecture)
fail() { echo "package: $*" >&2; exit 1; }
deb() { echo "$pkg/$1_${version}_$arch.deb"; }

# Each package holds these files and its /usr/share/doc/<package>/, nothing
# more: a file in the wrong package breaks installing the library alone.
holds() {
  got=$(dpkg-deb --fsys-tarfile "$(deb "$1")" | tar -t | sed 's#^\./##' | grep -v -e '/$' -e '^$' |
        grep -v "^usr/share/doc/$1/" | LC_ALL=C sort | tr '\n' ' ')
  [ "$got" = "$2" ] || fail "$1 holds: $got
expected: $2"
  for f in copyright changelog.gz; do
    dpkg-deb -c "$(deb "$1")" | grep -q "\./usr/share/doc/$1/$f\$" || fail "$1 lacks /usr/share/doc/$1/$f"
  done
}
holds libraster1 "$lib/libraster.so.1 $lib/libraster.so.$version "
holds libraster-dev "usr/include/raster/raster.h $lib/cmake/raster/raster-config-version.cmake \
$lib/cmake/raster/raster-config.cmake $lib/cmake/raster/raster-shared-targets-none.cmake \
$lib/cmake/raster/raster-shared-targets.cmake $lib/cmake/raster/raster-static-targets-none.cmake \
$lib/cmake/raster/raster-static-targets.cmake $lib/libraster.a $lib/libraster.so $lib/pkgconfig/raster.pc "
holds pageconv "usr/bin/flipbook usr/bin/pageconv usr/share/man/man1/flipbook.1.gz usr/share/man/man1/pageconv.1.gz "

# debian/changelog gives the packages' version: the same as the project's.
for p in libraster1 libraster-dev pageconv; do
  [ -e "$(deb $p)" ] || fail "$(deb $p) missing: debian/changelog and the project's version $version differ?"
done

field() { dpkg-deb -f "$(deb "$1")" "$2"; }
field libraster-dev Depends | grep -qF "libraster1 (= $version)" ||
  fail "libraster-dev must depend on libraster1 (= $version): $(field libraster-dev Depends)"
# A program built against this version asks for this version or later.
shlibs=$(dpkg-deb -I "$(deb libraster1)" shlibs)
[ "$shlibs" = "libraster 1 libraster1 (>= $version)" ] || fail "libraster1 shlibs: $shlibs"
dpkg-deb -I "$(deb libraster1)" symbols > /dev/null || fail "libraster1 has no symbols file"
# The programs' dependencies are worked out from them: the C++ runtime and
# the picture libraries flipbook links. They link the library statically.
depends=$(field pageconv Depends)
for l in libc6 libstdc++6 libpng libgif; do
  echo "$depends" | grep -q "$l" || fail "pageconv's Depends lacks $l: $depends"
done
echo "$depends" | grep -q libraster && fail "pageconv depends on the library: $depends"

# The shared library: its soname, and exactly the functions raster.h
# declares exported (the internals are hidden).
soname=$(readelf -d "$root/$lib/libraster.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libraster.so.1 ] || fail "soname $soname, expected libraster.so.1"
[ "$(readlink "$root/$lib/libraster.so")" = libraster.so.1 ] || fail "libraster.so does not point to libraster.so.1"
exported=$(nm -DC --defined-only "$root/$lib/libraster.so.1" | sed 's/^[0-9a-f]* [A-Za-z] //' | LC_ALL=C sort)
echo "$exported" | grep -v '^raster::' && fail "exported outside namespace raster: see above"
exported_names=$(echo "$exported" | sed 's/^raster::\([a-z_0-9]*\)(.*/\1/' | LC_ALL=C sort)
declared=$(sed -n 's/^[A-Za-z][A-Za-z0-9_ ]*[ *]\([a-z_0-9]*\)(.*/\1/p' "$header" | grep -v '^static_assert$' | LC_ALL=C sort)
[ -n "$declared" ] || fail "no functions read from $header"
[ "$exported_names" = "$declared" ] || fail "exported: $(echo $exported_names)
declared in raster.h: $(echo $declared)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$sample" "$work/life.pag"
"$root/usr/bin/pageconv" "$work/life.pag" > /dev/null
"$root/usr/bin/flipbook" verify "$work/life.pag" "$work/life.kdk"
"$root/usr/bin/flipbook" --version | grep -q "flipbook" || fail "flipbook --version"

sh "$consumer/pkg_config.sh" "$root/$lib/pkgconfig" "$work"
