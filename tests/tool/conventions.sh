#!/bin/sh
# The vexo tool's conventions: a failure exits non-zero with one line on
# standard error naming the file and the cause, and prints nothing else.
set -eu
vexo=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VEXO_WINDIR="$work/windows" VEXO_REGISTRY="$work/registry.db"
cd "$work"
failures=0

# fails PATTERN COMMAND...: a non-zero exit, nothing on standard output, and
# exactly one line on standard error, which matches PATTERN (grep -E).
fails() {
  pattern=$1
  shift
  status=0
  "$@" > out.txt 2> err.txt || status=$?
  if [ "$status" -eq 0 ] || [ -s out.txt ] || [ "$(wc -l < err.txt)" -ne 1 ] ||
     ! grep -Eq -- "$pattern" err.txt; then
    echo "FAILED: $* (exit $status)"; cat out.txt err.txt
    failures=$((failures + 1))
  fi
}

# Failures reported as success.
touch plain.txt
mkdir -p 'a\b' adir
cp "$sample" 'a\b/p.ini'
fails '^vexo protocols: the registry store holds no protocol table' \
  "$vexo" protocols export out.ini
"$vexo" protocols import "$sample"
fails '^vexo protocols: cannot write missing/out.ini: .*No such file or directory' \
  "$vexo" protocols export missing/out.ini
fails '^vexo protocols: cannot write plain.txt/out.ini: .*Not a directory' \
  "$vexo" protocols export plain.txt/out.ini
fails '^vexo protocols: cannot read \./adir: Is a directory' "$vexo" protocols import adir
fails '^vexo errors: cannot read adir: Is a directory' "$vexo" errors --file adir
fails '^vexo protocols: cannot read a\\b/p.ini \(opened as a/b/p.ini\): No such file' \
  "$vexo" protocols import 'a\b/p.ini'
[ ! -e missing ] || { echo "FAILED: files left behind"; failures=$((failures + 1)); }

# Every protocol of a large file is imported.
awk 'BEGIN {
  print "[Protocols]"; print "total=4000"
  for (i = 0; i < 4000; i++) print "Protocol" i "=P" i
  for (i = 0; i < 4000; i++) { print "[Protocol" i "]"; print "default=Q"; print "total=1"; print "Personality0=Q"; print "Q=T" i }
}' > many.ini
"$vexo" protocols import many.ini
count=$("$vexo" protocols list | grep -c '^P')
[ "$count" -eq 4000 ] || { echo "FAILED: $count of 4000 protocols imported"; failures=$((failures + 1)); }

# A full disk (the file size limit; standard error still takes one line).
fails '^vexo protocols: cannot write full.ini: File too large' \
  sh -c "trap '' XFSZ; ulimit -f 1; exec \"$vexo\" protocols export full.ini"
[ ! -e full.ini ] || { echo "FAILED: full.ini left behind"; failures=$((failures + 1)); }

# Hangs: devices and FIFOs are refused without blocking; every run here is
# bounded by a time-out, which would show as a failure.
mkfifo fifo
bounded() { timeout 20 "$@"; }
fails '^vexo errors: cannot read /dev/zero: not a regular file' bounded "$vexo" errors --file /dev/zero
fails '^vexo errors: cannot read fifo: not a regular file' bounded "$vexo" errors --file fifo
fails '^vexo table: cannot read fifo: not a regular file' bounded "$vexo" table load fifo
fails '^vexo table: cannot read fifo: not a regular file' bounded "$vexo" table list --file fifo
fails '^vexo protocols: cannot read \./fifo: not a regular file' bounded "$vexo" protocols import fifo
fails '^vexo props: cannot read fifo: not a regular file' bounded "$vexo" props fifo
fails "^vexo reduce: cannot read 'fifo': not a regular file" bounded "$vexo" reduce fifo out.bmp
fails '^vexo versions: \./fifo: not a regular file' bounded "$vexo" versions ./fifo
mkdir -p "$VEXO_WINDIR"
mkfifo "$VEXO_WINDIR/VEXO.INI"
bounded "$vexo" classes > /dev/null || { echo "FAILED: a FIFO named VEXO.INI stops start-up"; failures=$((failures + 1)); }
rm -f "$VEXO_WINDIR/VEXO.INI"

[ "$failures" -eq 0 ]
