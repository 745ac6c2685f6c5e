#!/bin/sh
# The man pages: one for vexo and one for every command vexo --help lists,
# each rendering without a warning and showing the command's usage.
set -eu
vexo=$1
dir=$2
failures=0
render() { groff -man -Tutf8 -ww "$1"; }
commands=$("$(dirname "$0")/../../scripts/man-pages.sh" --commands "$vexo" | tr '\n' ' ')
for command in $commands; do
  "$vexo" help "$command" > /dev/null 2>&1 || { echo "FAILED: $command is no command"; failures=$((failures + 1)); }
done
case " $commands" in
  *" classes "*" versions "*) ;;
  *) echo "FAILED: the commands of vexo --help are not all found: $commands"; failures=$((failures + 1)) ;;
esac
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
