#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Zemvo in a real terminal: tmux, on a server of this test's own (a private socket), with
# keys typed by send-keys and the screen read by capture-pane. tmux does not speak the kitty
# keyboard protocol, so this is the plain terminal's way: each key press and each auto-repeat
# a key, no releases.
#
#   tmux_test.sh ZEMVO_BINARY
set -euo pipefail

zemvo=$1
if ! command -v tmux >/dev/null; then
  if [ "${CI:-}" != "" ]; then
    echo "FAIL: tmux is not installed (tools/install-deps installs it)"
    exit 1
  fi
  echo "SKIP: no tmux"
  exit 77
fi

export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset COLORTERM TMUX
# The speaker goes nowhere: the test needs no sound card and beeps at no one.
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
work=$(mktemp -d)
socket="zemvo-test-$$"
t() { tmux -u -L "$socket" -f /dev/null "$@"; }
cleanup() {
  t kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

session=""
screen() { t capture-pane -p -t "$session"; }
fail() {
  echo "FAIL: $*"
  echo "--- the screen of $session:"
  screen || true
  exit 1
}
# wait_on COMMAND PATTERN [SECONDS]: up to SECONDS (default 10) for what COMMAND prints to
# match PATTERN (grep -E). wait_for PATTERN [SECONDS]: the same of the screen's lines.
wait_on() {
  local command=$1 pattern=$2 tries=$((${3:-10} * 20))
  while [ "$tries" -gt 0 ]; do
    if "$command" | grep -qE -- "$pattern"; then
      return 0
    fi
    sleep 0.05
    tries=$((tries - 1))
  done
  return 1
}
wait_for() { wait_on screen "$@"; }
# The opposite watch: COMMAND keeps printing VALUE for SECONDS, looked at as often as wait_on
# looks; false the moment it does not (something moved that must stay).
stays() {
  local command=$1 value=$2 tries=$(($3 * 20))
  while [ "$tries" -gt 0 ]; do
    [ "$("$command")" = "$value" ] || return 1
    sleep 0.05
    tries=$((tries - 1))
  done
}
wait_gone() {
  local pattern=$1 tries=$((${2:-10} * 20))
  while [ "$tries" -gt 0 ]; do
    if ! screen | grep -qE -- "$pattern"; then
      return 0
    fi
    sleep 0.05
    tries=$((tries - 1))
  done
  return 1
}
wait_file() {
  local file=$1 tries=200
  while [ ! -s "$file" ] && [ "$tries" -gt 0 ]; do
    sleep 0.05
    tries=$((tries - 1))
  done
  [ -s "$file" ]
}
# The terminal column of the player's arrow in the screen line of row 12 of the page (the
# page stands at row 2 of a 30-row terminal: line 15 of the capture).
player_column() {
  local line prefix
  line=$(screen | sed -n 15p)
  case "$line" in
    *↑*) ;;
    *) echo -1; return ;;
  esac
  prefix=${line%%↑*}
  echo "${#prefix}"
}
# start NAME: zemvo in a session of its own, 100 x 30 (or columns x rows when they are set);
# once it ends, the shell notes its exit status and the terminal's line settings as it left
# them.
start() {
  session=$1
  shift
  t new-session -d -s "$session" -x "${columns:-100}" -y "${rows:-30}" -- \
    sh -c "'$zemvo' --tty --scores '$work/$session.scores' $*; echo \$? > '$work/$session.status'; stty -a > '$work/$session.stty'; sleep 60"
}
# The terminal is as it was: out of the alternate screen, cursor shown, line settings back.
check_given_back() {
  wait_file "$work/$session.stty" || fail "$session: the shell did not get the terminal back"
  local modes
  modes=$(t display-message -p -t "$session" '#{alternate_on} #{cursor_flag}')
  [ "$modes" = "0 1" ] || fail "$session: alternate screen and cursor flags are '$modes'"
  grep -qE '(^| )icanon( |$)' "$work/$session.stty" || fail "$session: icanon not restored"
  grep -qE '(^| )echo( |$)' "$work/$session.stty" || fail "$session: echo not restored"
  grep -qE '(^| )icrnl( |$)' "$work/$session.stty" || fail "$session: icrnl not restored"
  grep -qE '(^| )opost( |$)' "$work/$session.stty" || fail "$session: opost not restored"
}

# --- A game: the title, a key to leave it, the player moved by a tap and by a held key.
start play
wait_for '╔═══+╗' || fail "no frame"
wait_for 'Ｚｅｍｖｏ +Ｈｉｇｈ－０００００' || fail "no status line"
wait_for 'Ｐｒｅｓｓ  ａｎｙ  ｋｅｙ' || fail "no title"
t send-keys -t play x
wait_for 'Ｎｕｍｂｅｒ  ｏｆ  Ｐｌａｙｅｒｓ' || fail "a key did not leave the title"
wait_gone 'Ｐｒｅｓｓ  ａｎｙ  ｋｅｙ' || fail "the title stayed"
t send-keys -t play 1
wait_for 'Ｒｅａｄｙ' || fail "no Ready after choosing one player"
# The glyph in terminal column COLUMN (0-based) of the capture's line 15 (page row 12).
glyph_at() {
  local line
  line=$(screen | sed -n 15p)
  echo "${line:$1:1}"
}
# The checks of the player's moves; they end early, to be tried again in the next life, when a
# creature kills him meanwhile (the game's own randomness: nothing the test can steer).
moves() {
  t send-keys -t play x
  wait_gone 'Ｒｅａｄｙ' || fail "a key did not start the life"
  wait_on player_column '^[0-9]*[1-9]' 5 || return 1
  local start_column before after moved
  start_column=$(player_column)
  [ "$(glyph_at $((start_column - 2)))" = " " ] || return 1

  # A tap: one cell, two terminal columns, and no more.
  t send-keys -t play Left
  wait_on player_column "^$((start_column - 2))\$" 5 || {
    [ "$(player_column)" -gt 0 ] || return 1
    fail "a tap of Left moved the player from column $start_column to $(player_column)"
  }
  stays player_column $((start_column - 2)) 1 || {
    [ "$(player_column)" -gt 0 ] || return 1
    fail "a tap of Left moved the player on from column $((start_column - 2)) to $(player_column)"
  }

  # Held: the terminal's auto-repeat, 30 a second for about a second (the typing itself).
  before=$(player_column)
  for _ in $(seq 1 30); do
    t send-keys -t play Right
    sleep 0.033
  done
  # The last repeat taken, and the key let go a moment after it (a plain terminal tells no
  # release: the front end lets go once the repeats stop).
  sleep 0.3
  after=$(player_column)
  [ "$after" -gt 0 ] || return 1
  moved=$(((after - before) / 2))
  # Mould or a creature in his way stops him early; a free way does not.
  if [ "$moved" -lt 10 ] && [ "$(glyph_at $((after + 2)))" = " " ]; then
    fail "holding Right moved the player $moved cells (from $before to $after)"
  fi
  # Let go: he stops.
  stays player_column "$after" 1 || {
    [ "$(player_column)" -gt 0 ] || return 1
    fail "the player moved on from column $after after Right was let go: $(player_column)"
  }
}
lives=3
until moves; do
  lives=$((lives - 1))
  [ "$lives" -gt 0 ] || fail "the player died in every life before the checks were done"
  wait_for 'Ｒｅａｄｙ' 60 || fail "no next life"
done

# Too small a terminal: a message while the game runs on; large enough again: the picture.
t resize-window -t play -x 30 -y 12
wait_for 'needs a terminal' || fail "no message in a terminal of 30 x 12"
t resize-window -t play -x 100 -y 30
wait_for '╚═══+╝' || fail "the picture did not come back"

t send-keys -t play C-c
wait_file "$work/play.status" || fail "Ctrl+C did not end the game"
[ "$(cat "$work/play.status")" = 0 ] || fail "Ctrl+C ended with status $(cat "$work/play.status")"
check_given_back

# --- 80 x 24, the usual terminal: the page without the frame's bottom row, the state in the
# terminal's title.
title() { t display-message -p -t "$session" '#{pane_title}'; }
wait_title() { wait_on title "$1"; }
columns=80 rows=24 start small
wait_for '^╔═══+╗$' || fail "80 x 24: no frame"
wait_for 'Ｚｅｍｖｏ +Ｈｉｇｈ－０００００' || fail "80 x 24: no status line"
wait_for 'Ｐｒｅｓｓ  ａｎｙ  ｋｅｙ' || fail "80 x 24: no title"
wait_title 'any key but Enter' || fail "80 x 24: the window's title is '$(title)'"
screen | grep -q '╚' && fail "80 x 24: the frame's bottom row is shown"
last=$(screen | sed -n 24p)
[ "${last:0:1}" = "║" ] || fail "80 x 24: the field's last row is not there"
t send-keys -t small x
wait_for 'Ｎｕｍｂｅｒ  ｏｆ  Ｐｌａｙｅｒｓ' || fail "80 x 24: a key did not leave the title"
wait_title '1 or 2 players' || fail "80 x 24: the window's title is '$(title)'"
t send-keys -t small 1
wait_for 'Ｒｅａｄｙ' || fail "80 x 24: no Ready"
t send-keys -t small x
wait_gone 'Ｒｅａｄｙ' || fail "80 x 24: a key did not start the life"
t send-keys -t small F1
wait_title 'auto-fire' || fail "80 x 24: F1 did not show in the title: '$(title)'"
t send-keys -t small F10
wait_title 'paused' || fail "80 x 24: the pause did not show in the title: '$(title)'"
t send-keys -t small C-c
wait_file "$work/small.status" || fail "80 x 24: Ctrl+C did not end the game"
check_given_back

# --- A replay with its controls: the timeline where the state line goes (a row below the
# page at 100 x 30, the terminal's title at 80 x 24); Space pauses, Right seeks 10 s on, Up
# speeds up; Ctrl+C still quits.
games="$(cd "$(dirname "$0")/../../data/games" && pwd)"
timeline() { screen | grep -oE '(playing|paused) [0-9]+x [0-9:]+' || true; }
start replay --replay "'$games/two_games.txt'" --mute
wait_for 'playing 1x 0:0[0-9] / 9:04 score 0 · muted' || fail "replay: no timeline"
wait_for 'Ｐｒｅｓｓ  ａｎｙ  ｋｅｙ' || fail "replay: no title"
t send-keys -t replay Space
wait_for 'paused 1x' || fail "replay: Space did not pause"
before=$(timeline)
stays timeline "$before" 2 || fail "replay: the clock ran on while paused: $before, $(timeline)"
t send-keys -t replay Right
wait_for 'paused 1x 0:1[0-9] /' || fail "replay: Right did not go 10 s on"
t send-keys -t replay Up Up Space
wait_for 'playing 4x' || fail "replay: Up did not speed up"
t send-keys -t replay C-c
wait_file "$work/replay.status" || fail "replay: Ctrl+C did not end it"
[ "$(cat "$work/replay.status")" = 0 ] || fail "replay: status $(cat "$work/replay.status")"
check_given_back
columns=80 rows=24 start replaysmall --replay "'$games/two_games.txt'" --mute
wait_title 'playing 1x 0:0[0-9] / 9:04' || fail "80 x 24 replay: the title is '$(title)'"
t send-keys -t replaysmall Space
wait_title 'paused 1x' || fail "80 x 24 replay: the title is '$(title)'"
t send-keys -t replaysmall C-c
wait_file "$work/replaysmall.status" || fail "80 x 24 replay: Ctrl+C did not end it"
# --- In a replay the keys are its controls: at the title the state line tells no key that
# "goes on", only the timeline and the state.
start replayhint --replay "'$games/two_games.txt'" --mute
wait_for 'Ｐｒｅｓｓ  ａｎｙ  ｋｅｙ' || fail "replay hint: no title"
wait_for 'score 0 · muted *$' || fail "replay hint: the state line is '$(screen | grep 'score 0')'"
! screen | grep -q 'goes on' || fail "replay hint: a prompt's hint in a replay: '$(screen | grep 'goes on')'"
t send-keys -t replayhint C-c
wait_file "$work/replayhint.status" || fail "replay hint: Ctrl+C did not end it"
# --- Bindings from a config file: at the name prompt, reached in play (a table of zeros takes
# any score, and at a delay unit of 1 us a life without a shot ends within moments), the
# WASD set's letters type themselves; Ctrl+S turns the sound on and off, the title telling.
# (A replay cannot bring the game there for the keyboard: no key reaches a replay's game.)
printf '# the left hand\nkeys = wasd\nmute = true\n' > "$work/wasd.conf"
head -c 512 /dev/zero > "$work/bound.scores"
columns=80 rows=24 start bound --config "'$work/wasd.conf'" --unit-us 1
wait_for 'Ｐｒｅｓｓ  ａｎｙ  ｋｅｙ' || fail "bindings: no title"
# The title takes no key for its first looks: the key again until it goes.
tries=10
until t send-keys -t bound x && wait_for 'Ｎｕｍｂｅｒ  ｏｆ  Ｐｌａｙｅｒｓ' 1; do
  tries=$((tries - 1))
  [ "$tries" -gt 0 ] || fail "bindings: no key left the title in 10 s"
done
t send-keys -t bound 1
# Each "Ready" taken by a Z (no key of the set), until the game is over.
tries=60
until screen | grep -qE 'Ｎｅｗ  Ｈｉｇｈ'; do
  [ "$tries" -gt 0 ] || fail "bindings: the game did not come to the name prompt in 60 s"
  if screen | grep -qE 'Ｒｅａｄｙ'; then
    t send-keys -t bound z
    wait_gone 'Ｒｅａｄｙ' 1 || true  # taken, or asked again on the next turn
  fi
  wait_for 'Ｎｅｗ  Ｈｉｇｈ|Ｒｅａｄｙ' 1 || true
  tries=$((tries - 1))
done
wait_title 'muted' || fail "bindings: muted by the file, yet the title is '$(title)'"
# The recording is over and the game waits at the prompt: nothing moves on before a key.
t send-keys -t bound C-s
sounding_title() { title | grep -v 'muted' || true; }
wait_on sounding_title '^Zemvo' || fail "bindings: Ctrl+S did not turn the sound on: '$(title)'"
# Still on once the game has drawn a frame since (the W typed shows): the replay's own copy
# of the game's state does not mute it again.
t send-keys -t bound w
wait_for 'ｎａｍｅ  －  (Ｗ|ｗ)＿＿＿' || fail "bindings: W did not type itself at the name prompt"
[ "$(sounding_title)" != "" ] || fail "bindings: the sound went off again by itself: '$(title)'"
t send-keys -t bound C-s
wait_title 'muted' || fail "bindings: Ctrl+S did not turn the sound off again: '$(title)'"
t send-keys -t bound a s d
wait_for 'ｎａｍｅ  －  (ＷＡＳＤ|ｗａｓｄ)' || fail "bindings: the name did not come out as typed"
t send-keys -t bound e
# The second player's 0 enters a table of zeros too: a name for it, then the title.
wait_for 'Ｐｌａｙｅｒ  ２' || fail "bindings: E did not confirm the name"
t send-keys -t bound z z z z e
wait_for 'Ｐｒｅｓｓ  ａｎｙ  ｋｅｙ' 30 || fail "bindings: E did not confirm the second name"
t send-keys -t bound C-c
wait_file "$work/bound.status" || fail "bindings: Ctrl+C did not end the game"
"$zemvo" --scores-list --scores "$work/bound.scores" | grep -qi ' wasd$' ||
  fail "bindings: the record holds no WASD: $("$zemvo" --scores-list --scores "$work/bound.scores")"
check_given_back

# --- Hold-free movement: one Right moves the player on by itself, as a held key would (its
# make, then the PC's repeats), the next stops him (its break); the recording, replayed
# headless, ends in the live session's state.
start holdfree --hold-free --mute --record "'$work/hold.rec'" --dump "'$work/hold.json'"
wait_for 'Ｐｒｅｓｓ  ａｎｙ  ｋｅｙ' || fail "hold-free: no title"
t send-keys -t holdfree x
wait_for 'Ｎｕｍｂｅｒ  ｏｆ  Ｐｌａｙｅｒｓ' || fail "hold-free: a key did not leave the title"
t send-keys -t holdfree 1
wait_for 'Ｒｅａｄｙ' || fail "hold-free: no Ready"
t send-keys -t holdfree x
wait_gone 'Ｒｅａｄｙ' || fail "hold-free: a key did not start the life"
right_makes() { grep -cE '^[0-9]+( [0-9a-f]{2})* 4d( |$)' "$work/hold.rec" || true; }
t send-keys -t holdfree Right
wait_on right_makes '^([3-9]|[1-9][0-9]+)$' 10 ||
  fail "hold-free: one Right gave $(right_makes) makes, not a make and its repeats"
t send-keys -t holdfree Right
last_right() { grep -oE ' (4d|cd)( |$)' "$work/hold.rec" | tail -1 | tr -d ' '; }
wait_on last_right '^cd$' 5 || fail "hold-free: the second Right did not stop the player"
t send-keys -t holdfree C-c
wait_file "$work/holdfree.status" || fail "hold-free: Ctrl+C did not end the game"
wait_file "$work/hold.json" || fail "hold-free: no live dump"
hold_clock=$(grep -oE '"clock": *[0-9]+' "$work/hold.json" | grep -oE '[0-9]+$')
"$zemvo" --headless --input "$work/hold.rec" --until "$hold_clock" --dump "$work/hold-replay.json" ||
  fail "hold-free: the recording did not replay"
cmp -s "$work/hold.json" "$work/hold-replay.json" ||
  fail "hold-free: the headless replay to clock $hold_clock differs from the live state"
check_given_back

# --- Killed: SIGTERM ends the game as a quit does, a crash is reported as one; both give the
# terminal back.
for signal in TERM SEGV; do
  start "kill$signal"
  wait_for '╔═══+╗' || fail "no frame"
  shell=$(t display-message -p -t "$session" '#{pane_pid}')
  game=$(pgrep -P "$shell" -x zemvo || true)
  [ -n "$game" ] || fail "no game process under the shell $shell"
  kill -s "$signal" "$game"
  wait_file "$work/$session.status" || fail "SIG$signal did not end the game"
  expected=$((128 + $(kill -l "$signal")))
  [ "$(cat "$work/$session.status")" = "$expected" ] ||
    fail "SIG$signal: status $(cat "$work/$session.status"), not $expected"
  check_given_back
done

echo "tmux: every check passed"
