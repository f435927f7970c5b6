#!/bin/sh
# The Windows stage of make test (make test-windows), once make windows has
# built both architectures with their tests and packed the zips:
#   stage.sh SOURCE_DIR WINDOWS_DIR HOST_BUILD VERSION JOBS
# For each architecture that this machine can run under wine:
#   - raster's, formats' and fileio's Windows tests, through ctest (the
#     toolchain's emulator is wine);
#   - pageconv from the unpacked zip through the Linux build's end-to-end
#     tests (PAGECONV_WRAPPER, PAGECONV_PROGRAM) labelled windows, those that
#     do not rest on POSIX alone (pageconv/tests/cli_test.cpp says which are
#     left out), under each RASTER_CPU level: their expected bytes are what
#     the Linux build gives;
#   - the sample, a write that fails and Ctrl-C during the write, each
#     against the Linux build's pageconv (HOST_BUILD) byte for byte;
#   - flipbook's commands on the sample and on pictures of every kind it
#     imports (tests/windows/flipbook.sh), against the Linux build's
#     flipbook byte for byte, and standard input's temporary copy gone from
#     %TEMP% once read;
#   - the console (tests/windows/console.sh): patterns through cmd, the
#     console's text on code pages 932 and 65001 through a pseudo-terminal,
#     the code page after Ctrl-C, a full disk and a long name;
#   - flipbook play in wine's console in tmux, and both programs in a console
#     of their own, as from Explorer (tests/windows/play.sh);
#   - the programs' version information, icon and manifest, the winget and
#     scoop manifests' SHA-256, and the MSI installed, used by name through
#     the system PATH and uninstalled without a trace (tests/windows/install.sh);
#   - the consumer project built with mingw against the unpacked zip, DLL and
#     static, and run.
# One wineserver serves the whole stage; its prefix is inside WINDOWS_DIR.
set -eu
# A write past the file size limit fails (EFBIG) instead of ending the
# process, on both sides.
trap '' XFSZ
src=$1 out=$2 host=$3 version=$4 jobs=$5
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# The prefix is made once, before the tests start wine side by side.
/usr/lib/wine/wine64 wineboot -i

fail() {
  echo "windows stage, $arch: $*" >&2
  exit 1
}

# Runs pageconv of both builds on the file $1 in directory $2 (holding the
# frame file $3 beforehand, if given), with a file size limit of $4 KiB if
# given; the console bytes and the frame file must be the same.
same_as_linux() {
  for side in linux windows; do
    rm -rf "$2/$side" && mkdir -p "$2/$side" && cp "$1" "$2/$side/in.pag"
    [ -n "$3" ] && printf '%s' "$3" > "$2/$side/in.kdk"
  done
  (cd "$2/linux" && ulimit -f "${4:-unlimited}" && "$host/pageconv/pageconv" in.pag > console 2> reason || true)
  (cd "$2/windows" && ulimit -f "${4:-unlimited}" && "$wine" "$exe" in.pag > console 2> reason || true)
  cmp "$2/linux/console" "$2/windows/console" || fail "console bytes differ on $1"
  cmp "$2/linux/in.kdk" "$2/windows/in.kdk" || fail "frame files differ on $1"
  [ "$(ls -A "$2/windows" | tr '\n' ' ')" = "console in.kdk in.pag reason " ] ||
    fail "left behind in $2/windows: $(ls -A "$2/windows")"
}

for arch in win32 win64; do
  case $arch in
    win32) wine=/usr/lib/wine/wine triplet=i686-w64-mingw32 ;;
    win64) wine=/usr/lib/wine/wine64 triplet=x86_64-w64-mingw32 ;;
  esac
  build=$out/$arch/build
  unpacked=$out/$arch/unpacked
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  (cd "$unpacked" && cmake -E tar xf "$out/pageconv-$version-$arch.zip")
  # The zip's top holds the programs, as portable installs take them.
  prefix=$unpacked
  exe=$prefix/pageconv.exe
  # Every DLL the programs and the library import is Windows' own: the C
  # and C++ runtimes and winpthread are linked in.
  for binary in "$exe" "$prefix/flipbook.exe" "$prefix/bin/libraster.dll"; do
    imports=$("$triplet-objdump" -p "$binary" | sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')
    for dll in $imports; do
      case $dll in
        KERNEL32.dll | msvcrt.dll | SHELL32.dll) ;;
        *) fail "$binary needs $dll, which Windows does not have" ;;
      esac
    done
  done
  consumer="$src/tests/consumer $out/$arch/consumer --build-generator Ninja
    --build-options --toolchain $src/cmake/$triplet.cmake -Draster_DIR=$prefix/lib/cmake/raster"

  if ! "$wine" --version > /dev/null 2>&1; then
    # A kernel without 32-bit support (some virtual machines) cannot start
    # wine's 32-bit loader: the programs are built, packed and linked, not run.
    echo "windows stage: this machine cannot run $wine; $arch is built, packed and linked but not run" >&2
    ctest --build-and-test $consumer
    continue
  fi

  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"

  PAGECONV_WRAPPER=$wine PAGECONV_PROGRAM=$exe \
    ctest --test-dir "$host" --output-on-failure --no-tests=error -j "$jobs" -L '^windows$'

  work=$out/$arch/compare
  rm -rf "$work" && mkdir -p "$work"
  same_as_linux "$src/examples/life.pag" "$work/sample" ""
  # The write fails a little way in (the sample's frame file is 1.3 MB):
  # the old frame file is kept and no temporary file is left.
  same_as_linux "$src/examples/life.pag" "$work/limit" "the old frame file" 200
  [ "$(cat "$work/limit/windows/in.kdk")" = "the old frame file" ] ||
    fail "a failed write replaced the old frame file"

  # Ctrl-C (SIGINT, which wine hands to the console's control handlers) while
  # a 12 000-page frame file is written: the old one stays, nothing else.
  ctrl=$work/ctrl
  mkdir -p "$ctrl"
  { printf '\0\0\0\0\0\0\0\0\340\56\0\0'; for i in $(seq 40); do tail -c +13 "$src/examples/life.pag"; done; } > "$ctrl/big.pag"
  printf 'the old frame file' > "$ctrl/big.kdk"
  (cd "$ctrl" && exec "$wine" "$exe" big.pag > console 2>&1) &
  pid=$!
  i=0
  while ! ls -A "$ctrl" | grep -q '^\.tmp' && [ $i -lt 3000 ]; do sleep 0.01; i=$((i + 1)); done
  kill -INT $pid
  wait $pid || true
  [ "$(cat "$ctrl/big.kdk")" = "the old frame file" ] || fail "Ctrl-C: the old frame file was not kept"
  [ "$(ls -A "$ctrl" | tr '\n' ' ')" = "big.kdk big.pag console " ] || fail "Ctrl-C left: $(ls -A "$ctrl")"

  sh "$src/tests/windows/console.sh" "$src" "$work/console" "$host" "$wine" "$prefix" ||
    fail "the console does not show what it should"
  sh "$src/tests/windows/flipbook.sh" "$src" "$work/flipbook" "$host" "$wine" "$prefix/flipbook.exe" ||
    fail "flipbook differs from the Linux build's"
  sh "$src/tests/windows/play.sh" "$work/play" "$wine" "$prefix" "$src/examples/life.pag" ||
    fail "flipbook does not play in the console"
  sh "$src/tests/windows/install.sh" "$out" "$version" "$arch" "$wine" "$work/install" "$src/examples/life.pag" ||
    fail "the Windows install does not do what it should"

  # Standard input read from a pipe is copied into a temporary file that
  # goes when it is closed (FILE_FLAG_DELETE_ON_CLOSE): nothing of it stays
  # in %TEMP%, which wine keeps in its prefix.
  temp=$("$wine" cmd /c echo %TEMP% | tr -d '\r')
  temp=$("$wine" winepath.exe -u "$temp" | tr -d '\r')
  [ -d "$temp" ] || fail "%TEMP% is no directory here: $temp"
  before=$(ls -A "$temp")
  cat "$src/examples/life.pag" | "$wine" "$prefix/flipbook.exe" info - > "$work/stdin-info" ||
    fail "info - of a pipe failed"
  [ "$(head -n 1 "$work/stdin-info")" = "-: page file, valid" ] || fail "info - of a pipe: $(cat "$work/stdin-info")"
  [ "$(ls -A "$temp")" = "$before" ] || fail "info - left its copy of standard input in %TEMP%: $(ls -A "$temp")"

  ctest --build-and-test $consumer --test-command ctest --output-on-failure
done
