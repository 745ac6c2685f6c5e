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

# Errors that name their cause.
head -c 4096 /dev/urandom > junk.db
fails '^vexo protocols: .*/junk.db: file is not a database' \
  env VEXO_REGISTRY="$work/junk.db" "$vexo" protocols list
fails '^vexo protocols: .*/nodir/r.db: unable to open database file \(No such file or directory\)' \
  env VEXO_REGISTRY="$work/nodir/r.db" "$vexo" protocols list
cp registry.db readonly.db
chmod 0444 readonly.db
fails '^vexo protocols: cannot import .*protocols.ini: .*/readonly.db: attempt to write a readonly database' \
  env VEXO_REGISTRY="$work/readonly.db" "$vexo" protocols import "$sample"
fails '^vexo props: cannot read missing.props: No such file or directory$' "$vexo" props missing.props
fails '^usage: vexo versions' "$vexo" versions ""
awk 'BEGIN { for (i = 0; i < 65536; i++) print i " \"m\" 0" }' > many.txt
fails '^vexo errors: many.txt: more than 65535 messages' "$vexo" errors --file many.txt
# A table file out of order is listed as it is, record by record.
printf 'Zeta\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0zeta.dll\0\0\0\0\0Alpha\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0alpha.dll\0\0\0\0' > unsorted.tab
"$vexo" table list --file unsorted.tab > listed.txt
printf 'Zeta                 zeta.dll\nAlpha                alpha.dll\n' | diff - listed.txt ||
  { echo "FAILED: table list shows lookups"; failures=$((failures + 1)); }
# Tab-separated listings: one header line, then the listing's records, each
# with every field; a tab or newline inside a name is escaped.
"$vexo" table list --file unsorted.tab --tsv > tsv.txt
printf 'class\tlibrary\nZeta\tzeta.dll\nAlpha\talpha.dll\n' | diff - tsv.txt ||
  { echo "FAILED: table list --tsv"; failures=$((failures + 1)); }
printf 'A\tB\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0x\ny.dll\0\0\0\0\0\0' > controls.tab
"$vexo" table list --tsv --file controls.tab > tsv.txt
printf 'class\tlibrary\nA\\x09B\tx\\x0ay.dll\n' | diff - tsv.txt ||
  { echo "FAILED: table list --tsv lets a control character break a row"; failures=$((failures + 1)); }
"$vexo" classes > tree.txt
"$vexo" classes --tsv > tsv.txt
if ! awk -F '\t' 'NR == 1 && $0 != "class\tparent\tsize\toffset\tmethods\tclass_methods\tlibrary" { exit 1 }
                 NF != 7 { exit 1 }' tsv.txt ||
   [ "$(tail -n +2 tsv.txt | cut -f 1,3)" != "$(awk '{ print $1 "\t" $3 }' tree.txt)" ]; then
  echo "FAILED: classes --tsv differs from the tree"; failures=$((failures + 1))
fi
status=0
"$vexo" table find Object --tsv > out.txt 2>&1 || status=$?
[ "$status" -eq 2 ] || { echo "FAILED: table find --tsv is not a usage error"; failures=$((failures + 1)); }

# Names with control characters are escaped.
printf '[Protocols]\ntotal=1\nProtocol0=A\033[2JB\n' > escape.ini
VEXO_REGISTRY="$work/escape.db" "$vexo" protocols import escape.ini
VEXO_REGISTRY="$work/escape.db" "$vexo" protocols list | grep -q '^A\\x1b\[2JB (default none)$' ||
  { echo "FAILED: control characters printed raw"; failures=$((failures + 1)); }

# Commands that only read create no registry store and no Windows directory.
empty="$work/home"
mkdir "$empty"
for command in "classes" "classes --methods" "protocols list" "table list" "table find Object" \
               "errors" "props missing.props" "tags missing.tif"; do
  # shellcheck disable=SC2086
  env -u VEXO_WINDIR -u VEXO_REGISTRY HOME="$empty" XDG_CONFIG_HOME="$empty" \
    "$vexo" $command > /dev/null 2>&1 || true
  [ -z "$(ls -A "$empty")" ] ||
    { echo "FAILED: vexo $command left $(ls -A "$empty")"; find "$empty" -mindepth 1 -delete; failures=$((failures + 1)); }
done

# Every command answers --help (and vexo help COMMAND) alike: its usage on
# standard output, nothing on standard error, exit 0.
for command in classes convert doc errors ocr print printers protocols props reduce scan table tags versions; do
  for asked in "$command --help" "$command -h" "help $command"; do
    # shellcheck disable=SC2086
    if ! "$vexo" $asked > out.txt 2> err.txt || ! grep -q "^usage: vexo $command" out.txt || [ -s err.txt ]; then
      echo "FAILED: vexo $asked"; failures=$((failures + 1))
    fi
  done
done
# A write error on standard output is a failure.
fails '^vexo: cannot write the output: No space left on device' sh -c "exec \"$vexo\" errors > /dev/full"
# Success is quiet on standard error.
"$vexo" versions VEXO32.DLL > /dev/null 2> err.txt
[ ! -s err.txt ] || { echo "FAILED: versions is not quiet"; cat err.txt; failures=$((failures + 1)); }

# - is standard input or output where an image is named.
image="$(dirname "$sample")/../../imaging/data/gradient.bmp"
"$vexo" reduce - - --bits 4 < "$image" | "$vexo" reduce - piped.bmp
[ "$(head -c 2 piped.bmp)" = BM ] || { echo "FAILED: reduce - -"; failures=$((failures + 1)); }
[ "$("$vexo" reduce "$image" - | head -c 4 | tail -c 3)" = PNG ] ||
  { echo "FAILED: reduce to standard output"; failures=$((failures + 1)); }
fails '^vexo reduce: standard input: it is empty' sh -c "exec \"$vexo\" reduce - o.png < /dev/null"

[ "$failures" -eq 0 ]
