#!/bin/sh
# flipbook for Windows against the Linux build's, on the sample and on
# pictures of every kind it imports:
#   flipbook.sh SOURCE_DIR WORK HOST_BUILD WINE FLIPBOOK_EXE
# HOST_BUILD is the Linux build holding flipbook and pageconv.
# Each command runs on both sides in a directory of its own holding the same
# files; standard output, standard error, the exit status and every file the
# command leaves must be the same bytes. Then what only the Windows build
# says: that video comes in through ffmpeg's pipe, and that it writes none.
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
# The other kinds, made by their own tools from ffmpeg's test pictures: a
# progressive JPEG big enough to be decoded at an eighth; a lossy WebP
# with alpha and an animated one of lossless and lossy frames (blended
# and disposed); BMPs of 24, 8 and 1 bits; a TIFF of five pages, RGB in
# LZW strips, 16-bit grey in Deflate tiles, a palette in PackBits, JPEG and
# one bit in CCITT Group 4.
ffmpeg_quiet() { ffmpeg -loglevel error -nostdin "$@"; }
(cd "$fixtures" &&
  ffmpeg_quiet -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 photo.ppm &&
  cjpeg -quality 85 -progressive -outfile photo.jpg photo.ppm &&
  ffmpeg_quiet -f lavfi -i "testsrc2=size=320x240,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*X/W'" \
    -frames:v 1 alpha.png &&
  cwebp -quiet -q 75 -alpha_q 90 alpha.png -o still.webp &&
  ffmpeg_quiet -f lavfi -i "testsrc2=size=200x150:rate=5,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(mod(X+N*40,200),100),255,0)'" \
    -frames:v 4 frame%d.png &&
  img2webp -loop 0 -d 200 -lossless frame1.png frame2.png -lossy frame3.png frame4.png -o animated.webp > /dev/null 2>&1 &&
  for format in bgr24:24 pal8:8 monob:1; do
    ffmpeg_quiet -i photo.ppm -vf scale=400:300 -pix_fmt "${format%:*}" "photo${format#*:}.bmp" || exit 1
  done &&
  ffmpeg_quiet -i photo.ppm -vf scale=400:300 -pix_fmt rgb24 -compression_algo lzw rgb.tif &&
  ffmpeg_quiet -i photo.ppm -vf scale=300:400 -pix_fmt gray16le -compression_algo deflate grey16.tif &&
  ffmpeg_quiet -i photo.ppm -vf scale=400:300 -pix_fmt pal8 -compression_algo packbits palette.tif &&
  ffmpeg_quiet -i photo.ppm -vf scale=400:300 -pix_fmt monob mono.tif &&
  tiffcp -c jpeg:75 rgb.tif jpeg.tif && tiffcp rgb.tif pages.tif &&
  tiffcp -a -c zip -t -w 64 -l 64 grey16.tif pages.tif && tiffcp -a palette.tif jpeg.tif pages.tif &&
  tiffcp -a -c g4 mono.tif pages.tif &&
  rm photo.ppm alpha.png frame?.png rgb.tif grey16.tif palette.tif mono.tif jpeg.tif) ||
  fail "the pictures of the other kinds could not be made"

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
same_as_linux export life.pag out.gif --frames 0-9 --scale 3
same_as_linux export life.kdk out.pag --frames 10-20
same_as_linux export life.pag - --format png --frame 5 --scale 1
# PBM's line ends on standard output, which text mode would make CR LF.
same_as_linux export life.pag - --format pbm --frames 298-299
same_as_linux import out.pag grey.pgm life.png life.gif --dither diffusion
same_as_linux -i grey.pgm import out.pag - --fill --background white
same_as_linux info photo.jpg
same_as_linux import out.pag photo.jpg
same_as_linux import out.pag still.webp animated.webp --background white
same_as_linux import out.pag photo24.bmp photo8.bmp photo1.bmp --dither diffusion
same_as_linux import out.pag pages.tif --fill
same_as_linux import out.pag life.kdk life.pag
same_as_linux info missing.pag

# Playing needs a console on standard output, as on Linux a terminal
# (tests/windows/play.sh plays in one).
same_as_linux play life.pag

dir=$work/windows-only && mkdir -p "$dir" && cp "$fixtures/life.pag" "$dir/"
# Nor does it write video: an MP4 or a WebM is refused, saying why, and
# nothing is written.
for out in out.mp4 out.webm; do
  (cd "$dir" && "$wine" "$exe" export life.pag $out > stdout 2> stderr; echo $? > status) || true
  [ "$(cat "$dir/status")" = 1 ] && [ ! -e "$dir/$out" ] &&
    [ "$(cat "$dir/stderr")" = "flipbook: $out: this build writes no video: MP4 and WebM need libavcodec and libavformat, which it does not have" ] ||
    fail "export to $out does not say that the build writes no video: $(cat "$dir/stderr")"
done
# A file that begins no picture: the Linux build names video among what it
# reads, this one names pictures only.
printf 'some words\n' > "$dir/notes.txt"
(cd "$dir" && "$wine" "$exe" import out.pag notes.txt > stdout 2> stderr; echo $? > status) || true
[ "$(cat "$dir/status")" = 1 ] &&
  [ "$(cat "$dir/stderr")" = "flipbook: notes.txt: not a picture flipbook reads: PNG, GIF, PBM, PGM, PPM, BMP, JPEG, TIFF or WebP" ] ||
  fail "import of a file of words does not name the pictures it reads: $(cat "$dir/stderr")"
"$wine" "$exe" import --help > "$dir/help"
grep -q "this build reads no video itself: video comes in through ffmpeg's pipe" "$dir/help" ||
  fail "import's help does not say that video comes in through ffmpeg's pipe"
! grep -q -- --duration "$dir/help" || fail "import's help offers the video options"
