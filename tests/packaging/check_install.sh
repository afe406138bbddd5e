#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the result as a user
# and the desktop would see it:
#   check_install.sh BUILD_FOLDER
# Every file in its place, the programs working from there (the window finds
# its help and keeps its title when started as duroridu), manual pages free of
# groff warnings, desktop entry and AppStream metainfo valid. A validator
# that is not installed is skipped with a note.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
fail() { echo "FAIL: $*" >&2; status=1; }

id=io.github.duroridu.duroridu
for f in bin/Duroridu bin/duroridu bin/duroridu-cli \
  share/duroridu/help/ZELM.html \
  share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/duroridu.png \
  share/icons/hicolor/scalable/apps/duroridu.svg \
  share/man/man1/{Duroridu,duroridu,duroridu-cli}.1.gz \
  share/doc/duroridu/copyright share/doc/duroridu/changelog.gz \
  share/doc/duroridu/README.md share/doc/duroridu/CITATION.cff \
  share/doc/duroridu/examples/maize.txt \
  share/bash-completion/completions/duroridu-cli share/zsh/vendor-completions/_duroridu-cli; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
[ "$(readlink "$prefix/bin/duroridu")" = Duroridu ] || fail "bin/duroridu is not a link to Duroridu"
[ -e "$prefix/bin/help" ] && fail "help installed beside the program"

# Each PNG is as large as the folder it lies in says.
for size in 16 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/duroridu.png
  [ -e "$png" ] || continue
  got=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$got" = "${size}x${size}" ] || fail "$png is $got"
done

out=$("$prefix/bin/duroridu-cli" "$prefix/share/doc/duroridu/examples/maize.txt" 2>&1) || fail "duroridu-cli: $out"
grep -q '56.120' <<<"$out" || fail "duroridu-cli gave: $out"

runtime=$(mktemp -d)
out=$(XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen timeout 60 "$prefix/bin/duroridu" --check-help 2>/dev/null) ||
  fail "duroridu --check-help failed: $out"
want=$(printf 'title: Duroridu\nhelp: %s/share/duroridu/help/ZELM.html' "$(cd "$prefix" && pwd -P)")
[ "$out" = "$want" ] || fail "duroridu --check-help said: $out"
# Without any display --check-help runs offscreen by itself, and --version
# needs none.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" timeout 60 \
  "$prefix/bin/duroridu" --check-help 2>/dev/null) || fail "duroridu --check-help without a display failed: $out"
[ "$out" = "$want" ] || fail "duroridu --check-help without a display said: $out"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/duroridu" --version 2>&1) ||
  fail "duroridu --version without a display failed: $out"
rm -rf "$runtime"

for page in Duroridu duroridu-cli; do
  warnings=$(zcat "$prefix/share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 groff -ww -z -man -Tutf8 2>&1) ||
    fail "groff failed on $page.1"
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate --no-hints "$prefix/share/applications/$id.desktop" || fail "desktop entry"
else
  echo "note: desktop-file-validate not installed, desktop entry not checked"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null ||
    fail "$(appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml")"
else
  echo "note: appstreamcli not installed, metainfo not checked"
fi
exit $status
