#!/bin/sh
# Installs the built tree into a fresh prefix, then builds the README's host
# example against it and runs it twice: through the CMake package and through
# pkg-config. Neither run sets LD_LIBRARY_PATH: the run paths must find the
# libraries.
#   install_test.sh <build dir> <source dir> <work dir>
set -eu
build=$1
source=$2
work=$3

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
unset LD_LIBRARY_PATH || true

host=$work/host.cpp
sed -n '/^```cpp$/,/^```$/p' "$source/README.md" | sed '1d;$d' > "$host"
[ -s "$host" ] || { echo "no host example in README.md"; exit 1; }

echo "== through find_package"
cmake -S "$source/tests/consumer" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SOURCE="$host" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/consumer"

echo "== through pkg-config"
PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH
pkg-config --exact-version=9.11.0.0 corvnotif
# shellcheck disable=SC2046
c++ -std=c++17 "$host" -o "$work/pc-host" $(pkg-config --cflags --libs corvnotif) \
	-Wl,-rpath,"$(pkg-config --variable=libdir corvnotif)"
"$work/pc-host"
echo "installed package builds and runs the README's host"
