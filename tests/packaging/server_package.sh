#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The score server's Debian package as an operator gets it: built with CPack beside the
# game's, checked by lintian, installed with dpkg -i, its program, manual page, config file
# and systemd unit looked at where they landed, the installed program run as an unprivileged
# user on 127.0.0.1, and the package purged again, leaving the machine as it was.
#
#   server_package.sh BUILD_DIR VERSION
#
# Exits 77 (skipped) when not root or without dpkg, and when a zemvo-server package is
# installed already (it is left alone).
set -euo pipefail
build_dir=$1
version=$2

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

command -v dpkg >/dev/null && command -v dpkg-deb >/dev/null ||
  skip "dpkg is missing: not a Debian system"
[ "$(id -u)" -eq 0 ] || skip "installing a package with dpkg -i needs root (CI runs as root)"
state=$(dpkg-query -W -f='${db:Status-Status}' zemvo-server 2>/dev/null || true)
if [ -n "$state" ] && [ "$state" != "not-installed" ]; then
  skip "a zemvo-server package is on this machine already ($state); it is left alone"
fi
for tool in cpack man curl setpriv systemd-analyze; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/install-deps installs it)"
done

work=$(mktemp -d)
installed=0
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  if [ "$installed" -eq 1 ]; then
    dpkg -P zemvo-server >/dev/null || echo "could not remove the package: dpkg -P zemvo-server" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== cpack"
cpack --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not build the packages"; }
debs=("$work"/zemvo-server_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single zemvo-server_*.deb"
deb=${debs[0]}
[ -f "$work/zemvo_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the game's own package is not made beside it"

echo "== control fields"
dpkg-deb -f "$deb" Package Version Section Depends
[ "$(dpkg-deb -f "$deb" Package)" = zemvo-server ] || fail "the package is not zemvo-server"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in 'libpqxx-6\.4' libsqlite3-0 libssl3 libc6; do
  grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/zemvo-server/zemvo-server.conf ||
  fail "the config file is not a conffile"
if dpkg-deb -c "$deb" | grep -q ' \./usr/games/'; then
  fail "the game's files are in the server's package"
fi

if command -v lintian >/dev/null; then
  echo "== lintian"
  lintian_status=0
  lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
  grep -v 'running with root privileges' "$work/lintian.txt" || true
  [ "$lintian_status" -eq 0 ] || fail "lintian reports errors"
fi

echo "== dpkg -i"
installed=1
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
binary=/usr/bin/zemvo-server
[ -x "$binary" ] || fail "$binary is not installed"
"$binary" --version | grep -q "^zemvo-server $version" || fail "--version: $("$binary" --version)"
"$binary" --help | grep -q -- "--workers-only" || fail "--help lacks --workers-only"

echo "== man -l"
page=/usr/share/man/man8/zemvo-server.8.gz
if [ ! -e "$page" ]; then
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" ".$page"
  page=$work$page
fi
MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err" || fail "man -l failed"
[ ! -s "$work/page.err" ] || { cat "$work/page.err"; fail "man warns about the page"; }
grep -q "zemvo-server - a global Zemvo table" "$work/page.txt" || fail "the page has no NAME line"

echo "== systemd-analyze verify"
unit=/lib/systemd/system/zemvo-server.service
[ -f "$unit" ] || fail "$unit is not installed"
if [ -e "$page" ] && [ "$page" = /usr/share/man/man8/zemvo-server.8.gz ]; then
  systemd-analyze verify "$unit" || fail "systemd-analyze verify $unit"
else
  systemd-analyze verify --man=no "$unit" || fail "systemd-analyze verify $unit"
fi
grep -q "^db = sqlite:/var/lib/zemvo-server/" /etc/zemvo-server/zemvo-server.conf ||
  fail "the config file does not keep the database in the unit's state folder"

echo "== the installed server, as nobody"
mkdir "$work/state"
chown nobody "$work/state"
chmod 755 "$work"
setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$binary" \
  --config /etc/zemvo-server/zemvo-server.conf --listen 127.0.0.1:0 \
  --db "sqlite:$work/state/scores.sqlite" 2>"$work/server.log" &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log"; fail "the installed server did not start"; }
[ "$(curl -s "http://127.0.0.1:$port/healthz")" = ok ] || fail "/healthz is not ok"
curl -s "http://127.0.0.1:$port/metrics" | grep -q '^zemvo_queue_length 0$' || fail "/metrics"
kill "$server_pid"
wait "$server_pid" || true
server_pid=""

echo "== dpkg -P"
dpkg -P zemvo-server >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -P failed"; }
installed=0
for path in "$binary" "$unit" /etc/zemvo-server/zemvo-server.conf /usr/share/doc/zemvo-server; do
  [ ! -e "$path" ] || fail "$path is still there after dpkg -P"
done
echo "the server's package installed, ran and went away again"
