#!/bin/sh
# flipbook for Windows against the Linux build's, on the sample:
#   flipbook.sh SOURCE_DIR WORK HOST_BUILD WINE FLIPBOOK_EXE
# HOST_BUILD is the Linux build holding flipbook and pageconv.
# Each command runs on both sides in a directory of its own holding the same
# files; standard output, standard error, the exit status and every file the
# command leaves must be the same bytes. Then what only the Windows build
# says: that it does not play, and that video comes in through ffmpeg's pipe.
set -eu
src=$1 work=$2 host=$3 wine=$4 exe=$5
linux=$host/flipbook/flipbook

fail() {
  echo "flipbook on Windows: $*" >&2
  exit 1
}

rm -rf "$work" && mkdir -p "$work/fixtures"
work=$(readlink -f "$work")
fixtures=$work/fixtures
cp "$src/examples/life.pag" "$fixtures/"
# The sample's frame file and the pictures import reads, made by the Linux
# build; a PGM by hand, 5 x 3.
(cd "$fixtures" && "$host/pageconv/pageconv" life.pag > /dev/null &&
  "$linux" export life.pag life.png --frame 7 > /dev/null &&
  "$linux" export life.pag life.gif --frames 0-4 > /dev/null)
printf 'P5\n5 3\n255\n\0\100\200\300\377\377\300\200\100\0\0\377\0\377\0' > "$fixtures/grey.pgm"

n=0
# same_as_linux [-i STDIN] ARGS...: flipbook ARGS on both sides.
same_as_linux() {
  input=/dev/null
  if [ "$1" = -i ]; then input=$fixtures/$2; shift 2; fi
  n=$((n + 1))
  for side in linux windows; do
    dir=$work/$n/$side
    mkdir -p "$dir" && cp "$fixtures"/* "$dir/"
    if [ $side = linux ]; then
      (cd "$dir" && "$linux" "$@" < "$input" > stdout 2> stderr; echo $? > status) || true
    else
      (cd "$dir" && "$wine" "$exe" "$@" < "$input" > stdout 2> stderr; echo $? > status) || true
    fi
  done
  diff -r "$work/$n/linux" "$work/$n/windows" > /dev/null || {
    diff -r "$work/$n/linux" "$work/$n/windows" | head -20 >&2
    fail "flipbook $* differs"
  }
}

same_as_linux info life.pag
same_as_linux info life.kdk
same_as_linux -i life.pag info -
same_as_linux verify life.pag
same_as_linux verify life.kdk
same_as_linux play --print 3 life.pag
same_as_linux -i life.kdk play --print 299 -
same_as_linux export life.pag out.gif --frames 10-40 --fps 12
same_as_linux export life.kdk out.png --frame 150
same_as_linux export life.pag out.png --sheet --frames 0-19 --columns 6
same_as_linux export life.pag out.pbm --frames 298-299
same_as_linux import out.pag grey.pgm life.png life.gif --dither diffusion
same_as_linux -i grey.pgm import out.pag - --fill --background white
same_as_linux info missing.pag

# The Windows build does not play, and says why; video through ffmpeg's pipe.
dir=$work/windows-only && mkdir -p "$dir" && cp "$fixtures/life.pag" "$dir/"
(cd "$dir" && "$wine" "$exe" play life.pag > stdout 2> stderr; echo $? > status) || true
[ "$(cat "$dir/status")" = 2 ] &&
  grep -q "POSIX terminal (its modes, its signals, a wait for keys), which Windows does not give" "$dir/stderr" ||
  fail "play does not say that it needs a terminal Windows does not give: $(cat "$dir/stderr")"
# A file that begins no picture: the Linux build names video among what it
# reads, this one names pictures only.
(cd "$dir" && "$wine" "$exe" import out.pag life.pag > stdout 2> stderr; echo $? > status) || true
[ "$(cat "$dir/status")" = 1 ] &&
  [ "$(cat "$dir/stderr")" = "flipbook: life.pag: not a picture flipbook reads: PNG, GIF, PBM, PGM or PPM" ] ||
  fail "import of a page file does not name the pictures it reads: $(cat "$dir/stderr")"
"$wine" "$exe" import --help > "$dir/help"
grep -q "this build reads no video itself: video comes in through ffmpeg's pipe" "$dir/help" ||
  fail "import's help does not say that video comes in through ffmpeg's pipe"
! grep -q -- --duration "$dir/help" || fail "import's help offers the video options"
