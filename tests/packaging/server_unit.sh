#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The score server's systemd unit as shipped, with its program at the build's place: it
# passes systemd-analyze verify, and its hardening is what the unit says (a dynamic user, a
# read-only system, a private temporary folder), with the exposure systemd rates it at.
#
#   server_unit.sh UNIT_FILE ZEMVO_SERVER_BINARY
set -euo pipefail
unit=$1
binary=$2
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|/usr/bin/zemvo-server|$binary|" "$unit" >"$work/zemvo-server.service"
grep -q "^ExecStart=$binary " "$work/zemvo-server.service" || fail "no ExecStart of /usr/bin/zemvo-server"

echo "== systemd-analyze verify"
# The manual page is not installed from a build folder; the package's test looks it up.
systemd-analyze verify --man=no "$work/zemvo-server.service" || fail "systemd-analyze verify"

for setting in DynamicUser=yes ProtectSystem=strict PrivateTmp=yes NoNewPrivileges=yes \
  StateDirectory=zemvo-server; do
  grep -qx "$setting" "$unit" || fail "the unit lacks $setting"
done

echo "== systemd-analyze security"
systemd-analyze security --offline=yes "$work/zemvo-server.service" >"$work/security.txt" 2>&1 ||
  true
tail -1 "$work/security.txt"
level=$(sed -n 's/.*Overall exposure level for zemvo-server.service: \([0-9.]*\).*/\1/p' \
  "$work/security.txt")
[ -n "$level" ] || fail "systemd-analyze security gave no exposure level"
awk -v level="$level" 'BEGIN { exit !(level <= 2.0) }' ||
  fail "the exposure level is $level, more than 2.0"
echo "the unit verifies, exposure $level"
