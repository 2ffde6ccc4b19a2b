#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The videos in Debian's chromium: player_test.mjs with playwright-core installed in web/ as
# the browser tests have it. Exits 77 (skipped) where node or chromium is missing.
#   tests/capture/video/player_test.sh ZEMVO GAME
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
zemvo="$(realpath "$1")"
game="$(realpath "$2")"
for tool in node npm chromium; do
  if ! command -v "$tool" >/dev/null; then
    echo "player_test: no $tool (tools/install-deps installs it)"
    exit 77
  fi
done
cd "$root"
wanted=$(node -p "require('./web/package.json').devDependencies['playwright-core']")
have=$(node -p "try { require('./web/node_modules/playwright-core/package.json').version }
                catch (e) { '' }")
if [ "$have" != "$wanted" ]; then
  npm ci --prefix web --no-audit --no-fund --loglevel=error
fi
ZEMVO_BINARY="$zemvo" ZEMVO_GAME="$game" CHROMIUM="$(command -v chromium)" \
  exec node --test tests/capture/video/player_test.mjs
