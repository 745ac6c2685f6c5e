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
export VEXO_WINDIR="$work/windows" LD_LIBRARY_PATH="$libdir"

# The example library is no part of the product.
[ -z "$(find "$prefix" -name 'libvxsample*')" ] || { echo "the example library was installed"; exit 1; }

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

# pkg-config: vexo for a program that only calls, vexo-export for one that
# defines classes.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pkg-config --exists vexo vexo-export
# shellcheck disable=SC2046
"$cxx" -o "$work/counter-pc" "$app/counter.cpp" $(pkg-config --cflags --libs vexo-export) -std=c++20
[ "$("$work/counter-pc")" = "counter: 42" ]
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror -o "$work/plain-pc" "$app/plain.c" $(pkg-config --cflags --libs vexo)
"$work/plain-pc" > /dev/null
