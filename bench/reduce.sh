#!/usr/bin/env bash
# Colour reduction benchmark: vexo reduce beside ImageMagick, pngquant and
# netpbm's pnmquant on one synthetic 4000 x 3000 24-bit photo-like image.
# Prints, per case, each program's best wall time of three runs (one when it
# takes over 30 s), its time against vexo's (peer / vexo: above 1 means vexo
# is faster), its peak resident memory and the PSNR of its result against
# the source; then one line per peer and case, ratio NAME VALUE (peer time
# / vexo's).
#
#   bench/reduce.sh [WIDTH HEIGHT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/timing.sh"
width=${1:-4000}
height=${2:-3000}
runs=3

install_peers imagemagick pngquant netpbm time
"$root/scripts/install-deps.sh"
convert=/usr/bin/convert # ImageMagick's own, whatever else PATH holds

# A build directory of its own: bench/run.sh configures build/bench without
# the tests, whose image maker this needs.
build="$root/build/reduce"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXO_TESTS=ON >/dev/null
cmake --build "$build" -j 8 --target vexo imaging_make_images >/dev/null
c++ -O2 -std=c++20 -o "$build/psnr" "$root/bench/psnr.cpp"
vexo="$build/bin/vexo"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/tests/imaging/imaging_make_images" --photo "$width" "$height" src.bmp
bmptopnm src.bmp 2>/dev/null >src.ppm
pnmtopng src.ppm 2>/dev/null >src.png

# measure COMMAND...: best time (s) and its peak memory (KiB). A run of more
# than 30 s is not repeated: its noise does not change the ratio. The time is
# taken around /usr/bin/time (which only has hundredths of a second, too
# coarse for the fastest runs), its start included.
measure() {
  local best="" memory="" start end seconds kib
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o timing "$@" >/dev/null 2>>errors.log || echo "failed: $*" >>errors.log
    end=$(date +%s.%N)
    seconds=$(awk "BEGIN{printf \"%.4f\", $end - $start}")
    kib=$(tail -n 1 timing)
    if [ -z "$best" ] || awk "BEGIN{exit !($seconds < $best)}"; then best=$seconds memory=$kib; fi
    if awk "BEGIN{exit !($seconds > 30)}"; then break; fi
  done
  echo "$best $memory"
}

# psnrOf FILE: the result's PSNR against the source.
psnrOf() {
  case "$1" in
    *.bmp) bmptopnm "$1" 2>/dev/null | ppmtoppm >result.ppm ;;
    *.png) pngtopnm "$1" 2>/dev/null | ppmtoppm >result.ppm ;;
    *.ppm) ppmtoppm <"$1" >result.ppm ;;
  esac
  "$build/psnr" src.ppm result.ppm
}

printf '%s x %s pixels, 24 bits; best of %s runs (1 above 30 s)\n\n' "$width" "$height" "$runs"
printf '%-30s %-28s %8s %8s %9s %8s\n' "case" "program" "time s" "ratio" "peak MiB" "PSNR dB"
vexoTime=""
ratios=()
row() { # CASE PROGRAM NAME OUTPUT COMMAND... (NAME: of the ratio line, - for vexo)
  local what=$1 program=$2 name=$3 output=$4
  shift 4
  read -r seconds kib < <(measure "$@")
  [ "$program" = "vexo reduce" ] && vexoTime=$seconds
  local ratio
  ratio=$(awk "BEGIN{if ($vexoTime > 0) printf \"%.2f\", $seconds / $vexoTime; else print \"-\"}")
  [ "$name" = "-" ] || ratios+=("ratio $name $ratio")
  printf '%-30s %-28s %8.3f %8s %9.1f %8s\n' "$what" "$program" "$seconds" "$ratio" \
    "$(awk "BEGIN{print $kib / 1024}")" "$(psnrOf "$output")"
}

row "8 bits adaptive, no dither" "vexo reduce" - a.bmp "$vexo" reduce src.bmp a.bmp --bits 8 --palette adaptive
row "" "convert +dither -colors 256" adaptive8_vs_convert a_im.bmp "$convert" src.bmp +dither -colors 256 BMP3:a_im.bmp
row "" "  (one thread)" adaptive8_vs_convert_one_thread a_im1.bmp env MAGICK_THREAD_LIMIT=1 "$convert" src.bmp +dither -colors 256 BMP3:a_im1.bmp
row "" "pngquant --nofs 256" adaptive8_vs_pngquant a_pq.png pngquant --force --nofs --output a_pq.png 256 src.png
row "" "pnmquant 256" adaptive8_vs_pnmquant a_pnm.ppm sh -c 'pnmquant 256 src.ppm >a_pnm.ppm 2>/dev/null'

row "8 bits adaptive, ordered" "vexo reduce" - b.bmp "$vexo" reduce src.bmp b.bmp --bits 8 --dither ordered
row "" "convert -ordered-dither" adaptive8_ordered_vs_convert b_im.bmp "$convert" src.bmp -ordered-dither o8x8,8,8,4 +dither -colors 256 BMP3:b_im.bmp

row "1 bit grey, threshold" "vexo reduce" - c.bmp "$vexo" reduce src.bmp c.bmp --bits 1 --palette white
row "" "convert -threshold 50%" grey1_threshold_vs_convert c_im.bmp "$convert" src.bmp -grayscale Average -threshold 50% -type bilevel BMP3:c_im.bmp

row "1 bit grey, ordered" "vexo reduce" - d.bmp "$vexo" reduce src.bmp d.bmp --bits 1 --palette white --dither ordered
row "" "convert -ordered-dither o8x8" grey1_ordered_vs_convert d_im.bmp "$convert" src.bmp -grayscale Average -ordered-dither o8x8 -type bilevel BMP3:d_im.bmp

row "1 bit adaptive, no dither" "vexo reduce" - e.bmp "$vexo" reduce src.bmp e.bmp --bits 1 --palette adaptive
row "" "pngquant --nofs 2" adaptive1_vs_pngquant e_pq.png pngquant --force --nofs --output e_pq.png 2 src.png
row "" "pnmquant 2" adaptive1_vs_pnmquant e_pnm.ppm sh -c 'pnmquant 2 src.ppm >e_pnm.ppm 2>/dev/null'

printf '\n'
printf '%s\n' "${ratios[@]}"
if [ -s errors.log ]; then printf '\nmessages of the programs:\n'; sort -u errors.log | head -20; fi
