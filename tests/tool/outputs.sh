#!/bin/sh
# What the commands that write may write over: never one of their inputs
# (whatever the link or spelling), never a file that cp would not replace,
# and only the format their output's name asks for. Sizes are refused on the
# header, before the pixels; write failures name their cause.
# usage: outputs.sh VEXO IMAGE_CORPUS IMAGING_DATA
set -eu
vexo=$1
corpus=$2
data=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VEXO_WINDIR="$work/windows" VEXO_REGISTRY="$work/registry.db"
cd "$work"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# refused STATUS PATTERN FILE COMMAND...: exit STATUS, nothing on standard
# output, one line on standard error matching PATTERN (grep -E), and FILE
# byte for byte as it was.
refused() {
  expected=$1 pattern=$2 kept=$3
  shift 3
  cp "$kept" "$work/before"
  status=0
  "$@" > out.txt 2> err.txt || status=$?
  if [ "$status" -ne "$expected" ] || [ -s out.txt ] || [ "$(wc -l < err.txt)" -ne 1 ] ||
     ! grep -Eq -- "$pattern" err.txt; then
    fail "$* (exit $status)"; cat out.txt err.txt
  fi
  cmp -s "$work/before" "$kept" || fail "$*: $kept changed"
}

convert -size 40x30 xc:white -type bilevel -compress Group4 one.tif
tiffcp one.tif one.tif one.tif three.tif
cp "$data/gradient.bmp" in.bmp
"$vexo" convert in.bmp in.png

# An output that is an input, by any name: the same name, another spelling,
# a symbolic link, a hard link, a directory's link.
mkdir -p sub
ln -s in.png link.png
ln in.png sub/hard.png
ln -s .. sub/up
for out in in.png ./in.png sub/../in.png "$work/in.png" link.png sub/hard.png sub/up/in.png; do
  refused 1 "^vexo convert: $out: is the input in.png$" in.png "$vexo" convert in.png "$out"
  refused 1 "^vexo reduce: $out: is the input in.png$" in.png "$vexo" reduce in.png "$out"
done
refused 1 '^vexo reduce: in.png: is the input standard input$' in.png \
  sh -c "exec \"$vexo\" reduce - in.png < in.png"
refused 1 '^vexo reduce: standard output: is the input in.png$' in.png \
  sh -c "exec \"$vexo\" reduce in.png - >> in.png"
# view: a TIFF file named as a picture, shown into itself.
cp three.tif page.png
refused 1 '^vexo view: \./page.png: is the input page.png$' page.png \
  "$vexo" view page.png -o ./page.png --zoom 10
ln three.tif same.tif
refused 1 '^vexo doc: same.tif: is the input three.tif$' three.tif \
  "$vexo" doc three.tif --merge same.tif one.tif
refused 1 '^vexo doc: link.tif: is the input three.tif$' three.tif \
  sh -c "ln -sf three.tif link.tif && exec \"$vexo\" doc one.tif --merge link.tif three.tif"
mkdir -p pages
ln three.tif pages/three-1.tif
refused 1 '^vexo doc: pages/three-1.tif: is the input three.tif$' three.tif \
  "$vexo" doc three.tif --split pages
# A different file of the same contents is no input.
cp in.png copy.png
"$vexo" convert in.png copy.png --bits 8 || fail "convert onto a copy of its input"

# view -o writes what the name's extension asks for, and nothing else.
refused 2 '^vexo view: out\.jpg: the output name must end in \.png or \.bmp \(vexo view --help shows the usage\)$' one.tif \
  "$vexo" view one.tif -o out.jpg
[ ! -e out.jpg ] || fail "view wrote out.jpg"
"$vexo" view one.tif -o out.bmp && [ "$(head -c 2 out.bmp)" = BM ] || fail "view -o out.bmp"
"$vexo" view one.tif -o out.PNG && [ "$(head -c 4 out.PNG | tail -c 3)" = PNG ] ||
  fail "view -o out.PNG"
# A grey picture is an 8-bit grey PNG (IHDR's bit depth and colour type 0),
# a colour one 8-bit RGB (type 2).
pngKind() { od -An -tu1 -j24 -N2 "$1" | tr -s ' ' | sed 's/^ //'; }
convert -size 40x30 gradient:red-blue -compress lzw colour.tif
"$vexo" view one.tif --zoom 50 --gray -o grey.png && [ "$(pngKind grey.png)" = "8 0" ] ||
  fail "view of a bilevel page is no 8-bit grey PNG: $(pngKind grey.png)"
"$vexo" view colour.tif -o colour.png && [ "$(pngKind colour.png)" = "8 2" ] ||
  fail "view of a colour page is no RGB PNG: $(pngKind colour.png)"

# A read-only file is not replaced (as cp and vexo tags refuse it), even by
# the superuser.
cp in.png ro.png
cp in.bmp ro.bmp
cp one.tif ro.tif
chmod 0444 ro.png ro.bmp ro.tif
refused 1 "^vexo convert: ro.png: Permission denied$" ro.png "$vexo" convert in.bmp ro.png
refused 1 "^vexo reduce: ro.bmp: Permission denied$" ro.bmp "$vexo" reduce in.png ro.bmp
refused 1 "^vexo view: ro.png: Permission denied$" ro.png "$vexo" view one.tif -o ro.png
refused 1 '^vexo doc: .*ro\.tif: Permission denied$' ro.tif "$vexo" doc three.tif --merge ro.tif
# Someone else's file, writable by its owner only, in a directory anyone
# may write: refused, though the rename would go through.
if [ "$(id -u)" -eq 0 ]; then
  mkdir -m 1777 shared
  chmod 0755 "$work"
  cp in.png shared/theirs.png
  chmod 0644 shared/theirs.png
  refused 1 "^vexo convert: shared/theirs.png: Permission denied$" shared/theirs.png \
    setpriv --reuid=65534 --regid=65534 --clear-groups \
    env VEXO_WINDIR="$work/shared/windows" VEXO_REGISTRY="$work/shared/registry.db" \
    "$vexo" convert in.bmp shared/theirs.png
fi

# Sizes are checked on the header: a raw image holds 32767 bytes of pixels a
# line (10922 pixels at 24 bits) and 32767 lines; reduce takes 2^28 pixels.
refused 1 "^vexo convert: .*png_10923_wide_rgb.png: image too wide \(10923 pixels at 24 bits; at most 10922 at that depth\)$" \
  in.png "$vexo" convert "$corpus/png_10923_wide_rgb.png" wide.bmp
refused 1 "image too wide \(32767 pixels at 24 bits; at most 10922" \
  in.png "$vexo" convert "$corpus/png_32767_square_header.png" square.bmp
refused 1 "image too large \(32767 x 32767 pixels; at most 268435456 pixels\)" \
  in.png "$vexo" reduce "$corpus/png_32767_square_header.png" square.bmp
refused 1 "image too wide \(30000 pixels at 24 bits" \
  in.png "$vexo" convert "$corpus/bmp_header_claims_2gb.bmp" big.bmp
# The depth asked for counts too: a 1-bit line of 32767 pixels fits at 8
# bits, not at 24.
{
  printf 'BM\076\020\0\0\0\0\0\0\076\0\0\0'                        # file header
  printf '\050\0\0\0\377\177\0\0\001\0\0\0\001\0\001\0'            # 32767 x 1, 1 bit
  head -c 24 /dev/zero                                                     # the rest of it
  printf '\0\0\0\0\377\377\377\0'                                       # black, white
  head -c 4096 /dev/zero
} > line1.bmp
"$vexo" convert line1.bmp line8.bmp --bits 8 || fail "a 32767-pixel 1-bit line to 8 bits"
refused 1 "image too wide \(32767 pixels at 24 bits; at most 10922" \
  in.png "$vexo" convert line1.bmp line24.bmp --bits 24
# Standard input: refused on what its first bytes say, reading no further.
bounded() { timeout 20 "$@"; }
refused 1 '^vexo reduce: standard input: not a BMP or PNG file$' in.png \
  bounded sh -c "exec \"$vexo\" reduce - out.png < /dev/zero"
refused 1 '^vexo reduce: standard input: image too large \(30000 x 30000 pixels' in.png \
  bounded sh -c "cat \"$corpus/bmp_header_claims_2gb.bmp\" /dev/zero | \"$vexo\" reduce - out.png"
refused 1 '^vexo reduce: standard input: truncated BMP file$' in.png \
  bounded sh -c "exec \"$vexo\" reduce - out.png < \"$corpus/bmp_pixel_offset_4gb.bmp\""
# ... and what it takes is what the file gives.
for image in bmp_pixels_after_a_gap.bmp rgb24_topdown.bmp ramp_8bit.bmp rgb.png; do
  "$vexo" reduce "$corpus/$image" from-file.bmp
  "$vexo" reduce - from-stream.bmp < "$corpus/$image"
  cmp -s from-file.bmp from-stream.bmp || fail "$image from standard input differs"
done

# Write failures name their cause.
# (A 40 KB picture, which meets the limit while it is being written.)
refused 1 "^vexo view: full.png: File too large$" in.png \
  sh -c "trap '' XFSZ; ulimit -f 16; exec \"$vexo\" view one.tif -o full.png --zoom 10000"
[ ! -e full.png ] || fail "full.png left behind"
refused 1 '^vexo view: standard output: No space left on device$' in.png \
  sh -c "exec \"$vexo\" view one.tif -o - --zoom 1000 > /dev/full"
refused 1 '^vexo reduce: standard output: No space left on device$' in.png \
  sh -c "exec \"$vexo\" reduce in.png - > /dev/full"

[ "$failures" -eq 0 ]
