#!/usr/bin/env bash
# vexo view's pictures beside libtiff's own decoding: tiff2rgba's pixels
# cropped, turned and scaled by ImageMagick. Exact where no scaling happens;
# shrunk by whole factors (box averages on both sides) within 1% per channel.
# Pages of 1, 4, 8 and 24 bits in both byte orders, in a multi-page file.
# usage: against_tiff2rgba.sh VEXO LIBDIR
source "$(dirname "$0")/common.sh"
libdir=$2
if ! ls "$libdir"/libvxdisp.so >/dev/null 2>&1; then
  echo "the display engine (VXDISP.DLL) is not in this build"
  exit 77
fi

# The pages: a pattern of known pixels at each depth.
convert -size 97x61 pattern:checkerboard -draw "line 0,0 96,60" -type bilevel -compress Group4 "$work/d1.tif"
convert -size 97x61 gradient:white-black -colorspace gray -depth 4 "$work/d4.tif"
convert -size 97x61 plasma:fractal -seed 3 -colorspace gray -depth 8 -compress lzw "$work/d8.tif"
convert -seed 5 -size 97x61 plasma:red-blue -type truecolor -depth 8 -compress zip "$work/d24.tif"
for depth in 1 4 8 24; do
  tiffcp -B "$work/d$depth.tif" "$work/d$depth-big.tif"
  tiffcp -L "$work/d$depth.tif" "$work/d$depth-little.tif"
done
tiffcp "$work"/d{1,4,8,24}-big.tif "$work"/d{1,4,8,24}-little.tif "$work/pages.tif"

# check NAME PAGE FUZZ VIEW-OPTIONS -- IMAGEMAGICK-OPERATIONS
check() {
  local name=$1 page=$2 fuzz=$3
  shift 3
  local options=() ops=()
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  ops=("$@")
  tiffcp "$work/pages.tif,$((page - 1))" "$work/page.tif"
  tiff2rgba -c none "$work/page.tif" "$work/rgba.tif"
  convert "$work/rgba.tif" -alpha off "${ops[@]}" +repage -depth 8 "PNG24:$work/expected.png"
  if ! "$vexo" view "$work/pages.tif" --page "$page" "${options[@]}" -o "$work/shown.png" 2>"$work/err"; then
    fail "$name: vexo view failed: $(cat "$work/err")"
    return
  fi
  local differ
  differ=$(compare -metric AE -fuzz "$fuzz" "$work/shown.png" "$work/expected.png" null: 2>&1)
  [ "$differ" = "0" ] || fail "$name: $differ pixels differ (fuzz $fuzz)"
}

# Page n of pages.tif: depth 1, 4, 8, 24 big-endian, then little-endian.
pages=(1 2 3 4 5 6 7 8)
depths=(1 4 8 24 1 4 8 24)
for i in "${!pages[@]}"; do
  page=${pages[$i]}
  name="page $page (${depths[$i]} bits)"
  check "$name whole" "$page" 0 --
  for rotation in 90 180 270; do
    check "$name turned $rotation" "$page" 0 --rotate "$rotation" -- -rotate "$rotation"
  done
  check "$name region" "$page" 0 --region 10,5,60,40 -- -crop 50x35+10+5
  check "$name region turned 90" "$page" 0 --region 10,5,60,40 --rotate 90 -- -crop 50x35+10+5 +repage -rotate 90
done
# Shrinking averages boxes; bilevel pages only with --gray.
for page in 2 3 4 6 7 8; do
  check "page $page at 50%" "$page" 1% --region 0,0,96,60 --zoom 50 -- -crop 96x60+0+0 +repage -scale 50%
done
check "page 1 at 50% in greys" 1 1% --region 0,0,96,60 --zoom 50 --gray -- -crop 96x60+0+0 +repage -scale 50%
# Enlarging repeats pixels.
check "page 4 at 300%" 4 0 --zoom 300 -- -scale 300%
# A window larger than the page shows the page at its top-left on the
# display's background (BackColor, black by default).
check "page 3 in a larger window" 3 0 --size 120x70 -- -background black -extent 120x70

[ "$failures" -eq 0 ] || exit 1
echo "every page matches tiff2rgba"
