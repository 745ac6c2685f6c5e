#!/usr/bin/env bash
# Colour reduction benchmark: vexo reduce beside ImageMagick, pngquant, vips
# and netpbm's pnmquant on two 4000 x 3000 24-bit images: the synthetic
# photo-like one of the image maker, and a real-looking one (ImageMagick's
# plasma, blurred, with grain). The BMP cases time the reduction; the PNG
# cases read and write PNG files, as the peers do.
# Prints, per case, each program's best wall time of three runs (one when it
# takes over 30 s), its time against vexo's (peer / vexo: above 1 means vexo
# is faster), its peak resident memory, the PSNR of its result against the
# source and the size of its file; then per peer and case two lines,
# ratio NAME VALUE (peer time / vexo's) and ratio NAME_memory VALUE (peer
# peak memory / vexo's).
#
#   bench/reduce.sh [WIDTH HEIGHT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/timing.sh"
width=${1:-4000}
height=${2:-3000}
runs=3

install_peers imagemagick pngquant libvips-tools netpbm time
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
"$build/tests/imaging/imaging_make_images" --photo "$width" "$height" photo.bmp
"$convert" -size "${width}x${height}" -seed 7 plasma:fractal -blur 0x2 -attenuate 0.5 \
  +noise Gaussian -type TrueColor BMP3:real.bmp
for name in photo real; do
  bmptopnm $name.bmp 2>/dev/null | ppmtoppm >$name.ppm
  "$convert" $name.bmp $name.png # zlib level 7, adaptive filters: a usual PNG
done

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

# psnrOf FILE: the result's PSNR against the source of the case.
psnrOf() {
  case "$1" in
    *.bmp) bmptopnm "$1" 2>/dev/null | ppmtoppm >result.ppm ;;
    *.png) pngtopnm "$1" 2>/dev/null | ppmtoppm >result.ppm ;;
    *.ppm) ppmtoppm <"$1" >result.ppm ;;
  esac
  "$build/psnr" "$source.ppm" result.ppm
}

printf '%s x %s pixels, 24 bits; best of %s runs (1 above 30 s)\n\n' "$width" "$height" "$runs"
printf '%-34s %-34s %7s %6s %8s %7s %8s\n' "case" "program" "time s" "ratio" "peak MiB" "PSNR dB" "file KiB"
vexoTime="" vexoMemory=""
ratios=()
row() { # CASE PROGRAM NAME OUTPUT COMMAND... (NAME: of the ratio lines, - for vexo)
  local what=$1 program=$2 name=$3 output=$4
  shift 4
  rm -f "$output"
  read -r seconds kib < <(measure "$@")
  if [ "$name" = "-" ]; then vexoTime=$seconds vexoMemory=$kib; fi
  local ratio
  ratio=$(awk "BEGIN{if ($vexoTime > 0) printf \"%.2f\", $seconds / $vexoTime; else print \"-\"}")
  if [ "$name" != "-" ]; then
    ratios+=("ratio $name $ratio")
    ratios+=("ratio ${name}_memory $(awk "BEGIN{printf \"%.2f\", $kib / $vexoMemory}")")
  fi
  printf '%-34s %-34s %7.3f %6s %8.1f %7s %8s\n' "$what" "$program" "$seconds" "$ratio" \
    "$(awk "BEGIN{print $kib / 1024}")" "$(psnrOf "$output")" \
    "$(awk "BEGIN{printf \"%.0f\", $(stat -c %s "$output" 2>/dev/null || echo 0) / 1024}")"
}

source=photo
src=photo
row "8 bits adaptive, no dither (BMP)" "vexo reduce" - a.bmp "$vexo" reduce $src.bmp a.bmp --bits 8 --palette adaptive
row "" "convert +dither -colors 256" adaptive8_vs_convert a_im.bmp "$convert" $src.bmp +dither -colors 256 BMP3:a_im.bmp
row "" "  (one thread)" adaptive8_vs_convert_one_thread a_im1.bmp env MAGICK_THREAD_LIMIT=1 "$convert" $src.bmp +dither -colors 256 BMP3:a_im1.bmp
row "" "pnmquant 256" adaptive8_vs_pnmquant a_pnm.ppm sh -c "pnmquant 256 $src.ppm >a_pnm.ppm 2>/dev/null"

row "8 bits adaptive, ordered (BMP)" "vexo reduce" - b.bmp "$vexo" reduce $src.bmp b.bmp --bits 8 --dither ordered
row "" "convert -ordered-dither" adaptive8_ordered_vs_convert b_im.bmp "$convert" $src.bmp -ordered-dither o8x8,8,8,4 +dither -colors 256 BMP3:b_im.bmp

row "1 bit grey, threshold (BMP)" "vexo reduce" - c.bmp "$vexo" reduce $src.bmp c.bmp --bits 1 --palette white
row "" "convert -threshold 50%" grey1_threshold_vs_convert c_im.bmp "$convert" $src.bmp -grayscale Average -threshold 50% -type bilevel BMP3:c_im.bmp

row "1 bit grey, ordered (BMP)" "vexo reduce" - d.bmp "$vexo" reduce $src.bmp d.bmp --bits 1 --palette white --dither ordered
row "" "convert -ordered-dither o8x8" grey1_ordered_vs_convert d_im.bmp "$convert" $src.bmp -grayscale Average -ordered-dither o8x8 -type bilevel BMP3:d_im.bmp

row "1 bit adaptive, no dither (BMP)" "vexo reduce" - e.bmp "$vexo" reduce $src.bmp e.bmp --bits 1 --palette adaptive
row "" "pnmquant 2" adaptive1_vs_pnmquant e_pnm.ppm sh -c "pnmquant 2 $src.ppm >e_pnm.ppm 2>/dev/null"

# PNG in, PNG out, on both images: the fast modes, then quality.
for source in photo real; do
  printf '\n'
  row "$source: 8 bits, no dither (PNG)" "vexo reduce" - p.png "$vexo" reduce $source.png p.png
  row "" "convert +dither -colors 256" ${source}_png_vs_convert p_im.png "$convert" $source.png +dither -colors 256 p_im.png
  row "" "pngquant --nofs --speed 11" ${source}_png_vs_pngquant_speed11 p_pq11.png pngquant --force --nofs --speed 11 --output p_pq11.png 256 $source.png
  row "" "pngquant --nofs" ${source}_png_vs_pngquant p_pq.png pngquant --force --nofs --output p_pq.png 256 $source.png
  row "" "vips pngsave --palette --dither 0" ${source}_png_vs_vips p_vips.png vips pngsave $source.png p_vips.png --palette --dither 0

  row "$source: 8 bits refined (PNG)" "vexo reduce --palette refined" - q.png "$vexo" reduce $source.png q.png --palette refined
  row "" "pngquant --nofs" ${source}_refined_vs_pngquant q_pq.png pngquant --force --nofs --output q_pq.png 256 $source.png
  row "" "vips pngsave --palette --dither 0" ${source}_refined_vs_vips q_vips.png vips pngsave $source.png q_vips.png --palette --dither 0

  row "$source: 8 bits refined, diffusion (PNG)" "vexo reduce ... --dither diffusion" - r.png "$vexo" reduce $source.png r.png --palette refined --dither diffusion
  row "" "convert -colors 256 (Floyd-Steinberg)" ${source}_diffusion_vs_convert r_im.png "$convert" $source.png -dither FloydSteinberg -colors 256 r_im.png
  row "" "pngquant" ${source}_diffusion_vs_pngquant r_pq.png pngquant --force --output r_pq.png 256 $source.png
  row "" "vips pngsave --palette" ${source}_diffusion_vs_vips r_vips.png vips pngsave $source.png r_vips.png --palette
done

printf '\n'
printf '%s\n' "${ratios[@]}"
if [ -s errors.log ]; then printf '\nmessages of the programs:\n'; sort -u errors.log | head -20; fi
