#!/usr/bin/env bash
# Sets everything up, builds VEXO, makes the sample documents when they are
# missing and runs the vexo tool with the given arguments (by default: vexo
# classes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXO_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" >/dev/null
for sample in letter photo pages; do
  [ -f "$root/samples/$sample.tif" ] || { "$root/scripts/make-samples.sh"; break; }
done
[ $# -gt 0 ] || set -- classes
exec "$root/build/release/bin/vexo" "$@"
