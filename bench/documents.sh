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
. "$root/bench/timing.sh"
pages=${1:-50}
rounds=5
runs=1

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

peerCopy=$(best tiffcp document.tif peer.tif 2>>errors.log)
oursCopy=$(best "$vexo" doc --merge ours.tif document.tif 2>>errors.log)
peerOcr=$(best tesseract letter.tif stdout 2>>errors.log)
oursOcr=$(best "$vexo" ocr letter.tif 2>>errors.log)

printf '%-44s %10s %10s\n' "measure" "peer (s)" "vexo (s)"
printf '%-44s %10.3f %10.3f\n' "load + save, $pages-page G4 TIFF (tiffcp)" "$peerCopy" "$oursCopy"
printf '%-44s %10.3f %10.3f\n' "recognise an A4 page at 300 dpi (tesseract)" "$peerOcr" "$oursOcr"
echo "ratio tiff_load_save $(awk "BEGIN{printf \"%.2f\", $peerCopy / $oursCopy}")"
echo "ratio ocr_page $(awk "BEGIN{printf \"%.2f\", $peerOcr / $oursOcr}")"
