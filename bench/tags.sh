#!/usr/bin/env bash
# TIFF tag benchmark: vexo tags beside libtiff's tools.
#  - listing: every directory and tag of a 100-page TIFF, vexo tags against
#    tiffdump (whole processes, best of 5 rounds of 20 runs each);
#  - editing: one tag of a 100 MB TIFF, vexo tags --set against tiffset,
#    counting the bytes each writes (strace) and its time.
# Prints a table and one line per measure: ratio NAME VALUE (peer / vexo:
# above 1 means vexo is faster, or writes less).
#
#   bench/tags.sh [PAGES] [MEGABYTES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/timing.sh"
pages=${1:-100}
megabytes=${2:-100}
rounds=5
runs=20

install_peers libtiff-tools imagemagick strace
"$root/scripts/install-deps.sh"

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vexo >/dev/null
vexo="$build/bin/vexo"
# The kernel's start-up opens the registry store: keep it in the build tree.
export VEXO_WINDIR="$build/windows"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Pages of 8-bit grey and 24-bit colour, in strips of 4 rows.
/usr/bin/convert -size 64x64 gradient:red-blue -depth 8 colour.tif
/usr/bin/convert -size 64x64 gradient: -type grayscale -depth 8 grey.tif
args=()
for i in $(seq "$pages"); do
  if [ $((i % 2)) -eq 0 ]; then args+=(grey.tif); else args+=(colour.tif); fi
done
/usr/bin/convert "${args[@]}" joined.tif
tiffcp -r 4 joined.tif pages.tif
cmp -s <("$vexo" tags pages.tif) <(tiffdump pages.tif) || { echo "listings differ" >&2; exit 1; }

ours=$(best "$vexo" tags pages.tif)
theirs=$(best tiffdump pages.tif)

# A file of about $megabytes MB: one 24-bit page of that many pixels' bytes.
side=$(awk "BEGIN{printf \"%d\", sqrt($megabytes * 1000000 / 3)}")
/usr/bin/convert -size "${side}x${side}" gradient:red-blue -depth 8 -type truecolor big.tif
size=$(stat -c %s big.tif)

# written FILE COMMAND...: the bytes the command writes into FILE (write
# and pwrite calls) and its time. The copy is on disk first, so that a sync
# of the edit does not pay for the copy.
written() {
  local file=$1 start end
  shift
  sync "$file"
  start=$(date +%s.%N)
  strace -f -qq -y -e trace=write,pwrite64,writev -e signal=none -o trace.txt "$@" >/dev/null
  end=$(date +%s.%N)
  local bytes
  bytes=$(awk -F'= ' -v file="$file" 'index($0, "/" file ">,") {sum += $NF} END {print sum + 0}' trace.txt)
  echo "$bytes $(awk "BEGIN{print $end - $start}")"
}
cp big.tif ours.tif
read -r ourBytes ourEdit < <(written ours.tif "$vexo" tags ours.tif --dir 0 --set Artist=ASCII:someone)
cp big.tif theirs.tif
read -r theirBytes theirEdit < <(written theirs.tif tiffset -s 315 someone theirs.tif)
tiffcmp big.tif ours.tif >/dev/null

printf '%d pages (%s bytes); a %s-byte file edited\n\n' "$pages" "$(stat -c %s pages.tif)" "$size"
printf '%-34s %-24s %12s %8s\n' "measure" "program" "value" "ratio"
printf '%-34s %-24s %12.5f %8s\n' "list every tag (s)" "vexo tags" "$ours" "1.00"
printf '%-34s %-24s %12.5f %8.2f\n' "list every tag (s)" "tiffdump" "$theirs" \
  "$(awk "BEGIN{print $theirs / $ours}")"
printf '%-34s %-24s %12d %8s\n' "edit one tag: bytes written" "vexo tags --set" "$ourBytes" "1.00"
printf '%-34s %-24s %12d %8.2f\n' "edit one tag: bytes written" "tiffset" "$theirBytes" \
  "$(awk "BEGIN{print $theirBytes / $ourBytes}")"
printf '%-34s %-24s %12.4f %8s\n' "edit one tag (s, traced)" "vexo tags --set" "$ourEdit" "1.00"
printf '%-34s %-24s %12.4f %8.2f\n' "edit one tag (s, traced)" "tiffset" "$theirEdit" \
  "$(awk "BEGIN{print $theirEdit / $ourEdit}")"
echo
echo "ratio tags_list_vs_tiffdump $(awk "BEGIN{printf \"%.2f\", $theirs / $ours}")"
echo "ratio tags_edit_bytes_vs_tiffset $(awk "BEGIN{printf \"%.2f\", $theirBytes / $ourBytes}")"
echo "ratio tags_edit_time_vs_tiffset $(awk "BEGIN{printf \"%.2f\", $theirEdit / $ourEdit}")"
