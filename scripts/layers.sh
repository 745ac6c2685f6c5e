#!/usr/bin/env bash
# Prints the folder dependency graph of the tree, as the includes make it,
# and fails when an edge points up: a folder may use only the folders of the
# layers below it (the public headers of include/vexo/ count for the folder
# that implements them). The compiler already refuses a private header of
# another folder (cmake/Layers.cmake); this also holds the public ones.
#
# The design notes hold the graph as --table prints it, between the lines
# "<!-- scripts/layers.sh --table -->" and "<!-- end of table -->"; the
# plain run (the test layers_point_down) also fails when they differ, and
# --notes writes the table there.
#
# usage: scripts/layers.sh [SOURCE_DIR] [--dot | --table | --notes]
set -euo pipefail
mode=check
for arg in "$@"; do
  case $arg in
    --dot) mode=dot ;;
    --table) mode=table ;;
    --notes) mode=notes ;;
    *) cd "$arg" ;;
  esac
done
[ -d include/vexo ] || cd "$(dirname "$0")/.."

# The layers, lowest first; folders on one line share a layer and may not
# use each other. Tools, examples and engines are the top.
layers=(
  "platform"
  "kernel"
  "errors"
  "collections"
  "properties"
  "linking"
  "version"
  "components"
  "imaging"
  "library"
  "tools/vexo tools/vxrc examples/* engines/*"
)
# The folder that implements each public header; one not listed belongs to
# the platform.
owner() {
  case $1 in
    kernel.h | classdef.h | classlocation.h | messages.h) echo kernel ;;
    errors.h | errregistry.h) echo errors ;;
    properties.h) echo properties ;;
    plr.h) echo linking ;;
    components.h | match.h) echo components ;;
    imaging.h | rawimage.h) echo imaging ;;
    version.h) echo version ;;
    *) echo platform ;;
  esac
}

declare -A rank
for i in "${!layers[@]}"; do
  for pattern in ${layers[$i]}; do
    for folder in $pattern; do [ -d "$folder" ] && rank[$folder]=$i; done
  done
done

edges=$(for folder in "${!rank[@]}"; do
  for file in "$folder"/*.cpp "$folder"/*.h "$folder"/*.c; do
    [ -f "$file" ] || continue
    sed -n 's/^#include <vexo\/\([a-z_]*\.h\)>.*/\1/p' "$file" | while read -r header; do
      echo "$folder $(owner "$header")"
    done
    sed -n 's/^#include "\([a-z_]*\/[a-z_]*\)\/.*/\1/p; s/^#include "\([a-z_]*\)\/[^/]*"$/\1/p' "$file" |
      while read -r used; do
        [ -n "${rank[$used]+x}" ] && echo "$folder $used" || echo "$folder ${used%%/*}"
      done
  done
done | awk '$1 != $2' | sort -u)

# Each folder, lowest layer first, and the folders it uses, highest first.
table() {
  for folder in "${!rank[@]}"; do echo "${rank[$folder]} $folder"; done | sort -k1,1n -k2 |
    while read -r _ folder; do
      uses=$(while read -r from to; do
        if [ "$from" = "$folder" ]; then echo "${rank[$to]:-99} $to"; fi
      done <<<"$edges" | sort -k1,1nr -k2 | awk '{print $2}' | paste -sd, - | sed 's/,/, /g')
      printf '    %-22s %s\n' "$folder" "${uses:--}"
    done
}
notes=docs/design.md
begin='<!-- scripts/layers.sh --table -->'
end='<!-- end of table -->'
# The notes with the table between its two lines replaced by standard input.
notesWithTable() {
  awk -v begin="$begin" -v end="$end" -v table="$1" '
    $0 == begin { print; while ((getline line < table) > 0) print line; skip = 1; next }
    $0 == end { skip = 0 }
    !skip { print }' "$notes"
}

case $mode in
  table) table; exit 0 ;;
  notes)
    generated=$(mktemp); table >"$generated"
    notesWithTable "$generated" >"$notes.new" && mv "$notes.new" "$notes"
    rm -f "$generated"; exit 0 ;;
esac

status=0
[ $mode = dot ] && echo "digraph folders {"
while read -r from to; do
  [ -n "$from" ] || continue
  if [ $mode = dot ]; then echo "  \"$from\" -> \"$to\";"; else echo "$from -> $to"; fi
  if [ -z "${rank[$to]+x}" ] || [ "${rank[$to]}" -ge "${rank[$from]}" ]; then
    echo "points up or sideways: $from -> $to" >&2
    status=1
  fi
done <<<"$edges"
if [ $mode = dot ]; then
  echo "}"
else
  generated=$(mktemp)
  table >"$generated"
  grep -qxF "$begin" "$notes" || { echo "$notes: no line $begin" >&2; status=1; }
  if ! notesWithTable "$generated" | diff -u "$notes" - >&2; then
    echo "the layer table in $notes is stale: scripts/layers.sh --notes writes it" >&2
    status=1
  fi
  rm -f "$generated"
fi
exit $status
