#!/usr/bin/env bash
# Builds the raw image benchmark (Release) and prints its table: promotion
# and DIB exchange of 4000 x 3000 images beside memcpy of the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXO_TESTS=OFF -DVEXO_BENCH=ON >/dev/null
cmake --build "$build" -j 8 --target rawimage_bench >/dev/null
# The kernel's start-up opens the registry store: keep it in the build tree.
export VEXO_WINDIR="$build/windows"
"$build/bench/rawimage_bench"
