#!/usr/bin/env bash
# vexo view --window on the desktop, under the X server xvfb.sh gives it:
# the window's size on the screen, the clipboard read and written by xclip
# as another desktop program, printing to the tests' private print service,
# opening files and the error dialog. Screenshots of the dialogs go to SHOTS.
# usage: window_desktop.sh VEXO PRINT_SERVICE SHOTS
source "$(dirname "$0")/common.sh"
print_service=$2
shots=$3
for tool in xdotool xclip import compare convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
# The file chooser keeps its settings in memory: there is no settings bus here.
export GSETTINGS_BACKEND=memory

pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap stop EXIT

"$print_service" >"$work/service" 2>"$work/service.err" &
pids+=($!)
for _ in $(seq 300); do
  [ -s "$work/service" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/service" ] || { echo "the print service did not start: $(cat "$work/service.err")"; exit 1; }
export CUPS_SERVER=$(head -n1 "$work/service")
spool=$(dirname "$CUPS_SERVER")/spool

convert -seed 5 -size 200x150 plasma:red-blue -type truecolor -depth 8 "$work/photo.tif"
convert -size 200x150 xc:white -fill black -draw "rectangle 20,20 120,90" -type bilevel -compress Group4 "$work/fax.tif"
tiffcp "$work/photo.tif" "$work/fax.tif" "$work/pages.tif"
convert -seed 7 -size 2000x1000 plasma:green-yellow -type truecolor -depth 8 "$work/big.tif"
convert -seed 3 -size 120x90 plasma:white-blue -type truecolor -depth 8 "$work/paste.png"
convert "$work/paste.png" "$work/paste.tif"
echo "not a TIFF file" >"$work/bogus.tif"

# open FILE OPTIONS...: a viewer of FILE, its window found by its title
# (another viewer's window may linger for a moment after it ended).
viewer=""
window=""
open() {
  "$vexo" view "$@" --window 2>"$work/window.err" &
  viewer=$!
  pids+=("$viewer")
  window=$(timeout 15 xdotool search --sync --onlyvisible --name "^$(basename "$1") - page " 2>/dev/null | head -n1)
  [ -n "$window" ] && xdotool windowfocus --sync "$window" >/dev/null 2>&1 || fail "no window for $*"
}
close() {
  kill "$viewer" 2>/dev/null
  wait "$viewer" 2>/dev/null
}
# q closes the window; the viewer then ends with status 0 (in the sanitizer
# build, also without leaks).
quit() {
  keys q
  for _ in $(seq 50); do kill -0 "$viewer" 2>/dev/null || break; sleep 0.1; done
  wait "$viewer" || fail "$1: the viewer ended with status $?: $(cat "$work/window.err")"
}
title() { xdotool getwindowname "$window" 2>/dev/null; }
window_size() { xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry/{print $2}'; }
# keys KEYS...: typed into the viewer's window.
keys() { xdotool windowfocus --sync "$window" key --delay 50 "$@" >/dev/null 2>&1; }
# Within a bounded wait, the title is exactly TEXT.
titled() {
  for _ in $(seq 50); do [ "$(title)" = "$1" ] && return 0; sleep 0.1; done
  fail "the title is '$(title)', not '$1'"
}
# shows NAME WIDTHxHEIGHT EXPECTED.png: the window's drawing area (at the
# screen's top-left: no window manager places it) shows that picture.
shows() {
  local differ=unknown
  for _ in $(seq 50); do
    sleep 0.2
    import -window root -crop "$2+0+0" +repage "PNG24:$work/shot.png" 2>/dev/null || continue
    differ=$(compare -metric AE "$work/shot.png" "$3" null: 2>&1)
    [ "$differ" = "0" ] && return 0
  done
  fail "$1: the window differs from what it should show in $differ pixels; $(cat "$work/window.err")"
}
# pasted NAME EXPECTED: what the desktop's clipboard holds as a PNG is that picture.
pasted() {
  local differ=unknown
  for _ in $(seq 20); do
    timeout 10 xclip -selection clipboard -t image/png -o >"$work/pasted.png" 2>/dev/null &&
      differ=$(compare -metric AE "$work/pasted.png" "$2" null: 2>&1)
    [ "$differ" = "0" ] && return 0
    sleep 0.2
  done
  fail "$1: the clipboard's PNG differs from it in $differ pixels"
}
# A dialog named NAME comes up; its picture is kept as SHOT.
dialog() {
  local id
  id=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
  [ -n "$id" ] || { fail "no dialog '$1' came up"; return 1; }
  sleep 0.5
  import -window "$id" "$shots/$2.png"
  xdotool windowfocus --sync "$id" >/dev/null 2>&1
}
gone() {
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the dialog '$1' stayed"
}

# ---- The size on the screen ----
# A page smaller than the screen opens at its own size, at 100 %; the title
# names the file, the page, the zoom and the rotation, and nothing else.
open "$work/photo.tif"
titled "photo.tif - page 1 - 100.0% - 0 degrees"
"$vexo" view "$work/photo.tif" -o "$work/expected.png"
shows "a small page" 200x150 "$work/expected.png"
geometry=$(window_size)
bars_x=$(( ${geometry%x*} - 200 )) bars_y=$(( ${geometry#*x} - 150 ))
close
# A larger one is shrunk so that all of it fits on the screen (1024 x 768).
open "$work/big.tif"
for _ in $(seq 50); do case "$(title)" in "big.tif - page 1 - "*) break ;; esac; sleep 0.1; done
zoom=$(title | sed -n 's/^big\.tif - page 1 - \([0-9.]*\)% - 0 degrees$/\1/p')
geometry=$(window_size)
width=$(( ${geometry%x*} - bars_x )) height=$(( ${geometry#*x} - bars_y ))
[ -n "$zoom" ] && awk -v z="$zoom" -v w="$width" -v h="$height" 'BEGIN {
  exit !(z < 100 && w + 0 <= 1024 && h + 0 <= 768 && w - 2000 * z / 100 < 2 && 2000 * z / 100 - w < 2 &&
         h - 1000 * z / 100 < 2 && 1000 * z / 100 - h < 2) }' ||
  fail "a large page: '$(title)' in a drawing area of ${width}x${height}"
close

# ---- The clipboard ----
# Control+C puts the page on the desktop's clipboard, which pastes as a PNG
# equal to it; with a working region selected (a right drag, both ends
# included), that region.
open "$work/pages.tif" --size 160x120
keys ctrl+c
pasted "the colour page" "$work/photo.tif"
xdotool mousemove 40 30 mousedown 3 mousemove 60 45 mousemove 80 60 mouseup 3
keys ctrl+c
convert "$work/photo.tif" -crop 41x31+40+30 +repage "$work/region.png"
pasted "the working region" "$work/region.png"
close
open "$work/pages.tif" --page 2
keys ctrl+c
pasted "the bilevel page" "$work/fax.tif"
# A PNG another program puts on the clipboard pastes into the display with
# Control+V: it is the page shown, and what Control+C copies then.
xclip -quiet -selection clipboard -t image/png -i "$work/paste.png" 2>/dev/null &
pids+=($!)
sleep 0.3
keys ctrl+v
titled "clipboard - page 1 - 100.0% - 0 degrees"
"$vexo" view "$work/paste.tif" --size 200x150 -o "$work/expected.png"
shows "the pasted image" 200x150 "$work/expected.png"
import -window root -crop 200x150+0+0 +repage "$shots/window-pasted.png"
keys ctrl+c
pasted "the pasted image copied again" "$work/paste.png"
quit "after copy and paste"

# ---- Printing ----
# Control+P shows the print setup dialog; OK prints the page on the printer
# chosen (a job arrives at the service), Cancel prints nothing. With a
# working region, the region is printed.
jobs_kept() { ls "$spool" 2>/dev/null | grep -c '^d[0-9]*-001$'; }
arrived() {
  for _ in $(seq 150); do [ "$(jobs_kept)" -ge "$1" ] && return 0; sleep 0.1; done
  fail "$2: job $1 did not arrive; $(cat "$work/window.err")"
}
open "$work/pages.tif" --size 160x120
keys ctrl+p
if dialog "Print Setup" window-print-setup; then
  xdotool key Return
  gone "Print Setup"
  arrived 1 "the page"
  head -c 4 "$spool/d00001-001" | grep -q "RaS2" || fail "the page's job is no PWG raster"
fi
keys ctrl+p
if dialog "Print Setup" window-print-cancelled; then
  xdotool key Escape
  gone "Print Setup"
fi
xdotool mousemove 40 30 mousedown 3 mousemove 80 60 mouseup 3
keys ctrl+p
if dialog "Print Setup" window-print-region; then
  xdotool key Return
  gone "Print Setup"
  arrived 2 "the working region"
fi
[ "$(jobs_kept)" -eq 2 ] || fail "$(jobs_kept) jobs arrived, not 2 (the cancelled dialog printed?)"
quit "after printing"
# Without a print service, Control+P says why in a message box.
CUPS_SERVER=$work/no-print-service open "$work/pages.tif" --size 160x120
keys ctrl+p
if dialog "vexo view" window-no-print-service; then
  xdotool key Return
  gone "vexo view"
fi
grep -q "^vexo view: cannot print: " "$work/window.err" || fail "no reason on standard error: $(cat "$work/window.err")"
quit "without a print service"
open "$work/pages.tif" --size 160x120

# ---- Opening files, and the error dialog ----
# choose FILE SHOT: Control+O, then FILE's path typed into the chooser's
# location entry, again while the chooser stays open (a slow chooser may
# lose keys typed before its entry is up; Control+A has the retyped path
# replace what came through).
choose() {
  keys ctrl+o
  dialog "Open a TIFF file" "$2" || return
  local id attempt
  id=$(xdotool search --onlyvisible --name "^Open a TIFF file\$" 2>/dev/null | head -n1)
  for attempt in 1 2 3; do
    xdotool windowfocus --sync "$id" key ctrl+l >/dev/null 2>&1
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 60 "$work/$1"
    sleep 0.3
    xdotool key Return
    for _ in $(seq 50); do
      xdotool search --onlyvisible --name "^Open a TIFF file\$" >/dev/null 2>&1 || return 0
      sleep 0.1
    done
  done
  fail "the chooser did not take $1"
}
# A file that is no TIFF: the error dialog says why; the window keeps its
# page (shown here without a selection: a right click clears it).
xdotool mousemove 50 50 click 3
choose bogus.tif window-open
if dialog "VEXO ERROR" window-error; then
  xdotool key Return
  gone "VEXO ERROR"
fi
grep -q "bogus.tif" "$work/window.err" || fail "the error was not also written on standard error"
titled "pages.tif - page 1 - 100.0% - 0 degrees"
"$vexo" view "$work/pages.tif" --size 160x120 -o "$work/expected.png"
shows "the page kept" 160x120 "$work/expected.png"
choose photo.tif window-open-again
titled "photo.tif - page 1 - 100.0% - 0 degrees"
"$vexo" view "$work/photo.tif" --size 160x120 -o "$work/expected.png"
shows "the file opened" 160x120 "$work/expected.png"
quit "after printing and opening files"

[ "$failures" -eq 0 ] || exit 1
echo "the window copies, pastes, prints and opens files on the desktop, and shows its errors"
