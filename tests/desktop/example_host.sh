#!/usr/bin/env bash
# The example desktop host, built against an installed copy and run under
# this script's own X server (xvfb.sh runs it): the user ticks the check box
# bound to the display's "Invert" and chooses a rotation in the bound list,
# and the display's properties follow. Screenshots go to SHOTS.
# usage: example_host.sh BUILD_DIR SOURCE_DIR SHOTS
set -u
build=$1
source=$2
shots=$3
work=$(mktemp -d)
host=""
stop() {
  [ -n "$host" ] && kill "$host" 2>/dev/null && wait "$host" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out" ] && cat "$work/out" "$work/err"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "install"
prefix=$work/prefix
libdir=$(dirname "$(find "$prefix" -name 'libvexo32.so' | head -n 1)")
[ -f "$libdir/vexo/vexo-desktop.so" ] || fail "the desktop host module is not installed"
[ -z "$(find "$prefix" -name 'desktop_host*')" ] || fail "the example was installed"
cmake -S "$source/examples/desktop_host" -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/example" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }

convert -seed 5 -size 300x220 plasma:red-blue -type truecolor -depth 8 "$work/page.tif"
export VEXO_WINDIR="$work/windows" LD_LIBRARY_PATH="$libdir"
"$work/example/desktop_host" "$prefix/share/vexo/protocols.ini" "$work/page.tif" 60 >"$work/out" 2>"$work/err" &
host=$!
window=$(timeout 15 xdotool search --sync --onlyvisible --name '^desktop host$' 2>/dev/null | head -n1)
[ -n "$window" ] || fail "no window came up"
sleep 0.5
import -window "$window" "$shots/example-before.png"
# The column of controls starts right of the 300-pixel display.
xdotool mousemove --window "$window" 372 18 click 1
sleep 0.3
xdotool mousemove --window "$window" 372 $((6 + 24 + 6 + 30)) click 1
sleep 0.5
import -window "$window" "$shots/example-after.png"
for _ in $(seq 50); do
  grep -q "^Invert 1, Rotation 90" "$work/out" && break
  sleep 0.1
done
head -n1 "$work/out" | grep -q "^Invert 0, Rotation 0" || fail "the first state"
grep -q "^Invert 1, Rotation 0" "$work/out" || fail "the check box did not reach Invert"
grep -q "^Invert 1, Rotation 90" "$work/out" || fail "the list did not reach Rotation"
# And the display shows them: the page turned and inverted, black beside it
# (within a bounded wait: the window repaints on its next poll).
convert "$work/page.tif" -rotate 90 -negate -crop 220x220+0+0 +repage "$work/turned.png"
differ=unknown
for _ in $(seq 50); do
  import -window "$window" "$shots/example-after.png"
  convert "$shots/example-after.png" -crop 220x220+0+0 +repage "$work/shown.png"
  differ=$(compare -metric AE "$work/shown.png" "$work/turned.png" null: 2>&1)
  [ "$differ" = "0" ] && break
  sleep 0.1
done
[ "$differ" = "0" ] || fail "the window does not show the page inverted and turned ($differ pixels differ)"
[ "$(convert "$shots/example-after.png" -crop 80x220+220+0 -format '%[fx:maxima]' info:)" = "0" ] ||
  fail "the window shows more than the turned page"
echo "the example host's controls drive the display's properties, and the display shows them"
