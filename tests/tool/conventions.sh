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
image="$(dirname "$sample")/../../imaging/data/gradient.bmp"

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
fails '^vexo protocols: missing/out.ini: No such file or directory$' \
  "$vexo" protocols export missing/out.ini
fails '^vexo protocols: plain.txt/out.ini: Not a directory$' \
  "$vexo" protocols export plain.txt/out.ini
fails '^vexo protocols: a\\b/p.ini \(opened as a/b/p.ini\): No such file' \
  "$vexo" protocols import 'a\b/p.ini'
# print takes TIFF files as well, and says so of a file it cannot read.
echo text > text.tif
fails '^vexo print: text.tif: not a BMP, PNG or TIFF file$' "$vexo" print text.tif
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
fails '^vexo protocols: full.ini: File too large$' \
  sh -c "trap '' XFSZ; ulimit -f 1; exec \"$vexo\" protocols export full.ini"
[ ! -e full.ini ] || { echo "FAILED: full.ini left behind"; failures=$((failures + 1)); }

# Hangs: devices and FIFOs are refused without blocking; every run here is
# bounded by a time-out, which would show as a failure.
mkfifo fifo
bounded() { timeout 20 "$@"; }
fails '^vexo errors: /dev/zero: not a regular file$' bounded "$vexo" errors --file /dev/zero
fails '^vexo errors: fifo: not a regular file$' bounded "$vexo" errors --file fifo
fails '^vexo table: fifo: not a regular file$' bounded "$vexo" table load fifo
fails '^vexo table: fifo: not a regular file$' bounded "$vexo" table list --file fifo
fails '^vexo protocols: fifo: not a regular file$' bounded "$vexo" protocols import fifo
fails '^vexo props: fifo: not a regular file$' bounded "$vexo" props fifo
fails "^vexo reduce: fifo: not a regular file$" bounded "$vexo" reduce fifo out.bmp
fails '^vexo versions: \./fifo: not a regular file$' bounded "$vexo" versions ./fifo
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

# Every command answers --help, -h and vexo help COMMAND with the same usage
# on standard output, nothing on standard error, exit 0.
commands=$("$vexo" --help | awk '/^commands:/ { on = 1; next } /^[^ ]/ { on = 0 } on && /^  [a-z]/ { print $1 }')
[ "$(echo $commands)" = "classes convert doc errors help ocr print printers protocols props reduce scan table tags versions view" ] ||
  { echo "FAILED: vexo --help lists $commands"; failures=$((failures + 1)); }
for command in $commands; do
  "$vexo" help "$command" > help.txt
  for spelling in --help -h --help=x help; do
    case $spelling in help) asked="help $command" ;; *) asked="$command $spelling" ;; esac
    status=0
    # shellcheck disable=SC2086
    "$vexo" $asked > out.txt 2> err.txt || status=$?
    case $asked in
      *=x) [ "$status" -eq 2 ] && grep -q "^vexo $command: option '--help' takes no value" err.txt ||
             { echo "FAILED: vexo $asked"; failures=$((failures + 1)); } ;;
      *) if [ "$status" -ne 0 ] || ! grep -q "^usage: vexo $command" out.txt || [ -s err.txt ] || ! cmp -s out.txt help.txt; then
           echo "FAILED: vexo $asked"; failures=$((failures + 1))
         fi ;;
    esac
  done
done
for asked in "help --help" "help help"; do
  "$vexo" $asked | grep -q '^usage: vexo help \[COMMAND\]$' || { echo "FAILED: vexo $asked"; failures=$((failures + 1)); }
done

# One form for an input that is missing or a directory, for every command
# that reads a file: "vexo COMMAND: FILE: reason" in the system's words, and
# the same after "--", which ends the options (a name may begin with "-").
convert -size 40x30 xc:white -type bilevel -compress Group4 one.tif
mkdir -p adir
# KIND: the file is an operand, an option's value (which may begin with "-"
# as it is), or a path (a bare name would be searched); AFTER follows it.
while IFS='|' read -r command before kind after; do
  for file in missing.x adir -x; do
    case $file in
      missing.x) reason='No such file or directory' ;;
      adir) reason='Is a directory' ;;
      -x) reason='No such file or directory' ;;
    esac
    # shellcheck disable=SC2086
    set -- $before
    case $kind in
      operand) [ "$file" = -x ] && set -- "$@" -- ;;
      path) file=./$file ;;
    esac
    # shellcheck disable=SC2086
    fails "^vexo $command: $file: $reason\$" "$vexo" "$@" "$file" $after
  done
done <<'EOF_TABLE'
convert|convert|operand|out.png
doc|doc|operand
doc|doc --merge m.tif one.tif|operand
errors|errors --file|value
ocr|ocr|operand
print|print|operand
props|props|operand
protocols|protocols import|operand
reduce|reduce|operand|out.png
table|table load|operand
table|table list --file|value
tags|tags|operand
tags|tags --dir 0 --delete Artist|operand
versions|versions|path
view|view -o x.png|operand
EOF_TABLE
[ ! -e m.tif ] && [ ! -e x.png ] && [ ! -e out.png ] || { echo "FAILED: an output was written"; failures=$((failures + 1)); }

# Options: --opt=value as --opt value, values that begin with "-", unknown
# options, missing values, missing operands and options, each a usage error
# (exit 2) of one line that names what is wrong.
usage() {
  pattern=$1
  shift
  status=0
  "$@" > out.txt 2> err.txt || status=$?
  if [ "$status" -ne 2 ] || [ -s out.txt ] || [ "$(wc -l < err.txt)" -ne 1 ] ||
     ! grep -Eq -- "$pattern \(vexo ([a-z]+ )?--help shows the usage\)$" err.txt; then
    echo "FAILED: $* (exit $status)"; cat out.txt err.txt
    failures=$((failures + 1))
  fi
}
for command in $commands; do
  usage "^vexo $command: unknown option '--bogus'" "$vexo" "$command" --bogus
  usage "^vexo $command: unknown option '-q'" "$vexo" "$command" -q
done
usage "^vexo: unknown option '--bogus'" "$vexo" --bogus
while IFS='|' read -r pattern line; do
  # shellcheck disable=SC2086
  usage "$pattern" "$vexo" $line
done <<'EOF_TABLE'
^vexo view: -o OUT or --window is needed|view one.tif
^vexo view: FILE is missing|view -o x.png
^vexo view: option '--page' needs a value \(N\)|view one.tif -o x.png --page
^vexo view: --zoom takes a percentage above 0 and at most 10000, not 'abc'|view one.tif -o x.png --zoom=abc
^vexo view: --page takes a page number from 1, not '-1'|view one.tif -o x.png --page -1
^vexo view: unexpected operand 'two.tif'|view one.tif two.tif -o x.png
^vexo view: option '--window' takes no value|view one.tif --window=yes
^vexo view: option '-o' needs a value \(OUT\)|view one.tif -o
^vexo ocr: --page takes a page number from 1, not '0'|ocr one.tif --page=0
^vexo ocr: --time-budget takes milliseconds from 0, not 'x'|ocr one.tif --time-budget=x
^vexo print: --region takes L,T,R,B, not '1,2,3'|print one.tif --region=1,2,3
^vexo scan: --pages takes a number of pages from 1, not '0'|scan out.tif --pages=0
^vexo scan: OUT.tif is missing|scan
^vexo tags: --set and --delete need --dir N|tags one.tif --set Artist=ASCII:x
^vexo tags: --dir needs an edit: --set or --delete|tags one.tif --dir=0
^vexo tags: --set takes TAG=TYPE:VALUE\[,VALUE...\] \(vexo help tags lists the TYPEs\), not 'Artist=WORD:x'|tags one.tif --dir 0 --set=Artist=WORD:x
^vexo table: LIBRARY is missing|table insert Thermo
^vexo table: CLASS is missing|table insert --file=t.tab
^vexo table: list, find, insert, remove, load, save or paths is missing|table
^vexo table: unknown operation 'lst'|table lst
^vexo table: give one table: --user, --site, --shipped or --file TABLE|table list --user --site
^vexo table: --tsv goes with list|table find Object --tsv
^vexo protocols: FILE is missing|protocols import
^vexo protocols: unexpected operand 'x'|protocols list x
^vexo classes: --tsv lists the class tree, not --methods|classes --methods --tsv
^vexo classes: unexpected operand 'Object' \(a CLASS goes with --methods\)|classes Object
^vexo versions: --verbosity takes 0 to 2, not '3'|versions VEXO32.DLL --verbosity=3
^vexo versions: LIBRARY is missing|versions
^vexo doc: give --split or --merge, not both|doc one.tif --split d --merge m.tif
^vexo doc: IN is missing|doc --merge m.tif
^vexo errors: unexpected operand 'x'|errors x
^vexo help: unknown command 'nosuch'|help nosuch
^vexo printers: unexpected operand 'x'|printers x
^vexo reduce: --threads takes 1 to 8, not '9'|reduce in.bmp out.png --threads=9
^vexo reduce: OUT is missing|reduce in.bmp
^vexo convert: --bits takes 1, 4, 8 or 24, not '2'|convert in.bmp out.png --bits=2
^vexo convert: unexpected operand 'c.png'|convert a.bmp b.png c.png
EOF_TABLE
# The same request spelt both ways gives the same result.
"$vexo" table list --file=unsorted.tab > eq.txt
"$vexo" table list --file unsorted.tab | cmp -s - eq.txt || { echo "FAILED: --file=TABLE"; failures=$((failures + 1)); }
"$vexo" view one.tif --zoom=50 --output=a.png
"$vexo" view one.tif --zoom 50 -ob.png
"$vexo" view --zoom 50 -o c.png -- one.tif
cmp -s a.png b.png && cmp -s a.png c.png || { echo "FAILED: view's spellings of an option differ"; failures=$((failures + 1)); }
cp one.tif ./-x.tif
"$vexo" tags -- -x.tif | grep -q '^-x.tif:$' || { echo "FAILED: tags -- -x.tif"; failures=$((failures + 1)); }

# Success is quiet: edits, imports, splits, merges and pictures say nothing;
# --verbose says what was done.
quiet() {
  "$@" > out.txt 2> err.txt || { echo "FAILED: $* (exit $?)"; cat err.txt; failures=$((failures + 1)); return; }
  [ ! -s out.txt ] && [ ! -s err.txt ] || { echo "FAILED: $* is not quiet"; cat out.txt err.txt; failures=$((failures + 1)); }
}
mkdir -p pages
quiet "$vexo" tags one.tif --dir 0 --set Artist=ASCII:me
quiet "$vexo" table insert Thermo THERMO.DLL --file t.tab
quiet "$vexo" table load t.tab --file u.tab
quiet "$vexo" table remove Thermo --file t.tab
quiet "$vexo" protocols import "$sample"
quiet "$vexo" doc one.tif --split pages
quiet "$vexo" doc --merge m.tif one.tif pages/one-1.tif
quiet "$vexo" view one.tif -o q.png
quiet "$vexo" convert "$image" q.bmp
quiet "$vexo" reduce "$image" r.png
"$vexo" tags one.tif -v --dir 0 --delete Artist | grep -q '^- Artist (315) ASCII (2) 3<me\\0>$' ||
  { echo "FAILED: tags -v shows no change"; failures=$((failures + 1)); }
"$vexo" table insert Thermo THERMO.DLL --file t.tab -v | grep -q "^Thermo -> THERMO.DLL in the table file t.tab$" ||
  { echo "FAILED: table insert -v"; failures=$((failures + 1)); }

# A command that only reads needs no writable configuration folder: view
# matches the engines from the shipped protocols in memory, and writes
# nothing there (a home under a plain file cannot be made, even by root).
env -u VEXO_WINDIR -u VEXO_REGISTRY -u XDG_CONFIG_HOME HOME="$work/plain.txt/home" \
  "$vexo" view one.tif -o home.png 2> err.txt && [ -s home.png ] && [ ! -s err.txt ] ||
  { echo "FAILED: view without a writable home"; cat err.txt; failures=$((failures + 1)); }
# As a user without a home folder (nobody), when the test can become one.
if [ "$(id -u)" -eq 0 ]; then
  mkdir -m 0777 nobody && chmod 0755 "$work" && cp one.tif nobody/ && chmod 0644 nobody/one.tif
  (cd nobody && env -u VEXO_WINDIR -u VEXO_REGISTRY -u XDG_CONFIG_HOME HOME=/nonexistent \
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$vexo" view one.tif -o nobody.png) 2> err.txt &&
    [ -s nobody/nobody.png ] && [ ! -e /nonexistent ] ||
    { echo "FAILED: view as nobody"; cat err.txt; failures=$((failures + 1)); }
fi

# A write error on standard output is a failure.
fails '^vexo: cannot write the output: No space left on device' sh -c "exec \"$vexo\" errors > /dev/full"
# Success is quiet on standard error.
"$vexo" versions VEXO32.DLL > /dev/null 2> err.txt
[ ! -s err.txt ] || { echo "FAILED: versions is not quiet"; cat err.txt; failures=$((failures + 1)); }

# - is standard input or output where an image is named.
"$vexo" reduce - - --bits 4 < "$image" | "$vexo" reduce - piped.bmp
[ "$(head -c 2 piped.bmp)" = BM ] || { echo "FAILED: reduce - -"; failures=$((failures + 1)); }
[ "$("$vexo" reduce "$image" - | head -c 4 | tail -c 3)" = PNG ] ||
  { echo "FAILED: reduce to standard output"; failures=$((failures + 1)); }
fails '^vexo reduce: standard input: it is empty' sh -c "exec \"$vexo\" reduce - o.png < /dev/null"

[ "$failures" -eq 0 ]
