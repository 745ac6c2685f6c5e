#!/usr/bin/env bash
# Every bad input ends with one line on standard error naming what is wrong
# (an engine that cannot be loaded adds the error that says where it was
# looked for) and a non-zero exit, never a crash.
# usage: bad_input.sh VEXO LIBVEXO32
source "$(dirname "$0")/common.sh"
kernel=$2

convert -size 40x30 xc:white -type bilevel -compress Group4 "$work/one.tif"
printf 'not an image\n' >"$work/text.tif"

# expect NAME PATTERN [LINES] COMMAND...: exit 1 or 2, LINES (default 1)
# stderr lines, one matching PATTERN.
expect() {
  local name=$1 pattern=$2 expected=1
  shift 2
  if [[ $1 =~ ^[0-9]+$ ]]; then expected=$1; shift; fi
  "$@" >"$work/out" 2>"$work/err"
  local status=$? lines
  lines=$(wc -l <"$work/err")
  if [ "$status" -ne 1 ] && [ "$status" -ne 2 ]; then fail "$name: exit $status"; fi
  if [ "$lines" -ne "$expected" ]; then fail "$name: $lines lines on stderr: $(cat "$work/err")"; fi
  grep -Eq "^vexo view: .*$pattern" "$work/err" || fail "$name: stderr '$(cat "$work/err")' lacks /$pattern/"
  [ ! -e "$work/out.png" ] || fail "$name: wrote a picture"
}

out=$work/out.png
expect "not an image" "text.tif" "$vexo" view "$work/text.tif" -o "$out"
expect "missing file" "/absent.tif: No such file or directory$" "$vexo" view "$work/absent.tif" -o "$out"
expect "page beyond the last" "one.tif: no page 2 \\(it has 1\\)" "$vexo" view "$work/one.tif" -o "$out" --page 2
expect "page 0" "--page" "$vexo" view "$work/one.tif" -o "$out" --page 0
expect "region outside" "region 0,0,41,30 is outside the page \(40 x 30\)" \
  "$vexo" view "$work/one.tif" -o "$out" --region 0,0,41,30
expect "empty region" "--region" "$vexo" view "$work/one.tif" -o "$out" --region 5,5,5,9
expect "zoom 0" "--zoom" "$vexo" view "$work/one.tif" -o "$out" --zoom 0
expect "zoom not a number" "--zoom" "$vexo" view "$work/one.tif" -o "$out" --zoom big
expect "rotation" "--rotate" "$vexo" view "$work/one.tif" -o "$out" --rotate 45
expect "size" "--size" "$vexo" view "$work/one.tif" -o "$out" --size 0x10
expect "unknown option" "unknown option '--fast'" "$vexo" view "$work/one.tif" -o "$out" --fast
expect "no window without a display" "X display" env -u DISPLAY "$vexo" view "$work/one.tif" --window

# The program beside no protocols file.
mkdir -p "$work/alone/bin"
cp "$vexo" "$work/alone/bin/vexo"
expect "missing protocols file" "protocols file .*protocols.ini cannot be read" \
  "$work/alone/bin/vexo" view "$work/one.tif" -o "$out"
# ... and beside no desktop window module.
expect "missing window module" "needs the desktop window module: .*vexo-window.so" \
  "$work/alone/bin/vexo" view "$work/one.tif" --window

# An engine library that is no library, found first on the library path.
mkdir -p "$work/broken"
printf 'not a library\n' >"$work/broken/libvxtiff.so"
expect "broken engine library" "VXTIFF.DLL" 2 env VEXO_LIBRARY_PATH="$work/broken" "$vexo" view "$work/one.tif" -o "$out"

# The kernel library beside no engine libraries: the file reader cannot
# load. (Under AddressSanitizer the loader's last try goes through the
# program's run path, which finds the build's engines.)
if ! nm "$vexo" | grep " __asan_init$" >/dev/null; then
  mkdir -p "$work/lib"
  cp "$(dirname "$kernel")"/libvexo32.so* "$work/lib/"
  expect "missing engine library" "VXTIFF.DLL" 2 env LD_LIBRARY_PATH="$work/lib" "$vexo" view "$work/one.tif" -o "$out"
fi

[ "$failures" -eq 0 ] || exit 1
echo "all bad inputs refused"
