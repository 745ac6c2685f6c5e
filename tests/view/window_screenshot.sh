#!/usr/bin/env bash
# vexo view --window under the X server xvfb.sh gives it: the window's
# pixels, taken from the screen, are those vexo view -o writes for the same
# page and size.
# usage: window_screenshot.sh VEXO LIBDIR
source "$(dirname "$0")/common.sh"
libdir=$2
if ! ls "$libdir"/libvxdisp.so >/dev/null 2>&1; then
  echo "the display engine (VXDISP.DLL) is not in this build"
  exit 77
fi
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/install-deps.sh installs it)"; exit 1; }

pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap stop EXIT
# A click in a scroll bar's trough moves it by a page, not to the pointer.
mkdir -p "$work/config/gtk-3.0"
printf '[Settings]\ngtk-primary-button-warps-slider=false\n' >"$work/config/gtk-3.0/settings.ini"
export XDG_CONFIG_HOME=$work/config

convert -seed 5 -size 200x150 plasma:red-blue -type truecolor -depth 8 "$work/photo.tif"
convert -size 200x150 xc:white -fill black -draw "rectangle 20,20 120,90" -type bilevel -compress Group4 "$work/fax.tif"
tiffcp "$work/photo.tif" "$work/fax.tif" "$work/pages.tif"

# matches NAME OPTIONS...: within a bounded wait, the window (at the
# screen's top-left, as no window manager places it) shows what -o writes
# with those options.
matches() {
  local name=$1
  shift
  "$vexo" view "$work/pages.tif" "$@" --size "$size" -o "$work/expected.png" || { fail "$name: -o failed"; return; }
  local differ=unknown
  for _ in $(seq 50); do
    sleep 0.2
    import -window root -crop "$size+0+0" +repage "PNG24:$work/shot.png" 2>/dev/null || continue
    differ=$(compare -metric AE "$work/shot.png" "$work/expected.png" null: 2>&1)
    [ "$differ" = "0" ] && break
  done
  [ "$differ" = "0" ] || fail "$name: the window differs from -o in $differ pixels; $(cat "$work/window.err")"
}

# shows NAME VIEW-OPTIONS...: a window of the page shows what -o writes.
size=160x120
viewer=""
open() {
  "$vexo" view "$work/pages.tif" "$@" --size "$size" --window 2>"$work/window.err" &
  viewer=$!
  pids+=("$viewer")
}
close() {
  kill "$viewer" 2>/dev/null
  wait "$viewer" 2>/dev/null
}
shows() {
  local name=$1
  shift
  open "$@"
  matches "$name" "$@"
  close
}

shows "colour page" --page 1
shows "bilevel page turned and zoomed" --page 2 --rotate 90 --zoom 150
shows "region" --page 1 --region 50,40,150,120 --rotate 180

# The drawing area keeps the size asked for; the scroll bars come beside it.
title() { xdotool search --name "pages.tif" getwindowname 2>/dev/null | head -n1; }
focus() { xdotool search --sync --onlyvisible --name "pages.tif" windowfocus --sync >/dev/null 2>&1 || fail "no window to focus"; }
open --page 1
matches "before the keys" --page 1
focus
geometry=$(xdotool search --name "pages.tif" getwindowgeometry 2>/dev/null | awk '/Geometry/{print $2}')
bars_x=$(( ${geometry%x*} - 160 )) bars_y=$(( ${geometry#*x} - 120 ))
[ "$bars_x" -gt 0 ] && [ "$bars_y" -gt 0 ] || fail "no scroll bars beside the page ($geometry)"
# Keys the component leaves to its container zoom and rotate; the arrows
# scroll the component by 64 pixels of the window (51 of the page at 125 %).
xdotool key plus
matches "after +" --page 1 --zoom 125
xdotool key Right Down
matches "after + Right Down" --page 1 --zoom 125 --region 51,51,200,150
xdotool key r
matches "after + Right Down r" --page 1 --zoom 125 --rotate 90 --region 51,0,200,147
[ "$(title)" = "pages.tif - page 1 - 125.0% - 90 degrees" ] || fail "title '$(title)'"
# A resized window shows more of the page.
xdotool search --name "pages.tif" windowsize --sync $((200 + bars_x)) $((140 + bars_y)) >/dev/null 2>&1 ||
  fail "the window cannot be resized"
size=200x140
matches "resized" --page 1 --zoom 125 --rotate 90 --region 51,0,200,147
xdotool key q
for _ in $(seq 50); do kill -0 "$viewer" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$viewer" 2>/dev/null; then
  fail "q did not close the window"
  close
else
  wait "$viewer" || fail "the viewer ended with status $?: $(cat "$work/window.err")"
fi

# The mouse: a left drag zooms to its rectangle (20,10 to 100,70 fills the
# 160 x 120 window at 120 / 61); the wheel and the arrows scroll, stopping at
# the page's edges; the scroll bars move the page; a right drag selects a
# working region, drawn over the page.
size=160x120
open --page 1
matches "before the mouse" --page 1
focus
xdotool mousemove 20 10 mousedown 1 mousemove 60 40 mousemove 100 70 mouseup 1
zoom=$(awk 'BEGIN{printf "%.9g", 100 * 120 / 61}')
matches "dragged to a rectangle" --page 1 --zoom "$zoom" --region 20,10,200,150
xdotool click --repeat 10 --delay 20 5
matches "wheel down to the page's bottom" --page 1 --zoom "$zoom" --region 20,89,200,150
xdotool key --repeat 10 --delay 20 Right
matches "arrows to the page's right" --page 1 --zoom "$zoom" --region 119,89,200,150
# A click in the trough above the thumb moves up by a page: from window
# row 175 to 55, the page's row 55 x 61 / 120, rounded to 28.
xdotool mousemove $((160 + bars_x / 2)) 20 click 1
matches "scroll bar" --page 1 --zoom "$zoom" --region 119,28,200,150
xdotool mousemove 40 30 mousedown 3 mousemove 60 45 mousemove 80 60 mouseup 3
differ=unknown
for _ in $(seq 50); do
  sleep 0.2
  import -window root -crop "$size+0+0" +repage "PNG24:$work/shot.png" 2>/dev/null || continue
  differ=$(compare -metric AE "$work/shot.png" "$work/expected.png" null: 2>&1)
  [ "$differ" != "0" ] && break
done
# Its outline, about 41 x 31 pixels, is inverted; nothing else changes.
[ "$differ" -ge 100 ] 2>/dev/null && [ "$differ" -le 180 ] || fail "the working region's outline: $differ pixels differ"
close

[ "$failures" -eq 0 ] || exit 1
echo "the window shows what -o writes, and follows the keys, the mouse and the scroll bars"
