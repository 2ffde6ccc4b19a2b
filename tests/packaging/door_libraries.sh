#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# zemvo, the door, loads no library beyond the C++ runtime's and the PNG library's: a headless
# run, --check, --help and --version pay for nothing they do not use. The window's SDL, the
# server client's OpenSSL and FFmpeg belong to the play program and zemvo-video, which it starts.
#   door_libraries.sh ZEMVO
set -euo pipefail
zemvo=${1:?usage: door_libraries.sh ZEMVO}
allowed='^(libstdc\+\+\.so\..*|libm\.so\..*|libgcc_s\.so\..*|libc\.so\..*|libpng16\.so\..*|libz\.so\..*)$'
needed=$(readelf -d "$zemvo" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "FAIL: readelf found no needed library in $zemvo"; exit 1; }
status=0
while read -r library; do
  if ! [[ "$library" =~ $allowed ]]; then
    echo "FAIL: $zemvo needs $library, which the door must leave to the play program or zemvo-video"
    status=1
  fi
done <<<"$needed"
# The programs it hands runs to sit beside it in a build.
for sibling in play/zemvo zemvo-video; do
  [ -x "$(dirname "$zemvo")/$sibling" ] || { echo "FAIL: no $sibling beside $zemvo"; status=1; }
done
[ $status -eq 0 ] && echo "zemvo needs only: $(echo $needed)"
exit $status
