#!/bin/sh
# The man pages: one for vexo and one for every command vexo --help lists,
# each rendering without a warning and showing the command's usage.
set -eu
vexo=$1
dir=$2
failures=0
render() { groff -man -Tutf8 -ww "$1"; }
commands=$("$vexo" --help | awk '/^commands:/ { on = 1; next } /^[^ ]/ { on = 0 }
  on && /^  [a-z]/ && $1 != "help" && !seen[$1]++ { print $1 }')
for page in vexo $(for c in $commands; do echo "vexo-$c"; done); do
  file="$dir/$page.1"
  usage="usage: $(echo "$page" | sed 's/-/ /')"
  if [ ! -f "$file" ]; then
    echo "FAILED: no page $page.1"; failures=$((failures + 1)); continue
  fi
  text=$(render "$file" 2> warnings.txt) || true
  if [ -s warnings.txt ] || ! printf '%s\n' "$text" | grep -q "^ *$usage"; then
    echo "FAILED: $page.1"; cat warnings.txt; failures=$((failures + 1))
  fi
done
rm -f warnings.txt
[ "$failures" -eq 0 ]
