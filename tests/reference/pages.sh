#!/bin/sh
# docs/reference/ is exactly what scripts/reference.sh writes from the
# reference files; the reference's man pages render without a warning; and
# every VEXO_* variable that the code reads has an env entry, each entry a
# variable that is read.
set -eu
root=$1
man=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
"$root/scripts/reference.sh" markdown "$root" "$work/reference"
if ! diff -r "$root/docs/reference" "$work/reference" > "$work/diff"; then
  echo "FAILED: docs/reference/ is not what the reference files give; run"
  echo "  scripts/reference.sh markdown . docs/reference"
  head -n 40 "$work/diff"
  failures=$((failures + 1))
fi
for page in "$man"/vexo-*.3; do
  groff -man -Tutf8 -ww "$page" > /dev/null 2> "$work/warnings"
  if [ -s "$work/warnings" ]; then
    echo "FAILED: $page"; cat "$work/warnings"; failures=$((failures + 1))
  fi
done
# The C++ table keeps a text's backslashes and quotes: a fixture through the
# cpp output, compiled and printed back.
mkdir -p "$work/fixture/kernel"
printf '%s\n' 'class Thing : -' 'act() -> 0' '  Reads Key\Sub and "quoted".' \
  > "$work/fixture/kernel/methods.ref"
"$root/scripts/reference.sh" cpp "$work/fixture" "$work/table.cpp"
cat > "$work/print.cpp" <<'EOF2'
#include <cstdio>
#include "tools/vexo/reference.h"
int main() { std::puts(vexo::reference::kMethodDocs[0].text); }
EOF2
if ! c++ -std=c++20 -I "$root" "$work/table.cpp" "$work/print.cpp" -o "$work/print" ||
  [ "$("$work/print")" != 'Reads Key\Sub and "quoted".' ]; then
  echo "FAILED: the C++ table does not keep a text as written"; failures=$((failures + 1))
fi
[ -f "$man/vexo-kernel.3" ] || { echo "FAILED: no vexo-kernel.3 in $man"; failures=$((failures + 1)); }
cd "$root"
grep -rhoE 'getenv\("VEXO_[A-Z_]+"\)' platform kernel errors collections properties linking version \
  components imaging library engines tools | sed 's/getenv("\(.*\)")/\1/' | sort -u > "$work/read"
# shellcheck disable=SC2046
cat $(scripts/reference.sh files "$root") | awk '/^env / { print $2 }' | sort -u > "$work/described"
for name in $(comm -23 "$work/read" "$work/described"); do
  echo "FAILED: $name is read but has no env entry"; failures=$((failures + 1))
done
for name in $(comm -13 "$work/read" "$work/described"); do
  echo "FAILED: the env entry $name names a variable nothing reads"; failures=$((failures + 1))
done
[ "$failures" -eq 0 ]
