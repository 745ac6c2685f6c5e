#!/usr/bin/env bash
# Sets everything up, builds VEXO, makes the sample documents when they are
# missing and runs the vexo tool with the given arguments (by default: vexo
# classes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The set-up is quiet when it works and shows its errors when it does not.
. "$root/scripts/quietly.sh"
"$root/scripts/install-deps.sh"
quietly cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXO_TESTS=OFF
quietly cmake --build "$root/build/release" -j "$(nproc)"
for sample in letter photo pages; do
  [ -f "$root/samples/$sample.tif" ] || { quietly "$root/scripts/make-samples.sh"; break; }
done
[ $# -gt 0 ] || set -- classes
exec "$root/build/release/bin/vexo" "$@"
