# shellcheck shell=bash
# Shared by the benchmark scripts (sourced).

# install_peers PACKAGE...: installs the Debian packages of the peers that a
# benchmark compares with; they are not needed to build or test VEXO.
install_peers() {
  local missing=() p sudo=""
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} -gt 0 ] || return 0
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# release_build [BUILD]: prints BUILD, or, without one, the Release build
# in build/bench, which it sets up and builds first.
release_build() {
  if [ -n "${1:-}" ]; then
    echo "$1"
    return
  fi
  "$root/scripts/install-deps.sh" >&2
  cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/bench" >/dev/null
  echo "$root/build/bench"
}

# best COMMAND...: the best of $rounds rounds' times (s) per run, each round
# $runs runs of the command (standard output dropped).
best() {
  local fastest="" start end seconds
  for _ in $(seq "$rounds"); do
    start=$(date +%s.%N)
    for _ in $(seq "$runs"); do "$@" >/dev/null; done
    end=$(date +%s.%N)
    seconds=$(awk "BEGIN{print ($end - $start) / $runs}")
    if [ -z "$fastest" ] || awk "BEGIN{exit !($seconds < $fastest)}"; then fastest=$seconds; fi
  done
  echo "$fastest"
}
