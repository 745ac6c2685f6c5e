#!/usr/bin/env bash
# Documents as independent writers make them (ghostscript's TIFF devices,
# ImageMagick, tiffcp with its compression and layout options, netpbm's
# pnmtotiff and pamtotiff, ppm2tiff, fax2tiff, scanimage's test scanner),
# and what vexo does with each file:
#   - vexo view of pages 1 and 2 shows tiff2rgba's pixels; a page that vexo
#     refuses is one that tiff2rgba refuses too, in one line;
#   - vexo doc --pages gives each page's stored depth and samples;
#   - vexo doc --split writes pages whose fields (tiffinfo) are the input
#     page's, and --merge of the file, and of its split pages, gives a file
#     whose fields are the input's and whose pixels (tiff2rgba) are too.
# With VEXO_CORPUS_BIGTIFF=1 each file is also checked as a BigTIFF copy
# (tiffcp -8); see bigtiffCopies.
# usage: corpus.sh VEXO [KEEP-DIR]
set -uo pipefail
vexo=$1
work=${2:-$(mktemp -d)}
[ $# -ge 2 ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/run"
export VEXO_WINDIR=$work/windows
mkdir -p "$VEXO_WINDIR"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
for tool in gs convert tiffcp tiff2rgba tiffinfo pnmtotiff pamtotiff ppm2tiff fax2tiff pbmtog3 scanimage compare; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done

# ---- The corpus -------------------------------------------------------------

in=$work/in
src=$work/src
mkdir -p "$src"
convert -seed 5 -size 97x61 plasma:red-blue -depth 8 "$src/colour.ppm"
convert "$src/colour.ppm" -colorspace gray "$src/grey.pgm"
convert -size 97x61 pattern:checkerboard -draw "line 0,0 96,60" -type bilevel "$src/bilevel.pbm"
convert -size 1728x80 xc:white -fill black -draw "rectangle 40,10 600,50" -draw "circle 900,40 930,60" "$src/fax.pbm"
pbmtog3 "$src/fax.pbm" >"$src/fax.g3" 2>/dev/null
cat >"$src/doc.ps" <<'EOF'
%!PS
<< /PageSize [144 100] >> setpagedevice
1 0 0 setrgbcolor 10 10 60 40 rectfill
0 0 1 setrgbcolor newpath 100 60 25 0 360 arc fill
0.5 setgray 20 70 moveto 130 90 lineto 4 setlinewidth stroke
showpage
0 0.6 0 setrgbcolor 30 20 90 60 rectfill
0 setgray newpath 72 50 15 0 360 arc fill
showpage
EOF

made=()
# make NAME COMMAND...: the command writes $in/NAME.tif.
make() {
  local name=$1
  shift
  if "$@" >/dev/null 2>"$work/make.err" && [ -s "$in/$name.tif" ]; then
    made+=("$name")
  else
    fail "$name: the writer failed: $* ($(head -c 300 "$work/make.err"))"
  fi
}

gsDevice() { gs -q -dNOPAUSE -dBATCH -dSAFER -r72 "$@" "$src/doc.ps"; }
for device in tiffg3 tiffg32d tiffg4 tiffcrle tifflzw tiffpack tiffgray tiff12nc tiff24nc tiff48nc tiff32nc tiff64nc; do
  make "gs-$device" gsDevice -sDEVICE=$device -sOutputFile="$in/gs-$device.tif"
done
make gs-tiffg4-lsb gsDevice -sDEVICE=tiffg4 -dFillOrder=2 -sOutputFile="$in/gs-tiffg4-lsb.tif"
make gs-tiff24nc-lzw gsDevice -sDEVICE=tiff24nc -sCompression=lzw -sOutputFile="$in/gs-tiff24nc-lzw.tif"
make gs-tiffgray-pack gsDevice -sDEVICE=tiffgray -sCompression=pack -sOutputFile="$in/gs-tiffgray-pack.tif"

im() { local name=$1; shift; make "im-$name" convert "$@" "$in/im-$name.tif"; }
im none "$src/colour.ppm" -compress None
im jpeg "$src/colour.ppm" -compress JPEG -quality 80
im zip "$src/colour.ppm" -compress Zip
im lzw-predictor "$src/colour.ppm" -compress LZW -define tiff:predictor=2
im packbits "$src/grey.pgm" -compress RLE
im g4 "$src/bilevel.pbm" -compress Group4
im g3 "$src/bilevel.pbm" -compress Fax
im grey2 "$src/grey.pgm" -depth 2
im grey4 "$src/grey.pgm" -depth 4
im grey16 "$src/grey.pgm" -depth 16 -compress Zip
im rgb16 "$src/colour.ppm" -depth 16
im float "$src/grey.pgm" -define quantum:format=floating-point -depth 32 -compress Zip
im cmyk "$src/colour.ppm" -colorspace CMYK -compress LZW
im lab "$src/colour.ppm" -colorspace Lab
im alpha "$src/colour.ppm" -alpha set -channel A -evaluate set 60% +channel
im palette2 "$src/colour.ppm" -colors 4 -type Palette -depth 2
im palette8 "$src/colour.ppm" -colors 40 -type Palette
im tiled "$src/colour.ppm" -define tiff:tile-geometry=32x32 -compress LZW
im planar "$src/colour.ppm" -interlace Plane
im lsb "$src/bilevel.pbm" -define tiff:fill-order=lsb -compress Group4
im two-pages "$src/colour.ppm" "$src/bilevel.pbm" -adjoin
orientations=(TopLeft TopRight BottomRight BottomLeft LeftTop RightTop RightBottom LeftBottom)
for o in 1 2 3 4 5 6 7 8; do
  im "orient$o" "$src/colour.ppm" -orient "${orientations[$((o - 1))]}" -compress LZW
  im "orient$o-bilevel" "$src/bilevel.pbm" -orient "${orientations[$((o - 1))]}" -compress Group4
done

base=$in/im-none.tif
copy() { local name=$1; shift; make "tiffcp-$name" tiffcp "$@" "$in/tiffcp-$name.tif"; }
copy lzw-predictor -c lzw:2 "$base"
copy zip-predictor -c zip:2 "$base"
copy jpeg-ycbcr -r 16 -c jpeg:60 "$base"
copy jpeg-rgb -r 16 -c jpeg:r:70 "$base"
copy packbits -c packbits "$base"
copy tiled -t -w 32 -l 16 -c zip "$base"
copy separate -p separate -c lzw "$base"
copy rows5 -r 5 "$base"
copy lzma -c lzma "$base"
copy zstd -c zstd "$base"
copy g3-2d-fill -c g3:2d:fill "$in/im-g4.tif"
copy g3-1d -c g3:1d "$in/im-g4.tif"
copy g4-lsb -c g4 -f lsb2msb "$in/im-g4.tif"
copy uncompressed-bilevel -c none "$in/im-g4.tif"
copy float-lzw -c lzw "$in/im-float.tif"
copy many-pages "$in/gs-tiffg4.tif" "$in/im-jpeg.tif" "$in/im-palette2.tif" "$in/im-cmyk.tif" "$in/im-grey16.tif"

pnm() { local name=$1; shift; make "pnm-$name" sh -c 'pnmtotiff "$@" >"$0"' "$in/pnm-$name.tif" "$@"; }
pnm none "$src/colour.ppm"
pnm lzw "$src/colour.ppm" -lzw
pnm flate-predictor "$src/colour.ppm" -flate -predictor=2
pnm packbits "$src/grey.pgm" -packbits
pnm g3 "$src/bilevel.pbm" -g3 -2d -fill
pnm g4 "$src/bilevel.pbm" -g4
pnm lsb "$src/bilevel.pbm" -g4 -lsb2msb
pnm miniswhite "$src/grey.pgm" -miniswhite
pnm rows "$src/colour.ppm" -rowsperstrip=7
make pam-truecolor sh -c 'pamtotiff -truecolor -lzw "$1" >"$0"' "$in/pam-truecolor.tif" "$src/colour.ppm"

make ppm2tiff-lzw ppm2tiff -c lzw -R 150 "$src/colour.ppm" "$in/ppm2tiff-lzw.tif"
make ppm2tiff-zip ppm2tiff -c zip "$src/grey.pgm" "$in/ppm2tiff-zip.tif"
make ppm2tiff-bilevel ppm2tiff -c packbits "$src/bilevel.pbm" "$in/ppm2tiff-bilevel.tif"

make fax2tiff-g3 fax2tiff -M -o "$in/fax2tiff-g3.tif" "$src/fax.g3"
make fax2tiff-g4 fax2tiff -M -8 -o "$in/fax2tiff-g4.tif" "$src/fax.g3"
make fax2tiff-g3-1d fax2tiff -M -5 -p -o "$in/fax2tiff-g3-1d.tif" "$src/fax.g3"

scan() { local name=$1; shift; make "scan-$name" sh -c 'scanimage -d test --format=tiff -x 20 -y 15 --resolution 75 "$@" >"$0"' "$in/scan-$name.tif" "$@"; }
scan grey --mode Gray
scan colour --mode Color
scan colour16 --mode Color --depth 16
scan lineart --mode Gray --depth 1

# The other helper's part: BigTIFF copies of every file, checked alike.
bigtiffCopies() {
  local name
  for name in "${made[@]}"; do
    make "big-$name" tiffcp -8 "$in/$name.tif" "$in/big-$name.tif"
  done
}
[ "${VEXO_CORPUS_BIGTIFF:-0}" = 1 ] && bigtiffCopies

# ---- The checks -------------------------------------------------------------

# tiffinfo's fields of each directory, one file per directory: the offsets
# and directory numbers left out, warnings without the file name.
fieldsOf() {
  local file=$1 out=$2
  tiffinfo "$file" 2>"$out.warnings" |
    awk -v out="$out" '/^TIFF Directory at offset/ { n++; next } /^=== TIFF directory/ { next } { print > (out "." (n - 1)) }'
  sed -i "s|$file||g" "$out.warnings"
}

pagesOf() { tiffinfo "$1" 2>/dev/null | grep -c '^TIFF Directory at offset'; }

checkFile() {
  local name=$1 file=$in/$1.tif run=$work/run/$1
  mkdir -p "$run"
  local pages
  pages=$(pagesOf "$file")
  tiff2rgba -c none "$file" "$run/rgba.tif" 2>"$run/rgba.err"
  local rgbaStatus=$?
  # The colours as shown: tiff2rgba's, alpha left out (-n), not undone.
  tiff2rgba -n -c none "$file" "$run/rgb.tif" 2>/dev/null

  # Pages 1 and 2 shown as tiff2rgba decodes them.
  local page
  for page in 1 2; do
    [ "$page" -le "$pages" ] || break
    if "$vexo" view "$file" --page "$page" -o "$run/shown$page.png" 2>"$run/view.err"; then
      convert "$run/rgb.tif[$((page - 1))]" -depth 8 "PNG24:$run/expected$page.png" 2>/dev/null
      local differ
      differ=$(compare -metric AE "$run/shown$page.png" "$run/expected$page.png" null: 2>&1)
      [ "$differ" = 0 ] || fail "$name page $page: $differ pixels differ from tiff2rgba"
    else
      [ "$rgbaStatus" -ne 0 ] || fail "$name page $page: vexo view refuses what tiff2rgba reads: $(cat "$run/view.err")"
      [ "$(wc -l <"$run/view.err")" -eq 1 ] || fail "$name page $page: the refusal is not one line: $(cat "$run/view.err")"
    fi
  done

  # Each page listed with its stored depth and samples.
  # A page that cannot be decoded is named, and listed all the same.
  if ! "$vexo" doc "$file" --pages >"$run/pages.txt" 2>"$run/pages.err"; then
    [ "$rgbaStatus" -ne 0 ] || fail "$name: --pages refuses what tiff2rgba reads: $(cat "$run/pages.err")"
    grep -q '^vexo doc: page [0-9]*: ' "$run/pages.err" || fail "$name: --pages names no page: $(cat "$run/pages.err")"
  fi
  fieldsOf "$file" "$run/in"
  for ((page = 1; page <= pages; page++)); do
    local bits samples
    bits=$(sed -n 's/^  Bits\/Sample: \([0-9]*\).*/\1/p' "$run/in.$((page - 1))")
    samples=$(sed -n 's/.*Samples\/Pixel: \([0-9]*\).*/\1/p' "$run/in.$((page - 1))")
    grep -q "^  page $page: .*, ${bits:-1} bits\? x ${samples:-1} samples\?," "$run/pages.txt" ||
      fail "$name page $page: --pages does not give ${bits:-1} bits x ${samples:-1} samples: $(grep "page $page:" "$run/pages.txt")"
  done

  # Split, merged, and the split pages merged back: the input's fields and pixels.
  if ! "$vexo" doc "$file" --split "$run/split" >/dev/null 2>"$run/split.err"; then
    fail "$name: --split failed: $(cat "$run/split.err")"
    return
  fi
  for ((page = 1; page <= pages; page++)); do
    fieldsOf "$run/split/$name-$page.tif" "$run/split$page"
    diff "$run/in.$((page - 1))" "$run/split$page.0" >"$run/diff" ||
      fail "$name page $page: split fields differ: $(tr '\n' ' ' <"$run/diff" | head -c 400)"
  done
  local parts=()
  for ((page = 1; page <= pages; page++)); do parts+=("$run/split/$name-$page.tif"); done
  local merged
  for merged in merged back; do
    local inputs=("$file")
    [ "$merged" = back ] && inputs=("${parts[@]}")
    if ! "$vexo" doc --merge "$run/$merged.tif" "${inputs[@]}" >/dev/null 2>"$run/merge.err"; then
      fail "$name: --merge ($merged) failed: $(cat "$run/merge.err")"
      continue
    fi
    fieldsOf "$run/$merged.tif" "$run/$merged"
    for ((page = 1; page <= pages; page++)); do
      diff "$run/in.$((page - 1))" "$run/$merged.$((page - 1))" >"$run/diff" ||
        fail "$name page $page: $merged fields differ: $(tr '\n' ' ' <"$run/diff" | head -c 400)"
    done
    cmp -s "$run/in.warnings" "$run/$merged.warnings" ||
      fail "$name: $merged warns: $(head -c 300 "$run/$merged.warnings")"
    if [ "$rgbaStatus" -eq 0 ]; then
      tiff2rgba -c none "$run/$merged.tif" "$run/$merged-rgba.tif" 2>/dev/null
      cmp -s "$run/rgba.tif" "$run/$merged-rgba.tif" || fail "$name: $merged pixels differ"
    fi
  done
}

count=0
for name in "${made[@]}"; do
  checkFile "$name"
  count=$((count + 1))
done
[ "$count" -ge 40 ] || fail "only $count files in the corpus"
echo "$count files checked, $failures failures"
[ "$failures" -eq 0 ]
