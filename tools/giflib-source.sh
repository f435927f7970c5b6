#!/bin/sh
# Unpacks into DIR the Debian source of the giflib the native programs link
# (libgif-dev's own version), for the page's module: there is no giflib built
# for WebAssembly, and the page's GIFs are to be those flipbook writes, byte
# for byte. apt reads the system's archives as source archives through a
# state of its own under DIR.apt, so that the system's lists stay as they are.
set -e
dir=$1
[ -f "$dir/egif_lib.c" ] && exit 0
version=$(dpkg-query -W -f='${source:Version}' libgif-dev)
state=$(realpath -m "$dir.apt")
rm -rf "$state" "$dir"
mkdir -p "$state/parts" "$state/lists/partial" "$state/cache/archives/partial" "$state/get"
for f in /etc/apt/sources.list.d/*.sources; do
  # One that lists source archives already would list them twice.
  [ -f "$f" ] && ! grep -q deb-src "$f" && sed 's/^Types:.*/Types: deb-src/' "$f" > "$state/parts/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^deb /deb-src /p' "$f"
done > "$state/sources.list"
apt_get() {
  apt-get -qq -o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts="$state/parts" \
    -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" -o APT::Sandbox::User=root "$@"
}
apt_get update
(cd "$state/get" && apt_get source --download-only "giflib=$version")
dpkg-source --no-check -x "$state/get"/giflib_*.dsc "$dir" >/dev/null
rm -rf "$state" "$(dirname "$dir")"/giflib_*
