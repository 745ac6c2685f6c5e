#!/usr/bin/env bash
# Display benchmark: the display engine painting an A4 page at 300 dpi
# (1 bit) scaled to gray into a window of half its size, beside
# ImageMagick's `convert page.tif -resize 50% out.png` on the same page (best
# wall time of three runs), and the repaint of an exposed 256 x 256 rectangle
# from the cache beside its budget of 0.1 ms. Ratios are peer / ours: above 1
# means ours is faster.
#
#   bench/display.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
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
printf '%-34s %12.5f %12.1f\n' "repaint 256x256 from the cache" "$repaint" 0.1
awk "BEGIN{printf \"ratio display.scale_to_gray_paint %.2f\n\", $peer / $paint}"
awk "BEGIN{printf \"ratio display.repaint_256 %.2f\n\", 0.1 / $repaint}"
