#!/bin/sh
# vexo protocols: import a sample file, export it, import the export into a
# fresh store: both stores list the same tree.
set -eu
vexo=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VEXO_WINDIR="$work/windows" VEXO_REGISTRY="$work/first.db"
cd "$work"
"$vexo" protocols import "$sample"
"$vexo" protocols list > first.txt
"$vexo" protocols export exported.ini 2> box.txt
[ ! -s box.txt ] # success is quiet: no message box
VEXO_REGISTRY="$work/second.db" "$vexo" protocols import exported.ini
VEXO_REGISTRY="$work/second.db" "$vexo" protocols list > second.txt
diff first.txt second.txt
grep -q "ViewVBX -> DispTM" second.txt
# A file that cannot be read, and a store without a table, fail clearly.
! "$vexo" protocols import missing.ini 2> /dev/null
! VEXO_REGISTRY="$work/empty.db" "$vexo" protocols list 2> /dev/null
# The store itself, under any name, is no file to export into: it stays whole.
ln -s first.db link.db
for target in first.db ./first.db link.db; do
  ! "$vexo" protocols export "$target" 2> refused.txt
  grep -q "the file is the registry store" refused.txt
done
"$vexo" protocols list > again.txt
diff first.txt again.txt
