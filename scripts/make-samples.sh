#!/usr/bin/env bash
# Makes the sample documents in samples/ (or in the folder given): a letter
# rendered at 300 dpi as a 1-bit Group 4 page, a 24-bit photo-like page, and
# a three-page file of mixed depths. The same inputs give the same files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/samples}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

text="$root/samples/letter.txt"
convert -size 2480x3508 xc:white -density 300 -units PixelsPerInch \
  -font DejaVu-Serif -pointsize 11 -fill black -interline-spacing 12 \
  -annotate +240+360 "$(cat "$text")" \
  -threshold 50% -type bilevel -compress Group4 "$tmp/letter.tif"
mv "$tmp/letter.tif" "$out/letter.tif"

convert -seed 7 -size 1200x900 plasma:steelblue-orange -blur 0x2 \
  -density 150 -units PixelsPerInch -type truecolor -depth 8 -compress lzw "$tmp/photo.tif"
mv "$tmp/photo.tif" "$out/photo.tif"

convert -size 1240x1754 xc:white -density 150 -units PixelsPerInch \
  -font DejaVu-Sans -pointsize 28 -fill black -annotate +120+200 "Page one: a bilevel page" \
  -threshold 50% -type bilevel -compress Group4 "$tmp/p1.tif"
convert -size 1240x1754 gradient:white-black -density 150 -units PixelsPerInch \
  -font DejaVu-Sans -pointsize 28 -fill red -annotate +120+200 "Page two" \
  -colorspace gray -type grayscale -depth 8 -compress zip "$tmp/p2.tif"
convert -seed 11 -size 1240x1754 plasma:green-yellow -density 150 -units PixelsPerInch \
  -type truecolor -depth 8 -compress rle "$tmp/p3.tif"
tiffcp "$tmp/p1.tif" "$tmp/p2.tif" "$tmp/p3.tif" "$tmp/pages.tif"
mv "$tmp/pages.tif" "$out/pages.tif"
