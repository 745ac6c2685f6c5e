#!/usr/bin/env bash
# Document engine benchmarks beside their peers, on the same files in the
# same run:
#   - a 50-page 1-bit CCITT Group 4 TIFF loaded and saved whole through the
#     TIFF document engine (vexo doc --merge) beside libtiff's tiffcp;
#   - one A4 page at 300 dpi read by vexo ocr (the TIFF document engine and the
#     recognition engine) beside the tesseract command;
#   - page 1 of a 400- and of a 1600-page G4 TIFF shown (vexo view to PNG)
#     beside page 1 of the one-page letter: near 1 when the pages after it
#     cost no more than one walk of their directories, falling with the
#     square of the pages when each page walks the chain from the start;
#   - the pages of a 4000-page TIFF listed (vexo doc --pages, which decodes
#     no pixels) beside libtiff's tiffinfo;
#   - 200 one-page G4 files (A4 letters) merged into one (vexo doc --merge)
#     beside tiffcp, the 200-page file split into one file a page (vexo doc
#     --split, which flushes them to disk once at the end) beside tiffsplit
#     (which does not flush), and its pages listed beside tiffinfo.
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
cmake --build "$build" --target vexo vxtiff vxocr vxdisp >/dev/null
vexo="$build/bin/vexo"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VEXO_WINDIR="$work/windows"
"$root/scripts/make-samples.sh" "$work" >/dev/null
cd "$work"
letters=()
for _ in $(seq "$pages"); do letters+=(letter.tif); done
tiffcp "${letters[@]}" document.tif
for count in 400 1600; do
  many=()
  for _ in $(seq "$count"); do many+=(letter.tif); done
  tiffcp "${many[@]}" "pages$count.tif"
done
convert -size 16x16 xc:white -type bilevel -compress Group4 tiny.tif
tinies=()
for _ in $(seq 4000); do tinies+=(tiny.tif); done
tiffcp "${tinies[@]}" tiny4000.tif

singles=()
for i in $(seq 200); do
  cp letter.tif "single$i.tif"
  singles+=("single$i.tif")
done
tiffcp "${singles[@]}" pages200.tif
peerSplit() { rm -rf split-peer && mkdir split-peer && tiffsplit pages200.tif split-peer/p; }
oursSplit() { rm -rf split-ours && "$vexo" doc pages200.tif --split split-ours; }

peerMerge=$(best tiffcp "${singles[@]}" merged-peer.tif 2>>errors.log)
oursMerge=$(best "$vexo" doc --merge merged-ours.tif "${singles[@]}" 2>>errors.log)
peerSplitTime=$(best peerSplit 2>>errors.log)
oursSplitTime=$(best oursSplit 2>>errors.log)
peerPages=$(best tiffinfo pages200.tif 2>>errors.log)
oursPages=$(best "$vexo" doc pages200.tif --pages 2>>errors.log)
peerCopy=$(best tiffcp document.tif peer.tif 2>>errors.log)
oursCopy=$(best "$vexo" doc --merge ours.tif document.tif 2>>errors.log)
peerOcr=$(best tesseract letter.tif stdout 2>>errors.log)
oursOcr=$(best "$vexo" ocr letter.tif 2>>errors.log)
shown1=$(best "$vexo" view letter.tif -o shown.png 2>>errors.log)
shown400=$(best "$vexo" view pages400.tif -o shown.png 2>>errors.log)
shown1600=$(best "$vexo" view pages1600.tif -o shown.png 2>>errors.log)
peerList=$(best tiffinfo tiny4000.tif 2>>errors.log)
oursList=$(best "$vexo" doc tiny4000.tif --pages 2>>errors.log)

printf '%-44s %10s %10s\n' "measure" "peer (s)" "vexo (s)"
printf '%-44s %10.3f %10.3f\n' "load + save, $pages-page G4 TIFF (tiffcp)" "$peerCopy" "$oursCopy"
printf '%-44s %10.3f %10.3f\n' "recognise an A4 page at 300 dpi (tesseract)" "$peerOcr" "$oursOcr"
printf '%-44s %10.3f %10.3f\n' "page 1 of 400 G4 pages (of 1 page)" "$shown1" "$shown400"
printf '%-44s %10.3f %10.3f\n' "page 1 of 1600 G4 pages (of 1 page)" "$shown1" "$shown1600"
printf '%-44s %10.3f %10.3f\n' "list 4000 pages (tiffinfo)" "$peerList" "$oursList"
printf '%-44s %10.3f %10.3f\n' "merge 200 one-page G4 files (tiffcp)" "$peerMerge" "$oursMerge"
printf '%-44s %10.3f %10.3f\n' "split a 200-page G4 file (tiffsplit)" "$peerSplitTime" "$oursSplitTime"
printf '%-44s %10.3f %10.3f\n' "list its 200 pages (tiffinfo)" "$peerPages" "$oursPages"
echo "ratio tiff_load_save $(awk "BEGIN{printf \"%.2f\", $peerCopy / $oursCopy}")"
echo "ratio ocr_page $(awk "BEGIN{printf \"%.2f\", $peerOcr / $oursOcr}")"
echo "ratio page1_of_400_pages $(awk "BEGIN{printf \"%.2f\", $shown1 / $shown400}")"
echo "ratio page1_of_1600_pages $(awk "BEGIN{printf \"%.2f\", $shown1 / $shown1600}")"
echo "ratio list_4000_pages $(awk "BEGIN{printf \"%.2f\", $peerList / $oursList}")"
echo "ratio merge_200_files $(awk "BEGIN{printf \"%.2f\", $peerMerge / $oursMerge}")"
echo "ratio split_200_pages $(awk "BEGIN{printf \"%.2f\", $peerSplitTime / $oursSplitTime}")"
echo "ratio list_200_pages $(awk "BEGIN{printf \"%.2f\", $peerPages / $oursPages}")"
