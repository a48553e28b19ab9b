#!/usr/bin/env bash
# The installer on a real terminal, a tmux pane: "cls" clears the screen and
# its scrollback, "pause" goes on after one key without Enter, and a
# question takes an answer typed with Enter. Exits 125 (skipped) when tmux
# is missing.
set -euo pipefail

binary=${TOLM_BINARY:?TOLM_BINARY names the installer to test}
if ! command -v tmux >/dev/null; then
  echo "terminal test skipped: tmux is missing"
  exit 125
fi
unset TMUX

scratch=$(mktemp -d /tmp/tolm-terminal-XXXXXX)
socket=$scratch/tmux.socket
term() { tmux -S "$socket" -f /dev/null "$@"; }
cleanup() {
  term kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $1"
  echo "--- pane, scrollback included ---"
  term capture-pane -p -t tolm -S - || true
  exit 1
}

# The pane's lines, scrollback included, trailing blanks cut.
pane() { term capture-pane -p -t tolm -S - | sed 's/ *$//'; }

# How long a wait for the pane goes on before the test fails: a deadline on
# the clock, never a count of turns, so that a busy machine only makes the
# wait longer.
wait_seconds=30

# Polls until a pane line matches the regex.
wait_for_line() {
  local deadline=$((SECONDS + wait_seconds))
  while [ "$SECONDS" -lt "$deadline" ]; do
    pane | grep -qE -- "$1" && return 0
    sleep 0.05
  done
  fail "the pane never showed a line matching /$1/"
}

# Polls until the pane's terminal takes single keys (the pause waits).
wait_for_single_keys() {
  local tty deadline=$((SECONDS + wait_seconds))
  tty=$(term display -p -t tolm '#{pane_tty}')
  while [ "$SECONDS" -lt "$deadline" ]; do
    stty -F "$tty" -a | grep -qw -- -icanon && return 0
    sleep 0.05
  done
  fail "the pause never took single keys"
}

# Starts a pane of 80 by 24 in folder $1 running the rest of the words; it
# stays readable after its command has ended. On a crowded machine tmux's
# own server may fail to come up (before the pane's command has run, when
# no session exists); that start is tried again until the deadline.
start_pane() {
  local dir=$1 said deadline=$((SECONDS + wait_seconds))
  shift
  while ! said=$(term new-session -d -s tolm -x 80 -y 24 -c "$dir" "$@" \; \
    set-window-option -t tolm remain-on-exit on 2>&1); do
    echo "tmux did not start the pane: $said" >&2
    term has-session -t tolm 2>/dev/null &&
      fail "tmux made the pane but said: $said"
    [ "$SECONDS" -lt "$deadline" ] ||
      { echo "FAIL: tmux never started the pane"; exit 1; }
    sleep 0.2
  done
}

# The version the banner must show, as the tests' texts write it.
version=$(sed -n 's/^inline constexpr char kExpectedVersion\[\] = "\(.*\)";$/\1/p' \
  "$(dirname "$0")/dialogue_texts.h")
[ -n "$version" ] || { echo "FAIL: no kExpectedVersion in dialogue_texts.h"; exit 1; }
banner="  _______________
 /               \\
<     T O L M     >
<    INSTALLER    >
<      v$version      >
<   -----------   >
<    by the crew  >
 \\_______________/
"
prompt='Press any key to continue . . .'

# 1. No argument: the screen is cleared, the banner shown, and the pause
#    waits for a single key.
empty=$scratch/empty
mkdir "$empty"
start_pane "$empty" sh -c 'seq 1 30; "$0"; echo "ENDED-$?"' "$binary"
wait_for_line "^$prompt\$"
expected="$banner
Please do not run TOLM.EXE directly, run INSTALL.BAT instead!
$prompt"
shown=$(pane)
[ "$shown" = "$expected" ] ||
  fail "after cls the pane should hold the banner, the line and the prompt"

# The pause reads keys one by one, without echo, before the key comes.
wait_for_single_keys
term send-keys -t tolm x
wait_for_line '^ENDED-'
pane | grep -qx 'ENDED-0' || fail "the installer should end with status 0"
pane | grep -B1 -x 'ENDED-0' | head -1 | grep -qx -- "$prompt" ||
  fail "the pause should end its line without echoing the key"
term kill-session -t tolm

# 2. Ctrl+C at the pause ends the installer with the terminal's mode as it
#    was before (echo and whole lines), not the pause's single keys.
start_pane "$empty" sh -c 'before=$(stty -g); trap : INT; "$0"
  status=$?
  if [ "$(stty -g)" = "$before" ]; then echo "KEPT-$status"
  else echo "CHANGED-$status"; fi' "$binary"
wait_for_line "^$prompt\$"
wait_for_single_keys
term send-keys -t tolm C-c
wait_for_line '(KEPT|CHANGED)-'
pane | grep -qE 'KEPT-' ||
  fail "Ctrl+C at the pause should leave the terminal's mode as it was"
term kill-session -t tolm

# 3. In a game folder with an argument: the install menu takes "e" and Enter.
game=$scratch/game
mkdir "$game"
printf 'MZ' >"$game/Fallout2.exe"
start_pane "$game" sh -c '"$0" install; echo "ENDED-$?"' "$binary"
wait_for_line '^or exit \(e\)\?$'
term send-keys -t tolm e Enter
wait_for_line '^ENDED-'
expected="$banner
Do you want to install everything (a),
choose what parts to install (s),
or exit (e)?
e

ENDED-0"
pane | grep -qx 'ENDED-0' || fail "the installer should end with status 0"
shown=$(pane | sed -n "1,/^ENDED-/p")
[ "$shown" = "$expected" ] ||
  fail "the menu run should show the banner, the menu, the answer, a blank line"

echo "terminal test passed"
