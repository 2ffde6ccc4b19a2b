#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package as a user gets it: built with CPack from a build folder, checked by
# lintian, installed with dpkg -i, its binary, manual page, desktop entry and metadata looked
# at where they landed, and removed again with dpkg -r, leaving the machine as it was.
#
#   debian_package.sh BUILD_DIR VERSION RELEASE_DATE
#
# Exits 77 (skipped) when not root or without dpkg, and when a zemvo package is installed
# already (it is left alone).
set -euo pipefail

build_dir=$1
version=$2
release_date=$3

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

command -v dpkg >/dev/null && command -v dpkg-deb >/dev/null && command -v dpkg-query >/dev/null ||
  skip "dpkg is missing: not a Debian system"
[ "$(id -u)" -eq 0 ] || skip "installing a package with dpkg -i needs root (CI runs as root)"
state=$(dpkg-query -W -f='${db:Status-Status}' zemvo 2>/dev/null || true)
if [ -n "$state" ] && [ "$state" != "not-installed" ]; then
  skip "a zemvo package is on this machine already ($state); it is left alone"
fi
for tool in cpack man desktop-file-validate; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/install-deps installs it)"
done

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    dpkg -r zemvo >/dev/null || echo "could not remove the zemvo package: dpkg -r zemvo" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== cpack"
cpack --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not build the package"; }
debs=("$work"/zemvo_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single zemvo_*.deb in $work"
deb=${debs[0]}

echo "== control fields"
dpkg-deb -f "$deb" Package Version Section Priority Depends
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "the package's version is $(dpkg-deb -f "$deb" Version), the project's $version"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "the package's section is not games"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2-2.0-0 zlib1g 'libpng16-16[a-z0-9]*' libc6 'libstdc\+\+6'; do
  grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

if command -v lintian >/dev/null; then
  echo "== lintian"
  # As root lintian says it would rather not be; it only reads the package here.
  lintian_status=0
  lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
  grep -v 'running with root privileges' "$work/lintian.txt" || true
  [ "$lintian_status" -eq 0 ] || fail "lintian reports errors"
else
  echo "lintian is missing: not checked (tools/install-deps installs it)"
fi

echo "== dpkg -i"
installed=1
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
[ "$(dpkg-query -W -f='${db:Status-Status}' zemvo)" = installed ] || fail "zemvo is not installed"

# Each file where the package put it. A machine whose dpkg leaves out manual pages or
# documents (path-exclude, as slim container images do) has them in the package only.
on_disk_or_in_package() {
  local path=$1
  if [ -e "$path" ]; then
    echo "$path"
    return
  fi
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" ".$path" 2>/dev/null ||
    fail "$path is neither installed nor in the package"
  echo "note: dpkg left out $path here; checking the copy in the package" >&2
  echo "$work$path"
}

echo "== zemvo --version"
binary=/usr/games/zemvo
[ -x "$binary" ] || fail "$binary is not installed"
version_line=$("$binary" --version)
echo "$version_line"
[[ "$version_line" =~ ^zemvo\ ${version//./\\.}(\ \(git\ [0-9a-f]+\))?$ ]] ||
  fail "--version says \"$version_line\", not zemvo $version"
"$binary" --help >/dev/null || fail "zemvo --help failed"
# Play and the server's client are the play program's (a second zemvo), in the package's libexec folder: a submission
# to a server that is not there fails in the client, not in starting it.
[ -x /usr/libexec/zemvo/zemvo ] || fail "/usr/libexec/zemvo/zemvo is not installed"
printf 'block none\n65537 tap Space\n' >"$work/submit-input.txt"
submit_err=$( (cd / && "$binary" --submit http://127.0.0.1:9/ "$work/submit-input.txt") 2>&1) &&
  fail "a submission to nowhere succeeded"
case "$submit_err" in
  *"cannot start"*) fail "the installed zemvo cannot start its play program: $submit_err" ;;
esac
# --video is written by the program beside the game, in the package's libexec folder.
[ -x /usr/libexec/zemvo/zemvo-video ] || fail "/usr/libexec/zemvo/zemvo-video is not installed"
printf '65537 tap Space\n' >"$work/video-input.txt"
(cd / && "$binary" --headless --input "$work/video-input.txt" --until 70000 \
   --video "$work/installed.gif") || fail "the installed zemvo made no video"
[ -s "$work/installed.gif" ] || fail "the installed zemvo's video is empty"

echo "== man -l"
page=$(on_disk_or_in_package /usr/share/man/man6/zemvo.6.gz)
MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err" ||
  fail "man -l $page failed: $(cat "$work/page.err")"
[ ! -s "$work/page.err" ] || { cat "$work/page.err"; fail "man warns about the page"; }
grep -q "zemvo - shoot your way out" "$work/page.txt" || fail "the page has no NAME line"
grep -q -- "--scores-list" "$work/page.txt" || fail "the page lacks --scores-list"
grep -Eq "Zemvo $version +$release_date" "$work/page.txt" ||
  fail "the page's footer does not say Zemvo $version of $release_date: $(tail -1 "$work/page.txt")"

echo "== desktop-file-validate"
entry=/usr/share/applications/zemvo.desktop
[ -f "$entry" ] || fail "$entry is not installed"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
for size in 16x16 32x32 48x48 64x64 128x128 256x256 scalable; do
  icon=/usr/share/icons/hicolor/$size/apps/zemvo.$([ $size = scalable ] && echo svg || echo png)
  [ -f "$icon" ] || fail "$icon is not installed"
done

metainfo=/usr/share/metainfo/io.github.zemvo.Zemvo.metainfo.xml
[ -f "$metainfo" ] || fail "$metainfo is not installed"
grep -q "<release version=\"$version\" date=\"$release_date\"/>" "$metainfo" ||
  fail "$metainfo does not name the release $version of $release_date"
if command -v appstreamcli >/dev/null; then
  echo "== appstreamcli validate"
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
else
  echo "appstreamcli is missing: metadata not validated (tools/install-deps installs it)"
fi

echo "== documents"
for file in copyright changelog.gz README.md docs/playing.md docs/server.md \
    docs/pictures/title.png docs/pictures/play.png docs/pictures/game.gif \
    docs/pictures/play-colour-blind.png docs/pictures/title-crt.png; do
  on_disk_or_in_package "/usr/share/doc/zemvo/$file" >/dev/null
done
changelog=$(on_disk_or_in_package /usr/share/doc/zemvo/changelog.gz)
gzip -t "$changelog" || fail "$changelog is no gzip file"
zcat "$changelog" | head -1 | grep -q "^zemvo ($version) " ||
  fail "the changelog's newest entry is not for $version"

echo "== dpkg -r"
dpkg -r zemvo >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r failed"; }
installed=0
state=$(dpkg-query -W -f='${db:Status-Status}' zemvo 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = not-installed ] || fail "after dpkg -r zemvo is still $state"
for path in "$binary" "$entry" "$metainfo" /usr/share/man/man6/zemvo.6.gz /usr/share/doc/zemvo; do
  [ ! -e "$path" ] || fail "$path is still there after dpkg -r"
done
echo "the package installed, worked and went away again"
