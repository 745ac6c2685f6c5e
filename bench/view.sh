#!/usr/bin/env bash
# vexo view benchmark: a 300-dpi A4 bilevel Group 4 page (the sample
# letter) shown at 50% into a 1240 x 1754 PNG, whole process,
# against ImageMagick's convert -resize 50% of the same page (best of 5
# rounds of 5 runs each). Prints a table and: ratio NAME VALUE (convert /
# vexo: above 1 means vexo is faster).
#
#   bench/view.sh [BUILD]   BUILD: a built tree to use (default: a Release build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/timing.sh"
rounds=5
runs=5

build=$(release_build "${1:-}")
vexo="$build/bin/vexo"
[ -f "$root/samples/letter.tif" ] || "$root/scripts/make-samples.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VEXO_WINDIR="$work/windows"
page="$root/samples/letter.tif"

ours=$(best "$vexo" view "$page" --zoom 50 --gray -o "$work/ours.png")
theirs=$(best /usr/bin/convert "$page" -resize 50% "$work/theirs.png")
size=$(/usr/bin/identify -format '%wx%h' "$work/ours.png")

printf 'page %s (%s bytes) into a %s PNG\n\n' "$(/usr/bin/identify -format '%wx%h' "$page")" \
  "$(stat -c %s "$page")" "$size"
printf '%-28s %-40s %10s %8s\n' "measure" "program" "seconds" "ratio"
printf '%-28s %-40s %10.4f %8s\n' "A4 G4 page at 50% to PNG" "vexo view --zoom 50 --gray" "$ours" "1.00"
printf '%-28s %-40s %10.4f %8.2f\n' "A4 G4 page at 50% to PNG" "convert -resize 50%" "$theirs" \
  "$(awk "BEGIN{print $theirs / $ours}")"
echo
echo "ratio view_a4_g4_half_vs_convert $(awk "BEGIN{printf \"%.2f\", $theirs / $ours}")"
