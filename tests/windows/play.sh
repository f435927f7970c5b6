#!/bin/sh
# flipbook play in wine's console, in tmux, as a user plays on Windows: in
# cmd, whose console it shares (so that cmd's code page and modes are what
# it must leave as they were):
#   play.sh WORK WINE PROGRAMS SAMPLE
# (PROGRAMS: the folder holding flipbook.exe and pageconv.exe).
# Frames advance; space pauses; right and left step one frame while paused
# (key events read through ReadConsoleInputW, arrows by their virtual-key
# codes); q ends with status 0, cmd's code page then the one it had; Ctrl-C
# ends with STATUS_CONTROL_C_EXIT, the screen put back.
# wine's console on a Unix terminal draws long runs of braille at shifted
# places (it tracks the terminal's cursor wrongly after them; the Linux
# player's own bytes, replayed through WriteFile, come out the same), so
# the status line's words are read, the last one on the screen, not the
# picture.
set -eu
work=$1 wine=$2 programs=$3 sample=$4

fail() {
  echo "flipbook play on Windows: $*" >&2
  [ -S "$socket" ] && tmux -S "$socket" capture-pane -p -J >&2
  exit 1
}

rm -rf "$work" && mkdir -p "$work"
work=$(readlink -f "$work")
socket=$work/tmux.sock
cp "$sample" "$work/a.pag"
cp "$programs/flipbook.exe" "$programs/pageconv.exe" "$work/"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true' EXIT

screen() { tmux -S "$socket" capture-pane -p -J; }
# The status line can be cut across two rows of the screen: the player's
# words are read from its rows joined.
joined() { screen | tr -d '\n'; }
status() { joined | grep -Eo 'frame [0-9]+ of 300 [^q]*' | tail -n 1; }

# Waits until $1 (screen, joined or status) matches the extended regular expression
# $2; the player and cmd answer within moments, but a loaded machine can
# hold wine up for seconds.
wait_until() {
  i=0
  until $1 | grep -Eq -- "$2"; do
    i=$((i + 1))
    [ $i -lt 600 ] || fail "the $1 never showed /$2/"
    sleep 0.1
  done
}
wait_for() { wait_until screen "$1"; }

# The frame on the last status line on the screen, counted from 1.
frame() { status | cut -d' ' -f2; }

# cmd waiting for a command: the last it wrote is its prompt (cut across
# rows when the folder's name is long).
prompt='[A-Z]:\\[^>]*> *$'

# What cmd's variable $1 holds, echoed on a cleared screen.
echoed() {
  tmux -S "$socket" send-keys "cls" Enter "echo value=%$1%" Enter
  wait_for '^value=[^%]'
  screen | sed -n 's/^value=//p' | tr -d '\r'
}

code_page() {
  tmux -S "$socket" send-keys "cls" Enter "chcp" Enter
  wait_for 'code page: [0-9]+'
  screen | grep -Eo 'code page: [0-9]+'
}

tmux -S "$socket" -f /dev/null new-session -d -x 40 -y 14 -c "$work" "$wine cmd"
wait_until joined "$prompt"
before=$(code_page)

tmux -S "$socket" send-keys "flipbook.exe play a.pag" Enter
wait_until status 'frame ([3-9]|[1-9][0-9]+) of 300'
tmux -S "$socket" send-keys Space
wait_until status '\(paused\)'
paused=$(frame)
tmux -S "$socket" send-keys Right
wait_until status "^frame $((paused + 1)) of 300 .*\(paused\)"
tmux -S "$socket" send-keys Left
wait_until status "^frame $paused of 300 .*\(paused\)"
[ "$(frame)" = "$paused" ] || fail "left did not step back to frame $paused"
tmux -S "$socket" send-keys q
wait_until joined "$prompt"
[ "$(echoed ERRORLEVEL)" = 0 ] || fail "q did not end with status 0"
[ "$(code_page)" = "$before" ] || fail "after q the console's $before became $(code_page)"

tmux -S "$socket" send-keys "exit" Enter
i=0
while tmux -S "$socket" has-session 2> /dev/null; do
  i=$((i + 1))
  [ $i -lt 600 ] || fail "cmd did not exit"
  sleep 0.1
done

# Ctrl-C ends wine's cmd with the player (Windows' cmd lives on): the player
# is started from a Unix shell instead, which reads its status, the low byte
# of STATUS_CONTROL_C_EXIT (0xC000013A), once the screen is the shell's again.
tmux -S "$socket" -f /dev/null new-session -d -x 40 -y 14 -c "$work" "env PS1='$ ' sh"
wait_for '^\$ *$'
tmux -S "$socket" send-keys "$wine flipbook.exe play --loop a.pag; echo status=\$?" Enter
wait_until status 'frame ([3-9]|[1-9][0-9]+) of 300'
tmux -S "$socket" send-keys C-c
wait_for '^status=[0-9]+$'
[ "$(screen | sed -n 's/^status=//p')" = 58 ] || fail "Ctrl-C did not end with STATUS_CONTROL_C_EXIT"

# A console of the program's own, as Explorer gives a double-click: wine's
# console for a program started from a Unix shell serves it alone
# (GetConsoleProcessList counts one). pageconv converts, then keeps the
# window until a key; flipbook says how it is used, and waits too.
for program in "pageconv.exe a.pag" "flipbook.exe"; do
  tmux -S "$socket" send-keys "clear; $wine $program; echo status=\$?" Enter
  wait_until joined 'Press a key to close this window\.'
  ! screen | grep -q '^status=' || fail "$program did not wait for a key in a console of its own"
  tmux -S "$socket" send-keys x
  wait_for '^status=[0-9]+$'
done
[ -s "$work/a.kdk" ] || fail "pageconv in a console of its own did not convert a.pag"
joined | grep -q 'flipbook runs in a Command Prompt or PowerShell window' ||
  fail "flipbook in a console of its own does not say how it is used"
