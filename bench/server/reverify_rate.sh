#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The rate of zemvo-server --reverify (games a second) on a stated archive: the recorded
# games of tests/data/games, each played to its last stop clock, in COPIES variants each (the
# same keys ending a few units apart, so each is a game of its own), in an SQLite file,
# verified by a server, then re-verified with --workers WORKERS.
#
#   bench/server/reverify_rate.sh build/zemvo build/src/server/zemvo-server [COPIES] [WORKERS]
set -euo pipefail

zemvo=$(realpath "$1")
server=$(realpath "$2")
copies=${3:-100}
workers=${4:-2}
here=$(cd "$(dirname "$0")" && pwd)
games="$here/../../tests/data/games"
scratch=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT

names=()
while read -r name _ clocks; do
  case "$name" in '#'* | '') continue ;; esac
  last=${clocks##* }
  "$zemvo" --headless --input "$games/$name.txt" --until "$last" --record "$scratch/$name.rec" >/dev/null
  names+=("$name")
done <"$games/games.txt"

db="sqlite:$scratch/archive.sqlite"
"$server" --allow-root --db "$db" --listen 127.0.0.1:0 --submissions-per-minute 0 \
  --workers "$workers" 2>"$scratch/server.log" &
for _ in $(seq 200); do
  grep -q "listening on" "$scratch/server.log" && break
  sleep 0.1
done
port=$(grep -o "listening on 127.0.0.1:[0-9]*" "$scratch/server.log" | sed 's/.*://')
for name in "${names[@]}"; do
  for i in $(seq "$copies"); do
    awk -v i="$i" '/^# end / { $3 = $3 + i } { print }' "$scratch/$name.rec" |
      curl -sS -o /dev/null -H "Content-Type: text/plain" --data-binary @- \
        "http://127.0.0.1:$port/api/recordings"
  done
done
until curl -sS "http://127.0.0.1:$port/metrics" | grep -q "^zemvo_queue_length 0$"; do
  sleep 0.5
done
kill %1
wait || true

echo "archive: ${#names[@]} recorded games x $copies = $((${#names[@]} * copies)) games; $(nproc) cores"
"$server" --allow-root --db "$db" --reverify --workers "$workers" 2>&1 >/dev/null | tail -1
