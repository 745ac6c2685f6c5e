#!/bin/sh
# Installs the build into a fresh prefix, moves it elsewhere (an install must
# not depend on where it was put), then builds the program in app/ against it
# with CMake (find_package) and with pkg-config, and runs both; a C program
# compiles against the umbrella header alone.
set -eu
build=$1
app=$2
cxx=$3
cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/staged" > /dev/null
mv "$work/staged" "$work/prefix"
prefix=$work/prefix
libdir=$(dirname "$(find "$prefix" -name 'libvexo32.so' | head -n 1)")
# No LD_LIBRARY_PATH: what is installed finds the kernel library by itself
# (the tool by its rpath, the programs below as the README says).
export VEXO_WINDIR="$work/windows"
unset LD_LIBRARY_PATH VEXO_LIBRARY_PATH VEXO_CLASS_TABLE

# The example library is no part of the product.
[ -z "$(find "$prefix" -name 'libvxsample*')" ] || { echo "the example library was installed"; exit 1; }

# The engines are modules in LIBDIR/vexo, none loose beside the kernel
# library; the installed tool finds them there through the shipped table.
[ -z "$(find "$libdir" -maxdepth 1 -name 'libvx*')" ] || { echo "engines loose in $libdir"; exit 1; }
[ -f "$libdir/vexo/libvxdisp.so" ] || { echo "no display engine in $libdir/vexo"; exit 1; }
"$prefix/bin/vexo" classes > "$work/classes.txt" 2> "$work/classes.err"
grep -q "DispEngine .* library libvxdisp.so$" "$work/classes.txt" || { cat "$work/classes.err"; exit 1; }

# Every installed man page has the sections a reader looks for.
for page in "$prefix"/share/man/man1/vexo*.1; do
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
    grep -q "^\.SH $section\$" "$page" || { echo "$page has no $section"; exit 1; }
  done
done
grep -q 'VEXO_CLASS_TABLE' "$prefix/share/man/man1/vexo-table.1"

# The installation's own table, beside its engines, merged for every user.
"$prefix/bin/vexo" table paths | grep -q "^site	$libdir/vexo/classes.table (none yet)$"
"$prefix/bin/vexo" table insert SiteThing SITE.DLL --site -v | grep -q "in the installation's table $libdir/vexo/classes.table$"
[ "$("$prefix/bin/vexo" table find SiteThing)" = SITE.DLL ]
"$prefix/bin/vexo" table remove SiteThing --site > /dev/null
[ ! -e "$libdir/vexo/classes.table" ]

# Every public header is in the umbrella header.
for header in "$prefix"/include/vexo/*.h; do
  name=$(basename "$header")
  case $name in vexo.h | classdef.h) continue ;; esac
  grep -q "#include <vexo/$name>" "$prefix/include/vexo/vexo.h" || { echo "vexo.h misses $name"; exit 1; }
done

# CMake: the package, its library target and vexo::exports.
cmake -S "$app" -B "$work/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" > "$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake" > "$work/build.log" || { cat "$work/build.log"; exit 1; }
[ "$("$work/cmake/counter")" = "counter: 42" ]
"$work/cmake/plain" | grep -q "^plain: [0-9]* classes$"
typed_output="typed: 42 letter 1, 1 stores heard"
"$work/cmake/typed" > "$work/typed.txt" || { cat "$work/typed.txt"; exit 1; }
head -n 1 "$work/typed.txt" | grep -qx "$typed_output" || { cat "$work/typed.txt"; exit 1; }
grep -q "^Object [0-9]*: An unimplemented method noSuchMethod was sent to class IntProp$" "$work/typed.txt"
grep -qx "raised: unimplemented" "$work/typed.txt"

# pkg-config: vexo for a program that only calls, vexo-export for one that
# defines classes.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pkg-config --exists vexo vexo-export
# Outside the system's library folders a program names the kernel library's
# folder itself, as the README says (LD_LIBRARY_PATH would do too).
rpath="-Wl,-rpath,$(pkg-config --variable=libdir vexo)"
# shellcheck disable=SC2046
"$cxx" -o "$work/counter-pc" "$app/counter.cpp" $(pkg-config --cflags --libs vexo-export) -std=c++20 "$rpath"
[ "$("$work/counter-pc")" = "counter: 42" ]
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror -o "$work/plain-pc" "$app/plain.c" $(pkg-config --cflags --libs vexo) "$rpath"
"$work/plain-pc" > /dev/null
# The typed layer's own headers as a user sees them: not system headers, so
# every warning of theirs shows.
# shellcheck disable=SC2046
"$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Wconversion -Werror -o "$work/typed-pc" "$app/typed.cpp" \
  $(pkg-config --cflags --libs vexo-export) "$rpath"
"$work/typed-pc" | head -n 1 | grep -qx "$typed_output"

# The tutorial's code, taken from docs/tutorial.md (each block that starts
# with "// file: NAME"), built and run as the tutorial says.
tutorial=$work/tutorial
mkdir -p "$tutorial"
awk -v dir="$tutorial" '/^```cpp$/ { block = 1; file = ""; next } /^```$/ { block = 0; next }
  block && file == "" && /^\/\/ file: / { file = dir "/" $3 }
  block && file != "" { print > file }' "$app/../../../docs/tutorial.md"
[ -f "$tutorial/thermo.cpp" ] && [ -f "$tutorial/host.cpp" ] || { echo "no tutorial code"; exit 1; }
# shellcheck disable=SC2046
"$cxx" -std=c++20 -Wall -Wextra -Werror -shared -fPIC -o "$tutorial/libthermo.so" "$tutorial/thermo.cpp" \
  $(pkg-config --cflags --libs vexo-export) "$rpath"
# shellcheck disable=SC2046
"$cxx" -std=c++20 -Wall -Wextra -Werror -o "$tutorial/host" "$tutorial/host.cpp" \
  $(pkg-config --cflags --libs vexo-export) "$rpath"
"$prefix/bin/vexo" table insert Thermo THERMO.DLL > /dev/null
printf '%s\n' "OnChanged: Kitchen, 21 degrees" "OnChanged: Kitchen, 5 degrees" \
  "loaded: 21 degrees, 2 changes heard" > "$tutorial/expected"
(cd "$tutorial" && VEXO_LIBRARY_PATH=$tutorial ./host thermo.bin) > "$tutorial/output" 2>&1 || true
diff "$tutorial/expected" "$tutorial/output" || { echo "the tutorial's host printed otherwise"; exit 1; }
"$prefix/bin/vexo" table remove Thermo > /dev/null

# The reference's man pages are installed beside the tool's.
[ -f "$prefix/share/man/man3/vexo-properties.3" ] || { echo "no vexo-properties(3)"; exit 1; }
