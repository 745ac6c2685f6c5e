#!/usr/bin/env bash
# Prints the folder dependency graph of the tree, as the includes make it,
# and fails when an edge points up: a folder may use only the folders of the
# layers below it (the public headers of include/vexo/ count for the folder
# that implements them). The compiler already refuses a private header of
# another folder (cmake/Layers.cmake); this also holds the public ones.
#
# usage: scripts/layers.sh [SOURCE_DIR] [--dot]
set -euo pipefail
dot=0
for arg in "$@"; do
  case $arg in
    --dot) dot=1 ;;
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

status=0
[ $dot = 1 ] && echo "digraph folders {"
while read -r from to; do
  [ -n "$from" ] || continue
  if [ $dot = 1 ]; then echo "  \"$from\" -> \"$to\";"; else echo "$from -> $to"; fi
  if [ -z "${rank[$to]+x}" ] || [ "${rank[$to]}" -ge "${rank[$from]}" ]; then
    echo "points up or sideways: $from -> $to" >&2
    status=1
  fi
done <<<"$edges"
[ $dot = 1 ] && echo "}"
exit $status
