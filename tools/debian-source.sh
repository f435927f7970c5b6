#!/bin/sh
# Unpacks Debian's source package of an installed binary package:
#   tools/debian-source.sh PACKAGE DIR
# and prints the unpacked tree's path, DIR/SRCPKG_VERSION/SRCPKG-UPSTREAM.
# The builds that have no Debian package of a library to link (the page's
# giflib, the Windows programs' libpng and giflib) compile this source, so
# that they decode and encode as the Linux programs do.
# apt reads the system's archives as source archives through a state of its
# own under DIR, so the system's lists and sources stay as they are; apt-get
# checks what it fetches against the archive's signed indexes. Nothing comes
# from anywhere else. When the archive cannot give the installed version (it
# keeps only the newest of each suite, and a mirror may lack the security
# suite's sources), the newest one it gives of the same upstream version is
# taken, and a line on standard error says so. A tree is unpacked once per
# version; runs that share DIR take turns.
set -eu

fail() {
  echo "debian-source: $*" >&2
  exit 1
}

[ $# -eq 2 ] || fail "usage: $0 PACKAGE DIR"
mkdir -p "$2"
DIR=$(readlink -f "$2")
want=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$1" 2>/dev/null) || fail "$1 is not installed"
package=${want%=*}
wanted=${want#*=}

exec 9>"$DIR/.lock"
flock 9

tree() {
  find "$DIR/${package}_$1" -mindepth 1 -maxdepth 1 -type d
}
for done in "$DIR/${package}_$wanted/.unpacked" "$DIR/${package}_${wanted%-*}"-*/.unpacked; do
  [ -f "$done" ] || continue
  version=$(basename "$(dirname "$done")")
  version=${version#"${package}_"}
  [ "$version" = "$wanted" ] || echo "debian-source: $package $version, as the archive gives no source of $1's $wanted" >&2
  tree "$version"
  exit 0
done

state=$DIR/.apt
rm -rf "$state"
mkdir -p "$state/parts" "$state/lists/partial" "$state/cache/archives/partial"
for f in /etc/apt/sources.list.d/*.sources; do
  # Each archive once: one that lists source archives already is a copy.
  if [ -f "$f" ] && ! grep -q deb-src "$f"; then
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$state/parts/$(basename "$f")"
  fi
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  if [ -f "$f" ]; then sed -n 's/^deb /deb-src /p' "$f"; fi
done >"$state/sources.list"
options="-o Dir::Etc::SourceList=$state/sources.list -o Dir::Etc::SourceParts=$state/parts
  -o Dir::State::Lists=$state/lists -o Dir::Cache=$state/cache -o APT::Sandbox::User=root"
apt_get() {
  # shellcheck disable=SC2086 # the options are words
  apt-get -qq $options "$@"
}
apt_get update >"$state/update.log" 2>&1 || {
  tail -n 5 "$state/update.log" >&2
  fail "apt-get update of the source indexes failed"
}
versions=$(apt-cache $options showsrc --only-source "$package" 2>/dev/null | sed -n 's/^Version: //p' |
  awk -v w="$wanted" -v u="${wanted%-*}-" 'index($0, u) == 1 && $0 != w' | sort -Vru)
for version in "$wanted" $versions; do
  out=$DIR/${package}_$version
  rm -rf "$out"
  mkdir -p "$out"
  (cd "$out" && apt_get source --only-source "$package=$version" >"$out/apt-get-source.log" 2>&1) || continue
  touch "$out/.unpacked"
  [ "$version" = "$wanted" ] || echo "debian-source: $package $version, as the archive gives no source of $1's $wanted" >&2
  rm -rf "$state"
  tree "$version"
  exit 0
done
tail -n 5 "$DIR/${package}_$wanted/apt-get-source.log" >&2
fail "the archive gives no source of $package $wanted (the installed $1's) nor of its upstream version"
