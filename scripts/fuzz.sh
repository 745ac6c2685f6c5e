#!/usr/bin/env bash
# Fuzzes one target, or each target in turn, in the fuzz build: clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (build/fuzz).
#
#   scripts/fuzz.sh TARGET [SECONDS]   one target (a name in fuzz/targets.cmake)
#   scripts/fuzz.sh all [SECONDS]      every target the build has, SECONDS each
#   scripts/fuzz.sh list               the targets the build has
#
# SECONDS defaults to 60. The committed seeds (fuzz/corpus/TARGET) are read and
# never written: what the fuzzer adds goes to build/fuzz/corpus/TARGET, which
# later runs start from. A finding (a sanitizer report, a failed check of the
# target, a leak, a timeout, running out of memory) stops that target and
# makes the script fail; its input lands in build/fuzz/findings/TARGET/.
# Once it is fixed, commit the input to fuzz/corpus/TARGET: the target's
# regression test replays it in every build.
#
# Before fuzzing, the script checks that the build reports a memory fault
# (fuzz_sanitizer_canary, also the test fuzz_build_reports_memory_faults): a
# fuzz run in a build without the sanitizer finds nothing and says nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
jobs=${JOBS:-6}

usage() {
  sed -n '5,7p' "$0" >&2
  exit 2
}
[[ $# -ge 1 ]] || usage
what=$1
seconds=${2:-60}
[[ $seconds =~ ^[0-9]+$ ]] || usage

# Runs of several targets at once (each fuzzer is one process) build in turn.
build_fuzz() {
  mkdir -p "$build"
  (
    flock 9
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXO_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    cmake --build "$build" -j "$jobs" --target "$@"
  ) 9>"$build/.fuzz-build.lock"
}

targets() { build_fuzz fuzz_sanitizer_canary >&2; ninja -C "$build" -t targets all | sed -n 's|^fuzz/fuzz_\([a-z0-9_]*\): .*|\1|p' |
  grep -v '^sanitizer_canary$' | sort -u; }

if [[ $what == list ]]; then
  targets
  exit 0
fi
if [[ $what == all ]]; then
  mapfile -t names < <(targets)
else
  names=("$what")
fi

build_fuzz fuzz_sanitizer_canary "${names[@]/#/fuzz_}"
canary=$("$build/fuzz/fuzz_sanitizer_canary" -runs=1 -artifact_prefix="$build/" 2>&1 || true)
if ! grep -q 'AddressSanitizer: heap-use-after-free' <<<"$canary" ||
   ! grep -q ' in vxSendMethNA ' <<<"$canary"; then
  echo "fuzz.sh: the fuzz build does not report memory faults; not fuzzing" >&2
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for name in "${names[@]}"; do
  seeds=fuzz/corpus/$name
  [[ -d $seeds && -n $(ls -A "$seeds") ]] || { echo "fuzz.sh: no seeds in $seeds" >&2; exit 1; }
  corpus=$build/corpus/$name
  findings=$build/findings/$name
  mkdir -p "$corpus" "$findings"
  options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$findings/")
  [[ -f fuzz/$name.dict ]] && options+=(-dict="fuzz/$name.dict")
  echo "== $name: $seconds s"
  # The first corpus directory is the one libFuzzer writes to.
  if "$build/fuzz/fuzz_$name" "${options[@]}" "$corpus" "$seeds" 2>"$build/fuzz-$name.log"; then
    grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done )' "$build/fuzz-$name.log" || true
  else
    failed+=("$name")
    grep -E -A40 '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$build/fuzz-$name.log" | head -60 >&2 ||
      tail -40 "$build/fuzz-$name.log" >&2
    echo "fuzz.sh: $name: finding in $findings (log $build/fuzz-$name.log)" >&2
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz.sh: findings in: ${failed[*]}" >&2
  exit 1
fi
