#!/usr/bin/env bash
# Display benchmark: the display engine painting an A4 page at 300 dpi
# (1 bit) scaled to gray into a window of half its size (1240 x 1754), beside
# ImageMagick's `convert page.tif -resize 50% out.png` on the same page (best
# wall time of three runs); the repaint of an exposed 256 x 256 rectangle
# from the cache beside its budget of 0.1 ms; a ZoomPercent store to the
# finished repaint of the window beside its budget of 20 ms; a mouse drag
# that zooms to its rectangle (ten moves, the box repainted each time, then
# the zoomed window) beside a budget of 50 ms. Ratios are peer or budget /
# ours: above 1 means ours is faster.
#
#   bench/display.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The benchmarks' build has peers of other languages (bench/run.sh).
need=()
for p in gobjc libglib2.0-dev; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
convert=/usr/bin/convert

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXO_BENCH=ON >/dev/null
cmake --build "$build" --target display_bench vxdisp >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/display_bench" page.pbm >ours.txt
"$convert" page.pbm -compress Group4 page.tif
best=""
for _ in 1 2 3; do
  /usr/bin/time -f "%e" -o timing "$convert" page.tif -resize 50% out.png
  seconds=$(cat timing)
  if [ -z "$best" ] || awk "BEGIN{exit !($seconds < $best)}"; then best=$seconds; fi
done
paint=$(awk '/^paint_ms/{print $2}' ours.txt)
repaint=$(awk '/^repaint_256_ms/{print $2}' ours.txt)
peer=$(awk "BEGIN{print $best * 1000}")
printf '%-34s %12s %12s\n' "measure" "ours (ms)" "peer (ms)"
printf '%-34s %12.3f %12.1f\n' "scale-to-gray paint, A4 300 dpi" "$paint" "$peer"
zoom=$(awk '/^zoom_store_repaint_ms/{print $2}' ours.txt)
drag=$(awk '/^drag_zoom_ms/{print $2}' ours.txt)
printf '%-34s %12.5f %12.1f\n' "repaint 256x256 from the cache" "$repaint" 0.1
printf '%-34s %12.3f %12.1f\n' "ZoomPercent store to repainted" "$zoom" 20
printf '%-34s %12.3f %12.1f\n' "mouse-drag zoom, repainted" "$drag" 50
awk "BEGIN{printf \"ratio display.scale_to_gray_paint %.2f\n\", $peer / $paint}"
awk "BEGIN{printf \"ratio display.repaint_256 %.2f\n\", 0.1 / $repaint}"
awk "BEGIN{printf \"ratio display.zoom_store_repaint %.2f\n\", 20 / $zoom}"
awk "BEGIN{printf \"ratio display.drag_zoom %.2f\n\", 50 / $drag}"
