# Shared by the view tests: a private directory (the registry store and
# the files made), removed on exit, and a failure count.
set -uo pipefail
vexo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VEXO_WINDIR=$work/windows
mkdir -p "$VEXO_WINDIR"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
