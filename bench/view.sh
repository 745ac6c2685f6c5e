#!/usr/bin/env bash
# vexo view benchmark, whole processes: two pages shown at 50% into PNG
# files, beside libvips (vips resize 0.5, vipsthumbnail to the same size)
# and ImageMagick (convert -resize 50%):
#   A  the sample letter, an A4 300-dpi bilevel Group 4 page, --gray;
#   B  a 4000 x 3000 24-bit RGB LZW page the bench makes (blurred plasma).
# Each program runs $runs times, the programs of a page taking turns; a row
# gives the median wall time, the median peak resident memory
# (/usr/bin/time %M) and the output file's size. Then, per page and peer:
#   ratio NAME VALUE         peer time / vexo's (above 1: vexo is faster)
#   ratio NAME_memory VALUE  peer peak / vexo's (above 1: vexo needs less)
#
#   bench/view.sh [BUILD]   BUILD: a built tree to use (default: a Release build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/timing.sh"
runs=11

install_peers libvips-tools imagemagick time
build=$(cd "$(release_build "${1:-}")" && pwd)
vexo="$build/bin/vexo"
convert=/usr/bin/convert # ImageMagick's own, whatever else PATH holds
[ -f "$root/samples/letter.tif" ] || "$root/scripts/make-samples.sh" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export VEXO_WINDIR="$work/windows"
cp "$root/samples/letter.tif" a.tif
"$convert" -seed 7 -size 4000x3000 plasma:steelblue-orange -blur 0x2 -density 300 \
  -units PixelsPerInch -type truecolor -depth 8 -compress lzw b.tif

# The programs of a page: NAME|COMMAND (OUT stands for the output file).
programs() { # PAGE
  local page=$1 size gray=""
  size=$(/usr/bin/identify -format '%[fx:ceil(w/2)]x%[fx:ceil(h/2)]' "$page.tif")
  [ "$page" = a ] && gray="--gray"
  echo "vexo|$vexo view $page.tif --zoom 50 $gray -o OUT"
  echo "vips_resize|vips resize $page.tif OUT 0.5"
  echo "vipsthumbnail|vipsthumbnail $page.tif --size $size! -o OUT"
  echo "convert|$convert $page.tif -resize 50% OUT"
}

# run NAME COMMAND: one run; appends "seconds KiB" to NAME.runs. The time is
# taken around /usr/bin/time (whose own has hundredths of a second only).
run() {
  local name=$1 command=${2//OUT/$work/$1.png} start end
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  /usr/bin/time -f "%M" -o "$name.peak" $command >/dev/null 2>"$name.err" ||
    { echo "failed: $command" >&2; cat "$name.err" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$(awk "BEGIN{printf \"%.4f\", $end - $start}") $(tail -n 1 "$name.peak")" >>"$name.runs"
}

median() { # COLUMN FILE
  sort -g -k "$1" "$2" | awk -v c="$1" '{v[NR]=$c} END{print v[int((NR+1)/2)]}'
}

printf 'median of %s runs each; times in s, peaks in MiB, files in KiB\n\n' "$runs"
printf '%-4s %-14s %8s %8s %9s\n' page program time peak file
ratios=()
for page in a b; do
  mapfile -t list < <(programs "$page")
  rm -f ./*.runs
  for _ in $(seq "$runs"); do
    for entry in "${list[@]}"; do run "${entry%%|*}" "${entry#*|}"; done
  done
  vexoTime=$(median 1 vexo.runs) vexoPeak=$(median 2 vexo.runs)
  for entry in "${list[@]}"; do
    name=${entry%%|*}
    time=$(median 1 "$name.runs") peak=$(median 2 "$name.runs")
    printf '%-4s %-14s %8.4f %8.1f %9.1f\n' "$page" "$name" "$time" \
      "$(awk "BEGIN{print $peak / 1024}")" "$(awk "BEGIN{print $(stat -c %s "$name.png") / 1024}")"
    [ "$name" = vexo ] && continue
    ratios+=("ratio view_${page}_${name} $(awk "BEGIN{printf \"%.2f\", $time / $vexoTime}")")
    ratios+=("ratio view_${page}_${name}_memory $(awk "BEGIN{printf \"%.2f\", $peak / $vexoPeak}")")
  done
done
echo
printf '%s\n' "${ratios[@]}"
