#!/usr/bin/env bash
# Document engine benchmarks beside their peers, on the same files in the
# same run:
#   - a 50-page 1-bit CCITT Group 4 TIFF loaded and saved whole through the
#     TIFF document engine (vexo doc --merge) beside libtiff's tiffcp;
#   - one A4 page at 300 dpi read by vexo ocr (the TIFF document engine and the
#     recognition engine) beside the tesseract command.
# Prints each best wall time of five runs, and one line per measure
# "ratio NAME VALUE" (peer time / vexo time: above 1 means vexo is faster).
#
#   bench/documents.sh [PAGES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pages=${1:-50}
runs=5

"$root/scripts/install-deps.sh"
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vexo vxtiff vxocr >/dev/null
vexo="$build/bin/vexo"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VEXO_WINDIR="$work/windows"
"$root/scripts/make-samples.sh" "$work" >/dev/null
cd "$work"
letters=()
for _ in $(seq "$pages"); do letters+=(letter.tif); done
tiffcp "${letters[@]}" document.tif

# best COMMAND...: the best wall time (s) of the runs.
best() {
  local fastest=""
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>>errors.log
    end=$(date +%s.%N)
    local took
    took=$(awk "BEGIN{print $end - $start}")
    if [ -z "$fastest" ] || awk "BEGIN{exit !($took < $fastest)}"; then fastest=$took; fi
  done
  echo "$fastest"
}

peerCopy=$(best tiffcp document.tif peer.tif)
oursCopy=$(best "$vexo" doc --merge ours.tif document.tif)
peerOcr=$(best tesseract letter.tif stdout)
oursOcr=$(best "$vexo" ocr letter.tif)

printf '%-44s %10s %10s\n' "measure" "peer (s)" "vexo (s)"
printf '%-44s %10.3f %10.3f\n' "load + save, $pages-page G4 TIFF (tiffcp)" "$peerCopy" "$oursCopy"
printf '%-44s %10.3f %10.3f\n' "recognise an A4 page at 300 dpi (tesseract)" "$peerOcr" "$oursOcr"
echo "ratio tiff_load_save $(awk "BEGIN{printf \"%.2f\", $peerCopy / $oursCopy}")"
echo "ratio ocr_page $(awk "BEGIN{printf \"%.2f\", $peerOcr / $oursOcr}")"
