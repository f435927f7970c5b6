#!/bin/sh
# What a user of the Windows console meets, under wine:
#   console.sh SOURCE_DIR WORK HOST_BUILD WINE BIN_DIR
# HOST_BUILD is the Linux build holding pageconv and flipbook, BIN_DIR the
# unpacked zip's bin\.
#   - patterns given through cmd, which passes them as typed: expanded by
#     both programs, in the order dir lists them, against the Linux build
#     given the names the pattern stands for; a pattern that matches nothing
#     named in its error; a name without one as it was;
#   - the console's text through a pseudo-terminal (script(1) around wine's
#     cmd) on code pages 932 and 65001: pageconv's Shift_JIS progress and the
#     UTF-8 names in its reasons, and flipbook's names, each read whole;
#   - the code page as it was after flipbook ends by Ctrl-C (SIGINT, which
#     wine hands to the console's control handlers);
#   - a full disk (a small tmpfs, where this machine lets the stage mount
#     one), and a name longer than the C runtime's PATH_MAX four times over,
#     in the same words as the Linux build's.
set -eu
src=$1 work=$2 host=$3 wine=$4 bin=$5

fail() {
  echo "the Windows console: $*" >&2
  exit 1
}

rm -rf "$work" && mkdir -p "$work"
work=$(readlink -f "$work")
pageconv=$("$wine" winepath.exe -w "$bin/pageconv.exe" | tr -d '\r')
flipbook=$("$wine" winepath.exe -w "$bin/flipbook.exe" | tr -d '\r')

# A page file of the sample's first $1 pages.
page_file() {
  printf '\0\0\0\0\0\0\0\0'
  printf "\\$(printf %o "$1")\\0\\0\\0"
  tail -c +13 "$src/examples/life.pag" | head -c $(($1 * 2400))
}

# Runs "$1 & $2 …" (cmd's words) in cmd on a console whose code page is
# $CODE_PAGE, in the current directory, through a pseudo-terminal; prints
# what the console showed, as the terminal's UTF-8, without its escape
# sequences, carriage returns and the line the console ends on.
on_console() {
  command="chcp $CODE_PAGE >nul"
  for part in "$@"; do command="$command & $part"; done
  script -q -e -c "$wine cmd /c '$command'" "$work/typescript" < /dev/null > /dev/null 2>&1 || true
  sed -e '1d' -e '/^Script done/d' "$work/typescript" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1b\][^\x07]*\x07//g' |
    tr -d '\r' | sed '${/^$/d}'
}

# Patterns through cmd.
dir=$work/wildcards
mkdir -p "$dir"
for name in b.pag A.pag C.PAG 変換.pag ない.pag; do page_file 3 > "$dir/$name"; done
printf 'some words\n' > "$dir/notes.txt"
(cd "$dir" && "$wine" cmd /c "$flipbook info *.pag plain.pag" > windows.out 2> windows.err; echo $? > windows.status) || true
(cd "$dir" && "$host/flipbook/flipbook" info A.pag b.pag C.PAG ない.pag 変換.pag plain.pag > linux.out 2> linux.err
  echo $? > linux.status) || true
for part in out err status; do
  cmp "$dir/linux.$part" "$dir/windows.$part" || fail "flipbook info *.pag through cmd: standard $part differs"
done
(cd "$dir" && "$wine" cmd /c "$flipbook info zz*.pag" > none.out 2> none.err; echo $? > none.status) || true
[ "$(cat "$dir/none.status")" = 1 ] && [ ! -s "$dir/none.out" ] &&
  [ "$(cat "$dir/none.err")" = "flipbook: zz*.pag: Invalid argument" ] ||
  fail "a pattern that matches nothing: $(cat "$dir/none.err")"
mkdir -p "$dir/linux"
(cd "$dir" && cp A.pag b.pag C.PAG ない.pag 変換.pag linux/)
(cd "$dir" && "$wine" cmd /c "$pageconv ?.pag ??.pag zz*.pag" > windows.console 2> windows.reason) || true
(cd "$dir/linux" && "$host/pageconv/pageconv" A.pag b.pag C.PAG ない.pag 変換.pag > ../linux.console 2> /dev/null) || true
# The Linux side has no name for a pattern Windows cannot open: its last
# file's messages come from a name that is missing.
(cd "$dir/linux" && "$host/pageconv/pageconv" missing.pag >> ../linux.console 2> /dev/null) || true
cmp "$dir/linux.console" "$dir/windows.console" || fail "pageconv ?.pag ??.pag zz*.pag: the console bytes differ"
[ "$(cat "$dir/windows.reason")" = "pageconv: zz*.pag: Invalid argument" ] ||
  fail "pageconv's pattern that matches nothing: $(cat "$dir/windows.reason")"
# A pattern matches regardless of case, as Windows' names do.
for name in A b C ない 変換; do
  cmp "$dir/linux/$name.kdk" "$dir/$name.kdk" || fail "the frame file of $name, through a pattern, differs"
done

# The console's text on both code pages. What it must show: the Linux
# build's bytes as UTF-8, each reason behind the "error" it belongs to.
dir=$work/console
mkdir -p "$dir/linux"
page_file 3 > "$dir/変換.pag"
cp "$dir/変換.pag" "$dir/linux/"
(cd "$dir/linux" && "$host/pageconv/pageconv" 変換.pag 無い.pag > ../progress 2> ../reasons) || true
iconv -f SHIFT_JIS -t UTF-8 "$dir/progress" |
  awk -v reasons="$dir/reasons" '{ if (sub(/error/, "\001")) { getline line < reasons; sub(/\001/, "error" line "\n") } print }' \
    > "$dir/pageconv.expected"
(cd "$dir/linux" && "$host/flipbook/flipbook" info 変換.pag > ../flipbook.expected
  "$host/flipbook/flipbook" info 無い.pag 2>> ../flipbook.expected) || true
for CODE_PAGE in 932 65001; do
  (cd "$dir" && on_console "$pageconv 変換.pag 無い.pag") > "$dir/pageconv.$CODE_PAGE"
  diff "$dir/pageconv.expected" "$dir/pageconv.$CODE_PAGE" >&2 ||
    fail "pageconv on a console of code page $CODE_PAGE does not show its messages as Linux's"
  (cd "$dir" && on_console "$flipbook info 変換.pag" "$flipbook info 無い.pag") > "$dir/flipbook.$CODE_PAGE"
  diff "$dir/flipbook.expected" "$dir/flipbook.$CODE_PAGE" >&2 ||
    fail "flipbook on a console of code page $CODE_PAGE does not show its messages as Linux's"
done

# Ctrl-C while flipbook reads the console: cmd's chcp, after it, finds the
# code page flipbook found.
CODE_PAGE=932
: > "$work/typescript"
(sleep 60 | script -q -c "$wine cmd /c 'chcp $CODE_PAGE >nul & $flipbook info - & chcp'" "$work/typescript" > /dev/null 2>&1) &
session=$!
i=0 pid=
while [ -z "$pid" ] && [ $i -lt 600 ]; do
  sleep 0.1
  i=$((i + 1))
  pid=$(pgrep -f '^[A-Z]:.*flipbook\.exe info -$' | head -n 1) || true
done
[ -n "$pid" ] || fail "flipbook info - did not start on the console"
# Until it has switched the console to UTF-8 and waits for a key.
sleep 2
kill -INT "$pid"
i=0
while ! grep -q "Active code page" "$work/typescript" && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
kill "$session" 2> /dev/null || true
wait "$session" 2> /dev/null || true
grep -a "Active code page" "$work/typescript" | tr -d '\r' | grep -q "Active code page: $CODE_PAGE$" ||
  fail "after Ctrl-C the console's code page is $(grep -a 'Active code page' "$work/typescript" | tr -d '\r')"

# Runs pageconv of both builds on $2 in $1/linux and $1/windows, leaving
# their console bytes and reasons in $work; those and what the directories
# hold must be the same ($3 says what is tried).
same_as_linux() {
  (cd "$1/linux" && "$host/pageconv/pageconv" "$2" > "$work/linux.console" 2> "$work/linux.reason") || true
  (cd "$1/windows" && "$wine" "$bin/pageconv.exe" "$2" > "$work/windows.console" 2> "$work/windows.reason") || true
  cmp "$work/linux.console" "$work/windows.console" || fail "$3: the console bytes differ"
  cmp "$work/linux.reason" "$work/windows.reason" || fail "$3: $(cat "$work/windows.reason")"
  [ "$(cd "$1/linux" && find . | sort)" = "$(cd "$1/windows" && find . | sort)" ] ||
    fail "$3: left behind: $(cd "$1/windows" && find . | sort)"
}

# A full disk: both sides' 20 pages (48 KB each) on a file system of 128 KB,
# which leaves too little for either frame file (88 KB).
disk=$work/disk
mkdir -p "$disk"
if mount -t tmpfs -o size=128k pageconv-full "$disk" 2> "$work/mount.err"; then
  mkdir -p "$disk/linux" "$disk/windows"
  page_file 20 > "$disk/linux/in.pag"
  page_file 20 > "$disk/windows/in.pag"
  status=0
  (same_as_linux "$disk" in.pag "a full disk") || status=$?
  umount "$disk"
  [ $status = 0 ] || exit $status
  [ "$(cat "$work/windows.reason")" = "pageconv: in.pag: cannot write in.kdk: No space left on device" ] ||
    fail "a full disk: $(cat "$work/windows.reason")"
else
  echo "windows stage: a full disk is not tried: this machine cannot mount a tmpfs ($(cat "$work/mount.err"))" >&2
fi

# A name of 1 205 bytes, where the frame file's name is a directory.
dir=$work/long
long=$(printf 'd%.0s' $(seq 200))
long=$long/$long/$long/$long/$long/$long
for side in linux windows; do
  mkdir -p "$dir/$side/$long/in.kdk"
  page_file 3 > "$dir/$side/$long/in.pag"
done
same_as_linux "$dir" "$long/in.pag" "a long name"
