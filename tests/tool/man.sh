#!/bin/sh
# The man pages: one for vexo and one for every command vexo --help lists,
# each rendering without a warning, its SYNOPSIS the usage lines of the
# command's --help; and the README's list of commands, vexo help --all.
set -eu
vexo=$1
dir=$2
failures=0
# Plain text: no overstruck bold or underline.
render() { groff -man -Tutf8 -ww -P-bou "$1"; }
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
  if [ ! -f "$file" ]; then
    echo "FAILED: no page $page.1"; failures=$((failures + 1)); continue
  fi
  text=$(render "$file" 2> warnings.txt) || true
  if [ -s warnings.txt ] || ! printf '%s\n' "$text" | grep -q "^ *$(echo "$page" | sed 's/-/ /')"; then
    echo "FAILED: $page.1"; cat warnings.txt; failures=$((failures + 1))
  fi
done
# SYNOPSIS as rendered: the lines between it and DESCRIPTION, indented.
for command in $commands; do
  synopsis=$(render "$dir/vexo-$command.1" 2> /dev/null | sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' | sed '1d;$d' |
             sed -e 's/^ *//' -e '/^$/d')
  usage=$("$vexo" "$command" --help | sed -n '1,/^$/p' | sed -e 's/^usage: //' -e 's/^       //' -e '/^$/d' -e 's/^ *//')
  [ "$synopsis" = "$usage" ] || { echo "FAILED: vexo-$command.1's SYNOPSIS is not its --help's:"; echo "$synopsis"; echo "$usage"; failures=$((failures + 1)); }
done
readme=$(dirname "$0")/../../README.md
sed -n '/^## The vexo tool$/,/^## /p' "$readme" | sed -n '/^    /,/^$/p' | sed -e '/^$/d' -e 's/^    //' > readme-block.txt
"$vexo" help --all | cmp -s - readme-block.txt ||
  { echo "FAILED: README's list of commands is not vexo help --all:"; "$vexo" help --all | diff - readme-block.txt; failures=$((failures + 1)); }
rm -f warnings.txt readme-block.txt
[ "$failures" -eq 0 ]
