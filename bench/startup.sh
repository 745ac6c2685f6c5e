#!/usr/bin/env bash
# What the libraries the tool opens only on demand would cost every command
# if it were linked with them: `vexo --help` with libcups (printing) and
# with GTK 3 (the desktop window) preloaded, against `vexo --help` alone
# (best of 5 rounds of 20 runs each). Prints a table of seconds a start and
# what each library adds.
#
#   bench/startup.sh [BUILD]   BUILD: a built tree to use (default: a Release build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/timing.sh"
rounds=5
runs=20

build=$(release_build "${1:-}")
vexo="$build/bin/vexo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VEXO_WINDIR="$work/windows"

library() { # the path of a shared library the loader knows by soname
  /sbin/ldconfig -p | awk -v name="$1" '$1 == name { print $NF; exit }'
}
"$vexo" --help >/dev/null # fails here rather than timing a failure
alone=$(best "$vexo" --help)
printf '%-34s %10s %10s\n' "start of vexo --help" "seconds" "added"
printf '%-34s %10.4f %10s\n' "alone" "$alone" "-"
for soname in libcups.so.2 libgtk-3.so.0; do
  path=$(library "$soname")
  [ -n "$path" ] || { echo "$soname: not installed" >&2; exit 1; }
  with=$(LD_PRELOAD="$path" best "$vexo" --help)
  printf '%-34s %10.4f %10.4f\n' "with $soname loaded" "$with" "$(awk "BEGIN{print $with - $alone}")"
done
