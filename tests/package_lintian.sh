#!/bin/sh
# package_lintian.sh PACKAGE_DIR: lintian on every .deb there. Fails on any
# error or warning, and on the informational tags of binaries built without
# the distribution's hardening or of a static library left unstripped.
set -eu
out=$(lintian --fail-on error,warning --display-info "$1"/*.deb 2>&1) || { echo "$out"; exit 1; }
echo "$out"
if echo "$out" | grep -E '^I: .*(hardening-|unneeded-section)'; then
  echo "package_lintian: the tags above must not appear" >&2
  exit 1
fi
