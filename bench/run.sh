#!/usr/bin/env bash
# Builds the benchmarks (Release) with their peers and prints each table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
need=()
for p in gobjc libglib2.0-dev; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXO_TESTS=OFF -DVEXO_BENCH=ON >/dev/null
# At most 6 jobs: the machine is shared with other builds.
jobs=$(nproc); [ "$jobs" -gt 6 ] && jobs=6
cmake --build "$build" -j "$jobs" >/dev/null
# The kernel's start-up opens the registry store: keep it in the build tree.
export VEXO_WINDIR="$build/windows"
# The Google Benchmark programs; the others have scripts of their own
# (bench/display.sh, bench/rawimage.sh).
for name in kernel_bench props_bench linking_bench protocols_bench; do
  echo "== $name"
  "$build/bench/$name" --benchmark_min_time=0.2 --benchmark_repetitions=7 \
    --benchmark_report_aggregates_only=true
done
