#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the databases of the first schema (the one without a version), as the server of
# that time left them, for the tests of the migrations: run once, with that server's build,
# and the dumps kept beside this script. Needs curl, sqlite3 and Debian's postgresql.
#
#   tests/data/server/make_schema1.sh build/src/app/zemvo build/src/server/zemvo-server
#
# What they hold: a game of two players and two byte-different copies of it (all three in
# the table), two games of one player stated at 12.5, 0.4 and "25abc" us a unit, a game
# whose check line was changed (rejected), a game cut short in the middle, one taken off
# the table with --remove, and one still queued.
set -euo pipefail

zemvo=$(realpath "$1")
server=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
games="$here/../games"
scratch=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

record() {  # input file, clock, output
  "$zemvo" --headless --input "$1" --until "$2" --record "$3" >/dev/null
}
record "$games/two_players.txt" 20000000 "$scratch/two_players.rec"
record "$games/two_games.txt" 24000000 "$scratch/two_games.rec"
record "$games/short_life.txt" 1200000 "$scratch/short_life.rec"
record "$games/two_games.txt" 9000000 "$scratch/cut.rec"

copy() {  # file, copy number: a header line of its own after the format line
  sed "1a # copy $2" "$1"
}
unit() {  # file, unit
  sed "s/^# unit-us .*/# unit-us $2/" "$1"
}

port_of() {  # log file
  for _ in $(seq 200); do
    if grep -q "listening on 127.0.0.1:" "$1"; then
      grep -o "listening on 127.0.0.1:[0-9]*" "$1" | head -1 | sed 's/.*://'
      return
    fi
    sleep 0.1
  done
  echo "the server did not start: $(cat "$1")" >&2
  exit 1
}

post() {  # port, body file: prints the id
  curl -sS --data-binary "@$2" -H "Content-Type: text/plain" "http://127.0.0.1:$1/api/recordings" |
    sed 's/.*"id":"\([0-9a-f]*\)".*/\1/'
}

drained() {  # port
  for _ in $(seq 600); do
    if curl -sS "http://127.0.0.1:$1/metrics" | grep -q "^zemvo_queue_length 0$"; then
      return
    fi
    sleep 0.1
  done
  echo "the queue never drained" >&2
  exit 1
}

fill() {  # --db value, dump command
  local db=$1 log="$scratch/server.log"
  : >"$log"
  "$server" --allow-root --db "$db" --listen 127.0.0.1:0 --submissions-per-minute 0 2>>"$log" &
  local pid=$! port
  port=$(port_of "$log")
  post "$port" "$scratch/two_players.rec" >/dev/null
  copy "$scratch/two_players.rec" 1 >"$scratch/body" && post "$port" "$scratch/body" >/dev/null
  copy "$scratch/two_players.rec" 2 >"$scratch/body" && post "$port" "$scratch/body" >/dev/null
  for u in 12.5 0.4 25abc; do
    unit "$scratch/two_games.rec" "$u" >"$scratch/body" && post "$port" "$scratch/body" >/dev/null
  done
  # A check line's hash with its first digit changed.
  copy "$scratch/two_players.rec" 3 |
    awk '!done && /^# check / { split($0, f, " "); d = substr(f[4], 1, 1);
           f[4] = (d == "0" ? "1" : "0") substr(f[4], 2); $0 = "# check " f[3] " " f[4]; done = 1 }
         { print }' >"$scratch/body"
  post "$port" "$scratch/body" >/dev/null
  post "$port" "$scratch/cut.rec" >/dev/null
  local removed
  removed=$(post "$port" "$scratch/short_life.rec")
  drained "$port"
  kill "$pid" && wait "$pid" || true
  "$server" --allow-root --db "$db" --remove "$removed" --why "a test of moderation" 2>>"$log"
  : >"$log.2"
  "$server" --allow-root --db "$db" --listen 127.0.0.1:0 --workers 0 2>>"$log.2" &
  pid=$!
  port=$(port_of "$log.2")
  copy "$scratch/two_games.rec" 4 >"$scratch/body" && post "$port" "$scratch/body" >/dev/null
  kill "$pid" && wait "$pid" || true
}

# SQLite
fill "sqlite:$scratch/scores.sqlite"
sqlite3 "$scratch/scores.sqlite" .dump >"$here/schema1.sqlite.sql"

# PostgreSQL, as "nobody" when run as root (it refuses root)
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$scratch"
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
pgport=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"${as[@]}" "$bin/initdb" -D "$scratch/pg" -U zemvo --auth=trust -E UTF8 --no-sync >/dev/null
"${as[@]}" "$bin/pg_ctl" -D "$scratch/pg" -w -l "$scratch/pg.log" \
  -o "-p $pgport -k $scratch -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
url="postgresql://zemvo@127.0.0.1:$pgport/postgres"
fill "$url"
"$bin/pg_dump" --no-owner --no-privileges --no-comments "$url" >"$here/schema1.postgres.sql"
"${as[@]}" "$bin/pg_ctl" -D "$scratch/pg" -m immediate stop >/dev/null
echo "made $here/schema1.sqlite.sql and $here/schema1.postgres.sql"
