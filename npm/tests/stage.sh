#!/bin/sh
# The packed package tested as a user installs it: a scratch project with
# this directory's files, typescript from the lock file, the tarball
# installed offline (it has no dependencies), then tsc --strict over the
# typed samples and node --test over the cases, through import and require,
# and in headless Chromium through the page tests' puppeteer-core.
# Usage: stage.sh SOURCE_DIR TARBALL SCRATCH_DIR NATIVE_BUILD_DIR DRIVER_NODE_MODULES
set -eu
source_dir=$1
tarball=$2
scratch=$3
native=$4
driver=$5

rm -rf "$scratch"
mkdir -p "$scratch"
cp "$source_dir"/npm/tests/package.json "$source_dir"/npm/tests/package-lock.json "$source_dir"/npm/tests/*.*ts \
  "$source_dir"/npm/tests/*.mjs "$source_dir"/npm/tests/*.cjs "$scratch"/
cd "$scratch"
npm ci --no-audit --no-fund --silent
npm install --offline --no-save --no-audit --no-fund --silent "$tarball"
npx tsc --strict --noEmit --module nodenext --moduleResolution nodenext --target es2022 typed_sample.mts typed_sample.cts
FLIPBOOK="$native/flipbook/flipbook" PAGECONV="$native/pageconv/pageconv" EXAMPLES="$source_dir/examples" \
  SCHEMA="$source_dir/docs/info.schema.json" node --test import_test.mjs require_test.cjs
FLIPBOOK="$native/flipbook/flipbook" PAGECONV="$native/pageconv/pageconv" EXAMPLES="$source_dir/examples" \
  NODE_PATH="$driver" node --test browser_test.cjs
